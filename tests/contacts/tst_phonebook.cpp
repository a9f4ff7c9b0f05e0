/*
 * Checks the contact store from the parsing of its CSV text up to what happens when a save fails.
 * Most tests load a book from a temporary folder, change it, and compare the file's bytes or its
 * parsed contacts with what memory holds. Save failures come from three sources: a writer put in
 * place of the store's own, a lowered file-size limit, and a small file system filled to the end.
 * In each case the old file must stay whole, the change must stay in memory, and a later save must
 * write everything. The last test bounds the memory that loading takes.
 */
#include "contacts/PhoneBook.h"

#include "contacts/ContactChecks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>

using namespace zelto;
using test::Flat;

namespace {

// While it lives, a file may grow to `bytes` at most: a write past that
// fails as on a full disk (and raises no signal).
struct FileSizeLimit {
    // SIGXFSZ would end the process by default; once ignored, the write returns an error instead,
    // and it stays ignored after this object is gone. Only the soft limit is lowered, because a
    // process without privileges can raise that back but not a lowered hard limit. The limit holds
    // for every file the process writes, so keep the scope short.
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = bytes;
        ok = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    // Also runs when a failed check returns from the middle of the scope, so later tests do not
    // inherit the limit.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
    // A copy would put the old limit back when it is destroyed, while the first object still
    // counts on the low one.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    rlimit old{};
    // Stays false when the limit could not be set. Tests check it first, since without the limit
    // the save would succeed and prove nothing.
    bool ok = false;
};

// A missing file gives a text of its own, so it can't be mistaken for an empty one.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces the whole content but does not create folders, so the folder of the path must exist.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// The phone book store without a display: the file as it is read and
// written, the changes, the look-ups by number, and the atomic save.
class TestPhoneBook : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void changesRewriteTheFile();
    void refusedFieldsChangeNothing();
    void editChecksItsPosition();
    void findByPhone_data();
    void findByPhone();
    void nameForNumber_data();
    void nameForNumber();
    void failedSaveLeavesTheOldFileWhole();
    void hostileFileIsNeitherReadNorReplaced();
    void failedWritesKeepTheChangeAndRetry_data();
    void failedWritesKeepTheChangeAndRetry();
    void fileSizeLimitIsToldAndRetried();
    void fullFileSystemIsToldAndRetried();
    void unreadBookIsNeverWritten();
    void memoryWithinAMultipleOfTheSize_data();
    void memoryWithinAMultipleOfTheSize();
};

void TestPhoneBook::parse_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("contacts");
    const QByteArray h = "LastName,FirstName,PhoneNumber,EmailAddress\n";
    QTest::newRow("header only") << h << QByteArray();
    QTest::newRow("one") << h + "Ames,Dana,212-555-0100,dana@x\n"
                         << QByteArray("Ames|Dana|212-555-0100|dana@x");
    // The first line is dropped without a look at its words, so Ames is lost here and only Bo is
    // read.
    QTest::newRow("first line is the header whatever it says")
        << QByteArray("Ames,Dana,1,a\nBo,Cy,2,b\n") << QByteArray("Bo|Cy|2|b");
    QTest::newRow("no final line feed")
        << h + "Ames,Dana,1,a\nBo,Cy,2,b" << QByteArray("Ames|Dana|1|a/Bo|Cy|2|b");
    QTest::newRow("empty lines are skipped, not the end") << h + "Ames,Dana,1,a\n\n\nBo,Cy,2,b\n"
                                                          << QByteArray("Ames|Dana|1|a/Bo|Cy|2|b");
    QTest::newRow("CRLF") << QByteArray("LastName,FirstName,PhoneNumber,EmailAddress\r\nAmes,Dana,1,a\r\n")
                          << QByteArray("Ames|Dana|1|a");
    QTest::newRow("two fields: ErrorCSV kept") << h + "Ames,Dana\n"
                                               << QByteArray("Ames|Dana|ErrorCSV|ErrorCSV");
    // The three fields after the only one are missing, and each is filled with ErrorCSV.
    QTest::newRow("no comma") << h + "Ames\n" << QByteArray("Ames|ErrorCSV|ErrorCSV|ErrorCSV");
    QTest::newRow("three fields: empty e-mail missing") << h + "Ames,Dana,1\n"
                                                        << QByteArray("Ames|Dana|1|ErrorCSV");
    // Three commas make four fields that are present but empty, so this is a contact with empty
    // texts. It is neither skipped like an empty line nor filled with ErrorCSV.
    QTest::newRow("empty fields") << h + ",,,\n" << QByteArray("|||");
    // Carriage returns go wherever they stand, even inside a name: "Am\res\r" becomes "Ames".
    QTest::newRow("stray carriage returns are dropped") << h + "Am\res\r,Dana,1,a\r,extra\r\n"
                                                        << QByteArray("Ames|Dana|1|a");
    QTest::newRow("text after a fourth comma is ignored") << h + "Ames,Dana,1,a,extra,more\n"
                                                          << QByteArray("Ames|Dana|1|a");
    QTest::newRow("quotes are plain text") << h + "\"Ames\",Dana,1,a\n" << QByteArray("\"Ames\"|Dana|1|a");
    QTest::newRow("UTF-8 names") << h + "Øster,Zoë,1,z@x\n" << QByteArray("Øster|Zoë|1|z@x");
    QTest::newRow("long line") << h + QByteArray(500, 'L') + ",F,1,a\n" << QByteArray(500, 'L') + "|F|1|a";
}

