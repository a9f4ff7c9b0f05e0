// The notification server as a whole: one session per account, RM, the
// heartbeat, the events the control interface sends, the fault modes, and
// floods of connections.

#include "ServiceFixture.h"

#include "base/Utility.h"
#include "platform/MessageWindow.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "protocol/CommandText.h"
#include "protocol/HttpClient.h"
#include "protocol/ServerLink.h"
#include "resources/StringTable.h"
#include "service/NotificationServer.h"
#include "service/NotifySession.h"

#include <QRegularExpression>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zelto;
using namespace zelto::test;

namespace {

// Keeps every message the client's protocol layer posts.
class Sink : public CMessageWindow {
public:
    // Keeps messages in the order of arrival, so one that comes before a test asks for it is still
    // there for Take.
    LRESULT DefaultHandler(const WindowMessage& msg) override
    {
        messages.append(msg);
        return 0;
    }
    // Removes and returns the oldest message with this id, and leaves those with other ids queued.
    // On a timeout it returns false and does not touch out.
    bool Take(uint32_t id, WindowMessage* out, int timeoutMs = 5000)
    {
        bool found = false;
        // WaitFor tests the condition before it first waits, so a message that is already queued
        // is returned without running the event loop.
        WaitFor(
            [&] {
                // takeAt shortens the list, and found ends the scan at once, so the loop does not
                // go on over shifted positions.
                for (qsizetype i = 0; i < messages.size() && !found; ++i) {
                    if (messages[i].id == id) {
                        *out = messages.takeAt(i);
                        found = true;
                    }
                }
                return found;
            },
            timeoutMs);
        return found;
    }
    QList<WindowMessage> messages;
};

} // namespace

// Each test starts its own service and drives it from both ends: clients talk to the notification
// port, and Ctl gives the commands of the control interface. Service and clients share one thread,
// so waits must run the event loop; a blocking call would stop the service as well. The fixture's
// default heartbeat of 600000 ms keeps heartbeats out of tests that compare received bytes
// exactly, and tests about heartbeats pass a short period instead.
class TestNotificationServer : public QObject {
    Q_OBJECT
private slots:
    void withTheClientsProtocolLayer();
    void alreadyConnectedAndRm();
    void heartbeat();
    void unansweredHeartbeatDrops();
    void callEvents();
    void newMessageEvent();
    void otherEvents();
    void eventsNeedALoggedInClient();
    void faultRefuse();
    void faultSilent();
    void faultDrop();
    void faultResetAndCloseAfterDisconnect();
    void loginLateOrNever();
    void connectionFlood();
    void connectionLimitAndLoginGrace();
};

