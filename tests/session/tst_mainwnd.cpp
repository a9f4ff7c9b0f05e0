#include "FakePrompt.h"
#include "TestEnv.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "service/NotificationServer.h"
#include "service/ServiceFixture.h"
#include "service/WebServer.h"
#include "session/MainWnd.h"
#include "session/Periods.h"
#include "session/SessionDoubles.h"
#include "session/SessionFixture.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QtTest>

#include <climits>
#include <set>

using namespace zelto;
using test::FakePrompt;
using test::PhoneRecorder;
using test::ScriptedPeer;
using test::WaitFor;

class TestMainWnd : public QObject, public test::SessionFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartWithoutAccountContactsNobody();
    void gsmCheckAtStart_data();
    void gsmCheckAtStart();
    void startsToReadyAndFetchesMessages();
    void exactTextsOfTheSession();
    void negativeLogin_data();
    void negativeLogin();
    void bootAnswers_data();
    void bootAnswers();
    void silentServerIsLeftAndLoggedInAgain();
    void disconnectAndRestart();
    void closedConnectionIsLeftAtOnce();
    void exitDuringDownloadKeepsAPlaceholder();
    void downloadsRunOneAtATime();
    void heartbeatShorterThanTheReplyTime_data();
    void heartbeatShorterThanTheReplyTime();
    void resetConnectionIsLeftWithoutHeartbeat();
    void closeAfterDisconnectComesBack();
    void staleBootCompletionIsIgnored();
    void unsendablePasswordIsARefusedLogin();
    void hugePeriodsStartBoundedTimers_data();
    void hugePeriodsStartBoundedTimers();
    void reconnectWaitsGrowAndReset();
    void userRestartSkipsTheWait();
    void makeCallRightAfterLoginGetsItsOwnReply();
    void noisyServerLosesNoMessage_data();
    void noisyServerLosesNoMessage();
    void messageOnAFullDiskComesBack_data();
    void messageOnAFullDiskComesBack();

private:
    void startController();
    // The service again, telling clients this heartbeat period (0: none).
    void restartServiceWithHeartbeat(int seconds);

    FakePrompt m_prompt;
};

void TestMainWnd::init()
{
    QVERIFY(Begin());
    m_prompt = FakePrompt();
}

void TestMainWnd::cleanup()
{
    End();
}

void TestMainWnd::startController()
{
    StartController(&m_prompt);
    m_main->Link().SetConnectBudget(std::chrono::milliseconds(1500));
}

void TestMainWnd::restartServiceWithHeartbeat(int seconds)
{
    m_service->service.reset();
    m_service->config.clientHeartbeatSec = seconds;
    QVERIFY(m_service->Start());
}

void TestMainWnd::firstStartWithoutAccountContactsNobody()
{
    startController();
    QCOMPARE(m_main->State(), NoAccount);
    QTest::qWait(500);
    QCOMPARE(m_service->service->Notify()->Stats().connections, 0u);
    QVERIFY(!m_main->Link().IsConnecting() && !m_main->Link().IsConnected());
    QCOMPARE(m_main->GetPreferences().CallBeep, 1); // the defaults
}

void TestMainWnd::gsmCheckAtStart_data()
{
    QTest::addColumn<int>("audioType");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<bool>("told");
    QTest::newRow("gsm, decoder there") << 0 << true << false;
    QTest::newRow("gsm, no decoder") << 0 << false << true;
    QTest::newRow("other format, no decoder") << 1 << false << false;
}

