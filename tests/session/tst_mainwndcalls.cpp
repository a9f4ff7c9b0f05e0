// The controller's call actions against a scripted notification server and
// a scripted voice engine: the exact texts sent, what the engine is asked,
// and what reaches the phone window.
#include "FakePrompt.h"
#include "TestEnv.h"
#include "call/ScriptedEngine.h"
#include "platform/Registry.h"
#include "platform/SleepWatch.h"
#include "platform/UserMessages.h"
#include "protocol/CommandText.h"
#include "service/NotificationServer.h"
#include "service/ServiceFixture.h"
#include "session/FakeLogind.h"
#include "session/MainWnd.h"
#include "session/SessionDoubles.h"
#include "session/SessionFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

using namespace zelto;
using test::FakeLogind;
using test::FakePrompt;
using test::PhoneRecorder;
using test::ScriptedPeer;
using test::WaitFor;

// Drives a real controller through outgoing and incoming calls, hang-ups, restarts, account
// changes, sleep and network loss, with both ends scripted. Most tests begin with startReady(),
// which logs the controller in to the scripted peer, and many go on with establish(), which brings
// a call up. From there a test posts window messages, sends server text or calls the engine's
// sink, then checks three records: the peer's received texts, the engine log and the phone
// recorder. Work passes through the event loop, so results are awaited with WaitFor, and the
// records are cleared before the step whose effects matter.
class TestMainWndCalls : public QObject, public test::SessionFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void makeCallPlacesTheCallThroughTheGateway();
    void dialingWhileUpHangsUpFirst();
    void refusedNumbers_data();
    void refusedNumbers();
    void acceptAndVoiceMail();
    void hangupCauses_data();
    void hangupCauses();
    void engineEventsReachThePhone();
    void restartAfterServerHangupIsImmediate();
    void restartDuringACallWaitsForItsEnd();
    void accountChangeStartsTheEngineForTheNewAccount();
    void sleepLogsOutFirstAndWakingGetsBackInAtOnce();
    void sleepDuringACallKeepsTheSession();
    void regainedNetworkStartsOver();

private:
    void startReady();
    void establish();

    std::unique_ptr<ScriptedPeer> m_peer;
    FakePrompt m_prompt;
    // The script and the log are handed to each engine by address, so they live in the test object
    // and outlast whichever engine is using them. The log stays readable when one engine replaces
    // another.
    CScriptedEngine::Script m_script;
    QByteArrayList m_log;
    // Borrowed: the factory gives the engine away as a unique_ptr and keeps this pointer to reach
    // its sink. It follows the newest engine and is dead once the controller is destroyed.
    CScriptedEngine* m_engine = nullptr;
    // The conference of the call made by establish(). Tests pass this same object back to the sink
    // to end the call, since an event for a different conference leaves the call up.
    std::shared_ptr<CScriptedEngine::Conference> m_conf;
};

void TestMainWndCalls::init()
{
    QVERIFY(Begin());
    m_prompt = FakePrompt();
    m_script = {};
    m_log.clear();
}

void TestMainWndCalls::cleanup()
{
    // The controller goes before the peer it talks to and before the fixture is torn down. The
    // borrowed engine pointer is cleared right after, as nothing stands behind it any more.
    m_main.reset();
    m_engine = nullptr;
    m_conf.reset();
    m_peer.reset();
    End();
}

