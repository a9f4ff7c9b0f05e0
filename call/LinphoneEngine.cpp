/*
 * Runs liblinphone as a one-call, audio-only SIP engine and turns its events into notifications
 * for an IEngineSink. Initialize writes the configuration, builds and starts the core, and then a
 * timer and a notifier on the SIP socket both drive Iterate. The core reports through the Listener
 * to OnCallState and OnDtmf, which look the call up in m_calls and tell m_sink. CreateCall goes
 * the other way and needs a started core. Shutdown, the destructor and a failed start all end in
 * StopCore, which puts the actual stop off to the event loop while a notification is still
 * running.
 */
#include "call/LinphoneEngine.h"

#include <QCoreApplication>
#include <QDir>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

#include <linphone++/linphone.hh>
#include <linphone/core.h>

namespace zelto {

namespace {

// QString::toStdString gives UTF-8, so paths with non-ASCII letters reach the engine as UTF-8
// bytes.
std::string Std(const QString& s)
{
    return s.toStdString();
}

std::string Folder(const QString& path)
{
    // The engine joins names to its folders without a separator.
    QString p = QDir(path).absolutePath();
    // "/a/b" becomes "/a/b/"; the root "/" already ends in a slash and stays as it is.
    if (!p.endsWith('/'))
        p += '/';
    return Std(p);
}

// The section of engine.rc that holds the user's own values, apart from the sections the engine
// reads for itself.
const char* const kUserSection = "zelto_user";

// Maps a property id to its key in engine.rc. Null marks an id that has no stored value, and
// GetProperty and SetProperty both use that as their check for an unknown id. The strings are
// names on disk: changing one loses the value saved under the old name.
const char* UserKey(int id)
{
    switch (id) {
    case kPropEmailName:
        return "email";
    case kPropFirstName:
        return "first";
    case kPropLastName:
        return "last";
    case kPropUserName:
        return "user";
    default:
        return nullptr;
    }
}

// Tells a far end that said no from a call that merely came to nothing. The four listed reasons
// carry no refusal, so such a call ends as Canceled in OnCallState; any other reason counts as a
// refusal, for example Busy or Declined.
bool IsRemoteRefusal(linphone::Reason reason)
{
    switch (reason) {
    case linphone::Reason::None:
    case linphone::Reason::NotAnswered:
    case linphone::Reason::IOError:
    case linphone::Reason::NoResponse:
        return false;
    default:
        return true;
    }
}

// A reason phrase from the network as it may be traced and shown: control
// characters dropped, at most 200 bytes.
QByteArray PrintablePhrase(const std::string& phrase)
{
    QByteArray out;
    for (const char c : phrase) {
        // Compared as unsigned, because where char is signed the UTF-8 bytes from 0x80 up would be
        // negative and fail the test against 0x20. "Busy\r\nHere" comes out as "BusyHere", and
        // accented letters stay.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F)
            out += c;
    }
    return out.left(200);
}

} // namespace

// ---- call and conference objects ---------------------------------------------

class CLinphoneEngine::EngineCall : public IEngineCall {
public:
    // Source address and dialled number are read once, here, and kept as copies. An outgoing call
    // leaves both empty.
    EngineCall(std::shared_ptr<linphone::Call> call, bool incoming)
        : m_call(std::move(call)), m_incoming(incoming)
    {
        if (m_incoming) {
            // The address the INVITE says it came from: the contact's host,
            // else the sender's.
            auto contact = m_call->getCore()->createAddress(m_call->getRemoteContact());
            m_source = QByteArray::fromStdString(contact ? contact->getDomain()
                                                         : m_call->getRemoteAddress()->getDomain());
            if (auto to = m_call->getToAddress())
                m_number = QByteArray::fromStdString(to->getUsername());
        }
    }
    int Accept() override
    {
        m_acted = true;
        return m_call->accept() == 0 ? kEngineOk : kEngineFail;
    }
    int Reject() override
    {
        // Both flags are set before decline, since the call's end may be reported while decline is
        // still running. OnCallState reads m_rejected there to report our own refusal as Rejected
        // and to leave the far end's status and phrase unset.
        m_acted = true;
        m_rejected = true;
        return m_call->decline(linphone::Reason::Declined) == 0 ? kEngineOk : kEngineFail;
    }
    // Same course as Reject, but the caller is given Busy as the reason instead of Declined.
    int RejectBusy() override
    {
        m_acted = true;
        m_rejected = true;
        return m_call->decline(linphone::Reason::Busy) == 0 ? kEngineOk : kEngineFail;
    }
    // Can be called repeatedly: the first call hangs up and later ones return kEngineOk without
    // touching the engine. m_canceled is set before terminate, so an end reported meanwhile counts
    // as Canceled, and an answer that crosses the cancel is hung up in OnCallState without the
    // sink hearing of it.
    int Cancel() override
    {
        if (m_canceled)
            return kEngineOk;
        m_canceled = true;
        // A call that is already over has nothing left to terminate, and that counts as success.
        const auto state = m_call->getState();
        if (state == linphone::Call::State::End || state == linphone::Call::State::Released ||
            state == linphone::Call::State::Error)
            return kEngineOk;
        return m_call->terminate() == 0 ? kEngineOk : kEngineFail;
    }
    bool IsIncoming() const override { return m_incoming; }
    QByteArray SourceAddress() const override { return m_source; }
    QByteArray DialledNumber() const override { return m_number; }
    int RefusalStatus() const override { return m_refusalStatus; }
    QByteArray RefusalPhrase() const override { return m_refusalPhrase; }

