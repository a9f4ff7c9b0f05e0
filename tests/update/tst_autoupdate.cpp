// The automatic update end to end: the reference service announces a
// package and serves it over loopback; the controller asks, downloads,
// expands, checks and swaps a copy of a program in a folder of its own,
// and starts it.

#include "TestEnv.h"
#include "base/Utility.h"
#include "platform/HandOver.h"
#include "platform/ProgramSwap.h"
#include "platform/Registry.h"
#include "platform/SingleInstance.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "service/NotificationServer.h"
#include "service/ServiceFixture.h"
#include "session/AutoUpdater.h"
#include "session/MainWnd.h"
#include "session/SessionDoubles.h"
#include "session/SessionFixture.h"
#include "update/UpdateFixtures.h"

#include <QProcess>
#include <QtTest>

using namespace zelto;
using test::WaitFor;

namespace {

// Message boxes kept; the upgrade prompt answers as told. With `openUntil`
// each box runs its own event loop until it says so, as a modal box does;
// a box opened inside another's loop is counted and closed at once.
class UpgradePrompt : public IUserPrompt {
public:
    QByteArrayList shown;
    int asked = 0;
    bool upgrade = true;
    std::function<bool()> openUntil;
    int depth = 0;
    int deepest = 0;
    void ShowMessage(const QByteArray& text) override
    {
        shown << text;
        stayOpen();
    }
    bool AskYesNo(const QByteArray&) override { return false; }
    bool AskUpgrade() override
    {
        ++asked;
        stayOpen();
        return upgrade;
    }

private:
    void stayOpen()
    {
        if (!openUntil)
            return;
        ++depth;
        deepest = std::max(deepest, depth);
        if (depth == 1)
            test::WaitFor(openUntil, 60000);
        --depth;
    }
};

// The programs: each says which it is. The new one, started by the update,
// notes its arguments beside itself, and whether the instance lock was free
// when it ran, and then gives its word on the channel it was handed.
const QByteArray kOldProgram("#!/bin/sh\necho old\n");
const QByteArray
    kNewProgram("#!/bin/sh\necho new\n"
                "case \"$1\" in --hand-over=*)\n"
                "  d=$(dirname \"$0\")\n"
                "  flock -n \"$XDG_DATA_HOME/zelto/zelto.lock\" true && echo free > \"$d/lock\"\n"
                "  echo \"$@\" > \"$d/started\"\n"
                "  printf 'RUNNING\\n' > /dev/fd/${1#--hand-over=};;\n"
                "esac\nexit 0\n");
// New programs that never give their word: one dies first, one never
// starts, one is too slow.
const QByteArray kDyingProgram(
    "#!/bin/sh\necho new\n[ -n \"$1\" ] && echo \"$@\" > \"$(dirname \"$0\")/started\"\nexit 3\n");
const QByteArray kUnstartableProgram("#!/nonexistent/interpreter\n");
const QByteArray kSlowProgram("#!/bin/sh\necho new\n[ -n \"$1\" ] || exit 0\nsleep 5\n"
                              "echo \"$@\" > \"$(dirname \"$0\")/started\"\n"
                              "printf 'RUNNING\\n' > /dev/fd/${1#--hand-over=}\n");

QByteArray Run(const QString& program)
{
    QProcess p;
    p.start(program, {});
    p.waitForFinished(10000);
    return p.readAllStandardOutput().split('\n').value(0);
}

} // namespace

class TestAutoUpdate : public QObject, public test::SessionFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void goodPackageReplacesAndStartsTheProgram();
    void withoutWordThePreviousComesBack_data();
    void withoutWordThePreviousComesBack();
    void badPackagesChangeNothing_data();
    void badPackagesChangeNothing();
    void remindLaterDownloadsNothing();
    void installedCopyIsLeftToThePackageManager();
    void floodOfAnnouncementsLeavesOnePrompt_data();
    void floodOfAnnouncementsLeavesOnePrompt();
    void olderPackageNeverReplacesAWaitingOne();

private:
    void startLoggedIn();
    void announce();
    QString packageFile() const { return m_service->dir.filePath(QStringLiteral("zelto.cab")); }

    std::unique_ptr<QTemporaryDir> m_programDir;
    std::unique_ptr<CSingleInstance> m_instance;
    UpgradePrompt m_prompt;
    QString m_program;
    bool m_closed = false;
};

