#pragma once

#include "phone/PhonePart.h"

#include <QString>

#include <functional>

class QMenu;
class QWidget;

namespace zelto {

class CDoNotDisturbPart;
class CMessageListPart;
class CRecentCallsPart;
class ITrayIcon;

// The phone's tray icon and the blink that tells of a ringing call or
// unread messages: the icon's picture (offline, missed calls waiting, at
// rest, blinking; with the do-not-disturb mark while it is on), its tip,
// its clicks (WM_TRAY_NOTIFY), the blink timer (102) with the Messages
// button's blink and the desktop's mark for a window that wants attention,
// and the checks of the tray's do-not-disturb menu. The window makes the
// menus and says when the session is offline; the parts reach the blink
// and the tray's refresh through the face.
class CTrayPart : public CPhonePart {
public:
    // What TrayMessage does with the tray icon.
    enum class TrayOperation { Add, Modify, Delete };

    CTrayPart(IPhoneFace& face, ITrayIcon& tray, QWidget& window, WindowHandle handle,
              const CMessageListPart& list, const CRecentCallsPart& recent, const CDoNotDisturbPart& dnd);

    QList<int> Timers() const override;
    QList<uint32_t> Messages() const override;
    void OnTimer(int id) override;
    LRESULT OnMessage(const WindowMessage& msg) override;

    // The tray's menu and its do-not-disturb submenu (the window owns them),
    // and what a click on the icon does (the window comes forward).
    void SetMenus(QMenu* trayMenu, QMenu* dndMenu);
    void SetShowHook(std::function<void()> show) { m_show = std::move(show); }
    // The blink timer starts and the icon goes into the tray.
    void Start();

    void TrayMessage(TrayOperation operation);
    // The blink of the tray icon and the Messages button; unread messages
    // keep it going after a ring.
    void SetNotifyBlink(bool on);
    // The tip, and the picture while nothing blinks.
    void RefreshTray();
    // Do not disturb changed: the tray's picture and tip, and its menu.
    void ShowDoNotDisturb();
    void ShowDoNotDisturbMenu();
    // The window closes: nothing blinks from now on.
    void StopBlinking();
    QString TrayTipText() const;
    // The session cannot make calls (offline, no account): the offline
    // picture while nothing blinks.
    void SetOfflineIcon(bool offline) { m_offlineIcon = offline; }

    bool NotifyBlink() const { return m_notifyBlink; }
    bool BlinkPhase() const { return m_blinkPhase; }
    bool OfflineIcon() const { return m_offlineIcon; }

private:
    LRESULT OnTrayMessage(const WindowMessage& msg);
    void OnBlinkTimer();
    // Offline, missed calls waiting (the new-event picture, steady), or at
    // rest; with the do-not-disturb mark while it is on.
    int RestingPicture() const;
    // The picture with the do-not-disturb mark while it is on.
    int TrayPicture(int picture) const;

    ITrayIcon& m_tray;
    QWidget& m_window;
    const WindowHandle m_handle;
    const CMessageListPart& m_list;
    const CRecentCallsPart& m_recent;
    const CDoNotDisturbPart& m_dnd;
    std::function<void()> m_show;
    QMenu* m_trayMenu = nullptr;
    QMenu* m_dndMenu = nullptr;
    bool m_notifyBlink = false;
    bool m_blinkPhase = false;
    bool m_offlineIcon = true;
    bool m_closing = false;
    bool m_alerted = false;
};

} // namespace zelto
