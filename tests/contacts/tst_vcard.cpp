/*
 * Feeds vCard bytes to VCard::Read and compares the outcome with what each data row expects: the
 * contacts flattened to one string, or the line of the error with no contacts at all. A written
 * book is read back to show that it survives the trip, and numbers go through VCard::CleanNumber
 * alone. The last test fills files almost to VCard::kMaxBytes and bounds the memory one read
 * takes. Rows come from the function of the same name ending in _data; the round trip builds its
 * own book.
 */
#include "contacts/VCard.h"

#include "contacts/ContactChecks.h"

#include <QFile>
#include <QtTest>

using namespace zelto;
using test::Flat;

namespace {

// An unreadable file gives an empty array instead of failing here; cardsFromOtherPrograms() then
// fails on its isEmpty() check. ZELTO_SOURCE_DIR must point at the source tree.
QByteArray Fixture(const char* name)
{
    QFile f(qEnvironmentVariable("ZELTO_SOURCE_DIR") + QStringLiteral("/tests/contacts/vcards/") +
            QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// vCard import and export of the phone book: cards as other programs write
// them, malformed files, and the round trip of the book.
class TestVCard : public QObject {
    Q_OBJECT
private slots:
    void cardsFromOtherPrograms_data();
    void cardsFromOtherPrograms();
    void malformed_data();
    void malformed();
    void roundTripOfTheBook();
    void numbersCleaned_data();
    void numbersCleaned();
    void memoryWithinAMultipleOfTheSize_data();
    void memoryWithinAMultipleOfTheSize();
};

void TestVCard::cardsFromOtherPrograms_data()
{
    QTest::addColumn<QByteArray>("file");
    // Flat() text: last name|first name|number|e-mail, with / between contacts. In the second row
    // |Corner Shop|5550111| is a contact with an empty last name and no e-mail, so an organisation
    // ends up as the first name.
    QTest::addColumn<QByteArray>("contacts");
    // Folded lines, several TEL entries (the preferred one is taken),
    // groups, escaped commas, UTF-8, lower-case parameters.
    QTest::newRow("3.0") << Fixture("two-cards-3.0.vcf")
                         << QByteArray("Ames|Dana|1 (617) 555-0123|dana@example.com/"
                                       "Øster|Zoë|011 442079460000|zoe@example.com");
    // No N: the formatted name, else the organisation; tel: URIs.
    QTest::newRow("4.0 without N") << Fixture("no-structured-name-4.0.vcf")
                                   << QByteArray("Park|Jun|1 (312) 555-0122|/|Corner Shop|5550111|");
}

void TestVCard::cardsFromOtherPrograms()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, contacts);
    QVERIFY(!file.isEmpty());
    const VCard::ReadResult r = VCard::Read(file);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(Flat(r.contacts), contacts);
}

void TestVCard::malformed_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    const QByteArray good = "BEGIN:VCARD\nVERSION:3.0\nFN:A\nEND:VCARD\n";
    QTest::newRow("no colon") << good + "BEGIN:VCARD\nVERSION:3.0\nFN A\nEND:VCARD\n" << 7;
    QTest::newRow("no end") << good + "BEGIN:VCARD\nVERSION:3.0\nFN:B\n" << 5;
    QTest::newRow("end without begin") << good + "END:VCARD\n" << 5;
    QTest::newRow("begin inside a card") << QByteArray("BEGIN:VCARD\nVERSION:3.0\nBEGIN:VCARD\n") << 3;
    QTest::newRow("version 2.1") << good + "BEGIN:VCARD\nVERSION:2.1\nFN:B\nEND:VCARD\n" << 5;
    QTest::newRow("no version") << good + "BEGIN:VCARD\nFN:B\nEND:VCARD\n" << 5;
    QTest::newRow("text outside") << QByteArray("hello:world\n") + good << 1;
    QTest::newRow("not a vCard at all") << QByteArray("LastName,FirstName,PhoneNumber,EmailAddress\n") << 1;
}

void TestVCard::malformed()
{
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    const VCard::ReadResult r = VCard::Read(file);
    QVERIFY(!r.ok());
    QCOMPARE(r.line, line);
    QVERIFY(r.contacts.empty()); // nothing half-read
}

