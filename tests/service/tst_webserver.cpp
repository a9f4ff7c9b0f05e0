// The web server with the client's own HTTP client and with curl: boot
// information, message downloads in both audio types, forwards, pages, the
// update package, and what it does with bad requests.

#include "ServiceFixture.h"

#include "base/Utility.h"
#include "platform/MessageWindow.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "protocol/HttpClient.h"
#include "protocol/ProtocolTexts.h"
#include "resources/StringTable.h"
#include "service/WebServer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace zelto;
using namespace zelto::test;

namespace {

// Records the completion the HTTP client posts.
class CompletionSink : public CMessageWindow {
public:
    // The HTTP status is in the high half of wParam, so 200 arrives as 200 << 16 plus the low
    // half. Other messages are ignored.
    LRESULT DefaultHandler(const WindowMessage& msg) override
    {
        if (msg.id == WM_HTTP_COMPLETE)
            status = static_cast<int>(msg.wParam >> 16);
        return 0;
    }
    // Below zero means that no completion has come yet; Fetch() waits for this to change.
    int status = -1;
};

// The token the client sends for the password and the account id.
int Token(const QByteArray& password, const QByteArray& didExtId)
{
    // The password goes first and the account id second. The result is a plain int, so a test gets
    // a wrong token simply by adding to it.
    return CUtility::MakeWebToken(password, didExtId);
}

// The WAV format tag of a wave file (1 = PCM, 49 = GSM 6.10).
int WavFormatTag(const QByteArray& wav)
{
    // In a RIFF file the chunk name and the chunk size take four bytes each, so the format tag is
    // at offsets 8 and 9. With "fmt " at 12 these are bytes 20 and 21.
    const qsizetype fmt = wav.indexOf("fmt ");
    if (fmt < 0 || wav.size() < fmt + 10)
        return -1;
    // The tag is stored low byte first: 0x31 0x00 gives 49. The casts are needed because char may
    // be signed, and a byte from 0x80 up would then fill the upper bits.
    return static_cast<unsigned char>(wav[fmt + 8]) | (static_cast<unsigned char>(wav[fmt + 9]) << 8);
}

} // namespace

// All tests share one service and one HTTP client, created in initTestCase(), so what one test
// changes is still there for the next: a fetched message is no longer new, and forwards add up.
// Test client and service run on the same thread, so each wait has to keep the event loop turning.
// Fetch() goes through the client's own code, Curl() through an independent program that also
// reports the content type.
class TestWebServer : public QObject {
    Q_OBJECT

    struct Answer {
        // Stays -1 if the request could not be started or did not complete in time, so it matches
        // no expected status.
        int status = -1;
        QByteArray body;
    };

    // One GET through the client's HTTP client, as the controller starts it.
    Answer Fetch(const QByteArray& url)
    {
        // The request only refers to the sink's window and to the parsed address, so both must
        // stay in scope until the completion has arrived.
        CompletionSink sink;
        CUrl u(url);
        auto request = std::make_shared<HttpRequest>();
        request->url = &u;
        request->window = sink.Handle();
        request->method = StringText(50028);
        Answer a;
        if (!m_client.Start(request))
            return a;
        // The body is read only after the posted completion, when the client has finished with the
        // request.
        WaitFor([&] { return sink.status >= 0; }, 15000);
        a.status = sink.status;
        a.body = request->body;
        return a;
    }

