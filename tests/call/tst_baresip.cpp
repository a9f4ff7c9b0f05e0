// Calls between the controller with its SIP engine and a SIP peer not
// written here (baresip), both ways: the phone calls it through the gateway
// address the service announces, and it calls the phone the way the
// service's calls arrive (INCOMING from its address, answered, then its
// INVITE). Sound goes both ways from the first second, keys arrive as
// telephone events both ways, and a hang-up on either side ends both.
#include "PhoneRecorder.h"
#include "TestHome.h"
#include "call/BaresipPeer.h"
#include "call/LinphoneEngine.h"
#include "messages/SoundChecks.h"
#include "platform/Registry.h"
#include "platform/UserMessages.h"
#include "service/AudioCodec.h"
#include "service/NotificationServer.h"
#include "service/ServiceFixture.h"
#include "session/MainWnd.h"

#include <QtTest>

#include <cmath>

using namespace zelto;
using test::PhoneRecorder;
using test::WaitFor;

namespace {

// Stands between the engine and the conference manager and keeps the keys
// the far end pressed (the manager has no use for them).
class DtmfTap : public IEngineSink {
public:
    explicit DtmfTap(IEngineSink* inner) : m_inner(inner) {}
    QByteArray digits;
    void ConferenceCreated(const std::shared_ptr<IEngineConference>& c) override
    {
        m_inner->ConferenceCreated(c);
    }
    void CallCreated(const std::shared_ptr<IEngineCall>& c) override { m_inner->CallCreated(c); }
    void CallStateChanged(const std::shared_ptr<IEngineCall>& c, EngineCallState s) override
    {
        m_inner->CallStateChanged(c, s);
    }
    void ConferenceStateChanged(const std::shared_ptr<IEngineConference>& c, EngineConfState s) override
    {
        m_inner->ConferenceStateChanged(c, s);
    }
    void AudioChannelAdded(const std::shared_ptr<IEngineConference>& c, bool in) override
    {
        m_inner->AudioChannelAdded(c, in);
    }
    void DtmfReceived(const std::shared_ptr<IEngineCall>& c, char digit) override
    {
        digits += digit;
        m_inner->DtmfReceived(c, digit);
    }

private:
    IEngineSink* m_inner;
};

constexpr int kRate = CAudioCodec::kSampleRate;
constexpr double kPhoneHz = 600;         // what the phone says
constexpr double kPeerHz = 1000;         // what baresip says
constexpr char kNumber[] = "2125550100"; // the number the phone dials

QByteArray ToneFile(double hz, double seconds)
{
    QVector<qint16> samples(static_cast<qsizetype>(seconds * kRate));
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<qint16>(12000 * std::sin(2 * M_PI * hz * double(i) / kRate));
    return CAudioCodec::EncodeWav(samples, CAudioCodec::Format::Pcm16);
}

// The first sample of a 20 ms window that holds the tone at a tenth of the
// power it was sent with; -1 when none does.
qsizetype FirstToneSample(const std::vector<double>& x, double hz)
{
    const double sent = std::pow(12000.0 / 32768 / 2, 2);
    const size_t window = kRate / 50;
    for (size_t from = 0; from + window <= x.size(); from += window)
        if (test::Goertzel(x, hz, kRate, from, window) > sent / 10)
            return qsizetype(from);
    return -1;
}

bool ReadSound(const QString& path, std::vector<double>* out, QString* error)
{
    QVector<qint16> samples;
    if (!CAudioCodec::DecodeFile(path, &samples, error))
        return false;
    out->assign(samples.begin(), samples.end());
    for (double& v : *out)
        v /= 32768.0;
    return true;
}

} // namespace

class TestBaresip : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void callsBothWays_data();
    void callsBothWays();

private:
    void startClient();
    CLinphoneEngine* clientEngine() const
    {
        return dynamic_cast<CLinphoneEngine*>(m_main->ConfManager().Engine());
    }

    std::unique_ptr<test::TestHome> m_home;
    std::unique_ptr<test::ServiceFixture> m_service;
    std::unique_ptr<test::BaresipPeer> m_peer;
    std::unique_ptr<CMainWnd> m_main;
    std::unique_ptr<DtmfTap> m_tap;
    PhoneRecorder* m_phone = nullptr;
};

