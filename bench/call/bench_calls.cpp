// Timed harness for the call engine, on loopback with WAV files for audio:
//  1. idle cost: the controller logged in (Ready) with its SIP engine up,
//     nothing happening, for IDLE_SECONDS: CPU as a share of one core;
//  2. call set-up: MAKECALL sent to CALLEST_EVENT at the controller, p50 and
//     p99 over the calls;
//  3. memory: RSS after the 100th call minus after the 1st, each taken once
//     the call's SIP transactions have closed.
// Run: build/bin/bench_calls [calls=100] [idle seconds=10] [rest seconds=35]
// BENCH_RAW=1: only two bare engines calling each other (memory growth of
// the engines alone); BENCH_NOFILES=1 with it: without WAV files;
// BENCH_SCRIPTED=1: the idle figure with a scripted engine.
#include "TestHome.h"
#include "call/LinphoneEngine.h"
#include "call/ScriptedEngine.h"
#include "platform/Registry.h"
#include "platform/UserMessages.h"
#include "service/Gateway.h"
#include "service/ServiceFixture.h"
#include "session/MainWnd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>

using namespace zelto;

namespace {

class Phone : public CMessageWindow {
public:
    int callEst = 0;
    int rejected = 0;

protected:
    LRESULT DefaultHandler(const zelto::WindowMessage& m) override
    {
        if (m.id == CALLEST_EVENT)
            ++callEst;
        if (m.id == WM_CALL_REJECTED)
            ++rejected;
        return 0;
    }
};

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long Wakeups()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

long StatusValue(const char* key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<int>(strlen(key))).trimmed().split(' ').first().toLong();
    return 0;
}

long RssKb()
{
    // Freed memory the allocator still holds is not growth.
    malloc_trim(0);
    return StatusValue("VmRSS:");
}

