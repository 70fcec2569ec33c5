// The simulated coprocessor's point transform (op 26) as the V60 drives it:
// the call word and three arguments written as port halves, three results
// read back.

#include <benchmark/benchmark.h>

#include <bit>
#include <vector>

#include "core/cxu/cxu_calls.h"
#include "core/cxu/cxu_sim.h"

namespace {
namespace bench_cxu_sim {

void write_word(cxu_sim& sim, u32& latch, u32 word) {
    sim.fifo_write(latch, false, trunc16(word), 0x1000);
    sim.fifo_write(latch, true, trunc16(word >> 16), 0x1000);
}

u32 read_word(cxu_sim& sim, u32& last) {
    const u16 low = sim.fifo_read(last, false);
    return u32{sim.fifo_read(last, true)} << 16 | low;
}

void cxu_transform_point(benchmark::State& state) {
    const std::vector<u8> tables;
    cxu_sim sim;
    sim.attach(tables);
    sim.power_on();
    sim.reset();
    u32 latch = 0, last = 0;
    // a rotated, scaled and translated matrix
    for (u32 w : {cxu_call_word(21), 0x1234u, cxu_call_word(18), std::bit_cast<u32>(1.5f),
                  std::bit_cast<u32>(-2.0f), std::bit_cast<u32>(7.25f)})
        write_word(sim, latch, w);
    f32 x = 0.25f;
    for (auto _ : state) {
        write_word(sim, latch, cxu_call_word(26));
        write_word(sim, latch, std::bit_cast<u32>(x));
        write_word(sim, latch, std::bit_cast<u32>(-3.5f));
        write_word(sim, latch, std::bit_cast<u32>(10.0f));
        u32 r = read_word(sim, last);
        r ^= read_word(sim, last);
        r ^= read_word(sim, last);
        benchmark::DoNotOptimize(r);
        x += 0.125f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(cxu_transform_point);

} // namespace bench_cxu_sim
} // namespace
