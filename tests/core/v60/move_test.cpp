// Moves and conversions.

#include "core/v60/v60_fixture.h"

using namespace v60asm;

// Checks what V60 moves, conversions, exchanges and address moves leave in registers, memory and
// flags. Single-instruction tests fill prog and call run_one(); the longer ones chain several
// instructions, call load() once after the setup, then step with run_next(), so later steps see
// what earlier ones wrote. Destinations start with a known pattern, which shows how wide the write
// was: MOVS.BH of 0x81 turns 0xEEEEEEEE into 0xEEEEFF81, because only the halfword is written.
TEST_F(V60Test, MovesAndConversionsToARegister) {
    struct case_ {
        const char* name;
        u8 opcode;
        operand source;
        u32 result;  // R7 afterwards, from 0xEEEEEEEE
    };
    const case_ cases[] = {
        {"MOV.B", op::mov_b, imm8(0x81), 0xEEEEEE81},
        {"MOV.H", op::mov_h, imm16(0x8001), 0xEEEE8001},
        {"MOV.W", op::mov_w, imm32(0x80000001), 0x80000001},
        {"MOVS.BH", op::movs_bh, imm8(0x81), 0xEEEEFF81},
        {"MOVS.BH positive", op::movs_bh, imm8(0x7F), 0xEEEE007F},
        {"MOVS.BW", op::movs_bw, imm8(0x81), 0xFFFFFF81},
        {"MOVS.HW", op::movs_hw, imm16(0x8001), 0xFFFF8001},
        {"MOVZ.BH", op::movz_bh, imm8(0x81), 0xEEEE0081},
        {"MOVZ.BW", op::movz_bw, imm8(0x81), 0x00000081},
        {"MOVZ.HW", op::movz_hw, imm16(0x8001), 0x00008001},
        {"RVBIT", op::rvbit, imm8(0x13), 0xEEEEEEC8},
        {"RVBYT", op::rvbyt, imm32(0x12345678), 0x78563412},
        {"MOV.W quick", op::mov_w, quick(9), 9},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.f2(c.opcode, c.source, reg(7));
        cpu.m_reg[7] = 0xEEEEEEEE;
        set_flags(cpu, {1, 1, 1, 1});
        // Opcode and format byte, the source operand's own bytes, then one mode byte for R7. With
        // imm32, whose operand is five bytes, this comes to 8.
        EXPECT_EQ(run_one(), 2 + c.source.bytes.size() + 1) << c.name;
        EXPECT_EQ(cpu.m_reg[7], c.result) << c.name;
        // All four flags went in set, so a move that cleared any of them would fail here.
        EXPECT_EQ(flags_of(cpu), (v60_flags{1, 1, 1, 1})) << c.name;
    }
}

TEST_F(V60Test, ConversionResultsInMemoryHaveTheResultSize) {
    // MOVS.BW of a byte in memory into a word in memory.
    prog.f2(op::movs_bw, direct(0x6000), direct(0x6010));
    bus.poke8(0x6000, 0xF0);
    bus.poke32(0x6010, 0x12345678);
    // Guard byte directly after the destination word, which ends at 0x6013.
    bus.poke8(0x6014, 0x99);
    EXPECT_EQ(run_one(), 12u);
    EXPECT_EQ(bus.peek32(0x6010), 0xFFFFFFF0u);
    EXPECT_EQ(bus.peek8(0x6014), 0x99);
}

