/*
 * Checks the two steps a command-line argument goes through: IsPhoneLinkArgument decides whether
 * it is a link or number at all, and ParsePhoneLink turns it into the digits to dial or a refusal.
 * Each test slot runs once per row of its _data slot. In the links table an empty number stands
 * for a refusal.
 */
#include "base/PhoneLink.h"

#include <QtTest>

using namespace zelto;

// Links and bare numbers from the command line, as they reach the dialing
// display: accepted forms cleaned by the phone-number rules, hostile ones
// refused with a reason.
class TestPhoneLink : public QObject {
    Q_OBJECT
private slots:
    void links_data();
    void links();
    void whatCountsAsALink_data();
    void whatCountsAsALink();
};

void TestPhoneLink::links_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QByteArray>("number");
    // "+1" is dropped from a North American number, which leaves ten digits.
    QTest::newRow("tel, NANP +1") << "tel:+1-212-555-0147" << QByteArray("2125550147");
    QTest::newRow("tel, upper-case scheme") << "TEL:+1-212-555-0147" << QByteArray("2125550147");
    QTest::newRow("tel, local") << "tel:555-0147" << QByteArray("5550147");
    // A plus with another country code becomes the 011 prefix: +44 20... gives 0114420...
    QTest::newRow("tel, international") << "tel:+44 20 7946 0018" << QByteArray("011442079460018");
    QTest::newRow("tel, extension") << "tel:+1-212-555-0147;ext=101" << QByteArray("2125550147x101");
    QTest::newRow("tel, other parameter")
        << "tel:+1-212-555-0147;phone-context=example.com" << QByteArray("2125550147");
    // %2B is the plus, so decoding has to come before the "+1" rule.
    QTest::newRow("tel, percent-encoded") << "tel:%2B1%20212%20555%200147" << QByteArray("2125550147");
    QTest::newRow("tel, letters") << "tel:1-800-FLOWERS" << QByteArray("18003569377");
    QTest::newRow("tel, star code") << "tel:*69" << QByteArray("*69");
    QTest::newRow("callto") << "callto:2125550147" << QByteArray("2125550147");
    QTest::newRow("callto //") << "callto://+12125550147" << QByteArray("2125550147");
    QTest::newRow("bare, formatted") << "(212) 555-0147" << QByteArray("2125550147");
    // Without a plus the leading 1 stays, giving eleven digits where "+1" gives ten.
    QTest::newRow("bare, 1 prefix kept") << "1-212-555-0147" << QByteArray("12125550147");
    QTest::newRow("query dropped") << "tel:2125550147?call=now" << QByteArray("2125550147");
    // Refused.
    QTest::newRow("other scheme") << "http://example.com/2125550147" << QByteArray();
    QTest::newRow("sip scheme") << "sip:2125550147@example.com" << QByteArray();
    QTest::newRow("control character") << "tel:212\n5550147" << QByteArray();
    QTest::newRow("encoded control") << "tel:212%0A5550147" << QByteArray();
    QTest::newRow("encoded NUL") << "tel:212%005550147" << QByteArray();
    // Two lengths are tried, 300 digits here and 40 in the next row; both are refused whole, not
    // cut short.
    QTest::newRow("too long") << "tel:" + QString(300, QLatin1Char('1')) << QByteArray();
    QTest::newRow("longer than the display") << "tel:" + QString(40, QLatin1Char('2')) << QByteArray();
    // This one is accepted: what follows the semicolon is an unknown parameter and is dropped. In
    // the next row the odd characters sit in the number itself, so the link is refused.
    QTest::newRow("shell text") << "tel:2125550147;$(reboot)" << QByteArray("2125550147");
    QTest::newRow("semicolon command") << "tel:2125550147`id`" << QByteArray();
    QTest::newRow("plus in the middle") << "tel:212+5550147" << QByteArray();
    QTest::newRow("empty") << "tel:" << QByteArray();
    QTest::newRow("plus only") << "tel:+" << QByteArray();
    // A bad extension refuses the whole link; the number is not dialed without it.
    QTest::newRow("bad extension") << "tel:2125550147;ext=abc" << QByteArray();
}

void TestPhoneLink::links()
{
    QFETCH(QString, argument);
    QFETCH(QByteArray, number);
    const PhoneLink link = ParsePhoneLink(argument);
    QCOMPARE(link.number, number);
    // Exactly one of number and refusal is filled.
    QCOMPARE(link.refusal.isEmpty(), !number.isEmpty());
}

void TestPhoneLink::whatCountsAsALink_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("link");
    QTest::newRow("tel") << "tel:123" << true;
    // A foreign scheme still counts as a link, so that ParsePhoneLink can refuse it with a reason.
    QTest::newRow("other scheme") << "https://x" << true;
    QTest::newRow("bare number") << "+1 (212) 555-0147" << true;
    QTest::newRow("option") << "--autostart" << false;
    QTest::newRow("absolute file") << "/home/a/cards.vcf" << false;
    QTest::newRow("relative file") << "cards.vcf" << false;
    QTest::newRow("empty") << "" << false;
}

void TestPhoneLink::whatCountsAsALink()
{
    QFETCH(QString, argument);
    QFETCH(bool, link);
    QCOMPARE(IsPhoneLinkArgument(argument), link);
}

QTEST_APPLESS_MAIN(TestPhoneLink)
#include "tst_phonelink.moc"
