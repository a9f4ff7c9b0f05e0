#pragma once

#include "base/SettingsRecords.h"
#include "base/SettingsStore.h"
#include "base/UserPrompt.h"
#include "base/Utility.h"
#include "call/CallEngine.h"
#include "call/ConfManager.h"
#include "call/EngineCheck.h"
#include "messages/MManager.h"
#include "messages/MessageSource.h"
#include "platform/MessageWindow.h"
#include "protocol/HttpClient.h"
#include "protocol/ProtocolTexts.h"
#include "protocol/ServerLink.h"
#include "protocol/ServerText.h"
#include "protocol/Url.h"
#include "session/CallInfo.h"
#include "session/ReconnectWait.h"
#include "session/SessionPart.h"
#include "session/SessionState.h"

#include <QMutex>

#include <functional>
#include <map>
#include <memory>

namespace zelto {

class CAutoUpdater;
class CMessageActions;
class CSleepWatch;

// The hidden controller: runs the session with the service (boot request,
// connect, login, heartbeat, restart after any failure), dispatches every
// text of the notification server and every user message of the other
// windows, and keeps the account's voice messages. It owns the settings
// records, the server link, the HTTP client and its request slots, and the
// message store, for the life of the process. It never touches a widget:
// the phone window is made by a factory the application installs, and
// message boxes go through an IUserPrompt. Two areas with their own state
// are parts it owns and routes to (the automatic update, the message
// actions); they see it only as their ISessionHost.
class CMainWnd : public CMessageWindow, public IMessageSource, private ISessionHost {
public:
    using PhoneWindowFactory = std::function<std::unique_ptr<CMessageWindow>(CMainWnd&)>;

    // Controller timers.
    enum Timer : int {
        kExitTimer = 105,
        kHeartbeatTimer = 113,
        kReplyTimer = 114,
        kLookupRetryTimer = 115,
        kRestartTimer = 117,
        kMakeCallGuardTimer = 118,
        // The randomised wait before getting back in after a lost session.
        kReconnectTimer = 119,
        // 120 and 121 are the automatic update's (CAutoUpdater).
        // Messages whose audio could not be stored wait for room.
        kStoreRetryTimer = 130,
    };
    static constexpr int kExitWaitMs = 1000;
    static constexpr int kLoginReplyMs = 15000;
    static constexpr int kShortReplyMs = 3000; // PING, MAKECALL
    // Commands kept waiting for their replies at most (oldest dropped).
    static constexpr int kMaxOutstanding = 64;
    // Message ids waiting to be fetched at most (the server keeps listing
    // the others until they are).
    static constexpr int kMaxWaitingIds = 1000;
    // Bytes of one server text written to the trace at most.
    static constexpr int kTraceTextMax = 256;
    static constexpr int kLookupRetryMs = 15000;
    static constexpr int kBootRetryMs = 60000;
    static constexpr int kNoServerRetryMs = 600000;
    static constexpr int kRestartWaitMs = 10000;
    static constexpr int kMakeCallGuardMs = 10000;
    // How often room for unstored messages is looked for.
    static constexpr int kStoreRetryMs = 30000;
    // Room beyond the message itself before it is fetched again.
    static constexpr qint64 kStoreMargin = 256 * 1024;

    explicit CMainWnd(PhoneWindowFactory phoneFactory = {}, IUserPrompt* prompt = nullptr);
    // The start-up check for the GSM 6.10 decoder (the wave player's by
    // default); tests put a stand-in before constructing. Empty restores it.
    static void SetGsmCodecCheck(std::function<bool()> check);
    ~CMainWnd() override;

    // The controller's close routine: save the message store and the
    // settings, close the server socket; never sends anything.
    void CloseZelto();
    // Writes the account and the preferences now (an account entered in the
    // options sheet is kept at once, not only at exit).
    void SaveSettings();

    // Every text received from the notification server.
    void ParseText(const QByteArray& text);

    Identity& GetIdentity() { return m_identity; }
    Preferences& GetPreferences() { return m_prefs; }
    ServerInfo& GetServerInfo() { return m_serverInfo; }
    const CallInfo& GetCallInfo() const { return m_callInfo; }
    SessionState State() const { return m_state; }
    // The last command recorded (sent, or prepared like ENDCALL).
    PendingCommand Pending() const { return m_pending; }
    // Commands sent and not yet answered, oldest first: the server answers
    // in order, so each reply belongs to the oldest.
    const QList<PendingCommand>& Outstanding() const { return m_outstanding; }
    const QByteArray& PendingMessageIds() const { return m_pendingIds; }
    CUtility& Util() override { return m_util; }
    const CSettingsStore& SettingsStore() const { return m_settingsStore; }
    MManager& MessageStore() override { return m_store; }
    // Tests look for room more often.
    void SetStoreRetryPeriod(int ms) { m_storeRetryMs = ms; }
    const MessageItems& DisplayList() const override { return m_displayList; }
    const MessageItems& NewItems() const override { return m_newItems; }
    QMutex* SharedMutex() { return &m_sharedMutex; }
    CServerLink& Link() { return m_link; }
    HttpClient& WebClient() { return m_webClient; }
    WindowHandle PhoneWindow() const { return m_phone ? m_phone->Handle() : 0; }
    bool CallUp() const override { return m_callUp; }
    bool DownloadRunning() const { return m_downloadRequest != nullptr; }
    bool RestartPending() const { return m_restartPending; }

