// Real calls on loopback: the controller with its SIP engine against the
// service's gateway; the client hears and speaks through WAV files, the
// gateway through its far end's own sound card.
#include "PhoneRecorder.h"
#include "RigCalls.h"
#include "TestHome.h"
#include "call/EngineModule.h"
#include "call/LinphoneEngine.h"
#include "platform/Registry.h"
#include "platform/UserMessages.h"
#include "service/Gateway.h"
#include "service/NotificationServer.h"
#include "service/ServiceFixture.h"
#include "session/MainWnd.h"

#include <QUdpSocket>
#include <QtTest>

#include <QRegularExpression>

#include <cmath>
#include <csignal>

using namespace zelto;
using test::PhoneRecorder;
using test::ToneWav;
using test::WaitFor;

namespace {

// What Goertzel() gives for a whole tone of ToneWav().
constexpr double kToneLevel = 6000.0 * 6000.0;

// The samples and rate of a 16-bit PCM WAV.
bool ReadWav(const QString& path, QVector<qint16>* samples, int* rate)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray b = f.readAll();
    if (b.size() < 12 || !b.startsWith("RIFF"))
        return false;
    qsizetype pos = 12;
    while (pos + 8 <= b.size()) {
        const QByteArray id = b.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(b.constData() + pos + 4);
        if (id == "fmt ")
            *rate = static_cast<int>(qFromLittleEndian<quint32>(b.constData() + pos + 12));
        if (id == "data") {
            const qsizetype n = std::min<qsizetype>(size, b.size() - pos - 8) / 2;
            samples->resize(n);
            for (qsizetype i = 0; i < n; ++i)
                (*samples)[i] = qFromLittleEndian<qint16>(b.constData() + pos + 8 + 2 * i);
            return true;
        }
        pos += 8 + size + (size & 1);
    }
    return false;
}

// Relative power of one frequency (Goertzel).
double Goertzel(const QVector<qint16>& x, int rate, double hz)
{
    const double w = 2 * M_PI * hz / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (qint16 v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (static_cast<double>(x.size()) * x.size());
}

// Relative power of one frequency in [from, to) seconds of a recording.
double ToneIn(const QVector<qint16>& x, int rate, double hz, double from, double to)
{
    const qsizetype a = std::clamp<qsizetype>(static_cast<qsizetype>(from * rate), 0, x.size());
    const qsizetype b = std::clamp<qsizetype>(static_cast<qsizetype>(to * rate), a, x.size());
    return b > a ? Goertzel(x.mid(a, b - a), rate, hz) : 0;
}

} // namespace

class TestCalls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void outgoingCallHearsThePromptThenItsEcho();
    void farEndWithoutAPromptEchoesAtOnce();
    void busyAndUnansweredNumbers();
    void announcedIncomingCallIsAnswered();
    void otherSourcesAreRefused();
    void callSentToVoiceMailLeavesAMessage();
    void busySipPortIsReported();
    void engineOnAFullDiskStillCalls_data();
    void engineOnAFullDiskStillCalls();
    void callToAnIndependentPeer();
    void shutdownInsideANotificationIsDeferred();
    void microphoneMutesInTheEngineOnly();
    void keysDuringACallReachTheGateway();
    void moduleEngineCallsAfterGivingBackItsLoadPages();

private:
    void startClient(bool fromModule = false);
    LinphoneSettings clientSettings() const;
    CLinphoneEngine* clientEngine() const
    {
        return dynamic_cast<CLinphoneEngine*>(m_main->ConfManager().Engine());
    }
    void hangUpAsUser();
    bool hangUpAndReadRecording(QVector<qint16>* heard, int* rate);

    std::unique_ptr<test::TestHome> m_home;
    std::unique_ptr<test::ServiceFixture> m_service;
    std::unique_ptr<CGateway> m_gateway;
    std::unique_ptr<CMainWnd> m_main;
    PhoneRecorder* m_phone = nullptr;
    QString m_clientRecord;
    QString m_clientSays; // the file the client's engine plays as its voice
    GatewayConfig m_gatewayConfig;
};

