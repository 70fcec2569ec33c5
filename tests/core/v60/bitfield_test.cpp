// Bit fields (group 5D): extract with sign, zero or left alignment, insert
// from the right or the left; lengths of 0 and 32 give an empty mask.

#include <vector>

#include "core/v60/string_access_log.h"

using namespace v60asm;

namespace {
// Base byte address that the tests put in R1. Cases whose bit offset is outside 0 to 7 reach their
// word at a neighbouring byte, so it need not be aligned.
constexpr u32 field = 0x6000;
} // namespace

// Each case places a word, extracts a field into R7 and compares the whole register. For 0xE0 at
// offset 13 the word is at field + 1 and the field starts at bit 5: three 1 bits, which EXTBFS
// extends to 0xFFFFFFFF.
TEST_F(V60Test, ExtractBitFields) {
    struct case_ {
        const char* name;
        u8 subop;
        u32 word;  // the word at the field's byte
        u32 offset;
        u32 length;
        u32 result;
    };
    const case_ cases[] = {
        {"EXTBFS 1010", sub::extbfs, 0x0000000A, 0, 4, 0xFFFFFFFA},
        {"EXTBFZ 1010", sub::extbfz, 0x0000000A, 0, 4, 0x0000000A},
        {"EXTBFL 1010", sub::extbfl, 0x0000000A, 0, 4, 0xA0000000},
        {"EXTBFS positive", sub::extbfs, 0x00000050, 4, 4, 0x00000005},
        {"EXTBFS from bit 13", sub::extbfs, 0x000000E0, 13, 3, 0xFFFFFFFF},
        {"EXTBFZ from bit 13", sub::extbfz, 0x000001E0, 13, 4, 0x0000000F},
        {"EXTBFZ 31 bits", sub::extbfz, 0xFFFFFFFF, 0, 31, 0x7FFFFFFF},
        {"EXTBFS 31 bits", sub::extbfs, 0x40000000, 0, 31, 0xC0000000},
        {"EXTBFL 1 bit", sub::extbfl, 0x00000001, 0, 1, 0x80000000},
        {"EXTBFZ length 0", sub::extbfz, 0xFFFFFFFF, 0, 0, 0},
        {"EXTBFS length 32", sub::extbfs, 0xFFFFFFFF, 0, 32, 0},
        {"EXTBFZ length 32", sub::extbfz, 0xFFFFFFFF, 0, 32, 0},
        {"EXTBFL length 32", sub::extbfl, 0xFFFFFFFF, 0, 32, 0},
    };
    for (const case_& c : cases) {
        prog = program(code);
        // [R1+offset] reads the word at R1 + offset / 8; the bit is offset % 8.
        prog.sub_counted(op::group_5d, c.subop, disp8(1, static_cast<s32>(c.offset)), count_reg(4), reg(7));
        cpu.m_reg[1] = field;
        // The length operand is count_reg(4), so the instruction takes the length from R4 at run
        // time.
        cpu.m_reg[4] = c.length;
        // A filler that no case expects, so the cases with result 0 prove that R7 was really
        // written.
        cpu.m_reg[7] = 0xEEEEEEEE;
        bus.poke32(field + c.offset / 8, c.word);
        // A mixed pattern that must come back unchanged, since extraction leaves all four flags
        // alone.
        set_flags(cpu, {1, 0, 1, 0});
        EXPECT_EQ(run_one(), 6u) << c.name;
        EXPECT_EQ(cpu.m_reg[7], c.result) << c.name;
        EXPECT_EQ(flags_of(cpu), (v60_flags{1, 0, 1, 0})) << c.name;
    }
}

// With a memory destination the result fills a 32-bit word: the low 8 bits of 0x12345678 arrive as
// 0x00000078.
TEST_F(V60Test, ExtractedFieldGoesToAMemoryWord) {
    prog.sub_counted(op::group_5d, sub::extbfz, ind(1), count(8), direct(0x6100));
    cpu.m_reg[1] = field;
    bus.poke32(field, 0x12345678);
    EXPECT_EQ(run_one(), 9u);
    EXPECT_EQ(bus.peek32(0x6100), 0x78u);
}

