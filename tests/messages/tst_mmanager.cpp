/*
 * Exercises the voice message store against real index and audio files, and compares what it
 * writes with bytes assembled by hand, so an error shared by its reader and writer still shows.
 * Each test runs in a new temporary folder made the current one, because the store works with
 * relative paths below ./msg. Tests usually call Load first, even when no index exists: it creates
 * the index and sets the account that a later Save() without an argument writes to. Load returns
 * the number of records it read, while Count gives the listed messages, so the two differ as soon
 * as the index holds placeholders.
 */
#include "messages/MManager.h"
#include "resources/StringTable.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zelto;

namespace {

// The index layout written out by hand, independent of the store's code.
void put(QByteArray& b, int offset, const QByteArray& text)
{
    // Copies the text without a terminator and checks no bounds. The terminator comes from the
    // zero fill of the buffer, so a text that fills its whole field ends up unterminated.
    std::memcpy(b.data() + offset, text.constData(), size_t(text.size()));
}

void putInt(QByteArray& b, int offset, qint32 value)
{
    // The index stores its numbers in little-endian order, whatever the byte order of the machine
    // running the test.
    qToLittleEndian<qint32>(value, b.data() + offset);
}

QByteArray header(qint32 count, const QByteArray& date,
                  const QByteArray& signature = "Zelto Phone Voice Message Index File - Do Not Modify.")
{
    // The fields are the signature at 0 (100 bytes), the date at 100 (20), the program text at 120
    // (20) and the count at 140 (4). The count is taken as given and not checked against the
    // entries that follow, which lets the damaged-index rows state a wrong one.
    QByteArray b(144, '\0');
    put(b, 0, signature);
    put(b, 100, date);
    put(b, 120, "Zelto Phone 2.1");
    putInt(b, 140, count);
    return b;
}

// Texts must already fit their fields (size minus the terminator).
QByteArray entry(const QByteArray& status, const QByteArray& date, const QByteArray& time,
                 const QByteArray& fileName, const QByteArray& callerId, qint32 read,
                 const QByteArray& length, qint32 messageId)
{
    // Offsets and widths: status 0 (25), date 25 (20), time 45 (20), file name 65 (50), caller id
    // 115 (20), reserved text 135 (33), read flag 168 (4), length 172 (12), message id 184 (4),
    // 188 bytes in all. The reserved text has no parameter and stays zero.
    QByteArray b(188, '\0');
    put(b, 0, status);
    put(b, 25, date);
    put(b, 45, time);
    put(b, 65, fileName);
    put(b, 115, callerId);
    putInt(b, 168, read);
    put(b, 172, length);
    putInt(b, 184, messageId);
    return b;
}

QByteArray todayUtc()
{
    // Month first and without leading zeros, so 3 December 2026 gives 12/3/2026. The day is taken
    // in UTC to match the date Save puts in the header, which can differ from the local day.
    const QDate d = QDateTime::currentDateTimeUtc().date();
    return QByteArray::number(d.month()) + '/' + QByteArray::number(d.day()) + '/' +
           QByteArray::number(d.year());
}

VoiceMessage message(const QByteArray& callerId, qint32 id, qint32 read = 0)
{
    // The status stays empty, which marks a fetched message as opposed to a placeholder. The file
    // name follows from the id, 31 giving home31.wav, and the delete tests rely on that when they
    // create the audio files.
    VoiceMessage m;
    m.date = "12/3/2026";
    m.time = "14:05:09";
    m.fileName = "home" + QByteArray::number(id) + ".wav";
    m.callerId = callerId;
    m.read = read;
    m.length = "75";
    m.messageId = id;
    return m;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened and an empty file both give an empty array, so a test that must
    // tell them apart has to check existence as well.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // The parent folder is created first, because many tests write msg/home.zel before any store
    // has made the msg folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The three messages of the fixture: a read one, a new one whose caller id
// (25 characters) is longer than its field, and a placeholder.
const QByteArray kLongCaller = "1234567890123456789012345";

QList<VoiceMessage> fixtureMessages()
{
    // A placeholder carries only its status text and id; the other fields keep their defaults.
    // Load recognises it by that status and passes its id on as pending.
    VoiceMessage placeholder;
    placeholder.status = "To be downloaded";
    placeholder.messageId = 57;
    return {message("5551234", 31, 1), message(kLongCaller, 32), placeholder};
}

QByteArray fixtureBytes(const QByteArray& date)
{
    // The caller id field is 20 bytes wide, so 19 characters and a terminator fit: the
    // 25-character number is stored as 1234567890123456789. Only the header date is a parameter,
    // because Save stamps the current day.
    return header(3, date) + entry("", "12/3/2026", "14:05:09", "home31.wav", "5551234", 1, "75", 31) +
           entry("", "12/3/2026", "14:05:09", "home32.wav", kLongCaller.left(19), 0, "75", 32) +
           entry("To be downloaded", "", "", "", "", 0, "", 57);
}

qint32 intAt(const QByteArray& b, int offset)
{
    // The count of the index is at 140. A number inside record i is at 144 + i * 188 plus its
    // field offset, so the read flag of record 2 is at 144 + 376 + 168 = 688.
    return qFromLittleEndian<qint32>(b.constData() + offset);
}

} // namespace

class TestMManager : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around every test function and again for every data row, and
    // uses each _data slot to fill the table of the test it is named after. Other private slots
    // run as tests in the order declared.
    void init();
    void cleanup();

