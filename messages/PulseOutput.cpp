#include "messages/PulseOutput.h"

#include "messages/PulseConnection.h"
#include "messages/StreamProperties.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>

namespace zelto {

namespace {

// The buffer the server keeps ahead of playback: short, so a new sound or
// a stop is heard at once, long enough for a busy machine.
constexpr pa_usec_t kTargetLatencyUs = 40000;

pa_sample_spec SpecOf(const PcmSound& s)
{
    pa_sample_spec ss;
    ss.format = s.format == PcmSound::U8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    ss.rate = static_cast<uint32_t>(s.rate);
    ss.channels = static_cast<uint8_t>(s.channels);
    return ss;
}

qint64 NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

struct OutputCallbacks {
    static void State(pa_stream* s, void* user)
    {
        auto* self = static_cast<CPulseOutput*>(user);
        const pa_stream_state_t st = pa_stream_get_state(s);
        if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)
            self->Finished(self->m_serial, true);
    }

    // The state of a stream dropped while the server was still making it.
    static void DropWhenReady(pa_stream* s, void*)
    {
        switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY:
            pa_stream_disconnect(s);
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            pa_stream_set_state_callback(s, nullptr, nullptr);
            pa_stream_unref(s);
            break;
        default:
            break;
        }
    }

    static void Write(pa_stream*, size_t bytes, void* user)
    {
        static_cast<CPulseOutput*>(user)->Fill(bytes, false);
    }

    static void Drained(pa_stream*, int success, void* user)
    {
        auto* self = static_cast<CPulseOutput*>(user);
        if (self->m_drain) {
            pa_operation_unref(self->m_drain);
            self->m_drain = nullptr;
        }
        if (success)
            self->Finished(self->m_serial, false);
    }
};

CPulseOutput::CPulseOutput(std::shared_ptr<CPulseConnection> connection, const char* name, bool keepOpen)
    : m_connection(std::move(connection)), m_name(name), m_keepOpen(keepOpen),
      m_role(keepOpen ? StreamProperties::kRoleEvent : StreamProperties::kRoleMessage)
{
    // A stream left open costs wake-ups on both sides (requests, timing
    // updates): it goes a few seconds after its last sound.
    m_closeTimer = std::make_unique<QTimer>();
    m_closeTimer->setSingleShot(true);
    m_closeTimer->setInterval(kCloseAfterMs);
    QObject::connect(m_closeTimer.get(), &QTimer::timeout, [this] {
        if (m_active)
            return;
        PulseLock lock(*m_connection);
        DropStream();
    });
}

void CPulseOutput::CloseWhenUnused()
{
    m_closeTimer->start();
}

bool CPulseOutput::HasStream() const
{
    PulseLock lock(*m_connection);
    return m_stream != nullptr;
}

CPulseOutput::~CPulseOutput()
{
    *m_alive = false;
    PulseLock lock(*m_connection);
    DropStream();
}

void CPulseOutput::DropStream()
{
    if (m_drain) {
        pa_operation_cancel(m_drain);
        pa_operation_unref(m_drain);
        m_drain = nullptr;
    }
    if (!m_stream)
        return;
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    if (pa_stream_get_state(m_stream) == PA_STREAM_CREATING) {
        // Not on the server yet, so it cannot be disconnected: left alone it
        // would stay there, unused, for the life of the connection. It is
        // taken down as soon as it is up; our reference goes with it.
        pa_stream_set_state_callback(m_stream, &OutputCallbacks::DropWhenReady, nullptr);
    } else {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
    m_stream = nullptr;
}

bool CPulseOutput::MakeStream(const PcmSound& format)
{
    pa_context* context = m_connection->Context();
    const pa_sample_spec ss = SpecOf(format);
    if (!pa_sample_spec_valid(&ss))
        return false;
    pa_proplist* props = pa_proplist_new();
    // Set on the stream itself: the client's properties (which carry the
    // call engine's "phone" from the environment) fill in only what a
    // stream leaves unset.
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, m_role);
    m_streamRole = m_role;
    m_stream = pa_stream_new_with_proplist(context, m_name.constData(), &ss, nullptr, props);
    pa_proplist_free(props);
    if (!m_stream)
        return false;
    pa_stream_set_state_callback(m_stream, &OutputCallbacks::State, this);
    pa_stream_set_write_callback(m_stream, &OutputCallbacks::Write, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &ss));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    // Only a message needs the server's clock (its position); the short
    // sounds' stream stays open between sounds and must cost nothing idle.
    const auto flags = m_keepOpen
                           ? PA_STREAM_ADJUST_LATENCY
                           : pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                               PA_STREAM_ADJUST_LATENCY);
    m_streamDevice = m_device;
    if (pa_stream_connect_playback(m_stream, m_device.isEmpty() ? nullptr : m_device.constData(), &attr,
                                   flags, nullptr, nullptr) < 0) {
        DropStream();
        return false;
    }
    return true;
}

