#include "service/FarEndSoundCard.h"

#include "service/AudioCodec.h"

#include <QDebug>
#include <QFile>

#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msqueue.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace zelto {

namespace {

constexpr int kRate = CFarEndSoundCard::SampleRate();
static_assert(kRate == CAudioCodec::kSampleRate, "the prompt is decoded at the card's rate");
const char* const kDriver = "ZeltoFarEnd";
const char* const kCardName = "far end";

// What the card's filters share: the prompt, the call under way and the
// caller's sound waiting to be echoed. The filters run on the media
// layer's ticker threads, the card's set-up on the engine's thread.
class FarEnd {
public:
    QVector<qint16> prompt; // set before the card is installed, then only read
    QString recordFile;
    size_t delaySamples = 0;
    size_t maxBacklog = 0;

    // A call's capture starts: the prompt from its start, a new recording.
    void BeginCall(const void* owner)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        CloseRecord(false);
        m_owner = owner;
        m_promptPos = 0;
        m_echoing = false;
        m_primed = false;
        m_echo.clear();
        if (recordFile.isEmpty())
            return;
        m_recordTemp = recordFile + QStringLiteral(".part");
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        m_record = sf_open(QFile::encodeName(m_recordTemp).constData(), SFM_WRITE, &info);
        if (!m_record)
            qWarning().noquote() << "far end: cannot record to" << m_recordTemp << ":"
                                 << sf_strerror(nullptr);
    }

    void EndCall(const void* owner)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (owner != m_owner)
            return;
        m_owner = nullptr;
        m_echo.clear();
        CloseRecord(true);
    }

    // What the far end says next: the prompt, then the echo.
    void Fill(int16_t* out, size_t n)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        size_t i = 0;
        if (!m_echoing) {
            const size_t size = static_cast<size_t>(prompt.size());
            const size_t take = std::min(n, size - m_promptPos);
            std::copy_n(prompt.constData() + m_promptPos, take, out);
            m_promptPos += take;
            i = take;
            if (m_promptPos >= size) {
                // Only what the caller says from now on comes back.
                m_echoing = true;
                m_echo.clear();
            }
        }
        for (; i < n; ++i) {
            if (!m_primed && m_echo.size() >= delaySamples && !m_echo.empty())
                m_primed = true;
            if (m_primed && !m_echo.empty()) {
                out[i] = m_echo.front();
                m_echo.pop_front();
            } else {
                // Ran dry (the caller's sound is late): silence, and the
                // delay builds up again before the echo resumes.
                m_primed = false;
                out[i] = 0;
            }
        }
    }

    // What the far end's loudspeaker got.
    void Heard(const int16_t* in, size_t n)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_owner)
            return; // not a call's sound (a tone played outside a call)
        if (m_record)
            sf_writef_short(m_record, in, static_cast<sf_count_t>(n));
        if (!m_echoing)
            return;
        m_echo.insert(m_echo.end(), in, in + n);
        if (m_echo.size() > delaySamples + maxBacklog)
            m_echo.erase(m_echo.begin(),
                         m_echo.begin() + static_cast<std::ptrdiff_t>(m_echo.size() - delaySamples));
    }

    ~FarEnd()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        CloseRecord(true);
    }

private:
    // The recording replaces the last call's only when it is whole.
    void CloseRecord(bool keep)
    {
        if (!m_record)
            return;
        const bool ok = sf_close(m_record) == 0;
        m_record = nullptr;
        const QByteArray temp = QFile::encodeName(m_recordTemp);
        if (keep && ok && std::rename(temp.constData(), QFile::encodeName(recordFile).constData()) == 0)
            return;
        if (keep)
            qWarning().noquote() << "far end: the recording could not be kept:" << recordFile;
        std::remove(temp.constData());
    }

    std::mutex m_lock;
    const void* m_owner = nullptr; // the capture filter of the call under way
    size_t m_promptPos = 0;
    bool m_echoing = false;
    bool m_primed = false;
    std::deque<int16_t> m_echo;
    SNDFILE* m_record = nullptr;
    QString m_recordTemp;
};

using FarEndPtr = std::shared_ptr<FarEnd>;

// The far end each media factory's card manager detects its card with.
std::mutex g_registryLock;
std::map<MSSndCardManager*, FarEndPtr>& Registry()
{
    static std::map<MSSndCardManager*, FarEndPtr> registry;
    return registry;
}