    // The wait before the client gets back in after losing its session;
    // tests seed it.
    CReconnectWait& ReconnectWait() { return m_reconnect; }
    // The user's own restart (and a resume from sleep or a regained
    // network): logs out if logged in and starts again at once, with no
    // wait, and the next wait is a first one again.
    void RestartSession();

    // The machine is about to sleep: a LOGOUT where the session is up (the
    // text is with the kernel when this returns), the link dropped and no
    // retries until it wakes. A call that is up keeps everything.
    void PrepareForSleep();
    // Awake again, or the network is back: the engine is told, and the
    // session starts over at once, without waiting for a heartbeat to miss
    // or a reconnect wait. A call that is up keeps its session.
    void Resume(const char* why);
    bool Asleep() const { return m_asleep; }
    // Follows a sleep watch's signals for the life of both.
    void WatchSleep(CSleepWatch* watch);

    // Called once the controller's window is gone: the application ends
    // its message loop.
    void SetOnClosed(std::function<void()> onClosed) { m_onClosed = std::move(onClosed); }
    void SetUserPrompt(IUserPrompt* prompt);

    // Shows a text, and with a web address offers to open it (only http and
    // https addresses are ever opened).
    void UserMessage(const QByteArray& text, const QByteArray& address);

    // The conference manager is started by whoever shows the calls: the
    // phone window asks for it once it exists; a controller made without a
    // phone window starts it itself at the end of its construction. Returns
    // the manager's Initialize result (1 when ready).
    int InitializeConfManager();
    CConfManager& ConfManager() { return *m_confManager; }
    CEngineCheck& EngineCheck() { return *m_engineCheck; }
    // The engine the conference manager starts; by default the SIP engine
    // with the account's settings. Tests put a scripted one here.
    void SetCallEngineFactory(CallEngineFactory factory) { m_engineFactory = std::move(factory); }
    // The process and restart side of the engine check; tests replace it.
    void SetEngineHost(IEngineHost* host);
    const QByteArray& DialledNumber() const { return m_dialledNumber; }
    const QByteArray& Gatekeeper() const { return m_gatekeeper; }

    // The parts: the automatic update, and what the phone window asks of
    // the stored messages.
    CAutoUpdater& Updater() { return *m_updater; }
    CMessageActions& MessageActions() { return *m_messageActions; }

    // Window timers, also lent to the parts.
    void SetTimer(int id, int periodMs) override { CMessageWindow::SetTimer(id, periodMs); }
    void KillTimer(int id) override { CMessageWindow::KillTimer(id); }

protected:
    void OnTimer(int id) override;

private:
    static std::function<bool()>& GsmCodecCheck();
    // Start-up and shutdown.
    void CloseWindow();
    LRESULT OnExit(const WindowMessage&);
    LRESULT OnClose(const WindowMessage&);
    LRESULT OnQueryEndSession(const WindowMessage&);
    LRESULT OnActivatePhone(const WindowMessage&);

    // The session.
    LRESULT OnStateTransition(const WindowMessage&);
    LRESULT OnHostLookup(const WindowMessage&);
    LRESULT OnServerConnect(const WindowMessage&);
    LRESULT OnServerSocket(const WindowMessage&);
    LRESULT OnHttpComplete(const WindowMessage&);
    LRESULT OnAlreadyLogin(const WindowMessage&);
    LRESULT OnLogout(const WindowMessage&);
    void PostStep(SessionStep step);
    void StepBoot();
    void StepLogin();
    void StepConnect();
    void OnBootReply(int status, const QByteArray& body);
    void OnReplyTimeout();
    // The session is lost (or getting back in failed): drop the link and
    // try again after the randomised wait, with a new lookup (or, after
    // RESTART, a new boot).
    enum class Restart { Lookup, Boot };
    void RestartAfterWait(Restart how, const char* why);
    void RefuseUnsendableLogin();
    void StartLookup();
    void SendCommand(const QByteArray& text, PendingCommand pending);
    // The host the parts see (ISessionHost).
    IUserPrompt& Prompt() override { return *m_prompt; }
    const Identity& Ident() const override { return m_identity; }
    bool StartRequest(const std::shared_ptr<HttpRequest>& request) override;
    bool PostToController(uint32_t id, WPARAM wParam, LPARAM lParam) override
    {
        return PostToSelf(id, wParam, lParam);
    }
    bool PostTextToController(uint32_t id, const QByteArray& text, WPARAM wParam, LPARAM lParam) override
    {
        return PostText(Handle(), id, text, wParam, lParam);
    }
    void PostToPhone(uint32_t id, WPARAM wParam = 0, LPARAM lParam = 0) override;
    void PostTextToPhone(uint32_t id, const QByteArray& text, WPARAM wParam = 0, LPARAM lParam = 0) override;
    bool Closed() const override { return m_closed; }
    QByteArray NewVersionUrl() const override { return m_serverInfo.NewVersionUrl; }
    bool LeaveForHandOver() override;
    void ComeBackAfterHandOver(bool engineWasRunning) override;
    void CloseHandedOver() override;
    void AddPart(CSessionPart* part);
    // Once the program is ending, a late reply or timer does not take the
    // session up again; only a hand-over that failed does (ResumeFromExiting).
    void SetState(SessionState state)
    {
        if (m_state != Exiting)
            m_state = state;
    }
    void ResumeFromExiting(SessionState state) { m_state = state; }

