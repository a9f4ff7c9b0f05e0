// Do not disturb on the phone window: with it on, a call from the reference
// service goes to voice mail at once (the gateway leaves a message) with
// nothing heard on the rig's null sink, nothing shown or brought forward;
// and a timed one ends by itself at its end on the test's clock.
#include "phone/GuiWnd.h"

#include "RigCalls.h"
#include "SinkRecorder.h"
#include "TestHome.h"
#include "base/DoNotDisturb.h"
#include "contacts/CallHistory.h"
#include "phone/PhoneFakes.h"
#include "phone/TrayIcon.h"
#include "platform/Registry.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "session/MainWnd.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QtTest>

#include <cmath>

using namespace zelto;
using test::WaitFor;

namespace {

void Command(CGuiWnd& phone, int command)
{
    CMessageWindow::SendMessage(phone.Handle(), WM_COMMAND, static_cast<WPARAM>(command));
}

QAction* MenuItem(QMenu* menu, int command)
{
    for (QAction* action : menu->actions()) {
        if (action->menu())
            if (QAction* inner = MenuItem(action->menu(), command))
                return inner;
        if (action->data().toInt() == command && !action->menu())
            return action;
    }
    return nullptr;
}

QAction* DndMenuAction(QMenu* tray)
{
    for (QAction* action : tray->actions())
        if (action->menu() && action->text() == QString::fromLatin1(StringText(IDS_DND)))
            return action;
    return nullptr;
}

} // namespace

class TestDoNotDisturbRig : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void callGoesToVoiceMailUnheard();
    void endsByItself_data();
    void endsByItself();
    void trayPictureCarriesTheMark();

private:
    std::unique_ptr<test::TestHome> m_home;
    test::PhoneParts m_parts;
    QDateTime m_now;
};

void TestDoNotDisturbRig::initTestCase()
{
    if (!test::inDesktopRig())
        QSKIP("needs the desktop rig (tools/with-desktop.sh)");
    test::LoadSkin();
}

void TestDoNotDisturbRig::init()
{
    m_home = std::make_unique<test::TestHome>(true);
    m_parts.prompt = test::FakePrompt();
    m_now = QDateTime(QDate(2026, 3, 10), QTime(14, 20));
}

void TestDoNotDisturbRig::cleanup()
{
    CMessageWindow::SetTimeScale(1.0);
    m_home.reset();
}