    // One GET through curl; the status, and the body in the out parameter.
    int Curl(const QByteArray& url, QByteArray* body = nullptr, QByteArray* contentType = nullptr)
    {
        // -2 means that curl is missing, so callers can skip their check; -1 means that the run
        // itself failed.
        const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
        if (curl.isEmpty())
            return -2;
        QProcess p;
        // The body goes to standard output and the headers to a file, which keeps them apart. -g
        // stops curl from reading brackets and braces in the address as patterns, and -s keeps the
        // progress display away.
        p.start(curl, {"-s", "-g", "-o", "-", "-D", m_dir.filePath("headers"), QString::fromLatin1(url)});
        // The service runs on this thread: keep its event loop turning.
        if (!WaitFor([&] { return p.state() == QProcess::NotRunning; }, 15000))
            return -1;
        if (body)
            *body = p.readAllStandardOutput();
        // Each run writes the same file, so it has to be read before the next call.
        QFile headers(m_dir.filePath("headers"));
        if (!headers.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray h = headers.readAll();
        // Header lines end in CR LF, so the value runs up to the CR.
        if (contentType)
            *contentType = CUtility::GetKeyValue(h, "Content-Type: ", '\r');
        // "HTTP/1.1 " is nine characters long and the three digits of the status follow. Anything
        // else there gives 0.
        return h.mid(9, 3).toInt();
    }

    QByteArray Base() const { return m_f->service->WebBaseUrl(); }
    // A token of 0 stands for the right token of account 1001. A test for another account must
    // therefore pass its token as well.
    QByteArray MessageUrl(const QByteArray& id, int audioType, int token = 0,
                          const QByteArray& account = "1001")
    {
        // The arguments must follow the order and types of the format in the string table, hence
        // the plain char pointers. The temporaries live until the end of the whole expression, so
        // their pointers hold during the call.
        return FormatText(StringText(50204), Base().constData(), account.constData(),
                          token ? token : Token("4321", "1001"), id.constData(), audioType, 1);
    }
    // The parts go into the address as they are, so the caller must percent-encode what needs it.
    QByteArray ForwardUrl(const QByteArray& id, const QByteArray& to, const QByteArray& cc,
                          const QByteArray& text)
    {
        return FormatText(StringText(50200), Base().constData(), "1001", Token("4321", "1001"),
                          id.constData(), to.constData(), cc.constData(), text.constData());
    }

    // Serves as the current folder during the tests and also holds curl's header file.
    QTemporaryDir m_dir;
    QString m_oldCurrent;
    HttpClient m_client;
    // Held by pointer so that it can be created after the change of folder and destroyed before
    // the change back.
    std::unique_ptr<ServiceFixture> m_f;
    // The exact bytes of the update package, kept to compare with the download.
    QByteArray m_update;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bootInfo();
    void getMessage_data();
    void getMessage();
    void getMessageRefused_data();
    void getMessageRefused();
    void forward();
    void forwardRefused_data();
    void forwardRefused();
    void pages_data();
    void pages();
    void updatePackage();
    void badRequests();
};

void TestWebServer::initTestCase()
{
    // The HTTP client traces into the current folder.
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    m_f = std::make_unique<ServiceFixture>();
    // The tail starts with a zero byte, so its length has to be given; as a plain C string it
    // would be empty. The package shows whether binary data arrives whole.
    m_update = QByteArray(300000, 'u') + QByteArray("\0\x01\x02end", 6);
    QVERIFY(WriteFile(m_f->dir.filePath("update.cab"), m_update));
    // File and connection limit are set before Start(), so the service comes up with them.
    m_f->config.updateFile = m_f->dir.filePath("update.cab");
    // badRequests() counts on this number: it opens 40 connections and expects at least 20 of them
    // to be closed.
    m_f->config.maxWebConnections = 20;
    QVERIFY(m_f->Start());
}

void TestWebServer::cleanupTestCase()
{
    // Lets running requests end while the service and the trace folder still exist.
    m_client.WaitForIdle(5000);
    m_f.reset();
    // Leaves the temporary folder before m_dir removes it; some systems do not delete a folder
    // that is the current one.
    QDir::setCurrent(m_oldCurrent);
}

void TestWebServer::bootInfo()
{
    // Asked by number and extension alone: boot information needs no token.
    const QByteArray url = FormatText(StringText(50205), Base().constData(), "2125550147", "101");
    const Answer a = Fetch(url);
    QCOMPARE(a.status, 200);
    // Two pairs parted by a tab, with none at the end, so the port is read up to the end of the
    // body.
    const QByteArray expected =
        "SKNAddr=127.0.0.1\tSKNPort=" + QByteArray::number(m_f->service->NotifyPort());
    QCOMPARE(a.body, expected);
    QCOMPARE(CUtility::GetKeyValue(a.body, kWebKeySknAddr, '\t'), QByteArray("127.0.0.1"));
    QCOMPARE(CUtility::ReadNumber(CUtility::GetKeyValue(a.body, kWebKeySknPort, '\t')),
             static_cast<int>(m_f->service->NotifyPort()));
    QByteArray body;
    // Comes after the checks with the client's own code, so those have run even where the test is
    // skipped for lack of curl.
    const int status = Curl(url, &body);
    if (status == -2)
        QSKIP("curl is not installed");
    QCOMPARE(status, 200);
    QCOMPARE(body, expected);
}

void TestWebServer::getMessage_data()
{
    // The audio type in the request is not the format tag in the file: 0 must give tag 49 and 1
    // must give tag 1.
    QTest::addColumn<int>("audioType");
    QTest::addColumn<int>("formatTag");
    QTest::newRow("GSM 6.10") << 0 << 49;
    QTest::newRow("PCM") << 1 << 1;
}

void TestWebServer::getMessage()
{
    QFETCH(int, audioType);
    QFETCH(int, formatTag);
    const Answer a = Fetch(MessageUrl("4", audioType));
    QCOMPARE(a.status, 200);
    // "Message=" has to be the last key, because raw wave data follows it and may contain tabs.
    const QByteArray head = "Length=3\tDate=12/14/2026\tTime=14:12:05\tCallerID=2125550188\tMessage=";
    QVERIFY(a.body.startsWith(head));
    // What the client reads from it.
    QCOMPARE(CUtility::GetKeyValue(a.body, kWebKeyLength, '\t'), QByteArray("3"));
    QCOMPARE(CUtility::GetKeyValue(a.body, kWebKeyTime, '\t'), QByteArray("14:12:05"));
    QCOMPARE(CUtility::GetKeyValue(a.body, kWebKeyCallerId, '\t'), QByteArray("2125550188"));
    // Skips the eight characters of "Message=". The first match is the key itself, since it stands
    // ahead of the binary data.
    const QByteArray wav = a.body.mid(a.body.indexOf(kWebKeyMessage) + 8);
    QVERIFY(wav.startsWith("RIFF"));
    QCOMPARE(WavFormatTag(wav), formatTag);
    QVector<qint16> samples;
    QString error;
    QVERIFY2(CAudioCodec::DecodeBytes(wav, &samples, &error), qPrintable(error));
    // The decoded samples must last as long as the Length=3 in the header says, in both formats.
    QCOMPARE(CAudioCodec::DurationSeconds(samples), 3);
    // Fetched: no longer among the new messages.
    QCOMPARE(m_f->service->Accounts().NewMessageIds("1001"), QByteArray());
    // curl gets the same bytes.
    QByteArray body;
    const int status = Curl(MessageUrl("4", audioType), &body);
    // Without curl only this comparison is left out; the test does not count as skipped, as the
    // main checks are done.
    if (status != -2) {
        QCOMPARE(status, 200);
        QCOMPARE(body, a.body);
    }
}

// The addresses contain the port of the running service, so this relies on initTestCase() having
// started it.
void TestWebServer::getMessageRefused_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<int>("status");
    const int good = Token("4321", "1001");
    QTest::newRow("wrong token") << MessageUrl("4", 0, good + 1) << 403;
    // A token that is right for 1002 must not open account 1001.
    QTest::newRow("other account's token") << MessageUrl("4", 0, Token("999", "1002")) << 403;
    QTest::newRow("unknown account") << MessageUrl("4", 0, good, "7777") << 403;
    QTest::newRow("no such message") << MessageUrl("5", 0) << 404;
    // "4x" must not be read as 4, which would find an existing message.
    QTest::newRow("message id not a number") << MessageUrl("4x", 0) << 404;
    // Account and token fit together here, but message 4 belongs to 1001. The answer is the same
    // 404 as for a message that does not exist.
    QTest::newRow("another account's message") << MessageUrl("4", 0, Token("999", "1002"), "1002") << 404;
    QTest::newRow("audio type 2") << MessageUrl("4", 2) << 400;
    // Written out by hand because MessageUrl() puts in a token in any case.
    QTest::newRow("no token") << Base() + "/ipl/dll/ipl.dll?GetMessage&DIDExtID=1001&MsgID=4&AudioType=0"
                              << 403;
    QTest::newRow("unknown request") << Base() + "/ipl/dll/ipl.dll?GetEverything" << 400;
}

