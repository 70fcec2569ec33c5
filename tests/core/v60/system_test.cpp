// System and privileged instructions: software exceptions and the returns
// from them with their stack banking, PSW access, privileged registers, task
// control blocks, and the no-ops and log lines.

#include <string>

#include "core/v60/v60_fixture.h"

using namespace v60asm;

namespace {
constexpr u32 vectors = 0x10000;
constexpr u32 handler = 0x5000;

u32 level(u32 el) { return el << 24; }
} // namespace

class V60SystemTest : public V60Test {
protected:
    V60SystemTest() {
        // The low bits of SBR do not count: vectors sit on a 4 KiB boundary.
        cpu.m_reg[v60_sbr] = vectors | 0x123;
        cpu.m_reg[v60_psw] = psw_ie;  // level 0 stack, interrupts on
    }

    /// Points vector v at the handler.
    void vector(u32 v, u32 target = handler) { bus.poke32(vectors + 4 * v, target); }

    /// Puts a program at the handler address.
    void handler_code(const program& p) { bus.load(p.origin, p.bytes); }

    /// Runs the program's first instruction, which must stop the processor
    /// on itself, printing `output`.
    void expect_fatal(const char* output) {
        EXPECT_EQ(run_one_captured(), output);
        EXPECT_TRUE(cpu.m_stopped);
        EXPECT_EQ(cpu.m_reg[v60_pc], code);
    }
};

TEST_F(V60SystemTest, TrapEntersItsVectorWithAThreeWordFrame) {
    prog.f3(op::trap, imm8(0xA5));  // condition 10 (always), vector 0x35
    vector(0x35);
    set_flags(cpu, {0, 0, 0, 1});
    load();
    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[v60_pc], handler);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack - 12);
    EXPECT_EQ(bus.peek32(stack - 4), 0x35000004u);
    EXPECT_EQ(bus.peek32(stack - 8), psw_ie | 1);  // the old PSW with Z
    EXPECT_EQ(bus.peek32(stack - 12), code + 3);
    // Level 0, interrupts off, bit 31 set, flags kept.
    EXPECT_EQ(cpu.compose_psw(), 0x80000001u);
}

TEST_F(V60SystemTest, TrapConditions) {
    struct case_ {
        u8 operand;
        v60_flags flags;
        bool taken;
    };
    const case_ cases[] = {
        {0xB5, {1, 1, 1, 1}, false},  // never
        {0x41, {0, 0, 0, 1}, true},   // E with Z
        {0x41, {0, 0, 0, 0}, false},  // E without Z
        {0x0F, {0, 1, 0, 0}, true},   // V with OV: vector 0x3F
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(int(c.operand));
        prog = program(code);
        prog.f3(op::trap, imm8(c.operand));
        vector(0x30 + (c.operand & 0xF));
        cpu.m_reg[v60_psw] = psw_ie;
        cpu.m_reg[v60_sp] = stack;
        set_flags(cpu, c.flags);
        EXPECT_EQ(run_one(), c.taken ? handler - code : 3u);
        EXPECT_EQ(cpu.m_reg[v60_sp], c.taken ? stack - 12 : stack);
    }
}

TEST_F(V60SystemTest, TrapFromLevelTwoSwitchesToTheLevelZeroStackAndRetisComesBack) {
    prog.f3(op::trap, imm8(0xA2));
    vector(0x32);
    program h(handler);
    h.f3(op::retis, quick(4));
    handler_code(h);
    cpu.m_reg[v60_psw] = psw_ie | level(2);
    cpu.m_reg[v60_sp] = 0x70000;
    cpu.m_reg[v60_l0sp] = 0x60000;
    set_flags(cpu, {1, 0, 1, 0});
    load();

    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[v60_l2sp], 0x70000u);
    EXPECT_EQ(cpu.m_reg[v60_sp], 0x60000u - 12);
    EXPECT_EQ(bus.peek32(0x60000 - 8), psw_ie | level(2) | 0xA);

    // RETIS #4 releases PC, PSW and the code word, then switches back.
    set_flags(cpu, {0, 1, 0, 1});
    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 3);
    EXPECT_EQ(cpu.m_reg[v60_sp], 0x70000u);
    EXPECT_EQ(cpu.m_reg[v60_l0sp], 0x60000u);
    EXPECT_EQ(cpu.compose_psw(), psw_ie | level(2) | 0xA);
    EXPECT_EQ(flags_of(cpu), (v60_flags{1, 0, 1, 0}));
}

