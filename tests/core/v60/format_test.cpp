// The operand formats as the handlers decode them, the read-modify-write rule,
// the condition table and the opcodes without an instruction.

#include <cstdio>

#include "core/v60/v60_fixture.h"

using namespace v60asm;

// Runs short hand-encoded programs and checks where each operand format finds its operands, how
// many bytes it takes and which bits it changes. Registers and memory are seeded with distinct
// patterns, so a write of the wrong width or to the wrong place shows. A single instruction goes
// through run_one; later ones in the same program follow with run_next. Further tests cover the
// sixteen SETF conditions, flags loaded from a PSW, and opcode bytes that must stop the run.
TEST_F(V60Test, FormatOneWithTheRegisterAsDestinationKeepsItsUpperBits) {
    struct case_ {
        u8 opcode;
        u32 expected;
    };
    const case_ cases[] = {{op::mov_b, 0x112233A5}, {op::mov_h, 0x1122C3A5}, {op::mov_w, 0x5AB4C3A5}};
    for (const case_& c : cases) {
        prog = program(code);
        prog.f1(c.opcode, direct(0x6000), 4);
        bus.poke32(0x6000, 0x5AB4C3A5);
        cpu.m_reg[4] = 0x11223344;
        EXPECT_EQ(run_one(), 7u);
        EXPECT_EQ(cpu.m_reg[4], c.expected) << "opcode " << int(c.opcode);
    }
}

TEST_F(V60Test, FormatOneWithTheRegisterAsSourceWritesTheGeneralOperand) {
    // Displacement 2 from 0x6000 addresses the upper half of the little-endian word there, so only
    // the low halfword of R4 lands, at 0x6002.
    prog.f1(op::mov_h, 4, disp8(1, 2));
    cpu.m_reg[1] = 0x6000;
    cpu.m_reg[4] = 0xAAAA1234;
    bus.poke32(0x6000, 0xFFFFFFFF);
    EXPECT_EQ(run_one(), 4u);
    EXPECT_EQ(bus.peek32(0x6000), 0x1234FFFFu);
}

TEST_F(V60Test, FormatTwoFindsTheSecondModeByteAfterTheFirstOperand) {
    // A register-direct first operand is one byte: the second mode byte is at PC + 3.
    prog.f2(op::mov_w, reg(2), disp16(1, 0x10));
    cpu.m_reg[1] = 0x6000;
    cpu.m_reg[2] = 0xCAFEBABE;
    // Opcode, flag byte, one byte of operand 1 and three of operand 2 make 6.
    EXPECT_EQ(run_one(), 6u);
    EXPECT_EQ(bus.peek32(0x6010), 0xCAFEBABEu);
    EXPECT_EQ(cpu.m_arg1_len, 1u);
    EXPECT_EQ(cpu.m_arg2_len, 3u);

    // A nine-byte first operand moves it to PC + 11.
    prog = program(code);
    prog.f2(op::mov_w, pc_dbl32(0x100, 4), reg(5));
    // The displacement counts from the start of the instruction: the pointer at code + 0x100 is
    // 0x7000, and adding 4 gives the operand's address 0x7004.
    bus.poke32(code + 0x100, 0x7000);
    bus.poke32(0x7004, 0x600DF00D);
    EXPECT_EQ(run_one(), 12u);
    EXPECT_EQ(cpu.m_reg[5], 0x600DF00Du);
}

TEST_F(V60Test, FormatThreeTakesItsMBitFromTheOpcode) {
    // 0xDC with mode byte 0x63 is INC.W [R3]; 0xDD with the same byte is INC.W R3.
    cpu.m_reg[3] = 0x6000;
    bus.poke32(0x6000, 41);
    // Raw bytes, because the point is that the same mode byte means memory or register depending
    // on the opcode's lowest bit.
    prog.byte(0xDC).byte(0x63).byte(0xDD).byte(0x63);
    EXPECT_EQ(run_one(), 2u);
    EXPECT_EQ(bus.peek32(0x6000), 42u);
    EXPECT_EQ(run_next(), 2u);
    EXPECT_EQ(cpu.m_reg[3], 0x6001u);
}

TEST_F(V60Test, ReadModifyWriteOfARegisterChangesOnlyTheOperandBits) {
    // Both additions wrap at the operand size: 0xFF + 1 leaves 0x00 in the low byte and carries
    // nothing into the bits above.
    prog.f2(op::add_b, imm8(0x01), reg(6))
        .f2(op::add_h, imm16(0x0001), reg(7));
    cpu.m_reg[6] = 0x123456FF;
    cpu.m_reg[7] = 0x1234FFFF;
    load();
    run_next();
    run_next();
    EXPECT_EQ(cpu.m_reg[6], 0x12345600u);
    EXPECT_EQ(cpu.m_reg[7], 0x12340000u);
}

TEST_F(V60Test, ReadModifyWriteOfMemoryUsesTheOperandSize) {
    // The halfword is at an odd address: 0xFFFF + 2 wraps to 0x0001, and the neighbouring bytes
    // 0xBB and 0xAA must survive.
    prog.f2(op::add_h, quick(2), direct(0x6001));
    bus.poke32(0x6000, 0xAAFFFFBB);
    EXPECT_EQ(run_one(), 8u);
    EXPECT_EQ(bus.peek32(0x6000), 0xAA0001BBu);
}

