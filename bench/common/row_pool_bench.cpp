// The pool's own cost: one run of 16 empty rows (publish, wake, chunks, drain),
// beside the same range called inline.

#include <benchmark/benchmark.h>

#include "core/common/row_pool.h"

namespace {
namespace bench_row_pool {

void row_pool_run_16_empty(benchmark::State& state) {
    row_pool& pool = row_pool::instance();
    s32 sink = 0;
    for (auto _ : state) {
        pool.run(
            16, [&sink](s32 from, s32 to) { benchmark::DoNotOptimize(sink += to - from); }, 1, false);
    }
    state.counters["workers"] = pool.worker_count();
}

void row_pool_inline_16_empty(benchmark::State& state) {
    row_pool pool(0);
    s32 sink = 0;
    for (auto _ : state) {
        pool.run(
            16, [&sink](s32 from, s32 to) { benchmark::DoNotOptimize(sink += to - from); }, 1, false);
    }
}

BENCHMARK(row_pool_run_16_empty)->Unit(benchmark::kMicrosecond);
BENCHMARK(row_pool_inline_16_empty)->Unit(benchmark::kMicrosecond);

} // namespace bench_row_pool
} // namespace
