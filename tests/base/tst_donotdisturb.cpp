/*
 * Drives CDoNotDisturb through time without waiting: the object asks the clock from Clock(), which
 * returns m_now, and the tests move m_now. What TurnOn() stores goes to a temporary registry, so
 * building a second object on the same store stands for a restart of the program. WriteStored()
 * goes round the class to plant values it would not write itself. init() must set up the registry
 * and the time before a test builds its first object.
 */
#include "TestEnv.h"
#include "base/DoNotDisturb.h"
#include "platform/Registry.h"

#include <QtTest>

#include <ctime>
#include <memory>

using namespace zelto;
using Kind = CDoNotDisturb::Kind;

// Lets the test tables hold a Kind: addColumn() and QFETCH need the type known to Qt's meta-type
// system.
Q_DECLARE_METATYPE(CDoNotDisturb::Kind)

namespace {

// The ends are local times: one zone with a change to summer time
// (2026-03-08 at 2:00) for every run.
const bool kZoneSet = [] {
    qputenv("TZ", "America/New_York");
    // Makes the C library read TZ again. This runs while the file's constants are set up, before
    // main() and so before the tests make local times.
    tzset();
    return true;
}();

QDateTime Local(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// Needs the ScopedRegistry of init(), or it would write to the real settings. The texts are stored
// unchecked; false means that the key or one of the values could not be written.
bool WriteStored(const QByteArray& kind, const QByteArray& until)
{
    CRegKey key;
    return key.Create(RegRoot::CurrentUser, CDoNotDisturb::KeyPath()) &&
           key.SetString(CDoNotDisturb::KindValue(), kind) &&
           key.SetString(CDoNotDisturb::UntilValue(), until);
}

} // namespace

// Do not disturb with a test clock and the real settings store in a
// folder of its own.
class TestDoNotDisturb : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void nothingStoredIsOff();
    void kindEnds_data();
    void kindEnds();
    void endsByItself_data();
    void endsByItself();
    void survivesRestart_data();
    void survivesRestart();
    void damagedStoredValueIsOff_data();
    void damagedStoredValueIsOff();
    void changesAreTold();

private:
    std::unique_ptr<test::ScopedRegistry> m_registry;
    QDateTime m_now;
    // The function reads m_now at each call, so a new m_now also moves the time for objects that
    // already exist.
    CDoNotDisturb::Clock Clock()
    {
        return [this] { return m_now; };
    }
};

void TestDoNotDisturb::init()
{
    QVERIFY(kZoneSet);
    m_registry = std::make_unique<test::ScopedRegistry>();
    // A Tuesday afternoon two days after the change to summer time, so local time is four hours
    // behind UTC.
    m_now = Local(2026, 3, 10, 14, 20, 30);
}

void TestDoNotDisturb::cleanup()
{
    // Needed before the next init(): assigning over a live ScopedRegistry would build the new one
    // first, and the old one's destructor would then point ZELTO_REGISTRY_DIR away from the new
    // folder.
    m_registry.reset();
}

void TestDoNotDisturb::nothingStoredIsOff()
{
    CDoNotDisturb dnd(Clock());
    QVERIFY(!dnd.IsOn());
    QVERIFY(!dnd.EndsAt().isValid());
    QVERIFY(!dnd.Expire());
}

