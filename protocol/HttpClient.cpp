#include "protocol/HttpClient.h"

#include "base/Utility.h"
#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "protocol/ProtocolTexts.h"
#include "protocol/TcpSocket.h"
#include "resources/StringTable.h"

#include <QFileInfo>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <strings.h>
#include <thread>
#include <unistd.h>

namespace zelto {

namespace {

using Clock = std::chrono::steady_clock;

// One body receive. Larger than the 4096 bytes a header-era design used:
// with 4096 a 5 MB download on loopback spent most of its time in system
// calls.
constexpr int kReceiveChunk = 64 * 1024;

// Everything a worker needs, copied at Start so that the owner's objects
// are never read from the worker thread.
struct Job {
    std::shared_ptr<HttpRequest> request;
    std::shared_ptr<HttpClient::Workers> workers;
    CUrl url;
    QByteArray method;
    WindowHandle window = 0;
    int requestId = 0;
    quint32 serial = 0;
    int schemeKind = 0;
    bool useProxy = false;
    QByteArray proxyHost;
    QByteArray proxyPort;
    HttpTimeouts timeouts;
};

QByteArray localHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return QByteArrayLiteral("localhost");
    return QByteArray(name);
}

long long millisSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The status is a three-digit code (or 0, or 999), so it travels whole.
void postCompletion(WindowHandle window, int status, int requestId, quint32 serial)
{
    CMessageWindow::PostMessage(window, WM_HTTP_COMPLETE,
                                (static_cast<WPARAM>(status) << 16) | static_cast<WPARAM>(requestId & 0xFFFF),
                                static_cast<LPARAM>(serial));
}

quint32 nextSerial()
{
    static std::atomic<quint32> counter{0};
    quint32 serial = ++counter;
    if (serial == 0)
        serial = ++counter;
    return serial;
}

class Worker {
public:
    explicit Worker(Job job) : m_job(std::move(job)) {}
    void Run();

private:
    bool cancelled() const { return m_job.request->cancel.load() != 0; }
    void trace(const QByteArray& text);
    template <class... Args> void traceF(const char* format, Args... args)
    {
        if (CUtility::TraceEnabled())
            trace(FormatText(format, args...));
    }
    void post(int status) { postCompletion(m_job.window, status, m_job.requestId, m_job.serial); }
    QByteArray resolve(const QByteArray& host);
    Job m_job;
    CUtility m_trace;
};

// A name lookup cannot be interrupted, so it runs on a helper thread of its
// own that touches nothing but this record (kept alive by whoever still
// holds it) and the C library; the worker waits for it in slices that look
// at cancel, so an abandoned request never waits for a slow resolver.
struct LookupJob {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int error = 0;
    QByteArray address;
};

void Worker::trace(const QByteArray& text)
{
    if (!CUtility::TraceEnabled())
        return;
    // A program left running for weeks fetches thousands of messages: the
    // file starts afresh at its limit instead of filling the disk. Workers
    // running at once may both start it afresh; a text is lost, no more.
    const QString path = QString::fromLatin1(kHttpTraceFile);
    const bool full = QFileInfo(path).size() >= kHttpTraceMax;
    m_trace.Trace(full ? "Trace started afresh at its size limit\n" + text : text, path, full);
}

QByteArray Worker::resolve(const QByteArray& host)
{
    if (!host.isEmpty() && host[0] >= '0' && host[0] <= '9')
        return host;
    if (host.isEmpty()) {
        traceF(kTrGetHostByNameError, EAI_NONAME);
        return {};
    }
    auto lookup = std::make_shared<LookupJob>();
    std::thread([lookup, name = std::string(host.constData())] {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        const int error = getaddrinfo(name.c_str(), nullptr, &hints, &list);
        char text[16] = {};
        if (error == 0 && list) {
            const auto* a = reinterpret_cast<const unsigned char*>(
                &reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr);
            std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
        }
        if (list)
            freeaddrinfo(list);
        std::lock_guard lock(lookup->mutex);
        lookup->error = error != 0 ? error : (text[0] ? 0 : EAI_NONAME);
        lookup->address = QByteArray(text);
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    while (!lookup->finished) {
        if (cancelled())
            return {};
        lookup->done.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (lookup->error != 0) {
        traceF(kTrGetHostByNameError, lookup->error);
        return {};
    }
    return lookup->address;
}

void Worker::Run()
{
    const HttpTimeouts& t = m_job.timeouts;
    const bool tls = m_job.schemeKind == 3;
    const CUrl& url = m_job.url;

    QByteArray port = url.port;
    if (port == "80")
        port.clear();
    const QByteArray address = resolve(url.host);
    trace(kTrIp + address + "\n");

    // A proxy is never used for loopback, this machine or the proxy itself;
    // a TLS request always goes straight to its server (an absolute URL in
    // clear to a proxy would reveal it).
    bool useProxy = m_job.useProxy && !tls;
    if (address == "localhost" || address == "127.0.0.1" || address == localHostName() ||
        address == m_job.proxyHost)
        useProxy = false;
    QByteArray absoluteUrl;
    if (useProxy)
        absoluteUrl = FormatText("%s%s%s%s%s%s%s", "http://", address.constData(), port.isEmpty() ? "" : ":",
                                 port.constData(), address.isEmpty() ? "" : "/", url.path.constData(),
                                 url.query.constData());
    if (port.isEmpty())
        port = tls ? QByteArrayLiteral("443") : QByteArrayLiteral("80");

    trace(kTrCreatingSocket);
    CTcpSocket socket;
    socket.SetCancelFlag(&m_job.request->cancel);
    socket.SetStallLimit(t.stall);
    if (address.isEmpty() && !useProxy) {
        trace(kTrCreatingSocketFailed);
    } else if (socket.Connect(useProxy ? m_job.proxyHost : address, useProxy ? m_job.proxyPort : port) < 0) {
        trace(kTrCreatingSocketFailed);
    } else if (tls && !socket.StartTls(url.host)) {
        trace("TLS handshake failed: " + socket.TlsError() + "\n");
        socket.Close();
    }
    if (!socket.IsConnected()) {
        trace(kTrSocketNotConnected);
        if (!cancelled())
            post(kHttpStatusNoConnection);
        return;
    }

    // The request; every line ends in a bare line feed.
    QByteArray request;
    const QByteArray method = m_job.method.isEmpty() ? QByteArray(kHttpMethodGet) : m_job.method.toUpper();
    if (useProxy)
        request = FormatText("%s %s HTTP/1.0\n", method.constData(), absoluteUrl.constData());
    else if (url.path.startsWith('/'))
        request =
            FormatText("%s %s%s HTTP/1.0\n", method.constData(), url.path.constData(), url.query.constData());
    else
        request = FormatText("%s /%s%s HTTP/1.0\n", method.constData(), url.path.constData(),
                             url.query.constData());
    // Over TLS the name the certificate was checked for is the host.
    const QByteArray hostLine = tls ? url.host : address;
    request += "Host: " + hostLine + "\n";
    request += "Connection: keep-alive, persist\n";
    request += "Persist: " + hostLine + "\n";
    request += "Keep-Alive:\n";
    request += FormatText(StringText(IDS_USER_AGENT), CUtility::VersionTextComma().constData());
    request += "Windows; WIN32)\n";
    request += "Accept: */*\n";
    request += "\n";

    // The trace leaves the "Tok=" value out.
    trace(kTrSendingRequest + request + "\n");
    if (socket.SendAll(request.constData(), static_cast<int>(request.size())) < 0)
        trace(kTrSendingRequestFailed);

    // Header step: whole header blocks go to the parser, so the body stays
    // in the socket until the body step receives it.
    HttpResponseParser parser([this](const QByteArray& text) { trace(text); });
    using Phase = HttpResponseParser::Phase;
    trace(kTrStartingReading);
    auto lastData = Clock::now();
    const auto headerDeadline = Clock::now() + t.headerLimit;
    socket.SetDeadline(headerDeadline);
    bool headerLate = false;
    while (!cancelled() && parser.CurrentPhase() == Phase::Header) {
        if (Clock::now() >= headerDeadline) {
            headerLate = true;
            break;
        }
        const int waitMs = static_cast<int>(t.headerWait.count());
        const int ready = socket.WaitReadOrError(waitMs / 1000, (waitMs % 1000) * 1000);
        if (CUtility::TraceEnabled())
            trace(kTrWaitOnRead + FormatText(kTrWaitStatus, ready, socket.LastError()) + "\n");
        if (millisSince(lastData) > t.silence.count())
            break;
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        lastData = Clock::now();
        char block[kHttpHeaderBlockMax + 1] = {};
        const int count = socket.ReadHeaderBlock(block, kHttpHeaderBlockMax);
        if (CUtility::TraceEnabled())
            trace(kTrReading1 + FormatText(kTrReading1Block, count, count > 0 ? block : "") + "\n");
        if (count <= 0)
            break;
        parser.Feed(block, count);
        // The rest of a header cut at the block limit, byte by byte.
        while (parser.CurrentPhase() == Phase::SkipHeader && !cancelled()) {
            char c = 0;
            if (socket.Receive(&c, 1) <= 0)
                break;
            parser.Feed(&c, 1);
        }
    }
    const bool inHeader =
        parser.CurrentPhase() == Phase::Header || parser.CurrentPhase() == Phase::SkipHeader;
    if (!cancelled() && inHeader && (headerLate || Clock::now() >= headerDeadline))
        parser.GiveUp("Header time limit passed\n");
    socket.SetDeadline({});
    parser.EndHeader();
    trace(kTrEndReading1);

    // Body step. Bytes go straight into the body buffer; each turn first
    // takes what has arrived and waits only when nothing has.
    trace(kTrStartReading2);
    lastData = Clock::now();
    auto windowStart = Clock::now();
    qint64 windowBytes = 0;
    const qint64 windowNeed = static_cast<qint64>(t.minBodyRate) * t.rateWindow.count() / 1000;
    while (parser.CurrentPhase() == Phase::Body && !cancelled()) {
        if (Clock::now() - windowStart >= t.rateWindow) {
            if (windowBytes < windowNeed) {
                parser.GiveUp("Body slower than the least rate\n");
                break;
            }
            windowStart = Clock::now();
            windowBytes = 0;
        }
        const int want = parser.BodyWant(kReceiveChunk);
        const int count = socket.ReceiveNow(parser.BodySpace(want), want);
        if (count == CTcpSocket::kWouldBlock) {
            const int waitMs = static_cast<int>(t.bodyWait.count());
            const int ready = socket.WaitReadOrError(waitMs / 1000, (waitMs % 1000) * 1000);
            if (millisSince(lastData) > t.silence.count() || ready < 0)
                break;
            continue;
        }
        lastData = Clock::now();
        traceF(kTrReading2, count);
        if (count <= 0)
            break;
        windowBytes += count;
        parser.BodyReceived(count);
    }
    parser.Finish();
    const int status = parser.Status();
    trace(kTrEndReading2);
    if (!cancelled())
        m_job.request->body = parser.Body();

    trace(kTrExit);
    socket.Close();
    if (!cancelled())
        post(status);
}

} // namespace

HttpClient::HttpClient() : m_workers(std::make_shared<Workers>())
{}

HttpClient::~HttpClient()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_workers->mutex);
        for (const auto& weak : m_workers->requests) {
            if (auto request = weak.lock())
                request->cancel.store(1);
        }
        threads.swap(m_workers->threads);
    }
    // Every wait of a worker looks at cancel at least every 100 ms (a name
    // lookup included), so the joins end promptly; no worker outlives the
    // client and so none can touch what the process tears down after it.
    for (std::thread& t : threads)
        if (t.joinable())
            t.join();
}