void TestCalls::initTestCase()
{
    // No sound server here: its client library must not go looking in the
    // home folder.
    if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
        qputenv("PULSE_SERVER", "unix:/nonexistent");
}

void TestCalls::init()
{
    m_home = std::make_unique<test::TestHome>(true);
    m_service = std::make_unique<test::ServiceFixture>();
    QVERIFY(m_service->Start());

    const QString dir = m_home->path();
    QVERIFY(test::WriteFile(dir + "/prompt.wav", ToneWav(1000, 1.5)));
    QVERIFY(test::WriteFile(dir + "/quiet.wav", ToneWav(0, 20)));
    QVERIFY(test::WriteFile(dir + "/voice.wav", ToneWav(600, 20)));
    QVERIFY(test::WriteFile(dir + "/vm.wav",
                            CAudioCodec::EncodeWav(test::Tone(1.0), CAudioCodec::Format::Gsm610)));
    GatewayConfig g;
    g.folder = dir + "/gateway";
    g.promptFile = dir + "/prompt.wav";
    g.recordFile = dir + "/gateway-heard.wav";
    g.voiceMessageFile = dir + "/vm.wav";
    g.clientAnswerTimeoutMs = 8000;
    m_gatewayConfig = g;
    m_gateway = std::make_unique<CGateway>(m_service->service.get(), g);
    QString error;
    QVERIFY2(m_gateway->Start(&error), qPrintable(error));
    m_clientRecord = dir + "/client-heard.wav";
    m_clientSays = "quiet.wav";
}

void TestCalls::cleanup()
{
    m_main.reset();
    m_phone = nullptr;
    m_gateway.reset();
    m_service.reset();
    QTest::qWait(50); // deferred engine stops
    if (qEnvironmentVariableIsSet("KEEP"))
        m_home->dir.setAutoRemove(false), qDebug() << m_home->path();
    m_home.reset();
}

LinphoneSettings TestCalls::clientSettings() const
{
    LinphoneSettings s;
    s.folder = m_home->path() + "/callengine";
    s.bindAddress = "127.0.0.1";
    s.sipPort = 0;
    s.useFiles = true;
    // The far end echoes the client's own tone back on purpose: a canceller
    // would take it out of what the checks listen for.
    s.echoCancellation = false;
    s.playFile = m_home->path() + "/" + m_clientSays;
    s.recordFile = m_clientRecord;
    return s;
}

void TestCalls::startClient(bool fromModule)
{
    QVERIFY(test::WriteTestAccount("dana", m_service->service->WebBaseUrl()));

    m_main = std::make_unique<CMainWnd>([this](CMainWnd&) {
        auto phone = std::make_unique<PhoneRecorder>();
        m_phone = phone.get();
        return phone;
    });
    const LinphoneSettings settings = clientSettings();
    if (fromModule)
        m_main->SetCallEngineFactory([settings] { return LoadLinphoneEngine(settings); });
    else
        m_main->SetCallEngineFactory([settings] { return std::make_unique<CLinphoneEngine>(settings); });
    QCOMPARE(m_main->InitializeConfManager(), 1);
    if (!fromModule)
        QVERIFY(clientEngine()->SipPort() > 0);
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    // Let the log-in's own exchanges finish, so that the next reply is the
    // call's.
    QVERIFY(WaitFor([&] { return m_phone->count(WM_MESSAGES_CHANGED) >= 1; }, 10000));
    QTest::qWait(100);
}

void TestCalls::hangUpAsUser()
{
    CMessageWindow::PostMessage(m_main->Handle(), HANGUP_EVENT, 0, static_cast<LPARAM>(HangUpCause::User));
}

// Hangs up as the user, waits until both sides have ended the call, and
// reads what the client recorded.
bool TestCalls::hangUpAndReadRecording(QVector<qint16>* heard, int* rate)
{
    hangUpAsUser();
    return WaitFor(
               [&] { return m_main->ConfManager().m_state == CConfManager::NO_CALL && !m_gateway->CallUp(); },
               5000) &&
           ReadWav(m_clientRecord, heard, rate);
}