    void signatureIsTheTableText();
    void saveWritesTheLayout();
    void loadReadsTheLayout_data();
    void loadReadsTheLayout();
    void missingIndexIsCreatedEmpty();
    void damagedIndexLoadsWhatItHolds_data();
    void damagedIndexLoadsWhatItHolds();
    void unterminatedTextsAreBounded();
    void placeholdersBecomePendingIds();
    void indexNumbersAreChecked();
    void addKeepsRecordsWithoutDateOrTime();
    void deleteRemovesRecordAndAudio();
    void deleteOutsideTheListDoesNothing();
    void deleteNeverLeavesTheFolder();
    void deleteAllEmptiesListFilesAndIndex();
    void readFlagIsWrittenByTheNextSave();
    void displayListFollowsTheStore();
    void unsafeAccountNameIsRefused_data();
    void unsafeAccountNameIsRefused();
    void reloadKeepsEachAccountsIndex();
    void failedSaveKeepsPreviousIndex_data();
    void failedSaveKeepsPreviousIndex();
    void unwritableFolderKeepsPreviousIndex();
    void holdsWholeAudio_data();
    void holdsWholeAudio();
    void writeAudioStoresTheBytesAfterTheKey();
    void messageFolderIsPrivate_data();
    void messageFolderIsPrivate();
    void failedAudioWriteLeavesNothing_data();
    void failedAudioWriteLeavesNothing();
    void unstoredAreKeptAsPlaceholders();

private:
    // Held by pointer because each test needs a new folder: init creates it, cleanup deletes it.
    QTemporaryDir* m_dir = nullptr;
    QString m_oldCwd;
};