void TestDoNotDisturb::kindEnds_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("end"); // invalid: no end
    QTest::newRow("until turned off") << Kind::UntilTurnedOff << Local(2026, 3, 10, 14, 20) << QDateTime();
    QTest::newRow("one hour") << Kind::ForOneHour << Local(2026, 3, 10, 14, 20, 30)
                              << Local(2026, 3, 10, 15, 20, 30);
    QTest::newRow("one hour past midnight")
        << Kind::ForOneHour << Local(2026, 3, 10, 23, 30) << Local(2026, 3, 11, 0, 30);
    QTest::newRow("tomorrow, evening")
        << Kind::UntilTomorrowMorning << Local(2026, 3, 10, 22, 30) << Local(2026, 3, 11, 8, 0);
    // Tomorrow means the next calendar day: at 7:00 the 8:00 of the same day is still to come, but
    // the end is 25 hours away.
    QTest::newRow("tomorrow, before 8:00")
        << Kind::UntilTomorrowMorning << Local(2026, 3, 10, 7, 0) << Local(2026, 3, 11, 8, 0);
    QTest::newRow("tomorrow, after midnight")
        << Kind::UntilTomorrowMorning << Local(2026, 3, 10, 0, 10) << Local(2026, 3, 11, 8, 0);
    QTest::newRow("tomorrow, end of the month")
        << Kind::UntilTomorrowMorning << Local(2026, 3, 31, 21, 0) << Local(2026, 4, 1, 8, 0);
    // The night loses the hour from 2:00 to 3:00, so 8:00 comes eight real hours after 23:00.
    // Adding nine hours would end at 9:00.
    QTest::newRow("tomorrow, into summer time")
        << Kind::UntilTomorrowMorning << Local(2026, 3, 7, 23, 0) << Local(2026, 3, 8, 8, 0);
}

void TestDoNotDisturb::kindEnds()
{
    QFETCH(Kind, kind);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, end);
    m_now = now;
    CDoNotDisturb dnd(Clock());
    dnd.TurnOn(kind);
    QVERIFY(dnd.IsOn());
    QCOMPARE(dnd.CurrentKind(), kind);
    QCOMPARE(dnd.EndsAt(), end);
    if (end.isValid()) {
        // QDateTime compares moments, whatever the zone; this also checks the local wall time, and
        // the next line that the end is kept in UTC.
        QCOMPARE(dnd.EndsAt().toLocalTime().time(), end.time());
        QCOMPARE(dnd.EndsAt().timeSpec(), Qt::UTC);
    }
}

void TestDoNotDisturb::endsByItself_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("one hour") << Kind::ForOneHour;
    QTest::newRow("until 8:00 tomorrow") << Kind::UntilTomorrowMorning;
}

void TestDoNotDisturb::endsByItself()
{
    QFETCH(Kind, kind);
    CDoNotDisturb dnd(Clock());
    int told = 0;
    dnd.SetChangedHook([&told] { ++told; });
    dnd.TurnOn(kind);
    const QDateTime end = dnd.EndsAt();

    // The last second still counts as on, while the end itself is already off. The one call so far
    // came from TurnOn().
    m_now = end.addSecs(-1);
    QVERIFY(dnd.IsOn());
    QVERIFY(!dnd.Expire());
    QCOMPARE(told, 1);

    m_now = end;
    QVERIFY(!dnd.IsOn());
    QVERIFY(!dnd.EndsAt().isValid());
    // Expire() returns true and tells the hook once for an end that has passed; the second call
    // finds nothing left to do.
    QVERIFY(dnd.Expire());
    QCOMPARE(told, 2);
    QVERIFY(!dnd.Expire());
    QCOMPARE(told, 2);
    // Forgotten in the store: a clock set back finds it off.
    m_now = end.addSecs(-600);
    QVERIFY(!dnd.IsOn());
    // The first object could be off from memory alone; a new one has to read the store, where the
    // old end would now lie ten minutes ahead.
    QVERIFY(!CDoNotDisturb(Clock()).IsOn());
}

void TestDoNotDisturb::survivesRestart_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("laterSecs"); // when the program starts again
    QTest::addColumn<bool>("on");
    QTest::newRow("until turned off, a year on") << Kind::UntilTurnedOff << 365 * 86400 << true;
    QTest::newRow("one hour, 59 minutes on") << Kind::ForOneHour << 59 * 60 << true;
    QTest::newRow("one hour, an hour on") << Kind::ForOneHour << 3600 << false;
    // From 14:20:30, 17 hours lead to 7:20:30, before the end at 8:00; 18 hours lead to 8:20:30,
    // after it.
    QTest::newRow("tomorrow, 17 hours on") << Kind::UntilTomorrowMorning << 17 * 3600 << true;
    QTest::newRow("tomorrow, 18 hours on") << Kind::UntilTomorrowMorning << 18 * 3600 << false;
}