void TestMainWndCalls::startReady()
{
    // The account has to be in place before the controller starts, because the login text expected
    // below is made from it.
    QVERIFY(test::WriteTestAccount("dana", m_service->service->WebBaseUrl()));
    StartController(&m_prompt);
    // Set before InitializeConfManager(), which is the step that needs an engine. With an account
    // present that call returns 1; accountChangeStartsTheEngineForTheNewAccount shows 101 without
    // one.
    m_main->SetCallEngineFactory([this]() -> std::unique_ptr<ICallEngine> {
        auto engine = std::make_unique<CScriptedEngine>(&m_script, &m_log);
        m_engine = engine.get();
        return engine;
    });
    QCOMPARE(m_main->InitializeConfManager(), 1);
    m_main->ConfManager().SetDebugOutput({});

    // The session runs against a scripted server from the connect on.
    m_peer = std::make_unique<ScriptedPeer>();
    ConnectTo(*m_peer);
    // The login dialogue is strictly one question, one answer. The 77 in the first reply turns up
    // as DIDEXTID in the later commands, and the 25 in the second comes back as lParam of
    // WM_INCOMING_CALL in acceptAndVoiceMail. The empty message list ends the exchange.
    QVERIFY(m_peer->WaitForText("CMD=LOGIN;DID=2125550147;EXT=101;PWD=4321;VER=" + CUtility::VersionText4() +
                                ";"));
    m_peer->Send("+DIDEXTID=77;");
    QVERIFY(m_peer->WaitForText("CMD=GETINFO;DIDEXTID=77;"));
    m_peer->Send("+USERRESPONSETIMEOUT=25;");
    QVERIFY(m_peer->WaitForText("CMD=GETNEWMSGLIST;DIDEXTID=77;"));
    m_peer->Send("+MSGID=;");
    // Drops the login traffic and the engine's start-up entries, so that a test sees just what its
    // own steps cause.
    m_peer->received.clear();
    m_log.clear();
}

// An outgoing call up to the active conference.
void TestMainWndCalls::establish()
{
    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "2125550100");
    QVERIFY(m_peer->WaitForText("CMD=MAKECALL;DIDEXTID=77;FON=2125550100;"));
    m_peer->Send("+GKIP=10.0.0.1;");
    // The call object exists only after the gateway reply has been handled, so LastCall() must
    // wait for this state.
    QVERIFY(WaitFor([&] { return m_main->ConfManager().m_state == CConfManager::CALL_INITIALIZED; }));
    auto call = m_engine->LastCall();
    // Plays the engine's part in its natural order: call created, call accepted, conference
    // created, conference active. The controller counts the call as up after the last of these,
    // and the conference is kept so that a test can end it later.
    m_engine->Sink()->CallCreated(call);
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Accepted);
    m_conf = m_engine->NewConference();
    m_engine->Sink()->ConferenceCreated(m_conf);
    m_engine->Sink()->ConferenceStateChanged(m_conf, EngineConfState::Active);
    QVERIFY(WaitFor([&] { return m_main->CallUp(); }));
}

void TestMainWndCalls::makeCallPlacesTheCallThroughTheGateway()
{
    startReady();
    // 45 characters: the first 39 are sent.
    const QByteArray number = "212555010012345678901234567890123456789012345";
    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, number);
    // The semicolon straight after the 39th digit is what proves the cut: with any of the last six
    // digits sent, this text would not match.
    QVERIFY(m_peer->WaitForText("CMD=MAKECALL;DIDEXTID=77;FON=" + number.left(39) + ";"));
    QCOMPARE(m_main->Pending(), PendingMakeCall);
    // The reply timer runs from the command to its answer, here with 3000 ms allowed. The check
    // after the reply makes sure that an answered command cannot time out later.
    QVERIFY(m_main->IsTimerActive(CMainWnd::kReplyTimer));
    QCOMPARE(m_main->TimerPeriod(CMainWnd::kReplyTimer), 3000);
    m_peer->Send("+GKIP=10.0.0.1;");
    QVERIFY(WaitFor([&] { return m_log.contains("CreateCall 10.0.0.1/" + number.left(39)); }));
    QVERIFY(!m_main->IsTimerActive(CMainWnd::kReplyTimer));
    QCOMPARE(m_main->Gatekeeper(), QByteArray("10.0.0.1"));

    // A reply without "GKIP=" places the call with an empty gateway.
    m_main->ConfManager().HangUp();
    m_log.clear();
    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "2125550100");
    QVERIFY(m_peer->WaitForText("CMD=MAKECALL;DIDEXTID=77;FON=2125550100;"));
    // A positive reply that merely lacks the gateway. The call still goes ahead, and the log entry
    // has nothing before the slash.
    m_peer->Send("+DIDEXTID=77;");
    QVERIFY(WaitFor([&] { return m_log.contains("CreateCall /2125550100"); }));
}

