#include "phone/GuiWnd.h"

#include "SinkRecorder.h"
#include "TestHome.h"
#include "contacts/PhoneBook.h"
#include "phone/LcdMarkup.h"
#include "phone/NoticeServer.h"
#include "phone/PhoneFakes.h"
#include "phone/PhoneRig.h"
#include "phone/TrayIcon.h"
#include "platform/Registry.h"
#include "service/ServiceFixture.h"
#include "session/MainWnd.h"

#include <QDBusConnection>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QtTest>

using namespace zelto;
using test::WaitFor;

// The phone window as a real X window on the desktop rig (Xvfb with a tray
// host): where it appears, its rounded shape, the tray icon and its menu,
// and the screen after logging in to the reference service. A screenshot is
// kept in build/test-artefacts/phone-rig.png.
class TestGuiWndRig : public QObject {
    Q_OBJECT
private slots:
    void realWindowShapeTrayAndLogin();
    void desktopNotificationOverTheSessionBus();
    void chimeOnANewMessageFromTheService();
    void incomingCallShowsTheNameFromThePhoneBook();
    void callAnnouncedRightAfterStartRings();
};

// The real controller and phone window on the rig's services, as the
// program starts them.
std::unique_ptr<CMainWnd> StartPhone(test::FakePrompt& prompt, CGuiWnd*& phone, bool afterPaint = false)
{
    return std::make_unique<CMainWnd>(test::RealPhone(
        prompt, phone, afterPaint ? test::RealStart::EngineAfterPaint : test::RealStart::NoEngine));
}

void TestGuiWndRig::realWindowShapeTrayAndLogin()
{
    if (!test::inDesktopRig())
        QSKIP("needs the desktop rig (tools/with-desktop.sh)");
    test::PhoneRig rig(true);
    QVERIFY(rig.Start());
    QVERIFY(rig.SetGui(QStringLiteral("XPos"), 100));
    QVERIFY(rig.SetGui(QStringLiteral("YPos"), 120));

    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage before = screen->grabWindow(0, 100, 120, 500, 300).toImage();

    test::FakePrompt prompt;
    CGuiWnd* phone = nullptr;
    auto main = StartPhone(prompt, phone);
    QVERIFY(QTest::qWaitForWindowExposed(phone));
    QCOMPARE(phone->pos(), QPoint(100, 120));

    // Logged in: the screen says so.
    auto screenText = [&] {
        QByteArray all;
        for (int slot = 1; slot <= CLcdScreen::kSlotCount; ++slot)
            all += LcdMarkup::StripTags(phone->Lcd().Line(slot).text) + ' ';
        return all.simplified();
    };
    QVERIFY(WaitFor([&] { return screenText().contains("standing by"); }, 15000));
    QTest::qWait(300); // let the X server show the last paint

    // The shape: the corners outside the rounded region show what was there
    // before; the face shows the skin.
    const QImage after = screen->grabWindow(0, 100, 120, 500, 300).toImage();
    for (const QPoint corner : {QPoint(0, 0), QPoint(499, 0), QPoint(0, 299), QPoint(499, 299), QPoint(2, 1)})
        QCOMPARE(after.pixel(corner), before.pixel(corner));
    const QImage surface = phone->Surface();
    for (const QPoint inside : {QPoint(250, 150), QPoint(12, 5), QPoint(400, 280), QPoint(20, 100)})
        QCOMPARE(after.pixel(inside), surface.pixel(inside));

    // The screenshot artefact.
    const QString artefacts = qEnvironmentVariable("ZELTO_BINARY_DIR") + QStringLiteral("/test-artefacts");
    QDir().mkpath(artefacts);
    QVERIFY(after.save(artefacts + QStringLiteral("/phone-rig.png")));

    // The tray icon docks with the host and opens menu 128 on a right click.
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    auto* tray = dynamic_cast<CTrayIcon*>(phone->Tray());
    QVERIFY(tray && tray->Icon());
    QVERIFY(WaitFor([&] { return !tray->Icon()->geometry().isEmpty(); }, 5000));
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is missing");
    const QPoint centre = tray->Icon()->geometry().center();
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                       QStringLiteral("click"), QStringLiteral("3")});
    QVERIFY(WaitFor([&] { return phone->TrayMenu()->isVisible(); }, 5000));
    QCOMPARE(phone->TrayMenu()->actions().first()->text(), QStringLiteral("Show Zelto Phone"));
    phone->TrayMenu()->hide();

    // A double click on the icon brings the hidden window back.
    phone->OnHide();
    QVERIFY(!phone->isVisible());
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                       QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                       QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    QVERIFY(WaitFor([&] { return phone->isVisible(); }, 5000));
    main.reset();
}

void TestGuiWndRig::desktopNotificationOverTheSessionBus()
{
    if (!test::inDesktopRig())
        QSKIP("needs the desktop rig (tools/with-desktop.sh)");
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.isConnected());
    test::NoticeServer server(41);
    QVERIFY(server.Register());
    CDesktopNotifier notifier;
    notifier.Notify(QStringLiteral("Incoming call"), QStringLiteral("From <b>Dana</b> & co"));
    QVERIFY(WaitFor([&] { return server.summaries.size() == 1; }));
    // The body is plain text: markup in a name is shown, not obeyed.
    QCOMPARE(server.apps[0] + " | " + server.summaries[0] + " | " + server.bodies[0],
             QStringLiteral("Zelto Phone | Incoming call | From &lt;b&gt;Dana&lt;/b&gt; &amp; co"));
    QTest::qWait(50); // the reply with the id
    notifier.Notify(QStringLiteral("New voice message"), QString());
    QVERIFY(WaitFor([&] { return server.summaries.size() == 2; }));
    QCOMPARE(server.replaces.last(), 41u); // a newer one replaces the last
}