void TestMainWnd::gsmCheckAtStart()
{
    QFETCH(int, audioType);
    QFETCH(bool, decodes);
    QFETCH(bool, told);
    WriteAccount("http://127.0.0.1:9");
    CRegKey gui;
    QVERIFY(gui.Create(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\dana\\Gui")));
    QVERIFY(gui.SetNumberText(QStringLiteral("AudioType"), audioType));
    CMainWnd::SetGsmCodecCheck([decodes] { return decodes; });
    startController();
    CMainWnd::SetGsmCodecCheck({});
    QCOMPARE(m_main->GetPreferences().AudioType, audioType);
    QCOMPARE(m_prompt.messages.contains(StringText(IDS_MSG_GSM_CODEC_MISSING)), told);
}

void TestMainWnd::startsToReadyAndFetchesMessages()
{
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    QCOMPARE(m_main->State(), NoInternet); // the Internet test is under way
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    QVERIFY(WaitFor([&] { return m_phone->states().contains(Ready); }));
    QCOMPARE(m_main->GetIdentity().DIDEXTID, QByteArray("1001"));
    QCOMPARE(m_service->service->Notify()->LoggedInCount(), 1);
    // GETINFO applied: the heartbeat the service announces runs.
    QVERIFY(WaitFor([&] { return m_main->IsTimerActive(CMainWnd::kHeartbeatTimer); }));
    QCOMPARE(m_main->TimerPeriod(CMainWnd::kHeartbeatTimer), m_service->config.clientHeartbeatSec * 1000);
    QCOMPARE(m_main->GetServerInfo().UserResponseTimeout, m_service->config.userResponseTimeoutSec);

    // The service's unfetched message 4 arrives as a file and an index entry.
    QVERIFY(WaitFor([&] { return m_phone->count(WM_MESSAGES_CHANGED) == 1; }, 10000));
    QVERIFY(QFileInfo(m_home->filePath(QStringLiteral("msg/dana4.wav"))).size() > 1000);
    QCOMPARE(m_main->MessageStore().Count(), 1);
    QCOMPARE(m_main->MessageStore().Messages()[0].messageId, 4);
    QCOMPARE(m_main->MessageStore().Messages()[0].callerId, QByteArray("2125550188"));
    QCOMPARE(m_main->NewItems().size(), 1);
    QVERIFY(m_main->PendingMessageIds().isEmpty());
    // The index on disk says the same.
    MManager reread;
    QByteArray pending;
    QCOMPARE(reread.Load("dana", pending), 1);
    QCOMPARE(reread.Messages()[0].date, QByteArray("12/14/2026"));

    // A new message from the service.
    const QString wav = m_service->dir.filePath(QStringLiteral("new.wav"));
    QVERIFY(test::WriteFile(wav, CAudioCodec::EncodeWav(test::Tone(1.0), CAudioCodec::Format::Gsm610)));
    QVERIFY(m_service->Ctl({"message", wav, "6175550199"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_main->MessageStore().Count() == 2; }, 10000));
    QCOMPARE(m_main->MessageStore().Messages()[1].callerId, QByteArray("6175550199"));
}

void TestMainWnd::exactTextsOfTheSession()
{
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    ScriptedPeer peer;
    ConnectTo(peer);
    QVERIFY(
        peer.WaitForText("CMD=LOGIN;DID=2125550147;EXT=101;PWD=4321;VER=" + CUtility::VersionText4() + ";"));
    QCOMPARE(m_main->TimerPeriod(CMainWnd::kReplyTimer), 15000);
    peer.Send("+DIDEXTID=77;");
    QVERIFY(peer.WaitForText("CMD=GETINFO;DIDEXTID=77;"));
    QCOMPARE(m_main->State(), Ready);
    peer.Send("+SKNHEARTBEAT=30;USERRESPONSETIMEOUT=25;PWD=;");
    QVERIFY(peer.WaitForText("CMD=GETNEWMSGLIST;DIDEXTID=77;"));
    QCOMPARE(m_main->TimerPeriod(CMainWnd::kHeartbeatTimer), 30000);
    QCOMPARE(m_main->GetIdentity().Password, QByteArray("4321")); // an empty PWD= keeps it
    peer.Send("+MSGID=;");
    QTest::qWait(50);

    peer.Send("EVENT=HB;FRM=42;");
    QVERIFY(peer.WaitForText("CMD=NTFY;EVENTNAME=ALIVE;RID=42;"));
    QCOMPARE(m_main->Pending(), PendingNtfy);
    // A positive reply now (the pending command is NTFY) changes nothing.
    peer.Send("+DIDEXTID=99;");
    QTest::qWait(50);
    QCOMPARE(m_main->GetIdentity().DIDEXTID, QByteArray("77"));

    // Two events in one read are both handled.
    peer.Send("EVENT=NEWMESSAGE;MSGID=7;EVENT=NEWMESSAGE;MSGID=9;");
    QVERIFY(WaitFor([&] { return m_main->PendingMessageIds() == "7,9"; }));
    // Ids that are none (too long, zero, a word) are ignored; one named again
    // waits once.
    for (const QByteArray& id :
         {QByteArray(3000, '9'), QByteArray("0"), QByteArray("abc"), QByteArray("7")}) {
        peer.Send("EVENT=NEWMESSAGE;MSGID=" + id + ";");
        QTest::qWait(30);
    }
    peer.Send("EVENT=NEWMESSAGE;MSGID=12;");
    QVERIFY(WaitFor([&] { return m_main->PendingMessageIds() == "7,9,12"; }));
    // An unknown event is ignored.
    peer.Send("EVENT=SHUTDOWN;");
    // A later UPDPROP without the heartbeat key restarts it with the same period.
    peer.Send("EVENT=UPDPROP;FIRSTNAME=Dana;");
    QVERIFY(WaitFor([&] { return m_main->GetIdentity().FirstName == "Dana"; }));
    QCOMPARE(m_main->TimerPeriod(CMainWnd::kHeartbeatTimer), 30000);

    // INCOMING reaches the phone with the caller and the response time.
    peer.Send("EVENT=INCOMING;SRCIP=127.0.0.1;CONFHD=5;CALLHD=6;CALLERID=6175550123;DNIS=1;FRM=88;");
    QVERIFY(WaitFor([&] { return m_phone->count(WM_INCOMING_CALL) == 1; }));
    const auto it = std::find_if(m_phone->got.begin(), m_phone->got.end(),
                                 [](const auto& m) { return m.id == WM_INCOMING_CALL; });
    QCOMPARE(it->text, QByteArray("6175550123"));
    QCOMPARE(it->lParam, 25);
    QCOMPARE(m_main->GetCallInfo().FRM, QByteArray("88"));

    // A server's message: shown; its address offered only when it is a web one.
    peer.Send("EVENT=EXCEPTION;REASONSTR=Service notice;REASONURL=file:///etc/passwd;");
    QVERIFY(WaitFor([&] { return m_prompt.messages.contains("Service notice"); }));
    peer.Send("EVENT=EXCEPTION;REASONSTR=Read more;REASONURL=https://127.0.0.1/notice;");
    QVERIFY(WaitFor([&] { return m_prompt.asked.contains("Read more"); }));
    peer.Send("EVENT=EXCEPTION;REASONSTR=;REASONURL=https://127.0.0.1/notice;"); // no text: nothing

    // The trace never holds the password.
    QFile trace(m_home->filePath(QStringLiteral("Brevant00.trk")));
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QByteArray traced = trace.readAll();
    QVERIFY(traced.contains("ParseText:+SKNHEARTBEAT=30;"));
    QVERIFY(!traced.contains("4321"));
}

void TestMainWnd::negativeLogin_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("phoneState"); // -1: none
    QTest::addColumn<bool>("sendsRm");
    QTest::addColumn<bool>("asks");
    QTest::newRow("invalid") << QByteArray("-REASON=INVALIDLOGIN;") << int(InvalidLogin) << false << false;
    QTest::newRow("expired") << QByteArray("-REASON=EXPIRED;") << int(InvalidLogin) << false << false;
    QTest::newRow("already") << QByteArray("-REASON=ALREADYCONNECTED;") << -1 << true << false;
    QTest::newRow("failed with link")
        << QByteArray("-REASON=FAILED;REASONSTR=Account on hold;REASONURL=http://127.0.0.1/help;") << -1
        << false << true;
    QTest::newRow("other") << QByteArray("-REASON=OTHER;") << -1 << false << false;
    QTest::newRow("no reason") << QByteArray("-") << -1 << false << false;
}

void TestMainWnd::negativeLogin()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, phoneState);
    QFETCH(bool, sendsRm);
    QFETCH(bool, asks);
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    ScriptedPeer peer;
    ConnectTo(peer);
    QVERIFY(WaitFor([&] { return peer.received.join().contains("CMD=LOGIN"); }));
    peer.received.clear();
    peer.Send(reply);
    QTest::qWait(200);
    QCOMPARE(m_main->State(), Ready); // as the service sees it: a later exit logs out
    QVERIFY(!m_main->IsTimerActive(CMainWnd::kReplyTimer));
    QCOMPARE(m_phone->states().contains(InvalidLogin), phoneState == InvalidLogin);
    if (sendsRm) {
        QVERIFY(peer.WaitForText("CMD=RM;DIDEXT=2125550147101;PWD=4321;"));
        peer.Send("+");
        QVERIFY(WaitFor([&] { return peer.received.join().contains("CMD=LOGIN;DID=2125550147"); }));
    } else {
        QVERIFY(!peer.received.join().contains("CMD=RM"));
    }
    QCOMPARE(m_prompt.asked.size(), asks ? 1 : 0);
    if (asks)
        QCOMPARE(m_prompt.asked[0], QByteArray("Account on hold"));
}

