// The message actions the phone window asks of the controller (delete,
// delete all, mark read, forward): through the controller against the
// reference service, and the part alone on a stand-in controller.

#include "FakePrompt.h"
#include "TestEnv.h"
#include "platform/UserMessages.h"
#include "service/ServiceFixture.h"
#include "service/WebServer.h"
#include "session/MainWnd.h"
#include "session/MessageActions.h"
#include "session/SessionDoubles.h"
#include "session/SessionFixture.h"
#include "session/StandInHost.h"

#include <QDir>
#include <QtTest>

using namespace zelto;
using test::FakePrompt;
using test::StandInHost;
using test::WaitFor;

class TestMessageActions : public QObject, public test::SessionFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void forwardsRunOneAfterAnother();
    void deleteAndMarkRead();
    void deleteAllKeepsWhatCameAfterTheSeen_data();
    void deleteAllKeepsWhatCameAfterTheSeen();
    void forwardQueueHoldsOnlyTheNewest();

private:
    void startController();
    // The part alone, on a store in the home holding messages 1, 2 and 3.
    void startAlone();

    FakePrompt m_prompt;
    std::unique_ptr<StandInHost> m_host;
    // Holds a reference to the host, so it is declared after it and also reset first in cleanup().
    std::unique_ptr<CMessageActions> m_actions;
};

void TestMessageActions::init()
{
    QVERIFY(Begin());
    m_prompt = FakePrompt();
}

void TestMessageActions::cleanup()
{
    m_actions.reset();
    m_host.reset();
    End();
}

void TestMessageActions::startController()
{
    StartController(&m_prompt);
    m_main->Link().SetConnectBudget(std::chrono::milliseconds(1500));
}

void TestMessageActions::startAlone()
{
    // The message folder is found relative to the current directory. Moving into the home puts the
    // files where the tests look for them, under msg/.
    QDir::setCurrent(m_home->path());
    m_host = std::make_unique<StandInHost>(m_prompt);
    m_host->identity.DIDEXTID = "77";
    m_host->identity.Password = "4321";
    QByteArray pending;
    m_host->store.Reload("dana", pending);
    for (int id : {1, 2, 3}) {
        VoiceMessage message;
        message.messageId = id;
        message.fileName = "dana" + QByteArray::number(id) + ".wav";
        message.callerId = "2125550100";
        // Opening for writing creates an empty file, which is enough: the tests only ask whether
        // it still exists after a deletion.
        QFile audio(QDir(MManager::MessageFolder()).filePath(QString::fromLatin1(message.fileName)));
        QVERIFY(QDir().mkpath(MManager::MessageFolder()) && audio.open(QIODevice::WriteOnly));
        m_host->store.Add(message);
    }
    QCOMPARE(m_host->store.Count(), 3);
    m_actions = std::make_unique<CMessageActions>(*m_host);
}

void TestMessageActions::forwardsRunOneAfterAnother()
{
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    // Both conditions are needed: the forwards below name message 4, which must have been fetched
    // from the service first.
    QVERIFY(WaitFor([&] { return m_main->State() == Ready && m_main->MessageStore().Count() == 1; }, 10000));
    const QByteArray first = "ADDRESSES=ann@example.com;OPTTEXT=Hi & welcome;CCOPY=0;MSGID=4;";
    const QByteArray second = "ADDRESSES=bob@example.com;OPTTEXT=;CCOPY=1;MSGID=4;";
    CMessageWindow::PostText(m_main->Handle(), WM_FORWARD_MESSAGE, first, 0, first.size());
    CMessageWindow::PostText(m_main->Handle(), WM_FORWARD_MESSAGE, second, 0, second.size());
    // The two are posted back to back, so the second arrives while the first may still be running.
    // Two results show that it was kept waiting and not lost.
    QVERIFY(WaitFor([&] { return m_phone->count(WM_FORWARD_RESULT) == 2; }, 10000));
    const auto& forwards = m_service->service->Web()->Forwards();
    QCOMPARE(forwards.size(), 2);
    QCOMPARE(forwards[0].to, QByteArray("ann@example.com"));
    QCOMPARE(forwards[0].text, QByteArray("Hi & welcome")); // the "&" did not split the request
    QCOMPARE(forwards[0].copy, QByteArray("0"));
    QCOMPARE(forwards[1].to, QByteArray("bob@example.com"));
    // Each result must carry the service's own words, not an empty text or the fixed one used for
    // a failed forward.
    for (const auto& m : m_phone->got)
        if (m.id == WM_FORWARD_RESULT)
            QVERIFY2(!m.text.isEmpty() && m.text != "404, Unexpected error", m.text.constData());
}

