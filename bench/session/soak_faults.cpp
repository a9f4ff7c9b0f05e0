// Fault soak: the service goes through every fault mode it has, again and
// again at random moments (right after login, mid-heartbeat, mid-download):
// an orderly close, an abort with RST, DISCONNECT followed by a close, a
// silent server, a refused port, a refused login, garbage texts and hostile
// lengths. After each the client must come back to Ready on its own (after a
// refused login, on the user's restart). Messages arrive all along. At the
// end every message the service stored must be in the client's store exactly
// once, and no descriptor, thread or memory may have grown after warm-up.
// Prints the time from each fault to Ready again (p50/p99), the randomised
// waits the client drew, and the resource series.
//
// The long form also places and answers calls through the service's SIP
// gateway with the real call engine (run it inside tools/with-desktop.sh);
// at the end every call must have ended on both sides.
//
// Usage: soak_faults [CYCLES] [SEED]             (defaults 200 and the time)
//        soak_faults --minutes N [--seed SEED]   (with calls)

#include "TestHome.h"
#include "call/LinphoneEngine.h"
#include "platform/Registry.h"
#include "platform/UserMessages.h"
#include "service/Gateway.h"
#include "service/NotificationServer.h"
#include "service/ServiceFixture.h"
#include "session/MainWnd.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

using namespace zelto;

