// The wave player against the rig's real PulseAudio: what reaches the null
// sink is recorded from its monitor and checked.
#include "SinkRecorder.h"
#include "TestEnv.h"
#include "messages/PulseConnection.h"
#include "messages/PulseOutput.h"
#include "messages/SoundResources.h"
#include "messages/ToneFile.h"
#include "messages/WavePlayer.h"
#include "platform/MessageWindow.h"
#include "platform/UserMessages.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelto;
using namespace zelto::test;

namespace {

// Counts the end-of-playback notices it is sent.
class Owner : public CMessageWindow {
public:
    // Raised when the window gets its message, so a test has to let the event loop run before it
    // looks.
    int ended = 0;

protected:
    LRESULT DefaultHandler(const WindowMessage& msg) override
    {
        if (msg.id == WM_PLAYBACK_ENDED)
            ++ended;
        return 0;
    }
};

} // namespace

// The tests play files from m_dir or built-in sounds and judge them in two ways: by what the
// player says of itself (mode, length, position, notices to the owner) and by the tones
// SinkRecorder heard. Each test makes its own player, most of them on the shared m_connection.
// Where sound is checked, recording has to start before playing, or the beginning would be missed.
class TestWavePlayerRig : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void resultsWithoutServer();
    void reconnectsWhenServerComes();
    void missingAndNotWave();
    void playsMessages_data();
    void playsMessages();
    void stopAndStartResume();
    void ownReadingCountsBytes();
    void keyToneFive();
    void keyToneLeavesMessagePlaying();
    void soundAskedBeforeTheServerAnswersAndClosedUnused();

private:
    QByteArray Path(const char* name) const { return QFile::encodeName(m_dir.filePath(QLatin1String(name))); }
    // Stays null outside the rig; a test that needs the server checks it first and skips itself.
    std::shared_ptr<CPulseConnection> m_connection;
    QTemporaryDir m_dir;
};

