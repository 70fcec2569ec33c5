// Multiplication, division and remainders: the overflow rules, zero divisors
// and the most negative value by -1 (which must never trap the host), and the
// 64-bit forms on register pairs and in memory.

#include "core/v60/alu_fixture.h"

using namespace v60asm;

namespace {
const alu_case arith_cases[] = {
    // MUL: OV unless 0 <= product < 2^N, so every negative product sets it. CY stays.
    {"MUL.B -1 x 1", op::mul_b, 0, 0xFF, 0x01, {1, 0, 0, 1}, 0xFF, {1, 1, 1, 0}},
    {"MUL.B 127 x 2 fits 8 unsigned bits", op::mul_b, 0, 0x7F, 0x02, {0, 1, 0, 0}, 0xFE, {0, 0, 1, 0}},
    {"MUL.B -1 x -1", op::mul_b, 0, 0xFF, 0xFF, {0, 1, 0, 0}, 0x01, {0, 0, 0, 0}},
    {"MUL.H 0x100 x 0x100", op::mul_h, 1, 0x100, 0x100, {0, 0, 0, 0}, 0x0000, {0, 1, 0, 1}},
    {"MUL.H 0 x -32768", op::mul_h, 1, 0, 0x8000, {1, 1, 1, 0}, 0x0000, {1, 0, 0, 1}},
    {"MUL.W -2 x -3", op::mul_w, 2, 0xFFFFFFFE, 0xFFFFFFFD, {0, 1, 0, 0}, 6, {0, 0, 0, 0}},
    {"MUL.W 2^16 x 2^16", op::mul_w, 2, 0x10000, 0x10000, {0, 0, 0, 0}, 0, {0, 1, 0, 1}},
    {"MUL.W 0xFFFF x 0xFFFF", op::mul_w, 2, 0xFFFF, 0xFFFF, {0, 1, 0, 0}, 0xFFFE0001, {0, 0, 1, 0}},
    {"MUL.W -1 x 1", op::mul_w, 2, 0xFFFFFFFF, 1, {0, 0, 0, 0}, 0xFFFFFFFF, {0, 1, 1, 0}},
    // MULU: OV when the product needs more than N bits.
    {"MULU.B 16 x 16", op::mulu_b, 0, 16, 16, {0, 0, 0, 0}, 0x00, {0, 1, 0, 1}},
    {"MULU.H 0xFF x 0x101", op::mulu_h, 1, 0xFF, 0x101, {1, 1, 0, 0}, 0xFFFF, {1, 0, 1, 0}},
    {"MULU.W 0xFFFFFFFF x 2", op::mulu_w, 2, 0xFFFFFFFF, 2, {0, 0, 0, 0}, 0xFFFFFFFE, {0, 1, 1, 0}},

    // DIV: the overflow keeps the value; a zero divisor leaves the dividend.
    {"DIV.W most negative by -1", op::div_w, 2, 0xFFFFFFFF, 0x80000000, {0, 0, 0, 1}, 0x80000000, {0, 1, 1, 0}},
    {"DIV.H most negative by -1", op::div_h, 1, 0xFFFF, 0x8000, {1, 0, 0, 0}, 0x8000, {1, 1, 1, 0}},
    {"DIV.B most negative by -1", op::div_b, 0, 0xFF, 0x80, {0, 0, 0, 0}, 0x80, {0, 1, 1, 0}},
    {"DIV.H 7 by 0", op::div_h, 1, 0, 7, {0, 1, 1, 1}, 7, {0, 0, 0, 0}},
    {"DIV.W most negative by 0", op::div_w, 2, 0, 0x80000000, {0, 1, 0, 0}, 0x80000000, {0, 0, 1, 0}},
    {"DIV.B -7 by 2 truncates", op::div_b, 0, 2, 0xF9, {0, 0, 0, 0}, 0xFD, {0, 0, 1, 0}},
    {"DIV.W 100 by -7", op::div_w, 2, 0xFFFFFFF9, 100, {1, 0, 0, 0}, 0xFFFFFFF2, {1, 0, 1, 0}},
    {"DIV.H most negative by 2", op::div_h, 1, 2, 0x8000, {0, 0, 0, 0}, 0xC000, {0, 0, 1, 0}},
    {"DIV.W 1 by 2", op::div_w, 2, 2, 1, {0, 1, 0, 0}, 0, {0, 0, 0, 1}},
    // DIVU
    {"DIVU.B 5 by 10", op::divu_b, 0, 10, 5, {0, 1, 0, 0}, 0, {0, 0, 0, 1}},
    {"DIVU.W by 0", op::divu_w, 2, 0, 0xFFFFFFFF, {0, 1, 0, 0}, 0xFFFFFFFF, {0, 0, 1, 0}},
    {"DIVU.W 0x80000000 by 0xFFFFFFFF", op::divu_w, 2, 0xFFFFFFFF, 0x80000000, {0, 0, 1, 0}, 0, {0, 0, 0, 1}},
    {"DIVU.H 0xFFFF by 0x10", op::divu_h, 1, 0x10, 0xFFFF, {0, 0, 0, 0}, 0x0FFF, {0, 0, 0, 0}},
    // REM: the sign of the dividend; by -1 always 0.
    {"REM.B -7 by 2", op::rem_b, 0, 2, 0xF9, {0, 1, 0, 1}, 0xFF, {0, 0, 1, 0}},
    {"REM.W most negative by -1", op::rem_w, 2, 0xFFFFFFFF, 0x80000000, {0, 1, 1, 0}, 0, {0, 0, 0, 1}},
    {"REM.H most negative by -1", op::rem_h, 1, 0xFFFF, 0x8000, {0, 0, 1, 0}, 0, {0, 0, 0, 1}},
    {"REM.B most negative by -1", op::rem_b, 0, 0xFF, 0x80, {0, 0, 1, 0}, 0, {0, 0, 0, 1}},
    {"REM.W 7 by -2", op::rem_w, 2, 0xFFFFFFFE, 7, {1, 0, 0, 0}, 1, {1, 0, 0, 0}},
    {"REM.W by 0", op::rem_w, 2, 0, 0x80000007, {0, 1, 0, 0}, 0x80000007, {0, 0, 1, 0}},
    // REMU
    {"REMU.W 0xFFFFFFFF by 16", op::remu_w, 2, 16, 0xFFFFFFFF, {0, 1, 0, 0}, 0xF, {0, 0, 0, 0}},
    {"REMU.H 0x8001 by 0x8000", op::remu_h, 1, 0x8000, 0x8001, {0, 0, 0, 0}, 1, {0, 0, 0, 0}},
    {"REMU.B by 0", op::remu_b, 0, 0, 0x85, {0, 1, 0, 1}, 0x85, {0, 0, 1, 0}},
};

/// A 64-bit location as a register pair or two words in memory.
enum class where : u8 { pair, memory };
} // namespace

