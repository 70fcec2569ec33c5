// The processor core: reset, the run loop's cycle charge, the IRQ line,
// interrupt entry, the PSW and its stack banking, and the fatal-error stop.

#include <vector>

#include "core/v60/v60_fixture.h"

using namespace v60asm;

namespace {

/// n INC.W R1 instructions (two bytes each): R1 counts the instructions run.
void fill_with_incs(program& p, int n) {
    for (int i = 0; i < n; ++i) p.f3(op::inc_w, reg(1));
}
} // namespace

TEST(V60Reset, SetsTheResetState) {
    test_bus bus;
    v60_cpu cpu(bus);
    for (u32& r : cpu.m_reg) r = 0xDEADBEEF;
    cpu.m_flag_cy = cpu.m_flag_z = 1;
    cpu.m_cycles = -5;
    cpu.m_stopped = true;
    cpu.m_retry = 1;
    cpu.m_irq_line = 1;
    cpu.m_nmi_line = 1;
    cpu.m_wword = 7;
    cpu.reset();

    EXPECT_EQ(cpu.m_reg[v60_pc], 0xFFFFF0u);
    EXPECT_EQ(cpu.m_reg[v60_psw], 0x10000000u);
    EXPECT_EQ(cpu.m_reg[v60_sycw], 0x70u);
    EXPECT_EQ(cpu.m_reg[v60_tkcw], 0xE000u);
    EXPECT_EQ(cpu.m_reg[v60_pir], 0x6000u);
    EXPECT_EQ(cpu.m_reg[v60_psw2], 0xF002u);
    for (u32 i = 0; i < v60_register_count; ++i) {
        if (i == v60_pc || i == v60_psw || i == v60_sycw || i == v60_tkcw || i == v60_pir || i == v60_psw2) continue;
        EXPECT_EQ(cpu.m_reg[i], 0u) << "register " << i;
    }
    EXPECT_EQ(flags_of(cpu), (v60_flags{0, 0, 0, 0}));
    EXPECT_EQ(cpu.m_cycles, 0);
    EXPECT_FALSE(cpu.m_stopped);
    EXPECT_EQ(cpu.m_retry, 0u);
    EXPECT_EQ(cpu.m_irq_line, 0);
    EXPECT_EQ(cpu.m_nmi_line, 0);
    EXPECT_EQ(cpu.m_wword, 0u);
    EXPECT_EQ(cpu.m_cycles_ptr, &cpu.m_cycles);
}

TEST(V60Reset, FirstInstructionComesFromTheResetAddress) {
    test_bus bus;
    v60_cpu cpu(bus);
    program p(0xFFFFF0);
    p.f3(op::inc_w, reg(4));
    bus.load(p.origin, p.bytes);
    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[4], 1u);
    EXPECT_EQ(cpu.m_reg[v60_pc], 0xFFFFF2u);
}

TEST_F(V60Test, CycleChargeIsEightPerInstructionWithTheDebtCarried) {
    fill_with_incs(prog, 200);
    load();

    EXPECT_EQ(cpu.run(656), 656);
    EXPECT_EQ(cpu.m_reg[1], 82u);
    EXPECT_EQ(cpu.m_cycles, 0);

    cpu.run(5);  // one instruction, 3 cycles owed
    EXPECT_EQ(cpu.m_reg[1], 83u);
    EXPECT_EQ(cpu.m_cycles, -3);

    cpu.run(3);  // pays the debt, runs nothing
    EXPECT_EQ(cpu.m_reg[1], 83u);
    EXPECT_EQ(cpu.m_cycles, 0);

    cpu.run(9);  // two instructions, 7 owed
    EXPECT_EQ(cpu.m_reg[1], 85u);
    EXPECT_EQ(cpu.m_cycles, -7);
}

TEST_F(V60Test, ChargesThroughTheCyclePointerShortenTheRun) {
    // Board code charges device accesses through m_cycles_ptr.
    fill_with_incs(prog, 20);
    load();
    int calls = 0;
    cpu.m_instruction_hook = [&](u32) {
        if (++calls == 1) *cpu.m_cycles_ptr -= 16;
    };
    cpu.run(80);
    EXPECT_EQ(cpu.m_reg[1], 8u);
}

