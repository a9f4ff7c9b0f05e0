#pragma once

#include "platform/MessageWindow.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace zelto {

class CLcdScreen;
class ISoundPlayer;
class IUserPrompt;
class SkinButton;
class SkinSlider;
struct Identity;
struct Preferences;

// What the phone window lends its parts: the screen, its buttons, its timers,
// the display mode and the way to the controller. A part sees nothing else of
// the window, so it can be tested with a small stand-in face.
class IPhoneFace {
public:
    virtual ~IPhoneFace() = default;

    virtual CLcdScreen& Lcd() = 0;
    virtual SkinButton* Button(int command) const = 0;
    virtual SkinSlider* ScrollSlider() const = 0;
    virtual SkinSlider* PositionBar() const = 0;
    // Repaints the screen from its lines and shows it.
    virtual void RefreshLcd() = 0;
    virtual void DrawAlertLine(const QByteArray& text) = 0;
    // The text the idle display shows (the session's state).
    virtual void SetStatusText(const QByteArray& markup) = 0;

    // The window's timers by id (the part owns the ids it declares).
    virtual void SetTimer(int id, int periodMs) = 0;
    virtual void KillTimer(int id) = 0;
    virtual bool IsTimerActive(int id) const = 0;

    // Display mode (PhoneIds::Mode) and session state (SessionState).
    virtual int GetMode() const = 0;
    // The one way to change the mode: every part's leave step for the mode
    // being left, the idle timer's period of the new mode, and a redraw.
    virtual void EnterMode(int mode) = 0;
    virtual int GetSessionState() const = 0;
    // Shows a notice (mode Notice) until the idle display returns. The idle
    // display's own text (SetStatusText) stays as it is.
    virtual void ShowNotice(const QByteArray& markup) = 0;
    // Something drawn over the screen (the level display) is gone: the
    // mode's own screen comes back whole.
    virtual void EndOverlay() = 0;

    // Posts to the phone window itself, to be handled after the current one.
    virtual bool PostToPhone(uint32_t id, WPARAM wParam = 0, LPARAM lParam = 0) = 0;
    // Posts to the controller; false when it is gone.
    virtual bool PostToController(uint32_t id, WPARAM wParam = 0, LPARAM lParam = 0) = 0;
    virtual bool PostTextToController(uint32_t id, const QByteArray& text, WPARAM wParam = 0,
                                      LPARAM lParam = 0) = 0;

    // The controller's records, changed in place; null before Init.
    virtual Preferences* Prefs() const = 0;
    virtual Identity* Ident() const = 0;
    virtual ISoundPlayer* Sound() const = 0;
    virtual IUserPrompt* Prompt() const = 0;

    // The phone window's trace.
    virtual void Trace(const char* text) const = 0;

    // Telling the user: the window to the front, the blink of the tray icon
    // and the messages button, the tray's picture and tip, and a desktop
    // notification (shown only while the window is hidden or minimised).
    virtual void ActivatePhone() = 0;
    virtual void SetNotifyBlink(bool on) = 0;
    virtual void RefreshTray() = 0;
    virtual bool WindowHidden() const = 0;
    virtual void Notify(const QString& summary, const QString& body) = 0;
    // A ringing call's desktop notification, with the actions "Answer" and
    // "Voice mail" that give the window's answer and voice-mail commands;
    // shown only while the window is hidden or minimised, and closed when
    // the ring ends.
    virtual void NotifyRinging(const QString& body) = 0;
    virtual void CloseRingingNotice() = 0;
    // The keyboard focus to the phone window.
    virtual void TakeFocus() = 0;
    // The phone book's name for a number; empty when unknown.
    virtual QByteArray NameForNumber(const QByteArray& number) const = 0;
};

// One behaviour area of the phone window (dialing and the call display, the
// message list, the levels). It keeps its own state and names the commands,
// timers, user messages and display modes it owns; the window routes those
// to it by table.
class CPhonePart {
public:
    explicit CPhonePart(IPhoneFace& face) : m_face(face) {}
    virtual ~CPhonePart() = default;
    CPhonePart(const CPhonePart&) = delete;
    CPhonePart& operator=(const CPhonePart&) = delete;

    virtual QList<int> Commands() const { return {}; }
    virtual QList<int> Timers() const { return {}; }
    virtual QList<uint32_t> Messages() const { return {}; }
    // The display modes whose screen this part draws.
    virtual QList<int> Modes() const { return {}; }

    virtual void OnCommand(int /*command*/) {}
    virtual void OnTimer(int /*id*/) {}
    virtual LRESULT OnMessage(const WindowMessage& /*msg*/) { return 0; }

    // Puts the screen of one of its modes on the LCD (the lines, before the
    // window paints them); true when the list's narrow columns are wanted.
    virtual bool ShowScreen(int /*mode*/) { return false; }
    // The mode changes from `mode` to `next`: every part is told, and the
    // one that owns `mode` puts away what only that mode shows.
    virtual void LeaveMode(int /*mode*/, int /*next*/) {}
    // An overlay over one of its modes has ended: what the overlay drew
    // over beyond the lines (pictures, controls) comes back.
    virtual void RestoreScreen(int /*mode*/) {}

protected:
    // A caller as a notice names it: the phone book's name, else the number
    // in display form, else "Unknown".
    QString CallerForNotice(const QByteArray& number) const;

    IPhoneFace& m_face;
};

} // namespace zelto
