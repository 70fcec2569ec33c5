// Packed decimal (group 59): add and subtract with carry, and the packed and
// zoned conversions with their logged digit checks.

#include <cstdio>
#include <string>

#include "core/v60/v60_fixture.h"

using namespace v60asm;

// Runs the packed decimal instructions of group 59 and checks the result, the flags, the PC and
// the log text. Add and subtract take CY in and pass it on, so that bytes can be chained into
// longer numbers, with Z summing up the chain. The conversions go between one packed byte and two
// zoned bytes, using the zone given in the instruction's last operand. Bad digits and zones change
// only the log, and only with V60_LOG set, whereas invalid destinations and unsupported
// sub-opcodes stop the CPU with PC still on the instruction.
TEST_F(V60Test, DecimalAddAndSubtract) {
    struct case_ {
        const char* name;
        u8 subop;
        u32 s, d;  // operand 1, operand 2's old byte
        int cy_in, z_in;
        u32 result;
        // Z is cleared by a nonzero result or a carry and otherwise passes through: 50 + 50 leaves
        // 00 but clears Z because of the carry, and 0 + 0 leaves it as it was.
        int cy, z;
    };
    // A byte counts as high digit * 10 + low digit, so 0xFF is 165. 165 + 165 = 330 wraps to 74,
    // which is below 100 and gives no carry; 0 - 165 wraps to 91, which is not negative and gives
    // no borrow. SUBRDC takes operand 2 from operand 1: 03 - 10 = -7 becomes 93 with CY set.
    const case_ cases[] = {
        {"45 + 38", sub::adddc, 0x45, 0x38, 0, 1, 0x83, 0, 0},
        {"50 + 50 carries, Z cleared", sub::adddc, 0x50, 0x50, 0, 1, 0x00, 1, 0},
        {"0 + 0 leaves Z set", sub::adddc, 0x00, 0x00, 0, 1, 0x00, 0, 1},
        {"0 + 0 leaves Z clear", sub::adddc, 0x00, 0x00, 0, 0, 0x00, 0, 0},
        {"99 + 0 + carry", sub::adddc, 0x99, 0x00, 1, 1, 0x00, 1, 0},
        {"99 + 99 + carry", sub::adddc, 0x99, 0x99, 1, 0, 0x99, 1, 0},
        {"bad digits wrap modulo 256", sub::adddc, 0xFF, 0xFF, 0, 1, 0x74, 0, 0},
        {"00 - 01 borrows", sub::subdc, 0x01, 0x00, 0, 1, 0x99, 1, 0},
        {"50 - 20 - borrow", sub::subdc, 0x20, 0x50, 1, 1, 0x29, 0, 0},
        {"25 - 25 leaves Z set", sub::subdc, 0x25, 0x25, 0, 1, 0x00, 0, 1},
        {"a signed byte: 0 - 165 is 91", sub::subdc, 0xFF, 0x00, 0, 1, 0x91, 0, 0},
        {"SUBRDC 10 - 03 - borrow", sub::subrdc, 0x10, 0x03, 1, 1, 0x06, 0, 0},
        {"SUBRDC 03 - 10 borrows", sub::subrdc, 0x03, 0x10, 0, 1, 0x93, 1, 0},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.sub2x(op::group_59, c.subop, imm8(c.s), reg(3), count(0));
        // The upper 24 bits are a marker that a byte-sized result must leave alone.
        cpu.m_reg[3] = 0xABCDEF00 | c.d;
        // OV and S go in set and must come out set, since these instructions do not touch them.
        set_flags(cpu, {c.cy_in, 1, 1, c.z_in});
        EXPECT_EQ(run_one(), 6u) << c.name;
        EXPECT_EQ(cpu.m_reg[3], 0xABCDEF00 | c.result) << c.name;
        EXPECT_EQ(flags_of(cpu), (v60_flags{c.cy, 1, 1, c.z})) << c.name;
    }
}

TEST_F(V60Test, DecimalChainOverMemoryBytes) {
    // 0x0199 + 0x0001 as two bytes, low byte first, through [R1+] and [R2+].
    prog.sub2x(op::group_59, sub::adddc, inc(1), inc(2), count(0))
        .sub2x(op::group_59, sub::adddc, inc(1), inc(2), count(0));
    cpu.m_reg[1] = 0x6000;
    cpu.m_reg[2] = 0x7000;
    bus.poke16(0x6000, 0x0001);
    bus.poke16(0x7000, 0x0199);
    // 99 + 01 gives 00, sets CY and clears Z; then 01 + 00 + 1 gives 02 and clears CY. Z has to
    // start set for the final check to show that the chain cleared it.
    set_flags(cpu, {0, 0, 0, 1});
    load();
    EXPECT_EQ(run_next(), 5u);
    EXPECT_EQ(run_next(), 5u);
    EXPECT_EQ(bus.peek16(0x7000), 0x0200);
    EXPECT_EQ(cpu.m_reg[1], 0x6002u);
    EXPECT_EQ(cpu.m_reg[2], 0x7002u);
    EXPECT_EQ(flags_of(cpu), (v60_flags{0, 0, 0, 0}));
}

