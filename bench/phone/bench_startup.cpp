// Start-up and idle cost of the program: from process start to the first
// paint of the phone window and to the Ready state against the local
// service (in this process), the PSS after an idle period, and the CPU time
// (scheduler time of all threads) and wake-ups (context switches of all
// threads) over that period; beside
// the same figures of a bare Qt window with one label, measured in the
// same run. Needs an X server: run it inside tools/with-desktop.sh.
//
// Usage: bench_startup [IDLE_SECONDS [RUNS]]   (defaults 60 and 5)
//
// Then the memory after calls: the phone with its engine takes three calls
// from the service's gateway, answered and ended with the media keys over
// the session bus as a desktop sends them, and idles 30 s; its PSS and USS
// (private pages) then, beside the same figures before the calls.
//
// It prints where the PSS goes (heap, anonymous memory, the program, the
// engine's libraries, the other libraries) and the largest mappings. With
// ZELTO_BENCH_DETAIL set it also prints the idle wake-ups per thread and
// more mappings, for docs/performance.md; with
// ZELTO_BENCH_WRAP="strace -r -f -o FILE" (any command) the phone's starts
// run under that command.

#include "RigCalls.h"
#include "TestEnv.h"
#include "platform/Registry.h"
#include "service/Gateway.h"
#include "service/ServiceFixture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <vector>

using namespace zelto;

namespace {

// One started program and when it said what.
struct Run {
    std::unique_ptr<QProcess> process;
    QElapsedTimer clock;
    double firstPaintMs = -1;
    double readyMs = -1;
    double engineMs = -1;
    QByteArray pending;
};

std::unique_ptr<Run> Start(const QString& program, const QProcessEnvironment& env)
{
    auto run = std::make_unique<Run>();
    run->process = std::make_unique<QProcess>();
    run->process->setProcessEnvironment(env);
    run->process->setProcessChannelMode(QProcess::SeparateChannels);
    run->process->setStandardOutputFile(QProcess::nullDevice());
    Run* r = run.get();
    QObject::connect(r->process.get(), &QProcess::readyReadStandardError, [r] {
        const double now = r->clock.nsecsElapsed() / 1e6;
        r->pending += r->process->readAllStandardError();
        qsizetype nl;
        while ((nl = r->pending.indexOf('\n')) >= 0) {
            const QByteArray line = r->pending.left(nl);
            r->pending.remove(0, nl + 1);
            if (line == "zelto-probe: first-paint" && r->firstPaintMs < 0)
                r->firstPaintMs = now;
            else if (line == "zelto-probe: ready" && r->readyMs < 0)
                r->readyMs = now;
            else if (line.startsWith("zelto-probe: engine-started") && r->engineMs < 0)
                r->engineMs = now;
        }
    });
    r->clock.start();
    const QStringList wrap = QProcess::splitCommand(qEnvironmentVariable("ZELTO_BENCH_WRAP"));
    if (!wrap.isEmpty() && program.endsWith(QLatin1String("/zelto")))
        r->process->start(wrap.first(), wrap.mid(1) << program);
    else
        r->process->start(program, {});
    return run;
}

void Stop(Run& run)
{
    run.process->terminate();
    if (!run.process->waitForFinished(5000)) {
        run.process->kill();
        run.process->waitForFinished(2000);
    }
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Figures of /proc/PID/smaps_rollup in KiB, by name, summed (-1: none).
long Rollup(qint64 pid, std::initializer_list<const char*> names)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    long total = -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        for (const char* name : names)
            if (line.startsWith(QByteArray(name) + ':'))
                total = std::max(total, 0L) +
                        line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLong();
    return total;
}

// Proportional set size in KiB.
long Pss(qint64 pid)
{
    return Rollup(pid, {"Pss"});
}

// Unique set size (the process's private pages) in KiB.
long Uss(qint64 pid)
{
    return Rollup(pid, {"Private_Clean", "Private_Dirty"});
}

// CPU time of every thread in nanoseconds (the scheduler's own count, finer
// than the clock ticks of /proc/PID/stat).
std::map<QString, double> CpuNs(qint64 pid)
{
    std::map<QString, double> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly))
            out[task] = f.readAll().split(' ').first().toDouble();
    }
    return out;
}

// Context switches of every thread: each is a wake-up or a preemption.
std::map<QString, double> Switches(qint64 pid)
{
    std::map<QString, double> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task + QStringLiteral("/status")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                out[task] += line.mid(line.indexOf(':') + 1).trimmed().toLong();
    }
    return out;
}

