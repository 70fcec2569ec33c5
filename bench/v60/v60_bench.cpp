// The V60 interpreter on integer code through a RAM bus, run the way the board
// runs it: 424 lines of 656 cycles (82 instructions) per frame.

#include <benchmark/benchmark.h>

#include "core/v60/test_bus.h"
#include "core/v60/v60_asm.h"
#include "core/v60/v60_cpu.h"

namespace {
namespace bench_v60 {
using namespace v60asm;

constexpr int lines_per_frame = 424;
constexpr int cycles_per_line = 656;
constexpr int instructions_per_frame = lines_per_frame * cycles_per_line / 8;
constexpr u32 code = 0x1000;
constexpr u32 data = 0x100000;

constexpr int block_instructions = 10;

/// A mix of integer instructions: register and memory operands,
/// immediates, read-modify-write destinations.
void integer_block(program& p) {
    p.f2(op::mov_w, disp8(1, 4), reg(2))        // load
        .f1(op::add_w, quick(3), 2)              // ADD.W #3, R2 (format I)
        .f2(op::and_w, imm32(0x00FFFFFF), reg(2))
        .f1(op::mov_w, 2, disp8(1, 8))           // store
        .f2(op::cmp_w, reg(2), reg(3))
        .f2(op::sub_h, imm16(1), disp8(1, 12))   // read-modify-write in memory
        .f3(op::inc_w, reg(4))
        .f2(op::movz_bw, ind(1), reg(5))
        .f2(op::xor_w, reg(5), reg(6))
        .f3(op::test_w, reg(6));
}

/// Runs frames of lines until the benchmark has its figure; straight-line code
/// starts again at the top of each frame.
void run_frames(benchmark::State& state, v60_cpu& cpu, bool restart_each_frame) {
    for (auto _ : state) {
        if (restart_each_frame) cpu.m_reg[v60_pc] = code;
        for (int line = 0; line < lines_per_frame; ++line) cpu.run(cycles_per_line);
        if (cpu.m_stopped) {
            state.SkipWithError("the CPU stopped");
            break;
        }
    }
    benchmark::DoNotOptimize(cpu.m_reg[6]);
    state.SetItemsProcessed(state.iterations() * instructions_per_frame);
}

/// Straight-line code, one frame long; PC goes back to the start each frame.
void BM_v60_interpreter_frame(benchmark::State& state) {
    test_bus bus;
    v60_cpu cpu(bus);
    program p(code);
    // Enough straight-line code for a whole frame without running off its end.
    for (int n = 0; n < instructions_per_frame + 16; n += block_instructions) integer_block(p);
    bus.load(code, p.bytes);
    cpu.m_reg[1] = data;
    cpu.m_reg[3] = 0x1234;
    run_frames(state, cpu, true);
}
BENCHMARK(BM_v60_interpreter_frame)->Unit(benchmark::kMicrosecond);

/// The same mix in a loop closed by a conditional branch.
void BM_v60_interpreter_branch_loop(benchmark::State& state) {
    test_bus bus;
    v60_cpu cpu(bus);
    program p(code);
    p.f2(op::mov_w, imm32(1000), reg(7));
    const u32 top = p.here();
    integer_block(p);
    p.f2(op::sub_w, quick(1), reg(7)).b8(op::bne8, top);  // 12 instructions a pass
    p.b8(op::br8, code);
    bus.load(code, p.bytes);
    cpu.m_reg[1] = data;
    cpu.m_reg[v60_pc] = code;
    run_frames(state, cpu, false);
}
BENCHMARK(BM_v60_interpreter_branch_loop)->Unit(benchmark::kMicrosecond);
} // namespace bench_v60
} // namespace
