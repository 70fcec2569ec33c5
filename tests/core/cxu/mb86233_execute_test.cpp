// MB86233 instruction formats, repeat, calls, conditions, counters and retry.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "mb86233_asm.h"
#include "mb86233_test_bus.h"
#include "mb86233_test_log.h"

namespace {

using namespace mb86233_asm;

// Runs short encoded programs on the core and checks registers, memories, log text and remaining
// budget after each slice. Tests that follow one core through several steps take it from this
// fixture, while table-driven tests build a new rig per case so that no state leaks between rows.
// Registers are often preset directly, and the budget passed to run() decides how far a program
// gets before the next check. The later tests feed the input FIFO by hand to see an instruction
// wait and resume, and finally compare a core running random words with a copy restored from its
// saved state.
struct Mb86233Exec : testing::Test {
    // Must stay declared before the two references below, which bind to its parts during
    // construction.
    mb86233_rig r;
    mb86233_cpu& c = r.cpu;
    mb86233_test_bus& bus = r.bus;
};

TEST(Mb86233Formats, TwoLoadsFromEachSource) {
    const struct {
        u32 sub;
        u32 want_opa, want_opb;
    } cases[] = {
        {ld_data_b, 0xA0, 0xB1},   // data[unit0], data[unit1 + 0x200]
        {ld_b_data, 0xB0, 0xA1},   // data[unit0 + 0x200], data[unit1]
        {ld_data_ext, 0xA0, 0xE1}, // data[unit0], ext[unit1]
        {1, 0xA0, 0xE1},
    };
    for (const auto& t : cases) {
        mb86233_rig r;
        r.bus.data[0x10] = 0xA0;
        r.bus.data[0x21] = 0xA1;
        r.bus.data[0x210] = 0xB0;
        r.bus.data[0x221] = 0xB1;
        r.bus.ext[0x21] = 0xE1;
        r.cpu.base[1] = 0x20;
        r.cpu.step[0] = 3;
        r.cpu.step[1] = 5;
        // The first field is the plain address 0x10. The second is 1 + BASE1 (0x20) + IDX1 (0) =
        // 0x21, after which IDX1 grows by STEP1 to 5. Whichever operand comes from the upper bank
        // has 0x200 added, giving 0x210 or 0x221.
        r.bus.load({lab(a_none, t.sub, direct(0x10), based_step(1))});
        r.run(1);
        EXPECT_EQ(r.cpu.opa, t.want_opa) << "sub " << t.sub;
        EXPECT_EQ(r.cpu.opb, t.want_opb) << "sub " << t.sub;
        EXPECT_EQ(r.cpu.idx[0], 0u) << "no update without bit 8";
        EXPECT_EQ(r.cpu.idx[1], 5u);
    }
}

TEST_F(Mb86233Exec, TwoLoadsUnknownSubLogsAndStillWritesBack) {
    c.dst = 5;
    c.opa = 0x77;
    bus.load({lab(a_not, 2, direct(1), direct(2)) });
    mb86233_log_capture log;
    r.run(1);
    EXPECT_EQ(log.take(), "unhandled lab subop 2\n0\n");
    EXPECT_EQ(c.opa, 0x77u);
    // NOT needs only DST, so ~5 shows that the ALU result is still written although neither
    // operand was loaded.
    EXPECT_EQ(c.dst, ~5u);
}

TEST(Mb86233Formats, MovesBetweenMemories) {
    const struct {
        u32 sub;
        u32 want; // value that lands
        bool to_ext;
        u32 to;
    } cases[] = {
        {mv_data_to_ext, 0xD5, true, 0x37}, {1, 0xD5, true, 0x37},
        {mv_ext_to_data, 0xE5, false, 0x37}, {mv_data_to_b, 0xD5, false, 0x237},
        {mv_b_to_data, 0xB5, false, 0x37},   {mv_prog_to_data, 0xC5, false, 0x37},
    };
    for (const auto& t : cases) {
        mb86233_rig r;
        r.bus.data[0x105] = 0xD5;
        r.bus.data[0x305] = 0xB5;
        r.bus.ext[0x105] = 0xE5;
        r.bus.prog[0x105] = 0xC5;
        // The source is 1 + BASE0 (0x100) + IDX0 (4) = 0x105 and steps nothing. The target is IDX1
        // itself, 0x37, which then moves by -2 to 0x35. The forms that use the upper bank add
        // 0x200, hence 0x305 as a source and 0x237 as a target.
        r.cpu.base[0] = 0x100;
        r.cpu.idx[0] = 4;
        r.cpu.idx[1] = 0x37;
        r.bus.load({mov(a_none, t.sub, based(1), indexed(via::idx, -2))});
        r.run(1);
        EXPECT_EQ(t.to_ext ? r.bus.ext[t.to] : r.bus.data[t.to], t.want) << "sub " << t.sub;
        EXPECT_EQ(r.cpu.idx[0], 4u);
        EXPECT_EQ(r.cpu.idx[1], 0x35u);
    }
}

TEST_F(Mb86233Exec, MoveSixLogsAndGoesOn) {
    bus.load({mov(a_none, 6, 0, 0)});
    c.ppc = 0;
    mb86233_log_capture log;
    r.run(1);
    EXPECT_EQ(log.take(), "unhandled ld/mov subop 6 (0)\n");
    EXPECT_EQ(c.pc, 1u);
}

TEST_F(Mb86233Exec, RegisterTransfers) {
    bus.data[0x40] = 0x11;
    bus.data[0x241] = 0x22;
    bus.ext[0x42] = 0x33;
    bus.prog[0x43] = 0x44;
    // IDX1 walks from 0x40 to 0x44 across the data and external transfers. The program read goes
    // through unit 0 instead, so it takes its address from IDX0 and leaves IDX1 at 0x43 for the
    // store that follows. Loading BASE1 midway shifts nothing, because this address form ignores
    // the base.
    c.idx[1] = 0x40;
    c.idx[0] = 0x43;
    c.dst = 0xAB;
    bus.load({
        xfer(a_none, x_data_to_reg, r_opa, indexed(via::idx, 1)),      // OPA := data[0x40]
        xfer(a_none, x_b_to_reg, r_opb, indexed(via::idx, 1)),         // OPB := data[0x241]
        xfer(a_none, x_ext_to_reg, r_prd, indexed(via::idx, 1)),       // PRD := ext[0x42]
        xfer(a_none, x_prog_to_reg, r_base1, indexed(via::idx, 1)),    // BASE1 := prog[0x43] (unit 0)
        xfer(a_none, x_reg_to_data, r_dst, indexed(via::idx, 1)),      // data[0x43] := DST
        xfer(a_none, x_reg_to_ext, r_opa, indexed(via::idx, 0)),       // ext[0x44] := OPA
        move_reg(r_shift, r_opb),                                      // SHIFT := OPB
    });
    r.run(7);
    EXPECT_EQ(c.opa, 0x11u);
    EXPECT_EQ(c.opb, 0x22u);
    EXPECT_EQ(c.prd, 0x33u);
    EXPECT_EQ(c.base[1], 0x44u);
    EXPECT_EQ(c.idx[0], 0x44u);
    EXPECT_EQ(bus.data[0x43], 0xABu);
    EXPECT_EQ(bus.ext[0x44], 0x11u);
    EXPECT_EQ(c.idx[1], 0x44u);
    EXPECT_EQ(c.shift, 0x22u);
}

TEST_F(Mb86233Exec, TransferOrderAgainstEarlyWriteBack) {
    // A store of DST sees DST before this instruction's ALU result...
    c.dst = 5;
    c.opa = 3;
    bus.load({xfer(a_iadd, x_reg_to_data, r_dst, direct(0x20)),
              // ...and a load into DST wins over it.
              xfer(a_iadd, x_data_to_reg, r_dst, direct(0x21))});
    bus.data[0x21] = 0x99;
    r.run(1);
    EXPECT_EQ(bus.data[0x20], 5u);
    EXPECT_EQ(c.dst, 8u);
    // The second add computes 8 + 3 = 11 and writes it early, then the load replaces it with 0x99.
    // The status still describes 11, which is neither zero nor negative, so no ALU flag bit is
    // set.
    r.run(1);
    EXPECT_EQ(c.dst, 0x99u);
    EXPECT_EQ(c.st & mb86233_alu_flags, 0u) << "the flags of 8 + 3 stay";
}

TEST_F(Mb86233Exec, UnknownTransferKindLogs) {
    c.ppc = 0;
    bus.load({xfer(a_none, 7, 0, 0)});
    mb86233_log_capture log;
    r.run(1);
    // The second number is the kind and the six-bit register field taken together: kind 7 with
    // register 0 is 7 << 6 = 0x1C0.
    EXPECT_EQ(log.take(), "unhandled ld/mov subop 7/1c0 (0)\n");
}

TEST_F(Mb86233Exec, ImmediatesAndModeLoads) {
    c.prd = 0xAB000000;
    bus.load({
        imm(0, 0xFFFFFF12),   // PRD low 24 bits, high byte kept
        imm(1, 0x800000),     // OPA sign-extended
        imm(2, 0x7FFFFF),
        imm(3, 0xFFFFFF),
        set_mode(0x1234),
        ldi(r_dst, 0x00F00000),
        ldi(r_step1, 0x123456),
        ldi(r_60, 0xFF8000),
    });
    r.run(8);
    // The encoder keeps 24 bits, 0xFFFF12, and PRD takes them below its old high byte 0xAB. The
    // other three immediates replace the whole register with a sign-extended value.
    EXPECT_EQ(c.prd, 0xABFFFF12u);
    EXPECT_EQ(c.opa, 0xFF800000u);
    EXPECT_EQ(c.opb, 0x007FFFFFu);
    EXPECT_EQ(c.mode, 0x1234u);
    // This value comes from the later ldi, which overwrites the -1 that imm(3) put in DST: bit 23
    // of 0xF00000 is set, so the top byte fills with ones.
    EXPECT_EQ(c.dst, 0xFFF00000u);
    // The step register and register 60 keep only the low 16 bits of the immediate: 0x123456
    // becomes 0x3456.
    EXPECT_EQ(c.step[1], 0x3456u);
    EXPECT_EQ(c.r60, 0x8000u);
}

TEST_F(Mb86233Exec, ModeFormatOtherTypesLog) {
    // The low bits carry 0x55 so that a core ignoring the type field would show it in MODE in
    // place of 9.
    bus.load({(0x0Du << 26) | (3u << 17) | 0x55});
    c.mode = 9;
    mb86233_log_capture log;
    r.run(1);
    EXPECT_EQ(log.take(), "unimplemented opcode 0d/3 (0)\n");
    EXPECT_EQ(c.mode, 9u);
}

TEST_F(Mb86233Exec, AluFormatClearsOperandsBeforeEarlyResult) {
    c.opa = 1;
    c.opb = 2;
    c.dst = 0xF0;
    bus.load({clear(true, true, false), clear(false, false, true), clear(false, false, true, a_not)});
    r.run(1);
    EXPECT_EQ(c.opa, 0u);
    EXPECT_EQ(c.opb, 0u);
    EXPECT_EQ(c.dst, 0xF0u);
    r.run(1);
    EXPECT_EQ(c.dst, 0u);
    // Both orders matter here. NOT reads 0x0F first, then the clear zeroes DST, then the early
    // result lands. Clearing before the read would give 0xFFFFFFFF, and clearing after the write
    // would give 0.
    c.dst = 0x0F;
    r.run(1);
    EXPECT_EQ(c.dst, ~0x0Fu) << "the early result was computed from DST before the clear";
}

TEST_F(Mb86233Exec, LateOperationInAluFormatIsDropped) {
    c.dst = 0x3F800000;
    c.opa = 0x3F800000;
    c.st = 0x12340000;
    // DST and OPA are both 1.0, so an add that was written back would leave 2.0 (0x40000000) in
    // DST. The compare uses type 3 to show that the drop is not tied to type 1.
    bus.load({alu_only(a_fadd), alu_only(a_fmac), alu_only(a_cmp, 3)});
    r.run(3);
    EXPECT_EQ(c.dst, 0x3F800000u);
    EXPECT_EQ(c.prd, 0u);
    EXPECT_EQ(c.st, 0x12340000u);
    EXPECT_EQ(c.budget, 0) << "no late write-back, no extra cost";
}

TEST_F(Mb86233Exec, AluFormatOtherTypesLogThenWriteBackEarly) {
    c.dst = 1;
    bus.load({alu_only(a_not, 5)});
    mb86233_log_capture log;
    r.run(1);
    EXPECT_EQ(log.take(), "unimplemented opcode 0f/5 (0)\n");
    EXPECT_EQ(c.dst, ~1u);
}

TEST_F(Mb86233Exec, RepeatStoresThreeTimesAndEnds) {
    c.dst = 0x77;
    c.idx[1] = 0x10;
    bus.load({repeat(3), xfer(a_none, x_reg_to_ext, r_dst, indexed(via::idx, 1)), alu_only(a_none)});
    // One unit sets the count and three run the store. The index steps on each pass, so the writes
    // land at 0x10, 0x11 and 0x12, and the count comes to rest at 1, its value for an instruction
    // that runs once.
    r.run(4);
    ASSERT_EQ(bus.ext_writes.size(), 3u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(bus.ext_writes[i], std::make_pair(0x10 + i, 0x77u));
    EXPECT_EQ(c.rept, 1u);
    EXPECT_EQ(c.pc, 2u);
}

TEST(Mb86233Formats, RepeatCountsFromRegisterAndZeroMeans256) {
    const struct {
        std::vector<u32> prog;
        u32 runs;
    } cases[] = {
        {{repeat(0), alu_only(a_iadd), jump(2)}, 256},
        {{repeat(1), alu_only(a_iadd), jump(2)}, 1},
        {{alu_only(a_none, 2, 0x102), alu_only(a_iadd), jump(2)}, 2}, // low 8 bits only
        {{ldi(r_52, 5), repeat_reg(r_52), alu_only(a_iadd), jump(3)}, 5},
        // The repeat-count instruction is itself never repeated.
        {{repeat(3), repeat(2), alu_only(a_iadd), jump(3)}, 2},
    };
    for (const auto& t : cases) {
        mb86233_rig r;
        // With OPA at 1, each pass of the add raises DST by one, so DST counts the runs. Every
        // program ends in a jump to itself, which uses up the rest of the budget harmlessly; the
        // longest needs 1 + 256 units before that.
        r.cpu.opa = 1;
        r.bus.load(t.prog);
        r.run(400);
        EXPECT_EQ(r.cpu.dst, t.runs);
        EXPECT_EQ(r.cpu.rept, 1u);
    }
}

TEST(Mb86233Formats, NestedCallsReturnThroughFourEntryStack) {
    // main calls 0x10, which calls 0x20, ... each callee counts in DST first.
    std::vector<u32> prog(0x80, alu_only(a_none));
    prog[0] = call(0x10);
    prog[1] = jump(1);
    for (u32 level = 1; level <= 5; ++level) {
        const u32 at = level * 0x10;
        prog[at] = alu_only(a_iadd);
        prog[at + 1] = level < 5 ? call(at + 0x10) : alu_only(a_none);
        // IDX1 grows by one per store, so it counts how many callee tails have run.
        prog[at + 2] = xfer(a_none, x_reg_to_data, r_dst, indexed(via::idx, 1)); // trace: DST when we pass here
        prog[at + 3] = ret();
    }
    // Four levels: main -> 0x10 -> 0x20 -> 0x30 -> 0x40, and back.
    {
        mb86233_rig r;
        r.bus.load(prog);
        r.bus.prog[0x41] = alu_only(a_none); // level 4 calls no deeper
        r.cpu.opa = 1;
        r.run(100);
        EXPECT_EQ(r.cpu.pc, 1u) << "back in main";
        EXPECT_EQ(r.cpu.idx[1], 4u);
    }
    // Five levels: the oldest return address (main's) is lost; the fifth
    // return goes where the fourth went, into level 1's tail again.
    {
        mb86233_rig r;
        r.bus.load(prog);
        r.cpu.opa = 1;
        r.run(100);
        // The calls push 1, 0x12, 0x22, 0x32 and 0x42, and the fifth pushes the 1 out. Returns
        // then go to 0x42, 0x32, 0x22 and 0x12. Each pop leaves the bottom entry in place, so by
        // then all four hold 0x12, and the tail at 0x12 and its return at 0x13 repeat without end.
        for (u16 e : r.cpu.rstack) EXPECT_EQ(e, 0x12u);
        EXPECT_GT(r.cpu.idx[1], 6u) << "level 1's tail runs again and again";
        EXPECT_TRUE(r.cpu.pc == 0x12 || r.cpu.pc == 0x13) << r.cpu.pc;
    }
}

TEST_F(Mb86233Exec, CallAndReturnStackShifts) {
    c.rstack[0] = 1;
    c.rstack[1] = 2;
    c.rstack[2] = 3;
    c.rstack[3] = 4;
    bus.load({call(0x30)}, 0x20);
    bus.load({ret(), ret()}, 0x30);
    c.pc = 0x20;
    r.run(1);
    EXPECT_EQ(c.pc, 0x30u);
    // The call turns 1, 2, 3, 4 into 0x21, 1, 2, 3: the address after the call goes on top and the
    // oldest entry falls off. The return below shifts back to 1, 2, 3, 3.
    EXPECT_EQ(c.rstack[0], 0x21u);
    EXPECT_EQ(c.rstack[3], 3u);
    r.run(1);
    EXPECT_EQ(c.pc, 0x21u);
    EXPECT_EQ(c.rstack[0], 1u);
    EXPECT_EQ(c.rstack[2], 3u);
    EXPECT_EQ(c.rstack[3], 3u) << "the bottom entry keeps its value";
}

// One condition with the state it looks at. `holds` is the truth of the condition itself, not
// whether the jump is taken: format 0x2F acts when it is true and 0x3F when it is false, so each
// row runs twice with opposite outcomes. `flag3` matters to condition 18.
struct cond_case {
    u32 cond;
    u32 st;
    bool flag3;
    bool holds;
};

// The row with 0x80000000 | 0x20 sets the word's top bit and another ALU flag but neither Z nor N,
// so a test on the wrong bits would fail it. The counter conditions hold while their status bit is
// clear, meaning the counter is not done.
const cond_case cond_cases[] = {
    {c_z, mb86233_st_z, false, true},
    {c_z, 0, false, false},
    {c_not_n, 0, false, true},
    {c_not_n, mb86233_st_n, false, false},
    {c_z_or_n, mb86233_st_n, false, true},
    {c_z_or_n, mb86233_st_z, false, true},
    {c_z_or_n, 0x80000000 | 0x20, false, false},
    {c_flag0, 0xFFFFFFFF, false, false},
    {18, 0, true, true}, // flag 3
    {18, 0, false, false},
    {c_cnt0, 0, false, true},
    {c_cnt0, mb86233_st_cnt0, false, false},
    {c_cnt1, 0, false, true},
    {c_cnt1, mb86233_st_cnt1, false, false},
    {c_always, 0, false, true},
};

TEST(Mb86233Formats, ConditionsDecideBothControlFormats) {
    for (const cond_case& t : cond_cases) {
        for (bool when : {true, false}) {
            mb86233_rig r;
            r.cpu.st = t.st;
            r.cpu.flag[3] = t.flag3;
            r.cpu.cnt0 = r.cpu.cnt1 = 7;
            r.bus.load({control(t.cond, t_jump, 0x50, when)});
            r.run(1);
            const bool acted = r.cpu.pc == 0x50;
            EXPECT_EQ(acted, t.holds == when) << "cond " << t.cond << (when ? " 2F" : " 3F");
        }
    }
}

TEST(Mb86233Formats, UnknownConditionLogsAndOnlyNegatedFormActs) {
    for (bool when : {true, false}) {
        mb86233_rig r;
        r.bus.load({control(3, t_jump, 0x50, when)});
        mb86233_log_capture log;
        r.run(1);
        EXPECT_EQ(log.take(), "unimplemented condition 3 (0)\n");
        // An undefined condition counts as false: the 0x2F form falls through to 1, and the 0x3F
        // form jumps.
        EXPECT_EQ(r.cpu.pc, when ? 1u : 0x50u);
    }
}

TEST(Mb86233Formats, CounterLoopRunsBodyNTimes) {
    for (u32 n : {1u, 2u, 5u, 0u}) {
        mb86233_rig r;
        r.cpu.opa = 1;
        // The jump tests the done bit before it counts. With 2, the first jump is taken and lowers
        // the counter to 1, which marks it done, so the second body pass is the last. Loading 1
        // therefore has to read as done at once, or the body would run twice. Loading 0 gives 256
        // passes.
        r.bus.load({ldi(r_cnt0, n), alu_only(a_iadd), loop0(1), jump(3)});
        r.run(2000);
        EXPECT_EQ(r.cpu.dst, n == 0 ? 256u : n) << n;
        EXPECT_EQ(r.cpu.cnt0, 1u);
        EXPECT_NE(r.cpu.st & mb86233_st_cnt0, 0u);
    }
}

TEST_F(Mb86233Exec, CounterStepsAlsoWhenNotTakenAndOnlyForJumps) {
    c.cnt1 = 3;
    c.st = 0;
    bus.load({
        control(c_cnt1, t_jump, 0x10, false), // 3F, not acting: still counts down
        control(c_cnt1, t_call, 0x20, false), // calls never count
        control(c_cnt1, t_jump, 0x10, false),
        control(c_cnt1, t_jump, 0x10, false),
    });
    r.run(1);
    EXPECT_EQ(c.cnt1, 2u);
    EXPECT_EQ(c.pc, 1u);
    r.run(1);
    EXPECT_EQ(c.cnt1, 2u);
    // This jump sees the counter still running and does not act, yet it lowers it from 2 to 1 and
    // so sets the done bit. Only the next jump sees that bit, and a counter already at 1 stays
    // there.
    r.run(1);
    EXPECT_EQ(c.cnt1, 1u);
    EXPECT_NE(c.st & mb86233_st_cnt1, 0u);
    EXPECT_EQ(c.pc, 3u) << "the condition is tested before the count";
    r.run(1);
    EXPECT_EQ(c.pc, 0x10u) << "now done, so the negated form acts";
    EXPECT_EQ(c.cnt1, 1u);
}

TEST_F(Mb86233Exec, IndirectJumpsCallsAndConditionalLoad) {
    bus.data[0x30] = 0x12340044;
    bus.data[0x31] = 0x0066;
    c.idx[0] = 0x30;
    c.step[0] = 1;
    // Bit 14 of the low field makes the indirect jump take its target from a register; without it,
    // as in the next two programs, the target is read from data through unit 0.
    bus.load({ldi(r_opa, 0x40), control(c_always, t_jump_ind, 0x4000 | r_opa)});
    bus.load({control(c_always, t_jump_ind, based_step(0))}, 0x40);
    bus.load({control(c_always, t_call_ind, based_step(0))}, 0x44);
    bus.load({cond_load(r_shift, indexed(via::idx, -1)), cond_load(r_dst, direct(0), c_flag0)}, 0x66);
    r.run(2);
    EXPECT_EQ(c.pc, 0x40u) << "through OPA";
    r.run(1);
    EXPECT_EQ(c.pc, 0x44u) << "through data, low 16 bits";
    EXPECT_EQ(c.idx[0], 0x31u);
    r.run(1);
    EXPECT_EQ(c.pc, 0x66u);
    EXPECT_EQ(c.rstack[0], 0x45u);
    EXPECT_EQ(c.idx[0], 0x32u);
    // The indirect jump and call each stepped IDX0 by STEP0, from 0x30 to 0x32, so the load into
    // SHIFT reads here before its own -1 brings IDX0 back to 0x31.
    bus.data[0x32] = 0x1F;
    r.run(2);
    EXPECT_EQ(c.shift, 0x1Fu);
    EXPECT_EQ(c.idx[0], 0x31u);
    EXPECT_EQ(c.dst, 0u) << "flag 0 is never set";
}

TEST(Mb86233Formats, UnknownBranchTypesAndFormatsLogAndGoOn) {
    const struct {
        u32 word;
        const char* log;
    } cases[] = {
        {control(c_always, 4, 0x50), "unimplemented branch subtype 4 (0)\n"},
        {control(c_always, 7, 0x50), "unimplemented branch subtype 7 (0)\n"},
        {0x01u << 26, "unimplemented opcode type 01 (0)\n"},
        {0x20u << 26, "unimplemented opcode type 20 (0)\n"},
        {0x3Eu << 26, "unimplemented opcode type 3e (0)\n"},
    };
    for (const auto& t : cases) {
        mb86233_rig r;
        r.bus.load({t.word});
        mb86233_log_capture log;
        r.run(1);
        EXPECT_EQ(log.take(), t.log);
        EXPECT_EQ(r.cpu.pc, 1u);
        // An undefined word still costs one unit, so a stretch of them uses up the budget like
        // ordinary code.
        EXPECT_EQ(r.cpu.budget, 0);
    }
}

TEST_F(Mb86233Exec, SecondReadOnEmptyFifoRetriesWholeInstruction) {
    bus.data[0x205] = 0xAA;
    c.idx[0] = 5;
    // The first operand is ready at 5 + 0x200 = 0x205. The second address, BASE1 + IDX1 = 0x100,
    // is the input FIFO, which is still empty, so the instruction has to give up halfway.
    c.base[1] = 0x100;
    c.opa = 0x11;
    c.opb = 0x22;
    c.dst = 7;
    bus.load({ldi(r_sp, 1), lab(a_iadd, ld_b_data, indexed(via::idx, 1), indexed(via::base_idx, 1))}, 0x10);
    c.pc = 0x10;
    r.run(10);
    EXPECT_TRUE(c.stalled);
    EXPECT_FALSE(c.retry);
    EXPECT_EQ(c.pc, 0x11u) << "the reading instruction comes next";
    EXPECT_EQ(c.budget, -1);
    // Nothing of the half-done instruction may stick, not even the operand that could be read. Had
    // IDX0 already moved to 6, the second attempt would read data[0x206] and end with IDX0 at 7.
    EXPECT_EQ(c.opa, 0x11u);
    EXPECT_EQ(c.opb, 0x22u);
    EXPECT_EQ(c.idx[0], 5u);
    EXPECT_EQ(c.idx[1], 0u);
    EXPECT_EQ(c.dst, 7u) << "no write-back";

    bus.in.push_back(0xBB);
    r.run(1);
    EXPECT_FALSE(c.stalled);
    EXPECT_EQ(c.opa, 0xAAu);
    EXPECT_EQ(c.opb, 0xBBu);
    EXPECT_EQ(c.idx[0], 6u);
    EXPECT_EQ(c.idx[1], 1u);
    // 7 + 0x11 = 0x18: the add uses the OPA from before the load, on the retry as on a first
    // attempt.
    EXPECT_EQ(c.dst, 0x18u);
    EXPECT_EQ(c.pc, 0x12u);
}

TEST_F(Mb86233Exec, RetryKeepsRepeatCountAndSkipsBranch) {
    // Both units are aimed at the FIFO: unit 0 fetches the jump target, and unit 1, set below,
    // feeds the repeated transfer. Neither index steps, so every read comes from the same place.
    c.base[0] = 0x100;
    bus.load({repeat(2), xfer(a_none, x_data_to_reg, r_dst, indexed(via::base_idx, 0)),
              control(c_always, t_jump_ind, indexed(via::base_idx, 0)), jump(3)});
    c.base[1] = 0x100;
    r.run(10);
    EXPECT_EQ(c.pc, 1u);
    // The count drops only after a pass completes. If waiting used it up, the transfer would end
    // before both words had been read.
    EXPECT_EQ(c.rept, 2u);
    bus.in.push_back(5);
    r.run(10);
    EXPECT_EQ(c.pc, 1u) << "the second repeat waits again";
    EXPECT_EQ(c.rept, 1u);
    EXPECT_EQ(c.dst, 5u);
    bus.in.push_back(6);
    r.run(10);
    EXPECT_EQ(c.dst, 6u);
    EXPECT_EQ(c.pc, 2u) << "the indirect jump waits for its target";
    EXPECT_EQ(c.rept, 1u);
    // The target word is the jump's only input, so PC stays at 2 until it arrives and then takes
    // its value, 3.
    bus.in.push_back(0x3);
    r.run(1);
    EXPECT_EQ(c.pc, 3u);
}

TEST(Mb86233Formats, ArbitraryWordsNeverBreakTheCore) {
    // Every instruction word, defined or not, runs without a fault; the
    // sanitizer build checks shifts, indexes and overflow along the way. And
    // whatever state the words leave carries over: a second core loaded with
    // it, on a copy of the memories, runs each slice to the same state.
    std::mt19937 rng(0x86233);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        mb86233_rig r;
        for (u32& w : r.bus.prog) w = rng();
        for (u32& w : r.bus.data) w = rng();
        for (int i = 0; i < 64; ++i) r.bus.in.push_back(rng());
        for (int slice = 0; slice < 50; ++slice) {
            SCOPED_TRACE(slice);
            // A new copy is made from the first core for every slice, so a mismatch belongs to the
            // slice that reports it and not to an earlier one.
            mb86233_rig copy;
            copy.bus.prog = r.bus.prog;
            copy.bus.data = r.bus.data;
            copy.bus.ext = r.bus.ext;
            copy.bus.in = r.bus.in;
            std::copy(std::begin(r.bus.io), std::end(r.bus.io), std::begin(copy.bus.io));
            // Must be taken before either core runs: the copy has to start from the same point as
            // the memories copied above.
            const std::vector<u8> bytes = mb86233_saved(r.cpu);
            state_reader in(bytes);
            copy.cpu.load_state(in);
            ASSERT_TRUE(in.ok());
            // The copy begins with an empty output list, so the first core's words from earlier
            // slices are dropped to make the lists comparable.
            r.bus.out.clear();
            r.run(5000);
            copy.run(5000);
            // Comparing saved bytes covers the whole state that a save carries, without naming
            // each register. The memories and both FIFOs lie outside it and are compared
            // separately below.
            ASSERT_EQ(mb86233_saved(copy.cpu), mb86233_saved(r.cpu));
            ASSERT_EQ(copy.bus.data, r.bus.data);
            ASSERT_EQ(copy.bus.ext, r.bus.ext);
            ASSERT_EQ(copy.bus.out, r.bus.out);
            ASSERT_EQ(copy.bus.in, r.bus.in);
        }
    }
}

} // namespace
