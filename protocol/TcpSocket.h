#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>

typedef struct ssl_st SSL;

namespace zelto {

// The HTTP client's connection: one IPv4 TCP stream, optionally carried
// over TLS, used by exactly one worker thread. The descriptor is kept
// non-blocking; every wait is bounded (the stall limit) and ends early
// when the owner's cancel flag is raised, so a silent or half-open peer
// can never hold the thread. Error codes are the system's errno values.
class CTcpSocket {
public:
    CTcpSocket();
    virtual ~CTcpSocket();
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;

    // Shuts both directions down, closes, clears the connected flag.
    virtual void Close();
    // Receives without removing; same results as Receive.
    virtual int Peek(char* buffer, int size);
    // One receive: the byte count, 0 when the peer closed or nothing came
    // within the stall limit, or a negative error code.
    virtual int Receive(char* buffer, int size);
    // One receive that never waits: the byte count, 0 when the peer closed,
    // kWouldBlock when nothing has arrived yet, or a negative error code.
    static constexpr int kWouldBlock = -EAGAIN;
    int ReceiveNow(char* buffer, int size);
    // Sends every byte; the count sent, or a negative error code.
    virtual int SendAll(const char* data, int length);
    // Reads one byte at a time until the blank line that ends an HTTP
    // header ("\n", any byte, "\n", or "\n\n") or maxCount
    // bytes. The count stored; 0 when the peer closed (what was read is
    // dropped); negative on error or when the stall limit passed.
    virtual int ReadHeaderBlock(char* buffer, int maxCount);
    // Readiness of this socket alone; a negative seconds value waits
    // without limit (still ending on cancel). The number of ready sockets
    // (0 or 1), 0 on time-out or when not connected, negative on error.
    virtual int WaitReadOrError(int seconds, int microseconds);
    virtual int WaitReadable(int seconds, int microseconds);
    virtual int WaitWritable(int seconds, int microseconds);
    virtual int WaitError(int seconds, int microseconds);
    // Connects to the dotted address (or host name) and port (decimal or a
    // service name); the descriptor, or a negative value on failure.
    virtual int Connect(const QByteArray& host, const QByteArray& port);

    // Runs the TLS handshake on the connected socket, checking the
    // certificate chain against the system's CAs (and the extra CA file)
    // and the certificate's name against serverName (a host name, sent as
    // SNI too, or an address). 1 on success; 0 on failure, with TlsError().
    int StartTls(const QByteArray& serverName);
    bool IsTls() const { return m_ssl != nullptr; }
    QByteArray TlsError() const { return m_tlsError; }

    bool IsConnected() const { return m_connected; }
    int LastError() const { return m_lastError; }

    // The owner's abandon flag, read by every wait. May be null.
    void SetCancelFlag(const std::atomic<int>* cancel) { m_cancel = cancel; }
    // The longest wait of a single operation (connect, handshake, a send,
    // a byte of header, a receive); 30 seconds unless a test shortens it.
    void SetStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }
    // A moment after which every wait ends as if cancelled (the time limit
    // of a whole step, which a trickle of bytes would otherwise stretch);
    // the epoch for none.
    void SetDeadline(std::chrono::steady_clock::time_point deadline) { m_deadline = deadline; }

    // A PEM file of further trusted CAs, on top of the system's store.
    // Also read from the environment variable ZELTO_EXTRA_CA_FILE.
    static void SetExtraCaFile(const QString& path);

private:
    bool cancelled() const
    {
        return (m_cancel && m_cancel->load(std::memory_order_relaxed) != 0) ||
               (m_deadline != std::chrono::steady_clock::time_point() &&
                std::chrono::steady_clock::now() >= m_deadline);
    }
    // Waits for the events (poll flags) within timeoutMs (< 0: no limit);
    // 1 ready, 0 time-out or cancel, negative error.
    int waitFor(short events, long long timeoutMs);
    int readSome(char* buffer, int size, bool peek, bool wait = true);

    int m_fd = -1;
    bool m_connected = false;
    int m_lastError = 0;
    unsigned short m_portNetworkOrder = 0;
    char m_terminator = '\n';
    QByteArray m_host;
    QByteArray m_port;
    SSL* m_ssl = nullptr;
    QByteArray m_tlsError;
    const std::atomic<int>* m_cancel = nullptr;
    std::chrono::milliseconds m_stallLimit{30000};
    std::chrono::steady_clock::time_point m_deadline;
};

} // namespace zelto
