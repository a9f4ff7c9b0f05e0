// The ringing part headless, with the dialing part beside it as in the
// window: the ring's count-down; a second incoming call; do not disturb;
// the caller who gives up.
#include "CallBench.h"
#include "TestEnv.h"
#include "base/DoNotDisturb.h"
#include "phone/GuiWnd.h"
#include "skin/SkinResources.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zelto;
using namespace zelto::test;

// Each test makes its own Bench, feeds it a call or a message, and reads the outcome from the
// recorded face, screen, sounds and posted messages. Countdown ticks are delivered by hand through
// OnTimer or Run, so even the row of 3600 seconds doesn't wait for the clock.
class TestRingingPart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SkinResources::Init(); }
    void countdown_data();
    void countdown();
    void countdownCellsStayInTheIndicator();
    void secondIncomingCallGoesToVoiceMail_data();
    void secondIncomingCallGoesToVoiceMail();
    void doNotDisturbSendsToVoiceMailUnrung_data();
    void doNotDisturbSendsToVoiceMailUnrung();
    void callerWhoHangsUpEndsTheRing();
};

void TestRingingPart::countdown_data()
{
    // The given time is 64 bits wide so that a value too large for an int can be passed in. The
    // second column is what the part must make of it: below 1 gives 30, above 3600 gives 3600.
    QTest::addColumn<qlonglong>("given");
    QTest::addColumn<int>("seconds");
    QTest::newRow("30") << qlonglong(30) << 30;
    QTest::newRow("1") << qlonglong(1) << 1;
    QTest::newRow("0 counts as 30") << qlonglong(0) << 30;
    QTest::newRow("negative counts as 30") << qlonglong(-4) << 30;
    QTest::newRow("beyond an hour") << qlonglong(5000) << 3600;
    // Cut down to a 32-bit int before the limits are applied, this value would turn negative and
    // count as 30 instead of 3600.
    QTest::newRow("2^31") << (qlonglong(1) << 31) << 3600;
}

void TestRingingPart::countdown()
{
    QFETCH(qlonglong, given);
    QFETCH(int, seconds);
    Bench b;
    b.Incoming("6175550123", given);
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Ringing));
    QCOMPARE(b.ringing.ResponseTime(), seconds);
    QCOMPARE(b.face.timers.value(CGuiWnd::kCountdownTimer), 1000);
    QVERIFY(b.Screen().contains("(617) 555-0123"));
    QCOMPARE(b.sound.rings, 1);
    // The first tick takes 30 to 29. With a ring of one second this same tick already ends it, so
    // the block below is skipped.
    b.ringing.OnTimer(CGuiWnd::kCountdownTimer);
    if (seconds > 1) {
        QCOMPARE(b.ringing.CountdownText(), QByteArray::number(seconds - 1).prepend("(") + " sec left)");
        QVERIFY(b.face.lcd.Line(7).text.endsWith(b.ringing.CountdownText()));
        // The count-down stands at the right end of the line, with at least 40 blanks before it.
        QVERIFY(b.face.lcd.Line(7).text.startsWith(QByteArray(40, ' ')));
        // Down to 1, then to voice mail.
        QCOMPARE(b.Run(CGuiWnd::kCountdownTimer, seconds - 2), seconds - 2);
        // For 30 seconds, the tick above and the 28 of Run make 29 and leave 1. The call may go to
        // voice mail on the 30th tick and no sooner.
        QCOMPARE(b.ringing.CountdownText(), QByteArray("(1 sec left)"));
        QVERIFY(b.PostsOf(WM_TAKE_MESSAGE).isEmpty());
        b.ringing.OnTimer(CGuiWnd::kCountdownTimer);
    }
    // Rings of every length end alike: one message posted, the notice shown, the timer stopped and
    // the ringing closed once.
    QCOMPARE(b.PostsOf(WM_TAKE_MESSAGE).size(), 1);
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Notice));
    QVERIFY(b.Shows(IDS_LCD_SENT_TO_VOICEMAIL));
    QVERIFY(!b.face.timers.contains(CGuiWnd::kCountdownTimer));
    QCOMPARE(b.face.ringingClosed, 1);
}

void TestRingingPart::countdownCellsStayInTheIndicator()
{
    struct Case {
        int remaining, responseTime, cell;
    };
    // The cell stays within 1 to 5. More time left than the whole ring, as 40 of 30, still gives
    // cell 1, and a count that has run below zero, as -3, still gives cell 5.
    const Case cases[] = {{29, 30, 1}, {1, 30, 5},  {0, 30, 5},     {4, 5, 1},   {1, 5, 4},
                          {6, 7, 2},   {11, 12, 1}, {999, 1000, 1}, {40, 30, 1}, {-3, 30, 5}};
    for (const Case& c : cases)
        QCOMPARE(CRingingPart::CountdownCell(c.remaining, c.responseTime), c.cell);
}

void TestRingingPart::secondIncomingCallGoesToVoiceMail_data()
{
    QTest::addColumn<int>("state"); // 0 ringing, 1 connecting, 2 in call
    QTest::newRow("while ringing") << 0;
    QTest::newRow("while connecting") << 1;
    QTest::newRow("during a call") << 2;
}

