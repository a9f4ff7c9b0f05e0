/*
 * Keeps a current copy of the sound server's default sink and source, their volumes and the device
 * lists, and sends volume changes. The libpulse callbacks run on the loop thread, query the server
 * and post each result through m_gui; the posted functions change the copies that callers see and
 * tell the listeners. The context, default names, listings in progress and retry timer belong to
 * the loop side and need its thread or its lock. A ready context subscribes to changes and reads
 * everything, and later events start new queries. A lost connection empties the copies and is
 * tried again after a growing delay.
 */
#include "messages/PulseConnection.h"

#include "messages/StreamProperties.h"
#include "platform/CallQueue.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <mutex>

namespace zelto {

namespace {

constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 30000;

std::vector<uint32_t> Channels(const pa_cvolume& v)
{
    return std::vector<uint32_t>(v.values, v.values + v.channels);
}

} // namespace

// The libpulse callbacks, on the loop thread. They keep only the loop's
// own copies and post everything else to the GUI thread.
struct PulseCallbacks {
    static void ContextState(pa_context* c, void* user)
    {
        auto* self = static_cast<CPulseConnection*>(user);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            // A connection that succeeded starts the delays over, so the next loss is first
            // retried after one second.
            self->m_retryDelayMs = kFirstRetryMs;
            pa_context_set_subscribe_callback(c, &PulseCallbacks::Subscribe, self);
            // Subscribing comes before the first queries, so a change made while they are being
            // answered still arrives as an event. Dropping the operation reference does not cancel
            // the request.
            pa_operation_unref(pa_context_subscribe(c,
                                                    pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK |
                                                                           PA_SUBSCRIPTION_MASK_SOURCE |
                                                                           PA_SUBSCRIPTION_MASK_SERVER),
                                                    nullptr, nullptr));
            self->PostToGui([self] {
                self->m_answered = true;
                self->m_ready = true;
                self->Notify();
            });
            // This brings only the names of the defaults; ServerInfo stores them and then asks for
            // the two devices.
            self->QueryDefaults();
            self->QueryList(true);
            self->QueryList(false);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->PostToGui([self] {
                self->m_answered = true;
                self->m_ready = false;
                self->m_sink = {};
                self->m_source = {};
                self->m_sinks.clear();
                self->m_sources.clear();
                // Cleared flags tell an unread list from a list that was read and is empty.
                self->m_sinksKnown = self->m_sourcesKnown = false;
                self->Notify();
            });
            // The new connection is made from a timer, not here, because Connect releases the very
            // context whose state callback is still running.
            self->ScheduleReconnect();
            break;
        default:
            break;
        }
    }

    static void Subscribe(pa_context*, pa_subscription_event_type_t type, uint32_t, void* user)
    {
        auto* self = static_cast<CPulseConnection*>(user);
        switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
        case PA_SUBSCRIPTION_EVENT_SERVER:
            self->QueryDefaults();
            break;
        case PA_SUBSCRIPTION_EVENT_SINK:
            self->QueryDevice(true);
            // A plain change, such as a new volume, leaves the list as it is; only a device that
            // came or went needs a new listing. The default device is read again in either case,
            // since the event's index is not compared with it.
            if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE)
                self->QueryList(true);
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE:
            self->QueryDevice(false);
            if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE)
                self->QueryList(false);
            break;
        default:
            break;
        }
    }

    static void ServerInfo(pa_context*, const pa_server_info* info, void* user)
    {
        auto* self = static_cast<CPulseConnection*>(user);
        // A failed request gives no info; the names known so far then stay.
        if (!info)
            return;
        const QByteArray sink = info->default_sink_name ? QByteArray(info->default_sink_name) : QByteArray();
        const QByteArray source =
            info->default_source_name ? QByteArray(info->default_source_name) : QByteArray();
        // Any server change may be a new default: read both devices again.
        self->m_loopSinkName = sink;
        self->m_loopSourceName = source;
        self->QueryDevice(true);
        self->QueryDevice(false);
    }

    template <typename Info>
    static void DeviceInfo(const Info* info, int eol, CPulseConnection* self, bool sink)
    {
        // A query by name calls this once with the device and once more with a positive eol, which
        // needs no action. A negative eol means the query failed.
        if (info) {
            CPulseConnection::Device d;
            d.name = info->name;
            d.volume = Channels(info->volume);
            d.known = true;
            // The device is captured as a copy, because libpulse's info is valid only during this
            // callback and the posted function runs later.
            self->PostToGui([self, sink, d] {
                (sink ? self->m_sink : self->m_source) = d;
                self->Notify();
            });
        } else if (eol < 0) {
            // The default device is gone (or there is none).
            self->PostToGui([self, sink] {
                (sink ? self->m_sink : self->m_source) = {};
                self->Notify();
            });
        }
    }

    static void SinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user)
    {
        DeviceInfo(info, eol, static_cast<CPulseConnection*>(user), true);
    }

    static void SourceInfo(pa_context*, const pa_source_info* info, int eol, void* user)
    {
        DeviceInfo(info, eol, static_cast<CPulseConnection*>(user), false);
    }

    // One device of a listing of the server's sinks or sources; the whole
    // list goes to the GUI thread at its end.
    template <typename Info>
    static void ListInfo(const Info* info, int eol, CPulseConnection* self, bool sink, bool monitor)
    {
        CPulseConnection::Listing& listing = sink ? self->m_loopSinkList : self->m_loopSourceList;
        if (info && eol == 0) {
            CPulseConnection::ListedDevice d;
            d.name = info->name ? QByteArray(info->name) : QByteArray();
            d.description = info->description ? QByteArray(info->description) : d.name;
            d.monitor = monitor;
            listing.got.push_back(std::move(d));
            return;
        }
        // Reached at the end of the list or on failure. The flag must be cleared before QueryList
        // is called below, which would otherwise only set "again" and return, and no listing would
        // ever start.
        listing.running = false;
        std::vector<CPulseConnection::ListedDevice> got = std::move(listing.got);
        listing.got.clear();
        // A change during the listing: the list may be stale, read it again.
        if (listing.again) {
            self->QueryList(sink);
            return;
        }
        // A failed listing leaves the view as it was.
        if (eol > 0) {
            self->PostToGui([self, sink, got = std::move(got)] {
                (sink ? self->m_sinks : self->m_sources) = got;
                (sink ? self->m_sinksKnown : self->m_sourcesKnown) = true;
                self->Notify();
            });
        }
    }

    static void SinkListInfo(pa_context*, const pa_sink_info* info, int eol, void* user)
    {
        ListInfo(info, eol, static_cast<CPulseConnection*>(user), true, false);
    }

    static void SourceListInfo(pa_context*, const pa_source_info* info, int eol, void* user)
    {
        // The closing call has a null info, so the pointer is tested before its field. A source
        // that belongs to a sink is a monitor: it records what that sink plays.
        ListInfo(info, eol, static_cast<CPulseConnection*>(user), false,
                 info && info->monitor_of_sink != PA_INVALID_INDEX);
    }

    static void Retry(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* user)
    {
        auto* self = static_cast<CPulseConnection*>(user);
        // The timer is freed and forgotten before Connect runs. If Connect fails at once it calls
        // ScheduleReconnect, which does nothing while m_retry is set, and the retries would end
        // there.
        api->time_free(e);
        self->m_retry = nullptr;
        self->Connect();
    }
};

