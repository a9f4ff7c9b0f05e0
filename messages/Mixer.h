#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zelto {

class CPulseConnection;

// The two levels the phone window drives: the wave playback level and the
// microphone's recording level.
enum class MixerLine : int { Wave = 0, Microphone = 1 };

// Where the levels live. Values are per channel, 0..65535; a backend reads
// from what it already knows (no waiting on a device), writes ahead.
class IMixerBackend {
public:
    virtual ~IMixerBackend() = default;
    // 0 when the line cannot be had (no device, no server).
    virtual int ChannelCount(MixerLine line) const = 0;
    virtual bool Read(MixerLine line, std::vector<uint32_t>* values) const = 0;
    virtual bool Write(MixerLine line, const std::vector<uint32_t>& values) = 0;
    // Called on the GUI thread whenever the lines may have changed (the
    // device came or went, a level was set from outside); one at a time.
    virtual void SetChangedHook(std::function<void()> changed) { (void)changed; }
};

// The desktop's sound server: the wave level is the default sink's volume,
// the microphone level the default source's, as the shared connection's
// cache has them (its change subscription keeps them current, so changes
// made outside the program are seen). The server's scale is taken 1:1
// (65536 is 100 %); values above 65535 read as 65535.
class CPulseMixerBackend : public IMixerBackend {
public:
    explicit CPulseMixerBackend(std::shared_ptr<CPulseConnection> connection);
    ~CPulseMixerBackend() override;
    CPulseMixerBackend(const CPulseMixerBackend&) = delete;
    CPulseMixerBackend& operator=(const CPulseMixerBackend&) = delete;
    int ChannelCount(MixerLine line) const override;
    bool Read(MixerLine line, std::vector<uint32_t>* values) const override;
    bool Write(MixerLine line, const std::vector<uint32_t>& values) override;
    void SetChangedHook(std::function<void()> changed) override;
    CPulseConnection& Connection() const { return *m_connection; }

private:
    std::shared_ptr<CPulseConnection> m_connection;
    int m_listener = 0;
};

// One level of the phone window: reads the louder channel and sets a level
// keeping the ratio of the channels (the balance) that the last read found.
// Unbound while the backend has no such line: GetValue is 0 and SetValue
// does nothing. Used on the GUI thread only.
class CMixerFader {
public:
    CMixerFader(IMixerBackend& backend, MixerLine line) : m_backend(backend), m_line(line) {}

    // 1 when bound and read.
    int Init();
    bool IsBound() const { return m_backend.ChannelCount(m_line) > 0; }
    int GetValue();
    void SetValue(int level);
    float Balance() const { return m_balance; }

private:
    IMixerBackend& m_backend;
    MixerLine m_line;
    float m_balance = 0;
};

} // namespace zelto
