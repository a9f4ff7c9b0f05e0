#include "phone/TrayIcon.h"

#include "platform/UserMessages.h"
#include "skin/SkinResources.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace zelto {

CTrayIcon::CTrayIcon() = default;

CTrayIcon::~CTrayIcon()
{
    Remove();
}

void CTrayIcon::Add(int iconId, WindowHandle notify, int picture, const QString& tip)
{
    m_iconId = iconId;
    m_notify = notify;
    if (!m_icon) {
        m_icon = std::make_unique<QSystemTrayIcon>();
        QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            int mouse = 0;
            switch (reason) {
            case QSystemTrayIcon::DoubleClick: mouse = kLeftButtonDoubleClick; break;
            case QSystemTrayIcon::Trigger: mouse = kLeftButtonUp; break;
            case QSystemTrayIcon::Context: mouse = kRightButtonUp; break;
            default: return;
            }
            CMessageWindow::PostMessage(m_notify, WM_TRAY_NOTIFY, static_cast<WPARAM>(m_iconId), mouse);
        });
    }
    SetPicture(picture);
    m_icon->setToolTip(tip);
    m_icon->show();
}

void CTrayIcon::SetPicture(int picture)
{
    if (!m_icon || picture == m_picture)
        return;
    m_picture = picture;
    m_icon->setIcon(SkinResources::Icon(picture));
}

void CTrayIcon::SetTip(const QString& tip)
{
    if (m_icon && m_icon->toolTip() != tip)
        m_icon->setToolTip(tip);
}

void CTrayIcon::Remove()
{
    if (m_icon)
        m_icon->hide();
    m_icon.reset();
    m_picture = 0;
}

void CTrayIcon::SetMenu(QMenu* menu)
{
    // The tray host opens the menu by itself on a right click (an XEmbed
    // tray through Qt, a StatusNotifierItem host over D-Bus).
    if (m_icon)
        m_icon->setContextMenu(menu);
}

void CTrayIcon::ShowMenu()
{
    // Opened by the host already (SetMenu).
}

bool CTrayIcon::IsAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace zelto
