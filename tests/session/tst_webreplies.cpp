// The web server's replies read by the controller, and the values it puts
// into its request URLs.
#include "platform/TextFormat.h"
#include "protocol/Url.h"
#include "resources/StringTable.h"
#include "session/WebReplies.h"

#include <QTest>

using namespace zelto;

// Feeds hand-written reply bodies to ReadBootReply and ReadDownloadReply, then checks the opposite
// direction, where UrlValue escapes values, FormatText puts them into the boot URL and CUrl splits
// the result again. QTest pairs a table slot with its _data slot by name and runs it once per row,
// fetching columns by the names given there. The slots share no state, so they can run in any
// order.
class TestWebReplies : public QObject {
    Q_OBJECT
private slots:
    void bootReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<int>("port");
        QTest::newRow("service") << QByteArray("SKNAddr=127.0.0.1\tSKNPort=38182") << QByteArray("127.0.0.1")
                                 << 38182;
        // Fields may be split by line feeds as well as tabs, and the port may come before the
        // address.
        QTest::newRow("line feeds") << QByteArray("SKNPort=7\nSKNAddr=h.example") << QByteArray("h.example")
                                    << 7;
        // A bad port reads as 0 but does not cost the reply its address.
        QTest::newRow("garbage port") << QByteArray("SKNAddr=h\tSKNPort=x1") << QByteArray("h") << 0;
        QTest::newRow("nothing") << QByteArray("<html>") << QByteArray() << 0;
        // Cut to 16 bits this would have been port 7.
        QTest::newRow("port beyond 16 bits")
            << QByteArray("SKNAddr=h\tSKNPort=65543") << QByteArray("h") << 0;
        QTest::newRow("port 0") << QByteArray("SKNAddr=h\tSKNPort=0") << QByteArray("h") << 0;
        QTest::newRow("negative port") << QByteArray("SKNAddr=h\tSKNPort=-80") << QByteArray("h") << 0;
    }
    void bootReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, address);
        QFETCH(int, port);
        const BootReply reply = ReadBootReply(body);
        QCOMPARE(reply.sknAddr, address);
        QCOMPARE(reply.sknPort, port);
    }

    // A length is kept only when it is one the list can round.
    void downloadLength_data()
    {
        QTest::addColumn<QByteArray>("length");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("seconds") << QByteArray("95") << QByteArray("95");
        QTest::newRow("a day") << QByteArray("86400") << QByteArray("86400");
        // This still fits a 32-bit int, but adding anything to it while rounding would overflow,
        // so it has to be dropped.
        QTest::newRow("int max") << QByteArray("2147483647") << QByteArray();
        // 4294967391 is 2^32 + 95: cut to 32 bits it would pass for the 95 of the first row.
        QTest::newRow("wrapping") << QByteArray("4294967391") << QByteArray();
        QTest::newRow("negative") << QByteArray("-5") << QByteArray();
        QTest::newRow("garbage") << QByteArray("5 min") << QByteArray();
        // The body built for this row still has its Length= field, only with nothing after the
        // equals sign.
        QTest::newRow("absent") << QByteArray() << QByteArray();
    }
    void downloadLength()
    {
        QFETCH(QByteArray, length);
        QFETCH(QByteArray, kept);
        const VoiceMessage m =
            ReadDownloadReply("Length=" + length + "\tDate=12/14/2026\tMessage=RIFF", "5", 1);
        QCOMPARE(m.length, kept);
    }

    void downloadReply()
    {
        const QByteArray body = "Length=4\tDate=12/14/2026\tTime=14:12:05\tCallerID=2125550188\tMessage=RIFF";
        const VoiceMessage m = ReadDownloadReply(body, "5551234567", 12);
        QCOMPARE(m.length, QByteArray("4"));
        QCOMPARE(m.date, QByteArray("12/14/2026"));
        QCOMPARE(m.time, QByteArray("14:12:05"));
        QCOMPARE(m.callerId, QByteArray("2125550188"));
        // The name is the second argument followed directly by the third: 5551234567, then 12,
        // then .wav.
        QCOMPARE(m.fileName, QByteArray("555123456712.wav"));
        QCOMPARE(m.messageId, 12);
        QCOMPARE(m.read, 0);
    }

    // Values a server sent (a new DID or extension) stay values: the boot
    // URL keeps its path and its last parameter whatever they hold.
    void bootUrlKeepsItsShape()
    {
        // Unescaped, the # would start a fragment and take the Ext parameter after it out of the
        // query.
        const QByteArray did = "2125550147#frag";
        const QByteArray ext = "101/../x?y=1&DID=9";
        const CUrl url(FormatText(StringText(IDS_URL_BOOT), "http://127.0.0.1:8080",
                                  UrlValue(did).constData(), UrlValue(ext).constData()));
        QCOMPARE(url.host, QByteArray("127.0.0.1"));
        QCOMPARE(url.path, QByteArray("ipl/dll/ipl.dll"));
        QVERIFY(url.fragment.isEmpty());
        QVERIFY(url.query.endsWith("&Ext=" + ext.toPercentEncoding()));
        // The 5 skips the characters of &Ext= itself. The search finds the real parameter because
        // an & inside the value is escaped as %26.
        QCOMPARE(QByteArray::fromPercentEncoding(url.query.mid(url.query.lastIndexOf("&Ext=") + 5)), ext);
    }
};

QTEST_APPLESS_MAIN(TestWebReplies)
#include "tst_webreplies.moc"
