// Resume to Ready: from logind's PrepareForSleep(false) to the Ready state
// shown at the phone window, p50/p99 over many sleep/wake rounds against the
// local service, beside the first start to Ready of the same controller in
// the same run (the floor: a resume cannot be quicker than a fresh login).
// logind is a stand-in on the rig's bus, so run it inside
// tools/with-desktop.sh.
//
// Usage: bench_resume [ROUNDS]   (default 50)

#include "TestHome.h"
#include "platform/Registry.h"
#include "platform/SleepWatch.h"
#include "platform/UserMessages.h"
#include "service/ServiceFixture.h"
#include "session/FakeLogind.h"
#include "session/MainWnd.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zelto;

namespace {

class PhoneProbe : public CMessageWindow {
public:
    bool ready = false;

protected:
    LRESULT DefaultHandler(const zelto::WindowMessage& m) override
    {
        if (m.id == WM_STATE_TRANSITION && m.lParam == Ready)
            ready = true;
        return 0;
    }
};

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * (v.size() - 1))];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    const QByteArray sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (sessionBus.isEmpty()) {
        std::fprintf(stderr, "bench_resume: needs a session bus (run inside tools/with-desktop.sh)\n");
        return 2;
    }
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", sessionBus);
    test::TestHome home;
    test::ServiceFixture service;
    if (!service.Start() || !test::WriteTestAccount("dana", service.service->WebBaseUrl()))
        return 1;
    test::FakeLogind logind;
    if (!logind.Register())
        return 1;

    PhoneProbe* phone = nullptr;
    QElapsedTimer clock;
    clock.start();
    CMainWnd main([&](CMainWnd&) {
        auto p = std::make_unique<PhoneProbe>();
        phone = p.get();
        return p;
    });
    if (!test::WaitFor([&] { return phone && phone->ready; }, 10000))
        return 1;
    const double startMs = clock.nsecsElapsed() / 1e6;

    CSleepWatch watch;
    main.WatchSleep(&watch);
    if (!watch.Start() || !test::WaitFor([&] { return watch.HoldsLock(); }))
        return 1;
    std::vector<double> resume;
    for (int i = 0; i < rounds; ++i) {
        const int released = logind.released;
        logind.SendPrepareForSleep(true);
        if (!test::WaitFor([&] { return logind.released > released && main.Asleep(); }))
            return 1;
        phone->ready = false;
        clock.restart();
        logind.SendPrepareForSleep(false);
        if (!test::WaitFor([&] { return phone->ready; }, 10000)) {
            std::fprintf(stderr, "bench_resume: round %d never got back to Ready\n", i);
            return 1;
        }
        resume.push_back(clock.nsecsElapsed() / 1e6);
        test::WaitFor([&] { return watch.HoldsLock(); });
    }
    std::printf("resume to Ready over %d rounds: p50 %.1f ms, p99 %.1f ms (goal < 500 ms)\n", rounds,
                percentile(resume, 0.5), percentile(resume, 0.99));
    std::printf("first start to Ready in the same run: %.1f ms; resume p50 = %.2fx of it\n", startMs,
                percentile(resume, 0.5) / startMs);
    return 0;
}
