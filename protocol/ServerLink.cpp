#include "protocol/ServerLink.h"

#include "platform/CallQueue.h"
#include "platform/UserMessages.h"
#include "protocol/ServerText.h"

#include <QObject>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace zelto {

// What running lookups share with the link: its call queue, or null once
// the link is gone.
struct HostLookupSink {
    std::mutex mutex;
    CCallQueue* queue = nullptr;
};

CServerLink::CServerLink()
    : m_context(std::make_unique<QObject>()), m_lookupSink(std::make_shared<HostLookupSink>())
{
    m_lookupSink->queue = new CCallQueue(m_context.get());
    m_retryTimer = new QTimer(m_context.get());
    m_retryTimer->setSingleShot(true);
    QObject::connect(m_retryTimer, &QTimer::timeout, m_context.get(), [this] { startAttempt(); });
    m_deadlineTimer = new QTimer(m_context.get());
    m_deadlineTimer->setSingleShot(true);
    QObject::connect(m_deadlineTimer, &QTimer::timeout, m_context.get(), [this] {
        closeAttempt();
        m_retryTimer->stop();
        finishConnect(false, m_lastError ? m_lastError : ETIMEDOUT);
    });
}

CServerLink::~CServerLink()
{
    {
        // A lookup still running ends without a word; the queue goes with
        // the context.
        std::lock_guard<std::mutex> lock(m_lookupSink->mutex);
        m_lookupSink->queue = nullptr;
    }
    Disconnect();
}

namespace {

struct LookupResult {
    int error = 0;
    int length = 0;   // bytes of IPv4 addresses, 4 each, at most 1024
    QByteArray first; // the first IPv4 address, dotted
};

// Blocking; on a worker thread. Both families are asked for, as the
// desktop's resolver would: a name with IPv6 addresses only is found but
// has no address for us.
LookupResult Resolve(const QByteArray& hostName)
{
    LookupResult r;
    const QByteArray ace = QUrl::toAce(QString::fromLatin1(hostName));
    if (ace.isEmpty()) {
        r.error = CServerLink::kLookupHostNotFound;
        return r;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM; // one entry per address
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(ace.constData(), nullptr, &hints, &list);
    if (rc != 0) {
        r.error = rc == EAI_NONAME || rc == EAI_FAIL || rc == EAI_NODATA ? CServerLink::kLookupHostNotFound
                                                                         : CServerLink::kLookupTryAgain;
        return r;
    }
    for (const addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr)
            continue;
        if (r.first.isEmpty()) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                r.first = text;
        }
        r.length = std::min(r.length + 4, 1024);
    }
    ::freeaddrinfo(list);
    if (r.first.isEmpty()) {
        r.error = CServerLink::kLookupNoAddress;
        r.length = 0;
    }
    return r;
}

struct LookupJob {
    QByteArray hostName;
    std::shared_ptr<HostLookupSink> sink;
    std::function<void(const LookupResult&)> done; // run on the link's thread
};

// The jobs wait here, under a lock of ours, rather than inside the pool's
// runnables: the pool hands those over with locks the thread checker cannot
// see.
std::mutex& JobsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::deque<LookupJob>& Jobs()
{
    static std::deque<LookupJob> jobs;
    return jobs;
}

// On a pool thread: one waiting job.
void RunOneLookup()
{
    LookupJob job;
    {
        std::lock_guard<std::mutex> lock(JobsMutex());
        if (Jobs().empty())
            return;
        job = std::move(Jobs().front());
        Jobs().pop_front();
    }
    const LookupResult r = Resolve(job.hostName);
    std::lock_guard<std::mutex> lock(job.sink->mutex);
    // The queue, and so the link, is there while the lock is held; the
    // call runs only while it still is.
    if (job.sink->queue)
        job.sink->queue->Post([done = std::move(job.done), r] { done(r); });
}

} // namespace