void TestMainWnd::bootAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("retryMs"); // 0: no new lookup planned
    QTest::newRow("no connection (999)") << "refused" << int(NoInternet) << 60000;
    QTest::newRow("not found (404)") << "404" << int(NoInternet) << 0;
    QTest::newRow("silent (0)") << "silent" << int(ServiceUnavailable) << 60000;
}

void TestMainWnd::bootAnswers()
{
    QFETCH(QString, kind);
    QFETCH(int, state);
    QFETCH(int, retryMs);
    QTcpServer silent;
    QByteArray server;
    if (kind == QLatin1String("refused")) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        server = "http://127.0.0.1:" + QByteArray::number(probe.serverPort());
        probe.close(); // nothing listens there now
    } else if (kind == QLatin1String("404")) {
        server = m_service->service->WebBaseUrl() + "/no/such/place";
    } else {
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        server = "http://127.0.0.1:" + QByteArray::number(silent.serverPort());
    }
    WriteAccount(server);
    startController();
    if (kind == QLatin1String("silent")) {
        HttpTimeouts t = m_main->Link().BootClient().Timeouts();
        t.silence = std::chrono::milliseconds(600);
        t.headerWait = std::chrono::milliseconds(100);
        t.bodyWait = std::chrono::milliseconds(100);
        m_main->Link().BootClient().SetTimeouts(t);
    }
    if (retryMs)
        QVERIFY(WaitFor([&] { return m_main->IsTimerActive(CMainWnd::kLookupRetryTimer); }, 10000));
    else
        QTest::qWait(1500); // the answer comes, and nothing is planned after it
    QCOMPARE(int(m_main->State()), state);
    QCOMPARE(m_main->TimerPeriod(CMainWnd::kLookupRetryTimer), retryMs);
    if (retryMs)
        QCOMPARE(m_phone->states().last(), LPARAM(state));
    QCOMPARE(m_service->service->Notify()->Stats().connections, 0u);
}