TEST_F(V60Test, SetfFollowsTheConditionTable) {
    struct case_ {
        u32 code;
        v60_flags flags;
        u32 expected;
    };
    // Flags are listed as CY, OV, S, Z. Each odd code is the opposite of the even one before it.
    // LT holds when S and OV differ, so with both set code 12 gives 0 and code 13 gives 1.
    const case_ cases[] = {
        {0, {0, 1, 0, 0}, 1},  {0, {1, 0, 1, 1}, 0},   // V
        {1, {0, 0, 0, 0}, 1},  {1, {0, 1, 0, 0}, 0},   // NV
        {2, {1, 0, 0, 0}, 1},  {2, {0, 1, 1, 1}, 0},   // L
        {3, {0, 0, 0, 0}, 1},  {3, {1, 0, 0, 0}, 0},   // NL
        {4, {0, 0, 0, 1}, 1},  {4, {1, 1, 1, 0}, 0},   // E
        {5, {0, 0, 0, 0}, 1},  {5, {0, 0, 0, 1}, 0},   // NE
        {6, {1, 0, 0, 0}, 1},  {6, {0, 0, 0, 1}, 1},  {6, {0, 1, 1, 0}, 0},  // NH
        {7, {0, 0, 0, 0}, 1},  {7, {1, 0, 0, 0}, 0},  {7, {0, 0, 0, 1}, 0},  // H
        {8, {0, 0, 1, 0}, 1},  {8, {1, 1, 0, 1}, 0},   // N
        {9, {0, 0, 0, 0}, 1},  {9, {0, 0, 1, 0}, 0},   // P
        {10, {0, 0, 0, 0}, 1}, {10, {1, 1, 1, 1}, 1},  // always
        {11, {0, 0, 0, 0}, 0}, {11, {1, 1, 1, 1}, 0},  // never
        {12, {0, 1, 0, 0}, 1}, {12, {0, 0, 1, 0}, 1}, {12, {0, 1, 1, 0}, 0},  // LT
        {13, {0, 1, 1, 0}, 1}, {13, {0, 0, 0, 0}, 1}, {13, {0, 1, 0, 0}, 0},  // GE
        {14, {0, 0, 0, 1}, 1}, {14, {0, 1, 0, 0}, 1}, {14, {0, 0, 0, 0}, 0},  // LE
        {15, {0, 0, 0, 0}, 1}, {15, {0, 1, 1, 0}, 1}, {15, {0, 0, 0, 1}, 0}, {15, {0, 1, 0, 0}, 0},  // GT
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.f2(op::setf, quick(c.code), reg(8));
        cpu.m_reg[8] = 0xABCDEF77;
        set_flags(cpu, c.flags);
        EXPECT_EQ(run_one(), 4u);
        // SETF writes a byte, so the upper 24 bits of R8 stay.
        EXPECT_EQ(cpu.m_reg[8], 0xABCDEF00 | c.expected) << "code " << c.code << " flags " << c.flags;
        EXPECT_EQ(flags_of(cpu), c.flags);
    }
}

TEST_F(V60Test, SetFlagBytesFromAPswCountAsSet) {
    // A PSW load leaves 8, 4, 2 and 1 in the bytes.
    cpu.update_psw(0x10000000 | 8 | 1);
    // SETF leaves the flags alone, so ADDC still sees the loaded carry. If the raw flag byte were
    // added, R9 would end as 8, not 1.
    prog.f2(op::setf, quick(6), reg(8)).f2(op::addc_b, quick(0), reg(9));
    cpu.m_reg[9] = 0;
    load();
    run_next();
    run_next();
    EXPECT_EQ(cpu.m_reg[8], 1u);  // NH: CY or Z
    EXPECT_EQ(cpu.m_reg[9], 1u);  // ADDC adds the carry as 1
}

TEST_F(V60Test, OpcodesWithoutAnInstructionStopTheRun) {
    // Gaps of the opcode map and the memory-management instructions.
    const u8 unhandled[] = {0x03, 0x04, 0x05, 0x06, 0x07, 0x0E, 0x0F, 0x11, 0x14, 0x15, 0x16, 0x17, 0x18,
                            0x1A, 0x1E, 0x1F, 0x26, 0x27, 0x28, 0x2A, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33,
                            0x34, 0x35, 0x36, 0x37, 0x3E, 0x46, 0x4C, 0x56, 0x57, 0x5E, 0x6B, 0x7B, 0x8E,
                            0x8F, 0x9E, 0x9F, 0xAE, 0xAF, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5,
                            0xCE, 0xCF};
    for (const u8 opcode : unhandled) {
        // Clears the stop that the previous opcode caused.
        cpu.reset();
        prog = program(code);
        prog.byte(opcode).byte(0x12);
        char expected[64];
        // The message shows the two code bytes as a little-endian halfword, so the 0x12 placed
        // after the opcode is printed first.
        std::snprintf(expected, sizeof expected, "Unhandled OpCode found : 12%02x at 00001000\n\n", opcode);
        EXPECT_EQ(run_one_captured(), expected);
        EXPECT_TRUE(cpu.m_stopped);
        EXPECT_EQ(cpu.m_reg[v60_pc], code);
    }
}

TEST_F(V60Test, OpcodeTableIsComplete) {
    // Opcodes without an instruction need an entry too, so no byte value may map to null.
    for (int i = 0; i < 256; ++i) EXPECT_NE(v60_cpu::opcode_table[i], nullptr) << i;
}