// The address and port come from the boot reply and not from the fixture, so this also checks that
// the web side points clients to the right notification server.
void TestNotificationServer::withTheClientsProtocolLayer()
{
    // Boot, connect, LOGIN, GETINFO, heartbeat and an incoming call, driven by
    // the client's own HttpClient and CServerLink.
    ServiceFixture f(300);
    QVERIFY(f.Start());
    Sink sink;
    CServerLink link;
    CUrl url(FormatText(StringText(50205), f.service->WebBaseUrl().constData(), "2125550147", "101"));
    // The request holds a plain pointer to url, which therefore has to stay alive until the
    // completion message has been taken.
    auto boot = std::make_shared<HttpRequest>();
    boot->url = &url;
    boot->window = sink.Handle();
    boot->requestId = 2;
    QCOMPARE(link.BootClient().Start(boot), 1);
    WindowMessage m;
    QVERIFY(sink.Take(WM_HTTP_COMPLETE, &m));
    // The upper part of wParam, from bit 16 on, carries the HTTP status.
    QCOMPARE(m.wParam >> 16, 200u);
    // The fields of the boot reply are separated by tabs, unlike the semicolons of the
    // notification texts.
    const QByteArray address = CUtility::GetKeyValue(boot->body, kWebKeySknAddr, '\t');
    const int port = CUtility::ReadNumber(CUtility::GetKeyValue(boot->body, kWebKeySknPort, '\t'));

    QCOMPARE(link.Connect(address, port, sink.Handle()), 1);
    QVERIFY(sink.Take(WM_SERVER_CONNECT, &m));
    QCOMPARE(m.wParam, 1u);
    link.EnableReadNotification(sink.Handle());
    // Sends the command, or only listens if it is empty, and returns the one text that arrives.
    // Problems come back as text in brackets, such as "(2 texts)", so that the failing comparison
    // shows what happened. The read notification is requested again after each receive, for the
    // next call.
    auto exchange = [&](const QByteArray& command) -> QByteArray {
        if (!command.isEmpty() && link.SendCommand(command) != 1)
            return "(not sent)";
        WindowMessage read;
        if (!sink.Take(WM_SERVER_SOCKET, &read))
            return "(nothing)";
        const QList<QByteArray> texts = link.ReceiveTexts();
        link.EnableReadNotification(sink.Handle());
        return texts.size() == 1 ? texts.first() : "(" + QByteArray::number(texts.size()) + " texts)";
    };
    QCOMPARE(exchange(LoginCommand("2125550147", "101", "4321", CUtility::VersionText4())),
             QByteArray("+DIDEXTID=1001;"));
    QCOMPARE(exchange(GetInfoCommand("1001")),
             QByteArray(
                 "+FIRSTNAME=Dana;LASTNAME=Demo;SKNHEARTBEAT=30;SKNCONNECTPAUSE=5;USERRESPONSETIMEOUT=20;"));
    // With a period of 300 ms the first heartbeat comes by itself, so nothing is sent here.
    const QByteArray hb = exchange({});
    QVERIFY2(hb.startsWith("EVENT=HB;FRM="), hb.constData());
    // The answer returns the heartbeat's FRM value as its RID, which is how the service matches
    // the two.
    QVERIFY(link.SendCommand(NtfyCommand(kEventAlive, CUtility::GetKeyValue(hb, kKeyFrm, ';'))));
    QVERIFY(f.Ctl({"incoming", "6175550123"}).startsWith("ok"));
    QByteArray incoming = exchange({});
    // Another heartbeat may get in ahead of the call event. It is skipped without an answer, which
    // keeps the count of answered heartbeats below at exactly 1.
    if (incoming.startsWith("EVENT=HB;"))
        incoming = exchange({});
    QVERIFY2(incoming.startsWith("EVENT=INCOMING;SRCIP=127.0.0.1;"), incoming.constData());
    QCOMPARE(CUtility::GetKeyValue(incoming, kKeyCallerId, ';'), QByteArray("6175550123"));
    // The answer gets no reply of its own, so the counter is polled until the service has read it.
    QVERIFY(WaitFor([&] { return f.service->Notify()->Stats().heartbeatsAnswered == 1; }));
    link.Disconnect();
}

// One account, two connections: the second is refused at LOGIN until it has removed the first with
// RM.
void TestNotificationServer::alreadyConnectedAndRm()
{
    ServiceFixture f;
    QVERIFY(f.Start());
    TextClient a;
    TextClient b;
    QVERIFY(a.Connect(f.service->NotifyPort()));
    QVERIFY(b.Connect(f.service->NotifyPort()));
    QVERIFY(a.Login());
    const QByteArray login = "CMD=LOGIN;DID=2125550147;EXT=101;PWD=4321;VER=0.8.0.197;";
    QVERIFY(b.Roundtrip(login, "-REASON=ALREADYCONNECTED;DIDEXTID=1001;"));
    // A wrong password must leave the other connection alone, which the check of a's state
    // confirms. DIDEXT is DID and extension joined, 2125550147 and 101.
    QVERIFY(b.Roundtrip("CMD=RM;DIDEXT=2125550147101;PWD=1111;", "-REASON=INVALIDLOGIN;"));
    QCOMPARE(a.socket.state(), QAbstractSocket::ConnectedState);
    // RM closes a's connection; b still has to send its own LOGIN afterwards.
    QVERIFY(b.Roundtrip("CMD=RM;DIDEXT=2125550147101;PWD=4321;", "+DIDEXTID=1001;"));
    QVERIFY(a.WaitClosed());
    QVERIFY(b.Roundtrip(login, "+DIDEXTID=1001;"));
    // The same connection logging in again is fine.
    QVERIFY(b.Roundtrip(login, "+DIDEXTID=1001;"));
    // Two logins over one connection count as one client.
    QCOMPARE(f.service->Notify()->LoggedInCount(), 1);
}

