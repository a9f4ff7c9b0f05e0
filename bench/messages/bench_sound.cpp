// The sound paths' costs, inside the desktop rig (tools/with-desktop.sh):
//   1. decoding a 60-second GSM 6.10 message, as a ratio to sox decoding
//      the same file in the same run;
//   2. Play to the first bytes accepted by the sound server, p50/p99;
//   3. a key press to its tone's bytes accepted, p50/p99, with the tone
//      stream open (dialing) and the first key after idle (a new stream);
//   4. a level button to the sink's volume changed as another client of
//      the server sees it, p50/p99.
// Usage: bench_sound [ROUNDS]

#include "BenchTiming.h"
#include "messages/Mixer.h"
#include "messages/PulseConnection.h"
#include "messages/SoundResources.h"
#include "messages/WaveFile.h"
#include "messages/WavePlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace zelto;
using namespace zelto::bench;

namespace {

void Report(const char* what, const std::vector<double>& ms, double goal)
{
    std::printf("%-44s n=%3zu  p50 %7.2f ms  p99 %7.2f ms  (goal p99 < %.0f ms)\n", what, ms.size(),
                Percentile(ms, 0.5), Percentile(ms, 0.99), goal);
}

bool WriteGsm(const QString& path, int seconds)
{
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_GSM610;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::vector<short> s(size_t(8000) * seconds);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = short(9000 * std::sin(2 * M_PI * 440 * double(i) / 8000) + 3000 * std::sin(0.37 * double(i)));
    sf_writef_short(f, s.data(), sf_count_t(s.size()));
    sf_close(f);
    return true;
}

void DecodeBench(const QString& gsm, int rounds)
{
    std::vector<double> ours, sox;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const PcmSound pcm = DecodeSoundFile(gsm);
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!pcm.IsValid()) {
            std::printf("decode failed\n");
            return;
        }
        t.restart();
        QProcess p;
        p.start(QStringLiteral("sox"),
                {gsm, QStringLiteral("-t"), QStringLiteral("s16"), QStringLiteral("/dev/null")});
        p.waitForFinished(30000);
        sox.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double a = Percentile(ours, 0.5), b = Percentile(sox, 0.5);
    std::printf("%-44s ours %7.2f ms  sox %7.2f ms  ratio %.2fx  (goal <= 1.0x)\n",
                "decode 60 s GSM 6.10 (median)", a, b, b > 0 ? a / b : 0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 100;
    QTemporaryDir dir;
    const QString gsm = dir.filePath(QStringLiteral("message.wav"));
    const QString shortMessage = dir.filePath(QStringLiteral("short.wav"));
    if (!WriteGsm(gsm, 60) || !WriteGsm(shortMessage, 2)) {
        std::printf("cannot write the test files\n");
        return 1;
    }
    DecodeBench(gsm, std::min(rounds, 20));

    auto connection = CPulseConnection::Shared();
    if (!WaitUntil([&] { return connection->IsReady() && connection->Sink().known; }, 5000)) {
        std::printf("no sound server: run inside tools/with-desktop.sh\n");
        return 1;
    }

    {
        // Play to the first bytes accepted; each Play opens the file again.
        CWavePlayer player(connection);
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i) {
            player.Close();
            const qint64 before = player.LastMessageWriteNs();
            const qint64 t0 = NowNs();
            player.Play(QFile::encodeName(shortMessage), 0);
            if (WaitUntil([&] { return player.LastMessageWriteNs() != before; }, 2000))
                ms.push_back(double(player.LastMessageWriteNs() - t0) / 1e6);
            WaitUntil([] { return false; }, 20);
        }
        player.Close();
        Report("Play -> first bytes accepted (2 s GSM)", ms, 50);
    }

    {
        // Key tones while dialing: the tone stream stays open.
        CWavePlayer player(connection);
        const int key = KeyToneResource('5');
        player.PlayResource(key);
        WaitUntil([] { return false; }, 300);
        std::vector<double> open, idle;
        for (int i = 0; i < rounds; ++i) {
            const qint64 before = player.LastSoundWriteNs();
            const qint64 t0 = NowNs();
            player.PlayResource(KeyToneResource("0123456789*#"[i % 12]));
            if (WaitUntil([&] { return player.LastSoundWriteNs() != before; }, 2000))
                open.push_back(double(player.LastSoundWriteNs() - t0) / 1e6);
            WaitUntil([] { return false; }, 40);
        }
        // The first key after idle: no tone stream yet.
        for (int i = 0; i < std::min(rounds, 30); ++i) {
            CWavePlayer fresh(connection);
            const qint64 t0 = NowNs();
            fresh.PlayResource(key);
            if (WaitUntil([&] { return fresh.LastSoundWriteNs() != 0; }, 2000))
                idle.push_back(double(fresh.LastSoundWriteNs() - t0) / 1e6);
            WaitUntil([] { return false; }, 30);
        }
        Report("key -> tone accepted (tone stream open)", open, 30);
        Report("key -> tone accepted (first after idle)", idle, 30);
    }

    {
        // Level buttons: the sink volume as a second client sees it change.
        auto observer = std::make_shared<CPulseConnection>();
        if (!WaitUntil([&] { return observer->Sink().known; }, 5000)) {
            std::printf("observer did not connect\n");
            return 1;
        }
        CPulseMixerBackend backend(connection);
        CMixerFader wave(backend, MixerLine::Wave);
        wave.Init();
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i) {
            const uint32_t level = uint32_t(6500 * (1 + i % 9));
            const qint64 t0 = NowNs();
            wave.SetValue(int(level));
            if (WaitUntil(
                    [&] {
                        return !observer->Sink().volume.empty() && observer->Sink().volume[0] == level &&
                               observer->Sink().volume.back() == level;
                    },
                    2000))
                ms.push_back(double(NowNs() - t0) / 1e6);
        }
        Report("level button -> sink volume seen", ms, 20);
        wave.SetValue(65535);
    }
    return 0;
}
