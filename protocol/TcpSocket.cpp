/*
 * Carries one IPv4 stream, plain or over TLS, on a non-blocking descriptor. Connect opens it,
 * StartTls may then wrap it, SendAll, ReadHeaderBlock and the receive calls move the bytes, and
 * Close ends both layers. From StartTls on, a non-null m_ssl is what switches reading and writing
 * to TLS. Polling is done in waitFor alone, which is where the cancel flag and the deadline take
 * effect. The TLS context is shared by the whole process and guarded by a mutex, while the rest of
 * the state belongs to one object and has no lock.
 */
#include "protocol/TcpSocket.h"

#include <QMutex>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelto {

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices so that a raised cancel flag is seen quickly.
constexpr long long kSliceMs = 100;

// A function-local static is built on first use, and the language makes that construction
// thread-safe.
QMutex& tlsMutex()
{
    static QMutex m;
    return m;
}
// Set once under tlsMutex() and not freed here, so the pointer stays valid after tlsContext() has
// released the lock.
SSL_CTX* g_tlsContext = nullptr;

// The one client context of the process, made on first use: the system's
// trusted CAs plus the optional extra file, peers always verified.
SSL_CTX* tlsContext()
{
    QMutexLocker lock(&tlsMutex());
    if (!g_tlsContext) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        // g_tlsContext stays null on failure, so the next caller tries again.
        if (!ctx)
            return nullptr;
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_default_verify_paths(ctx);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        if (const char* extra = std::getenv("ZELTO_EXTRA_CA_FILE"); extra && *extra)
            SSL_CTX_load_verify_locations(ctx, extra, nullptr);
        g_tlsContext = ctx;
    }
    return g_tlsContext;
}

// Empties the calling thread's OpenSSL error queue, oldest entry first, into one text joined by ";
// ". Reading removes the entries, so a second call in a row returns an empty text.
QByteArray opensslErrors()
{
    QByteArray out;
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        if (!out.isEmpty())
            out += "; ";
        out += text;
    }
    return out;
}

// Accepts only the full form of four decimal numbers. StartTls uses the answer to choose between
// checking the certificate for an address and for a host name.
bool isDottedAddress(const QByteArray& host)
{
    in_addr a{};
    return inet_pton(AF_INET, host.constData(), &a) == 1;
}

} // namespace

void CTcpSocket::SetExtraCaFile(const QString& path)
{
    // tlsContext() takes and releases the mutex itself, so it must be called before the lock
    // below; QMutex is not recursive, and locking first would deadlock.
    SSL_CTX* ctx = tlsContext();
    if (!ctx)
        return;
    QMutexLocker lock(&tlsMutex());
    SSL_CTX_load_verify_locations(ctx, path.toLocal8Bit().constData(), nullptr);
}

CTcpSocket::CTcpSocket() = default;

// Inside a destructor the virtual call reaches this class's own Close, not an override in a
// derived class.
CTcpSocket::~CTcpSocket()
{
    Close();
}

void CTcpSocket::Close()
{
    // TLS goes first because SSL_shutdown still writes to the descriptor. SSL_free leaves the
    // descriptor open, since SSL_set_fd does not hand over its ownership. Resetting both members
    // makes a repeated Close harmless.
    if (m_ssl) {
        // One non-blocking close_notify; the peer's answer is not awaited.
        SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_fd = -1;
    }
    m_connected = false;
}

// Polls in slices until the events come, the time is up or the wait is cancelled. A limit of 250
// ms is polled as roughly 100, 100 and 50 ms; a limit of 0 polls once without waiting. It tests
// m_fd rather than m_connected, because Connect waits here before the connection is established.
int CTcpSocket::waitFor(short events, long long timeoutMs)
{
    if (m_fd < 0)
        return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (cancelled())
            return 0;
        long long slice = kSliceMs;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                slice = 0;
            else if (left < slice)
                slice = left;
        }
        pollfd p{m_fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(slice));
        // Also reached for an error or hang-up that was not asked for, so 1 means only that the
        // next call on the socket will not block; that call reports the actual outcome.
        if (r > 0)
            return 1;
        // An interrupted poll is no error: it falls through to the time check and is repeated with
        // the time left.
        if (r < 0 && errno != EINTR) {
            m_lastError = errno;
            return -m_lastError;
        }
        if (timeoutMs >= 0 && Clock::now() >= deadline)
            return 0;
    }
}

