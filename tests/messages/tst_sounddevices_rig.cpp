// The sound server's devices as our connection sees them, and the ring on
// the person's chosen sink, against the rig's real PulseAudio with further
// null devices loaded and unloaded.
#include "PactlRig.h"
#include "TestEnv.h"
#include "base/SoundChoice.h"
#include "messages/PulseConnection.h"
#include "messages/SoundDeviceCheck.h"
#include "messages/WavePlayer.h"

#include <QtTest>

#include <algorithm>
#include <memory>

using namespace zelto;
using namespace zelto::test;

namespace {

// Loads and unloads null devices and checks that the connection's sink and source lists follow,
// that a ring lands on the sinks the stored choice names, and that absent chosen devices are told
// in one call. The first two tests share the connection initTestCase waits for; the last makes its
// own, to watch it start. A test notes its loaded modules in m_modules and cleanup unloads those
// left there, while init and cleanup put a ScopedRegistry around each stored choice. Lists and
// streams change asynchronously, so checks that follow a change mostly poll with a time limit.
bool Listed(const std::vector<CPulseConnection::ListedDevice>& list, const QByteArray& name,
            const QByteArray& description = {}, bool monitor = false)
{
    // An empty description matches anything, but the monitor flag is compared in every case:
    // looking for "desk.monitor" without passing true gives false even while that monitor is
    // listed.
    return std::any_of(list.begin(), list.end(), [&](const auto& d) {
        return d.name == name && (description.isEmpty() || d.description == description) &&
               d.monitor == monitor;
    });
}

} // namespace

class TestSoundDevicesRig : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void devicesComeAndGo();
    void ringOnTheChosenSink_data();
    void ringOnTheChosenSink();
    void missingDeviceAtStartIsToldOnce();

private:
    std::shared_ptr<CPulseConnection> m_connection;
    std::unique_ptr<ScopedRegistry> m_reg;
    // Modules the running test has loaded and not yet unloaded. cleanup also runs after a failed
    // check, so a test that stops midway does not leave its devices to the next one.
    QList<int> m_modules;
};

void TestSoundDevicesRig::initTestCase()
{
    // A skip here skips the test functions too, so they can use m_connection without checking it.
    if (!inDesktopRig())
        QSKIP("needs the rig's sound server");
    m_connection = CPulseConnection::Shared();
    QTRY_VERIFY_WITH_TIMEOUT(m_connection->IsReady() && m_connection->DevicesKnown(), 10000);
}

void TestSoundDevicesRig::init()
{
    m_reg = std::make_unique<ScopedRegistry>();
}

void TestSoundDevicesRig::cleanup()
{
    for (int m : m_modules)
        UnloadModule(m);
    m_modules.clear();
    m_reg.reset();
}