    // Shared ownership: the engine's call object stays alive as long as someone holds this
    // wrapper, even after Released has removed it from m_calls.
    std::shared_ptr<linphone::Call> m_call;
    QByteArray m_number;
    bool m_incoming;
    QByteArray m_source;
    bool m_acted = false;
    // Set by Reject and RejectBusy. OnCallState also checks it after CallCreated, so that a call
    // refused there is not announced as ringing.
    bool m_rejected = false;
    bool m_canceled = false;
    // Stays 0, with an empty phrase, unless the far end refuses an outgoing call. OnCallState
    // fills both before it reports Rejected, so the sink can read them from within that
    // notification.
    int m_refusalStatus = 0;
    QByteArray m_refusalPhrase;
};

// The answered call seen as a conference: OnCallState makes one when the call connects, around the
// same linphone call that the EngineCall holds. Leaving it therefore hangs up the call.
class CLinphoneEngine::EngineConference : public IEngineConference {
public:
    explicit EngineConference(std::shared_ptr<linphone::Call> call) : m_call(std::move(call)) {}
    int Leave() override
    {
        const auto state = m_call->getState();
        if (m_left || state == linphone::Call::State::End || state == linphone::Call::State::Released ||
            state == linphone::Call::State::Error)
            return kEngineOk;
        // Set before terminate, so a Leave made again from a notification returns at the check
        // above.
        m_left = true;
        return m_call->terminate() == 0 ? kEngineOk : kEngineFail;
    }
    std::shared_ptr<linphone::Call> m_call;
    bool m_left = false;
};

// Passes the core's events on to the engine. The core holds it by shared pointer and may outlive
// the engine when a stop is deferred, so StopCore clears m_engine, and events arriving after that
// are dropped here.
class CLinphoneEngine::Listener : public linphone::CoreListener {
public:
    explicit Listener(CLinphoneEngine* engine) : m_engine(engine) {}
    void onCallStateChanged(const std::shared_ptr<linphone::Core>&,
                            const std::shared_ptr<linphone::Call>& call, linphone::Call::State state,
                            const std::string&) override
    {
        if (m_engine)
            m_engine->OnCallState(call, static_cast<int>(state));
    }
    void onDtmfReceived(const std::shared_ptr<linphone::Core>&, const std::shared_ptr<linphone::Call>& call,
                        int dtmf) override
    {
        if (m_engine)
            m_engine->OnDtmf(call, dtmf);
    }
    // Not owned. Null once StopCore has run.
    CLinphoneEngine* m_engine;
};

// ---- the engine ----------------------------------------------------------------

CLinphoneEngine::CLinphoneEngine(LinphoneSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings))
{
    // Both folders must exist before the configuration file is opened in the first and before
    // Initialize points the engine at the second.
    QDir().mkpath(m_settings.folder);
    QDir().mkpath(QDir(m_settings.folder).filePath(QStringLiteral("plugins")));
    // The engine's own log goes to stderr; only its errors unless asked.
    linphone::LoggingService::get()->setLogLevel(qEnvironmentVariableIsSet("ZELTO_ENGINE_LOG")
                                                     ? linphone::LogLevel::Debug
                                                     : linphone::LogLevel::Error);
    // The configuration exists before the engine starts, so the user
    // information can be read and written first.
    m_config = linphone::Factory::get()->createConfig(
        Std(QDir(m_settings.folder).filePath(QStringLiteral("engine.rc"))));
    // Only connected here; Initialize starts the timer once the core is up.
    connect(&m_timer, &QTimer::timeout, this, &CLinphoneEngine::Iterate);
}

