// The HTTP client against real servers on loopback: nginx for ordinary
// answers and TLS, a scripted server for what nginx will not do.
#include "protocol/HttpClient.h"

#include "NetFixtures.h"
#include "base/Utility.h"
#include "platform/UserMessages.h"
#include "protocol/ProtocolTexts.h"
#include "protocol/TcpSocket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

using namespace zelto;
using namespace zelto::test;
using namespace std::chrono_literals;

namespace {

// Short limits so that silence tests take seconds, not minutes.
HttpTimeouts fastTimeouts()
{
    // headerLimit, rateWindow and minBodyRate keep their defaults; the test of those limits sets
    // them on its own.
    HttpTimeouts t;
    t.headerWait = 200ms;
    t.bodyWait = 100ms;
    t.silence = 800ms;
    t.stall = 800ms;
    return t;
}

QByteArray randomBytes(int size)
{
    // Left uninitialised because the loop writes each byte; bounded(256) yields 0 to 255, so zero
    // bytes and line ends can occur in the data as well.
    QByteArray b(size, Qt::Uninitialized);
    auto* g = QRandomGenerator::global();
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>(g->bounded(256));
    return b;
}

} // namespace

// Each test row gets a new client from init(), and cleanup() waits until that client is idle
// before it is destroyed. The nginx, the trace folder and the large body live for the whole run.
// Tests that need one plain answer go through fetch(), which turns the completion message into a
// Result; those about serials, abandoning and destruction call Start() themselves.
class TestHttpClient : public QObject {
    Q_OBJECT

    struct Result {
        bool completed = false;
        // -1 marks a request that never completed; it differs from 0, which the client reports for
        // a failed answer.
        int status = -1;
        int requestId = -1;
        QByteArray body;
    };

    // Starts one request for the URL and waits (bounded) for its message.
    Result fetch(const QByteArray& url, int waitMs = 10000, std::function<void(HttpRequest&)> adjust = {})
    {
        MessageSink sink;
        CUrl u(url);
        auto request = std::make_shared<HttpRequest>();
        request->url = &u;
        request->window = sink.Handle();
        // 0x12345 cut to 16 bits is 0x2345, the value requestText() expects back.
        request->requestId = 0x12345; // only the low 16 bits travel
        if (adjust)
            adjust(*request);
        Result r;
        if (!m_client->Start(request))
            return r;
        QElapsedTimer waited;
        waited.start();
        // qWait processes events while it waits, which a plain sleep would not do.
        while (sink.Count(WM_HTTP_COMPLETE) == 0 && waited.elapsed() < waitMs)
            QTest::qWait(10);
        if (sink.Count(WM_HTTP_COMPLETE) == 0)
            return r;
        const WindowMessage* m = sink.Last(WM_HTTP_COMPLETE);
        r.completed = true;
        // wParam holds the status in its upper 16 bits and the request id in the lower ones:
        // status 204 with id 0x2345 travels as 0x00CC2345.
        r.status = static_cast<int>(m->wParam >> 16);
        r.requestId = static_cast<int>(m->wParam & 0xFFFF);
        r.body = request->body;
        return r;
    }