void TestMManager::init()
{
    // Message paths are relative to the current folder, as in the program.
    m_oldCwd = QDir::currentPath();
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestMManager::cleanup()
{
    // Steps out of the temporary folder before its destructor removes it, so the process is not
    // left in a deleted directory.
    QDir::setCurrent(m_oldCwd);
    delete m_dir;
    m_dir = nullptr;
}

void TestMManager::signatureIsTheTableText()
{
    // The length is fixed at 53 because missingIndexIsCreatedEmpty compares exactly that many
    // bytes of a new index. The next check pads the table text with 47 zeros to the 100 bytes of
    // the field and compares it with the copy spelled out in header().
    QCOMPARE(std::strlen(StringText(IDS_INDEX_SIGNATURE)), size_t(53));
    QCOMPARE(header(0, "").left(100), LoadString(IDS_INDEX_SIGNATURE).leftJustified(100, '\0'));
    QCOMPARE(MManager::IndexPathFor("home"), QStringLiteral("./msg/home.zel"));
}

void TestMManager::saveWritesTheLayout()
{
    MManager store;
    // Nothing is loaded here, so the store has no account yet and Save is given one explicitly.
    for (const VoiceMessage& m : fixtureMessages())
        store.Add(m);
    // The header carries the day of the save. Taking the date on both sides of the call keeps the
    // test from failing when midnight UTC falls in between: either day is accepted.
    const QByteArray before = todayUtc();
    QCOMPARE(store.Save("home"), 1);
    const QByteArray after = todayUtc();

    const QByteArray saved = readFile(QStringLiteral("msg/home.zel"));
    QCOMPARE(saved.size(), 144 + 3 * 188);
    QCOMPARE(intAt(saved, 140), 3);
    if (saved != fixtureBytes(before))
        QCOMPARE(saved, fixtureBytes(after)); // the day turned during the save
}

void TestMManager::loadReadsTheLayout_data()
{
    // Load appends to the caller's list of ids instead of replacing it. The two rows cover the
    // separator: no comma before the first id, one comma after an existing id.
    QTest::addColumn<QByteArray>("pendingBefore");
    QTest::addColumn<QByteArray>("pendingAfter");
    QTest::newRow("no pending ids") << QByteArray() << QByteArray("57");
    QTest::newRow("one pending id") << QByteArray("12") << QByteArray("12,57");
}

void TestMManager::loadReadsTheLayout()
{
    QFETCH(QByteArray, pendingBefore);
    QFETCH(QByteArray, pendingAfter);
    QVERIFY(writeFile(QStringLiteral("msg/home.zel"), fixtureBytes("1/2/2026")));

    MManager store;
    QByteArray pending = pendingBefore;
    // All three records count as read, but the placeholder with id 57 goes to the pending ids,
    // which leaves two in the list.
    QCOMPARE(store.Load("home", pending), 3);
    QCOMPARE(pending, pendingAfter);
    QCOMPARE(store.IndexPath(), QStringLiteral("./msg/home.zel"));

    const QList<VoiceMessage> expected = fixtureMessages();
    QCOMPARE(store.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const VoiceMessage& m = store.Messages()[i];
        QCOMPARE(m.status, QByteArray());
        QCOMPARE(m.date, expected[i].date);
        QCOMPARE(m.time, expected[i].time);
        QCOMPARE(m.fileName, expected[i].fileName);
        // The index kept only 19 of the 25 characters, so the full number cannot come back.
        QCOMPARE(m.callerId, expected[i].callerId.left(19));
        QCOMPARE(m.reserved, QByteArray());
        QCOMPARE(m.read, expected[i].read);
        QCOMPARE(m.length, expected[i].length);
        QCOMPARE(m.messageId, expected[i].messageId);
    }
}

void TestMManager::missingIndexIsCreatedEmpty()
{
    MManager store;
    QByteArray pending;
    QCOMPARE(store.Load("home", pending), 0);
    QCOMPARE(store.Count(), 0);
    // Load itself wrote this file: a header with count 0 and no entries, hence 144 bytes.
    const QByteArray created = readFile(QStringLiteral("msg/home.zel"));
    QCOMPARE(created.size(), 144);
    QCOMPARE(intAt(created, 140), 0);
    QCOMPARE(created.left(53), LoadString(IDS_INDEX_SIGNATURE));
}

void TestMManager::damagedIndexLoadsWhatItHolds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("entriesRead");
    QTest::addColumn<int>("listed");

    // The rows repeat this one entry, id included, so those with several entries also expect
    // records with equal ids to be listed side by side.
    const QByteArray one = entry("", "1/1/2026", "10:00:00", "home1.wav", "555", 0, "9", 1);
    QTest::newRow("empty file") << QByteArray() << 0 << 0;
    QTest::newRow("header cut short") << header(1, "1/1/2026").left(100) << 0 << 0;
    QTest::newRow("count without entries") << header(5, "1/1/2026") << 0 << 0;
    // The number of entries is bounded by the bytes present as well as by the count: here one
    // whole entry follows, so one is read and the huge count must not drive an allocation or a
    // loop.
    QTest::newRow("huge count") << header(0x7fffffff, "1/1/2026") + one << 1 << 1;
    // A negative count reads as none, even though a complete entry follows.
    QTest::newRow("negative count") << header(-1, "1/1/2026") + one << 0 << 0;
    // Two whole entries and 100 bytes of a third: the cut one is dropped and the two before it are
    // kept.
    QTest::newRow("last entry short") << header(3, "1/1/2026") + one + one + one.left(100) << 2 << 2;
    // A wrong signature does not make the load fail. The 100 characters fill the field to its last
    // byte, so it has no terminator either.
    QTest::newRow("foreign signature") << header(1, "garbage", QByteArray(100, 'x')) + one << 1 << 1;
    QTest::newRow("more entries than counted") << header(1, "1/1/2026") + one + one << 1 << 1;
    // A count far beyond what the program writes is not followed to the end.
    QByteArray big = header(MManager::kMaxEntries + 10, "1/1/2026");
    for (int i = 0; i < MManager::kMaxEntries + 10; ++i)
        big += one;
    QTest::newRow("beyond the entry limit") << big << MManager::kMaxEntries << MManager::kMaxEntries;
}

void TestMManager::damagedIndexLoadsWhatItHolds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, entriesRead);
    QFETCH(int, listed);
    QVERIFY(writeFile(QStringLiteral("msg/home.zel"), bytes));

    MManager store;
    QByteArray pending;
    QCOMPARE(store.Load("home", pending), entriesRead);
    QCOMPARE(store.Count(), listed);
    QCOMPARE(pending, QByteArray());

    // The next save writes a whole, consistent index.
    QCOMPARE(store.Save(), 1);
    const QByteArray saved = readFile(QStringLiteral("msg/home.zel"));
    QCOMPARE(saved.size(), 144 + listed * 188);
    QCOMPARE(intAt(saved, 140), listed);
}

void TestMManager::unterminatedTextsAreBounded()
{
    // Every text field filled to its end without a terminator.
    QByteArray e(188, 'A');
    putInt(e, 168, 1);
    putInt(e, 184, 7);
    QVERIFY(writeFile(QStringLiteral("msg/home.zel"), header(1, "1/1/2026") + e));

    MManager store;
    QByteArray pending;
    QCOMPARE(store.Load("home", pending), 1);
    QCOMPARE(store.Count(), 1);
    const VoiceMessage& m = store.Messages()[0];
    // Reading stops at the width of the field when no terminator is found, so a text can be one
    // character longer here than what Save writes back.
    QCOMPARE(m.status, QByteArray(25, 'A'));
    QCOMPARE(m.date, QByteArray(20, 'A'));
    QCOMPARE(m.fileName, QByteArray(50, 'A'));
    QCOMPARE(m.reserved, QByteArray(33, 'A'));
    QCOMPARE(m.length, QByteArray(12, 'A'));
    QCOMPARE(m.messageId, 7);

    // Written back, each text is cut to leave its terminator.
    QCOMPARE(store.Save(), 1);
    const QByteArray saved = readFile(QStringLiteral("msg/home.zel"));
    QCOMPARE(saved.mid(144 + 0, 25), QByteArray(24, 'A') + '\0');
    QCOMPARE(saved.mid(144 + 135, 33), QByteArray(32, 'A') + '\0');
    QCOMPARE(saved.mid(144 + 172, 12), QByteArray(11, 'A') + '\0');
}