TEST_F(V60AluFixture, MultiplyDivideAndRemainder) {
    for (const alu_case& c : arith_cases) check(c);
}

TEST_F(V60Test, DivisionInMemoryWritesTheOperandSize) {
    // DIV.H #-2, [0x6002] with the neighbours left alone.
    prog.f2(op::div_h, imm16(0xFFFE), direct(0x6002));
    bus.poke32(0x6000, 0xEEEEEEEE);
    bus.poke32(0x6004, 0xEEEEEEEE);
    bus.poke16(0x6002, 9);
    EXPECT_EQ(run_one(), 10u);
    EXPECT_EQ(bus.peek16(0x6002), 0xFFFC);
    EXPECT_EQ(bus.peek16(0x6000), 0xEEEE);
    EXPECT_EQ(bus.peek32(0x6004), 0xEEEEEEEEu);
}

TEST_F(V60Test, WideMultiplyAndDivide) {
    struct case_ {
        const char* name;
        u8 opcode;
        u32 s;
        u32 low, high;  // the location before
        v60_flags in;
        u32 new_low, new_high;
        v60_flags out;
    };
    // S and Z from the product (MULX) or the quotient (DIVX); OV and CY stay.
    const case_ cases[] = {
        {"MULX -2 x 3", op::mulx, 0xFFFFFFFE, 3, 0x12345678, {1, 1, 0, 1}, 0xFFFFFFFA, 0xFFFFFFFF, {1, 1, 1, 0}},
        {"MULX -1 x -1", op::mulx, 0xFFFFFFFF, 0xFFFFFFFF, 0, {0, 0, 1, 1}, 1, 0, {0, 0, 0, 0}},
        {"MULX 0 x -5", op::mulx, 0, 0xFFFFFFFB, 7, {0, 1, 1, 0}, 0, 0, {0, 1, 0, 1}},
        {"MULUX all ones squared", op::mulux, 0xFFFFFFFF, 0xFFFFFFFF, 0, {0, 0, 0, 0}, 1, 0xFFFFFFFE, {0, 0, 1, 0}},
        {"MULUX 2^31 x 2", op::mulux, 2, 0x80000000, 0, {1, 0, 0, 0}, 0, 1, {1, 0, 0, 0}},
        {"DIVX -7 by 2", op::divx, 2, 0xFFFFFFF9, 0xFFFFFFFF, {0, 0, 0, 1}, 0xFFFFFFFD, 0xFFFFFFFF, {0, 0, 1, 0}},
        {"DIVX 2^32 + 5 by -2", op::divx, 0xFFFFFFFE, 5, 1, {0, 1, 0, 0}, 0x7FFFFFFE, 1, {0, 1, 0, 0}},
        {"DIVX 3 by 4", op::divx, 4, 3, 0, {1, 0, 1, 0}, 0, 3, {1, 0, 0, 1}},
        {"DIVUX 2^32 by 2", op::divux, 2, 0, 1, {0, 0, 0, 0}, 0x80000000, 0, {0, 0, 1, 0}},
        {"DIVUX quotient wraps at 32 bits", op::divux, 2, 1, 4, {0, 0, 0, 0}, 0, 1, {0, 0, 0, 1}},
        {"DIVUX all ones by all ones", op::divux, 0xFFFFFFFF, 0xFFFFFFFF, 0, {1, 1, 0, 0}, 1, 0, {1, 1, 0, 0}},
    };
    for (const case_& c : cases) {
        for (const where w : {where::pair, where::memory}) {
            SCOPED_TRACE(std::string(c.name) + (w == where::pair ? " on R4, R5" : " in memory"));
            prog = program(code);
            if (w == where::pair) {
                prog.f2(c.opcode, imm32(c.s), reg(4));
                cpu.m_reg[4] = c.low;
                cpu.m_reg[5] = c.high;
                cpu.m_reg[6] = 0x66666666;
            } else {
                prog.f2(c.opcode, imm32(c.s), direct(0x6004));
                bus.poke32(0x6000, 0xEEEEEEEE);
                bus.poke32(0x6004, c.low);
                bus.poke32(0x6008, c.high);
                bus.poke32(0x600C, 0xEEEEEEEE);
            }
            set_flags(cpu, c.in);
            EXPECT_EQ(run_one(), w == where::pair ? 8u : 12u);
            if (w == where::pair) {
                EXPECT_EQ(cpu.m_reg[4], c.new_low);
                EXPECT_EQ(cpu.m_reg[5], c.new_high);
                EXPECT_EQ(cpu.m_reg[6], 0x66666666u);
            } else {
                EXPECT_EQ(bus.peek32(0x6004), c.new_low);
                EXPECT_EQ(bus.peek32(0x6008), c.new_high);
                EXPECT_EQ(bus.peek32(0x6000), 0xEEEEEEEEu);
                EXPECT_EQ(bus.peek32(0x600C), 0xEEEEEEEEu);
            }
            EXPECT_EQ(flags_of(cpu), c.out);
        }
    }
}