void TestCalls::outgoingCallHearsThePromptThenItsEcho()
{
    // The client says 600 Hz the whole call; the far end's prompt is 1.5 s
    // of 1 kHz.
    m_clientSays = "voice.wav";
    startClient();
    const auto talk = [&](int ms, QVector<qint16>* clientHeard, int* clientRate, QVector<qint16>* farHeard,
                          int* farRate) {
        const int before = m_phone->count(CALLEST_EVENT);
        CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "2125550100");
        QVERIFY(WaitFor([&] { return m_phone->count(CALLEST_EVENT) == before + 1; }, 5000));
        QVERIFY(m_main->CallUp());
        QTest::qWait(ms);
        QVERIFY(hangUpAndReadRecording(clientHeard, clientRate));
        QVERIFY(ReadWav(m_home->path() + "/gateway-heard.wav", farHeard, farRate));
    };
    QVector<qint16> heard, farHeard;
    int rate = 0, farRate = 0;
    talk(4000, &heard, &rate, &farHeard, &farRate);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_main->Gatekeeper(), m_gateway->Address());
    QCOMPARE(m_gateway->AnsweredCalls(), 1);
    QCOMPARE(m_phone->count(HANGUP_EVENT), 0); // the phone window shows the user's own hang-up itself
    // The text is returned by value: it must outlive the check that prints it.
    const auto show = [](double a, double b) {
        return QStringLiteral("%1 against %2").arg(a).arg(b).toLocal8Bit();
    };

    // The prompt first, without the caller's own voice.
    QVERIFY2(heard.size() > 3 * rate, "less than 3 s recorded");
    const double prompt = ToneIn(heard, rate, 1000, 0.2, 1.2);
    const double early = ToneIn(heard, rate, 600, 0.2, 1.2);
    QVERIFY2(prompt > 100 * early, show(prompt, early).constData());
    // Then the caller's voice back, and the prompt not again.
    const double end = heard.size() / double(rate) - 0.1;
    const double echo = ToneIn(heard, rate, 600, 2.5, end);
    const double late = ToneIn(heard, rate, 1000, 2.5, end);
    QVERIFY2(echo > 100 * late, show(echo, late).constData());
    QVERIFY2(echo > kToneLevel / 10, show(echo, kToneLevel).constData()); // about as loud as sent
    // The echo follows the prompt closely: from the prompt's last 50 ms to
    // the echo's first.
    const double step = 0.05;
    double promptEnd = 0, echoStart = 0;
    for (double t = 0; t + step < end; t += step) {
        const double k = ToneIn(heard, rate, 1000, t, t + step);
        const double s = ToneIn(heard, rate, 600, t, t + step);
        if (k > prompt / 4)
            promptEnd = t + step;
        if (!echoStart && s > echo / 4)
            echoStart = t;
    }
    QVERIFY2(promptEnd > 1.3 && promptEnd < 1.9, qPrintable(QString::number(promptEnd)));
    QVERIFY2(echoStart >= promptEnd && echoStart < promptEnd + 0.8,
             qPrintable(QStringLiteral("prompt ends %1 s, echo starts %2 s").arg(promptEnd).arg(echoStart)));

    // The far end's recording holds what the client said, not its own voice.
    QVERIFY2(farHeard.size() > 3 * farRate, "the far end recorded less than 3 s");
    const double said = ToneIn(farHeard, farRate, 600, 0.5, farHeard.size() / double(farRate));
    const double own = ToneIn(farHeard, farRate, 1000, 0.5, farHeard.size() / double(farRate));
    QVERIFY2(said > 100 * own, show(said, own).constData());

    // The next call starts over: the prompt again, a recording of its own.
    talk(1200, &heard, &rate, &farHeard, &farRate);
    if (QTest::currentTestFailed())
        return;
    const double again = ToneIn(heard, rate, 1000, 0.2, 1.0);
    QVERIFY2(again > kToneLevel / 10, show(again, kToneLevel).constData());
    QVERIFY2(again > 100 * ToneIn(heard, rate, 600, 0.2, 1.0), "an echo during the prompt");
    QVERIFY2(farHeard.size() < 2.5 * farRate, "the far end's recording holds the earlier call");
}