int CServerLink::LookupHost(const QByteArray& hostName, WindowHandle window)
{
    // The dial-up guard around the lookup has nothing to guard here: the
    // system does not dial on a name lookup.
    //
    // The lookup runs on a worker of the process's pool; the answer comes
    // back to this thread through the link's call queue, and from there to
    // the window.
    static int lastId = 0;
    lastId = lastId == std::numeric_limits<int>::max() ? 1 : lastId + 1;
    const int id = lastId;
    LookupJob job;
    job.hostName = hostName;
    job.sink = m_lookupSink;
    job.done = [this, window, id](const LookupResult& r) {
        if (r.error == 0)
            m_lookupAddress = r.first;
        CMessageWindow::PostMessage(window, WM_HOST_LOOKUP, static_cast<WPARAM>(id),
                                    (static_cast<LPARAM>(r.error) << 16) | r.length);
    };
    {
        std::lock_guard<std::mutex> lock(JobsMutex());
        Jobs().push_back(std::move(job));
    }
    QThreadPool::globalInstance()->start(&RunOneLookup);
    return id;
}

int CServerLink::Connect(const QByteArray& address, int port, WindowHandle window)
{
    Disconnect();
    // The socket layer must be able to give a socket at all.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return 0;
    ::close(probe);

    in_addr a{};
    m_targetValid = inet_pton(AF_INET, address.constData(), &a) == 1 && port > 0 && port < 65536;
    m_targetAddress = a.s_addr;
    m_targetPort = htons(static_cast<uint16_t>(port));
    m_connectWindow = window;
    m_connecting = true;
    m_peerClosed = false;
    m_receiveError = 0;
    m_lastError = m_targetValid ? 0 : EINVAL;
    m_deadlineTimer->start(m_budget);
    startAttempt();
    return 1;
}

void CServerLink::startAttempt()
{
    if (!m_connecting || !m_targetValid)
        return; // an unusable address waits for the end of the budget
    m_attemptFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_attemptFd < 0) {
        attemptFailed(errno);
        return;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = m_targetAddress;
    target.sin_port = m_targetPort;
    if (::connect(m_attemptFd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        onAttemptWritable();
        return;
    }
    if (errno != EINPROGRESS) {
        attemptFailed(errno);
        return;
    }
    m_attemptNotifier = std::make_unique<QSocketNotifier>(m_attemptFd, QSocketNotifier::Write);
    QObject::connect(m_attemptNotifier.get(), &QSocketNotifier::activated, m_context.get(),
                     [this] { onAttemptWritable(); });
}

void CServerLink::onAttemptWritable()
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_attemptFd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        attemptFailed(error);
        return;
    }
    m_attemptNotifier.reset();
    m_fd = m_attemptFd;
    m_attemptFd = -1;
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // Each command is one small text that waits for its answer: send it at
    // once rather than holding it for the previous one's acknowledgement.
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    finishConnect(true, 0);
}

void CServerLink::attemptFailed(int error)
{
    m_lastError = error;
    closeAttempt();
    m_retryTimer->start(m_retryPause);
}

void CServerLink::closeAttempt()
{
    m_attemptNotifier.reset();
    if (m_attemptFd >= 0) {
        ::close(m_attemptFd);
        m_attemptFd = -1;
    }
}

void CServerLink::finishConnect(bool ok, int error)
{
    m_deadlineTimer->stop();
    m_retryTimer->stop();
    m_connecting = false;
    CMessageWindow::PostMessage(m_connectWindow, WM_SERVER_CONNECT, ok ? 1 : 0, error);
}

void CServerLink::EnableReadNotification(WindowHandle window)
{
    m_readNotifier.reset();
    if (m_fd < 0)
        return;
    m_readWindow = window;
    m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, m_context.get(), [this] {
        // One notification until the next receive: the socket stays
        // readable until then, and the receiver works from a queue.
        m_readNotifier->setEnabled(false);
        CMessageWindow::PostMessage(m_readWindow, WM_SERVER_SOCKET, static_cast<WPARAM>(m_fd), kReadEvent);
    });
}

