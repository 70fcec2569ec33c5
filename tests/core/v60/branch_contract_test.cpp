// Which handlers of the shift, branch and system groups return 0. Native code
// counts call depth by these (calls, returns, exception entries), so a handler
// that sets PC must return 0 and every other one its length.

#include <set>
#include <string>

#include "core/v60/v60_fixture.h"

using namespace v60asm;

namespace {
using build_fn = void (*)(program&, u8 opcode);
using setup_fn = void (*)(v60_cpu&, test_bus&);

// One row of the contract: the builder assembles a single instruction into the fixture's program,
// the optional setup adjusts the processor or bus, and returns_zero says what the handler must
// give back. The same rows serve the coverage test, which collects only their opcodes.
struct contract_case {
    const char* name;
    u8 opcode;
    // Most builders pass the opcode through, but the BSR, CALL and CHLVL rows ignore it and use a
    // named constant, so the test compares the first byte with the row's opcode before it runs
    // anything.
    build_fn build;
    bool returns_zero;
    // Stays null for rows that need nothing beyond fresh_state().
    setup_fn setup = nullptr;
};

// Both operands are nonzero, 3 as a quick value and 4 in R4 from fresh_state(), so the division
// and remainder rows never divide by zero.
void two_operands(program& p, u8 opcode) { p.f2(opcode, quick(3), reg(4)); }
void one_byte(program& p, u8 opcode) { p.op(opcode); }
// R3 holds 0x3000 from fresh_state(). In the one-operand pairs the low opcode bit is m, so a row
// must match its builder to it: 0xD6 goes with [R3] and 0xD7 with [R3+].
void memory_operand(program& p, u8 opcode) { p.f3(opcode, ind(3)); }        // m = 0
void register_operand(program& p, u8 opcode) { p.f3(opcode, reg(4)); }      // m = 1
void autoincrement(program& p, u8 opcode) { p.f3(opcode, inc(3)); }         // m = 1, memory
void quick_operand(program& p, u8 opcode) { p.f3(opcode, quick(4)); }       // m = 0
// The high nibble carries the condition, numbered like the low nibble of the branches: 0xA always
// holds, as in BR (0x6A), and 0xB never does.
void trap_always(program& p, u8 opcode) { p.f3(opcode, imm8(0xA0)); }
void trap_never(program& p, u8 opcode) { p.f3(opcode, imm8(0xB0)); }
// Depends on r4_holds_never as the row's setup; without it R4 would still hold the 4 from
// fresh_state().
void trap_never_in_r4(program& p, u8 opcode) { p.f3(opcode, reg(4)); }
void r4_holds_never(v60_cpu& c, test_bus&) { c.m_reg[4] = 0xB0; }
// Makes a port read ask for a retry while the IN handler is running. Such an IN must return 0
// although it is no jump, which is why the three IN opcodes appear twice in the table, once for
// each outcome.
void port_retries(v60_cpu& c, test_bus& b) {
    // The lambda outlives this function inside the bus, but c refers to the fixture's processor,
    // which lives as long as the test. fresh_state() removes the hook before the next row.
    b.on_io_read = [&c](u32, int) -> u32 {
        c.m_retry = 1;
        return 0;
    };
}

// An opcode may have several rows when its result depends on operands or state, as 0xF8 and 0x20
// do. A new opcode also has to be entered in the group list of the coverage test, which compares
// the two for equality.
const contract_case contract_cases[] = {
    // Shifts, multiplication, division and single bits: never PC.
    {"SHL.B", 0xA9, two_operands, false}, {"SHL.H", 0xAB, two_operands, false},
    {"SHL.W", 0xAD, two_operands, false}, {"SHA.B", 0xB9, two_operands, false},
    {"SHA.H", 0xBB, two_operands, false}, {"SHA.W", 0xBD, two_operands, false},
    {"ROT.B", 0x89, two_operands, false}, {"ROT.H", 0x8B, two_operands, false},
    {"ROT.W", 0x8D, two_operands, false}, {"ROTC.B", 0x99, two_operands, false},
    {"ROTC.H", 0x9B, two_operands, false}, {"ROTC.W", 0x9D, two_operands, false},
    {"MUL.B", 0x81, two_operands, false}, {"MUL.H", 0x83, two_operands, false},
    {"MUL.W", 0x85, two_operands, false}, {"MULU.B", 0x91, two_operands, false},
    {"MULU.H", 0x93, two_operands, false}, {"MULU.W", 0x95, two_operands, false},
    {"DIV.B", 0xA1, two_operands, false}, {"DIV.H", 0xA3, two_operands, false},
    {"DIV.W", 0xA5, two_operands, false}, {"DIVU.B", 0xB1, two_operands, false},
    {"DIVU.H", 0xB3, two_operands, false}, {"DIVU.W", 0xB5, two_operands, false},
    {"REM.B", 0x50, two_operands, false}, {"REMU.B", 0x51, two_operands, false},
    {"REM.H", 0x52, two_operands, false}, {"REMU.H", 0x53, two_operands, false},
    {"REM.W", 0x54, two_operands, false}, {"REMU.W", 0x55, two_operands, false},
    {"MULX", 0x86, two_operands, false}, {"MULUX", 0x96, two_operands, false},
    {"DIVX", 0xA6, two_operands, false}, {"DIVUX", 0xB6, two_operands, false},
    {"SET1", 0x97, two_operands, false}, {"CLR1", 0xA7, two_operands, false},
    {"NOT1", 0xB7, two_operands, false}, {"TEST1", 0x87, two_operands, false},

    // Calls and returns set PC; stack frames do not.
    {"BSR", 0x48, [](program& p, u8) { p.b16(op::bsr, 0x1200); }, true},
    {"JMP [R3]", 0xD6, memory_operand, true},
    {"JMP [R3+]", 0xD7, autoincrement, true},
    {"JSR [R3]", 0xE8, memory_operand, true},
    {"JSR [R3+]", 0xE9, autoincrement, true},
    {"CALL", 0x49, [](program& p, u8) { p.f2(op::call, direct(0x2000), ind(3)); }, true},
    {"RET #4", 0xE2, quick_operand, true},
    {"RET R4", 0xE3, register_operand, true},
    {"RSR", 0xCA, one_byte, true},
    {"PREPARE #4", 0xDE, quick_operand, false},
    {"PREPARE R4", 0xDF, register_operand, false},
    {"DISPOSE", 0xCC, one_byte, false},
    {"PUSH #4", 0xEE, quick_operand, false},
    {"PUSH R4", 0xEF, register_operand, false},
    {"POP [R3]", 0xE6, memory_operand, false},
    {"POP R4", 0xE7, register_operand, false},
    {"PUSHM #4", 0xEC, quick_operand, false},
    {"PUSHM R4", 0xED, register_operand, false},
    {"POPM #4", 0xE4, quick_operand, false},
    {"POPM R4", 0xE5, register_operand, false},

    // System instructions: the exception entries and returns set PC.
    {"HALT", 0x00, one_byte, false},
    {"NOP", 0xCD, one_byte, false},
    {"BRK", 0xC8, one_byte, false},
    {"CLRTLBA", 0x10, one_byte, false},
    {"CLRTLB #4", 0xFE, quick_operand, false},
    {"CLRTLB R4", 0xFF, register_operand, false},
    {"TRAPFL", 0xCB, one_byte, false},
    {"BRKV", 0xC9, one_byte, true},
    {"TRAP taken", 0xF8, trap_always, true},
    {"TRAP not taken", 0xF8, trap_never, false},
    {"TRAP R4 not taken", 0xF9, trap_never_in_r4, false, r4_holds_never},
    {"CHLVL", 0x4B, [](program& p, u8) { p.f2(op::chlvl, quick(1), quick(0)); }, true},
    {"RETIU #4", 0xEA, quick_operand, true},
    {"RETIU R4", 0xEB, register_operand, true},
    {"RETIS #4", 0xFA, quick_operand, true},
    {"RETIS R4", 0xFB, register_operand, true},
    {"GETPSW [R3]", 0xF6, memory_operand, false},
    {"GETPSW R4", 0xF7, register_operand, false},
    {"UPDPSW.W", 0x13, two_operands, false},
    {"UPDPSW.H", 0x4A, two_operands, false},
    {"LDPR", 0x12, two_operands, false},
    {"STPR", 0x02, two_operands, false},
    {"LDTASK", 0x01, two_operands, false},
    {"STTASK #4", 0xFC, quick_operand, false},
    {"STTASK R4", 0xFD, register_operand, false},
    {"IN.B", 0x20, two_operands, false},
    {"IN.H", 0x22, two_operands, false},
    {"IN.W", 0x24, two_operands, false},
    {"IN.B retried", 0x20, two_operands, true, port_retries},
    {"IN.H retried", 0x22, two_operands, true, port_retries},
    {"IN.W retried", 0x24, two_operands, true, port_retries},
    {"OUT.B", 0x21, two_operands, false},
    {"OUT.H", 0x23, two_operands, false},
    {"OUT.W", 0x25, two_operands, false},
};

/// The conditional branches and BR, 8-bit then 16-bit.
constexpr u8 bcc8_first = 0x60, bcc16_first = 0x70;
// The mask keeps 0x60 to 0x7F, and the nibble test drops condition 11 in both widths. For example
// 0x7A gives 0x60 and low nibble 0xA, a branch, while 0x7B is refused.
bool is_branch(u8 opcode) {
    const u8 low = opcode & 0xF;
    return (opcode & 0xE0) == 0x60 && low != 0xB;
}
} // namespace