TEST_F(V60SystemTest, BrkvPushesFourWordsAndRetiuReleasesThem) {
    prog.op(op::brkv);
    vector(0x15);
    program h(handler);
    h.f3(op::retiu, quick(8));
    handler_code(h);
    set_flags(cpu, {1, 1, 1, 1});  // BRKV does not test them
    load();

    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[v60_pc], handler);
    EXPECT_EQ(bus.peek32(stack - 4), code);
    EXPECT_EQ(bus.peek32(stack - 8), 0x15010004u);
    EXPECT_EQ(bus.peek32(stack - 12), psw_ie | 0xF);
    EXPECT_EQ(bus.peek32(stack - 16), code + 1);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack - 16);

    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 1);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack);
    EXPECT_EQ(cpu.compose_psw(), psw_ie | 0xF);
}

TEST_F(V60SystemTest, ChlvlEntersTheLevelOnItsOwnStack) {
    prog.f2(op::chlvl, imm8(3), imm8(0x77));
    vector(24 + 3);
    program h(handler);
    h.f3(op::retis, quick(8));
    handler_code(h);
    cpu.m_reg[v60_l3sp] = 0x50000;
    load();

    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[v60_pc], handler);  // read at base + 0x6C
    EXPECT_EQ(cpu.m_reg[v60_l0sp], stack);
    EXPECT_EQ(cpu.m_reg[v60_sp], 0x50000u - 16);
    EXPECT_EQ(bus.peek32(0x50000 - 4), 0x77u);
    EXPECT_EQ(bus.peek32(0x50000 - 8), 0x1B000008u);
    EXPECT_EQ(bus.peek32(0x50000 - 12), psw_ie);
    EXPECT_EQ(bus.peek32(0x50000 - 16), code + 6);
    EXPECT_EQ(cpu.compose_psw(), 0x80000000u | level(3));

    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 6);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack);
    EXPECT_EQ(cpu.m_reg[v60_l3sp], 0x50000u);
    EXPECT_EQ(cpu.compose_psw(), psw_ie);
}

TEST_F(V60SystemTest, ChlvlAboveLevelThreeIsAFatalError) {
    prog.f2(op::chlvl, imm8(4), imm8(0));
    expect_fatal("Illegal data field on opCHLVL, PC=1000\n\n");
    EXPECT_EQ(cpu.m_reg[v60_sp], stack);
}

TEST_F(V60SystemTest, RetiuWithZeroReturnsFromAnInterrupt) {
    // Interrupt entry pushes two words on the interrupt stack.
    prog.op(op::nop);
    vector(0x41);
    program h(handler);
    h.f3(op::retiu, quick(0));
    handler_code(h);
    cpu.m_reg[v60_isp] = 0x90000;
    cpu.m_irq_ack = [] { return 1; };
    cpu.set_irq_line(2);
    load();

    cpu.run(8);  // takes the interrupt, then runs RETIU
    EXPECT_EQ(cpu.m_reg[v60_pc], code);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack);
    EXPECT_EQ(cpu.m_reg[v60_isp], 0x90000u);
    EXPECT_EQ(cpu.m_reg[v60_psw], psw_ie);
}