// OV is set when sign-extending the part that was kept does not give back the source. 0x00000080
// keeps 0x80, which extends to 0xFFFFFF80, so bits were lost; 0xFFFFFF80 keeps the same byte and
// survives. The low part is stored in either case.
TEST_F(V60Test, TruncatingMovesFlagLostBits) {
    struct case_ {
        const char* name;
        u8 opcode;
        operand source;
        u32 result;  // R7 from 0xEEEEEEEE
        int ov;
    };
    const case_ cases[] = {
        {"MOVT.WB of a sign-extended byte", op::movt_wb, imm32(0xFFFFFF80), 0xEEEEEE80, 0},
        {"MOVT.WB of 0x80", op::movt_wb, imm32(0x00000080), 0xEEEEEE80, 1},
        {"MOVT.WB of 0x7F", op::movt_wb, imm32(0x0000007F), 0xEEEEEE7F, 0},
        {"MOVT.WB of 0xFFFFFE80", op::movt_wb, imm32(0xFFFFFE80), 0xEEEEEE80, 1},
        {"MOVT.WB of 0x100", op::movt_wb, imm32(0x00000100), 0xEEEEEE00, 1},
        {"MOVT.WH of 0xFFFF8000", op::movt_wh, imm32(0xFFFF8000), 0xEEEE8000, 0},
        {"MOVT.WH of 0x8000", op::movt_wh, imm32(0x00008000), 0xEEEE8000, 1},
        {"MOVT.WH of 0x7FFF", op::movt_wh, imm32(0x00007FFF), 0xEEEE7FFF, 0},
        {"MOVT.WH of 0x10000", op::movt_wh, imm32(0x00010000), 0xEEEE0000, 1},
        {"MOVT.HB of 0xFF80", op::movt_hb, imm16(0xFF80), 0xEEEEEE80, 0},
        {"MOVT.HB of 0x0080", op::movt_hb, imm16(0x0080), 0xEEEEEE80, 1},
        {"MOVT.HB of 0x017F", op::movt_hb, imm16(0x017F), 0xEEEEEE7F, 1},
        {"MOVT.HB of 0x0012", op::movt_hb, imm16(0x0012), 0xEEEEEE12, 0},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.f2(c.opcode, c.source, reg(7));
        cpu.m_reg[7] = 0xEEEEEEEE;
        // OV starts as the opposite of the expected value, so the instruction has to write it in
        // both directions. The other three start set and must stay set.
        set_flags(cpu, {1, c.ov ? 0 : 1, 1, 1});
        run_one();
        EXPECT_EQ(cpu.m_reg[7], c.result) << c.name;
        EXPECT_EQ(flags_of(cpu), (v60_flags{1, c.ov, 1, 1})) << c.name;
    }
}

// For a register operand the result is the register's number, not its content: R9 holds
// 0x12345678, yet R4 receives 9. For memory modes it is the computed address, and nothing is read
// from there.
TEST_F(V60Test, MoveEffectiveAddressOfARegisterIsItsNumber) {
    prog.f1(op::movea_w, 9, reg(4))        // format I: R9 as operand 1
        .f2(op::movea_w, reg(11), reg(5))  // register-direct mode
        .f2(op::movea_w, disp8(1, 8), reg(6))
        .f2(op::movea_h, idx(ind(1), 2), reg(8));
    cpu.m_reg[1] = 0x6000;
    cpu.m_reg[2] = 3;
    // All ones beforehand reveal the width of the write: a halfword store would leave 0xFFFF6006
    // instead of 0x6006.
    cpu.m_reg[8] = 0xFFFFFFFF;
    cpu.m_reg[9] = 0x12345678;
    load();
    EXPECT_EQ(run_next(), 3u);
    EXPECT_EQ(cpu.m_reg[4], 9u);
    EXPECT_EQ(run_next(), 4u);
    EXPECT_EQ(cpu.m_reg[5], 11u);
    EXPECT_EQ(run_next(), 5u);
    EXPECT_EQ(cpu.m_reg[6], 0x6008u);
    EXPECT_EQ(run_next(), 5u);
    // R1 + R2 * 2 = 0x6000 + 3 * 2, as MOVEA.H scales by the halfword size.
    EXPECT_EQ(cpu.m_reg[8], 0x6006u);  // the size scales the index; the result is a word
}

