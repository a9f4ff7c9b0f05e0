#include "base/UpdatePackage.h"
#include "update/UpdateFixtures.h"

#include <QtTest>

using namespace zelto;

// QTest calls each _data() slot first to fill its table, then runs the slot of the same name once
// per row.
class TestUpdatePackage : public QObject {
    Q_OBJECT
private slots:
    void expandsWhatMscompressMade_data();
    void expandsWhatMscompressMade();
    void refusesBrokenHeaders_data();
    void refusesBrokenHeaders();
    void opensOnlyGoodEnvelopes_data();
    void opensOnlyGoodEnvelopes();
    void comparesVersions_data();
    void comparesVersions();
};

void TestUpdatePackage::expandsWhatMscompressMade_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray mixed;
    // The % binds tighter than the ^: values from 0 to 250 are mixed with a number that changes
    // every 512 bytes, so the data is not one simple repeat. The largest product, 199999 * 7919 =
    // 1583792081, still fits a 32-bit int; a much longer loop would overflow.
    for (int i = 0; i < 200000; ++i)
        mixed.append(static_cast<char>((i * 7919) % 251 ^ (i >> 9)));
    QTest::newRow("text") << QByteArray("#!/bin/sh\necho new program\n").repeated(40);
    QTest::newRow("binary") << mixed;
    // (mscompress itself loses files under 17 bytes.)
    QTest::newRow("short") << QByteArray("#!/bin/sh\nexit 0\n# short\n");
}

void TestUpdatePackage::expandsWhatMscompressMade()
{
    QFETCH(QByteArray, bytes);
    const QByteArray package = test::MsCompress(bytes);
    QVERIFY(UpdatePackage::IsCompressed(package));
    QByteArray out;
    QString error;
    QVERIFY2(UpdatePackage::Expand(package, &out, &error), qPrintable(error));
    QCOMPARE(out, bytes);
    // Anything not compressed is taken unchanged.
    QVERIFY(UpdatePackage::Expand(bytes, &out, &error));
    QCOMPARE(out, bytes);
}

void TestUpdatePackage::refusesBrokenHeaders_data()
{
    QTest::addColumn<QByteArray>("package");
    const QByteArray good = test::MsCompress(QByteArray("program bytes ").repeated(500));
    QVERIFY(good.size() > 20);
    // Overwrites the four length bytes at offsets 10 to 13, lowest byte first, in a copy of the
    // good package: 10 becomes 0A 00 00 00.
    auto withLength = [&](quint32 length) {
        QByteArray p = good;
        for (int i = 0; i < 4; ++i)
            p[10 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
        return p;
    };
    QByteArray badMode = good;
    badMode[8] = 'B';
    QTest::newRow("magic only") << good.left(8);
    QTest::newRow("header cut") << good.left(12);
    QTest::newRow("header without data") << good.left(14);
    QTest::newRow("data cut") << good.left(good.size() / 2);
    QTest::newRow("unknown mode") << badMode;
    QTest::newRow("length larger than the data") << withLength(quint32(good.size() * 100));
    // The data expands to 14 * 500 = 7000 bytes, so a stated length of 10 must be refused rather
    // than cut the output short.
    QTest::newRow("length shorter than the data") << withLength(10);
    QTest::newRow("length beyond the cap") << withLength(0xFFFFFFF0u);
}

void TestUpdatePackage::refusesBrokenHeaders()
{
    QFETCH(QByteArray, package);
    // Filled beforehand to prove that a failed Expand() leaves the caller's buffer as it was.
    QByteArray out("untouched");
    QString error;
    QVERIFY(!UpdatePackage::Expand(package, &out, &error, 1024 * 1024));
    QVERIFY(!error.isEmpty());
    QCOMPARE(out, QByteArray("untouched"));
}

void TestUpdatePackage::opensOnlyGoodEnvelopes_data()
{
    QTest::addColumn<QByteArray>("envelope");
    QTest::addColumn<bool>("opens");
    const QByteArray program("#!/bin/sh\necho hello\n");
    const QByteArray key = test::TestPrivateKey();
    const QByteArray good = UpdatePackage::Make(program, "0.9.0.0", key);
    QVERIFY(!good.isEmpty());
    QByteArray tampered = good;
    // With the program last in the envelope, this hits the "o" of "hello", just before the final
    // newline.
    tampered[tampered.size() - 2] = 'X';
    QByteArray otherVersion = good;
    otherVersion.replace("VERSION=0.9.0.0", "VERSION=0.9.0.1");

    QTest::newRow("good") << good << true;
    QTest::newRow("unsigned program") << program << false;
    QTest::newRow("wrong signer") << UpdatePackage::Make(program, "0.9.0.0", test::TestPrivateKey("stranger"))
                                  << false;
    QTest::newRow("program changed") << tampered << false;
    QTest::newRow("version changed") << otherVersion << false;
    // Signed with the right key, but Open() wants a version strictly above the running one.
    QTest::newRow("same version") << UpdatePackage::Make(program, "0.8.0.197", key) << false;
    QTest::newRow("older version") << UpdatePackage::Make(program, "0.7.9", key) << false;
    QTest::newRow("no program") << UpdatePackage::Make(QByteArray(), "1.0", key) << false;
    QTest::newRow("header without end") << QByteArray("ZELTO-UPDATE 1\nVERSION=1.0\n") << false;
    QTest::newRow("short signature") << QByteArray("ZELTO-UPDATE 1\nVERSION=1.0\nSIGNATURE=AAAA\n\nx")
                                     << false;
}

void TestUpdatePackage::opensOnlyGoodEnvelopes()
{
    QFETCH(QByteArray, envelope);
    QFETCH(bool, opens);
    QByteArray program, version;
    QString error;
    QCOMPARE(UpdatePackage::Open(envelope, test::TestPublicKey(), "0.8.0.197", &program, &version, &error),
             opens);
    if (opens) {
        QCOMPARE(program, QByteArray("#!/bin/sh\necho hello\n"));
        QCOMPARE(version, QByteArray("0.9.0.0"));
    } else {
        QVERIFY(program.isEmpty());
        QVERIFY(!error.isEmpty());
    }
    // Without a key built in nothing opens.
    QVERIFY(!UpdatePackage::Open(envelope, QByteArray(), "0.8.0.197", &program, &version, &error));
}

void TestUpdatePackage::comparesVersions_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("result");
    QTest::newRow("equal") << QByteArray("0.8.0.197") << QByteArray("0.8.0.197") << 0;
    QTest::newRow("build") << QByteArray("0.8.0.198") << QByteArray("0.8.0.197") << 1;
    // As a number 20 is less than 197, though as text "20" sorts after "197".
    QTest::newRow("numeric, not text") << QByteArray("0.8.0.20") << QByteArray("0.8.0.197") << -1;
    QTest::newRow("missing parts") << QByteArray("1") << QByteArray("0.9.9.9") << 1;
    // Reading just the leading 1 would make this the newer one; a part that is no number ranks the
    // whole text below even 0.0.0.1.
    QTest::newRow("not a version") << QByteArray("1.x") << QByteArray("0.0.0.1") << -1;
}

void TestUpdatePackage::comparesVersions()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, result);
    QCOMPARE(UpdatePackage::CompareVersions(a, b), result);
}

QTEST_GUILESS_MAIN(TestUpdatePackage)
#include "tst_updatepackage.moc"
