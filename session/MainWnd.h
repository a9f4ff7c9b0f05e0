#pragma once

#include "base/SettingsRecords.h"
#include "base/SettingsStore.h"
#include "base/Utility.h"
#include "call/CallEngine.h"
#include "call/ConfManager.h"
#include "call/EngineCheck.h"
#include "messages/MManager.h"
#include "messages/MessageSource.h"
#include "platform/HandOver.h"
#include "platform/MessageWindow.h"
#include "protocol/HttpClient.h"
#include "protocol/ProtocolTexts.h"
#include "protocol/ServerLink.h"
#include "protocol/ServerText.h"
#include "protocol/Url.h"
#include "session/CallInfo.h"
#include "session/ReconnectWait.h"
#include "session/SessionState.h"
#include "base/UserPrompt.h"

#include <QMutex>
#include <QStringList>

#include <functional>
#include <memory>

namespace zelto {

class CSingleInstance;
class CSleepWatch;

// The hidden controller: runs the session with the service (boot request,
// connect, login, heartbeat, restart after any failure), dispatches every
// text of the notification server and every user message of the other
// windows, and keeps the account's voice messages. It owns the settings
// records, the server link, the HTTP client and its request slots, and the
// message store, for the life of the process. It never touches a widget:
// the phone window is made by a factory the application installs, and
// message boxes go through an IUserPrompt.
class CMainWnd : public CMessageWindow, public IMessageSource {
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
        // The installed update waits for an idle phone before restarting.
        kUpdateIdleTimer = 120,
        // The new copy has this long to say it is alive.
        kHandOverTimer = 121,
        // Messages whose audio could not be stored wait for room.
        kStoreRetryTimer = 130,
    };
    static constexpr int kExitWaitMs = 1000;
    static constexpr int kLoginReplyMs = 15000;
    static constexpr int kShortReplyMs = 3000;  // PING, MAKECALL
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
    static constexpr int kUpdateIdleRetryMs = 2000;
    static constexpr int kHandOverWaitMs = 10000;
    // After a failed hand-over, how often and how far apart the lock is
    // asked for again (the new program that was killed lets it go).
    static constexpr int kLockBackTries = 60;
    static constexpr int kLockBackWaitMs = 50;
    // How often room for unstored messages is looked for.
    static constexpr int kStoreRetryMs = 30000;
    // Room beyond the message itself before it is fetched again.
    static constexpr qint64 kStoreMargin = 256 * 1024;

    // Request slots, told apart on completion by requestId.
    enum RequestId : int { kDownloadRequest = 0, kForwardRequest = 1, kBootRequest = 2, kUpdateRequest = 3 };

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
    CUtility& Util() { return m_util; }
    const CSettingsStore& SettingsStore() const { return m_settingsStore; }
    MManager& MessageStore() { return m_store; }
    // Tests look for room more often.
    void SetStoreRetryPeriod(int ms) { m_storeRetryMs = ms; }
    const MessageItems& DisplayList() const override { return m_displayList; }
    const MessageItems& NewItems() const override { return m_newItems; }
    QMutex* SharedMutex() { return &m_sharedMutex; }
    CServerLink& Link() { return m_link; }
    HttpClient& WebClient() { return m_webClient; }
    WindowHandle PhoneWindow() const { return m_phone ? m_phone->Handle() : 0; }
    bool CallUp() const { return m_callUp; }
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