void TestNotificationServer::heartbeat()
{
    ServiceFixture f(150);
    QVERIFY(f.Start());
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    QVERIFY(c.Login());
    static const QRegularExpression hb(QStringLiteral("^EVENT=HB;FRM=(\\d+);$"));
    QByteArrayList seen;
    for (int i = 0; i < 6; ++i) {
        // The limit of 2000 ms is more than ten periods of 150 ms, so a slow machine does not fail
        // the test.
        QVERIFY(WaitFor([&] { return c.received.endsWith(';'); }, 2000));
        // The pattern is anchored at both ends, so two heartbeats in the buffer would not match.
        const QRegularExpressionMatch m = hb.match(QString::fromLatin1(c.received));
        QVERIFY2(m.hasMatch(), c.received.constData());
        const QByteArray frm = m.captured(1).toLatin1();
        QVERIFY(!seen.contains(frm)); // a fresh id each time
        seen.append(frm);
        // Cleared before the answer goes out, so the next round sees only the next heartbeat.
        c.received.clear();
        c.Send("CMD=NTFY;EVENTNAME=ALIVE;RID=" + frm + ";");
    }
    QCOMPARE(c.socket.state(), QAbstractSocket::ConnectedState);
    // The sixth answer has only just been sent and may not have been read yet, hence at least 5
    // and not 6.
    QVERIFY(f.service->Notify()->Stats().heartbeatsAnswered >= 5);
    QCOMPARE(f.service->Notify()->Stats().droppedForHeartbeat, 0u);
}

void TestNotificationServer::unansweredHeartbeatDrops()
{
    ServiceFixture f(100);
    QVERIFY(f.Start());
    TextClient quiet;
    TextClient wrong;
    QVERIFY(quiet.Connect(f.service->NotifyPort()));
    QVERIFY(wrong.Connect(f.service->NotifyPort()));
    QVERIFY(quiet.Login());
    // A second account is needed because an account can have only one session at a time.
    QVERIFY(wrong.Login("3125550100", "7", "999"));
    // One answers with ids it was never sent; both are dropped.
    QObject::connect(&wrong.socket, &QTcpSocket::readyRead,
                     [&] { wrong.Send("CMD=NTFY;EVENTNAME=ALIVE;RID=1;"); });
    // The clock starts after both logins, when the heartbeat periods may already be running. That
    // is why the lower limit below is 150 ms and not the full 200 ms of two periods.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(quiet.WaitClosed(2000));
    QVERIFY(wrong.WaitClosed(2000));
    QVERIFY(clock.elapsed() >= 150); // not before two periods have passed
    QCOMPARE(f.service->Notify()->Stats().droppedForHeartbeat, 2u);
    QCOMPARE(f.service->Notify()->LoggedInCount(), 0);
}