void TestMainWndCalls::dialingWhileUpHangsUpFirst()
{
    startReady();
    establish();
    // Clears the entries left by establish(), so that the first one in the log must come from the
    // new dial.
    m_log.clear();
    m_peer->received.clear();
    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "3125550100");
    QVERIFY(m_peer->WaitForText("CMD=MAKECALL;DIDEXTID=77;FON=3125550100;"));
    QCOMPARE(m_log.first(), QByteArray("Leave")); // before the command went out
}

void TestMainWndCalls::refusedNumbers_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("rejected"); // WM_CALL_REJECTED with wParam 1
    QTest::addColumn<int>("prompts");
    // The reason is compared as a whole word: INVALIDFON tells the phone window, while INVALIDFONX
    // in the next row does not. A reason beginning with N prompts the user instead, and anything
    // else does neither.
    QTest::newRow("INVALIDFON") << QByteArray("-REASON=INVALIDFON;REASONSTR=Check the number;") << 1 << 0;
    QTest::newRow("INVALIDFONX") << QByteArray("-REASON=INVALIDFONX;REASONSTR=Check the number;") << 0 << 0;
    QTest::newRow("N reason") << QByteArray("-REASON=NOFUNDS;REASONSTR=No credit left;REASONURL=http://x/;")
                              << 0 << 1;
    QTest::newRow("other reason") << QByteArray("-REASON=XYZ;REASONSTR=Something;") << 0 << 0;
}

void TestMainWndCalls::refusedNumbers()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, rejected);
    QFETCH(int, prompts);
    startReady();
    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "2125550100");
    QVERIFY(m_peer->WaitForText("CMD=MAKECALL;DIDEXTID=77;FON=2125550100;"));
    m_peer->Send(reply);
    // A fixed wait, because several rows expect nothing to happen and there is no event to wait
    // for.
    QTest::qWait(100);
    QVERIFY(!m_main->IsTimerActive(CMainWnd::kReplyTimer));
    const auto got = m_phone->of(WM_CALL_REJECTED);
    QCOMPARE(got.size(), rejected);
    if (rejected) {
        QCOMPARE(got[0].wParam, WPARAM(1));
        QCOMPARE(got[0].text, QByteArray("Check the number"));
    }
    // Counts questions and plain messages together, so the row fixes how often the user is
    // addressed but not in which of the two ways.
    QCOMPARE(m_prompt.asked.size() + m_prompt.messages.size(), prompts);
    QVERIFY(!m_log.contains("CreateCall"));
    // A refused number must leave the conference manager idle, ready for the next dial.
    QCOMPARE(m_main->ConfManager().m_state, int(CConfManager::NO_CALL));
}