void TestMainWnd::silentServerIsLeftAndLoggedInAgain()
{
    m_service->config.clientHeartbeatSec = 30;
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    // Thirty-second heartbeats and three-second reply limits pass in a
    // hundredth of the time; the periods asked for stay the real ones.
    CMessageWindow::SetTimeScale(0.01);
    QVERIFY(m_service->Ctl({"fault", "silent"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_main->State() != Ready; }, 10000));
    QVERIFY(m_main->Pending() == PendingPing || m_main->Pending() == PendingLogin);
    QVERIFY(m_service->Ctl({"fault", "none"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 20000));
    QVERIFY(m_main->TimerPeriod(CMainWnd::kHeartbeatTimer) == 30000);
}

void TestMainWnd::disconnectAndRestart()
{
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    const quint64 logins = m_service->service->Notify()->Stats().logins;

    QVERIFY(m_service->Ctl({"restart"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_service->service->Notify()->Stats().logins > logins; }, 10000));
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    QVERIFY(!m_main->RestartPending());

    m_phone->got.clear();
    QVERIFY(m_service->Ctl({"disconnect"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_phone->states().contains(ServiceUnavailable); }));
    QCOMPARE(m_main->State(), ServiceUnavailable);
    QCOMPARE(m_main->Pending(), PendingLogout);
}

void TestMainWnd::closedConnectionIsLeftAtOnce()
{
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    const quint64 logins = m_service->service->Notify()->Stats().logins;
    // No heartbeat would notice for thirty seconds: the close itself does.
    QVERIFY(m_service->Ctl({"fault", "drop"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_service->service->Notify()->Stats().logins > logins; }, 5000));
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 5000));
}

void TestMainWnd::exitDuringDownloadKeepsAPlaceholder()
{
    WriteAccount(m_service->service->WebBaseUrl());
    // Stop at the first message: exit while its download runs.
    startController();
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    QVERIFY(WaitFor(
        [&] { return !m_main->PendingMessageIds().isEmpty() || m_main->MessageStore().Count() > 0; }));
    // Message 4 first; then the web server stops answering, so the next
    // download is still running when the user exits.
    const QString wav = m_service->dir.filePath(QStringLiteral("late.wav"));
    QVERIFY(test::WriteFile(wav, CAudioCodec::EncodeWav(test::Tone(1.0), CAudioCodec::Format::Gsm610)));
    QVERIFY(WaitFor([&] { return m_main->MessageStore().Count() == 1; }, 10000));
    for (QTcpServer* s : m_service->service->Web()->servers())
        s->pauseAccepting();
    bool exited = false;
    m_main->SetOnClosed([&] { exited = true; });
    QVERIFY(m_service->Ctl({"message", wav}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_main->DownloadRunning(); }));
    const QByteArray id = m_main->PendingMessageIds();
    CMessageWindow::SendMessage(m_main->Handle(), WM_EXIT);
    QVERIFY(WaitFor([&] { return exited; }, 5000));
    m_main.reset();
    for (QTcpServer* s : m_service->service->Web()->servers())
        s->resumeAccepting();
    {
        MManager index;
        QByteArray pending;
        index.Load("dana", pending);
        QCOMPARE(pending, id);
    }

    // The next start finds the id as a placeholder and asks for it with
    // RetrievingType 4.
    QFile::remove(m_home->filePath(QStringLiteral("http.trk")));
    startController();
    QVERIFY2(
        WaitFor([&] { return m_main->MessageStore().Count() == 2 && m_main->PendingMessageIds().isEmpty(); },
                15000),
        qPrintable(QStringLiteral("%1 stored, pending %2")
                       .arg(m_main->MessageStore().Count())
                       .arg(QString::fromLatin1(m_main->PendingMessageIds()))));
    QFile http(m_home->filePath(QStringLiteral("http.trk")));
    QVERIFY(http.open(QIODevice::ReadOnly));
    const QByteArray trace = http.readAll();
    QVERIFY2(trace.contains("MsgID=" + id + "&AudioType=0&RetrievingType=4"), trace.constData());
}

void TestMainWnd::downloadsRunOneAtATime()
{
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    QVERIFY(WaitFor([&] { return m_main->State() == Ready && m_main->MessageStore().Count() == 1; }, 10000));
    const QString wav = m_service->dir.filePath(QStringLiteral("two.wav"));
    QVERIFY(test::WriteFile(wav, CAudioCodec::EncodeWav(test::Tone(0.5), CAudioCodec::Format::Gsm610)));
    // Two announcements while the web server holds still: one download runs,
    // the second id waits behind it.
    for (QTcpServer* s : m_service->service->Web()->servers())
        s->pauseAccepting();
    QVERIFY(m_service->Ctl({"message", wav}).startsWith("ok"));
    QVERIFY(m_service->Ctl({"message", wav}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_main->PendingMessageIds() == "10,11"; }));
    QVERIFY(m_main->DownloadRunning());
    QFile::remove(m_home->filePath(QStringLiteral("http.trk")));
    for (QTcpServer* s : m_service->service->Web()->servers())
        s->resumeAccepting();
    QVERIFY(WaitFor([&] { return m_main->MessageStore().Count() == 3; }, 10000));
    QVERIFY(m_main->PendingMessageIds().isEmpty());
    QCOMPARE(m_main->MessageStore().Messages()[1].messageId, 10);
    QCOMPARE(m_main->MessageStore().Messages()[2].messageId, 11);
    QVERIFY(QFile::exists(m_home->filePath(QStringLiteral("msg/dana11.wav"))));
    // The second is asked for as "the next after a download".
    QFile http(m_home->filePath(QStringLiteral("http.trk")));
    QVERIFY(http.open(QIODevice::ReadOnly));
    QVERIFY(http.readAll().contains("MsgID=11&AudioType=0&RetrievingType=1"));
}