void TestMManager::placeholdersBecomePendingIds()
{
    {
        MManager store;
        QByteArray pending;
        store.Load("home", pending);
        store.Add(message("555", 30));
        // Each id in the comma-separated text becomes a record of its own, added after the
        // existing message in the order given.
        store.AddPlaceholders("31,32");
        QCOMPARE(store.Count(), 3);
        const VoiceMessage& p = store.Messages()[1];
        QCOMPARE(p.status, LoadString(IDS_TO_BE_DOWNLOADED));
        QCOMPARE(p.messageId, 31);
        QCOMPARE(p.read, 0);
        QVERIFY(p.date.isEmpty() && p.time.isEmpty() && p.fileName.isEmpty() && p.callerId.isEmpty());
        QCOMPARE(store.Messages()[2].messageId, 32);
        QCOMPARE(store.Save(), 1);
    }
    // A second store knows only what the index holds, which shows that the placeholders survive on
    // disk. The ids 31 and 32 are appended to the 29 already pending, and only message 30 is
    // listed.
    MManager store;
    QByteArray pending = "29";
    QCOMPARE(store.Load("home", pending), 3);
    QCOMPARE(pending, QByteArray("29,31,32"));
    QCOMPARE(store.Count(), 1);
    QCOMPARE(store.Messages()[0].messageId, 30);
}

// A damaged or hostile index: only placeholders with ids the server could
// have named are asked for again, and a read flag is 0 or 1.
void TestMManager::indexNumbersAreChecked()
{
    QList<VoiceMessage> records;
    // The ids on both sides of the limits: 0, -1, 1000000000 and INT32_MIN must be dropped, 45 and
    // 999999999 kept, so the accepted range ends at nine digits.
    for (int32_t id : {0, -1, 1000000000, INT32_MIN, 45, 999999999}) {
        VoiceMessage p;
        p.status = LoadString(IDS_TO_BE_DOWNLOADED);
        p.messageId = id;
        records << p;
    }
    VoiceMessage odd = message("555", 46);
    odd.read = 7;
    records << odd;
    MManager store;
    QByteArray pending;
    // The bytes go straight from the encoder to the decoder without a file. The result is 7
    // because dropped placeholders still count as records read: six placeholders and one message.
    QCOMPARE(store.LoadFromBytes(MManager::EncodeIndex(records, QDate(2026, 12, 16)), pending), 7);
    QCOMPARE(pending, QByteArray("45,999999999"));
    QCOMPARE(store.Count(), 1);
    QCOMPARE(store.Messages()[0].read, 1);
}

void TestMManager::addKeepsRecordsWithoutDateOrTime()
{
    // The phone lists a fetched message without a date or time (it shows no
    // time); the store keeps it too, so both lists stay in step.
    MManager store;
    // The list becomes id 1 at index 0, id 2 at 1, the placeholder 7 at 2 and id 3 at 3. The
    // lookups below depend on this order.
    VoiceMessage noDate = message("555", 1);
    noDate.date.clear();
    VoiceMessage noTime = message("555", 2);
    noTime.time.clear();
    store.Add(noDate);
    store.Add(noTime);
    store.AddPlaceholders("7");
    store.Add(message("555", 3));
    QCOMPARE(store.Count(), 4);
    // Ids find fetched messages only, the hint first.
    QCOMPARE(store.IndexOf(2), 1);
    QCOMPARE(store.IndexOf(3, 3), 3);
    // The second argument is only a first guess. Index 0 holds id 1, so the lookup has to go on to
    // the whole list and still give 3.
    QCOMPARE(store.IndexOf(3, 0), 3);
    // Id 7 is in the list at index 2, but as a placeholder, so it is not found.
    QCOMPARE(store.IndexOf(7), -1);
    QCOMPARE(store.IndexOf(99), -1);
}

void TestMManager::deleteRemovesRecordAndAudio()
{
    MManager store;
    QByteArray pending;
    store.Load("home", pending);
    store.Add(message("555", 31));
    QVERIFY(writeFile(QStringLiteral("msg/home31.wav"), "RIFF"));
    QCOMPARE(store.Save(), 1);

    // Delete takes the record out of memory and its audio file off the disk at once; the index on
    // disk still counts one message until Save runs.
    store.Delete(0);
    QCOMPARE(store.Count(), 0);
    QVERIFY(!QFile::exists(QStringLiteral("msg/home31.wav")));
    // The index changes only when the caller saves.
    QCOMPARE(intAt(readFile(QStringLiteral("msg/home.zel")), 140), 1);
    QCOMPARE(store.Save(), 1);
    QCOMPARE(readFile(QStringLiteral("msg/home.zel")).size(), 144);

    // A missing audio file does not stop the delete.
    store.Add(message("555", 32));
    store.Add(message("556", 33));
    // No audio was written for these two ids. Record 33 must go all the same, and the one before
    // it must stay.
    store.Delete(1);
    QCOMPARE(store.Count(), 1);
    QCOMPARE(store.Messages()[0].messageId, 32);
}

