// Calls, returns and stack frames: CALL/RET, BSR/JSR/RSR, PREPARE/DISPOSE,
// PUSH/POP and PUSHM/POPM, alone and as small programs.

#include "core/v60/v60_fixture.h"

using namespace v60asm;

namespace {
/// Runs n instructions.
void run_instructions(v60_cpu& cpu, int n) { cpu.run(8 * n); }
} // namespace

TEST_F(V60Test, CallLeavesTheReturnAddressUnderTheOldArgumentPointer) {
    // CALL [0x2000], [0x7000] at 0x1000: 12 bytes.
    prog.f2(op::call, direct(0x2000), direct(0x7000));
    program callee(0x2000);
    callee.f3(op::ret, quick(8));
    bus.load(callee.origin, callee.bytes);
    cpu.m_reg[v60_ap] = 0xAAAA0000;
    load();

    run_instructions(cpu, 1);
    EXPECT_EQ(cpu.m_reg[v60_pc], 0x2000u);
    EXPECT_EQ(cpu.m_reg[v60_ap], 0x7000u);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack - 8);
    EXPECT_EQ(bus.peek32(stack - 8), code + 12);
    EXPECT_EQ(bus.peek32(stack - 4), 0xAAAA0000u);

    // RET #8: PC and AP back, the two words and 8 more bytes released.
    run_instructions(cpu, 1);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 12);
    EXPECT_EQ(cpu.m_reg[v60_ap], 0xAAAA0000u);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack + 8);
}

TEST_F(V60Test, CallWithARegisterSecondOperandSetsApToItsNumber) {
    prog.f2(op::call, direct(0x2000), reg(7));
    load();
    run_instructions(cpu, 1);
    EXPECT_EQ(cpu.m_reg[v60_ap], 7u);
    EXPECT_EQ(bus.peek32(stack - 8), code + 8);
}

TEST_F(V60Test, AFunctionWithArgumentsAndAFrame) {
    // The caller pushes two arguments and calls; the function builds a frame,
    // keeps a local, saves and restores R1, and returns releasing the arguments.
    constexpr u32 function = 0x3000;
    prog.f3(op::push, imm32(7))                          // argument b
        .f3(op::push, imm32(5))                          // argument a, at [SP]
        .f2(op::call, direct(function), ind(31))         // AP = the arguments
        .f1(op::mov_w, 0, direct(0x6000))                // result out
        .op(op::halt);
    const u32 after_call = code + 6 + 6 + 8;
    program f(function);
    f.f3(op::prepare, quick(8))                          // two locals
        .f3(op::pushm, imm32(0x2))                       // save R1
        .f2(op::mov_w, disp8(29, 0), reg(1))             // R1 = a
        .f2(op::mul_w, disp8(29, 4), reg(1))             // R1 = a * b
        .f1(op::mov_w, 1, disp8(30, -4))                 // local = R1
        .f2(op::mov_w, disp8(30, -4), reg(0))            // R0 = local
        .f2(op::add_w, quick(1), reg(0))                 // R0 += 1
        .f3(op::popm, imm32(0x2))                        // restore R1
        .op(op::dispose)
        .f3(op::ret, quick(8));
    bus.load(f.origin, f.bytes);
    cpu.m_reg[1] = 0x11111111;
    cpu.m_reg[v60_ap] = 0xA0A0A0A0;
    cpu.m_reg[v60_fp] = 0xF0F0F0F0;
    load();

    run_instructions(cpu, 3 + 10);
    EXPECT_EQ(cpu.m_reg[v60_pc], after_call);
    EXPECT_EQ(cpu.m_reg[0], 36u);
    EXPECT_EQ(cpu.m_reg[1], 0x11111111u);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack);
    EXPECT_EQ(cpu.m_reg[v60_fp], 0xF0F0F0F0u);
    EXPECT_EQ(cpu.m_reg[v60_ap], 0xA0A0A0A0u);
    // The frame's contents stay below SP: the local, the saved FP, the return
    // address, the saved AP and the arguments.
    const u32 args = stack - 8;
    EXPECT_EQ(bus.peek32(args), 5u);
    EXPECT_EQ(bus.peek32(args + 4), 7u);
    EXPECT_EQ(bus.peek32(args - 4), 0xA0A0A0A0u);
    EXPECT_EQ(bus.peek32(args - 8), after_call);
    EXPECT_EQ(bus.peek32(args - 12), 0xF0F0F0F0u);
    EXPECT_EQ(bus.peek32(args - 16), 35u);

    run_instructions(cpu, 2);
    EXPECT_EQ(bus.peek32(0x6000), 36u);
    EXPECT_EQ(cpu.m_reg[v60_pc], after_call + 8);
}

TEST_F(V60Test, NestedSubroutinesReturnInOrder) {
    // main: JSR [sub1]; BSR sub2; HALT. sub1: BSR sub2; INC R2; RSR. sub2: INC R1; RSR.
    constexpr u32 sub1 = 0x1100, sub2 = 0x1200;
    prog.f3(op::jsr, direct(sub1)).b16(op::bsr, sub2).op(op::halt);
    program s1(sub1);
    s1.b16(op::bsr, sub2).f3(op::inc_w, reg(2)).op(op::rsr);
    program s2(sub2);
    s2.f3(op::inc_w, reg(1)).op(op::rsr);
    bus.load(s1.origin, s1.bytes);
    bus.load(s2.origin, s2.bytes);
    load();

    run_instructions(cpu, 1 + 1 + 2 + 2 + 1 + 2);
    EXPECT_EQ(cpu.m_reg[1], 2u);
    EXPECT_EQ(cpu.m_reg[2], 1u);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 6 + 3);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack);
}

