// Single-precision arithmetic (group 5C). Built at every optimisation level
// with the same expected bits: the results must not depend on it.

#include <bit>
#include <vector>

#include "core/v60/string_access_log.h"

using namespace v60asm;

namespace {
// Encodes group 5C instructions into prog, runs them on the interpreter and compares raw 32-bit
// results, flags and instruction lengths with fixed expectations. The table tests rebuild prog for
// each row, so rows do not depend on one another's code. One test checks the order of memory
// accesses, and another runs a loop whose result must match the host bit for bit. The last checks
// that sub-opcodes without an instruction stop the processor where it stands.
constexpr u32 one = 0x3F800000, two = 0x40000000, three = 0x40400000, minus_one = 0xBF800000;
constexpr u32 plus_zero = 0, minus_zero = 0x80000000, plus_inf = 0x7F800000, minus_inf = 0xFF800000;
// A NaN result of the arithmetic, NEGF or ABSF is expected as exactly these bits, whatever the
// input's sign or payload. The sign bit is set, so those rows expect S = 1.
constexpr u32 nan_stored = 0xFFC00000;
} // namespace

TEST_F(V60Test, FloatArithmetic) {
    struct case_ {
        const char* name;
        u8 subop;
        operand source;  // operand 1
        u32 destination;  // operand 2 before (R3)
        u32 result;
        int s, z;  // CY and OV always end clear
    };
    // Operand 2 is the left-hand side: "1 - 2" has source 2 and destination 1. Z needs all bits
    // clear, so -0 gives S = 1 and Z = 0. The SCLF.S rows fit a factor of 1 shifted left by the
    // count's magnitude modulo 32 in a signed word: 33 gives 1 << 1 = 2, 31 gives -2^31, and -32
    // divides by 1 << 0 = 1.
    const case_ cases[] = {
        {"1 + 2", sub::addf_s, imm32(one), two, three, 0, 0},
        {"-0 + -0", sub::addf_s, imm32(minus_zero), minus_zero, minus_zero, 1, 0},
        {"inf + -inf", sub::addf_s, imm32(minus_inf), plus_inf, nan_stored, 1, 0},
        {"a NaN's payload is not kept", sub::addf_s, imm32(0x7FC12345), one, nan_stored, 1, 0},
        {"1 + 2^-24 ties to even", sub::addf_s, imm32(0x33800000), one, one, 0, 0},
        {"1 + 3 * 2^-24 ties to even", sub::addf_s, imm32(0x34400000), one, 0x3F800002, 0, 0},
        {"2 - 2 is +0", sub::subf_s, imm32(two), two, plus_zero, 0, 1},
        {"-0 - 0 is -0", sub::subf_s, imm32(plus_zero), minus_zero, minus_zero, 1, 0},
        {"1 - 2", sub::subf_s, imm32(two), one, minus_one, 1, 0},
        {"1.5 * -2", sub::mulf_s, imm32(0xC0000000), 0x3FC00000, 0xC0400000, 1, 0},
        {"0 * -1 is -0", sub::mulf_s, imm32(minus_one), plus_zero, minus_zero, 1, 0},
        {"overflow to infinity", sub::mulf_s, imm32(two), 0x7F7FFFFF, plus_inf, 0, 0},
        {"subnormals are kept", sub::mulf_s, imm32(0x3F000000), 0x00800000, 0x00400000, 0, 0},
        {"0 * inf", sub::mulf_s, imm32(plus_inf), plus_zero, nan_stored, 1, 0},
        {"1 / 3", sub::divf_s, imm32(three), one, 0x3EAAAAAB, 0, 0},
        {"-1 / 0", sub::divf_s, imm32(plus_zero), minus_one, minus_inf, 1, 0},
        {"1 / 0", sub::divf_s, imm32(plus_zero), one, plus_inf, 0, 0},
        {"0 / 0", sub::divf_s, imm32(plus_zero), plus_zero, nan_stored, 1, 0},
        {"scale by 3 multiplies by 8", sub::sclf_s, imm16(3), 0x3FC00000, 0x41400000, 0, 0},
        {"scale by -1 halves", sub::sclf_s, imm16(0xFFFF), three, 0x3FC00000, 0, 0},
        {"scale by 33 doubles", sub::sclf_s, imm16(33), one, two, 0, 0},
        {"scale by 31 multiplies by -2^31", sub::sclf_s, imm16(31), one, 0xCF000000, 1, 0},
        {"scale by -31 divides by -2^31", sub::sclf_s, imm16(0xFFE1), one, 0xB0000000, 1, 0},
        {"scale by -32 divides by 1", sub::sclf_s, imm16(0xFFE0), three, three, 0, 0},
        {"scale of 0", sub::sclf_s, imm16(5), plus_zero, plus_zero, 0, 1},
        {"scale to infinity", sub::sclf_s, imm16(10), 0x7F000000, plus_inf, 0, 0},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.sub2(op::group_5c, c.subop, c.source, reg(3));
        cpu.m_reg[3] = c.destination;
        // Every flag starts as the opposite of what is expected, so one that the instruction fails
        // to write shows up.
        set_flags(cpu, {1, 1, !c.s, !c.z});
        // Two opcode bytes and one register mode byte, plus the source: 3 + 5 = 8 for a 32-bit
        // immediate.
        EXPECT_EQ(run_one(), 3 + c.source.bytes.size()) << c.name;
        EXPECT_EQ(cpu.m_reg[3], c.result) << c.name;
        EXPECT_EQ(flags_of(cpu), (v60_flags{0, 0, c.s, c.z})) << c.name;
    }
}