void TestWavePlayerRig::initTestCase()
{
    QVERIFY(WriteTone(m_dir.filePath("pcm.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 440, 1500));
    QVERIFY(WriteTone(m_dir.filePath("gsm.wav"), SF_FORMAT_WAV | SF_FORMAT_GSM610, 440, 1500));
    QVERIFY(WriteTone(m_dir.filePath("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 440, 3000));
    QFile text(m_dir.filePath("text.wav"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("this is no sound at all");
    text.close();
    // Returns instead of skipping: a skip here would also drop resultsWithoutServer, which needs
    // the files written above but no server.
    if (!inDesktopRig())
        return;
    m_connection = CPulseConnection::Shared();
    QTRY_VERIFY_WITH_TIMEOUT(m_connection->IsReady() && m_connection->Sink().known, 10000);
}

void TestWavePlayerRig::resultsWithoutServer()
{
    // A server address where nothing listens: the player answers, nothing blocks.
    auto none = std::make_shared<CPulseConnection>("unix:/nonexistent/zelto-test/native");
    CWavePlayer player(none);
    // Lets the event loop run, so the failed connection has been dealt with before the answers are
    // checked.
    QTest::qWait(100);
    QVERIFY(!none->IsReady());
    // The file is looked at before the server: a missing one is told as missing even with no
    // server, and one that exists gets kBusy.
    QCOMPARE(player.Open(Path("missing.wav")), int(ISoundPlayer::kMissing));
    QCOMPARE(player.Open(Path("pcm.wav")), int(ISoundPlayer::kBusy));
    QCOMPARE(player.CountFreeWaveOutputs(), 0);
    QCOMPARE(player.Play(Path("pcm.wav"), 0), 0);
    QVERIFY(!player.IsPlaying());
    QCOMPARE(player.PlayResource(323), 0);
}

void TestWavePlayerRig::reconnectsWhenServerComes()
{
    if (!m_connection)
        QSKIP("needs the rig's sound server");
    // A server of our own that is not there yet, then comes, then goes.
    QTemporaryDir runtime;
    const QString socket = runtime.filePath("native");
    auto connection = std::make_shared<CPulseConnection>("unix:" + QFile::encodeName(socket));
    CWavePlayer player(connection);
    QCOMPARE(player.CountFreeWaveOutputs(), 0);
    QCOMPARE(player.Open(Path("pcm.wav")), int(ISoundPlayer::kBusy));

    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Its own runtime and home directories keep this server's files apart from those of the rig's
    // server, and PULSE_SERVER is taken out so that it does not inherit the rig's address.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("HOME"), runtime.path());
    env.remove(QStringLiteral("PULSE_SERVER"));
    server.setProcessEnvironment(env);
    // Not daemonized, the server stays our child, so terminate() below reaches it. It must not
    // exit when idle, and -n leaves out the default script, so just the two modules named here are
    // loaded.
    server.start(QStringLiteral("pulseaudio"),
                 {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                  QStringLiteral("-n"), QStringLiteral("--load=module-null-sink sink_name=other"),
                  QStringLiteral("--load=module-native-protocol-unix socket=") + socket});
    QVERIFY(server.waitForStarted());
    // Neither player nor connection is touched in between: the connection has to find the new
    // server by itself. All 10 outputs are free once it is up, none while it is away.
    QTRY_VERIFY_WITH_TIMEOUT(player.CountFreeWaveOutputs() == 10, 15000);
    QCOMPARE(player.Open(Path("pcm.wav")), int(ISoundPlayer::kReady));
    server.terminate();
    QVERIFY(server.waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(player.CountFreeWaveOutputs(), 0, 5000);
    QVERIFY(!connection->IsReady());
}

void TestWavePlayerRig::missingAndNotWave()
{
    if (!m_connection)
        QSKIP("needs the rig's sound server");
    CWavePlayer player(m_connection);
    QCOMPARE(player.CountFreeWaveOutputs(), 10);
    QCOMPARE(player.Open(Path("missing.wav")), int(ISoundPlayer::kMissing));
    // A file that is there but is no sound still opens, without positions: Start answers 1, yet
    // the length is 0 and nothing counts as playing.
    QCOMPARE(player.Open(Path("text.wav")), int(ISoundPlayer::kNoPosition));
    QCOMPARE(player.GetMode(), int(ISoundPlayer::kModeOnce));
    QCOMPARE(player.Start(0), 1);
    QCOMPARE(player.GetStatus("length"), 0);
    QVERIFY(!player.IsPlaying());
}

void TestWavePlayerRig::playsMessages_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("pcm") << QByteArray("pcm.wav");
    QTest::newRow("gsm") << QByteArray("gsm.wav");
}

void TestWavePlayerRig::playsMessages()
{
    if (!m_connection)
        QSKIP("needs the rig's sound server");
    QFETCH(QByteArray, file);
    CWavePlayer player(m_connection);
    Owner owner;
    // Set before Play, so the notice at the end has somewhere to go.
    player.SetOwner(owner.Handle(), WM_PLAYBACK_ENDED);
    SinkRecorder recorder;
    ZELTO_START_RECORDING(recorder);
    QElapsedTimer clock;
    // Started before Play, so the elapsed time is never less than the playing time and can serve
    // as an upper bound for the position.
    clock.start();
    QCOMPARE(player.Play(Path(file.constData()), 0), 1);
    QCOMPARE(player.GetMode(), int(ISoundPlayer::kModeTimed));
    // The 40 ms leave room for GSM, which pads its last block.
    QVERIFY(qAbs(player.GetStatus("length") - 1500) <= 40);
    QVERIFY(player.IsPlaying());
    // Positions move forward with the clock, never ahead of it.
    int last = 0;
    // The time limit ends the loop if playback never does, and the waits inside keep the event
    // loop running.
    while (player.IsPlaying() && clock.elapsed() < 5000) {
        const int position = player.GetStatus("position");
        QVERIFY(position >= last);
        QVERIFY2(position <= clock.elapsed() + 100, qPrintable(QString::number(position)));
        last = position;
        QTest::qWait(50);
    }
    // Without this the loop could have ended at once and the position checks proved nothing.
    QVERIFY(last > 500);
    // The notice comes through the event loop and may trail the end of playback, hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(owner.ended, 1, 5000);
    QVERIFY(!player.IsPlaying());
    QCOMPARE(player.GetStatus("position"), player.GetStatus("length"));
    recorder.RecordFor(200);
    recorder.Stop();
    // 1000 Hz is not in the file, so its level is the measure of noise and distortion.
    QVERIFY(recorder.ToneLevel(440) > 100 * recorder.ToneLevel(1000));
    QVERIFY(recorder.ToneLevel(440) > 1e-4);
}

void TestWavePlayerRig::stopAndStartResume()
{
    if (!m_connection)
        QSKIP("needs the rig's sound server");
    CWavePlayer player(m_connection);
    QCOMPARE(player.Play(Path("long.wav"), 0), 1);
    QTRY_VERIFY_WITH_TIMEOUT(player.GetStatus("position") > 100, 3000);
    player.Stop();
    QVERIFY(!player.IsPlaying());
    // Taken after Stop and compared again 200 ms later: a stopped message must hold its position.
    const int stopped = player.GetStatus("position");
    QVERIFY(stopped > 100);
    QTest::qWait(200);
    QCOMPARE(player.GetStatus("position"), stopped);
    // The same file again continues from the given position, not reopened.
    QCOMPARE(player.Play(Path("long.wav"), 2000), 1);
    QCOMPARE(player.CurrentPath(), Path("long.wav"));
    QVERIFY(player.IsPlaying());
    QVERIFY(player.GetStatus("position") >= 2000);
    // A position past 2000 could be just the one asked for; going on to 2100 shows that the sound
    // really moves.
    QTRY_VERIFY_WITH_TIMEOUT(player.GetStatus("position") > 2100, 3000);
    // From 2000 of 3000 ms about one second is left.
    QTRY_VERIFY_WITH_TIMEOUT(!player.IsPlaying(), 3000);
    QCOMPARE(player.GetStatus("position"), 3000);
}

void TestWavePlayerRig::ownReadingCountsBytes()
{
    if (!m_connection)
        QSKIP("needs the rig's sound server");
    // An 8-bit file with the short format chunk libsndfile refuses.
    QByteArray data(11025, '\0');
    // 8-bit wave samples are unsigned with silence at 128, so the sine swings between 68 and 188.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(128 + 60 * std::sin(2 * M_PI * 440 * i / 11025));
    auto le = [](quint32 v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b += char((v >> (8 * i)) & 0xff);
        return b;
    };
    // Tag, channels, rate, bytes per second and alignment: 2 + 2 + 4 + 4 + 2 = 14 bytes, ending
    // before the sample size.
    const QByteArray fmt = le(1, 2) + le(1, 2) + le(11025, 4) + le(11025, 4) + le(1, 2);
    const QByteArray body = "WAVEfmt " + le(14, 4) + fmt + "data" + le(quint32(data.size()), 4) + data;
    QFile f(m_dir.filePath("short-format.wav"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("RIFF" + le(quint32(body.size()), 4) + body);
    f.close();

    CWavePlayer player(m_connection);
    QCOMPARE(player.Open(Path("short-format.wav")), int(ISoundPlayer::kReady));
    // In this mode positions and lengths are bytes, not milliseconds. At 11025 one-byte frames a
    // second, the file's 11025 bytes last one second, and Start(1001) leaves about 0.9 s to play.
    QCOMPARE(player.GetMode(), int(ISoundPlayer::kModeBytes));
    // The length, not the position, so the position bar gets its range.
    QCOMPARE(player.GetStatus("length"), 11025);
    QCOMPARE(player.Start(1001), 1);
    QVERIFY(player.GetStatus("position") >= 1001);
    QTRY_VERIFY_WITH_TIMEOUT(!player.IsPlaying(), 3000);
    QCOMPARE(player.GetStatus("position"), 11025);
}

void TestWavePlayerRig::keyToneFive()
{
    if (!m_connection)
        QSKIP("needs the rig's sound server");
    CWavePlayer player(m_connection);
    SinkRecorder recorder;
    ZELTO_START_RECORDING(recorder);
    QCOMPARE(player.PlayResource(KeyToneResource('5')), 1);
    QTest::qWait(400);
    recorder.RecordFor(200);
    recorder.Stop();
    // The key's row and column frequencies. Both must be heard, and each of the others has to stay
    // below a thirtieth of the one from its own group.
    const double low = recorder.ToneLevel(770), high = recorder.ToneLevel(1336);
    QVERIFY(low > 1e-5 && high > 1e-5);
    for (int other : {697, 852, 941})
        QVERIFY2(recorder.ToneLevel(other) < low / 30, qPrintable(QString::number(other)));
    for (int other : {1209, 1477})
        QVERIFY2(recorder.ToneLevel(other) < high / 30, qPrintable(QString::number(other)));
}

void TestWavePlayerRig::keyToneLeavesMessagePlaying()
{
    if (!m_connection)
        QSKIP("needs the rig's sound server");
    CWavePlayer player(m_connection);
    Owner owner;
    player.SetOwner(owner.Handle(), WM_PLAYBACK_ENDED);
    SinkRecorder recorder;
    ZELTO_START_RECORDING(recorder);
    QCOMPARE(player.Play(Path("long.wav"), 0), 1);
    // The message has to be sounding already, or the key tone would not be tried against a running
    // stream.
    QTRY_VERIFY_WITH_TIMEOUT(player.GetStatus("position") > 200, 3000);
    QCOMPARE(player.PlayResource(KeyToneResource('5')), 1);
    player.PlayNewMessageSound(QByteArray());
    QTest::qWait(600);
    QVERIFY(player.IsPlaying());
    // IsPlaying alone could be true of a stalled message; the position has to go on as well.
    const int position = player.GetStatus("position");
    QTRY_VERIFY_WITH_TIMEOUT(player.GetStatus("position") > position, 2000);
    // The short sounds send the owner no notice: the count stays 0 until the message itself ends,
    // then becomes exactly 1.
    QCOMPARE(owner.ended, 0);
    QTRY_COMPARE_WITH_TIMEOUT(owner.ended, 1, 5000);
    recorder.RecordFor(200);
    recorder.Stop();
    // Both were heard: the message's 440 Hz and the key's pair.
    QVERIFY(recorder.ToneLevel(440) > 1e-4);
    // The key tone is asked for once in a recording that spans the whole 3 s message, so its bound
    // is far lower than the message's.
    QVERIFY(recorder.ToneLevel(1336) > 1e-7);
}

void TestWavePlayerRig::soundAskedBeforeTheServerAnswersAndClosedUnused()
{
    if (!m_connection)
        QSKIP("needs the rig's sound server");
    // The connection made but not started, as the phone window makes it
    // before its first paint: a sound asked for now is heard once it is up.
    auto connection = std::make_shared<CPulseConnection>(QByteArray(), false);
    CWavePlayer player(connection);
    SinkRecorder recorder;
    ZELTO_START_RECORDING(recorder);
    QCOMPARE(player.PlayResource(KeyToneResource('5')), 1);
    // Nobody called Start() on this connection: asking for the sound did it.
    QVERIFY(connection->IsStarted());
    // Nonzero once sound data has been written, which shows that the request outlived the time
    // without a server.
    QTRY_VERIFY_WITH_TIMEOUT(player.LastSoundWriteNs() != 0, 10000);
    QTest::qWait(1000); // a new stream on a sink that was idle starts late
    recorder.RecordFor(200);
    recorder.Stop();
    QVERIFY(recorder.ToneLevel(770) > 1e-5 && recorder.ToneLevel(1336) > 1e-5);

    // Unused, the stream goes a few seconds later: the idle program holds none.
    auto streams = [] {
        // Asks the server itself instead of the player. The quotes belong to the search, so it
        // finds the name as a whole property value in pactl's listing.
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        pactl.waitForFinished(5000);
        return QString::fromUtf8(pactl.readAllStandardOutput()).count(QStringLiteral("\"Phone sounds\""));
    };
    // The player still exists here, so the stream must go because it is idle, not because its
    // owner was destroyed. The 10 s on top of kCloseAfterMs allow for a slow server.
    QTRY_COMPARE_WITH_TIMEOUT(streams(), 0, CPulseOutput::kCloseAfterMs + 10000);
}

QTEST_GUILESS_MAIN(TestWavePlayerRig)
#include "tst_waveplayer_rig.moc"
