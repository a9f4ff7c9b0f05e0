/*
 * Drives a call manager through complete calls against a scripted engine, with no network and no
 * real window system. Each test calls start() first, which makes the manager create the engine,
 * and then plays the far side by hand, pushing call and conference notifications into the engine's
 * sink. What the manager does in return is read from four places: its own state fields, the log of
 * commands the engine received, the debug lines, and the messages that reached the receiver
 * window. The tests clear the log or the received messages between steps, so that an exact
 * comparison covers one step alone.
 */
#include "FakePrompt.h"
#include "TestEnv.h"
#include "base/UserPrompt.h"
#include "call/ConfManager.h"
#include "call/ScriptedEngine.h"
#include "platform/Registry.h"
#include "platform/UserMessages.h"

#include <QtTest>

using namespace zelto;

namespace {

// Stands in for the controller: keeps every message, posted or sent, in
// the order of arrival, and whether it came synchronously.
class Receiver : public CMessageWindow {
public:
    struct Got {
        uint32_t id;
        LPARAM lParam;
        bool sent;
    };
    QList<Got> got;
    bool dispatching = false;

protected:
    // Both delivery routes end here. A posted message arrives once the event loop runs, a sent one
    // while the sender is still in its call, so a test tells them apart by looking at got before
    // or after drain().
    LRESULT DefaultHandler(const zelto::WindowMessage& m) override
    {
        got << Got{m.id, m.lParam, false};
        return 0;
    }
};

using Prompt = test::FakePrompt;

} // namespace

// Qt Test calls init() and cleanup() around each test function, and around each data row of one,
// so no call, registry value or script setting carries over from row to row.
class TestConfManager : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void initializeResults_data();
    void initializeResults();
    void emptyUserInformationIsFilledIn();
    void engineKeepingAnotherNameIsStartedTwice();
    void outgoingCallToRemoteHangUp();
    void busyCallChangesNothing();
    void hangUpWhileRingingLeavesAtActivation();
    void rejectedCallIsSentSynchronously();
    void refusalReasonIsCarried_data();
    void refusalReasonIsCarried();
    void announcedIncomingCallIsAnswered();
    void unannouncedCallsAreRejectedSilently_data();
    void unannouncedCallsAreRejectedSilently();
    void hangUpByState_data();
    void hangUpByState();

private:
    int start(const QByteArray& account = "dana");
    QList<Receiver::Got> drain();
    // Drives an outgoing call to the active conference.
    std::shared_ptr<CScriptedEngine::Conference> establishOutgoing();

    // The engine factory passes the addresses of these two to every engine it makes. A test can
    // therefore change the script before start(), and two engines created in one start write into
    // the same log.
    CScriptedEngine::Script m_script;
    QByteArrayList m_log;
    QByteArrayList m_debug;
    // Not owned: the manager receives the engine as a unique_ptr. This is null until the factory
    // has run, and after a second creation it points to the newer engine.
    CScriptedEngine* m_engine = nullptr;
    std::unique_ptr<Receiver> m_rx;
    std::unique_ptr<CConfManager> m_cm;
    Prompt m_prompt;
    std::unique_ptr<test::ScopedRegistry> m_reg;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestConfManager::init()
{
    // The scoped registry and the temporary working directory are set up before the manager is
    // built, so nothing it does from its construction on runs outside them.
    m_reg = std::make_unique<test::ScopedRegistry>();
    m_dir = std::make_unique<QTemporaryDir>();
    QDir::setCurrent(m_dir->path());
    CUtility::SetTraceEnabled(true);
    m_script = {};
    // With all four names filled, an ordinary start has no gaps to fill in.
    // emptyUserInformationIsFilledIn() blanks them to get the other path.
    m_script.properties[kPropEmailName] = "e";
    m_script.properties[kPropFirstName] = "f";
    m_script.properties[kPropLastName] = "l";
    m_script.properties[kPropUserName] = "u";
    m_log.clear();
    m_debug.clear();
    m_prompt = {};
    m_rx = std::make_unique<Receiver>();
    // The manager calls this whenever it wants an engine, which can be twice in one Initialize.
    // The raw pointer has to be taken before the return gives the ownership away.
    m_cm = std::make_unique<CConfManager>(
        [this]() -> std::unique_ptr<ICallEngine> {
            auto engine = std::make_unique<CScriptedEngine>(&m_script, &m_log);
            m_engine = engine.get();
            return engine;
        },
        &m_prompt);
    m_cm->SetDebugOutput([this](const QByteArray& t) { m_debug << t; });
}

