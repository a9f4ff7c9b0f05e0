#include "session/MainWnd.h"

#include "messages/WavePlayer.h"
#include "platform/Paths.h"
#include "platform/SleepWatch.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "platform/WebOpener.h"
#include "protocol/CommandText.h"
#include "resources/StringTable.h"
#include "session/AutoUpdater.h"
#include "session/MessageActions.h"
#include "session/ServiceDefaults.h"
#include "session/WebReplies.h"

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
    // Nobody to confirm: no, whatever the default button would be.
    bool AskYesNoDefaultYes(const QByteArray& text) override { return AskYesNo(text); }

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
    On(WM_ACCOUNT_CHANGED, &CMainWnd::OnAccountChanged);
    On(WM_MAKE_CALL, &CMainWnd::ActionMakeCall);
    On(WM_ACCEPT_CALL, &CMainWnd::ActionAcceptCall);
    On(WM_TAKE_MESSAGE, &CMainWnd::ActionTakeMessage);
    On(CALLEST_EVENT, &CMainWnd::OnCallEst);
    On(HANGUP_EVENT, &CMainWnd::OnHangup);
    On(WM_CALL_REJECTED, &CMainWnd::OnCallRejected);
    On(WM_SEND_DTMF, &CMainWnd::OnSendDtmf);
    ISessionHost& host = *this;
    m_updater = std::make_unique<CAutoUpdater>(host);
    AddPart(m_updater.get());
    m_messageActions = std::make_unique<CMessageActions>(host);
    AddPart(m_messageActions.get());

    m_ownPrompt = std::make_unique<TracePrompt>(m_util);
    if (!m_prompt)
        m_prompt = m_ownPrompt.get();

    // With an account, its password (the secret service's round trips, begun
    // by PrefetchPassword) is taken once the phone window is made, which
    // does not read it; without one, the options sheet may show it at once.
    if (m_settingsStore.LoadAllButPassword(m_identity, m_prefs) == 1) {
        SetState(Activating);
    } else {
        m_settingsStore.LoadPassword(m_identity);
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
    m_confManager =
        std::make_unique<CConfManager>([this] { return MakeCallEngine(); }, m_prompt, m_engineCheck.get());

    if (phoneFactory)
        m_phone = phoneFactory(*this);
    m_settingsStore.LoadPassword(m_identity);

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
    // The phone window goes first (it points at the settings records); one
    // whose handler still runs stays until that returns.
    CMessageWindow::DestroyLater(std::move(m_phone));
    CMessageWindow::DestroyIdleNow();
    // Requests still running are abandoned; their workers hold their own
    // reference and end by themselves.
    for (auto* slot : {&m_bootRequest, &m_downloadRequest}) {
        if (*slot)
            (*slot)->cancel = 1;
        slot->reset();
    }
    m_updater.reset();
    m_messageActions.reset();
    m_link.Disconnect();
    if (m_confManager && m_confManager->m_initialized)
        m_confManager->Uninitialize();
    m_confManager.reset();
}

void CMainWnd::SaveSettings()
{
    m_settingsStore.Save(m_identity, m_prefs);
}

// ---- start-up and shutdown -------------------------------------------------

void CMainWnd::CloseZelto()
{
    m_util.Trace("CloseZelto\n");
    if (m_handedOver) {
        // Saved before the hand-over; the new copy owns the files now.
        m_link.Disconnect();
        return;
    }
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
    KillTimer(kReconnectTimer);
    // The phone window may be waiting in a message box of its own (the exit
    // question, when the desktop session ends): it is destroyed once none of
    // its handlers is on the stack.
    CMessageWindow::DestroyLater(std::move(m_phone));
    if (m_onClosed)
        m_onClosed();
}

bool CMainWnd::LeaveForHandOver()
{
    // Nothing of this copy may stay logged in or write after the new one
    // has started.
    if (m_phone)
        SendMessage(m_phone->Handle(), WM_SAVE_PLACES);
    m_store.Save();
    m_settingsStore.Save(m_identity, m_prefs);
    if (m_state == Ready && m_link.IsConnected())
        SendCommand(LogoutCommand(m_identity.DIDEXTID), PendingLogout);
    SetState(Exiting);
    for (int timer : {kReconnectTimer, kReplyTimer, kHeartbeatTimer, kLookupRetryTimer, kRestartTimer})
        KillTimer(timer);
    AbandonDownload();
    if (m_bootRequest)
        m_bootRequest->cancel = 1;
    // The LOGOUT is with the kernel: the link goes now.
    m_link.Disconnect();
    // The call engine's files are the new copy's from now on.
    const bool engineWasRunning = m_confManager->m_initialized;
    if (engineWasRunning)
        m_confManager->Uninitialize();
    return engineWasRunning;
}