void TestMManager::deleteOutsideTheListDoesNothing()
{
    MManager store;
    store.Add(message("555", 31));
    store.Add(message("556", 32));
    // One before the list, one past its end (two messages, so index 2) and far beyond. SetRead has
    // to ignore the same values as Delete.
    for (int index : {-1, 2, 100}) {
        store.Delete(index);
        store.SetRead(index, 1);
    }
    QCOMPARE(store.Count(), 2);
    QCOMPARE(store.Messages()[0].read, 0);
    QCOMPARE(store.Messages()[1].read, 0);
}

void TestMManager::deleteNeverLeavesTheFolder()
{
    // An index naming files outside the message folder.
    QVERIFY(writeFile(QStringLiteral("victim.txt"), "keep"));
    // This file has the same base name as the one outside. It catches a delete that strips the
    // path from ../victim.txt and then removes whatever has that name inside the folder.
    QVERIFY(writeFile(QStringLiteral("msg/victim.txt"), "keep"));
    const QString absolute = QDir::current().absoluteFilePath(QStringLiteral("victim.txt"));
    QVERIFY(writeFile(QStringLiteral("msg/home.zel"),
                      header(3, "1/1/2026") +
                          entry("", "1/1/2026", "1:00:00", "../victim.txt", "5", 0, "1", 1) +
                          entry("", "1/1/2026", "1:00:00", absolute.toLocal8Bit(), "5", 0, "1", 2) +
                          entry("", "1/1/2026", "1:00:00", "..", "5", 0, "1", 3)));
    MManager store;
    QByteArray pending;
    QCOMPARE(store.Load("home", pending), 3);
    // The records leave the list even though none of their file names may be followed. The last
    // check covers the entry named "..", which must not cost the folder itself.
    store.DeleteAll();
    QCOMPARE(store.Count(), 0);
    QCOMPARE(readFile(QStringLiteral("victim.txt")), QByteArray("keep"));
    QCOMPARE(readFile(QStringLiteral("msg/victim.txt")), QByteArray("keep"));
    QVERIFY(QDir(QStringLiteral("msg")).exists());
}

void TestMManager::deleteAllEmptiesListFilesAndIndex()
{
    MManager store;
    QByteArray pending;
    store.Load("home", pending);
    for (int id : {31, 32, 33}) {
        store.Add(message("555", id));
        QVERIFY(writeFile(QStringLiteral("msg/home%1.wav").arg(id), "RIFF"));
    }
    // This file belongs to no record, so DeleteAll has to leave it: it removes the files its
    // records name and does not sweep the folder.
    QVERIFY(writeFile(QStringLiteral("msg/other.wav"), "RIFF"));
    QCOMPARE(store.Save(), 1);

    // Unlike Delete, DeleteAll also writes the index, so the file below holds only its header
    // without a call to Save.
    store.DeleteAll();
    QCOMPARE(store.Count(), 0);
    const QStringList left = QDir(QStringLiteral("msg")).entryList(QDir::Files, QDir::Name);
    QCOMPARE(left, QStringList({QStringLiteral("home.zel"), QStringLiteral("other.wav")}));
    const QByteArray saved = readFile(QStringLiteral("msg/home.zel"));
    QCOMPARE(saved.size(), 144);
    QCOMPARE(intAt(saved, 140), 0);
}

void TestMManager::readFlagIsWrittenByTheNextSave()
{
    MManager store;
    QByteArray pending;
    store.Load("home", pending);
    for (int id : {31, 32, 33})
        store.Add(message("555", id));
    QCOMPARE(store.Save(), 1);

    store.SetRead(2, 1);
    QCOMPARE(store.Messages()[2].read, 1);
    // SetRead changes the record in memory only; the flag in the file stays 0 until the next Save.
    // The record before it is checked at the end to show that just one flag moved.
    QCOMPARE(intAt(readFile(QStringLiteral("msg/home.zel")), 144 + 2 * 188 + 168), 0);
    QCOMPARE(store.Save(), 1);
    const QByteArray saved = readFile(QStringLiteral("msg/home.zel"));
    QCOMPARE(intAt(saved, 144 + 2 * 188 + 168), 1);
    QCOMPARE(intAt(saved, 144 + 1 * 188 + 168), 0);
}