void TestWebServer::getMessageRefused()
{
    QFETCH(QByteArray, url);
    QFETCH(int, status);
    QCOMPARE(Fetch(url).status, status);
}

void TestWebServer::forward()
{
    // The text arrives percent-encoded except for "&", which stays in the text.
    const Answer a =
        Fetch(ForwardUrl("4", "ann@example.com,bo@mail.example.org", "1", "Listen%20to%20this%20&%20call"));
    QCOMPARE(a.status, 200);
    // The addresses are sent with a bare comma and come back with a comma and a blank. The second
    // sentence is there because the copy option is 1.
    QCOMPARE(a.body,
             QByteArray("Message=Voice message #4 was forwarded to ann@example.com, bo@mail.example.org. A "
                        "copy was sent to you."));
    // The client reads the answer up to a tab, so the whole sentence, with its commas and "#",
    // must come through.
    QCOMPARE(
        CUtility::GetKeyValue(a.body, kWebKeyMessage, '\t'),
        QByteArray("Voice message #4 was forwarded to ann@example.com, bo@mail.example.org. A copy was sent "
                   "to you."));
    // The report shows the text as the server understood it: "%20" has become a blank, and the "&"
    // did not end the text.
    const QString report = m_f->Ctl({"forwards"});
    QVERIFY2(
        report.contains("account 1001 message 4 to ann@example.com,bo@mail.example.org copy 1 text \"Listen "
                        "to this & call\""),
        qPrintable(report));
    // The forward is also written to a file in the fixture's folder, not just kept in memory.
    QFile saved(m_f->dir.filePath("forwards.json"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains("bo@mail.example.org"));
    // An empty text and no copy.
    QCOMPARE(Fetch(ForwardUrl("9", "ann@example.com", "0", "")).body,
             QByteArray("Message=Voice message #9 was forwarded to ann@example.com."));
}

void TestWebServer::forwardRefused_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("no address") << ForwardUrl("4", "", "0", "")
                                << QByteArray("Please enter at least one e-mail address.");
    // One bad address refuses the whole request, even though the first address is good.
    QTest::newRow("not an address") << ForwardUrl("4", "ann@example.com,nobody", "0", "")
                                    << QByteArray("\"nobody\" is not an e-mail address.");
    QTest::newRow("no such message") << ForwardUrl("77", "ann@example.com", "0", "")
                                     << QByteArray("That voice message is no longer on the server.");
    QTest::newRow("bad copy option") << ForwardUrl("4", "ann@example.com", "yes", "")
                                     << QByteArray("The copy option is not valid.");
    // One character over the limit of 1000.
    QTest::newRow("text too long") << ForwardUrl("4", "ann@example.com", "0", QByteArray(1001, 'x'))
                                   << QByteArray("The text message is longer than 1000 characters.");
    QTest::newRow("bad token")
        << Base() + "/ipl/asp/brevant/FwdMsgToEmail.asp?DIDExtID=1001&Tok=1&MsgID=4&To=a@b.cd"
        << QByteArray("Your session could not be confirmed. Please log in again and retry.");
}

