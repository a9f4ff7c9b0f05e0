/*
 * Supplies the network tests with peers they control. ScriptedServer runs a script on its own
 * thread for each connection it accepts, and shares a stop flag and the last request with the test
 * thread, the latter under a mutex. NginxServer writes a configuration, and certificates when TLS
 * is asked for, into a temporary folder, then starts nginx as a child process and waits until it
 * answers. MessageSink keeps the window messages for the test to count and inspect. The ports of
 * nginx come from FreePort, while ScriptedServer binds its own.
 */
#pragma once

// Loopback peers for the network tests: a scripted TCP server on a thread
// of its own, an nginx started with a private configuration, and a message
// window that records what it receives. Every wait is bounded.

#include "platform/MessageWindow.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zelto::test {

// Records every user message posted to it.
class MessageSink : public CMessageWindow {
public:
    LRESULT DefaultHandler(const WindowMessage& msg) override
    {
        messages.append(msg);
        return 0;
    }
    int Count(uint32_t id) const
    {
        int n = 0;
        for (const WindowMessage& m : messages)
            n += m.id == id;
        return n;
    }
    // The result points into messages, so it holds only until the next message is appended; null
    // when none has this id. The walk runs backwards, so of several matches the newest is found.
    const WindowMessage* Last(uint32_t id) const
    {
        for (auto it = messages.crbegin(); it != messages.crend(); ++it)
            if (it->id == id)
                return &*it;
        return nullptr;
    }
    QList<WindowMessage> messages;
};

// A port on 127.0.0.1 that nothing listens on right now.
inline quint16 FreePort()
{
    QTcpServer s;
    // Port 0 lets the system choose. The listener closes when s goes out of scope, so the number
    // returned is free but not reserved.
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.serverPort();
}

// One-connection-at-a-time TCP server on 127.0.0.1 run by a script: for
// each accepted connection it reads the request up to the blank line (when
// asked), then calls the script with the socket. Ends with the object.
class ScriptedServer {
public:
    using Script = std::function<void(int fd, const QByteArray& request)>;

    explicit ScriptedServer(Script script, bool readRequest = true)
        : m_script(std::move(script)), m_readRequest(readRequest)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 8);
        // The bind used port 0, as a was zeroed; getsockname tells which port the system gave.
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Started last, because run() uses the listening socket at once.
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptedServer()
    {
        // The order matters: run() sees the flag within one 50 ms poll, the join then waits for a
        // script still at work, and the listening socket is closed only when the thread no longer
        // polls it.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    quint16 Port() const { return m_port; }
    // Hands out the most recent request that was read, by value, since the server thread may
    // replace it at the next connection.
    QByteArray Request() const
    {
        std::lock_guard lock(m_mutex);
        return m_request;
    }
    bool Stopping() const { return m_stop.load(); }

    static void Send(int fd, const QByteArray& bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
            // would end the test program. A short send is carried on from where it stopped.
            const ssize_t n = ::send(fd, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
    }
    // Sleeps up to ms, ending early when the server is being torn down.
    void Pause(int ms) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!m_stop && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The short timeout brings the loop back to its stop check even when nobody connects.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            QByteArray request;
            if (m_readRequest) {
                char c;
                // Bounds the whole request, not each byte: a client that never sends a blank line
                // is passed to the script after 5 seconds with what it sent.
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!request.endsWith("\n\n") && !request.endsWith("\r\n\r\n") &&
                       std::chrono::steady_clock::now() < end) {
                    pollfd q{fd, POLLIN, 0};
                    if (::poll(&q, 1, 50) <= 0)
                        continue;
                    // One byte at a time, so that nothing behind the blank line is taken from the
                    // socket; the script can still read it.
                    if (::recv(fd, &c, 1, 0) <= 0)
                        break;
                    request.append(c);
                }
                // The lock ends with this block, before the script runs, so a long script does not
                // hold up Request().
                std::lock_guard lock(m_mutex);
                m_request = request;
            }
            // Runs on the server thread. Returning from the script closes the connection, so a
            // script that wants it kept open has to wait, for instance with Pause(), which
            // teardown cuts short.
            m_script(fd, request);
            ::close(fd);
        }
    }

    Script m_script;
    bool m_readRequest;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QByteArray m_request;
    std::thread m_thread;
};

inline bool RunCommand(const QString& program, const QStringList& args, const QString& dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A program that cannot be started, runs past 30 seconds or exits with a code other than 0
    // counts as failed, and its output goes into the warning.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(' ') << "failed:" << p.readAll();
        return false;
    }
    return true;
}