void TestCalls::farEndWithoutAPromptEchoesAtOnce()
{
    // A prompt that is not sound: the gateway still starts, and its far end
    // only echoes.
    m_gateway.reset();
    QVERIFY(test::WriteFile(m_gatewayConfig.promptFile, "not a sound file"));
    m_gateway = std::make_unique<CGateway>(m_service->service.get(), m_gatewayConfig);
    QString error;
    QVERIFY2(m_gateway->Start(&error), qPrintable(error));
    m_clientSays = "voice.wav";
    startClient();
    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "2125550100");
    QVERIFY(WaitFor([&] { return m_phone->count(CALLEST_EVENT) == 1; }, 5000));
    QTest::qWait(2000);
    QVector<qint16> heard;
    int rate = 0;
    QVERIFY(hangUpAndReadRecording(&heard, &rate));
    const double end = heard.size() / double(rate) - 0.1;
    QVERIFY2(end > 1.5, "less than 1.6 s recorded");
    const double echo = ToneIn(heard, rate, 600, 0.8, end);
    QVERIFY2(echo > kToneLevel / 10, qPrintable(QString::number(echo)));
    QVERIFY2(echo > 100 * ToneIn(heard, rate, 1000, 0.8, end), "not the caller's voice");
}

void TestCalls::busyAndUnansweredNumbers()
{
    startClient();
    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "2125550111");
    QVERIFY(WaitFor([&] { return m_phone->count(WM_CALL_REJECTED) == 1; }, 5000));
    QCOMPARE(m_main->ConfManager().m_state, int(CConfManager::NO_CALL));
    QCOMPARE(m_gateway->RefusedCalls(), 1);
    // The gateway said busy, and its status came up from the engine.
    QCOMPARE(m_main->ConfManager().LastRefusalStatus(), 486);
    QVERIFY(!m_main->ConfManager().LastRefusalPhrase().isEmpty());

    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "2125550122");
    QVERIFY(WaitFor([&] { return m_main->ConfManager().m_state == CConfManager::CALL_RING; }, 5000));
    QTest::qWait(500);
    QCOMPARE(m_main->ConfManager().m_state, int(CConfManager::CALL_RING));
    hangUpAsUser();
    QVERIFY(WaitFor([&] { return m_main->ConfManager().m_state == CConfManager::NO_CALL; }, 5000));
    QCOMPARE(m_phone->count(CALLEST_EVENT), 0);
    QCOMPARE(m_phone->count(WM_CALL_REJECTED), 1);
    // The line is free again.
    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "2125550100");
    QVERIFY(WaitFor([&] { return m_phone->count(CALLEST_EVENT) == 1; }, 5000));
}

void TestCalls::announcedIncomingCallIsAnswered()
{
    startClient();
    m_gateway->SetClientAddress("1001",
                                "127.0.0.1:" + QByteArray::number(clientEngine()->SipPort()) + "/dana");
    QVERIFY(m_service->Ctl({"incoming", "6175550123"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_phone->count(WM_INCOMING_CALL) == 1; }));
    CMessageWindow::PostMessage(m_main->Handle(), WM_ACCEPT_CALL);
    QVERIFY(WaitFor([&] { return m_phone->count(CALLEST_EVENT) == 1; }, 5000));
    QCOMPARE(m_gateway->CallsToClients(), 1);
    QVERIFY(m_main->CallUp());
    QTest::qWait(300);
    // The far end hangs up.
    m_gateway->HangUp();
    QVERIFY(WaitFor([&] { return m_phone->count(HANGUP_EVENT) == 1; }, 5000));
    QVERIFY(!m_main->CallUp());
    QCOMPARE(m_main->ConfManager().m_state, int(CConfManager::NO_CALL));
    QCOMPARE(m_main->Pending(), PendingEndCall);
}

namespace {

// A SIP peer on another loopback address that calls the client uninvited.
class Stranger : public IEngineSink {
public:
    QList<EngineCallState> states;
    bool connected = false;
    void ConferenceCreated(const std::shared_ptr<IEngineConference>&) override { connected = true; }
    void CallCreated(const std::shared_ptr<IEngineCall>&) override {}
    void CallStateChanged(const std::shared_ptr<IEngineCall>&, EngineCallState s) override { states << s; }
    void ConferenceStateChanged(const std::shared_ptr<IEngineConference>&, EngineConfState) override {}
    void AudioChannelAdded(const std::shared_ptr<IEngineConference>&, bool) override {}
};

} // namespace

