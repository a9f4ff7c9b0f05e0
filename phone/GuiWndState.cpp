// How the phone window shows the session: the state texts, the offline
// icon, and the account changing under it.

#include "phone/GuiWnd.h"

#include "contacts/PhoneBookWnd.h"

#include "phone/DialingPart.h"
#include "phone/MessageListPart.h"
#include "phone/TrayPart.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "session/MainWnd.h"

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
            m_trayPart->SetOfflineIcon(true);
            break;
        case Ready:
            m_trayPart->SetOfflineIcon(false);
            break;
        default:
            break;
        }
        m_phoneBookCalling = state == Ready || state == Activating;
        if (m_phoneBookWnd)
            m_phoneBookCalling ? m_phoneBookWnd->EnableCalling() : m_phoneBookWnd->DisableCalling();

        const int mode = GetMode();
        switch (state) {
        case NoInternet:
        case ServiceUnavailable:
            // The number being typed goes with the dialing screen.
            if (mode == Connecting || mode == Dialing) {
                ShowNotice(m_statusText);
                if (!(state == ServiceUnavailable && mode == Dialing))
                    EnterMode(Idle);
            }
            break;
        case NoAccount:
        case InvalidLogin:
        case Activating:
            EnterMode(Idle);
            break;
        default:
            break;
        }
    }
    m_trayPart->TrayMessage(CTrayPart::TrayOperation::Modify);
    RefreshLcd();
    if (state == Ready && m_sessionState == Ready)
        m_dialing->ShowWaitingLink();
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
    if (!m_services.openOptions || IsDestroyPending() || m_optionsOpen)
        return;
    // The sheet runs its own loop: it opens once the current handler (or
    // the program's construction, at the first start) has returned, and
    // only one at a time.
    m_optionsOpen = true;
    QTimer::singleShot(0, this, [this] {
        RunOptions();
        m_optionsOpen = false;
    });
}

void CGuiWnd::RunOptions()
{
    if (IsDestroyPending() || m_closing)
        return;
    OptionsOutcome outcome = OptionsOutcome::Discarded;
    {
        BusyScope busy(this); // the sheet is modal
        // A call may have come in while the sheet was open: the account
        // does not change under it.
        auto mayApply = [this] {
            if (IsQuiet())
                return true;
            if (m_services.prompt)
                m_services.prompt->ShowMessage(LoadString(IDS_MSG_OPTIONS_DURING_CALL));
            return false;
        };
        outcome = m_services.openOptions(mayApply);
    }
    // The program may have ended while the sheet was open.
    if (IsDestroyPending() || m_closing || outcome == OptionsOutcome::Discarded)
        return;
    update();
    if (outcome == OptionsOutcome::NothingChanged)
        return;
    // A new account or password: log out and in again with it, and keep it
    // even if the program does not end normally.
    if (m_controller)
        m_controller->SaveSettings();
    PostMessage(m_controllerHandle, WM_LOGOUT);
    if (m_identity && !m_identity->DID.isEmpty() && !m_identity->Ext.isEmpty()) {
        m_sessionState = Activating;
        PostMessage(m_controllerHandle, WM_STATE_TRANSITION, 0, static_cast<LPARAM>(SessionStep::Boot));
    } else {
        m_sessionState = NoAccount;
        PostToSelf(WM_STATE_TRANSITION, 0, NoAccount);
    }
    if (outcome != OptionsOutcome::AccountChanged) {
        RefreshLcd();
        return;
    }
    UpdateStatusLine();
    DrawStatusLine();
    if (GetMode() == MessageList)
        EnterMode(Idle);
    m_messageList->BeginAccountChange();
    PostMessage(m_controllerHandle, WM_ACCOUNT_CHANGED);
    RefreshLcd();
    if (m_identity && m_identity->DID.isEmpty()) {
        m_trayPart->SetOfflineIcon(true);
        m_trayPart->TrayMessage(CTrayPart::TrayOperation::Modify);
    }
}

} // namespace zelto