bool CPulseOutput::Play(std::shared_ptr<const PcmSound> sound, qint64 startByte, bool loop)
{
    if (!sound || !sound->IsValid() || !m_connection->IsReady())
        return false;
    m_closeTimer->stop();
    PulseLock lock(*m_connection);
    pa_context* context = m_connection->Context();
    if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
        return false;
    if (m_drain) {
        pa_operation_cancel(m_drain);
        pa_operation_unref(m_drain);
        m_drain = nullptr;
    }
    ++m_serial;
    const int frame = sound->BytesPerFrame();
    m_startByte = std::clamp<qint64>(startByte - startByte % frame, 0, sound->data.size());
    m_pos = m_startByte;
    m_loop = loop;
    m_fed = false;
    m_wrote = false;

    bool reuse = false;
    if (m_keepOpen && m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        const pa_sample_spec want = SpecOf(*sound);
        // A stream's role and sink are fixed when it is made (policies look then).
        reuse = pa_sample_spec_equal(pa_stream_get_sample_spec(m_stream), &want) && m_streamRole == m_role &&
                m_streamDevice == m_device;
    }
    m_sound = std::move(sound);
    if (reuse) {
        // Over whatever the previous sound still has queued: the new one
        // is heard at once. Write a good start now; the server asks for
        // the rest.
        const size_t ahead = pa_usec_to_bytes(kTargetLatencyUs * 4, pa_stream_get_sample_spec(m_stream));
        Fill(qMax(ahead, pa_stream_writable_size(m_stream)), true);
    } else {
        DropStream();
        if (!MakeStream(*m_sound)) {
            m_sound.reset();
            return false;
        }
    }
    m_active = true;
    m_activeSerial = m_serial;
    return true;
}

void CPulseOutput::Fill(size_t bytes, bool replaceQueued)
{
    if (!m_stream || !m_sound || m_fed || bytes == size_t(-1))
        return;
    const qint64 size = m_sound->data.size();
    while (bytes > 0) {
        if (m_pos >= size) {
            if (!m_loop)
                break;
            m_pos = 0;
        }
        const size_t n = static_cast<size_t>(qMin<qint64>(qint64(bytes), size - m_pos));
        if (pa_stream_write(m_stream, m_sound->data.constData() + m_pos, n, nullptr, 0,
                            replaceQueued ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE) < 0)
            return;
        if (!m_wrote) {
            m_wrote = true;
            m_firstWriteNs.store(NowNs());
        }
        replaceQueued = false;
        m_pos += qint64(n);
        bytes -= n;
    }
    if (!m_loop && m_pos >= size) {
        // All of it is with the server: hear when it has played out.
        m_fed = true;
        m_drain = pa_stream_drain(m_stream, &OutputCallbacks::Drained, this);
    }
}

void CPulseOutput::Finished(quint64 serial, bool)
{
    std::weak_ptr<bool> alive = m_alive;
    m_connection->PostToGui([this, alive, serial] {
        const auto flag = alive.lock();
        if (!flag || !*flag || serial != m_activeSerial || !m_active)
            return;
        m_active = false;
        CloseWhenUnused();
        if (m_ended)
            m_ended();
    });
}

void CPulseOutput::Stop()
{
    m_active = false;
    CloseWhenUnused();
    PulseLock lock(*m_connection);
    ++m_serial;
    m_sound.reset();
    if (m_drain) {
        pa_operation_cancel(m_drain);
        pa_operation_unref(m_drain);
        m_drain = nullptr;
    }
    if (m_keepOpen && m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr))
            pa_operation_unref(op);
    } else {
        DropStream();
    }
}

qint64 CPulseOutput::PlayedBytes() const
{
    PulseLock lock(*m_connection);
    if (!m_stream || !m_sound || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return 0;
    pa_usec_t usec = 0;
    if (pa_stream_get_time(m_stream, &usec) < 0)
        return 0;
    const qint64 bytes = qint64(pa_usec_to_bytes(usec, pa_stream_get_sample_spec(m_stream)));
    return qMin(bytes, m_sound->data.size() - m_startByte);
}

} // namespace zelto