// If a notification is still running, StopCore queues the real stop. That stop holds the core and
// listener itself and does not need this object any more.
CLinphoneEngine::~CLinphoneEngine()
{
    StopCore();
}

int CLinphoneEngine::GetProperty(int id, QByteArray* value)
{
    // The version comes from the library, not from the configuration, and can be asked before
    // Initialize.
    if (id == kPropVersion) {
        *value = QByteArray::fromStdString(linphone::Core::getVersion());
        return value->isEmpty() ? kEngineFail : kEngineOk;
    }
    // An id without a key fails and leaves *value untouched. A known key that was never saved
    // gives an empty value with kEngineOk, so callers cannot tell "never set" from "set to empty".
    const char* key = UserKey(id);
    if (!key || !m_config)
        return kEngineFail;
    *value = QByteArray::fromStdString(m_config->getString(kUserSection, key, ""));
    return kEngineOk;
}

int CLinphoneEngine::SetProperty(int id, const QByteArray& value)
{
    const char* key = UserKey(id);
    if (!key || !m_config)
        return kEngineFail;
    // Works before Initialize too: the value is then only stored, and Initialize builds the
    // contact from it. With a running core, a new non-empty user name also changes the contact at
    // once; an empty one is saved but leaves the current contact alone.
    m_config->setString(kUserSection, key, value.toStdString());
    if (id == kPropUserName && m_core && !value.isEmpty())
        m_core->setPrimaryContact("sip:" + value.toStdString() + "@" +
                                  (m_settings.bindAddress.isEmpty() ? std::string("localhost")
                                                                    : m_settings.bindAddress.toStdString()));
    // After the contact, which the engine keeps in the same file: left
    // unsaved, the engine would write it at its next keep-alive, in idle.
    m_config->sync();
    return kEngineOk;
}