void TestMainWndCalls::acceptAndVoiceMail()
{
    startReady();
    // The announcement feeds the rest of the test: CALLERID becomes the text shown by the phone,
    // SRCIP decides which engine call is let in, and FRM=11 returns as RID=11 in the answer.
    m_peer->Send(
        "EVENT=INCOMING;SRCIP=127.0.0.1;CONFHD=5;CALLHD=6;CALLERID=6175550123;DNIS=2125550147101;FRM=11;");
    QVERIFY(WaitFor([&] { return m_phone->of(WM_INCOMING_CALL).size() == 1; }));
    QCOMPARE(m_phone->of(WM_INCOMING_CALL)[0].text, QByteArray("6175550123"));
    QCOMPARE(m_phone->of(WM_INCOMING_CALL)[0].lParam, LPARAM(25));
    CMessageWindow::PostMessage(m_main->Handle(), WM_ACCEPT_CALL);
    QVERIFY(m_peer->WaitForText("CMD=NTFY;EVENTNAME=ACCEPT;RID=11;"));
    QCOMPARE(m_main->Pending(), PendingNtfy);
    // Accepting does not itself create a call. It arms the conference manager, which then takes
    // the engine call that arrives from the announced address.
    QCOMPARE(m_main->ConfManager().m_acceptNext, 1);
    // Only a call from the announced source gets in.
    auto other = m_engine->NewIncomingCall("10.9.9.9");
    m_engine->Sink()->CallCreated(other);
    QCOMPARE(m_main->ConfManager().m_state, int(CConfManager::NO_CALL));
    auto call = m_engine->NewIncomingCall("127.0.0.1");
    m_engine->Sink()->CallCreated(call);
    QCOMPARE(m_main->ConfManager().m_state, int(CConfManager::CALL_CREATED));
    m_main->ConfManager().HangUp();

    m_peer->Send(
        "EVENT=INCOMING;SRCIP=127.0.0.1;CONFHD=7;CALLHD=8;CALLERID=6175550124;DNIS=2125550147101;FRM=12;");
    QVERIFY(WaitFor([&] { return m_phone->of(WM_INCOMING_CALL).size() == 2; }));
    m_log.clear();
    CMessageWindow::PostMessage(m_main->Handle(), WM_TAKE_MESSAGE);
    // The RID is 12, from the second announcement, so the number of the call accepted earlier is
    // not reused.
    QVERIFY(m_peer->WaitForText("CMD=NTFY;EVENTNAME=FWDVM;RID=12;"));
    QCOMPARE(m_main->Pending(), PendingNtfy);
    QVERIFY(m_log.isEmpty()); // the engine is not involved
}

void TestMainWndCalls::hangupCauses_data()
{
    // The cause travels as lParam of HANGUP_EVENT. The other columns say how many events the phone
    // window gets, whether the call is still up, whether ENDCALL is noted as pending and whether
    // the engine is told to leave the conference.
    QTest::addColumn<int>("cause");
    QTest::addColumn<int>("toPhone");
    QTest::addColumn<bool>("upAfter");
    QTest::addColumn<bool>("endCallPending");
    QTest::addColumn<bool>("engineLeaves");
    QTest::addColumn<QByteArray>("trace");
    // When the far end has hung up, the engine has no conference left to leave, yet the phone must
    // be told. A hang-up by the user is the reverse: the engine leaves and the phone gets no
    // event.
    QTest::newRow("other party") << 0 << 1 << false << true << false
                                 << QByteArray("OnHangup by Other party\n");
    QTest::newRow("server") << 1 << 1 << false << false << true << QByteArray("OnHangup by Skarnet\n");
    QTest::newRow("user") << 2 << 0 << false << true << true << QByteArray("OnHangup by User\n");
    // An acknowledgement changes no state: the call stays up and a trace line is all that remains.
    // An unknown cause behaves alike, and its empty trace column means that no line is looked for.
    QTest::newRow("engine ack") << 3 << 0 << true << false << false
                                << QByteArray("OnHangup NetMeeting ack\n");
    QTest::newRow("unknown") << 4 << 0 << true << false << false << QByteArray();
}

void TestMainWndCalls::hangupCauses()
{
    QFETCH(int, cause);
    QFETCH(int, toPhone);
    QFETCH(bool, upAfter);
    QFETCH(bool, endCallPending);
    QFETCH(bool, engineLeaves);
    QFETCH(QByteArray, trace);
    startReady();
    establish();
    m_log.clear();
    m_peer->received.clear();
    // The phone's record is not cleared after establish(), so the row's number is compared with
    // the increase.
    const int before = m_phone->of(HANGUP_EVENT).size();
    CMessageWindow::PostMessage(m_main->Handle(), HANGUP_EVENT, 0, cause);
    // Rows 3 and 4 expect no change, so there is no condition to wait for and a short fixed wait
    // has to do.
    QTest::qWait(50);
    QCOMPARE(m_phone->of(HANGUP_EVENT).size() - before, toPhone);
    QCOMPARE(m_main->CallUp(), upAfter);
    QCOMPARE(m_main->Pending() == PendingEndCall, endCallPending);
    QCOMPARE(m_log.contains("Leave"), engineLeaves);
    QVERIFY(m_peer->received.isEmpty()); // ENDCALL is recorded, never sent
    QFile traceFile(m_main->Util().TraceFilePath());
    QVERIFY(traceFile.open(QIODevice::ReadOnly));
    const QByteArray traced = traceFile.readAll();
    if (!trace.isEmpty())
        QVERIFY(traced.contains(trace));
}

