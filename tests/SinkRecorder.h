#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <initializer_list>
#include <vector>

// One recorder of the rig's sound server, shared by the tests that check
// what a person hears: it records the null sink's monitor ("null.monitor",
// made by tools/with-desktop.sh) with `parec` as 16-bit mono samples at
// 16 kHz, and answers questions about stretches of that recording.
//
// Positions in the recording are marks: a mark is a sample index, taken
// with Here() at the moment of interest. A stretch is [from, to); a `to` of
// kEnd means "everything recorded so far".
//
//     SinkRecorder rec;
//     ZELTO_START_RECORDING(rec);          // skips without a sound server
//     const auto before = rec.Here();
//     ... something that should ring ...
//     QVERIFY(rec.WaitForSound(before, 2000));   // heard within 2 s
//     QVERIFY(rec.ToneLevel(440, before) > 20 * rec.ToneLevel(1000, before));
//     ... something that should stop the ring ...
//     QVERIFY(rec.StaysSilent(500));             // nothing for 0.5 s more
//
// Everything runs on the calling (GUI) thread: the waits spin the event
// loop (QTest::qWait), so the program under test keeps running meanwhile.
namespace zelto::test {

class SinkRecorder {
public:
    using Mark = qint64;
    static constexpr int kRate = 16000;  // samples per second
    static constexpr Mark kEnd = -1;     // "up to the end of what is recorded"
    static constexpr int kWindowMs = 20; // the stretch one loudness reading covers
    // Loudness (RMS, full scale 1.0) above which a stretch counts as sound:
    // about -50 dBFS. The rig's null sink gives exact zeros when nothing
    // plays; the program's quietest sounds are far above this.
    static constexpr double kSoundRms = 0.003;

    enum class Start { Recording, NoServer, NoData };

    explicit SinkRecorder(QString source = QStringLiteral("null.monitor"));
    ~SinkRecorder(); // stops
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;

    // Starts `parec` and waits at most `waitMs` until samples flow (so the
    // record stream is connected before the test makes a sound). NoServer:
    // parec is missing or no sound server answers (tests skip); NoData: a
    // server answered but nothing came in time (tests fail). Error() tells
    // more in both cases. ZELTO_START_RECORDING below does the usual thing.
    Start StartRecording(int waitMs = 5000);
    QString Error() const { return m_error; }
    bool IsRecording() const { return m_proc.state() != QProcess::NotRunning; }

    // Ends the recording; what was recorded stays readable.
    void Stop();

    // The current end of the recording (takes in what parec has sent).
    Mark Here();
    // Waits until `ms` more milliseconds are recorded after now (at most
    // ms + 2000 ms of wall time) and returns the mark at that end.
    Mark RecordFor(int ms);

    // Milliseconds between two marks, and the mark `ms` after another.
    static int Ms(Mark from, Mark to) { return int((to - from) * 1000 / kRate); }
    static Mark After(Mark from, int ms) { return from + Mark(ms) * kRate / 1000; }

    // Loudness (RMS, full scale 1.0) of the stretch [from, to); 0 when empty.
    double Rms(Mark from = 0, Mark to = kEnd) const;
    // The loudest kWindowMs window of the stretch (one blip is enough).
    double PeakRms(Mark from = 0, Mark to = kEnd) const;
    // Power of one frequency in the stretch (Goertzel, normalised by the
    // stretch's length squared, as test::Goertzel of messages/SoundChecks.h).
    // A 12000/32768 sine gives about 0.03; compare two frequencies, e.g.
    // ToneLevel(hz) > 20 * ToneLevel(otherHz), or against a floor like 1e-5.
    double ToneLevel(double hz, Mark from = 0, Mark to = kEnd) const;
    // A frequency is present: its power is above `floor` and at least
    // `factor` times that of each of the others (frequencies the sound
    // should not hold).
    bool HasTone(double hz, std::initializer_list<double> others, double factor = 20, Mark from = 0,
                 Mark to = kEnd, double floor = 1e-6) const;

    // Waits at most `withinMs` (of recording after `from`) until a window
    // after `from` is louder than `threshold`; true when sound was heard.
    bool WaitForSound(Mark from, int withinMs, double threshold = kSoundRms);
    // Records `ms` more from now and tells whether every window of it stayed
    // at or below `threshold` (false, with Error() set, when the recording
    // did not get that far).
    bool StaysSilent(int ms, double threshold = kSoundRms);

    // The raw recording: 16-bit little-endian mono, and as doubles in [-1, 1).
    QByteArray Pcm(Mark from = 0, Mark to = kEnd) const;
    std::vector<double> Samples(Mark from = 0, Mark to = kEnd) const;

private:
    void TakeIn();
    // [from, to) clamped to what is recorded.
    void Clamp(Mark& from, Mark& to) const;
    const qint16* Data() const { return reinterpret_cast<const qint16*>(m_pcm.constData()); }
    Mark Count() const { return m_pcm.size() / 2; }

    QString m_source;
    QProcess m_proc;
    QByteArray m_pcm;
    QString m_error;
};

} // namespace zelto::test

// Starts `rec` in a test function: skips when the rig has no sound server,
// fails when the server is there but nothing is recorded.
#define ZELTO_START_RECORDING(rec)                                                                           \
    do {                                                                                                     \
        switch ((rec).StartRecording()) {                                                                    \
        case ::zelto::test::SinkRecorder::Start::Recording:                                                  \
            break;                                                                                           \
        case ::zelto::test::SinkRecorder::Start::NoServer:                                                   \
            QSKIP(qPrintable(QStringLiteral("no sound server to record: ") + (rec).Error()));                \
        case ::zelto::test::SinkRecorder::Start::NoData:                                                     \
            QFAIL(qPrintable(QStringLiteral("the sound server sends nothing to record: ") + (rec).Error())); \
        }                                                                                                    \
    } while (false)