void TestMainWnd::heartbeatShorterThanTheReplyTime_data()
{
    QTest::addColumn<int>("heartbeat");
    QTest::newRow("1 s") << 1;
    QTest::newRow("2 s") << 2;
}

void TestMainWnd::heartbeatShorterThanTheReplyTime()
{
    QFETCH(int, heartbeat);
    restartServiceWithHeartbeat(heartbeat);
    // Every timer runs ten times faster, the heartbeat and the reply
    // deadline alike.
    CMessageWindow::SetTimeScale(0.1);
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    QVERIFY(
        WaitFor([&] { return m_main->TimerPeriod(CMainWnd::kHeartbeatTimer) == heartbeat * 1000; }, 10000));
    const quint64 logins = m_service->service->Notify()->Stats().logins;
    QVERIFY(m_service->Ctl({"fault", "silent"}).startsWith("ok"));
    // Once a PING is unanswered its deadline only runs down, whatever PINGs
    // follow it; when it is reached the session starts over.
    int last = -1;
    int longest = 0;
    bool movedLater = false;
    QVERIFY(WaitFor(
        [&] {
            if (!m_main->IsTimerActive(CMainWnd::kReplyTimer)) {
                last = -1;
            } else {
                const int left = m_main->TimerRemaining(CMainWnd::kReplyTimer);
                longest = std::max(longest, left);
                movedLater |= last >= 0 && left > last;
                last = left;
            }
            return m_main->State() != Ready;
        },
        20000));
    QVERIFY(!movedLater);
    QVERIFY(longest <= CMainWnd::kShortReplyMs); // a PING allows three seconds
    QCOMPARE(m_main->Pending(), PendingPing);
    QVERIFY(m_main->IsTimerActive(CMainWnd::kReconnectTimer));
    QVERIFY(m_service->Ctl({"fault", "none"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_service->service->Notify()->Stats().logins > logins; }, 20000));
}

void TestMainWnd::resetConnectionIsLeftWithoutHeartbeat()
{
    restartServiceWithHeartbeat(0);
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    QVERIFY(WaitFor([&] { return m_main->Pending() == PendingGetNewMsgList; }, 10000));
    QVERIFY(!m_main->IsTimerActive(CMainWnd::kHeartbeatTimer));
    const quint64 logins = m_service->service->Notify()->Stats().logins;
    // The service aborts with RST: the receive fails rather than reading
    // the end of the stream, and nothing else would ever notice.
    QVERIFY(m_service->Ctl({"fault", "reset"}).startsWith("ok: reset 1"));
    QVERIFY(WaitFor([&] { return m_main->State() != Ready; }, 5000));
    QVERIFY(WaitFor([&] { return m_service->service->Notify()->Stats().logins > logins; }, 10000));
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 5000));
}

void TestMainWnd::closeAfterDisconnectComesBack()
{
    restartServiceWithHeartbeat(0);
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    const quint64 logins = m_service->service->Notify()->Stats().logins;
    QVERIFY(m_service->Ctl({"fault", "close-after-disconnect"}).startsWith("ok"));
    m_phone->got.clear();
    QVERIFY(m_service->Ctl({"disconnect"}).contains("the connection is closed"));
    QVERIFY(WaitFor([&] { return m_phone->states().contains(ServiceUnavailable); }));
    // The close that follows starts the session again after the wait.
    QVERIFY(WaitFor([&] { return m_service->service->Notify()->Stats().logins > logins; }, 10000));
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 5000));
}

namespace {

// A web server that holds the first boot request until told, and answers
// the ones after it at once.
class HeldBootServer {
public:
    explicit HeldBootServer(const QByteArray& body) : m_body(body)
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            sockets << s;
            QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                requests[s] += s->readAll();
                if (sockets.indexOf(s) > 0 && requests[s].contains("\n\n"))
                    Answer(s);
            });
        });
    }
    QByteArray Url() const { return "http://127.0.0.1:" + QByteArray::number(server.serverPort()); }
    bool FirstArrived() const { return !sockets.isEmpty() && requests.value(sockets[0]).contains("\n\n"); }
    // Written and closed at once, without the event loop.
    void Answer(QTcpSocket* s)
    {
        s->write("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(m_body.size()) + "\r\n\r\n" +
                 m_body);
        s->flush();
        s->disconnectFromHost();
    }
    QTcpServer server;
    QList<QTcpSocket*> sockets;
    QHash<QTcpSocket*, QByteArray> requests;

private:
    QByteArray m_body;
};

} // namespace