int CLinphoneEngine::Initialize()
{
    // A second call while the core exists changes nothing. After Shutdown or a failed start m_core
    // is null again, so the next call builds a new core from the same m_config.
    if (m_core)
        return kEngineOk;
    m_lastError.clear();
    const QString folder = m_settings.folder;
    auto factory = linphone::Factory::get();
    factory->setDataDir(Folder(folder));
    factory->setConfigDir(Folder(folder));
    factory->setDownloadDir(Folder(folder));
    // An empty plug-in folder keeps the video plug-ins out of the process.
    factory->setMspluginsDir(Folder(QDir(folder).filePath(QStringLiteral("plugins"))));

    // With no bind address set, the engine listens on every IPv4 interface.
    const std::string bind =
        m_settings.bindAddress.isEmpty() ? std::string("0.0.0.0") : m_settings.bindAddress.toStdString();
    // The settings from here to sync go into the configuration before the core is made from it,
    // because the core reads them as it is created.
    m_config->setString("sip", "bind_address", bind);
    m_config->setString("rtp", "bind_address", bind);
    m_config->setInt("sip", "ipv6", 0);
    m_config->setInt("video", "enabled", 0);
    m_config->setInt("video", "capture", 0);
    m_config->setInt("video", "display", 0);
    m_config->setInt("sound", "echocancellation", m_settings.echoCancellation ? 1 : 0);
    m_config->setInt("misc", "max_calls", 1);
    // No network check every few seconds (a wake-up while idle): the engine
    // listens on its own addresses and is told of network changes below.
    m_config->setInt("sip", "auto_net_state_mon", 0);
    m_config->setInt("net", "firewall_policy", 0);
    // Calls only: no message, call history or key database ("null" keeps
    // each closed; the call history is cleared after every call anyway, and
    // calls go unencrypted).
    m_config->setString("storage", "uri", "null");
    m_config->setString("storage", "call_logs_db_uri", "null");
    m_config->setString("storage", "zrtp_secrets_db_uri", "null");
    m_config->sync();

    // Creates the core without starting it. Everything set on it from here on, the listener
    // included, is in place before start.
    m_core = factory->createCoreWithConfig(m_config, nullptr);
    if (!m_core) {
        m_lastError = "the engine could not be created";
        return kEngineFail;
    }
    // Kept in m_listener as well, since StopCore needs it to cut the link back to this object and
    // to remove it from the core.
    m_listener = std::make_shared<Listener>(this);
    m_core->addListener(m_listener);
    m_core->setUserAgent(m_settings.userAgent.toStdString(), "1");
    m_core->enableVideoCapture(false);
    m_core->enableVideoDisplay(false);
    // Audio only: calls neither offer nor take video.
    auto video = factory->createVideoActivationPolicy();
    video->setAutomaticallyInitiate(false);
    video->setAutomaticallyAccept(false);
    m_core->setVideoActivationPolicy(video);
    m_core->enableIpv6(false);
    m_core->setMaxCalls(1);
    m_core->setIncTimeout(m_settings.incomingTimeoutSec);
    m_core->setMediaEncryption(linphone::MediaEncryption::None);
    m_core->enableEchoCancellation(m_settings.echoCancellation);
    // Keys go as telephone events in the audio, which every gateway reads.
    m_core->setUseRfc2833ForDtmf(true);
    m_core->setUseInfoForDtmf(false);
    m_core->setRing("");
    m_core->setRingback("");
    auto nat = m_core->createNatPolicy();
    nat->enableStun(false);
    nat->enableIce(false);
    nat->enableUpnp(false);
    nat->enableTurn(false);
    m_core->setNatPolicy(nat);
    for (const auto& payload : m_core->getAudioPayloadTypes()) {
        const std::string mime = payload->getMimeType();
        // Called for every codec the core knows, so each is switched on or off here whatever the
        // configuration held: "opus" on, "speex" off.
        payload->enable(mime == "GSM" || mime == "PCMU" || mime == "PCMA" || mime == "opus");
    }
    auto transports = factory->createTransports();
    // For liblinphone a port of 0 turns a transport off and -1 takes a free port. A sipPort of 0
    // is therefore passed as -1, while the three transports below get 0 and stay off, leaving UDP
    // alone.
    transports->setUdpPort(m_settings.sipPort == 0 ? -1 : m_settings.sipPort);
    transports->setTcpPort(0);
    transports->setTlsPort(0);
    transports->setDtlsPort(0);
    m_core->setTransports(transports);
    // -1: a free port per call, so engines side by side do not collide.
    m_core->setAudioPort(m_settings.rtpPort > 0 ? m_settings.rtpPort : -1);
    // Files take the place of sound hardware: with them no cards are added here, and
    // ApplySoundDevices returns at once.
    if (m_settings.useFiles) {
        m_core->setUseFiles(true);
        m_core->setPlayFile(Std(m_settings.playFile));
        m_core->setRecordFile(Std(m_settings.recordFile));
    } else if (m_settings.addSoundCards) {
        // The C++ interface does not hand out the media factory that new sound cards are
        // registered with, so the C core underneath is asked for it.
        auto* lc = static_cast<LinphoneCore*>(linphone::Object::sharedPtrToCPtr(m_core));
        const QByteArray device = m_settings.addSoundCards(linphone_core_get_ms_factory(lc));
        // Must follow addSoundCards and precede the choice of devices: the core finds the added
        // cards only when it reads its list again.
        m_core->reloadSoundDevices();
        if (!device.isEmpty()) {
            m_core->setCaptureDevice(device.toStdString());
            m_core->setPlaybackDevice(device.toStdString());
            m_core->setRingerDevice(device.toStdString());
        }
    }
    const std::string user = m_config->getString(kUserSection, "user", "");
    if (!user.empty())
        m_core->setPrimaryContact("sip:" + user + "@" +
                                  (bind == "0.0.0.0" ? std::string("localhost") : bind));

    if (m_core->start() != 0) {
        m_lastError = "the engine would not start";
        StopCore();
        return kEngineFail;
    }
    // A SIP port already taken shows only here: the transport reports port 0.
    m_core->iterate();
    if (SipPort() <= 0) {
        m_lastError = "the SIP port " + QByteArray::number(m_settings.sipPort) + " is in use";
        StopCore();
        return kEngineFail;
    }
    // The socket exists only after start. The watch comes before UpdateInterval, because the idle
    // interval depends on whether the socket was found.
    WatchSipSocket();
    UpdateInterval();
    m_timer.start();
    // What starting wrote into the engine's settings is saved now, not at
    // its first keep-alive in idle.
    m_config->sync();
    return kEngineOk;
}