void TestConfManager::cleanup()
{
    // The manager goes first because it was given the receiver's handle, the prompt and a lambda
    // that writes to m_debug. Its engine goes with it, so m_engine is cleared as well. Some tests
    // call cleanup() and init() in mid-test to begin again with a fresh manager.
    m_cm.reset();
    m_rx.reset();
    m_engine = nullptr;
    m_dir.reset();
    m_reg.reset();
}

// Returns Initialize's own code, where 1 is success. Script settings that affect the start must be
// made before this call, and m_engine may be used only after it has succeeded.
int TestConfManager::start(const QByteArray& account)
{
    return m_cm->Initialize(m_rx->Handle(), account, false);
}

QList<Receiver::Got> TestConfManager::drain()
{
    // Posted messages need the event loop. The second pass gives a message that was queued during
    // the first one its chance to arrive too.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Taking a copy and clearing the original means that the next drain() shows just what came
    // after this one.
    QList<Receiver::Got> got = m_rx->got;
    m_rx->got.clear();
    return got;
}

void TestConfManager::initializeResults_data()
{
    QTest::addColumn<QByteArray>("account");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("versionFails");
    QTest::addColumn<int>("engineInit");
    QTest::addColumn<int>("result");
    QTest::newRow("ready") << QByteArray("dana") << QByteArray("4.4.3385") << false << 0 << 1;
    QTest::newRow("empty account") << QByteArray() << QByteArray("4.4.3385") << false << 0 << 101;
    // This row and the one above it on 4.4.3385 mark the boundary: one build lower is refused with
    // 1006, while 4.4.3385 itself is accepted.
    QTest::newRow("4.4.3384") << QByteArray("dana") << QByteArray("4.4.3384") << false << 0 << 1006;
    QTest::newRow("4.4.3386") << QByteArray("dana") << QByteArray("4.4.3386") << false << 0 << 1;
    QTest::newRow("5") << QByteArray("dana") << QByteArray("5") << false << 0 << 1;
    QTest::newRow("engine 5.1.65") << QByteArray("dana") << QByteArray("5.1.65") << false << 0 << 1;
    // Versions are ordered as text, not as numbers: "10.0" begins with '1', which sorts before the
    // '4' of "4.4.3385", so it counts as too old. By the same rule the bare "5" passes, since '5'
    // sorts after '4'.
    QTest::newRow("10.0 compares smaller") << QByteArray("dana") << QByteArray("10.0") << false << 0 << 1006;
    // A version that can't be read is treated like one that is too old, with the same 1006.
    QTest::newRow("version unreadable") << QByteArray("dana") << QByteArray() << true << 0 << 1006;
    QTest::newRow("engine fails") << QByteArray("dana") << QByteArray("5") << false << kEngineFail << 1008;
}

