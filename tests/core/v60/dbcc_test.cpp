// Decrement and branch (groups C6 and C7) and TB.

#include "core/v60/v60_fixture.h"

using namespace v60asm;

// Checks that decrement-and-branch lowers a register, keeps the flags and branches only if the
// register is then nonzero and the condition holds, while TB branches on a zero register without
// decrementing. A case builds an instruction in prog, presets registers and flags, then runs it
// and compares the new PC, the register or the flags. The first test keeps the counter away from
// zero so that the flags decide; the second fixes the flags and varies the counter. The others
// cover the displacement's sign, a whole loop, and flags that come from a PSW load.
TEST_F(V60Test, DecrementAndBranchConditions) {
    struct case_ {
        const char* name;
        u8 group, condition;
        // The order is CY, OV, S, Z, so {0, 1, 0, 0} sets OV alone and takes DBV.
        v60_flags flags;
        bool taken;
    };
    const case_ cases[] = {
        {"DBV", op::group_c6, db::v, {0, 1, 0, 0}, true},
        {"DBV", op::group_c6, db::v, {1, 0, 1, 1}, false},
        {"DBNV", op::group_c7, db::nv, {1, 0, 1, 1}, true},
        {"DBNV", op::group_c7, db::nv, {0, 1, 0, 0}, false},
        {"DBL", op::group_c6, db::l, {1, 0, 0, 0}, true},
        {"DBL", op::group_c6, db::l, {0, 1, 1, 1}, false},
        {"DBNL", op::group_c7, db::nl, {0, 1, 1, 1}, true},
        {"DBNL", op::group_c7, db::nl, {1, 0, 0, 0}, false},
        {"DBE", op::group_c6, db::e, {0, 0, 0, 1}, true},
        {"DBE", op::group_c6, db::e, {1, 1, 1, 0}, false},
        {"DBNE", op::group_c7, db::ne, {1, 1, 1, 0}, true},
        {"DBNE", op::group_c7, db::ne, {0, 0, 0, 1}, false},
        {"DBNH on CY", op::group_c6, db::nh, {1, 0, 0, 0}, true},
        {"DBNH on Z", op::group_c6, db::nh, {0, 0, 0, 1}, true},
        {"DBNH", op::group_c6, db::nh, {0, 1, 1, 0}, false},
        {"DBH", op::group_c7, db::h, {0, 1, 1, 0}, true},
        {"DBH on CY", op::group_c7, db::h, {1, 0, 0, 0}, false},
        {"DBH on Z", op::group_c7, db::h, {0, 0, 0, 1}, false},
        {"DBN", op::group_c6, db::n, {0, 0, 1, 0}, true},
        {"DBN", op::group_c6, db::n, {1, 1, 0, 1}, false},
        {"DBP", op::group_c7, db::p, {1, 1, 0, 1}, true},
        {"DBP", op::group_c7, db::p, {0, 0, 1, 0}, false},
        {"DBR", op::group_c6, db::r, {0, 0, 0, 0}, true},
        {"DBR", op::group_c6, db::r, {1, 1, 1, 1}, true},
        {"DBLT S", op::group_c6, db::lt, {0, 0, 1, 0}, true},
        {"DBLT OV", op::group_c6, db::lt, {0, 1, 0, 0}, true},
        {"DBLT", op::group_c6, db::lt, {1, 1, 1, 1}, false},
        {"DBGE", op::group_c7, db::ge, {1, 1, 1, 1}, true},
        {"DBGE", op::group_c7, db::ge, {0, 0, 1, 0}, false},
        {"DBLE on Z", op::group_c6, db::le, {0, 0, 0, 1}, true},
        {"DBLE on S", op::group_c6, db::le, {0, 0, 1, 0}, true},
        {"DBLE", op::group_c6, db::le, {1, 1, 1, 0}, false},
        {"DBGT", op::group_c7, db::gt, {1, 1, 1, 0}, true},
        {"DBGT on Z", op::group_c7, db::gt, {0, 0, 0, 1}, false},
        {"DBGT on S", op::group_c7, db::gt, {0, 1, 0, 0}, false},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.dbcc(c.group, c.condition, 9, code + 0x40);
        // 5 drops to 4, not to zero, so the condition alone decides; the count falls whether or
        // not the branch is taken.
        cpu.m_reg[9] = 5;
        set_flags(cpu, c.flags);
        EXPECT_EQ(run_one(), c.taken ? 0x40u : 4u) << c.name;
        EXPECT_EQ(cpu.m_reg[9], 4u) << c.name;
        EXPECT_EQ(flags_of(cpu), c.flags) << c.name;
    }
}