void TestBaresip::initTestCase()
{
    // Both sides speak and listen through files: no sound server needed,
    // and the engine's client library must not look for one in the home.
    if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
        qputenv("PULSE_SERVER", "unix:/nonexistent");
}

void TestBaresip::init()
{
    m_home = std::make_unique<test::TestHome>(true);
    m_service = std::make_unique<test::ServiceFixture>();
    QVERIFY(m_service->Start());
    const QString dir = m_home->path();
    QVERIFY(test::WriteFile(dir + "/phone-says.wav", ToneFile(kPhoneHz, 30)));
    // Longer than any call here: baresip ends a call when its file ends.
    QVERIFY(test::WriteFile(dir + "/peer-says.wav", ToneFile(kPeerHz, 60)));

    m_peer = std::make_unique<test::BaresipPeer>();
    test::BaresipPeer::Options options;
    options.source = "aufile," + dir + "/peer-says.wav";
    options.user = kNumber;
    QString error;
    // Not skipped: the set-up installs baresip, so its absence is a failure.
    QVERIFY2(m_peer->Start(dir + "/baresip", options, &error), qPrintable(error));
    // The phone's calls go to the gateway the service names: baresip.
    m_service->service->Notify()->SetGatewayAddress(m_peer->Address());
}

void TestBaresip::cleanup()
{
    m_main.reset();
    m_tap.reset();
    m_phone = nullptr;
    if (m_peer && QTest::currentTestFailed())
        qDebug().noquote() << "baresip said:\n" << QString::fromUtf8(m_peer->Log()).right(3000);
    m_peer.reset();
    m_service.reset();
    QTest::qWait(50); // deferred engine stops
    if (qEnvironmentVariableIsSet("KEEP"))
        m_home->dir.setAutoRemove(false), qDebug() << m_home->path();
    m_home.reset();
}

void TestBaresip::startClient()
{
    QVERIFY(test::WriteTestAccount("dana", m_service->service->WebBaseUrl()));
    m_main = std::make_unique<CMainWnd>([this](CMainWnd&) {
        auto phone = std::make_unique<PhoneRecorder>();
        m_phone = phone.get();
        return phone;
    });
    LinphoneSettings s;
    s.folder = m_home->path() + "/callengine";
    s.bindAddress = "127.0.0.1";
    s.sipPort = 0;
    s.useFiles = true;
    s.playFile = m_home->path() + "/phone-says.wav";
    s.recordFile = m_home->path() + "/phone-heard.wav";
    m_main->SetCallEngineFactory([s] { return std::make_unique<CLinphoneEngine>(s); });
    QCOMPARE(m_main->InitializeConfManager(), 1);
    QVERIFY(clientEngine()->SipPort() > 0);
    m_tap = std::make_unique<DtmfTap>(&m_main->ConfManager());
    clientEngine()->SetSink(m_tap.get());
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    QVERIFY(WaitFor([&] { return m_phone->count(WM_MESSAGES_CHANGED) >= 1; }, 10000));
    QTest::qWait(100);
}

void TestBaresip::callsBothWays_data()
{
    QTest::addColumn<bool>("phoneCalls");
    QTest::addColumn<bool>("phoneHangsUp");
    QTest::newRow("phone calls, phone hangs up") << true << true;
    QTest::newRow("phone calls, peer hangs up") << true << false;
    QTest::newRow("peer calls, peer hangs up") << false << false;
    QTest::newRow("peer calls, phone hangs up") << false << true;
}

