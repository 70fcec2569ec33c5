// Integer arithmetic, logic, compares and tests with their flags.

#include <string>

#include "core/v60/alu_fixture.h"

using namespace v60asm;

namespace {
// Runs V60 integer instructions one at a time and compares the result and the four flags with
// worked values. Rows of the two alu_case tables hold the source, the old destination, the flags
// before, the result and the flags after, and go through the fixture's check(). The other tests
// build an instruction in prog, set registers, memory and flags, then call run_one(), whose return
// must equal the encoded length. Flags are listed as CY, OV, S, Z. Subtraction is destination
// minus source: SUB.W with 1 and 0 gives 0xFFFFFFFF with CY and S set.
const alu_case two_operand_cases[] = {
    {"ADD.B signed overflow", op::add_b, 0, 0x01, 0x7F, {0, 0, 0, 1}, 0x80, {0, 1, 1, 0}},
    {"ADD.W carry to zero", op::add_w, 2, 1, 0xFFFFFFFF, {0, 1, 1, 0}, 0, {1, 0, 0, 1}},
    {"ADD.H carry and overflow", op::add_h, 1, 0x8000, 0x8000, {0, 0, 0, 0}, 0, {1, 1, 0, 1}},
    {"ADD.B plain", op::add_b, 0, 0x12, 0x34, {1, 1, 1, 1}, 0x46, {0, 0, 0, 0}},
    {"ADDC.B carry in to zero", op::addc_b, 0, 0x00, 0xFF, {1, 0, 0, 0}, 0x00, {1, 0, 0, 1}},
    {"ADDC.W all ones plus carry", op::addc_w, 2, 0xFFFFFFFF, 0xFFFFFFFF, {1, 0, 0, 0}, 0xFFFFFFFF, {1, 0, 1, 0}},
    {"ADDC.H clears Z on a non-zero result", op::addc_h, 1, 1, 1, {0, 0, 0, 1}, 2, {0, 0, 0, 0}},
    {"ADDC.H overflow from the carry", op::addc_h, 1, 0, 0x7FFF, {1, 0, 0, 0}, 0x8000, {0, 1, 1, 0}},
    {"SUB.W borrow", op::sub_w, 2, 1, 0, {0, 0, 0, 0}, 0xFFFFFFFF, {1, 0, 1, 0}},
    {"SUB.B equal", op::sub_b, 0, 5, 5, {1, 1, 1, 0}, 0, {0, 0, 0, 1}},
    {"SUB.B overflow", op::sub_b, 0, 1, 0x80, {0, 0, 0, 0}, 0x7F, {0, 1, 0, 0}},
    {"SUB.H negative minus positive", op::sub_h, 1, 0x0001, 0x8001, {0, 0, 0, 0}, 0x8000, {0, 0, 1, 0}},
    {"SUBC.B borrow in", op::subc_b, 0, 0, 0, {1, 0, 0, 1}, 0xFF, {1, 0, 1, 0}},
    {"SUBC.W equal with borrow", op::subc_w, 2, 5, 5, {1, 0, 0, 0}, 0xFFFFFFFF, {1, 0, 1, 0}},
    {"SUBC.H overflow from the borrow", op::subc_h, 1, 0, 0x8000, {1, 0, 0, 0}, 0x7FFF, {0, 1, 0, 0}},
    {"SUBC.B to zero", op::subc_b, 0, 3, 4, {1, 1, 1, 0}, 0, {0, 0, 0, 1}},
    {"CMP.H overflow", op::cmp_h, 1, 1, 0x8000, {0, 0, 0, 1}, 0x8000, {0, 1, 0, 0}},
    {"CMP.B lower", op::cmp_b, 0, 2, 1, {0, 1, 0, 1}, 1, {1, 0, 1, 0}},
    {"CMP.W equal", op::cmp_w, 2, 0x89ABCDEF, 0x89ABCDEF, {1, 1, 1, 0}, 0x89ABCDEF, {0, 0, 0, 1}},
    {"AND.W keeps CY", op::and_w, 2, 0xF0F0F0F0, 0x8F0F0F0F, {1, 1, 0, 1}, 0x80000000, {1, 0, 1, 0}},
    {"AND.B to zero", op::and_b, 0, 0x0F, 0xF0, {0, 1, 1, 0}, 0, {0, 0, 0, 1}},
    {"OR.H", op::or_h, 1, 0x8000, 0x0001, {1, 0, 0, 1}, 0x8001, {1, 0, 1, 0}},
    {"XOR.B to zero", op::xor_b, 0, 0x5A, 0x5A, {0, 1, 1, 0}, 0, {0, 0, 0, 1}},
    {"XOR.W", op::xor_w, 2, 0xFFFFFFFF, 0x0F0F0F0F, {0, 0, 0, 0}, 0xF0F0F0F0, {0, 0, 1, 0}},
};

// One source: d, R5's old value, takes no part in the result.
const alu_case one_source_cases[] = {
    {"NEG.B most negative", op::neg_b, 0, 0x80, 0x11, {0, 0, 0, 1}, 0x80, {1, 1, 1, 0}},
    {"NEG.W zero", op::neg_w, 2, 0, 0x11, {1, 1, 1, 0}, 0, {0, 0, 0, 1}},
    {"NEG.H one", op::neg_h, 1, 1, 0x11, {0, 0, 0, 0}, 0xFFFF, {1, 0, 1, 0}},
    {"NEG.W most negative", op::neg_w, 2, 0x80000000, 0x11, {0, 0, 0, 0}, 0x80000000, {1, 1, 1, 0}},
    {"NOT.B to zero keeps CY", op::not_b, 0, 0xFF, 0x11, {1, 1, 1, 0}, 0, {1, 0, 0, 1}},
    {"NOT.W", op::not_w, 2, 0, 0x11, {0, 1, 0, 1}, 0xFFFFFFFF, {0, 0, 1, 0}},
    {"NOT.H", op::not_h, 1, 0x8000, 0x11, {0, 0, 0, 0}, 0x7FFF, {0, 0, 0, 0}},
};
} // namespace