// Here the length belongs to the destination operand. INSBFR with 4 bits at bit 6 covers mask
// 0x3C0, so only those bits of the old word may change.
TEST_F(V60Test, InsertBitFields) {
    struct case_ {
        const char* name;
        u8 subop;
        u32 value;
        s32 offset;
        u32 length;
        u32 before;
        u32 after;
        u32 at;  // the word's address
    };
    const case_ cases[] = {
        {"INSBFR 4 bits at bit 6", sub::insbfr, 0xFF, 6, 4, 0x00000000, 0x000003C0, field},
        {"INSBFR clears the field's bits", sub::insbfr, 0x00, 6, 4, 0xFFFFFFFF, 0xFFFFFC3F, field},
        {"INSBFR takes only the low bits", sub::insbfr, 0x12345675, 0, 3, 0xFFFFFFF8, 0xFFFFFFFD, field},
        {"INSBFL takes the top bits", sub::insbfl, 0xA0000000, 0, 4, 0x00000000, 0x0000000A, field},
        {"INSBFR from bit 13", sub::insbfr, 0x5, 13, 3, 0x00000000, 0x000000A0, field + 1},
        {"INSBFR 31 bits", sub::insbfr, 0xFFFFFFFF, 0, 31, 0x80000000, 0xFFFFFFFF, field},
        {"INSBFR length 0 keeps the word", sub::insbfr, 0xFFFFFFFF, 2, 0, 0x12345678, 0x12345678, field},
        {"INSBFL length 32 keeps the word", sub::insbfl, 0xFFFFFFFF, 2, 32, 0x12345678, 0x12345678, field},
        // A negative bit offset counts as a large unsigned one: R1 + 0x1FFFFFFF,
        // which the 24-bit data space folds to R1 - 1, bit 5.
        {"INSBFR with offset -3", sub::insbfr, 0x1, -3, 1, 0x00000000, 0x00000020, field - 1},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.sub2x(op::group_5d, c.subop, imm32(c.value), disp8(1, c.offset), count(c.length));
        cpu.m_reg[1] = field;
        // Clear the words around the field before poking the case's own word. The word at field -
        // 1 or field + 1 overlaps two of them, so clearing afterwards would destroy it.
        bus.poke32(field - 4, 0);
        bus.poke32(field, 0);
        bus.poke32(field + 4, 0);
        bus.poke32(c.at, c.before);
        set_flags(cpu, {0, 1, 0, 1});
        EXPECT_EQ(run_one(), 10u) << c.name;
        EXPECT_EQ(bus.peek32(c.at), c.after) << c.name;
        EXPECT_EQ(flags_of(cpu), (v60_flags{0, 1, 0, 1})) << c.name;
    }
}

// Offset 9 is bit 1 of the byte at field + 1. Inserting a single 1 bit turns 0x44 into 0x46, yet
// the log must show one 32-bit read and one 32-bit write at that odd address.
TEST_F(V60AccessTest, InsertRewritesTheWholeWord) {
    prog.sub2x(op::group_5d, sub::insbfr, reg(3), disp8(1, 9), count(1));
    cpu.m_reg[1] = field;
    cpu.m_reg[3] = 1;
    data.poke32(field + 1, 0x11223344);
    EXPECT_EQ(run_one(), 6u);
    EXPECT_EQ(data.log, (std::vector<data_access>{{'r', field + 1, 32, 0x11223344}, {'w', field + 1, 32, 0x11223346}}));
}

TEST_F(V60Test, UnsupportedBitFieldEntriesStopTheRun) {
    // Among them the compares CMPBFS, CMPBFZ and CMPBFL at 0, 1 and 2.
    for (const u8 subop : {0, 1, 2, 7, 11, 23, 26, 31}) {
        // The previous pass left the CPU stopped, so each pass starts from a reset.
        cpu.reset();
        prog = program(code);
        prog.sub_counted(op::group_5d, subop, ind(1), count(4), reg(2));
        // The cast makes a failure print the subopcode as a number, since a u8 would be streamed
        // as a character.
        EXPECT_EQ(run_one_captured(), "Unhandled 5D opcode at PC: /001000\n\n") << int(subop);
        EXPECT_TRUE(cpu.m_stopped);
        // PC must still point at the rejected instruction, not past it.
        EXPECT_EQ(cpu.m_reg[v60_pc], code);
    }
}