int CTcpSocket::WaitReadOrError(int seconds, int microseconds)
{
    if (!m_connected)
        return 0;
    // Bytes already decrypted inside the SSL object no longer show on the descriptor, so poll
    // could wait although data is ready.
    if (m_ssl && SSL_pending(m_ssl) > 0)
        return 1;
    // Microseconds are cut to whole milliseconds: 1 s and 500900 µs wait 1500 ms, and 999 µs alone
    // become a single poll without waiting.
    return waitFor(POLLIN, seconds < 0 ? -1 : seconds * 1000LL + microseconds / 1000);
}

int CTcpSocket::WaitReadable(int seconds, int microseconds)
{
    return WaitReadOrError(seconds, microseconds);
}

int CTcpSocket::WaitWritable(int seconds, int microseconds)
{
    if (!m_connected)
        return 0;
    return waitFor(POLLOUT, seconds < 0 ? -1 : seconds * 1000LL + microseconds / 1000);
}

int CTcpSocket::WaitError(int seconds, int microseconds)
{
    if (!m_connected)
        return 0;
    // Errors and hang-ups are always reported by poll; ask for nothing else.
    return waitFor(0, seconds < 0 ? -1 : seconds * 1000LL + microseconds / 1000);
}

int CTcpSocket::Connect(const QByteArray& host, const QByteArray& port)
{
    // Drops any earlier connection, so one object can connect again and again.
    Close();
    m_host = host;
    m_port = port;

    // Port: decimal text, else a service name; empty fails.
    int portNumber = -1;
    if (!port.isEmpty()) {
        bool ok = false;
        const int n = port.toInt(&ok);
        if (ok && n > 0 && n < 65536) {
            // A number out of range, such as "70000", is not tried as a service name: portNumber
            // stays -1 and the call fails with EINVAL.
            portNumber = n;
        } else if (!ok) {
            servent entry{};
            servent* found = nullptr;
            char buffer[1024];
            if (getservbyname_r(port.constData(), "tcp", &entry, buffer, sizeof buffer, &found) == 0 && found)
                portNumber = ntohs(static_cast<uint16_t>(found->s_port));
        }
    }
    if (portNumber < 0) {
        m_lastError = EINVAL;
        return -EINVAL;
    }
    m_portNetworkOrder = htons(static_cast<uint16_t>(portNumber));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = m_portNetworkOrder;
    // A leading digit means a numeric address, and the resolver is not asked.
    if (!host.isEmpty() && host[0] >= '0' && host[0] <= '9') {
        if (inet_aton(host.constData(), &address.sin_addr) == 0) {
            m_lastError = EINVAL;
            return -EINVAL;
        }
    } else {
        addrinfo hints{};
        // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (host.isEmpty() || getaddrinfo(host.constData(), nullptr, &hints, &list) != 0 || !list) {
            m_lastError = EHOSTUNREACH;
            return -EHOSTUNREACH;
        }
        address.sin_addr = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr;
        freeaddrinfo(list);
    }

    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        m_lastError = errno;
        return -m_lastError;
    }
    // With linger on, close may wait up to 5 seconds for data still queued to be delivered.
    const linger lingerOption{1, 5};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &lingerOption, sizeof lingerOption);
    // Keep-alive lets the system notice a vanished peer on an idle connection; TCP_NODELAY sends
    // small writes at once instead of gathering them.
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) {
            // Saved before Close, whose system calls may change errno.
            m_lastError = errno;
            Close();
            return -m_lastError;
        }
        // A peer that drops the handshake silently is given the stall limit.
        const int ready = waitFor(POLLOUT, m_stallLimit.count());
        // A writable socket only means that the attempt has ended. SO_ERROR tells how: a refused
        // connection polls ready and yields ECONNREFUSED here. A wait that ran out or was
        // cancelled is reported as ETIMEDOUT.
        int error = 0;
        socklen_t length = sizeof error;
        if (ready <= 0)
            error = ready < 0 ? -ready : ETIMEDOUT;
        else if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0) {
            m_lastError = error;
            Close();
            return -error;
        }
    }
    m_connected = true;
    return m_fd;
}