std::shared_ptr<CPulseConnection> CPulseConnection::Shared(bool start)
{
    static std::mutex mutex;
    // The weak pointer does not keep the connection alive: it goes with its last user, and the
    // next call makes a new one.
    static std::weak_ptr<CPulseConnection> shared;
    std::lock_guard<std::mutex> guard(mutex);
    std::shared_ptr<CPulseConnection> c = shared.lock();
    if (!c) {
        c = std::make_shared<CPulseConnection>(QByteArray(), start);
        shared = c;
    } else if (start) {
        // Covers a connection first made with start false; one already started is left alone.
        c->Start();
    }
    return c;
}

CPulseConnection::CPulseConnection(QByteArray server, bool start) : m_server(std::move(server))
{
    // The queue must exist before Start, since the loop thread can post to it as soon as it runs.
    m_gui = new CCallQueue;
    if (start)
        Start();
}

void CPulseConnection::Start()
{
    if (m_started)
        return;
    // Set before the loop is made, so a loop that cannot be created or started is not tried again.
    // m_answered is then set directly, as there is no loop thread to post it.
    m_started = true;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        m_answered = true;
        return;
    }
    pa_threaded_mainloop_set_name(m_loop, "zelto-sound");
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        m_answered = true;
        return;
    }
    // The loop thread is already running here, so the context may only be touched under the loop's
    // lock. A later Connect comes from Retry, on the loop thread itself.
    PulseLock lock(*this);
    Connect();
}