void TestSoundDevicesRig::devicesComeAndGo()
{
    // The rig's own: the sink "null", the source "mic" and the sink's monitor.
    QVERIFY(Listed(m_connection->Sinks(), "null"));
    QVERIFY(Listed(m_connection->Sources(), "mic"));
    QVERIFY(Listed(m_connection->Sources(), "null.monitor", {}, true));

    const int sink = LoadNullDevice("desk", "Desk_Speaker");
    const int source = LoadNullDevice("headmic", "Head_Mic", true);
    QVERIFY(sink >= 0 && source >= 0);
    m_modules << sink << source;
    // Seen through the subscription, without asking.
    QTRY_VERIFY_WITH_TIMEOUT(Listed(m_connection->Sinks(), "desk", "Desk_Speaker"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(Listed(m_connection->Sources(), "headmic", "Head_Mic"), 5000);
    QVERIFY(Listed(m_connection->Sources(), "desk.monitor", {}, true));

    QVERIFY(UnloadModule(sink));
    // The sink and its monitor must both be gone in the same poll, as one module brought them
    // both.
    QTRY_VERIFY_WITH_TIMEOUT(!Listed(m_connection->Sinks(), "desk") &&
                                 !Listed(m_connection->Sources(), "desk.monitor", {}, true),
                             5000);
    QVERIFY(Listed(m_connection->Sources(), "headmic"));
    QVERIFY(UnloadModule(source));
    QTRY_VERIFY_WITH_TIMEOUT(!Listed(m_connection->Sources(), "headmic"), 5000);
    // Both are unloaded by now; left in the list, cleanup would unload the same indices a second
    // time.
    m_modules.clear();
    QVERIFY(Listed(m_connection->Sinks(), "null"));
}

void TestSoundDevicesRig::ringOnTheChosenSink_data()
{
    QTest::addColumn<QByteArray>("chosen");
    QTest::addColumn<bool>("alsoDefault");
    QTest::addColumn<QByteArrayList>("sinks"); // where the ring plays
    QTest::newRow("system default") << QByteArray() << false << QByteArrayList{"null"};
    QTest::newRow("chosen sink") << QByteArray("desk") << false << QByteArrayList{"desk"};
    QTest::newRow("chosen sink and the default")
        << QByteArray("desk") << true << QByteArrayList{"desk", "null"};
    // Were the ring played once per setting, the sorted list would be {"null", "null"} and the
    // comparison would fail.
    QTest::newRow("chosen sink is the default, ring once")
        << QByteArray("null") << true << QByteArrayList{"null"};
    QTest::newRow("chosen sink missing: the default")
        << QByteArray("unplugged") << false << QByteArrayList{"null"};
}

void TestSoundDevicesRig::ringOnTheChosenSink()
{
    QFETCH(QByteArray, chosen);
    QFETCH(bool, alsoDefault);
    QFETCH(QByteArrayList, sinks);
    const int module = LoadNullDevice("desk", "Desk_Speaker");
    QVERIFY(module >= 0);
    m_modules << module;
    // The choice is looked up among the known sinks: ringing before "desk" is listed could end on
    // the default, as in the row with the missing sink.
    QTRY_VERIFY_WITH_TIMEOUT(Listed(m_connection->Sinks(), "desk"), 5000);
    SoundChoice choice;
    choice.ringDevice = chosen;
    choice.ringOnDefault = alsoDefault;
    QVERIFY(choice.Store());

    CWavePlayer player(m_connection);
    player.Ring({});
    // Our streams are the ring's ("Ring") or the short sounds' ("Phone sounds").
    const auto ours = [] {
        // Sorted because the server's order of streams is not fixed; the expected lists in the
        // rows must therefore be in alphabetical order.
        QByteArrayList s = SinksOfStreams("Ring") + SinksOfStreams("Phone sounds");
        std::sort(s.begin(), s.end());
        return s;
    };
    QTRY_COMPARE_WITH_TIMEOUT(ours(), sinks, 5000);
    player.StopSounds();
}

void TestSoundDevicesRig::missingDeviceAtStartIsToldOnce()
{
    SoundChoice choice;
    choice.ringDevice = "usb-headset";
    choice.speakerDevice = "null";
    choice.microphoneDevice = "usb-mic";
    QVERIFY(choice.Store());
    // A connection of its own, so the check sees the lists arrive as at start.
    auto connection = std::make_shared<CPulseConnection>(QByteArray(), false);
    QList<QByteArrayList> told;
    // Made before Start(), so nothing can be told yet. Once the lists arrive, the two absent names
    // come in a single call, and "null", which the rig has, is left out.
    CSoundDeviceCheck check(connection, [&](const QByteArrayList& names) { told << names; });
    QVERIFY(told.isEmpty());
    connection->Start();
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 5000);
    QCOMPARE(told.first(), (QByteArrayList{"usb-headset", "usb-mic"}));
    // Devices coming and going later say nothing more.
    const int module = LoadNullDevice("other", "Other");
    QVERIFY(module >= 0);
    m_modules << module;
    QTRY_VERIFY_WITH_TIMEOUT(Listed(connection->Sinks(), "other"), 5000);
    QCOMPARE(told.size(), 1);
}

QTEST_GUILESS_MAIN(TestSoundDevicesRig)
#include "tst_sounddevices_rig.moc"
