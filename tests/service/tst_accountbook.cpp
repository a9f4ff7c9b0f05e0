// The service's data folder: the accounts file is validated with errors that
// name the fault, and messages added at run time survive a restart.

#include "ServiceFixture.h"

#include "service/AccountBook.h"

#include <QTimeZone>
#include <QtTest>

using namespace zelto;
using namespace zelto::test;

// Checks CAccountBook against temporary data folders that each test builds for itself, so no state
// passes from one test to the next. The two refusal tests are table-driven: Qt calls the _data
// slot first and then runs the test of the same name once for each row, which holds a JSON text
// and a piece of the expected error. The other two load valid data and read it back, and the last
// one loads the same folder into a second book to see what reached the disk.
class TestAccountBook : public QObject {
    Q_OBJECT
private slots:
    void loadsTestData();
    void refusesBadAccounts_data();
    void refusesBadAccounts();
    void refusesBadMessages_data();
    void refusesBadMessages();
    void addedMessagesPersist();
};

void TestAccountBook::loadsTestData()
{
    QTemporaryDir dir;
    MakeTestData(dir.path());
    CAccountBook book;
    QString error;
    QVERIFY2(book.Load(dir.path(), &error), qPrintable(error));
    QCOMPARE(book.Accounts().size(), 3);
    QCOMPARE(book.Find("2125550147", "101")->didExtId, QByteArray("1001"));
    // "10" is the beginning of the real extension "101", so the lookup has to compare the whole
    // extension.
    QVERIFY(!book.Find("2125550147", "10"));
    // The joined form is DID followed directly by extension: 3125550100 and 7 give 31255501007,
    // which is account 1002.
    QCOMPARE(book.FindByJoined("31255501007").size(), 1);
    QVERIFY(CAccountBook::PasswordMatches(*book.FindById("1001"), "4321"));
    // "43210" starts with the right password and "" is a prefix of it, so both would pass a
    // comparison that stops at the shorter text.
    QVERIFY(!CAccountBook::PasswordMatches(*book.FindById("1001"), "43210"));
    QVERIFY(!CAccountBook::PasswordMatches(*book.FindById("1001"), ""));
    // The length is measured from the audio when the index has none.
    QCOMPARE(book.Message("1001", 4)->length, QByteArray("3"));
    // Message 9 is marked as fetched in the test index, which leaves only 4 as new.
    QCOMPARE(book.NewMessageIds("1001"), QByteArray("4"));
    // This account has no message folder at all; it must load and give an empty list.
    QCOMPARE(book.NewMessageIds("1002"), QByteArray());
}

// The error column holds only a fragment, because the test looks for it inside the full text.
// Entries are counted from 1 in the errors.
void TestAccountBook::refusesBadAccounts_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    // The fields of one valid account without the braces, so that a row can wrap them and append
    // the one faulty field.
    const QByteArray good = R"("didExtId": "1", "did": "2125550147", "ext": "1", "password": "12")";
    QTest::newRow("not JSON") << QByteArray("{ accounts: ") << "not valid JSON at offset";
    QTest::newRow("not an object") << QByteArray("[]") << "the top level must be an object";
    QTest::newRow("no list") << QByteArray("{}") << "\"accounts\" must be an array";
    QTest::newRow("entry not object") << QByteArray(R"({"accounts": [1]})") << "account 1: must be an object";
    QTest::newRow("missing did") << QByteArray(
                                        R"({"accounts": [{"didExtId": "1", "ext": "1", "password": "1"}]})")
                                 << "account 1: \"did\" is missing";
    // "did" and the rest are missing too, so this row also fixes that "didExtId" is the fault
    // reported first.
    QTest::newRow("number not text") << QByteArray(R"({"accounts": [{"didExtId": 1}]})")
                                     << "\"didExtId\" must be a string";
    // Cutting good after its first comma removes "didExtId": "1"; the row then adds its own id, so
    // the key does not occur twice.
    QTest::newRow("id with zero") << QByteArray(R"({"accounts": [{)" + good.mid(good.indexOf(',') + 1) +
                                                R"(, "didExtId": "012"}]})")
                                  << "\"didExtId\" must be 1 to 9 digits";
    QTest::newRow("did letters")
        << QByteArray(R"({"accounts": [{"didExtId": "1", "did": "55x", "ext": "1", "password": "1"}]})")
        << "\"did\" must be 1 to 20 digits";
    QTest::newRow("password letters")
        << QByteArray(R"({"accounts": [{"didExtId": "1", "did": "5", "ext": "1", "password": "secret"}]})")
        << "\"password\" must be 1 to 9 digits";
    // "A;B" is far below 40 characters. The semicolon is what is refused, as it ends a field in
    // the notification texts; both faults share one message.
    QTest::newRow("name with separator")
        << QByteArray(R"({"accounts": [{)" + good + R"(, "firstName": "A;B"}]})")
        << "names must be at most 40 characters";
    QTest::newRow("unknown refusal") << QByteArray(R"({"accounts": [{)" + good +
                                                   R"(, "loginRefusal": "NO"}]})")
                                     << "\"loginRefusal\" must be";
    // The second entry has another DID, so only the id collides.
    QTest::newRow("id twice") << QByteArray(
                                     R"({"accounts": [{)" + good +
                                     R"(}, {"didExtId": "1", "did": "9", "ext": "", "password": "1"}]})")
                              << "account 2: \"didExtId\" 1 is used twice";
    // Here the ids differ and the pair of DID and extension is what repeats.
    QTest::newRow("number twice")
        << QByteArray(R"({"accounts": [{)" + good +
                      R"(}, {"didExtId": "2", "did": "2125550147", "ext": "1", "password": "1"}]})")
        << "account 2: DID 2125550147 with extension 1 is used twice";
}