// A test CA and a certificate for localhost and 127.0.0.1 signed by it,
// plus a self-signed certificate nobody trusts; made with the openssl tool.
inline bool MakeTestCertificates(const QString& dir)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return false;
    // The alternative names are handed over in a file, because the signing step takes them from
    // there and not from the request.
    QFile ext(dir + "/ext.cnf");
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    ext.close();
    const QString ec = QStringLiteral("ec");
    const QString curve = QStringLiteral("ec_paramgen_curve:prime256v1");
    // The steps build on one another: signing needs ca.key, ca.pem and server.csr, so the chain
    // stops at the first failure. The relative names land in dir, the working directory of each
    // command.
    return RunCommand(openssl,
                      {"req", "-x509", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout", "ca.key",
                       "-out", "ca.pem", "-days", "2", "-subj", "/CN=Zelto Test CA"},
                      dir) &&
           RunCommand(openssl,
                      {"req", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout", "server.key", "-out",
                       "server.csr", "-subj", "/CN=localhost"},
                      dir) &&
           RunCommand(openssl,
                      {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                       "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf"},
                      dir) &&
           RunCommand(openssl,
                      {"req", "-x509", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout", "rogue.key",
                       "-out", "rogue.pem", "-days", "2", "-subj", "/CN=localhost", "-addext",
                       "subjectAltName=DNS:localhost,IP:127.0.0.1"},
                      dir);
}

// nginx on loopback with a configuration of its own in a temporary folder:
// a plain server on Port() and TLS servers on TlsPort() (certificate of the
// test CA, also reached on 127.0.0.2 for the wrong-name case) and
// RoguePort() (self-signed). Files are served from Root(). Stopped with the
// object.
class NginxServer {
public:
    static QString Executable()
    {
        QString exe = QStandardPaths::findExecutable(QStringLiteral("nginx"));
        if (exe.isEmpty())
            exe = QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/sbin"});
        return exe;
    }

    bool Start(bool withTls)
    {
        if (!m_dir.isValid())
            return false;
        const QString d = m_dir.path();
        QDir().mkpath(d + "/www");
        QDir().mkpath(d + "/tmp");
        m_port = FreePort();
        m_tlsPort = FreePort();
        m_roguePort = FreePort();
        if (withTls && !MakeTestCertificates(d))
            return false;
        QByteArray conf;
        // Keeps nginx a single foreground process, so that m_process is the server itself and
        // terminating it stops everything.
        conf += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
        conf += "pid " + d.toUtf8() + "/nginx.pid;\nerror_log " + d.toUtf8() + "/error.log;\n";
        conf += "events { worker_connections 64; }\nhttp {\n";
        conf += "  access_log " + d.toUtf8() + "/access.log;\n";
        // nginx creates these folders at start; the built-in places may not be writable for the
        // user running the tests.
        for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf += QByteArray("  ") + t + "_temp_path " + d.toUtf8() + "/tmp/" + t + ";\n";
        // The client asks for keep-alive; an answer whose end it learns from
        // the close (404, 302) must not be held open for the test.
        conf += "  keepalive_timeout 0;\n  default_type application/octet-stream;\n";
        // Used by the plain server only. Under /nolength/ the substitution filter may change the
        // size of the body, so nginx sends no Content-Length.
        const QByteArray locations =
            "    location = /empty { return 204; }\n"
            "    location = /moved { return 302 /file.txt; }\n"
            "    location /nolength/ { sub_filter_types *; sub_filter 'zzz' 'yyy'; }\n";
        conf += "  server {\n    listen 127.0.0.1:" + QByteArray::number(m_port) + ";\n    root " +
                d.toUtf8() + "/www;\n" + locations + "  }\n";
        if (withTls) {
            conf += "  server {\n    listen 127.0.0.1:" + QByteArray::number(m_tlsPort) + " ssl;\n";
            conf += "    listen 127.0.0.2:" + QByteArray::number(m_tlsPort) + " ssl;\n";
            conf += "    ssl_certificate " + d.toUtf8() + "/server.pem;\n    ssl_certificate_key " +
                    d.toUtf8() + "/server.key;\n    root " + d.toUtf8() + "/www;\n  }\n";
            conf += "  server {\n    listen 127.0.0.1:" + QByteArray::number(m_roguePort) + " ssl;\n";
            conf += "    ssl_certificate " + d.toUtf8() + "/rogue.pem;\n    ssl_certificate_key " +
                    d.toUtf8() + "/rogue.key;\n    root " + d.toUtf8() + "/www;\n  }\n";
        }
        conf += "}\n";
        QFile f(d + "/nginx.conf");
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(conf);
        f.close();

        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(Executable(), {"-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"});
        if (!m_process.waitForStarted(5000))
            return false;
        // Ready when the plain port answers.
        for (int i = 0; i < 100; ++i) {
            // A fresh socket for each try. A try takes at most 100 ms and the rest after it 50 ms,
            // which bounds the wait at about 15 seconds; an nginx that has exited ends it at once.
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            if (probe.waitForConnected(100))
                return true;
            if (m_process.state() != QProcess::Running)
                break;
            QTest::qWait(50);
        }
        qWarning().noquote() << "nginx did not start:" << m_process.readAll() << ReadFile("error.log");
        return false;
    }

    ~NginxServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // Asks first and forces after 5 seconds. The process has to end before m_dir,
            // destroyed later, removes the folder it writes to.
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    QString Root() const { return m_dir.path() + "/www"; }
    QString Path(const QString& name) const { return m_dir.path() + "/" + name; }
    QByteArray ReadFile(const QString& name) const
    {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool WriteFile(const QString& relative, const QByteArray& bytes) const
    {
        const QString path = Root() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    quint16 Port() const { return m_port; }
    quint16 TlsPort() const { return m_tlsPort; }
    quint16 RoguePort() const { return m_roguePort; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    quint16 m_roguePort = 0;
};

} // namespace zelto::test
