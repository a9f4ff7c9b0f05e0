// One client's connection: how command texts are cut out of the byte
// stream, and the replies to each command byte for byte.

#include "ServiceFixture.h"

#include "protocol/ServerText.h"
#include "service/NotificationServer.h"
#include "service/NotifySession.h"

#include <QtTest>

using namespace zelto;
using namespace zelto::test;

// The tests work at two levels. Some call the static helpers of CNotifySession directly on byte
// arrays, with no service running: cutting texts, splitting pairs, and building the garbage and
// hostile texts. The others start a ServiceFixture, connect a TextClient to its notify port and
// compare the bytes that come back. Each wire test starts a fixture of its own, and in data-driven
// tests each row does, so logins, refusals and fault modes do not carry over. Within one test the
// steps share a connection, so their order matters.
class TestNotifySession : public QObject {
    Q_OBJECT
private slots:
    void takeCommands_data();
    void takeCommands();
    void parsePairs();
    void loginReplies_data();
    void loginReplies();
    void refusalWords();
    void commandReplies_data();
    void commandReplies();
    void commandsBeforeLogin();
    void textsInPieces();
    void overlongText();
    void faultTextsCarryNothing();
    void faultModesOnTheWire();
};

// "buffer" is what has been read so far and "flush" says whether to stop waiting for the
// remainder. "texts" are the commands cut out, and "rest" is what must stay in the buffer for the
// next read.
void TestNotifySession::takeCommands_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<bool>("flush");
    QTest::addColumn<QByteArrayList>("texts");
    QTest::addColumn<QByteArray>("rest");

    QTest::newRow("one whole") << QByteArray("CMD=PING;DIDEXTID=1;") << false
                               << QByteArrayList{"CMD=PING;DIDEXTID=1;"} << QByteArray();
    QTest::newRow("two joined") << QByteArray("CMD=PING;DIDEXTID=1;CMD=GETINFO;DIDEXTID=1;") << false
                                << QByteArrayList{"CMD=PING;DIDEXTID=1;", "CMD=GETINFO;DIDEXTID=1;"}
                                << QByteArray();
    // A LOGIN without its PWD field is still unfinished although it ends in ";". The next row has
    // the same bytes with flush set, and there they come out as one text.
    QTest::newRow("half waits") << QByteArray("CMD=LOGIN;DID=1;EXT=2;") << false << QByteArrayList{}
                                << QByteArray("CMD=LOGIN;DID=1;EXT=2;");
    QTest::newRow("half flushed") << QByteArray("CMD=LOGIN;DID=1;EXT=2;") << true
                                  << QByteArrayList{"CMD=LOGIN;DID=1;EXT=2;"} << QByteArray();
    // A "CMD=" at the start of a field ends an unfinished command before it, even without flush.
    QTest::newRow("half cut by next")
        << QByteArray("CMD=LOGIN;DID=1;CMD=PING;DIDEXTID=1;") << false
        << QByteArrayList{"CMD=LOGIN;DID=1;", "CMD=PING;DIDEXTID=1;"} << QByteArray();
    // With no ";" yet the name may still grow, for example from PI to PING, so nothing can be cut.
    QTest::newRow("name unfinished") << QByteArray("CMD=PI") << false << QByteArrayList{}
                                     << QByteArray("CMD=PI");
    // Junk ending in ";" becomes a text of its own and does not spoil the command behind it.
    QTest::newRow("garbage before") << QByteArray("hello;CMD=PING;DIDEXTID=1;") << false
                                    << QByteArrayList{"hello;", "CMD=PING;DIDEXTID=1;"} << QByteArray();
    QTest::newRow("garbage alone waits")
        << QByteArray("hello") << false << QByteArrayList{} << QByteArray("hello");
    // The unknown name does not make the text wait: it comes out without flush, so the session can
    // refuse it at once.
    QTest::newRow("unknown command") << QByteArray("CMD=SHOUT;X=1;") << false
                                     << QByteArrayList{"CMD=SHOUT;X=1;"} << QByteArray();
    // "CMD=" begins a new command only at the start of a field. Here it follows the "1" of a
    // value, so cutting there would split one RM command in two.
    QTest::newRow("CMD= inside a value") << QByteArray("CMD=RM;DIDEXT=1CMD=2;PWD=3;") << false
                                         << QByteArrayList{"CMD=RM;DIDEXT=1CMD=2;PWD=3;"} << QByteArray();
    QTest::newRow("tail kept") << QByteArray("CMD=PING;DIDEXTID=1;CMD=GET") << false
                               << QByteArrayList{"CMD=PING;DIDEXTID=1;"} << QByteArray("CMD=GET");
}

