/*
 * Turns the state of the message list, the missed calls, do not disturb and the session into the
 * tray icon's picture and tip. While something blinks, OnBlinkTimer chooses the picture at each
 * tick; otherwise RestingPicture does, through RefreshTray or TrayMessage. SetNotifyBlink starts
 * the timer, and the tick that finds the blink switched off stops it. The lists are only read
 * here, so whoever changes them has to ask for the refresh.
 */
#include "phone/TrayPart.h"

#include "phone/DoNotDisturbPart.h"
#include "phone/MessageListPart.h"
#include "phone/RecentCallsPart.h"
#include "phone/TrayIcon.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "skin/PhoneIds.h"
#include "skin/SkinButton.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

namespace zelto {

using namespace PhoneIds;

namespace {

// The length of one phase: the pictures swap at each tick, so a full blink takes two seconds.
constexpr int kBlinkMs = 1000;

QString TrayTip()
{
    return QString::fromLatin1(StringText(IDS_TRAY_TIP));
}

// The tip says do not disturb while it is on, names the missed calls and
// the newest unread message with its length.
QString TrayTip(const CMessageListPart& list, const CRecentCallsPart& recent, const QString& dndLine)
{
    // Each addition brings its own line break, so one with nothing to say leaves no blank line.
    QString tip = TrayTip();
    if (!dndLine.isEmpty())
        tip += QLatin1Char('\n') + dndLine;
    const QByteArray missed = recent.MissedLine();
    if (!missed.isEmpty())
        tip += QLatin1Char('\n') + QString::fromLatin1(missed);
    const QString newest = list.NewestUnreadSummary();
    return newest.isEmpty() ? tip : tip + QStringLiteral("\nNew message ") + newest;
}

} // namespace

CTrayPart::CTrayPart(IPhoneFace& face, ITrayIcon& tray, QWidget& window, WindowHandle handle,
                     const CMessageListPart& list, const CRecentCallsPart& recent,
                     const CDoNotDisturbPart& dnd)
    : CPhonePart(face), m_tray(tray), m_window(window), m_handle(handle), m_list(list), m_recent(recent),
      m_dnd(dnd)
{}

QList<int> CTrayPart::Timers() const
{
    return {kBlinkTimer};
}

QList<uint32_t> CTrayPart::Messages() const
{
    return {WM_TRAY_NOTIFY};
}

void CTrayPart::OnTimer(int id)
{
    if (id == kBlinkTimer)
        OnBlinkTimer();
}

LRESULT CTrayPart::OnMessage(const WindowMessage& msg)
{
    return msg.id == WM_TRAY_NOTIFY ? OnTrayMessage(msg) : 0;
}

void CTrayPart::SetMenus(QMenu* trayMenu, QMenu* dndMenu)
{
    // Only stored: the tray gets its menu in TrayMessage(Add), so this has to come before Start.
    m_trayMenu = trayMenu;
    m_dndMenu = dndMenu;
}

void CTrayPart::Start()
{
    // Started even if nothing blinks yet; the first tick then stops it.
    m_face.SetTimer(kBlinkTimer, kBlinkMs);
    TrayMessage(TrayOperation::Add);
}

QString CTrayPart::TrayTipText() const
{
    return TrayTip(m_list, m_recent, m_dnd.TipLine());
}

int CTrayPart::TrayPicture(int picture) const
{
    // The mark is a bit above the picture numbers, so it can be joined on without changing which
    // picture is meant.
    return m_dnd.State().IsOn() ? picture | ITrayIcon::kDoNotDisturbMark : picture;
}

void CTrayPart::ShowDoNotDisturb()
{
    // Comes first: with no unread messages it puts up the resting picture, which during a ring has
    // to give way to the blink's current phase below.
    RefreshTray();
    // While it blinks, the mark comes (or goes) now, not at the next tick.
    if (m_notifyBlink)
        m_tray.SetPicture(TrayPicture(m_blinkPhase ? 169 : 168));
    ShowDoNotDisturbMenu();
}

void CTrayPart::ShowDoNotDisturbMenu()
{
    if (!m_dndMenu)
        return;
    const CDoNotDisturb& dnd = m_dnd.State();
    const bool on = dnd.IsOn();
    m_dndMenu->menuAction()->setChecked(on);
    for (QAction* action : m_dndMenu->actions()) {
        // The window keeps each entry's command in the action's data; an action without data gives
        // 0.
        const int command = action->data().toInt();
        // At most the entry of the current kind is checked, and none while do not disturb is off.
        // The entry that ends it can be chosen only while it is on.
        if (action->isCheckable())
            action->setChecked(on && command == CDoNotDisturbPart::CommandFor(dnd.CurrentKind()));
        if (command == kCmdDndOff)
            action->setEnabled(on);
    }
}

void CTrayPart::TrayMessage(TrayOperation operation)
{
    m_face.Trace("TrayMessage\n");
    switch (operation) {
    case TrayOperation::Add:
        m_tray.Add(kTrayIconId, m_handle, RestingPicture(), TrayTipText());
        m_tray.SetMenu(m_trayMenu);
        break;
    case TrayOperation::Modify:
        // Changes the picture alone, not the tip; during a blink the next tick replaces it.
        m_tray.SetPicture(RestingPicture());
        break;
    case TrayOperation::Delete:
        m_tray.Remove();
        break;
    }
}

LRESULT CTrayPart::OnTrayMessage(const WindowMessage& msg)
{
    m_face.Trace("OnTrayMessage\n");
    // Clicks carry the icon's id in wParam; one for another icon is left alone.
    if (msg.wParam != static_cast<WPARAM>(kTrayIconId))
        return 0;
    switch (msg.lParam) {
    case ITrayIcon::kLeftButtonDoubleClick:
    // Hosts of the StatusNotifierItem kind report a single activation only.
    case ITrayIcon::kLeftButtonUp:
        // The hook may not be set, and calling an empty std::function throws.
        if (m_show)
            m_show();
        break;
    case ITrayIcon::kRightButtonUp:
        m_tray.ShowMenu();
        break;
    default:
        break;
    }
    return 0;
}

void CTrayPart::SetNotifyBlink(bool on)
{
    // Unread messages keep the blink going after a ring.
    m_notifyBlink = on || m_list.UnreadCount() != 0;
    // The timer runs only while something blinks: idle costs no wake-ups.
    if (m_notifyBlink && !m_face.IsTimerActive(kBlinkTimer) && !m_closing)
        m_face.SetTimer(kBlinkTimer, kBlinkMs);
}

void CTrayPart::StopBlinking()
{
    // Never set back, so a later SetNotifyBlink cannot start the timer again.
    m_closing = true;
    m_face.KillTimer(kBlinkTimer);
}

void CTrayPart::RefreshTray()
{
    m_tray.SetTip(TrayTipText());
    // With unread messages the picture is left to the blink, so that a refresh does not break into
    // its phase.
    if (m_list.UnreadCount() == 0)
        m_tray.SetPicture(RestingPicture());
}

void CTrayPart::OnBlinkTimer()
{
    if (!m_notifyBlink) {
        // Cleared so that the next blink asks for attention again. The picture stays as the last
        // tick left it until a refresh or TrayMessage sets the resting one.
        m_alerted = false;
        m_face.KillTimer(kBlinkTimer);
        return;
    }
    // The desktop marks the window as wanting attention until the user
    // turns to it; asking once is enough, and costs no work every second.
    if (!m_alerted && !m_window.isActiveWindow()) {
        QApplication::alert(&m_window, 0);
        m_alerted = true;
    }
    // The button blinks for unread messages only; a ring alone blinks just the tray icon.
    if (m_list.UnreadCount() != 0) {
        SkinButton* messages = m_face.Button(kCmdMessages);
        if (messages) {
            if (messages->ImageSetId() == 1)
                messages->SelectDefaultImageSet();
            else
                messages->SelectImageSet(1);
        }
    }
    // The phase starts false, so the first tick shows 169 and the second 168. The blink goes over
    // the offline picture too.
    m_blinkPhase = !m_blinkPhase;
    m_tray.SetPicture(TrayPicture(m_blinkPhase ? 169 : 168));
    // Built anew at each tick, so that changes in the lists reach the tip; CTrayIcon drops a text
    // equal to the last.
    m_tray.SetTip(TrayTipText());
}

int CTrayPart::RestingPicture() const
{
    // Offline comes before missed calls: two missed calls show 170 while offline and 169 once
    // online. SetOfflineIcon only stores its flag, so a refresh must follow for the change to
    // show.
    if (m_offlineIcon)
        return TrayPicture(170);
    return TrayPicture(m_recent.MissedCount() > 0 ? 169 : 168);
}

} // namespace zelto
