// The voice path on loopback, with the real sound server on the phone's
// side and baresip (a SIP peer not ours) as the far end. Run inside the
// desktop rig: tools/with-desktop.sh build/bin/bench_voicepath [clicks=60] [codec=pcmu|opus]
//
//  1. delay: clicks fed into the phone's microphone (a null sink's monitor)
//     found in what the far end plays, and clicks fed into the far end's
//     microphone found in what the phone plays: one-way delay p50/p95 each
//     way. Each direction has one stereo null sink: its left channel is
//     what goes in (clicks), its right channel what comes out at the other
//     end (remap sinks and sources split them), so one recording of its
//     monitor holds both on one clock and the delay is counted in samples;
//  2. echo: the phone's microphone fed from its own speaker's monitor; what
//     the far end hears of its own voice with the echo canceller off and on;
//  3. fallback: the phone plays a call into a null sink that is the default;
//     the sink is unloaded; time from the unload to the first sound on the
//     sink the sound server falls back to (read from its monitor).
// Figures are printed, never asserted. Each part runs in a process of its
// own (the engine takes its devices once, at its start), started by the
// first with the part's name as its first argument.
#include "call/BaresipPeer.h"
#include "call/LinphoneEngine.h"
#include "service/AudioCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace zelto;

namespace {

constexpr int kRate = 48000;         // the null sinks' rate, and the recordings'
constexpr int kClickSpacingMs = 800; // longer than any delay we expect
constexpr int kClickMs = 10;

// The sound server, through its own command-line client.
QString Pactl(const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    const bool done = p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    if (!done)
        std::fprintf(stderr, "pactl %s failed: %s\n", qPrintable(args.join(' ')),
                     p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A new null sink stalls its first streams by up to 2 s (the rig's notes):
// one silent stream kept playing into it from the start keeps it running,
// as tools/with-desktop.sh does for its own sink.
class Warmers {
public:
    ~Warmers()
    {
        for (auto& p : m_procs) {
            p->kill();
            p->waitForFinished(1000);
        }
    }
    void Add(const QString& sink)
    {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("pacat"),
                 {QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"),
                  QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20"),
                  QStringLiteral("--device=") + sink, QStringLiteral("/dev/zero")});
        p->waitForStarted(3000);
        m_procs.push_back(std::move(p));
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_procs;
};

// Modules loaded for one part, unloaded (last first) when it ends.
class Modules {
public:
    ~Modules()
    {
        for (auto it = m_ids.rbegin(); it != m_ids.rend(); ++it)
            Pactl({QStringLiteral("unload-module"), *it});
    }
    bool Load(const QString& line)
    {
        bool ok = false;
        const QString id = Pactl(QStringList{QStringLiteral("load-module")} + line.split(' '), &ok);
        if (ok)
            m_ids << id;
        return ok;
    }
    QString Last() const { return m_ids.isEmpty() ? QString() : m_ids.last(); }
    void Forget(const QString& id) { m_ids.removeAll(id); }

private:
    QStringList m_ids;
};

// The engine names sound cards by the server's descriptions, so every
// device made here has a description of its own; its cards are then chosen
// through its configuration file before it starts ("PulseAudio Unknown: "
// and the description). The sound server's default and PULSE_SINK/
// PULSE_SOURCE do not reach it: it names its device.
QByteArray Card(const QString& description)
{
    return "PulseAudio Unknown: " + description.toUtf8();
}

// A stereo null sink X whose left channel is fed through the remap sink
// X_in and read through the remap source X_left, and whose right channel
// is fed through the remap sink X_out.
bool SplitSink(Modules& m, const QString& x)
{
    return m.Load(QStringLiteral("module-null-sink sink_name=%1 rate=%2 channels=2 "
                                 "channel_map=front-left,front-right format=s16le")
                      .arg(x)
                      .arg(kRate)) &&
           m.Load(QStringLiteral("module-remap-sink sink_name=%1_in master=%1 channels=1 "
                                 "master_channel_map=front-left channel_map=mono remix=no "
                                 "sink_properties=device.description=%1_in")
                      .arg(x)) &&
           m.Load(QStringLiteral("module-remap-sink sink_name=%1_out master=%1 channels=1 "
                                 "master_channel_map=front-right channel_map=mono remix=no "
                                 "sink_properties=device.description=%1_out")
                      .arg(x)) &&
           m.Load(QStringLiteral("module-remap-source source_name=%1_left master=%1.monitor channels=1 "
                                 "master_channel_map=front-left channel_map=mono remix=no "
                                 "source_properties=device.description=%1_left")
                      .arg(x));
}

// Records a source as 16-bit samples at kRate, `channels` interleaved.
class Recorder {
public:
    Recorder(const QString& source, int channels) : m_channels(channels)
    {
        m_proc.start(QStringLiteral("parec"),
                     {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                      QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=%1").arg(channels),
                      QStringLiteral("--latency-msec=10"), QStringLiteral("--device=") + source});
    }
    ~Recorder()
    {
        m_proc.kill();
        m_proc.waitForFinished(1000);
    }
    // Frames recorded so far (takes in what parec has sent).
    qint64 Frames()
    {
        m_pcm += m_proc.readAllStandardOutput();
        return m_pcm.size() / (2 * m_channels);
    }
    double At(qint64 frame, int channel) const
    {
        return reinterpret_cast<const qint16*>(m_pcm.constData())[frame * m_channels + channel] / 32768.0;
    }

private:
    QProcess m_proc;
    QByteArray m_pcm;
    int m_channels;
};

void Wait(int ms)
{
    QTest::qWait(ms);
}

// Plays raw 16-bit mono samples at kRate into a sink.
bool Play(QProcess& p, const QString& sink, const QString& file)
{
    p.start(QStringLiteral("pacat"),
            {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
             QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=1"),
             QStringLiteral("--latency-msec=10"), QStringLiteral("--device=") + sink, file});
    return p.waitForStarted(3000);
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A train of clicks (10 ms of 1 kHz, sharp onset), one every kClickSpacingMs.
QByteArray ClickTrain(int clicks)
{
    const int spacing = kRate * kClickSpacingMs / 1000;
    std::vector<qint16> s(size_t(spacing) * (clicks + 1), 0);
    for (int c = 0; c < clicks; ++c)
        for (int i = 0; i < kRate * kClickMs / 1000; ++i)
            s[size_t(c) * spacing + i] = qint16(16000 * std::sin(2 * M_PI * 1000 * i / kRate));
    return QByteArray(reinterpret_cast<const char*>(s.data()), qsizetype(s.size() * 2));
}

// Speech-like far-end voice for the echo part: bursts of noise shaped
// by a slow envelope, 8000 Hz for baresip's file source.
QByteArray VoiceWav(double seconds)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 0.25);
    QVector<qint16> s(qsizetype(seconds * 8000));
    double low = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const double t = double(i) / 8000;
        const double envelope =
            std::max(0.0, std::sin(2 * M_PI * 1.3 * t)) * (0.6 + 0.4 * std::sin(2 * M_PI * 0.31 * t));
        low += 0.3 * (noise(rng) - low); // a little low-pass: voice, not hiss
        s[i] = qint16(std::clamp(32767 * 1.6 * envelope * low, -32767.0, 32767.0));
    }
    return CAudioCodec::EncodeWav(s, CAudioCodec::Format::Pcm16);
}

QByteArray ToneWav8k(double hz, double seconds)
{
    QVector<qint16> s(qsizetype(seconds * 8000));
    for (qsizetype i = 0; i < s.size(); ++i)
        s[i] = qint16(12000 * std::sin(2 * M_PI * hz * double(i) / 8000));
    return CAudioCodec::EncodeWav(s, CAudioCodec::Format::Pcm16);
}

// The bare engine's view of its one call.
class CallWatch : public IEngineSink {
public:
    bool active = false;
    bool ended = false;
    std::shared_ptr<IEngineConference> conference;
    void ConferenceCreated(const std::shared_ptr<IEngineConference>& c) override { conference = c; }
    void CallCreated(const std::shared_ptr<IEngineCall>&) override {}
    void CallStateChanged(const std::shared_ptr<IEngineCall>&, EngineCallState s) override
    {
        if (s == EngineCallState::Rejected || s == EngineCallState::Canceled)
            ended = true;
    }
    void ConferenceStateChanged(const std::shared_ptr<IEngineConference>&, EngineConfState s) override
    {
        if (s == EngineConfState::Active)
            active = true;
        else
            ended = true;
    }
    void AudioChannelAdded(const std::shared_ptr<IEngineConference>&, bool) override {}
};

// A second engine of ours as the far end: answers what comes.
class Answerer : public CallWatch {
public:
    void CallCreated(const std::shared_ptr<IEngineCall>& c) override
    {
        if (c->IsIncoming())
            c->Accept();
    }
};

bool WaitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

// The phone's engine, on the sound server, calling baresip.
struct PhoneCall {
    std::unique_ptr<CLinphoneEngine> engine;
    CallWatch watch;
    std::shared_ptr<IEngineCall> call;

    bool Start(const QString& folder, bool echoCancellation, const QByteArray& address,
               const QString& speaker, const QString& microphone = QString())
    {
        if (!Make(folder, echoCancellation, speaker, microphone, engine))
            return false;
        engine->SetSink(&watch);
        if (engine->Initialize() != kEngineOk) {
            std::fprintf(stderr, "the engine did not start: %s\n", engine->LastError().constData());
            return false;
        }
        engine->SetCallExpected(true);
        if (engine->CreateCall(address, &call) != kEngineOk || !WaitFor([&] { return watch.active; }, 5000)) {
            std::fprintf(stderr, "the call did not start\n");
            return false;
        }
        return true;
    }
    // An engine on the given sound server devices (chosen through its
    // configuration file); BENCH_JITTER=ms sets its jitter buffer there too.
    static bool Make(const QString& folder, bool echoCancellation, const QString& speaker,
                     const QString& microphone, std::unique_ptr<CLinphoneEngine>& engine)
    {
        QDir().mkpath(folder);
        QByteArray rc =
            "[sound]\nplayback_dev_id=" + Card(speaker) + "\nringer_dev_id=" + Card(speaker) + "\n";
        if (!microphone.isEmpty())
            rc += "capture_dev_id=" + Card(microphone) + "\n";
        // BENCH_SOUND="key=value;...": more of the engine's [sound] keys, to try.
        for (const QByteArray& pair : qgetenv("BENCH_SOUND").split(';'))
            if (!pair.isEmpty())
                rc += pair + "\n";
        if (qEnvironmentVariableIsSet("BENCH_JITTER"))
            rc += "[rtp]\naudio_jitt_comp=" + qgetenv("BENCH_JITTER") + "\n";
        if (!WriteFile(folder + QStringLiteral("/engine.rc"), rc))
            return false;
        LinphoneSettings s;
        s.folder = folder;
        s.bindAddress = "127.0.0.1";
        s.sipPort = 0;
        s.echoCancellation = echoCancellation;
        engine = std::make_unique<CLinphoneEngine>(s);
        return true;
    }
    void End()
    {
        if (engine) {
            if (watch.conference && !watch.ended)
                watch.conference->Leave();
            else if (call && !watch.ended)
                call->Cancel();
            WaitFor([&] { return watch.ended; }, 3000);
            engine->SetSink(nullptr);
            engine->Shutdown();
            engine.reset();
        }
    }
    ~PhoneCall() { End(); }
};

QString Negotiated(test::BaresipPeer& peer)
{
    const QByteArray log = peer.Log();
    const qsizetype at = log.indexOf("Set audio encoder: ");
    return at < 0 ? QStringLiteral("?")
                  : QString::fromUtf8(log.mid(at + 19, log.indexOf('\n', at) - at - 19)).trimmed();
}

QString JitterSetting(const QString& engineFolder)
{
    QFile f(engineFolder + QStringLiteral("/engine.rc"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("audio_jitt_comp="))
                return QString::fromUtf8(line.mid(16)) + QStringLiteral(" ms (engine.rc)");
    return QStringLiteral("liblinphone's default (60 ms, adaptive)");
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p / 100 * double(v.size())))];
}

