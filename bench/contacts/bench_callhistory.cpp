// The call history with 1,000 calls: what recording a call's end costs.
// Prints the atomic write of the whole file (p50/p99) against a plain write
// of the same bytes in the same run, and the time End() takes on the
// calling (GUI) thread, where only the bytes are built and handed to the
// writer thread. Goal: no visible delay (under 2 ms on the GUI thread).
//   build/bin/bench_callhistory [rounds]
#include "contacts/CallHistory.h"
#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zelto;

namespace {

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

void Print(const char* what, const std::vector<double>& ms)
{
    std::printf("%-34s p50 %7.3f ms  p99 %7.3f ms\n", what, Percentile(ms, 0.5), Percentile(ms, 0.99));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("msg/ZeltoCallHistory.txt"));

    CCallHistory history;
    history.Load(path);
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = 0; i < CCallHistory::kMaxRecords; ++i) {
        const qint64 id =
            history.Begin(i % 3 ? CallDirection::Outgoing : CallDirection::Incoming,
                          QByteArray::number(2025550000 + i), "Firstname Lastname", start.addSecs(i * 60));
        history.MarkAnswered(id, start.addSecs(i * 60 + 5));
        history.End(id, CallOutcome::Answered, {}, start.addSecs(i * 60 + 65));
    }
    history.Flush();
    const QByteArray bytes = history.Serialize();
    std::printf("%d calls, file %lld bytes, %d rounds\n", CCallHistory::kMaxRecords,
                static_cast<long long>(bytes.size()), rounds);

    // Alternate the two writes so both meet the same disk and load.
    std::vector<double> atomicMs, plainMs, endMs, beginMs;
    const QString plainPath = dir.filePath(QStringLiteral("plain.txt"));
    const QString atomicPath = dir.filePath(QStringLiteral("atomic.txt"));
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        t.start();
        WriteFileAtomically(atomicPath, bytes);
        atomicMs.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        {
            QFile f(plainPath);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(bytes);
        }
        plainMs.push_back(t.nsecsElapsed() / 1e6);
    }

    // A call as the phone records it; each step waits for the writer before
    // the next, so every End meets an idle writer as a real call's does.
    for (int i = 0; i < rounds; ++i) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        t.start();
        const qint64 id = history.Begin(CallDirection::Incoming, "2025559999", {}, now);
        beginMs.push_back(t.nsecsElapsed() / 1e6);
        history.Flush();
        t.start();
        history.End(id, CallOutcome::VoiceMailByCountDown, {}, now.addSecs(30));
        endMs.push_back(t.nsecsElapsed() / 1e6);
        history.Flush();
    }

    Print("atomic write of the file", atomicMs);
    Print("plain write of the same bytes", plainMs);
    std::printf("%-34s p50 %7.1fx    p99 %7.1fx\n", "ratio atomic / plain",
                Percentile(atomicMs, 0.5) / Percentile(plainMs, 0.5),
                Percentile(atomicMs, 0.99) / Percentile(plainMs, 0.99));
    Print("Begin() on the GUI thread", beginMs);
    Print("End() on the GUI thread", endMs);
    return 0;
}
