// How the phone window shows the session: the state texts, the offline
// icon, and the account changing under it.

#include "phone/GuiWnd.h"

#include "contacts/PhoneBookWnd.h"

#include "phone/DialingPart.h"
#include "phone/MessageListPart.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"

#include <QTimer>

namespace zelto {

LRESULT CGuiWnd::EventStateTransition(const WindowMessage& msg)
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
        if (m_phoneBookWnd)
            m_phoneBookCalling ? m_phoneBookWnd->EnableCalling() : m_phoneBookWnd->DisableCalling();

        switch (state) {
        case NoInternet:
        case ServiceUnavailable:
            if (m_mode == Connecting || m_mode == Dialing) {
                const bool wasDialing = m_mode == Dialing;
                const QByteArray text = m_statusText;
                m_dialing->ShowNotice(text);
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
    TrayMessage(TrayOperation::Modify);
    RefreshLcd();
    if (m_services.stateShown)
        m_services.stateShown(state);
    // The session has settled: the start-up check's turn (after the paint).
    if (m_checkPending && !m_checkAfterPaint && m_facePainted && state != NoInternet && state != Activating)
        QTimer::singleShot(0, this, [this] { RunStartupCheck(); });
    return 0;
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
    m_messageList->BeginAccountChange();
    PostMessage(m_controllerHandle, WM_ACCOUNT_CHANGED);
    RefreshLcd();
    if (m_identity && m_identity->DID.isEmpty()) {
        m_offlineIcon = true;
        TrayMessage(TrayOperation::Modify);
    }
}

} // namespace zelto