void TestConfManager::initializeResults()
{
    QFETCH(QByteArray, account);
    QFETCH(QByteArray, version);
    QFETCH(bool, versionFails);
    QFETCH(int, engineInit);
    QFETCH(int, result);
    m_script.properties[kPropVersion] = version;
    if (versionFails)
        m_script.failingGets << kPropVersion;
    m_script.initializeResult = engineInit;
    QCOMPARE(start(account), result);
    // Every result but 1 must leave the manager uninitialized, also when the engine had already
    // been created, as in the 1006 and 1008 rows.
    QCOMPARE(m_cm->m_initialized, result == 1 ? 1 : 0);
    if (result == 101)
        QVERIFY(m_log.isEmpty()); // nothing was created
    // The user is told once about an unsuitable version, whether it was too old or unreadable.
    if (result == 1006)
        QCOMPARE(m_prompt.messages.size(), 1);
    if (result == 1) {
        QVERIFY(m_debug.contains("Info: Function Initialize, S_OK\n"));
        // init() put "u" here, so finding the account shows that the start overwrote a name that
        // was already set.
        QCOMPARE(m_script.properties[kPropUserName], account);
    }
}

void TestConfManager::emptyUserInformationIsFilledIn()
{
    for (int id : {kPropEmailName, kPropFirstName, kPropLastName, kPropUserName})
        m_script.properties[id] = "";
    QCOMPARE(start(), 1);
    // The account name went in first (user information was readable), and
    // the wizard check filled the still-empty rest with the brand word.
    QCOMPARE(m_script.properties[kPropUserName], QByteArray("dana"));
    QCOMPARE(m_script.properties[kPropEmailName], QByteArray("Zelto"));
    QCOMPARE(m_script.properties[kPropFirstName], QByteArray("Zelto"));
    QCOMPARE(m_script.properties[kPropLastName], QByteArray("Zelto"));

    // The brand write failing is fatal only in the fallback of step 8.
    cleanup();
    init();
    // Both failures are needed. The unreadable first name keeps Initialize from taking the path
    // tested above, and the email name that can't be written then turns the fallback into 1007.
    m_script.failingGets << kPropFirstName;
    m_script.failingSets << kPropEmailName;
    QCOMPARE(start(), 1007);
    QVERIFY(m_debug.contains("Warning: Function Initialize, SetUserInfo2 failed \n"));
}

void TestConfManager::engineKeepingAnotherNameIsStartedTwice()
{
    // The engine goes on reporting "someone" however often "dana" is written. Initialize notices
    // the mismatch, shuts the engine down and tries once more with a new one. The second mismatch
    // brings just a warning and the start still returns 1, so the retry can't loop.
    m_script.stickyUserName = "someone";
    m_script.properties[kPropUserName] = "someone";
    QCOMPARE(start(), 1);
    QCOMPARE(m_log.count("Create"), 2);
    QCOMPARE(m_log.count("Initialize"), 2);
    QVERIFY(m_debug.contains("Info: Function Initialize, Unintialize m_pINmMgr\n"));
    QVERIFY(m_debug.contains("Warning: Function Initialize, set DID failed \n"));
}

std::shared_ptr<CScriptedEngine::Conference> TestConfManager::establishOutgoing()
{
    if (start() != 1)
        return nullptr;
    m_log.clear();
    if (m_cm->Call("127.0.0.1:5070", "2125550100") != 0)
        return nullptr;
    auto call = m_engine->LastCall();
    m_engine->Sink()->CallCreated(call);
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Ringing);
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Accepted);
    auto conf = m_engine->NewConference();
    m_engine->Sink()->ConferenceCreated(conf);
    m_engine->Sink()->ConferenceStateChanged(conf, EngineConfState::Active);
    m_engine->Sink()->AudioChannelAdded(conf, true);
    return conf;
}

