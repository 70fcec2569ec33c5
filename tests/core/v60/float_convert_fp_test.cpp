// Conversions between words and single precision (group 5F): CVT.SW rounds by
// the mode in TKCW and range-checks before converting. Built at every
// optimisation level with the same expected bits.

#include "core/v60/v60_fixture.h"

using namespace v60asm;

// Runs single CVT.WS and CVT.SW instructions over tables of bit patterns and checks the result,
// the flags and the instruction length. Words to floats round ties to even, while floats to words
// follow the low three bits of TKCW, so the second table carries a mode with each value. Flags are
// preset against the expectation and the destination holds a filler, so a missing write is seen.
// The last test chains both conversions through memory.
TEST_F(V60Test, WordToFloat) {
    struct case_ {
        const char* name;
        u32 word;
        u32 result;
        v60_flags flags;
    };
    // Above 2^24 floats are 2 apart: 16777217 lies halfway between 16777216 and 16777218 and goes
    // to the even 0x4B800000, while 16777219 goes up to 0x4B800002. CY is set together with S for
    // a negative word.
    const case_ cases[] = {
        {"-1", 0xFFFFFFFF, 0xBF800000, {1, 0, 1, 0}},
        {"0", 0, 0, {0, 0, 0, 1}},
        {"1", 1, 0x3F800000, {0, 0, 0, 0}},
        {"2^24 + 1 ties to even, down", 16777217, 0x4B800000, {0, 0, 0, 0}},
        {"2^24 + 3 ties to even, up", 16777219, 0x4B800002, {0, 0, 0, 0}},
        {"the largest word rounds up to 2^31", 0x7FFFFFFF, 0x4F000000, {0, 0, 0, 0}},
        {"the smallest word", 0x80000000, 0xCF000000, {1, 0, 1, 0}},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.sub2(op::group_5f, sub::cvt_ws, reg(2), reg(3));
        cpu.m_reg[2] = c.word;
        cpu.m_reg[3] = 0xEEEEEEEE;
        set_flags(cpu, {!c.flags.cy, 1, !c.flags.s, !c.flags.z});
        EXPECT_EQ(run_one(), 4u) << c.name;
        EXPECT_EQ(cpu.m_reg[3], c.result) << c.name;
        EXPECT_EQ(flags_of(cpu), c.flags) << c.name;
    }
}