// What the threads alive at the end added since the start (a thread that
// ended in between takes its count with it: it is left out).
double Delta(const std::map<QString, double>& before, const std::map<QString, double>& after)
{
    double total = 0;
    for (const auto& [task, value] : after) {
        const auto it = before.find(task);
        total += value - (it == before.end() ? 0 : it->second);
    }
    return total;
}

// Context switches per thread name (threads of one name summed).
std::map<QByteArray, long> SwitchesByThread(qint64 pid)
{
    std::map<QByteArray, long> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        QFile f(tasks.filePath(task + QStringLiteral("/status")));
        if (!comm.open(QIODevice::ReadOnly) || !f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                out[name] += line.mid(line.indexOf(':') + 1).trimmed().toLong();
    }
    return out;
}

// PSS in KiB per mapping: files by their full path, the rest by the
// kernel's name ("[heap]", "[stack]") or "[anon]".
std::map<QByteArray, long> PssByMapping(qint64 pid)
{
    std::map<QByteArray, long> out;
    QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QByteArray current;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.contains('-')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            current = parts.size() >= 6 ? parts.mid(5).join(' ') : QByteArray("[anon]");
        } else if (line.startsWith("Pss:")) {
            out[current] += line.mid(4).trimmed().split(' ').first().toLong();
        }
    }
    return out;
}