QByteArray SilentWav(double seconds)
{
    const int n = static_cast<int>(seconds * 8000);
    QByteArray data(n * 2, '\0');
    auto u32 = [](quint32 x) { return QByteArray(reinterpret_cast<const char*>(&x), 4); };
    auto u16 = [](quint16 x) { return QByteArray(reinterpret_cast<const char*>(&x), 2); };
    return "RIFF" + u32(36 + data.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(8000) + u32(16000) +
           u16(2) + u16(16) + "data" + u32(data.size()) + data;
}

// Two bare engines calling each other, without controller or service: is
// the growth the engines' own?
class Answerer : public IEngineSink {
public:
    std::shared_ptr<IEngineConference> conf;
    int active = 0;
    int idle = 0;
    void ConferenceCreated(const std::shared_ptr<IEngineConference>& c) override { conf = c; }
    void CallCreated(const std::shared_ptr<IEngineCall>& call) override
    {
        if (call->IsIncoming())
            call->Accept();
    }
    void CallStateChanged(const std::shared_ptr<IEngineCall>&, EngineCallState) override {}
    void ConferenceStateChanged(const std::shared_ptr<IEngineConference>&, EngineConfState s) override
    {
        if (s == EngineConfState::Active)
            ++active;
        else
            ++idle;
    }
    void AudioChannelAdded(const std::shared_ptr<IEngineConference>&, bool) override {}
};

int RawEngines(int calls)
{
    QTemporaryDir home;
    test::WriteFile(home.path() + "/quiet.wav", SilentWav(5));
    auto settings = [&](const char* name) {
        LinphoneSettings s;
        s.folder = home.path() + "/" + name;
        s.bindAddress = "127.0.0.1";
        s.sipPort = 0;
        s.useFiles = !qEnvironmentVariableIsSet("BENCH_NOFILES");
        s.playFile = home.path() + "/quiet.wav";
        s.recordFile = home.path() + "/" + name + ".wav";
        return s;
    };
    CLinphoneEngine a(settings("a")), b(settings("b"));
    Answerer sa, sb;
    a.SetSink(&sa);
    b.SetSink(&sb);
    if (a.Initialize() != kEngineOk || b.Initialize() != kEngineOk)
        return 1;
    a.SetCallExpected(true);
    b.SetCallExpected(true);
    long first = 0;
    long firstHeap = 0;
    for (int i = 0; i < calls; ++i) {
        std::shared_ptr<IEngineCall> call;
        a.CreateCall("127.0.0.1:" + QByteArray::number(b.SipPort()) + "/b", &call);
        if (!test::WaitFor([&] { return sa.active > i; }, 5000))
            return 1;
        sa.conf->Leave();
        if (!test::WaitFor([&] { return sa.idle > i && sb.idle > i; }, 5000))
            return 1;
        test::WaitFor([] { return false; }, 20);
        if (i == 0) {
            first = RssKb();
            firstHeap = static_cast<long>(mallinfo2().uordblks / 1024);
        }
    }
    printf("bare engines: RSS growth over %d calls %ld kB; threads %ld, mappings RssAnon %ld kB, RssFile %ld "
           "kB\n",
           calls, RssKb() - first, StatusValue("Threads:"), StatusValue("RssAnon:"), StatusValue("RssFile:"));
    {
        // As in the full run: the calls' SIP transactions close within 32 s.
        QEventLoop loop;
        QTimer::singleShot(35000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    printf("bare engines after a 35 s rest: RSS growth %ld kB\n", RssKb() - first);
    const struct mallinfo2 mi = mallinfo2();
    printf(
        "heap: in use %zu kB, arena %zu kB, mmapped %zu kB, free %zu kB (heap in use after call 1: %ld kB)\n",
        mi.uordblks / 1024, mi.arena / 1024, mi.hblkhd / 1024, mi.fordblks / 1024, firstHeap);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setvbuf(stdout, nullptr, _IONBF, 0);
    const int calls = argc > 1 ? std::max(2, atoi(argv[1])) : 100;
    const int idleSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
        qputenv("PULSE_SERVER", "unix:/nonexistent");
    if (qEnvironmentVariableIsSet("BENCH_RAW"))
        return RawEngines(calls);
    test::TestHome home;
    test::ServiceFixture service;
    if (!service.Start())
        return 1;
    test::WriteFile(home.path() + "/quiet.wav", SilentWav(5));

    test::WriteTestAccount("dana", service.service->WebBaseUrl());

    // BENCH_SCRIPTED=1: the same client with a scripted engine, for the idle
    // figure without the SIP engine.
    CScriptedEngine::Script script;
    QByteArrayList scriptLog;
    Phone* phone = nullptr;
    CMainWnd main([&](CMainWnd&) {
        auto p = std::make_unique<Phone>();
        phone = p.get();
        return p;
    });
    LinphoneSettings s;
    s.folder = home.path() + "/callengine";
    s.bindAddress = "127.0.0.1";
    s.sipPort = 0;
    s.useFiles = true;
    s.playFile = home.path() + "/quiet.wav";
    s.recordFile = home.path() + "/heard.wav";
    if (qEnvironmentVariableIsSet("BENCH_SCRIPTED"))
        main.SetCallEngineFactory([&] { return std::make_unique<CScriptedEngine>(&script, &scriptLog); });
    else
        main.SetCallEngineFactory([s] { return std::make_unique<CLinphoneEngine>(s); });
    if (main.InitializeConfManager() != 1 || !test::WaitFor([&] { return main.State() == Ready; }, 10000)) {
        fprintf(stderr, "the client did not get ready\n");
        return 1;
    }
    test::WaitFor([] { return false; }, 1000); // the log-in's own exchanges settle

    // 1. Idle.
    const double cpu0 = CpuSeconds();
    const long wake0 = Wakeups();
    QElapsedTimer idle;
    idle.start();
    {
        QEventLoop loop;
        QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double idleCpu = (CpuSeconds() - cpu0) / (idle.elapsed() / 1000.0) * 100;
    const double idleWake = (Wakeups() - wake0) / (idle.elapsed() / 1000.0);
    auto* engine = dynamic_cast<CLinphoneEngine*>(main.ConfManager().Engine());
    printf("idle, Ready, engine up: %.3f %% of a core, %.0f context switches/s (iterate every %d ms)\n",
           idleCpu, idleWake, engine ? engine->IterateInterval() : 0);

    // 2 and 3. Calls through the gateway.
    GatewayConfig g;
    g.folder = home.path() + "/gateway";
    g.promptFile = home.path() + "/quiet.wav";
    g.recordFile = home.path() + "/gateway-heard.wav";
    CGateway gateway(service.service.get(), g);
    QString error;
    if (!gateway.Start(&error)) {
        fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // SIP transactions linger up to 32 s after a call by design and hold the
    // call's memory until then; the growth is measured once they are gone,
    // after the first call and after the last.
    const int restSeconds = argc > 3 ? std::max(0, atoi(argv[3])) : 35;
    auto rest = [](int seconds) {
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
    };
    QList<double> setup;
    long rssFirst = 0;
    long rssFirstSettled = 0;
    long rssLast = 0;
    for (int i = 0; i < calls; ++i) {
        const int before = phone->callEst;
        QElapsedTimer t;
        t.start();
        CMessageWindow::PostText(main.Handle(), WM_MAKE_CALL, "2125550100");
        if (!test::WaitFor([&] { return phone->callEst > before; }, 5000)) {
            fprintf(stderr, "call %d was not established\n", i + 1);
            return 1;
        }
        setup << t.nsecsElapsed() / 1e6;
        CMessageWindow::PostMessage(main.Handle(), HANGUP_EVENT, 0, static_cast<LPARAM>(HangUpCause::User));
        if (!test::WaitFor(
                [&] { return main.ConfManager().m_state == CConfManager::NO_CALL && !gateway.CallUp(); },
                5000)) {
            fprintf(stderr, "call %d did not end\n", i + 1);
            return 1;
        }
        test::WaitFor([] { return false; }, 20);
        if (i == 0) {
            rssFirst = RssKb();
            rest(restSeconds);
            rssFirstSettled = RssKb();
        }
        rssLast = RssKb();
    }
    std::sort(setup.begin(), setup.end());
    auto pct = [&](double p) {
        return setup[std::min<qsizetype>(setup.size() - 1, qsizetype(p * setup.size()))];
    };
    printf("call set-up, MAKECALL to CALLEST_EVENT over %d calls: p50 %.1f ms, p99 %.1f ms\n", calls,
           pct(0.5), pct(0.99));
    printf("memory right after the calls: RSS after call 1 %ld kB, after call %d %ld kB (%ld kB, SIP "
           "transactions still open)\n",
           rssFirst, calls, rssLast, rssLast - rssFirst);
    rest(restSeconds);
    const long rssLastSettled = RssKb();
    printf("memory once the transactions closed (%d s rest): after call 1 %ld kB, after call %d %ld kB, "
           "growth %ld kB (goal < 2048 kB)\n",
           restSeconds, rssFirstSettled, calls, rssLastSettled, rssLastSettled - rssFirstSettled);
    return 0;
}
