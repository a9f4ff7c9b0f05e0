// A person's day of calls on the desktop rig: the real controller, window,
// call engine and sound against the reference service and its gateway on
// loopback, one call after another as a table. After each call: what the
// history recorded, the missed calls on the idle screen and in the tray's
// tip, and the desktop notice (only while the window is out of view, with
// "Call back" that calls). Then a restart keeps it all; opening the list
// counts the missed calls as seen, and calling back from it reaches the
// gateway with the caller's number.
#include "phone/GuiWnd.h"

#include "RigCalls.h"
#include "TestHome.h"
#include "contacts/CallHistory.h"
#include "phone/DialingPart.h"
#include "phone/LcdMarkup.h"
#include "phone/MessageListPart.h"
#include "phone/NoticeServer.h"
#include "phone/PhoneFakes.h"
#include "phone/PhoneRig.h"
#include "phone/RecentCallsPart.h"
#include "platform/UserMessages.h"
#include "session/MainWnd.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtTest>

#include <cmath>

using namespace zelto;
using test::WaitFor;

// One slot holds the whole day because the calls build on each other: the history, the missed
// count and the voice messages of earlier rows are what later rows and the restart check against.
class TestRecentCallsRig : public QObject {
    Q_OBJECT
private slots:
    void aDayOfCalls();
};