TEST_F(V60SystemTest, GetpswAndUpdpsw) {
    // GETPSW R3 and GETPSW [0x6000] write the composed PSW.
    prog.f3(op::getpsw, reg(3)).f3(op::getpsw, direct(0x6000));
    cpu.m_reg[v60_psw] = psw_is | level(2) | psw_ie;
    set_flags(cpu, {1, 0, 0, 1});
    load();
    EXPECT_EQ(run_next(), 2u);
    EXPECT_EQ(cpu.m_reg[3], 0x12040009u);
    EXPECT_EQ(run_next(), 6u);
    EXPECT_EQ(bus.peek32(0x6000), 0x12040009u);

    struct case_ {
        const char* name;
        u8 opcode;
        u32 value, mask;
        u32 psw_before, psw_after;
    };
    const case_ cases[] = {
        {"UPDPSW.W clears all it reaches, not the level or stack", op::updpsw_w, 0, 0xFFFFFFFF, 0x1204000F,
         0x12000000},
        {"UPDPSW.W sets the enable and two flags", op::updpsw_w, 0xFF040005, 0xFF04000F, 0x10000008, 0x10040005},
        {"UPDPSW.W cannot change EL or IS", op::updpsw_w, 0x00000000, 0xFF000000, 0x13000000, 0x13000000},
        {"UPDPSW.H sets the low half only", op::updpsw_h, 0xFFFFFFFF, 0xFFFFFFFF, 0x12000000, 0x1200FFFF},
        {"UPDPSW.H leaves the enable", op::updpsw_h, 0, 0xFFFFFFFF, 0x1004FFFF, 0x10040000},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        prog = program(code);
        prog.f2(c.opcode, imm32(c.value), imm32(c.mask));
        cpu.update_psw(c.psw_before);
        cpu.m_reg[v60_sp] = stack;
        EXPECT_EQ(run_one(), 12u);
        EXPECT_EQ(cpu.compose_psw(), c.psw_after);
        EXPECT_EQ(cpu.m_reg[v60_sp], stack) << "no stack switch";
    }
}

TEST_F(V60SystemTest, LdprLoadsPrivilegedRegistersAndSbrMovesTheVectors) {
    // LDPR #0x20000, #5 (SBR); then TRAP reads its vector from there.
    prog.f2(op::ldpr, imm32(0x20000), imm32(5)).f3(op::trap, imm8(0xA0));
    bus.poke32(0x20000 + 0xC0, 0x7000);
    load();
    EXPECT_EQ(run_next(), 12u);
    EXPECT_EQ(cpu.m_reg[v60_sbr], 0x20000u);
    run_next();
    EXPECT_EQ(cpu.m_reg[v60_pc], 0x7000u);

    struct case_ {
        const char* name;
        operand value;
        u32 number;
        u32 expected;
    };
    // R3 = 0x3000; the word at 0x3008 is 0xDDDD.
    const case_ cases[] = {
        {"a register gives its contents", reg(3), 0, 0x3000},
        {"memory gives its address", disp8(3, 8), 28, 0x3008},
        {"an immediate gives its value", imm32(0xABCDEF), 15, 0xABCDEF},
        {"a quick immediate", quick(9), 7, 9},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        prog = program(code);
        prog.f2(op::ldpr, c.value, imm32(c.number));
        cpu.m_reg[3] = 0x3000;
        bus.poke32(0x3008, 0xDDDD);
        cpu.m_reg[v60_sp] = stack;
        run_one();
        EXPECT_EQ(cpu.m_reg[v60_privileged_base + c.number], c.expected);
        EXPECT_EQ(cpu.m_reg[v60_sp], stack) << "loading a stack register changes nothing else";
    }

    prog = program(code);
    prog.f2(op::ldpr, imm32(1), imm32(29));
    expect_fatal("Invalid operand on LDPR PC=1000\n\n");
}

TEST_F(V60SystemTest, StprStoresPrivilegedRegisters) {
    prog.f2(op::stpr, imm32(5), reg(3)).f2(op::stpr, imm32(28), direct(0x6000));
    cpu.m_reg[v60_privileged_base + 28] = 0xCAFE;
    load();
    EXPECT_EQ(run_next(), 8u);
    EXPECT_EQ(cpu.m_reg[3], vectors | 0x123);
    EXPECT_EQ(run_next(), 12u);
    EXPECT_EQ(bus.peek32(0x6000), 0xCAFEu);

    // A banked stack register holds the value saved at the last switch, not the live SP.
    prog = program(code);
    prog.f1(op::stpr, quick(1), 4);
    cpu.m_reg[v60_l0sp] = 0x1234;
    cpu.m_reg[v60_sp] = 0x7000;
    EXPECT_EQ(run_one(), 3u);
    EXPECT_EQ(cpu.m_reg[4], 0x1234u);

    prog = program(code);
    prog.f2(op::stpr, imm32(29), reg(3));
    expect_fatal("Invalid operand on STPR PC=1000\n\n");
}