    // Server texts.
    void OnPositiveReply(const ServerText& text, PendingCommand answered);
    void OnNegativeReply(const ServerText& text, PendingCommand answered);
    // A reply has come: the reply deadline stops unless another command
    // that has one is still unanswered.
    void ReplyArrived();
    void ApplyUpdProp(const ServerText& text);
    void StoreCallInfo(const ServerText& text, bool withFrm);
    LRESULT OnIncomingCall(const WindowMessage&);

    // Calls.
    LRESULT ActionMakeCall(const WindowMessage&);
    LRESULT ActionAcceptCall(const WindowMessage&);
    LRESULT ActionTakeMessage(const WindowMessage&);
    LRESULT OnCallEst(const WindowMessage&);
    LRESULT OnHangup(const WindowMessage&);
    LRESULT OnCallRejected(const WindowMessage&);
    LRESULT OnSendDtmf(const WindowMessage& msg);
    void OnMakeCallReply(const ServerText& text);
    void RecordEndCall();
    std::unique_ptr<ICallEngine> MakeCallEngine();

    // Messages.
    LRESULT OnNewMessage(const WindowMessage&);
    void OnDownloadComplete(int status);
    void AbandonDownload();
    void AudioNotStored(int32_t messageId, qsizetype bytes);
    void RetryUnstored();
    LRESULT OnAccountChanged(const WindowMessage&);

    void OpenMessageStore();
    bool IsStored(int messageId) const;
    std::shared_ptr<HttpRequest> NewRequest(int requestId, CUrl* url) override;

    CUtility m_util;
    CSettingsStore m_settingsStore{&m_util};
    Identity m_identity;
    Preferences m_prefs;
    ServerInfo m_serverInfo;
    CallInfo m_callInfo;
    SessionState m_state = Activating;
    PendingCommand m_pending = PendingLogin;
    QList<PendingCommand> m_outstanding;
    QByteArray m_pendingIds;
    // The id being fetched by the running download.
    QByteArray m_downloadingId;
    // A fetch asked for before login (the request needs the account id the
    // login returns); it starts once logged in. 0 when none waits.
    int m_deferredRetrievingType = 0;
    // A message's audio could not be stored: what it needs, and what the
    // person has been told (once each until a message is stored again).
    qint64 m_storeNeed = 0;
    bool m_indexUnsaved = false;
    bool m_toldNotStored = false;
    bool m_toldIndexUnsaved = false;
    int m_storeRetryMs = kStoreRetryMs;
    QByteArray m_dialledNumber;
    QByteArray m_gatekeeper;
    bool m_callUp = false;
    bool m_restartPending = false;
    bool m_closed = false;
    bool m_asleep = false;

    QMutex m_sharedMutex;
    MManager m_store{&m_util};
    MessageItems m_displayList;
    MessageItems m_newItems;

    CServerLink m_link;
    HttpClient m_webClient;
    CUrl m_bootUrl;
    CUrl m_downloadUrl;
    std::shared_ptr<HttpRequest> m_bootRequest;
    std::shared_ptr<HttpRequest> m_downloadRequest;

    IUserPrompt* m_prompt = nullptr;
    std::unique_ptr<IUserPrompt> m_ownPrompt; // the tracing default
    CSystemEngineHost m_systemEngineHost;
    std::unique_ptr<CEngineCheck> m_engineCheck;
    CallEngineFactory m_engineFactory;
    std::unique_ptr<CConfManager> m_confManager;
    bool m_engineChecked = false;
    std::unique_ptr<CMessageWindow> m_phone;
    std::function<void()> m_onClosed;
    CReconnectWait m_reconnect;
    Restart m_reconnectHow = Restart::Lookup;

    // The new copy runs: this one writes nothing more.
    bool m_handedOver = false;

    std::unique_ptr<CAutoUpdater> m_updater;
    std::unique_ptr<CMessageActions> m_messageActions;
    std::map<int, CSessionPart*> m_timerParts;
    std::map<int, CSessionPart*> m_requestParts;
};

} // namespace zelto