void TestAutoUpdate::init()
{
    QVERIFY(Begin([this](test::ServiceFixture& service) { service.config.updateFile = packageFile(); }));
    // The instance lock and the socket of this test's copy.
    qputenv("XDG_DATA_HOME", m_home->path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", m_home->path().toLocal8Bit());
    m_programDir = std::make_unique<QTemporaryDir>();
    m_program = m_programDir->filePath(QStringLiteral("zelto"));
    QVERIFY(test::WriteFile(m_program, kOldProgram));
    QVERIFY(QFile::setPermissions(m_program,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    m_prompt = UpgradePrompt();
    m_closed = false;
}

void TestAutoUpdate::cleanup()
{
    CProgramSwap::SetFaultForTest(CProgramSwap::Fault::None);
    m_main.reset();
    m_instance.reset();
    End();
    m_programDir.reset();
}

void TestAutoUpdate::startLoggedIn()
{
    WriteAccount(m_service->service->WebBaseUrl());
    m_instance = std::make_unique<CSingleInstance>(QStringLiteral("TestPhoneWindow"));
    QVERIFY(m_instance->Acquire(0, 0));
    StartController(&m_prompt);
    m_main->Updater().SetProgramPath(m_program);
    m_main->Updater().SetPublisherKey(test::TestPublicKey());
    m_main->SetOnClosed([this] { m_closed = true; });
    m_main->Updater().SetSingleInstance(m_instance.get());
    QVERIFY(WaitFor([&] { return m_main->State() == Ready; }, 10000));
}

void TestAutoUpdate::announce()
{
    const QString url = m_service->service->WebBaseUrl() + QStringLiteral("/ipl/download/zelto.cab");
    QVERIFY(
        m_service->Ctl({QStringLiteral("updprop"), QStringLiteral("NEWVERSIONURL=") + url}).startsWith("ok"));
}

void TestAutoUpdate::goodPackageReplacesAndStartsTheProgram()
{
    // Made the documented way: the packaging script, mscompress, the key.
    const QString newProgram = m_programDir->filePath(QStringLiteral("build-output"));
    QVERIFY(test::WriteFile(newProgram, kNewProgram));
    QProcess pack;
    pack.start(qEnvironmentVariable("ZELTO_SOURCE_TOOLS") + QStringLiteral("/make-update-package.sh"),
               {QStringLiteral("pack"),
                qEnvironmentVariable("ZELTO_TEST_KEY_DIR") + QStringLiteral("/publisher.pem"),
                QStringLiteral("0.9.0.0"), newProgram, packageFile()});
    QVERIFY(pack.waitForFinished(60000));
    QVERIFY2(pack.exitCode() == 0, pack.readAllStandardError().constData());

    startLoggedIn();
    announce();
    // A second announcement while the first runs asks nothing more.
    announce();
    const QString started = m_programDir->filePath(QStringLiteral("started"));
    QVERIFY(WaitFor([&] { return QFileInfo::exists(started); }, 15000));
    QCOMPARE(m_prompt.asked, 1);
    QVERIFY(m_prompt.shown.isEmpty());
    QCOMPARE(Run(m_program), QByteArray("new"));
    QCOMPARE(Run(CProgramSwap::PreviousPath(m_program)), QByteArray("old"));
    QVERIFY(QFileInfo::exists(m_home->filePath(QStringLiteral("msg/zelto.cab"))));
    QVERIFY(test::ReadAll(started).startsWith(CHandOver::kFlag));
    // The old copy had logged out and let the lock go before the new one
    // ran; on its word it leaves.
    QCOMPARE(test::ReadAll(m_programDir->filePath(QStringLiteral("lock"))), QByteArray("free\n"));
    QCOMPARE(m_service->service->Notify()->LoggedInCount(), 0);
    QVERIFY(WaitFor([&] { return m_closed; }, 5000));
    QVERIFY(!m_instance->Holds());
    QCOMPARE(Run(m_program), QByteArray("new"));
}

void TestAutoUpdate::withoutWordThePreviousComesBack_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<bool>("runs");
    QTest::newRow("dies before its word") << kDyingProgram << true;
    QTest::newRow("never starts") << kUnstartableProgram << false;
    QTest::newRow("too slow") << kSlowProgram << false;
}

// Without the word the old copy takes the lock back, puts the previous
// program back, logs in again and says the update failed.
void TestAutoUpdate::withoutWordThePreviousComesBack()
{
    QFETCH(QByteArray, program);
    QFETCH(bool, runs);
    QVERIFY(test::WriteFile(packageFile(), test::SignedPackage(program, "0.9.0.0")));
    startLoggedIn();
    CMessageWindow::SetTimeScale(0.01); // the 10 s wait for the word
    announce();
    QVERIFY(WaitFor([&] { return m_prompt.shown.contains(LoadString(IDS_MSG_UPDATE_NOT_STARTED)); }, 15000));
    QCOMPARE(Run(m_program), QByteArray("old"));
    QVERIFY(m_instance->Holds());
    QVERIFY(!m_main->Updater().HandOverPending());
    QVERIFY(!m_closed);
    QCOMPARE(QFileInfo::exists(m_programDir->filePath(QStringLiteral("started"))), runs);
    QVERIFY(WaitFor(
        [&] { return m_main->State() == Ready && m_service->service->Notify()->LoggedInCount() == 1; },
        10000));
    // The slow one was stopped: it never said anything.
    QTest::qWait(200);
    QCOMPARE(QFileInfo::exists(m_programDir->filePath(QStringLiteral("started"))), runs);
}

void TestAutoUpdate::badPackagesChangeNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("fault");
    const int none = int(CProgramSwap::Fault::None);
    QTest::newRow("not found") << 0 << none;
    QTest::newRow("empty body") << 1 << none;
    QTest::newRow("unsigned") << 2 << none;
    QTest::newRow("wrong signer") << 3 << none;
    QTest::newRow("older version") << 4 << none;
    QTest::newRow("write fails") << 5 << int(CProgramSwap::Fault::Write);
    QTest::newRow("rename fails") << 5 << int(CProgramSwap::Fault::Rename);
}

void TestAutoUpdate::badPackagesChangeNothing()
{
    QFETCH(int, kind);
    QFETCH(int, fault);
    switch (kind) {
    case 0:
        m_service->service.reset();
        m_service->config.updateFile = packageFile() + "-none";
        QVERIFY(m_service->Start());
        break;
    case 1:
        QVERIFY(test::WriteFile(packageFile(), QByteArray()));
        break;
    case 2:
        QVERIFY(test::WriteFile(packageFile(), test::MsCompress(kNewProgram)));
        break;
    case 3:
        QVERIFY(test::WriteFile(packageFile(), test::SignedPackage(kNewProgram, "0.9.0.0", "stranger")));
        break;
    case 4:
        QVERIFY(test::WriteFile(packageFile(), test::SignedPackage(kNewProgram, "0.8.0.196")));
        break;
    default:
        QVERIFY(test::WriteFile(packageFile(), test::SignedPackage(kNewProgram, "0.9.0.0")));
        break;
    }
    CProgramSwap::SetFaultForTest(static_cast<CProgramSwap::Fault>(fault));
    startLoggedIn();
    announce();
    QVERIFY(WaitFor([&] { return m_prompt.shown.contains(LoadString(IDS_MSG_UPDATE_FAILED)); }, 15000));
    QVERIFY(!m_main->Updater().UpdateRunning());
    QCOMPARE(Run(m_program), QByteArray("old"));
    QVERIFY(!QFileInfo::exists(CProgramSwap::NewPath(m_program)));
    QVERIFY(!QFileInfo::exists(m_programDir->filePath(QStringLiteral("started"))));
    QVERIFY(!m_main->Updater().HandOverPending());
}

void TestAutoUpdate::remindLaterDownloadsNothing()
{
    QVERIFY(test::WriteFile(packageFile(), test::SignedPackage(kNewProgram, "0.9.0.0")));
    m_prompt.upgrade = false;
    startLoggedIn();
    announce();
    QVERIFY(WaitFor([&] { return m_prompt.asked == 1; }));
    QTest::qWait(300);
    QVERIFY(!m_main->Updater().UpdateRunning());
    QCOMPARE(Run(m_program), QByteArray("old"));
    // The next announcement asks again.
    announce();
    QVERIFY(WaitFor([&] { return m_prompt.asked == 2; }));
}

void TestAutoUpdate::installedCopyIsLeftToThePackageManager()
{
    QVERIFY(test::WriteFile(packageFile(), test::SignedPackage(kNewProgram, "0.9.0.0")));
    startLoggedIn();
    m_main->Updater().SetProgramPath(QStringLiteral("/usr/bin/env"));
    announce();
    QVERIFY(WaitFor([&] { return m_prompt.shown.contains(LoadString(IDS_MSG_UPDATE_BY_PACKAGES)); }));
    QCOMPARE(m_prompt.shown.count(LoadString(IDS_MSG_UPDATE_BY_PACKAGES)), 1);
    QCOMPARE(m_prompt.asked, 0);
    QVERIFY(!m_main->Updater().UpdateRunning());
}

void TestAutoUpdate::floodOfAnnouncementsLeavesOnePrompt_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("upgrade prompt") << false;
    QTest::newRow("installed copy's notice") << true;
}

