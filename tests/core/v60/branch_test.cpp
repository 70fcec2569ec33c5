// Conditional and unconditional branches, BSR, JMP and JSR.

#include <string>

#include "core/v60/v60_fixture.h"

using namespace v60asm;

namespace {
/// One condition under one set of flags: taken or not. The 16-bit form of an
/// 8-bit opcode is the opcode + 0x10.
struct branch_case {
    const char* name;
    // The opcode of the 8-bit form only; the test derives the other one, for example 0x6A becomes
    // 0x7A for BR.
    u8 opcode8;
    v60_flags flags;  // {cy, ov, s, z}
    bool taken;
};

// Where one flag decides, the rows set it alone or set all the others, so a handler that looks at
// a wrong flag fails. BV without OV, for instance, has CY, S and Z set. The signed conditions
// compare S with OV: BGT needs them equal and Z clear, so {0, 1, 1, 0} is taken and {0, 1, 0, 1}
// is not.
const branch_case branch_cases[] = {
    {"BV with OV", op::bv8, {0, 1, 0, 0}, true},
    {"BV without OV", op::bv8, {1, 0, 1, 1}, false},
    {"BNV without OV", op::bnv8, {1, 0, 1, 1}, true},
    {"BNV with OV", op::bnv8, {0, 1, 0, 0}, false},
    {"BL with CY", op::bl8, {1, 0, 0, 0}, true},
    {"BL without CY", op::bl8, {0, 1, 1, 1}, false},
    {"BNL without CY", op::bnl8, {0, 1, 1, 1}, true},
    {"BNL with CY", op::bnl8, {1, 0, 0, 0}, false},
    {"BE with Z", op::be8, {0, 0, 0, 1}, true},
    {"BE without Z", op::be8, {1, 1, 1, 0}, false},
    {"BNE without Z", op::bne8, {1, 1, 1, 0}, true},
    {"BNE with Z", op::bne8, {0, 0, 0, 1}, false},
    {"BNH with CY", op::bnh8, {1, 0, 0, 0}, true},
    {"BNH with Z", op::bnh8, {0, 0, 0, 1}, true},
    {"BNH with neither", op::bnh8, {0, 1, 1, 0}, false},
    {"BH with neither", op::bh8, {0, 1, 1, 0}, true},
    {"BH with Z", op::bh8, {0, 0, 0, 1}, false},
    {"BN with S", op::bn8, {0, 0, 1, 0}, true},
    {"BN without S", op::bn8, {1, 1, 0, 1}, false},
    {"BP without S", op::bp8, {1, 1, 0, 1}, true},
    {"BP with S", op::bp8, {0, 0, 1, 0}, false},
    {"BR whatever the flags", op::br8, {0, 0, 0, 0}, true},
    {"BLT with S and not OV", op::blt8, {0, 0, 1, 0}, true},
    {"BLT with S and OV", op::blt8, {0, 1, 1, 0}, false},
    {"BGE with S and OV", op::bge8, {0, 1, 1, 0}, true},
    {"BGE with OV alone", op::bge8, {0, 1, 0, 0}, false},
    {"BLE with Z", op::ble8, {0, 0, 0, 1}, true},
    {"BLE with S = OV and not Z", op::ble8, {1, 1, 1, 0}, false},
    {"BGT with Z, S = OV", op::bgt8, {0, 0, 0, 1}, false},
    {"BGT with Z, S != OV", op::bgt8, {0, 1, 0, 1}, false},
    {"BGT with S = OV and not Z", op::bgt8, {0, 1, 1, 0}, true},
};
} // namespace

TEST_F(V60Test, ConditionalBranches) {
    for (const branch_case& c : branch_cases) {
        for (const int width : {8, 16}) {
            SCOPED_TRACE(std::string(c.name) + (width == 8 ? " (8-bit)" : " (16-bit)"));
            prog = program(code);
            // The byte is sign-extended, so 0xFE is -2 and the target is 0x1000 - 2 = 0xFFE.
            if (width == 8) prog.byte(c.opcode8).byte(0xFE);  // back 2
            else prog.byte(c.opcode8 + 0x10).half(0x0123);  // forward 0x123
            set_flags(cpu, c.flags);
            load();
            // Displacements count from the branch's own first byte, not from the next instruction:
            // the 16-bit form lands on 0x1000 + 0x123 = 0x1123.
            const u32 target = width == 8 ? code - 2 : code + 0x123;
            const u32 fallthrough = code + (width == 8 ? 2 : 3);
            // An instruction costs 8 cycles, so this runs exactly one.
            cpu.run(8);
            EXPECT_EQ(cpu.m_reg[v60_pc], c.taken ? target : fallthrough);
            // A branch reads the flags but must leave them as they were.
            EXPECT_EQ(flags_of(cpu), c.flags);
        }
    }
}