void TestCalls::otherSourcesAreRefused()
{
    startClient();
    LinphoneSettings s = clientSettings();
    s.folder = m_home->path() + "/stranger";
    s.bindAddress = "127.0.0.2";
    s.recordFile = m_home->path() + "/stranger-heard.wav";
    CLinphoneEngine engine(s);
    Stranger stranger;
    engine.SetSink(&stranger);
    engine.SetProperty(kPropUserName, "stranger");
    QCOMPARE(engine.Initialize(), kEngineOk);
    const QByteArray client = "127.0.0.1:" + QByteArray::number(clientEngine()->SipPort()) + "/dana";

    // Nothing announced.
    std::shared_ptr<IEngineCall> call;
    QCOMPARE(engine.CreateCall(client, &call), kEngineOk);
    QVERIFY(WaitFor([&] { return stranger.states.contains(EngineCallState::Rejected); }, 5000));
    // A call announced from 127.0.0.1 does not let 127.0.0.2 in either.
    m_main->ConfManager().AcceptNextCall("127.0.0.1");
    stranger.states.clear();
    QCOMPARE(engine.CreateCall(client, &call), kEngineOk);
    QVERIFY(WaitFor([&] { return stranger.states.contains(EngineCallState::Rejected); }, 5000));
    QVERIFY(!stranger.connected);
    QCOMPARE(m_main->ConfManager().m_state, int(CConfManager::NO_CALL));
    QCOMPARE(m_main->ConfManager().m_acceptNext, 1); // still waiting for the announced one
    QCOMPARE(m_phone->count(CALLEST_EVENT) + m_phone->count(WM_CALL_REJECTED) + m_phone->count(HANGUP_EVENT),
             0);
    engine.SetSink(nullptr);
}

void TestCalls::microphoneMutesInTheEngineOnly()
{
    startClient();
    CLinphoneEngine* engine = clientEngine();
    QVERIFY(engine);
    QVERIFY(!engine->MicrophoneMuted());
    engine->SetMicrophoneMuted(true);
    QVERIFY(engine->MicrophoneMuted());
    engine->SetMicrophoneMuted(false);
    QVERIFY(!engine->MicrophoneMuted());
}

void TestCalls::keysDuringACallReachTheGateway()
{
    startClient();
    QCOMPARE(m_service->Ctl({"calls"}), QStringLiteral("ok: no calls yet"));
    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "2125550100");
    QVERIFY(WaitFor([&] { return m_phone->count(CALLEST_EVENT) == 1; }, 5000));
    QVERIFY(WaitFor([&] { return m_service->Ctl({"calls"}).contains("ended=up"); }, 5000));
    // Each key: the microphone is muted while its tone plays, the key goes
    // to the far end as a telephone event.
    for (char key : QByteArray("42#")) {
        CMessageWindow::PostMessage(m_main->Handle(), WM_SEND_DTMF, static_cast<WPARAM>(key), 1);
        QVERIFY(WaitFor([&] { return clientEngine()->MicrophoneMuted(); }));
        CMessageWindow::PostMessage(m_main->Handle(), WM_SEND_DTMF, 0, 0);
        QVERIFY(WaitFor([&] { return !clientEngine()->MicrophoneMuted(); }));
        QTest::qWait(300); // one event at a time, as keys are pressed
    }
    QVERIFY(WaitFor([&] { return m_service->Ctl({"calls"}).contains("digits=42#"); }, 5000));
    hangUpAsUser();
    QVERIFY(WaitFor(
        [&] { return m_main->ConfManager().m_state == CConfManager::NO_CALL && !m_gateway->CallUp(); },
        5000));
    // The busy number, for the list's other ending.
    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "2125550111");
    QVERIFY(WaitFor([&] { return m_phone->count(WM_CALL_REJECTED) == 1; }, 5000));
    const QStringList lines = m_service->Ctl({"calls"}).split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith("ok: outgoing number=2125550100 answered=yes duration="),
             qPrintable(lines[0]));
    QVERIFY2(lines[0].endsWith(" digits=42# ended=client hung up"), qPrintable(lines[0]));
    QCOMPARE(lines[1],
             QStringLiteral("outgoing number=2125550111 answered=no duration=0.0 digits= ended=busy"));
}