void TestPhoneBook::parse()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, contacts);
    QCOMPARE(Flat(PhoneBook::Parse(file)), contacts);
    // What is read is written back in the same shape (header, fields, LF).
    const std::vector<Contact> parsed = PhoneBook::Parse(file);
    // Parsing the written text again must give the same contacts. ErrorCSV comes back as ordinary
    // text, and fields after the fourth are not written.
    QCOMPARE(Flat(PhoneBook::Parse(PhoneBook::Serialize(parsed))), contacts);
}

void TestPhoneBook::changesRewriteTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("msg/ZeltoPhoneBook.csv"));
    PhoneBook book;
    QVERIFY(book.Load(path)); // missing: empty, nothing written yet
    QCOMPARE(book.Count(), 0);
    QVERIFY(!QFile::exists(path));

    // Add() returns the position of the new contact, here 0, and has written the file by the time
    // it returns.
    QCOMPARE(book.Add("Ames", "Dana", "(212) 555-0100", "dana@x"), 0);
    QCOMPARE(ReadAll(path),
             QByteArray("LastName,FirstName,PhoneNumber,EmailAddress\nAmes,Dana,(212) 555-0100,dana@x\n"));
    QCOMPARE(book.Add("Bo", "", "555-0111", ""), 1);
    QVERIFY(book.Edit(0, "Ames", "Dee", "2125550100", "dee@x"));
    QCOMPARE(ReadAll(path),
             QByteArray("LastName,FirstName,PhoneNumber,EmailAddress\nAmes,Dee,2125550100,dee@x\n"
                        "Bo,,555-0111,\n"));

    // A second program start reads what the first wrote.
    PhoneBook again;
    QVERIFY(again.Load(path));
    // At() gives a pointer, so both positions must exist before they are read through it.
    QCOMPARE(Flat({*again.At(0), *again.At(1)}), QByteArray("Ames|Dee|2125550100|dee@x/Bo||555-0111|"));

    // Out of range: nothing removed, the file still rewritten.
    QVERIFY(WriteAll(path, "junk"));
    // The junk put in the file makes the rewrite visible: had Remove(7) not saved, the junk would
    // still be there.
    book.Remove(7);
    QCOMPARE(book.Count(), 2);
    QVERIFY(ReadAll(path).startsWith("LastName,"));
    // After the first removal the second contact moves to position 0, so the same call empties the
    // book. The header line stays in the file.
    book.Remove(0);
    book.Remove(0);
    QCOMPARE(ReadAll(path), QByteArray("LastName,FirstName,PhoneNumber,EmailAddress\n"));
}