void TestNotifySession::takeCommands()
{
    QFETCH(QByteArray, buffer);
    QFETCH(bool, flush);
    QFETCH(QByteArrayList, texts);
    QFETCH(QByteArray, rest);
    // The call removes the returned texts from the buffer, so the remainder can only be compared
    // afterwards.
    QCOMPARE(CNotifySession::TakeCommands(&buffer, flush), texts);
    QCOMPARE(buffer, rest);
}

void TestNotifySession::parsePairs()
{
    // One input holds all the odd fields: an empty value, a value with "=" in it, a repeated key,
    // a field without "=" and empty fields. Keys are stored with their "=".
    const auto pairs = CNotifySession::ParsePairs("CMD=LOGIN;DID=12;EXT=;PWD=a=b;DID=99;junk;;");
    QCOMPARE(pairs.value("CMD="), QByteArray("LOGIN"));
    QCOMPARE(pairs.value("DID="), QByteArray("12")); // the first one wins
    // value() gives an empty array for a missing key too, so contains() is needed to tell "EXT="
    // from no EXT at all.
    QVERIFY(pairs.contains("EXT="));
    QCOMPARE(pairs.value("EXT="), QByteArray());
    // Only the first "=" divides key from value; "a=b" stays whole.
    QCOMPARE(pairs.value("PWD="), QByteArray("a=b"));
    // CMD, DID, EXT and PWD remain. The second DID, "junk" and the empty fields add nothing.
    QCOMPARE(pairs.size(), 4);
}

void TestNotifySession::loginReplies_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("accepted") << QByteArray("CMD=LOGIN;DID=2125550147;EXT=101;PWD=4321;VER=0.8.0.197;")
                              << QByteArray("+DIDEXTID=1001;");
    QTest::newRow("wrong password") << QByteArray("CMD=LOGIN;DID=2125550147;EXT=101;PWD=4322;VER=0.8.0.197;")
                                    << QByteArray("-REASON=INVALIDLOGIN;DIDEXTID=;");
    // "432" is the beginning of the right password "4321", which catches a comparison that stops
    // at the shorter length.
    QTest::newRow("password prefix") << QByteArray("CMD=LOGIN;DID=2125550147;EXT=101;PWD=432;VER=0.8.0.197;")
                                     << QByteArray("-REASON=INVALIDLOGIN;DIDEXTID=;");
    // The reply equals the one for a wrong password, so a client cannot tell which of the two was
    // wrong.
    QTest::newRow("unknown number") << QByteArray("CMD=LOGIN;DID=2125550148;EXT=101;PWD=4321;VER=0.8.0.197;")
                                    << QByteArray("-REASON=INVALIDLOGIN;DIDEXTID=;");
    // Here the reply carries the account id, unlike the empty DIDEXTID of a failed login. The
    // account has no extension, so EXT is sent empty.
    QTest::newRow("expired") << QByteArray("CMD=LOGIN;DID=4155550100;EXT=;PWD=555;VER=0.8.0.197;")
                             << QByteArray("-REASON=EXPIRED;DIDEXTID=1003;");
    // Without PWD the text counts as unfinished, so the answer comes only once the line has gone
    // quiet. It is the general FAILED, not INVALIDLOGIN.
    QTest::newRow("no password (half text)")
        << QByteArray("CMD=LOGIN;DID=2125550147;EXT=101;") << QByteArray("-REASON=FAILED;");
}

void TestNotifySession::loginReplies()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    ServiceFixture f;
    QVERIFY(f.Start());
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    QVERIFY(c.Roundtrip(command, reply));
}

