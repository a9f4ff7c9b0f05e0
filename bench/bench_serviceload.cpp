// Load test of zelto-service: N clients (1,000 by default) log in on
// loopback and keep their session alive for a set time (60 s by default):
// they answer every "EVENT=HB" with NTFY ALIVE and send their own PING once
// a second. Prints the login rate, the PING round-trip percentiles, the
// service's memory, and every client that lost its connection. Bounded: it
// stops by itself, and stops the service it started.
//
// Usage: bench_serviceload [--clients N] [--duration S] [--service PATH]

#include "base/Utility.h"
#include "protocol/ServerText.h"
#include "service/ControlServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace zelto;

namespace {

// One simulated client. The socket handlers in main reach it by reference or by index into one
// vector, which is sized once up front; resizing that vector later would leave the references
// dangling.
struct Client {
    std::unique_ptr<QTcpSocket> socket;
    QByteArray did;
    bool loggedIn = false;
    bool dropped = false;
    // Send time of the PING in flight, or -1 when none is. It is read on the clock started before
    // the logins, while nextPingMs counts from the start of the steady phase, so the two can't be
    // compared.
    qint64 pingSentNs = -1;
    qint64 nextPingMs = 0;
    int heartbeats = 0;
};

// Takes the first number after the field's name, so "VmRSS:    5120 kB" gives 5120. The name must
// include its colon. Gives -1 when the process is gone or the field is absent.
long ProcStatusKb(qint64 pid, const char* field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    return -1;
}

// Nearest-rank lookup with p as a fraction from 0 to 1; v is a copy because it gets sorted. With
// 200 samples, 0.50 reads index 100 and 0.99 index 198, while 1.0 would read 200 and is held at
// 199, the maximum.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int clients = 1000;
    int durationS = 60;
    QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/zelto-service");
    const QStringList args = app.arguments();
    // Options are read in pairs: an unknown one is skipped with its value, and a last one without
    // a value is ignored. Text that is no number converts to 0 and is clamped up to 1.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--clients"))
            clients = std::clamp(args[i + 1].toInt(), 1, 5000);
        else if (args[i] == QLatin1String("--duration"))
            durationS = std::clamp(args[i + 1].toInt(), 1, 600);
        else if (args[i] == QLatin1String("--service"))
            program = args[i + 1];
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows as it comes
    // Each client holds a descriptor in this process, so the soft limit is raised to the hard one.
    // This comes before the service starts because a child process inherits the limit.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    // One account per client.
    QTemporaryDir dir;
    QByteArray accounts = "{ \"accounts\": [\n";
    for (int i = 0; i < clients; ++i) {
        // Client 0 gets extension ID 10000, DID 2125000000 and password 1000, each rising by one
        // per client. The LOGIN and PING texts below rebuild these values from the index, so the
        // formulas must change together. The last entry gets no comma, as JSON requires.
        accounts +=
            QStringLiteral(
                "{\"didExtId\": \"%1\", \"did\": \"212%2\", \"ext\": \"1\", \"password\": \"%3\"}%4\n")
                .arg(10000 + i)
                .arg(5000000 + i)
                .arg(1000 + i)
                .arg(i + 1 < clients ? "," : "")
                .toLatin1();
    }
    accounts += "]}\n";
    QFile file(dir.filePath("accounts.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(accounts) != accounts.size())
        return 1;
    // Closing flushes the buffered data, so the accounts are on disk before the service starts.
    file.close();

    const QString control = dir.filePath("ctl.sock");
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The notification server alone: no calls here.
    service.start(program, {"--data", dir.path(), "--control", control, "--heartbeat-ms", "1000",
                            "--client-heartbeat", "1", "--no-gateway"});
    // The service's first output is taken as its ready line, which carries the port. Its error
    // output is forwarded and can't be mistaken for that line.
    if (!service.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench: %s did not start\n", qPrintable(program));
        return 1;
    }
    const QString ready = QString::fromUtf8(service.readLine()).trimmed();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("notify=(\\d+)")).match(ready);
    const quint16 port = static_cast<quint16>(m.captured(1).toInt());
    const qint64 pid = service.processId();
    std::printf("service: %s\n", qPrintable(ready));
    std::printf("service RSS at start: %ld kB\n", ProcStatusKb(pid, "VmRSS:"));

    QElapsedTimer clock;
    clock.start();
    std::vector<Client> all(static_cast<size_t>(clients));
    std::vector<double> rttMs;
    rttMs.reserve(static_cast<size_t>(clients) * static_cast<size_t>(durationS));
    int loggedIn = 0;
    qint64 lastLoginNs = 0;
    int unexpected = 0;
    bool ending = false;

    for (int i = 0; i < clients; ++i) {
        Client& c = all[static_cast<size_t>(i)];
        c.socket = std::make_unique<QTcpSocket>();
        c.did = "212" + QByteArray::number(5000000 + i);
        // With 1,000 clients, client 0 first sends at 1000 ms, client 500 at 1500 ms and client
        // 999 at 1999 ms.
        c.nextPingMs = 1000 + (1000LL * i) / clients; // spread the PINGs
        QTcpSocket* s = c.socket.get();
        QObject::connect(s, &QTcpSocket::connected, [s, i] {
            s->write("CMD=LOGIN;DID=212" + QByteArray::number(5000000 + i) +
                     ";EXT=1;PWD=" + QByteArray::number(1000 + i) + ";VER=0.8.0.197;");
        });
        QObject::connect(s, &QTcpSocket::disconnected, [&c, &ending] {
            if (!ending)
                c.dropped = true;
        });
        QObject::connect(s, &QTcpSocket::readyRead, [&, s, i] {
            Client& me = all[static_cast<size_t>(i)];
            for (const QByteArray& text : SplitServerTexts(s->readAll())) {
                // The order of these tests matters: the login reply starts with '+' too, so it
                // must be recognised before the general '+' case, which takes any such text as the
                // answer to the PING in flight.
                if (text.startsWith("EVENT=HB;")) {
                    ++me.heartbeats;
                    s->write("CMD=NTFY;EVENTNAME=ALIVE;RID=" + CUtility::GetKeyValue(text, "FRM=", ';') +
                             ";");
                } else if (text.startsWith("+DIDEXTID=") && !me.loggedIn) {
                    me.loggedIn = true;
                    ++loggedIn;
                    // Overwritten at each login, so the rate ends at the last success and doesn't
                    // include time spent waiting for clients that never got in.
                    lastLoginNs = clock.nsecsElapsed();
                } else if (text.startsWith('+') && me.pingSentNs >= 0) {
                    rttMs.push_back(static_cast<double>(clock.nsecsElapsed() - me.pingSentNs) / 1e6);
                    me.pingSentNs = -1;
                } else {
                    ++unexpected;
                }
            }
        });
        s->connectToHost(QStringLiteral("127.0.0.1"), port);
    }

    // Logins first (bounded), then the steady phase.
    while (loggedIn < clients && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double loginSeconds = static_cast<double>(lastLoginNs) / 1e9;
    std::printf("logins: %d of %d in %.3f s = %.0f logins/s\n", loggedIn, clients, loginSeconds,
                loginSeconds > 0 ? loggedIn / loginSeconds : 0.0);
    std::printf("service RSS after logins: %ld kB\n", ProcStatusKb(pid, "VmRSS:"));

    QElapsedTimer steady;
    steady.start();
    QTimer pinger;
    // A PING may leave a few milliseconds after it is due, but its round trip is timed from the
    // actual send, so the tick doesn't add to it.
    pinger.start(5);
    QObject::connect(&pinger, &QTimer::timeout, [&] {
        const qint64 now = steady.elapsed();
        for (Client& c : all) {
            if (!c.loggedIn || c.dropped || now < c.nextPingMs)
                continue;
            // Advancing from the due time, not from now, keeps a late tick from shifting the
            // client's schedule. It also happens before the check below, so an unanswered PING
            // costs this turn and the next try is a second later.
            c.nextPingMs += 1000;
            if (c.pingSentNs >= 0)
                continue; // still waiting for the last one
            c.pingSentNs = clock.nsecsElapsed();
            // The client's index comes from its position in the vector, giving the extension ID
            // written to the accounts file.
            c.socket->write("CMD=PING;DIDEXTID=" + QByteArray::number(10000 + (&c - all.data())) + ";");
        }
    });
    while (steady.elapsed() < durationS * 1000LL)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    pinger.stop();

    int dropped = 0;
    long heartbeats = 0;
    int minHb = INT32_MAX;
    for (const Client& c : all) {
        dropped += c.dropped;
        heartbeats += c.heartbeats;
        minHb = std::min(minHb, c.heartbeats);
    }
    std::printf("steady phase: %d s, %ld heartbeats answered (fewest for one client: %d)\n", durationS,
                heartbeats, minHb);
    std::printf("PING round trip: %zu samples, p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", rttMs.size(),
                Percentile(rttMs, 0.50), Percentile(rttMs, 0.99), Percentile(rttMs, 1.0));
    std::printf("service RSS at end: %ld kB (peak %ld kB)\n", ProcStatusKb(pid, "VmRSS:"),
                ProcStatusKb(pid, "VmHWM:"));
    QString status;
    CControlServer::Send(control, {"status"}, &status);
    std::printf("%s\n", qPrintable(status.section('\n', 2, 2)));
    std::printf("clients dropped: %d; unexpected texts: %d\n", dropped, unexpected);

    // Must be set before the aborts: they emit disconnected, whose handler would otherwise mark
    // each client as dropped.
    ending = true;
    for (Client& c : all)
        c.socket->abort();
    service.terminate();
    if (!service.waitForFinished(5000))
        service.kill();
    // Unexpected texts are only reported. A client that never connected counts as not logged in,
    // so it fails the run even without a drop.
    const bool ok = loggedIn == clients && dropped == 0;
    std::printf("%s\n", ok ? "result: every client logged in and none was dropped" : "result: FAILED");
    return ok ? 0 : 1;
}