void TestPhoneBook::refusedFieldsChangeNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.csv"));
    PhoneBook book;
    book.Load(path);
    QCOMPARE(book.Add("A", "B", "1", "x@y"), 0);
    const QByteArray before = ReadAll(path);
    // A comma or a line feed would split the stored line and a carriage return would be lost in
    // reading; tabs and zero bytes are refused as well. The last value gives its length so that
    // the bytes from the zero on belong to it.
    for (const QByteArray& bad : {QByteArray("a,b"), QByteArray("line\nfeed"), QByteArray("cr\r"),
                                  QByteArray("tab\t"), QByteArray("nul\0x", 5)}) {
        QCOMPARE(book.Add(bad, "B", "1", "e"), -1);
        QCOMPARE(book.Add("A", "B", bad, "e"), -1);
        QCOMPARE(book.Add("A", "B", "1", bad), -1);
        QVERIFY(!book.Edit(0, "A", bad, "1", "e"));
    }
    // A batch with one refused contact adds none.
    QVERIFY(!book.AddAll({Contact{"C", "D", "", "2"}, Contact{"E", "F,G", "", "3"}}));
    // C was fine by itself, but F,G is refused, so the whole batch is dropped and only the first
    // contact remains.
    QCOMPARE(book.Count(), 1);
    QCOMPARE(ReadAll(path), before);
    // In this braced form the e-mail comes before the phone number, unlike the order in the file
    // and in Add(): "2" and "3" are the numbers.
    QVERIFY(book.AddAll({Contact{"C", "D", "", "2"}, Contact{"E", "F", "", "3"}}));
    QCOMPARE(book.Count(), 3);
    QCOMPARE(PhoneBook::Parse(ReadAll(path)).size(), size_t(3));
    // Removes the characters instead of refusing the text. The comma, tab, line feed and delete
    // character go, and "abc" is left.
    QCOMPARE(PhoneBook::StripUnstorable("a,\tb\nc\x7f"), QByteArray("abc"));
}

void TestPhoneBook::editChecksItsPosition()
{
    QTemporaryDir dir;
    PhoneBook book;
    book.Load(dir.filePath(QStringLiteral("book.csv")));
    book.Add("A", "B", "1", "");
    // With one contact only position 0 is valid, so -1 and 1 test just outside both ends.
    QVERIFY(!book.Edit(-1, "X", "Y", "2", ""));
    QVERIFY(!book.Edit(1, "X", "Y", "2", ""));
    QCOMPARE(book.At(0)->LastName, QByteArray("A"));
    // At() answers a position outside the book with null, so callers can test the pointer.
    QVERIFY(!book.At(1) && !book.At(-1));
}

// The rows show two ways to match. First both numbers are compared without brackets, hyphens and
// spaces and in upper case; then the last seven characters of the query are tried against the
// stored number. The position is -1 when neither fits.
void TestPhoneBook::findByPhone_data()
{
    QTest::addColumn<QByteArrayList>("stored");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("position");
    QTest::newRow("punctuation removed on both sides")
        << QByteArrayList{"1 (212) 555-0100"} << QByteArray("1-212-555-0100") << 0;
    // Dots are not among the characters removed, so "212.555.0100" stays as it is and differs from
    // the bare digits.
    QTest::newRow("dots and plus count") << QByteArrayList{"212.555.0100"} << QByteArray("2125550100") << -1;
    QTest::newRow("letters upper-cased") << QByteArrayList{"1-800-FLOWERS"} << QByteArray("1800flowers") << 0;
    QTest::newRow("unicode upper case") << QByteArrayList{"ÉCOLE"} << QByteArray("école") << 0;
    // The whole query differs from the stored 5550100, but its last seven characters, 5550100, are
    // equal to it.
    QTest::newRow("last seven of the query")
        << QByteArrayList{"x", "555-0100"} << QByteArray("2125550100") << 1;
    // The seven characters are cut from the query as typed, before any punctuation is removed, so
    // the hyphen takes one of the places.
    QTest::newRow("last seven keep punctuation")
        << QByteArrayList{"5550100"} << QByteArray("212-555-0100") << -1; // "55-0100" vs "5550100"
    // Both stored numbers become 5550100, and the lower position is returned.
    QTest::newRow("earlier wins") << QByteArrayList{"5550100", "555-0100"} << QByteArray("5550100") << 0;
    QTest::newRow("empty stored never matches") << QByteArrayList{"", "1"} << QByteArray("") << -1;
    // The query is empty once its hyphen is removed, and an empty stored number must not count as
    // equal to it.
    QTest::newRow("empty stored, short query") << QByteArrayList{""} << QByteArray("-") << -1;
}