// The same login text is sent over one connection again and again while the control command
// changes what the service answers. A refused login therefore has to leave the connection usable.
void TestNotifySession::refusalWords()
{
    ServiceFixture f;
    QVERIFY(f.Start());
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    const QByteArray login = "CMD=LOGIN;DID=3125550100;EXT=7;PWD=999;VER=0.8.0.197;";
    // After the account id come the reason word, a text and an address; the last two turn into
    // REASONSTR and REASONURL.
    QVERIFY(f.Ctl({"login-refusal", "1002", "FAILED", "Your account is on hold.", "http://127.0.0.1/hold"})
                .startsWith("ok"));
    QVERIFY(c.Roundtrip(login, "-REASON=FAILED;DIDEXTID=1002;REASONSTR=Your account is on hold.;"
                               "REASONURL=http://127.0.0.1/hold;"));
    // Setting a new word without text and address also drops those of the previous refusal, so
    // neither field may appear.
    QVERIFY(f.Ctl({"login-refusal", "1002", "OTHER"}).startsWith("ok"));
    QVERIFY(c.Roundtrip(login, "-REASON=OTHER;DIDEXTID=1002;"));
    // A refusal set this way carries the account id, while INVALIDLOGIN after a wrong password
    // leaves it empty.
    QVERIFY(f.Ctl({"login-refusal", "1002", "INVALIDLOGIN"}).startsWith("ok"));
    QVERIFY(c.Roundtrip(login, "-REASON=INVALIDLOGIN;DIDEXTID=1002;"));
    // A word outside the accepted set is rejected by the control command.
    QVERIFY(f.Ctl({"login-refusal", "1002", "SOMETHING"}).startsWith("error"));
    // "none" lifts the refusal. That the unchanged login now succeeds shows that its password was
    // right all along.
    QVERIFY(f.Ctl({"login-refusal", "1002", "none"}).startsWith("ok"));
    QVERIFY(c.Roundtrip(login, "+DIDEXTID=1002;"));
}

void TestNotifySession::commandReplies_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    // The NEWVERSIONURL value has to match the one commandReplies() puts into the configuration.
    QTest::newRow("GETINFO") << QByteArray("CMD=GETINFO;DIDEXTID=1001;")
                             << QByteArray(
                                    "+FIRSTNAME=Dana;LASTNAME=Demo;SKNHEARTBEAT=30;SKNCONNECTPAUSE=5;"
                                    "USERRESPONSETIMEOUT=20;NEWVERSIONURL=http://127.0.0.1:1/zelto.cab;");
    QTest::newRow("GETNEWMSGLIST") << QByteArray("CMD=GETNEWMSGLIST;DIDEXTID=1001;")
                                   << QByteArray("+MSGID=4;");
    QTest::newRow("MAKECALL ten digits")
        << QByteArray("CMD=MAKECALL;DIDEXTID=1001;FON=2125551234;") << QByteArray("+GKIP=127.0.0.1;");
    // Brackets, blank and dash do not count against the number: this is 2125551234 in written
    // form.
    QTest::newRow("MAKECALL written")
        << QByteArray("CMD=MAKECALL;DIDEXTID=1001;FON=(212) 555-1234;") << QByteArray("+GKIP=127.0.0.1;");
    QTest::newRow("MAKECALL international")
        << QByteArray("CMD=MAKECALL;DIDEXTID=1001;FON=011442071234567;") << QByteArray("+GKIP=127.0.0.1;");
    QTest::newRow("MAKECALL extension")
        << QByteArray("CMD=MAKECALL;DIDEXTID=1001;FON=2125551234x12;") << QByteArray("+GKIP=127.0.0.1;");
    const QByteArray invalidFon =
        "-REASON=INVALIDFON;REASONSTR=The number you dialed is not a valid phone number.;";
    QTest::newRow("MAKECALL short") << QByteArray("CMD=MAKECALL;DIDEXTID=1001;FON=123;") << invalidFon;
    // Ten digits are not enough; a number of that length beginning with 1 is refused.
    QTest::newRow("MAKECALL starting 1")
        << QByteArray("CMD=MAKECALL;DIDEXTID=1001;FON=1125551234;") << invalidFon;
    QTest::newRow("MAKECALL letters") << QByteArray("CMD=MAKECALL;DIDEXTID=1001;FON=CALLME;") << invalidFon;
    QTest::newRow("MAKECALL empty") << QByteArray("CMD=MAKECALL;DIDEXTID=1001;FON=;") << invalidFon;
    QTest::newRow("PING") << QByteArray("CMD=PING;DIDEXTID=1001;") << QByteArray("+DIDEXTID=1001;");
    // The id must be that of the logged-in account, here 1001, even if another account with the
    // given id exists.
    QTest::newRow("PING other id") << QByteArray("CMD=PING;DIDEXTID=1002;") << QByteArray("-REASON=FAILED;");
    // ENDCALL is accepted with a foreign id, and the reply names the session's own 1001, not the
    // 1017 that was sent.
    QTest::newRow("ENDCALL") << QByteArray("CMD=ENDCALL;DIDEXTID=1017;CALLHD=5;CONFHD=6;")
                             << QByteArray("+DIDEXTID=1001;");
    QTest::newRow("GETINFO other id")
        << QByteArray("CMD=GETINFO;DIDEXTID=1002;") << QByteArray("-REASON=FAILED;");
    QTest::newRow("unknown command") << QByteArray("CMD=SHOUT;LOUD=1;") << QByteArray("-REASON=FAILED;");
    QTest::newRow("garbage") << QByteArray("\x01\x02 hello there;") << QByteArray("-REASON=FAILED;");
    // Command names are case-sensitive.
    QTest::newRow("lower-case name") << QByteArray("CMD=ping;DIDEXTID=1001;")
                                     << QByteArray("-REASON=FAILED;");
    // Silence cannot be compared, so a PING follows in the same write. Any reply to NTFY would
    // stand in front of the PING reply and break the match.
    QTest::newRow("NTFY has no reply")
        << QByteArray("CMD=NTFY;EVENTNAME=ALIVE;RID=17;CMD=PING;DIDEXTID=1001;")
        << QByteArray("+DIDEXTID=1001;");
}

