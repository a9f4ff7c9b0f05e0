// Index load and save of the voice-message store against the same bytes
// read and written with a plain buffered file copy. Prints the times, then
// the ratios of the store to its baselines.

#include "messages/MManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

using namespace zelto;

namespace {

// Ids run from 1 to this number, and BM_IndexLoad takes it as the exact count a good load returns.
constexpr int kMessages = 10000;
// A relative path, so it lands in the temporary folder only once main() has changed the current
// folder.
const char kPlain[] = "msg/plain.bin";

// Only the file name, read flag and id vary with the id: 7 gives "bench7.wav", marked read, while
// even ids stay unread.
VoiceMessage sampleMessage(int id)
{
    VoiceMessage m;
    m.date = "12/3/2026";
    m.time = "14:05:09";
    m.fileName = "bench" + QByteArray::number(id) + ".wav";
    m.callerId = "15551234567";
    m.read = id % 2;
    m.length = "75";
    m.messageId = id;
    return m;
}

void fillStore(MManager& store)
{
    // Without this, messages already loaded from an index on disk would add to the count.
    store.Clear();
    for (int id = 1; id <= kMessages; ++id)
        store.Add(sampleMessage(id));
}

// The bytes of the benchmark's index, as a save writes them.
QByteArray indexBytes()
{
    MManager store;
    fillStore(store);
    return MManager::EncodeIndex(store.Messages(), QDate(2026, 12, 3));
}

// Returns true only if every step succeeded. Each later call stands left of the && so that it
// still runs after an earlier failure; the file is thus closed in any case.
bool plainWrite(const QByteArray& bytes, bool sync)
{
    FILE* f = std::fopen(kPlain, "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size());
    ok = std::fflush(f) == 0 && ok;
    // fsync only covers what the kernel already holds, so the stdio buffer has to be flushed
    // first.
    if (sync)
        ok = fsync(fileno(f)) == 0 && ok;
    return std::fclose(f) == 0 && ok;
}

void BM_IndexSave(benchmark::State& state)
{
    MManager store;
    QByteArray pending;
    // The library may call this function several times to settle the iteration count, so an index
    // from an earlier call can be found here; fillStore then replaces its messages.
    store.Load("bench", pending);
    fillStore(store);
    for (auto _ : state)
        if (store.Save() != 1)
            state.SkipWithError("save failed");
    state.SetBytesProcessed(state.iterations() * (MManager::kHeaderSize + kMessages * MManager::kEntrySize));
}

void BM_IndexEncode(benchmark::State& state)
{
    MManager store;
    fillStore(store);
    const QDate day(2026, 12, 3);
    // Keeps the compiler from dropping the encoding, whose result nobody uses.
    for (auto _ : state)
        benchmark::DoNotOptimize(MManager::EncodeIndex(store.Messages(), day));
}

void BM_PlainWrite(benchmark::State& state)
{
    // Built before the loop, so only the file write is timed.
    const QByteArray bytes = indexBytes();
    for (auto _ : state)
        if (!plainWrite(bytes, false))
            state.SkipWithError("write failed");
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_PlainWriteSync(benchmark::State& state)
{
    const QByteArray bytes = indexBytes();
    for (auto _ : state)
        if (!plainWrite(bytes, true))
            state.SkipWithError("write failed");
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_IndexLoad(benchmark::State& state)
{
    {
        // Writes its own index, so the benchmark also works when a filter leaves BM_IndexSave out.
        // The scope ends the writer before the loading store is made.
        MManager writer;
        QByteArray pending;
        writer.Load("bench", pending);
        fillStore(writer);
        writer.Save();
    }
    MManager store;
    for (auto _ : state) {
        // Runs inside the timed loop, so emptying the previous pass's messages counts towards the
        // load time.
        store.Clear();
        QByteArray pending;
        if (store.Load("bench", pending) != kMessages)
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(state.iterations() * (MManager::kHeaderSize + kMessages * MManager::kEntrySize));
}

void BM_PlainRead(benchmark::State& state)
{
    const QByteArray bytes = indexBytes();
    if (!plainWrite(bytes, false)) {
        state.SkipWithError("write failed");
        return;
    }
    const qsizetype size = bytes.size();
    // Allocated once, so each pass measures just open, read and close.
    QByteArray buffer(size, '\0');
    for (auto _ : state) {
        FILE* f = std::fopen(kPlain, "rb");
        if (!f || std::fread(buffer.data(), 1, size_t(size), f) != size_t(size))
            state.SkipWithError("read failed");
        if (f)
            std::fclose(f);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// Wall-clock time is used because waiting for the disk takes hardly any CPU time. The function
// names here are the keys main() looks up for the ratios.
BENCHMARK(BM_IndexSave)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_IndexEncode)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainWriteSync)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_IndexLoad)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Aggregate rows are skipped, and with repetitions the last run wins. The accumulated time
        // covers all iterations: 0.5 s over 1000 gives 0.0005 s. The key is the bare function
        // name, without the suffix UseRealTime adds.
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0 && run.run_type == Run::RT_Iteration)
                m_seconds[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
    }

    void PrintRatio(const char* what, const char* store, const char* baseline) const
    {
        const auto a = m_seconds.find(store);
        const auto b = m_seconds.find(baseline);
        // A benchmark that was filtered out or failed has no entry, so its ratio is left out; a
        // zero baseline is never divided by.
        if (a == m_seconds.end() || b == m_seconds.end() || b->second <= 0)
            return;
        std::printf("%-44s %8.2f  (%.0f us / %.0f us)\n", what, a->second / b->second, a->second * 1e6,
                    b->second * 1e6);
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char** argv)
{
    // Removes the flags it knows from argv, so whatever remains is unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The store works in "msg/" under the current folder.
    QTemporaryDir dir;
    // The order matters: mkpath creates "msg" relative to the folder just made current.
    if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !QDir().mkpath(QStringLiteral("msg")))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios for an index of %d messages (store / plain buffered file copy):\n", kMessages);
    reporter.PrintRatio("save / plain write", "BM_IndexSave", "BM_PlainWrite");
    reporter.PrintRatio("save / plain write + fsync", "BM_IndexSave", "BM_PlainWriteSync");
    reporter.PrintRatio("load / plain read", "BM_IndexLoad", "BM_PlainRead");
    benchmark::Shutdown();
    return 0;
}