void TestCalls::callSentToVoiceMailLeavesAMessage()
{
    startClient();
    const int before = m_main->MessageStore().Count();
    QVERIFY(m_service->Ctl({"incoming", "6175550123"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_phone->count(WM_INCOMING_CALL) == 1; }));
    CMessageWindow::PostMessage(m_main->Handle(), WM_TAKE_MESSAGE);
    QVERIFY(WaitFor([&] { return m_main->MessageStore().Count() == before + 1; }, 10000));
    QCOMPARE(m_gateway->VoiceMessages(), 1);
    QCOMPARE(m_gateway->CallsToClients(), 0);
    QCOMPARE(m_main->MessageStore().Messages().last().callerId, QByteArray("6175550123"));
}

void TestCalls::busySipPortIsReported()
{
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::LocalHost, 0));
    LinphoneSettings s = clientSettings();
    s.sipPort = holder.localPort();
    CLinphoneEngine engine(s);
    QCOMPARE(engine.Initialize(), kEngineFail);
    QVERIFY2(engine.LastError().contains("in use"), engine.LastError().constData());
}

// The engine keeps nothing on disk that a call needs: with its folder on a
// full file system it starts, and calls go both ways; its settings file is
// whole again at the first start with room.
void TestCalls::engineOnAFullDiskStillCalls_data()
{
    QTest::addColumn<bool>("ranBefore"); // the engine wrote its settings before the disk filled
    QTest::newRow("first start") << false;
    QTest::newRow("started before") << true;
}

void TestCalls::engineOnAFullDiskStillCalls()
{
    QFETCH(bool, ranBefore);
    const QString folder = clientSettings().folder;
    QVERIFY(QDir().mkpath(folder));
    if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tmpfs", folder}) != 0)
        QSKIP("a tmpfs cannot be mounted here (not root)");
    // Lazily: the engine's libraries may keep the folder open a while.
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {"-l", folder}); });
    const QString settingsFile = folder + QStringLiteral("/engine.rc");
    if (ranBefore) {
        CLinphoneEngine engine(clientSettings());
        QCOMPARE(engine.Initialize(), kEngineOk);
        engine.Shutdown();
        QVERIFY(QFileInfo(settingsFile).size() > 0);
    }
    QFile filler(folder + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) {
    }
    filler.close();

    startClient();
    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "2125550100");
    QVERIFY(WaitFor([&] { return m_phone->count(CALLEST_EVENT) == 1; }, 5000));
    hangUpAsUser();
    QVERIFY(WaitFor([&] { return m_main->ConfManager().m_state == CConfManager::NO_CALL; }, 5000));
    m_gateway->SetClientAddress("1001",
                                "127.0.0.1:" + QByteArray::number(clientEngine()->SipPort()) + "/dana");
    QVERIFY(m_service->Ctl({"incoming", "6175550123"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_phone->count(WM_INCOMING_CALL) == 1; }));
    CMessageWindow::PostMessage(m_main->Handle(), WM_ACCEPT_CALL);
    QVERIFY(WaitFor([&] { return m_phone->count(CALLEST_EVENT) == 2; }, 8000));
    hangUpAsUser();
    QVERIFY(WaitFor([&] { return m_main->ConfManager().m_state == CConfManager::NO_CALL; }, 5000));

    // Room again: the next start writes the settings whole.
    m_main.reset();
    QVERIFY(filler.remove());
    CLinphoneEngine engine(clientSettings());
    QCOMPARE(engine.Initialize(), kEngineOk);
    engine.Shutdown();
    QFile settings(settingsFile);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(settings.readAll().contains("bind_address=127.0.0.1"));
}