void TestMainWnd::staleBootCompletionIsIgnored()
{
    HeldBootServer web("SKNAddr=127.0.0.1\tSKNPort=" + QByteArray::number(m_service->service->NotifyPort()));
    WriteAccount(web.Url());
    startController();
    QVERIFY(WaitFor([&] { return web.FirstArrived(); }));
    // A second boot is asked for while the first is held; the first then
    // completes before the controller has seen the request for the second,
    // so its completion is handled after the second has started.
    CMessageWindow::PostMessage(m_main->Handle(), WM_STATE_TRANSITION, 0,
                                static_cast<LPARAM>(SessionStep::Boot));
    web.Answer(web.sockets[0]);
    QVERIFY(m_main->Link().BootClient().WaitForIdle(5000));
    // The second boot's own answer leads on to the login.
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    QCOMPARE(web.sockets.size(), 2);
    QVERIFY(m_main->TimerPeriod(CMainWnd::kLookupRetryTimer) != CMainWnd::kNoServerRetryMs);
    QVERIFY(!m_phone->states().contains(ServiceUnavailable));
}

void TestMainWnd::unsendablePasswordIsARefusedLogin()
{
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    m_main->GetIdentity().Password = "43;21";
    CMessageWindow::SetTimeScale(0.01);
    QVERIFY(WaitFor([&] { return m_phone->states().contains(InvalidLogin); }, 10000));
    // Well past the login's fifteen seconds: no time-out, no new attempt.
    QTest::qWait(500);
    QCOMPARE(m_phone->states().count(InvalidLogin), 1);
    QCOMPARE(m_phone->states().last(), LPARAM(InvalidLogin));
    QCOMPARE(m_service->service->Notify()->Stats().logins, 0u);
    QCOMPARE(m_service->service->Notify()->Stats().connections, 1u);
    QVERIFY(!m_main->IsTimerActive(CMainWnd::kReplyTimer));
    QVERIFY(!m_main->IsTimerActive(CMainWnd::kReconnectTimer));
    QCOMPARE(m_main->State(), Ready); // as after a refused login: exit still logs out
}

void TestMainWnd::hugePeriodsStartBoundedTimers_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("heartbeatMs");  // 0: no heartbeat
    QTest::addColumn<int>("responseTime"); // as the phone window is given it
    QTest::newRow("2^31 s") << "2147483648" << 86400000 << INT_MAX;
    QTest::newRow("2^31 - 1 s") << "2147483647" << 86400000 << INT_MAX;
    QTest::newRow("far beyond") << "99999999999999999999" << 86400000 << INT_MAX;
    QTest::newRow("a day and one") << "86401" << 86400000 << 86401;
    QTest::newRow("ordinary") << "25" << 25000 << 25;
    QTest::newRow("off") << "0" << 0 << 0;
}

void TestMainWnd::hugePeriodsStartBoundedTimers()
{
    QFETCH(QString, value);
    QFETCH(int, heartbeatMs);
    QFETCH(int, responseTime);
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    QVERIFY(WaitFor([&] { return m_main->IsTimerActive(CMainWnd::kHeartbeatTimer); }));
    QVERIFY(m_service->Ctl({"updprop", "SKNHEARTBEAT=" + value, "USERRESPONSETIMEOUT=" + value})
                .startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_main->GetServerInfo().UserResponseTimeout == responseTime; }));
    QCOMPARE(m_main->IsTimerActive(CMainWnd::kHeartbeatTimer), heartbeatMs != 0);
    QCOMPARE(m_main->TimerPeriod(CMainWnd::kHeartbeatTimer), heartbeatMs);
    QVERIFY(m_service->Ctl({"incoming", "6175550123"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_phone->count(WM_INCOMING_CALL) == 1; }));
    const LPARAM given = m_phone->of(WM_INCOMING_CALL)[0].lParam;
    QCOMPARE(given, LPARAM(responseTime));
    // What the phone window's count-down makes of it: a period a timer holds.
    const int ring = ResponseTimePeriodMs(given);
    QVERIFY(ring >= 1000 && ring <= 3600000);
}

void TestMainWnd::reconnectWaitsGrowAndReset()
{
    restartServiceWithHeartbeat(0);
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    m_main->ReconnectWait().Seed(20261215);
    m_main->Link().SetConnectBudget(std::chrono::milliseconds(200));
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    CMessageWindow::SetTimeScale(0.1);

    // Each wait as it starts (the period asked for, not the time it took).
    QList<int> waits;
    bool wasActive = false;
    auto watch = [&] {
        const bool active = m_main->IsTimerActive(CMainWnd::kReconnectTimer);
        if (active && !wasActive)
            waits << m_main->TimerPeriod(CMainWnd::kReconnectTimer);
        wasActive = active;
    };
    // The service goes away: the first wait, then each refused connect
    // (a failure to get back in) doubles the range.
    QVERIFY(m_service->Ctl({"fault", "refuse"}).startsWith("ok"));
    QVERIFY(m_service->Ctl({"fault", "drop"}).startsWith("ok"));
    QVERIFY(WaitFor(
        [&] {
            watch();
            return waits.size() >= 4;
        },
        30000));
    const QList<QPair<int, int>> ranges = {{500, 1000}, {1000, 2000}, {2000, 4000}, {4000, 8000}};
    for (int i = 0; i < ranges.size(); ++i) {
        QVERIFY2(waits[i] >= ranges[i].first && waits[i] <= ranges[i].second,
                 qPrintable(QStringLiteral("wait %1: %2 ms").arg(i).arg(waits[i])));
    }
    // Back in: a good login resets it; the next loss waits a first wait.
    QVERIFY(m_service->Ctl({"fault", "none"}).startsWith("ok"));
    QVERIFY(WaitFor(
        [&] {
            watch();
            return m_main->State() == Ready;
        },
        30000));
    QCOMPARE(m_main->ReconnectWait().Attempts(), 0);
    waits.clear();
    wasActive = false;
    QVERIFY(m_service->Ctl({"fault", "drop"}).startsWith("ok"));
    QVERIFY(WaitFor(
        [&] {
            watch();
            return !waits.isEmpty();
        },
        10000));
    QVERIFY(waits[0] >= 500 && waits[0] <= 1000);
}