void TestMainWndCalls::engineEventsReachThePhone()
{
    startReady();
    establish();
    QVERIFY(WaitFor([&] { return m_phone->of(CALLEST_EVENT).size() == 1; }));
    // Another conference going idle is none of ours.
    m_engine->Sink()->ConferenceStateChanged(m_engine->NewConference(), EngineConfState::Idle);
    // Gives a wrongly handled event time to do its damage before the call is checked to be still
    // up.
    QTest::qWait(30);
    QVERIFY(m_main->CallUp());
    // The far end hangs up.
    m_engine->Sink()->ConferenceStateChanged(m_conf, EngineConfState::Idle);
    QVERIFY(WaitFor([&] { return m_phone->of(HANGUP_EVENT).size() == 1; }));
    QVERIFY(!m_main->CallUp());
    QCOMPARE(m_main->Pending(), PendingEndCall);

    // A refused call reaches the phone window as (0, 0).
    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "2125550100");
    // The ENDCALL noted as pending does not hold up the next dial: MAKECALL goes out and its reply
    // is taken as usual.
    QVERIFY(m_peer->WaitForText("CMD=MAKECALL;DIDEXTID=77;FON=2125550100;"));
    m_peer->Send("+GKIP=10.0.0.1;");
    QVERIFY(WaitFor([&] { return m_main->ConfManager().m_state == CConfManager::CALL_INITIALIZED; }));
    auto call = m_engine->LastCall();
    m_engine->Sink()->CallCreated(call);
    // The rejection comes before any conference exists. It carries wParam 0 and no text, which
    // tells it apart from a number refused by the server, sent with wParam 1 and the reason text
    // in refusedNumbers.
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Rejected);
    QVERIFY(WaitFor([&] { return m_phone->of(WM_CALL_REJECTED).size() == 1; }));
    QCOMPARE(m_phone->of(WM_CALL_REJECTED)[0].wParam, WPARAM(0));
    QVERIFY(!m_phone->of(WM_CALL_REJECTED)[0].hasText);
}

void TestMainWndCalls::restartAfterServerHangupIsImmediate()
{
    startReady();
    establish();
    // The server's hang-up takes the call down, so the restart that follows finds none in progress
    // and need not start the restart timer.
    m_peer->Send("EVENT=HANGUP;CONFHD=5;CALLHD=6;");
    QVERIFY(WaitFor([&] { return !m_main->CallUp(); }));
    m_peer->received.clear();
    m_peer->Send("EVENT=RESTART;");
    QVERIFY(m_peer->WaitForText("CMD=LOGOUT;DIDEXTID=77;", 2000));
    QVERIFY(!m_main->IsTimerActive(CMainWnd::kRestartTimer));
}