// Only accounts.json is written, so the fault cannot come from a message index. The error must
// also name the file.
void TestAccountBook::refusesBadAccounts()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("accounts.json"), json));
    CAccountBook book;
    QString got;
    QVERIFY(!book.Load(dir.path(), &got));
    QVERIFY2(got.contains(error), qPrintable(got));
    QVERIFY(got.contains("accounts.json"));
}

// Each row replaces the index of account 1001, in a folder that still holds 4.wav and 9.wav.
void TestAccountBook::refusesBadMessages_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    // From messages/1001 this path leads to the real accounts.json, so the refusal has to come
    // from the check of the name and not from a missing file.
    QTest::newRow("path in file name")
        << QByteArray(
               R"({"messages": [{"id": 1, "date": "1/1/2026", "time": "1:00 PM", "file": "../../accounts.json"}]})")
        << "\"file\" must be a plain file name";
    QTest::newRow("id twice")
        << QByteArray(
               R"({"messages": [{"id": 4, "date": "d", "time": "t", "file": "4.wav"}, {"id": 4, "date": "d", "time": "t", "file": "4.wav"}]})")
        << "message 2: \"id\" 4 is used twice";
    QTest::newRow("no date") << QByteArray(R"({"messages": [{"id": 4, "time": "t", "file": "4.wav"}]})")
                             << "\"date\" is missing";
    // The index names itself: the file exists and opens, but its content is not audio.
    QTest::newRow("not audio")
        << QByteArray(R"({"messages": [{"id": 4, "date": "d", "time": "t", "file": "messages.json"}]})")
        << "not a sound file";
    QTest::newRow("missing audio")
        << QByteArray(R"({"messages": [{"id": 4, "date": "d", "time": "t", "file": "5.wav"}]})")
        << "cannot open";
    // The caller id has 20 digits, one more than allowed.
    QTest::newRow("caller id too long")
        << QByteArray(
               R"({"messages": [{"id": 4, "callerId": "12345678901234567890", "date": "d", "time": "t", "file": "4.wav"}]})")
        << "at most 19 characters";
}

// Starts from a complete valid folder and overwrites only the index, so the row's JSON is the only
// fault in it.
void TestAccountBook::refusesBadMessages()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QTemporaryDir dir;
    MakeTestData(dir.path());
    QVERIFY(WriteFile(dir.filePath("messages/1001/messages.json"), json));
    CAccountBook book;
    QString got;
    QVERIFY(!book.Load(dir.path(), &got));
    QVERIFY2(got.contains(error), qPrintable(got));
    QVERIFY(got.contains("messages.json"));
}

void TestAccountBook::addedMessagesPersist()
{
    QTemporaryDir dir;
    MakeTestData(dir.path());
    CAccountBook book;
    QString error;
    QVERIFY(book.Load(dir.path(), &error));
    const QByteArray wav = CAudioCodec::EncodeWav(Tone(1.0), CAudioCodec::Format::Gsm610);
    // The new id is one above the highest in the index, 9 + 1 = 10. An account without messages
    // starts at 1, and an unknown account gives 0 and sets the error.
    QCOMPARE(book.AddMessage("1001", wav, "6175550123", 1, &error), 10);
    QCOMPARE(book.AddMessage("1002", wav, "", 1, &error), 1);
    QCOMPARE(book.AddMessage("4242", wav, "", 1, &error), 0);
    QVERIFY(error.contains("no account"));
    book.MarkFetched("1001", 4);
    // The second book knows only what is on disk, so the added messages and the fetched mark must
    // have been written by the first one.
    CAccountBook again;
    QVERIFY2(again.Load(dir.path(), &error), qPrintable(error));
    // 9 was fetched from the start and 4 was marked above, so only the added message is left.
    QCOMPARE(again.NewMessageIds("1001"), QByteArray("10"));
    QCOMPARE(again.NewMessageIds("1002"), QByteArray("1"));
    const StoredMessage* m = again.Message("1001", 10);
    QVERIFY(m);
    QCOMPARE(m->callerId, QByteArray("6175550123"));
    QCOMPARE(m->length, QByteArray("1"));
    // The service's clock in UTC, "M/D/YYYY" and "H:MM:SS", as the client
    // reads them.
    const QDateTime sent = QDateTime(
        QDate::fromString(QString::fromLatin1(m->date), QStringLiteral("M/d/yyyy")),
        QTime::fromString(QString::fromLatin1(m->time), QStringLiteral("H:mm:ss")), QTimeZone::utc());
    QVERIFY2(sent.isValid(), m->date + ' ' + m->time);
    // The difference may go either way by up to an hour, so a slow run does not fail here.
    QVERIFY(qAbs(sent.secsTo(QDateTime::currentDateTimeUtc())) < 3600);
}

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAccountBook)
#include "tst_accountbook.moc"
