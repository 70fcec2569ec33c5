// The run time's own costs: a stack switch there and back, and a dispatch
// that finds no native code and interprets a short function.

#include <benchmark/benchmark.h>

#include "core/rec/runtime.h"
#include "core/v60/test_bus.h"
#include "core/v60/v60_asm.h"
#include "core/v60/v60_cpu.h"

namespace {
namespace bench_runtime {
using namespace v60asm;

constexpr u32 code = 0x200000;

/// rec::run with nothing to spend: into the coroutine's yield point and straight back.
void BM_rec_yield_round_trip(benchmark::State& state) {
    test_bus bus;
    v60_cpu cpu(bus);
    program p(code);
    p.b16(op::br16, code);
    bus.load(code, p.bytes);
    cpu.m_reg[v60_pc] = code;
    rec::install_table(nullptr, 0);
    rec::attach(cpu);
    for (auto _ : state) rec::run(0);
    rec::detach(cpu);
}
BENCHMARK(BM_rec_yield_round_trip);

/// A function of two instructions (PUSH #f; RSR) interpreted by dispatch:
/// its return at depth 0 ends the dispatch and the coroutine dispatches it
/// again. One item is one dispatch.
void BM_rec_dispatch_interpreted(benchmark::State& state) {
    constexpr int dispatches_per_run = 100;
    test_bus bus;
    v60_cpu cpu(bus);
    program p(code);
    p.f3(op::push, imm32(code)).op(op::rsr);
    bus.load(code, p.bytes);
    cpu.m_reg[v60_pc] = code;
    cpu.m_reg[v60_sp] = 0x80000;
    rec::install_table(nullptr, 0);
    rec::attach(cpu);
    for (auto _ : state) rec::run(16 * dispatches_per_run);
    benchmark::DoNotOptimize(cpu.m_reg[v60_pc]);
    state.SetItemsProcessed(state.iterations() * dispatches_per_run);
    rec::detach(cpu);
}
BENCHMARK(BM_rec_dispatch_interpreted);

} // namespace bench_runtime
} // namespace