// A server that announces over and over gets one box, and the phone keeps
// taking calls while it is open and after. The announcements go in where
// every server text does; the calls come from the service.
void TestAutoUpdate::floodOfAnnouncementsLeavesOnePrompt()
{
    QFETCH(bool, installed);
    constexpr int kAnnouncements = 5000;
    QVERIFY(test::WriteFile(packageFile(), test::SignedPackage(kNewProgram, "0.9.0.0")));
    m_prompt.upgrade = false;
    bool rang = false;
    // The box stays open until a call has rung meanwhile; the call's event
    // comes after every announcement queued before it.
    m_prompt.openUntil = [&] {
        if (!rang) {
            rang = true;
            m_service->Ctl({QStringLiteral("incoming"), QStringLiteral("6175550123")});
        }
        return m_phone->count(WM_INCOMING_CALL) == 1;
    };
    startLoggedIn();
    if (installed)
        m_main->Updater().SetProgramPath(QStringLiteral("/usr/bin/env"));
    const QByteArray text =
        "EVENT=UPDPROP;NEWVERSIONURL=" + m_service->service->WebBaseUrl() + "/ipl/download/zelto.cab;";
    for (int i = 0; i < kAnnouncements; ++i)
        m_main->ParseText(text);
    QVERIFY(WaitFor([&] { return m_phone->count(WM_INCOMING_CALL) == 1 && m_prompt.depth == 0; }, 30000));
    QTest::qWait(300);
    QCOMPARE(m_prompt.deepest, 1);
    if (installed) {
        QCOMPARE(m_prompt.shown.count(LoadString(IDS_MSG_UPDATE_BY_PACKAGES)), 1);
        QCOMPARE(m_prompt.asked, 0);
    } else {
        QCOMPARE(m_prompt.asked, 1);
    }
    QVERIFY(!m_main->Updater().UpdateRunning());
    // After the flood the phone still answers calls.
    m_prompt.openUntil = nullptr;
    m_service->Ctl({QStringLiteral("hangup")});
    QTest::qWait(200);
    QVERIFY(m_service->Ctl({QStringLiteral("incoming"), QStringLiteral("6175550124")}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_phone->count(WM_INCOMING_CALL) == 2; }, 10000));
    if (installed) {
        // Said once per version, also at the next announcement.
        m_main->ParseText(text);
        QTest::qWait(100);
        QCOMPARE(m_prompt.shown.count(LoadString(IDS_MSG_UPDATE_BY_PACKAGES)), 1);
    }
}