// Calls handlers without the run loop, so that their raw return value can be seen. A test calls
// fresh_state() first, then changes registers or flags, fills prog, and ends with call_handler(),
// which loads that program.
class V60ContractTest : public V60Test {
protected:
    /// Runs the opcode's handler straight from the table at PC = code; returns its result.
    u32 call_handler(u8 opcode) {
        load();
        // Neither 0 nor the length of any instruction here, so a handler that stops with a fatal
        // error before returning also fails the caller's check of the result.
        u32 result = 0xFFFFFFFF;
        // EXPECT rather than ASSERT, because a googletest ASSERT returns without a value and
        // cannot be used in a function that returns u32.
        EXPECT_FALSE(stops_with_fatal([&] { result = (cpu.*v60_cpu::opcode_table[opcode])(); }));
        return result;
    }

    // Gives each case the same start, since the handlers before it may have moved PC, SP, FP or R3
    // and changed R4.
    void fresh_state() {
        // Has to come first: reset puts PC at 0xFFFFF0 and clears the other registers set below.
        // It also clears the flags and the m_retry left by a retried IN.
        cpu.reset();
        cpu.m_reg[v60_pc] = code;
        cpu.m_reg[v60_sp] = stack;
        // Gives DISPOSE a frame pointer within the stack area; after reset it would be 0.
        cpu.m_reg[v60_fp] = stack - 0x100;
        cpu.m_reg[3] = 0x3000;
        // The same 4 the quick rows use, so the register forms of RET, PREPARE and the others see
        // an equal operand. As a PUSHM or POPM mask it selects R2 alone.
        cpu.m_reg[4] = 4;
        // The hook belongs to the bus, so the processor's reset does not remove it, and a
        // port_retries left in place would make later IN rows retry.
        bus.on_io_read = nullptr;
    }
};

