// The MB86233 core on a repeated multiply-accumulate over a 256-word ring.
#include <benchmark/benchmark.h>

#include "core/cxu/mb86233_asm.h"
#include "core/cxu/mb86233_programs.h"
#include "core/cxu/mb86233_test_bus.h"

namespace {
namespace bench_mb86233 {

// Counts fetches, which is one per instruction executed (repeats included).
struct counting_bus : mb86233_test_bus {
    u64 fetches = 0;
    u32 program_read(u32 a) override {
        ++fetches;
        return mb86233_test_bus::program_read(a);
    }
};

void mb86233_mac_loop(benchmark::State& state) {
    counting_bus bus;
    mb86233_cpu cpu(&bus);
    bus.cpu = &cpu;
    bus.load(mb86233_programs::mac_forever());
    // Alternating signs keep the sum small and away from denormals.
    for (u32 i = 0; i < 256; ++i) {
        bus.data[i] = fbits(1.0f + static_cast<f32>(i) / 256.0f);
        bus.data[0x200 + i] = fbits((i & 1) ? -0.5f : 0.5f);
    }
    for (auto _ : state) {
        cpu.stalled = false;
        cpu.budget = 100000; // the board's slice
        cpu.execute();
        benchmark::DoNotOptimize(cpu.dst);
    }
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(bus.fetches), benchmark::Counter::kIsRate);
}
BENCHMARK(mb86233_mac_loop);

} // namespace bench_mb86233
} // namespace