void TestConfManager::outgoingCallToRemoteHangUp()
{
    QCOMPARE(start(), 1);
    // Drops what the start logged, so that the comparison below shows CreateCall as the one
    // command a call causes.
    m_log.clear();
    QCOMPARE(m_cm->Call("127.0.0.1:5070", "2125550100"), 0);
    QCOMPARE(m_log, QByteArrayList{"CreateCall 127.0.0.1:5070/2125550100"});
    QCOMPARE(m_cm->m_state, int(CConfManager::CALL_INITIALIZED));
    // The direction is 0 for an outgoing call, 1 for an announced incoming one and -1 when there
    // is no call.
    QCOMPARE(m_cm->m_direction, 0);
    QVERIFY(m_engine->CallExpected());
    auto call = m_engine->LastCall();
    m_engine->Sink()->CallCreated(call);
    QCOMPARE(m_cm->m_state, int(CConfManager::CALL_CREATED));
    // Our own call ringing at the far end is neither answered nor refused.
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Ringing);
    QCOMPARE(m_cm->m_state, int(CConfManager::CALL_RING));
    QVERIFY(!m_log.contains("Reject") && !m_log.contains("Accept"));
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Accepted);
    QCOMPARE(m_cm->m_state, int(CConfManager::CALL_ACCEPTED));
    QVERIFY(m_debug.contains("Info: Function CallAccepted, release call \n"));
    // Notifications for the released call no longer reach the manager.
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Rejected);
    QCOMPARE(m_cm->m_state, int(CConfManager::CALL_ACCEPTED));

    auto conf = m_engine->NewConference();
    m_engine->Sink()->ConferenceCreated(conf);
    // A conference that merely exists is not announced. The receiver hears CALLEST_EVENT when it
    // becomes active, and not before.
    QVERIFY(drain().isEmpty());
    m_engine->Sink()->ConferenceStateChanged(conf, EngineConfState::Active);
    QCOMPARE(m_cm->m_state, int(CConfManager::CONF_ACTIVE));
    auto got = drain();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].id, CALLEST_EVENT);
    QVERIFY(m_debug.contains("Info: Function ConferenceActive, Send Message CALLEST_EVENT\n"));

    m_engine->Sink()->ConferenceStateChanged(conf, EngineConfState::Idle);
    got = drain();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].id, HANGUP_EVENT);
    // HANGUP_EVENT's lParam tells who ended the call: 0 here, where the far side left, and 3 in
    // the tests where HangUp() was called on this side first.
    QCOMPARE(got[0].lParam, 0);
    QCOMPARE(m_cm->m_state, int(CConfManager::NO_CALL));
    QCOMPARE(m_cm->m_direction, -1);
    QVERIFY(!m_engine->CallExpected());
    QVERIFY(m_debug.contains("Info: Function RemoteHungup, Send Message HANGUP_EVENT->OTHER_PARTY\n"));
}

void TestConfManager::busyCallChangesNothing()
{
    QCOMPARE(start(), 1);
    QCOMPARE(m_cm->Call("gk", "1"), 0);
    m_log.clear();
    // The busy check comes before the engine is touched: the log stays empty and the state still
    // belongs to the first call.
    QCOMPARE(m_cm->Call("gk2", "2"), kEngineFail);
    QVERIFY(m_log.isEmpty());
    QCOMPARE(m_debug.last(),
             QByteArray("Warning: Function Call, not NO_CALL state \n gatekeeper:gk2\n Phone number:2\n"));
    QCOMPARE(m_cm->m_state, int(CConfManager::CALL_INITIALIZED));

    // A call the engine refuses to create leaves the manager free.
    cleanup();
    init();
    // State and direction must both fall back here. A leftover CALL_INITIALIZED would make the
    // next Call() fail as busy.
    m_script.createCallResult = kEngineFail;
    QCOMPARE(start(), 1);
    QCOMPARE(m_cm->Call("gk", "1"), kEngineFail);
    QCOMPARE(m_cm->m_state, int(CConfManager::NO_CALL));
    QCOMPARE(m_cm->m_direction, -1);
    QVERIFY(m_debug.contains("Warning: Function Call, CreateCall Failed \n"));
}

