// The readers of server and web texts: values by key, numbers by their
// leading digits, and the web token built from them.
#include "base/Utility.h"

#include <QTest>

#include <climits>

using namespace zelto;

// Checks three static readers that build on each other: GetKeyValue cuts a value out of a text,
// ReadNumber turns such digits into an int, and MakeWebToken computes with the numbers in two
// texts. Bad input shows as an empty value or 0, not as an error.
class TestKeyValue : public QObject {
    Q_OBJECT
private slots:
    void getKeyValue_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<char>("separator");
        QTest::addColumn<QByteArray>("value");
        // The key is passed with its equals sign, so the value starts right behind the match.
        QTest::newRow("value before separator")
            << QByteArray("EVENT=HB;FRM=17;") << QByteArray("FRM=") << ';' << QByteArray("17");
        QTest::newRow("absent key") << QByteArray("EVENT=HB;FRM=17;") << QByteArray("XYZ=") << ';'
                                    << QByteArray();
        QTest::newRow("no trailing separator")
            << QByteArray("EVENT=NEWMESSAGE;MSGID=5") << QByteArray("MSGID=") << ';' << QByteArray("5");
        QTest::newRow("line feed ends value")
            << QByteArray("A=1\nB=2") << QByteArray("A=") << ';' << QByteArray("1");
        QTest::newRow("separator before line feed")
            << QByteArray("A=1;\nB=2") << QByteArray("A=") << ';' << QByteArray("1");
        // A separator anywhere after the key is preferred; the line feed ends the value only when
        // no separator follows. Here the semicolon comes after B=2, so the value spans both lines.
        QTest::newRow("separator after line feed wins")
            << QByteArray("A=1\nB=2;") << QByteArray("A=") << ';' << QByteArray("1\nB=2");
        // The key is found as plain text, not as a whole name: "ID=" matches the tail of
        // "DIDEXTID=" and gives 9 instead of 4. Callers depend on the order of the fields.
        QTest::newRow("first occurrence inside longer key")
            << QByteArray("DIDEXTID=9;ID=4;") << QByteArray("ID=") << ';' << QByteArray("9");
        QTest::newRow("case matters")
            << QByteArray("frm=1;FRM=2;") << QByteArray("FRM=") << ';' << QByteArray("2");
        QTest::newRow("empty value") << QByteArray("A=;B=2;") << QByteArray("A=") << ';' << QByteArray();
        QTest::newRow("not trimmed") << QByteArray("A= x ;") << QByteArray("A=") << ';' << QByteArray(" x ");
        QTest::newRow("tab separated web reply") << QByteArray("SKNAddr=10.0.0.1\tSKNPort=5000\t")
                                                 << QByteArray("SKNPort=") << '\t' << QByteArray("5000");
        QTest::newRow("url parameter")
            << QByteArray("?GetMessage&MsgID=7&Tok=3") << QByteArray("MsgID=") << '&' << QByteArray("7");
        // Gives the same empty result as an absent key, so a caller can't tell the two apart.
        QTest::newRow("key at the very end")
            << QByteArray("A=1;B=") << QByteArray("B=") << ';' << QByteArray();
        QTest::newRow("empty text") << QByteArray() << QByteArray("A=") << ';' << QByteArray();
    }
    void getKeyValue()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, key);
        QFETCH(char, separator);
        QFETCH(QByteArray, value);
        QCOMPARE(CUtility::GetKeyValue(text, key, separator), value);
    }

    void readNumber_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("digits") << QByteArray("5000") << 5000;
        QTest::newRow("leading digits only") << QByteArray("12abc") << 12;
        QTest::newRow("no digits") << QByteArray("abc") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("white space and sign") << QByteArray(" \t-42") << -42;
        QTest::newRow("plus sign") << QByteArray("+7") << 7;
        QTest::newRow("sign alone") << QByteArray("-") << 0;
        // Only one sign is accepted; the second is not a digit and ends the reading before any
        // number.
        QTest::newRow("two signs") << QByteArray("--5") << 0;
        QTest::newRow("largest") << QByteArray("2147483647") << INT_MAX;
        // Its magnitude is one more than INT_MAX, so reading the digits as a positive int and
        // negating afterwards would overflow.
        QTest::newRow("smallest") << QByteArray("-2147483648") << INT_MIN;
    }
    void readNumber()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, value);
        QCOMPARE(CUtility::ReadNumber(text), value);
    }

    // In the first row 3 * 1234 is 3702 and 987654 / 7 is 141093, which with 10831 make 155626. In
    // the last, 3 * 2147483647 + 10831 is 6442461772; less 2^32 twice, that is -2147472820.
    void webToken_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<int>("token");
        // Tok = 3 * password + account / 7 + 10831, worked out by hand.
        QTest::newRow("plain") << QByteArray("1234") << QByteArray("987654") << 155626;
        // Both texts read as 0, which leaves just the constant.
        QTest::newRow("texts without digits") << QByteArray("x") << QByteArray("") << 10831;
        QTest::newRow("quotient truncates") << QByteArray("0") << QByteArray("13") << 10832;
        // -13 / 7 must be -1, giving 10830; rounding down to -2 would give 10829.
        QTest::newRow("negative account truncates toward zero")
            << QByteArray("0") << QByteArray("-13") << 10830;
        // 32-bit arithmetic wraps instead of overflowing.
        QTest::newRow("wraps") << QByteArray("2147483647") << QByteArray("0") << -2147472820;
    }
    void webToken()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, account);
        QFETCH(int, token);
        QCOMPARE(CUtility::MakeWebToken(password, account), token);
    }
};

// Creates a core application without a GUI, so the test runs where there is no display.
QTEST_GUILESS_MAIN(TestKeyValue)
#include "tst_keyvalue.moc"