void CLinphoneEngine::WatchSipSocket()
{
    // The engine does not say which socket is its SIP one: the UDP socket
    // of this process bound to its port (and address) is.
    m_sipNotifier.reset();
    const int port = SipPort();
    DIR* dir = opendir("/proc/self/fd");
    if (!dir || port <= 0) {
        if (dir)
            closedir(dir);
        return;
    }
    // Goes through the process's open descriptors until one fits; if none does, m_sipNotifier
    // stays null and UpdateInterval makes the idle timer faster instead.
    int found = -1;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", whose names are not wholly a number.
        if (end == entry->d_name || *end != '\0')
            continue;
        int type = 0;
        socklen_t typeLength = sizeof type;
        // Fails for descriptors that are not sockets, such as open files or the directory being
        // read, and the type test drops TCP sockets.
        if (getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM)
            continue;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(int(fd), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            continue;
        char host[INET6_ADDRSTRLEN] = {};
        int bound = 0;
        if (address.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
            bound = ntohs(in->sin_port);
            inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        } else if (address.ss_family == AF_INET6) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
            bound = ntohs(in->sin6_port);
            inet_ntop(AF_INET6, &in->sin6_addr, host, sizeof host);
        }
        // Ports arrive in network byte order, hence ntohs above. For other address families bound
        // stays 0, which never matches, as port is above 0 here.
        if (bound != port)
            continue;
        // Compared as text, so the bind address has to be written the way inet_ntop prints it.
        // Without a bind address the first UDP socket on the port is taken.
        if (!m_settings.bindAddress.isEmpty() && m_settings.bindAddress != host)
            continue;
        found = int(fd);
        break;
    }
    closedir(dir);
    if (found < 0)
        return;
    // The notifier only watches the descriptor and does not own it. The core closes the socket, so
    // StopCore drops the notifier before it stops the core.
    m_sipNotifier = std::make_unique<QSocketNotifier>(found, QSocketNotifier::Read);
    connect(m_sipNotifier.get(), &QSocketNotifier::activated, this, &CLinphoneEngine::Iterate);
}

// Asks for the transports in use, not the ones requested, so a port the system picked shows its
// real number.
int CLinphoneEngine::SipPort() const
{
    if (!m_core)
        return 0;
    auto used = m_core->getTransportsUsed();
    return used ? used->getUdpPort() : 0;
}

void CLinphoneEngine::Shutdown()
{
    StopCore();
}

void CLinphoneEngine::StopCore()
{
    // Timer and notifier go first, so neither calls Iterate on a core that is being stopped.
    // Clearing m_calls leaves any iterator into it invalid, which matters to OnCallState, as a
    // sink may shut the engine down from within a notification.
    m_timer.stop();
    m_sipNotifier.reset();
    m_calls.clear();
    m_newOutgoing.reset();
    if (m_listener)
        m_listener->m_engine = nullptr;
    if (!m_core)
        return;
    // Moving the core out leaves m_core null at once, even when the stop itself is queued: the
    // other methods then see no engine, and a second StopCore returns above.
    std::shared_ptr<linphone::Core> core = std::move(m_core);
    std::shared_ptr<Listener> listener = std::move(m_listener);
    // Holds its own references to core and listener, so both live until it has run, even if this
    // object is gone by then.
    auto stop = [core, listener] {
        core->removeListener(listener);
        core->stop();
    };
    // Stopping inside one of the engine's callbacks hangs it: leave that to
    // the event loop.
    if (m_inCallback > 0 && QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), stop, Qt::QueuedConnection);
    else
        stop();
}

QByteArray CLinphoneEngine::SipAddress(const QByteArray& address)
{
    // Splits at the first slash: in "gw/123" it is at index 2, so the gateway is "gw", the number
    // "123" and the result "sip:123@gw". A later slash stays in the number. Without any slash the
    // host is left empty.
    const int slash = address.indexOf('/');
    const QByteArray gateway = slash < 0 ? QByteArray() : address.left(slash);
    const QByteArray number = slash < 0 ? address : address.mid(slash + 1);
    return "sip:" + number + "@" + gateway;
}

int CLinphoneEngine::CreateCall(const QByteArray& address, std::shared_ptr<IEngineCall>* call)
{
    if (!m_core)
        return kEngineFail;
    const QByteArray sip = SipAddress(address);
    auto target = m_core->interpretUrl(sip.toStdString());
    // Both a host and a user part are required; an address that lacks either fails before anything
    // is sent, with the reason in m_lastError.
    if (!target || target->getDomain().empty() || target->getUsername().empty()) {
        m_lastError = "not a SIP address: " + sip;
        return kEngineFail;
    }
    auto params = m_core->createCallParams(nullptr);
    if (params)
        params->enableVideo(false);
    // Before the invite, so that the new call starts on the chosen devices. There is no call
    // object yet, hence null: only the core's defaults are set.
    ApplySoundDevices(nullptr);
    m_creatingOutgoing = true;
    m_newOutgoing.reset();
    auto lcall = params ? m_core->inviteAddressWithParams(target, params) : m_core->inviteAddress(target);
    m_creatingOutgoing = false;
    if (!lcall) {
        m_lastError = "the engine refused the call to " + sip;
        return kEngineFail;
    }
    // OutgoingInit normally arrives while the invite runs and has already made the entry. Using
    // that one gives the caller the same EngineCall object the sink was told about.
    auto it = m_calls.find(lcall.get());
    if (it == m_calls.end()) {
        // The engine did not report the call's start during invite.
        Entry entry;
        entry.call = std::make_shared<EngineCall>(lcall, false);
        it = m_calls.emplace(lcall.get(), entry).first;
    }
    *call = it->second.call;
    // Keeps the timer at its fast rate. The end of the call does not clear this;
    // SetCallExpected(false) does.
    m_expected = true;
    UpdateInterval();
    return kEngineOk;
}