int CTcpSocket::StartTls(const QByteArray& serverName)
{
    m_tlsError.clear();
    SSL_CTX* ctx = tlsContext();
    if (!m_connected || !ctx) {
        m_tlsError = "no connection or no TLS context";
        return 0;
    }
    // SSL_get_error also looks at the thread's error queue, so entries left by earlier calls would
    // be taken for a failure of this handshake.
    ERR_clear_error();
    m_ssl = SSL_new(ctx);
    if (!m_ssl) {
        m_tlsError = opensslErrors();
        return 0;
    }
    SSL_set_fd(m_ssl, m_fd);
    // Name or address must be set before SSL_connect, which checks the certificate against it
    // during the handshake. SNI is sent for host names only, as it does not carry addresses.
    if (isDottedAddress(serverName)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), serverName.constData());
    } else {
        SSL_set_tlsext_host_name(m_ssl, serverName.constData());
        SSL_set1_host(m_ssl, serverName.constData());
    }
    // On a non-blocking socket SSL_connect stops whenever it needs the network, and is called
    // again once the direction it asked for is ready. The stall limit applies to each such wait,
    // not to the handshake as a whole.
    for (;;) {
        const int r = SSL_connect(m_ssl);
        if (r == 1)
            return 1;
        const int e = SSL_get_error(m_ssl, r);
        short events = 0;
        if (e == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (e == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        if (events == 0 || waitFor(events, m_stallLimit.count()) <= 0) {
            // Must be read before SSL_free. It adds the reason a certificate was rejected, which
            // the queue's general text may not give.
            const long verify = SSL_get_verify_result(m_ssl);
            m_tlsError = opensslErrors();
            if (verify != X509_V_OK)
                m_tlsError +=
                    QByteArray(m_tlsError.isEmpty() ? "" : "; ") + X509_verify_cert_error_string(verify);
            if (m_tlsError.isEmpty())
                m_tlsError = events == 0 ? "handshake failed" : "handshake timed out";
            SSL_free(m_ssl);
            // Cleared so that Close does not free the object a second time.
            m_ssl = nullptr;
            return 0;
        }
    }
}

// The one reading routine behind Peek, Receive, ReceiveNow and ReadHeaderBlock. It tries to read
// first and waits only when nothing is there. A result of 0 can mean a closed peer or a wait that
// ran out, so a caller that must know the difference has to test further.
int CTcpSocket::readSome(char* buffer, int size, bool peek, bool wait)
{
    if (!m_connected || size <= 0)
        return 0;
    for (;;) {
        int n;
        bool wantWrite = false;
        if (m_ssl) {
            ERR_clear_error();
            n = peek ? SSL_peek(m_ssl, buffer, size) : SSL_read(m_ssl, buffer, size);
            if (n > 0)
                return n;
            const int e = SSL_get_error(m_ssl, n);
            if (e == SSL_ERROR_ZERO_RETURN)
                return 0;
            if (e == SSL_ERROR_WANT_WRITE) {
                // TLS may have to send protocol data of its own before it can go on reading;
                // waiting for input would then stall.
                wantWrite = true;
            } else if (e != SSL_ERROR_WANT_READ) {
                // A peer that closes without close_notify ends the stream as
                // a plain close would.
                if (e == SSL_ERROR_SYSCALL && errno == 0)
                    return 0;
                m_lastError = errno ? errno : EPROTO;
                return -m_lastError;
            }
        } else {
            n = static_cast<int>(::recv(m_fd, buffer, static_cast<size_t>(size), peek ? MSG_PEEK : 0));
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                m_lastError = errno;
                return -m_lastError;
            }
        }
        // Nothing buffered yet (or half a TLS record): wait, bounded.
        if (!wait)
            return kWouldBlock;
        if (waitFor(wantWrite ? POLLOUT : POLLIN, m_stallLimit.count()) <= 0)
            return 0;
    }
}