void TestDoNotDisturbRig::callGoesToVoiceMailUnheard()
{
    test::ServiceFixture service;
    QVERIFY(service.StartWithAccount());
    // Calls ring aloud; the new message that follows is not chimed.
    CRegKey gui;
    QVERIFY(gui.Create(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\2125550147101\\Gui")));
    QVERIFY(gui.SetNumberText(QStringLiteral("CallBeep"), 1));
    QVERIFY(gui.SetNumberText(QStringLiteral("MsgBeep"), 0));
    test::RigGateway farEnd(m_home->path());
    QVERIFY(farEnd.SetVoiceMessage(600, 1));
    QString error;
    QVERIFY2(farEnd.Start(service.service.get(), &error), qPrintable(error));
    CGateway& gateway = *farEnd.gateway;

    // The real controller, window and sound player; a recording tray and
    // notifier, and the test's clock.
    CGuiWnd* phone = nullptr;
    auto main = std::make_unique<CMainWnd>([&](CMainWnd& c) -> std::unique_ptr<CMessageWindow> {
        CGuiWnd::Services services = m_parts.Make();
        services.sound.reset(); // the real player on the rig's sound server
        services.clock = [this] { return m_now; };
        auto w = std::make_unique<CGuiWnd>(std::move(services));
        phone = w.get();
        w->Init(c);
        w->ShowStartupCheck();
        return w;
    });
    QVERIFY(WaitFor([&] { return phone->GetSessionState() == Ready; }, 15000));
    QVERIFY(WaitFor([&] { return main->MessageStore().Count() == phone->Messages().size(); }, 10000));
    QTest::qWait(500);

    // On from the tray's menu, with the window hidden: a ring would show a
    // notification and bring the window forward.
    QAction* item = MenuItem(phone->TrayMenu(), CGuiWnd::kCmdDndUntilOff);
    QVERIFY(item);
    item->trigger();
    QVERIFY(WaitFor([&] { return phone->DoNotDisturb().IsOn(); }));
    QVERIFY(DndMenuAction(phone->TrayMenu())->isChecked());
    QVERIFY(m_parts.tray->pictures.last() & ITrayIcon::kDoNotDisturbMark);
    QVERIFY(m_parts.tray->tip.contains(QStringLiteral("Do not disturb")));
    // The number and "Do not disturb" are wider than the status line: the
    // line keeps the number whole, and the tray says it.
    QCOMPARE(phone->StatusLine(), QByteArray("(212) 555-0147 x101"));
    phone->OnHide();

    const qsizetype messagesBefore = phone->Messages().size();
    test::SinkRecorder recorder;
    ZELTO_START_RECORDING(recorder);
    const auto from = recorder.Here();
    // Until the gateway has left the message: no ring, no sound, nothing
    // shown. (The new message that follows is told as messages always are.)
    bool rang = false;
    bool shown = false;
    QVERIFY(service.Ctl({QStringLiteral("incoming"), QStringLiteral("6175550123")}).startsWith("ok"));
    QVERIFY(WaitFor(
        [&] {
            rang = rang || phone->GetMode() != CGuiWnd::Idle;
            shown = shown || phone->isVisible();
            return gateway.VoiceMessages() == 1;
        },
        10000));
    const auto to = recorder.RecordFor(300);
    recorder.Stop();
    QVERIFY(!rang);
    QVERIFY(!shown);
    QCOMPARE(phone->GetMode(), int(CGuiWnd::Idle));
    QVERIFY2(recorder.PeakRms(from, to) < test::SinkRecorder::kSoundRms,
             qPrintable(QString::number(recorder.PeakRms(from, to))));
    QVERIFY(m_parts.notifier->calls.isEmpty());
    QVERIFY(WaitFor([&] { return phone->Messages().size() > messagesBefore; }, 10000));
    QCOMPARE(gateway.CallsToClients(), 0);
    const CallRecord& call = phone->CallHistory()->Records().front();
    QCOMPARE(call.Outcome, CallOutcome::VoiceMailDoNotDisturb);
    QCOMPARE(call.Number, QByteArray("6175550123"));

    // Off again: the next call rings.
    MenuItem(phone->TrayMenu(), CGuiWnd::kCmdDndOff)->trigger();
    QVERIFY(WaitFor([&] { return !phone->DoNotDisturb().IsOn(); }));
    QVERIFY(!(m_parts.tray->pictures.last() & ITrayIcon::kDoNotDisturbMark));
    phone->OnHide();
    test::SinkRecorder again;
    ZELTO_START_RECORDING(again);
    const auto ringFrom = again.Here();
    QVERIFY(service.Ctl({QStringLiteral("incoming"), QStringLiteral("6175550123")}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return phone->GetMode() == CGuiWnd::Ringing; }));
    QCOMPARE(m_parts.notifier->calls.size(), 1);
    QVERIFY(again.WaitForSound(ringFrom, 3000));
    main.reset();
}

void TestDoNotDisturbRig::endsByItself_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("end");
    QTest::newRow("for one hour") << int(CGuiWnd::kCmdDndOneHour)
                                  << QDateTime(QDate(2026, 3, 10), QTime(14, 20))
                                  << QDateTime(QDate(2026, 3, 10), QTime(15, 20));
    QTest::newRow("until 8:00 tomorrow")
        << int(CGuiWnd::kCmdDndTomorrow) << QDateTime(QDate(2026, 3, 10), QTime(22, 30))
        << QDateTime(QDate(2026, 3, 11), QTime(8, 0));
}