void TestCalls::callToAnIndependentPeer()
{
    // SIPp's built-in answering scenario stands in for the gateway: one
    // call, answered, ended by our BYE.
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
    const quint16 port = probe.localPort();
    probe.close();
    QProcess sipp;
    sipp.setProcessChannelMode(QProcess::MergedChannels);
    sipp.start("sipp", {"-sn", "uas", "-i", "127.0.0.1", "-p", QString::number(port), "-m", "1", "-nostdin",
                        "-timeout", "20s"});
    if (!sipp.waitForStarted(3000))
        QSKIP("sip-tester (sipp) is not installed");
    QTest::qWait(300);

    startClient();
    QCOMPARE(m_main->ConfManager().Call("127.0.0.1:" + QByteArray::number(port), "100"), 0);
    QVERIFY(WaitFor([&] { return m_phone->count(CALLEST_EVENT) == 1; }, 5000));
    QTest::qWait(300);
    hangUpAsUser();
    QVERIFY(WaitFor([&] { return m_main->ConfManager().m_state == CConfManager::NO_CALL; }, 5000));
    // SIPp ends by itself once its one call is over; 0 means every step of
    // its scenario went as expected.
    QVERIFY(WaitFor([&] { return sipp.state() == QProcess::NotRunning; }, 10000));
    QCOMPARE(sipp.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sipp.exitCode(), 0);
}

namespace {

// Ends its engine from inside the engine's own notification, as the
// conference manager's Uninitialize may.
class Quitter : public IEngineSink {
public:
    CLinphoneEngine* engine = nullptr;
    bool quit = false;
    void ConferenceCreated(const std::shared_ptr<IEngineConference>&) override {}
    void CallCreated(const std::shared_ptr<IEngineCall>&) override {}
    void CallStateChanged(const std::shared_ptr<IEngineCall>&, EngineCallState s) override
    {
        if (s == EngineCallState::Rejected && !quit) {
            quit = true;
            engine->Shutdown();
        }
    }
    void ConferenceStateChanged(const std::shared_ptr<IEngineConference>&, EngineConfState) override {}
    void AudioChannelAdded(const std::shared_ptr<IEngineConference>&, bool) override {}
};

} // namespace

void TestCalls::shutdownInsideANotificationIsDeferred()
{
    LinphoneSettings s = clientSettings();
    auto engine = std::make_unique<CLinphoneEngine>(s);
    Quitter quitter;
    quitter.engine = engine.get();
    engine->SetSink(&quitter);
    QCOMPARE(engine->Initialize(), kEngineOk);
    std::shared_ptr<IEngineCall> call;
    QCOMPARE(engine->CreateCall(m_gateway->Address() + "/2125550111", &call), kEngineOk); // the busy number
    QVERIFY(WaitFor([&] { return quitter.quit; }, 5000));
    QCOMPARE(engine->SipPort(), 0); // stopped
    engine.reset();
    // The event loop (and the gateway's engine) still run.
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(200);
    QVERIFY(clock.elapsed() < 2000);
    QCOMPARE(m_gateway->RefusedCalls(), 1);
}

void TestCalls::moduleEngineCallsAfterGivingBackItsLoadPages()
{
    // The program's way: the engine from its module, then the pages its
    // loading and start read handed back; calls go on as before.
    m_clientSays = "voice.wav";
    // A folder an older copy left open to others is made private.
    const QString folder = clientSettings().folder;
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther | QFileDevice::ReadGroup));
    startClient(true);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(folder) & others, QFileDevice::Permissions());
    QVERIFY(ReleaseEngineLoadPages() > 0);
    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "2125550100");
    QVERIFY(WaitFor([&] { return m_phone->count(CALLEST_EVENT) == 1; }, 5000));
    QVERIFY(WaitFor([&] { return m_gateway->CallUp(); }, 5000));
    QTest::qWait(1000);
    QVector<qint16> heard;
    int rate = 0;
    QVERIFY(hangUpAndReadRecording(&heard, &rate));
    QVERIFY2(heard.size() > rate / 2, "less than half a second recorded");
}

QTEST_GUILESS_MAIN(TestCalls)
#include "tst_calls.moc"