void TestNotifySession::commandReplies()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    ServiceFixture f;
    // Set before Start, so the service runs with the address that the GETINFO row expects.
    f.config.newVersionUrl = "http://127.0.0.1:1/zelto.cab";
    QVERIFY(f.Start());
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    QVERIFY(c.Login());
    QVERIFY(c.Roundtrip(command, reply));
    // The session goes on working after any of them.
    QVERIFY(c.Roundtrip("CMD=PING;DIDEXTID=1001;", "+DIDEXTID=1001;"));
}

void TestNotifySession::commandsBeforeLogin()
{
    ServiceFixture f;
    QVERIFY(f.Start());
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    // All six go over one connection, so a refusal must not close it. The last one sends an empty
    // id, which must not pass as equal to the missing id of a session without a login.
    for (const QByteArray command : {"CMD=GETINFO;DIDEXTID=1001;", "CMD=GETNEWMSGLIST;DIDEXTID=1001;",
                                     "CMD=MAKECALL;DIDEXTID=1001;FON=2125551234;", "CMD=PING;DIDEXTID=1001;",
                                     "CMD=LOGOUT;DIDEXTID=1001;", "CMD=PING;DIDEXTID=;"})
        QVERIFY2(c.Roundtrip(command, "-REASON=FAILED;"), command.constData());
    // LOGOUT ends the login; the connection stays.
    QVERIFY(c.Login());
    QVERIFY(c.Roundtrip("CMD=LOGOUT;DIDEXTID=1001;", "+DIDEXTID=1001;"));
    // The PING that a logged-in session answers is refused again after LOGOUT.
    QVERIFY(c.Roundtrip("CMD=PING;DIDEXTID=1001;", "-REASON=FAILED;"));
    QCOMPARE(c.socket.state(), QAbstractSocket::ConnectedState);
}

void TestNotifySession::textsInPieces()
{
    ServiceFixture f;
    QVERIFY(f.Start());
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    QVERIFY(c.Login());
    // A command in three pieces is one command.
    c.Send("CMD=PI");
    // The pause makes the pieces arrive as separate reads. It must stay shorter than the session's
    // quiet time, or "CMD=PI" would be answered as a text of its own.
    QTest::qWait(50);
    c.Send("NG;DIDEX");
    QTest::qWait(50);
    QVERIFY(c.Roundtrip("TID=1001;", "+DIDEXTID=1001;"));
    // Two commands in one write get two replies, each sent by itself.
    QElapsedTimer clock;
    // Started before the write, so the time covers both replies and the gap between them.
    clock.start();
    QVERIFY(
        c.Roundtrip("CMD=PING;DIDEXTID=1001;CMD=GETNEWMSGLIST;DIDEXTID=1001;", "+DIDEXTID=1001;+MSGID=4;"));
    // Only a lower limit is checked: the second reply may not leave sooner than kSendGapMs after
    // the first.
    QVERIFY(clock.elapsed() >= CNotifySession::kSendGapMs);
    // A half text followed by nothing is answered once the line goes quiet.
    c.Send("CMD=GETINFO;");
    // GETINFO without its DIDEXTID stays in the buffer until the quiet time flushes it; three
    // seconds is just the upper limit for the wait.
    QVERIFY(c.Expect("-REASON=FAILED;", 3000));
    // Garbage without any ";" likewise.
    c.Send("no separator here");
    QVERIFY(c.Expect("-REASON=FAILED;", 3000));
}