void TestMainWnd::userRestartSkipsTheWait()
{
    restartServiceWithHeartbeat(0);
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    QVERIFY(m_service->Ctl({"restart"}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_main->IsTimerActive(CMainWnd::kReconnectTimer); }));
    QVERIFY(m_main->ReconnectWait().Attempts() == 1);
    // The user restarts from the menu: no wait, and the count starts afresh.
    const quint64 logins = m_service->service->Notify()->Stats().logins;
    m_main->RestartSession();
    QVERIFY(!m_main->IsTimerActive(CMainWnd::kReconnectTimer));
    QCOMPARE(m_main->ReconnectWait().Attempts(), 0);
    QVERIFY(WaitFor([&] { return m_service->service->Notify()->Stats().logins > logins; }, 10000));
}

void TestMainWnd::makeCallRightAfterLoginGetsItsOwnReply()
{
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    // CALL pressed the instant the login is answered: GETINFO goes out
    // first, MAKECALL right behind it, and their replies come in that order.
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    CMessageWindow::PostText(m_main->Handle(), WM_MAKE_CALL, "2125550100");
    QVERIFY(WaitFor([&] { return m_service->service->Notify()->Answers().contains("MAKECALL 2125550100"); }));
    QVERIFY(
        WaitFor([&] { return m_main->Outstanding().isEmpty() && !m_main->Gatekeeper().isEmpty(); }, 10000));
    QCOMPARE(m_main->Gatekeeper(), QByteArray("127.0.0.1"));
    QVERIFY(!m_main->IsTimerActive(CMainWnd::kReplyTimer));
    // GETINFO's reply was read as GETINFO's: its values applied and the
    // message list asked for, which brings message 4.
    QCOMPARE(m_main->GetIdentity().FirstName, QByteArray("Dana"));
    QCOMPARE(m_main->TimerPeriod(CMainWnd::kHeartbeatTimer), m_service->config.clientHeartbeatSec * 1000);
    QVERIFY(WaitFor([&] { return m_main->MessageStore().Count() == 1; }, 10000));
    QCOMPARE(m_main->MessageStore().Messages()[0].messageId, 4);
    QCOMPARE(m_main->State(), Ready);
}

void TestMainWnd::noisyServerLosesNoMessage_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("garbage texts") << "garbage";
    QTest::newRow("hostile lengths") << "hostile";
}

