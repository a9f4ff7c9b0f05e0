/*
 * Turns one level into per-channel volumes and back, on top of the shared sound connection. A
 * fader asks its backend for the channel count and values, and the backend takes them from the
 * connection's default sink or source, by line. GetValue leaves the left/right ratio in the fader
 * and SetValue spreads a new level with it, so a read must come before a write for the channels to
 * keep their balance.
 */
#include "messages/Mixer.h"

#include "messages/PulseConnection.h"

#include <algorithm>

namespace zelto {

namespace {

constexpr int64_t kMaxLevel = 65535;

const CPulseConnection::Device& DeviceOf(const CPulseConnection& c, MixerLine line)
{
    return line == MixerLine::Wave ? c.Sink() : c.Source();
}

} // namespace

CPulseMixerBackend::CPulseMixerBackend(std::shared_ptr<CPulseConnection> connection)
    : m_connection(std::move(connection))
{}

CPulseMixerBackend::~CPulseMixerBackend()
{
    if (m_listener != 0)
        m_connection->RemoveListener(m_listener);
}

void CPulseMixerBackend::SetChangedHook(std::function<void()> changed)
{
    if (m_listener != 0)
        m_connection->RemoveListener(m_listener);
    m_listener = changed ? m_connection->AddListener(std::move(changed)) : 0;
}

int CPulseMixerBackend::ChannelCount(MixerLine line) const
{
    if (!m_connection->IsReady())
        return 0;
    const auto& device = DeviceOf(*m_connection, line);
    return device.known ? static_cast<int>(device.volume.size()) : 0;
}

bool CPulseMixerBackend::Read(MixerLine line, std::vector<uint32_t>* values) const
{
    if (ChannelCount(line) == 0)
        return false;
    *values = DeviceOf(*m_connection, line).volume;
    return true;
}

bool CPulseMixerBackend::Write(MixerLine line, const std::vector<uint32_t>& values)
{
    return line == MixerLine::Wave ? m_connection->SetSinkVolume(values)
                                   : m_connection->SetSourceVolume(values);
}

int CMixerFader::Init()
{
    if (!IsBound())
        return 0;
    GetValue();
    return 1;
}

int CMixerFader::GetValue()
{
    std::vector<uint32_t> v;
    if (!m_backend.Read(m_line, &v) || v.empty())
        return 0;
    // A server may report more than 100 %: the phone's scale ends at 65535.
    const int64_t left = std::min<int64_t>(v[0], kMaxLevel);
    if (v.size() < 2)
        return static_cast<int>(left);
    const int64_t right = std::min<int64_t>(v[1], kMaxLevel);
    const int64_t louder = std::max(left, right);
    // Two silent channels have no ratio, so the earlier balance stays and raising the level again
    // restores it. Example: 30000 and 60000 give (30000 - 60000) / 60000 = -0.5, and 60000 is
    // returned.
    if (louder > 0)
        m_balance = static_cast<float>(left - right) / static_cast<float>(louder);
    return static_cast<int>(louder);
}

void CMixerFader::SetValue(int level)
{
    const int channels = m_backend.ChannelCount(m_line);
    if (channels <= 0)
        return;
    const int64_t l = std::clamp<int64_t>(level, 0, kMaxLevel);
    std::vector<uint32_t> v(static_cast<size_t>(channels), static_cast<uint32_t>(l));
    // With balance -0.5 and level 40000 the left channel gets 20000 and the right 40000. Channels
    // after the second take the full level.
    if (channels >= 2) {
        // The louder side gets the level, the other keeps its ratio.
        if (m_balance > 0)
            v[1] = static_cast<uint32_t>(static_cast<double>(l) * (1.0 - m_balance));
        else
            v[0] = static_cast<uint32_t>(static_cast<double>(l) * (1.0 + m_balance));
    }
    m_backend.Write(m_line, v);
}

} // namespace zelto