int CServerLink::SendCommand(const QByteArray& text)
{
    if (m_fd < 0 || text.isEmpty())
        return 0;
    // The rest of an earlier command goes first; a new one never cuts into
    // it (the server would read half a command run into the next).
    if (!m_unsent.isEmpty()) {
        sendUnsent();
        if (!m_unsent.isEmpty())
            return 0;
    }
    ssize_t n;
    do {
        n = ::send(m_fd, text.constData(), static_cast<size_t>(text.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return 0;
    if (n < text.size()) {
        // A full send buffer took part of it: counted as a whole command
        // only because the rest goes out, in order, as soon as it fits.
        m_unsent = text.mid(n);
        if (!m_writeNotifier) {
            m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
            QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, m_context.get(),
                             [this] { sendUnsent(); });
        }
        m_writeNotifier->setEnabled(true);
    }
    return 1;
}

void CServerLink::sendUnsent()
{
    while (!m_unsent.isEmpty() && m_fd >= 0) {
        const ssize_t n = ::send(m_fd, m_unsent.constData(), static_cast<size_t>(m_unsent.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_unsent.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // the notifier calls again
        // The connection is broken: the receive side finds out and the
        // controller leaves the link; the rest can never go out.
        m_unsent.clear();
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

int CServerLink::receiveInto(char* buffer, int size)
{
    if (m_fd < 0 || size <= 0)
        return 0;
    ssize_t n;
    do {
        n = ::recv(m_fd, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    const int error = n < 0 ? errno : 0;
    const bool wouldBlock = n < 0 && (error == EAGAIN || error == EWOULDBLOCK);
    // A receive error (reset, timed out) ends the connection as the
    // server's orderly close does: nothing more will ever arrive on it.
    if (n == 0 || (n < 0 && !wouldBlock)) {
        m_peerClosed = true;
        m_receiveError = error;
    }
    // After the end of the stream or an error the socket would stay
    // readable for ever; no more notifications then.
    if (m_readNotifier && (n > 0 || wouldBlock))
        m_readNotifier->setEnabled(true);
    return n > 0 ? static_cast<int>(n) : 0;
}

int CServerLink::ReceiveText(char* buffer, int size)
{
    return receiveInto(buffer, size) > 0 ? 1 : 0;
}

QList<QByteArray> CServerLink::ReceiveTexts()
{
    char buffer[kReceiveMax + 1] = {};
    const int n = receiveInto(buffer, kReceiveMax);
    if (n <= 0) {
        // The stream ended inside a text: it is taken as it came. (Nothing
        // to read yet keeps it waiting.)
        if (!m_peerClosed || m_carry.isEmpty())
            return {};
        return SplitServerTexts(std::exchange(m_carry, {}));
    }
    QList<QByteArray> texts = SplitServerTexts(std::exchange(m_carry, {}) + QByteArray(buffer, n));
    // A full receive that stops inside a text (every text ends with ";")
    // has the rest of it waiting: read as it is, a reply cut after "+GK"
    // would answer its command with nothing. The piece is kept and put in
    // front of the next receive. Only a piece shorter than a receive is
    // kept, so a text longer than that (megabytes without an end) is still
    // handed on in receive-sized pieces and nothing grows.
    if (n == kReceiveMax && !texts.isEmpty() && !texts.last().endsWith(';') &&
        texts.last().size() < kReceiveMax)
        m_carry = texts.takeLast();
    return texts;
}

int CServerLink::Disconnect()
{
    if (m_connecting) {
        m_deadlineTimer->stop();
        m_retryTimer->stop();
        closeAttempt();
        m_connecting = false;
    }
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_unsent.clear();
    m_carry.clear();
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_fd = -1;
    }
    return 1;
}

} // namespace zelto
