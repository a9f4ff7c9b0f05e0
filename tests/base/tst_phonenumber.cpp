/*
 * Pins down how phone numbers are recognized, split and laid out, one pair of slots per function:
 * the _data slot fills a table and its partner runs once per row. The functions work on plain byte
 * strings. IsNanpNumber is the strictest, taking bare digits, while IsPhoneNumber also takes
 * punctuation, extensions and the 011 prefix. DisplayForm lays out a finished number and
 * DialingForm one that is still being typed, so the two differ for short input. The last slot
 * checks the small helpers directly, without a table.
 */
#include "base/PhoneNumber.h"

#include <QTest>

using namespace zelto;

// The phone-number rules, as tables of cases.
class TestPhoneNumber : public QObject {
    Q_OBJECT

private slots:
    void nanp_data();
    void nanp();
    void phoneNumber_data();
    void phoneNumber();
    void splitExtension_data();
    void splitExtension();
    void displayForm_data();
    void displayForm();
    void didDisplayForm_data();
    void didDisplayForm();
    void dialingForm_data();
    void dialingForm();
    void lettersAndSmallOnes();
};

void TestPhoneNumber::nanp_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("nanp");
    // Seven digits pass whatever they begin with. Ten must not begin with 0 or 1, and eleven need
    // a 1 followed by a ten-digit number that passes by itself: 1 2125550187 does, 1 1125550187
    // doesn't.
    QTest::newRow("seven digits") << QByteArray("5550187") << true;
    QTest::newRow("seven starting 0") << QByteArray("0123456") << true;
    QTest::newRow("ten from 2") << QByteArray("2125550187") << true;
    QTest::newRow("ten from 9") << QByteArray("9995550187") << true;
    QTest::newRow("ten from 1") << QByteArray("1125550187") << false;
    QTest::newRow("ten from 0") << QByteArray("0125550187") << false;
    QTest::newRow("eleven 1-2") << QByteArray("12125550187") << true;
    QTest::newRow("eleven 1-1") << QByteArray("11125550187") << false;
    QTest::newRow("eleven 1-0") << QByteArray("10125550187") << false;
    QTest::newRow("eleven 2") << QByteArray("22125550187") << false;
    QTest::newRow("eight") << QByteArray("55501870") << false;
    QTest::newRow("empty") << QByteArray() << false;
    // Seven digits, but the hyphen fails it: punctuation has to be stripped before this check.
    // IsPhoneNumber takes written forms as they are.
    QTest::newRow("hyphen") << QByteArray("555-0187") << false;
}

void TestPhoneNumber::nanp()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, nanp);
    QCOMPARE(IsNanpNumber(text), nanp);
}

void TestPhoneNumber::phoneNumber_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("phone");
    QTest::newRow("written") << QByteArray("(212) 555-0187") << true;
    QTest::newRow("written eleven") << QByteArray("1 (212) 555-0187") << true;
    QTest::newRow("extension") << QByteArray("2125550187x204") << true;
    QTest::newRow("extension upper") << QByteArray("2125550187X2") << true;
    // Thirteen digits are read as ten plus a three-digit extension, fourteen as eleven plus three.
    // Twelve fit neither and fail below.
    QTest::newRow("13 digits") << QByteArray("2125550187204") << true;
    QTest::newRow("14 digits") << QByteArray("12125550187204") << true;
    // The part before the x must itself be a valid number, and ten digits from 0 are not.
    QTest::newRow("extension from 0") << QByteArray("0125550187x1") << false;
    QTest::newRow("extension empty") << QByteArray("2125550187x") << false;
    // Also thirteen digits, but 0114420794 is no valid ten-digit head; the 011 prefix is what lets
    // it pass. The prefix alone is enough, as "bare prefix" shows.
    QTest::newRow("international") << QByteArray("0114420794600") << true;
    QTest::newRow("international written") << QByteArray("011 44 20 7946") << true;
    QTest::newRow("bare prefix") << QByteArray("011") << true;
    QTest::newRow("name") << QByteArray("John Quincy Adams") << false;
    // Words with an "x" are not numbers with an extension.
    QTest::newRow("name with x") << QByteArray("Alexander Hamilton") << false;
    QTest::newRow("name with X") << QByteArray("Max Xavier") << false;
    // A valid number in front is not enough: what follows the x must be digits.
    QTest::newRow("letters after x") << QByteArray("2125550187xabc") << false;
    QTest::newRow("twelve digits") << QByteArray("212555018700") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestPhoneNumber::phoneNumber()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, phone);
    QCOMPARE(IsPhoneNumber(text), phone);
}

void TestPhoneNumber::splitExtension_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QByteArray>("extension");
    QTest::newRow("x") << QByteArray("2125550187x204") << QByteArray("2125550187") << QByteArray("204");
    // The split is at the first x and the rest is handed back unchecked, so "34x5" comes out as an
    // extension. Judging the parts is left to IsPhoneNumber.
    QTest::newRow("first x") << QByteArray("12x34x5") << QByteArray("12") << QByteArray("34x5");
    // A capital X divides the text when there is no small one; in "1X2x3" the small x wins
    // although it comes later.
    QTest::newRow("X when no x") << QByteArray("555X7") << QByteArray("555") << QByteArray("7");
    QTest::newRow("x before X") << QByteArray("1X2x3") << QByteArray("1X2") << QByteArray("3");
    QTest::newRow("13") << QByteArray("2125550187204") << QByteArray("2125550187") << QByteArray("204");
    QTest::newRow("14") << QByteArray("12125550187204") << QByteArray("12125550187") << QByteArray("204");
    // The length fits ten plus three, but the head 1125550187 is not a valid number. Both parts
    // then come back empty, not the text unsplit.
    QTest::newRow("13 bad head") << QByteArray("1125550187204") << QByteArray() << QByteArray();
    QTest::newRow("12") << QByteArray("212555018720") << QByteArray() << QByteArray();
}