void TestConfManager::hangUpWhileRingingLeavesAtActivation()
{
    QCOMPARE(start(), 1);
    QCOMPARE(m_cm->Call("gk", "1"), 0);
    auto call = m_engine->LastCall();
    m_engine->Sink()->CallCreated(call);
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Ringing);
    m_log.clear();
    // While ringing, HangUp() only asks: it sets the two flags and sends Cancel, but the state
    // stays CALL_RING until the engine reports how it ended. Both outcomes follow, first the
    // answer winning the race, then the cancel.
    m_cm->HangUp();
    QCOMPARE(m_cm->leaveconf, 1);
    QCOMPARE(m_cm->m_localHangup, 1);
    QCOMPARE(m_log, QByteArrayList{"Cancel"}); // a far end that never answers is let go
    QCOMPARE(m_cm->m_state, int(CConfManager::CALL_RING));
    // The answer crossed the cancel: the conference is left as it starts.
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Accepted);
    auto conf = m_engine->NewConference();
    m_engine->Sink()->ConferenceCreated(conf);
    m_engine->Sink()->ConferenceStateChanged(conf, EngineConfState::Active);
    // The hang-up noted earlier takes effect here: activation leads to Leave in place of
    // CALLEST_EVENT, so the receiver never sees a call that was already given up.
    QVERIFY(m_log.contains("Leave"));
    QVERIFY(drain().isEmpty()); // no CALLEST_EVENT
    m_engine->Sink()->ConferenceStateChanged(conf, EngineConfState::Idle);
    auto got = drain();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].id, HANGUP_EVENT);
    QCOMPARE(got[0].lParam, 3);

    // The cancel landing first ends the call as our own hang-up too.
    QCOMPARE(m_cm->Call("gk", "1"), 0);
    call = m_engine->LastCall();
    m_engine->Sink()->CallCreated(call);
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Ringing);
    m_cm->HangUp();
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Canceled);
    got = drain();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].lParam, 3);
    QCOMPARE(m_cm->m_state, int(CConfManager::NO_CALL));
    QCOMPARE(m_cm->Call("gk", "2"), 0); // free for the next call
}

void TestConfManager::rejectedCallIsSentSynchronously()
{
    QCOMPARE(start(), 1);
    QCOMPARE(m_cm->Call("gk", "1"), 0);
    auto call = m_engine->LastCall();
    m_engine->Sink()->CallCreated(call);
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Rejected);
    // Already there without running the event loop: it was sent.
    QCOMPARE(m_rx->got.size(), 1);
    QCOMPARE(m_rx->got[0].id, WM_CALL_REJECTED);
    // Emptied so that the drain() at the end can show that no second, posted copy of the message
    // follows.
    m_rx->got.clear();
    QCOMPARE(m_cm->m_state, int(CConfManager::NO_CALL));
    QCOMPARE(m_cm->m_direction, -1);
    QVERIFY(m_debug.contains("Info: Function CallRejected, Send Message WM_CALL_REJECTED \n"));
    QVERIFY(drain().isEmpty());
}

void TestConfManager::refusalReasonIsCarried_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("phrase");
    QTest::newRow("busy") << 486 << QByteArray("Busy Here");
    QTest::newRow("busy everywhere") << 600 << QByteArray("Busy Everywhere");
    QTest::newRow("declined") << 603 << QByteArray("Decline");
    QTest::newRow("not found") << 404 << QByteArray("Not Found");
    // A refusal without a status is still reported: the message arrives with lParam 0.
    QTest::newRow("said nothing") << 0 << QByteArray();
}

// The far end's SIP status rides on WM_CALL_REJECTED's lParam and stays on
// the manager with its phrase until the next call starts.
void TestConfManager::refusalReasonIsCarried()
{
    QFETCH(int, status);
    QFETCH(QByteArray, phrase);
    QCOMPARE(start(), 1);
    QCOMPARE(m_cm->Call("gk", "1"), 0);
    auto call = m_engine->LastCall();
    // The reason has to be on the call before Rejected is reported, because the message carrying
    // it goes out during that notification.
    call->SetRefusal(status, phrase);
    m_engine->Sink()->CallCreated(call);
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Ringing);
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Rejected);
    QCOMPARE(m_rx->got.size(), 1);
    QCOMPARE(m_rx->got[0].id, WM_CALL_REJECTED);
    QCOMPARE(m_rx->got[0].lParam, LPARAM(status));
    m_rx->got.clear();
    QCOMPARE(m_cm->LastRefusalStatus(), status);
    QCOMPARE(m_cm->LastRefusalPhrase(), phrase);
    QCOMPARE(m_cm->m_state, int(CConfManager::NO_CALL));

    // The next call starts without the old reason.
    QCOMPARE(m_cm->Call("gk", "2"), 0);
    QCOMPARE(m_cm->LastRefusalStatus(), 0);
    QVERIFY(m_cm->LastRefusalPhrase().isEmpty());
}

