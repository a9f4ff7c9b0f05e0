#include "FakePrompt.h"
#include "TestEnv.h"
#include "call/EngineCheck.h"
#include "platform/Registry.h"
#include "resources/StringTable.h"

#include <QDBusConnection>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <unistd.h>

using namespace zelto;

namespace {

// A system that the test describes: who holds the port, whether the
// holder goes when asked, and what a restart request does.
class FakeHost : public IEngineHost {
public:
    std::optional<PortHolder> holder;
    bool holderLeavesWhenAsked = false;
    QList<pid_t> ended;
    int restarts = 0;
    int64_t boot = 1765000000;

    std::optional<PortHolder> FindPortHolder(quint16) override { return holder; }
    bool EndProcess(pid_t pid) override
    {
        ended << pid;
        if (holderLeavesWhenAsked)
            holder.reset();
        return holderLeavesWhenAsked;
    }
    bool RestartSystem() override
    {
        ++restarts;
        return true;
    }
    int64_t BootTime() override { return boot; }
};

using Prompt = test::FakePrompt;

// Stands in for logind on a bus of the test's own: records what it is asked.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QAtomicInt reboots = 0;
    QAtomicInt interactive = -1;
public slots:
    void Reboot(bool interactiveRequest)
    {
        interactive = interactiveRequest ? 1 : 0;
        ++reboots;
    }
};

} // namespace

class TestEngineCheck : public QObject {
    Q_OBJECT
private slots:
    void init() { m_reg = std::make_unique<test::ScopedRegistry>(); }
    void cleanup() { m_reg.reset(); }
    void decisions_data();
    void decisions();
    void startAndEndAreRecorded();
    void realHostFindsAPortHolder();
    void realHostAsksLogindToRestart();

private:
    std::unique_ptr<test::ScopedRegistry> m_reg;
};

void TestEngineCheck::decisions_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("ours");
    QTest::addColumn<bool>("leaves");
    QTest::addColumn<int>("quit");      // -1: no values recorded
    QTest::addColumn<int>("bootShift"); // recorded start minus the current one
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("question"); // 0 none, else the string asked
    QTest::addColumn<int>("ended");
    QTest::addColumn<int>("restarts");
    // Nothing holds the port.
    QTest::newRow("free") << false << false << false << 1 << 0 << true << 0 << 0 << 0 << 0;
    // A leftover of a run since this start: only a restart helps.
    QTest::newRow("unclean, no") << true << true << true << 1 << 0 << false << 1001
                                 << int(IDS_MSG_REBOOT_UNCLEAN_END) << 0 << 0;
    QTest::newRow("unclean, yes") << true << true << true << 1 << 1 << true << 1002
                                  << int(IDS_MSG_REBOOT_UNCLEAN_END) << 0 << 1;
    // A "Quit" 1 from before the last restart counts as a clean end.
    QTest::newRow("stale start, own holder goes")
        << true << true << true << 1 << 2 << true << 0 << 0 << 1 << 0;
    QTest::newRow("clean, own holder goes") << true << true << true << 0 << 0 << true << 0 << 0 << 1 << 0;
    QTest::newRow("no record, own holder stays")
        << true << true << false << -1 << 0 << false << 1004 << int(IDS_MSG_REBOOT_NETMEETING_BUSY) << 1 << 0;
    // Another program's process is never ended by us.
    QTest::newRow("foreign holder, no")
        << true << false << true << 0 << 0 << false << 1004 << int(IDS_MSG_REBOOT_NETMEETING_BUSY) << 0 << 0;
    QTest::newRow("foreign holder, yes")
        << true << false << true << 0 << 0 << true << 1002 << int(IDS_MSG_REBOOT_NETMEETING_BUSY) << 0 << 1;
}

