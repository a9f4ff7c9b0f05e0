#pragma once

#include "platform/MessageWindow.h"
#include "protocol/HttpClient.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <memory>

class QObject;
class QSocketNotifier;
class QTimer;

namespace zelto {

struct HostLookupSink;

// The client's one TCP connection to the notification server, and the host
// lookup with which the controller tests the Internet connection. Owned by
// the controller for its whole life; every operation runs on the GUI
// thread's event loop and none of them blocks it: the lookup, the connect
// and the read notification all come back as posted messages.
//
// The link knows nothing of what the texts mean; the controller supervises
// it with its own timers.
class CServerLink {
public:
    // How long Connect keeps trying a server that refuses or does not answer.
    static constexpr std::chrono::milliseconds kConnectBudget{10000};
    // Pause between two refused attempts, so a refusing server is not
    // hammered in a tight loop for the whole budget.
    static constexpr std::chrono::milliseconds kRetryPause{100};
    // One receive takes at most this many bytes, so the text always fits a
    // 1024-byte buffer with its closing zero.
    static constexpr int kReceiveMax = 1023;
    // Error codes of WM_HOST_LOOKUP (high 16 bits of lParam).
    static constexpr int kLookupHostNotFound = 11001;
    static constexpr int kLookupTryAgain = 11002;
    static constexpr int kLookupNoAddress = 11004;
    // lParam of WM_SERVER_SOCKET: a read event.
    static constexpr LPARAM kReadEvent = 1;

    CServerLink();
    ~CServerLink();
    CServerLink(const CServerLink&) = delete;
    CServerLink& operator=(const CServerLink&) = delete;

    // Starts looking the name up; WM_HOST_LOOKUP follows at the window with
    // wParam = the returned handle and lParam = error << 16 | length (the
    // bytes of IPv4 addresses found, 4 each, at most 1024). Success means at
    // least one IPv4 address. Returns the handle, non-zero, or 0 when
    // nothing was started.
    int LookupHost(const QByteArray& hostName, WindowHandle window);
    // The first IPv4 address of the last successful lookup, dotted.
    QByteArray LookupAddress() const { return m_lookupAddress; }

    // Starts connecting to the dotted IPv4 address and port, dropping any
    // connection held. Refused or unanswered attempts are repeated until
    // the budget has passed; an address that is not dotted (no lookup is
    // made) fails when the budget ends. WM_SERVER_CONNECT follows at the
    // window: wParam 1 connected (keep-alive on), 0 failed (lParam: the
    // last error). Returns 1 when started, 0 when no socket can be made.
    int Connect(const QByteArray& address, int port, WindowHandle window);
    bool IsConnected() const { return m_fd >= 0; }
    bool IsConnecting() const { return m_connecting; }
    int Socket() const { return m_fd; }

    // From now on each time data waits, WM_SERVER_SOCKET (wParam the socket,
    // lParam kReadEvent) is posted to the window, once until the next
    // receive.
    void EnableReadNotification(WindowHandle window);

    // Sends the text whole: 1 when all of it went out, or when the socket
    // took only part of it and the link sends the rest, before anything
    // else, as soon as the socket takes it; 0 when nothing of it went out
    // (no connection, a full send buffer, or the rest of an earlier command
    // still waiting). A command counted by its 1 thus always reaches the
    // server whole; a partial send used to count as a whole command while
    // its rest was dropped.
    int SendCommand(const QByteArray& text);
    // Bytes of a command still waiting to go out.
    qsizetype UnsentBytes() const { return m_unsent.size(); }
    // One receive of at most size bytes into the buffer; 1 when bytes came.
    int ReceiveText(char* buffer, int size);
    // One receive of at most kReceiveMax bytes, cut into its texts (see
    // SplitServerTexts); empty when nothing came. When a full receive ends
    // inside a text, that text (if shorter than a receive) is held back and
    // completed by the next receive.
    QList<QByteArray> ReceiveTexts();
    // True once a receive found the connection ended: closed by the server
    // or failed (reset, timed out).
    bool PeerClosed() const { return m_peerClosed; }
    // The error that ended it (errno), 0 for an orderly close.
    int LastReceiveError() const { return m_receiveError; }

    // Ends a connection or a connect in progress (no message follows);
    // harmless when there is none. Returns 1.
    int Disconnect();

    // The client of the boot request.
    HttpClient& BootClient() { return m_bootClient; }

    // Tests shorten the budget and the pause.
    void SetConnectBudget(std::chrono::milliseconds budget) { m_budget = budget; }
    void SetRetryPause(std::chrono::milliseconds pause) { m_retryPause = pause; }

private:
    void startAttempt();
    void onAttemptWritable();
    void attemptFailed(int error);
    void closeAttempt();
    void finishConnect(bool ok, int error);
    int receiveInto(char* buffer, int size);
    void sendUnsent();

    std::unique_ptr<QObject> m_context;
    std::shared_ptr<HostLookupSink> m_lookupSink; // shared with running lookups
    QTimer* m_retryTimer = nullptr;
    QTimer* m_deadlineTimer = nullptr;
    std::unique_ptr<QSocketNotifier> m_attemptNotifier;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    // The rest of the last command that the socket took only in part.
    QByteArray m_unsent;

    int m_fd = -1;
    int m_attemptFd = -1;
    bool m_connecting = false;
    bool m_targetValid = false;
    bool m_peerClosed = false;
    int m_receiveError = 0;
    int m_lastError = 0;
    unsigned int m_targetAddress = 0;
    unsigned short m_targetPort = 0;
    WindowHandle m_connectWindow = 0;
    WindowHandle m_readWindow = 0;
    QByteArray m_lookupAddress;
    // The unfinished text at the end of the last full receive (below
    // kReceiveMax bytes).
    QByteArray m_carry;
    std::chrono::milliseconds m_budget = kConnectBudget;
    std::chrono::milliseconds m_retryPause = kRetryPause;
    HttpClient m_bootClient;
};

} // namespace zelto
