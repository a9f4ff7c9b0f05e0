#pragma once

// A SIP peer not written here: baresip (Debian's baresip-core) on loopback,
// with a configuration folder of its own and a free port, driven through
// its keyboard interface (the stdio module on a pipe: "/dial URI\n", a
// digit during a call sends it as a telephone event, "b" hangs up, "q"
// quits). What it hears is written by its sndfile module ("<folder>/heard/
// dump-...-dec.wav", closed when the call ends); what it says comes from
// its source device (aufile: a WAV file, which ends the call when it runs
// out). Every wait is bounded; the process is always ended.
//
// Measured on baresip 1.0: besides UDP and TCP on its SIP port it binds TLS
// on the next port; net_interface 127.0.0.1 keeps its media on loopback
// (otherwise its SDP names the outward address); aufile has no player in
// this version, so what it hears goes to ALSA's "null" device (or to the
// sound server through ALSA's pulse plug-in) and the sndfile module
// records it.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>

namespace zelto::test {

class BaresipPeer {
public:
    struct Options {
        QString source;               // baresip's audio_source, e.g. "aufile,/x/say.wav"
        QString player = "alsa,null"; // its audio_player
        QString jitterBuffer = "1-3"; // its jitter_buffer_delay, in 20 ms frames
        QString codecs = "g711.so";   // codec modules, in order of preference
        // Its account's user: it answers only requests for this user, so a
        // call through it as the gateway names it as the number dialled.
        QByteArray user = "peer";
        // Added to its environment, e.g. PULSE_SINK for ALSA's pulse plug-in.
        QStringList environment;
    };

    BaresipPeer() = default;
    BaresipPeer(const BaresipPeer&) = delete;
    BaresipPeer& operator=(const BaresipPeer&) = delete;
    ~BaresipPeer() { Stop(); }

    // Starts baresip in `folder` (made if missing) and waits until it says
    // it is ready. False with a reason: not installed, no free port, or it
    // did not come up within 5 s.
    bool Start(const QString& folder, const Options& options, QString* error)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("baresip"));
        if (program.isEmpty()) {
            *error =
                QStringLiteral("baresip is not installed (package baresip-core; tools/setup.sh installs it)");
            return false;
        }
        m_port = FreePort();
        if (m_port <= 0) {
            *error = QStringLiteral("no free port pair for baresip");
            return false;
        }
        m_folder = folder;
        QDir().mkpath(folder + QStringLiteral("/heard"));
        QByteArray config;
        config += "poll_method epoll\n";
        config += "sip_listen 127.0.0.1:" + QByteArray::number(m_port) + "\n";
        config += "net_interface 127.0.0.1\n";
        config += "call_local_timeout 120\ncall_max_calls 1\n";
        config += "audio_source " + options.source.toUtf8() + "\n";
        config += "audio_player " + options.player.toUtf8() + "\n";
        config += "audio_alert alsa,null\n";
        config += "jitter_buffer_delay " + options.jitterBuffer.toUtf8() + "\n";
        config += "module_path /usr/lib/baresip/modules\n";
        config += "module stdio.so\n";
        for (const QString& codec : options.codecs.split(' ', Qt::SkipEmptyParts))
            config += "module " + codec.toUtf8() + "\n";
        config += "module aufile.so\nmodule alsa.so\nmodule sndfile.so\n";
        config += "snd_path " + (folder + QStringLiteral("/heard")).toUtf8() + "\n";
        config += "module_tmp account.so\nmodule_app menu.so\n";
        // Calls to it are answered at once; no registration.
        const QByteArray accounts = "<sip:" + options.user + "@127.0.0.1:" + QByteArray::number(m_port) +
                                    ">;regint=0;answermode=auto\n";
        if (!Write(folder + QStringLiteral("/config"), config) ||
            !Write(folder + QStringLiteral("/accounts"), accounts)) {
            *error = QStringLiteral("cannot write baresip's configuration in ") + folder;
            return false;
        }
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& pair : options.environment)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        m_proc.setProcessEnvironment(env);
        m_proc.start(program, {QStringLiteral("-f"), folder});
        if (!m_proc.waitForStarted(3000)) {
            *error = QStringLiteral("baresip did not start: ") + m_proc.errorString();
            return false;
        }
        if (!WaitForLog("baresip is ready.", 5000)) {
            *error = QStringLiteral("baresip did not get ready: ") + QString::fromUtf8(Log());
            Stop();
            return false;
        }
        return true;
    }

    int Port() const { return m_port; }
    QByteArray Address() const { return "127.0.0.1:" + QByteArray::number(m_port); }

    // Keys typed at its keyboard.
    void Type(const QByteArray& keys)
    {
        m_proc.write(keys);
        m_proc.waitForBytesWritten(1000);
    }
    void Dial(const QByteArray& uri) { Type("/dial " + uri + "\n"); }
    void HangUp() { Type("b"); }

    // Everything it printed so far.
    QByteArray Log()
    {
        m_log += m_proc.readAll();
        return m_log;
    }
    int Count(const QByteArray& text) { return int(Log().count(text)); }
    // Waits (running the event loop) until `text` appears `times` times.
    bool WaitForLog(const QByteArray& text, int timeoutMs, int times = 1)
    {
        QElapsedTimer clock;
        clock.start();
        while (Count(text) < times) {
            if (clock.elapsed() > timeoutMs || m_proc.state() == QProcess::NotRunning)
                return Count(text) >= times;
            QTest::qWait(5);
        }
        return true;
    }

    // What it heard during its latest call (written whole once it ended).
    QString HeardFile() const
    {
        const QStringList files = QDir(m_folder + QStringLiteral("/heard"))
                                      .entryList({QStringLiteral("*-dec.wav")}, QDir::Files, QDir::Time);
        return files.isEmpty() ? QString() : m_folder + QStringLiteral("/heard/") + files.first();
    }

    // Quits, then kills what is left after a second.
    void Stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        Type("q");
        if (!m_proc.waitForFinished(1000)) {
            m_proc.kill();
            m_proc.waitForFinished(1000);
        }
        Log();
    }

private:
    static bool Write(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
    }

    // A UDP port whose TCP twin and the TCP port after it are free too.
    static int FreePort()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            QUdpSocket udp;
            if (!udp.bind(QHostAddress::LocalHost, 0))
                continue;
            const quint16 port = udp.localPort();
            if (port >= 65535)
                continue;
            QTcpServer sip, tls;
            if (sip.listen(QHostAddress::LocalHost, port) && tls.listen(QHostAddress::LocalHost, port + 1))
                return port;
        }
        return 0;
    }

    QProcess m_proc;
    QByteArray m_log;
    QString m_folder;
    int m_port = 0;
};

} // namespace zelto::test
