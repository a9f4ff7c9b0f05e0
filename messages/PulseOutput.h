#pragma once

#include "messages/WaveFile.h"

#include <QByteArray>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

struct pa_operation;
struct pa_stream;

namespace zelto {

class CPulseConnection;

// One playback channel on the shared sound-server connection: a voice
// message, or the short sounds (keypad tones, chime, ring). A sound is fed
// from memory on the loop thread; the owner hears on the GUI thread when a
// sound that does not loop has played out.
//
// A channel made with keepOpen keeps its stream between sounds of the same
// format, so a keypad tone starts without a new stream: a new sound
// replaces what is still queued of the previous one. The stream closes
// once it has been unused for a few seconds, so an idle program holds no
// stream (and the server no wake-ups for it).
class CPulseOutput {
public:
    CPulseOutput(std::shared_ptr<CPulseConnection> connection, const char* name, bool keepOpen);
    // How long a stream stays open unused.
    static constexpr int kCloseAfterMs = 4000;
    ~CPulseOutput();
    CPulseOutput(const CPulseOutput&) = delete;
    CPulseOutput& operator=(const CPulseOutput&) = delete;

    // Plays sound from byte startByte (a multiple of the frame size); loop
    // repeats the whole sound. False when no sound server can be had.
    bool Play(std::shared_ptr<const PcmSound> sound, qint64 startByte, bool loop);
    void Stop();
    // The media.role of the streams made from now on (a static string); a
    // sound played with another role than its open stream's gets a new one.
    void SetRole(const char* role) { m_role = role; }
    // True from Play until Stop or the end of the sound.
    bool IsActive() const { return m_active; }
    // Bytes of the sound played since Play's start, as the server's clock
    // says (0 until the stream runs).
    qint64 PlayedBytes() const;
    // Called on the GUI thread when a sound that does not loop has played
    // out, or its stream failed (the server went away).
    void SetEndedHandler(std::function<void()> ended) { m_ended = std::move(ended); }
    // Steady-clock nanoseconds at which the first bytes of the last Play
    // were handed to the server (for the benchmarks).
    qint64 LastFirstWriteNs() const { return m_firstWriteNs.load(); }
    // Whether the channel holds a stream on the server now.
    bool HasStream() const;
    // The sink the next stream plays on (empty: the server's default). A
    // sink that goes away during a sound leaves it on the default: the
    // stream is not pinned to its device.
    void SetDevice(const QByteArray& sink) { m_device = sink; }

private:
    friend struct OutputCallbacks;
    void DropStream(); // under the lock
    bool MakeStream(const PcmSound& format);
    void Fill(size_t bytes, bool replaceQueued); // under the lock
    void Finished(quint64 serial, bool failed);  // loop thread
    void CloseWhenUnused();                      // GUI thread

    std::shared_ptr<CPulseConnection> m_connection;
    QByteArray m_name;
    bool m_keepOpen;
    const char* m_role;
    // Under the loop lock: the role the open stream was made with.
    const char* m_streamRole = nullptr;
    QByteArray m_device;

    // Under the loop lock.
    pa_stream* m_stream = nullptr;
    QByteArray m_streamDevice; // the sink m_stream was made for
    pa_operation* m_drain = nullptr;
    std::shared_ptr<const PcmSound> m_sound;
    qint64 m_pos = 0;
    qint64 m_startByte = 0;
    bool m_loop = false;
    bool m_fed = false;   // the whole sound has been written
    bool m_wrote = false; // the first bytes of this Play went out
    quint64 m_serial = 0;

    // GUI thread.
    bool m_active = false;
    quint64 m_activeSerial = 0;
    std::function<void()> m_ended;
    std::unique_ptr<QTimer> m_closeTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::atomic<qint64> m_firstWriteNs{0};
};

} // namespace zelto