int HttpClient::SchemeKind(const QByteArray& scheme)
{
    if (scheme.compare("http", Qt::CaseInsensitive) == 0)
        return 1;
    if (scheme.compare("ftp", Qt::CaseInsensitive) == 0)
        return 2;
    if (scheme.compare("https", Qt::CaseInsensitive) == 0)
        return 3;
    return 0;
}

int HttpClient::Start(const std::shared_ptr<HttpRequest>& request)
{
    if (!request)
        return 0;
    const int kind = request->url ? SchemeKind(request->url->scheme) : 0;
    if (kind == 0) {
        // An address without a scheme (a server name typed bare) used to
        // leave its owner waiting for a completion that never came.
        request->serial = nextSerial();
        if (request->window)
            postCompletion(request->window, kHttpStatusNoConnection, request->requestId, request->serial);
        return 0;
    }
    request->schemeKind = kind;

    Job job;
    job.request = request;
    job.workers = m_workers;
    job.url = *request->url;
    job.method = request->method;
    job.window = request->window;
    job.requestId = request->requestId;
    request->serial = nextSerial();
    job.serial = request->serial;
    job.schemeKind = kind;
    job.useProxy = request->useProxy != 0;
    job.proxyHost = request->proxyHost;
    job.proxyPort = request->proxyPort;
    job.timeouts = m_timeouts;

    std::vector<std::thread> finished;
    std::lock_guard lock(m_workers->mutex);
    std::erase_if(m_workers->requests, [](const std::weak_ptr<HttpRequest>& w) { return w.expired(); });
    // Threads that have ended are joined here, so they never pile up.
    for (std::thread::id id : m_workers->ended) {
        auto it = std::find_if(m_workers->threads.begin(), m_workers->threads.end(),
                               [id](const std::thread& t) { return t.get_id() == id; });
        if (it != m_workers->threads.end()) {
            finished.push_back(std::move(*it));
            m_workers->threads.erase(it);
        }
    }
    m_workers->ended.clear();
    m_workers->requests.push_back(request);
    ++m_workers->running;
    m_workers->threads.emplace_back([job = std::move(job)]() mutable {
        std::shared_ptr<Workers> workers = job.workers;
        {
            Worker worker(std::move(job));
            worker.Run();
        }
        std::lock_guard lock(workers->mutex);
        --workers->running;
        workers->ended.push_back(std::this_thread::get_id());
        workers->idle.notify_all();
    });
    for (std::thread& t : finished)
        t.join(); // already past their last step
    return 1;
}

int HttpClient::RunningCount() const
{
    std::lock_guard lock(m_workers->mutex);
    return m_workers->running;
}

bool HttpClient::WaitForIdle(int timeoutMs) const
{
    std::unique_lock lock(m_workers->mutex);
    return m_workers->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this] { return m_workers->running == 0; });
}

} // namespace zelto