TEST_F(V60ContractTest, HandlersThatSetPcReturnZeroAndTheOthersTheirLength) {
    for (const contract_case& c : contract_cases) {
        SCOPED_TRACE(c.name);
        fresh_state();
        // Runs after fresh_state(), which would otherwise overwrite the R4 value or drop the port
        // hook it installs.
        if (c.setup) c.setup(cpu, bus);
        // A new program for each row, so that its byte count is the length of this one
        // instruction.
        prog = program(code);
        c.build(prog, c.opcode);
        // Ends the whole test on a mismatch, because the handler called next would belong to a
        // different instruction from the one in memory.
        ASSERT_EQ(prog.bytes[0], c.opcode);
        const u32 result = call_handler(c.opcode);
        if (c.returns_zero) {
            EXPECT_EQ(result, 0u);
        } else {
            EXPECT_EQ(result, prog.bytes.size());
            EXPECT_EQ(cpu.m_reg[v60_pc], code) << "a handler returning a length leaves PC to the caller";
        }
    }
}

// Runs each branch opcode under all 16 flag combinations and checks that the return value agrees
// with PC: 0 with PC at the target, or the length with PC unmoved. Which flags belong to which
// condition is left to the branch table test.
TEST_F(V60ContractTest, ABranchReturnsZeroExactlyWhenTaken) {
    for (u32 opcode = 0x60; opcode <= 0x7F; ++opcode) {
        if (!is_branch(static_cast<u8>(opcode))) continue;
        const bool wide = opcode >= bcc16_first;
        // One opcode byte plus a displacement of two bytes or one.
        const u32 length = wide ? 3 : 2;
        int taken = 0;
        for (int flags = 0; flags < 16; ++flags) {
            SCOPED_TRACE(testing::Message() << std::hex << "opcode " << opcode << " flags " << flags);
            fresh_state();
            prog = program(code);
            // The displacement is nonzero so that a taken branch visibly moves PC; with 0 the
            // target would be the branch itself.
            if (wide) prog.byte(opcode).half(0x40);
            else prog.byte(opcode).byte(0x40);
            // Spreads the loop counter over {cy, ov, s, z}, lowest bit first: 5 is binary 0101 and
            // sets CY and S. This is not the bit order of the PSW. It must follow fresh_state(),
            // whose reset clears the flags.
            set_flags(cpu, {flags & 1, (flags >> 1) & 1, (flags >> 2) & 1, (flags >> 3) & 1});
            const u32 result = call_handler(static_cast<u8>(opcode));
            if (result == 0) {
                ++taken;
                EXPECT_EQ(cpu.m_reg[v60_pc], code + 0x40);
            } else {
                EXPECT_EQ(result, length);
                EXPECT_EQ(cpu.m_reg[v60_pc], code);
            }
        }
        const bool always = (opcode & 0xF) == 0xA;
        // Checks both directions: BR must be taken in all 16 combinations, and a conditional
        // branch must fall through in at least one.
        EXPECT_EQ(taken == 16, always) << std::hex << opcode;
        // Without this a branch that is never taken would pass, as its length and unmoved PC are
        // consistent every time.
        EXPECT_GT(taken, 0) << std::hex << opcode;
    }
}