void CLinphoneEngine::SetCallExpected(bool expected)
{
    m_expected = expected;
    UpdateInterval();
}

void CLinphoneEngine::SetMicrophoneMuted(bool muted)
{
    // The core's own capture switch: it applies to the current call and to
    // calls made later, and ends with the process.
    if (m_core)
        m_core->enableMic(!muted);
}

void CLinphoneEngine::NetworkChanged()
{
    // Unreachable then reachable again: the core closes its transports
    // and refreshes what it had on the old network.
    if (!m_core)
        return;
    m_core->setNetworkReachable(false);
    m_core->setNetworkReachable(true);
}

int CLinphoneEngine::SendDtmf(char digit)
{
    // The twelve telephone keys only; the letters A to D are refused.
    const bool key = (digit >= '0' && digit <= '9') || digit == '*' || digit == '#';
    if (!m_core || !key)
        return kEngineFail;
    const auto call = m_core->getCurrentCall();
    // Keys travel within the audio stream, so they are sent only while the stream runs, not during
    // ringing or early media.
    if (!call || call->getState() != linphone::Call::State::StreamsRunning)
        return kEngineFail;
    return call->sendDtmf(digit) == 0 ? kEngineOk : kEngineFail;
}

void CLinphoneEngine::OnDtmf(const std::shared_ptr<linphone::Call>& call, int dtmf)
{
    // Drops tones of calls no longer in m_calls and codes outside 1 to 127, which keeps the cast
    // to char exact: 53 becomes '5'.
    const auto it = m_calls.find(call.get());
    if (!m_sink || it == m_calls.end() || dtmf <= 0 || dtmf > 127)
        return;
    // While the count is above 0, a StopCore called by the sink defers the stop of the core.
    ++m_inCallback;
    m_sink->DtmfReceived(it->second.call, static_cast<char>(dtmf));
    --m_inCallback;
}

// Without a core nothing is muted, so the answer is false.
bool CLinphoneEngine::MicrophoneMuted() const
{
    return m_core && !m_core->micEnabled();
}

void CLinphoneEngine::UpdateInterval()
{
    const bool busy = m_expected || !m_calls.empty();
    // With the socket watched, arriving packets wake the engine and the timer can be slow. Without
    // it the timer is what finds an incoming call, so it waits 1000 ms at most: a slow setting of
    // 5000 gives 1000, one of 400 stays 400.
    const int idle = m_sipNotifier ? m_settings.slowIterateMs : qMin(m_settings.slowIterateMs, 1000);
    const int interval = busy ? m_settings.fastIterateMs : idle;
    // Setting the interval of a running QTimer starts its wait afresh, so it is set only when it
    // changes.
    if (m_timer.interval() != interval)
        m_timer.setInterval(interval);
}

void CLinphoneEngine::Iterate()
{
    if (!m_core)
        return;
    // Keep a reference: a notification may hand the core to a deferred stop.
    std::shared_ptr<linphone::Core> core = m_core;
    core->iterate();
}