TEST_F(V60Test, FloatNegateAndAbsoluteValue) {
    struct case_ {
        const char* name;
        u8 subop;
        u32 value;
        u32 result;
        v60_flags flags;
    };
    // Z follows the value here, unlike in the arithmetic: a result of -0 sets both S and Z. CY is
    // set only for a result below zero, so neither -0 nor the stored NaN sets it. ABSF keeps the
    // sign of -0.
    const case_ cases[] = {
        {"NEGF 0", sub::negf_s, plus_zero, minus_zero, {0, 0, 1, 1}},
        {"NEGF -0", sub::negf_s, minus_zero, plus_zero, {0, 0, 0, 1}},
        {"NEGF 1", sub::negf_s, one, minus_one, {1, 0, 1, 0}},
        {"NEGF -2", sub::negf_s, 0xC0000000, two, {0, 0, 0, 0}},
        {"NEGF -inf", sub::negf_s, minus_inf, plus_inf, {0, 0, 0, 0}},
        {"NEGF NaN", sub::negf_s, 0x7FC00001, nan_stored, {0, 0, 1, 0}},
        {"ABSF -0 stays -0", sub::absf_s, minus_zero, minus_zero, {0, 0, 1, 1}},
        {"ABSF -3", sub::absf_s, 0xC0400000, three, {0, 0, 0, 0}},
        {"ABSF 2", sub::absf_s, two, two, {0, 0, 0, 0}},
        {"ABSF NaN", sub::absf_s, 0xFFC12345, nan_stored, {0, 0, 1, 0}},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.sub2(op::group_5c, c.subop, reg(2), reg(3));
        cpu.m_reg[2] = c.value;
        // A filler that is no expected result, so a destination left unwritten cannot pass.
        cpu.m_reg[3] = 0xEEEEEEEE;
        set_flags(cpu, {1, 1, !c.flags.s, !c.flags.z});
        EXPECT_EQ(run_one(), 4u) << c.name;
        EXPECT_EQ(cpu.m_reg[3], c.result) << c.name;
        EXPECT_EQ(flags_of(cpu), c.flags) << c.name;
    }
}

TEST_F(V60Test, FloatCompareAndMove) {
    struct case_ {
        const char* name;
        u32 first, second;
        int s, z;  // from second - first
    };
    // Equal infinities subtract to a NaN, which is neither negative nor zero, so S and Z both end
    // clear even though the operands are equal. The last row fails if subnormals are flushed to
    // zero, since 0 minus the smallest subnormal must still be negative.
    const case_ cases[] = {
        {"less", two, one, 1, 0},
        {"greater", one, two, 0, 0},
        {"equal", three, three, 0, 1},
        {"+0 and -0", plus_zero, minus_zero, 0, 1},
        {"equal infinities", plus_inf, plus_inf, 0, 0},
        {"-inf below +inf", minus_inf, plus_inf, 0, 0},
        {"+inf above -inf", plus_inf, minus_inf, 1, 0},
        {"a NaN", 0x7FC00000, one, 0, 0},
        {"tiny difference", 0x00000001, plus_zero, 1, 0},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.sub2(op::group_5c, sub::cmpf_s, imm32(c.first), reg(4));
        cpu.m_reg[4] = c.second;
        set_flags(cpu, {1, 1, !c.s, !c.z});
        EXPECT_EQ(run_one(), 8u) << c.name;
        // The compare must only set flags and leave operand 2 as it was.
        EXPECT_EQ(cpu.m_reg[4], c.second) << c.name;
        EXPECT_EQ(flags_of(cpu), (v60_flags{0, 0, c.s, c.z})) << c.name;
    }

    // MOVF.S copies the bits, a NaN's included, and leaves the flags.
    prog = program(code);
    prog.sub2(op::group_5c, sub::movf_s, imm32(0x7FC12345), direct(0x6000));
    set_flags(cpu, {1, 0, 1, 0});
    EXPECT_EQ(run_one(), 12u);
    EXPECT_EQ(bus.peek32(0x6000), 0x7FC12345u);
    EXPECT_EQ(flags_of(cpu), (v60_flags{1, 0, 1, 0}));
}