TEST_F(V60Test, DecimalPatternByteIsOnlyLogged) {
    prog.sub2x(op::group_59, sub::adddc, imm8(0x45), reg(3), count(5));
    cpu.m_reg[3] = 0x38;
    {
        scoped_env log("V60_LOG", "1");
        EXPECT_EQ(run_one_captured(), "ADDDC 45 (pat: 5)\n");
    }
    EXPECT_EQ(cpu.m_reg[3], 0x83u);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 6);

    // Quiet without the switch; the pattern may come from a register.
    prog = program(code);
    prog.sub2x(op::group_59, sub::subrdc, imm8(0x10), reg(3), count_reg(4));
    cpu.m_reg[3] = 0x03;
    // Too large for a byte: the log line at the end must show the register's value as 100, not cut
    // down to 0.
    cpu.m_reg[4] = 0x100;
    // Holds to the end of the test except in the inner block. The switch has to be looked up again
    // between runs, because a value kept from the first run would still log here.
    scoped_env quiet("V60_LOG", nullptr);
    EXPECT_EQ(run_one_captured(), "");
    // 10 - 03 with no borrow, as the addition before it left CY clear.
    EXPECT_EQ(cpu.m_reg[3], 0x07u);
    {
        scoped_env log("V60_LOG", "1");
        prog = program(code);
        prog.sub2x(op::group_59, sub::subdc, imm8(0x10), reg(3), count_reg(4));
        EXPECT_EQ(run_one_captured(), "SUBDC 10 (pat: 100)\n");
    }
}

TEST_F(V60Test, PackedToZoned) {
    // The high digit comes first in memory.
    prog.sub2x(op::group_59, sub::cvtd_pz, imm8(0x42), direct(0x6000), count(0x30));
    bus.poke32(0x6000, 0xEEEEEEEE);
    set_flags(cpu, {1, 1, 1, 1});
    EXPECT_EQ(run_one(), 10u);
    // 4 and 2 become 0x34 and 0x32; the low byte is stored first, so the halfword reads 0x3234.
    // The upper EEEE shows that just two bytes were written.
    EXPECT_EQ(bus.peek32(0x6000), 0xEEEE3234u);
    EXPECT_EQ(flags_of(cpu), (v60_flags{1, 1, 1, 0}));

    // A zero keeps Z; a register destination keeps its upper half.
    prog = program(code);
    prog.sub2x(op::group_59, sub::cvtd_pz, imm8(0x00), reg(5), count(0x30));
    cpu.m_reg[5] = 0x12345678;
    set_flags(cpu, {0, 0, 0, 1});
    EXPECT_EQ(run_one(), 6u);
    EXPECT_EQ(cpu.m_reg[5], 0x12343030u);
    // Z follows the packed value: the zoned result 0x3030 is nonzero, yet Z stays set.
    EXPECT_EQ(flags_of(cpu), (v60_flags{0, 0, 0, 1}));
}

TEST_F(V60Test, ConversionsWriteTheirResultOnce) {
    // An autoincrement destination steps once, and the zone byte is found behind it.
    prog.sub2x(op::group_59, sub::cvtd_pz, imm8(0x42), inc(7), count(0x30));
    cpu.m_reg[7] = 0x6000;
    EXPECT_EQ(run_one(), 6u);
    EXPECT_EQ(bus.peek16(0x6000), 0x3234u);
    // The step is 2, the size of the zoned result. Decoding the destination twice would step R7
    // again.
    EXPECT_EQ(cpu.m_reg[7], 0x6002u);

    prog = program(code);
    // R7 still holds 0x6002 from the first half. The packed result is one byte, so the decrement
    // goes to 0x6001.
    prog.sub2x(op::group_59, sub::cvtd_zp, imm16(0x3234), dec(7), count(0x30));
    EXPECT_EQ(run_one(), 7u);
    EXPECT_EQ(cpu.m_reg[7], 0x6001u);
    EXPECT_EQ(bus.peek8(0x6001), 0x42u);
}