void TestMainWnd::noisyServerLosesNoMessage()
{
    QFETCH(QString, fault);
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    CMessageWindow::SetTimeScale(0.05);
    QVERIFY(WaitFor([&] { return m_main->State() == Ready && m_main->MessageStore().Count() == 1; }, 10000));
    const QString wav = m_service->dir.filePath(QStringLiteral("noise.wav"));
    QVERIFY(test::WriteFile(wav, CAudioCodec::EncodeWav(test::Tone(1.0), CAudioCodec::Format::Gsm610)));
    QVERIFY(m_service->Ctl({"fault", fault}).startsWith("ok"));
    // A login through the noise, then messages arrive amid it; a hostile
    // service counts each as fetched whatever length it lied about.
    m_service->Ctl({"fault", "drop"});
    for (int i = 0; i < 5; ++i) {
        QVERIFY(WaitFor([&] { return m_main->State() == Ready && m_main->Outstanding().isEmpty(); }, 20000));
        const QString sent = m_service->Ctl({"message", wav, "--account", "1001"});
        QVERIFY2(sent.startsWith("ok"), qPrintable(sent));
        QTest::qWait(300);
    }
    // Back to a clean service: everything comes in once, whole.
    m_service->Ctl({"fault", "none"});
    m_service->Ctl({"fault", "drop"});
    QVERIFY(WaitFor(
        [&] { return m_main->MessageStore().Count() == 6 && m_main->PendingMessageIds().isEmpty(); }, 20000));
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
    std::set<int> ids;
    for (const VoiceMessage& m : m_main->MessageStore().Messages()) {
        QVERIFY(ids.insert(m.messageId).second);
        QFile f(m_home->filePath(QStringLiteral("msg/") + QString::fromLatin1(m.fileName)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(MManager::HoldsWholeAudio("Message=" + f.readAll()), m.fileName.constData());
    }
    // Nothing of the noise reached the account: no thousand-digit id waits,
    // and the name is the account's own again after the clean login.
    QCOMPARE(m_main->GetIdentity().FirstName, QByteArray("Dana"));
    // Long texts are traced by their head only.
    QFile trace(m_main->Util().TraceFilePath());
    QVERIFY(trace.open(QIODevice::ReadOnly));
    qsizetype longest = 0;
    for (const QByteArray& line : trace.readAll().split('\n'))
        if (line.startsWith("ParseText:"))
            longest = std::max(longest, line.size());
    QVERIFY2(longest <= 10 + CMainWnd::kTraceTextMax + 30, QByteArray::number(longest).constData());
}

// A message whose audio cannot be stored is never indexed without it; the
// person is told once, and the message arrives once there is room: without
// a restart, and after one.
void TestMainWnd::messageOnAFullDiskComesBack_data()
{
    QTest::addColumn<QString>("how");  // what fails
    QTest::addColumn<bool>("restart"); // room is made while the program is closed
    QTest::addColumn<int>("told");     // the text the person sees
    QTest::newRow("audio, room made") << "audio" << false << int(IDS_MSG_DISK_FULL);
    QTest::newRow("audio, room made, restart") << "audio" << true << int(IDS_MSG_DISK_FULL);
    QTest::newRow("audio and index, room made") << "all" << false << int(IDS_MSG_INDEX_NOT_SAVED);
    QTest::newRow("full tmpfs, room made") << "tmpfs" << false << int(IDS_MSG_DISK_FULL);
    QTest::newRow("full tmpfs, room made, restart") << "tmpfs" << true << int(IDS_MSG_DISK_FULL);
}

void TestMainWnd::messageOnAFullDiskComesBack()
{
    QFETCH(QString, how);
    QFETCH(bool, restart);
    QFETCH(int, told);
    const QString msg = m_home->filePath(QStringLiteral("msg"));
    bool mounted = false;
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {msg});
    });
    if (how == "tmpfs") {
        QVERIFY(QDir().mkpath(msg));
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=1m", "tmpfs", msg}) != 0)
            QSKIP("a tmpfs cannot be mounted here (not root)");
        mounted = true;
        // Full but for two pages: room for the index and its new copy, none
        // for the audio.
        QFile filler(msg + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) {
        }
        filler.close();
        QVERIFY(filler.resize(filler.size() - 8192));
    }
    WriteAccount(m_service->service->WebBaseUrl());
    std::atomic<bool> room{false};
    auto failing = [&](MManager& store) {
        store.SetFileWriter([&, how](const QString& path, const QByteArray& bytes) {
            if (!room && (how == "all" || path.endsWith(".wav")))
                return ENOSPC;
            return WriteFileAtomically(path, bytes) ? 0 : EIO;
        });
    };
    startController();
    m_main->SetStoreRetryPeriod(200);
    if (how != "tmpfs")
        failing(m_main->MessageStore());

    // The service's message 4 is fetched (the service counts it as fetched)
    // but cannot be stored.
    QVERIFY(WaitFor([&] { return m_main->MessageStore().Unstored() == QList<int32_t>{4}; }, 10000));
    QCOMPARE(m_main->MessageStore().Count(), 0);
    QVERIFY(!QFile::exists(msg + QStringLiteral("/dana4.wav")));
    QCOMPARE(m_prompt.messages.size(), 1);
    const QByteArray where = QFile::encodeName(QDir::cleanPath(QFileInfo(msg).absoluteFilePath()));
    QCOMPARE(m_prompt.messages[0], FormatText(StringText(told), where.constData()));
    if (how != "all") {
        // The index holds it as a placeholder.
        MManager index;
        QByteArray pending;
        QCOMPARE(index.Load("dana", pending), 1);
        QCOMPARE(pending, QByteArray("4"));
    }
    // Tried again while there is still no room: not told again.
    QTest::qWait(600);
    QCOMPARE(m_prompt.messages.size(), 1);
    QCOMPARE(m_main->MessageStore().Count(), 0);

    if (restart) {
        bool exited = false;
        m_main->SetOnClosed([&] { exited = true; });
        CMessageWindow::SendMessage(m_main->Handle(), WM_EXIT);
        QVERIFY(WaitFor([&] { return exited; }, 5000));
        m_main.reset();
    }
    room = true;
    if (mounted)
        QVERIFY(QFile::remove(msg + QStringLiteral("/filler")));
    if (restart) {
        QFile::remove(m_home->filePath(QStringLiteral("http.trk")));
        startController();
    }
    QVERIFY2(WaitFor([&] { return m_main->MessageStore().Count() == 1; }, 15000),
             qPrintable(QString::fromLatin1(m_main->PendingMessageIds())));
    QCOMPARE(m_main->MessageStore().Messages()[0].messageId, 4);
    QVERIFY(QFileInfo(msg + QStringLiteral("/dana4.wav")).size() > 1000);
    QVERIFY(m_main->MessageStore().Unstored().isEmpty());
    QCOMPARE(m_prompt.messages.size(), 1);
    if (restart) {
        QFile http(m_home->filePath(QStringLiteral("http.trk")));
        QVERIFY(http.open(QIODevice::ReadOnly));
        QVERIFY(http.readAll().contains("MsgID=4&AudioType=0&RetrievingType=4"));
    }
    // Stored for good: the index no longer asks for it.
    m_main->MessageStore().Save();
    MManager index;
    QByteArray pending;
    QCOMPARE(index.Load("dana", pending), 1);
    QVERIFY(pending.isEmpty());
    m_main.reset();
}

QTEST_GUILESS_MAIN(TestMainWnd)
#include "tst_mainwnd.moc"