// Onsets in the left channel (after at least 100 ms of quiet) and, for
// each, the first sound in the right channel within the spacing.
std::vector<double> Delays(Recorder& rec, int* missed)
{
    const qint64 n = rec.Frames();
    std::vector<double> out;
    *missed = 0;
    qint64 quiet = 0;
    for (qint64 i = 0; i < n; ++i) {
        if (std::abs(rec.At(i, 0)) < 0.05) {
            ++quiet;
            continue;
        }
        const bool onset = quiet > kRate / 10;
        quiet = 0;
        if (!onset)
            continue;
        qint64 j = i;
        const qint64 end = std::min(n, i + qint64(kRate) * (kClickSpacingMs - 20) / 1000);
        while (j < end && std::abs(rec.At(j, 1)) < 0.05)
            ++j;
        if (j < end)
            out.push_back(double(j - i) * 1000 / kRate);
        else
            ++*missed;
    }
    return out;
}

int PartDelay(int clicks, const QString& codec)
{
    QTemporaryDir home;
    Modules m;
    // "vp_up": phone's microphone in, far end's speaker out;
    // "vp_down": far end's microphone in, phone's speaker out.
    if (!SplitSink(m, QStringLiteral("vp_up")) || !SplitSink(m, QStringLiteral("vp_down")))
        return 1;
    Warmers warm;
    warm.Add(QStringLiteral("vp_up"));
    warm.Add(QStringLiteral("vp_down"));
    Wait(1000);

    test::BaresipPeer peer;
    test::BaresipPeer::Options o;
    o.source = QStringLiteral("alsa,pulse");
    o.player = QStringLiteral("alsa,pulse");
    o.codecs = codec == QLatin1String("opus") ? QStringLiteral("opus.so g711.so") : QStringLiteral("g711.so");
    o.environment = {QStringLiteral("PULSE_SOURCE=vp_down_left"), QStringLiteral("PULSE_SINK=vp_up_out")};
    QString error;
    if (!peer.Start(home.path() + QStringLiteral("/baresip"), o, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // BENCH_REFERENCE=1: a second baresip in the phone's place, for what
    // the far end's side and the sound server take alone. BENCH_FAR=phone:
    // a second engine of ours as the far end instead of baresip, for the
    // phone's own share (its capture and its playback, one each way).
    const bool reference = qEnvironmentVariableIsSet("BENCH_REFERENCE");
    const bool farPhone = qgetenv("BENCH_FAR") == "phone";
    // BENCH_EC=0: the engines' echo cancellers off.
    const bool ec = qgetenv("BENCH_EC") != "0";
    Answerer farWatch; // outlives the engine that tells it
    std::unique_ptr<CLinphoneEngine> farEngine;
    QByteArray farAddress = peer.Address() + "/peer";
    if (farPhone) {
        peer.Stop();
        if (!PhoneCall::Make(home.path() + QStringLiteral("/far"), ec, QStringLiteral("vp_up_out"),
                             QStringLiteral("vp_down_left"), farEngine))
            return 1;
        farEngine->SetSink(&farWatch);
        if (farEngine->Initialize() != kEngineOk)
            return 1;
        farEngine->SetCallExpected(true);
        farAddress = "127.0.0.1:" + QByteArray::number(farEngine->SipPort()) + "/far";
    }
    PhoneCall phone;
    test::BaresipPeer near;
    const QString engineFolder = home.path() + QStringLiteral("/phone");
    if (reference) {
        test::BaresipPeer::Options n = o;
        n.environment = {QStringLiteral("PULSE_SOURCE=vp_up_left"), QStringLiteral("PULSE_SINK=vp_down_out")};
        if (!near.Start(home.path() + QStringLiteral("/near"), n, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        near.Dial("sip:peer@" + peer.Address());
        if (!peer.WaitForLog("Call established", 5000))
            return 1;
    } else if (!phone.Start(engineFolder, ec, farAddress, QStringLiteral("vp_down_out"),
                            QStringLiteral("vp_up_left"))) {
        return 1;
    }
    Wait(2000); // both ends' buffers settle
    const QString train = home.path() + QStringLiteral("/clicks.raw");
    WriteFile(train, ClickTrain(clicks));
    Recorder up(QStringLiteral("vp_up.monitor"), 2), down(QStringLiteral("vp_down.monitor"), 2);
    WaitFor([&] { return up.Frames() > 0 && down.Frames() > 0; }, 3000);
    QProcess clickUp, clickDown;
    Play(clickUp, QStringLiteral("vp_up_in"), train);
    Wait(kClickSpacingMs / 2); // the two directions' clicks interleave
    Play(clickDown, QStringLiteral("vp_down_in"), train);
    WaitFor(
        [&] { return clickUp.state() == QProcess::NotRunning && clickDown.state() == QProcess::NotRunning; },
        (clicks + 4) * kClickSpacingMs + 5000);
    Wait(kClickSpacingMs);
    if (qEnvironmentVariableIsSet("BENCH_DEBUG")) {
        std::printf("%s\n%s\n%s\n%s\n", qPrintable(Pactl({"list", "short", "sinks"})),
                    qPrintable(Pactl({"list", "short", "sources"})),
                    qPrintable(Pactl({"list", "sink-inputs"})),
                    qPrintable(Pactl({"list", "source-outputs"})));
        std::printf("%s\n", peer.Log().right(3000).constData());
    }

    if (reference)
        std::printf("REFERENCE: baresip in the phone's place\n");
    if (farPhone)
        std::printf("FAR END: a second engine of ours (on PulseAudio) in baresip's place\n");
    std::printf("voice path on loopback: codec %s; phone's jitter buffer %s; baresip's jitter buffer %s "
                "frames of 20 ms; phone's echo canceller %s; the phone through PulseAudio (null sinks' "
                "monitors), baresip through ALSA's pulse plug-in\n",
                qPrintable(Negotiated(peer)), qPrintable(JitterSetting(engineFolder)),
                qPrintable(o.jitterBuffer), ec ? "on" : "off");
    const auto report = [&](const char* what, Recorder& rec) {
        int missed = 0;
        const std::vector<double> d = Delays(rec, &missed);
        std::printf("  %-32s clicks %zu found, %d missed; one-way delay p50 %.1f ms, p95 %.1f ms, "
                    "min %.1f, max %.1f\n",
                    what, d.size(), missed, Percentile(d, 50), Percentile(d, 95),
                    d.empty() ? NAN : *std::min_element(d.begin(), d.end()),
                    d.empty() ? NAN : *std::max_element(d.begin(), d.end()));
    };
    report("phone's microphone -> far end", up);
    report("far end -> phone's speaker", down);
    std::fflush(stdout);
    return 0;
}

double RmsDb(const QVector<qint16>& s, qsizetype from)
{
    double sum = 0;
    qsizetype n = 0;
    for (qsizetype i = from; i < s.size(); ++i, ++n)
        sum += double(s[i]) * s[i];
    return n ? 10 * std::log10(std::max(sum / n, 1e-3) / (32768.0 * 32768.0)) : NAN;
}

int PartEcho(int seconds)
{
    QTemporaryDir home;
    Modules m;
    if (!m.Load(QStringLiteral("module-null-sink sink_name=vp_echo rate=%1 channels=1 "
                               "sink_properties=device.description=vp_echo")
                    .arg(kRate)) ||
        !m.Load(QStringLiteral("module-remap-source source_name=vp_echo_mic master=vp_echo.monitor "
                               "source_properties=device.description=vp_echo_mic")))
        return 1;
    Warmers warm;
    warm.Add(QStringLiteral("vp_echo"));
    Wait(1000);
    // The phone's microphone hears its own speaker, nothing else.
    WriteFile(home.path() + QStringLiteral("/voice.wav"), VoiceWav(seconds + 30));
    double level[2] = {NAN, NAN}, late[2] = {NAN, NAN};
    for (int on = 0; on < 2; ++on) {
        test::BaresipPeer peer;
        test::BaresipPeer::Options o;
        o.source = QStringLiteral("aufile,") + home.path() + QStringLiteral("/voice.wav");
        QString error;
        const QString folder = home.path() + QStringLiteral("/baresip%1").arg(on);
        if (!peer.Start(folder, o, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        {
            PhoneCall phone;
            if (!phone.Start(home.path() + QStringLiteral("/phone%1").arg(on), on == 1,
                             peer.Address() + "/peer", QStringLiteral("vp_echo"),
                             QStringLiteral("vp_echo_mic")))
                return 1;
            Wait(seconds * 1000);
            phone.End();
        }
        peer.WaitForLog("terminated", 3000);
        Wait(200);
        QVector<qint16> heard;
        QString readError;
        if (!CAudioCodec::DecodeFile(peer.HeardFile(), &heard, &readError)) {
            std::fprintf(stderr, "baresip's recording: %s\n", qPrintable(readError));
            return 1;
        }
        // Past the first 3 s, which the canceller may take to adapt.
        level[on] = RmsDb(heard, 3 * 8000);
        late[on] = RmsDb(heard, heard.size() - 6 * 8000);
        std::printf("  canceller %s, level by 2 s:", on ? "on" : "off");
        for (qsizetype from = 0; from + 16000 <= heard.size(); from += 16000)
            std::printf(" %.1f", RmsDb(heard.mid(from, 16000), 0));
        std::printf(" dBFS\n");
    }
    QVector<qint16> voice;
    QString readError;
    CAudioCodec::DecodeFile(home.path() + QStringLiteral("/voice.wav"), &voice, &readError);
    std::printf("echo (phone's microphone = its speaker's monitor; baresip hears its own voice back):\n"
                "  far end's voice %.1f dBFS; heard back from 3 s on: canceller off %.1f dBFS, on %.1f dBFS, "
                "difference %.1f dB (goal at least 25); in the call's last 6 s: off %.1f, on %.1f, "
                "difference %.1f dB\n",
                RmsDb(voice, 3 * 8000), level[0], level[1], level[0] - level[1], late[0], late[1],
                late[0] - late[1]);
    std::fflush(stdout);
    return 0;
}

int PartFallback()
{
    QTemporaryDir home;
    Modules m;
    const QString fallback = Pactl({QStringLiteral("get-default-sink")});
    if (fallback.isEmpty() ||
        !m.Load(QStringLiteral("module-null-sink sink_name=vp_plugged rate=%1 channels=1 "
                               "sink_properties=device.description=vp_plugged")
                    .arg(kRate)))
        return 1;
    const QString plugged = m.Last();
    // Not warmed: the warming stream would be the one moved at the unload.
    Pactl({QStringLiteral("set-default-sink"), QStringLiteral("vp_plugged")});
    WriteFile(home.path() + QStringLiteral("/tone.wav"), ToneWav8k(1000, 60));
    test::BaresipPeer peer;
    test::BaresipPeer::Options o;
    o.source = QStringLiteral("aufile,") + home.path() + QStringLiteral("/tone.wav");
    QString error;
    if (!peer.Start(home.path() + QStringLiteral("/baresip"), o, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Recorder rec(fallback + QStringLiteral(".monitor"), 1);
    PhoneCall phone;
    if (!phone.Start(home.path() + QStringLiteral("/phone"), true, peer.Address() + "/peer",
                     QStringLiteral("vp_plugged")))
        return 1;
    Wait(2000);
    const auto loudFrom = [&](qint64 from) {
        const qint64 n = rec.Frames();
        for (qint64 i = from; i < n; ++i)
            if (std::abs(rec.At(i, 0)) > 0.05)
                return i;
        return qint64(-1);
    };
    const bool quietBefore = loudFrom(0) < 0;
    // Unplugged: the sink goes away under the call.
    QElapsedTimer clock;
    clock.start();
    const qint64 atUnload = rec.Frames();
    Pactl({QStringLiteral("unload-module"), plugged});
    m.Forget(plugged);
    const qint64 unloadMs = clock.elapsed();
    qint64 first = -1;
    WaitFor([&] { return (first = loudFrom(atUnload)) >= 0; }, 5000);
    std::printf("fallback after an unplug (the default sink unloaded under a call; %s before; "
                "unload took %lld ms):\n  ",
                quietBefore ? "nothing on the fallback sink" : "sound on the fallback sink already",
                qint64(unloadMs));
    if (first >= 0)
        std::printf("first sound on \"%s\" %.1f ms after the unload (counted in its monitor's samples)\n",
                    qPrintable(fallback), double(first - atUnload) * 1000 / kRate);
    else
        std::printf("no sound on \"%s\" within 5 s of the unload\n", qPrintable(fallback));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args[0] == QLatin1String("delay"))
        return PartDelay(args.value(1, QStringLiteral("60")).toInt(), args.value(2, QStringLiteral("pcmu")));
    if (!args.isEmpty() && args[0] == QLatin1String("echo"))
        return PartEcho(args.value(1, QStringLiteral("20")).toInt());
    if (!args.isEmpty() && args[0] == QLatin1String("fallback"))
        return PartFallback();
    bool ok = false;
    Pactl({QStringLiteral("info")}, &ok);
    if (!ok) {
        std::fprintf(stderr, "bench_voicepath: no sound server; run it in tools/with-desktop.sh\n");
        return 1;
    }
    const QString clicks = args.value(0, QStringLiteral("60"));
    const QString codec = args.value(1, QStringLiteral("pcmu"));
    int failed = 0;
    for (const QStringList& part :
         {QStringList{QStringLiteral("delay"), clicks, codec}, QStringList{QStringLiteral("echo")},
          QStringList{QStringLiteral("fallback")}}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(app.applicationFilePath(), part);
        if (!p.waitForFinished(180000) || p.exitCode() != 0) {
            std::fprintf(stderr, "bench_voicepath: part \"%s\" failed\n", qPrintable(part[0]));
            p.kill();
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