TEST_F(V60SystemTest, LdtaskAndSttaskMoveATaskControlBlock) {
    constexpr u32 block = 0x9000;
    // SYCW bits 8 and 10: the block carries L0SP and L2SP.
    cpu.m_reg[v60_sycw] = 0x570;
    cpu.m_reg[v60_psw] = psw_is;  // on the interrupt stack
    cpu.m_reg[v60_sp] = 0x90000;
    cpu.m_reg[v60_l0sp] = 0x12345;
    cpu.m_reg[v60_l1sp] = 0x11111;
    cpu.m_reg[v60_l3sp] = 0x33333;
    bus.poke32(block, 0xABCD0000);
    bus.poke32(block + 4, 0x61000);
    bus.poke32(block + 8, 0x62000);
    bus.poke32(block + 12, 0xA0A0A0A0);
    bus.poke32(block + 16, 0xA2A2A2A2);
    bus.poke32(block + 20, 0xEEEEEEEE);
    // LDTASK #0x80000005, #block: R0 and R2 (bit 31 means nothing here).
    prog.f2(op::ldtask, imm32(0x80000005), imm32(block)).f3(op::sttask, imm32(0x80000005));
    load();
    EXPECT_EQ(run_next(), 12u);
    EXPECT_EQ(cpu.m_reg[v60_isp], 0x90000u);
    EXPECT_EQ(cpu.m_reg[v60_psw] & psw_is, 0u);
    EXPECT_EQ(cpu.m_reg[v60_tr], block);
    EXPECT_EQ(cpu.m_reg[v60_tkcw], 0xABCD0000u);
    EXPECT_EQ(cpu.m_reg[v60_l0sp], 0x61000u);
    EXPECT_EQ(cpu.m_reg[v60_l1sp], 0x11111u);
    EXPECT_EQ(cpu.m_reg[v60_l2sp], 0x62000u);
    EXPECT_EQ(cpu.m_reg[v60_l3sp], 0x33333u);
    EXPECT_EQ(cpu.m_reg[v60_sp], 0x61000u);
    EXPECT_EQ(cpu.m_reg[0], 0xA0A0A0A0u);
    EXPECT_EQ(cpu.m_reg[1], 0u);
    EXPECT_EQ(cpu.m_reg[2], 0xA2A2A2A2u);

    // The task runs a little, then STTASK saves it back to the block.
    cpu.m_reg[0] = 0x1111;
    cpu.m_reg[2] = 0x2222;
    cpu.m_reg[v60_tkcw] = 0x5555;
    cpu.m_reg[v60_sp] = 0x60FE0;
    EXPECT_EQ(run_next(), 6u);
    EXPECT_NE(cpu.m_reg[v60_psw] & psw_is, 0u);
    EXPECT_EQ(cpu.m_reg[v60_sp], 0x90000u);
    EXPECT_EQ(cpu.m_reg[v60_l0sp], 0x60FE0u);
    EXPECT_EQ(bus.peek32(block), 0x5555u);
    EXPECT_EQ(bus.peek32(block + 4), 0x60FE0u);
    EXPECT_EQ(bus.peek32(block + 8), 0x62000u);
    EXPECT_EQ(bus.peek32(block + 12), 0x1111u);
    EXPECT_EQ(bus.peek32(block + 16), 0x2222u);
    EXPECT_EQ(bus.peek32(block + 20), 0xEEEEEEEEu);
}

TEST_F(V60SystemTest, TrapflStopsOnlyOnAnEnabledException) {
    struct case_ {
        u32 psw, tkcw;
        bool fatal;
    };
    const case_ cases[] = {
        {0x00000100, 0x0000E000, false},  // the reset TKCW enables nothing
        {0x00000100, 0x00000010, true},   // bit 8 with its enable
        {0x00001000, 0x00000100, true},   // bit 12 with its enable
        {0x00000F00, 0x00000100, false},  // other flags than the enabled one
        {0x00002000, 0xFFFFFFFF, false},  // bit 13 is no exception flag
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.psw);
        prog = program(code);
        prog.op(op::trapfl);
        cpu.m_stopped = false;
        cpu.m_reg[v60_psw] = c.psw;
        cpu.m_reg[v60_tkcw] = c.tkcw;
        const std::string out = run_one_captured();
        EXPECT_EQ(cpu.m_stopped, c.fatal);
        EXPECT_EQ(cpu.m_reg[v60_pc], c.fatal ? code : code + 1);
        EXPECT_EQ(out, c.fatal ? "Hit TRAPFL! PC=1000\n\n" : "");
    }
}

