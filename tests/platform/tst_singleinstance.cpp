// The one-copy channel: a second copy hands the running one its activation
// and the files it was given; requests that are not ours are dropped.
#include "platform/SingleInstance.h"

#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace zelto;

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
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

    void filesReachTheRunningCopy()
    {
        bool took = false;
        // The second copy blocks on the socket: its own thread, as its own process would.
        std::thread second([&] {
            CSingleInstance copy(QStringLiteral("TestPhoneWindow"));
            took = !copy.Acquire(1, 0, {QStringLiteral("/home/u/Zoë Øster.vcf"), QStringLiteral("relative.vcf"),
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

    void newProgramSaysItRuns()
    {
        int handOvers = 0;
        m_running->SetHandOverHandler([&] { ++handOvers; });
        bool said = false;
        std::thread started([&] {
            CSingleInstance copy(QStringLiteral("TestPhoneWindow"));
            said = copy.SayHandOver();
        });
        QTRY_COMPARE(handOvers, 1);
        started.join();
        QVERIFY(said);
        // Not an activation: the old copy only learns that it may leave.
        QCOMPARE(m_activations, 0);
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

private:
    QTemporaryDir m_runtime;
    std::unique_ptr<CSingleInstance> m_running;
    int m_activations = 0;
    QStringList m_opened;
    QList<QByteArray> m_dialed;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
