// Bit strings (group 5B): searching for a 0 or 1 bit, moving bits upward and
// downward through held bytes.

#include <vector>

#include "core/v60/string_access_log.h"

using namespace v60asm;

namespace {
constexpr u32 s = 0x6000;  // source bytes
constexpr u32 d = 0x7000;  // destination bytes
} // namespace

TEST_F(V60Test, BitSearchWritesTheIndexFound) {
    struct case_ {
        const char* name;
        u8 subop;
        std::vector<u8> bits;
        s32 offset;  // bit offset of [R1+offset]
        u32 n;
        u32 index;  // written to R7
        u32 r28;    // offset from S
        int z;
    };
    const case_ cases[] = {
        {"SCH1BSU in the second byte", sub::sch1bsu, {0x00, 0x10}, 0, 16, 12, 1, 0},
        {"SCH1BSU in the first bit", sub::sch1bsu, {0x01}, 0, 8, 0, 0, 0},
        {"SCH1BSU none", sub::sch1bsu, {0x00, 0x00}, 0, 16, 16, 1, 1},
        {"SCH0BSU none", sub::sch0bsu, {0xFF, 0xFF}, 0, 16, 16, 1, 1},
        {"SCH0BSU from bit 3", sub::sch0bsu, {0xF8, 0xFF}, 3, 13, 13, 1, 1},
        {"SCH0BSU from bit 13", sub::sch0bsu, {0x00, 0x5F, 0xFF}, 13, 8, 0, 1, 0},
        {"SCH0BSU past the count", sub::sch0bsu, {0x7F}, 0, 7, 7, 0, 1},
        {"SCH1BSU counts from its start bit", sub::sch1bsu, {0x00, 0x00, 0x04}, 9, 16, 9, 2, 0},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.sub_counted(op::group_5b, c.subop, disp8(1, c.offset), count(c.n), reg(7));
        bus.load(s, std::vector<u8>(4, 0));
        bus.load(s, c.bits);
        cpu.m_reg[1] = s;
        cpu.m_reg[7] = 0xEEEEEEEE;
        cpu.m_reg[28] = 0xEEEEEEEE;
        set_flags(cpu, {1, 1, 1, c.z ? 0 : 1});
        EXPECT_EQ(run_one(), 6u) << c.name;
        EXPECT_EQ(cpu.m_reg[7], c.index) << c.name;
        EXPECT_EQ(cpu.m_reg[28], s + c.r28) << c.name;
        EXPECT_EQ(flags_of(cpu), (v60_flags{1, 1, 1, c.z})) << c.name;
    }
}

TEST_F(V60Test, BitOffsetsAreUnsignedFromTheByteAddress) {
    // [R1-1] as a bit address is R1 with bit offset -1, which is 2^32 - 1 bits
    // on: the byte R1 + 0x1FFFFFFF, bit 7. Through the 24-bit data space that
    // is the byte just below R1.
    prog.sub_counted(op::group_5b, sub::sch1bsu, disp8(1, -1), count(1), direct(0x6100));
    cpu.m_reg[1] = s;
    bus.poke8(s - 1, 0x80);
    bus.poke32(0x6100, 0xEEEEEEEE);
    EXPECT_EQ(run_one(), 10u);
    EXPECT_EQ(bus.peek32(0x6100), 0u);
    EXPECT_EQ(cpu.m_reg[28], s + 0x1FFFFFFF);
    EXPECT_EQ(cpu.m_flag_z, 0);
}

TEST_F(V60AccessTest, BitSearchReadsEachByteAsItGetsThere) {
    // Eight bits from bit 0: the step past bit 7 reads the next byte at once.
    prog.sub_counted(op::group_5b, sub::sch1bsu, ind(1), count(8), reg(7));
    cpu.m_reg[1] = s;
    run_one();
    EXPECT_EQ(data.log, (std::vector<data_access>{{'r', s, 8, 0}, {'r', s + 1, 8, 0}}));
    EXPECT_EQ(cpu.m_reg[7], 8u);

    // A count of 0 reads the first byte only, leaves R28 and writes 0.
    prog = program(code);
    prog.sub_counted(op::group_5b, sub::sch0bsu, ind(1), count(0), direct(0x6100));
    cpu.m_reg[28] = 0x1234;
    data.poke32(0x6100, 0xEEEEEEEE);
    cpu.m_flag_z = 0;
    run_one();
    EXPECT_EQ(data.log, (std::vector<data_access>{{'r', s, 8, 0}, {'w', 0x6100, 32, 0}}));
    EXPECT_EQ(cpu.m_reg[28], 0x1234u);
    EXPECT_EQ(cpu.m_flag_z, 1);
}