void TestConfManager::announcedIncomingCallIsAnswered()
{
    QCOMPARE(start(), 1);
    m_cm->AcceptNextCall("127.0.0.1");
    // Announcing arms the manager before any call exists. The flag is used up when the matching
    // call rings and is accepted, so one announcement lets in one call.
    QCOMPARE(m_cm->m_acceptNext, 1);
    QCOMPARE(m_cm->m_direction, 1);
    QVERIFY(m_engine->CallExpected());
    auto call = m_engine->NewIncomingCall("127.0.0.1");
    m_engine->Sink()->CallCreated(call);
    QCOMPARE(m_cm->m_state, int(CConfManager::CALL_CREATED));
    m_log.clear();
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Ringing);
    QCOMPARE(m_log, QByteArrayList{"Accept"});
    QCOMPARE(m_cm->m_acceptNext, 0);
    m_engine->Sink()->CallStateChanged(call, EngineCallState::Accepted);
    auto conf = m_engine->NewConference();
    m_engine->Sink()->ConferenceCreated(conf);
    m_engine->Sink()->ConferenceStateChanged(conf, EngineConfState::Active);
    auto got = drain();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].id, CALLEST_EVENT);

    // This side hangs up: the conference is left and the end acknowledged.
    m_log.clear();
    m_cm->HangUp();
    QCOMPARE(m_log, QByteArrayList{"Leave"});
    QCOMPARE(m_cm->m_state, int(CConfManager::CONF_ACTIVE)); // until the engine says so
    m_engine->Sink()->ConferenceStateChanged(conf, EngineConfState::Idle);
    got = drain();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].lParam, 3);
    QVERIFY(m_debug.contains("Info: Function RemoteHungup, Send Message HANGUP_EVENT->NETMEETING\n"));
}

void TestConfManager::unannouncedCallsAreRejectedSilently_data()
{
    QTest::addColumn<bool>("announce");
    QTest::addColumn<QByteArray>("announced");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("lateMs"); // how long after the window the call comes
    QTest::addColumn<bool>("laterCallPasses");
    // A lateMs of -1 leaves the manager's own window length alone and skips the wait.
    QTest::newRow("nothing announced") << false << QByteArray() << QByteArray("127.0.0.1") << -1 << false;
    QTest::newRow("another source") << true << QByteArray("127.0.0.1") << QByteArray("192.0.2.7") << -1
                                    << true;
    QTest::newRow("no source announced") << true << QByteArray() << QByteArray("127.0.0.1") << -1 << false;
    QTest::newRow("after the window")
        << true << QByteArray("127.0.0.1") << QByteArray("127.0.0.1") << 60 << false;
}