void TestMManager::displayListFollowsTheStore()
{
    MManager store;
    store.Add(message("5551", 31, 1));
    store.Add(message("5552", 32, 0));
    store.Add(message("5553", 33, 0));

    MessageItems items;
    store.FillDisplayList(items);
    QCOMPARE(items.size(), 3);
    // The inverse of the read flags 1, 0, 0 given above.
    const QList<int> isNew = {0, 1, 1};
    for (int i = 0; i < 3; ++i) {
        const MessageListItem& item = items[i];
        const VoiceMessage& m = store.Messages()[i];
        QCOMPARE(item.isNew, isNew[i]);
        QCOMPARE(item.messageId, m.messageId); // insertion order: oldest first
        QCOMPARE(item.callerId, m.callerId);
        QCOMPARE(item.time, m.time);
        QCOMPARE(item.date, m.date);
        QCOMPARE(item.length, m.length);
        // FillDisplayList copies the raw fields and leaves the display texts empty.
        QVERIFY(item.timeText.isEmpty() && item.dateText.isEmpty());
        QVERIFY(item.listLine.isEmpty() && item.tipText.isEmpty());
    }

    // A range appends only its records; a range outside the list adds none.
    store.FillDisplayList(items, 1, 2);
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[3].messageId, 32);
    store.FillDisplayList(items, 2, 4);
    store.FillDisplayList(items, -1, 2);
    store.FillDisplayList(items, 2, 1);
    QCOMPARE(items.size(), 4);
}

void TestMManager::unsafeAccountNameIsRefused_data()
{
    QTest::addColumn<QByteArray>("account");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("parent") << QByteArray("..");
    QTest::newRow("dot") << QByteArray(".");
    QTest::newRow("up and out") << QByteArray("../home");
    QTest::newRow("slash") << QByteArray("a/b");
    QTest::newRow("backslash") << QByteArray("..\\home");
    QTest::newRow("absolute") << QByteArray("/tmp/home");
    QTest::newRow("line feed") << QByteArray("ho\nme");
    // The length is given because the constructor would otherwise stop at the zero byte and pass
    // the valid name "ho".
    QTest::newRow("zero byte") << QByteArray("ho\0me", 5);
}

void TestMManager::unsafeAccountNameIsRefused()
{
    QFETCH(QByteArray, account);
    MManager store;
    QByteArray pending = "5";
    // A refused name must leave the caller's pending ids alone and the store without an index
    // path, so no later save has a place to write to.
    QCOMPARE(store.Load(account, pending), 0);
    QCOMPARE(pending, QByteArray("5"));
    QVERIFY(store.IndexPath().isEmpty());
    store.Add(message("555", 31));
    QCOMPARE(store.Save(account), 0);
    if (!account.isEmpty())
        QCOMPARE(store.WriteAudio("Message=RIFF", account), 0);
    // Nothing was written: a name that escaped the message folder would
    // have landed in this folder or below it.
    QDirIterator it(QDir::currentPath(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));
}

void TestMManager::reloadKeepsEachAccountsIndex()
{
    MManager store;
    QByteArray pending;
    store.Load("home", pending);
    store.Add(message("555", 31));
    store.Add(message("556", 32));

    // Switching account saves the list where it came from.
    QCOMPARE(store.Reload("work", pending), 0);
    QCOMPARE(store.Count(), 0);
    QCOMPARE(intAt(readFile(QStringLiteral("msg/home.zel")), 140), 2);
    QCOMPARE(intAt(readFile(QStringLiteral("msg/work.zel")), 140), 0);

    // Switching to no account: its empty list is never saved over another's.
    QCOMPARE(store.Reload("home", pending), 2);
    QCOMPARE(store.Count(), 2);
    // Without an account the store has an empty list and no index to write to. Save must fail, or
    // that empty list would replace the two records of home.
    QCOMPARE(store.Reload("", pending), 0);
    QCOMPARE(store.Save(), 0);
    QCOMPARE(intAt(readFile(QStringLiteral("msg/home.zel")), 140), 2);
}

void TestMManager::failedSaveKeepsPreviousIndex_data()
{
    // A small index goes through the file's write buffer, a big one past it.
    QTest::addColumn<int>("messages");
    // With 188 bytes a message, 20 messages make 3904 bytes and 200 make 37744. Both exceed the
    // 1000 bytes allowed below, while the first index of three messages, 708 bytes, was written
    // before the limit applied.
    QTest::newRow("buffered write") << 20;
    QTest::newRow("direct write") << 200;
}

