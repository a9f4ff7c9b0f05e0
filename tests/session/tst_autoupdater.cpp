// The automatic update's part alone, on a stand-in controller: which
// announcements it takes up after a download, and the steps of the
// hand-over for each way the new program's start can end. The update end to
// end (packages, the swap, a real new program) is tests/update.

#include "FakePrompt.h"
#include "TestEnv.h"
#include "base/UserPrompt.h"
#include "platform/HandOver.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "session/AutoUpdater.h"
#include "session/StandInHost.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zelto;
using test::FakePrompt;
using test::StandInHost;

namespace {

WindowMessage AutoUpdate(LPARAM step)
{
    return {WM_AUTO_UPDATE, 0, step, {}, false};
}

} // namespace

class TestAutoUpdater : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void announcementDuringADownload_data();
    void announcementDuringADownload();
    void handOver_data();
    void handOver();

private:
    FakePrompt m_prompt;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StandInHost> m_host;
    std::unique_ptr<CAutoUpdater> m_updater;
};

void TestAutoUpdater::init()
{
    m_prompt = FakePrompt();
    m_prompt.upgrade = true;
    m_dir = std::make_unique<QTemporaryDir>();
    const QString program = m_dir->filePath(QStringLiteral("zelto"));
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("#!/bin/sh\n") > 0);
    file.close();
    m_host = std::make_unique<StandInHost>(m_prompt);
    m_host->newVersionUrl = "http://127.0.0.1:9/one.cab";
    m_updater = std::make_unique<CAutoUpdater>(*m_host);
    m_updater->SetProgramPath(program);
}

void TestAutoUpdater::cleanup()
{
    m_updater.reset();
    m_host.reset();
    m_dir.reset();
}

void TestAutoUpdater::announcementDuringADownload_data()
{
    QTest::addColumn<QByteArray>("meanwhile");
    QTest::addColumn<int>("takenUp");
    QTest::newRow("the same package") << QByteArray("http://127.0.0.1:9/one.cab") << 0;
    QTest::newRow("another package") << QByteArray("http://127.0.0.1:9/two.cab") << 1;
}

// An announcement while the package is on its way asks nothing then; once
// the download is over, only another package is taken up again.
void TestAutoUpdater::announcementDuringADownload()
{
    QFETCH(QByteArray, meanwhile);
    QFETCH(int, takenUp);
    m_updater->OnMessage(AutoUpdate(0));
    QCOMPARE(m_prompt.upgradeAsked, 1);
    QCOMPARE(m_host->started.size(), 1);
    QVERIFY(m_updater->UpdateRunning());

    m_host->newVersionUrl = meanwhile;
    m_updater->OnMessage(AutoUpdate(0));
    QCOMPARE(m_prompt.upgradeAsked, 1);
    QCOMPARE(m_host->started.size(), 1);
    QVERIFY(m_host->ToController(WM_AUTO_UPDATE).isEmpty());

    m_updater->OnRequestComplete(kUpdateRequest, 404);
    QVERIFY(!m_updater->UpdateRunning());
    QCOMPARE(m_prompt.messages, QByteArrayList{LoadString(IDS_MSG_UPDATE_FAILED)});
    QCOMPARE(m_host->ToController(WM_AUTO_UPDATE).size(), takenUp);
}

void TestAutoUpdater::handOver_data()
{
    QTest::addColumn<bool>("starts");
    QTest::addColumn<int>("end"); // 0: nothing more, 3: the word, 121: the wait ends
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<bool>("toldNotStarted");
    const QByteArrayList back{"leave", "back with the engine"};
    QTest::newRow("does not start") << false << 0 << back << true;
    QTest::newRow("gives its word") << true << 3 << QByteArrayList{"leave", "close"} << false;
    QTest::newRow("no word in time") << true << int(CAutoUpdater::kHandOverTimer) << back << true;
}

// The new program starts only once the phone is idle; the controller is
// left for it, and either closes on its word or comes back (with the call
// engine it had) when there is none.
void TestAutoUpdater::handOver()
{
    QFETCH(bool, starts);
    QFETCH(int, end);
    QFETCH(QByteArrayList, steps);
    QFETCH(bool, toldNotStarted);
    bool idle = false;
    QStringList arguments;
    m_updater->SetIdleCheck([&] { return idle; });
    m_updater->SetProgramStarter([&](const QString&, const QStringList& args) {
        arguments = args;
        return starts;
    });
    m_host->engineRunning = true;

    m_updater->OnMessage(AutoUpdate(1));
    QVERIFY(m_host->timers.contains(CAutoUpdater::kUpdateIdleTimer));
    QVERIFY(m_host->steps.isEmpty());
    QVERIFY(!m_updater->HandOverPending());

    idle = true;
    m_updater->OnTimer(CAutoUpdater::kUpdateIdleTimer);
    QVERIFY(!m_host->timers.contains(CAutoUpdater::kUpdateIdleTimer));
    QCOMPARE(arguments.size(), 1);
    QVERIFY(arguments[0].startsWith(QLatin1String(CHandOver::kFlag)));
    QCOMPARE(m_updater->HandOverPending(), starts);
    QCOMPARE(m_host->timers.contains(CAutoUpdater::kHandOverTimer), starts);

    if (end == 3)
        m_updater->OnMessage(AutoUpdate(3));
    else if (end != 0)
        m_updater->OnTimer(end);
    QCOMPARE(m_host->steps, steps);
    QVERIFY(!m_updater->HandOverPending());
    QVERIFY(!m_host->timers.contains(CAutoUpdater::kHandOverTimer));
    QCOMPARE(m_prompt.messages.contains(LoadString(IDS_MSG_UPDATE_NOT_STARTED)), toldNotStarted);
}

QTEST_GUILESS_MAIN(TestAutoUpdater)
#include "tst_autoupdater.moc"