void TestConfManager::unannouncedCallsAreRejectedSilently()
{
    QFETCH(bool, announce);
    QFETCH(QByteArray, announced);
    QFETCH(QByteArray, source);
    QFETCH(int, lateMs);
    QFETCH(bool, laterCallPasses);
    QCOMPARE(start(), 1);
    if (lateMs >= 0)
        m_cm->SetAnnouncedCallWindow(40);
    if (announce)
        m_cm->AcceptNextCall(announced);
    // The window is cut to 40 ms before the announcement, and the call comes 40 + 60 = 100 ms
    // after it, well past the end.
    if (lateMs >= 0)
        QTest::qWait(40 + lateMs);
    m_log.clear();
    auto stranger = m_engine->NewIncomingCall(source);
    m_engine->Sink()->CallCreated(stranger);
    // The refusal goes out at CallCreated, without waiting for the call to ring.
    QCOMPARE(m_log, QByteArrayList{"Reject"});
    QVERIFY(m_debug.contains("Warning: Function CallCreated \n"));
    // The engine reports the refusal; nobody hears of it.
    m_engine->Sink()->CallStateChanged(stranger, EngineCallState::Ringing);
    m_engine->Sink()->CallStateChanged(stranger, EngineCallState::Rejected);
    QVERIFY(m_rx->got.isEmpty());
    QVERIFY(drain().isEmpty());
    QCOMPARE(m_cm->m_state, int(CConfManager::NO_CALL));
    // Refusing a stranger doesn't use up the announcement, and neither does the window running
    // out. The flag can thus still be 1 when a call would no longer be taken, so it says nothing
    // by itself about acceptance.
    QCOMPARE(m_cm->m_acceptNext, announce ? 1 : 0);
    if (laterCallPasses) {
        // The announced call still gets through afterwards.
        auto call = m_engine->NewIncomingCall(announced);
        m_engine->Sink()->CallCreated(call);
        QCOMPARE(m_cm->m_state, int(CConfManager::CALL_CREATED));
    }
}

void TestConfManager::hangUpByState_data()
{
    QTest::addColumn<int>("steps"); // how far the outgoing call got
    QTest::addColumn<QByteArrayList>("engineLog");
    QTest::addColumn<int>("stateAfter");
    // Steps count the notifications played: 0 is none, 1 created, 2 ringing, 3 accepted. Ringing
    // has no row because there the state waits for the engine, which
    // hangUpWhileRingingLeavesAtActivation() covers.
    QTest::newRow("CALL_INITIALIZED") << 0 << QByteArrayList{"Cancel"} << int(CConfManager::NO_CALL);
    QTest::newRow("CALL_CREATED") << 1 << QByteArrayList{"Cancel"} << int(CConfManager::NO_CALL);
    // After acceptance the call has been released and no conference exists yet, so there is
    // nothing to send a command to. HangUp() still returns 0 and the state stays as it was.
    QTest::newRow("CALL_ACCEPTED") << 3 << QByteArrayList{} << int(CConfManager::CALL_ACCEPTED);
}

void TestConfManager::hangUpByState()
{
    QFETCH(int, steps);
    QFETCH(QByteArrayList, engineLog);
    QFETCH(int, stateAfter);
    QCOMPARE(start(), 1);
    QCOMPARE(m_cm->Call("gk", "1"), 0);
    auto call = m_engine->LastCall();
    if (steps >= 1)
        m_engine->Sink()->CallCreated(call);
    if (steps >= 2)
        m_engine->Sink()->CallStateChanged(call, EngineCallState::Ringing);
    if (steps >= 3)
        m_engine->Sink()->CallStateChanged(call, EngineCallState::Accepted);
    m_log.clear();
    QCOMPARE(m_cm->HangUp(), 0);
    QCOMPARE(m_log, engineLog);
    QCOMPARE(m_cm->m_state, stateAfter);
    // None of these hang-ups is reported at once. In the first two rows the call is dropped
    // without a HANGUP_EVENT, unlike a cancel while ringing, which posts one when the engine
    // confirms it.
    QVERIFY(drain().isEmpty());

    // Uninitialize ends whatever is left and records the clean end.
    m_cm->Uninitialize();
    QVERIFY(m_log.contains("Shutdown"));
    QCOMPARE(m_cm->m_initialized, 0);
    QVERIFY(m_debug.contains("Info: Function Uninitialize, S_OK\n"));
}

// Makes a QCoreApplication, which drain() and qWait() need for their event loop, without asking
// for a display. The moc include below is required because the Q_OBJECT class is defined in this
// source and not in a header.
QTEST_GUILESS_MAIN(TestConfManager)
#include "tst_confmanager.moc"