QByteArray BaseName(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The engine's libraries: the engine library's dependency closure, by the
// files' real paths as mapped.
QSet<QByteArray> EngineLibraries()
{
    QSet<QByteArray> out;
    QProcess ldd;
    ldd.start(QStringLiteral("sh"),
              {QStringLiteral("-c"),
               QStringLiteral("ldd $(ldconfig -p | awk '/liblinphone\\+\\+\\.so\\./ {print $NF; exit}')")});
    ldd.waitForFinished(10000);
    for (const QByteArray& line : ldd.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        const QByteArray path = parts.size() >= 3 && parts[1] == "=>" ? parts[2] : parts.value(0);
        const QString real = QFileInfo(QString::fromLocal8Bit(path)).canonicalFilePath();
        if (!real.isEmpty())
            out.insert(real.toLocal8Bit());
    }
    return out;
}

// Where the PSS goes, by kind, in KiB: the engine's libraries are those
// only the engine brings in (not mapped by the bare window), with the
// engine module itself.
struct PssKinds {
    long heap = 0, anon = 0, program = 0, engine = 0, otherLibraries = 0, otherFiles = 0;
    int engineObjects = 0;
};

PssKinds Kinds(const std::map<QByteArray, long>& phone, const std::map<QByteArray, long>& bare,
               const QSet<QByteArray>& engineLibs, const QByteArray& program)
{
    PssKinds k;
    for (const auto& [name, kib] : phone) {
        if (name == "[heap]")
            k.heap += kib;
        else if (!name.startsWith('/'))
            k.anon += kib; // anonymous memory, thread stacks, the main stack
        else if (name == program)
            k.program += kib;
        else if ((engineLibs.contains(name) && !bare.count(name)) || name.contains("zelto-callengine"))
            k.engine += kib, ++k.engineObjects;
        else if (name.contains(".so"))
            k.otherLibraries += kib;
        else
            k.otherFiles += kib;
    }
    return k;
}

template <typename Map>
void PrintLargest(const char* title, const Map& values, double scale, const char* unit, size_t count)
{
    std::vector<std::pair<long, QByteArray>> sorted;
    for (const auto& [name, value] : values)
        sorted.emplace_back(value, name);
    std::sort(sorted.rbegin(), sorted.rend());
    std::printf("%s\n", title);
    for (size_t i = 0; i < sorted.size() && i < count; ++i)
        std::printf("  %-40s %8.2f %s\n", sorted[i].second.constData(), sorted[i].first * scale, unit);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_startup: no X server; run it inside tools/with-desktop.sh\n");
        return 1;
    }
    const QString bin = QCoreApplication::applicationDirPath();

    test::ScopedRegistry reg;
    QTemporaryDir home;
    test::ServiceFixture service;
    if (!service.Start())
        return 1;
    const QByteArray server = service.service->WebBaseUrl();
    test::WriteTestAccount("2125550147101", server);
    test::WriteDefaultServer(server);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELTO_HOME"), home.path());
    env.insert(QStringLiteral("ZELTO_REGISTRY_DIR"), reg.path());
    env.insert(QStringLiteral("ZELTO_STARTUP_PROBE"), QStringLiteral("1"));

    // Start-up, several times each, one program at a time.
    std::vector<double> paint, ready, engine, barePaint;
    for (int i = 0; i < runs; ++i) {
        auto bare = Start(bin + QStringLiteral("/bench_bare_window"), env);
        test::WaitFor([&] { return bare->firstPaintMs >= 0; }, 10000);
        barePaint.push_back(bare->firstPaintMs);
        Stop(*bare);

        auto phone = Start(bin + QStringLiteral("/zelto"), env);
        test::WaitFor([&] { return phone->readyMs >= 0 && phone->engineMs >= 0; }, 15000);
        paint.push_back(phone->firstPaintMs);
        ready.push_back(phone->readyMs);
        engine.push_back(phone->engineMs);
        // The service counts a message as fetched once it has sent it: a
        // phone stopped before storing it would leave the unread-message
        // idle run below with nothing to blink for.
        test::WaitFor(
            [&] {
                const QStringList files = QDir(home.path() + QStringLiteral("/msg")).entryList(QDir::Files);
                return std::any_of(files.begin(), files.end(),
                                   [](const QString& f) { return !f.endsWith(QStringLiteral(".zel")); });
            },
            10000);
        Stop(*phone);
    }

    // Idle: both programs side by side for the idle period, the phone with
    // the call engine started; once with an account that has no message,
    // once with the test account's unread messages (the blink).
    const bool detail = qEnvironmentVariableIsSet("ZELTO_BENCH_DETAIL");
    struct Idle {
        double cpuPct = 0, bareCpuPct = 0, wake = 0, bareWake = 0;
        long pss = 0, barePss = 0;
        PssKinds kinds;
        std::map<QByteArray, long> mappings, bareMappings;
    };
    auto idle = [&](bool unread) {
        Idle out;
        // The start-up runs' home holds the test account's message, fetched
        // and not yet read; the other account starts in a home of its own.
        QTemporaryDir idleHome;
        QProcessEnvironment idleEnv = env;
        if (!unread)
            idleEnv.insert(QStringLiteral("ZELTO_HOME"), idleHome.path());
        if (unread) {
            test::WriteTestAccount("2125550147101", server);
        } else {
            // The service's second account, which has no messages.
            CRegKey ipl, acct;
            ipl.Create(RegRoot::CurrentUser, QStringLiteral("Software\\Zelto\\IPL"));
            ipl.SetString(QStringLiteral("Primary"), "31255501007");
            acct.Create(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\31255501007"));
            acct.SetBinary(QStringLiteral("DID"), "3125550100");
            acct.SetBinary(QStringLiteral("Ext"), "7");
            acct.SetBinary(QStringLiteral("Channel"), "999");
            acct.SetString(QStringLiteral("Server"), server);
        }
        auto phone = Start(bin + QStringLiteral("/zelto"), idleEnv);
        auto bare = Start(bin + QStringLiteral("/bench_bare_window"), idleEnv);
        test::WaitFor([&] { return phone->readyMs >= 0 && phone->engineMs >= 0 && bare->firstPaintMs >= 0; },
                      15000);
        // Let the start settle (message download, the chime and its stream's
        // close a few seconds later).
        test::WaitFor([] { return false; }, 8000);
        const qint64 phonePid = phone->process->processId();
        const qint64 barePid = bare->process->processId();
        const auto threads0 = SwitchesByThread(phonePid);
        const auto cpu0 = CpuNs(phonePid), sw0 = Switches(phonePid);
        const auto bareCpu0 = CpuNs(barePid), bareSw0 = Switches(barePid);
        test::WaitFor([] { return false; }, idleSeconds * 1000);
        const auto cpu1 = CpuNs(phonePid), sw1 = Switches(phonePid);
        if (phone->process->state() != QProcess::Running || phone->engineMs < 0)
            std::printf("warning: the phone (%s) %s (exit status %d, code %d)\n",
                        unread ? "unread messages" : "no message",
                        phone->process->state() != QProcess::Running ? "ended during the idle period"
                                                                     : "never said its engine started",
                        int(phone->process->exitStatus()), phone->process->exitCode());
        const auto bareCpu1 = CpuNs(barePid), bareSw1 = Switches(barePid);
        out.pss = Pss(phonePid);
        out.barePss = Pss(barePid);
        if (detail) {
            std::map<QByteArray, double> perThread;
            for (const auto& [name, n] : SwitchesByThread(phonePid))
                perThread[name] = double(n - (threads0.count(name) ? threads0.at(name) : 0)) / idleSeconds;
            std::vector<std::pair<double, QByteArray>> sorted;
            for (const auto& [name, rate] : perThread)
                sorted.emplace_back(rate, name);
            std::sort(sorted.rbegin(), sorted.rend());
            std::printf("idle wake-ups per thread (per second), %s\n",
                        unread ? "unread messages" : "no message");
            for (const auto& [rate, name] : sorted)
                std::printf("  %-40s %8.2f\n", name.constData(), rate);
        }
        out.mappings = PssByMapping(phonePid);
        out.bareMappings = PssByMapping(barePid);
        out.kinds = Kinds(out.mappings, out.bareMappings, EngineLibraries(),
                          QFileInfo(bin + QStringLiteral("/zelto")).canonicalFilePath().toLocal8Bit());
        Stop(*phone);
        Stop(*bare);
        out.cpuPct = 100.0 * Delta(cpu0, cpu1) / 1e9 / idleSeconds;
        out.bareCpuPct = 100.0 * Delta(bareCpu0, bareCpu1) / 1e9 / idleSeconds;
        out.wake = Delta(sw0, sw1) / idleSeconds;
        out.bareWake = Delta(bareSw0, bareSw1) / idleSeconds;
        return out;
    };
    const Idle quiet = idle(false);
    const Idle blinking = idle(true);

    // Three calls, then idle.
    struct AfterCalls {
        long pssBefore = -1, ussBefore = -1, pss = -1, uss = -1;
        int calls = 0;
        PssKinds kindsBefore, kinds;
    } after;
    const QSet<QByteArray> engineLibs = EngineLibraries();
    const QByteArray program = QFileInfo(bin + QStringLiteral("/zelto")).canonicalFilePath().toLocal8Bit();
    [&] {
        QTemporaryDir callHome;
        QProcessEnvironment callEnv = env;
        callEnv.insert(QStringLiteral("ZELTO_HOME"), callHome.path());
        test::WriteTestAccount("2125550147101", server);
        const int sipPort = test::FreeUdpPort();
        CRegKey gui;
        gui.Create(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\2125550147101\\Gui"));
        gui.SetNumberText(QStringLiteral("SipPort"), sipPort);
        gui.SetString(QStringLiteral("SipInterface"), "127.0.0.1");
        QFile prompt(callHome.filePath(QStringLiteral("prompt.wav")));
        if (!prompt.open(QIODevice::WriteOnly) || prompt.write(test::ToneWav(1000, 2)) < 0)
            return;
        prompt.close();
        GatewayConfig g;
        g.folder = callHome.filePath(QStringLiteral("gateway"));
        g.promptFile = prompt.fileName();
        g.defaultClientAddress = "127.0.0.1:" + QByteArray::number(sipPort);
        CGateway gateway(service.service.get(), g);
        QString error;
        if (!gateway.Start(&error)) {
            std::printf("warning: no gateway for the calls: %s\n", qPrintable(error));
            return;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString player = QStringLiteral("org.mpris.MediaPlayer2.zeltophone");
        auto hasPlayer = [&] { return bus.interface()->isServiceRegistered(player).value(); };
        auto playPause = [&] {
            bus.call(QDBusMessage::createMethodCall(player, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                    QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                                    QStringLiteral("PlayPause")),
                     QDBus::Block, 5000);
        };
        auto phone = Start(bin + QStringLiteral("/zelto"), callEnv);
        test::WaitFor([&] { return phone->readyMs >= 0 && phone->engineMs >= 0; }, 15000);
        test::WaitFor([] { return false; }, 8000);
        const qint64 pid = phone->process->processId();
        after.pssBefore = Pss(pid);
        after.ussBefore = Uss(pid);
        after.kindsBefore = Kinds(PssByMapping(pid), blinking.bareMappings, engineLibs, program);
        for (int i = 0; i < 3; ++i) {
            service.Ctl({QStringLiteral("incoming"), QStringLiteral("6175550123")});
            if (!test::WaitFor(hasPlayer, 10000))
                break;
            playPause(); // answers
            if (!test::WaitFor([&] { return gateway.CallUp(); }, 10000))
                break;
            test::WaitFor([] { return false; }, 2000); // the call's sound both ways
            playPause();                               // ends it
            if (!test::WaitFor([&] { return !gateway.CallUp() && !hasPlayer(); }, 10000))
                break;
            ++after.calls;
            test::WaitFor([] { return false; }, 1000);
        }
        test::WaitFor([] { return false; }, 30000);
        if (phone->process->state() == QProcess::Running) {
            after.pss = Pss(pid);
            after.uss = Uss(pid);
            after.kinds = Kinds(PssByMapping(pid), blinking.bareMappings, engineLibs, program);
        }
        Stop(*phone);
    }();

    // Where the memory goes (the unread-message run).
    const PssKinds& k = blinking.kinds;
    std::printf(
        "PSS by kind: heap %.1f MiB, anonymous and stacks %.1f, the program %.1f, the engine's libraries "
        "%.1f (%d mappings), other libraries %.1f, other files (fonts...) %.1f\n",
        k.heap / 1024.0, k.anon / 1024.0, k.program / 1024.0, k.engine / 1024.0, k.engineObjects,
        k.otherLibraries / 1024.0, k.otherFiles / 1024.0);
    std::map<QByteArray, long> byName;
    for (const auto& [name, kib] : blinking.mappings)
        byName[BaseName(name)] += kib;
    PrintLargest(detail ? "PSS by mapping (largest 40)" : "PSS by mapping (largest 15)", byName, 1 / 1024.0,
                 "MiB", detail ? 40 : 15);

    auto kinds = [](const PssKinds& k) {
        return QString::asprintf(
                   "heap %.1f, anonymous and stacks %.1f, the program %.1f, the engine's libraries "
                   "%.1f, other libraries %.1f, other files %.1f",
                   k.heap / 1024.0, k.anon / 1024.0, k.program / 1024.0, k.engine / 1024.0,
                   k.otherLibraries / 1024.0, k.otherFiles / 1024.0)
            .toLocal8Bit();
    };
    std::printf("PSS by kind before the calls: %s\n", kinds(after.kindsBefore).constData());
    std::printf("PSS by kind after the calls and 30 s idle: %s\n", kinds(after.kinds).constData());

    const double p = Median(paint), b = Median(barePaint), r = Median(ready);
    auto met = [](bool ok) { return ok ? "met" : "NOT met"; };
    std::printf("start-up over %d runs (median), idle %d s with the engine started\n", runs, idleSeconds);
    std::printf("| Measure | Now | Goal | Reference in the same run |\n|---|---|---|---|\n");
    std::printf(
        "| start to first paint of the whole face | %.0f ms (%.1fx bare) | at most 2x bare: %s | bare Qt "
        "window %.0f ms |\n",
        p, b > 0 ? p / b : -1.0, met(b > 0 && p <= 2 * b), b);
    std::printf("| start to Ready (local service) | %.0f ms | under 250 ms: %s | - |\n", r, met(r < 250));
    std::printf("| start to the call engine started (after the paint) | %.0f ms | - | - |\n", Median(engine));
    std::printf(
        "| PSS after idle, engine started | %.1f MiB (%.1fx bare; engine's libraries %.1f MiB) | under 40 "
        "MiB: %s | bare Qt window %.1f MiB |\n",
        blinking.pss / 1024.0, blinking.barePss > 0 ? double(blinking.pss) / blinking.barePss : -1.0,
        blinking.kinds.engine / 1024.0, met(blinking.pss < 40 * 1024), blinking.barePss / 1024.0);
    std::printf(
        "| PSS after three calls and 30 s idle (USS beside) | %.1f MiB (USS %.1f MiB; %d of 3 calls; before "
        "them %.1f / %.1f MiB) | under 40 MiB: %s | - |\n",
        after.pss / 1024.0, after.uss / 1024.0, after.calls, after.pssBefore / 1024.0,
        after.ussBefore / 1024.0, met(after.calls == 3 && after.pss >= 0 && after.pss < 40 * 1024));
    std::printf("| idle CPU in Ready, no message | %.3f %% of a core | under 0.02 %%: %s | %.3f %% |\n",
                quiet.cpuPct, met(quiet.cpuPct < 0.02), quiet.bareCpuPct);
    std::printf("| idle CPU in Ready, unread messages | %.3f %% of a core | - | %.3f %% |\n", blinking.cpuPct,
                blinking.bareCpuPct);
    std::printf(
        "| idle wake-ups (context switches of all threads), no message | %.2f per second | at most 0.5: "
        "%s | %.2f |\n",
        quiet.wake, met(quiet.wake <= 0.5), quiet.bareWake);
    std::printf("| idle wake-ups, unread messages (1 s blink) | %.2f per second | at most 1.5: %s | %.2f |\n",
                blinking.wake, met(blinking.wake <= 1.5), blinking.bareWake);
    return 0;
}
