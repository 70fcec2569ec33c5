// The run time with no native code: everything goes through dispatch's
// interpreter loop on the coroutine, and must match the interpreter exactly.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/board/boot_program.h"
#include "core/board/board_fixture.h"
#include "core/common/byte_order.h"
#include "core/v60/v60_fixture.h"
#include "boot_lockstep.h"
#include "lockstep.h"
#include "rec_test_support.h"

namespace {

using namespace rec_test;
using namespace v60asm;

/// A program on the interpreter and on the run time. Without native forms
/// the run time runs every instruction through the same handlers, and the
/// decoders' leftovers match too; with them, the code it meets again and
/// again runs as native blocks.
void expect_same_lines(const random_program& p, u32 seed, int lines, bool blocks) {
    const scoped_env forms("QK_NO_NATIVE_OPS", blocks ? nullptr : "1");
    lockstep both(p);
    attached on(both.native.cpu);
    both.compare_scratch = !blocks;
    ASSERT_TRUE(both.run(seed, lines));
    EXPECT_GT(both.native.bus.peek32(irq_count), 0u) << "interrupts were taken";
}

TEST(RecRuntime, RandomProgramsMatchTheInterpreterLineByLine) {
    rec::install_table(nullptr, 0);
    for (u32 seed = 1; seed <= 40; ++seed) expect_same_lines(make_random_program(seed), seed, 600, false);
    for (u32 seed = 41; seed <= 60; ++seed) expect_same_lines(make_random_program(seed), seed, 600, true);
}

TEST(RecRuntime, EveryOperandShapeMatchesTheInterpreterLineByLine) {
    rec::install_table(nullptr, 0);
    for (const bool blocks : {false, true})
        for (u32 seed = 1; seed <= 4; ++seed) expect_same_lines(make_shape_sweep(seed), seed, 700, blocks);
}

TEST(RecRuntime, TheBootProgramMatchesTheInterpreterFrameByFrame) {
    boot_boards b;
    expect_same_boot_frames(b.interp, b.native, 8);
}

/// A rig with a program of NOPs that branches back to its start.
struct nop_rig : rig {
    static constexpr u32 start = 0x200000;
    nop_rig() {
        program p(start);
        for (int i = 0; i < 300; ++i) p.op(op::nop);
        p.b16(op::br16, start);
        program handler(irq_handler);
        handler.op(op::nop).f3(op::retis, quick(0));
        load({p, handler}, start);
    }
    u32 pc() const { return cpu.m_reg[v60_pc]; }
};

TEST(RecRuntime, EachInstructionCostsEightCyclesAndDebtsCarryOver) {
    struct case_ {
        s32 budget_before;
        int cycles;
        u32 instructions;
        s32 budget_after;
    };
    const case_ cases[] = {
        {0, 656, 82, 0},
        {-1, 656, 82, -1},  // a one-cycle charge during the previous line
        {0, 5, 1, -3},
        {-3, 3, 0, 0},      // spent before it starts: nothing runs
        {0, 0, 0, 0},
    };
    nop_rig r;
    attached on(r.cpu);
    for (const case_& c : cases) {
        SCOPED_TRACE(c.cycles);
        rec::budget = c.budget_before;
        const u32 before = r.pc();
        rec::run(c.cycles);
        EXPECT_EQ(r.pc() - before, c.instructions);
        EXPECT_EQ(rec::budget, c.budget_after);
        EXPECT_EQ(*r.cpu.m_cycles_ptr, c.budget_after);
    }
}

TEST(RecRuntime, AnInterruptRaisedBetweenRunsComesBeforeAnyInstruction) {
    nop_rig r;
    attached on(r.cpu);
    rec::run(80);
    const u32 interrupted = r.pc();
    r.cpu.set_irq_line(2);
    rec::run(8);  // one instruction: the handler's first
    EXPECT_EQ(r.pc(), irq_handler + 1);
    EXPECT_EQ(r.bus.peek32(stack_top - 8), interrupted) << "the return address is the instruction not yet run";
    EXPECT_EQ(r.cpu.m_irq_line, 0);
    rec::run(16);  // RETIS, then the interrupted code goes on
    EXPECT_EQ(r.pc(), interrupted + 1);
}

TEST(RecRuntime, ASpentRunTakesThePendingInterruptsEntryAndNothingElse) {
    nop_rig r;
    attached on(r.cpu);
    rec::run(80);
    rec::budget = -10;
    r.cpu.set_irq_line(2);
    rec::run(5);
    EXPECT_EQ(r.pc(), irq_handler);
    EXPECT_EQ(rec::budget, -5);
    rec::run(5);
    EXPECT_EQ(r.pc(), irq_handler) << "still owed";
    rec::run(8);
    EXPECT_EQ(r.pc(), irq_handler + 1);
}

TEST(RecRuntime, AnInterruptPendingAtTheFirstRunIsTakenFirst) {
    nop_rig r;
    r.cpu.set_irq_line(2);
    attached on(r.cpu);
    rec::run(8);
    EXPECT_EQ(r.pc(), irq_handler + 1);
}

TEST(RecRuntime, AttachingAgainRestartsAtTheCurrentPcWithAnEmptyBudget) {
    nop_rig r;
    attached on(r.cpu);
    rec::run(83);  // ten instructions, three cycles owed back... left over
    EXPECT_EQ(rec::budget, -5);
    r.cpu.m_reg[v60_pc] = nop_rig::start + 100;
    rec::attach(r.cpu);
    EXPECT_EQ(rec::budget, 0);
    EXPECT_EQ(rec::stack_in_use(), 64u) << "a fresh coroutine: one switch frame";
    rec::run(16);
    EXPECT_EQ(r.pc(), nop_rig::start + 102);
}

/// Runs with the working directory in a fresh folder that has build/cov.
class in_folder {
public:
    in_folder() : m_old(std::filesystem::current_path()) {
        std::filesystem::create_directories(m_dir / "build/cov");
        std::filesystem::current_path(m_dir);
    }
    ~in_folder() { std::filesystem::current_path(m_old); }
    std::string entries() const { return read_text(m_dir / "build/cov/runtime_entries.txt"); }

private:
    temp_folder m_owner;
    std::filesystem::path m_dir = m_owner / "work";
    std::filesystem::path m_old;
};

TEST(RecRuntime, AnAddressWithoutNativeCodeIsNotedOnceAndInterpreted) {
    rec::install_table(nullptr, 0);
    in_folder here;
    scoped_env verbose("REC_VERBOSE", "1");
    rig r;
    program p(0x2A1230);
    p.f2(op::mov_w, imm32(7), reg(1)).b16(op::br16, 0x2A1230);
    r.load({p}, 0x2A1230);
    testing::internal::CaptureStderr();
    {
        attached on(r.cpu);
        rec::run(80);
        rec::attach(r.cpu);  // the same entry dispatched again: silent
        rec::run(80);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "rec: interpreting 2a1230 (not varediiled yet; noted for the next build)\n");
    EXPECT_EQ(here.entries(), "entry 2a1230\n");
    EXPECT_EQ(r.cpu.m_reg[1], 7u);
}

TEST(RecRuntime, AnInterpretedFunctionEndsOnlyAtTheReturnOfDepthZero) {
    // f: BSR g; TRAP (taken); a TRAP that is not taken; CALL h; JSR g; RSR
    // back to `after`, pushed as if f had been called. Each nested return
    // must not end f's dispatch; f's own RSR does, and the coroutine then
    // dispatches `after`, which is noted as a new entry.
    constexpr u32 f = 0x2B0000, g = 0x2B0100, h = 0x2B0200, after = 0x2B0300;
    rig r;
    program pf(f);
    pf.b16(op::bsr, g).f3(op::trap, imm8(0xA0)).f3(op::trap, imm8(0x40)).f2(op::call, direct(h), ind(v60_sp))
        .f3(op::jsr, direct(g)).op(op::rsr);
    program pg(g);
    pg.op(op::nop).op(op::rsr);
    program ph(h);
    ph.op(op::nop).f3(op::ret, quick(0));
    program pa(after);
    pa.b16(op::br16, after);
    program trap(trap_handler);
    trap.f3(op::retis, quick(4));
    r.load({pf, pg, ph, pa, trap}, f);
    r.cpu.m_flag_z = 0;  // the conditional trap is not taken
    r.cpu.m_reg[v60_sp] -= 4;
    r.bus.poke32(r.cpu.m_reg[v60_sp], after);
    testing::internal::CaptureStderr();
    const std::set<u32> before = rec::noted_entries;
    {
        attached on(r.cpu);
        rec::run(8 * 40);
    }
    testing::internal::GetCapturedStderr();
    std::set<u32> noted;
    std::set_difference(rec::noted_entries.begin(), rec::noted_entries.end(), before.begin(), before.end(),
                        std::inserter(noted, noted.end()));
    EXPECT_EQ(noted, (std::set<u32>{f, after}));
    EXPECT_EQ(r.cpu.m_reg[v60_pc], after);
}

TEST(RecRuntime, ALeavingPairIsPrintedOnceAndOnlyWhileAsked) {
    testing::internal::CaptureStderr();
    {
        scoped_env off("REC_LOG_LEAVE", nullptr);
        rec::log_leave(0x2C0000, 0x2C1234);
    }
    {
        scoped_env on("REC_LOG_LEAVE", "1");
        rec::log_leave(0x2C0000, 0x2C1234);
        rec::log_leave(0x2C0000, 0x2C1234);
        rec::log_leave(0x2C0000, 0x2C1238);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "rec: f_2c0000 jumps out to 2c1234\nrec: f_2c0000 jumps out to 2c1238\n");
}

std::vector<u8> blob_of(u64 n, std::size_t bytes) {
    std::vector<u8> b(8 + bytes, 0);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<u8>(n >> (8 * i));
    return b;
}

TEST(RecRuntime, StackBlobsWhileDetachedAndMalformedOnesAreRefused) {
    std::vector<u8> out{0xAA};
    rec::save_stack(out);
    EXPECT_EQ(out, (std::vector<u8>{0xAA, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(rec::stack_in_use(), 0u);
    const std::vector<u8> fine = blob_of(64, 64);
    EXPECT_FALSE(rec::load_stack(fine.data(), fine.size())) << "detached";

    nop_rig r;
    attached on(r.cpu);
    rec::run(40);
    const u64 in_use = rec::stack_in_use();
    struct case_ {
        const char* what;
        std::vector<u8> blob;
    };
    const case_ cases[] = {
        {"shorter than its size field", {1, 2, 3}},
        {"n is 0", blob_of(0, 0)},
        {"size is not n + 8", blob_of(64, 72)},
        {"bytes missing", blob_of(64, 56)},
        {"n beyond the stack", blob_of(rec::coroutine_stack_size + 16, 0)},
        {"smaller than a switch frame", blob_of(16, 16)},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(rec::load_stack(c.blob.data(), c.blob.size()));
        EXPECT_EQ(rec::stack_in_use(), in_use);
    }
    EXPECT_FALSE(rec::load_stack(nullptr, 0));
    const u32 pc = r.pc();
    rec::run(16);
    EXPECT_EQ(r.pc(), pc + 2) << "the coroutine goes on untouched";
}

TEST(RecRuntime, ASavedStackResumesTheSameRunAfterALoad) {
    rec::install_table(nullptr, 0);
    const random_program p = make_random_program(99);
    rig r;
    r.load(p.pieces, p.start);
    attached on(r.cpu);
    expect_load_resumes(r);
}

TEST(RecRuntime, TheStackSuspendedInTheInterpreterFitsANetplayStatesRoom) {
    // A netplay state keeps 16384 bytes for the suspended stack, its 8-byte
    // length included; one save deeper than that makes every later state of
    // the match unloadable, so no rollback can happen. Code without native
    // forms is suspended inside the interpreter loop, at every instruction's
    // yield point and inside interrupt handlers run as nested calls.
    constexpr u64 room = 16384 - 8;
    rec::install_table(nullptr, 0);
    for (const u32 seed : {7u, 99u, 123u}) {
        SCOPED_TRACE(seed);
        const random_program p = make_random_program(seed);
        rig r;
        r.load(p.pieces, p.start);
        attached on(r.cpu);
        line_plan plan(seed);
        u64 deepest = 0;
        for (int i = 0; i < 400; ++i) {
            rec::run(plan.next_cycles());
            deepest = std::max(deepest, rec::stack_in_use());
        }
        EXPECT_GT(r.bus.peek32(irq_count), 0u) << "interrupts were taken";
        EXPECT_GT(deepest, 64u) << "suspended inside the loop, not at its start";
        EXPECT_LE(deepest, room);
    }
}

TEST(RecRuntime, AFatalErrorStopsTheCpuAsTheInterpreterDoes) {
    // A nested call reaches an opcode without an instruction.
    constexpr u32 f = 0x2D0000, g = 0x2D0100;
    const auto build = [&](rig& r) {
        program pf(f);
        pf.f2(op::mov_w, imm32(1), reg(1)).b16(op::bsr, g).b16(op::br16, f);
        program pg(g);
        pg.f2(op::mov_w, imm32(2), reg(2)).byte(0x03).byte(0x00).op(op::rsr);
        r.load({pf, pg}, f);
    };
    rig interp, native;
    build(interp);
    build(native);
    testing::internal::CaptureStderr();
    {
        attached on(native.cpu);
        for (int line = 0; line < 3; ++line) {
            interp.cpu.run(656);
            rec::run(656);
            expect_same_state(interp, native, "line " + std::to_string(line));
        }
        EXPECT_TRUE(native.cpu.m_stopped);
        EXPECT_EQ(native.cpu.m_reg[v60_pc], g + 8);
        EXPECT_EQ(rec::budget, 0);

        // A state load (here: the flag cleared by hand) lets it go on, and the
        // next error is caught again.
        native.cpu.m_stopped = false;
        native.cpu.m_reg[v60_pc] = f;
        rec::run(656);
        EXPECT_TRUE(native.cpu.m_stopped);
        EXPECT_EQ(native.cpu.m_reg[v60_pc], g + 8);
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("03"), std::string::npos) << printed;
}

TEST(RecRuntime, TheCoroutineMovesBetweenThreads) {
    rec::install_table(nullptr, 0);
    for (const u32 seed : {11u, 12u}) {
        const random_program p = make_random_program(seed);
        lockstep both(p);
        attached on(both.native.cpu);
        int line = 0;
        // Every other line on a thread of its own, the rest on this one.
        ASSERT_TRUE(both.run(seed, 200, [&line](int cycles) {
            if (line++ % 2 == 0) {
                rec::run(cycles);
            } else {
                std::thread t([cycles] { rec::run(cycles); });
                t.join();
            }
        }));
    }
}

TEST(RecRuntime, AFatalErrorOnAnotherThreadLandsOnTheCoroutine) {
    rig r;
    program p(0x2E0000);
    p.op(op::nop).byte(0x03).byte(0x00);
    r.load({p}, 0x2E0000);
    attached on(r.cpu);
    testing::internal::CaptureStderr();
    std::thread([] { rec::run(8); }).join();
    std::thread([] { rec::run(64); }).join();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.cpu.m_stopped);
    EXPECT_EQ(r.cpu.m_reg[v60_pc], 0x2E0001u);
    EXPECT_EQ(rec::budget, 0);
}

} // namespace
