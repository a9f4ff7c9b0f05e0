#include "session/MainWnd.h"

#include "messages/WavePlayer.h"
#include "platform/Paths.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "platform/WebOpener.h"
#include "protocol/CommandText.h"
#include "resources/StringTable.h"
#include "session/ServiceDefaults.h"

#include <QDir>

namespace zelto {

namespace {

// The prompt of a controller without a GUI: it traces and never blocks.
class TracePrompt : public IUserPrompt {
public:
    explicit TracePrompt(CUtility& util) : m_util(util) {}
    void ShowMessage(const QByteArray& text) override { m_util.Trace("Message: " + text + "\n"); }
    bool AskYesNo(const QByteArray& text) override
    {
        m_util.Trace("Question: " + text + "\n");
        return false;
    }

private:
    CUtility& m_util;
};

} // namespace

CMainWnd::CMainWnd(PhoneWindowFactory phoneFactory, IUserPrompt* prompt) : m_prompt(prompt)
{
    On(WM_EXIT, &CMainWnd::OnExit);
    On(WM_CLOSE, &CMainWnd::OnClose);
    On(WM_QUERYENDSESSION, &CMainWnd::OnQueryEndSession);
    On(WM_ACTIVATE_PHONE, &CMainWnd::OnActivatePhone);
    On(WM_STATE_TRANSITION, &CMainWnd::OnStateTransition);
    On(WM_HOST_LOOKUP, &CMainWnd::OnHostLookup);
    On(WM_SERVER_CONNECT, &CMainWnd::OnServerConnect);
    On(WM_SERVER_SOCKET, &CMainWnd::OnServerSocket);
    On(WM_HTTP_COMPLETE, &CMainWnd::OnHttpComplete);
    On(WM_ALREADY_LOGIN, &CMainWnd::OnAlreadyLogin);
    On(WM_LOGOUT, &CMainWnd::OnLogout);
    On(WM_INCOMING_CALL, &CMainWnd::OnIncomingCall);
    On(WM_NEW_MESSAGE, &CMainWnd::OnNewMessage);
    On(WM_DELETE_MESSAGE, &CMainWnd::OnDeleteMessage);
    On(WM_DELETE_ALL_MESSAGES, &CMainWnd::OnDeleteAllMessages);
    On(WM_MARK_READ, &CMainWnd::OnMarkRead);
    On(WM_FORWARD_MESSAGE, &CMainWnd::OnForwardMessage);
    On(WM_ACCOUNT_CHANGED, &CMainWnd::OnAccountChanged);
    On(WM_MAKE_CALL, &CMainWnd::ActionMakeCall);
    On(WM_ACCEPT_CALL, &CMainWnd::ActionAcceptCall);
    On(WM_TAKE_MESSAGE, &CMainWnd::ActionTakeMessage);
    On(CALLEST_EVENT, &CMainWnd::OnCallEst);
    On(HANGUP_EVENT, &CMainWnd::OnHangup);
    On(WM_CALL_REJECTED, &CMainWnd::OnCallRejected);

    m_ownPrompt = std::make_unique<TracePrompt>(m_util);
    if (!m_prompt)
        m_prompt = m_ownPrompt.get();

    if (m_settingsStore.Load(m_identity, m_prefs) == 1) {
        SetState(Activating);
    } else {
        SetState(NoAccount);
        CSettingsStore::ApplyDefaults(m_prefs);
    }

    // A fresh trace per start, in the installation folder; without one, in
    // the program folder rather than wherever the program was started from.
    const QString programFolder = ProgramFolder();
    QDir().mkpath(programFolder);
    if (CUtility::TraceEnabled()) {
        const QString traceFolder =
            m_prefs.InstallDir.isEmpty() ? programFolder : QString::fromLocal8Bit(m_prefs.InstallDir);
        m_util.StartTraceFile(traceFolder, true);
    }
    QDir::setCurrent(programFolder);

    OpenMessageStore();

    m_engineCheck = std::make_unique<CEngineCheck>(&m_systemEngineHost, m_prompt, &m_util);
    m_confManager = std::make_unique<CConfManager>([this] { return MakeCallEngine(); }, m_prompt, m_engineCheck.get());

    if (phoneFactory)
        m_phone = phoneFactory(*this);

    if (!m_pendingIds.isEmpty())
        PostToSelf(WM_NEW_MESSAGE, 0, 4);

    // Voice messages come as GSM 6.10 unless the account asks for the
    // other format: say so at once when they could not be played.
    if (m_prefs.AudioType == 0 && !GsmCodecCheck()())
        m_prompt->ShowMessage(StringText(IDS_MSG_GSM_CODEC_MISSING));

    if (m_state == Activating) {
        StartLookup();
        SetState(NoInternet);
    }
    // Without a phone window nobody else asks for the engine.
    if (!m_phone)
        InitializeConfManager();
    m_util.Trace("Finished Main Constructor\n");
}

std::function<bool()>& CMainWnd::GsmCodecCheck()
{
    static std::function<bool()> check = &CWavePlayer::IsGsmCodecInstalled;
    return check;
}

void CMainWnd::SetGsmCodecCheck(std::function<bool()> check)
{
    GsmCodecCheck() = check ? std::move(check) : std::function<bool()>(&CWavePlayer::IsGsmCodecInstalled);
}

CMainWnd::~CMainWnd()
{
    // Requests still running are abandoned; their workers hold their own
    // reference and end by themselves.
    for (auto* slot : {&m_bootRequest, &m_downloadRequest, &m_forwardRequest, &m_updateRequest}) {
        if (*slot)
            (*slot)->cancel = 1;
        slot->reset();
    }
    m_link.Disconnect();
    if (m_confManager && m_confManager->m_initialized)
        m_confManager->Uninitialize();
    m_confManager.reset();
    m_phone.reset();
}

// ---- start-up and shutdown -------------------------------------------------

void CMainWnd::CloseZelto()
{
    m_util.Trace("CloseZelto\n");
    m_store.Save();
    m_settingsStore.Save(m_identity, m_prefs);
    m_link.Disconnect();
}

void CMainWnd::CloseWindow()
{
    // Both close paths save exactly once, however often they are asked.
    if (m_closed)
        return;
    m_closed = true;
    CloseZelto();
    if (m_confManager->m_initialized)
        m_confManager->Uninitialize();
    m_phone.reset();
    if (m_onClosed)
        m_onClosed();
}

LRESULT CMainWnd::OnClose(const WindowMessage&)
{
    CloseWindow();
    return 0;
}

LRESULT CMainWnd::OnQueryEndSession(const WindowMessage&)
{
    // The desktop session is ending: no LOGOUT, just the saves.
    m_util.Trace("OnQueryEndSession\n");
    CloseWindow();
    return 1;
}

LRESULT CMainWnd::OnActivatePhone(const WindowMessage&)
{
    m_util.Trace("OnActivatePhone\n");
    PostToPhone(WM_ACTIVATE_PHONE);
    return 0;
}

LRESULT CMainWnd::OnExit(const WindowMessage&)
{
    m_util.Trace("ActionExit\n");
    if (m_state == Ready)
        SendCommand(LogoutCommand(m_identity.DIDEXTID), PendingLogout);
    SetState(Exiting);
    AbandonDownload();
    if (m_bootRequest)
        m_bootRequest->cancel = 1;
    if (m_forwardRequest)
        m_forwardRequest->cancel = 1;
    SetTimer(kExitTimer, kExitWaitMs);
    return 0;
}

void CMainWnd::OnTimer(int id)
{
    switch (id) {
    case kExitTimer:
        KillTimer(kExitTimer);
        PostToSelf(WM_CLOSE);
        break;
    case kHeartbeatTimer:
        SendCommand(PingCommand(m_identity.DIDEXTID), PendingPing);
        SetTimer(kReplyTimer, kShortReplyMs);
        break;
    case kReplyTimer: OnReplyTimeout(); break;
    case kLookupRetryTimer:
        KillTimer(kLookupRetryTimer);
        StartLookup();
        break;
    case kRestartTimer:
        if (m_callUp)
            break;  // wait for the call to end
        KillTimer(kRestartTimer);
        PostToSelf(WM_LOGOUT);
        PostToSelf(WM_STATE_TRANSITION, 0, 1);
        break;
    case kMakeCallGuardTimer:
        KillTimer(kMakeCallGuardTimer);
        SetState(NoInternet);
        PostToPhone(WM_STATE_TRANSITION, 0, NoInternet);
        break;
    default: break;
    }
}

// ---- the session -----------------------------------------------------------

void CMainWnd::PostToPhone(uint32_t id, WPARAM wParam, LPARAM lParam)
{
    if (m_phone)
        CMessageWindow::PostMessage(m_phone->Handle(), id, wParam, lParam);
}

void CMainWnd::PostTextToPhone(uint32_t id, const QByteArray& text, WPARAM wParam, LPARAM lParam)
{
    if (m_phone)
        CMessageWindow::PostText(m_phone->Handle(), id, text, wParam, lParam);
}

void CMainWnd::SendCommand(const QByteArray& text, PendingCommand pending)
{
    // A value the protocol cannot carry gives an empty text: nothing is
    // sent, but the pending command still changes so that whatever answers
    // next is matched as it would be.
    if (!text.isEmpty())
        m_link.SendCommand(text);
    m_pending = pending;
}

void CMainWnd::StartLookup()
{
    m_link.LookupHost(WebHostFor(m_identity.Server), Handle());
}

LRESULT CMainWnd::OnHostLookup(const WindowMessage& msg)
{
    if (msg.lParam > 0xFFFF) {
        PostToPhone(WM_STATE_TRANSITION, 0, m_state);
        SetTimer(kLookupRetryTimer, kLookupRetryMs);
        return 0;
    }
    switch (m_state) {
    case NoInternet: PostToSelf(WM_STATE_TRANSITION, 0, 1); break;
    case ServiceUnavailable: PostToSelf(WM_STATE_TRANSITION, 0, m_serverInfo.SknAddr.isEmpty() ? 1 : 5); break;
    case Activating:
        SetState(NoInternet);
        PostToSelf(WM_STATE_TRANSITION, 0, 1);
        break;
    default: break;
    }
    return 0;
}

LRESULT CMainWnd::OnStateTransition(const WindowMessage& msg)
{
    switch (msg.lParam) {
    case 1: StepBoot(); break;
    case 2: StepLogin(); break;
    case 3:
        if (m_state == Ready)
            SendCommand(GetInfoCommand(m_identity.DIDEXTID), PendingGetInfo);
        break;
    case 4:
        if (m_state == Ready)
            SendCommand(GetNewMsgListCommand(m_identity.DIDEXTID), PendingGetNewMsgList);
        break;
    case 5: StepConnect(); break;
    default: break;
    }
    return 0;
}

std::shared_ptr<HttpRequest> CMainWnd::NewRequest(int requestId, CUrl* url)
{
    auto request = std::make_shared<HttpRequest>();
    request->window = Handle();
    request->requestId = requestId;
    request->url = url;
    request->cancel = 0;
    request->method = kHttpMethodGet;
    return request;
}

void CMainWnd::StepBoot()
{
    m_restartPending = false;
    SetState(NoInternet);
    if (m_bootRequest)
        m_bootRequest->cancel = 1;  // a boot still running is superseded
    auto request = NewRequest(kBootRequest, &m_bootUrl);
    request->proxyHost = m_prefs.ProxyName;
    request->proxyPort = QByteArray::number(m_prefs.ProxyPort);
    request->useProxy = m_prefs.ProxyName.isEmpty() ? 0 : 1;
    m_bootUrl.SetUrl(FormatText(StringText(IDS_URL_BOOT), WebBaseFor(m_identity.Server).constData(),
                                m_identity.DID.constData(), m_identity.Ext.constData()));
    m_bootRequest = request;
    m_link.BootClient().Start(request);
}

void CMainWnd::OnBootReply(int status, const QByteArray& body)
{
    KillTimer(kMakeCallGuardTimer);
    if (status == 200) {
        m_serverInfo.SknAddr = CUtility::GetKeyValue(body, kWebKeySknAddr, kWebReplySeparator);
        m_serverInfo.SknPort = CUtility::ReadNumber(CUtility::GetKeyValue(body, kWebKeySknPort, kWebReplySeparator));
        SetState(ServiceUnavailable);
        if (m_serverInfo.SknAddr.isEmpty()) {
            SetTimer(kLookupRetryTimer, kNoServerRetryMs);
            PostToPhone(WM_STATE_TRANSITION, 0, ServiceUnavailable);
        } else {
            PostToSelf(WM_STATE_TRANSITION, 0, 5);
        }
    } else if (status == 0) {
        SetState(ServiceUnavailable);
        PostToPhone(WM_STATE_TRANSITION, 0, ServiceUnavailable);
        SetTimer(kLookupRetryTimer, kBootRetryMs);
    } else if (status > 900) {
        PostToPhone(WM_STATE_TRANSITION, 0, m_state);
        SetTimer(kLookupRetryTimer, kBootRetryMs);
    }
}

void CMainWnd::StepConnect()
{
    // The connect runs off the GUI thread's back; WM_SERVER_CONNECT tells
    // how it ended, and the steps go on from there.
    if (!m_link.Connect(m_serverInfo.SknAddr, m_serverInfo.SknPort, Handle())) {
        WindowMessage failed{WM_SERVER_CONNECT, 0, 0, {}, false};
        OnServerConnect(failed);
    }
}

LRESULT CMainWnd::OnServerConnect(const WindowMessage& msg)
{
    if (msg.wParam == 1) {
        PostToSelf(WM_STATE_TRANSITION, 0, 2);
        return 0;
    }
    StartLookup();
    SetState(NoInternet);
    PostToPhone(WM_STATE_TRANSITION, 0, NoInternet);
    return 0;
}

void CMainWnd::StepLogin()
{
    m_link.EnableReadNotification(Handle());
    SendCommand(LoginCommand(m_identity.DID, m_identity.Ext, m_identity.Password, CUtility::VersionText4()),
                PendingLogin);
    SetTimer(kReplyTimer, kLoginReplyMs);
}

LRESULT CMainWnd::OnServerSocket(const WindowMessage&)
{
    const QList<QByteArray> texts = m_link.ReceiveTexts();
    for (const QByteArray& text : texts)
        ParseText(text);
    // A connection the server closed is left at once, as a reply time-out
    // is: without this a close before the first heartbeat period was known
    // would leave the client "Ready" on a dead link for good.
    if (m_link.PeerClosed() && m_state != Exiting && m_link.IsConnected()) {
        m_util.Trace("Server closed the connection\n");
        OnReplyTimeout();
    }
    return 0;
}

void CMainWnd::OnReplyTimeout()
{
    KillTimer(kReplyTimer);
    SetState(NoInternet);
    m_link.Disconnect();
    if (m_pending == PendingMakeCall)
        SetTimer(kMakeCallGuardTimer, kMakeCallGuardMs);
    StartLookup();
}

LRESULT CMainWnd::OnAlreadyLogin(const WindowMessage&)
{
    m_util.Trace("OnAlreadyLogin\n");
    SendCommand(RmCommand(m_identity.DID, m_identity.Ext, m_identity.Password), PendingRm);
    return 0;
}

LRESULT CMainWnd::OnLogout(const WindowMessage&)
{
    SendCommand(LogoutCommand(m_identity.DIDEXTID), PendingLogout);
    SetState(ServiceUnavailable);
    return 0;
}

LRESULT CMainWnd::OnHttpComplete(const WindowMessage& msg)
{
    const int status = static_cast<int>((msg.wParam >> 16) & 0xFFFF);
    switch (static_cast<int>(msg.wParam & 0xFFFF)) {
    case kBootRequest:
        if (m_bootRequest) {
            const QByteArray body = m_bootRequest->body;
            m_bootRequest.reset();
            OnBootReply(status, body);
        }
        break;
    case kDownloadRequest: OnDownloadComplete(status); break;
    case kForwardRequest: OnForwardComplete(status); break;
    default: break;
    }
    return 0;
}

void CMainWnd::UserMessage(const QByteArray& text, const QByteArray& address)
{
    if (text.isEmpty())
        return;
    if (!IsWebAddress(address)) {
        m_prompt->ShowMessage(text);
        return;
    }
    if (m_prompt->AskYesNo(text))
        OpenWebAddress(address);
}

} // namespace zelto
