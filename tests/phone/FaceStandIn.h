/*
 * Lets a phone part run without a window: the part calls the face as it would the real one, and
 * the face either acts on the call or records it for the test to read. Mode changes go through a
 * real CPhoneModes, which RefreshLcd then asks which screen to draw. Nothing happens by itself
 * here: timers do not fire and posted messages are not delivered, so a test must call OnTimer or
 * OnMessage on the part.
 */
#pragma once

// A small stand-in for the phone window as its parts see it: a real LCD
// screen on an off-screen surface, timers as data, a trace log, and the
// window's own mode change (the parts given to Add are told of it).

#include "base/SettingsRecords.h"
#include "phone/LcdScreen.h"
#include "phone/PhoneModes.h"
#include "phone/PhonePart.h"

#include <QImage>
#include <QMap>
#include <QRecursiveMutex>

namespace zelto::test {

class FaceStandIn : public IPhoneFace {
public:
    // Must fit inside the 500 by 300 surface: 12 + 287 = 299 across and 96 + 160 = 256 down.
    static constexpr QRect kLcdRect{12, 96, 287, 160};

    FaceStandIn() : surface(500, 300, QImage::Format_RGB32)
    {
        surface.fill(Qt::black);
        lcd.Create(&surface, kLcdRect.x(), kLcdRect.y(), kLcdRect.width(), kLcdRect.height(), &lock, nullptr);
        lcd.SetClipRegion(QRegion(kLcdRect));
    }

    CLcdScreen& Lcd() override { return lcd; }
    SkinButton* Button(int) const override { return nullptr; }
    SkinSlider* ScrollSlider() const override { return nullptr; }
    SkinSlider* PositionBar() const override { return nullptr; }
    // Idle and Notice have markup kept by the face; in other modes ShowScreen fills the screen and
    // its result decides whether Paint draws narrow.
    void RefreshLcd() override
    {
        ++refreshes;
        bool narrow = false;
        if (modes.Mode() == PhoneIds::Idle)
            lcd.SetText(statusText);
        else if (modes.Mode() == PhoneIds::Notice)
            lcd.SetText(noticeText);
        else
            narrow = modes.ShowScreen();
        lcd.Paint(narrow);
    }
    // A part the mode change tells, and whose modes' screens it draws.
    void Add(CPhonePart& part) { modes.AddPart(&part); }
    int Mode() const { return modes.Mode(); }
    void DrawAlertLine(const QByteArray&) override {}
    // Setting a timer that is already there replaces its period, so an id has one entry however
    // often it is started.
    void SetTimer(int id, int periodMs) override { timers[id] = periodMs; }
    void KillTimer(int id) override { timers.remove(id); }
    bool IsTimerActive(int id) const override { return timers.contains(id); }
    int GetMode() const override { return modes.Mode(); }
    void EnterMode(int m) override { modes.Enter(m); }
    // The markup is stored before the mode changes, so a refresh made during the change already
    // finds the new text.
    void ShowNotice(const QByteArray& markup) override
    {
        noticeText = markup;
        modes.Enter(PhoneIds::Notice);
    }
    void EndOverlay() override
    {
        modes.RestoreScreen();
        RefreshLcd();
    }
    int GetSessionState() const override { return sessionState; }
    // Posting always succeeds here, so a part's handling of a failed post is not reached through
    // this face.
    bool PostToController(uint32_t id, WPARAM wParam, LPARAM lParam) override
    {
        posts << Post{id, wParam, lParam, {}};
        return true;
    }
    bool PostTextToController(uint32_t id, const QByteArray& text, WPARAM wParam, LPARAM lParam) override
    {
        posts << Post{id, wParam, lParam, text};
        return true;
    }
    // Null here, as are the buttons, sliders and prompt; a part that uses one unchecked cannot run
    // on this face.
    Preferences* Prefs() const override { return nullptr; }
    Identity* Ident() const override { return identity; }
    ISoundPlayer* Sound() const override { return sound; }
    IUserPrompt* Prompt() const override { return nullptr; }
    void Trace(const char* text) const override { traces << QByteArray(text); }
    void SetStatusText(const QByteArray& markup) override { statusText = markup; }
    bool PostToPhone(uint32_t id, WPARAM wParam, LPARAM lParam) override
    {
        toPhone << Post{id, wParam, lParam, {}};
        return true;
    }
    void ActivatePhone() override {}
    void SetNotifyBlink(bool on) override { blink = on; }
    void RefreshTray() override {}
    bool WindowHidden() const override { return false; }
    void Notify(const QString&, const QString&) override {}
    void NotifyRinging(const QString& body) override { ringingNotices << body; }
    void CloseRingingNotice() override { ++ringingClosed; }
    void TakeFocus() override {}
    // A number not in the map gives an empty name.
    QByteArray NameForNumber(const QByteArray& number) const override { return names.value(number); }

    // What went to the controller (or to the window itself).
    struct Post {
        uint32_t id;
        WPARAM wParam;
        LPARAM lParam;
        QByteArray text;
    };

    // The surface and lock are declared before the LCD that holds their addresses, so they are
    // built first and destroyed last.
    QImage surface;
    QRecursiveMutex lock;
    CLcdScreen lcd;
    QMap<int, int> timers;
    CPhoneModes modes{*this};
    int sessionState = 2; // Ready
    // Not owned, like the identity below; both stay null until the test sets them, and must
    // outlive their use.
    ISoundPlayer* sound = nullptr;
    QMap<QByteArray, QByteArray> names;
    QList<Post> posts;
    QList<Post> toPhone;
    int refreshes = 0;
    bool blink = false;
    QByteArray statusText;
    QByteArray noticeText;
    Identity* identity = nullptr;
    // Mutable because Trace is const in the interface yet has to record.
    mutable QByteArrayList traces;
    QStringList ringingNotices;
    int ringingClosed = 0;
};

} // namespace zelto::test