int CTcpSocket::Peek(char* buffer, int size)
{
    return readSome(buffer, size, true);
}

int CTcpSocket::Receive(char* buffer, int size)
{
    return readSome(buffer, size, false);
}

int CTcpSocket::ReceiveNow(char* buffer, int size)
{
    return readSome(buffer, size, false, false);
}

// Loops until all bytes are out: if 6 of 10 are taken, the next round offers the remaining 4 from
// data + 6. The stall limit starts anew with each wait, so a slow peer that keeps accepting data
// is not cut off by it.
int CTcpSocket::SendAll(const char* data, int length)
{
    if (!m_connected)
        return -ENOTCONN;
    int sent = 0;
    while (sent < length) {
        int n;
        short waitEvents = POLLOUT;
        if (m_ssl) {
            ERR_clear_error();
            // After a want-read or want-write result OpenSSL expects the same buffer and length
            // again; sent is unchanged then, so the repeated call matches.
            n = SSL_write(m_ssl, data + sent, length - sent);
            if (n <= 0) {
                const int e = SSL_get_error(m_ssl, n);
                if (e == SSL_ERROR_WANT_READ)
                    waitEvents = POLLIN;
                else if (e != SSL_ERROR_WANT_WRITE) {
                    m_lastError = errno ? errno : EPROTO;
                    return -m_lastError;
                }
            }
        } else {
            // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE
            // would by default end the process.
            n = static_cast<int>(::send(m_fd, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL));
            if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                m_lastError = errno;
                return -m_lastError;
            }
        }
        if (n > 0) {
            sent += n;
            continue;
        }
        if (waitFor(waitEvents, m_stallLimit.count()) <= 0) {
            m_lastError = ETIMEDOUT;
            return -ETIMEDOUT;
        }
    }
    return sent;
}

int CTcpSocket::ReadHeaderBlock(char* buffer, int maxCount)
{
    // Byte by byte in effect: what has arrived is peeked at, and only the
    // bytes up to the blank line are taken, so the body stays in the socket.
    // Two calls per arrival instead of one per byte.
    int count = 0;
    while (count < maxCount) {
        const int n = readSome(buffer + count, maxCount - count, true);
        // A poll without waiting tells the two cases apart: a TCP stream closed by the peer polls
        // as readable, a silent one does not.
        if (n == 0) {
            // Closed, or silent for the stall limit: neither is a header.
            if (cancelled() || WaitReadOrError(0, 0) == 0) {
                m_lastError = ETIMEDOUT;
                return -ETIMEDOUT;
            }
            return 0;
        }
        if (n < 0)
            return n;
        int take = n;
        bool done = false;
        // Only new bytes are scanned, but the test looks back into those already taken, so a blank
        // line split between arrivals is found. With "A: 1\r\n" taken (count 6) and "\r\nBODY"
        // peeked, the match is at i = 7, take is 2 and "BODY" stays unread.
        for (int i = count; i < count + n; ++i) {
            // The blank line: "\r\n\r\n" (line feed, any byte, line feed) or
            // two bare line feeds, which some servers send.
            if (buffer[i] == m_terminator && i >= 1 &&
                (buffer[i - 1] == m_terminator || (i >= 2 && buffer[i - 2] == m_terminator))) {
                take = i + 1 - count;
                done = true;
                break;
            }
        }
        // Reads the peeked bytes again into the same place, this time removing them.
        const int got = readSome(buffer + count, take, false);
        if (got <= 0)
            return got < 0 ? got : 0;
        count += got;
        // After a shorter read the end of the blank line is still in the socket, so the loop peeks
        // and searches again.
        if (done && got == take)
            break;
    }
    // Bytes of the buffer past this count may hold peeked body data, and no closing zero is added.
    return count;
}

} // namespace zelto