void TestPhoneNumber::splitExtension()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, number);
    QFETCH(QByteArray, extension);
    const NumberParts parts = SplitExtension(text);
    QCOMPARE(parts.number, number);
    QCOMPARE(parts.extension, extension);
}

void TestPhoneNumber::displayForm_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("ten") << QByteArray("2125550187") << QByteArray("(212) 555-0187");
    QTest::newRow("eleven") << QByteArray("12125550187") << QByteArray("1 (212) 555-0187");
    // Seven digits get no hyphen here, whereas DialingForm writes 415-5550.
    QTest::newRow("seven") << QByteArray("5550187") << QByteArray("5550187");
    QTest::newRow("extension") << QByteArray("2125550187x204") << QByteArray("(212) 555-0187 x204");
    QTest::newRow("13 digits") << QByteArray("2125550187204") << QByteArray("(212) 555-0187 x204");
    // This has thirteen digits too, but it is not shown as ten plus an extension: 011 is set apart
    // and the rest stays in one run.
    QTest::newRow("international") << QByteArray("0114420794600") << QByteArray("011 4420794600");
    // Not stripped: a written number stays as written.
    QTest::newRow("written") << QByteArray("(212) 555-0187") << QByteArray("(212) 555-0187");
    QTest::newRow("name") << QByteArray("Maria") << QByteArray("Maria");
}

void TestPhoneNumber::displayForm()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    QCOMPARE(DisplayForm(text), shown);
}

void TestPhoneNumber::didDisplayForm_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");
    // Narrower than DisplayForm: ten digits stay bare here, and DisplayForm would bracket them.
    QTest::newRow("did and extension") << QByteArray("2125550187204") << QByteArray("(212) 555-0187 x204");
    QTest::newRow("twelve stays") << QByteArray("212555018720") << QByteArray("212555018720");
    QTest::newRow("ten stays") << QByteArray("2125550187") << QByteArray("2125550187");
}

void TestPhoneNumber::didDisplayForm()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    QCOMPARE(DidDisplayForm(text), shown);
}

void TestPhoneNumber::dialingForm_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("shown");
    // Ten digits beginning with 4, as they are typed.
    const QByteArray number("4155550134");
    // Entry n - 1 is the display after n digits, so the loop below must end at the length of this
    // array. The layout changes at the eighth digit: 415-5550 becomes (415) 555-01.
    const char* const expected[] = {"4",       "41",       "415",          "415-5",         "415-55",
                                    "415-555", "415-5550", "(415) 555-01", "(415) 555-013", "(415) 555-0134"};
    for (int n = 1; n <= 10; ++n)
        QTest::addRow("typing %d", n) << number.left(n) << QByteArray(expected[n - 1]);
    // Eleven digits that don't begin with 1 fit no layout and are shown as typed.
    QTest::newRow("more than ten") << QByteArray("41555501349") << QByteArray("41555501349");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("0 short") << QByteArray("011") << QByteArray("011");
    // Input from 0 is treated as a prefix of three digits, with a space once a fourth arrives.
    QTest::newRow("0 long") << QByteArray("01144") << QByteArray("011 44");
    // The bracket opens with the 1 and closes as soon as the area code has its three digits, at
    // "1212".
    QTest::newRow("1") << QByteArray("1") << QByteArray("1 (");
    QTest::newRow("12") << QByteArray("12") << QByteArray("1 (2");
    QTest::newRow("1212") << QByteArray("1212") << QByteArray("1 (212)");
    QTest::newRow("1212555") << QByteArray("1212555") << QByteArray("1 (212) 555");
    QTest::newRow("12125550") << QByteArray("12125550") << QByteArray("1 (212) 555-0");
    QTest::newRow("11 from 1") << QByteArray("12125550187") << QByteArray("1 (212) 555-0187");
    // One digit too many gives up the brackets, but the 1 stays set apart.
    QTest::newRow("12 from 1") << QByteArray("121255501879") << QByteArray("1 21255501879");
    // The grouping goes by position, so letters are laid out like digits and are not converted.
    QTest::newRow("letters") << QByteArray("FLOWERS") << QByteArray("FLO-WERS");
}

void TestPhoneNumber::dialingForm()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, shown);
    QCOMPARE(DialingForm(typed), shown);
}

void TestPhoneNumber::lettersAndSmallOnes()
{
    QCOMPARE(LettersToDigits("1-800-FLOWERS"), QByteArray("18003569377"));
    // The keypad groups are uneven: 7 and 9 carry four letters each, the other keys three.
    QCOMPARE(LettersToDigits("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), QByteArray("22233344455566677778889999"));
    QCOMPARE(LettersToDigits("*#0"), QByteArray("*#0"));
    QCOMPARE(LettersToDigits("abc"), QByteArray("222"));
    QCOMPARE(StripNumber("(212) 555-0187"), QByteArray("2125550187"));
    // Empty text counts as all digits, so a caller that needs at least one must test for that too.
    QVERIFY(IsAllDigits(""));
    QVERIFY(!IsAllDigits("12a"));
    QCOMPARE(AreaCode("2125550187"), QByteArray("212"));
    // An area code is read from ten digits; with the leading 1 the answer is empty, not 212.
    QCOMPARE(AreaCode("12125550187"), QByteArray());
    QCOMPARE(FormatNanp("5550187"), QByteArray("5550187"));
    // Text that has no layout comes back unchanged, not empty.
    QCOMPARE(FormatNanp("22125550187"), QByteArray("22125550187"));
}

QTEST_APPLESS_MAIN(TestPhoneNumber)
#include "tst_phonenumber.moc"