void TestWebServer::forwardRefused()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, text);
    // The count is taken first because accepted forwards of earlier tests are still in the list.
    const qsizetype before = m_f->service->Web()->Forwards().size();
    const Answer a = Fetch(url);
    // A refused forward still answers 200 and gives its reason as text, unlike a refused message
    // download, which uses 400, 403 or 404.
    QCOMPARE(a.status, 200);
    QCOMPARE(a.body, "Message=" + text);
    // A refusal must leave no entry behind.
    QCOMPARE(m_f->service->Web()->Forwards().size(), before);
}

void TestWebServer::pages_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contains");
    const int token = Token("4321", "1001");
    // Passes its arguments straight on to the formatter, so strings have to be given as char
    // pointers and tokens as int.
    auto fill = [](int id, auto... args) { return FormatText(StringText(id), args...); };
    QTest::newRow("help") << fill(50199, Base().constData(), "1001", token) << 200
                          << QByteArray("Zelto Phone Help");
    QTest::newRow("account") << fill(50201, Base().constData(), "1001", token) << 200
                             << QByteArray("Welcome, Dana Demo.");
    // A page asked for with a wrong token is still served with 200; only its content says that the
    // session was not confirmed.
    QTest::newRow("account, bad token")
        << fill(50201, Base().constData(), "1001", token + 3) << 200 << QByteArray("could not be confirmed");
    QTest::newRow("home") << fill(50202, Base().constData(), "1001", token) << 200
                          << QByteArray("Hello Dana.");
    QTest::newRow("sign-up") << fill(50203, Base().constData(), "1000", "0.8.0.197") << 200
                             << QByteArray("Referral: 1000 / 0.8.0.197");
    // The server decodes "%3C" to "<" and must then write it as "&lt;" in the page. Without that
    // step the caller's text would become markup.
    QTest::newRow("sign-up escapes") << fill(50203, Base().constData(), "%3Cscript%3E", "x") << 200
                                     << QByteArray("Referral: &lt;script&gt; / x");
    QTest::newRow("unknown page") << Base() + "/ipl/asp/nothing.asp" << 404 << QByteArray("Page not found");
}