// ADDC and SUBC rows fold the incoming CY into the result: 0x7FFF + 0 + 1 gives 0x8000 and
// overflows only because of the carry. The logic rows must pass CY through and clear OV. CMP rows
// repeat the old destination as their result, since a compare stores nothing.
TEST_F(V60AluFixture, TwoOperandInstructions) {
    for (const alu_case& c : two_operand_cases) check(c);
}

// NEG behaves as 0 minus the source, so CY is set for every source but zero, and OV only for the
// most negative value, which negates to itself. NOT leaves CY as it came in and clears OV.
TEST_F(V60AluFixture, NegateAndComplement) {
    for (const alu_case& c : one_source_cases) check(c);
}

TEST_F(V60Test, TwoOperandArithmeticOnMemory) {
    // SUB.W R2, [R1]: format I with the register as source.
    prog.f1(op::sub_w, 2, ind(1));
    cpu.m_reg[1] = 0x6000;
    cpu.m_reg[2] = 0x10;
    bus.poke32(0x6000, 0x8);
    // Three bytes: the opcode, the format byte and one mode byte for [R1].
    EXPECT_EQ(run_one(), 3u);
    // 8 - 0x10 borrows, which gives 0xFFFFFFF8 with CY and S set.
    EXPECT_EQ(bus.peek32(0x6000), 0xFFFFFFF8u);
    EXPECT_EQ(flags_of(cpu), (v60_flags{1, 0, 1, 0}));
}

TEST_F(V60Test, CompareWritesNothing) {
    prog.f2(op::cmp_w, direct(0x6000), direct(0x6004));
    bus.poke32(0x6000, 3);
    bus.poke32(0x6004, 7);
    // Each direct operand takes five bytes, a mode byte and a 32-bit address, after the opcode and
    // format byte.
    EXPECT_EQ(run_one(), 12u);
    EXPECT_EQ(bus.peek32(0x6000), 3u);
    EXPECT_EQ(bus.peek32(0x6004), 7u);
    // The second operand minus the first is 7 - 3 = 4, so no flag is set. With the operands
    // swapped, 3 - 7 would set CY and S.
    EXPECT_EQ(flags_of(cpu), (v60_flags{0, 0, 0, 0}));
}

