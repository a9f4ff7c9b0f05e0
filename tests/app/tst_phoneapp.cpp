/*
 * Starts real zelto processes from the build folder and judges them from outside, by their trace
 * files, process states, exit codes and the files they leave. The copies in one test share the
 * settings, runtime and data folders under m_dir, so they meet each other, while separate home
 * folders show which copy did what. startCopy() launches without waiting; the tests then poll with
 * waitUntil(), whose pauses also run the event loop that keeps the QProcess states current.
 * cleanup() ends the copies that a test left running.
 */
#include "TestEnv.h"
#include "platform/HandOver.h"
#include "platform/InstanceLock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// The real program, two copies at a time: single instance hand-over and the
// end-of-session path.
class TestPhoneApp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondCopyWakesTheFirstAndEnds();
    void closingCopyMakesWay();
    void killedCopyLeavesNoObstacle();
    void twoCopiesStartedTogetherLeaveOne();
    void newCopyGivesItsWordOnceItRuns();

private:
    QProcess* startCopy(const QString& home, const QStringList& arguments = {});
    static QByteArray trace(const QString& home);
    static bool waitUntil(const std::function<bool()>& cond, int ms);

    // Replaced by init() for each test, so no lock, setting or trace carries over to the next one.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Owns the copies started in the current test; the pointers that startCopy() returns are valid
    // until cleanup().
    QList<QProcess*> m_procs;
};

void TestPhoneApp::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QDir(m_dir->path()).mkpath(QStringLiteral("run"));
    // A runtime directory is meant to be open to its owner alone (mode 0700), and mkpath() leaves
    // the mode to the umask.
    QFile::setPermissions(m_dir->filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestPhoneApp::cleanup()
{
    // QtTest calls this after a failed check as well, when copies may still be running. Each is
    // ended and waited for before its QProcess is deleted.
    for (QProcess* p : m_procs) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
        delete p;
    }
    m_procs.clear();
}

