// The phone window's tray icon, its web-page and window commands, and how it
// tells the user about the session: state texts, new messages, a ringing
// call, the blink, desktop notifications.

#include "phone/GuiWnd.h"

#include "phone/PhoneNumber.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "platform/WebOpener.h"
#include "resources/StringTable.h"
#include "session/MainWnd.h"
#include "session/Periods.h"
#include "skin/SkinButton.h"

#include <QApplication>

namespace zelto {

namespace {
QString TrayTip()
{
    return QString::fromLatin1(StringText(IDS_TRAY_TIP));
}
} // namespace

void CGuiWnd::TrayMessage(int operation)
{
    Trace("TrayMessage\n");
    ITrayIcon& tray = *m_services.tray;
    switch (operation) {
    case 0:
        tray.Add(kTrayIconId, Handle(), RestingPicture(), TrayTip());
        tray.SetMenu(m_trayMenu);
        break;
    case 1:
        tray.SetPicture(RestingPicture());
        break;
    default:
        tray.Remove();
        break;
    }
}

LRESULT CGuiWnd::OnTrayMessage(const UserMessage& msg)
{
    Trace("OnTrayMessage\n");
    if (msg.wParam != static_cast<WPARAM>(kTrayIconId))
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
    // The phone book window comes with the contacts part.
}

void CGuiWnd::OnOptions()
{
    Trace("OnOptions\n");
    if (!m_services.openOptions || IsDestroyPending())
        return;
    bool changed = false;
    {
        BusyScope busy(this); // the sheet is modal
        changed = m_services.openOptions();
    }
    // The program may have ended while the sheet was open.
    if (!changed || IsDestroyPending() || m_closing)
        return;
    // The account changed.
    UpdateStatusLine();
    DrawStatusLine();
    if (m_mode == MessageList)
        m_mode = Idle;
    m_messages.clear();
    m_unreadCount = 0;
    PostMessage(m_controllerHandle, WM_ACCOUNT_CHANGED);
    m_accountChanging = true;
    RefreshLcd();
    if (m_identity && m_identity->DID.isEmpty()) {
        m_offlineIcon = true;
        TrayMessage(1);
    }
}

LRESULT CGuiWnd::OnAccountChanged(const UserMessage&)
{
    // The controller reloaded the list for the new account.
    if (m_controller) {
        m_messages = m_controller->DisplayList();
        m_newItemsTaken = static_cast<int>(m_controller->NewItems().size());
    }
    BuildMessageLines();
    PostToSelf(WM_MESSAGES_CHANGED, 0, m_pendingNew);
    m_pendingNew = 0;
    m_accountChanging = false;
    return 0;
}

void CGuiWnd::ShowNotice(const QByteArray& markup)
{
    if (m_mode == Connecting)
        m_services.sound->Stop();
    KillTimer(kUnansweredTimer);
    m_mode = Notice;
    if (SkinButton* messages = Button(kCmdMessages))
        messages->Enable();
    if (SkinButton* call = Button(kCmdCall)) {
        call->SelectDefaultImageSet();
        if (call->toolTip() == QLatin1String(StringText(IDS_TIP_HANGUP)))
            call->setToolTip(QString::fromLatin1(StringText(IDS_TIP_CALL)));
    }
    m_statusText = markup;
    m_lcd.SetText(markup);
    m_lcd.Paint(false);
    SetTimer(kIdleTimer, 5000);
}

LRESULT CGuiWnd::EventStateTransition(const UserMessage& msg)
{
    Trace("EventStateTransition\n");
    const int state = static_cast<int>(msg.lParam);
    if (m_sessionState != ComponentMissing) {
        m_sessionState = state;
        switch (state) {
        case NoInternet:
            m_statusText = LoadString(IDS_LCD_NO_INTERNET);
            break;
        case ServiceUnavailable:
            m_statusText = LoadString(IDS_LCD_SERVICE_UNAVAILABLE);
            break;
        case Ready:
            m_statusText = LoadString(IDS_LCD_READY);
            break;
        case NoAccount:
            m_statusText = LoadString(IDS_LCD_NO_ACCOUNT);
            break;
        case InvalidLogin:
            m_statusText = LoadString(IDS_LCD_INVALID_LOGIN);
            break;
        case Activating:
            m_statusText = LoadString(IDS_LCD_ACTIVATING);
            break;
        default:
            m_statusText.clear();
            break;
        }
        switch (state) {
        case NoInternet:
        case ServiceUnavailable:
        case NoAccount:
        case InvalidLogin:
            m_offlineIcon = true;
            break;
        case Ready:
            m_offlineIcon = false;
            break;
        default:
            break;
        }
        m_phoneBookCalling = state == Ready || state == Activating;

        switch (state) {
        case NoInternet:
        case ServiceUnavailable:
            if (m_mode == Connecting || m_mode == Dialing) {
                const bool wasDialing = m_mode == Dialing;
                const QByteArray text = m_statusText;
                ShowNotice(text);
                if (!(state == ServiceUnavailable && wasDialing))
                    m_mode = Idle;
            }
            break;
        case NoAccount:
        case InvalidLogin:
            m_mode = Idle;
            RefreshLcd();
            break;
        case Activating:
            m_mode = Idle;
            RefreshLcd();
            break;
        default:
            break;
        }
    }
    TrayMessage(1);
    RefreshLcd();
    if (m_services.stateShown)
        m_services.stateShown(state);
    return 0;
}

void CGuiWnd::BuildMessageLines()
{
    // The list lines and tips are built with the message list; here the
    // count of unread messages.
    m_unreadCount = 0;
    for (const MessageListItem& item : m_messages)
        if (item.isNew)
            ++m_unreadCount;
    PostToSelf(WM_MESSAGES_CHANGED, 0, 0);
}

QString CGuiWnd::CallerForNotice(const QByteArray& number) const
{
    if (number.isEmpty())
        return QString::fromLatin1(StringText(IDS_UNKNOWN));
    if (m_services.nameForNumber) {
        const QByteArray name = m_services.nameForNumber(number);
        if (!name.isEmpty())
            return QString::fromLocal8Bit(name);
    }
    return QString::fromLocal8Bit(IsPhoneNumber(number) ? DisplayForm(StripNumber(number)) : number);
}

bool CGuiWnd::WindowHidden() const
{
    return !isVisible() || isMinimized();
}

LRESULT CGuiWnd::EventNewMessage(const UserMessage& msg)
{
    Trace("EventNewMessage\n");
    if (m_accountChanging) {
        ++m_pendingNew;
        return 0;
    }
    const int count = static_cast<int>(msg.lParam);
    if (count != 0) {
        m_unreadCount += count;
        // The newly fetched items, in order, to the end of the list.
        QList<MessageListItem> arrived;
        if (m_controller) {
            const ::zelto::MessageList& fresh = m_controller->NewItems();
            for (int i = m_newItemsTaken; i < fresh.size(); ++i)
                arrived << fresh[i];
            m_newItemsTaken = static_cast<int>(fresh.size());
        }
        m_messages << arrived;
        if (WindowHidden()) {
            const QString from = arrived.isEmpty() ? QString() : CallerForNotice(arrived.last().callerId);
            const QString summary = count == 1 ? QStringLiteral("New voice message")
                                               : QStringLiteral("%1 new voice messages").arg(count);
            m_services.notifier->Notify(summary, from.isEmpty() ? QString() : QStringLiteral("From ") + from);
        }
        if (m_mode == MessageList)
            m_mode = Idle; // the list opens again with the newest selected
        if (m_prefs && m_prefs->MsgBeep)
            m_services.sound->PlayNewMessageSound(m_prefs->WaveNewMsg);
    }
    if (m_unreadCount != 0) {
        PostToSelf(WM_ACTIVATE_PHONE);
        m_notifyBlink = true;
    } else {
        m_notifyBlink = m_mode == Ringing;
    }
    m_services.tray->SetTip(TrayTip());
    if (m_unreadCount == 0)
        m_services.tray->SetPicture(RestingPicture());
    return 0;
}

LRESULT CGuiWnd::EventIncomingCall(const UserMessage& msg)
{
    const QByteArray caller = msg.ReadText(kAtomBufferDefault);
    if (!IsQuiet()) {
        Trace("EventIncomingCall ignored\n");
        PostMessage(m_controllerHandle, WM_TAKE_MESSAGE);
        return 0;
    }
    Trace("EventIncomingCall\n");
    const QString who = CallerForNotice(caller);
    if (WindowHidden())
        m_services.notifier->Notify(QStringLiteral("Incoming call"), QStringLiteral("From ") + who);
    m_mode = Ringing;
    const QByteArray name = m_services.nameForNumber ? m_services.nameForNumber(caller) : QByteArray();
    const QByteArray number = caller.isEmpty() ? LoadString(IDS_UNKNOWN) : DisplayForm(StripNumber(caller));
    m_lcd.SetText(name.isEmpty()
                      ? FormatText(StringText(IDS_LCD_INCOMING), number.constData())
                      : FormatText(StringText(IDS_LCD_INCOMING_NAMED), name.constData(), number.constData()));
    const QRegion before = m_lcd.SetClipRegion(RingingRegion());
    m_lcd.ClearAtNextPaint(before.subtracted(RingingRegion()));
    Button(kCmdAnswer)->show();
    Button(kCmdVoiceMail)->show();
    RefreshLcd();
    m_notifyBlink = true;
    PostToSelf(WM_ACTIVATE_PHONE);
    if (m_prefs && m_prefs->CallBeep)
        m_services.sound->Ring(m_prefs->WaveNewCall);
    // The ring ends when the response time is up.
    SetTimer(kCountdownTimer, ResponseTimePeriodMs(msg.lParam));
    return 0;
}

LRESULT CGuiWnd::EventHangUp(const UserMessage&)
{
    Trace("EventCalleeHangUp\n");
    if (m_mode == Ringing)
        OnTimer(kCountdownTimer); // the caller gave up: end the ring
    return 0;
}

void CGuiWnd::OnBlinkTimer()
{
    if (!m_notifyBlink) {
        m_alerted = false;
        return;
    }
    // The desktop marks the window as wanting attention until the user
    // turns to it; asking once is enough, and costs no work every second.
    if (!m_alerted && !isActiveWindow()) {
        QApplication::alert(this, 0);
        m_alerted = true;
    }
    if (m_unreadCount != 0) {
        SkinButton* messages = Button(kCmdMessages);
        if (messages) {
            if (messages->ImageSetId() == 1)
                messages->SelectDefaultImageSet();
            else
                messages->SelectImageSet(1);
        }
    }
    m_blinkPhase = !m_blinkPhase;
    m_services.tray->SetPicture(m_blinkPhase ? 169 : 168);
    m_services.tray->SetTip(TrayTip());
}

} // namespace zelto