TEST_F(V60Test, InstructionHookSeesEachPcAndMayMoveIt) {
    fill_with_incs(prog, 8);
    load();
    std::vector<u32> seen;
    cpu.m_instruction_hook = [&](u32 pc) {
        seen.push_back(pc);
        if (pc == code + 2) cpu.m_reg[v60_pc] = code + 6;  // skip two instructions
    };
    cpu.run(24);
    EXPECT_EQ(seen, (std::vector<u32>{code, code + 2, code + 8}));
    EXPECT_EQ(cpu.m_reg[1], 3u);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 10);
    EXPECT_EQ(cpu.m_prev_pc, code + 8);
}

// ---- Interrupts

class V60IrqTest : public V60Test {
protected:
    static constexpr u32 sbr = 0x20000;
    static constexpr u32 isp = 0x70000;

    /// Where the handler of a level lives: an INC.W R2 there counts its runs.
    static constexpr u32 handler(u32 level) { return 0x3000 + 0x10 * level; }

    V60IrqTest() {
        fill_with_incs(prog, 8);
        load();
        cpu.m_reg[v60_sbr] = sbr | 0xABC;  // the low 12 bits do not count
        cpu.m_reg[v60_sp] = isp;             // reset selects the interrupt stack
        for (u32 level = 0; level < 16; ++level) {
            bus.poke32(sbr + 4 * (64 + level), handler(level));
            program h(handler(level));
            h.f3(op::inc_w, reg(2));
            bus.load(h.origin, h.bytes);
        }
    }

    void enable() { cpu.m_reg[v60_psw] |= psw_ie; }
};

TEST_F(V60IrqTest, NothingHappensWhileInterruptsAreDisabled) {
    cpu.set_irq_line(1);
    cpu.run(16);
    EXPECT_EQ(cpu.m_reg[1], 2u);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 4);
    EXPECT_FALSE(cpu.m_interrupt_taken);
    EXPECT_EQ(cpu.m_irq_line, 1);
}

TEST_F(V60IrqTest, EntryReadsTheVectorOfTheAcknowledgedLevelAndPushesPswThenPc) {
    enable();
    cpu.run(5);  // one instruction, 3 cycles owed
    set_flags(cpu, {1, 0, 1, 0});
    int acks = 0;
    cpu.m_irq_ack = [&] {
        ++acks;
        return 1;
    };
    std::vector<u32> hook;
    cpu.m_interrupt_hook = [&](u32 v, u32 ret, u32 to) { hook = {v, ret, to}; };
    cpu.set_irq_line(1);
    cpu.run(3);  // pays the debt, runs nothing, and still takes the interrupt

    EXPECT_EQ(acks, 1);
    EXPECT_EQ(cpu.m_reg[v60_pc], handler(1));  // read at (SBR & ~0xFFF) + 260
    EXPECT_EQ(cpu.m_reg[v60_sp], isp - 8);
    EXPECT_EQ(bus.peek32(isp - 8), code + 2);  // return PC: the instruction not yet run
    EXPECT_EQ(bus.peek32(isp - 4), 0x10000000u | psw_ie | 8 | 2);  // old PSW with CY and S
    EXPECT_TRUE(cpu.m_interrupt_taken);
    EXPECT_EQ(hook, (std::vector<u32>{65, code + 2, handler(1)}));
    // The handler runs with interrupts off, at level 0, on the interrupt stack.
    EXPECT_EQ(cpu.m_reg[v60_psw] & (psw_ie | psw_is | 0x03000000), psw_is);
    EXPECT_EQ(cpu.m_reg[v60_psw] & 0x80000000, 0x80000000u);
    EXPECT_EQ(cpu.m_reg[1], 1u);
    EXPECT_EQ(cpu.m_reg[2], 0u);
}

TEST_F(V60IrqTest, WithoutAnAcknowledgeCallbackTheLevelIsZero) {
    enable();
    cpu.set_irq_line(1);
    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[1], 0u);
    EXPECT_EQ(cpu.m_reg[2], 1u);
    EXPECT_EQ(cpu.m_reg[v60_pc], handler(0) + 2);
}

TEST_F(V60IrqTest, LevelSensitiveLineIsTakenAgainOnceReenabled) {
    enable();
    cpu.set_irq_line(1);
    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[2], 1u);
    cpu.update_psw(cpu.compose_psw() | psw_ie);  // as a return from the handler would
    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[2], 2u);
    EXPECT_EQ(cpu.m_reg[v60_sp], isp - 16);
}