    QByteArray traceText() const
    {
        QFile f(m_traceDir.path() + "/" + kHttpTraceFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_traceDir;
    QString m_oldCurrent;
    std::unique_ptr<HttpClient> m_client;
    std::unique_ptr<NginxServer> m_nginx;
    bool m_nginxUp = false;
    QByteArray m_large;

private slots:
    void initTestCase()
    {
        // The client traces to "http.trk" in the current folder.
        m_oldCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_traceDir.path()));
        CUtility::SetTraceEnabled(true);
        // 5 MiB and 17 bytes, 5242897 in all, so that the body does not end on a round block size.
        m_large = randomBytes(5 * 1024 * 1024 + 17);
        // Without nginx its tests are skipped, but an installed nginx that fails to start fails
        // the run.
        if (!NginxServer::Executable().isEmpty()) {
            m_nginx = std::make_unique<NginxServer>();
            m_nginxUp = m_nginx->Start(true);
            QVERIFY2(m_nginxUp, "nginx is installed but did not start");
            // Adds the test CA to what the client trusts. The self-signed certificate stays
            // unknown, which one tls() row relies on.
            CTcpSocket::SetExtraCaFile(m_nginx->Path("ca.pem"));
            m_nginx->WriteFile("file.txt", "hello from nginx\n");
            m_nginx->WriteFile("large.bin", m_large);
            // 20003 bytes; zzz is what the configured filter looks for, and the page is served
            // with yyy in its place.
            m_nginx->WriteFile("nolength/page.html", QByteArray(10000, 'a') + "zzz" + QByteArray(10000, 'b'));
        }
    }
    void init()
    {
        m_client = std::make_unique<HttpClient>();
        // A test that needs other limits sets them again before its first request.
        m_client->SetTimeouts(fastTimeouts());
    }
    void cleanup()
    {
        // Needs a client: a test that destroys m_client has to put a new one in its place before
        // it returns.
        QVERIFY(m_client->WaitForIdle(10000));
        m_client.reset();
    }
    void cleanupTestCase()
    {
        CUtility::SetTraceEnabled(false);
        m_nginx.reset();
        // Leaves the trace folder before m_traceDir removes it.
        QDir::setCurrent(m_oldCurrent);
    }

    void productLimits()
    {
        // Taken from a fresh object, so the short limits of the other tests do not hide a change
        // of the defaults.
        const HttpTimeouts t;
        QCOMPARE(t.headerWait, 5000ms);
        QCOMPARE(t.bodyWait, 1000ms);
        QCOMPARE(t.silence, 30000ms);
        QCOMPARE(t.stall, 30000ms);
        QCOMPARE(t.headerLimit, 60000ms);
        QCOMPARE(t.rateWindow, 30000ms);
        QCOMPARE(t.minBodyRate, 1024);
        // 67108864 bytes; rows of scripted_data() use this number and the one above it.
        QCOMPARE(kHttpMaxBody, 64LL * 1024 * 1024);
    }

