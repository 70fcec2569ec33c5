// The single-bit instructions SET1, CLR1, NOT1 and TEST1.

#include "core/v60/v60_fixture.h"

using namespace v60asm;

TEST_F(V60Test, SingleBitInstructions) {
    struct case_ {
        const char* name;
        u8 opcode;
        u32 s, d;
        u32 r;
        int cy, z;
    };
    // CY is the old bit and Z its complement; OV and S stay.
    const case_ cases[] = {
        {"SET1 35 works on bit 3", op::set1, 35, 0x00000000, 0x00000008, 0, 1},
        {"SET1 of a set bit", op::set1, 3, 0x00000008, 0x00000008, 1, 0},
        {"CLR1 31", op::clr1, 31, 0xFFFFFFFF, 0x7FFFFFFF, 1, 0},
        {"CLR1 of a clear bit", op::clr1, 0x40, 0xFFFFFFFE, 0xFFFFFFFE, 0, 1},
        {"NOT1 of a set bit", op::not1, 0, 0x00000001, 0x00000000, 1, 0},
        {"NOT1 of a clear bit", op::not1, 0xFFFFFFF0, 0x00000000, 0x00010000, 0, 1},
        {"TEST1 of a set bit", op::test1, 4, 0x00000010, 0x00000010, 1, 0},
        {"TEST1 of a clear bit", op::test1, 36, 0xFFFFFFEF, 0xFFFFFFEF, 0, 1},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        for (const v60_flags in : {v60_flags{0, 0, 0, 0}, v60_flags{1, 1, 1, 1}}) {
            prog = program(code);
            prog.f2(c.opcode, imm32(c.s), reg(5));
            cpu.m_reg[5] = c.d;
            set_flags(cpu, in);
            EXPECT_EQ(run_one(), 8u);
            EXPECT_EQ(cpu.m_reg[5], c.r);
            EXPECT_EQ(flags_of(cpu), (v60_flags{c.cy, in.ov, in.s, c.z}));
        }
    }
}

TEST_F(V60Test, SingleBitInstructionsInMemory) {
    // SET1 R2, [R1]: the whole word is written back.
    prog.f1(op::set1, 2, ind(1));
    cpu.m_reg[1] = 0x6000;
    cpu.m_reg[2] = 0x1F;
    bus.poke32(0x6000, 0x00001234);
    EXPECT_EQ(run_one(), 3u);
    EXPECT_EQ(bus.peek32(0x6000), 0x80001234u);
    EXPECT_EQ(flags_of(cpu), (v60_flags{0, 0, 0, 1}));

    // TEST1 #12, [0x6000] reads the word and writes nothing.
    prog = program(code);
    prog.f2(op::test1, quick(12), direct(0x6000));
    EXPECT_EQ(run_one(), 8u);
    EXPECT_EQ(bus.peek32(0x6000), 0x80001234u);
    EXPECT_EQ(flags_of(cpu), (v60_flags{1, 0, 0, 0}));
}