// An installed update waits for an idle phone; a second package is taken
// only when it is newer than that one, and the previous version kept is
// still the running program's.
void TestAutoUpdate::olderPackageNeverReplacesAWaitingOne()
{
    QVERIFY(test::WriteFile(packageFile(), test::SignedPackage(kNewProgram, "0.9.1.0")));
    startLoggedIn();
    bool idle = false;
    m_main->Updater().SetIdleCheck([&] { return idle; });
    announce();
    QVERIFY(WaitFor([&] { return Run(m_program) == "new"; }, 15000));
    QCOMPARE(m_prompt.asked, 1);

    // Older than the waiting one, newer than the running one: refused.
    const QByteArray between("#!/bin/sh\necho between\n");
    QVERIFY(test::WriteFile(packageFile(), test::SignedPackage(between, "0.9.0.5")));
    const QString url = m_service->service->WebBaseUrl() + QStringLiteral("/ipl/download/zelto.cab?second");
    QVERIFY(
        m_service->Ctl({QStringLiteral("updprop"), QStringLiteral("NEWVERSIONURL=") + url}).startsWith("ok"));
    QVERIFY(WaitFor([&] { return m_prompt.shown.contains(LoadString(IDS_MSG_UPDATE_FAILED)); }, 15000));
    QCOMPARE(m_prompt.asked, 2);
    QCOMPARE(Run(m_program), QByteArray("new"));
    QCOMPARE(Run(CProgramSwap::PreviousPath(m_program)), QByteArray("old"));

    // Newer than both: it replaces the waiting one; the old program is still
    // the one kept.
    const QByteArray newest("#!/bin/sh\necho newest\n");
    QVERIFY(test::WriteFile(packageFile(), test::SignedPackage(newest, "0.9.2.0")));
    QVERIFY(m_service->Ctl({QStringLiteral("updprop"), QStringLiteral("NEWVERSIONURL=") + url + "3"})
                .startsWith("ok"));
    QVERIFY(WaitFor([&] { return Run(m_program) == "newest"; }, 15000));
    QCOMPARE(Run(CProgramSwap::PreviousPath(m_program)), QByteArray("old"));
    QVERIFY(!m_main->Updater().HandOverPending());
}

QTEST_GUILESS_MAIN(TestAutoUpdate)
#include "tst_autoupdate.moc"
