#pragma once

#include "platform/MessageWindow.h"
#include "protocol/HttpResponseParser.h"
#include "protocol/Url.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zelto {

// One web request and, once WM_HTTP_COMPLETE has arrived, its answer.
// Shared between the owner and the worker thread that runs it: the owner
// may abandon a request at any time by raising cancel and dropping its
// pointer; the worker keeps the record alive until it ends.
struct HttpRequest {
    // The target. Start copies it, so the CUrl may go away after Start.
    CUrl* url = nullptr;
    // Set by Start: 1 "http", 2 "ftp", 3 "https".
    int schemeKind = 0;
    // The response body, written once by the worker just before it posts
    // WM_HTTP_COMPLETE (read it only after that message).
    QByteArray body;
    // The request-line method; empty means GET. Sent upper-cased.
    QByteArray method;
    // Non-zero: the owner no longer wants the answer; no message follows.
    std::atomic<int> cancel{0};
    int requestId = 0;
    // Set by Start, unique in the process and never 0; WM_HTTP_COMPLETE
    // carries it as lParam, so an owner can tell this request's completion
    // from that of one it replaced.
    quint32 serial = 0;
    WindowHandle window = 0;
    int useProxy = 0;
    QByteArray proxyHost;
    QByteArray proxyPort;
};

// Time limits of a request. The defaults are the product's; tests shorten
// them.
struct HttpTimeouts {
    // One header-step wait and one body-step wait.
    std::chrono::milliseconds headerWait{5000};
    std::chrono::milliseconds bodyWait{1000};
    // Silence after which a step gives up.
    std::chrono::milliseconds silence{30000};
    // Longest single connect, handshake, send or partial read.
    std::chrono::milliseconds stall{30000};
    // The whole header, from the end of the request to its blank line: a
    // byte now and then would otherwise keep a request alive for ever.
    std::chrono::milliseconds headerLimit{60000};
    // The body is measured, not timed: in every window of this length at
    // least minBodyRate bytes per second must come, so a large download on
    // a slow line goes on as long as it moves.
    std::chrono::milliseconds rateWindow{30000};
    int minBodyRate = 1024;
};

// The trace file is started afresh once it has reached this size.
constexpr qint64 kHttpTraceMax = 1024 * 1024;

// Status posted when no connection (or no TLS session) could be made.
constexpr int kHttpStatusNoConnection = 999;

// The client's own HTTP/1.0 client: each request runs on a worker thread
// of its own over a connection of its own and ends by posting
// WM_HTTP_COMPLETE (wParam = status << 16 | requestId, lParam = the
// request's serial; the status is 0 to 999) to the request's window. https
// URLs go over TLS. Every step is traced to "http.trk" in the current
// folder while tracing is on; the file never grows much past kHttpTraceMax.
//
// The client keeps count of its workers; its destructor abandons the ones
// still running and joins them (each ends within about 100 ms of being
// abandoned), so no worker outlives the client.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts the request; 1 when started, 0 for a scheme other than http,
    // https or ftp (or no URL): then nothing is started, and a window that
    // was given still gets its WM_HTTP_COMPLETE with status 999, so an
    // owner that waits for it never waits for ever.
    int Start(const std::shared_ptr<HttpRequest>& request);

    void SetTimeouts(const HttpTimeouts& timeouts) { m_timeouts = timeouts; }
    HttpTimeouts Timeouts() const { return m_timeouts; }

    // Workers still running (abandoned ones included).
    int RunningCount() const;
    // Waits until no worker runs, at most timeoutMs; true when idle.
    bool WaitForIdle(int timeoutMs) const;

    // The scheme kind of a scheme text (1, 2, 3), 0 when not supported.
    static int SchemeKind(const QByteArray& scheme);

    struct Workers {
        mutable std::mutex mutex;
        mutable std::condition_variable idle;
        int running = 0;
        std::vector<std::weak_ptr<HttpRequest>> requests;
        std::vector<std::thread> threads;
        std::vector<std::thread::id> ended;
    };

private:
    std::shared_ptr<Workers> m_workers;
    HttpTimeouts m_timeouts;
};

} // namespace zelto