TEST_F(V60IrqTest, LineStateOneStaysAndOtherStatesAreTakenOnce) {
    enable();
    cpu.set_irq_line(1);
    cpu.check_irq();
    EXPECT_TRUE(cpu.m_interrupt_taken);
    EXPECT_EQ(cpu.m_irq_line, 1);

    cpu.m_interrupt_taken = false;
    enable();
    cpu.set_irq_line(2);
    cpu.check_irq();
    EXPECT_TRUE(cpu.m_interrupt_taken);
    EXPECT_EQ(cpu.m_irq_line, 0);
}

TEST_F(V60IrqTest, InterruptFollowsAtOnceTheInstructionThatEnablesIt) {
    cpu.set_irq_line(1);
    int acks = 0;
    cpu.m_irq_ack = [&] { return ++acks, 3; };
    // The hook stands in for an instruction that sets PSW bit 18: the second
    // instruction runs with interrupts on, and the entry follows it directly.
    cpu.m_instruction_hook = [&](u32 pc) {
        if (pc == code + 2) cpu.update_psw(cpu.compose_psw() | psw_ie);
    };
    cpu.run(16);
    EXPECT_EQ(acks, 1);
    EXPECT_EQ(cpu.m_reg[1], 2u);
    EXPECT_EQ(bus.peek32(isp - 8), code + 4);
    EXPECT_EQ(cpu.m_reg[v60_pc], handler(3));
}

TEST_F(V60IrqTest, EntryFromALevelStackBanksSpAndUsesTheInterruptStack) {
    // Level 2 on its own stack: SP is L2SP's working copy.
    cpu.m_reg[v60_psw] = psw_ie | (2u << 24);
    cpu.m_reg[v60_sp] = 0x60000;
    cpu.m_reg[v60_isp] = isp;
    cpu.set_irq_line(1);
    cpu.check_irq();
    EXPECT_EQ(cpu.m_reg[v60_l2sp], 0x60000u);
    EXPECT_EQ(cpu.m_reg[v60_sp], isp - 8);
    EXPECT_EQ(bus.peek32(isp - 4), psw_ie | (2u << 24));
}

TEST_F(V60IrqTest, NmiEntersVectorTwoOnARisingEdgeWhateverThePsw) {
    bus.poke32(sbr + 8, 0x4444);
    cpu.set_nmi_line(1);
    EXPECT_EQ(cpu.m_reg[v60_pc], 0x4444u);
    EXPECT_EQ(cpu.m_nmi_line, 1);
    cpu.m_reg[v60_pc] = code;
    cpu.set_nmi_line(1);  // still high: no second entry
    EXPECT_EQ(cpu.m_reg[v60_pc], code);
    cpu.set_nmi_line(0);
    EXPECT_EQ(cpu.m_nmi_line, 0);
}

// ---- PSW

TEST_F(V60Test, ComposeBuildsBitsZeroToThreeFromTheFlagBytes) {
    cpu.m_reg[v60_psw] = 0x1234567F;
    set_flags(cpu, {1, 0, 0, 1});
    EXPECT_EQ(cpu.compose_psw(), 0x12345679u);
    cpu.m_flag_s = 2;  // any non-zero value counts as set
    cpu.m_flag_cy = 0;
    EXPECT_EQ(cpu.compose_psw(), 0x12345673u);
    EXPECT_EQ(cpu.m_reg[v60_psw], 0x12345673u);
}

TEST_F(V60Test, UpdateUnpacksFlagsByMasking) {
    cpu.update_psw(0x1000000F);
    EXPECT_EQ(cpu.m_flag_cy, 8);
    EXPECT_EQ(cpu.m_flag_ov, 4);
    EXPECT_EQ(cpu.m_flag_s, 2);
    EXPECT_EQ(cpu.m_flag_z, 1);
    EXPECT_EQ(cpu.m_reg[v60_psw], 0x1000000Fu);
}