// ---- the capture filter: the far end's voice --------------------------------

struct Reader {
    FarEndPtr farEnd;
    bool started = false;
    uint64_t origin = 0;
    uint64_t produced = 0;
};

void ReaderUninit(MSFilter* f)
{
    delete static_cast<Reader*>(f->data);
    f->data = nullptr;
}

void ReaderPreprocess(MSFilter* f)
{
    auto* r = static_cast<Reader*>(f->data);
    r->started = false;
    r->produced = 0;
    r->farEnd->BeginCall(f);
}

void ReaderProcess(MSFilter* f)
{
    auto* r = static_cast<Reader*>(f->data);
    const uint64_t now = f->ticker->time;
    const uint64_t tick = static_cast<uint64_t>(std::max(f->ticker->interval, 1)) * kRate / 1000;
    if (!r->started) {
        r->started = true;
        r->origin = now;
    }
    // Samples follow the ticker's clock, not its count of ticks, so the far
    // end neither drifts nor bursts after a late tick (a long stall is
    // skipped instead of caught up).
    const uint64_t due = (now - r->origin) * kRate / 1000 + tick;
    if (due <= r->produced)
        return;
    uint64_t n = due - r->produced;
    if (n > 20 * tick) {
        r->produced = due - tick;
        n = tick;
    }
    mblk_t* m = allocb(n * sizeof(int16_t), 0);
    r->farEnd->Fill(reinterpret_cast<int16_t*>(m->b_wptr), n);
    m->b_wptr += n * sizeof(int16_t);
    r->produced += n;
    ms_queue_put(f->outputs[0], m);
}

void ReaderPostprocess(MSFilter* f)
{
    static_cast<Reader*>(f->data)->farEnd->EndCall(f);
}

// ---- the playback filter: the far end's ear -------------------------------

struct Writer {
    FarEndPtr farEnd;
};

void WriterUninit(MSFilter* f)
{
    delete static_cast<Writer*>(f->data);
    f->data = nullptr;
}

void WriterProcess(MSFilter* f)
{
    auto* w = static_cast<Writer*>(f->data);
    while (mblk_t* m = ms_queue_get(f->inputs[0])) {
        const size_t n = static_cast<size_t>(m->b_wptr - m->b_rptr) / sizeof(int16_t);
        w->farEnd->Heard(reinterpret_cast<const int16_t*>(m->b_rptr), n);
        freemsg(m);
    }
}

// ---- methods both filters answer: one rate, mono ---------------------------

int SetRate(MSFilter*, void* arg)
{
    return *static_cast<int*>(arg) == kRate ? 0 : -1; // the media layer resamples
}

int GetRate(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = kRate;
    return 0;
}

int SetChannels(MSFilter*, void* arg)
{
    return *static_cast<int*>(arg) == 1 ? 0 : -1;
}

int GetChannels(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = 1;
    return 0;
}

MSFilterMethod g_methods[] = {{MS_FILTER_SET_SAMPLE_RATE, SetRate},
                              {MS_FILTER_GET_SAMPLE_RATE, GetRate},
                              {MS_FILTER_SET_NCHANNELS, SetChannels},
                              {MS_FILTER_GET_NCHANNELS, GetChannels},
                              {0, nullptr}};

MSFilterDesc g_readerDesc = {MS_FILTER_PLUGIN_ID,
                             "ZeltoFarEndRead",
                             "The far end's voice: a prompt, then an echo",
                             MS_FILTER_OTHER,
                             nullptr,
                             0,
                             1,
                             nullptr,
                             ReaderPreprocess,
                             ReaderProcess,
                             ReaderPostprocess,
                             ReaderUninit,
                             g_methods,
                             0};

MSFilterDesc g_writerDesc = {MS_FILTER_PLUGIN_ID,
                             "ZeltoFarEndWrite",
                             "The far end's ear: recorded and echoed",
                             MS_FILTER_OTHER,
                             nullptr,
                             1,
                             0,
                             nullptr,
                             nullptr,
                             WriterProcess,
                             nullptr,
                             WriterUninit,
                             g_methods,
                             0};

// ---- the card ---------------------------------------------------------------

FarEndPtr CardFarEnd(MSSndCard* card)
{
    return card->data ? *static_cast<FarEndPtr*>(card->data) : nullptr;
}