void TestPhoneBook::findByPhone()
{
    QFETCH(QByteArrayList, stored);
    QFETCH(QByteArray, query);
    QFETCH(int, position);
    QTemporaryDir dir;
    PhoneBook book;
    book.Load(dir.filePath(QStringLiteral("b.csv")));
    // Added in the order of the row, so the index in the list is the position that FindByPhone()
    // should return.
    for (const QByteArray& n : stored)
        QVERIFY(book.Add("L", "F", n, "") >= 0);
    QCOMPARE(book.FindByPhone(query), position);
}

void TestPhoneBook::nameForNumber_data()
{
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("both names") << QByteArray("Ames") << QByteArray("Dana") << QByteArray("2125550100")
                                << QByteArray("2125550100") << QByteArray("Dana Ames");
    QTest::newRow("first only") << QByteArray() << QByteArray("Dana") << QByteArray("1") << QByteArray("1")
                                << QByteArray("Dana");
    // The space stands only between two names that are both present.
    QTest::newRow("last only, no leading space")
        << QByteArray("Ames") << QByteArray() << QByteArray("1") << QByteArray("1") << QByteArray("Ames");
    // Stored, this is 12125550100 without punctuation, and the query lacks the leading 1. Neither
    // the whole query nor its last seven digits equal that, so the name look-up must also allow
    // for the 1.
    QTest::newRow("stored with 1 and punctuation, asked bare")
        << QByteArray("Ames") << QByteArray("Dana") << QByteArray("1 (212) 555-0100")
        << QByteArray("2125550100") << QByteArray("Dana Ames");
    // The last seven digits of the query, 5550100, equal the stored local number.
    QTest::newRow("stored local, asked with area code")
        << QByteArray("Ames") << QByteArray("Dana") << QByteArray("555-0100") << QByteArray("2125550100")
        << QByteArray("Dana Ames");
    // The last seven digits differ too, 5550199 against 5550100, so the shorter comparison can't
    // find a name either. Unknown numbers give an empty name.
    QTest::newRow("unknown") << QByteArray("Ames") << QByteArray("Dana") << QByteArray("2125550100")
                             << QByteArray("3125550199") << QByteArray();
    QTest::newRow("empty stored number")
        << QByteArray("Ames") << QByteArray("Dana") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("UTF-8 name") << QByteArray("Øster") << QByteArray("Zoë") << QByteArray("7")
                                << QByteArray("7") << QByteArray("Zoë Øster");
}

void TestPhoneBook::nameForNumber()
{
    QFETCH(QByteArray, last);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    PhoneBook book;
    book.Load(dir.filePath(QStringLiteral("b.csv")));
    QVERIFY(book.Add(last, first, stored, "") >= 0);
    QCOMPARE(book.NameForNumber(query), name);
}

void TestPhoneBook::failedSaveLeavesTheOldFileWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.csv"));
    PhoneBook book;
    book.Load(path);
    book.Add("Ames", "Dana", "2125550100", "dana@x");
    // The book at its last good save, which must be found unchanged after the failed one.
    const QByteArray before = ReadAll(path);

    // A write cut short (the file-size limit stands in for a full disk).
    {
        // The saved book has 72 bytes and fits below 200. The name of 250 letters added next can't
        // fit, so the write of the new book is cut short.
        FileSizeLimit full(200);
        QVERIFY(full.ok);
        // The position is returned although the save fails, so a result of 0 or more means that
        // the contact was accepted, not that it is on disk.
        QCOMPARE(book.Add(QByteArray(250, 'L'), "F", "1", ""), 1);
    }

    QCOMPARE(ReadAll(path), before);
    QCOMPARE(book.Count(), 2); // the change stays in memory
    // No half-written temporary file may stay beside the book.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("book.csv")});
    // The limit is back to its old value, and saving again needs no new change: both contacts are
    // written.
    QVERIFY(book.Save());
    QCOMPARE(PhoneBook::Parse(ReadAll(path)).size(), size_t(2));
}