void TestDoNotDisturb::survivesRestart()
{
    QFETCH(Kind, kind);
    QFETCH(int, laterSecs);
    QFETCH(bool, on);
    QDateTime end;
    {
        // The inner block destroys the first object before the clock moves, so the second has only
        // the store to go by.
        CDoNotDisturb dnd(Clock());
        dnd.TurnOn(kind);
        end = dnd.EndsAt();
    }
    m_now = m_now.addSecs(laterSecs);
    CDoNotDisturb again(Clock());
    QCOMPARE(again.IsOn(), on);
    if (on) {
        QCOMPARE(again.CurrentKind(), kind);
        QCOMPARE(again.EndsAt(), end);
    }
    // In the rows that are already off, this checks that turning off again does no harm to the
    // store.
    again.TurnOff();
    QVERIFY(!CDoNotDisturb(Clock()).IsOn());
}

void TestDoNotDisturb::damagedStoredValueIsOff_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("until");
    // 14:20:30 local is 18:20:30 UTC.
    QTest::newRow("unknown kind") << QByteArray("sometimes") << QByteArray("2026-03-10T19:00:00.000Z");
    QTest::newRow("empty kind") << QByteArray() << QByteArray();
    QTest::newRow("kind in other case") << QByteArray("ONE-HOUR") << QByteArray("2026-03-10T19:00:00.000Z");
    // The length is given to carry the nul: two odd bytes and the eight of "one-hour" make 10.
    QTest::newRow("bytes") << QByteArray("\xFF\x00one-hour", 10) << QByteArray("2026-03-10T19:00:00.000Z");
    QTest::newRow("timed without an end") << QByteArray("one-hour") << QByteArray();
    QTest::newRow("end not a time") << QByteArray("one-hour") << QByteArray("in an hour");
    QTest::newRow("end without a zone") << QByteArray("one-hour") << QByteArray("2026-03-10T19:00:00");
    QTest::newRow("end in another zone") << QByteArray("one-hour") << QByteArray("2026-03-10T19:00:00+01:00");
    // Five hours after 18:20:30 UTC, which a one-hour kind can never have left; an end further off
    // than its kind allows is refused.
    QTest::newRow("one hour ending in five") << QByteArray("one-hour") << QByteArray("2026-03-10T23:20:30Z");
    // 12:00 UTC is 8:00 local, the right time of day, but on the 13th instead of the 11th.
    QTest::newRow("tomorrow three days on") << QByteArray("tomorrow-8") << QByteArray("2026-03-13T12:00:00Z");
    QTest::newRow("off") << QByteArray("off") << QByteArray("2026-03-10T19:00:00.000Z");
}

void TestDoNotDisturb::damagedStoredValueIsOff()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, until);
    QVERIFY(WriteStored(kind, until));
    CDoNotDisturb dnd(Clock());
    QVERIFY(!dnd.IsOn());
    QVERIFY(!dnd.EndsAt().isValid());
    // The same end written well is read.
    QVERIFY(WriteStored("one-hour", "2026-03-10T19:00:00Z"));
    // Shows that the store is really read from where WriteStored() writes, so the refusal above is
    // not just a missing value.
    CDoNotDisturb good(Clock());
    QVERIFY(good.IsOn());
    QCOMPARE(good.EndsAt(), QDateTime(QDate(2026, 3, 10), QTime(19, 0), Qt::UTC));
}

void TestDoNotDisturb::changesAreTold()
{
    CDoNotDisturb dnd(Clock());
    int told = 0;
    dnd.SetChangedHook([&told] { ++told; });
    // Turning off what is already off is no change, so the hook stays silent.
    dnd.TurnOff();
    QCOMPARE(told, 0);
    dnd.TurnOn(Kind::UntilTurnedOff);
    // Changing the kind while it is on counts as a change of its own, which makes two calls.
    dnd.TurnOn(Kind::ForOneHour);
    QCOMPARE(told, 2);
    dnd.TurnOff();
    QCOMPARE(told, 3);
    QVERIFY(!dnd.IsOn());
}

QTEST_GUILESS_MAIN(TestDoNotDisturb)
#include "tst_donotdisturb.moc"