void CLinphoneEngine::ApplySoundDevices(const std::shared_ptr<linphone::Call>& call)
{
    // Called before an outgoing invite and when a call comes in, so a change of devices takes
    // effect with the next call.
    if (!m_core || m_settings.useFiles || !m_settings.soundDevices)
        return;
    const CallSoundDevices want = m_settings.soundDevices();
    if (!want.known)
        return;
    const auto trace = [this](const QByteArray& text) {
        if (m_settings.trace)
            m_settings.trace(text);
    };
    // The engine's sound layer does not notice devices coming and going: its
    // cards are read again whenever the server's devices changed.
    if (want.sinks != m_cardsSinks || want.sources != m_cardsSources) {
        // Must come before the cards are listed below. The remembered lists start empty, so the
        // first call with any server device reads the cards too.
        m_core->reloadSoundDevices();
        m_cardsSinks = want.sinks;
        m_cardsSources = want.sources;
    }
    std::vector<EngineSoundDevice> outputs, inputs;
    std::vector<std::shared_ptr<linphone::AudioDevice>> devices;
    for (const auto& device : m_core->getExtendedAudioDevices()) {
        // The server's devices can only be matched to cards of the PulseAudio driver; cards of
        // other drivers are left out.
        if (device->getDriverName() != "PulseAudio")
            continue;
        const EngineSoundDevice card{QByteArray::fromStdString(device->getId()),
                                     QByteArray::fromStdString(device->getDeviceName())};
        // A set of bits: a card that both plays and records goes into both lists.
        const int caps = static_cast<int>(device->getCapabilities());
        if (caps & static_cast<int>(linphone::AudioDevice::Capabilities::CapabilityPlay))
            outputs.push_back(card);
        if (caps & static_cast<int>(linphone::AudioDevice::Capabilities::CapabilityRecord))
            inputs.push_back(card);
        devices.push_back(device);
    }
    const auto byId = [&](const QByteArray& id, int capability) -> std::shared_ptr<linphone::AudioDevice> {
        for (const auto& device : devices) {
            // The direction is checked along with the id, so a card is never handed out for one it
            // lacks.
            if (device->getId() == id.toStdString() &&
                (static_cast<int>(device->getCapabilities()) & capability))
                return device;
        }
        return nullptr;
    };
    // The chosen device, else the server's default, else the engine's own.
    const auto pick = [&](const char* what, const QByteArray& chosen, const QByteArray& fallback,
                          const std::vector<ServerSoundDevice>& server,
                          const std::vector<EngineSoundDevice>& cards,
                          int capability) -> std::shared_ptr<linphone::AudioDevice> {
        // A chosen headset that has been unplugged matches no card: the trace says why, and the
        // server's default is tried next. If that matches nothing either, the result is null.
        if (!chosen.isEmpty()) {
            const SoundDeviceMatch m = MatchEngineDevice(chosen, server, cards);
            if (!m.engineId.isEmpty())
                return byId(m.engineId, capability);
            trace(QByteArray("Sound: the call's ") + what + " falls back to the default: " + m.why + "\n");
        }
        const SoundDeviceMatch m = MatchEngineDevice(fallback, server, cards);
        if (!m.engineId.isEmpty())
            return byId(m.engineId, capability);
        trace(QByteArray("Sound: the call's ") + what + " stays the engine's own: " + m.why + "\n");
        return nullptr;
    };
    const auto speaker = pick("speaker", want.speaker, want.defaultSink, want.sinks, outputs,
                              static_cast<int>(linphone::AudioDevice::Capabilities::CapabilityPlay));
    const auto microphone = pick("microphone", want.microphone, want.defaultSource, want.sources, inputs,
                                 static_cast<int>(linphone::AudioDevice::Capabilities::CapabilityRecord));
    // Null leaves the output as it is. Otherwise the default covers calls still to come, and the
    // call passed in, if any, is switched as well.
    if (speaker) {
        m_core->setDefaultOutputAudioDevice(speaker);
        if (call)
            call->setOutputAudioDevice(speaker);
    }
    if (microphone) {
        m_core->setDefaultInputAudioDevice(microphone);
        if (call)
            call->setInputAudioDevice(microphone);
    }
}

