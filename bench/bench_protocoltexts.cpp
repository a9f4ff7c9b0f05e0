// Cost of reading a value by key and of building a command text: time per
// call, and heap allocations per call (the result itself is the only one
// expected).
#include "base/Utility.h"
#include "protocol/CommandText.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>

using namespace zelto;

namespace {

// Heap allocations, counted by the malloc wrapper at the end of the file
// (Qt's containers and operator new both end in malloc).
std::atomic<long long> g_mallocs{0};

const QByteArray kIncoming = "EVENT=INCOMING;SRCIP=10.1.2.3;CONFHD=77;CALLHD=88;CALLERID=18005551212;"
                             "DNIS=12345;FRM=4711;";

void BM_GetKeyValue(benchmark::State& state)
{
    const QByteArray key = "CALLERID=";
    const long long before = g_mallocs.load();
    for (auto _ : state) {
        QByteArray v = CUtility::GetKeyValue(kIncoming, key, ';');
        benchmark::DoNotOptimize(v);
    }
    state.counters["allocs/call"] =
        benchmark::Counter(double(g_mallocs.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_GetKeyValue);

void BM_GetKeyValueAbsent(benchmark::State& state)
{
    const QByteArray key = "NOSUCHKEY=";
    const long long before = g_mallocs.load();
    for (auto _ : state) {
        QByteArray v = CUtility::GetKeyValue(kIncoming, key, ';');
        benchmark::DoNotOptimize(v);
    }
    state.counters["allocs/call"] =
        benchmark::Counter(double(g_mallocs.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_GetKeyValueAbsent);

void BM_LoginCommand(benchmark::State& state)
{
    const QByteArray did = "5551234", ext = "12", pwd = "987654", ver = "0.8.0.197";
    const long long before = g_mallocs.load();
    for (auto _ : state) {
        QByteArray c = LoginCommand(did, ext, pwd, ver);
        benchmark::DoNotOptimize(c);
    }
    state.counters["allocs/call"] =
        benchmark::Counter(double(g_mallocs.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_LoginCommand);

void BM_EndCallCommand(benchmark::State& state)
{
    const QByteArray frm = "4711", callHd = "88", confHd = "77";
    const long long before = g_mallocs.load();
    for (auto _ : state) {
        QByteArray c = EndCallCommand(frm, callHd, confHd);
        benchmark::DoNotOptimize(c);
    }
    state.counters["allocs/call"] =
        benchmark::Counter(double(g_mallocs.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_EndCallCommand);

} // namespace

// Qt's containers allocate with malloc; count those calls by wrapping it.
extern "C" void* __libc_malloc(size_t);
extern "C" void* malloc(size_t size)
{
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

BENCHMARK_MAIN();