void TestMainWndCalls::restartDuringACallWaitsForItsEnd()
{
    startReady();
    establish();
    m_peer->received.clear();
    m_peer->Send("EVENT=RESTART;");
    // With a call up, the restart is only noted and looked at again every 10000 ms. No LOGOUT may
    // go out until a tick finds the call ended.
    QVERIFY(WaitFor([&] { return m_main->IsTimerActive(CMainWnd::kRestartTimer); }));
    QCOMPARE(m_main->TimerPeriod(CMainWnd::kRestartTimer), 10000);
    QVERIFY(m_main->RestartPending());
    // A call announced meanwhile goes to voice mail; the phone hears nothing of it.
    const int incomingBefore = static_cast<int>(m_phone->of(WM_INCOMING_CALL).size());
    m_peer->Send("EVENT=INCOMING;SRCIP=127.0.0.1;CONFHD=8;CALLHD=9;CALLERID=6175550123;DNIS=1;FRM=55;");
    QVERIFY(m_peer->WaitForText("CMD=NTFY;EVENTNAME=FWDVM;RID=55;"));
    QCOMPARE(static_cast<int>(m_phone->of(WM_INCOMING_CALL).size()), incomingBefore);
    // Ten-second waits pass quickly now; while the call is up nothing is sent.
    CMessageWindow::SetTimeScale(0.01);
    // Set again under the new scale, 10000 ms shrink to about 100 ms, so the 300 ms wait below
    // spans more than one tick with the call still up.
    m_main->SetTimer(CMainWnd::kRestartTimer, 10000);
    QTest::qWait(300);
    QVERIFY(!m_peer->received.join().contains("CMD=LOGOUT"));
    // The call ends: at the next tick the session starts over.
    m_engine->Sink()->ConferenceStateChanged(m_conf, EngineConfState::Idle);
    QVERIFY(m_peer->WaitForText("CMD=LOGOUT;DIDEXTID=77;", 3000));
    QVERIFY(WaitFor([&] { return !m_main->IsTimerActive(CMainWnd::kRestartTimer); }));
    // The scale is set through a static call and is shared by the windows of the process, so it
    // goes back to normal for the tests that follow.
    CMessageWindow::SetTimeScale(1.0);
}

void TestMainWndCalls::accountChangeStartsTheEngineForTheNewAccount()
{
    // First start without an account: the engine cannot start.
    m_main = std::make_unique<CMainWnd>(
        [this](CMainWnd&) {
            auto phone = std::make_unique<PhoneRecorder>();
            m_phone = phone.get();
            return phone;
        },
        &m_prompt);
    QByteArrayList startedFor;
    m_main->SetCallEngineFactory([this, &startedFor]() -> std::unique_ptr<ICallEngine> {
        // Notes the account in force at the moment an engine is asked for, so the list shows both
        // how often the factory ran and for whom.
        startedFor << m_main->GetIdentity().Primary;
        auto engine = std::make_unique<CScriptedEngine>(&m_script, &m_log);
        m_engine = engine.get();
        return engine;
    });
    // No account was written, unlike in startReady(), so the controller stays in this state. The
    // attempt below never reaches the factory, as the list later begins with "dana".
    QCOMPARE(m_main->State(), NoAccount);
    QCOMPARE(m_main->InitializeConfManager(), 101);
    QVERIFY(!m_main->ConfManager().m_initialized);
    m_main->ConfManager().SetDebugOutput({});

    // The options supply an account: the engine starts for it.
    m_main->GetIdentity().Primary = "dana";
    m_main->GetIdentity().DID = "2125550147";
    m_main->GetIdentity().Ext = "101";
    // Sent rather than posted: the handler has run when the call returns, so the checks follow
    // without a wait. The copies for the phone window are awaited at the end of the test.
    CMessageWindow::SendMessage(m_main->Handle(), WM_ACCOUNT_CHANGED);
    QVERIFY(m_main->ConfManager().m_initialized);
    QCOMPARE(startedFor, QByteArrayList({"dana"}));

    // Another account: the engine is started afresh for that one.
    m_main->GetIdentity().Primary = "lee";
    CMessageWindow::SendMessage(m_main->Handle(), WM_ACCOUNT_CHANGED);
    QVERIFY(m_main->ConfManager().m_initialized);
    QCOMPARE(startedFor, QByteArrayList({"dana", "lee"}));
    QVERIFY(WaitFor([&] { return m_phone->count(WM_ACCOUNT_CHANGED) == 2; }));
}

