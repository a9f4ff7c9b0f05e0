// Playback from the message list through the rig's sound server: a GSM
// message fetched from the reference service is played with the real
// player, the position bar follows it, stop keeps the place and play goes
// on from there, and at the end the controls return. The null sink is
// recorded from its monitor to hear the message.

#include "phone/GuiWnd.h"

#include "SinkRecorder.h"
#include "TestHome.h"
#include "contacts/PhoneBook.h"
#include "messages/PulseConnection.h"
#include "messages/WavePlayer.h"
#include "phone/MessageListPart.h"
#include "phone/PhoneFakes.h"
#include "phone/SkinSlider.h"
#include "platform/Registry.h"
#include "platform/UserMessages.h"
#include "service/ServiceFixture.h"
#include "session/MainWnd.h"
#include "skin/SkinButton.h"
#include "skin/SkinResources.h"

#include <QScreen>
#include <QtTest>

using namespace zelto;
using test::WaitFor;

namespace {

void Command(CGuiWnd& phone, int command)
{
    CMessageWindow::SendMessage(phone.Handle(), WM_COMMAND, static_cast<WPARAM>(command));
}

} // namespace

class TestMessageListRig : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void playStopResumeToTheEnd();

private:
    std::shared_ptr<CPulseConnection> m_connection;
};

void TestMessageListRig::initTestCase()
{
    if (!test::inDesktopRig())
        QSKIP("needs the rig's sound server");
    test::LoadSkin();
    m_connection = CPulseConnection::Shared();
    QTRY_VERIFY_WITH_TIMEOUT(m_connection->IsReady() && m_connection->Sink().known, 10000);
}

void TestMessageListRig::playStopResumeToTheEnd()
{
    test::TestHome home;
    const QString before = QDir::currentPath();
    test::ServiceFixture service;
    QVERIFY(service.StartWithAccount("dana"));
    test::PhoneParts parts;
    CGuiWnd* phone = nullptr;
    CWavePlayer* player = nullptr;
    auto main = std::make_unique<CMainWnd>([&](CMainWnd& c) -> std::unique_ptr<CMessageWindow> {
        CGuiWnd::Services services = parts.Make();
        auto sound = std::make_unique<CWavePlayer>(m_connection);
        player = sound.get();
        services.sound = std::move(sound);
        auto w = std::make_unique<CGuiWnd>(std::move(services));
        phone = w.get();
        w->Init(c);
        w->ShowStartupCheck();
        return w;
    });
    QVERIFY(WaitFor([&] { return phone->Messages().size() == 1; }, 10000));
    // Two more, one from a caller in the phone book.
    QVERIFY(phone->PhoneBookStore()->Add("Page", "Robin", "(617) 555-0123", "robin@example.com") >= 0);
    const QString wav = service.dir.filePath(QStringLiteral("more.wav"));
    QVERIFY(test::WriteFile(wav, CAudioCodec::EncodeWav(test::Tone(95), CAudioCodec::Format::Gsm610)));
    QVERIFY(service.Ctl({"message", wav, "6175550123"}).startsWith("ok"));
    QVERIFY(service.Ctl({"message", wav, "8005550100"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return phone->Messages().size() == 3; }, 10000));
    Command(*phone, CGuiWnd::kCmdMessages);
    QVERIFY(QTest::qWaitForWindowExposed(phone));
    QCOMPARE(phone->MessageListPart().View().selected, 3);
    // The list as a person sees it (the newest selected, unread in bold).
    QTest::qWait(300);
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, phone->x(), phone->y(), phone->width(), phone->height())
                            .toImage();
    QVERIFY(!shot.isNull());
    const QString artefacts = qEnvironmentVariable("ZELTO_BINARY_DIR") + QStringLiteral("/test-artefacts");
    QDir().mkpath(artefacts);
    QVERIFY(shot.save(artefacts + QStringLiteral("/messagelist-rig.png")));
    // The oldest message is played: to the top of the list.
    QTest::keyClick(phone, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(phone->MessageListPart().View().selected, 1);
    CMessageListPart& list = phone->MessageListPart();
    SkinSlider* bar = phone->PositionBar();

    test::SinkRecorder recorder;
    ZELTO_START_RECORDING(recorder);

    // Play: the bar's range is the message's length in milliseconds (3.2 s
    // of GSM audio), and the bar advances.
    Command(*phone, CGuiWnd::kCmdPlay);
    QVERIFY(list.Playing());
    QCOMPARE(phone->Button(CGuiWnd::kCmdPlay)->ImageSetId(), 1);
    QVERIFY(qAbs(bar->maximum() - 3200) <= 40);
    QVERIFY(phone->IsTimerActive(CGuiWnd::kPlayPositionTimer));
    QVERIFY(WaitFor([&] { return bar->value() > 600; }, 5000));

    // Stop keeps the place; play goes on from it.
    Command(*phone, CGuiWnd::kCmdPlay);
    QVERIFY(!list.Playing());
    QVERIFY(phone->Button(CGuiWnd::kCmdPlay)->ImageSetId() != 1);
    const int stopped = bar->value();
    QVERIFY(stopped > 600 && stopped < bar->maximum());
    QTest::qWait(200);
    QCOMPARE(bar->value(), stopped);
    Command(*phone, CGuiWnd::kCmdPlay);
    QVERIFY(list.Playing());
    QVERIFY(player->GetStatus("position") >= stopped - 20);

    // To the end: the controls return, the bar rests at its end.
    QVERIFY(WaitFor([&] { return !list.Playing(); }, 8000));
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(phone->Button(CGuiWnd::kCmdPlay)->ImageSetId() != 1);
    QVERIFY(!phone->IsTimerActive(CGuiWnd::kPlayPositionTimer));
    QVERIFY(phone->IsTimerActive(CGuiWnd::kIdleTimer));
    // Played once: read.
    QCOMPARE(phone->UnreadCount(), 2);

    recorder.RecordFor(200);
    recorder.Stop();
    // The service's message is a 440 Hz tone.
    QVERIFY(recorder.ToneLevel(440) > 20 * recorder.ToneLevel(1000));
    QVERIFY(recorder.ToneLevel(440) > 1e-5);

    main.reset();
    QDir::setCurrent(before);
}

QTEST_MAIN(TestMessageListRig)
#include "tst_messagelist_rig.moc"