// The zero test follows the decrement: 1 becomes 0 and falls through, while 0 wraps to 0xFFFFFFFF
// and branches. A failed condition does not save the counter.
TEST_F(V60Test, DecrementReachingZeroFallsThrough) {
    struct case_ {
        const char* name;
        u8 group, condition;
        int reg;
        u32 before, after;
        bool taken;
    };
    const case_ cases[] = {
        {"DBR at 1", op::group_c6, db::r, 3, 1, 0, false},
        {"DBR at 0 wraps and branches", op::group_c6, db::r, 3, 0, 0xFFFFFFFF, true},
        {"DBNE with Z set still decrements", op::group_c7, db::ne, 3, 5, 4, false},
        {"TB at 0 branches", op::group_c7, db::tb, 3, 0, 0, true},
        {"TB at 1 does not decrement", op::group_c7, db::tb, 3, 1, 1, false},
        {"SP as the counter", op::group_c6, db::r, 31, 0x80000, 0x7FFFF, true},
        {"R0 as the counter", op::group_c6, db::r, 0, 2, 1, true},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.dbcc(c.group, c.condition, c.reg, code - 0x10);
        cpu.m_reg[c.reg] = c.before;
        set_flags(cpu, {0, 0, 0, 1});
        // The target lies 0x10 before the instruction, so a taken branch gives the unsigned
        // distance 0xFFFFFFF0; falling through gives the length, 4.
        EXPECT_EQ(run_one(), c.taken ? static_cast<u32>(-0x10) : 4u) << c.name;
        EXPECT_EQ(cpu.m_reg[c.reg], c.after) << c.name;
    }
}

TEST_F(V60Test, DecrementAndBranchDisplacements) {
    // Counted from the instruction's first byte.
    struct case_ {
        u16 displacement;
        s32 delta;
    };
    const case_ cases[] = {{0x0000, 0}, {0xFFFC, -4}, {0x7FFF, 32767}, {0x8000, -32768}};
    // High enough that the longest backward branch lands at 0xF8000 instead of wrapping below
    // address 0.
    constexpr u32 at = 0x100000;
    for (const case_& c : cases) {
        prog = program(at);
        // Built by hand to fix the raw displacement: condition in the upper three bits, register
        // in the lower five, then 16 bits that are sign-extended.
        prog.byte(op::group_c6).byte((db::r << 5) | 2).half(c.displacement);
        cpu.m_reg[2] = 9;
        run_one();
        EXPECT_EQ(cpu.m_reg[v60_pc], at + static_cast<u32>(c.delta)) << c.displacement;
    }
}

TEST_F(V60Test, DecrementAndBranchRunsALoop) {
    // do { R4 += R5; } while (--R3 != 0);
    const u32 top = prog.here();
    prog.f2(op::add_w, reg(5), reg(4)).dbcc(op::group_c6, db::r, 3, top).f3(op::inc_w, reg(6));
    cpu.m_reg[3] = 5;
    cpu.m_reg[5] = 7;
    load();
    // Five passes of two instructions plus the final increment make 11 instructions, at 8 cycles
    // each.
    cpu.run(8 * 11);
    EXPECT_EQ(cpu.m_reg[4], 35u);
    EXPECT_EQ(cpu.m_reg[3], 0u);
    EXPECT_EQ(cpu.m_reg[6], 1u);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 10);
}

TEST_F(V60Test, SignedConditionsStoreTheFlagsAsZeroOrOne) {
    // A PSW load leaves 8, 4, 2 and 1 in the flag bytes.
    cpu.update_psw(0x10000000 | 0xF);
    // DBLT is taken when S and OV differ. Compared as loaded, two set flags would hold different
    // bits and look unequal, so they have to become 0 or 1 first.
    prog.dbcc(op::group_c6, db::lt, 9, code + 0x20);
    cpu.m_reg[9] = 3;
    EXPECT_EQ(run_one(), 4u);  // S = OV: not less
    EXPECT_EQ(cpu.m_flag_cy, 1);
    EXPECT_EQ(cpu.m_flag_ov, 1);
    EXPECT_EQ(cpu.m_flag_s, 1);
    EXPECT_EQ(cpu.m_flag_z, 1);
}
