// The phone window's tray icon, its web-page and window commands, the blink
// and desktop notifications.

#include "phone/GuiWnd.h"

#include "contacts/PhoneBook.h"
#include "contacts/PhoneBookWnd.h"
#include "phone/DoNotDisturbPart.h"
#include "phone/MessageListPart.h"
#include "phone/RecentCallsPart.h"

#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "platform/WebOpener.h"
#include "resources/StringTable.h"
#include "skin/SkinButton.h"

#include <QApplication>
#include <QMenu>

namespace zelto {

namespace {
QString TrayTip()
{
    return QString::fromLatin1(StringText(IDS_TRAY_TIP));
}

// The tip says do not disturb while it is on, names the missed calls and
// the newest unread message with its length.
QString TrayTip(const CMessageListPart& list, const CRecentCallsPart& recent, const QString& dndLine)
{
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

QString CGuiWnd::TrayTipText() const
{
    return TrayTip(*m_messageList, *m_recentCalls, m_dndPart->TipLine());
}

int CGuiWnd::TrayPicture(int picture) const
{
    return m_dndPart->State().IsOn() ? picture | ITrayIcon::kDoNotDisturbMark : picture;
}

void CGuiWnd::ShowDoNotDisturb()
{
    SetStatusLine();
    DrawStatusLine();
    RefreshTray();
    // While it blinks, the mark comes (or goes) now, not at the next tick.
    if (m_notifyBlink)
        m_services.tray->SetPicture(TrayPicture(m_blinkPhase ? 169 : 168));
    ShowDoNotDisturbMenu();
}

void CGuiWnd::ShowDoNotDisturbMenu()
{
    if (!m_dndMenu)
        return;
    const CDoNotDisturb& dnd = m_dndPart->State();
    const bool on = dnd.IsOn();
    m_dndMenu->menuAction()->setChecked(on);
    for (QAction* action : m_dndMenu->actions()) {
        const int command = action->data().toInt();
        if (action->isCheckable())
            action->setChecked(on && command == CDoNotDisturbPart::CommandFor(dnd.CurrentKind()));
        if (command == kCmdDndOff)
            action->setEnabled(on);
    }
}

void CGuiWnd::TrayMessage(TrayOperation operation)
{
    Trace("TrayMessage\n");
    ITrayIcon& tray = *m_services.tray;
    switch (operation) {
    case TrayOperation::Add:
        tray.Add(PhoneIds::kTrayIconId, Handle(), RestingPicture(), TrayTipText());
        tray.SetMenu(m_trayMenu);
        break;
    case TrayOperation::Modify:
        tray.SetPicture(RestingPicture());
        break;
    case TrayOperation::Delete:
        tray.Remove();
        break;
    }
}

LRESULT CGuiWnd::OnTrayMessage(const WindowMessage& msg)
{
    Trace("OnTrayMessage\n");
    if (msg.wParam != static_cast<WPARAM>(PhoneIds::kTrayIconId))
        return 0;
    switch (msg.lParam) {
    case ITrayIcon::kLeftButtonDoubleClick:
    // Hosts of the StatusNotifierItem kind report a single activation only.
    case ITrayIcon::kLeftButtonUp:
        OnMenuShow();
        break;
    case ITrayIcon::kRightButtonUp:
        m_services.tray->ShowMenu();
        break;
    default:
        break;
    }
    return 0;
}

void CGuiWnd::OnMenuShow()
{
    Trace("OnMenuShow\n");
    showNormal();
    raise();
    activateWindow();
    setFocus();
}

void CGuiWnd::OpenWebPage(int formatString)
{
    // A page that cannot be opened is not reported.
    OpenWebAddress(WebPageUrl(formatString));
}

void CGuiWnd::OnMenuHelp()
{
    Trace("OnMenuHelp\n");
    OpenWebPage(IDS_URL_HELP);
}

void CGuiWnd::OnMyZelto()
{
    Trace("OnMyZelto\n");
    OpenWebPage(IDS_URL_MY_ZELTO);
}

void CGuiWnd::OnMenuVisitZelto()
{
    Trace("OnMenuVisitZelto\n");
    OpenWebPage(IDS_URL_HOME);
}

void CGuiWnd::OnPhoneBook()
{
    Trace("OnPhoneBook\n");
    CPhoneBookWnd* book = PhoneBookWindow();
    if (!book)
        return;
    if (book->isVisible() && book->isMinimized()) {
        book->showNormal();
        return;
    }
    if (book->isVisible()) {
        book->OnCancel();
        return;
    }
    book->ShowBook();
    m_sessionState == Ready ? book->EnableCalling() : book->DisableCalling();
}

bool CGuiWnd::WindowHidden() const
{
    return !isVisible() || isMinimized();
}

void CGuiWnd::SetNotifyBlink(bool on)
{
    // Unread messages keep the blink going after a ring.
    m_notifyBlink = on || UnreadCount() != 0;
    // The timer runs only while something blinks: idle costs no wake-ups.
    if (m_notifyBlink && !IsTimerActive(kBlinkTimer) && !m_closing)
        SetTimer(kBlinkTimer, 1000);
}

void CGuiWnd::RefreshTray()
{
    m_services.tray->SetTip(TrayTipText());
    if (UnreadCount() == 0)
        m_services.tray->SetPicture(RestingPicture());
}

void CGuiWnd::Notify(const QString& summary, const QString& body)
{
    m_services.notifier->Notify(summary, body);
}

void CGuiWnd::NotifyRinging(const QString& body)
{
    // The actions do what the window's buttons do.
    const WindowHandle self = Handle();
    m_services.notifier->NotifyCall(QStringLiteral("Incoming call"), QStringLiteral("From ") + body,
                                    [self](const QString& action) {
                                        if (action == QLatin1String("answer"))
                                            PostMessage(self, WM_COMMAND, kCmdAnswer);
                                        else if (action == QLatin1String("voicemail"))
                                            PostMessage(self, WM_COMMAND, kCmdVoiceMail);
                                    });
}

void CGuiWnd::CloseRingingNotice()
{
    m_services.notifier->CloseCall();
}

QByteArray CGuiWnd::NameForNumber(const QByteArray& number) const
{
    if (m_services.nameForNumber)
        return m_services.nameForNumber(number);
    return m_phoneBook ? m_phoneBook->NameForNumber(number) : QByteArray();
}

void CGuiWnd::OnBlinkTimer()
{
    if (!m_notifyBlink) {
        m_alerted = false;
        KillTimer(kBlinkTimer);
        return;
    }
    // The desktop marks the window as wanting attention until the user
    // turns to it; asking once is enough, and costs no work every second.
    if (!m_alerted && !isActiveWindow()) {
        QApplication::alert(this, 0);
        m_alerted = true;
    }
    if (UnreadCount() != 0) {
        SkinButton* messages = Button(kCmdMessages);
        if (messages) {
            if (messages->ImageSetId() == 1)
                messages->SelectDefaultImageSet();
            else
                messages->SelectImageSet(1);
        }
    }
    m_blinkPhase = !m_blinkPhase;
    m_services.tray->SetPicture(TrayPicture(m_blinkPhase ? 169 : 168));
    m_services.tray->SetTip(TrayTipText());
}

int CGuiWnd::RestingPicture() const
{
    if (m_offlineIcon)
        return TrayPicture(170);
    return TrayPicture(m_recentCalls && m_recentCalls->MissedCount() > 0 ? 169 : 168);
}

} // namespace zelto