// Follows one call through its events and checks that they carry the same handles, then starts a
// second call to see that it gets a new FRM.
void TestNotificationServer::callEvents()
{
    ServiceFixture f;
    QVERIFY(f.Start());
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    QVERIFY(c.Login());
    const QString report = f.Ctl({"incoming", "6175550123"});
    QVERIFY2(report.startsWith("ok"), qPrintable(report));
    // Captures the three numbers the service chooses itself: CONFHD, CALLHD and FRM. The rest of
    // the text is fixed.
    static const QRegularExpression incoming(QStringLiteral(
        "^EVENT=INCOMING;SRCIP=127\\.0\\.0\\.1;CONFHD=(\\d+);CALLHD=(\\d+);CALLERID=6175550123;"
        "DNIS=2125550147101;FRM=(\\d+);$"));
    QVERIFY(WaitFor([&] { return c.received.endsWith(';'); }));
    const QRegularExpressionMatch m = incoming.match(QString::fromLatin1(c.received));
    QVERIFY2(m.hasMatch(), c.received.constData());
    QVERIFY(report.contains(QString::fromLatin1(c.received))); // the report shows what was sent
    const QByteArray confHd = m.captured(1).toLatin1();
    const QByteArray callHd = m.captured(2).toLatin1();
    const QByteArray frm = m.captured(3).toLatin1();
    c.received.clear();

    c.Send("CMD=NTFY;EVENTNAME=ACCEPT;RID=" + frm + ";");
    // An NTFY command gets no reply, so the only sign that it was read is the list of answers,
    // which is polled.
    QVERIFY(WaitFor([&] { return f.Ctl({"answers"}).contains("ACCEPT"); }));
    QVERIFY(f.Ctl({"answers"}).contains("call " + callHd + " from 6175550123: ACCEPT"));
    // Without further arguments the command applies to the call announced before: the event
    // repeats its CONFHD, CALLHD and FRM.
    QVERIFY(f.Ctl({"callest"}).startsWith("ok"));
    QVERIFY(c.Expect("EVENT=CALLEST;SRCIP=127.0.0.1;CONFHD=" + confHd + ";CALLHD=" + callHd +
                     ";CALLERID=6175550123;DNIS=2125550147101;FRM=" + frm + ";"));
    // HANGUP carries the handles of the call but no FRM.
    QVERIFY(f.Ctl({"hangup"}).startsWith("ok"));
    QVERIFY(c.Expect("EVENT=HANGUP;SRCIP=127.0.0.1;CONFHD=" + confHd + ";CALLHD=" + callHd +
                     ";CALLERID=6175550123;DNIS=2125550147101;"));

    // A second call sent to voice mail.
    QVERIFY(f.Ctl({"incoming", "2125550188", "--account", "1001"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return c.received.endsWith(';'); }));
    // ParsePairs keeps the equals sign in its keys, so the lookup needs "FRM=" and not "FRM".
    const QByteArray frm2 = CNotifySession::ParsePairs(c.received).value("FRM=");
    QVERIFY(frm2 != frm);
    c.received.clear();
    c.Send("CMD=NTFY;EVENTNAME=FWDVM;RID=" + frm2 + ";");
    QVERIFY(WaitFor([&] { return f.Ctl({"answers"}).contains("from 2125550188: FWDVM"); }));
    // A semicolon in the number would split the event text into an extra field, so the command is
    // refused.
    QVERIFY(f.Ctl({"incoming", "bad;number"}).startsWith("error"));
    QVERIFY(c.Expect("")); // nothing else was sent
}