void TestMessageActions::deleteAndMarkRead()
{
    WriteAccount(m_service->service->WebBaseUrl());
    startController();
    QVERIFY(WaitFor([&] { return m_main->MessageStore().Count() == 1; }, 10000));
    const int id = m_main->MessageStore().Messages()[0].messageId;
    // An id the store does not hold marks and deletes nothing, whatever
    // the position says.
    CMessageWindow::PostMessage(m_main->Handle(), WM_MARK_READ, id + 1, 0);
    CMessageWindow::PostMessage(m_main->Handle(), WM_DELETE_MESSAGE, id + 1, 0);
    CMessageWindow::PostMessage(m_main->Handle(), WM_MARK_READ, id, 5); // position stale: found by id
    // The valid request was posted last, so once its mark shows, the two with the unknown id have
    // had their turn. That gives the count check below its meaning.
    QVERIFY(WaitFor([&] { return m_main->MessageStore().Messages()[0].read == 1; }));
    QCOMPARE(m_main->MessageStore().Count(), 1);
    // Here wParam is the newest id the user saw and lParam the number of messages seen, so the one
    // message and its audio file go.
    CMessageWindow::PostMessage(m_main->Handle(), WM_DELETE_ALL_MESSAGES, id, 1);
    QVERIFY(WaitFor([&] { return m_main->MessageStore().Count() == 0; }));
    QVERIFY(!QFile::exists(m_home->filePath(QStringLiteral("msg/dana4.wav"))));
}

void TestMessageActions::deleteAllKeepsWhatCameAfterTheSeen_data()
{
    QTest::addColumn<int>("newestSeen");
    QTest::addColumn<int>("seenCount");
    QTest::addColumn<QList<int>>("left");
    // The store holds 1, 2 and 3. With newest 2 and count 3, the count points at message 3, whose
    // id does not match; the search by id finds 2, so 1 and 2 go and 3 stays. Id 9 is not held, so
    // nothing goes.
    QTest::newRow("all seen") << 3 << 3 << QList<int>{};
    QTest::newRow("one came after") << 2 << 2 << QList<int>{3};
    QTest::newRow("count stale: found by id") << 2 << 3 << QList<int>{3};
    QTest::newRow("the seen one is gone") << 9 << 3 << QList<int>{1, 2, 3};
}

// "Delete all" deletes what the user saw when saying yes: a message fetched
// after that stays, and one that went meanwhile takes nothing with it.
void TestMessageActions::deleteAllKeepsWhatCameAfterTheSeen()
{
    QFETCH(int, newestSeen);
    QFETCH(int, seenCount);
    QFETCH(QList<int>, left);
    startAlone();
    // A failed check in startAlone() leaves only that helper, not the test. An empty pointer here
    // tells that the setup did not finish.
    QVERIFY(m_actions);
    m_actions->OnMessage({WM_DELETE_ALL_MESSAGES, static_cast<WPARAM>(newestSeen), seenCount, {}, false});
    QList<int> ids;
    for (const VoiceMessage& m : m_host->store.Messages())
        ids << m.messageId;
    QCOMPARE(ids, left);
    // The file must share the fate of its entry: deleted with it, and left alone when the entry
    // stays.
    for (int id : {1, 2, 3})
        QCOMPARE(QFile::exists(m_home->filePath(QStringLiteral("msg/dana%1.wav").arg(id))),
                 left.contains(id));
}

// One forward runs at a time; of those asked for meanwhile only the newest
// waits, and goes once the running one has its answer. A failed one is told
// as failed, and an answer when none runs is dropped.
void TestMessageActions::forwardQueueHoldsOnlyTheNewest()
{
    startAlone();
    QVERIFY(m_actions);
    auto forward = [&](const QByteArray& text) {
        m_actions->OnMessage({WM_FORWARD_MESSAGE, 0, static_cast<LPARAM>(text.size()), text, true});
    };
    // The first forward starts at once. The second waits, and the third takes its place, so bob's
    // is never sent.
    forward("ADDRESSES=ann@example.com;MSGID=1;");
    forward("ADDRESSES=bob@example.com;MSGID=2;");
    forward("ADDRESSES=cy@example.com;MSGID=3;");
    QCOMPARE(m_host->started.size(), 1);
    QVERIFY(m_actions->ForwardRunning());
    QVERIFY(m_host->started[0]->url->query.contains("ann"));

    // The text for the phone is what stands between "Message=" and the tab.
    m_host->started[0]->body = "Message=Sent to ann@example.com\t";
    m_actions->OnRequestComplete(kForwardRequest, 200);
    QVERIFY(!m_actions->ForwardRunning());
    QCOMPARE(m_host->toPhone.size(), 1);
    QCOMPARE(m_host->toPhone[0].id, uint32_t(WM_FORWARD_RESULT));
    QCOMPARE(m_host->toPhone[0].text, QByteArray("Sent to ann@example.com"));
    const auto again = m_host->ToController(WM_FORWARD_MESSAGE);
    QCOMPARE(again.size(), 1);
    QCOMPARE(again[0].text, QByteArray("ADDRESSES=cy@example.com;MSGID=3;"));

    forward(again[0].text);
    QCOMPARE(m_host->started.size(), 2);
    // Status 500 still gives the fixed text beginning with 404: it is a set message, not the
    // status received.
    m_actions->OnRequestComplete(kForwardRequest, 500);
    QCOMPARE(m_actions->ForwardResult(), QByteArray("404, Unexpected error"));
    QCOMPARE(m_host->toPhone.last().text, QByteArray("404, Unexpected error"));
    // Still the one post from before: with nothing waiting, the end of a forward posts no further
    // one.
    QCOMPARE(m_host->ToController(WM_FORWARD_MESSAGE).size(), 1);

    m_actions->OnRequestComplete(kForwardRequest, 200);
    QCOMPARE(m_host->toPhone.size(), 2);
}

QTEST_GUILESS_MAIN(TestMessageActions)
#include "tst_messageactions.moc"