void TestRecentCallsRig::aDayOfCalls()
{
    // Asked before the rig or a window is built, so without the desktop the test skips with
    // nothing started.
    if (!test::inDesktopRig())
        QSKIP("needs the desktop rig (tools/with-desktop.sh)");
    test::PhoneRig rig;
    CMessageWindow::SetTimeScale(1.0);

    // The service lets an announced call ring 3 s.
    rig.service.config.userResponseTimeoutSec = 3;
    // The ring time above is set before this, so the service already has it for the first call.
    QVERIFY(rig.Start());
    test::RigGateway farEnd(rig.home.path());
    QVERIFY(farEnd.CallClientOnLoopback());
    QVERIFY(farEnd.SetPrompt(1000, 1));
    QVERIFY(farEnd.SetVoiceMessage(600, 4));
    farEnd.KeepWhatItHears();
    QString error;
    QVERIFY2(farEnd.Start(rig.service.service.get(), &error), qPrintable(error));
    CGateway& gateway = *farEnd.gateway;
    // Asks the service afresh each time, so a WaitFor around it sees new calls. Numbers stand
    // there with a leading 1: 2125550122 is looked for as 12125550122.
    auto calls = [&] { return rig.service.Ctl({QStringLiteral("calls")}); };
    // An empty second word is left out instead of being sent as an empty argument, so
    // ctl("hangup") sends one word and ctl("incoming", number) two. True only when the reply
    // begins with "ok".
    auto ctl = [&](const QString& a, const QString& b = {}) {
        return rig.service.Ctl(b.isEmpty() ? QStringList{a} : QStringList{a, b}).startsWith("ok");
    };

    // Summaries, bodies and actions are parallel lists: one index picks out the same notice in
    // each.
    test::NoticeServer notices;
    QVERIFY(notices.Register());

    // The program as it starts, with its real player, engine and notifier;
    // the tray records its tip.
    test::FakePrompt prompt;
    // Neither this nor the tray pointer below owns anything. The factory fills them in on each
    // start, so between main.reset() and the next start() they must not be used. The lambdas hold
    // them by reference and so follow the new window after a restart.
    CGuiWnd* phone = nullptr;
    test::FakeTray* tray = nullptr;
    auto factory = test::RealPhone(prompt, phone, test::RealStart::Engine, [&](CGuiWnd::Services& services) {
        auto fakeTray = std::make_unique<test::FakeTray>();
        // The plain pointer is taken before the move, which leaves fakeTray empty.
        tray = fakeTray.get();
        services.tray = std::move(fakeTray);
    });
    auto start = [&](std::unique_ptr<CMainWnd>& main) {
        main = std::make_unique<CMainWnd>(factory);
        QVERIFY(QTest::qWaitForWindowExposed(phone));
        // Calls can only be made and taken once the session is ready, so nothing below runs
        // earlier.
        QVERIFY(WaitFor([&] { return phone->GetSessionState() == Ready; }, 15000));
        QVERIFY(main->ConfManager().m_initialized);
        // The window's list must have caught up with the store, so that messages still loading do
        // not mix with the first call.
        QVERIFY(WaitFor([&] { return main->MessageStore().Count() == phone->Messages().size(); }, 10000));
        QTest::qWait(300);
    };
    std::unique_ptr<CMainWnd> main;
    start(main);
    // The idle line is the last line of the display, read anew at each call. The tags are stripped
    // because the missed count is shown in bold.
    auto idleLine = [&] { return LcdMarkup::StripTags(phone->Lcd().Line(phone->Lcd().LineCount()).text); };
    // Only for a call that will really ring. One that comes during another call or under do not
    // disturb never reaches Ringing, so those rows send "incoming" themselves.
    auto ring = [&](const char* number) {
        QVERIFY(ctl(QStringLiteral("incoming"), QString::fromLatin1(number)));
        QVERIFY(WaitFor([&] { return phone->GetMode() == CGuiWnd::Ringing; }, 5000));
    };
    // Types the number as a person would and returns without waiting: a busy or refused call may
    // never reach InCall, so each row waits for what it expects.
    auto dial = [&](const char* number) {
        phone->activateWindow();
        QTest::keyClicks(phone, QString::fromLatin1(number));
        QTest::keyClick(phone, Qt::Key_Return);
    };
    auto inCall = [&] { QVERIFY(WaitFor([&] { return phone->GetMode() == CGuiWnd::InCall; }, 10000)); };
    // The command has been handled when this returns; the checks right after Play and after
    // opening the recent calls count on that.
    auto command = [&](int id) { CMessageWindow::SendMessage(phone->Handle(), WM_COMMAND, WPARAM(id)); };
    // The phone, the engine and the gateway are all at rest.
    auto settled = [&] {
        // All three are asked, since each side learns of a hang-up at its own moment. The window
        // need not be idle: another screen, such as the message list, counts as rest too, and the
        // loop goes to Idle itself.
        return main->ConfManager().m_state == CConfManager::NO_CALL && !gateway.CallUp() &&
               phone->GetMode() != CGuiWnd::Ringing && phone->GetMode() != CGuiWnd::InCall &&
               phone->GetMode() != CGuiWnd::Connecting;
    };

    // What to do, then what the newest record must say. The missed count runs on through the day,
    // so a row added, removed or moved changes the numbers of the rows after it and the 6 expected
    // after the restart.
    struct Row {
        const char* name;
        std::function<void()> act;
        CallDirection direction;
        QByteArray number;
        CallOutcome outcome;
        int missed; // the count after the call
        // True when the row must bring exactly one new "Missed call" notice, false when it must
        // bring none.
        bool notice;
    };
    using O = CallOutcome;
    const auto in = CallDirection::Incoming, out = CallDirection::Outgoing;
    const QList<Row> day{
        {"answered, the far end hangs up",
         [&] {
             ring("6175550101");
             command(PhoneIds::kCmdAnswer);
             inCall();
             QTest::qWait(300);
             gateway.HangUp();
         },
         in, "6175550101", O::Answered, 0, false},
        {"answered, the person hangs up",
         [&] {
             ring("6175550102");
             command(PhoneIds::kCmdAnswer);
             inCall();
             command(PhoneIds::kCmdHangUp);
         },
         in, "6175550102", O::Answered, 0, false},
        {"sent to voice mail", [&] { ring("6175550103"), command(PhoneIds::kCmdVoiceMail); }, in,
         "6175550103", O::VoiceMailByPerson, 0, false},
        {"the count-down runs out",
         [&] {
             ring("6175550104");
             // Nobody answers: the 3 s ring ends by itself, well within the 8 s.
             QVERIFY(WaitFor([&] { return phone->GetMode() != CGuiWnd::Ringing; }, 8000));
         },
         in, "6175550104", O::VoiceMailByCountDown, 1, false},
        {"the caller gives up",
         [&] {
             ring("6175550105");
             // The caller must go before the 3 s are over, or the outcome would be the
             // count-down's.
             QVERIFY(ctl(QStringLiteral("hangup")));
         },
         in, "6175550105", O::CallerGaveUp, 2, false},
        {"outgoing, answered",
         [&] {
             dial("2125550100");
             inCall();
             command(PhoneIds::kCmdHangUp);
         },
         out, "2125550100", O::Answered, 2, false},
        {"a call while another is up",
         [&] {
             dial("2125550100");
             inCall();
             const QString said = rig.service.Ctl({QStringLiteral("incoming"), QStringLiteral("6175550106")});
             QVERIFY2(said.startsWith("ok"), qPrintable(said));
             // The second call must be on record before the first is hung up, or it would no
             // longer come during another call. Records stand newest first, so it is at the front
             // although the older call ends later.
             QVERIFY(WaitFor([&] { return phone->CallHistory()->Records().front().Number == "6175550106"; },
                             5000));
             QCOMPARE(phone->GetMode(), int(CGuiWnd::InCall));
             command(PhoneIds::kCmdHangUp);
         },
         in, "6175550106", O::VoiceMailOtherCall, 3, false},
        {"busy", [&] { dial("2125550111"); }, out, "2125550111", O::Busy, 3, false},
        {"declined", [&] { dial("2125550133"); }, out, "2125550133", O::Declined, 3, false},
        {"no answer",
         [&] {
             // The 30 s of the unanswered timer in a tenth.
             CMessageWindow::SetTimeScale(0.1);
             dial("2125550122");
             QVERIFY(WaitFor([&] { return phone->GetMode() == CGuiWnd::Connecting; }, 5000));
             // Real time returns once the call is connecting. The unanswered timer was started at
             // a tenth, 3 s, and so fits the 10 s below; a full 30 s would not.
             CMessageWindow::SetTimeScale(1.0);
             QVERIFY(WaitFor([&] { return phone->GetMode() != CGuiWnd::Connecting; }, 10000));
         },
         out, "2125550122", O::NoAnswer, 3, false},
        {"cancelled",
         [&] {
             dial("2125550122");
             // The row before dialled the same number, so the service already lists it once. The
             // second entry shows that this call has reached the service and there is something to
             // cancel.
             QVERIFY(WaitFor([&] { return calls().count("number=12125550122") == 2; }, 5000));
             command(PhoneIds::kCmdHangUp);
         },
         out, "2125550122", O::Cancelled, 3, false},
        {"refused by the service", [&] { dial("123"); }, out, "123", O::RejectedByService, 3, false},
        {"missed while in the tray",
         [&] {
             phone->OnHide();
             ring("6175550107");
             QVERIFY(WaitFor([&] { return phone->GetMode() != CGuiWnd::Ringing; }, 8000));
         },
         in, "6175550107", O::VoiceMailByCountDown, 4, true},
        {"the notice calls back",
         [&] {
             QVERIFY(WaitFor([&] { return notices.summaries.contains(QStringLiteral("Missed call")); }));
             // Said until the phone takes it: the notice's id comes back on
             // a path of its own (see the ring's notice in the dialing rig).
             QDBusMessage action = QDBusMessage::createSignal(
                 QStringLiteral("/org/freedesktop/Notifications"),
                 QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
             // "callback" is the action's key, the first of the pair checked in the loop below;
             // "Call back" is only its label.
             action << notices.next << QStringLiteral("callback");
             int tries = 0;
             QVERIFY(WaitFor(
                 [&] {
                     // The check also sends: on polls 0, 40, 80 and so on, until the phone is in
                     // the call.
                     if (tries++ % 40 == 0)
                         QDBusConnection::sessionBus().send(action);
                     return phone->GetMode() == CGuiWnd::InCall;
                 },
                 10000));
             // Calling back has brought the window into view again, which the later missed calls
             // need to pass without a notice.
             QVERIFY(phone->isVisible());
             QVERIFY2(calls().contains("outgoing number=16175550107 answered=yes"), qPrintable(calls()));
             command(PhoneIds::kCmdHangUp);
         },
         out, "6175550107", O::Answered, 4, false},
        {"while a message plays",
         [&] {
             // Callers sent to voice mail earlier in the day left the messages; without one there
             // is nothing to play.
             QVERIFY(WaitFor([&] { return !phone->Messages().isEmpty(); }, 10000));
             QVERIFY(WaitFor([&] { return phone->GetMode() == CGuiWnd::Idle; }, 8000));
             command(PhoneIds::kCmdMessages);
             command(PhoneIds::kCmdPlay);
             QVERIFY(phone->MessageListPart().Playing());
             ring("6175550108");
             // Ringing has stopped the playback. The message list must have been open and playing
             // first for this to mean anything.
             QVERIFY(!phone->MessageListPart().Playing());
             QVERIFY(ctl(QStringLiteral("hangup")));
         },
         in, "6175550108", O::CallerGaveUp, 5, false},
        {"do not disturb",
         [&] {
             command(PhoneIds::kCmdDndUntilOff);
             // Both counts are taken before the call, since the window stays idle and only the new
             // record and the new message show that it came.
             const std::size_t before = phone->CallHistory()->Records().size();
             const int messages = gateway.VoiceMessages();
             QVERIFY(ctl(QStringLiteral("incoming"), QStringLiteral("6175550109")));
             QVERIFY(WaitFor([&] { return phone->CallHistory()->Records().size() > before; }, 5000));
             QCOMPARE(phone->GetMode(), int(CGuiWnd::Idle));
             // Do not disturb goes off only after the caller's message has been taken.
             QVERIFY(WaitFor([&] { return gateway.VoiceMessages() == messages + 1; }, 10000));
             command(PhoneIds::kCmdDndOff);
         },
         in, "6175550109", O::VoiceMailDoNotDisturb, 6, false},
    };

    for (const Row& row : day) {
        const QByteArray name(row.name);
        auto missedNotices = [&] { return int(notices.summaries.count(QStringLiteral("Missed call"))); };
        // Notices pile up over the day, so only the difference across this row counts.
        const int noticesBefore = missedNotices();
        const std::size_t before = phone->CallHistory()->Records().size();
        row.act();
        // A QVERIFY that fails inside a lambda leaves only that lambda. The loop has to ask, or it
        // would go on with a broken row; the message adds what the screen showed.
        if (QTest::currentTestFailed())
            QFAIL(name + ": " + phone->Lcd().PlainText().toLocal8Bit());
        QVERIFY2(WaitFor(settled, 10000), name);
        CCallHistory& history = *phone->CallHistory();
        // More than before, not one more: the row with two calls adds two records. A record exists
        // from the call's beginning and has its outcome only at the end, hence IsEnded.
        QVERIFY2(
            WaitFor([&] { return history.Records().size() > before && history.Records().front().IsEnded(); }),
            name);
        // The newest record (the call refused during another began last).
        const CallRecord& record = history.Records().front();
        QVERIFY2(record.Direction == row.direction && record.Number == row.number &&
                     record.Outcome == row.outcome,
                 name + ": " + record.Number + " " + CCallHistory::OutcomeText(record.Outcome).toLatin1());
        QCOMPARE(history.MissedCount(), row.missed);
        // The missed count is told on the idle screen, and the next row dials from there.
        if (phone->GetMode() != CGuiWnd::Idle)
            phone->EnterMode(CGuiWnd::Idle);
        // One call is singular: 1 gives "1 missed call", 4 gives "4 missed calls".
        const QByteArray line = row.missed == 0   ? QByteArray()
                                : row.missed == 1 ? QByteArray("1 missed call")
                                                  : QByteArray::number(row.missed) + " missed calls";
        if (row.missed > 0) {
            QVERIFY2(idleLine() == line, name + ": " + idleLine());
            QVERIFY2(tray->tip.contains(QString::fromLatin1(line)), qPrintable(tray->tip));
        }
        // A missed call's notice only while the window is out of view.
        QVERIFY2(WaitFor([&] { return missedNotices() == noticesBefore + (row.notice ? 1 : 0); }, 3000),
                 name);
        if (row.notice) {
            // The newest notice with this summary. The number below is fixed because one row alone
            // sets notice; a second such row would need its own.
            const qsizetype at = notices.summaries.lastIndexOf(QStringLiteral("Missed call"));
            QCOMPARE(notices.bodies[at], QStringLiteral("(617) 555-0107"));
            QCOMPARE(notices.actions[at], (QStringList{"callback", "Call back"}));
        }
    }
    // The call that was up then is there too, answered.
    const auto& records = phone->CallHistory()->Records();
    const auto refused = std::find_if(records.begin(), records.end(),
                                      [](const CallRecord& r) { return r.Number == "6175550106"; });
    // The second half makes sure there is an older record before refused + 1 is read.
    QVERIFY(refused != records.end() && refused + 1 != records.end());
    QVERIFY((refused + 1)->Number == "2125550100" && (refused + 1)->Outcome == CallOutcome::Answered);
    // Copied now, since records refers into the window's history, which goes with main.
    const std::size_t total = records.size();

    // A restart keeps the list and the count.
    main.reset();
    // Nothing is flushed by hand here: closing the program must have saved the list and the count
    // itself.
    start(main);
    QCOMPARE(phone->CallHistory()->Records().size(), total);
    // The six are the callers ending in 0104 to 0109: count-down, gave up, other call, in the
    // tray, during a message, do not disturb. The one sent to voice mail by the person, 0103, is
    // not among them.
    QCOMPARE(phone->CallHistory()->MissedCount(), 6);
    QCOMPARE(idleLine(), QByteArray("6 missed calls"));
    QVERIFY(tray->tip.contains("6 missed calls"));

    // From the tray's menu: the list opens and the count is seen; CALL calls
    // the newest caller back.
    command(PhoneIds::kCmdRecentCalls);
    QCOMPARE(phone->GetMode(), int(PhoneIds::RecentCalls));
    QCOMPARE(phone->CallHistory()->MissedCount(), 0);
    QVERIFY(!tray->tip.contains("missed"));
    QVERIFY(phone->Lcd().PlainText().contains("(617) 555-0109"));
    // No row is picked first: the list opens with the newest call selected, here the one that came
    // under do not disturb.
    command(PhoneIds::kCmdCall);
    inCall();
    QVERIFY2(calls().contains("outgoing number=16175550109 answered=yes"), qPrintable(calls()));
    command(PhoneIds::kCmdHangUp);
    // The call has to be down on every side before the window is taken away.
    QVERIFY(WaitFor(settled, 10000));
    main.reset();
}

QTEST_MAIN(TestRecentCallsRig)
#include "tst_recentcalls_rig.moc"