void TestEngineCheck::decisions()
{
    QFETCH(bool, held);
    QFETCH(bool, ours);
    QFETCH(bool, leaves);
    QFETCH(int, quit);
    QFETCH(int, bootShift);
    QFETCH(bool, yes);
    QFETCH(int, result);
    QFETCH(int, question);
    QFETCH(int, ended);
    QFETCH(int, restarts);

    FakeHost host;
    if (held)
        host.holder = PortHolder{4242, ours ? "zelto" : "other-sip", ours};
    host.holderLeavesWhenAsked = leaves;
    if (quit >= 0) {
        CRegKey key;
        QVERIFY(key.Create(RegRoot::CurrentUser, "Software\\Zelto\\IPL", true));
        QVERIFY(key.SetDWord("StartTime", static_cast<uint32_t>(host.boot + bootShift)));
        QVERIFY(key.SetDWord("Quit", static_cast<uint32_t>(quit)));
    }
    Prompt prompt;
    prompt.answer = yes;
    CEngineCheck check(&host, &prompt);
    check.SetSipPort(5060);
    QCOMPARE(check.CheckEngine(), result);
    QCOMPARE(prompt.asked, question ? QByteArrayList{LoadString(question)} : QByteArrayList{});
    QCOMPARE(host.ended.size(), ended);
    QCOMPARE(host.restarts, restarts);
}

void TestEngineCheck::startAndEndAreRecorded()
{
    FakeHost host;
    host.holder = PortHolder{4242, "zelto", true};
    Prompt prompt;
    CEngineCheck check(&host, &prompt);
    check.SetSipPort(5060);
    QVERIFY(!check.WasUncleanEnd());
    QCOMPARE(check.RecordStart(), 1);
    CRegKey key;
    QVERIFY(key.Open(RegRoot::CurrentUser, "Software\\Zelto\\IPL"));
    QCOMPARE(key.QueryDWord("StartTime"), std::optional<uint32_t>(static_cast<uint32_t>(host.boot)));
    QCOMPARE(key.QueryDWord("Quit"), std::optional<uint32_t>(1));
    QVERIFY(check.WasUncleanEnd());
    QCOMPARE(check.CheckEngine(), 1001); // a run that never ended holds it
    QCOMPARE(check.RecordCleanEnd(), 1);
    QVERIFY(!check.WasUncleanEnd());
}

void TestEngineCheck::realHostFindsAPortHolder()
{
    // A child process of ours holds a UDP port; /proc tells who it is.
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
    const quint16 port = probe.localPort();
    probe.close();
    QProcess holder;
    holder.start("python3",
                 {"-c", QString("import socket,time\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                                "s.bind(('127.0.0.1',%1))\nprint('up',flush=True)\ntime.sleep(30)")
                            .arg(port)});
    if (!holder.waitForStarted(3000))
        QSKIP("python3 is not available");
    QVERIFY(holder.waitForReadyRead(5000));
    CSystemEngineHost host;
    const std::optional<PortHolder> found = host.FindPortHolder(port);
    QVERIFY(found.has_value());
    QCOMPARE(found->pid, static_cast<pid_t>(holder.processId()));
    QCOMPARE(found->name, QByteArray("python3"));
    QVERIFY(!found->ours);
    QVERIFY(host.BootTime() > 1000000000);
    holder.kill();
    holder.waitForFinished(3000);
    QVERIFY(!host.FindPortHolder(port).has_value());
}

void TestEngineCheck::realHostAsksLogindToRestart()
{
    // The restart request goes over the system bus; here the session bus of
    // the test rig plays it, with a stand-in for logind on it.
    const QByteArray sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (sessionBus.isEmpty())
        QSKIP("needs a session bus (tools/with-desktop.sh)");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", sessionBus);
    // The stand-in answers from its own thread and connection: the request
    // blocks this one.
    QThread thread;
    thread.start();
    FakeLogind logind;
    logind.moveToThread(&thread);
    const QString name = QStringLiteral("fake-logind");
    bool registered = false;
    QMetaObject::invokeMethod(
        &logind,
        [&] {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            registered = bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                            QDBusConnection::ExportAllSlots) &&
                         bus.registerService(QStringLiteral("org.freedesktop.login1"));
        },
        Qt::BlockingQueuedConnection);
    QVERIFY(registered);
    CSystemEngineHost host;
    const bool asked = host.RestartSystem();
    QMetaObject::invokeMethod(
        &logind, [&] { QDBusConnection::disconnectFromBus(name); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    QVERIFY(asked);
    QCOMPARE(logind.reboots.loadRelaxed(), 1);
    QCOMPARE(logind.interactive.loadRelaxed(), 0); // logind's policy decides, nobody is asked
}

QTEST_GUILESS_MAIN(TestEngineCheck)
#include "tst_enginecheck.moc"
