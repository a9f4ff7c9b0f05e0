// The program hears a few seconds after a call is over, and only then: the
// modes a phone passes through, in a table, on a stand-in face.
#include "FaceStandIn.h"
#include "phone/AfterCallPart.h"
#include "skin/PhoneIds.h"

#include <QtTest>

using namespace zelto;
using namespace zelto::PhoneIds;

class TestAfterCallPart : public QObject {
    Q_OBJECT
private slots:
    void toldAfterACall_data();
    void toldAfterACall();
};

// Each row lists the modes entered in order and how often the program should hear, 0 or 1.
// Connecting alone counts as a call, while ringing without it does not.
void TestAfterCallPart::toldAfterACall_data()
{
    QTest::addColumn<QList<int>>("modes");
    QTest::addColumn<int>("told");
    QTest::newRow("a call up, then its notice") << QList<int>{Connecting, InCall, Notice} << 1;
    QTest::newRow("an outgoing call that never connected") << QList<int>{Dialing, Connecting, Notice} << 1;
    QTest::newRow("a ring sent to voice mail") << QList<int>{Ringing, Notice} << 0;
    QTest::newRow("a ring the caller gave up") << QList<int>{Ringing, Idle} << 0;
    // Leaving the call for the notice starts the wait, and the new ring must cancel it.
    QTest::newRow("a new ring before the delay") << QList<int>{InCall, Notice, Ringing} << 0;
    QTest::newRow("a new call, then its end")
        << QList<int>{InCall, Notice, Ringing, Connecting, InCall, Idle} << 1;
    QTest::newRow("no call") << QList<int>{Dialing, MessageList, Idle} << 0;
}

// The timer's presence after the last mode is the first check; only then is it fired by hand, so
// no row waits for real time.
void TestAfterCallPart::toldAfterACall()
{
    QFETCH(QList<int>, modes);
    QFETCH(int, told);
    test::FaceStandIn face;
    int heard = 0;
    CAfterCallPart part(face, [&] { ++heard; });
    // Added before the first mode is entered, so the part is told of every change in the row.
    face.Add(part);
    for (int mode : modes)
        face.EnterMode(mode);
    QCOMPARE(face.timers.contains(kAfterCallTimer), told == 1);
    if (face.timers.contains(kAfterCallTimer)) {
        QCOMPARE(face.timers.value(kAfterCallTimer), CAfterCallPart::kDelayMs);
        part.OnTimer(kAfterCallTimer);
    }
    QCOMPARE(heard, told);
    // The face never drops a timer by itself, so after a tick this holds only if the part killed
    // it; otherwise it would repeat.
    QVERIFY(!face.timers.contains(kAfterCallTimer));
}

QTEST_MAIN(TestAfterCallPart)
#include "tst_aftercallpart.moc"