void TestMManager::failedSaveKeepsPreviousIndex()
{
    QFETCH(int, messages);
    MManager store;
    QByteArray pending;
    store.Load("home", pending);
    for (int id = 1; id <= 3; ++id)
        store.Add(message("555", id));
    QCOMPARE(store.Save(), 1);
    const QByteArray before = readFile(QStringLiteral("msg/home.zel"));

    for (int id = 4; id <= messages; ++id)
        store.Add(message("555", id));

    // A disk that fills up mid-save: writes past 1000 bytes fail.
    struct rlimit old {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that Save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the handler are restored, because a
    // failing QCOMPARE returns at once and would leave both in force for the tests that follow.
    const int saved = store.Save();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(saved, 0);
    QCOMPARE(readFile(QStringLiteral("msg/home.zel")), before);
    QCOMPARE(store.Count(), messages);
    // Nothing but the index may remain, so a partly written temporary file has to be removed when
    // the save fails.
    QCOMPARE(QDir(QStringLiteral("msg")).entryList(QDir::Files), QStringList{QStringLiteral("home.zel")});

    // With room again the same list is written whole.
    QCOMPARE(store.Save(), 1);
    QCOMPARE(readFile(QStringLiteral("msg/home.zel")).size(), 144 + messages * 188);
}

void TestMManager::unwritableFolderKeepsPreviousIndex()
{
    if (geteuid() == 0)
        QSKIP("file permissions do not bind the superuser");
    MManager store;
    QByteArray pending;
    store.Load("home", pending);
    store.Add(message("555", 1));
    QCOMPARE(store.Save(), 1);
    const QByteArray before = readFile(QStringLiteral("msg/home.zel"));

    store.Add(message("555", 2));
    // A folder without write permission accepts no new, renamed or deleted entries. The permission
    // is given back before the checks, so that the temporary folder can be removed even when one
    // fails.
    QFile::setPermissions(QStringLiteral("msg"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const int saved = store.Save();
    QFile::setPermissions(QStringLiteral("msg"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(saved, 0);
    QCOMPARE(readFile(QStringLiteral("msg/home.zel")), before);
}

void TestMManager::writeAudioStoresTheBytesAfterTheKey()
{
    QByteArray audio(1000, '\0');
    // 7 is odd, so the products run through all 256 byte values before they repeat.
    for (int i = 0; i < audio.size(); ++i)
        audio[i] = char(i * 7); // zero bytes and "Message=" look-alikes are data too
    // Eight bytes replace eight, so the size stays 1000. The audio starts after the first
    // "Message=" in the body; this second one must be stored as part of it.
    audio.replace(500, 8, "Message=");
    const QByteArray body = "Length=9\tDate=12/3/2026\tTime=14:05:09\tCallerID=5551234\tMessage=" + audio;

    MManager store;
    QCOMPARE(store.WriteAudio(body, "home31.wav"), 1);
    QCOMPARE(readFile(QStringLiteral("msg/home31.wav")), audio);

    // An existing file is replaced; a reply without audio writes nothing.
    QCOMPARE(store.WriteAudio("Message=RIFF", "home31.wav"), 1);
    QCOMPARE(readFile(QStringLiteral("msg/home31.wav")), QByteArray("RIFF"));
    QCOMPARE(store.WriteAudio("Length=9\tDate=1/1/2026", "home32.wav"), 0);
    QVERIFY(!QFile::exists(QStringLiteral("msg/home32.wav")));
    // A key with nothing after it counts as audio of length zero and succeeds, unlike a body
    // without the key.
    QCOMPARE(store.WriteAudio("Message=", "home33.wav"), 1);
    QCOMPARE(QFileInfo(QStringLiteral("msg/home33.wav")).size(), 0);
}

void TestMManager::holdsWholeAudio_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("whole");
    // A RIFF file of 56 bytes: it declares the 48 after its first 8.
    QByteArray wav = "RIFF" + QByteArray::fromHex("30000000") + "WAVEfmt " + QByteArray(24, '\1') + "data" +
                     QByteArray::fromHex("08000000") + QByteArray(8, '\2');
    QCOMPARE(wav.size(), 56);
    const QByteArray head = "Length=1\tDate=1/1/2026\tTime=1:00:00\tCallerID=5\tMessage=";
    QTest::newRow("whole") << head + wav << true;
    // Bytes after the declared end are allowed; the check asks for at least the declared size.
    QTest::newRow("more than declared") << head + wav + "\r\n0\r\n" << true;
    QTest::newRow("cut short") << head + wav.left(40) << false;
    // Six bytes end inside the size field, so there is no declared size to compare with.
    QTest::newRow("header only") << head + wav.left(6) << false;
    // The audio has to begin right after the key. A complete RIFF file further on does not count.
    QTest::newRow("not RIFF") << head + "FFFFFFFF\r\n" + wav << false;
    QTest::newRow("no Message=") << QByteArray("Length=1\t") + wav << false;
}

void TestMManager::holdsWholeAudio()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, whole);
    QCOMPARE(MManager::HoldsWholeAudio(body), whole);
}

// The folder holds who called and what they said: the user's alone, made
// so and made so again when an older copy left it open.
void TestMManager::messageFolderIsPrivate_data()
{
    QTest::addColumn<int>("found"); // -1: no folder yet
    QTest::addColumn<bool>("loadFirst");
    QTest::newRow("made by a load") << -1 << true;
    QTest::newRow("made by a write") << -1 << false;
    QTest::newRow("open to all, then a load") << 0777 << true;
    QTest::newRow("readable by others, then a write") << 0755 << false;
}

void TestMManager::messageFolderIsPrivate()
{
    QFETCH(int, found);
    QFETCH(bool, loadFirst);
    if (found >= 0) {
        QVERIFY(QDir().mkdir(QStringLiteral("msg")));
        // chmod sets the mode exactly, whereas a mode passed to mkdir would first be reduced by
        // the umask.
        QCOMPARE(::chmod("msg", mode_t(found)), 0);
    }
    // With this mask a folder made with default permissions would be 0755, so 0700 below can only
    // come from the store setting it.
    const mode_t oldMask = ::umask(022);
    MManager store;
    QByteArray pending;
    if (loadFirst)
        store.Load("home", pending);
    else
        QCOMPARE(store.WriteAudio("Length=1\tMessage=RIFF", "home1.wav"), 1);
    ::umask(oldMask);
    struct stat st {};
    QCOMPARE(::stat("msg", &st), 0);
    // The mask keeps the permission bits together with the set-id and sticky bits and drops the
    // file type.
    QCOMPARE(int(st.st_mode & 07777), 0700);
}

// An audio file that cannot be written leaves nothing behind, and the store
// says why: through the store's seam, with a file size limit, and on a
// small full file system where one can be mounted.
void TestMManager::failedAudioWriteLeavesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("full"); // said to be out of room
    QTest::newRow("seam: no room") << "seam" << true;
    QTest::newRow("seam: input/output error") << "seam-eio" << false;
    // The write fails with the file size limit error, which is a failure but does not mean that
    // the disk is full.
    QTest::newRow("file size limit") << "rlimit" << false;
    QTest::newRow("full tmpfs") << "tmpfs" << true;
}

void TestMManager::failedAudioWriteLeavesNothing()
{
    QFETCH(QString, how);
    QFETCH(bool, full);
    // A little over 64 KiB, more than the 1000-byte limit allows and more than the filled tmpfs
    // can take.
    const QByteArray body = "Length=9\tMessage=RIFF" + QByteArray(64 * 1024, 'a');
    MManager store;
    QVERIFY(QDir().mkdir(QStringLiteral("msg")));
    bool mounted = false;
    // Unmounted however the test ends.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {"msg"});
    });
    if (how == "tmpfs") {
        // Root in CI may mount; anyone else skips.
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tmpfs", "msg"}) !=
            0)
            QSKIP("a tmpfs cannot be mounted here (not root)");
        mounted = true;
        QFile filler(QStringLiteral("msg/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        // Writes blocks until one no longer fits. The flush after each block brings the error out
        // at once; without it the data could wait in the buffer of QFile.
        while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) {
        }
        filler.close();
    } else if (how.startsWith("seam")) {
        const int error = how == "seam" ? ENOSPC : EIO;
        // The replacement writes nothing and returns an errno value, so these rows test how the
        // store treats the error and not the disk.
        store.SetFileWriter([error](const QString&, const QByteArray&) { return error; });
    }
    struct rlimit old {};
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (how == "rlimit") {
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        small.rlim_cur = 1000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    // As in the index test, the limit is lifted before any check can return early.
    const int written = store.WriteAudio(body, "home7.wav");
    if (how == "rlimit")
        setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    const QStringList left = QDir(QStringLiteral("msg")).entryList(QDir::Files);
    QCOMPARE(written, 0);
    QVERIFY(store.LastWriteError() != 0);
    QCOMPARE(store.LastWriteWasFull(), full);
    QVERIFY2(!left.contains(QStringLiteral("home7.wav")), qPrintable(left.join(',')));
    // Matches any name containing home7, so a leftover temporary file derived from it is caught
    // too. The folder cannot simply be expected empty, because the tmpfs row leaves its filler
    // there.
    QCOMPARE(left.filter(QStringLiteral("home7")), QStringList());
}