void TestNotifySession::overlongText()
{
    ServiceFixture f;
    QVERIFY(f.Start());
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    QVERIFY(c.Login());
    // The value has no closing ";", so no command can be cut from it. At three times the limit it
    // outgrows the buffer however the stream is divided into reads.
    c.Send("CMD=LOGIN;DID=" + QByteArray(3 * CNotifySession::kMaxBuffered, '1'));
    // Only the beginning is compared, because the remaining bytes may bring further refusals.
    QVERIFY(WaitFor([&] { return c.received.startsWith("-REASON=FAILED;"); }));
    // Waits out the quiet time so that leftover digits are flushed and answered now. A late
    // refusal would otherwise land in front of the PING reply below.
    QTest::qWait(CNotifySession::kQuietMs + 200);
    c.received.clear();
    QVERIFY(c.Roundtrip("CMD=PING;DIDEXTID=1001;", "+DIDEXTID=1001;"));
}

// Neither fault mode may send what a client could take for a reply or a
// known event: a garbage text followed by a real reply in one read leaves
// the reply whole, and a hostile text is an event of thousands of bytes.
void TestNotifySession::faultTextsCarryNothing()
{
    // Event names that garbage must not carry, since a client would act on them.
    const QByteArrayList known = {"INCOMING", "CALLEST", "HANGUP",     "NEWMESSAGE", "EXCEPTION",
                                  "RESTART",  "UPDPROP", "DISCONNECT", "HB"};
    for (quint32 turn = 0; turn < 12; ++turn) {
        const QByteArray garbage = CNotifySession::GarbageText(turn);
        // Without the closing ";" the real reply would be glued to the garbage and lost to the
        // client.
        QVERIFY(garbage.endsWith(';'));
        const QList<QByteArray> texts = SplitServerTexts(garbage + "+GKIP=127.0.0.1;");
        QCOMPARE(texts.last(), QByteArray("+GKIP=127.0.0.1;"));
        // Stops before the last text, which is the real reply and would rightly count as Positive.
        for (qsizetype i = 0; i + 1 < texts.size(); ++i) {
            const ServerText t(texts[i]);
            QVERIFY2(t.Kind() != ServerTextKind::Positive && t.Kind() != ServerTextKind::Negative,
                     texts[i].left(40).constData());
            QVERIFY2(!known.contains(t.Name()), texts[i].left(40).constData());
        }
    }
    for (quint32 turn = 0; turn < 10; ++turn) {
        const QByteArray hostile = CNotifySession::HostileText(turn);
        if (hostile.isEmpty())
            continue; // the endless text, sent by the session itself
        // The prefix makes it an event and not a reply.
        QVERIFY(hostile.startsWith("EVENT="));
        QVERIFY(hostile.size() >= 1500);
    }
}

void TestNotifySession::faultModesOnTheWire()
{
    ServiceFixture f;
    QVERIFY(f.Start());
    TextClient c;
    QVERIFY(c.Connect(f.service->NotifyPort()));
    QVERIFY(c.Login());
    // Switched on after the login, so the login reply itself arrives without garbage.
    QVERIFY(f.Ctl({"fault", "garbage"}).startsWith("ok"));
    c.received.clear();
    c.Send("CMD=PING;DIDEXTID=1001;");
    // The ";" ahead of "+" can only belong to an earlier text, so a bare reply would not match.
    QVERIFY(WaitFor([&] { return c.received.endsWith(";+DIDEXTID=1001;"); })); // the garbage came first

    // Hostile: every reply follows a text of thousands of bytes, and within
    // ten texts comes one of megabytes without an end, then the close.
    QVERIFY(f.Ctl({"fault", "hostile"}).startsWith("ok"));
    c.received.clear();
    // Twelve rounds are more than the ten within which the endless text comes up; the loop ends
    // early once the connection is closed.
    for (int i = 0; i < 12 && c.socket.state() == QAbstractSocket::ConnectedState; ++i) {
        c.Send("CMD=PING;DIDEXTID=1001;");
        // The endless text brings no reply, so the wait also ends on a close. Its result is not
        // needed: the checks after the loop decide.
        WaitFor([&] {
            return c.received.endsWith("+DIDEXTID=1001;") ||
                   c.socket.state() != QAbstractSocket::ConnectedState;
        });
    }
    QVERIFY(c.WaitClosed());
    // The received bytes are not cleared between rounds, so the total also includes the earlier
    // hostile texts.
    QVERIFY(c.received.size() > CNotifySession::kEndlessBytes);
    QVERIFY(c.received.contains(CNotifySession::kEndlessPrefix + QByteArray(4096, 'A')));
    // The mode belongs to the service and outlasts the connection it closed.
    QVERIFY(f.Ctl({"status"}).contains("fault: hostile"));
}

// Sockets and timers need an event loop but no GUI, so a core application is enough. The moc file
// is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestNotifySession)
#include "tst_notifysession.moc"
