// The controller's call actions: the user's requests from the phone window
// become server commands and conference-manager operations, and the
// manager's notifications go on to the phone window.
#include "session/MainWnd.h"

#include "call/EngineModule.h"
#include "platform/UserMessages.h"
#include "protocol/CommandText.h"
#include "protocol/ServerText.h"
#include "session/SoundForCalls.h"

namespace zelto {

void CMainWnd::SetUserPrompt(IUserPrompt* prompt)
{
    if (!prompt)
        prompt = m_ownPrompt.get();
    m_prompt = prompt;
    m_confManager->SetPrompt(prompt);
    m_engineCheck->SetPrompt(prompt);
}

void CMainWnd::SetEngineHost(IEngineHost* host)
{
    m_engineCheck->SetHost(host ? host : &m_systemEngineHost);
}

std::unique_ptr<ICallEngine> CMainWnd::MakeCallEngine()
{
    if (m_engineFactory)
        return m_engineFactory();
    QByteArray error;
    LinphoneSettings settings = LinphoneSettings::ForAccount(m_identity.Primary);
    settings.trace = [this](const QByteArray& text) { m_util.Trace(text); };
    settings.soundDevices = SoundDevicesSource(settings.trace);
    auto engine = LoadLinphoneEngine(settings, &error);
    if (!engine)
        m_util.Trace("MakeCallEngine: " + error + "\n");
    return engine;
}

int CMainWnd::InitializeConfManager()
{
    if (m_confManager->m_initialized)
        return 1;
    if (!m_engineFactory)
        m_engineCheck->SetSipPort(
            static_cast<quint16>(LinphoneSettings::ForAccount(m_identity.Primary).sipPort));
    // The holder check runs before the first start of a run only.
    // (A start without an account checks nothing, so the check still runs
    // once an account appears.)
    const bool check = !m_engineChecked;
    if (!m_identity.Primary.isEmpty())
        m_engineChecked = true;
    const int result = m_confManager->Initialize(Handle(), m_identity.Primary, check);
    m_util.TraceF("InitializeConfManager %d\n", result);
    if (result != 1 && m_confManager->Engine() && !m_confManager->Engine()->LastError().isEmpty())
        m_util.Trace("InitializeConfManager: " + m_confManager->Engine()->LastError() + "\n");
    return result;
}

LRESULT CMainWnd::ActionMakeCall(const WindowMessage& msg)
{
    m_util.Trace("ActionMakeCall\n");
    // A call in progress is dropped first.
    if (m_confManager->m_initialized)
        m_confManager->HangUp();
    m_dialledNumber = msg.ReadText(kMakeCallBuffer);
    SendCommand(MakeCallCommand(m_identity.DIDEXTID, m_dialledNumber), PendingMakeCall);
    SetTimer(kReplyTimer, kShortReplyMs);
    return 0;
}

void CMainWnd::OnMakeCallReply(const ServerText& text)
{
    ReplyArrived();
    if (text.Kind() == ServerTextKind::Positive) {
        m_gatekeeper = text.Value(kKeyGkIp);
        if (m_confManager->m_initialized && m_confManager->Call(m_gatekeeper, m_dialledNumber) < 0) {
            // The engine would not place it: say so now rather than leave
            // the phone window waiting for a call that never comes.
            m_util.Trace("ActionMakeCall: the engine refused the call\n");
            PostToPhone(WM_CALL_REJECTED, 0, 0);
        }
        return;
    }
    const QByteArray reason = text.Value(kKeyReason);
    const QByteArray reasonText = text.Value(kKeyReasonStr);
    if (reason.startsWith('I')) {
        if (reason == kReasonInvalidFon)
            PostTextToPhone(WM_CALL_REJECTED, reasonText, 1, 0);
    } else if (reason.startsWith('N')) {
        UserMessage(reasonText, text.Value(kKeyReasonUrl));
    }
}

LRESULT CMainWnd::ActionAcceptCall(const WindowMessage&)
{
    m_util.Trace("ActionAcceptCall\n");
    SendCommand(NtfyCommand(kEventAccept, m_callInfo.FRM), PendingNtfy);
    // Only the call from the address the server announced is answered.
    if (m_confManager->m_initialized)
        m_confManager->AcceptNextCall(m_callInfo.SRCIP);
    return 0;
}

LRESULT CMainWnd::ActionTakeMessage(const WindowMessage&)
{
    m_util.Trace("ActionTakeMessage\n");
    SendCommand(NtfyCommand(kEventFwdVm, m_callInfo.FRM), PendingNtfy);
    return 0;
}

LRESULT CMainWnd::OnCallEst(const WindowMessage&)
{
    m_util.Trace("OnCallEst\n");
    PostToPhone(CALLEST_EVENT, 0, 0);
    m_callUp = true;
    return 0;
}

void CMainWnd::RecordEndCall()
{
    // Prepared and recorded, not sent: the engine's own hang-up tells the
    // service, and whatever answers next is matched against ENDCALL.
    m_pending = PendingEndCall;
}

LRESULT CMainWnd::OnHangup(const WindowMessage& msg)
{
    switch (static_cast<HangUpCause>(msg.lParam)) {
    case HangUpCause::OtherParty:
        m_callUp = false;
        PostToPhone(HANGUP_EVENT, 0, static_cast<LPARAM>(HangUpCause::OtherParty));
        RecordEndCall();
        m_util.Trace("OnHangup by Other party\n");
        break;
    case HangUpCause::Server:
        PostToPhone(HANGUP_EVENT, 0, static_cast<LPARAM>(HangUpCause::OtherParty));
        m_confManager->HangUp();
        m_callUp = false;
        m_util.Trace("OnHangup by Skarnet\n");
        break;
    case HangUpCause::User:
        m_callUp = false;
        RecordEndCall();
        if (m_confManager->m_initialized)
            m_confManager->HangUp();
        m_util.Trace("OnHangup by User\n");
        break;
    case HangUpCause::EngineAck:
        m_util.Trace("OnHangup NetMeeting ack\n");
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CMainWnd::OnCallRejected(const WindowMessage& msg)
{
    // The far end's SIP status goes on, so the phone tells busy from
    // declined (0 when it gave none).
    PostToPhone(WM_CALL_REJECTED, 0, msg.lParam);
    return 0;
}

LRESULT CMainWnd::OnSendDtmf(const WindowMessage& msg)
{
    if (!m_confManager->m_initialized)
        return 0;
    if (msg.lParam == 0) {
        m_confManager->MuteMicrophoneForTone(false);
        return 0;
    }
    const char digit = static_cast<char>(msg.wParam & 0x7F);
    m_util.TraceF("OnSendDtmf %c\n", digit);
    m_confManager->MuteMicrophoneForTone(true);
    m_confManager->SendDtmf(digit);
    return 0;
}

} // namespace zelto