TEST_F(V60Test, WideDivisionWithoutAResultChangesNothing) {
    // A zero divisor, and the signed quotient of -2^63 by -1, have no defined
    // result: the location and the flags stay, and the host does not trap.
    struct case_ {
        const char* name;
        u8 opcode;
        u32 s, low, high;
    };
    const case_ cases[] = {
        {"DIVX by 0", op::divx, 0, 0x12345678, 0x9ABCDEF0},
        {"DIVUX by 0", op::divux, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {"DIVX -2^63 by -1", op::divx, 0xFFFFFFFF, 0, 0x80000000},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        for (const v60_flags flags : {v60_flags{0, 0, 0, 0}, v60_flags{1, 1, 1, 1}}) {
            prog = program(code);
            prog.f2(c.opcode, imm32(c.s), reg(4));
            cpu.m_reg[4] = c.low;
            cpu.m_reg[5] = c.high;
            set_flags(cpu, flags);
            EXPECT_EQ(run_one(), 8u);
            EXPECT_FALSE(cpu.m_stopped);
            EXPECT_EQ(cpu.m_reg[4], c.low);
            EXPECT_EQ(cpu.m_reg[5], c.high);
            EXPECT_EQ(flags_of(cpu), flags);
        }
    }
    // -2^63 by +1 is an ordinary quotient (0 modulo 2^32).
    prog = program(code);
    prog.f2(op::divx, imm32(1), reg(4));
    cpu.m_reg[4] = 0;
    cpu.m_reg[5] = 0x80000000;
    EXPECT_EQ(run_one(), 8u);
    EXPECT_EQ(cpu.m_reg[4], 0u);
    EXPECT_EQ(cpu.m_reg[5], 0u);
    EXPECT_EQ(flags_of(cpu).z, 1);
}

TEST_F(V60Test, WideMultiplyReadsOnlyTheLowWordAndUsesARegisterSource) {
    // MULX R2, [R1]: format I with the register as operand 1; the high word is
    // overwritten without being read.
    prog.f1(op::mulx, 2, ind(1));
    cpu.m_reg[1] = 0x6000;
    cpu.m_reg[2] = 0x10000;
    bus.poke32(0x6000, 0x30000);
    bus.poke32(0x6004, 0xDEADBEEF);
    EXPECT_EQ(run_one(), 3u);
    EXPECT_EQ(bus.peek32(0x6000), 0u);
    EXPECT_EQ(bus.peek32(0x6004), 3u);
}