void CMainWnd::ComeBackAfterHandOver(bool engineWasRunning)
{
    ResumeFromExiting(Activating);
    if (engineWasRunning)
        InitializeConfManager();
    RestartSession();
}

void CMainWnd::CloseHandedOver()
{
    // Logged out and saved already; the files are the new copy's now.
    m_handedOver = true;
    PostToSelf(WM_CLOSE);
}

LRESULT CMainWnd::OnClose(const WindowMessage&)
{
    CloseWindow();
    return 0;
}

LRESULT CMainWnd::OnQueryEndSession(const WindowMessage&)
{
    // The desktop session is ending: no LOGOUT, just the saves, the phone
    // window's own (its place, the microphone level) among them.
    m_util.Trace("OnQueryEndSession\n");
    if (m_phone && !m_closed)
        CMessageWindow::SendMessage(m_phone->Handle(), WM_SAVE_PLACES);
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
    m_messageActions->CancelForward();
    SetTimer(kExitTimer, kExitWaitMs);
    return 0;
}

void CMainWnd::OnTimer(int id)
{
    if (const auto it = m_timerParts.find(id); it != m_timerParts.end()) {
        it->second->OnTimer(id);
        return;
    }
    switch (id) {
    case kExitTimer:
        KillTimer(kExitTimer);
        PostToSelf(WM_CLOSE);
        break;
    case kHeartbeatTimer:
        // A link being re-established gets no PING: the restart is already
        // on its way.
        if (IsTimerActive(kReconnectTimer) || m_link.IsConnecting())
            break;
        SendCommand(PingCommand(m_identity.DIDEXTID), PendingPing);
        // The deadline of a command still unanswered never moves later, or
        // a heartbeat shorter than the reply time would keep a dead link
        // "Ready" for ever.
        if (!IsTimerActive(kReplyTimer) || TimerRemaining(kReplyTimer) > kShortReplyMs)
            SetTimer(kReplyTimer, kShortReplyMs);
        break;
    case kReplyTimer:
        OnReplyTimeout();
        break;
    case kLookupRetryTimer:
        KillTimer(kLookupRetryTimer);
        StartLookup();
        break;
    case kRestartTimer:
        if (m_callUp)
            break; // wait for the call to end
        KillTimer(kRestartTimer);
        PostToSelf(WM_LOGOUT);
        RestartAfterWait(Restart::Boot, "RESTART after the call");
        break;
    case kReconnectTimer:
        KillTimer(kReconnectTimer);
        if (m_reconnectHow == Restart::Boot)
            PostStep(SessionStep::Boot);
        else
            StartLookup();
        break;
    case kStoreRetryTimer:
        RetryUnstored();
        break;
    case kMakeCallGuardTimer:
        KillTimer(kMakeCallGuardTimer);
        SetState(NoInternet);
        PostToPhone(WM_STATE_TRANSITION, 0, NoInternet);
        break;
    default:
        break;
    }
}

// ---- the session -----------------------------------------------------------

void CMainWnd::AddPart(CSessionPart* part)
{
    for (uint32_t id : part->Messages())
        On(id, [part](const WindowMessage& msg) { return part->OnMessage(msg); });
    for (int id : part->Timers())
        m_timerParts[id] = part;
    for (int id : part->Requests())
        m_requestParts[id] = part;
}

bool CMainWnd::StartRequest(const std::shared_ptr<HttpRequest>& request)
{
    return m_webClient.Start(request) != 0;
}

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
    // sent and nothing waits for an answer. NTFY is never answered.
    if (!text.isEmpty() && m_link.SendCommand(text) == 1 && pending != PendingNtfy) {
        // A server that never answers must not make the list grow: its
        // reply time-out ends the link long before this.
        if (m_outstanding.size() >= kMaxOutstanding)
            m_outstanding.removeFirst();
        m_outstanding.append(pending);
    }
    m_pending = pending;
}