// Takes the name of a home folder under m_dir, such as "a", whereas trace() wants the full path.
// The process is in m_procs at once, so cleanup() finds it even if the caller ignores the result.
QProcess* TestPhoneApp::startCopy(const QString& home, const QStringList& arguments)
{
    auto* p = new QProcess;
    // setProcessEnvironment() replaces the whole environment, so the copy begins with the test's
    // own variables and the entries below override them.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELTO_HOME"), m_dir->filePath(home));
    env.insert(QStringLiteral("ZELTO_REGISTRY_DIR"), m_dir->filePath(QStringLiteral("reg")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->filePath(QStringLiteral("run")));
    // The instance lock is in the data folder: shared by the copies of one test only.
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(zelto::test::binaryDir() + QStringLiteral("/zelto"), arguments);
    m_procs << p;
    return p;
}

QByteArray TestPhoneApp::trace(const QString& home)
{
    QFile f(home + QStringLiteral("/Brevant00.trk"));
    // A file that is not there yet reads as empty, so a polling contains() is simply false until
    // the copy has written its trace.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TestPhoneApp::waitUntil(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so it gets one look even with a limit of 0, and a
    // last look after the final pause.
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

void TestPhoneApp::secondCopyWakesTheFirstAndEnds()
{
    const QString homeA = m_dir->filePath(QStringLiteral("a"));
    QProcess* a = startCopy(QStringLiteral("a"));
    // The second copy may start only when the first is up; otherwise the test would be the race of
    // twoCopiesStartedTogetherLeaveOne().
    QVERIFY(waitUntil([&] { return trace(homeA).contains("End of header info"); }, 15000));
    QVERIFY(waitUntil(
        [&] { return QFile::exists(m_dir->filePath(QStringLiteral("run/ZeltoPhoneClassWindow"))); }, 5000));

    QElapsedTimer clock;
    clock.start();
    QProcess* b = startCopy(QStringLiteral("b"));
    QVERIFY(b->waitForFinished(15000));
    // Handing over to the running copy counts as success, not as an error.
    QCOMPARE(b->exitCode(), 0);
    // It gave a closing copy its five seconds before giving up.
    QVERIFY2(clock.elapsed() >= 4500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(trace(homeA).contains("OnActivatePhone\n"));
    // The second copy made nothing of its own.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("b/Brevant00.trk"))));
    QCOMPARE(a->state(), QProcess::Running);
}

void TestPhoneApp::closingCopyMakesWay()
{
    const QString homeA = m_dir->filePath(QStringLiteral("a"));
    const QString homeB = m_dir->filePath(QStringLiteral("b"));
    QProcess* a = startCopy(QStringLiteral("a"));
    QVERIFY(waitUntil([&] { return trace(homeA).contains("End of header info"); }, 15000));
    QProcess* b = startCopy(QStringLiteral("b"));
    // Long enough for b to come up and meet the lock, yet well inside its five seconds of
    // patience, so b is still waiting when a is told to end.
    QTest::qWait(1500);
    QVERIFY(!QFile::exists(homeB + QStringLiteral("/Brevant00.trk")));

    // The desktop session ends for the first copy: it saves and goes.
    ::kill(static_cast<pid_t>(a->processId()), SIGTERM);
    QVERIFY(a->waitForFinished(10000));
    // A process that SIGTERM itself had ended would report CrashExit; NormalExit shows that the
    // program handled the signal and returned.
    QCOMPARE(a->exitStatus(), QProcess::NormalExit);
    const QByteArray t = trace(homeA);
    QVERIFY(t.contains("OnQueryEndSession\n"));
    // Exactly one: the end of the session must not run the closing steps twice.
    QCOMPARE(t.count("CloseZelto\n"), 1);
    QVERIFY(!t.contains("LOGOUT"));
    QFile userStore(m_dir->filePath(QStringLiteral("reg/HKEY_CURRENT_USER.json")));
    QVERIFY(userStore.open(QIODevice::ReadOnly));
    QVERIFY(userStore.readAll().contains("Primary")); // the settings were saved

    // The waiting copy now starts normally.
    QVERIFY(waitUntil([&] { return trace(homeB).contains("End of header info"); }, 10000));
    QCOMPARE(b->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(b->processId()), SIGTERM);
    QVERIFY(b->waitForFinished(10000));
}

void TestPhoneApp::killedCopyLeavesNoObstacle()
{
    const QString homeA = m_dir->filePath(QStringLiteral("a"));
    const QString homeB = m_dir->filePath(QStringLiteral("b"));
    QProcess* a = startCopy(QStringLiteral("a"));
    QVERIFY(waitUntil([&] { return trace(homeA).contains("End of header info"); }, 15000));
    // QProcess::kill() sends SIGKILL, which cannot be handled, so whatever the copy had in the
    // shared folders stays behind for b to cope with.
    a->kill();
    QVERIFY(a->waitForFinished(5000));
    QElapsedTimer clock;
    clock.start();
    startCopy(QStringLiteral("b"));
    QVERIFY(waitUntil([&] { return trace(homeB).contains("End of header info"); }, 10000));
    // The limit lies below the 4500 ms that secondCopyWakesTheFirstAndEnds() demands of a waiting
    // copy, so a start that sat out the five seconds fails here.
    QVERIFY(clock.elapsed() < 4000); // no wait for a copy that is not there
}

// A smoke test of the real programs; the lock itself is proven in
// tst_singleinstance.
void TestPhoneApp::twoCopiesStartedTogetherLeaveOne()
{
    QProcess* a = startCopy(QStringLiteral("a"));
    QProcess* b = startCopy(QStringLiteral("b"));
    // The one that does not run gives up after its five looks.
    QVERIFY(waitUntil(
        [&] { return a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning; }, 20000));
    QTest::qWait(500);
    // Either copy may win. Had both ended, a would be taken as the ended one and b as the running
    // one, and the check of the running state below would fail.
    QProcess* ended = a->state() == QProcess::NotRunning ? a : b;
    QProcess* runs = ended == a ? b : a;
    QCOMPARE(runs->state(), QProcess::Running);
    QCOMPARE(ended->exitCode(), 0);
    const QString runsHome = m_dir->filePath(runs == a ? QStringLiteral("a") : QStringLiteral("b"));
    const QString endedHome = m_dir->filePath(ended == a ? QStringLiteral("a") : QStringLiteral("b"));
    QVERIFY(trace(runsHome).contains("End of header info"));
    QVERIFY(!QFile::exists(endedHome + QStringLiteral("/Brevant00.trk")));
    ::kill(static_cast<pid_t>(runs->processId()), SIGTERM);
    QVERIFY(runs->waitForFinished(10000));
}

// Started by an update, the real program takes the lock, makes its
// controller and only then gives its word on the channel it inherited.
void TestPhoneApp::newCopyGivesItsWordOnceItRuns()
{
    const QString home = m_dir->filePath(QStringLiteral("a"));
    zelto::CHandOver handOver;
    QVERIFY(handOver.Open());
    QList<bool> words;
    QByteArray traceAtWord;
    // The trace is read at the moment the word arrives. Read later, it would hold the
    // constructor's line even if the word had come too early.
    handOver.SetResultHandler([&](bool said) {
        words << said;
        traceAtWord = trace(home);
    });
    QProcess* copy = startCopy(QStringLiteral("a"), {handOver.Argument()});
    QVERIFY(copy->waitForStarted(5000));
    handOver.Started();
    QVERIFY(waitUntil([&] { return !words.isEmpty(); }, 20000));
    // One word and a good one: a second call of the handler or a false would both fail the
    // comparison.
    QCOMPARE(words, QList<bool>{true});
    QVERIFY(traceAtWord.contains("Finished Main Constructor"));
    zelto::CInstanceLock lock(m_dir->filePath(QStringLiteral("data/zelto/zelto.lock")));
    // The path is the one the copy derives from its XDG_DATA_HOME, so the refusal shows that the
    // copy holds the lock. The same object gets it once the copy has ended.
    QVERIFY(!lock.TryAcquire());
    QCOMPARE(copy->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(copy->processId()), SIGTERM);
    QVERIFY(copy->waitForFinished(10000));
    QVERIFY(lock.TryAcquire());
}

QTEST_GUILESS_MAIN(TestPhoneApp)
#include "tst_phoneapp.moc"
