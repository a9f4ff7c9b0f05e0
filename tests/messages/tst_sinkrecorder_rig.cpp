// The shared recorder of the rig's null sink (tests/SinkRecorder.h) checked
// against sounds of known shape played with pacat, and without a server.
#include "SinkRecorder.h"
#include "TestEnv.h"

#include <QProcess>
#include <QTemporaryFile>
#include <QtTest>

#include <cmath>

using namespace zelto::test;

namespace {

// Plays `ms` of a sine (16-bit mono, 16 kHz) on the default sink; the
// process ends when it has been played.
void PlayTone(QProcess& player, QTemporaryFile& file, double hz, int ms)
{
    QByteArray pcm;
    for (int i = 0; i < 16 * ms; ++i) {
        const qint16 v = qint16(12000 * std::sin(2 * M_PI * hz * i / 16000));
        pcm.append(reinterpret_cast<const char*>(&v), 2);
    }
    QVERIFY(file.open());
    file.write(pcm);
    file.close();
    player.start(QStringLiteral("pacat"),
                 {QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                  QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20"), file.fileName()});
    QVERIFY(player.waitForStarted());
}

} // namespace

class TestSinkRecorderRig : public QObject {
    Q_OBJECT
private slots:
    void noServerIsToldAsSuch();
    void hearsAToneAndTheSilenceAfter();
};

void TestSinkRecorderRig::noServerIsToldAsSuch()
{
    const QByteArray old = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/zelto-test/native");
    SinkRecorder rec;
    const SinkRecorder::Start started = rec.StartRecording(3000);
    qputenv("PULSE_SERVER", old);
    QCOMPARE(int(started), int(SinkRecorder::Start::NoServer));
    QVERIFY(!rec.Error().isEmpty());
    QVERIFY(!rec.IsRecording());
    QCOMPARE(rec.Here(), SinkRecorder::Mark(0));
    QCOMPARE(rec.Rms(), 0.0);
}

void TestSinkRecorderRig::hearsAToneAndTheSilenceAfter()
{
    if (!inDesktopRig())
        QSKIP("needs the rig's sound server");
    SinkRecorder rec;
    ZELTO_START_RECORDING(rec);
    QVERIFY(rec.IsRecording());
    // Nothing plays yet: silent.
    QVERIFY(rec.StaysSilent(300));
    const auto quiet = rec.Here();
    QVERIFY(quiet >= SinkRecorder::After(0, 280));

    QProcess player;
    QTemporaryFile file;
    PlayTone(player, file, 440, 600);
    const auto asked = rec.Here();
    QVERIFY(rec.WaitForSound(asked, 3000));
    QVERIFY(player.waitForFinished(5000));
    const auto played = rec.RecordFor(200);
    QVERIFY(rec.Rms(asked, played) > SinkRecorder::kSoundRms);
    QVERIFY(rec.PeakRms(asked, played) >= rec.Rms(asked, played));
    QVERIFY(rec.HasTone(440, {1000, 660}, 20, asked, played));
    QVERIFY(!rec.HasTone(1000, {440}, 20, asked, played));
    QVERIFY(rec.ToneLevel(440, asked, played) > 1e-4);
    QCOMPARE(rec.Samples(asked, played).size(), size_t(played - asked));
    QCOMPARE(rec.Pcm(asked, played).size(), qsizetype(2 * (played - asked)));
    // After the tone: silent again, and a wait for sound ends unheard.
    QVERIFY(rec.StaysSilent(400));
    const auto after = rec.Here();
    QVERIFY(!rec.WaitForSound(after, 300));
    QVERIFY(SinkRecorder::Ms(after, rec.Here()) >= 280);
    rec.Stop();
    QVERIFY(!rec.IsRecording());
    // Stopped: nothing more is recorded, and a silence cannot be vouched for.
    const auto stopped = rec.Here();
    QVERIFY(!rec.StaysSilent(100));
    QCOMPARE(rec.Here(), stopped);
}

QTEST_GUILESS_MAIN(TestSinkRecorderRig)
#include "tst_sinkrecorder_rig.moc"
