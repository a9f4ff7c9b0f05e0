#pragma once

#include "platform/MessageWindow.h"

#include <QIcon>
#include <QString>

#include <map>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace zelto {

// The phone window's icon in the desktop's notification area. The window
// says which icon picture (168, 169, 170) and tip to show; clicks come back
// as WM_TRAY_NOTIFY posted to the window (wParam = the icon id, lParam = the
// mouse message), so the tray speaks to the window the way every other part
// does. Tests put a recording tray in its place.
class ITrayIcon {
public:
    // The mouse messages carried in lParam.
    static constexpr int kLeftButtonUp = 0x202;
    static constexpr int kLeftButtonDoubleClick = 0x203;
    static constexpr int kRightButtonUp = 0x205;
    // Added to a picture's number: the picture with the do-not-disturb mark
    // over its corner.
    static constexpr int kDoNotDisturbMark = 0x10000;

    virtual ~ITrayIcon() = default;
    // Shows the icon; notify is the window that receives the clicks.
    virtual void Add(int iconId, WindowHandle notify, int picture, const QString& tip) = 0;
    virtual void SetPicture(int picture) = 0;
    virtual void SetTip(const QString& tip) = 0;
    virtual void Remove() = 0;
    // The popup menu of the icon (menu 128); the window owns it.
    virtual void SetMenu(QMenu* menu) = 0;
    // Opens the popup menu at a screen point, unless the desktop's tray host
    // opens it by itself.
    virtual void ShowMenu() = 0;
    // A tray host answers on this desktop.
    virtual bool IsAvailable() const = 0;
};

// The tray icon through QSystemTrayIcon: a StatusNotifierItem host or an
// XEmbed tray, whichever the desktop has. Without either the icon is simply
// not shown; the window then keeps itself reachable (see CGuiWnd::OnMinimize).
// Finding the tray host takes tens of milliseconds (a D-Bus round trip and
// an X selection query), so the icon is made just after the program's first
// window has painted, or half a second after Add when no window paints.
class CTrayIcon : public ITrayIcon {
public:
    CTrayIcon();
    ~CTrayIcon() override;

    void Add(int iconId, WindowHandle notify, int picture, const QString& tip) override;
    void SetPicture(int picture) override;
    void SetTip(const QString& tip) override;
    void Remove() override;
    void SetMenu(QMenu* menu) override;
    void ShowMenu() override;
    bool IsAvailable() const override;

    QSystemTrayIcon* Icon() const { return m_icon.get(); }

private:
    void Make();
    const QIcon& IconFor(int picture);

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QObject> m_waiter; // waits for the first paint
    bool m_wanted = false;
    QString m_tip;
    QMenu* m_menu = nullptr;
    // The three pictures (and their marked twins), decoded once: the blink switches them every second.
    std::map<int, QIcon> m_icons;
    int m_iconId = 0;
    int m_picture = 0;
    WindowHandle m_notify = 0;
};

} // namespace zelto