// Sleep with the session up: LOGOUT is on its way before logind may let the
// machine sleep; on waking the session starts over at once, against the
// service, with no reconnect wait, and the lock is taken again.
void TestMainWndCalls::sleepLogsOutFirstAndWakingGetsBackInAtOnce()
{
    const QByteArray sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (sessionBus.isEmpty())
        QSKIP("needs a session bus (tools/with-desktop.sh)");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", sessionBus);
    FakeLogind logind;
    QVERIFY(logind.Register());
    startReady();
    CSleepWatch watch;
    m_main->WatchSleep(&watch);
    QVERIFY(watch.Start());
    QVERIFY(WaitFor([&] { return watch.HoldsLock(); }));
    QCOMPARE(logind.asked, QStringList{"sleep/delay"});

    bool logoutBeforeRelease = false;
    // Runs when the lock is given up, which is the last moment at which LOGOUT can count as sent
    // in time. Checking after the wait below would not show the order of the two.
    logind.onRelease = [&] {
        // Loopback: what the client sent before closing the lock is in the
        // peer's receive queue by now.
        m_peer->socket->waitForReadyRead(0);
        logoutBeforeRelease = m_peer->received.join().contains("CMD=LOGOUT;DIDEXTID=77;");
    };
    // Logins are counted at the reference service, not at the scripted peer, because the session
    // started on waking connects to the service. A rise over this number proves a new login.
    const quint64 logins = m_service->service->Notify()->Stats().logins;
    logind.SendPrepareForSleep(true);
    QVERIFY(WaitFor([&] { return logind.released == 1; }));
    QVERIFY(logoutBeforeRelease);
    QVERIFY(m_main->Asleep());
    QVERIFY(!watch.HoldsLock());
    QVERIFY(!m_main->Link().IsConnected());
    // While asleep neither timer may run: a reconnect would undo the logout, and a heartbeat has
    // no connection to go over.
    QVERIFY(!m_main->IsTimerActive(CMainWnd::kReconnectTimer));
    QVERIFY(!m_main->IsTimerActive(CMainWnd::kHeartbeatTimer));
    m_log.clear();

    // Awake: boot, connect and login against the service, no wait between.
    logind.SendPrepareForSleep(false);
    QVERIFY(WaitFor([&] { return m_service->service->Notify()->Stats().logins > logins; }, 5000));
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }));
    QVERIFY(!m_main->Asleep());
    // Zero attempts shows that the login came from starting over and not from a reconnect after a
    // failure.
    QCOMPARE(m_main->ReconnectWait().Attempts(), 0);
    QVERIFY(m_log.contains("NetworkChanged"));
    QVERIFY(WaitFor([&] { return watch.HoldsLock(); }));
    // One lock from Start() and one taken after waking. Without the second, the next sleep would
    // not wait for the logout.
    QCOMPARE(logind.locks, 2);
}

void TestMainWndCalls::sleepDuringACallKeepsTheSession()
{
    startReady();
    establish();
    m_peer->received.clear();
    // Called directly instead of through a logind signal, so this test runs without a bus.
    m_main->PrepareForSleep();
    QTest::qWait(100);
    QVERIFY(!m_peer->received.join().contains("CMD=LOGOUT"));
    QVERIFY(!m_main->Asleep());
    QVERIFY(m_main->Link().IsConnected());
    QVERIFY(m_main->CallUp());
}

// Reachability back after being lost: the session starts over at once;
// the first report after start and a repeated Online change nothing.
void TestMainWndCalls::regainedNetworkStartsOver()
{
    startReady();
    CSleepWatch watch;
    // The watch is attached but never started; its online state is set by hand, which needs no
    // D-Bus.
    m_main->WatchSleep(&watch);
    watch.SetOnline(true);
    watch.SetOnline(true);
    QTest::qWait(100);
    QVERIFY(!m_peer->received.join().contains("CMD=LOGOUT"));
    const quint64 logins = m_service->service->Notify()->Stats().logins;
    // Only the change from offline to online counts. LOGOUT goes to the scripted peer on the old
    // connection, and the new login then shows up at the service.
    watch.SetOnline(false);
    watch.SetOnline(true);
    QVERIFY(m_peer->WaitForText("CMD=LOGOUT;DIDEXTID=77;", 2000));
    QVERIFY(WaitFor([&] { return m_service->service->Notify()->Stats().logins > logins; }, 5000));
    QCOMPARE(m_main->ReconnectWait().Attempts(), 0);
}

// Gives the tests a core application, whose event loop the sockets, timers and posted messages
// need, without asking for a display.
QTEST_GUILESS_MAIN(TestMainWndCalls)
#include "tst_mainwndcalls.moc"