TEST_F(V60Test, FloatToWordRoundsByTheTaskMode) {
    struct case_ {
        const char* name;
        u32 value;
        u32 tkcw;
        u32 result;
        int ov, s, z;  // CY is left alone
    };
    constexpr u32 two_and_half = 0x40200000, minus_two_and_half = 0xC0200000;
    // Mode 0 rounds halves away from zero, not to even: 2.5 gives 3 and -2.5 gives -3. The row
    // just below 0.5 guards against adding 0.5 in single precision and truncating, since that sum
    // rounds to 1. For 3.0e9 the low word 0xB2D05E00 reads as negative, so OV is set; 2^32 leaves
    // a low word of 0, whose sign agrees, so OV stays clear.
    const case_ cases[] = {
        {"2.5 to nearest", two_and_half, 0, 3, 0, 0, 0},
        {"2.5 down", two_and_half, 1, 2, 0, 0, 0},
        {"2.5 up", two_and_half, 2, 3, 0, 0, 0},
        {"2.5 toward zero", two_and_half, 3, 2, 0, 0, 0},
        {"-2.5 to nearest", minus_two_and_half, 0, 0xFFFFFFFD, 0, 1, 0},
        {"-2.5 down", minus_two_and_half, 1, 0xFFFFFFFD, 0, 1, 0},
        {"-2.5 up", minus_two_and_half, 2, 0xFFFFFFFE, 0, 1, 0},
        {"-2.5 toward zero", minus_two_and_half, 3, 0xFFFFFFFE, 0, 1, 0},
        {"modes 4-7 go toward zero", minus_two_and_half, 7, 0xFFFFFFFE, 0, 1, 0},
        {"only bits 2-0 of TKCW count", two_and_half, 0xE001, 2, 0, 0, 0},
        {"3.5 to nearest", 0x40600000, 0, 4, 0, 0, 0},
        {"0.5 to nearest, away from zero", 0x3F000000, 0, 1, 0, 0, 0},
        {"-0.5 to nearest", 0xBF000000, 0, 0xFFFFFFFF, 0, 1, 0},
        {"just below 0.5", 0x3EFFFFFF, 0, 0, 0, 0, 1},
        {"-0.3 toward zero is 0", 0xBE99999A, 3, 0, 0, 0, 1},
        {"-0.3 down", 0xBE99999A, 1, 0xFFFFFFFF, 0, 1, 0},
        {"-0.3 up", 0xBE99999A, 2, 0, 0, 0, 1},
        {"the smallest subnormal up", 0x00000001, 2, 1, 0, 0, 0},
        {"the smallest subnormal down", 0x00000001, 1, 0, 0, 0, 1},
        {"a negative subnormal down", 0x80000001, 1, 0xFFFFFFFF, 0, 1, 0},
        {"-0", 0x80000000, 0, 0, 0, 0, 1},
        {"8388607.5 to nearest", 0x4AFFFFFF, 0, 8388608, 0, 0, 0},
        {"8388607.5 toward zero", 0x4AFFFFFF, 3, 8388607, 0, 0, 0},
        {"2^23 is already whole", 0x4B000000, 1, 8388608, 0, 0, 0},
        {"2^24 - 1", 0x4B7FFFFF, 0, 0x00FFFFFF, 0, 0, 0},
        // Beyond the word: the low 32 bits of the 64-bit value; OV when their
        // sign disagrees with the value's.
        {"3.0e9", 0x4F32D05E, 0, 0xB2D05E00, 1, 1, 0},
        {"-3.0e9", 0xCF32D05E, 0, 0x4D2FA200, 1, 0, 0},
        {"2^31", 0x4F000000, 0, 0x80000000, 1, 1, 0},
        {"-2^31", 0xCF000000, 0, 0x80000000, 0, 1, 0},
        {"2^32 is not caught", 0x4F800000, 0, 0, 0, 0, 1},
        {"1.5 * 2^40", 0x53C00000, 0, 0, 0, 0, 1},
        {"2^62", 0x5E800000, 0, 0, 0, 0, 1},
        {"-2^63 still fits", 0xDF000000, 0, 0, 1, 0, 1},
        // Out of the 64-bit range: 0, Z set, OV when the value is -1 or below.
        {"2^63", 0x5F000000, 0, 0, 0, 0, 1},
        {"1.0e20", 0x60AD78EC, 0, 0, 0, 0, 1},
        {"-1.0e20", 0xE0AD78EC, 0, 0, 1, 0, 1},
        {"+inf", 0x7F800000, 0, 0, 0, 0, 1},
        {"-inf", 0xFF800000, 0, 0, 1, 0, 1},
        {"NaN", 0x7FC00000, 0, 0, 0, 0, 1},
        {"negative NaN", 0xFFC00000, 1, 0, 0, 0, 1},
    };
    for (const case_& c : cases) {
        // CY must survive the conversion, and running each row with it clear and set rules out a
        // handler that forces one value.
        for (const int cy : {0, 1}) {
            prog = program(code);
            prog.sub2(op::group_5f, sub::cvt_sw, reg(2), reg(3));
            cpu.m_reg[2] = c.value;
            // Many rows expect 0, so the filler shows that the 0 was really written.
            cpu.m_reg[3] = 0xEEEEEEEE;
            // TKCW is read from the register file, so the rounding mode has to be in place before
            // the run.
            cpu.m_reg[v60_tkcw] = c.tkcw;
            set_flags(cpu, {cy, !c.ov, !c.s, !c.z});
            EXPECT_EQ(run_one(), 4u) << c.name;
            EXPECT_EQ(cpu.m_reg[3], c.result) << c.name;
            EXPECT_EQ(flags_of(cpu), (v60_flags{cy, c.ov, c.s, c.z})) << c.name;
        }
    }
}

TEST_F(V60Test, ConversionsThroughMemory) {
    prog.sub2(op::group_5f, sub::cvt_sw, direct(0x6000), direct(0x6004))
        .sub2(op::group_5f, sub::cvt_ws, direct(0x6004), direct(0x6008));
    bus.poke32(0x6000, 0xC2F70000);  // -123.5
    // Selects rounding to nearest explicitly, so that -123.5 becomes -124 whatever mode was there
    // before.
    cpu.m_reg[v60_tkcw] = 0;
    load();
    // Two opcode bytes and two 5-byte direct operands make 12.
    EXPECT_EQ(run_next(), 12u);
    EXPECT_EQ(bus.peek32(0x6004), static_cast<u32>(-124));
    // Reads the word that the first conversion stored, so the two must run in this order.
    EXPECT_EQ(run_next(), 12u);
    EXPECT_EQ(bus.peek32(0x6008), 0xC2F80000u);  // -124.0
}