void TestGuiWndRig::incomingCallShowsTheNameFromThePhoneBook()
{
    if (!test::inDesktopRig())
        QSKIP("needs the desktop rig (tools/with-desktop.sh)");
    test::PhoneRig rig;
    // The book as a user left it, written by hand with CRLF line ends.
    QVERIFY(QDir(rig.home.path()).mkpath(QStringLiteral("msg")));
    QFile file(rig.home.filePath(QStringLiteral("msg/ZeltoPhoneBook.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("LastName,FirstName,PhoneNumber,EmailAddress\r\nØster,Zoë,1 (617) 555-0123,zoe@x\r\n");
    file.close();
    QVERIFY(rig.Start());

    test::FakePrompt prompt;
    CGuiWnd* phone = nullptr;
    auto main = StartPhone(prompt, phone);
    QVERIFY(QTest::qWaitForWindowExposed(phone));
    QCOMPARE(phone->PhoneBookStore()->Count(), 1);
    QVERIFY(WaitFor([&] { return phone->GetSessionState() == Ready; }, 15000));

    // The service announces a call from the stored number, written bare.
    QVERIFY(rig.service.Ctl({QStringLiteral("incoming"), QStringLiteral("6175550123")})
                .startsWith(QStringLiteral("ok")));
    QVERIFY(WaitFor([&] { return phone->GetMode() == CGuiWnd::Ringing; }, 5000));
    QByteArray all;
    for (int slot = 1; slot <= CLcdScreen::kSlotCount; ++slot)
        all += LcdMarkup::StripTags(phone->Lcd().Line(slot).text) + ' ';
    QVERIFY2(all.contains("Zoë Øster"), all.constData());
    main.reset();
}

void TestGuiWndRig::callAnnouncedRightAfterStartRings()
{
    if (!test::inDesktopRig())
        QSKIP("needs the desktop rig (tools/with-desktop.sh)");
    test::PhoneRig rig;
    QVERIFY(rig.Start());
    QVERIFY(rig.SetGui(QStringLiteral("CallBeep"), 1));
    test::SinkRecorder recorder;
    ZELTO_START_RECORDING(recorder);

    // The program's start: the engine and the sound server come after the
    // first paint; the call is announced the moment the session is up.
    test::FakePrompt prompt;
    CGuiWnd* phone = nullptr;
    auto main = StartPhone(prompt, phone, true);
    QVERIFY(WaitFor([&] { return phone->GetSessionState() == Ready; }, 15000));
    QVERIFY(rig.service.Ctl({QStringLiteral("incoming"), QStringLiteral("6175550123")})
                .startsWith(QStringLiteral("ok")));
    QVERIFY(WaitFor([&] { return phone->GetMode() == CGuiWnd::Ringing; }, 5000));
    // The engine is up for the answer, and the ring is heard.
    QVERIFY(WaitFor([&] { return main->ConfManager().m_initialized; }, 10000));
    QVERIFY(prompt.messages.isEmpty());
    recorder.RecordFor(1500);
    recorder.Stop();
    const double power = recorder.Rms() * recorder.Rms();
    QVERIFY2(power > 1e-4, qPrintable(QString::number(power)));
    QCOMPARE(phone->GetMode(), int(CGuiWnd::Ringing));
    main.reset();
}

QTEST_MAIN(TestGuiWndRig)

void TestGuiWndRig::chimeOnANewMessageFromTheService()
{
    if (!test::inDesktopRig())
        QSKIP("needs the desktop rig (tools/with-desktop.sh)");
    test::PhoneRig rig;
    QVERIFY(rig.Start());
    QVERIFY(rig.SetGui(QStringLiteral("MsgBeep"), 1));

    // The window with its real player (the default).
    test::FakePrompt prompt;
    CGuiWnd* phone = nullptr;
    auto main = StartPhone(prompt, phone);
    QVERIFY(WaitFor([&] { return phone->GetSessionState() == Ready; }, 15000));
    QVERIFY(WaitFor([&] { return main->MessageStore().Count() == phone->Messages().size(); }, 10000));
    QTest::qWait(2000); // any chime of the messages fetched at login is over

    // A message left now: the chime is heard on the null sink.
    test::SinkRecorder recorder;
    ZELTO_START_RECORDING(recorder);
    const qsizetype before = phone->Messages().size();
    QByteArray wave = "RIFF" + QByteArray("\x2c\x1f\0\0", 4) + "WAVEfmt " +
                      QByteArray("\x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0", 20) + "data" +
                      QByteArray("\x00\x1f\0\0", 4) + QByteArray(0x1f00, char(0x80));
    QFile file(rig.home.filePath(QStringLiteral("left.wav")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(wave);
    file.close();
    QVERIFY(rig.service.Ctl({QStringLiteral("message"), file.fileName(), QStringLiteral("6175550123")})
                .startsWith("ok"));
    QVERIFY(WaitFor([&] { return phone->Messages().size() > before; }, 10000));
    recorder.RecordFor(1800);
    recorder.Stop();
    // Both notes of the chime, well above a frequency it does not hold.
    const double e6 = recorder.ToneLevel(1318.5), c6 = recorder.ToneLevel(1046.5);
    const double none = recorder.ToneLevel(1800);
    QVERIFY2(e6 > 20 * none && c6 > 20 * none,
             qPrintable(QStringLiteral("%1 %2 %3").arg(e6).arg(c6).arg(none)));
    main.reset();
}

#include "tst_guiwnd_rig.moc"