void CLinphoneEngine::OnCallState(const std::shared_ptr<linphone::Call>& lcall, int stateValue)
{
    using S = linphone::Call::State;
    // The state travels as an int because the header only forward-declares linphone::Call and so
    // cannot name its nested State type.
    const S state = static_cast<S>(stateValue);
    ++m_inCallback;
    // The first notification of a state goes through this copy. Follow-ups read m_sink again, as
    // the sink may have detached itself in the first.
    IEngineSink* sink = m_sink;
    auto it = m_calls.find(lcall.get());
    switch (state) {
    case S::IncomingReceived: {
        Entry entry;
        entry.call = std::make_shared<EngineCall>(lcall, true);
        entry.rang = true;
        auto call = entry.call;
        // Stored before the sink hears of the call, so that states raised while the sink reacts
        // find the entry.
        m_calls[lcall.get()] = entry;
        ApplySoundDevices(lcall);
        UpdateInterval();
        if (sink) {
            sink->CallCreated(call);
            if (!call->m_rejected && m_sink)
                m_sink->CallStateChanged(call, EngineCallState::Ringing);
        } else {
            // With nobody to ring for, the call is declined instead of being left waiting for its
            // timeout.
            call->Reject();
        }
        break;
    }
    case S::OutgoingInit: {
        // The entry is made during the invite, before CreateCall has the call in hand; CreateCall
        // looks it up afterwards.
        if (it == m_calls.end()) {
            Entry entry;
            entry.call = std::make_shared<EngineCall>(lcall, false);
            it = m_calls.emplace(lcall.get(), entry).first;
        }
        auto call = it->second.call;
        if (sink)
            sink->CallCreated(call);
        break;
    }
    case S::OutgoingRinging:
    case S::OutgoingEarlyMedia:
        // Ringing and early media may both come, in either order or repeatedly; rang lets the sink
        // hear of ringing once. A canceled call is not announced any more.
        if (it != m_calls.end() && !it->second.rang && !it->second.call->m_canceled) {
            it->second.rang = true;
            if (sink)
                sink->CallStateChanged(it->second.call, EngineCallState::Ringing);
        }
        break;
    case S::Connected:
        // Guards against a repeated Connected, which would otherwise make a second conference for
        // the same call.
        if (it != m_calls.end() && !it->second.connected) {
            it->second.connected = true;
            auto call = it->second.call;
            if (call->m_canceled) {
                // Answered as we gave up: end it without telling anyone.
                lcall->terminate();
                break;
            }
            if (sink)
                sink->CallStateChanged(call, EngineCallState::Accepted);
            // The sink may have shut the engine down while handling Accepted, which empties
            // m_calls and invalidates the iterator. It is used again only if the entry is still
            // there.
            if (m_calls.count(lcall.get())) {
                it->second.conf = std::make_shared<EngineConference>(lcall);
                if (m_sink)
                    m_sink->ConferenceCreated(it->second.conf);
            }
        }
        break;
    case S::StreamsRunning:
        // The state comes back whenever the streams restart, for example after a change within the
        // call; active makes the conference start count once.
        if (it != m_calls.end() && it->second.conf && !it->second.active) {
            it->second.active = true;
            // A copy, because the sink may cause the entry to be removed during the notifications
            // below.
            auto conf = it->second.conf;
            if (sink) {
                sink->ConferenceStateChanged(conf, EngineConfState::Active);
                if (m_sink) {
                    m_sink->AudioChannelAdded(conf, true);
                    m_sink->AudioChannelAdded(conf, false);
                }
            }
        }
        break;
    case S::End:
    case S::Error:
        // Only calls that were never answered get a result here. An answered call's end is told
        // through its conference, at Released.
        if (it != m_calls.end() && !it->second.connected) {
            auto call = it->second.call;
            const linphone::Reason reason = lcall->getReason();
            // Our own refusal is reported as a rejection (the manager knows
            // it rejected); our own cancel or the caller's as a cancel; a
            // refusal by the far end as a rejection.
            EngineCallState result = EngineCallState::Canceled;
            // An outgoing call that meets a busy line has neither flag set and reason Busy, so it
            // ends as Rejected; one with NotAnswered ends as Canceled. An incoming call the caller
            // gave up is Canceled whatever the reason.
            if (call->m_rejected || (!call->m_incoming && !call->m_canceled && IsRemoteRefusal(reason)))
                result = EngineCallState::Rejected;
            // The far end's own words, so busy can be told from declined.
            if (result == EngineCallState::Rejected && !call->m_rejected) {
                if (const auto info = lcall->getErrorInfo()) {
                    call->m_refusalStatus = info->getProtocolCode();
                    call->m_refusalPhrase = PrintablePhrase(info->getPhrase());
                }
            }
            // From here on connected also means "result given", so an End that follows an Error
            // adds nothing.
            it->second.connected = true; // reported once
            if (sink)
                sink->CallStateChanged(call, result);
        }
        break;
    case S::Released:
        if (it != m_calls.end()) {
            // Taken out before erase destroys the entry. A call that was never answered, or was
            // canceled as it connected, has no conference, and nothing is sent.
            auto conf = it->second.conf;
            m_calls.erase(it);
            if (conf && sink)
                sink->ConferenceStateChanged(conf, EngineConfState::Idle);
        }
        // The engine keeps a history of every call; we keep none, so memory
        // stays flat across calls.
        QTimer::singleShot(0, this, [this] {
            // Runs from the event loop, after this callback has returned, so the core may be gone
            // by then or a new call may have begun. In the second case the history is cleared
            // after that call instead.
            if (m_core && m_core->getCallsNb() == 0)
                m_core->clearCallLogs();
        });
        // After the erase, so that the last call's removal can bring the timer back to its idle
        // rate.
        UpdateInterval();
        break;
    default:
        break;
    }
    --m_inCallback;
}

} // namespace zelto