TEST_F(V60Test, DoubleWordMoveBetweenRegisterPairsAndMemory) {
    prog.f2(op::mov_d, reg(2), direct(0x6000))
        .f2(op::mov_d, direct(0x6000), reg(30))
        .f1(op::mov_d, direct(0x6008), 4);
    cpu.m_reg[2] = 0x11111111;
    cpu.m_reg[3] = 0x22222222;
    bus.poke32(0x6008, 0x33333333);
    bus.poke32(0x600C, 0x44444444);
    load();
    EXPECT_EQ(run_next(), 8u);
    EXPECT_EQ(bus.peek32(0x6000), 0x11111111u);
    EXPECT_EQ(bus.peek32(0x6004), 0x22222222u);
    EXPECT_EQ(run_next(), 8u);
    EXPECT_EQ(cpu.m_reg[30], 0x11111111u);
    EXPECT_EQ(cpu.m_reg[31], 0x22222222u);
    EXPECT_EQ(run_next(), 7u);
    EXPECT_EQ(cpu.m_reg[4], 0x33333333u);
    EXPECT_EQ(cpu.m_reg[5], 0x44444444u);
}

// Only the operand bits trade places. XCH.H between R3 and 0x6000 swaps 0x3333 with 0x4444, while
// the upper halves 0xCCCC and 0xDDDD stay where they were.
TEST_F(V60Test, ExchangeSwapsRegistersAndMemoryAtTheSize) {
    prog.f2(op::xch_b, reg(1), reg(2))
        .f2(op::xch_h, reg(3), direct(0x6000))
        .f2(op::xch_w, direct(0x6010), direct(0x6020));
    cpu.m_reg[1] = 0xAAAAAA11;
    cpu.m_reg[2] = 0xBBBBBB22;
    cpu.m_reg[3] = 0xCCCC3333;
    bus.poke32(0x6000, 0xDDDD4444);
    bus.poke32(0x6010, 0x55555555);
    bus.poke32(0x6020, 0x66666666);
    load();
    EXPECT_EQ(run_next(), 4u);
    EXPECT_EQ(cpu.m_reg[1], 0xAAAAAA22u);
    EXPECT_EQ(cpu.m_reg[2], 0xBBBBBB11u);
    EXPECT_EQ(run_next(), 8u);
    EXPECT_EQ(cpu.m_reg[3], 0xCCCC4444u);
    EXPECT_EQ(bus.peek32(0x6000), 0xDDDD3333u);
    EXPECT_EQ(run_next(), 12u);
    EXPECT_EQ(bus.peek32(0x6010), 0x66666666u);
    EXPECT_EQ(bus.peek32(0x6020), 0x55555555u);
}

// The source register steps by 4 after the read, and the destination register steps by 4 before
// the write. The first word therefore goes from 0x6000 to 0x6FFC and the second from 0x6004 to
// 0x6FF8, which reverses their order in memory.
TEST_F(V60Test, MoveThroughAutoincrementAndAutodecrement) {
    // MOV.W [R1+], [-R2]: a word copied from the top of one buffer to the end of another.
    prog.f2(op::mov_w, inc(1), dec(2)).f2(op::mov_w, inc(1), dec(2));
    cpu.m_reg[1] = 0x6000;
    cpu.m_reg[2] = 0x7000;
    bus.poke32(0x6000, 0xAAAA0001);
    bus.poke32(0x6004, 0xAAAA0002);
    load();
    run_next();
    run_next();
    EXPECT_EQ(cpu.m_reg[1], 0x6008u);
    EXPECT_EQ(cpu.m_reg[2], 0x6FF8u);
    EXPECT_EQ(bus.peek32(0x6FFC), 0xAAAA0001u);
    EXPECT_EQ(bus.peek32(0x6FF8), 0xAAAA0002u);
}

// An immediate quick operand has no location to write to. The run must stop with this exact
// message, and the PC must still point at the failing instruction rather than past it.
TEST_F(V60Test, WritingAnImmediateStopsTheRun) {
    prog.f2(op::mov_w, reg(1), quick(3));
    EXPECT_EQ(run_one_captured(), "CPU - AM3 - IMMQ (PC=001000)\n\n");
    EXPECT_TRUE(cpu.m_stopped);
    EXPECT_EQ(cpu.m_reg[v60_pc], code);
}