void TestPhoneBook::hostileFileIsNeitherReadNorReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.csv"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Gives the file its size without writing any contents, one byte more than the store
        // agrees to read.
        QVERIFY(f.resize(PhoneBook::kMaxFileBytes + 1));
    }
    PhoneBook book;
    QVERIFY(!book.Load(path));
    // A book that was refused must not be saved either, as that would replace contacts nobody has
    // read.
    QVERIFY(book.SaveBlocked());
    QCOMPARE(book.Count(), 0);
    QCOMPARE(book.Add("A", "B", "1", ""), 0); // kept in memory only
    QVERIFY(book.HasUnsavedChanges());
    // The size is the same after the Add(), so the large file was not replaced by the book with
    // one contact.
    QCOMPARE(QFileInfo(path).size(), PhoneBook::kMaxFileBytes + 1);
}

void TestPhoneBook::failedWritesKeepTheChangeAndRetry_data()
{
    // The number picks the case of the switch in the test; "after" is the book expected once that
    // change is made.
    QTest::addColumn<int>("change"); // 0 add, 1 edit, 2 remove, 3 add several
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("add") << 0 << QByteArray("Ames|Dana|1|a/Bo|Cy|2|b/New|One|3|");
    QTest::newRow("edit") << 1 << QByteArray("Ames|Dana|1|a/Bo|Cyd|22|b");
    QTest::newRow("remove") << 2 << QByteArray("Bo|Cy|2|b");
    QTest::newRow("add several") << 3 << QByteArray("Ames|Dana|1|a/Bo|Cy|2|b/X|Y|4|/Z|W|5|");
}

void TestPhoneBook::failedWritesKeepTheChangeAndRetry()
{
    QFETCH(int, change);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.csv"));
    QVERIFY(WriteAll(path, "LastName,FirstName,PhoneNumber,EmailAddress\nAmes,Dana,1,a\nBo,Cy,2,b\n"));
    PhoneBook book;
    QVERIFY(book.Load(path));
    const QByteArray before = ReadAll(path);
    // The store's writer fails as a full disk would.
    int writes = 0;
    bool failing = true;
    // The lambda refers to the two locals, so setting "failing" to false later lets the next save
    // through without a new writer. "writes" counts every attempt, failed ones included.
    book.SetWriter([&](const QString& to, const QByteArray& bytes, QString* error) {
        ++writes;
        if (failing) {
            *error = QStringLiteral("No space left on device");
            return false;
        }
        return WriteAll(to, bytes);
    });
    // Each case makes exactly one change through a different method, as the count of writes after
    // the switch expects one attempt.
    switch (change) {
    case 0:
        QCOMPARE(book.Add("New", "One", "3", ""), 2);
        break;
    case 1:
        QVERIFY(book.Edit(1, "Bo", "Cyd", "22", "b"));
        break;
    case 2:
        book.Remove(0);
        break;
    case 3:
        // Two contacts in one batch, still one write. The phone number is the last of the four
        // values, hence "X|Y|4|" in the expected text.
        QVERIFY(book.AddAll({Contact{"X", "Y", "", "4"}, Contact{"Z", "W", "", "5"}}));
        break;
    }
    // Not saved, and the store says so; the change is kept in memory.
    QCOMPARE(writes, 1);
    QVERIFY(book.HasUnsavedChanges());
    QCOMPARE(book.SaveError(), QStringLiteral("No space left on device"));
    QCOMPARE(Flat(book.Contacts()), after);
    // The writer gave up before touching the file, so memory is now ahead of the disk.
    QCOMPARE(ReadAll(path), before);

    // Room again: the next change writes this one too.
    failing = false;
    // The book has one to four contacts here, depending on the row, so the new position is
    // compared with the count and not with a fixed number.
    const int at = book.Add("Last", "Change", "9", "");
    QCOMPARE(at, book.Count() - 1);
    QCOMPARE(writes, 2);
    // One successful save clears both the mark and the error text, because it writes the whole
    // book and not only the last change.
    QVERIFY(!book.HasUnsavedChanges());
    QVERIFY(book.SaveError().isEmpty());
    QCOMPARE(Flat(PhoneBook::Parse(ReadAll(path))), after + "/Last|Change|9|");
    // True with nothing pending means that there was nothing to do; the writer is not called
    // again.
    QVERIFY(book.SaveIfUnsaved());
    QCOMPARE(writes, 2); // nothing left to save
}

