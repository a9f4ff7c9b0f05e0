// Numbers read from outside texts: the wrapping reader kept for what the
// program always read that way, and the checked one for arithmetic.
#include "platform/TextNumber.h"

#include <QTest>

using namespace zelto;

class TestTextNumber : public QObject {
    Q_OBJECT
private slots:
    void numberInRange_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<bool>("valid");
        // Compared only in rows where valid is true; the refused rows carry 0 as a filler.
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << QByteArray("95") << 0 << 100 << true << 95;
        QTest::newRow("blanks around") << QByteArray(" \t95 \n") << 0 << 100 << true << 95;
        QTest::newRow("plus sign") << QByteArray("+7") << 0 << 100 << true << 7;
        QTest::newRow("negative in range") << QByteArray("-7") << -10 << 10 << true << -7;
        // Both bounds belong to the range: with 1 to 65535 the texts 1 and 65535 are accepted,
        // while 0 and 65536 are refused.
        QTest::newRow("low bound") << QByteArray("1") << 1 << 65535 << true << 1;
        QTest::newRow("high bound") << QByteArray("65535") << 1 << 65535 << true << 65535;
        QTest::newRow("above") << QByteArray("65536") << 1 << 65535 << false << 0;
        QTest::newRow("below") << QByteArray("0") << 1 << 65535 << false << 0;
        QTest::newRow("negative out of range") << QByteArray("-1") << 0 << 100 << false << 0;
        QTest::newRow("int max against int max")
            << QByteArray("2147483647") << 0 << INT32_MAX << true << INT32_MAX;
        // 2147483648 is 2^31, one more than int32_t holds; it must be refused, not turned into
        // -2147483648.
        QTest::newRow("one past int max") << QByteArray("2147483648") << 0 << INT32_MAX << false << 0;
        QTest::newRow("int min") << QByteArray("-2147483648") << INT32_MIN << 0 << true << INT32_MIN;
        QTest::newRow("forty digits") << QByteArray(40, '9') << 0 << INT32_MAX << false << 0;
        // 4294967297 is 2^32 + 1. Cut to 32 bits it becomes 1, which lies within 0 to 100, so a
        // bounds check made after the cut would let it through.
        QTest::newRow("wraps to a small value") << QByteArray("4294967297") << 0 << 100 << false << 0;
        QTest::newRow("digits then text") << QByteArray("95abc") << 0 << 100 << false << 0;
        // Blanks are skipped around a number but do not join two: this must give neither 9 nor 95.
        QTest::newRow("two numbers") << QByteArray("9 5") << 0 << 100 << false << 0;
        QTest::newRow("sign alone") << QByteArray("-") << -10 << 10 << false << 0;
        QTest::newRow("empty") << QByteArray() << 0 << 100 << false << 0;
        QTest::newRow("blanks only") << QByteArray("  ") << 0 << 100 << false << 0;
    }
    void numberInRange()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(bool, valid);
        QFETCH(int, value);
        const std::optional<int32_t> n = NumberInRange(text, low, high);
        // A failed QCOMPARE returns from the function, so the dereference below is reached only
        // when the optional holds a value.
        QCOMPARE(n.has_value(), valid);
        if (valid)
            QCOMPARE(*n, value);
    }
};

QTEST_APPLESS_MAIN(TestTextNumber)
#include "tst_textnumber.moc"
