// The call history store: outcomes to records, the file across restarts,
// the 1,000 limit, a damaged file, a program killed during a call and the
// missed count.
#include "contacts/CallHistory.h"
#include "contacts/PhoneBook.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zelto;

// QTest::addColumn and QFETCH carry values by their meta type, so both enums must be declared to
// it. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(CallDirection)
Q_DECLARE_METATYPE(CallOutcome)

namespace {

// A fixed UTC time in whole seconds, the precision of times in the file (2026-03-01T09:30:00Z), so
// a time read back can be compared exactly.
const QDateTime kStart = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0), Qt::UTC);

// A file that cannot be opened reads as empty, the same as a file without bytes.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the folder first, as init() gives a path in a "msg" folder that does not exist yet.
// QVERIFY returns without a value, so this must stay a void function.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Most tests play several program runs: each block owns one store, and leaving the block is the
// end of that run. Many of them never call Flush(), so they also rely on a store having written
// its changes by the time it is destroyed. The next block loads the same path with a new store and
// sees only what reached the file.
class TestCallHistory : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and before every row of one, so no row sees the file of
    // another. Assigning the new directory destroys the previous one together with its files.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("msg/ZeltoCallHistory.txt"));
    }

    void outcomes_data()
    {
        QTest::addColumn<CallDirection>("direction");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<CallOutcome>("outcome");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<bool>("missed");
        // Seconds from the answer to the end, not from the first ring; 0 when nobody answered.
        QTest::addColumn<int>("duration");

        const auto in = CallDirection::Incoming;
        const auto out = CallDirection::Outgoing;
        QTest::newRow("in answered") << in << true << CallOutcome::Answered << QByteArray() << false << 75;
        // The one unanswered incoming row that is not missed: here a person sent the caller to
        // voice mail. The count-down, the caller giving up, do not disturb and another call all
        // count as missed.
        QTest::newRow("in voice mail by person")
            << in << false << CallOutcome::VoiceMailByPerson << QByteArray() << false << 0;
        QTest::newRow("in count-down")
            << in << false << CallOutcome::VoiceMailByCountDown << QByteArray() << true << 0;
        QTest::newRow("in caller gave up")
            << in << false << CallOutcome::CallerGaveUp << QByteArray() << true << 0;
        QTest::newRow("in do not disturb")
            << in << false << CallOutcome::VoiceMailDoNotDisturb << QByteArray() << true << 0;
        QTest::newRow("in other call up")
            << in << false << CallOutcome::VoiceMailOtherCall << QByteArray() << true << 0;
        QTest::newRow("out answered") << out << true << CallOutcome::Answered << QByteArray() << false << 75;
        QTest::newRow("out busy") << out << false << CallOutcome::Busy << QByteArray() << false << 0;
        QTest::newRow("out declined") << out << false << CallOutcome::Declined << QByteArray() << false << 0;
        QTest::newRow("out no answer") << out << false << CallOutcome::NoAnswer << QByteArray() << false << 0;
        QTest::newRow("out cancelled")
            << out << false << CallOutcome::Cancelled << QByteArray() << false << 0;
        // The service's words may hold anything a line could break on.
        QTest::newRow("out rejected by service")
            << out << false << CallOutcome::RejectedByService
            << QByteArray("Invalid number:\t\"12\"\r\n50% of 100, é") << false << 0;
        // No outgoing row is missed, whatever its outcome.
        QTest::newRow("out failed") << out << false << CallOutcome::Failed << QByteArray() << false << 0;
    }

    // Each outcome as the phone drives a call, then read back by a new store.
    void outcomes()
    {
        QFETCH(CallDirection, direction);
        QFETCH(bool, answered);
        QFETCH(CallOutcome, outcome);
        QFETCH(QByteArray, reason);
        QFETCH(bool, missed);
        QFETCH(int, duration);

        PhoneBook book;
        book.Load(m_dir->filePath(QStringLiteral("msg/ZeltoPhoneBook.csv")));
        // The book writes the number with punctuation and the call brings bare digits, so finding
        // the name below also needs the look-up to pass over the punctuation.
        QVERIFY(book.Add("Lovelace", "Ada", "(555) 010-2030", "ada@example.com") == 0);
        {
            CCallHistory h;
            h.SetPhoneBook(&book);
            QVERIFY(h.Load(m_path));
            // The name is left empty, so the store has to take it from the book; the record is
            // later expected to say "Ada Lovelace".
            const qint64 id = h.Begin(direction, "5550102030", {}, kStart);
            QVERIFY(id > 0);
            if (answered)
                QVERIFY(h.MarkAnswered(id, kStart.addSecs(5)));
            // For the answered rows the end is 80 seconds after the start and 75 after the answer,
            // and 75 is expected. The unanswered rows end 5 seconds after the start and must still
            // show 0.
            QVERIFY(h.End(id, outcome, reason, kStart.addSecs(5 + duration)));
            QVERIFY(!h.End(id, outcome)); // once
            QVERIFY(h.Flush());
            // The name is the book's at that time, whatever happens to it later.
            book.Remove(0);
        }
        // No phone book is set on this store, so the name can only come from the file.
        CCallHistory h;
        QVERIFY(h.Load(m_path));
        QCOMPARE(h.Records().size(), size_t(1));
        const CallRecord& r = h.Records().front();
        QCOMPARE(r.Direction, direction);
        QCOMPARE(r.Number, QByteArray("5550102030"));
        QCOMPARE(r.Name, QByteArray("Ada Lovelace"));
        QCOMPARE(r.Start, kStart);
        // Comparing two QDateTime values compares the moment only; a local time for the same
        // moment would pass the line above, so the time spec is checked by itself.
        QCOMPARE(r.Start.timeSpec(), Qt::UTC);
        QCOMPARE(r.LocalStart(), kStart.toLocalTime());
        QCOMPARE(r.Answered.isValid(), answered);
        QCOMPARE(r.DurationSeconds, duration);
        QCOMPARE(r.Outcome, outcome);
        QCOMPARE(r.Reason, reason);
        QCOMPARE(r.IsMissed(), missed);
        QCOMPARE(h.MissedCount(), missed ? 1 : 0);
        // Each outcome in the table must have a text to show.
        QVERIFY(!CCallHistory::OutcomeText(outcome).isEmpty());
    }

    // An outcome of the other direction is refused: the file never holds one.
    void wrongDirection()
    {
        CCallHistory h;
        QVERIFY(h.Load(m_path));
        // Both calls stay open through the refusals below, so each End() fails for its outcome or
        // its id and not because the call has already ended.
        const qint64 in = h.Begin(CallDirection::Incoming, "1", "A", kStart);
        const qint64 out = h.Begin(CallDirection::Outgoing, "2", "B", kStart);
        QVERIFY(!h.End(in, CallOutcome::Busy));
        QVERIFY(!h.End(out, CallOutcome::VoiceMailDoNotDisturb));
        // Open is the state of a call still going on, so it cannot be given as an end.
        QVERIFY(!h.End(out, CallOutcome::Open));
        // An id that Begin() never returned is refused, both for ending and for answering.
        QVERIFY(!h.End(12345, CallOutcome::Answered));
        QVERIFY(!h.MarkAnswered(12345));
    }

    void sipStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<CallOutcome>("outcome");
        QTest::newRow("486") << 486 << CallOutcome::Busy;
        QTest::newRow("600") << 600 << CallOutcome::Busy;
        QTest::newRow("603") << 603 << CallOutcome::Declined;
        QTest::newRow("480") << 480 << CallOutcome::NoAnswer;
        QTest::newRow("404") << 404 << CallOutcome::Failed;
        // With no status at all the call counts as failed, the same as for a status without an
        // outcome of its own, such as 404.
        QTest::newRow("none") << 0 << CallOutcome::Failed;
    }
    void sipStatus()
    {
        QFETCH(int, status);
        QFETCH(CallOutcome, outcome);
        QCOMPARE(CCallHistory::OutcomeForSipStatus(status), outcome);
    }

    // Newest first, delete one, clear all, and all of it after a restart.
    void listDeleteClear()
    {
        // Declared outside the blocks because the next run removes the call by this id: ids must
        // survive the file.
        qint64 second = 0;
        {
            CCallHistory h;
            QVERIFY(h.Load(m_path));
            const qint64 a = h.Begin(CallDirection::Incoming, "111", "A", kStart);
            h.End(a, CallOutcome::CallerGaveUp, {}, kStart.addSecs(10));
            second = h.Begin(CallDirection::Outgoing, "222", "B", kStart.addSecs(60));
            h.End(second, CallOutcome::Answered, {}, kStart.addSecs(70));
            const qint64 c = h.Begin(CallDirection::Incoming, "333", "C", kStart.addSecs(120));
            h.End(c, CallOutcome::VoiceMailByCountDown, {}, kStart.addSecs(150));
            // Calls "111" and "333" are missed; the answered outgoing "222" is not.
            QCOMPARE(h.MissedCount(), 2);
        }
        {
            CCallHistory h;
            QVERIFY(h.Load(m_path));
            QCOMPARE(h.Records().size(), size_t(3));
            QCOMPARE(h.Records()[0].Number, QByteArray("333"));
            QCOMPARE(h.Records()[2].Number, QByteArray("111"));
            QCOMPARE(h.MissedCount(), 2);
            QVERIFY(h.Remove(second));
            // The id is gone after the first removal, so a second one must report that it found
            // nothing.
            QVERIFY(!h.Remove(second));
            // A new call after a restart gets an id of its own.
            const qint64 d = h.Begin(CallDirection::Outgoing, "444", "D", kStart.addSecs(200));
            // The id just below the new one may be free or belong to an older call, but it must
            // not lead to the new call.
            QVERIFY(!h.Find(d - 1) || h.Find(d - 1)->Number != "444");
            QVERIFY(h.Find(d)->Number == "444");
            h.MarkSeen();
        }
        {
            CCallHistory h;
            QVERIFY(h.Load(m_path));
            // Three loaded, one removed and one begun make three again. Call "444" was never
            // ended, yet it is in the file.
            QCOMPARE(h.Records().size(), size_t(3));
            QCOMPARE(h.Records()[0].Number, QByteArray("444"));
            QCOMPARE(h.MissedCount(), 0);
            // Clear() is the last act of this run, so the empty list below shows that clearing
            // reaches the file too.
            h.Clear();
        }
        CCallHistory h;
        QVERIFY(h.Load(m_path));
        QVERIFY(h.Records().empty());
        QCOMPARE(h.MissedCount(), 0);
    }

    // Only the newest 1,000 are kept, in memory and in the file.
    void limit()
    {
        {
            CCallHistory h;
            QVERIFY(h.Load(m_path));
            // Calls 0 to 1004 are begun, five more than fit. The oldest five, 0 to 4, drop out,
            // which leaves "5" at the back and "1004" at the front.
            for (int i = 0; i < CCallHistory::kMaxRecords + 5; ++i) {
                const qint64 id =
                    h.Begin(CallDirection::Outgoing, QByteArray::number(i), {}, kStart.addSecs(i));
                h.End(id, CallOutcome::Busy, {}, kStart.addSecs(i));
            }
            QCOMPARE(h.Records().size(), size_t(CCallHistory::kMaxRecords));
            QCOMPARE(h.Records().back().Number, QByteArray("5"));
        }
        CCallHistory h;
        QVERIFY(h.Load(m_path));
        QCOMPARE(h.Records().size(), size_t(CCallHistory::kMaxRecords));
        QCOMPARE(h.Records().front().Number, QByteArray::number(CCallHistory::kMaxRecords + 4));
        QCOMPARE(h.Records().back().Number, QByteArray("5"));
    }

    void damaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kept"); // records read from it

        // The first line holds a name, a format version and the missed count, parted by tabs.
        const QByteArray header = "ZeltoCallHistory\t1\tmissed=1\n";
        // The fields are id, direction, start, answer time, duration, outcome, number, name and
        // reason. The answer time is empty because the call was never answered, and the reason is
        // empty too.
        const QByteArray good = "7\tin\t2026-03-01T09:30:00Z\t\t0\tcaller-gave-up\t555\tAda\t\n";
        // The length is given because the text starts with a zero byte, where a plain C string
        // would end.
        QTest::newRow("binary") << QByteArray("\x00\xff\x13garbage\n", 11) << 0;
        // An existing file without bytes counts as damaged, unlike a missing file, which loads as
        // an empty history.
        QTest::newRow("empty") << QByteArray() << 0;
        // The record line is one this version could read, but under a newer version number nothing
        // is taken from the file.
        QTest::newRow("newer version") << QByteArray("ZeltoCallHistory\t2\tmissed=0\n") + good << 0;
        QTest::newRow("bad line among good") << header + good + "8\tsideways\tx\n" << 1;
        QTest::newRow("bad time") << header + good + "8\tin\tyesterday\t\t0\tanswered\t1\t\t\n" << 1;
        QTest::newRow("unknown outcome") << header + good + "8\tin\t2026-03-01T09:31:00Z\t\t0\tlost\t1\t\t\n"
                                         << 1;
        // Busy is an outcome of outgoing calls only, so the rule that End() keeps is applied to
        // lines of the file as well.
        QTest::newRow("busy incoming") << header + good + "8\tin\t2026-03-01T09:31:00Z\t\t0\tbusy\t1\t\t\n"
                                       << 1;
        // Ids are unique: one of the two equal lines is kept, and the repeat alone makes the file
        // count as damaged.
        QTest::newRow("same id twice") << header + good + good << 1;
        // The file ends in the middle of a time and without a line feed, as after a write that was
        // cut off.
        QTest::newRow("cut short") << header + good + "9\tout\t2026-03-01T09:3" << 1;
    }

    // Kept aside, a new file started with what could be read, no crash.
    void damaged()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kept);
        WriteAll(m_path, bytes);
        {
            CCallHistory h;
            // False tells of the damage, but the store stays usable: it holds the good records and
            // takes new calls.
            QVERIFY(!h.Load(m_path));
            QCOMPARE(int(h.Records().size()), kept);
            // An hour later than the good record, so this call must come first in the list.
            const qint64 id = h.Begin(CallDirection::Outgoing, "999", "Z", kStart.addSecs(3600));
            h.End(id, CallOutcome::Answered, {}, kStart.addSecs(3700));
        }
        // The name ends in a part that changes with the time, so the file is found by pattern.
        // There must be exactly one, byte for byte the damaged file.
        const QStringList aside = QDir(QFileInfo(m_path).absolutePath())
                                      .entryList({QStringLiteral("ZeltoCallHistory.txt.damaged-*")});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(ReadAll(QFileInfo(m_path).absolutePath() + '/' + aside.first()), bytes);
        CCallHistory h;
        // This time the load succeeds: the file now at the path was written new, with the kept
        // records and the one new call.
        QVERIFY(h.Load(m_path));
        QCOMPARE(int(h.Records().size()), kept + 1);
        QCOMPARE(h.Records().front().Number, QByteArray("999"));
    }

    // A damaged file that cannot be moved aside is never overwritten.
    void damagedAndStuck()
    {
        // This text has no valid first line, so the load must fail and try to move the file aside.
        WriteAll(m_path, "not a history\n");
        // Every name it could be moved to is taken for the next minute.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The names end in the time in seconds, so 60 files cover the seconds from now to now +
        // 59.
        for (qint64 t = now; t < now + 60; ++t)
            WriteAll(m_path + QStringLiteral(".damaged-") + QString::number(t), "taken");
        {
            CCallHistory h;
            QVERIFY(!h.Load(m_path));
            const qint64 id = h.Begin(CallDirection::Incoming, "1", {}, kStart);
            // Ending the call succeeds in memory even though the file can't be written; only
            // Flush() reports that.
            QVERIFY(h.End(id, CallOutcome::CallerGaveUp));
            QVERIFY(!h.Flush());
            QCOMPARE(h.MissedCount(), 1);
        }
        // Read after the store is gone, so a write on destruction would show here as well.
        QCOMPARE(ReadAll(m_path), QByteArray("not a history\n"));
    }

    void killed_data()
    {
        QTest::addColumn<CallDirection>("direction");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("missed");
        // Only an incoming call that was never answered becomes missed. An answered one and both
        // outgoing ones do not.
        QTest::newRow("ringing in") << CallDirection::Incoming << false << true;
        QTest::newRow("talking in") << CallDirection::Incoming << true << false;
        QTest::newRow("dialing out") << CallDirection::Outgoing << false << false;
        QTest::newRow("talking out") << CallDirection::Outgoing << true << false;
    }

    // A program killed during a call: the store is dropped without an end,
    // and the next run finds the call with what was known.
    void killed()
    {
        QFETCH(CallDirection, direction);
        QFETCH(bool, answered);
        QFETCH(bool, missed);
        {
            // The call is begun and perhaps answered but never ended, so both steps must reach the
            // file without waiting for End().
            CCallHistory h;
            QVERIFY(h.Load(m_path));
            const qint64 id = h.Begin(direction, "5550001", "Grace", kStart);
            if (answered)
                h.MarkAnswered(id, kStart.addSecs(3));
        }
        // The first run turns the open call into an interrupted one and counts it if it was
        // missed. The second run finds it already interrupted, and the count must stay at 1 or 0.
        for (int run = 0; run < 2; ++run) { // counted once, not at every start
            CCallHistory h;
            QVERIFY(h.Load(m_path));
            QCOMPARE(h.Records().size(), size_t(1));
            const CallRecord& r = h.Records().front();
            QCOMPARE(r.Outcome, CallOutcome::Interrupted);
            QCOMPARE(r.Number, QByteArray("5550001"));
            QCOMPARE(r.Name, QByteArray("Grace"));
            QCOMPARE(r.Start, kStart);
            QCOMPARE(r.Answered.isValid(), answered);
            QCOMPARE(r.IsMissed(), missed);
            QCOMPARE(h.MissedCount(), missed ? 1 : 0);
            // An interrupted call has ended, so it cannot be given another outcome later.
            QVERIFY(!h.End(r.Id, CallOutcome::Answered));
        }
    }

    // The missed count survives restarts until it is seen.
    void missedAcrossRestart()
    {
        // Run i finds the i calls missed before it and adds one, so the runs see 0, 1 and 2 and
        // the block after them sees 3.
        for (int i = 0; i < 3; ++i) {
            CCallHistory h;
            QVERIFY(h.Load(m_path));
            QCOMPARE(h.MissedCount(), i);
            const qint64 id = h.Begin(CallDirection::Incoming, "1", {}, kStart.addSecs(i));
            h.End(id, CallOutcome::VoiceMailDoNotDisturb);
        }
        {
            CCallHistory h;
            QVERIFY(h.Load(m_path));
            QCOMPARE(h.MissedCount(), 3);
            h.MarkSeen();
        }
        CCallHistory h;
        QVERIFY(h.Load(m_path));
        QCOMPARE(h.MissedCount(), 0);
        // Marking as seen resets the count only; the records stay.
        QCOMPARE(h.Records().size(), size_t(3));
    }

    // A write that cannot happen is told; the calls stay in memory.
    void unwritable()
    {
        // A plain file stands where the folder would have to be, so the folder can't be made, not
        // even by root.
        WriteAll(m_dir->filePath(QStringLiteral("blocker")), "x");
        CCallHistory h;
        // The history itself is missing rather than damaged, so loading succeeds and only the
        // later write fails.
        QVERIFY(h.Load(m_dir->filePath(QStringLiteral("blocker/ZeltoCallHistory.txt"))));
        const qint64 id = h.Begin(CallDirection::Incoming, "1", {}, kStart);
        QVERIFY(h.End(id, CallOutcome::CallerGaveUp));
        QVERIFY(!h.Flush());
        QCOMPARE(h.Records().size(), size_t(1));
        QCOMPARE(h.MissedCount(), 1);
    }

private:
    // Owns the folder of the current test; m_path points into it and is set anew together with it
    // in init().
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestCallHistory)
#include "tst_callhistory.moc"