namespace {

int openFds()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// A "Name:   value kB" field of a /proc file.
long procField(const char* file, const char* name)
{
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct Sample {
    double minute = 0;
    int fds = 0;
    long threads = 0;
    long rssKb = 0;
    long pssKb = 0;
    long ussKb = 0; // private pages only: what a leak grows
};

Sample sample(double minute)
{
    return {minute,
            openFds(),
            procField("/proc/self/status", "Threads"),
            procField("/proc/self/status", "VmRSS"),
            procField("/proc/self/smaps_rollup", "Pss"),
            procField("/proc/self/smaps_rollup", "Private_Clean") +
                procField("/proc/self/smaps_rollup", "Private_Dirty")};
}

bool waitFor(const std::function<bool()>& cond, int ms)
{
    return test::WaitFor(cond, ms);
}

void pause(int ms)
{
    test::WaitFor([] { return false; }, ms);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// Stands in for the phone window: counts what the controller tells it,
// keeping nothing else, so a long run does not grow here.
class PhoneCounter : public CMessageWindow {
public:
    int count(uint32_t id) const { return m_counts.value(id); }

protected:
    LRESULT DefaultHandler(const WindowMessage& m) override
    {
        ++m_counts[m.id];
        return 0;
    }

private:
    QHash<uint32_t, int> m_counts;
};

// The fault kinds, in the order the cycles take them.
enum class Fault { Drop, Reset, Disconnect, Silent, Refuse, RefusedLogin, Garbage, Hostile };
constexpr Fault kFaults[] = {Fault::Drop,   Fault::Reset,        Fault::Disconnect, Fault::Silent,
                             Fault::Refuse, Fault::RefusedLogin, Fault::Garbage,    Fault::Hostile};
constexpr int kFaultKinds = static_cast<int>(sizeof kFaults / sizeof kFaults[0]);
const char* const kFaultNames[] = {"drop",         "reset",         "DISCONNECT + close", "silent",
                                   "refused port", "refused login", "garbage texts",      "hostile lengths"};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int cycles = 200;
    double minutes = 0;
    quint32 seed = static_cast<quint32>(QDateTime::currentMSecsSinceEpoch());
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            minutes = std::max(0.1, atof(argv[++i]));
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = static_cast<quint32>(strtoul(argv[++i], nullptr, 10));
        else if (i == 1)
            cycles = std::max(1, atoi(argv[i]));
        else if (i == 2)
            seed = static_cast<quint32>(strtoul(argv[i], nullptr, 10));
    }
    const bool timed = minutes > 0;
    const bool withCalls = timed;
    QRandomGenerator random(seed);
    CUtility::SetTraceEnabled(true);
    if (withCalls && !qEnvironmentVariableIsSet("PULSE_SERVER"))
        qputenv("PULSE_SERVER", "unix:/nonexistent");

    test::TestHome home;
    test::ServiceFixture service(1500);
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

    std::unique_ptr<CGateway> gateway;
    if (withCalls) {
        GatewayConfig g;
        g.folder = home.filePath(QStringLiteral("gateway"));
        g.promptFile = wav;
        g.recordFile = home.filePath(QStringLiteral("gateway-heard.wav"));
        g.voiceMessageFile = wav;
        gateway = std::make_unique<CGateway>(service.service.get(), g);
        QString error;
        if (!gateway->Start(&error)) {
            std::fprintf(stderr, "soak: the gateway did not start: %s\n", qPrintable(error));
            return 1;
        }
    }

    // DISCONNECT is followed by the close, as a service going down would.
    service.Ctl({"fault", "close-after-disconnect"});
    PhoneCounter* phone = nullptr;
    CMainWnd controller([&](CMainWnd&) {
        auto p = std::make_unique<PhoneCounter>();
        phone = p.get();
        return p;
    });
    controller.ReconnectWait().Seed(seed);
    if (withCalls) {
        LinphoneSettings s;
        s.folder = home.filePath(QStringLiteral("callengine"));
        s.bindAddress = "127.0.0.1";
        s.sipPort = 0;
        s.useFiles = true;
        s.playFile = wav;
        s.recordFile = home.filePath(QStringLiteral("client-heard.wav"));
        controller.SetCallEngineFactory([s] { return std::make_unique<CLinphoneEngine>(s); });
        if (controller.InitializeConfManager() != 1) {
            std::fprintf(stderr, "soak: the call engine did not start\n");
            return 1;
        }
        auto* engine = dynamic_cast<CLinphoneEngine*>(controller.ConfManager().Engine());
        if (!engine || engine->SipPort() <= 0) {
            std::fprintf(stderr, "soak: the call engine has no SIP port\n");
            return 1;
        }
        gateway->SetClientAddress("1001", "127.0.0.1:" + QByteArray::number(engine->SipPort()) + "/soak");
    }
    auto loggedIn = [&] {
        return controller.State() == Ready && service.service->Notify()->LoggedInCount() == 1 &&
               controller.Outstanding().isEmpty();
    };

    std::vector<double> reconnectMs[kFaultKinds];
    std::vector<double> waits;
    std::vector<Sample> series;
    QElapsedTimer clock;
    clock.start();
    const qint64 endMs = static_cast<qint64>(minutes * 60000);
    const qint64 warmUpMs = std::min<qint64>(5 * 60000, endMs / 6);
    const int warmUpCycle = std::min(10, cycles);
    qint64 nextSampleMs = 0;
    const qint64 sampleEveryMs = timed ? std::max<qint64>(60000, endMs / 30) : 0;
    Sample warm;
    bool warmTaken = false;
    int failures = 0;
    int delivered = 0;
    int outgoingCalls = 0;
    int incomingCalls = 0;
    int callFailures = 0;
    int cycle = 0;

    // One call, placed or answered, held a moment and ended by one side.
    auto oneCall = [&](bool outgoing) {
        const int established = phone->count(CALLEST_EVENT);
        if (outgoing) {
            CMessageWindow::PostText(controller.Handle(), WM_MAKE_CALL, "2125550100");
        } else {
            const int rings = phone->count(WM_INCOMING_CALL);
            service.Ctl({"incoming", "6175550123"});
            if (!waitFor([&] { return phone->count(WM_INCOMING_CALL) > rings; }, 5000)) {
                ++callFailures;
                return;
            }
            CMessageWindow::PostMessage(controller.Handle(), WM_ACCEPT_CALL);
        }
        if (!waitFor([&] { return phone->count(CALLEST_EVENT) > established && controller.CallUp(); },
                     8000)) {
            std::fprintf(stderr, "soak: %s call not established\n", outgoing ? "outgoing" : "incoming");
            ++callFailures;
        } else {
            ++(outgoing ? outgoingCalls : incomingCalls);
        }
        pause(200 + static_cast<int>(random.bounded(800)));
        if (random.bounded(2) == 0)
            CMessageWindow::PostMessage(controller.Handle(), HANGUP_EVENT, 0,
                                        static_cast<LPARAM>(HangUpCause::User));
        else
            gateway->HangUp();
        if (!waitFor(
                [&] {
                    return controller.ConfManager().m_state == CConfManager::NO_CALL &&
                           !controller.CallUp() && !gateway->CallUp();
                },
                8000)) {
            std::fprintf(stderr, "soak: a call did not end on both sides\n");
            ++callFailures;
            controller.ConfManager().HangUp();
            gateway->HangUp();
        }
    };

    for (cycle = 1; timed ? clock.elapsed() < endMs : cycle <= cycles; ++cycle) {
        if (!waitFor(loggedIn, 30000)) {
            std::fprintf(stderr, "soak: cycle %d: not Ready again within 30 s (state %d)\n", cycle,
                         controller.State());
            ++failures;
            break;
        }
        switch (random.bounded(3)) {
        case 0:
            break; // at once: GETINFO and GETNEWMSGLIST may still be under way
        case 1:
            pause(static_cast<int>(random.bounded(300)));
            break;
        default:
            delivered +=
                service.Ctl({"message", wav, "--account", "1001"}).startsWith(QLatin1String("ok")) ? 1 : 0;
            pause(static_cast<int>(random.bounded(30)));
            break;
        }
        if (withCalls && cycle % 2 == 0 && waitFor(loggedIn, 10000))
            oneCall(cycle % 4 == 0);

        const int kind = (cycle - 1) % kFaultKinds;
        const Fault fault = kFaults[kind];
        QElapsedTimer sinceFault;
        sinceFault.start();
        const quint64 refusedBefore = service.service->Notify()->Stats().refusedLogins;
        switch (fault) {
        case Fault::Drop:
            service.Ctl({"fault", "drop"});
            break;
        case Fault::Reset:
            service.Ctl({"fault", "reset"});
            break;
        case Fault::Disconnect:
            service.Ctl({"disconnect"});
            break;
        case Fault::Silent:
            service.Ctl({"fault", "silent"});
            break;
        case Fault::Refuse:
            service.Ctl({"fault", "refuse"});
            service.Ctl({"fault", "drop"});
            break;
        case Fault::RefusedLogin:
            service.Ctl({"login-refusal", "1001", "FAILED", "Account on hold.", "http://127.0.0.1/"});
            service.Ctl({"fault", "drop"});
            break;
        case Fault::Garbage:
            service.Ctl({"fault", "garbage"});
            service.Ctl({"fault", "drop"});
            break;
        case Fault::Hostile:
            service.Ctl({"fault", "hostile"});
            service.Ctl({"fault", "drop"});
            break;
        }
        if (!waitFor([&] { return controller.State() != Ready; }, 30000)) {
            std::fprintf(stderr, "soak: cycle %d: the %s went unnoticed\n", cycle, kFaultNames[kind]);
            ++failures;
            break;
        }
        bool sawWait = false;
        auto ready = [&] {
            if (!sawWait && controller.IsTimerActive(CMainWnd::kReconnectTimer)) {
                sawWait = true;
                waits.push_back(controller.TimerPeriod(CMainWnd::kReconnectTimer));
            }
            return loggedIn();
        };
        bool back = true;
        switch (fault) {
        case Fault::Silent:
        case Fault::Refuse:
            // The service comes back after a while; the client gets in on its own.
            pause(static_cast<int>(random.bounded(600)));
            service.Ctl({"fault", "none"});
            service.Ctl({"fault", "close-after-disconnect"});
            back = waitFor(ready, 40000);
            break;
        case Fault::RefusedLogin:
            // A refused login waits for the user, who restarts once the
            // account is in order again.
            back = waitFor([&] { return service.service->Notify()->Stats().refusedLogins > refusedBefore; },
                           30000);
            service.Ctl({"login-refusal", "1001", "none"});
            if (back) {
                pause(static_cast<int>(random.bounded(100)));
                controller.RestartSession();
                back = waitFor(ready, 30000);
            }
            break;
        case Fault::Garbage:
        case Fault::Hostile:
            // Getting in again through the noise; a message arrives amid it.
            back = waitFor(ready, 30000);
            delivered +=
                service.Ctl({"message", wav, "--account", "1001"}).startsWith(QLatin1String("ok")) ? 1 : 0;
            pause(100 + static_cast<int>(random.bounded(900)));
            service.Ctl({"fault", "none"});
            service.Ctl({"fault", "close-after-disconnect"});
            back = back && waitFor(ready, 30000);
            break;
        default:
            back = waitFor(ready, 30000);
            break;
        }
        if (!back) {
            std::fprintf(stderr, "soak: cycle %d: not Ready again within 30 s after %s (state %d)\n", cycle,
                         kFaultNames[kind], controller.State());
            ++failures;
            break;
        }
        reconnectMs[kind].push_back(static_cast<double>(sinceFault.nsecsElapsed()) / 1e6);
        const qint64 now = clock.elapsed();
        if (!warmTaken && (timed ? now >= warmUpMs : cycle == warmUpCycle)) {
            warm = sample(now / 60000.0);
            warmTaken = true;
        }
        if (timed && now >= nextSampleMs) {
            series.push_back(sample(now / 60000.0));
            std::printf(
                "soak: %5.1f min: cycle %d, %d messages, %d+%d calls, %d fds, %ld threads, RSS %ld kB, "
                "PSS %ld kB, USS %ld kB\n",
                series.back().minute, cycle, delivered, outgoingCalls, incomingCalls, series.back().fds,
                series.back().threads, series.back().rssKb, series.back().pssKb, series.back().ussKb);
            std::fflush(stdout);
            nextSampleMs += sampleEveryMs;
        }
    }
    // A last clean session fetches what hostile answers held back, then the
    // last downloads finish.
    service.Ctl({"fault", "none"});
    service.Ctl({"fault", "drop"});
    const bool settled = waitFor(
        [&] {
            return loggedIn() && controller.PendingMessageIds().isEmpty() && !controller.DownloadRunning() &&
                   service.service->Accounts().NewMessageIds("1001").isEmpty();
        },
        60000);
    std::set<int> ids;
    int duplicates = 0;
    for (const VoiceMessage& m : controller.MessageStore().Messages())
        if (!ids.insert(m.messageId).second)
            ++duplicates;
    int missing = 0;
    for (const StoredMessage& m : service.service->Accounts().Messages("1001"))
        if (!ids.count(m.id) && m.id != 9) // 9 was fetched before the client existed
            ++missing;
    int callsStillUp = 0;
    int gatewayCalls = 0;
    if (gateway) {
        for (const QString& line : gateway->CallLines()) {
            ++gatewayCalls;
            if (line.endsWith(QLatin1String("ended=up")))
                ++callsStillUp;
        }
    }
    const bool clientCallEnded =
        controller.ConfManager().m_state == CConfManager::NO_CALL && !controller.CallUp();
    const Sample end = sample(clock.elapsed() / 60000.0);
    if (timed)
        series.push_back(end);
    if (!warmTaken)
        warm = end;

    std::printf("soak: %d cycles in %.1f s (seed %u), %d messages delivered during the faults\n", cycle - 1,
                clock.elapsed() / 1000.0, seed, delivered);
    const double scale = CMessageWindow::TimeScale();
    for (int k = 0; k < kFaultKinds; ++k)
        std::printf("soak: back to Ready after %-18s p50 %5.0f ms, p99 %5.0f ms, max %5.0f ms over %zu\n",
                    kFaultNames[k], percentile(reconnectMs[k], 0.5), percentile(reconnectMs[k], 0.99),
                    percentile(reconnectMs[k], 1.0), reconnectMs[k].size());
    std::printf("soak: randomised waits drawn: p50 %.0f ms, p99 %.0f ms (each ran %.2fx as long here, as all "
                "timers do)\n",
                percentile(waits, 0.5), percentile(waits, 0.99), scale);
    if (withCalls)
        std::printf("soak: calls: %d outgoing and %d incoming established, %d failures; gateway lists %d, %d "
                    "still up; client %s\n",
                    outgoingCalls, incomingCalls, callFailures, gatewayCalls, callsStillUp,
                    clientCallEnded ? "idle" : "still in a call");
    std::printf("soak: file descriptors %d after warm-up, %d at the end\n", warm.fds, end.fds);
    std::printf("soak: threads %ld after warm-up, %ld at the end\n", warm.threads, end.threads);
    std::printf("soak: RSS %ld kB after warm-up, %ld kB at the end (%+ld kB); USS %ld kB, %ld kB (%+ld kB); "
                "PSS %ld kB, %ld kB (%+ld kB)\n",
                warm.rssKb, end.rssKb, end.rssKb - warm.rssKb, warm.ussKb, end.ussKb, end.ussKb - warm.ussKb,
                warm.pssKb, end.pssKb, end.pssKb - warm.pssKb);
    if (timed) {
        std::printf("soak: series (minute fds threads RSS-kB USS-kB PSS-kB):");
        for (const Sample& s : series)
            std::printf(" [%.1f %d %ld %ld %ld %ld]", s.minute, s.fds, s.threads, s.rssKb, s.ussKb, s.pssKb);
        std::printf("\n");
    }
    std::printf("soak: %zu messages stored, %d missing, %d duplicated, settled %s\n", ids.size(), missing,
                duplicates, settled ? "yes" : "no");
    // Memory may settle a little after warm-up (allocator pools, the engine's
    // caches); a leak per cycle would pass this in minutes. PSS and USS are
    // printed but not judged: both move by megabytes as other processes map
    // or drop the same libraries (a page is private only while no one else
    // maps it), while a leak shows in RSS.
    constexpr long kMemorySlackKb = 8 * 1024;
    const bool flat = end.fds <= warm.fds + 2 && end.threads <= warm.threads + 2 &&
                      (!timed || end.rssKb <= warm.rssKb + kMemorySlackKb);
    const bool callsOk = !withCalls || (callFailures == 0 && callsStillUp == 0 && clientCallEnded);
    const bool ok = failures == 0 && settled && missing == 0 && duplicates == 0 && flat && callsOk;
    std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
