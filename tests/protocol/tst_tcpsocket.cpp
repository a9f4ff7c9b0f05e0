// The HTTP connection object against a scripted loopback peer: reading the
// header block, what stays for the body, and the bounded waits.
#include "protocol/TcpSocket.h"

#include "NetFixtures.h"

#include <QElapsedTimer>
#include <QTest>

using namespace zelto;
using namespace zelto::test;

class TestTcpSocket : public QObject {
    Q_OBJECT
private slots:
    void readHeaderBlock_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("maxCount");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QByteArray>("rest");
        // The block includes the blank line that ends it, and "BODY" must still be there for the
        // next reader even if it arrived together with the header.
        QTest::newRow("CR LF header") << QByteArray("HTTP/1.0 200 OK\r\nA: b\r\n\r\nBODY") << 4095
                                      << QByteArray("HTTP/1.0 200 OK\r\nA: b\r\n\r\n") << QByteArray("BODY");
        QTest::newRow("bare LF header") << QByteArray("HTTP/1.0 200 OK\nA: b\n\nBODY") << 4095
                                        << QByteArray("HTTP/1.0 200 OK\nA: b\n\n") << QByteArray("BODY");
        // One byte between two line feeds ends the block, whatever the byte is; the CR of an empty
        // CR LF line has the same shape. The first line "a" does not end it, as no line feed comes
        // before it.
        QTest::newRow("one-byte line ends it")
            << QByteArray("a\nb\nrest") << 4095 << QByteArray("a\nb\n") << QByteArray("rest");
        // The start is 20 bytes long, so 4075 letters fit under the limit of 4095 and 5000 - 4075
        // = 925 are left to read.
        QTest::newRow("cut at the maximum")
            << QByteArray("HTTP/1.0 200 OK\r\nX: ") + QByteArray(5000, 'x') << 4095
            << QByteArray("HTTP/1.0 200 OK\r\nX: ") + QByteArray(4095 - 20, 'x')
            << QByteArray(5000 - (4095 - 20), 'x');
        // Zero bytes count like others, so the result has to be judged by the returned length and
        // not as a C string. Both literals need their sizes for the same reason.
        QTest::newRow("zero bytes pass")
            << QByteArray("A\0B\n\n\0Z", 7) << 4095 << QByteArray("A\0B\n\n", 5) << QByteArray("\0Z", 2);
    }
    void readHeaderBlock()
    {
        QFETCH(QByteArray, sent);
        QFETCH(int, maxCount);
        QFETCH(QByteArray, block);
        QFETCH(QByteArray, rest);
        // The handler refers to sent, which is declared before the server and so outlives it.
        ScriptedServer server([&](int fd, const QByteArray&) { ScriptedServer::Send(fd, sent); }, false);
        CTcpSocket s;
        QVERIFY(s.Connect("127.0.0.1", QByteArray::number(server.Port())) >= 0);
        QVERIFY(s.IsConnected());
        // One byte larger than the limit passed to ReadHeaderBlock.
        QByteArray buffer(maxCount + 1, '\0');
        const int n = s.ReadHeaderBlock(buffer.data(), maxCount);
        QCOMPARE(QByteArray(buffer.constData(), n), block);
        QByteArray got;
        char chunk[4096];
        int r;
        // Collects what the header reader left over. The wait comes before each Receive, and the
        // loop ends when either of them gives 0 or less.
        while (s.WaitReadOrError(2, 0) > 0 && (r = s.Receive(chunk, sizeof chunk)) > 0)
            got.append(chunk, r);
        QCOMPARE(got, rest);
    }

    void closedBeforeBlankLineGivesZero()
    {
        ScriptedServer server(
            [](int fd, const QByteArray&) { ScriptedServer::Send(fd, "HTTP/1.0 200 OK\r\n"); }, false);
        CTcpSocket s;
        QVERIFY(s.Connect("127.0.0.1", QByteArray::number(server.Port())) >= 0);
        char buffer[4096] = {};
        // A header without its blank line is not handed over in part: the result is 0, while a
        // stalled peer gives a negative one.
        QCOMPARE(s.ReadHeaderBlock(buffer, 4095), 0);
    }

    // A peer that stops in the middle of a header cannot hold the reader
    // longer than the stall limit.
    void silentPeerEndsAtStallLimit()
    {
        ScriptedServer server(
            [&server](int fd, const QByteArray&) {
                ScriptedServer::Send(fd, "HTTP/1.0 200 OK\r\nContent-Le");
                // Keeps the connection open without sending, so that the reader sees a silent peer
                // and not a closed one.
                server.Pause(5000);
            },
            false);
        CTcpSocket s;
        s.SetStallLimit(std::chrono::milliseconds(300));
        QVERIFY(s.Connect("127.0.0.1", QByteArray::number(server.Port())) >= 0);
        char buffer[4096] = {};
        QElapsedTimer t;
        t.start();
        QVERIFY(s.ReadHeaderBlock(buffer, 4095) < 0);
        // 3000 lies far above the limit of 300 but below the pause of 5000, so the limit ended the
        // read and not the peer.
        QVERIFY(t.elapsed() < 3000);
        QCOMPARE(s.WaitReadOrError(0, 200000), 0);
    }

    void cancelEndsAWait()
    {
        ScriptedServer server([&server](int, const QByteArray&) { server.Pause(5000); }, false);
        // Already set when the wait begins. The socket gets only a pointer to it, so the flag is
        // declared first and outlives the socket.
        std::atomic<int> cancel{1};
        CTcpSocket s;
        QVERIFY(s.Connect("127.0.0.1", QByteArray::number(server.Port())) >= 0);
        s.SetCancelFlag(&cancel);
        QElapsedTimer t;
        t.start();
        QCOMPARE(s.WaitReadOrError(5, 0), 0);
        // The 0 above does not tell a cancelled wait from one that ran out; only the short time
        // does.
        QVERIFY(t.elapsed() < 1000);
    }

    void connectFailures_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("port");
        // FreePort() runs while the table is built, some time before the row is used, so the port
        // has to stay unused until then.
        QTest::newRow("refused") << QByteArray("127.0.0.1") << QByteArray::number(FreePort());
        QTest::newRow("empty port") << QByteArray("127.0.0.1") << QByteArray();
        QTest::newRow("unknown service") << QByteArray("127.0.0.1") << QByteArray("no-such-service");
        QTest::newRow("empty host") << QByteArray() << QByteArray("80");
        QTest::newRow("bad dotted address") << QByteArray("1.2.3.4.5.6") << QByteArray("80");
    }
    void connectFailures()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, port);
        CTcpSocket s;
        QVERIFY(s.Connect(host, port) < 0);
        QVERIFY(!s.IsConnected());
        char c;
        // Without a connection both calls must give 0, so that a caller which missed the failed
        // Connect reads nothing.
        QCOMPARE(s.WaitReadOrError(1, 0), 0);
        QCOMPARE(s.Receive(&c, 1), 0);
    }

    void serviceNamePort()
    {
        ScriptedServer server([](int fd, const QByteArray&) { ScriptedServer::Send(fd, "x"); }, false);
        CTcpSocket s;
        // "http" resolves to 80, where nothing listens here; the name must at
        // least be accepted as a port (connection refused, not a bad port).
        const int r = s.Connect("127.0.0.1", "http");
        QVERIFY(r < 0);
        QVERIFY(s.LastError() != EINVAL);
    }
};

// Starts a QCoreApplication without a GUI and runs the slots; each _data slot supplies the rows
// for the test of the same name.
QTEST_GUILESS_MAIN(TestTcpSocket)
#include "tst_tcpsocket.moc"
