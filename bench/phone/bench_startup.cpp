// Start-up and idle cost of the program: from process start to the first
// paint of the phone window and to the Ready state against the local
// service (in this process), the PSS after an idle period, and the CPU time
// (scheduler time of all threads) and wake-ups (context switches of all
// threads) over that period; beside
// the same figures of a bare Qt window with one label, measured in the
// same run. Needs an X server: run it inside tools/with-desktop.sh.
//
// Usage: bench_startup [IDLE_SECONDS [RUNS]]   (defaults 60 and 5)

#include "platform/Registry.h"
#include "service/ServiceFixture.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zelto;

namespace {

// One started program and when it said what.
struct Run {
    std::unique_ptr<QProcess> process;
    QElapsedTimer clock;
    double firstPaintMs = -1;
    double readyMs = -1;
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
        }
    });
    r->clock.start();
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

// Proportional set size in KiB.
long Pss(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLong();
    return -1;
}

// CPU time of every thread in nanoseconds (the scheduler's own count, finer
// than the clock ticks of /proc/PID/stat).
double CpuNs(qint64 pid)
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly))
            total += f.readAll().split(' ').first().toDouble();
    }
    return total;
}

// Context switches of every thread: each is a wake-up or a preemption.
long Switches(qint64 pid)
{
    long total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task + QStringLiteral("/status")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLong();
    }
    return total;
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
    std::vector<double> paint, ready, barePaint;
    for (int i = 0; i < runs; ++i) {
        auto bare = Start(bin + QStringLiteral("/bench_bare_window"), env);
        test::WaitFor([&] { return bare->firstPaintMs >= 0; }, 10000);
        barePaint.push_back(bare->firstPaintMs);
        Stop(*bare);

        auto phone = Start(bin + QStringLiteral("/zelto"), env);
        test::WaitFor([&] { return phone->readyMs >= 0; }, 15000);
        paint.push_back(phone->firstPaintMs);
        ready.push_back(phone->readyMs);
        Stop(*phone);
    }

    // Idle: both programs side by side for the idle period.
    auto phone = Start(bin + QStringLiteral("/zelto"), env);
    auto bare = Start(bin + QStringLiteral("/bench_bare_window"), env);
    test::WaitFor([&] { return phone->readyMs >= 0 && bare->firstPaintMs >= 0; }, 15000);
    test::WaitFor([] { return false; }, 2000); // let the start settle (message download)
    const qint64 phonePid = phone->process->processId();
    const qint64 barePid = bare->process->processId();
    const double cpu0 = CpuNs(phonePid), sw0 = Switches(phonePid);
    const double bareCpu0 = CpuNs(barePid), bareSw0 = Switches(barePid);
    test::WaitFor([] { return false; }, idleSeconds * 1000);
    const double cpu1 = CpuNs(phonePid), sw1 = Switches(phonePid);
    const double bareCpu1 = CpuNs(barePid), bareSw1 = Switches(barePid);
    const long pss = Pss(phonePid), barePss = Pss(barePid);
    Stop(*phone);
    Stop(*bare);

    const double cpuPct = 100.0 * (cpu1 - cpu0) / 1e9 / idleSeconds;
    const double bareCpuPct = 100.0 * (bareCpu1 - bareCpu0) / 1e9 / idleSeconds;
    std::printf("start-up over %d runs (median)\n", runs);
    std::printf("  first paint of the phone window   %7.1f ms   (goal < 150 ms)\n", Median(paint));
    std::printf("  Ready against the local service   %7.1f ms   (goal < 400 ms)\n", Median(ready));
    std::printf("  first paint of a bare Qt window   %7.1f ms\n", Median(barePaint));
    std::printf("after %d s idle in Ready\n", idleSeconds);
    std::printf("  PSS phone %6.1f MiB, bare Qt window %6.1f MiB, ratio %.2f   (goal < 2)\n", pss / 1024.0,
                barePss / 1024.0, barePss > 0 ? double(pss) / barePss : -1.0);
    std::printf("  CPU phone %.3f %% of one core, bare %.3f %%   (goal < 0.1 %%)\n", cpuPct, bareCpuPct);
    std::printf("  wake-ups phone %.2f /s, bare %.2f /s\n", double(sw1 - sw0) / idleSeconds,
                double(bareSw1 - bareSw0) / idleSeconds);
    return 0;
}