void TestWebServer::pages()
{
    QFETCH(QByteArray, url);
    QFETCH(int, status);
    QFETCH(QByteArray, contains);
    QByteArray body;
    QByteArray type;
    // curl is used here because Fetch() does not give the content type that is checked below.
    const int got = Curl(url, &body, &type);
    if (got == -2)
        QSKIP("curl is not installed");
    QCOMPARE(got, status);
    // Holds for the 404 row too: the error page is HTML like the others.
    QCOMPARE(type, QByteArray("text/html; charset=utf-8"));
    QVERIFY2(body.contains(contains), body.constData());
    QVERIFY(body.startsWith("<!DOCTYPE html>"));
    // Checked for each row, so a page that used a bare script tag of its own would fail here as
    // well.
    QVERIFY(!body.contains("<script>"));
}

void TestWebServer::updatePackage()
{
    // The path comes from the configuration, so the test follows a changed default.
    const Answer a = Fetch(Base() + m_f->config.updatePath);
    QCOMPARE(a.status, 200);
    QCOMPARE(a.body, m_update);
    // Only the configured name leads to the package; another name is not found.
    QCOMPARE(Fetch(Base() + "/ipl/download/other.cab").status, 404);
}

void TestWebServer::badRequests()
{
    const quint16 port = m_f->service->WebPort();
    // Garbage instead of a request, a request line without end, a huge
    // header: each is closed or refused, and the server goes on.
    struct Case {
        QByteArray bytes;
        bool mayAnswer; // a long but whole request is served
    };
    // A header of 200000 bytes is still allowed and one of 2000000 is not, so the server's limit
    // must lie between the two.
    const QList<Case> cases = {
        {QByteArray("\x16\x03\x01\x02\x00 garbage\r\n\r\n"), false},
        {QByteArray("GET /"), false},
        {QByteArray("GET / HTTP/1.0\nX: " + QByteArray(200000, 'a') + "\n\n"), true},
        {QByteArray("GET / HTTP/1.0\nX: " + QByteArray(2000000, 'a') + "\n\n"), false},
        {QByteArray("POST / HTTP/1.0\nContent-Length: 5000000\n\n") + QByteArray(2000000, 'b'), false},
    };
    for (const Case& k : cases) {
        // A new socket for each case, closed at the end of the round, so a broken request cannot
        // affect the next one.
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(WaitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }));
        s.write(k.bytes);
        QByteArray answer;
        // Ends on a close, on a complete answer header or after three seconds. The result is not
        // checked, since a request without an end may simply stay unanswered.
        WaitFor(
            [&] {
                answer += s.readAll();
                return s.state() == QAbstractSocket::UnconnectedState || answer.contains("\r\n\r\n");
            },
            3000);
        // Staying silent, closing and an error status are all accepted for these cases; only a 200
        // is wrong.
        if (!k.mayAnswer)
            QVERIFY2(!answer.startsWith("HTTP/1.1 200"), answer.left(40).constData());
    }
    // More connections than allowed: the extra ones are closed at once.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Twice the allowed number. The connections are only started here, because the service can
    // accept them only when the event loop runs.
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    // Gives the service, on this same thread, time to accept the connections and close the extra
    // ones.
    QTest::qWait(300);
    int closed = 0;
    for (const auto& s : idle)
        closed += s->state() == QAbstractSocket::UnconnectedState;
    // 40 connections less the 20 allowed leave 20 that must be closed; more may be closed if
    // places were still taken.
    QVERIFY2(closed >= 20, qPrintable(QString::number(closed)));
    // Destroying the sockets gives the places back, and the short wait lets the server notice.
    // Otherwise the last request could itself be turned away.
    idle.clear();
    QTest::qWait(100);
    // After all the bad input, an ordinary page must still be served.
    QCOMPARE(Fetch(Base() + "/ipl/asp/help/HelpOverview.asp").status, 200);
}

QTEST_GUILESS_MAIN(TestWebServer)
#include "tst_webserver.moc"
