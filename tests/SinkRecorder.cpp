/*
 * Runs parec as a child process and measures the samples it writes to standard output. TakeIn is
 * the one place where output enters m_pcm, and Here calls it, so a waiting loop sees new samples
 * only through Here or TakeIn. The const measuring methods work on what has already been taken in,
 * after Clamp has fitted their stretch to it. Waits are counted in recorded samples, with wall
 * time as a second limit in case the samples stop coming.
 */
#include "SinkRecorder.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace zelto::test {

namespace {
// One loudness window in samples: 16000 * 20 / 1000 = 320.
constexpr int kWindow = SinkRecorder::kRate * SinkRecorder::kWindowMs / 1000;
}

SinkRecorder::SinkRecorder(QString source) : m_source(std::move(source))
{}

SinkRecorder::~SinkRecorder()
{
    Stop();
}

SinkRecorder::Start SinkRecorder::StartRecording(int waitMs)
{
    Stop();
    // Marks are indexes into this buffer, so those taken before a restart no longer mean anything.
    m_pcm.clear();
    m_error.clear();
    m_proc.start(QStringLiteral("parec"),
                 {QStringLiteral("-d"), m_source, QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                  QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=1"),
                  QStringLiteral("--latency-msec=20")});
    if (!m_proc.waitForStarted(3000)) {
        m_error = QStringLiteral("parec did not start: ") + m_proc.errorString();
        return Start::NoServer;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < waitMs) {
        TakeIn();
        if (!m_pcm.isEmpty())
            return Start::Recording;
        if (m_proc.state() == QProcess::NotRunning) {
            m_error = QString::fromLocal8Bit(m_proc.readAllStandardError()).trimmed();
            if (m_error.isEmpty())
                m_error = QStringLiteral("parec ended with %1").arg(m_proc.exitCode());
            // parec says "Connection failure" when no server answers; any
            // other early end (no such source, ...) is the rig's fault.
            return m_error.contains(QLatin1String("Connection")) ? Start::NoServer : Start::NoData;
        }
        QTest::qWait(10);
    }
    m_error = QStringLiteral("no samples from %1 within %2 ms").arg(m_source).arg(waitMs);
    Stop();
    return Start::NoData;
}

void SinkRecorder::Stop()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    TakeIn();
    m_proc.terminate();
    if (!m_proc.waitForFinished(3000)) {
        m_proc.kill();
        m_proc.waitForFinished(1000);
    }
    // Picks up what parec still wrote between the first read and its exit.
    TakeIn();
}

void SinkRecorder::TakeIn()
{
    // A read may end in the middle of a sample; Count rounds down, and the missing byte follows
    // with the next read.
    m_pcm += m_proc.readAllStandardOutput();
}

SinkRecorder::Mark SinkRecorder::Here()
{
    TakeIn();
    return Count();
}

SinkRecorder::Mark SinkRecorder::RecordFor(int ms)
{
    const Mark end = After(Here(), ms);
    QElapsedTimer clock;
    clock.start();
    // Ends at the target mark, when parec exits, or 2 seconds past the requested time, so a
    // stalled stream cannot hang the test.
    while (Here() < end && IsRecording() && clock.elapsed() < ms + 2000)
        QTest::qWait(std::clamp(Ms(Count(), end), 5, 20));
    return std::min(end, Count());
}

void SinkRecorder::Clamp(Mark& from, Mark& to) const
{
    // The end is settled first because it bounds the start: a start beyond the recording gives an
    // empty stretch, not a reversed one.
    if (to == kEnd || to > Count())
        to = Count();
    from = std::clamp<Mark>(from, 0, to);
}

double SinkRecorder::Rms(Mark from, Mark to) const
{
    Clamp(from, to);
    if (to == from)
        return 0;
    const qint16* x = Data();
    double sum = 0;
    for (Mark i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from)) / 32768.0;
}

double SinkRecorder::PeakRms(Mark from, Mark to) const
{
    Clamp(from, to);
    double peak = 0;
    for (Mark at = from; at < to; at += kWindow)
        peak = std::max(peak, Rms(at, std::min<Mark>(at + kWindow, to)));
    return peak;
}

double SinkRecorder::ToneLevel(double hz, Mark from, Mark to) const
{
    Clamp(from, to);
    const qint16* x = Data();
    // The Goertzel recurrence needs only the last two states, s1 and s2, to give the power at one
    // frequency. Dividing by n squared makes stretches of different length comparable: a sine of
    // amplitude A gives about A * A / 4.
    const double coeff = 2 * std::cos(2 * M_PI * hz / kRate);
    double s1 = 0, s2 = 0;
    for (Mark i = from; i < to; ++i) {
        const double s0 = x[i] / 32768.0 + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = double(to - from);
    return n > 0 ? (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (n * n) : 0;
}

bool SinkRecorder::HasTone(double hz, std::initializer_list<double> others, double factor, Mark from, Mark to,
                           double floor) const
{
    const double level = ToneLevel(hz, from, to);
    // Without the floor, a tiny level would pass whenever the other frequencies measure zero.
    if (level <= floor)
        return false;
    return std::all_of(others.begin(), others.end(),
                       [&](double other) { return level > factor * ToneLevel(other, from, to); });
}

bool SinkRecorder::WaitForSound(Mark from, int withinMs, double threshold)
{
    const Mark end = After(from, withinMs);
    QElapsedTimer clock;
    clock.start();
    Mark checked = from;
    for (;;) {
        const Mark here = std::min(Here(), end);
        // Whole windows only, overlapping by half so a short sound at a
        // window's edge is not split in two quiet halves.
        for (; checked + kWindow <= here; checked += kWindow / 2) {
            if (Rms(checked, checked + kWindow) > threshold)
                return true;
        }
        // No more samples are expected, so the remainder, shorter than one window, is judged by
        // itself; a sound at the very end still counts.
        if (here >= end || !IsRecording() || clock.elapsed() > withinMs + 2000)
            return here > checked && Rms(checked, here) > threshold;
        QTest::qWait(10);
    }
}

bool SinkRecorder::StaysSilent(int ms, double threshold)
{
    const Mark from = Here();
    const Mark to = RecordFor(ms);
    // One window of shortfall is tolerated: for 500 ms, at least 480 must have been recorded.
    if (Ms(from, to) < ms - kWindowMs) {
        // Not recorded, so not known to be silent.
        m_error = QStringLiteral("only %1 of %2 ms recorded").arg(Ms(from, to)).arg(ms);
        return false;
    }
    return PeakRms(from, to) <= threshold;
}

QByteArray SinkRecorder::Pcm(Mark from, Mark to) const
{
    Clamp(from, to);
    // Marks count samples, and each sample takes two bytes.
    return m_pcm.mid(from * 2, (to - from) * 2);
}

std::vector<double> SinkRecorder::Samples(Mark from, Mark to) const
{
    Clamp(from, to);
    std::vector<double> out;
    out.reserve(size_t(to - from));
    const qint16* x = Data();
    for (Mark i = from; i < to; ++i)
        out.push_back(x[i] / 32768.0);
    return out;
}

} // namespace zelto::test