void TestDoNotDisturbRig::endsByItself()
{
    QFETCH(int, command);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, end);
    m_now = now;
    // A short account name, so that the status line has room for it.
    Identity identity;
    identity.Primary = "101";
    identity.DID = "2125550147";
    Preferences prefs;
    MessageItems list;
    CGuiWnd::Services services = m_parts.Make();
    services.clock = [this] { return m_now; };
    CGuiWnd phone(std::move(services));
    phone.Init(nullptr, &prefs, &identity, Ready, &list, nullptr);
    phone.show();
    const QByteArray lineOff = phone.StatusLine();

    Command(phone, command);
    QVERIFY(phone.DoNotDisturb().IsOn());
    QCOMPARE(phone.DoNotDisturb().EndsAt(), end);
    // One timer, to the end, and nothing else to wake for.
    QVERIFY(phone.IsTimerActive(CGuiWnd::kDoNotDisturbTimer));
    QCOMPARE(qint64(phone.TimerPeriod(CGuiWnd::kDoNotDisturbTimer)), now.msecsTo(end));
    QVERIFY(MenuItem(phone.TrayMenu(), command)->isChecked());
    QVERIFY(m_parts.tray->tip.contains(QStringLiteral("Do not disturb until ")));
    QVERIFY(m_parts.tray->pictures.last() & ITrayIcon::kDoNotDisturbMark);
    QCOMPARE(QString::fromLocal8Bit(phone.StatusLine()), QStringLiteral("101 \u00B7 Do not disturb"));

    // The timer fires early (the time scale): it waits on for what is left.
    CMessageWindow::SetTimeScale(1e-6);
    m_now = end.addSecs(-1);
    phone.SetTimer(CGuiWnd::kDoNotDisturbTimer, 1);
    QTest::qWait(50);
    QVERIFY(phone.DoNotDisturb().IsOn());
    QCOMPARE(phone.TimerPeriod(CGuiWnd::kDoNotDisturbTimer), 1000);

    // At its end it ends by itself: status line, tray and menu follow.
    m_now = end;
    QTRY_VERIFY(!phone.IsTimerActive(CGuiWnd::kDoNotDisturbTimer));
    QVERIFY(!phone.DoNotDisturb().IsOn());
    QCOMPARE(phone.StatusLine(), lineOff);
    QVERIFY(!m_parts.tray->tip.contains(QStringLiteral("Do not disturb")));
    QVERIFY(!(m_parts.tray->pictures.last() & ITrayIcon::kDoNotDisturbMark));
    QVERIFY(!DndMenuAction(phone.TrayMenu())->isChecked());
    QVERIFY(!MenuItem(phone.TrayMenu(), command)->isChecked());
    // And so after a restart.
    QVERIFY(!CDoNotDisturb([this] { return m_now.addSecs(-60); }).IsOn());
}

void TestDoNotDisturbRig::trayPictureCarriesTheMark()
{
    // The real tray icon: the marked picture is the picture with a red disc
    // over its lower right corner, the rest unchanged.
    CTrayIcon plain;
    CTrayIcon marked;
    plain.Add(1, 0, 168, QStringLiteral("Zelto Phone"));
    marked.Add(2, 0, 168 | ITrayIcon::kDoNotDisturbMark, QStringLiteral("Zelto Phone"));
    QTRY_VERIFY(plain.Icon() && marked.Icon());
    const QImage a =
        plain.Icon()->icon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage b =
        marked.Icon()->icon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!a.isNull());
    QCOMPARE(b.size(), a.size());
    QCOMPARE(b.pixel(2, 2), a.pixel(2, 2));
    const QColor corner = b.pixelColor(b.width() * 3 / 4, b.height() * 7 / 8);
    QVERIFY2(corner.red() > 150 && corner.green() < 80, qPrintable(corner.name()));
}

QTEST_MAIN(TestDoNotDisturbRig)
#include "tst_donotdisturb_rig.moc"