void TestVCard::roundTripOfTheBook()
{
    // The fields run last name, first name, e-mail, number here, unlike the order in Flat(). The
    // long names force folded lines, and the semicolon and backslash in one e-mail must survive
    // the trip.
    const std::vector<Contact> book = {
        {"Ames", "Dana", "dana@example.com", "(212) 555-0100"},
        {"Øster", "Zoë", "", "1 (312) 555-0122"},
        {"", "Solo", "solo@x", ""},
        {QByteArray(60, 'L'), QByteArray("Émile Ünïcødé Ŧëxt Ŧhåt Ŗuns Łong"), "a;b\\c@x", "(617) 555-0123"},
        // Not UTF-8: folded at the byte limit all the same.
        {QByteArray(200, '\xB1'), "Raw", "", ""},
    };
    // Numbers already in the book's display form come back unchanged.
    const QByteArray text = VCard::Write(book);
    for (const QByteArray& line : text.split('\n'))
        QVERIFY2(line.size() <= 76, line.constData()); // 75 bytes and the CR
    QVERIFY(text.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ames;Dana;;;\r\nFN:Dana Ames\r\n"));
    const VCard::ReadResult r = VCard::Read(text);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(Flat(r.contacts), Flat(book));
}

void TestVCard::numbersCleaned_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("north american") << QByteArray("212.555.0100") << QByteArray("(212) 555-0100");
    QTest::newRow("+1") << QByteArray("+1 (212) 555-0100") << QByteArray("1 (212) 555-0100");
    // A leading + with a country code other than 1 becomes the prefix 011 and bare digits: +33 1
    // 23 45 67 89 is stored as 011 33123456789.
    QTest::newRow("other country") << QByteArray("+33 1 23 45 67 89") << QByteArray("011 33123456789");
    QTest::newRow("uri with extension")
        << QByteArray("tel:+1-212-555-0100;ext=12") << QByteArray("1 (212) 555-0100");
    QTest::newRow("not a number stays stripped") << QByteArray("call me, maybe") << QByteArray("callmemaybe");
}

void TestVCard::numbersCleaned()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, stored);
    QCOMPARE(VCard::CleanNumber(value), stored);
}

void TestVCard::memoryWithinAMultipleOfTheSize_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("contacts"); // -1: refused
    constexpr qsizetype kSize = VCard::kMaxBytes - 1024;
    // Repeats a piece while head, copies and tail together still fit in kSize. With empty head and
    // tail the count is the whole quotient: a 30-byte card in 100 bytes would fit 3 times, which
    // is why the first row expects kSize / card.size().
    auto fill = [](QByteArray head, const QByteArray& repeated, const QByteArray& tail) {
        head.reserve(kSize);
        while (head.size() + repeated.size() + tail.size() <= kSize)
            head += repeated;
        return head + tail;
    };
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ames;Dana;;;\r\nFN:Dana Ames\r\n"
                            "TEL;TYPE=CELL:+1 212 555 0100\r\nEMAIL;TYPE=INTERNET:dana.ames@example.com\r\n"
                            "ORG:Example Inc.\r\nNOTE:met at the conference\r\nEND:VCARD\r\n";
    QTest::newRow("typical cards") << fill({}, card, {}) << int(kSize / card.size());
    QTest::newRow("blank lines") << fill({}, "\n", {}) << 0;
    QTest::newRow("blank lines, CR LF") << fill({}, "\r\n", {}) << 0;
    QTest::newRow("one card of one-letter properties")
        << fill("BEGIN:VCARD\nVERSION:3.0\n", "X:\n", "END:VCARD\n") << 1;
    QTest::newRow("one card of many numbers")
        << fill("BEGIN:VCARD\nVERSION:3.0\nFN:A B\n", "TEL:1\n", "END:VCARD\n") << 1;
    // A line break followed by a space continues the line before it, so the whole file is a single
    // NOTE built from one-letter pieces.
    QTest::newRow("one line folded all through")
        << fill("BEGIN:VCARD\nVERSION:3.0\nNOTE:", "\n a", "\nEND:VCARD\n") << 1;
    const QByteArray minimal = "BEGIN:VCARD\nVERSION:3.0\nEND:VCARD\n";
    QByteArray atLimit;
    for (int i = 0; i < VCard::kMaxContacts; ++i)
        atLimit += minimal;
    QTest::newRow("empty cards up to the limit") << atLimit << VCard::kMaxContacts;
    QTest::newRow("empty cards past the limit") << fill({}, minimal, {}) << -1;
}

void TestVCard::memoryWithinAMultipleOfTheSize()
{
    QFETCH(QByteArray, file);
    QFETCH(int, contacts);
    if (!test::kMemoryMeasurable)
        QSKIP("memory is not measured under AddressSanitizer");
    // The peak is reset before the starting size is read; otherwise an earlier row's higher peak
    // would be charged to this one.
    if (!test::ResetPeakMemory() || test::PeakResidentBytes() < 0)
        QSKIP("the peak memory of the process cannot be read here");
    const qint64 before = test::ResidentBytes();
    qint64 took = 0;
    {
        const VCard::ReadResult read = VCard::Read(file);
        // The peak also counts buffers that Read() has already freed, and it is taken before the
        // checks so that they add nothing to it.
        took = test::PeakResidentBytes() - before;
        if (contacts < 0) {
            QVERIFY(!read.ok());
        } else {
            QVERIFY2(read.ok(), qPrintable(read.error));
            QCOMPARE(int(read.contacts.size()), contacts);
        }
    }
    QVERIFY2(took <= test::ReadingMemoryBound(file.size()),
             qPrintable(QStringLiteral("%1 MB for a file of %2 MB").arg(took >> 20).arg(file.size() >> 20)));
}

QTEST_GUILESS_MAIN(TestVCard)
#include "tst_vcard.moc"