MSFilter* CreateReader(MSSndCard* card)
{
    MSFilter* f = ms_factory_create_filter_from_desc(ms_snd_card_get_factory(card), &g_readerDesc);
    if (f)
        f->data = new Reader{CardFarEnd(card)};
    return f;
}

MSFilter* CreateWriter(MSSndCard* card)
{
    MSFilter* f = ms_factory_create_filter_from_desc(ms_snd_card_get_factory(card), &g_writerDesc);
    if (f)
        f->data = new Writer{CardFarEnd(card)};
    return f;
}

void CardUninit(MSSndCard* card)
{
    delete static_cast<FarEndPtr*>(card->data);
    card->data = nullptr;
}

MSSndCard* NewCard(FarEndPtr farEnd);

MSSndCard* DuplicateCard(MSSndCard* card)
{
    return NewCard(CardFarEnd(card));
}

void Detect(MSSndCardManager* manager);

void Unload(MSSndCardManager* manager)
{
    std::lock_guard<std::mutex> hold(g_registryLock);
    Registry().erase(manager);
}

MSSndCardDesc g_cardDesc = {
    kDriver,       // driver_type
    Detect,        // detect
    nullptr,       // init
    nullptr,       // set_level
    nullptr,       // get_level
    nullptr,       // set_capture
    nullptr,       // set_control
    nullptr,       // get_control
    CreateReader,  // create_reader
    CreateWriter,  // create_writer
    CardUninit,    // uninit
    DuplicateCard, // duplicate
    Unload,        // unload
    nullptr,       // usage_hint
    nullptr,       // audio_session_activated
    nullptr,       // callkit_enabled
    nullptr,       // audio_route_changed
    nullptr,       // configure
    nullptr,       // reload_requested
};

MSSndCard* NewCard(FarEndPtr farEnd)
{
    MSSndCard* card = ms_snd_card_new_with_name(&g_cardDesc, kCardName);
    card->capabilities = MS_SND_CARD_CAP_CAPTURE | MS_SND_CARD_CAP_PLAYBACK;
    card->preferred_sample_rate = kRate;
    card->device_type = MS_SND_CARD_DEVICE_TYPE_UNKNOWN;
    card->data = new FarEndPtr(std::move(farEnd));
    return card;
}

void Detect(MSSndCardManager* manager)
{
    FarEndPtr farEnd;
    {
        std::lock_guard<std::mutex> hold(g_registryLock);
        auto it = Registry().find(manager);
        if (it == Registry().end())
            return;
        farEnd = it->second;
    }
    ms_snd_card_manager_add_card(manager, NewCard(std::move(farEnd)));
}

} // namespace

QByteArray CFarEndSoundCard::Install(void* msFactory, const Options& options, QString* warning)
{
    auto farEnd = std::make_shared<FarEnd>();
    QString why;
    if (!options.promptFile.isEmpty() &&
        !CAudioCodec::DecodeFile(options.promptFile, &farEnd->prompt, &why)) {
        farEnd->prompt.clear();
        why = QStringLiteral("the prompt %1 cannot be read: %2").arg(options.promptFile, why);
        qWarning().noquote() << "far end:" << why;
        if (warning)
            *warning = why;
    }
    farEnd->recordFile = options.recordFile;
    farEnd->delaySamples = static_cast<size_t>(std::max(options.echoDelayMs, 0)) * kRate / 1000;
    farEnd->maxBacklog = static_cast<size_t>(MaxEchoBacklogMs()) * kRate / 1000;

    auto* manager = ms_factory_get_snd_card_manager(static_cast<MSFactory*>(msFactory));
    {
        std::lock_guard<std::mutex> hold(g_registryLock);
        Registry()[manager] = farEnd;
    }
    // Detects the card at once; installed before, the engine's reload of its
    // devices detects it again with this far end.
    ms_snd_card_manager_register_desc(manager, &g_cardDesc);
    // The media layer composes the name (driver, device type, card name).
    for (const bctbx_list_t* it = ms_snd_card_manager_get_list(manager); it; it = it->next) {
        auto* card = static_cast<MSSndCard*>(it->data);
        if (card->desc == &g_cardDesc)
            return QByteArray(ms_snd_card_get_string_id(card));
    }
    return {};
}

} // namespace zelto