void CMainWnd::ReplyArrived()
{
    for (PendingCommand c : m_outstanding)
        if (c == PendingLogin || c == PendingPing || c == PendingMakeCall)
            return;
    KillTimer(kReplyTimer);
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
    case NoInternet:
        PostStep(SessionStep::Boot);
        break;
    case ServiceUnavailable:
        PostStep(m_serverInfo.SknAddr.isEmpty() ? SessionStep::Boot : SessionStep::Connect);
        break;
    case Activating:
        SetState(NoInternet);
        PostStep(SessionStep::Boot);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CMainWnd::OnStateTransition(const WindowMessage& msg)
{
    // A step posted before the machine went to sleep waits for the wake.
    if (m_asleep)
        return 0;
    switch (static_cast<SessionStep>(msg.lParam)) {
    case SessionStep::Boot:
        StepBoot();
        break;
    case SessionStep::Login:
        StepLogin();
        break;
    case SessionStep::GetInfo:
        if (m_state == Ready)
            SendCommand(GetInfoCommand(m_identity.DIDEXTID), PendingGetInfo);
        break;
    case SessionStep::GetNewMsgList:
        if (m_state == Ready)
            SendCommand(GetNewMsgListCommand(m_identity.DIDEXTID), PendingGetNewMsgList);
        break;
    case SessionStep::Connect:
        StepConnect();
        break;
    default:
        break;
    }
    return 0;
}

void CMainWnd::PostStep(SessionStep step)
{
    PostToSelf(WM_STATE_TRANSITION, 0, static_cast<LPARAM>(step));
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
    // A boot asked for while a restart waits makes the wait pointless.
    KillTimer(kReconnectTimer);
    m_restartPending = false;
    SetState(NoInternet);
    if (m_bootRequest)
        m_bootRequest->cancel = 1; // a boot still running is superseded
    auto request = NewRequest(kBootRequest, &m_bootUrl);
    request->proxyHost = m_prefs.ProxyName;
    request->proxyPort = QByteArray::number(m_prefs.ProxyPort);
    request->useProxy = m_prefs.ProxyName.isEmpty() ? 0 : 1;
    m_bootUrl.SetUrl(FormatText(StringText(IDS_URL_BOOT), WebBaseFor(m_identity.Server).constData(),
                                UrlValue(m_identity.DID).constData(), UrlValue(m_identity.Ext).constData()));
    m_bootRequest = request;
    m_link.BootClient().Start(request);
}

void CMainWnd::OnBootReply(int status, const QByteArray& body)
{
    KillTimer(kMakeCallGuardTimer);
    if (status == 200) {
        const BootReply reply = ReadBootReply(body);
        m_serverInfo.SknAddr = reply.sknAddr;
        m_serverInfo.SknPort = reply.sknPort;
        SetState(ServiceUnavailable);
        if (m_serverInfo.SknAddr.isEmpty()) {
            SetTimer(kLookupRetryTimer, kNoServerRetryMs);
            PostToPhone(WM_STATE_TRANSITION, 0, ServiceUnavailable);
        } else {
            PostStep(SessionStep::Connect);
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
        PostStep(SessionStep::Login);
        return 0;
    }
    SetState(NoInternet);
    PostToPhone(WM_STATE_TRANSITION, 0, NoInternet);
    RestartAfterWait(Restart::Lookup, "Connect failed");
    return 0;
}

void CMainWnd::StepLogin()
{
    m_link.EnableReadNotification(Handle());
    const QByteArray login =
        LoginCommand(m_identity.DID, m_identity.Ext, m_identity.Password, CUtility::VersionText4());
    if (login.isEmpty()) {
        RefuseUnsendableLogin();
        return;
    }
    // A new connection: nothing sent on an earlier one will be answered.
    m_outstanding.clear();
    SendCommand(login, PendingLogin);
    SetTimer(kReplyTimer, kLoginReplyMs);
}

void CMainWnd::RefuseUnsendableLogin()
{
    // A number or password the protocol cannot carry (";" or a control
    // character) would be refused by the server anyway: show it as the
    // refused login it is, rather than wait for a reply to nothing and
    // start over for ever. Nothing is left running that would restart it;
    // the user's change of the account does.
    m_util.Trace("LOGIN not sent: the number or password holds a character the protocol cannot carry\n");
    m_pending = PendingLogin;
    m_outstanding.clear();
    KillTimer(kReplyTimer);
    KillTimer(kHeartbeatTimer);
    KillTimer(kReconnectTimer);
    m_link.Disconnect();
    SetState(Ready);
    PostToPhone(WM_STATE_TRANSITION, 0, InvalidLogin);
}

LRESULT CMainWnd::OnServerSocket(const WindowMessage&)
{
    const QList<QByteArray> texts = m_link.ReceiveTexts();
    for (const QByteArray& text : texts) {
        // A text may ask the user something; the controller may have been
        // closed while the question was open.
        if (m_closed)
            return 0;
        ParseText(text);
    }
    // A connection the server closed, or one that failed (reset, timed
    // out), is left at once: without this a dead link would stay "Ready"
    // until a heartbeat noticed, and for good without one.
    if (m_link.PeerClosed() && m_state != Exiting && !m_closed && m_link.IsConnected()) {
        if (m_link.LastReceiveError() != 0)
            m_util.TraceF("Server connection failed (error %d)\n", m_link.LastReceiveError());
        else
            m_util.Trace("Server closed the connection\n");
        if (m_outstanding.contains(PendingMakeCall))
            SetTimer(kMakeCallGuardTimer, kMakeCallGuardMs);
        SetState(NoInternet);
        RestartAfterWait(Restart::Lookup, "Connection lost");
    }
    return 0;
}

void CMainWnd::OnReplyTimeout()
{
    KillTimer(kReplyTimer);
    SetState(NoInternet);
    m_link.Disconnect();
    if (m_outstanding.contains(PendingMakeCall))
        SetTimer(kMakeCallGuardTimer, kMakeCallGuardMs);
    RestartAfterWait(Restart::Lookup, "Reply time-out");
}

void CMainWnd::RestartAfterWait(Restart how, const char* why)
{
    if (m_closed || m_state == Exiting)
        return;
    if (how == Restart::Lookup) {
        KillTimer(kReplyTimer);
        m_link.Disconnect();
    }
    // Every client of a restarting service would otherwise come back in the
    // same instant.
    const int wait = m_reconnect.Next();
    m_reconnectHow = how;
    m_util.TraceF("%s: new session in %d ms\n", why, wait);
    SetTimer(kReconnectTimer, wait);
}

void CMainWnd::RestartSession()
{
    m_util.Trace("RestartSession\n");
    if (m_closed || m_state == Exiting)
        return;
    KillTimer(kReconnectTimer);
    KillTimer(kReplyTimer);
    m_reconnect.Reset();
    if (m_state == Ready)
        SendCommand(LogoutCommand(m_identity.DIDEXTID), PendingLogout);
    m_link.Disconnect();
    PostStep(SessionStep::Boot);
}

void CMainWnd::PrepareForSleep()
{
    m_util.Trace("PrepareForSleep\n");
    if (m_closed || m_state == Exiting)
        return;
    if (m_callUp) {
        m_util.Trace("PrepareForSleep: a call is up, the session stays\n");
        return;
    }
    m_asleep = true;
    for (int timer : {kReconnectTimer, kReplyTimer, kHeartbeatTimer, kLookupRetryTimer})
        KillTimer(timer);
    if (m_bootRequest)
        m_bootRequest->cancel = 1;
    if (m_state == Ready && m_link.IsConnected())
        SendCommand(LogoutCommand(m_identity.DIDEXTID), PendingLogout);
    m_link.Disconnect();
    SetState(NoInternet);
}

void CMainWnd::Resume(const char* why)
{
    m_util.TraceF("Resume: %s\n", why);
    if (m_closed || m_state == Exiting)
        return;
    if (m_confManager && m_confManager->Engine())
        m_confManager->Engine()->NetworkChanged();
    if (m_callUp && !m_asleep)
        return;
    m_asleep = false;
    RestartSession();
}

void CMainWnd::WatchSleep(CSleepWatch* watch)
{
    QObject::connect(watch, &CSleepWatch::goingToSleep, watch, [this] { PrepareForSleep(); });
    QObject::connect(watch, &CSleepWatch::wokeUp, watch, [this] { Resume("awake"); });
    QObject::connect(watch, &CSleepWatch::networkRegained, watch, [this] {
        if (!m_asleep)
            Resume("network regained");
    });
}

LRESULT CMainWnd::OnAlreadyLogin(const WindowMessage&)
{
    m_util.Trace("OnAlreadyLogin\n");
    const QByteArray rm = RmCommand(m_identity.DID, m_identity.Ext, m_identity.Password);
    if (rm.isEmpty()) {
        RefuseUnsendableLogin();
        return 0;
    }
    SendCommand(rm, PendingRm);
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
    const int requestId = static_cast<int>(msg.wParam & 0xFFFF);
    // Only the completion of the request now in its slot counts: one that
    // was replaced (a new boot, a download abandoned at an account change)
    // may still complete, and must neither take the new request's place nor
    // read its answer while its worker may still be writing it.
    const auto part = m_requestParts.find(requestId);
    const HttpRequest* running = requestId == kBootRequest       ? m_bootRequest.get()
                                 : requestId == kDownloadRequest ? m_downloadRequest.get()
                                 : part != m_requestParts.end()  ? part->second->RunningRequest(requestId)
                                                                 : nullptr;
    if (!running || running->serial != static_cast<quint32>(msg.lParam)) {
        m_util.TraceF("Stale completion of request %d dropped\n", requestId);
        return 0;
    }
    switch (requestId) {
    case kBootRequest:
        if (m_bootRequest) {
            const QByteArray body = m_bootRequest->body;
            m_bootRequest.reset();
            OnBootReply(status, body);
        }
        break;
    case kDownloadRequest:
        OnDownloadComplete(status);
        break;
    default:
        part->second->OnRequestComplete(requestId, status);
        break;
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
    // Nothing is opened once the program was closed during the question.
    const QByteArray target = address;
    if (m_prompt->AskYesNo(text) && !m_closed)
        OpenWebAddress(target);
}

} // namespace zelto
