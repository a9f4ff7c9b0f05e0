// The link to the notification server against a loopback peer: lookups,
// the connect budget, one receive per notification, coalesced texts.
#include "protocol/ServerLink.h"

#include "NetFixtures.h"
#include "platform/UserMessages.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <fcntl.h>

using namespace zelto;
using namespace zelto::test;
using namespace std::chrono_literals;

// Each test builds its own link and MessageSink, so message counts start at zero and no test
// depends on another having run before it.
class TestServerLink : public QObject {
    Q_OBJECT

    // A listening peer and the link connected to it.
    struct Connected {
        QTcpServer server;
        // Null until connectPair has succeeded. The server is the parent of this socket and
        // deletes it, so a test must neither delete it nor use it after the server is gone.
        QTcpSocket* peer = nullptr;
        CServerLink link;
        MessageSink sink;
    };

    // On success the sink has already counted one WM_SERVER_CONNECT, so a test that connects again
    // has to wait for a count of 2. False means that some step failed and the pair must not be
    // used.
    bool connectPair(Connected& c)
    {
        // Port 0 lets the system pick a free port, which serverPort() then reports.
        if (!c.server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
            return false;
        if (c.link.Connect("127.0.0.1", c.server.serverPort(), c.sink.Handle()) != 1)
            return false;
        QElapsedTimer t;
        t.start();
        // The message and the pending connection may come in either order, so the loop waits for
        // both. qWait keeps the event loop running, which QTcpServer needs in order to accept.
        while ((c.sink.Count(WM_SERVER_CONNECT) == 0 || !c.server.hasPendingConnections()) &&
               t.elapsed() < 5000)
            QTest::qWait(10);
        // After a timeout there may be no message at all, hence the null check before wParam is
        // read. A wParam of 1 reports a connection, 0 a failure.
        const WindowMessage* m = c.sink.Last(WM_SERVER_CONNECT);
        if (!m || m->wParam != 1 || !c.link.IsConnected())
            return false;
        c.peer = c.server.nextPendingConnection();
        c.link.EnableReadNotification(c.sink.Handle());
        return c.peer != nullptr;
    }

    // QTcpSocket::write may only queue the bytes; the flush and the wait push them out here,
    // without going back to the event loop.
    static void send(QTcpSocket* peer, const QByteArray& bytes)
    {
        peer->write(bytes);
        peer->flush();
        peer->waitForBytesWritten(1000);
    }

private slots:
    void lookupLocalhost()
    {
        CServerLink link;
        MessageSink sink;
        // The return value names the request and is not its result; the same number comes back as
        // wParam of the answer.
        const int handle = link.LookupHost("localhost", sink.Handle());
        QVERIFY(handle != 0);
        QTRY_VERIFY_WITH_TIMEOUT(sink.Count(WM_HOST_LOOKUP) == 1, 10000);
        const WindowMessage* m = sink.Last(WM_HOST_LOOKUP);
        QCOMPARE(m->wParam, WPARAM(handle));
        // A successful answer stays within the low 16 bits of lParam, which is how a receiver
        // tells it from a failure.
        QVERIFY(m->lParam <= 0xFFFF);
        QVERIFY(m->lParam >= 4);
        QCOMPARE(link.LookupAddress(), QByteArray("127.0.0.1"));
    }

    void lookupFailureAboveFFFF()
    {
        CServerLink link;
        MessageSink sink;
        const int handle = link.LookupHost("", sink.Handle());
        QVERIFY(handle != 0);
        QTRY_VERIFY_WITH_TIMEOUT(sink.Count(WM_HOST_LOOKUP) == 1, 10000);
        const WindowMessage* m = sink.Last(WM_HOST_LOOKUP);
        // A failure shows only above the low 16 bits: 0x10000 would pass both checks, 0x10001
        // would fail the second.
        QVERIFY(m->lParam > 0xFFFF);
        QCOMPARE(m->lParam & 0xFFFF, LPARAM(0));
    }

    void productBudget()
    {
        // Pins the default values. Other tests shorten the budget with SetConnectBudget to stay
        // quick, and the receive tests spell out 1023 in their expected pieces, so a new
        // kReceiveMax means reworking those rows.
        QCOMPARE(CServerLink::kConnectBudget, 10000ms);
        QCOMPARE(CServerLink::kReceiveMax, 1023);
    }

    // The connect never blocks the caller; a refusing server is retried
    // until the budget has passed, then the failure is posted.
    void refusedForLongerThanBudget()
    {
        CServerLink link;
        link.SetConnectBudget(400ms);
        MessageSink sink;
        QElapsedTimer t;
        t.start();
        QCOMPARE(link.Connect("127.0.0.1", FreePort(), sink.Handle()), 1);
        // 300 lies below the budget of 400, so a Connect that waited for the outcome would fail
        // here.
        QVERIFY(t.elapsed() < 300); // returned long before the budget ran out
        QVERIFY(link.IsConnecting());
        QTRY_VERIFY_WITH_TIMEOUT(sink.Count(WM_SERVER_CONNECT) == 1, 5000);
        // The clock started before Connect, so it covers the whole budget; a failure posted at the
        // first refusal would come too early for this check.
        QVERIFY(t.elapsed() >= 400);
        QCOMPARE(sink.Last(WM_SERVER_CONNECT)->wParam, WPARAM(0));
        // lParam carries the errno value of the failure.
        QCOMPARE(sink.Last(WM_SERVER_CONNECT)->lParam, LPARAM(ECONNREFUSED));
        QVERIFY(!link.IsConnected());
        QVERIFY(!link.IsConnecting());
    }

    void serverComingUpWithinBudget()
    {
        // The port is only chosen here and nobody listens on it until 300 ms later, so the early
        // attempts have no server to reach.
        const quint16 port = FreePort();
        CServerLink link;
        link.SetConnectBudget(3000ms);
        MessageSink sink;
        QCOMPARE(link.Connect("127.0.0.1", port, sink.Handle()), 1);
        QTest::qWait(300);
        // Refused attempts must stay silent while the budget lasts; a message posted now would
        // also spoil the count of 1 awaited below.
        QCOMPARE(sink.Count(WM_SERVER_CONNECT), 0);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), port));
        QTRY_VERIFY_WITH_TIMEOUT(sink.Count(WM_SERVER_CONNECT) == 1, 5000);
        QCOMPARE(sink.Last(WM_SERVER_CONNECT)->wParam, WPARAM(1));
        QVERIFY(link.IsConnected());
    }

    void hostNameFailsAtEndOfBudget()
    {
        CServerLink link;
        link.SetConnectBudget(300ms);
        MessageSink sink;
        QElapsedTimer t;
        t.start();
        // The 1 only says that connecting has begun. The failure comes by message, and not before
        // the 300 ms are over.
        QCOMPARE(link.Connect("localhost", 80, sink.Handle()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(sink.Count(WM_SERVER_CONNECT) == 1, 5000);
        QVERIFY(t.elapsed() >= 300);
        QCOMPARE(sink.Last(WM_SERVER_CONNECT)->wParam, WPARAM(0));
    }

    void sendCommandBytesExactly()
    {
        Connected c;
        QVERIFY(connectPair(c));
        QCOMPARE(c.link.SendCommand("CMD=PING;DIDEXTID=7;"), 1);
        // "CMD=PING;" is 9 bytes and "DIDEXTID=7;" is 11, together 20. The link adds no line end
        // or zero byte, which the comparison below would show.
        QTRY_COMPARE_WITH_TIMEOUT(c.peer->bytesAvailable(), qint64(20), 5000);
        QCOMPARE(c.peer->readAll(), QByteArray("CMD=PING;DIDEXTID=7;"));
        // An empty command is refused with 0.
        QCOMPARE(c.link.SendCommand(QByteArray()), 0);
    }

    // A command the socket takes only in part still reaches the server
    // whole, before the next one; while its rest waits nothing else is
    // sent, and that is said (0), so the reply is never matched to it.
    void partialSendArrivesWhole()
    {
        Connected c;
        QVERIFY(connectPair(c));
        // Far more than a fresh connection's buffers hold.
        const QByteArray big = "CMD=LOGIN;X=" + QByteArray(4 * 1024 * 1024, 'x') + ";";
        // Without the event loop the peer reads nothing, so the socket
        // takes only what its buffers hold.
        QCOMPARE(c.link.SendCommand(big), 1);
        // The 1 above means that the command was accepted, not that it is out; UnsentBytes tells
        // what the link still holds.
        QVERIFY(c.link.UnsentBytes() > 0);
        QCOMPARE(c.link.SendCommand("CMD=PING;"), 0);
        QByteArray heard;
        QElapsedTimer t;
        t.start();
        // Each qWait lets the peer read, which makes room in the buffers, and lets the link send
        // more of the rest.
        while (heard.size() < big.size() && t.elapsed() < 10000) {
            QTest::qWait(5);
            heard += c.peer->readAll();
        }
        QCOMPARE(c.link.UnsentBytes(), qsizetype(0));
        QCOMPARE(c.link.SendCommand("CMD=PING;"), 1);
        // The condition itself collects the bytes, because QTRY evaluates it anew on each try. The
        // 9 is the length of "CMD=PING;".
        QTRY_VERIFY_WITH_TIMEOUT((heard += c.peer->readAll()).size() >= big.size() + 9, 5000);
        // Only the PING that returned 1 may arrive. Had the refused one been kept as well, 18
        // bytes would follow the big command.
        QCOMPARE(heard.size(), big.size() + 9);
        QVERIFY(heard == big + "CMD=PING;");
    }

    void receiveSizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("pieces");
        QTest::newRow("1023 bytes whole") << 1023 << QList<int>{1023};
        QTest::newRow("1500 bytes in two") << 1500 << QList<int>{1023, 477};
    }
    void receiveSizes()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, pieces);
        Connected c;
        QVERIFY(connectPair(c));
        // The prefix is 24 bytes long, so the text has exactly the wanted size: 24 + 999 = 1023 or
        // 24 + 1476 = 1500. No ";" ends it, and it must be handed over all the same.
        const QByteArray text = "EVENT=UPDPROP;FIRSTNAME=" + QByteArray(size - 24, 'x');
        send(c.peer, text);
        QByteArray got;
        for (int i = 0; i < pieces.size(); ++i) {
            // A receive makes room for the next notification. Of 1500 bytes, 477 are left after
            // the first receive and must bring a second message without the peer sending anything
            // more.
            QTRY_VERIFY_WITH_TIMEOUT(c.sink.Count(WM_SERVER_SOCKET) == i + 1, 5000);
            QCOMPARE(c.sink.Last(WM_SERVER_SOCKET)->wParam, WPARAM(c.link.Socket()));
            QCOMPARE(c.sink.Last(WM_SERVER_SOCKET)->lParam, CServerLink::kReadEvent);
            QTest::qWait(50); // the whole text is in
            const QList<QByteArray> texts = c.link.ReceiveTexts();
            QCOMPARE(texts.size(), 1);
            QCOMPARE(texts[0].size(), pieces[i]);
            got += texts[0];
        }
        QCOMPARE(got, text);
        // Gives a surplus notification time to show up; once everything is read the link must stay
        // quiet.
        QTest::qWait(100);
        QCOMPARE(c.sink.Count(WM_SERVER_SOCKET), pieces.size());
    }

    // Two texts in one read are handed over one by one.
    void coalescedTexts()
    {
        Connected c;
        QVERIFY(connectPair(c));
        // A new text begins at "EVENT=" or at a sign right after a ";". Keys such as MSGID= or
        // FRM= stay with the text before them.
        send(c.peer, "EVENT=NEWMESSAGE;MSGID=5;EVENT=INCOMING;CALLERID=12;FRM=3;+DIDEXTID=1;");
        QTRY_VERIFY_WITH_TIMEOUT(c.sink.Count(WM_SERVER_SOCKET) == 1, 5000);
        QTest::qWait(50);
        QCOMPARE(c.link.ReceiveTexts(),
                 (QList<QByteArray>{"EVENT=NEWMESSAGE;MSGID=5;", "EVENT=INCOMING;CALLERID=12;FRM=3;",
                                    "+DIDEXTID=1;"}));
    }

    // A text cut by the end of a full receive is completed by the next one;
    // a text longer than a receive still comes in receive-sized pieces.
    void textCutByTheReceiveIsWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QByteArray>>("texts");
        // The padding leaves 1023 - 1014 = 9 bytes of the first receive. In the first row these
        // are "+GKIP=127", in the second "EVENT=Y;+"; the text that is cut there must still come
        // out once and whole.
        const QByteArray pad = "EVENT=X;" + QByteArray(1005, 'p') + ";"; // 1014 bytes
        QTest::newRow("reply cut after +GK")
            << pad + "+GKIP=127.0.0.1:5060;" << QList<QByteArray>{pad, "+GKIP=127.0.0.1:5060;"};
        QTest::newRow("reply cut after +")
            << pad + "EVENT=Y;+DIDEXTID=7;" << QList<QByteArray>{pad, "EVENT=Y;", "+DIDEXTID=7;"};
        // 24 + 999 = 1023 bytes fill the first receive. The other 1001 of the 2000 letters come
        // with the next one, which also holds the ";" and the reply after it.
        QTest::newRow("longer than a receive")
            << "EVENT=UPDPROP;FIRSTNAME=" + QByteArray(2000, 'x') + ";+MSGID=4;"
            << QList<QByteArray>{"EVENT=UPDPROP;FIRSTNAME=" + QByteArray(999, 'x'),
                                 QByteArray(1001, 'x') + ";", "+MSGID=4;"};
    }
    void textCutByTheReceiveIsWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QByteArray>, texts);
        Connected c;
        QVERIFY(connectPair(c));
        send(c.peer, bytes);
        QList<QByteArray> got;
        // The comma expression adds whatever has come in on each try and then tests the count.
        // Only the number of texts is waited for; a wrongly cut or surplus text fails the
        // comparison below.
        QTRY_VERIFY_WITH_TIMEOUT((got += c.link.ReceiveTexts(), got.size() >= texts.size()), 5000);
        QCOMPARE(got, texts);
    }

    // One notification until the next receive, as the receiver works from
    // a queue; a closed peer stops them.
    void notificationsAndPeerClose()
    {
        Connected c;
        QVERIFY(connectPair(c));
        send(c.peer, "EVENT=HB;FRM=1;");
        QTRY_VERIFY_WITH_TIMEOUT(c.sink.Count(WM_SERVER_SOCKET) == 1, 5000);
        // Sent while the first notification is still unanswered, so it must not bring a second
        // one; both texts then come out of a single receive.
        send(c.peer, "EVENT=HB;FRM=2;");
        QTest::qWait(150);
        QCOMPARE(c.sink.Count(WM_SERVER_SOCKET), 1);
        QCOMPARE(c.link.ReceiveTexts(), (QList<QByteArray>{"EVENT=HB;FRM=1;", "EVENT=HB;FRM=2;"}));
        c.peer->close();
        // The close is announced like incoming data. Only the receive that follows finds no text
        // and makes PeerClosed true.
        QTRY_VERIFY_WITH_TIMEOUT(c.sink.Count(WM_SERVER_SOCKET) == 2, 5000);
        QVERIFY(c.link.ReceiveTexts().isEmpty());
        QVERIFY(c.link.PeerClosed());
        // A socket closed by its peer stays readable for good, so a link that went on watching it
        // would keep posting.
        QTest::qWait(150);
        QCOMPARE(c.sink.Count(WM_SERVER_SOCKET), 2);
        char buffer[16] = {};
        QCOMPARE(c.link.ReceiveText(buffer, 15), 0);
    }

    void disconnectTwiceAndHandleReuse()
    {
        Connected c;
        QVERIFY(connectPair(c));
        // Taken before Disconnect, since the number is needed for the comparison afterwards.
        const int oldFd = c.link.Socket();
        QCOMPARE(c.link.Disconnect(), 1);
        QVERIFY(!c.link.IsConnected());
        // Another descriptor takes the freed number; the link must never
        // touch it again.
        const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // POSIX open returns the lowest free descriptor, so the file gets the old number as long
        // as no lower one is free. Without this match the checks below would prove nothing.
        QCOMPARE(other, oldFd);
        QCOMPARE(c.link.Disconnect(), 1);
        QCOMPARE(c.link.SendCommand("CMD=PING;"), 0);
        char buffer[8];
        QCOMPARE(c.link.ReceiveText(buffer, 7), 0);
        // F_GETFD fails with -1 on a closed descriptor, so this shows that the second Disconnect
        // did not close the file which now has the number.
        QVERIFY(::fcntl(other, F_GETFD) != -1);
        ::close(other);
    }

    void disconnectDuringConnectPostsNothing()
    {
        CServerLink link;
        link.SetConnectBudget(300ms);
        MessageSink sink;
        QCOMPARE(link.Connect("127.0.0.1", FreePort(), sink.Handle()), 1);
        QTest::qWait(50);
        link.Disconnect();
        // Waits well past the 300 ms budget, so a failure message from the abandoned attempt would
        // have arrived by now.
        QTest::qWait(500);
        QCOMPARE(sink.Count(WM_SERVER_CONNECT), 0);
    }

    void reconnectReplacesConnection()
    {
        Connected c;
        QVERIFY(connectPair(c));
        // There is no Disconnect first: Connect itself has to drop the old connection. c.peer
        // remains the far end of that first connection, because the second is not fetched from the
        // server.
        QCOMPARE(c.link.Connect("127.0.0.1", c.server.serverPort(), c.sink.Handle()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(c.sink.Count(WM_SERVER_CONNECT) == 2, 5000);
        QCOMPARE(c.sink.Last(WM_SERVER_CONNECT)->wParam, WPARAM(1));
        // The first connection was shut down by the new Connect.
        QTRY_COMPARE_WITH_TIMEOUT(c.peer->state(), QAbstractSocket::UnconnectedState, 5000);
        QVERIFY(c.link.IsConnected());
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop that qWait and the
// sockets need. The class is defined in this .cpp, so its moc output has to be included below it.
QTEST_GUILESS_MAIN(TestServerLink)
#include "tst_serverlink.moc"