void TestBaresip::callsBothWays()
{
    QFETCH(bool, phoneCalls);
    QFETCH(bool, phoneHangsUp);
    startClient();
    if (phoneCalls) {
        CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, kNumber);
    } else {
        // Announced from 127.0.0.1, answered by the user, then the INVITE.
        QVERIFY(m_service->Ctl({"incoming", "6175550123"}).startsWith("ok"));
        QVERIFY(WaitFor([&] { return m_phone->count(WM_INCOMING_CALL) == 1; }));
        CMessageWindow::PostMessage(m_main->Handle(), WM_ACCEPT_CALL);
        QVERIFY(WaitFor([&] { return m_main->ConfManager().m_acceptNext == 1; }));
        m_peer->Dial("sip:dana@127.0.0.1:" + QByteArray::number(clientEngine()->SipPort()));
    }
    QVERIFY(WaitFor([&] { return m_phone->count(CALLEST_EVENT) == 1; }, 5000));
    QVERIFY(m_peer->WaitForLog("Call established", 5000));
    if (phoneCalls)
        QCOMPARE(m_main->Gatekeeper(), m_peer->Address());
    QTest::qWait(1000);

    // Keys pressed on the phone reach baresip as telephone events...
    for (char key : QByteArray("42#")) {
        CMessageWindow::PostMessage(m_main->Handle(), WM_SEND_DTMF, static_cast<WPARAM>(key), 1);
        QTest::qWait(250);
        CMessageWindow::PostMessage(m_main->Handle(), WM_SEND_DTMF, 0, 0);
        QVERIFY2(m_peer->WaitForLog(QByteArray("received event: '") + key + "' (end=1)", 3000),
                 qPrintable(QStringLiteral("key %1 did not arrive").arg(key)));
    }
    // ...and keys pressed at baresip reach the phone's engine.
    for (char key : QByteArray("7*")) {
        m_peer->Type(QByteArray(1, key));
        QTest::qWait(300);
    }
    QVERIFY2(WaitFor([&] { return m_tap->digits == "7*"; }, 3000), m_tap->digits.constData());

    // A hang-up on either side ends the call on both.
    if (phoneHangsUp)
        CMessageWindow::PostMessage(m_main->Handle(), HANGUP_EVENT, 0,
                                    static_cast<LPARAM>(HangUpCause::User));
    else
        m_peer->HangUp();
    QVERIFY(WaitFor([&] { return m_main->ConfManager().m_state == CConfManager::NO_CALL; }, 5000));
    QVERIFY(m_peer->WaitForLog("terminated", 5000));
    QVERIFY(!m_main->CallUp());
    if (!phoneHangsUp)
        QVERIFY(WaitFor([&] { return m_phone->count(HANGUP_EVENT) == 1; }, 2000));

    // Sound both ways, from the first second of each recording.
    QTest::qWait(200); // the recordings are closed as the calls end
    std::vector<double> phoneHeard, peerHeard;
    QString error;
    QVERIFY2(ReadSound(m_home->path() + "/phone-heard.wav", &phoneHeard, &error), qPrintable(error));
    QVERIFY2(!m_peer->HeardFile().isEmpty(), "baresip recorded nothing");
    QVERIFY2(ReadSound(m_peer->HeardFile(), &peerHeard, &error), qPrintable(error));
    const auto check = [](const std::vector<double>& heard, double hz, double other, const char* who) {
        const qsizetype first = FirstToneSample(heard, hz);
        const double tone = test::Goertzel(heard, hz, kRate);
        const double wrong = test::Goertzel(heard, other, kRate);
        return QStringLiteral("%1: %2 samples recorded, the tone from sample %3, its power %4 against %5")
            .arg(who)
            .arg(heard.size())
            .arg(first)
            .arg(tone)
            .arg(wrong)
            .toLocal8Bit();
    };
    const QByteArray phoneSays = check(phoneHeard, kPeerHz, kPhoneHz, "the phone heard");
    const QByteArray peerSays = check(peerHeard, kPhoneHz, kPeerHz, "baresip heard");
    const qsizetype phoneFirst = FirstToneSample(phoneHeard, kPeerHz);
    const qsizetype peerFirst = FirstToneSample(peerHeard, kPhoneHz);
    QVERIFY2(phoneFirst >= 0 && phoneFirst < kRate, phoneSays.constData());
    QVERIFY2(peerFirst >= 0 && peerFirst < kRate, peerSays.constData());
    QVERIFY2(test::Goertzel(phoneHeard, kPeerHz, kRate) > 20 * test::Goertzel(phoneHeard, kPhoneHz, kRate),
             phoneSays.constData());
    QVERIFY2(test::Goertzel(peerHeard, kPhoneHz, kRate) > 20 * test::Goertzel(peerHeard, kPeerHz, kRate),
             peerSays.constData());
}

QTEST_GUILESS_MAIN(TestBaresip)
#include "tst_baresip.moc"