TEST_F(V60Test, NoOpsAndLogLines) {
    // HALT does not stop: HALT then NOP advance PC by 2.
    prog.op(op::halt).op(op::nop).f3(op::clrtlb, imm32(0x12345678));
    load();
    cpu.run(16);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 2);
    EXPECT_EQ(run_next(), 6u);
    EXPECT_FALSE(cpu.m_stopped);

    struct case_ {
        u8 opcode;
        const char* logged;
    };
    const case_ cases[] = {
        {op::brk, "Skipping BRK opcode! PC=1000"},
        {op::clrtlba, "Skipping CLRTLBA opcode! PC=1000\n"},
    };
    for (const case_& c : cases) {
        for (const bool logging : {false, true}) {
            SCOPED_TRACE(std::string(c.logged) + (logging ? " with V60_LOG" : ""));
            scoped_env env("V60_LOG", logging ? "" : nullptr);
            prog = program(code);
            prog.op(c.opcode);
            EXPECT_EQ(run_one_captured(), logging ? c.logged : "");
            EXPECT_EQ(cpu.m_reg[v60_pc], code + 1);
            EXPECT_FALSE(cpu.m_stopped);
        }
    }
}

TEST_F(V60SystemTest, AFunctionCallsTheSystemThroughATrap) {
    // main calls fn, which builds a frame and traps; the handler saves what it
    // uses, changes R0 and returns; fn unwinds; main stores R0.
    constexpr u32 fn = 0x2000;
    prog.f2(op::mov_w, quick(3), reg(0))
        .f2(op::call, direct(fn), ind(31))
        .f1(op::mov_w, 0, direct(0x6000))
        .op(op::halt);
    program f(fn);
    f.f3(op::prepare, quick(4)).f3(op::trap, imm8(0xA1)).op(op::dispose).f3(op::ret, quick(0));
    program h(handler);
    h.f3(op::pushm, imm32(0x80000002))
        .f2(op::mov_w, quick(10), reg(1))
        .f1(op::add_w, 1, reg(0))
        .f3(op::popm, imm32(0x80000002))
        .f3(op::retis, quick(4));
    bus.load(f.origin, f.bytes);
    handler_code(h);
    vector(0x31);
    cpu.m_reg[1] = 0x11111111;
    cpu.m_reg[v60_fp] = 0xF0F0F0F0;
    cpu.m_reg[v60_ap] = 0xA0A0A0A0;
    set_flags(cpu, {0, 0, 0, 1});
    load();

    // Up to the handler's ADD: the trap frame sits under fn's frame.
    cpu.run(8 * 7);
    EXPECT_EQ(cpu.m_reg[0], 13u);
    const u32 fn_frame = stack - 8 - 4;  // AP and return address, then the saved FP
    EXPECT_EQ(bus.peek32(fn_frame), 0xF0F0F0F0u);
    EXPECT_EQ(bus.peek32(fn_frame - 8), 0x31000004u);
    EXPECT_EQ(bus.peek32(fn_frame - 12), psw_ie | 1);
    EXPECT_EQ(bus.peek32(fn_frame - 16), fn + 2 + 3);

    cpu.run(8 * 6);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 4 + 8 + 7 + 1);
    EXPECT_EQ(bus.peek32(0x6000), 13u);
    EXPECT_EQ(cpu.m_reg[1], 0x11111111u);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack);
    EXPECT_EQ(cpu.m_reg[v60_fp], 0xF0F0F0F0u);
    EXPECT_EQ(cpu.m_reg[v60_ap], 0xA0A0A0A0u);
    EXPECT_EQ(cpu.compose_psw(), psw_ie | 1);
}