void TestRingingPart::secondIncomingCallGoesToVoiceMail()
{
    QFETCH(int, state);
    Bench b;
    if (state == 0) {
        b.Incoming("6175550123", 30);
    } else {
        // The line break places the call, which leaves the bench connecting; the event below then
        // makes it a call in progress.
        b.Type("2125550100\n");
        if (state == 2)
            b.Message(CALLEST_EVENT);
    }
    // Taken once the first call has reached its state, so that any difference later comes from the
    // second call alone.
    const int mode = b.face.Mode();
    const QByteArray screen = b.Screen();
    b.Incoming("3125550199", 30);
    // In the ringing state too, this one post belongs to the second call: the first has had no
    // tick and keeps ringing.
    QCOMPARE(b.PostsOf(WM_TAKE_MESSAGE).size(), 1);
    QCOMPARE(b.face.Mode(), mode);
    QCOMPARE(b.Screen(), screen); // no display of the second call
}

void TestRingingPart::doNotDisturbSendsToVoiceMailUnrung_data()
{
    QTest::addColumn<QString>("before"); // typed first ("" idle; "\n" calls it)
    QTest::newRow("idle") << QString();
    QTest::newRow("while dialing") << QStringLiteral("555");
    QTest::newRow("while connecting") << QStringLiteral("2125550100\n");
}

void TestRingingPart::doNotDisturbSendsToVoiceMailUnrung()
{
    QFETCH(QString, before);
    test::ScopedRegistry registry;
    QTemporaryDir dir;
    CCallHistory history;
    QVERIFY(history.Load(dir.filePath(QStringLiteral("calls.txt"))));
    CDoNotDisturb dnd;
    dnd.TurnOn(CDoNotDisturb::Kind::UntilTurnedOff);
    Bench b;
    b.part.SetHistory(&history);
    b.ringing.SetDoNotDisturb(&dnd);
    b.Type(before);
    const int mode = b.face.Mode();
    const QByteArray screen = b.Screen();
    // Typing may have played sounds already, so the list is compared with this copy and not
    // expected to be empty.
    const QList<int> sounds = b.sound.resources;
    b.Incoming("6175550123", 30);
    QCOMPARE(b.PostsOf(WM_TAKE_MESSAGE).size(), 1);
    QCOMPARE(b.face.Mode(), mode);
    QCOMPARE(b.Screen(), screen);
    QCOMPARE(b.sound.rings, 0);
    QCOMPARE(b.sound.resources, sounds);
    QVERIFY(b.face.ringingNotices.isEmpty());
    QVERIFY(!b.face.blink);
    // The refused call must be the front record, also in the row where an outgoing call was placed
    // before it, and it counts as missed.
    QCOMPARE(int(history.Records().front().Outcome), int(CallOutcome::VoiceMailDoNotDisturb));
    QCOMPARE(history.Records().front().Number, QByteArray("6175550123"));
    QCOMPARE(history.MissedCount(), 1);
    // Off: the next call rings (while quiet).
    dnd.TurnOff();
    // Only the idle row can ring now. In the connecting row a second call would go to voice mail
    // with do not disturb off as well.
    if (before.isEmpty()) {
        b.Incoming("6175550123", 30);
        QCOMPARE(b.face.Mode(), int(CGuiWnd::Ringing));
        // Still the one post of the first call; the ringing one has added none.
        QCOMPARE(b.PostsOf(WM_TAKE_MESSAGE).size(), 1);
    }
}

void TestRingingPart::callerWhoHangsUpEndsTheRing()
{
    Bench b;
    b.Incoming("6175550123", 30);
    b.ringing.OnTimer(CGuiWnd::kCountdownTimer);
    // Hang-up is not how a ringing call is refused: its buttons are.
    b.part.OnCommand(CGuiWnd::kCmdHangUp);
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Ringing));
    QVERIFY(b.PostsOf(HANGUP_EVENT).isEmpty());
    // Read before the caller's hang-up, so that the check below proves a stop caused by it and not
    // an earlier one.
    const int stops = b.sound.stops;
    b.Message(HANGUP_EVENT);
    QCOMPARE(b.face.Mode(), int(CGuiWnd::Idle));
    QVERIFY(b.sound.stops > stops);
    QVERIFY(!b.face.timers.contains(CGuiWnd::kCountdownTimer));
    QCOMPARE(b.face.ringingClosed, 1);
    // A late action of the notification, or a stray tick, sends nothing.
    b.ringing.OnCommand(CGuiWnd::kCmdVoiceMail);
    b.ringing.OnCommand(CGuiWnd::kCmdAnswer);
    b.ringing.OnTimer(CGuiWnd::kCountdownTimer);
    QVERIFY(b.PostsOf(WM_TAKE_MESSAGE).isEmpty());
    QVERIFY(b.PostsOf(WM_ACCEPT_CALL).isEmpty());
}

QTEST_MAIN(TestRingingPart)
#include "tst_ringingpart.moc"