// Each row runs twice, on R5 and on an unaligned memory operand, with the same expected result and
// flags. TASI takes its flags from the old byte minus 0xFF and then stores 0xFF: for 0x7F the
// difference is 0x80 with a borrow, so CY, OV and S are set.
TEST_F(V60AluFixture, IncrementDecrementAndTestAndSet) {
    struct case_ {
        const char* name;
        u8 opcode;
        // Log2 of the operand's size in bytes: 0, 1 or 2.
        int size;
        u32 d;
        v60_flags in;
        u32 r;
        v60_flags out;
    };
    const case_ cases[] = {
        {"INC.B most positive", op::inc_b, 0, 0x7F, {1, 0, 0, 1}, 0x80, {0, 1, 1, 0}},
        {"INC.B all ones", op::inc_b, 0, 0xFF, {0, 1, 1, 0}, 0x00, {1, 0, 0, 1}},
        {"INC.H most positive", op::inc_h, 1, 0x7FFF, {0, 0, 0, 0}, 0x8000, {0, 1, 1, 0}},
        {"INC.W all ones", op::inc_w, 2, 0xFFFFFFFF, {0, 0, 0, 0}, 0, {1, 0, 0, 1}},
        {"INC.W plain", op::inc_w, 2, 41, {1, 1, 1, 1}, 42, {0, 0, 0, 0}},
        {"DEC.W one", op::dec_w, 2, 1, {1, 1, 1, 0}, 0, {0, 0, 0, 1}},
        {"DEC.B zero", op::dec_b, 0, 0, {0, 0, 0, 1}, 0xFF, {1, 0, 1, 0}},
        {"DEC.H most negative", op::dec_h, 1, 0x8000, {0, 0, 1, 0}, 0x7FFF, {0, 1, 0, 0}},
        {"TASI zero", op::tasi, 0, 0x00, {0, 1, 1, 1}, 0xFF, {1, 0, 0, 0}},
        {"TASI all ones", op::tasi, 0, 0xFF, {1, 1, 1, 0}, 0xFF, {0, 0, 0, 1}},
        {"TASI most positive", op::tasi, 0, 0x7F, {0, 0, 0, 0}, 0xFF, {1, 1, 1, 0}},
        {"TASI most negative", op::tasi, 0, 0x80, {0, 0, 0, 0}, 0xFF, {1, 0, 1, 0}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 mask = mask_of(c.size);
        // On a register: only the operand bits change.
        prog = program(code);
        prog.f3(c.opcode, reg(5));
        // The bits above the operand are filled with a known pattern, so a write wider than the
        // operand size changes them and fails the compare below.
        cpu.m_reg[5] = (upper_garbage & ~mask) | c.d;
        set_flags(cpu, c.in);
        EXPECT_EQ(run_one(), 2u);
        EXPECT_EQ(cpu.m_reg[5], (upper_garbage & ~mask) | c.r);
        EXPECT_EQ(flags_of(cpu), c.out);
        // In memory: read and written at the operand size.
        prog = program(code);
        // R1 + 1 is 0x6001, an odd address, so halfword and word operands are unaligned as well.
        prog.f3(c.opcode, disp8(1, 1));
        cpu.m_reg[1] = 0x6000;
        // Fills 0x6000 to 0x6007, which leaves a known byte on both sides of the operand at every
        // size.
        bus.poke32(0x6000, 0xEEEEEEEE);
        bus.poke32(0x6004, 0xEEEEEEEE);
        bus.poke8(0x6001, trunc8(c.d));
        // The wider pokes overwrite the narrower one at the same address. A byte case must stop at
        // poke8, or the guard byte at 0x6002 would be lost.
        if (c.size >= 1) bus.poke16(0x6001, trunc16(c.d));
        if (c.size == 2) bus.poke32(0x6001, c.d);
        set_flags(cpu, c.in);
        EXPECT_EQ(run_one(), 3u);
        EXPECT_EQ(bus.peek8(0x6000), 0xEE);
        // The first byte past the operand: 0x6002, 0x6003 or 0x6005 for sizes 0, 1 and 2.
        EXPECT_EQ(bus.peek8(0x6001 + (1u << c.size)), 0xEE);
        EXPECT_EQ(c.size == 0 ? bus.peek8(0x6001) : c.size == 1 ? bus.peek16(0x6001) : bus.peek32(0x6001), c.r);
        EXPECT_EQ(flags_of(cpu), c.out);
    }
}

TEST_F(V60Test, TestSetsSignAndZeroOfTheOperandSize) {
    struct case_ {
        u8 opcode;
        u32 value;
        v60_flags out;
    };
    // Bits above the operand size must not count: 0xFFFFFF00 is zero as a byte, and 0xFFFF0000 is
    // zero as a halfword.
    const case_ cases[] = {
        {op::test_b, 0xFFFFFF00, {0, 0, 0, 1}},
        {op::test_b, 0x00000080, {0, 0, 1, 0}},
        {op::test_h, 0xFFFF0000, {0, 0, 0, 1}},
        {op::test_h, 0x00007FFF, {0, 0, 0, 0}},
        {op::test_w, 0x80000000, {0, 0, 1, 0}},
        {op::test_w, 0, {0, 0, 0, 1}},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.f3(c.opcode, reg(4));
        cpu.m_reg[4] = c.value;
        // CY and OV start set while every row expects them clear, so TEST has to clear both
        // itself.
        set_flags(cpu, {1, 1, 0, 0});
        EXPECT_EQ(run_one(), 2u);
        EXPECT_EQ(cpu.m_reg[4], c.value);
        EXPECT_EQ(flags_of(cpu), c.out) << std::hex << c.value;
    }
    // A memory operand of format III: TEST.W [0x6000].
    prog = program(code);
    prog.f3(op::test_w, direct(0x6000));
    bus.poke32(0x6000, 0x80000001);
    EXPECT_EQ(run_one(), 6u);
    // The last row above left Z set, so this also shows Z being cleared as S is set.
    EXPECT_EQ(flags_of(cpu), (v60_flags{0, 0, 1, 0}));
}

// The three checks must report success by setting Z and clearing CY and S; OV comes in set and is
// still set afterwards. Their length is 10: opcode, format byte, five bytes for the direct operand
// and three for the 16-bit displacement.
TEST_F(V60Test, AccessChecksAlwaysPass) {
    for (const u8 opcode : {op::chkar, op::chkaw, op::chkae}) {
        prog = program(code);
        prog.f2(opcode, direct(0x6000), disp16(3, 4));
        set_flags(cpu, {1, 1, 1, 0});
        // The cast prints the opcode as a number; a u8 would be streamed as a character.
        EXPECT_EQ(run_one(), 10u) << int(opcode);
        EXPECT_EQ(flags_of(cpu), (v60_flags{0, 1, 0, 1})) << int(opcode);
    }
}