// Follows a message from a wave file through storage, event and list, then checks that refused
// files change nothing and that an account without a client still gets its message.
void TestNotificationServer::newMessageEvent()
{
    ServiceFixture f;
    QVERIFY(f.Start());
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    QVERIFY(c.Login());
    // Any wave file: stereo 22050 Hz PCM becomes a GSM message of 2 s.
    const QString wav = f.dir.filePath("in.wav");
    // 22050 frames per second × 2 seconds × 2 channels = 88200 samples with the constant value
    // 1000.
    QVector<qint16> stereo(22050 * 2 * 2, 1000);
    {
        // The block closes the file at its end, so the bytes are on disk before the command opens
        // it by its path.
        QFile file(wav);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A PCM wave header for 2 channels at 22050 Hz, then the samples.
        QByteArray h;
        // Appends the bytes as they lie in memory, which gives the little-endian order of a wave
        // file only on a little-endian machine.
        auto u32 = [&](quint32 v) { h.append(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](quint16 v) { h.append(reinterpret_cast<const char*>(&v), 2); };
        const quint32 dataBytes = static_cast<quint32>(stereo.size() * 2);
        h += "RIFF";
        // The RIFF size leaves out the first 8 bytes of the 44-byte header: 36 + 176400 = 176436
        // here.
        u32(36 + dataBytes);
        h += "WAVEfmt ";
        // The format block: 16 bytes long, PCM, 2 channels, 22050 frames per second, 22050 × 4 =
        // 88200 bytes per second, 4 bytes per frame, 16 bits per sample.
        u32(16), u16(1), u16(2), u32(22050), u32(22050 * 4), u16(4), u16(16);
        h += "data";
        u32(dataBytes);
        file.write(h);
        file.write(reinterpret_cast<const char*>(stereo.constData()), dataBytes);
    }
    // No account is named, so the message goes to the one that is logged in, 1001. Its highest id
    // was 9, so the new one is 10.
    const QString report = f.Ctl({"message", wav, "6175550123"});
    QVERIFY2(report.startsWith("ok: stored message 10 (2 s, from 6175550123) for 1001"), qPrintable(report));
    // The event carries only the id. The audio is not part of it.
    QVERIFY(c.Expect("EVENT=NEWMESSAGE;MSGID=10;"));
    // 9 is missing from the list because the test data marks it as fetched.
    QVERIFY(c.Roundtrip("CMD=GETNEWMSGLIST;DIDEXTID=1001;", "+MSGID=4,10;"));
    const StoredMessage* m = f.service->Accounts().Message("1001", 10);
    QVERIFY(m);
    QCOMPARE(m->length, QByteArray("2"));
    QVERIFY(QFile::exists(f.dir.filePath("messages/1001/10.wav")));
    // Not a sound file: refused, nothing stored or sent.
    QVERIFY(f.Ctl({"message", f.dir.filePath("accounts.json")}).startsWith("error"));
    // The first file exists but holds no audio, the second does not exist; both end in an error.
    QVERIFY(f.Ctl({"message", f.dir.filePath("missing.wav")}).startsWith("error"));
    QVERIFY(c.Expect(""));
    // Delivered while nobody is logged in: it waits in the list.
    c.socket.abort();
    // The service notices the aborted connection only when its event loop runs, so the test waits
    // for the count to drop.
    QVERIFY(WaitFor([&] { return f.service->Notify()->LoggedInCount() == 0; }));
    // The report says that no client was told, yet the message is stored: the reloaded book below
    // lists it as id 1.
    QVERIFY(f.Ctl({"message", wav, "--account", "1002"}).contains("not logged in"));
    CAccountBook reloaded;
    QString error;
    QVERIFY2(reloaded.Load(f.dir.path(), &error), qPrintable(error));
    QCOMPARE(reloaded.NewMessageIds("1001"), QByteArray("4,10"));
    QCOMPARE(reloaded.NewMessageIds("1002"), QByteArray("1"));
}

void TestNotificationServer::otherEvents()
{
    ServiceFixture f;
    QVERIFY(f.Start());
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    QVERIFY(c.Login());
    struct Case {
        QStringList args;
        QByteArray text;
    };
    // The exact texts matter at their edges: without a link REASONURL is still sent, but empty,
    // and UPDPROP passes its pairs on in the given order, with an empty value allowed as in PWD=.
    const QList<Case> cases = {
        {{"exception", "Service maintenance tonight.", "http://127.0.0.1/news"},
         "EVENT=EXCEPTION;REASONSTR=Service maintenance tonight.;REASONURL=http://127.0.0.1/news;"},
        {{"exception", "Just a text."}, "EVENT=EXCEPTION;REASONSTR=Just a text.;REASONURL=;"},
        {{"restart"}, "EVENT=RESTART;"},
        {{"updprop", "NEWVERSIONURL=http://127.0.0.1:8/zelto.cab", "SKNHEARTBEAT=45", "PWD="},
         "EVENT=UPDPROP;NEWVERSIONURL=http://127.0.0.1:8/zelto.cab;SKNHEARTBEAT=45;PWD=;"},
    };
    for (const Case& k : cases) {
        const QString report = f.Ctl(k.args);
        QVERIFY2(report.startsWith("ok"), qPrintable(report));
        QVERIFY(c.Expect(k.text));
    }
    // Refused here are a lower-case key, a semicolon in a value or text, a missing pair, an
    // unknown fault or command, and an unknown account. The single Expect after the loop covers
    // them together: nothing may have reached the client.
    for (const QStringList& bad : QList<QStringList>{{"updprop", "lower=1"},
                                                     {"updprop", "KEY=a;b"},
                                                     {"updprop"},
                                                     {"exception", "a;b"},
                                                     {"fault", "sideways"},
                                                     {"nonsense"},
                                                     {"incoming", "1", "--account", "4242"}})
        QVERIFY2(f.Ctl(bad).startsWith("error"), qPrintable(bad.join(' ')));
    QVERIFY(c.Expect(""));
    // DISCONNECT: the event, then the session is no longer logged in.
    QVERIFY(f.Ctl({"disconnect"}).startsWith("ok"));
    QVERIFY(c.Expect("EVENT=DISCONNECT;"));
    // The socket is still open, but LOGOUT fails because the account's session has already ended.
    // A new LOGIN over the same connection must work.
    QVERIFY(c.Roundtrip("CMD=LOGOUT;DIDEXTID=1001;", "-REASON=FAILED;"));
    QVERIFY(c.Login());
}

// Commands that need a client must fail with a clear reason and send nothing.
void TestNotificationServer::eventsNeedALoggedInClient()
{
    ServiceFixture f;
    QVERIFY(f.Start());
    for (const QStringList& args : QList<QStringList>{{"incoming", "2125551234"}, {"restart"}, {"hangup"}})
        QCOMPARE(f.Ctl(args), QStringLiteral("error: no client is logged in"));
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    QVERIFY(c.Login());
    // Account 1001 is logged in, but naming 1002 must not fall back to it.
    QCOMPARE(f.Ctl({"restart", "--account", "1002"}), QStringLiteral("error: account 1002 is not logged in"));
    // A client is present this time; what is missing is a call to hang up.
    QVERIFY(f.Ctl({"hangup"}).contains("no call was announced"));
    QVERIFY(c.Expect(""));
}

void TestNotificationServer::faultRefuse()
{
    ServiceFixture f;
    QVERIFY(f.Start());
    const quint16 port = f.service->NotifyPort();
    TextClient before;
    QVERIFY(before.Connect(port));
    QVERIFY(f.Ctl({"fault", "refuse"}).startsWith("ok"));
    QTcpSocket refused;
    refused.connectToHost(QStringLiteral("127.0.0.1"), port);
    // A refused connection means that nothing listens on the port while the fault is set.
    QVERIFY(WaitFor([&] { return refused.error() == QAbstractSocket::ConnectionRefusedError; }));
    QVERIFY(before.Login()); // a connection made before stays
    QVERIFY(f.Ctl({"fault", "none"}).startsWith("ok"));
    TextClient after;
    // This is the port number read at the start, so the service has to listen on the same port
    // again.
    QVERIFY(after.Connect(port));
    // Uses the second account because the first is still logged in over the earlier connection.
    QVERIFY(after.Login("3125550100", "7", "999"));
}

// With heartbeats every 100 ms, a logged-in client that does not answer is dropped after about two
// periods. The wait of 400 ms is long enough to show that this does not happen here.
void TestNotificationServer::faultSilent()
{
    ServiceFixture f(100);
    QVERIFY(f.Start());
    QVERIFY(f.Ctl({"fault", "silent"}).startsWith("ok"));
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    c.Send("CMD=LOGIN;DID=2125550147;EXT=101;PWD=4321;VER=0.8.0.197;");
    QTest::qWait(400); // several heartbeat periods, and no reply
    QCOMPARE(c.received, QByteArray());
    QCOMPARE(c.socket.state(), QAbstractSocket::ConnectedState); // not dropped for heartbeats either
    QCOMPARE(f.service->Notify()->LoggedInCount(), 0);           // the LOGIN was not acted on either
    QVERIFY(f.Ctl({"fault", "none"}).startsWith("ok"));
    // The same connection is used, so the fault leaves it in working order once it is cleared.
    QVERIFY(c.Login());
}

void TestNotificationServer::faultDrop()
{
    ServiceFixture f;
    QVERIFY(f.Start());
    TextClient a;
    TextClient b;
    QVERIFY(a.Connect(f.service->NotifyPort()));
    QVERIFY(b.Connect(f.service->NotifyPort()));
    QVERIFY(a.Login());
    // A client sees itself connected as soon as the system has completed the connection, which can
    // be before the service has accepted it. Without this wait the drop could count fewer than 2.
    QVERIFY(WaitFor([&] { return f.service->Notify()->Sessions().size() == 2; }));
    QCOMPARE(f.Ctl({"fault", "drop"}), QStringLiteral("ok: dropped 2 connection(s)"));
    QVERIFY(a.WaitClosed());
    QVERIFY(b.WaitClosed());
    // Only those: new connections work.
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    QVERIFY(c.Login());
}

// Uses a plain system socket for the reset, because the test needs the exact result of recv and
// its errno.
void TestNotificationServer::faultResetAndCloseAfterDisconnect()
{
    ServiceFixture f;
    QVERIFY(f.Start());
    // reset: the connection ends with RST; a receive fails with ECONNRESET
    // rather than reading the end of the stream.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(f.service->NotifyPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // The connect call does not block and returns before the connection is made; the session count
    // shows when the service has it.
    QVERIFY(WaitFor([&] { return f.service->Notify()->Sessions().size() == 1; }));
    QCOMPARE(f.Ctl({"fault", "reset"}), QStringLiteral("ok: reset 1 connection(s) (RST)"));
    char byte = 0;
    ssize_t n = -1;
    int error = 0;
    // The socket is polled, since a blocking recv would stop the event loop that the service needs
    // to send the reset. EAGAIN only means that nothing has arrived yet. errno is copied at once,
    // before another call can change it.
    QVERIFY(WaitFor([&] {
        n = ::recv(fd, &byte, 1, 0);
        error = n < 0 ? errno : 0;
        return !(n < 0 && (error == EAGAIN || error == EWOULDBLOCK));
    }));
    ::close(fd);
    // An orderly close would give 0 here, so -1 together with ECONNRESET tells the two endings
    // apart.
    QCOMPARE(n, ssize_t(-1));
    QCOMPARE(error, ECONNRESET);

    // close-after-disconnect: DISCONNECT arrives whole, then the orderly close.
    TextClient b;
    QVERIFY(b.Connect(f.service->NotifyPort()));
    QVERIFY(b.Login());
    // Setting this mode closes nothing yet; it takes effect with the next disconnect command.
    QVERIFY(f.Ctl({"fault", "close-after-disconnect"}).startsWith("ok"));
    QVERIFY(f.Ctl({"status"}).contains("close after DISCONNECT"));
    QVERIFY(f.Ctl({"disconnect"}).contains("the connection is closed"));
    // The bytes are compared only after the close, so this also shows that the close did not cut
    // the event short.
    QVERIFY(b.WaitClosed());
    QCOMPARE(b.received, QByteArray("EVENT=DISCONNECT;"));
    // fault none ends it: the connection stays open after DISCONNECT again.
    QVERIFY(f.Ctl({"fault", "none"}).startsWith("ok"));
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    QVERIFY(c.Login());
    QVERIFY(f.Ctl({"disconnect"}).contains("the connection stays open"));
    QVERIFY(c.Expect("EVENT=DISCONNECT;"));
    QCOMPARE(c.socket.state(), QAbstractSocket::ConnectedState);
}

// Uses one connection throughout and changes how the service treats LOGIN; repeating LOGIN is
// allowed for a connection that is already logged in.
void TestNotificationServer::loginLateOrNever()
{
    ServiceFixture f;
    QVERIFY(f.Start());
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    const QByteArray login = "CMD=LOGIN;DID=2125550147;EXT=101;PWD=4321;VER=0.8.0.197;";
    QVERIFY(f.Ctl({"fault", "login-delay", "400"}).startsWith("ok"));
    QElapsedTimer clock;
    clock.start();
    c.Send(login);
    QVERIFY(c.Expect("+DIDEXTID=1001;"));
    // Leaves 20 ms below the 400 ms that were set, as a coarse Qt timer may fire up to 5 % early.
    QVERIFY(clock.elapsed() >= 380);
    QVERIFY(f.Ctl({"fault", "login-never"}).startsWith("ok"));
    c.Send(login);
    // Longer than the 400 ms delay set before, so a reply that is merely late would show up.
    QTest::qWait(500);
    QCOMPARE(c.received, QByteArray());
    // Other commands are still answered.
    QVERIFY(c.Roundtrip("CMD=PING;DIDEXTID=1001;", "+DIDEXTID=1001;"));
    QVERIFY(f.Ctl({"fault", "login-delay", "-5"}).startsWith("error"));
    QVERIFY(f.Ctl({"fault", "none"}).startsWith("ok"));
    // Expect compares the whole buffer, so a reply to the LOGIN held back above would show up as a
    // second text and fail this.
    QVERIFY(c.Roundtrip(login, "+DIDEXTID=1001;"));
}

void TestNotificationServer::connectionFlood()
{
    ServiceFixture f;
    QVERIFY(f.Start());
    // 300 connections at once, a third of them sending garbage, all closed.
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    // connectToHost returns at once, so the 300 attempts are under way together.
    for (int i = 0; i < 300; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->connectToHost(QStringLiteral("127.0.0.1"), f.service->NotifyPort());
    }
    // The result is kept so that a failure can print how many sessions there were.
    const bool all = WaitFor([&] { return f.service->Notify()->Sessions().size() == 300; }, 10000);
    QVERIFY2(all, qPrintable(QString::number(f.service->Notify()->Sessions().size())));
    // The factor 7919 is odd, so the low byte runs through all 256 values before it repeats: 0,
    // 239, 222 and so on. The junk therefore contains zero bytes and semicolons too.
    QByteArray junk(20000, '\0');
    for (qsizetype i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 7919) & 0xFF);
    for (int i = 0; i < 300; i += 3)
        flood[i]->write(junk);
    // write only fills the sockets' buffers. The event loop has to run for the bytes to reach the
    // service.
    QTest::qWait(200);
    // Destroying the sockets closes their connections, and the service has to clear its sessions
    // by itself.
    flood.clear();
    QVERIFY(WaitFor([&] { return f.service->Notify()->Sessions().isEmpty(); }, 10000));
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    QVERIFY(c.Login());
}

