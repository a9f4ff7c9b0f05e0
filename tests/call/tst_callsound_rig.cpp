// A real call on the person's chosen speaker and microphone (further null
// devices of the rig's PulseAudio) through the service's gateway: the call
// plays on the chosen sink, stays up on the default when that sink is
// unloaded during the call, and the next call is on it again once it is
// back.
#include "PactlRig.h"
#include "RigCalls.h"
#include "TestHome.h"
#include "base/SoundChoice.h"
#include "call/LinphoneEngine.h"
#include "messages/PulseConnection.h"
#include "platform/UserMessages.h"
#include "service/Gateway.h"
#include "service/ServiceFixture.h"
#include "session/MainWnd.h"
#include "session/SoundForCalls.h"

#include <QtTest>

#include <cmath>

using namespace zelto;
using namespace zelto::test;

namespace {

class PhoneRecorder : public CMessageWindow {
public:
    int callsUp = 0;
    int hangUps = 0;
    int incoming = 0;

protected:
    LRESULT DefaultHandler(const zelto::WindowMessage& m) override
    {
        callsUp += m.id == CALLEST_EVENT ? 1 : 0;
        hangUps += m.id == HANGUP_EVENT ? 1 : 0;
        incoming += m.id == WM_INCOMING_CALL ? 1 : 0;
        return 0;
    }
};

// The engine's playback stream (its sound layer names its streams "phone").
QByteArrayList CallSinks()
{
    return SinksOfStreams("phone");
}

// The sources that capture streams record from (the rig has no other).
QByteArrayList CallSources()
{
    QMap<QByteArray, QByteArray> names;
    for (const QByteArray& line : Pactl({"list", "short", "sources"}).split('\n')) {
        const QByteArrayList f = line.split('\t');
        if (f.size() > 1)
            names[f[0]] = f[1];
    }
    QByteArrayList out;
    for (const QByteArray& line : Pactl({"list", "short", "source-outputs"}).split('\n')) {
        const QByteArrayList f = line.split('\t');
        if (f.size() > 1)
            out << names.value(f[1], f[1]);
    }
    return out;
}

} // namespace

class TestCallSoundRig : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void callFollowsTheChosenDevices();

private:
    void call();
    void hangUp();
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<CGateway> m_gateway;
    std::unique_ptr<CMainWnd> m_main;
    PhoneRecorder* m_phone = nullptr;
    std::shared_ptr<CPulseConnection> m_connection;
    QList<int> m_modules;
    QByteArrayList m_trace;
};

void TestCallSoundRig::initTestCase()
{
    if (!inDesktopRig())
        QSKIP("needs the rig's sound server");
    m_connection = CPulseConnection::Shared();
    QTRY_VERIFY_WITH_TIMEOUT(m_connection->IsReady() && m_connection->DevicesKnown(), 10000);
}

void TestCallSoundRig::cleanup()
{
    m_main.reset();
    m_gateway.reset();
    m_service.reset();
    QTest::qWait(50);
    for (int m : m_modules)
        UnloadModule(m);
    m_modules.clear();
    m_home.reset();
}

void TestCallSoundRig::call()
{
    const int before = m_phone->callsUp;
    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "2125550100");
    QVERIFY(WaitFor([&] { return m_phone->callsUp == before + 1; }, 5000));
    QVERIFY(m_main->CallUp());
}

void TestCallSoundRig::hangUp()
{
    CMessageWindow::PostMessage(m_main->Handle(), HANGUP_EVENT, 0, static_cast<LPARAM>(HangUpCause::User));
    QVERIFY(WaitFor(
        [&] { return m_main->ConfManager().m_state == CConfManager::NO_CALL && !m_gateway->CallUp(); },
        5000));
}