TEST_F(V60Test, PrepareAndDisposeRestoreTheFrame) {
    prog.f3(op::prepare, imm32(16)).op(op::dispose);
    cpu.m_reg[v60_fp] = 0x12345678;
    load();
    run_instructions(cpu, 1);
    EXPECT_EQ(cpu.m_reg[v60_fp], stack - 4);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack - 4 - 16);
    EXPECT_EQ(bus.peek32(stack - 4), 0x12345678u);
    run_instructions(cpu, 1);
    EXPECT_EQ(cpu.m_reg[v60_fp], 0x12345678u);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 7);
}

TEST_F(V60Test, PushAndPopAroundTheStackPointer) {
    // PUSH SP pushes SP as it was before the push.
    prog.f3(op::push, reg(31));
    EXPECT_EQ(run_one(), 2u);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack - 4);
    EXPECT_EQ(bus.peek32(stack - 4), stack);

    // POP [SP] writes the popped word where SP points after the pop.
    prog = program(code);
    prog.f3(op::pop, ind(31));
    cpu.m_reg[v60_sp] = stack - 8;
    bus.poke32(stack - 8, 0xAAAAAAAA);
    bus.poke32(stack - 4, 0xBBBBBBBB);
    EXPECT_EQ(run_one(), 2u);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack - 4);
    EXPECT_EQ(bus.peek32(stack - 4), 0xAAAAAAAAu);

    // PUSH [R1+4] and POP into a register.
    prog = program(code);
    prog.f3(op::push, disp8(1, 4)).f3(op::pop, reg(6));
    cpu.m_reg[1] = 0x6000;
    cpu.m_reg[v60_sp] = stack;
    bus.poke32(0x6004, 0xCAFEF00D);
    load();
    EXPECT_EQ(run_next(), 3u);
    EXPECT_EQ(bus.peek32(stack - 4), 0xCAFEF00Du);
    EXPECT_EQ(run_next(), 2u);
    EXPECT_EQ(cpu.m_reg[6], 0xCAFEF00Du);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack);
}

TEST_F(V60Test, PushmAndPopmAreMirrorImages) {
    prog.f3(op::pushm, imm32(0x80000003)).f3(op::popm, imm32(0x80000003));
    cpu.m_reg[0] = 0x1000000A;
    cpu.m_reg[1] = 0x1000000B;
    cpu.m_reg[v60_psw] = 0x00040000;  // interrupts enabled
    set_flags(cpu, {1, 0, 1, 0});
    load();
    EXPECT_EQ(run_next(), 6u);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack - 12);
    EXPECT_EQ(bus.peek32(stack - 12), 0x1000000Au);  // R0 lowest
    EXPECT_EQ(bus.peek32(stack - 8), 0x1000000Bu);
    EXPECT_EQ(bus.peek32(stack - 4), 0x0004000Au);  // PSW with CY and S

    // POPM takes back R0, R1 and only the low half of the PSW: the flags
    // (here Z alone) and bits 4-15, but not the interrupt enable in bit 18.
    cpu.m_reg[0] = cpu.m_reg[1] = 0;
    bus.poke32(stack - 4, 0xFFF80101);
    cpu.m_reg[v60_psw] = 0x00040000;
    set_flags(cpu, {1, 1, 1, 0});
    EXPECT_EQ(run_next(), 6u);
    EXPECT_EQ(cpu.m_reg[0], 0x1000000Au);
    EXPECT_EQ(cpu.m_reg[1], 0x1000000Bu);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack);
    EXPECT_EQ(cpu.m_reg[v60_psw], 0x00040101u);
    EXPECT_EQ(flags_of(cpu), (v60_flags{0, 0, 0, 1}));
}

TEST_F(V60Test, PushmOrderOverManyRegisters) {
    // R0..R30 with every bit: R30 pushed first, R0 last at the lowest address.
    prog.f3(op::pushm, imm32(0x7FFFFFFF)).f3(op::popm, imm32(0x7FFFFFFF));
    for (u32 i = 0; i <= 30; ++i) cpu.m_reg[i] = 0x100 + i;
    load();
    EXPECT_EQ(run_next(), 6u);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack - 31 * 4);
    for (u32 i = 0; i <= 30; ++i) EXPECT_EQ(bus.peek32(stack - 31 * 4 + 4 * i), 0x100 + i) << i;
    for (u32 i = 0; i <= 30; ++i) cpu.m_reg[i] = 0;
    EXPECT_EQ(run_next(), 6u);
    for (u32 i = 0; i <= 30; ++i) EXPECT_EQ(cpu.m_reg[i], 0x100 + i) << i;
    EXPECT_EQ(cpu.m_reg[v60_sp], stack);
}
