#pragma once

#include "base/Utility.h"
#include "call/CallEngine.h"
#include "platform/MessageWindow.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <functional>
#include <memory>

namespace zelto {

class CEngineCheck;
class IUserPrompt;

// The conference manager: starts the voice engine under the account's
// name, places the outgoing call through the service's gateway, answers
// the one incoming call the service announced, hangs up, and turns the
// engine's notifications into CALLEST_EVENT, HANGUP_EVENT and
// WM_CALL_REJECTED for the controller. One call at a time; its progress is
// m_state. Owned by the controller; GUI thread only.
// Who ended a call: the lParam of HANGUP_EVENT.
enum class HangUpCause : int {
    OtherParty = 0, // the far end hung up
    Server = 1,     // the notification server's HANGUP event
    User = 2,       // the user hung up
    EngineAck = 3,  // the engine confirms our own hang-up
};

class CConfManager : public IEngineSink {
public:
    enum State : int {
        NO_CALL = 0,
        CALL_INITIALIZED = 1,
        CALL_CREATED = 2,
        CALL_RING = 3,
        CALL_ACCEPTED = 4,
        CONF_ACTIVE = 5,
    };
    // How long after AcceptNextCall the announced call may arrive.
    static constexpr int kAnnouncedCallWindowMs = 30000;

    explicit CConfManager(CallEngineFactory factory, IUserPrompt* prompt = nullptr,
                          CEngineCheck* check = nullptr);
    ~CConfManager() override;
    CConfManager(const CConfManager&) = delete;
    CConfManager& operator=(const CConfManager&) = delete;

    // 1 when ready, 101 without an account name, the check's result
    // (1001, 1002, 1004), 1005 no engine, 1006 engine too old or silent
    // about its version, 1007 user information refused, 1008 the engine
    // would not start.
    int Initialize(WindowHandle window, const QByteArray& accountName, bool check);
    int Uninitialize();
    // 0 when the engine took the request, E_FAIL while another call is
    // under way, or the engine's failure.
    int Call(const QByteArray& gatekeeper, const QByteArray& number);
    // Prepares for the one incoming call the service announced; only a call
    // from sourceAddress within the announced window (kAnnouncedCallWindowMs)
    // is answered. Without a source address no call is.
    void AcceptNextCall(const QByteArray& sourceAddress);
    // Tests shorten the announced window.
    void SetAnnouncedCallWindow(int ms) { m_announcedWindowMs = ms; }
    int HangUp();
    // A key pressed during the call that is up goes to the far end; E_FAIL
    // when no call is up.
    int SendDtmf(char digit);
    // The microphone muted in the engine's own capture while a keypad tone
    // plays, so the far end hears the key once, as its telephone event.
    void MuteMicrophoneForTone(bool muted);

    int GetUserInfo(QByteArray* first, QByteArray* last, QByteArray* user, QByteArray* email);
    int SetUserInfo(const QByteArray& first, const QByteArray& last, const QByteArray& user,
                    const QByteArray& email);
    int IsWizardsafe(bool repair);

    // Where the "debugger output" goes; stderr by default.
    void SetDebugOutput(std::function<void(const QByteArray&)> out) { m_debugOut = std::move(out); }
    void SetPrompt(IUserPrompt* prompt) { m_prompt = prompt; }
    CUtility& Util() { return m_util; }
    // Why the far end refused the last call (read while WM_CALL_REJECTED is
    // handled, which also carries the status as its lParam): the SIP status
    // (486 busy, 600 busy everywhere, 603 declined, ...) and reason phrase;
    // 0 and empty when it gave none or we refused. Cleared when a call starts.
    int LastRefusalStatus() const { return m_refusalStatus; }
    const QByteArray& LastRefusalPhrase() const { return m_refusalPhrase; }
    ICallEngine* Engine() const { return m_pINmMgr.get(); }

    int m_state = NO_CALL;
    int m_direction = -1;
    int m_acceptNext = 0;
    int leaveconf = 0;
    int m_localHangup = 0;
    int m_localReject = 0;
    int m_initialized = 0;

    // Engine notifications.
    void ConferenceCreated(const std::shared_ptr<IEngineConference>& conf) override;
    void CallCreated(const std::shared_ptr<IEngineCall>& call) override;
    void CallStateChanged(const std::shared_ptr<IEngineCall>& call, EngineCallState state) override;
    void ConferenceStateChanged(const std::shared_ptr<IEngineConference>& conf,
                                EngineConfState state) override;
    void AudioChannelAdded(const std::shared_ptr<IEngineConference>& conf, bool incoming) override;

private:
    void TraceBoth(const QByteArray& text);
    void TraceDebug(const QByteArray& text);
    void TraceLog(const QByteArray& text);
    void Message(int textId, int captionId);
    // The engine's life: made by the factory (false, traced, without one),
    // started with this manager listening (false, traced and told, when it
    // would not start), and let go.
    bool CreateEngine();
    bool StartEngine(const char* failureTrace);
    void DropEngine();
    int AcceptCall();
    int RejectCall();
    void CallRinging();
    void CallAccepted();
    void CallRejected();
    void ConferenceActive();
    void RemoteHungup();
    void ReleaseCall(bool cancel);
    void ReleaseConference();
    void UpdateExpected();

    CallEngineFactory m_factory;
    IUserPrompt* m_prompt;
    CEngineCheck* m_check;
    CUtility m_util;
    std::function<void(const QByteArray&)> m_debugOut;

    std::unique_ptr<ICallEngine> m_pINmMgr;
    ICallEngine* m_pINmSysInfo = nullptr; // the same engine: its property side
    std::shared_ptr<IEngineCall> m_pINmCall;
    std::shared_ptr<IEngineConference> m_pINmConf;
    // Which objects the three sinks listen to.
    bool m_managerSinkConnected = false;
    std::shared_ptr<IEngineCall> m_callSinkTarget;
    std::shared_ptr<IEngineConference> m_confSinkTarget;
    WindowHandle m_hwnd = 0;
    QByteArray m_accountName;
    QByteArray m_announcedSource;
    QElapsedTimer m_announcedAt;
    int m_announcedWindowMs = kAnnouncedCallWindowMs;
    int m_refusalStatus = 0;
    QByteArray m_refusalPhrase;
};

} // namespace zelto