void TestCallSoundRig::callFollowsTheChosenDevices()
{
    m_home = std::make_unique<TestHome>(true);
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY(m_service->Start());
    const QString dir = m_home->path();
    QVERIFY(WriteFile(dir + "/prompt.wav", ToneWav(1000, 1.0)));
    GatewayConfig g;
    g.folder = dir + "/gateway";
    g.promptFile = dir + "/prompt.wav";
    g.recordFile = dir + "/gateway-heard.wav";
    m_gateway = std::make_unique<CGateway>(m_service->service.get(), g);
    QString error;
    QVERIFY2(m_gateway->Start(&error), qPrintable(error));

    // A headset beside the rig's own devices, chosen for calls.
    const int headset = LoadNullDevice("headset", "Desk_Headset");
    const int headmic = LoadNullDevice("headmic", "Head_Mic", true);
    QVERIFY(headset >= 0 && headmic >= 0);
    m_modules << headmic;
    SoundChoice choice;
    choice.speakerDevice = "headset";
    choice.microphoneDevice = "headmic";
    QVERIFY(choice.Store());
    const auto listed = [&](const QByteArray& name) {
        const auto& s = m_connection->Sinks();
        return std::any_of(s.begin(), s.end(), [&](const auto& d) { return d.name == name; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(listed("headset"), 5000);

    QVERIFY(WriteTestAccount("dana", m_service->service->WebBaseUrl()));
    m_main = std::make_unique<CMainWnd>([this](CMainWnd&) {
        auto phone = std::make_unique<PhoneRecorder>();
        m_phone = phone.get();
        return phone;
    });
    LinphoneSettings s;
    s.folder = dir + "/callengine";
    s.bindAddress = "127.0.0.1";
    s.sipPort = 0;
    s.trace = [this](const QByteArray& text) { m_trace << text; };
    s.soundDevices = SoundDevicesSource(s.trace);
    m_main->SetCallEngineFactory([s] { return std::make_unique<CLinphoneEngine>(s); });
    QCOMPARE(m_main->InitializeConfManager(), 1);
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    QTest::qWait(300);

    // The first call: on the headset, speaker and microphone.
    call();
    QTRY_COMPARE_WITH_TIMEOUT(CallSinks(), QByteArrayList{"headset"}, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(CallSources().contains("headmic"), 3000);
    // The headset is unplugged: the call goes on, its sound on the default.
    QVERIFY(UnloadModule(headset));
    QTRY_COMPARE_WITH_TIMEOUT(CallSinks(), QByteArrayList{"null"}, 3000);
    QTest::qWait(1500);
    QVERIFY(m_main->CallUp());
    QCOMPARE(m_phone->hangUps, 0);
    QVERIFY(m_gateway->CallUp());
    hangUp();

    // A call while it is away: the default, and the trace says why.
    m_trace.clear();
    call();
    QTRY_COMPARE_WITH_TIMEOUT(CallSinks(), QByteArrayList{"null"}, 3000);
    QVERIFY2(m_trace.join().contains("speaker headset is missing"), m_trace.join().constData());
    hangUp();

    // Plugged in again: the next call is on it.
    const int again = LoadNullDevice("headset", "Desk_Headset");
    QVERIFY(again >= 0);
    m_modules << again;
    QTRY_VERIFY_WITH_TIMEOUT(listed("headset"), 5000);
    call();
    QTRY_COMPARE_WITH_TIMEOUT(CallSinks(), QByteArrayList{"headset"}, 3000);
    hangUp();

    // An incoming call takes the choice as it stands when it arrives.
    const int desk = LoadNullDevice("desk", "Desk_Speaker");
    QVERIFY(desk >= 0);
    m_modules << desk;
    QTRY_VERIFY_WITH_TIMEOUT(listed("desk"), 5000);
    choice.speakerDevice = "desk";
    QVERIFY(choice.Store());
    auto* engine = dynamic_cast<CLinphoneEngine*>(m_main->ConfManager().Engine());
    QVERIFY(engine);
    m_gateway->SetClientAddress("1001", "127.0.0.1:" + QByteArray::number(engine->SipPort()) + "/dana");
    QVERIFY(m_service->Ctl({"incoming", "6175550123"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_phone->incoming == 1; }, 5000));
    const int before = m_phone->callsUp;
    CMessageWindow::PostMessage(m_main->Handle(), WM_ACCEPT_CALL);
    QVERIFY(WaitFor([&] { return m_phone->callsUp == before + 1; }, 5000));
    QTRY_COMPARE_WITH_TIMEOUT(CallSinks(), QByteArrayList{"desk"}, 3000);
    hangUp();
}

QTEST_GUILESS_MAIN(TestCallSoundRig)
#include "tst_callsound_rig.moc"