TEST_F(V60Test, UpdateBanksTheStackPointerOnlyWhenTheStackChanges) {
    struct banking_case {
        u32 from, to;
        int saved_into;   // register that receives the old SP, or -1
        int loaded_from;  // register SP comes from, or -1
    };
    const u32 is = psw_is, l1 = 1u << 24, l3 = 3u << 24;
    const banking_case cases[] = {
        {is, 0, v60_isp, v60_l0sp},            // interrupt stack to level 0
        {0, is, v60_l0sp, v60_isp},            // level 0 to interrupt stack
        {l1, l3, v60_l1sp, v60_l3sp},          // level change on the level stacks
        {is | l1, is | l3, -1, -1},            // level change on the interrupt stack: no switch
        {l3, l3 | 0x0F, -1, -1},               // flags only
        {is | l3, l1, v60_isp, v60_l1sp},      // both change
    };
    for (const banking_case& c : cases) {
        for (u32 i = v60_isp; i <= v60_l3sp; ++i) cpu.m_reg[i] = 0x1000 * i;
        cpu.m_reg[v60_psw] = c.from;
        cpu.m_reg[v60_sp] = 0xAAAA;
        cpu.update_psw(c.to);
        EXPECT_EQ(cpu.m_reg[v60_psw], c.to);
        for (u32 i = v60_isp; i <= v60_l3sp; ++i) {
            const u32 expected = static_cast<int>(i) == c.saved_into ? 0xAAAA : 0x1000 * i;
            EXPECT_EQ(cpu.m_reg[i], expected) << std::hex << c.from << " -> " << c.to << " reg " << std::dec << i;
        }
        const u32 sp = c.loaded_from < 0 ? 0xAAAA : 0x1000 * c.loaded_from;
        EXPECT_EQ(cpu.m_reg[v60_sp], sp) << std::hex << c.from << " -> " << c.to;
    }
}

// ---- Fatal errors

TEST_F(V60Test, UnhandledOpcodeStopsWithPcOnTheInstruction) {
    prog.f3(op::inc_w, reg(1)).byte(0x06).byte(0x12).f3(op::inc_w, reg(1));
    load();
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu.run(656), 656);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unhandled OpCode found : 1206 at 00001002\n\n");
    EXPECT_TRUE(cpu.m_stopped);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 2);
    EXPECT_EQ(cpu.m_reg[1], 1u);  // the instruction before it stays done
    EXPECT_EQ(cpu.m_cycles, 0);
    EXPECT_EQ(v60_recovery_point, nullptr);

    // Stopped: later runs return at once, whatever is pending.
    cpu.m_reg[v60_psw] |= psw_ie;
    cpu.set_irq_line(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu.run(100), 100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 2);
    EXPECT_EQ(cpu.m_cycles, 0);
    EXPECT_FALSE(cpu.m_interrupt_taken);

    // Reset runs it again.
    cpu.reset();
    EXPECT_FALSE(cpu.m_stopped);
    cpu.m_reg[v60_pc] = code;
    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[1], 1u);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 2);
}

TEST_F(V60Test, RunRestoresAnOuterRecoveryPoint) {
    prog.byte(0x06).byte(0x00);
    load();
    bool inner_stopped = false;
    const bool outer = stops_with_fatal([&] {
        testing::internal::CaptureStderr();
        cpu.run(8);
        testing::internal::GetCapturedStderr();
        inner_stopped = cpu.m_stopped;
    });
    EXPECT_TRUE(inner_stopped);
    EXPECT_FALSE(outer);  // the error went to run's own point, not the outer one
    EXPECT_EQ(v60_recovery_point, nullptr);
}

TEST_F(V60Test, StepRunsOneInstructionWithoutChargingCycles) {
    prog.f3(op::inc_w, reg(1)).f3(op::inc_w, reg(1)).byte(0x07);
    load();
    EXPECT_EQ(cpu.step(), code);
    EXPECT_EQ(cpu.step(), code + 2);
    EXPECT_EQ(cpu.m_reg[1], 2u);
    EXPECT_EQ(cpu.m_cycles, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu.step(), code + 4);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(cpu.m_stopped);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 4);
}

TEST(V60Log, PrintsOnlyWhileTheSwitchIsSet) {
    {
        scoped_env env("V60_LOG", nullptr);
        testing::internal::CaptureStderr();
        v60_log("hidden %d\n", 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    {
        scoped_env env("V60_LOG", "");  // defined, even empty, counts as set
        testing::internal::CaptureStderr();
        v60_log("shown %d", 2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown 2");
    }
}
