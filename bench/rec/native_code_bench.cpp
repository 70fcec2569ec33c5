// One synthetic program on the interpreter and as native code, frame by
// frame as the board runs it; and the time to make native code.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/rec/native_code.h"
#include "core/rec/runtime.h"
#include "core/v60/test_bus.h"
#include "core/v60/v60_asm.h"
#include "core/v60/v60_cpu.h"
#include "scoped_env.h"

namespace {
namespace bench_native_code {
using namespace v60asm;

constexpr int lines_per_frame = 424;
constexpr int cycles_per_line = 656;
// Items are reckoned at eight cycles an instruction, not counted: 424 * 656 / 8 = 34768 a frame.
// The interpreted and native runs share the figure, so their item rates differ only by time.
constexpr int instructions_per_frame = lines_per_frame * cycles_per_line / 8;
constexpr u32 data = 0x300000;
constexpr u32 main_entry = 0x200000;
constexpr u32 first_function = 0x201000;

/// Ten instructions of game-like code: loads and stores, arithmetic, the
/// byte loads and bit tests the native forms cover, and an equal branch.
void mixed_block(program& p) {
    // r1 must hold data, as bench_program::load sets it. The byte at data + 9 lies inside the word
    // stored at 8(r1) just after, so a block reads what the block before it stored.
    p.f2(op::mov_w, disp8(1, 4), reg(2))
        .f2(op::add_w, imm32(3), reg(2))
        .f2(op::mov_b, direct(data + 9), reg(5))
        .f1(op::mov_w, 2, disp8(1, 8))
        .f2(op::test1, imm32(3), reg(5));
    // The branch needs its target before the skipped instruction is in p, so that instruction is
    // assembled apart. Its origin allows two bytes for the short branch, and its bytes must follow
    // the branch directly or the target would be wrong.
    program skipped(p.here() + 2);
    skipped.f2(op::and_w, imm32(0xFFFF), reg(2));
    p.b8(op::bne8, skipped.here());
    p.bytes.insert(p.bytes.end(), skipped.bytes.begin(), skipped.bytes.end());
    p.f2(op::cmp_w, reg(2), reg(3))
        .f3(op::inc_w, reg(4))
        .f2(op::xor_w, reg(5), reg(6));
}

/// main: a loop that calls `functions` functions, each a few blocks long.
struct bench_program {
    std::vector<program> pieces;
    rec::code_map map;
    u64 instructions = 0;

    explicit bench_program(int functions, int blocks_per_function) {
        program m(main_entry);
        // Taken before anything is emitted, so loop equals main_entry and every pass runs main's
        // own block again.
        const u32 loop = m.here();
        mixed_block(m);
        for (int f = 0; f < functions; ++f) {
            // A function body must fit in 0x400 bytes. With 1000 functions the last starts at
            // 0x201000 + 0x400 * 999 = 0x2FAC00, still below data.
            const u32 at = first_function + 0x400 * static_cast<u32>(f);
            m.f3(op::jsr, direct(at));
            program fn(at);
            for (int b = 0; b < blocks_per_function; ++b) mixed_block(fn);
            fn.op(op::rsr);
            instructions += 10 * static_cast<u64>(blocks_per_function) + 1;
            pieces.push_back(fn);
            map.entries.insert(at);
        }
        m.b16(op::br16, loop);
        pieces.push_back(m);
        map.entries.insert(main_entry);
    }

    std::vector<u8> image() const {
        // The index is the address itself, so a piece has to end within these 0x2000000 bytes.
        std::vector<u8> bytes(0x2000000, 0xFF);
        for (const program& p : pieces) std::copy(p.bytes.begin(), p.bytes.end(), bytes.begin() + p.origin);
        return bytes;
    }
    void load(test_bus& bus, v60_cpu& cpu) const {
        for (const program& p : pieces) bus.load(p.origin, p.bytes);
        cpu.m_reg[v60_pc] = main_entry;
        cpu.m_reg[v60_sp] = 0x80000;
        cpu.m_reg[1] = data;
    }
};

void BM_rec_program_interpreted(benchmark::State& state) {
    // One pass of main is 10 + 8 * (1 + 41) + 1 = 347 instructions, less one for each branch
    // taken.
    const bench_program p(8, 4);
    test_bus bus;
    v60_cpu cpu(bus);
    p.load(bus, cpu);
    for (auto _ : state)
        for (int line = 0; line < lines_per_frame; ++line) cpu.run(cycles_per_line);
    benchmark::DoNotOptimize(cpu.m_reg[6]);
    state.SetItemsProcessed(state.iterations() * instructions_per_frame);
}
BENCHMARK(BM_rec_program_interpreted);

/// `generic_only`: every instruction through its handler, as with QK_NO_NATIVE_OPS set.
void run_varediiled(benchmark::State& state, bool generic_only) {
    const bench_program p(8, 4);
    test_bus bus;
    v60_cpu cpu(bus);
    p.load(bus, cpu);
    rec::attach(cpu);
    bool made = false;
    {
        // The variable is set only while the native code is made; the scope ends before the timed
        // loop.
        const scoped_env forms("QK_NO_NATIVE_OPS", generic_only ? "1" : nullptr);
        made = rec::varediile(p.image(), p.map, nullptr);
    }
    // There is no return here: the loop body is skipped after the error, and the clean-up below
    // still runs.
    if (!made) state.SkipWithError("varediilation failed");
    for (auto _ : state)
        for (int line = 0; line < lines_per_frame; ++line) rec::run(cycles_per_line);
    benchmark::DoNotOptimize(cpu.m_reg[6]);
    state.SetItemsProcessed(state.iterations() * instructions_per_frame);
    // The runtime is reached through free functions and outlasts this call, while cpu and bus are
    // locals, so the cpu is detached before they go. The empty table keeps the next benchmark off
    // this program's code.
    rec::detach(cpu);
    rec::install_table(nullptr, 0);
}

void BM_rec_program_varediiled(benchmark::State& state) { run_varediiled(state, false); }
BENCHMARK(BM_rec_program_varediiled);

void BM_rec_program_varediiled_generic(benchmark::State& state) { run_varediiled(state, true); }
BENCHMARK(BM_rec_program_varediiled_generic);

/// 100,000 instructions in 1,000 functions, analysed and made into native code.
void BM_rec_varediile_100k(benchmark::State& state) {
    const bench_program p(1000, 10);  // 101 instructions a function
    const std::vector<u8> image = p.image();
    // The program isn't loaded on this bus, because native code is made from the image and the map
    // and nothing is run here.
    test_bus bus;
    v60_cpu cpu(bus);
    rec::attach(cpu);
    rec::stats s;
    for (auto _ : state)
        if (!rec::varediile(image, p.map, &s)) state.SkipWithError("varediilation failed");
    state.counters["instructions"] = static_cast<double>(s.instructions);
    state.counters["native_forms"] = static_cast<double>(s.native_instructions);
    state.counters["code_KB"] = static_cast<double>(s.code_bytes / 1024);
    rec::detach(cpu);
    rec::install_table(nullptr, 0);
}
BENCHMARK(BM_rec_varediile_100k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace bench_native_code
} // namespace