void TestNotificationServer::connectionLimitAndLoginGrace()
{
    ServiceFixture f;
    // The limits are set before Start, which hands the configuration to the service.
    f.config.maxNotifyConnections = 3;
    f.config.loginGraceMs = 300;
    QVERIFY(f.Start());
    TextClient a;
    TextClient b;
    TextClient c;
    TextClient d;
    QVERIFY(a.Connect(f.service->NotifyPort()));
    // Logs in before the others connect, well within the 300 ms it has for that.
    QVERIFY(a.Login());
    QVERIFY(b.Connect(f.service->NotifyPort()));
    QVERIFY(c.Connect(f.service->NotifyPort()));
    QVERIFY(WaitFor([&] { return f.service->Notify()->Sessions().size() == 3; }));
    // TextClient::Connect is not used because it waits for the connected state, which the
    // service's close may end before it is seen.
    d.socket.connectToHost(QStringLiteral("127.0.0.1"), f.service->NotifyPort());
    QVERIFY(d.WaitClosed()); // over the limit: closed at once
    QCOMPARE(f.service->Notify()->Sessions().size(), 3);
    // The two that never logged in are let go; the logged-in one stays.
    QVERIFY(b.WaitClosed(2000));
    QVERIFY(c.WaitClosed(2000));
    // The grace time has passed by now, as b and c show, and a login has taken this connection out
    // of it.
    QCOMPARE(a.socket.state(), QAbstractSocket::ConnectedState);
    QVERIFY(a.Roundtrip("CMD=PING;DIDEXTID=1001;", "+DIDEXTID=1001;"));
    // Logged out and not logged in again: let go as well.
    QVERIFY(a.Roundtrip("CMD=LOGOUT;DIDEXTID=1001;", "+DIDEXTID=1001;"));
    // LOGOUT puts the connection back under the grace time, so it is closed although it was logged
    // in once.
    QVERIFY(a.WaitClosed(2000));
}

// Needs no display, as the tests run on a QCoreApplication, which also provides the event loop for
// the service and its clients.
QTEST_GUILESS_MAIN(TestNotificationServer)
#include "tst_notificationserver.moc"
