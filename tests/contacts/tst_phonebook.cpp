#include "contacts/PhoneBook.h"

#include "contacts/ContactChecks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace zelto;
using test::Flat;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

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
};

void TestPhoneBook::parse_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("contacts");
    const QByteArray h = "LastName,FirstName,PhoneNumber,EmailAddress\n";
    QTest::newRow("header only") << h << QByteArray();
    QTest::newRow("one") << h + "Ames,Dana,212-555-0100,dana@x\n"
                         << QByteArray("Ames|Dana|212-555-0100|dana@x");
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
    QTest::newRow("no comma") << h + "Ames\n" << QByteArray("Ames|ErrorCSV|ErrorCSV|ErrorCSV");
    QTest::newRow("three fields: empty e-mail missing") << h + "Ames,Dana,1\n"
                                                        << QByteArray("Ames|Dana|1|ErrorCSV");
    QTest::newRow("empty fields") << h + ",,,\n" << QByteArray("|||");
    QTest::newRow("stray carriage returns are dropped")
        << h + "Am\res\r,Dana,1,a\r,extra\r\n" << QByteArray("Ames|Dana|1|a");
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
    QCOMPARE(Flat({*again.At(0), *again.At(1)}), QByteArray("Ames|Dee|2125550100|dee@x/Bo||555-0111|"));

    // Out of range: nothing removed, the file still rewritten.
    QVERIFY(WriteAll(path, "junk"));
    book.Remove(7);
    QCOMPARE(book.Count(), 2);
    QVERIFY(ReadAll(path).startsWith("LastName,"));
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
    for (const QByteArray& bad : {QByteArray("a,b"), QByteArray("line\nfeed"), QByteArray("cr\r"),
                                  QByteArray("tab\t"), QByteArray("nul\0x", 5)}) {
        QCOMPARE(book.Add(bad, "B", "1", "e"), -1);
        QCOMPARE(book.Add("A", "B", bad, "e"), -1);
        QCOMPARE(book.Add("A", "B", "1", bad), -1);
        QVERIFY(!book.Edit(0, "A", bad, "1", "e"));
    }
    // A batch with one refused contact adds none.
    QVERIFY(!book.AddAll({Contact{"C", "D", "", "2"}, Contact{"E", "F,G", "", "3"}}));
    QCOMPARE(book.Count(), 1);
    QCOMPARE(ReadAll(path), before);
    QVERIFY(book.AddAll({Contact{"C", "D", "", "2"}, Contact{"E", "F", "", "3"}}));
    QCOMPARE(book.Count(), 3);
    QCOMPARE(PhoneBook::Parse(ReadAll(path)).size(), size_t(3));
    QCOMPARE(PhoneBook::StripUnstorable("a,\tb\nc\x7f"), QByteArray("abc"));
}

void TestPhoneBook::editChecksItsPosition()
{
    QTemporaryDir dir;
    PhoneBook book;
    book.Load(dir.filePath(QStringLiteral("book.csv")));
    book.Add("A", "B", "1", "");
    QVERIFY(!book.Edit(-1, "X", "Y", "2", ""));
    QVERIFY(!book.Edit(1, "X", "Y", "2", ""));
    QCOMPARE(book.At(0)->LastName, QByteArray("A"));
    QVERIFY(!book.At(1) && !book.At(-1));
}

void TestPhoneBook::findByPhone_data()
{
    QTest::addColumn<QByteArrayList>("stored");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("position");
    QTest::newRow("punctuation removed on both sides")
        << QByteArrayList{"1 (212) 555-0100"} << QByteArray("1-212-555-0100") << 0;
    QTest::newRow("dots and plus count") << QByteArrayList{"212.555.0100"} << QByteArray("2125550100") << -1;
    QTest::newRow("letters upper-cased") << QByteArrayList{"1-800-FLOWERS"} << QByteArray("1800flowers") << 0;
    QTest::newRow("unicode upper case") << QByteArrayList{"ÉCOLE"} << QByteArray("école") << 0;
    QTest::newRow("last seven of the query")
        << QByteArrayList{"x", "555-0100"} << QByteArray("2125550100") << 1;
    QTest::newRow("last seven keep punctuation")
        << QByteArrayList{"5550100"} << QByteArray("212-555-0100") << -1; // "55-0100" vs "5550100"
    QTest::newRow("earlier wins") << QByteArrayList{"5550100", "555-0100"} << QByteArray("5550100") << 0;
    QTest::newRow("empty stored never matches") << QByteArrayList{"", "1"} << QByteArray("") << -1;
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
    QTest::newRow("last only, no leading space")
        << QByteArray("Ames") << QByteArray() << QByteArray("1") << QByteArray("1") << QByteArray("Ames");
    QTest::newRow("stored with 1 and punctuation, asked bare")
        << QByteArray("Ames") << QByteArray("Dana") << QByteArray("1 (212) 555-0100")
        << QByteArray("2125550100") << QByteArray("Dana Ames");
    QTest::newRow("stored local, asked with area code")
        << QByteArray("Ames") << QByteArray("Dana") << QByteArray("555-0100") << QByteArray("2125550100")
        << QByteArray("Dana Ames");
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
    const QByteArray before = ReadAll(path);

    // A write cut short (the file-size limit stands in for a full disk).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 200;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QCOMPARE(book.Add(QByteArray(250, 'L'), "F", "1", ""), 1);
    setrlimit(RLIMIT_FSIZE, &old);

    QCOMPARE(ReadAll(path), before);
    QCOMPARE(book.Count(), 2); // the change stays in memory
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("book.csv")});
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
        QVERIFY(f.resize(PhoneBook::kMaxFileBytes + 1));
    }
    PhoneBook book;
    QVERIFY(!book.Load(path));
    QVERIFY(book.SaveBlocked());
    QCOMPARE(book.Count(), 0);
    QCOMPARE(book.Add("A", "B", "1", ""), 0); // kept in memory only
    QCOMPARE(QFileInfo(path).size(), PhoneBook::kMaxFileBytes + 1);
}

QTEST_GUILESS_MAIN(TestPhoneBook)
#include "tst_phonebook.moc"
