// Download throughput of the HTTP client against curl: a 5 MB file from
// nginx on loopback, fetched several times by each in the same run. Prints
// both rates and their ratio (goal: at least 0.8 of curl).
#include "protocol/HttpClient.h"

#include "platform/UserMessages.h"
#include "protocol/NetFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

using namespace zelto;
using namespace zelto::test;

namespace {

constexpr int kRounds = 15;
const int kSize = qEnvironmentVariableIntValue("BENCH_SIZE") > 0 ? qEnvironmentVariableIntValue("BENCH_SIZE")
                                                                 : 5 * 1024 * 1024;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (NginxServer::Executable().isEmpty() || QStandardPaths::findExecutable("curl").isEmpty()) {
        std::fprintf(stderr, "needs nginx (nginx-light) and curl\n");
        return 2;
    }
    NginxServer nginx;
    if (!nginx.Start(false)) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    QByteArray data(kSize, Qt::Uninitialized);
    for (int i = 0; i < kSize; ++i)
        data[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
    nginx.WriteFile("large.bin", data);
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(nginx.Port()) + "/large.bin";

    HttpClient client;
    MessageSink sink;
    CUrl u(url);
    std::vector<double> ours, curls;
    for (int round = 0; round < kRounds; ++round) {
        // Ours: from Start to the completion message, the body in memory.
        auto request = std::make_shared<HttpRequest>();
        request->url = &u;
        request->window = sink.Handle();
        const int before = sink.Count(WM_HTTP_COMPLETE);
        QElapsedTimer t;
        t.start();
        client.Start(request);
        // Sleep until the message comes (a busy loop would take a core
        // from the worker and the server).
        while (sink.Count(WM_HTTP_COMPLETE) == before && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = t.nsecsElapsed() / 1e9;
        if (request->body.size() != kSize) {
            std::fprintf(stderr, "short body: %lld\n", static_cast<long long>(request->body.size()));
            return 1;
        }
        ours.push_back(kSize / seconds / 1e6);

        // curl: its own transfer time (process start not counted).
        QProcess curl;
        curl.start("curl", {"-s", "-o", "/dev/null", "-w", "%{time_total}", QString::fromLatin1(url)});
        curl.waitForFinished(30000);
        const double curlSeconds = curl.readAllStandardOutput().trimmed().toDouble();
        if (curlSeconds <= 0) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        curls.push_back(kSize / curlSeconds / 1e6);
    }
    const double a = median(ours), b = median(curls);
    std::printf("5 MB from nginx on loopback, median of %d rounds\n", kRounds);
    std::printf("  HttpClient: %8.1f MB/s\n  curl:       %8.1f MB/s\n  ratio:      %8.2f (goal >= 0.80)\n", a,
                b, a / b);
    return 0;
}