void TestPhoneBook::fileSizeLimitIsToldAndRetried()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.csv"));
    PhoneBook book;
    book.Load(path);
    QCOMPARE(book.Add("Ames", "Dana", "2125550100", "dana@x"), 0);
    QVERIFY(!book.HasUnsavedChanges());
    const QByteArray before = ReadAll(path);

    // Filled in while the limit holds and checked after it is lifted, so the text of a failed
    // check is not itself written under the 200-byte limit.
    bool unsaved = false;
    QString why;
    {
        FileSizeLimit full(200);
        QVERIFY(full.ok);
        // Unlike the test with a writer of its own, this goes through the store's real file code
        // and needs the error to come from the system.
        QCOMPARE(book.Add(QByteArray(250, 'L'), "F", "1", ""), 1);
        unsaved = book.HasUnsavedChanges();
        why = book.SaveError();
    }
    QVERIFY(unsaved);
    // Only that a reason exists is checked, since its wording comes from the system.
    QVERIFY2(!why.isEmpty(), qPrintable(why));
    QCOMPARE(ReadAll(path), before);

    // Under the limit again: the next change saves both.
    QCOMPARE(book.Add("Cole", "Zoë", "3", ""), 2);
    QVERIFY(!book.HasUnsavedChanges());
    QCOMPARE(PhoneBook::Parse(ReadAll(path)).size(), size_t(3));
}

void TestPhoneBook::fullFileSystemIsToldAndRetried()
{
    // A small file system of its own (root may mount one; CI runs as root).
    QTemporaryDir dir;
    // Kept in a variable because mount() takes a plain C string, and the bytes must live through
    // the call.
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    // The 64 KB file system covers the temporary folder, so filling it up touches nothing else.
    // Without the right to mount, the test is skipped and not failed.
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0)
        QSKIP(qPrintable(QStringLiteral("cannot mount a small file system here: ") +
                         QString::fromLocal8Bit(std::strerror(errno))));
    // Declared after the temporary folder and so destroyed before it: the file system is unmounted
    // first and the folder can then be removed. This also holds when a check returns early.
    // MNT_DETACH lets the unmount succeed even if something still has a file open there.
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{mountPoint};
    const QString path = dir.filePath(QStringLiteral("msg/book.csv"));
    PhoneBook book;
    book.Load(path);
    QCOMPARE(book.Add("Ames", "Dana", "2125550100", "dana@x"), 0);
    QVERIFY(!book.HasUnsavedChanges());
    const QByteArray before = ReadAll(path);

    // Fill it up.
    QFile filler(dir.filePath(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    // QFile keeps written bytes in a buffer, so write() alone could succeed on a full file system.
    // The flush after each block brings the error out and ends the loop.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();

    // The long e-mail makes the new book more than 3,000 bytes, and the filler has taken the room
    // for it.
    QCOMPARE(book.Add("Bo", "Cy", "2", QByteArray(3000, 'e')), 1);
    QVERIFY(book.HasUnsavedChanges());
    // Looks for one word, in either case, instead of the whole message of the system.
    QVERIFY2(book.SaveError().contains(QStringLiteral("space"), Qt::CaseInsensitive),
             qPrintable(book.SaveError()));
    QCOMPARE(ReadAll(path), before); // the old book whole
    // The folder holds only the old book, so the failed save has cleaned up after itself even with
    // no space left.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("msg"))).entryList(QDir::Files),
             QStringList{QStringLiteral("book.csv")});

    // Room made: the next change writes both.
    QVERIFY(QFile::remove(filler.fileName()));
    QCOMPARE(book.Add("Cole", "Zoë", "3", ""), 2);
    QVERIFY(!book.HasUnsavedChanges());
    QCOMPARE(PhoneBook::Parse(ReadAll(path)).size(), size_t(3));
}

void TestPhoneBook::unreadBookIsNeverWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.csv"));
    QVERIFY(WriteAll(path, "LastName,FirstName,PhoneNumber,EmailAddress\nAmes,Dana,1,a\n"));
    // Write permission stays, so only the missing read makes the store refuse to save; the system
    // would allow the write.
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner)); // unreadable to its owner
    PhoneBook book;
    int writes = 0;
    // Counts the calls and reports success, so a save that slipped through would show as a count
    // above 0.
    book.SetWriter([&](const QString&, const QByteArray&, QString*) { return ++writes, true; });
    const bool read = book.Load(path);
    if (read)
        QSKIP("the file could be read all the same (root reads every file)");
    QVERIFY(book.SaveBlocked());
    QCOMPARE(book.Add("Bo", "Cy", "2", ""), 0);
    QVERIFY(book.HasUnsavedChanges());
    // False although nothing was tried: changes are pending and saving is blocked, so retries must
    // not get around the block.
    QVERIFY(!book.SaveIfUnsaved());
    QCOMPARE(writes, 0);
}

