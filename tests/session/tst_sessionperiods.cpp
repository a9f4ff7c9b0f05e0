// The ranges of server-given periods and of the reconnect wait, as tables.
#include "session/Periods.h"
#include "session/ReconnectWait.h"

#include <QtTest>

#include <climits>
#include <set>

using namespace zelto;

// Checks how period texts from the server are read, how seconds become timer periods and how long
// the reconnect wait lasts. The first two run as tables of input and expected value, with most
// rows at the edges of a range. The reconnect wait is random, so it is held against bounds over
// many rounds and then replayed from the same seed.
class TestSessionPeriods : public QObject {
    Q_OBJECT
private slots:
    void readPeriodSeconds_data();
    void readPeriodSeconds();
    void timerPeriods_data();
    void timerPeriods();
    void reconnectWaitRanges();
};

void TestSessionPeriods::readPeriodSeconds_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("seconds");
    QTest::newRow("plain") << QByteArray("30") << 30;
    // Leading spaces and a plus sign are accepted, and reading stops at the first character that
    // is no digit.
    QTest::newRow("spaces and sign") << QByteArray("  +7;") << 7;
    QTest::newRow("no digits") << QByteArray("abc") << 0;
    QTest::newRow("negative") << QByteArray("-5") << -5;
    // One more than an int can hold: the value stops at the limit instead of wrapping round to a
    // negative period.
    QTest::newRow("2^31") << QByteArray("2147483648") << INT_MAX;
    QTest::newRow("huge") << QByteArray("123456789012345678901234567890") << INT_MAX;
    QTest::newRow("hugely negative") << QByteArray("-99999999999") << INT_MIN;
}

void TestSessionPeriods::readPeriodSeconds()
{
    QFETCH(QByteArray, text);
    QFETCH(int, seconds);
    QCOMPARE(ReadPeriodSeconds(text), seconds);
}

void TestSessionPeriods::timerPeriods_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<int>("heartbeatMs");
    QTest::addColumn<int>("responseMs");
    // Zero and below give a heartbeat period of 0, but the response time never falls under one
    // second.
    QTest::newRow("negative") << qint64(-3) << 0 << 1000;
    QTest::newRow("zero") << qint64(0) << 0 << 1000;
    QTest::newRow("one") << qint64(1) << 1000 << 1000;
    QTest::newRow("twenty") << qint64(20) << 20000 << 20000;
    // The upper limits differ: 3601 s is cut to an hour for the response time, while the heartbeat
    // may go up to a day, 86400000 ms.
    QTest::newRow("an hour and one") << qint64(3601) << 3601000 << 3600000;
    QTest::newRow("2^31 - 1") << qint64(INT_MAX) << 86400000 << 3600000;
    QTest::newRow("2^40") << (qint64(1) << 40) << 86400000 << 3600000;
}

void TestSessionPeriods::timerPeriods()
{
    QFETCH(qint64, seconds);
    QFETCH(int, heartbeatMs);
    QFETCH(int, responseMs);
    QCOMPARE(HeartbeatPeriodMs(seconds), heartbeatMs);
    QCOMPARE(ResponseTimePeriodMs(seconds), responseMs);
}

void TestSessionPeriods::reconnectWaitRanges()
{
    // The bounds as the behaviour is stated: 0.5 to 1 s, doubling with each
    // consecutive failure, at most 15 to 30 s.
    const QList<QPair<int, int>> bounds = {{500, 1000},   {1000, 2000},   {2000, 4000},  {4000, 8000},
                                           {8000, 16000}, {15000, 30000}, {15000, 30000}};
    CReconnectWait wait;
    wait.Seed(42);
    QList<int> first;
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < bounds.size(); ++i) {
            const int ms = wait.Next();
            // The sixth wait would double to 16 to 32 s. The upper end is held at 30 s and the
            // lower one at half of that.
            QVERIFY2(ms >= bounds[i].first && ms <= bounds[i].second,
                     qPrintable(QStringLiteral("attempt %1: %2 ms").arg(i).arg(ms)));
            if (round == 0)
                first << ms;
        }
        // Goes far past the last doubling, where a growing wait could overflow or leave its limit.
        for (int i = 0; i < 20; ++i)
            QVERIFY(wait.Next() <= 30000);
        wait.Reset();
        QCOMPARE(wait.Attempts(), 0);
    }
    // The same seed draws the same waits; the draws are spread, not fixed.
    CReconnectWait again;
    again.Seed(42);
    QList<int> replay;
    for (int i = 0; i < bounds.size(); ++i)
        replay << again.Next();
    QCOMPARE(replay, first);
    std::set<int> distinct;
    again.Seed(7);
    // Resetting after each draw keeps all twenty in the first range, so differing values come from
    // chance and not from the doubling.
    for (int i = 0; i < 20; ++i, again.Reset())
        distinct.insert(again.Next());
    QVERIFY(distinct.size() > 10);
}

QTEST_APPLESS_MAIN(TestSessionPeriods)
#include "tst_sessionperiods.moc"
