// Port input and output, and the retry of a port read.

#include <vector>

#include "core/v60/v60_fixture.h"

using namespace v60asm;

TEST_F(V60Test, PortInputOfEachSize) {
    struct case_ {
        u8 opcode;
        int width;
        u32 expected;  // R3 afterwards, from 0xA5A5A5A5
    };
    const case_ cases[] = {
        {op::in_b, 8, 0xA5A5A5EF},
        {op::in_h, 16, 0xA5A5BEEF},
        {op::in_w, 32, 0xDEADBEEF},
    };
    bus.on_io_read = [](u32, int) -> u32 { return 0xDEADBEEF; };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.width);
        // IN [port], R3: the port is operand 1's address, here a direct address.
        prog = program(code);
        prog.f1(c.opcode, direct(0x123456), 3);
        cpu.m_reg[3] = 0xA5A5A5A5;
        bus.io_reads.clear();
        EXPECT_EQ(run_one(), 7u);
        EXPECT_EQ(cpu.m_reg[3], c.expected);
        ASSERT_EQ(bus.io_reads.size(), 1u);
        EXPECT_EQ(bus.io_reads[0].port, 0x123456u);
        EXPECT_EQ(bus.io_reads[0].width, c.width);
    }
}

TEST_F(V60Test, PortAddressesAreMaskedAndComeFromTheOperandAddress) {
    bus.on_io_read = [](u32 port, int) -> u32 { return port; };
    // IN.W [R1+8], [0x6000]: the port is R1 + 8, masked to 24 bits.
    prog.f2(op::in_w, disp8(1, 8), direct(0x6000));
    cpu.m_reg[1] = 0xFF800000;
    EXPECT_EQ(run_one(), 9u);
    EXPECT_EQ(bus.peek32(0x6000), 0x800008u);

    // A register operand names its number as the port: IN.H R7, R2.
    prog = program(code);
    prog.f2(op::in_h, reg(7), reg(2));
    cpu.m_reg[7] = 0x4444;
    EXPECT_EQ(run_one(), 4u);
    EXPECT_EQ(cpu.m_reg[2] & 0xFFFF, 7u);
}

TEST_F(V60Test, PortOutputOfEachSize) {
    // OUT.B R4, [0xF00010]; OUT.H #0xBEEF, #0x20 (an immediate names the port);
    // OUT.W [0x6000], [R1].
    prog.f1(op::out_b, 4, direct(0xF00010))
        .f2(op::out_h, imm16(0xBEEF), imm32(0x20))
        .f2(op::out_w, direct(0x6000), ind(1));
    cpu.m_reg[4] = 0x12345678;
    cpu.m_reg[1] = 0xAB000030;
    bus.poke32(0x6000, 0xCAFEF00D);
    load();
    EXPECT_EQ(run_next(), 7u);
    EXPECT_EQ(run_next(), 10u);
    EXPECT_EQ(run_next(), 8u);
    const std::vector<test_bus::io_access> expected = {
        {0xF00010, 0x78, 8},
        {0x20, 0xBEEF, 16},
        {0x000030, 0xCAFEF00D, 32},
    };
    EXPECT_EQ(bus.io_writes, expected);
    EXPECT_TRUE(bus.io_reads.empty());
}

TEST_F(V60Test, APortReadAskingForARetryRunsTheInstructionAgain) {
    // The device has nothing the first two times: it asks for a retry.
    int empty_reads = 2;
    bus.on_io_read = [&](u32, int) -> u32 {
        if (empty_reads > 0) {
            --empty_reads;
            cpu.m_retry = 1;
            return 0;
        }
        return 0x600DF00D;
    };
    // IN.W #0x800, [R1+] then INC.W R2: the autoincrement repeats with each try.
    prog.f2(op::in_w, imm32(0x800), inc(1)).f3(op::inc_w, reg(2));
    cpu.m_reg[1] = 0x6000;
    bus.poke32(0x6000, 0x11111111);
    load();

    EXPECT_EQ(run_next(), 0u);
    EXPECT_EQ(cpu.m_retry, 0u);
    EXPECT_EQ(bus.peek32(0x6000), 0x11111111u) << "nothing written";
    EXPECT_EQ(cpu.m_reg[1], 0x6000u) << "the destination is not decoded";

    // Within one run the loop goes on: the second try waits again, the third
    // reads and the next instruction follows.
    cpu.run(3 * 8);
    EXPECT_EQ(bus.io_reads.size(), 3u);
    EXPECT_EQ(bus.peek32(0x6000), 0x600DF00Du);
    EXPECT_EQ(cpu.m_reg[1], 0x6004u);
    EXPECT_EQ(cpu.m_reg[2], 1u);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 10);
}
