/*
 * Checks that the address filter and the opening call agree. Each row gives an address and whether
 * it may pass; the test installs a recording opener, asks both functions, and counts how often the
 * opener was called. A refused address must leave the record empty, not just return false.
 */
#include "platform/WebOpener.h"

#include <QtTest>

using namespace zelto;

// Only web addresses ever reach the browser.
class TestWebOpener : public QObject {
    Q_OBJECT
private slots:
    void onlyWebAddresses_data();
    void onlyWebAddresses();
};

void TestWebOpener::onlyWebAddresses_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("opened");
    QTest::newRow("http") << QByteArray("http://www.zelto.com/help") << true;
    QTest::newRow("https, upper case") << QByteArray("HTTPS://127.0.0.1:8080/account?x=1") << true;
    QTest::newRow("file") << QByteArray("file:///etc/passwd") << false;
    QTest::newRow("local path") << QByteArray("/usr/bin/xterm") << false;
    QTest::newRow("no scheme") << QByteArray("www.zelto.com") << false;
    QTest::newRow("other scheme") << QByteArray("javascript://alert(1)") << false;
    QTest::newRow("no host") << QByteArray("http:///etc/passwd") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestWebOpener::onlyWebAddresses()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, opened);
    QByteArrayList seen;
    SetWebOpener([&](const QByteArray& a) {
        seen << a;
        return true;
    });
    QCOMPARE(IsWebAddress(address), opened);
    QCOMPARE(OpenWebAddress(address), opened);
    QCOMPARE(seen.size(), opened ? 1 : 0);
    // The opener refers to the local seen; an empty one replaces it and prepares the last check,
    // where even an accepted address must fail.
    SetWebOpener({});
    QVERIFY(!OpenWebAddress(address)); // no opener installed: nothing happens
}

QTEST_GUILESS_MAIN(TestWebOpener)
#include "tst_webopener.moc"
