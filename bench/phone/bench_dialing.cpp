// Ringing and dialing through the whole program, inside the desktop rig
// (tools/with-desktop.sh), against the reference service and its gateway on
// loopback, with the real phone window, sound player and call engine:
//   1. the service's INCOMING sent to the ring's first bytes accepted by the
//      sound server, p50/p99; beside it, the same player starting the ring
//      directly (the sound path alone), and their ratio;
//   2. CALL pressed (Enter after a typed number) to the gateway's INVITE
//      received, p50/p99; beside it, MAKECALL posted to the controller
//      directly (without the window), and their ratio.
// Usage: bench_dialing [ROUNDS]   (default 30)

#include "BenchTiming.h"
#include "RigCalls.h"
#include "TestHome.h"
#include "messages/PulseConnection.h"
#include "messages/WavePlayer.h"
#include "phone/DialingPart.h"
#include "phone/GuiWnd.h"
#include "phone/PhoneFakes.h"
#include "phone/RingingPart.h"
#include "platform/Registry.h"
#include "platform/UserMessages.h"
#include "session/MainWnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace zelto;
using namespace zelto::bench;

namespace {

// The condition never holds, so the wait always runs its full time. It goes through WaitUntil like
// the timed waits, not through a plain sleep.
void Pause(int ms)
{
    WaitUntil([] { return false; }, ms);
}

// Prints the measured path on one line and its reference below it. The goal is only shown beside
// the figures, not checked; goalText names the percentile it applies to. The ratio compares the
// two medians, so 12 ms against 8 ms prints 1.50x, and it prints 0 when the reference median is
// not positive. A round that timed out adds no sample, so n can be below the number of rounds.
void Report(const char* what, const std::vector<double>& ms, const std::vector<double>& reference,
            const char* referenceName, double goal, const char* goalText)
{
    const double p50 = Percentile(ms, 0.5), ref = Percentile(reference, 0.5);
    std::printf("%-40s n=%3zu  p50 %7.2f ms  p99 %7.2f ms  (goal %s < %.0f ms)\n", what, ms.size(), p50,
                Percentile(ms, 0.99), goalText, goal);
    std::printf("  %-38s n=%3zu  p50 %7.2f ms  p99 %7.2f ms  ratio of p50 %.2fx\n", referenceName,
                reference.size(), ref, Percentile(reference, 0.99), ref > 0 ? p50 / ref : 0);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // At least 5 rounds: an argument of 3, or one that is not a number (atoi gives 0), runs 5.
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    test::LoadSkin();
    test::TestHome home;

    test::ServiceFixture service;
    service.config.userResponseTimeoutSec = 30;
    if (!service.StartWithAccount()) {
        std::printf("the service did not start\n");
        return 1;
    }
    test::RigGateway farEnd(home.path());
    farEnd.CallClientOnLoopback();
    CRegKey gui;
    gui.Create(RegRoot::LocalMachine, QStringLiteral("Software\\Zelto\\2125550147101\\Gui"));
    gui.SetNumberText(QStringLiteral("CallBeep"), 1);
    QString error;
    if (!farEnd.Start(service.service.get(), &error)) {
        std::printf("%s\n", qPrintable(error));
        return 1;
    }
    CGateway& gateway = *farEnd.gateway;

    auto connection = CPulseConnection::Shared();
    if (!WaitUntil([&] { return connection->IsReady() && connection->Sink().known; }, 5000)) {
        std::printf("no sound server: run inside tools/with-desktop.sh\n");
        return 1;
    }
    // Borrowed pointers, filled in by the factory below while ownership moves on into the services
    // and the main window. The waits after it use phone at once, so the factory must have run by
    // then.
    CWavePlayer* player = nullptr;
    CGuiWnd* phone = nullptr;
    auto main = std::make_unique<CMainWnd>([&](CMainWnd& c) -> std::unique_ptr<CMessageWindow> {
        CGuiWnd::Services services;
        auto sound = std::make_unique<CWavePlayer>(connection);
        // Taken before the move, which leaves sound empty.
        player = sound.get();
        services.sound = std::move(sound);
        services.initConference = [&c] { return c.InitializeConfManager(); };
        auto w = std::make_unique<CGuiWnd>(std::move(services));
        phone = w.get();
        w->Init(c);
        w->ShowStartupCheck();
        return w;
    });
    // Ready alone is not enough: the window's list must also hold as many messages as the store,
    // so that loading them does not run into the timed rounds.
    if (!WaitUntil([&] { return phone->GetSessionState() == Ready; }, 15000) ||
        !WaitUntil([&] { return main->MessageStore().Count() == phone->Messages().size(); }, 10000)) {
        std::printf("the phone did not log in\n");
        return 1;
    }
    Pause(1000);
    CDialingPart& dialing = phone->DialingPart();
    CRingingPart& ringing = phone->RingingPart();

    // 1. The ring.
    std::vector<double> ring, directRing;
    for (int i = 0; i < rounds; ++i) {
        // The stamp is read before the service is told to ring; any other value later means that a
        // new write took place.
        const qint64 before = player->LastSoundWriteNs();
        const qint64 t0 = NowNs();
        service.Ctl({QStringLiteral("incoming"), QStringLiteral("6175550123")});
        // The end is the player's own stamp, not the moment the wait returns, so the delay in
        // noticing it is not counted. With t0 at 5,000,000 ns and a write at 12,500,000 ns the
        // sample is 7.5 ms.
        if (WaitUntil([&] { return player->LastSoundWriteNs() != before; }, 3000))
            ring.push_back(double(player->LastSoundWriteNs() - t0) / 1e6);
        // The first sound may come before the window shows the call, so the mode is awaited before
        // the call is taken off the ringing display.
        WaitUntil([&] { return phone->GetMode() == CGuiWnd::Ringing; }, 3000);
        ringing.OnTakeMessage();
        Pause(150);

        const qint64 before2 = player->LastSoundWriteNs();
        const qint64 t1 = NowNs();
        player->Ring(QByteArray());
        if (WaitUntil([&] { return player->LastSoundWriteNs() != before2; }, 3000))
            directRing.push_back(double(player->LastSoundWriteNs() - t1) / 1e6);
        player->StopSounds();
        Pause(150);
    }
    Report("INCOMING sent -> ring's first bytes", ring, directRing, "the player's Ring alone", 100, "p99");

    // 2. CALL pressed to the INVITE at the gateway.
    Pause(5500); // the last notice returns to the idle display
    std::vector<double> call, direct;
    // The INVITE is seen before the call is up, so this first waits for the call, then hangs up,
    // then waits until both the gateway and the controller are free. A wait that runs out is
    // ignored and the next round starts anyway.
    auto hangUp = [&] {
        WaitUntil([&] { return gateway.CallUp(); }, 3000);
        dialing.OnHangUp();
        WaitUntil([&] { return !gateway.CallUp() && main->ConfManager().m_state == CConfManager::NO_CALL; },
                  3000);
        Pause(100);
    };
    for (int i = 0; i < rounds; ++i) {
        // The digits are typed before the clock starts; only Enter is timed.
        for (char c : QByteArray("2125550100"))
            dialing.OnKeyDown(0, QString(QChar(c)));
        const qsizetype before = gateway.Calls().size();
        const qint64 t0 = NowNs();
        dialing.OnKeyDown(Qt::Key_Return, QStringLiteral("\r"));
        // Unlike the ring, the end is read after the wait returns, so the sample includes the time
        // taken to notice the new call. The direct path below is timed the same way, which keeps
        // the two comparable.
        if (WaitUntil([&] { return gateway.Calls().size() != before; }, 3000))
            call.push_back(double(NowNs() - t0) / 1e6);
        hangUp();

        const qsizetype before2 = gateway.Calls().size();
        const qint64 t1 = NowNs();
        CMessageWindow::PostText(main->Handle(), WM_MAKE_CALL, "12125550100");
        if (WaitUntil([&] { return gateway.Calls().size() != before2; }, 3000))
            direct.push_back(double(NowNs() - t1) / 1e6);
        WaitUntil([&] { return gateway.CallUp(); }, 3000);
        // This call was started past the dialing part, so it is also ended by a message to the
        // controller.
        CMessageWindow::PostMessage(main->Handle(), HANGUP_EVENT, 0, 2);
        WaitUntil([&] { return !gateway.CallUp() && main->ConfManager().m_state == CConfManager::NO_CALL; },
                  3000);
        Pause(100);
    }
    Report("CALL pressed -> INVITE at the gateway", call, direct, "MAKECALL posted to the controller", 60,
           "p50");
    // The window goes while the service, gateway and sound connection still exist; player, phone,
    // dialing and ringing must not be used after this.
    main.reset();
    return 0;
}