TEST_F(V60AccessTest, MoveBitsChangesOnlyTheBitsOfTheString) {
    // Three bits from bit 6 of S (bits 6, 7, then bit 0 of S + 1: 1, 0, 1)
    // into bit 1 of D: bits 1 to 3 of D become 1, 0, 1. Upward from the
    // lowest bit; downward from S + 1 bit 0 to D bit 3, then S bit 7 to D
    // bit 2, then S bit 6 to D bit 1.
    struct case_ {
        const char* name;
        u8 subop;
        std::vector<data_access> log;
        u32 r28;  // where the last bit came from
    };
    const case_ cases[] = {
        {"MOVBSU", sub::movbsu, {{'r', s, 8, 0x40}, {'r', d, 8, 0xF1}, {'r', s + 1, 8, 0x01}, {'w', d, 8, 0xFB}},
         s + 1},
        {"MOVBSD", sub::movbsd, {{'r', s + 1, 8, 0x01}, {'r', d, 8, 0xF1}, {'r', s, 8, 0x40}, {'w', d, 8, 0xFB}}, s},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.sub_counted(op::group_5b, c.subop, disp8(1, 6), count(3), disp8(2, 1));
        cpu.m_reg[1] = s;
        cpu.m_reg[2] = d;
        data.poke8(s, 0x40);
        data.poke8(s + 1, 0x01);
        data.poke8(d, 0xF1);
        set_flags(cpu, {1, 0, 1, 0});
        EXPECT_EQ(run_one(), 7u) << c.name;
        EXPECT_EQ(data.peek8(d), 0xFB) << c.name;
        EXPECT_EQ(data.log, c.log) << c.name;
        EXPECT_EQ(cpu.m_reg[28], c.r28) << c.name;
        EXPECT_EQ(cpu.m_reg[27], d) << c.name;
        EXPECT_EQ(flags_of(cpu), (v60_flags{1, 0, 1, 0})) << c.name;
    }
}

TEST_F(V60AccessTest, MovedBitsCrossByteBoundariesOnBothSides) {
    // Twelve bits 0xDAB from bit 0 of S into bit 4 of D: D gets 0xB in its top
    // half, D + 1 gets 0xDA whole.
    prog.sub_counted(op::group_5b, sub::movbsu, ind(1), count(12), disp8(2, 4));
    cpu.m_reg[1] = s;
    cpu.m_reg[2] = d;
    data.poke8(s, 0xAB);
    data.poke8(s + 1, 0xCD);
    data.poke8(d, 0x35);
    data.poke8(d + 1, 0x77);
    data.poke8(d + 2, 0x99);
    run_one();
    EXPECT_EQ(data.peek8(d), 0xB5);
    EXPECT_EQ(data.peek8(d + 1), 0xDA);
    EXPECT_EQ(data.peek8(d + 2), 0x99);
    // The destination ends exactly on a byte boundary: the next byte is read
    // but not written back.
    EXPECT_EQ(data.log, (std::vector<data_access>{{'r', s, 8, 0xAB},
                                                  {'r', d, 8, 0x35},
                                                  {'w', d, 8, 0xB5},
                                                  {'r', d + 1, 8, 0x77},
                                                  {'r', s + 1, 8, 0xCD},
                                                  {'w', d + 1, 8, 0xDA},
                                                  {'r', d + 2, 8, 0x99}}));
    EXPECT_EQ(cpu.m_reg[28], s + 1);
    EXPECT_EQ(cpu.m_reg[27], d + 1);

    // Downward the same copy gives the same bytes; the destination byte is
    // written when its bit 0 is done, and at the end unless it stopped at bit 7.
    prog = program(code);
    prog.sub_counted(op::group_5b, sub::movbsd, ind(1), count(12), disp8(2, 4));
    data.poke8(d, 0x35);
    data.poke8(d + 1, 0x77);
    run_one();
    EXPECT_EQ(data.peek8(d), 0xB5);
    EXPECT_EQ(data.peek8(d + 1), 0xDA);
    EXPECT_EQ(data.log, (std::vector<data_access>{{'r', s + 1, 8, 0xCD},
                                                  {'r', d + 1, 8, 0x77},
                                                  {'r', s, 8, 0xAB},
                                                  {'w', d + 1, 8, 0xDA},
                                                  {'r', d, 8, 0x35},
                                                  {'r', s - 1, 8, 0},
                                                  {'w', d, 8, 0xB5}}));
    EXPECT_EQ(cpu.m_reg[28], s);
    EXPECT_EQ(cpu.m_reg[27], d);
}
