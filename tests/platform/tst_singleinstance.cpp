// One copy per user: the lock decides who runs, whatever the socket says;
// a second copy hands the running one its activation and the files it was
// given; requests that are not ours are dropped.
#include "platform/InstanceLock.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <barrier>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zelto;

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        // The lock file lives in the data folder.
        qputenv("XDG_DATA_HOME", m_runtime.path().toLocal8Bit());
        m_running = std::make_unique<CSingleInstance>(QStringLiteral("TestPhoneWindow"));
        QVERIFY(m_running->Acquire(1, 0));
        m_activations = 0;
        m_opened.clear();
        m_running->SetActivationHandler([this] { ++m_activations; });
        m_running->SetOpenHandler([this](const QString& file) { m_opened << file; });
        m_dialed.clear();
        m_running->SetDialHandler([this](const QByteArray& number) { m_dialed << number; });
    }
    void cleanup() { m_running.reset(); }

    // The lock decides, not the socket: a copy that finds nobody on the
    // socket (the running copy's socket was gone, or not there yet when
    // two started together) still does not run.
    void secondCopyNeverRuns_data()
    {
        QTest::addColumn<bool>("socketGone");
        QTest::newRow("name served") << false;
        QTest::newRow("nobody answers on the name") << true;
    }
    void secondCopyNeverRuns()
    {
        QFETCH(bool, socketGone);
        if (socketGone)
            QVERIFY(QFile::remove(m_running->SocketPath()));
        bool runs = true;
        std::thread second([&] {
            CSingleInstance copy(QStringLiteral("TestPhoneWindow"));
            runs = copy.Acquire(1, 0);
        });
        if (!socketGone)
            QTRY_COMPARE(m_activations, 1);
        second.join();
        QVERIFY(!runs);
        QVERIFY(m_running->Holds());
        if (socketGone)
            return;
        // The running copy still owns the name: it is asked again.
        std::thread third([] { CSingleInstance(QStringLiteral("TestPhoneWindow")).Acquire(0, 0); });
        QTRY_COMPARE(m_activations, 2);
        third.join();
    }

    // Two copies try at the same instant, many times over: exactly one wins.
    void twoAtOnceExactlyOneWins()
    {
        m_running.reset();
        const QString path = m_runtime.filePath(QStringLiteral("race.lock"));
        constexpr int kRounds = 200;
        std::barrier start(2);
        std::barrier done(2);
        int wins[2][kRounds] = {};
        auto racer = [&](int who) {
            for (int round = 0; round < kRounds; ++round) {
                CInstanceLock lock(path);
                start.arrive_and_wait();
                wins[who][round] = lock.TryAcquire() ? 1 : 0;
                // Both have tried before either lets go.
                done.arrive_and_wait();
            }
        };
        std::thread a(racer, 0);
        std::thread b(racer, 1);
        a.join();
        b.join();
        for (int round = 0; round < kRounds; ++round)
            QCOMPARE(wins[0][round] + wins[1][round], 1);
    }

    // The kernel drops the lock of a copy that is killed; a program the
    // holder starts never inherits it.
    void lockFollowsTheHolderOnly()
    {
        m_running.reset();
        const QString path = m_runtime.filePath(QStringLiteral("held.lock"));
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        // The child makes no allocation after the fork: plain calls only.
        const QByteArray native = QFile::encodeName(path);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(native.constData(), O_RDWR | O_CREAT, 0600);
            const char took = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
            (void)!::write(ready[1], &took, 1);
            ::pause();
            ::_exit(0);
        }
        char took = 0;
        QCOMPARE(::read(ready[0], &took, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        QCOMPARE(took, '1');
        CInstanceLock mine(path);
        QVERIFY(!mine.TryAcquire());
        QVERIFY(!mine.Unusable());
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        QVERIFY(mine.TryAcquire());

        QProcess started;
        started.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(started.waitForStarted());
        mine.Release();
        CInstanceLock next(path);
        QVERIFY(next.TryAcquire());
        started.kill();
        started.waitForFinished();
    }

    // A data folder that cannot hold the lock: the socket decides alone.
    void withoutLockTheSocketDecides()
    {
        m_running.reset();
        const QString nowhere = m_runtime.filePath(QStringLiteral("missing/zelto.lock"));
        CSingleInstance first(QStringLiteral("TestPhoneWindow"), nullptr, nowhere);
        QVERIFY(first.Acquire(0, 0));
        QVERIFY(!first.Holds());
        QVERIFY(first.OtherCopyRunning());
    }

    void filesReachTheRunningCopy()
    {
        bool took = false;
        // The second copy blocks on the socket: its own thread, as its own process would.
        std::thread second([&] {
            CSingleInstance copy(QStringLiteral("TestPhoneWindow"));
            took = !copy.Acquire(1, 0,
                                 {QStringLiteral("/home/u/Zoë Øster.vcf"), QStringLiteral("relative.vcf"),
                                  QStringLiteral("/tmp/bad\nOPEN /etc/passwd")});
        });
        QTRY_COMPARE(m_activations, 1);
        second.join();
        QVERIFY(took);
        // Only absolute paths without control characters travel.
        QCOMPARE(m_opened, QStringList{QStringLiteral("/home/u/Zoë Øster.vcf")});
    }

    // A link's number travels with the activation; only phone characters.
    void numberReachesTheRunningCopy_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("digits and extension") << QByteArray("2125550147x101") << true;
        QTest::newRow("star code") << QByteArray("*69#") << true;
        QTest::newRow("smuggled line") << QByteArray("212\nOPEN /etc/passwd") << false;
        QTest::newRow("letters") << QByteArray("dial-me") << false;
        QTest::newRow("too long") << QByteArray(100, '1') << false;
    }
    void numberReachesTheRunningCopy()
    {
        QFETCH(QByteArray, number);
        QFETCH(bool, arrives);
        std::thread second([number] {
            CSingleInstance copy(QStringLiteral("TestPhoneWindow"));
            copy.SetHandOverNumber(number);
            copy.Acquire(1, 0);
        });
        QTRY_COMPARE(m_activations, 1);
        second.join();
        QCOMPARE(m_dialed, arrives ? QList<QByteArray>{number} : QList<QByteArray>{});
        QVERIFY(m_opened.isEmpty());
    }

    void bareActivationStillWorks()
    {
        std::thread second([] {
            QLocalSocket s;
            s.connectToServer(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/TestPhoneWindow"));
            if (s.waitForConnected(2000)) {
                s.write("ACTIVATE\n");
                s.waitForBytesWritten(2000);
                s.waitForReadyRead(2000);
            }
        });
        QTRY_COMPARE(m_activations, 1);
        second.join();
        QVERIFY(m_opened.isEmpty());
    }

    void foreignRequestsAreDropped_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("other words") << QByteArray("HELLO\n\n");
        QTest::newRow("files without activation") << QByteArray("OPEN /tmp/a.vcf\n\n");
        // The new program's word goes elsewhere now (CHandOver): over the
        // socket it is nobody's.
        QTest::newRow("an older program's hand-over word") << QByteArray("HANDOVER\n");
        QTest::newRow("too large") << QByteArray("ACTIVATE\n") + QByteArray(70 * 1024, 'x');
    }
    void foreignRequestsAreDropped()
    {
        QFETCH(QByteArray, request);
        std::thread second([request] {
            QLocalSocket s;
            s.connectToServer(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/TestPhoneWindow"));
            if (s.waitForConnected(2000)) {
                s.write(request);
                s.waitForBytesWritten(2000);
                s.waitForDisconnected(2000);
            }
        });
        // The running copy answers nothing and hangs up.
        QTest::qWait(300);
        second.join();
        QCOMPARE(m_activations, 0);
        QVERIFY(m_opened.isEmpty());
    }

    // The socket lives only in a runtime folder that is the user's alone;
    // elsewhere the lock still keeps one copy, and nobody is asked there.
    void socketOnlyInAPrivateFolder_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("foreignOwner");
        QTest::addColumn<bool>("usable");
        QTest::newRow("private") << 0700 << false << true;
        QTest::newRow("group may enter") << 0750 << false << false;
        QTest::newRow("others may pass") << 0701 << false << false;
        QTest::newRow("shared like /tmp") << 01777 << false << false;
        QTest::newRow("another user's") << 0700 << true << false;
        QTest::newRow("missing") << -1 << false << false;
    }
    void socketOnlyInAPrivateFolder()
    {
        QFETCH(int, mode);
        QFETCH(bool, foreignOwner);
        QFETCH(bool, usable);
        if (foreignOwner && ::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        m_running.reset();
        const QString run = m_runtime.filePath(QStringLiteral("run"));
        if (mode >= 0) {
            QVERIFY(QDir().mkpath(run));
            QCOMPARE(::chmod(QFile::encodeName(run).constData(), static_cast<mode_t>(mode)), 0);
            if (foreignOwner)
                QCOMPARE(::chown(QFile::encodeName(run).constData(), 65534, 65534), 0);
        }
        qputenv("XDG_RUNTIME_DIR", run.toLocal8Bit());
        // Someone else's socket where ours would be.
        QLocalServer planted;
        if (mode >= 0 && !usable)
            QVERIFY(planted.listen(run + QStringLiteral("/TestPhoneWindow")));

        CSingleInstance first(QStringLiteral("TestPhoneWindow"));
        QVERIFY(first.Acquire(0, 0));
        QVERIFY(first.Holds());
        QCOMPARE(first.SocketRefusal().isEmpty(), usable);
        bool runs = true;
        std::thread second([&] {
            CSingleInstance copy(QStringLiteral("TestPhoneWindow"));
            runs = copy.Acquire(0, 0);
        });
        second.join();
        QVERIFY(!runs);
        QVERIFY(!planted.hasPendingConnections());
        QVERIFY(!planted.waitForNewConnection(0));
    }

    // A connection from a process of another user is dropped unanswered.
    void otherUsersAreDropped_data()
    {
        QTest::addColumn<bool>("otherUser");
        QTest::newRow("same user") << false;
        QTest::newRow("another user") << true;
    }
    void otherUsersAreDropped()
    {
        QFETCH(bool, otherUser);
        if (::geteuid() != 0)
            QSKIP("a peer of another user needs root");
        QList<long long> refused;
        m_running->SetRefusedPeerHandler([&](long long uid) { refused << uid; });
        const QByteArray path = QFile::encodeName(m_running->SocketPath());
        const pid_t child = ::fork();
        if (child == 0) {
            // The peer's credentials are its effective ids; the folder is
            // still entered as root, whose private folder it is.
            if (otherUser) {
                if (::seteuid(65534) != 0)
                    ::_exit(2);
                ::setfsuid(0);
            }
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, path.constData(),
                        std::min<size_t>(path.size(), sizeof addr.sun_path - 1));
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                ::_exit(3);
            (void)!::write(fd, "ACTIVATE\n", 9);
            pollfd p{fd, POLLIN, 0};
            char answer[8] = {};
            const bool answered = ::poll(&p, 1, 2000) == 1 && ::read(fd, answer, sizeof answer) > 0;
            ::_exit(answered ? 1 : 0);
        }
        int status = 0;
        bool ended = false;
        // Reaped once: the condition must not call waitpid again.
        QTRY_VERIFY_WITH_TIMEOUT(ended || (ended = ::waitpid(child, &status, WNOHANG) == child), 5000);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), otherUser ? 0 : 1);
        QCOMPARE(m_activations, otherUser ? 0 : 1);
        QCOMPARE(refused, otherUser ? QList<long long>{65534} : QList<long long>{});
    }

private:
    QTemporaryDir m_runtime;
    std::unique_ptr<CSingleInstance> m_running;
    int m_activations = 0;
    QStringList m_opened;
    QList<QByteArray> m_dialed;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