CPulseConnection::~CPulseConnection()
{
    if (m_loop) {
        // Timer and callbacks are taken away under the lock, so none of them can run on an object
        // being destroyed. The lock is released before the stop, which waits for the loop thread;
        // that thread needs the lock to finish.
        pa_threaded_mainloop_lock(m_loop);
        if (m_retry) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
            api->time_free(m_retry);
            m_retry = nullptr;
        }
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }
    delete m_gui; // drops whatever the loop posted and was not yet run
}

void CPulseConnection::Lock()
{
    // Without a loop there is no second thread, so there is nothing to lock.
    if (m_loop)
        pa_threaded_mainloop_lock(m_loop);
}

void CPulseConnection::Unlock()
{
    if (m_loop)
        pa_threaded_mainloop_unlock(m_loop);
}

void CPulseConnection::PostToGui(std::function<void()> f)
{
    m_gui->Post(std::move(f));
}

void CPulseConnection::Connect()
{
    // The callbacks are removed before the disconnect; otherwise the old context's end would reach
    // ContextState, empty the copies and schedule one more retry.
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    m_loopSinkName.clear();
    m_loopSourceName.clear();
    // Answers still due from the old context will not come. Resetting the listings clears their
    // running flags, which would otherwise block every listing on the new context.
    m_loopSinkList = {};
    m_loopSourceList = {};
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, StreamProperties::kApplicationName);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, StreamProperties::kApplicationId);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, StreamProperties::kIconName);
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop),
                                             StreamProperties::kApplicationName, props);
    pa_proplist_free(props);
    if (!m_context) {
        Unanswered();
        return;
    }
    pa_context_set_state_callback(m_context, &PulseCallbacks::ContextState, this);
    // Never start a server of our own: the desktop's is used or none.
    if (pa_context_connect(m_context, m_server.isEmpty() ? nullptr : m_server.constData(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        Unanswered();
}

// Handles a connection attempt that could not even begin: listeners learn that the wait is over,
// and the next attempt is scheduled.
void CPulseConnection::Unanswered()
{
    PostToGui([this] {
        m_answered = true;
        Notify();
    });
    ScheduleReconnect();
}

void CPulseConnection::ScheduleReconnect()
{
    // One timer at a time: a single failure may be reported by more than one path, and the second
    // request must neither add a timer nor double the delay again.
    if (m_retry)
        return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    struct timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, pa_usec_t(m_retryDelayMs) * 1000);
    // The waits are 1, 2, 4, 8 and 16 seconds, then 30, because 32 is over the limit.
    m_retryDelayMs = qMin(m_retryDelayMs * 2, kLongestRetryMs);
    m_retry = api->time_new(api, &tv, &PulseCallbacks::Retry, this);
}

void CPulseConnection::QueryDefaults()
{
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        pa_operation_unref(pa_context_get_server_info(m_context, &PulseCallbacks::ServerInfo, this));
}

void CPulseConnection::QueryDevice(bool sink)
{
    if (!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return;
    const QByteArray& name = sink ? m_loopSinkName : m_loopSourceName;
    // The server has no such default, so the copy is emptied instead of asking for a device
    // without a name.
    if (name.isEmpty()) {
        PostToGui([this, sink] {
            (sink ? m_sink : m_source) = {};
            Notify();
        });
        return;
    }
    pa_operation* op =
        sink ? pa_context_get_sink_info_by_name(m_context, name.constData(), &PulseCallbacks::SinkInfo, this)
             : pa_context_get_source_info_by_name(m_context, name.constData(), &PulseCallbacks::SourceInfo,
                                                  this);
    if (op)
        pa_operation_unref(op);
}

bool CPulseConnection::Lists(const std::vector<ListedDevice>& devices, const QByteArray& name)
{
    // Monitors do not count, even when the name matches, and an empty name is in no list.
    return !name.isEmpty() && std::any_of(devices.begin(), devices.end(), [&](const ListedDevice& d) {
        return d.name == name && !d.monitor;
    });
}

void CPulseConnection::QueryList(bool sink)
{
    if (!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return;
    Listing& listing = sink ? m_loopSinkList : m_loopSourceList;
    // One listing of a kind at a time: their answers would interleave.
    if (listing.running) {
        listing.again = true;
        return;
    }
    listing = {};
    pa_operation* op =
        sink ? pa_context_get_sink_info_list(m_context, &PulseCallbacks::SinkListInfo, this)
             : pa_context_get_source_info_list(m_context, &PulseCallbacks::SourceListInfo, this);
    // The flag is set only for a request that was really made; otherwise no closing call would
    // come to clear it.
    if (op) {
        listing.running = true;
        pa_operation_unref(op);
    }
}

int CPulseConnection::AddListener(std::function<void()> changed)
{
    const int id = m_nextListener++;
    m_listeners[id] = std::move(changed);
    return id;
}

void CPulseConnection::RemoveListener(int id)
{
    m_listeners.erase(id);
}

void CPulseConnection::Notify()
{
    // A listener may remove itself (or another) while being told.
    const auto listeners = m_listeners;
    // The loop goes over a copy, and the lookup skips a listener removed earlier in the same
    // round. One added during the round is first called at the next change.
    for (const auto& [id, f] : listeners) {
        if (m_listeners.count(id))
            f();
    }
}

bool CPulseConnection::SetSinkVolume(const std::vector<uint32_t>& volume)
{
    return SetVolume(true, volume);
}

bool CPulseConnection::SetSourceVolume(const std::vector<uint32_t>& volume)
{
    return SetVolume(false, volume);
}

bool CPulseConnection::SetVolume(bool sink, const std::vector<uint32_t>& volume)
{
    Device& device = sink ? m_sink : m_source;
    // The values must match the device's channels one for one: a single value for a stereo device
    // is refused, not spread over both.
    if (!m_ready || !device.known || volume.empty() || volume.size() != device.volume.size() ||
        volume.size() > PA_CHANNELS_MAX)
        return false;
    pa_cvolume cv;
    pa_cvolume_init(&cv);
    cv.channels = static_cast<uint8_t>(volume.size());
    for (size_t i = 0; i < volume.size(); ++i)
        cv.values[i] = qMin<uint32_t>(volume[i], PA_VOLUME_MAX);
    {
        PulseLock lock(*this);
        // m_ready is set by a posted function and can lag behind the loop, so the context itself
        // is checked again under the lock.
        if (!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY)
            return false;
        pa_operation* op = sink ? pa_context_set_sink_volume_by_name(m_context, device.name.constData(), &cv,
                                                                     nullptr, nullptr)
                                : pa_context_set_source_volume_by_name(m_context, device.name.constData(),
                                                                       &cv, nullptr, nullptr);
        if (!op)
            return false;
        pa_operation_unref(op);
    }
    // The copy takes the new values at once, so a read right after this returns them; the server's
    // change event later replaces them with what it really has. True means the request was handed
    // to libpulse, not that the server applied it.
    device.volume = volume;
    return true;
}

} // namespace zelto
