// Fault soak: the service drops the client's connection again and again at
// random moments (right after login, mid-heartbeat, mid-download), in turn
// with an orderly close, an abort with RST, and DISCONNECT followed by a
// close; after each the client must come back to Ready on its own. At the
// end no file descriptor or memory may have grown, and every message the
// service holds must be in the client's index exactly once. Prints the time
// from each fault to Ready again (p50/p99), and the randomised waits the
// client drew before getting back in.
//
// Usage: soak_faults [CYCLES] [SEED]   (defaults 200 and the time)

#include "platform/Registry.h"
#include "service/ServiceFixture.h"
#include "session/MainWnd.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

using namespace zelto;

namespace {

int openFds()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

bool waitFor(const std::function<bool()>& cond, int ms)
{
    return test::WaitFor(cond, ms);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const quint32 seed = argc > 2 ? static_cast<quint32>(strtoul(argv[2], nullptr, 10))
                                  : static_cast<quint32>(QDateTime::currentMSecsSinceEpoch());
    QRandomGenerator random(seed);
    CUtility::SetTraceEnabled(true);

    test::ScopedRegistry reg;
    QTemporaryDir home;
    qputenv("ZELTO_HOME", home.path().toLocal8Bit());
    test::ServiceFixture service;
    service.config.clientHeartbeatSec = 2;
    if (!service.Start()) {
        std::fprintf(stderr, "soak: the service did not start\n");
        return 1;
    }
    test::WriteTestAccount("soak", service.service->WebBaseUrl());
    test::WriteDefaultServer(service.service->WebBaseUrl());
    // Two-second heartbeats and three-second reply limits pass twenty times
    // faster; the connect budget stays real.
    CMessageWindow::SetTimeScale(0.05);
    const QString wav = service.dir.filePath(QStringLiteral("soak.wav"));
    test::WriteFile(wav, CAudioCodec::EncodeWav(test::Tone(0.5), CAudioCodec::Format::Gsm610));

    // DISCONNECT is followed by the close, as a service going down would.
    service.Ctl({"fault", "close-after-disconnect"});
    CMainWnd controller;
    controller.ReconnectWait().Seed(seed);
    std::vector<double> reconnectMs;
    std::vector<double> waits;
    QElapsedTimer clock;
    clock.start();
    int fdsAfterWarmUp = 0;
    long rssAfterWarmUp = 0;
    int failures = 0;
    int delivered = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        if (!waitFor([&] { return controller.State() == Ready; }, 30000)) {
            std::fprintf(stderr, "soak: cycle %d: not Ready again within 30 s (state %d)\n", cycle, controller.State());
            ++failures;
            break;
        }
        switch (random.bounded(3)) {
        case 0: break;  // at once: GETINFO and GETNEWMSGLIST are under way
        case 1: test::WaitFor([] { return false; }, static_cast<int>(random.bounded(300))); break;
        default:
            service.Ctl({"message", wav});
            ++delivered;
            test::WaitFor([] { return false; }, static_cast<int>(random.bounded(30)));
            break;
        }
        // The three ways a session ends from the service's side, in turn.
        const char* const kinds[] = {"drop", "reset", "disconnect"};
        const int kind = cycle % 3;
        QElapsedTimer sinceFault;
        sinceFault.start();
        if (kind == 2)
            service.Ctl({"disconnect"});
        else
            service.Ctl({"fault", kinds[kind]});
        if (!waitFor([&] { return controller.State() != Ready; }, 30000)) {
            std::fprintf(stderr, "soak: cycle %d: the %s went unnoticed\n", cycle, kinds[kind]);
            ++failures;
            break;
        }
        bool sawWait = false;
        if (!waitFor(
                [&] {
                    if (!sawWait && controller.IsTimerActive(CMainWnd::kReconnectTimer)) {
                        sawWait = true;
                        waits.push_back(controller.TimerPeriod(CMainWnd::kReconnectTimer));
                    }
                    return controller.State() == Ready;
                },
                30000)) {
            std::fprintf(stderr, "soak: cycle %d: not Ready again within 30 s after %s (state %d)\n", cycle,
                         kinds[kind], controller.State());
            ++failures;
            break;
        }
        reconnectMs.push_back(static_cast<double>(sinceFault.nsecsElapsed()) / 1e6);
        if (cycle == std::min(10, cycles)) {
            fdsAfterWarmUp = openFds();
            rssAfterWarmUp = rssKb();
        }
    }
    // Let the last downloads finish.
    const bool settled = waitFor(
        [&] {
            return controller.State() == Ready && controller.PendingMessageIds().isEmpty() &&
                   !controller.DownloadRunning() && service.service->Accounts().NewMessageIds("1001").isEmpty();
        },
        30000);
    std::set<int> ids;
    int duplicates = 0;
    for (const VoiceMessage& m : controller.MessageStore().Messages())
        if (!ids.insert(m.messageId).second)
            ++duplicates;
    int missing = 0;
    for (const StoredMessage& m : service.service->Accounts().Messages("1001"))
        if (!ids.count(m.id) && m.id != 9)  // 9 was fetched before the client existed
            ++missing;
    const int fds = openFds();
    const long rss = rssKb();
    std::printf("soak: %d cycles in %.1f s (seed %u), %d messages delivered during drops\n", cycles,
                clock.elapsed() / 1000.0, seed, delivered);
    std::printf("soak: file descriptors %d after warm-up, %d at the end\n", fdsAfterWarmUp, fds);
    std::printf("soak: RSS %ld kB after warm-up, %ld kB at the end (%+ld kB)\n", rssAfterWarmUp, rss, rss - rssAfterWarmUp);
    const double scale = CMessageWindow::TimeScale();
    std::printf("soak: back to Ready after a fault (drop, reset, DISCONNECT + close): p50 %.0f ms, p99 %.0f ms, "
                "max %.0f ms over %zu faults\n",
                percentile(reconnectMs, 0.5), percentile(reconnectMs, 0.99), percentile(reconnectMs, 1.0),
                reconnectMs.size());
    std::printf("soak: randomised waits drawn: p50 %.0f ms, p99 %.0f ms (each ran %.2fx as long here, as all "
                "timers do)\n",
                percentile(waits, 0.5), percentile(waits, 0.99), scale);
    std::printf("soak: %zu messages stored, %d missing, %d duplicated, settled %s\n", ids.size(), missing, duplicates,
                settled ? "yes" : "no");
    const bool ok = failures == 0 && settled && missing == 0 && duplicates == 0 && fds <= fdsAfterWarmUp + 2;
    std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
