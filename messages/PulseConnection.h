#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

struct pa_context;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace zelto {

class CCallQueue;

// The program's one connection to the desktop's sound server (PulseAudio),
// shared by the wave player and the mixer; the call engine keeps its own.
// libpulse runs on its own thread (a threaded main loop); its callbacks
// only post to the GUI thread, where the state below is kept. Without a
// server the program goes on: the connection tries again after 1 s, then
// at growing intervals up to 30 s, and reports the change to its
// listeners when the server comes (back).
//
// GUI-thread view: whether the server is there, the default sink's and
// source's names and channel volumes, kept current by the server's change
// subscription so that reading a level never waits on the server.
class CPulseConnection {
public:
    struct Device {
        QByteArray name;
        std::vector<uint32_t> volume; // per channel, the server's raw scale (65536 = 100 %)
        bool known = false;
    };
    // A device of the server's lists: its stable name, the description
    // people see, and for a source whether it is a sink's monitor.
    struct ListedDevice {
        QByteArray name;
        QByteArray description;
        bool monitor = false;
        bool operator==(const ListedDevice&) const = default;
    };

    // The process's shared connection, made on first use (GUI thread).
    // start false: made but not yet connected (Start connects), so a
    // program can put the connection after its first paint.
    static std::shared_ptr<CPulseConnection> Shared(bool start = true);

    // server: a server address ("unix:/path"); empty for the desktop's
    // (PULSE_SERVER or the user's default), looked up at each attempt.
    explicit CPulseConnection(QByteArray server = {}, bool start = true);
    ~CPulseConnection();
    CPulseConnection(const CPulseConnection&) = delete;
    CPulseConnection& operator=(const CPulseConnection&) = delete;

    // GUI thread. Starts the loop thread and connects; nothing once done.
    void Start();
    bool IsStarted() const { return m_started; }
    // True until the first attempt to reach the server has ended either
    // way (also before Start): a sound asked for now may still be heard.
    bool FirstAttemptPending() const { return !m_answered; }
    bool IsReady() const { return m_ready; }
    const Device& Sink() const { return m_sink; }
    const Device& Source() const { return m_source; }
    // Every sink and source of the server (sources with the monitors), kept
    // current by the subscription; empty without a server.
    const std::vector<ListedDevice>& Sinks() const { return m_sinks; }
    const std::vector<ListedDevice>& Sources() const { return m_sources; }
    // True once the lists above hold the server's answer.
    bool DevicesKnown() const { return m_sinksKnown && m_sourcesKnown; }
    // Whether the lists hold a sink, or a source that is not a monitor, of
    // this name now (a chosen device is plugged in).
    bool HasSink(const QByteArray& name) const { return Lists(m_sinks, name); }
    bool HasSource(const QByteArray& name) const { return Lists(m_sources, name); }
    // Asks the server to set the default sink's or source's channel
    // volumes; the cache takes the values at once. False without the device.
    bool SetSinkVolume(const std::vector<uint32_t>& volume);
    bool SetSourceVolume(const std::vector<uint32_t>& volume);
    // Called on the GUI thread after any change of the view above.
    int AddListener(std::function<void()> changed);
    void RemoveListener(int id);

    // For the playback streams: the loop's lock, and the context (valid
    // only under the lock, null while not connected).
    void Lock();
    void Unlock();
    pa_context* Context() const { return m_context; }
    // From the loop thread: runs f on the GUI thread.
    void PostToGui(std::function<void()> f);

private:
    friend struct PulseCallbacks;
    // Loop thread.
    void Connect();
    void ScheduleReconnect();
    void Unanswered(); // an attempt that failed before the server answered
    void QueryDefaults();
    void QueryDevice(bool sink);
    void QueryList(bool sink);
    static bool Lists(const std::vector<ListedDevice>& devices, const QByteArray& name);
    // GUI thread.
    void Notify();
    bool SetVolume(bool sink, const std::vector<uint32_t>& volume);

    QByteArray m_server;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_time_event* m_retry = nullptr;
    int m_retryDelayMs = 1000;
    // Loop-thread copies of what the GUI view will get.
    QByteArray m_loopSinkName;
    QByteArray m_loopSourceName;
    // A listing of the sinks or sources under way.
    struct Listing {
        bool running = false;
        bool again = false; // a change arrived while it ran
        std::vector<ListedDevice> got;
    };
    Listing m_loopSinkList;
    Listing m_loopSourceList;

    CCallQueue* m_gui = nullptr;
    bool m_started = false;
    bool m_answered = false;
    bool m_ready = false;
    Device m_sink;
    Device m_source;
    std::vector<ListedDevice> m_sinks;
    std::vector<ListedDevice> m_sources;
    bool m_sinksKnown = false;
    bool m_sourcesKnown = false;
    std::map<int, std::function<void()>> m_listeners;
    int m_nextListener = 1;
};

// RAII holder of the connection's loop lock.
class PulseLock {
public:
    explicit PulseLock(CPulseConnection& c) : m_c(c) { m_c.Lock(); }
    ~PulseLock() { m_c.Unlock(); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    CPulseConnection& m_c;
};

} // namespace zelto