TEST_F(V60Test, BranchesOfTheFullHalfwordRangeAndTheUnusedCondition) {
    // BR with displacement 0x8000 goes back 32768 bytes.
    prog = program(0x10000);
    // As a signed halfword 0x8000 is -32768, so 0x10000 leads to 0x8000; zero extension would give
    // 0x18000.
    prog.byte(op::br16).half(0x8000);
    load();
    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[v60_pc], 0x8000u);

    // BR8 with 0x7F goes forward 127.
    prog = program(code);
    // The largest forward distance of the 8-bit form, ending at 0x107F.
    prog.byte(op::br8).byte(0x7F);
    load();
    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[v60_pc], code + 0x7F);

    // Condition 11 ("never") is no instruction: 6B and 7B are unhandled.
    for (const u8 opcode : {u8{0x6B}, u8{0x7B}}) {
        prog = program(code);
        prog.byte(opcode).half(0);
        // The 6B pass leaves the processor stopped, and a stopped processor runs nothing, so 7B
        // would never be decoded without this.
        cpu.m_stopped = false;
        const std::string out = run_one_captured();
        // Converted to int because a u8 would print as a character.
        EXPECT_TRUE(cpu.m_stopped) << int(opcode);
        EXPECT_EQ(cpu.m_reg[v60_pc], code);
        EXPECT_NE(out.find("Unhandled OpCode"), std::string::npos);
    }
}

TEST_F(V60Test, BranchToSubroutinePushesTheNextAddress) {
    prog = program(0x2000);
    // b16 is given the target address; from 0x2000 to 0x1F00 the displacement is -0x100.
    prog.b16(op::bsr, 0x1F00);
    load();
    cpu.run(8);
    EXPECT_EQ(cpu.m_reg[v60_pc], 0x1F00u);
    EXPECT_EQ(cpu.m_reg[v60_sp], stack - 4);
    // The return address is the start of BSR plus its 3 bytes.
    EXPECT_EQ(bus.peek32(stack - 4), 0x2003u);
}

// Each addressing mode goes through both JMP and JSR: they must reach the same address, and only
// JSR may touch the stack.
TEST_F(V60Test, JumpsTakeTheOperandAddress) {
    struct case_ {
        const char* name;
        operand target;
        // Length of the whole instruction, needed for the return address JSR pushes.
        u32 length;
    };
    // R3 = 0x3000; the word at 0x6000 holds 0x4000.
    const case_ cases[] = {
        {"[R3]", ind(3), 2},
        {"[R3+0x10]", disp8(3, 0x10), 3},
        {"[[0x6000]]", direct_ind(0x6000), 6},
        {"[PC+0x40]", pc16(0x40), 4},
        {"[R3+R4*1] (byte scaling)", idx(ind(3), 4), 3},
    };
    // Matched to cases by index, so both arrays must keep the same order and count. The jump goes
    // to the operand's address, not to the data there; only [[0x6000]] fetches a word first, and
    // that word, 0x4000, is the target.
    const u32 expected[] = {0x3000, 0x3010, 0x4000, code + 0x40, 0x3005};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const case_& c = cases[i];
        for (const u8 opcode : {op::jmp, op::jsr}) {
            SCOPED_TRACE(std::string(opcode == op::jmp ? "JMP " : "JSR ") + c.name);
            prog = program(code);
            prog.f3(opcode, c.target);
            cpu.m_reg[3] = 0x3000;
            // With byte scaling the index adds 5 and gives 0x3005; scaling by a word would give
            // 0x3014.
            cpu.m_reg[4] = 5;
            // The previous JSR left SP 4 lower.
            cpu.m_reg[v60_sp] = stack;
            bus.poke32(0x6000, 0x4000);
            load();
            cpu.run(8);
            EXPECT_EQ(cpu.m_reg[v60_pc], expected[i]);
            if (opcode == op::jsr) {
                EXPECT_EQ(cpu.m_reg[v60_sp], stack - 4);
                // For [[0x6000]], 6 bytes long, the pushed word is 0x1006.
                EXPECT_EQ(bus.peek32(stack - 4), code + c.length);
            } else {
                EXPECT_EQ(cpu.m_reg[v60_sp], stack);
            }
        }
    }
}

// A register has no address to jump to. The error must come before any effect, so PC stays on the
// instruction and JSR pushes nothing.
TEST_F(V60Test, JumpToARegisterIsAFatalError) {
    for (const u8 opcode : {op::jmp, op::jsr}) {
        prog = program(code);
        prog.f3(opcode, reg(3));
        // Clears the stop left by the JMP pass so that JSR really runs.
        cpu.m_stopped = false;
        cpu.m_reg[v60_sp] = stack;
        const std::string out = run_one_captured();
        EXPECT_TRUE(cpu.m_stopped);
        EXPECT_EQ(cpu.m_reg[v60_pc], code);
        EXPECT_EQ(cpu.m_reg[v60_sp], stack) << "nothing pushed";
        EXPECT_EQ(out, std::string(opcode == op::jmp ? "JMP" : "JSR") + " with a register operand, PC=1000\n\n");
    }
}
