// Look building on the looks tests' synthetic ROM set (a 32 MiB image): the
// named looks' 32768 builds, the pause a player sees the first time a named
// look is needed, and one build of a look.

#include <benchmark/benchmark.h>

#include "core/looks/build_look.h"
#include "core/looks/cast.h"
#include "core/looks/look_choice.h"
#include "core/looks/looks_random.h"
#include "core/looks/looks_fixture.h"

namespace {
namespace bench_looks {

void looks_named_list(benchmark::State& s) {
    looks_fixture::harness h(looks_fixture::build());
    kestrel_looks::context c = h.ctx();
    kestrel_looks::cast(c);
    for (auto _ : s) {
        h.state.named_looks.clear();
        h.state.named_looks_built = false;
        benchmark::DoNotOptimize(kestrel_looks::look_list(c).size());
    }
}

void looks_build_one(benchmark::State& s) {
    looks_fixture::harness h(looks_fixture::build());
    h.state.looks_mix = true;
    kestrel_looks::context c = h.ctx();
    u32 seed = 1;
    for (auto _ : s) {
        kestrel_looks::set_looks_seed(h.state, seed++);
        kestrel_looks::build_look(c, kestrel_looks::orvek_second);
    }
}

BENCHMARK(looks_named_list)->Unit(benchmark::kMillisecond);
BENCHMARK(looks_build_one)->Unit(benchmark::kMicrosecond);

} // namespace bench_looks
} // namespace