// A message whose audio could not be stored is written as a placeholder by
// every save until it is stored, and comes back as pending at each load.
void TestMManager::unstoredAreKeptAsPlaceholders()
{
    {
        MManager store;
        QByteArray pending;
        store.Load("home", pending);
        store.Add(message("555", 30));
        store.AddUnstored(31);
        // The same id twice must give one placeholder: the next load reads 2 records, message 30
        // and a single one for 31.
        store.AddUnstored(31);
        QCOMPARE(store.Count(), 1); // not in the list
        QCOMPARE(store.Save(), 1);
    }
    QByteArray pending;
    {
        MManager store;
        QCOMPARE(store.Load("home", pending), 2);
        QCOMPARE(pending, QByteArray("31"));
        // Load puts the id back among the unstored as well as the pending ones. That is what makes
        // the following Save write the placeholder again.
        QCOMPARE(store.Unstored(), QList<int32_t>{31});
        // Saved again before it is fetched: still there.
        QCOMPARE(store.Save(), 1);
    }
    MManager store;
    // Load appends, so the ids of the previous round have to be cleared or 31 would be listed
    // twice.
    pending.clear();
    QCOMPARE(store.Load("home", pending), 2);
    QCOMPARE(pending, QByteArray("31"));
    // Once the id is removed the save writes message 30 alone, and the last load finds one record
    // and nothing pending.
    store.RemoveUnstored(31);
    QCOMPARE(store.Save(), 1);
    MManager again;
    pending.clear();
    QCOMPARE(again.Load("home", pending), 1);
    QVERIFY(pending.isEmpty());
}

QTEST_GUILESS_MAIN(TestMManager)
#include "tst_mmanager.moc"