    // ---- the automatic update ----
    // The program file an update replaces: the running program's unless a
    // test points it elsewhere.
    void SetProgramPath(const QString& path) { m_programPath = path; }
    QString ProgramPath() const;
    // The key packages must be signed with: the one built in, unless a test
    // (built with its own key pair) gives its own.
    void SetPublisherKey(const QByteArray& key) { m_publisherKey = key; }
    // Whether the phone may restart now (no call, no ringing, no open
    // dialog); the GUI installs it. Without one: no call up.
    void SetIdleCheck(std::function<bool()> check) { m_idleCheck = std::move(check); }
    // Starts the new program with its arguments, in its folder; true when
    // it started. By default a detached process.
    using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
    void SetProgramStarter(ProgramStarter starter) { m_programStarter = std::move(starter); }
    // The lock that keeps one copy running: given up while a new program
    // takes over, taken back when it does not. None in tests of the
    // controller alone.
    void SetSingleInstance(CSingleInstance* instance) { m_instance = instance; }
    // The new copy gave its word: this one, logged out and saved already,
    // closes without writing anything.
    void HandOverConfirmed();
    bool UpdateRunning() const { return m_updateRequest != nullptr; }
    bool HandOverPending() const { return m_handOverPending; }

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
    void PostToPhone(uint32_t id, WPARAM wParam = 0, LPARAM lParam = 0);
    void PostTextToPhone(uint32_t id, const QByteArray& text, WPARAM wParam = 0, LPARAM lParam = 0);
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
    LRESULT OnDeleteMessage(const WindowMessage&);
    LRESULT OnDeleteAllMessages(const WindowMessage&);
    LRESULT OnMarkRead(const WindowMessage&);
    LRESULT OnForwardMessage(const WindowMessage&);
    void OnForwardComplete(int status);
    LRESULT OnAccountChanged(const WindowMessage&);

    // The automatic update.
    LRESULT OnAutoUpdate(const WindowMessage&);
    void OnUpdateComplete(int status);
    bool InstallUpdate(const QByteArray& package);
    bool UpdateBusy() const;
    // A prompt, notice, download or hand-over for `handledUrl` is over: an
    // announcement that came meanwhile is taken up.
    void UpdateStepDone(const QByteArray& handledUrl);
    void StartNewProgram();
    void OnHandOverTimeout();
    // No word from the new program: the lock, the previous program and
    // the session come back, and the user is told.
    void HandOverFailed();
    void OpenMessageStore();
    bool IsStored(int messageId) const;
    std::shared_ptr<HttpRequest> NewRequest(int requestId, CUrl* url);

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
    QByteArray m_forwardResult;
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
    CUrl m_forwardUrl;
    CUrl m_updateUrl;
    std::shared_ptr<HttpRequest> m_bootRequest;
    std::shared_ptr<HttpRequest> m_downloadRequest;
    std::shared_ptr<HttpRequest> m_forwardRequest;
    std::shared_ptr<HttpRequest> m_updateRequest;
    // A forward that arrived while another ran: its text, if any.
    std::optional<QByteArray> m_queuedForward;

    IUserPrompt* m_prompt = nullptr;
    std::unique_ptr<IUserPrompt> m_ownPrompt;  // the tracing default
    CSystemEngineHost m_systemEngineHost;
    std::unique_ptr<CEngineCheck> m_engineCheck;
    CallEngineFactory m_engineFactory;
    std::unique_ptr<CConfManager> m_confManager;
    bool m_engineChecked = false;
    std::unique_ptr<CMessageWindow> m_phone;
    std::function<void()> m_onClosed;
    CReconnectWait m_reconnect;
    Restart m_reconnectHow = Restart::Lookup;

    QString m_programPath;
    QByteArray m_publisherKey;
    std::function<bool()> m_idleCheck;
    ProgramStarter m_programStarter;
    bool m_updatePromptOpen = false;
    bool m_updateNoticeOpen = false;
    bool m_handOverPending = false;
    // An announcement came while another was being handled.
    bool m_announcedAgain = false;
    // The address the installed copy's notice was shown for.
    QByteArray m_noticedUrl;
    // The package being downloaded; the one installed and waiting for the
    // restart, with its version.
    QByteArray m_updatingUrl;
    QByteArray m_pendingUrl;
    QByteArray m_pendingVersion;
    CSingleInstance* m_instance = nullptr;
    std::unique_ptr<CHandOver> m_handOver;
    qint64 m_newProgramPid = 0;
    bool m_engineBeforeHandOver = false;
    // The new copy runs: this one writes nothing more.
    bool m_handedOver = false;
};

} // namespace zelto
