// Splitting URLs into their parts.
#include "protocol/Url.h"

#include <QTest>

using namespace zelto;

class TestUrl : public QObject {
    Q_OBJECT
private slots:
    void setUrl_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArrayList>("parts"); // scheme, host, port, path, query, fragment
        // The path comes without its leading slash, the query keeps its "?", and the fragment
        // loses its "#". Code that puts a URL together again must add only the slash and the "#".
        QTest::newRow("full") << QByteArray("http://h:8080/ipl/dll/ipl.dll?GetMessage&MsgID=7")
                              << QByteArrayList{"http", "h", "8080", "ipl/dll/ipl.dll", "?GetMessage&MsgID=7",
                                                ""};
        QTest::newRow("no port") << QByteArray("http://h/dir/file.asp?a=1")
                                 << QByteArrayList{"http", "h", "", "dir/file.asp", "?a=1", ""};
        QTest::newRow("no path") << QByteArray("http://h") << QByteArrayList{"http", "h", "", "", "", ""};
        // Gives the same parts as the URL without a path, so the two cannot be told apart
        // afterwards.
        QTest::newRow("slash only") << QByteArray("http://h/") << QByteArrayList{"http", "h", "", "", "", ""};
        QTest::newRow("port without path")
            << QByteArray("http://h:81") << QByteArrayList{"http", "h", "81", "", "", ""};
        // The fragment is cut off first: a "?" behind the "#" belongs to it and starts no query.
        QTest::newRow("fragment") << QByteArray("https://h/a#frag?x")
                                  << QByteArrayList{"https", "h", "", "a", "", "frag?x"};
        QTest::newRow("query before fragment")
            << QByteArray("http://h/a?q=1#f") << QByteArrayList{"http", "h", "", "a", "?q=1", "f"};
        // Only a colon in the host part may start a port. A search through the whole URL would
        // take "30" for the port and spoil the host.
        QTest::newRow("colon in the query keeps the host")
            << QByteArray("http://h/ipl.dll?FwdMsgToEmail&OPTTEXT=at 10:30")
            << QByteArrayList{"http", "h", "", "ipl.dll", "?FwdMsgToEmail&OPTTEXT=at 10:30", ""};
        // The "//" alone announces a host, even with no scheme before it.
        QTest::newRow("no scheme") << QByteArray("//h/p") << QByteArrayList{"", "h", "", "p", "", ""};
        // Without "//" the first name is part of the path and the host stays empty.
        QTest::newRow("relative") << QByteArray("dir/file?x")
                                  << QByteArrayList{"", "", "", "dir/file", "?x", ""};
        // A colon ends a scheme only if no slash comes before it.
        QTest::newRow("scheme after slash is path")
            << QByteArray("a/b:c") << QByteArrayList{"", "", "", "a/b:c", "", ""};
        QTest::newRow("empty host") << QByteArray("http:///p") << QByteArrayList{"http", "", "", "p", "", ""};
        QTest::newRow("empty") << QByteArray() << QByteArrayList{"", "", "", "", "", ""};
    }
    void setUrl()
    {
        QFETCH(QByteArray, url);
        QFETCH(QByteArrayList, parts);
        CUrl u;
        // For "dir/file?x" the host must then be empty and not "old", and the port empty and not
        // "1"; a part that is left untouched would show its old value.
        u.SetUrl("ftp://old:1/old?old#old"); // every part is replaced
        u.SetUrl(url);
        QCOMPARE(u.scheme, parts[0]);
        QCOMPARE(u.host, parts[1]);
        QCOMPARE(u.port, parts[2]);
        QCOMPARE(u.path, parts[3]);
        QCOMPARE(u.query, parts[4]);
        QCOMPARE(u.fragment, parts[5]);
    }
};

// QCOMPARE leaves the test at the first part that differs, so a failing row reports one part and
// the later ones stay unchecked.
QTEST_GUILESS_MAIN(TestUrl)
#include "tst_url.moc"