    void unsupportedSchemeStartsNothing_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("mailto") << QByteArray("mailto:a@b");
        QTest::newRow("no scheme") << QByteArray("//h/p");
        QTest::newRow("gopher") << QByteArray("gopher://h/");
    }
    // Nothing is started, but the owner still hears that the request is
    // over: a bare server address used to leave it waiting for ever.
    void unsupportedSchemeStartsNothing()
    {
        QFETCH(QByteArray, url);
        MessageSink sink;
        CUrl u(url);
        auto request = std::make_shared<HttpRequest>();
        request->url = &u;
        request->window = sink.Handle();
        request->requestId = 7;
        request->body = "kept";
        // 0 means that no worker was started. The completion message still comes, with the
        // no-connection status, the id and the serial, and the body is not touched.
        QCOMPARE(m_client->Start(request), 0);
        QCOMPARE(m_client->RunningCount(), 0);
        QCOMPARE(request->schemeKind, 0);
        QVERIFY(request->serial != 0);
        QTRY_COMPARE_WITH_TIMEOUT(sink.Count(WM_HTTP_COMPLETE), 1, 5000);
        const WindowMessage* m = sink.Last(WM_HTTP_COMPLETE);
        QCOMPARE(static_cast<int>(m->wParam >> 16), kHttpStatusNoConnection);
        QCOMPARE(static_cast<int>(m->wParam & 0xFFFF), 7);
        QCOMPARE(static_cast<quint32>(m->lParam), request->serial);
        QCOMPARE(request->body, QByteArray("kept"));
    }

    // The request as it goes on the wire, byte for byte.
    void requestText_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("requestLine");
        QTest::newRow("path and query")
            << QByteArray("/dir/file.asp?a=1") << QByteArray("GET /dir/file.asp?a=1 HTTP/1.0\n");
        QTest::newRow("no path") << QByteArray("") << QByteArray("GET / HTTP/1.0\n");
    }
    void requestText()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, requestLine);
        ScriptedServer server(
            [](int fd, const QByteArray&) { ScriptedServer::Send(fd, "HTTP/1.0 204 No\r\n\r\n"); });
        // Scheme and method are given in odd case: the scheme is still recognised, and the method
        // goes out as GET.
        const Result r = fetch("HTTP://127.0.0.1:" + QByteArray::number(server.Port()) + path, 10000,
                               [](HttpRequest& q) { q.method = "Get"; });
        QVERIFY(r.completed);
        QCOMPARE(r.status, 204);
        QCOMPARE(r.requestId, 0x2345);
        // Lines end in a bare line feed, and neither Host nor Persist names the port, although the
        // URL has one.
        QCOMPARE(server.Request(), requestLine +
                                       "Host: 127.0.0.1\n"
                                       "Connection: keep-alive, persist\n"
                                       "Persist: 127.0.0.1\n"
                                       "Keep-Alive:\n"
                                       "User-Agent: Zelto Player " +
                                       CUtility::VersionTextComma() +
                                       " (Win95/98/NT,I)Windows; WIN32)\n"
                                       "Accept: */*\n\n");
    }

    // The proxy path: an absolute URL to the proxy, without port 80.
    void proxy_data()
    {
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<QByteArray>("requestLine");
        QTest::newRow("port 80 left out")
            << QByteArray("80") << QByteArray("GET http://10.255.255.1/ipl.dll?x=1 HTTP/1.0\n");
        QTest::newRow("other port kept")
            << QByteArray("8080") << QByteArray("GET http://10.255.255.1:8080/ipl.dll?x=1 HTTP/1.0\n");
    }
    void proxy()
    {
        QFETCH(QByteArray, port);
        QFETCH(QByteArray, requestLine);
        ScriptedServer server(
            [](int fd, const QByteArray&) { ScriptedServer::Send(fd, "HTTP/1.0 204 No\r\n\r\n"); });
        // Only the proxy on loopback answers here, so the 204 shows that the client connected to
        // it and not to the host in the URL.
        const Result r = fetch("http://10.255.255.1:" + port + "/ipl.dll?x=1", 10000, [&](HttpRequest& q) {
            q.useProxy = 1;
            q.proxyHost = "127.0.0.1";
            q.proxyPort = QByteArray::number(server.Port());
        });
        QCOMPARE(r.status, 204);
        QVERIFY2(server.Request().startsWith(requestLine), server.Request().constData());
    }

    void noConnectionGives999()
    {
        MessageSink sink;
        // Nothing listens on the port, so the connection is refused. The status then tells of a
        // failed connection, and the old body stays.
        const Result r = fetch("http://127.0.0.1:" + QByteArray::number(FreePort()) + "/x", 10000,
                               [](HttpRequest& q) { q.body = "kept"; });
        QCOMPARE(r.status, kHttpStatusNoConnection);
        QCOMPARE(r.body, QByteArray("kept"));
        QVERIFY(traceText().contains("Socket not connected\n"));
    }

    // What nginx cannot be made to do.
    void scripted_data()
    {
        QTest::addColumn<QList<QByteArray>>("script"); // pieces sent with a pause between
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("silence") << QList<QByteArray>{} << 0 << QByteArray();
        QTest::newRow("half a header then silence")
            << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Le"} << 0 << QByteArray();
        // The length is given because the text holds zero bytes: 38 bytes of header and 9 of body
        // make 47.
        QTest::newRow("zero bytes in the body")
            << QList<QByteArray>{QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nab\0cd\0\0ef", 47)}
            << 200 << QByteArray("ab\0cd\0\0ef", 9);
        QTest::newRow("5000 bytes") << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" +
                                                         QByteArray(5000, 'q')}
                                    << 200 << QByteArray(5000, 'q');
        QTest::newRow("header over 4095 bytes")
            << QList<QByteArray>{"HTTP/1.0 200 OK\r\nX-Pad: " + QByteArray(5000, 'p') +
                                 "\r\nContent-Length: 5\r\n\r\nhello"}
            << 200 << QByteArray("hello");
        // The first blank line ends the header, so the later Content-Length text is body. With no
        // length known, the body runs to the close.
        QTest::newRow("length in a later block")
            << QList<QByteArray>{"HTTP/1.0 200 OK\r\n\r\n", "Content-Length: 3\r\n\r\n", "abc"} << 200
            << QByteArray("Content-Length: 3\r\n\r\nabc");
        // 10 of 100 promised bytes arrive. The part is not handed over: status 0 and an empty
        // body.
        QTest::newRow("closing early is an error")
            << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"} << 0
            << QByteArray();
        QTest::newRow("no length, read to the close")
            << QList<QByteArray>{"HTTP/1.0 200 OK\r\n\r\n" + QByteArray(6000, 'n'), QByteArray(3000, 'm')}
            << 200 << QByteArray(6000, 'n') + QByteArray(3000, 'm');
        // The number has 20 digits and does not fit 64 bits. A row with length in its name and
        // status 0 is also checked for the refusal in the trace, so the names of these rows
        // matter.
        QTest::newRow("huge length")
            << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nx"} << 0
            << QByteArray();
        // 67108865 is kHttpMaxBody plus one, the smallest length that is refused for its size.
        QTest::newRow("length over the cap")
            << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Length: 67108865\r\n\r\nx"} << 0 << QByteArray();
        QTest::newRow("negative length")
            << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nx"} << 0 << QByteArray();
        QTest::newRow("garbage length")
            << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\nx"} << 0 << QByteArray();
        // The claim equals the cap and is taken, but the close comes after three bytes. Had the
        // lower-case name without a blank gone unread, the body would have run to the close and
        // given 200.
        QTest::newRow("three bytes of a claim at the cap")
            << QList<QByteArray>{"HTTP/1.0 200 OK\r\ncontent-length:67108864\r\n\r\nabc"} << 0
            << QByteArray();
        // The status is passed on, but the text of an error answer is not.
        QTest::newRow("404 with a body")
            << QList<QByteArray>{"HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\nnope"} << 404
            << QByteArray();
        QTest::newRow("no status line") << QList<QByteArray>{"hello there\r\n\r\nbody"} << 0 << QByteArray();
        QTest::newRow("bare line feeds")
            << QList<QByteArray>{"HTTP/1.0 200 OK\nContent-Length: 2\n\nok"} << 200 << QByteArray("ok");
        // 65736 used to arrive as 200, its top bits cut off.
        QTest::newRow("status code beyond 16 bits")
            << QList<QByteArray>{"HTTP/1.0 65736 OK\r\nContent-Length: 2\r\n\r\nok"} << 0 << QByteArray();
        // 3000 interim answers of 25 bytes make 75000 bytes. The client gives up on them with
        // status 0, even though a valid 200 follows.
        QTest::newRow("continue without end")
            << QList<QByteArray>{QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(3000),
                                 "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"}
            << 0 << QByteArray();
        // 8000 lines of 10 bytes, about 80 kB before the blank line, are refused, while the header
        // with 5000 bytes of padding above is accepted.
        QTest::newRow("header lines without end")
            << QList<QByteArray>{"HTTP/1.0 200 OK\r\n" + QByteArray("X-Pad: y\r\n").repeated(8000), "\r\nabc"}
            << 0 << QByteArray();
        // 72800 bytes, much like the endless headers above, but here the header ended first: the
        // blank lines in the text start no new header, and the 404 stands.
        QTest::newRow("a long text after 404")
            << QList<QByteArray>{"HTTP/1.0 404 Not Found\r\n\r\n" +
                                 (QByteArray(100, 'x') + "\r\n\r\n").repeated(700)}
            << 404 << QByteArray();
    }
    void scripted()
    {
        QFETCH(QList<QByteArray>, script);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // The lambda names server before its constructor has run. That works because the script is
        // called only when a client connects, which fetch() does later.
        ScriptedServer server([&](int fd, const QByteArray&) {
            for (const QByteArray& piece : script) {
                ScriptedServer::Send(fd, piece);
                // Sends the pieces apart so that they can reach the client in separate reads; 150
                // ms stays well below the 800 ms silence limit.
                server.Pause(150);
            }
            if (script.isEmpty() || !script.last().endsWith("Content-Le"))
                return;
            server.Pause(4000); // keeps the half header open
        });
        if (script.isEmpty()) {
            // Silence: the peer accepts and never answers; the silence
            // limit ends the request in each step.
        }
        QElapsedTimer t;
        t.start();
        const Result r = fetch("http://127.0.0.1:" + QByteArray::number(server.Port()) + "/s", 15000);
        QVERIFY(r.completed);
        QCOMPARE(r.status, status);
        // Compared before the bytes so that a cut body shows up as a plain number.
        QCOMPARE(r.body.size(), body.size());
        QCOMPARE(r.body, body);
        QVERIFY(t.elapsed() < 10000);
        // A refused length is said so in the trace.
        if (QByteArray(QTest::currentDataTag()).contains("length") && status == 0)
            QVERIFY(traceText().contains("Content-Length refused: "));
    }

    // Time limits, from the server's pace and short limits; nothing here
    // measures the client's own time.
    void timeLimits_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // Also tells the rows apart in timeLimits(): 1 paces the header, 10 is the slow body, 2000
        // the steady one.
        QTest::addColumn<int>("piece");   // bytes per send
        QTest::addColumn<int>("pauseMs"); // between sends
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("trace");
        // A byte of header now and then never lets the silence limit end it.
        QTest::newRow("header trickling in") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")
                                             << 1 << 40 << 0 << QByteArray("Header time limit passed\n");
        // 10 bytes every 100 ms come to about 30 bytes in the 300 ms window set for this row, far
        // below the rate of 10000 asked for. Data still arrives often enough to keep the silence
        // limit away.
        QTest::newRow("body too slow")
            << "HTTP/1.0 200 OK\r\nContent-Length: 2000\r\n\r\n" + QByteArray(2000, 's') << 10 << 100 << 0
            << QByteArray("Body slower than the least rate\n");
        // Longer in all than the header limit and several rate windows, yet
        // moving: it arrives whole.
        QTest::newRow("slow but steady body")
            << "HTTP/1.0 200 OK\r\nContent-Length: 60000\r\n\r\n" + QByteArray(60000, 'b') << 2000 << 50
            << 200 << QByteArray("Mid = 60000, Length = 60000\n");
    }
    void timeLimits()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, piece);
        QFETCH(int, pauseMs);
        QFETCH(int, status);
        QFETCH(QByteArray, trace);
        // Starts with no trace, so that the line looked for can only come from this row.
        QFile::remove(m_traceDir.path() + "/" + kHttpTraceFile);
        ScriptedServer server([&](int fd, const QByteArray&) {
            // The header goes whole in the body cases, so only the body is
            // paced there.
            const qsizetype bodyAt = piece > 1 ? answer.indexOf("\r\n\r\n") + 4 : 0;
            // With piece 1 bodyAt is 0 and nothing goes out here; the loop then sends the 40 bytes
            // one by one, about 1.6 seconds against a header limit of 500 ms.
            ScriptedServer::Send(fd, answer.left(bodyAt));
            // Leaves the loop as soon as the server is being destroyed; Send() returns quietly
            // once the client has hung up and so would not end it.
            for (qsizetype at = bodyAt; at < answer.size() && !server.Stopping(); at += piece) {
                ScriptedServer::Send(fd, answer.mid(at, piece));
                server.Pause(pauseMs);
            }
        });
        HttpTimeouts t = fastTimeouts();
        t.headerLimit = 500ms;
        t.rateWindow = piece == 10 ? 300ms : 1000ms;
        // The steady row sends 2000 bytes every 50 ms, some 40000 a second, over 30 pieces and 1.5
        // seconds: past both the header limit and one rate window, yet well above a least rate of
        // 100.
        t.minBodyRate = piece == 10 ? 10000 : 100;
        m_client->SetTimeouts(t);
        const Result r = fetch("http://127.0.0.1:" + QByteArray::number(server.Port()) + "/s", 20000);
        QVERIFY(r.completed);
        QCOMPARE(r.status, status);
        QCOMPARE(r.body, status == 200 ? answer.mid(answer.indexOf("\r\n\r\n") + 4) : QByteArray());
        QVERIFY2(traceText().contains(trace), trace.constData());
    }

    // A trace file at its limit is started afresh, not appended to.
    void traceStaysBounded()
    {
        const QString path = m_traceDir.path() + "/" + kHttpTraceFile;
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Filled to exactly the limit; the block closes the file, so that the bytes are
            // written out before the client opens it.
            QVERIFY(f.write(QByteArray(kHttpTraceMax, 'o')) == kHttpTraceMax);
        }
        ScriptedServer server(
            [](int fd, const QByteArray&) { ScriptedServer::Send(fd, "HTTP/1.0 204 No\r\n\r\n"); });
        const Result r = fetch("http://127.0.0.1:" + QByteArray::number(server.Port()) + "/s");
        QCOMPARE(r.status, 204);
        QVERIFY(QFileInfo(path).size() < kHttpTraceMax);
        const QByteArray text = traceText();
        QVERIFY(text.startsWith("Trace started afresh at its size limit\n"));
        QVERIFY(text.contains("Exit BV::HttpClient\n"));
    }

    void bodyReceivesAreTraced()
    {
        QFile::remove(m_traceDir.path() + "/" + kHttpTraceFile);
        ScriptedServer server([](int fd, const QByteArray&) {
            ScriptedServer::Send(fd,
                                 "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + QByteArray(5000, 'q'));
        });
        const Result r = fetch("http://127.0.0.1:" + QByteArray::number(server.Port()) + "/s");
        QCOMPARE(r.body.size(), 5000);
        const QByteArray trace = traceText();
        QVERIFY(trace.contains("Mid = 5000, Length = 5000\n"));
        // Each receive is traced with its count; together they make the body.
        int total = 0;
        for (const QByteArray& line : trace.split('\n')) {
            // The prefix is 20 characters long, so mid(20) starts at the count. How many receives
            // there are depends on the network; only their sum is fixed.
            if (line.startsWith("Reading 2 step: len="))
                total += line.mid(20).trimmed().toInt();
        }
        QCOMPARE(total, 5000);
        QVERIFY(trace.contains(" \nEnd Reading 2\n"));
        QVERIFY(trace.contains("Exit BV::HttpClient\n"));
    }

    void webTokenNeverTraced()
    {
        QFile::remove(m_traceDir.path() + "/" + kHttpTraceFile);
        ScriptedServer server(
            [](int fd, const QByteArray&) { ScriptedServer::Send(fd, "HTTP/1.0 204 No\r\n\r\n"); });
        const Result r = fetch("http://127.0.0.1:" + QByteArray::number(server.Port()) +
                               "/ipl.dll?GetMessage&MsgID=7&Tok=31415926&x=1");
        QCOMPARE(r.status, 204);
        // The token has to reach the server whole; only the trace drops its value and keeps the
        // name Tok= and the parameters after it.
        QVERIFY(server.Request().contains("Tok=31415926"));
        const QByteArray trace = traceText();
        QVERIFY(trace.contains("Sending request:GET /ipl.dll?GetMessage&MsgID=7&Tok=&x=1 HTTP/1.0\n"));
        QVERIFY(!trace.contains("31415926"));
    }

    // Abandoning: no message, the body untouched, and the owner may drop
    // the request at once; the worker keeps it alive until it ends.
    void abandonDuringBody()
    {
        // Declared before the server so that it outlives the server thread that sets it.
        std::atomic<bool> bodyStarted{false};
        ScriptedServer server([&](int fd, const QByteArray&) {
            ScriptedServer::Send(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc");
            bodyStarted = true;
            // Keeps the connection open with 3 of 100 bytes sent, so the request is still running
            // when it is cancelled.
            server.Pause(3000);
        });
        MessageSink sink;
        auto url = std::make_unique<CUrl>("http://127.0.0.1:" + QByteArray::number(server.Port()) + "/s");
        auto request = std::make_shared<HttpRequest>();
        request->url = url.get();
        request->window = sink.Handle();
        request->body = "before";
        QCOMPARE(m_client->Start(request), 1);
        url.reset(); // the client took its own copy
        QTRY_VERIFY_WITH_TIMEOUT(bodyStarted.load(), 5000);
        QTest::qWait(100);
        request->cancel = 1;
        QCOMPARE(request->body, QByteArray("before"));
        // Watches the request without holding it: once the test lets go, only the client's side
        // can keep it alive, and expired() shows that it dropped it.
        std::weak_ptr<HttpRequest> weak = request;
        request.reset();
        QVERIFY(m_client->WaitForIdle(5000));
        QVERIFY(weak.expired());
        // Leaves time for a late message before counting none.
        QTest::qWait(100);
        QCOMPARE(sink.Count(WM_HTTP_COMPLETE), 0);
    }

    // Each request carries a serial of its own to its completion, so that
    // an owner can tell it from a request it replaced; a named host is
    // looked up off the worker, and a client going away mid-lookup or
    // mid-answer joins its workers.
    void serialsAndJoinAtDestruction()
    {
        ScriptedServer server([&](int fd, const QByteArray&) {
            ScriptedServer::Send(fd, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
        });
        MessageSink sink;
        CUrl u("http://localhost:" + QByteArray::number(server.Port()) + "/s");
        auto first = std::make_shared<HttpRequest>();
        auto second = std::make_shared<HttpRequest>();
        // Both run at once on one client, while the server takes one connection at a time and the
        // other waits in its queue.
        for (const auto& r : {first, second}) {
            r->url = &u;
            r->window = sink.Handle();
            QCOMPARE(m_client->Start(r), 1);
        }
        QVERIFY(first->serial != 0 && second->serial != 0 && first->serial != second->serial);
        QTRY_COMPARE_WITH_TIMEOUT(sink.Count(WM_HTTP_COMPLETE), 2, 10000);
        QList<quint32> serials;
        for (const WindowMessage& m : sink.messages)
            if (m.id == WM_HTTP_COMPLETE)
                serials << static_cast<quint32>(m.lParam);
        // The two completions may come in either order, so both sides are put in ascending order
        // before comparing.
        std::sort(serials.begin(), serials.end());
        QCOMPARE(serials, QList<quint32>({std::min(first->serial, second->serial),
                                          std::max(first->serial, second->serial)}));

        ScriptedServer silent([&](int, const QByteArray&) { silent.Pause(3000); });
        CUrl held("http://localhost:" + QByteArray::number(silent.Port()) + "/s");
        auto running = std::make_shared<HttpRequest>();
        running->url = &held;
        running->window = sink.Handle();
        QCOMPARE(m_client->Start(running), 1);
        // Destroyed while the server is still silent: the use count of 1 below means that the
        // worker, and its reference, are gone when the destructor returns.
        m_client.reset();
        QCOMPARE(running.use_count(), 1L); // its worker has ended
        // cleanup() uses m_client, so it must not stay empty.
        m_client = std::make_unique<HttpClient>();
    }

    // A client going away abandons its requests and waits for its workers.
    void destroyClientWithRequestsRunning()
    {
        ScriptedServer server([&](int, const QByteArray&) { server.Pause(3000); });
        MessageSink sink;
        CUrl u("http://127.0.0.1:" + QByteArray::number(server.Port()) + "/s");
        std::vector<std::shared_ptr<HttpRequest>> requests;
        for (int i = 0; i < 3; ++i) {
            auto request = std::make_shared<HttpRequest>();
            request->url = &u;
            request->window = sink.Handle();
            QCOMPARE(m_client->Start(request), 1);
            requests.push_back(request);
        }
        QElapsedTimer t;
        t.start();
        m_client.reset();
        // The server stays silent for 3000 ms; the destructor must come back before that.
        QVERIFY(t.elapsed() < 3000);
        for (const auto& r : requests)
            QVERIFY(r.use_count() == 1);
        m_client = std::make_unique<HttpClient>();
        QTest::qWait(50);
        QCOMPARE(sink.Count(WM_HTTP_COMPLETE), 0);
    }

    void nginx_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("200 with length")
            << QByteArray("/file.txt") << 200 << QByteArray("hello from nginx\n");
        QTest::newRow("200 without length") << QByteArray("/nolength/page.html") << 200
                                            << QByteArray(10000, 'a') + "yyy" + QByteArray(10000, 'b');
        QTest::newRow("204") << QByteArray("/empty") << 204 << QByteArray();
        QTest::newRow("404") << QByteArray("/missing") << 404 << QByteArray();
        // The 302 itself goes back to the caller; had the client followed it, file.txt would have
        // come with 200.
        QTest::newRow("302 not followed") << QByteArray("/moved") << 302 << QByteArray();
    }
    void nginx()
    {
        if (!m_nginxUp)
            QSKIP("nginx is not installed (Debian package nginx-light)");
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // Default limits replace the short ones, so the pace of nginx on a busy machine does not
        // decide the result.
        m_client->SetTimeouts(HttpTimeouts{});
        const Result r = fetch("http://127.0.0.1:" + QByteArray::number(m_nginx->Port()) + path);
        QCOMPARE(r.status, status);
        QCOMPARE(r.body, body);
    }

    void nginxLargeBody()
    {
        if (!m_nginxUp)
            QSKIP("nginx is not installed (Debian package nginx-light)");
        m_client->SetTimeouts(HttpTimeouts{});
        const Result r =
            fetch("http://localhost:" + QByteArray::number(m_nginx->Port()) + "/large.bin", 30000);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.size(), m_large.size());
        QVERIFY(r.body == m_large);
    }

    void tls_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("which"); // 0 trusted server, 1 self-signed
        QTest::addColumn<int>("status");
        QTest::newRow("name checked") << QByteArray("localhost") << 0 << 200;
        QTest::newRow("address checked") << QByteArray("127.0.0.1") << 0 << 200;
        QTest::newRow("wrong name") << QByteArray("127.0.0.2") << 0 << kHttpStatusNoConnection;
        // This certificate does name localhost, so the missing trust is the only ground for
        // refusal.
        QTest::newRow("untrusted certificate") << QByteArray("localhost") << 1 << kHttpStatusNoConnection;
    }
    void tls()
    {
        if (!m_nginxUp)
            QSKIP("nginx is not installed (Debian package nginx-light)");
        QFETCH(QByteArray, host);
        QFETCH(int, which);
        QFETCH(int, status);
        const quint16 port = which == 0 ? m_nginx->TlsPort() : m_nginx->RoguePort();
        const Result r = fetch("https://" + host + ":" + QByteArray::number(port) + "/file.txt?Tok=1");
        QCOMPARE(r.status, status);
        QCOMPARE(r.body, status == 200 ? QByteArray("hello from nginx\n") : QByteArray());
        if (status != 200)
            QVERIFY(traceText().contains("TLS handshake failed: "));
    }

    void tlsLargeBody()
    {
        if (!m_nginxUp)
            QSKIP("nginx is not installed (Debian package nginx-light)");
        const Result r =
            fetch("https://localhost:" + QByteArray::number(m_nginx->TlsPort()) + "/large.bin", 30000);
        QCOMPARE(r.status, 200);
        QVERIFY(r.body == m_large);
    }

    // A server that speaks plain HTTP on an https URL fails like a failed
    // connection; nothing is sent in clear.
    void tlsToPlainServer()
    {
        // With false the server answers at once. A TLS greeting need not end in a blank line, and
        // waiting for one could take 5 seconds.
        ScriptedServer server(
            [](int fd, const QByteArray&) { ScriptedServer::Send(fd, "HTTP/1.0 200 OK\r\n\r\n"); }, false);
        const Result r = fetch("https://127.0.0.1:" + QByteArray::number(server.Port()) + "/x?Tok=5");
        QCOMPARE(r.status, kHttpStatusNoConnection);
    }
};

// Gives the tests a core application without a GUI, whose event handling qWait and the timed
// checks use.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