TEST_F(V60AccessTest, FloatDestinationsInMemory) {
    // Read-modify-write for the arithmetic, a single write for NEGF and ABSF.
    constexpr u32 at = 0x6000;
    prog.sub2(op::group_5c, sub::addf_s, imm32(one), direct(at));
    data.poke32(at, two);
    EXPECT_EQ(run_one(), 12u);
    // The log fixes the order as well as the values: the old 2.0 is read before 3.0 is written. A
    // second read or a split write would add an entry.
    EXPECT_EQ(data.log, (std::vector<data_access>{{'r', at, 32, two}, {'w', at, 32, three}}));

    prog = program(code);
    prog.sub2(op::group_5c, sub::negf_s, imm32(one), direct(at));
    EXPECT_EQ(run_one(), 12u);
    // The destination's old value is not needed, so a read of it here would be an error.
    EXPECT_EQ(data.log, (std::vector<data_access>{{'w', at, 32, minus_one}}));
}

TEST_F(V60Test, FloatSeriesMatchesHostSinglePrecision) {
    // x = x * a + b; s = s + 1 / x; 100 times, then t = s scaled by 2^10,
    // in V60 code and on the host with the same single-precision steps.
    constexpr u32 a = 0x3F800347;  // 1.0001
    constexpr u32 b = 0x3DCCCCCD;  // 0.1
    const u32 top = prog.here();
    // R1 holds x, R2 a, R3 b, R5 the sum s, R6 the reciprocal and R7 the loop count. R6 is
    // reloaded with 1 on each pass because DIVF.S overwrites it with the quotient.
    prog.sub2(op::group_5c, sub::mulf_s, reg(2), reg(1))
        .sub2(op::group_5c, sub::addf_s, reg(3), reg(1))
        .sub2(op::group_5c, sub::movf_s, imm32(one), reg(6))
        .sub2(op::group_5c, sub::divf_s, reg(1), reg(6))
        .sub2(op::group_5c, sub::addf_s, reg(6), reg(5))
        .dbcc(op::group_c6, db::r, 7, top)
        .sub2(op::group_5c, sub::movf_s, reg(5), reg(8))
        .sub2(op::group_5c, sub::sclf_s, imm16(10), reg(8));
    const u32 end = prog.here();
    cpu.m_reg[1] = one;
    cpu.m_reg[2] = a;
    cpu.m_reg[3] = b;
    cpu.m_reg[5] = plus_zero;
    cpu.m_reg[7] = 100;
    load();
    // The budget is 8 cycles for each of 602 instructions: six in the loop, 100 times, and two
    // after it.
    cpu.run(8 * (6 * 100 + 2));
    // Stops the test here if the loop did not finish, as the comparisons below would mean nothing.
    ASSERT_EQ(cpu.m_reg[v60_pc], end);

    f32 x = 1.0f, s = 0.0f;
    const f32 fa = std::bit_cast<f32>(a), fb = std::bit_cast<f32>(b);
    for (int i = 0; i < 100; ++i) {
        // The product is rounded to single precision before the addition, as MULF.S followed by
        // ADDF.S does. A fused multiply-add would round once and could end in different bits.
        const f32 product = x * fa;
        x = product + fb;
        const f32 reciprocal = 1.0f / x;
        s = s + reciprocal;
    }
    const f32 t = s * 1024.0f;
    EXPECT_EQ(cpu.m_reg[1], std::bit_cast<u32>(x));
    EXPECT_EQ(cpu.m_reg[5], std::bit_cast<u32>(s));
    EXPECT_EQ(cpu.m_reg[8], std::bit_cast<u32>(t));
    // The same bits on every build of this test.
    EXPECT_EQ(cpu.m_reg[1], 0x4130F4A6u);
    EXPECT_EQ(cpu.m_reg[5], 0x41BBE6EEu);
    // Scaling by 2^10 only raises the exponent field by 10, so this is the sum's bits plus
    // 0x05000000.
    EXPECT_EQ(cpu.m_reg[8], 0x46BBE6EEu);
}

TEST_F(V60Test, UnsupportedFloatEntriesStopTheRun) {
    struct case_ {
        u8 group, subop;
        const char* message;
    };
    const case_ cases[] = {
        {op::group_5c, 1, "Unhandled 5C opcode at 00001000\n\n"},
        {op::group_5c, 7, "Unhandled 5C opcode at 00001000\n\n"},
        {op::group_5c, 11, "Unhandled 5C opcode at 00001000\n\n"},
        {op::group_5c, 17, "Unhandled 5C opcode at 00001000\n\n"},
        {op::group_5c, 28, "Unhandled 5C opcode at 00001000\n\n"},
        {op::group_5f, 2, "Unhandled 5F opcode at 00001000\n\n"},
        {op::group_5f, 8, "Unhandled 5F opcode at 00001000\n\n"},
        {op::group_5f, 31, "Unhandled 5F opcode at 00001000\n\n"},
    };
    for (const case_& c : cases) {
        // The previous row left the processor stopped, so it has to be reset before it can run
        // again.
        cpu.reset();
        prog = program(code);
        prog.sub2(c.group, c.subop, reg(1), reg(2));
        // The sub-opcode is cast to int so that a failure prints a number, not a character.
        EXPECT_EQ(run_one_captured(), c.message) << int(c.subop);
        EXPECT_TRUE(cpu.m_stopped);
        // PC stays on the instruction that stopped the run.
        EXPECT_EQ(cpu.m_reg[v60_pc], code);
    }
}