TEST_F(V60Test, ConversionsToAnInvalidDestinationStopTheRun) {
    struct case_ {
        const char* name;
        u8 subop;
        operand destination;
        const char* line;
    };
    const case_ cases[] = {
        {"PZ to an immediate quick", sub::cvtd_pz, quick(3), "CPU - AM3 - IMMQ (PC=001000)\n\n"},
        {"PZ to an immediate", sub::cvtd_pz, imm16(0x6000), "CPU - AM3 - IMM (PC=001000)\n\n"},
        {"ZP to an immediate", sub::cvtd_zp, imm8(0x60), "CPU - AM3 - IMM (PC=001000)\n\n"},
        {"ZP to a mode no family takes", sub::cvtd_zp, mode(1, {0xE0}), "CPU - AM3 - 1 (PC=001000)\n\n"},
        {"PZ to a bad indexed mode", sub::cvtd_pz, mode(1, {0xC0, 0xE0}), "CPU - AM3 - 4 (PC=001000)\n\n"},
    };
    for (const case_& c : cases) {
        // Each case ends with the CPU stopped, so the next one needs a reset.
        cpu.reset();
        prog = program(code);
        prog.sub2x(op::group_59, c.subop, c.subop == sub::cvtd_pz ? imm8(0x42) : imm16(0x3234), c.destination,
                   count(0x30));
        // What an address decoding would have left behind: nothing may land there.
        cpu.m_amresult = 0x6000;
        cpu.m_amflag = 0;
        bus.poke32(0x6000, 0xEEEEEEEE);
        EXPECT_EQ(run_one_captured(), c.line) << c.name;
        EXPECT_TRUE(cpu.m_stopped) << c.name;
        EXPECT_EQ(cpu.m_reg[v60_pc], code) << c.name;
        EXPECT_EQ(bus.peek32(0x6000), 0xEEEEEEEEu) << c.name;
    }
}

TEST_F(V60Test, ZonedToPackedChecksTheDigitsOnlyInTheLog) {
    struct case_ {
        const char* name;
        u32 zoned, zone;
        u32 result;
        const char* log;
    };
    // The low byte holds the high digit, so 0x323A packs to 0xA2. A digit above 9 is still packed,
    // and two of them log one line. The zone check compares upper halves: 0x3134 does not match
    // zone 0x20. When both checks fail, the zone line comes first.
    const case_ cases[] = {
        {"good digits", 0x3234, 0x30, 0x42, ""},
        {"a bad digit", 0x323A, 0x30, 0xA2, "CVTD.ZP Decimal exception #2!\n"},
        {"two bad digits, one line", 0x3B3A, 0x30, 0xAB, "CVTD.ZP Decimal exception #2!\n"},
        {"a wrong zone", 0x3134, 0x20, 0x41, "CVTD.ZP Decimal exception #1!\n"},
        {"both", 0x313F, 0x20, 0xF1, "CVTD.ZP Decimal exception #1!\nCVTD.ZP Decimal exception #2!\n"},
        {"zero", 0x3030, 0x30, 0x00, ""},
    };
    scoped_env log("V60_LOG", "1");
    for (const case_& c : cases) {
        prog = program(code);
        prog.sub2x(op::group_59, sub::cvtd_zp, imm16(c.zoned), reg(6), count(c.zone));
        cpu.m_reg[6] = 0xFFFFFFFF;
        set_flags(cpu, {1, 1, 1, 1});
        EXPECT_EQ(run_one_captured(), c.log) << c.name;
        EXPECT_EQ(cpu.m_reg[6], 0xFFFFFF00 | c.result) << c.name;
        EXPECT_EQ(cpu.m_reg[v60_pc], code + 7) << c.name;
        // Z goes in set, so it survives only where the packed result is zero.
        EXPECT_EQ(flags_of(cpu), (v60_flags{1, 1, 1, c.result == 0})) << c.name;
    }
}

TEST_F(V60Test, UnsupportedDecimalEntriesStopTheRun) {
    for (const u8 subop : {3, 7, 15, 17, 23, 25, 31}) {
        cpu.reset();
        prog = program(code);
        prog.sub2x(op::group_59, subop, reg(1), reg(2), count(0));
        // The cast prints the sub-opcode as a number; a u8 would be streamed as a character.
        EXPECT_EQ(run_one_captured(), "Unhandled 59 opcode at PC: /001000\n\n") << int(subop);
        EXPECT_TRUE(cpu.m_stopped);
        EXPECT_EQ(cpu.m_reg[v60_pc], code);
    }
}