TEST(V60Contract, EveryOpcodeOfTheGroupsIsCovered) {
    // A set, so opcodes with two rows count once.
    std::set<u32> covered;
    for (const contract_case& c : contract_cases) covered.insert(c.opcode);
    for (u32 opcode = bcc8_first; opcode <= 0x7F; ++opcode)
        if (is_branch(static_cast<u8>(opcode))) covered.insert(opcode);
    // The shift, branch and system groups of the opcode map.
    const std::set<u32> groups = {
        0x00, 0x01, 0x02, 0x10, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x48, 0x49, 0x4A, 0x4B,
        0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
        0x6A, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
        0x7C, 0x7D, 0x7E, 0x7F, 0x81, 0x83, 0x85, 0x86, 0x87, 0x89, 0x8B, 0x8D, 0x91, 0x93, 0x95, 0x96,
        0x97, 0x99, 0x9B, 0x9D, 0xA1, 0xA3, 0xA5, 0xA6, 0xA7, 0xA9, 0xAB, 0xAD, 0xB1, 0xB3, 0xB5, 0xB6,
        0xB7, 0xB9, 0xBB, 0xBD, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xD6, 0xD7, 0xDE, 0xDF, 0xE2, 0xE3,
        0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF6, 0xF7, 0xF8, 0xF9,
        0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
    };
    // Equality fails both for a group opcode without a row and for a row whose opcode is not
    // listed in the groups.
    EXPECT_EQ(covered, groups);
}
