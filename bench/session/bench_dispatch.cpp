// Event dispatch latency: from the service's send of an event on the
// notification link to the controller's message arriving at the phone window,
// p50 and p99 over many events, against the loopback round trip of a plain
// socket pair measured in the same run.
//
// Usage: bench_dispatch [EVENTS]   (default 10000)

#include "TestHome.h"
#include "platform/Registry.h"
#include "platform/UserMessages.h"
#include "service/ServiceFixture.h"
#include "session/MainWnd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zelto;

namespace {

class PhoneProbe : public CMessageWindow {
public:
    qint64 arrivedNs = -1;
    QElapsedTimer* clock = nullptr;

protected:
    LRESULT DefaultHandler(const zelto::WindowMessage& m) override
    {
        if (m.id == WM_INCOMING_CALL)
            arrivedNs = clock->nsecsElapsed();
        return 0;
    }
};

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * (v.size() - 1))];
}

// One byte there and back between two sockets of this process, on this
// event loop, as often as the events.
std::vector<double> loopbackRoundTrips(int count)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    test::WaitFor([&] { return server.hasPendingConnections(); });
    QTcpSocket* peer = server.nextPendingConnection();
    test::WaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; });
    QObject::connect(peer, &QTcpSocket::readyRead, [peer] { peer->write(peer->readAll()); });
    std::vector<double> rtt;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        const qint64 start = clock.nsecsElapsed();
        client.write("x", 1);
        while (client.bytesAvailable() == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        client.readAll();
        rtt.push_back((clock.nsecsElapsed() - start) / 1000.0);
    }
    return rtt;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int events = argc > 1 ? std::max(10, atoi(argv[1])) : 10000;
    CUtility::SetTraceEnabled(false);

    test::TestHome home;
    test::ServiceFixture service;
    if (!service.Start())
        return 1;
    test::WriteTestAccount("bench", service.service->WebBaseUrl());
    QElapsedTimer clock;
    clock.start();
    PhoneProbe* phone = nullptr;
    CMainWnd controller([&](CMainWnd&) {
        auto p = std::make_unique<PhoneProbe>();
        p->clock = &clock;
        phone = p.get();
        return p;
    });
    // The service boots the client; the events then come from a plain
    // socket of ours, so that the service's pacing of its sends (it keeps
    // texts apart for clients that cannot split them) is not measured.
    if (!test::WaitFor([&] { return !controller.GetServerInfo().SknAddr.isEmpty(); }, 15000))
        return 1;
    QTcpServer peerServer;
    peerServer.listen(QHostAddress::LocalHost, 0);
    QTcpSocket* peer = nullptr;
    QObject::connect(&peerServer, &QTcpServer::newConnection, [&] {
        peer = peerServer.nextPendingConnection();
        peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(peer, &QTcpSocket::readyRead, [&] {
            if (peer->readAll().contains("CMD=LOGIN"))
                peer->write("+DIDEXTID=1001;");
        });
    });
    test::WaitFor([&] { return controller.State() != NoInternet; }, 15000);
    controller.Link().Disconnect();
    controller.GetServerInfo().SknAddr = "127.0.0.1";
    controller.GetServerInfo().SknPort = peerServer.serverPort();
    CMessageWindow::PostMessage(controller.Handle(), WM_STATE_TRANSITION, 0,
                                static_cast<LPARAM>(SessionStep::Connect));
    if (!test::WaitFor([&] { return controller.State() == Ready && peer; }, 15000)) {
        std::fprintf(stderr, "bench_dispatch: the client did not log in\n");
        return 1;
    }
    test::WaitFor([] { return false; }, 300);

    std::vector<double> latency;
    latency.reserve(static_cast<size_t>(events));
    for (int i = 0; i < events; ++i) {
        phone->arrivedNs = -1;
        const QByteArray text =
            "EVENT=INCOMING;SRCIP=127.0.0.1;CONFHD=1;CALLHD=2;CALLERID=" + QByteArray::number(i) +
            ";DNIS=1;FRM=" + QByteArray::number(i) + ";";
        const qint64 sent = clock.nsecsElapsed();
        peer->write(text);
        peer->flush();
        while (phone->arrivedNs < 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        latency.push_back((phone->arrivedNs - sent) / 1000.0);
    }
    const std::vector<double> rtt = loopbackRoundTrips(events);
    const double p50 = percentile(latency, 0.5), p99 = percentile(latency, 0.99);
    const double r50 = percentile(rtt, 0.5), r99 = percentile(rtt, 0.99);
    std::printf("events: %d\n", events);
    std::printf("dispatch latency: p50 %.1f us, p99 %.1f us\n", p50, p99);
    std::printf("loopback round trip: p50 %.1f us, p99 %.1f us\n", r50, r99);
    std::printf("ratio to round trip: p50 %.2f, p99 %.2f\n", p50 / r50, p99 / r99);
    return 0;
}