void TestPhoneBook::memoryWithinAMultipleOfTheSize_data()
{
    QTest::addColumn<QByteArray>("file");
    // For a refused file the test expects the load to fail, saving to be blocked and the count to
    // be 0.
    QTest::addColumn<int>("contacts"); // -1: refused (and left alone)
    const QByteArray h = QByteArray(PhoneBook::kHeader) + '\n';
    // Builds a file of the header and equal lines, with the room reserved once so that large files
    // are not copied over and over while they grow.
    auto lines = [&](const QByteArray& line, qsizetype count) {
        QByteArray out = h;
        out.reserve(h.size() + line.size() * count);
        for (qsizetype i = 0; i < count; ++i)
            out += line;
        return out;
    };
    const QByteArray typical = "Ames-Whitfield,Dana,(212) 555-0100,dana.ames@example.com\n";
    QTest::newRow("typical, at the contact limit")
        << lines(typical, PhoneBook::kMaxContacts) << PhoneBook::kMaxContacts;
    // Short lines are the costly case: two bytes of file become a contact with four fields, three
    // of them ErrorCSV.
    QTest::newRow("one-letter lines at the limit")
        << lines("a\n", PhoneBook::kMaxContacts) << PhoneBook::kMaxContacts;
    QTest::newRow("four one-letter fields at the limit")
        << lines("a,b,c,d\r\n", PhoneBook::kMaxContacts) << PhoneBook::kMaxContacts;
    // The header and these two-byte lines stay within the size limit, so the refusal must come
    // from the number of contacts.
    QTest::newRow("one-letter lines filling the size limit")
        << lines("a\n", (PhoneBook::kMaxFileBytes - h.size()) / 2) << -1;
    // Each byte after the header is an empty line. Such lines make no contacts, so the file is
    // accepted and the book is empty.
    QTest::newRow("blank lines filling the size limit")
        << lines("\n", PhoneBook::kMaxFileBytes - h.size()) << 0;
}

void TestPhoneBook::memoryWithinAMultipleOfTheSize()
{
    QFETCH(QByteArray, file);
    QFETCH(int, contacts);
    if (!test::kMemoryMeasurable)
        QSKIP("memory is not measured under AddressSanitizer");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.csv"));
    QVERIFY(WriteAll(path, file));
    // Taken before the text is dropped in the next line; the bound and the last check both need
    // it.
    const qint64 size = file.size();
    file = QByteArray(); // only the book's own reading counts
    // An unknown figure comes back as -1 KB, that is -1024 bytes, so any value below 0 means that
    // it can't be measured.
    if (!test::ResetPeakMemory() || test::PeakResidentBytes() < 0)
        QSKIP("the peak memory of the process cannot be read here");
    // Read after the peak is reset, so that the peak and this figure start from the same level.
    const qint64 before = test::ResidentBytes();
    qint64 took = 0;
    {
        PhoneBook book;
        const bool read = book.Load(path);
        // Taken right after the load and before any other work. The peak also holds buffers that
        // the load has already freed, which the resident size would miss.
        took = test::PeakResidentBytes() - before;
        QCOMPARE(read, contacts >= 0);
        QCOMPARE(book.SaveBlocked(), contacts < 0);
        QCOMPARE(book.Count(), qMax(contacts, 0));
    }
    // The shift by 20 turns bytes into MB for the message. A file of 1 MB may take 16 + 48 = 64
    // MB.
    QVERIFY2(took <= test::ReadingMemoryBound(size),
             qPrintable(QStringLiteral("%1 MB for a file of %2 MB").arg(took >> 20).arg(size >> 20)));
    QCOMPARE(QFileInfo(path).size(), size); // never rewritten by a load
}

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestPhoneBook)
#include "tst_phonebook.moc"
