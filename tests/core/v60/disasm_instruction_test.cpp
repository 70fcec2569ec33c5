// Whole instructions: text, length and flags of each instruction form.

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "disasm_bytes.h"

namespace {

using dis = util::disasm_interface;
constexpr u32 cond = dis::flag_conditional;
constexpr u32 call = dis::flag_call;
constexpr u32 ret = dis::flag_return;

struct instruction_case {
    u32 ipc;
    const char* bytes; // from the opcode on
    const char* text;
    u32 length;
    u32 flags; // beside flag_supported
};

const instruction_case instruction_cases[] = {
    // The documented examples.
    {0x1000, "CD", "nop", 1, 0},
    {0x1000, "6F FE", "bgt     FFE", 2, cond},
    {0x1000, "48 00 01", "bsr     1100", 3, call},
    {0x1000, "09 23 F3 00 00 40 00", "mov.b   400000, R3", 7, 0},
    {0x1000, "87 27 E5", "test1   #5, R7", 3, 0},
    {0x1000, "D6 F1 00 02", "jmp     1200[PC]", 4, 0},
    {0x1000, "49 80 F1 10 00 F4 08 00 00 00", "call    1010[PC], #8", 10, call},
    {0x1000, "C7 E3 10 00", "dbgt    R3, 1010[PC]", 4, cond},
    {0x1000, "5C 78 61 62", "addf.s  R1, R2", 4, 0},
    {0x1000, "58 00 61 85 62 10", "cmpc.b  [R1], R5, [R2], #10", 6, 0},
    {0x1000, "5B 10 61 88 62", "andbsu  @[R1], R8, @[R2]", 5, 0},
    {0x1000, "59 00 61 62 03", "adddc   [R1], [R2], #3", 5, 0},
    {0x1000, "06", "$06", 1, 0},
    {0x1000, "5C 01", "$5C", 1, 0},

    // No-operand forms print no padding.
    {0x1000, "00", "halt", 1, 0},
    {0x1000, "10", "clrtlba", 1, 0},
    {0x1000, "C8", "brk", 1, call},
    {0x1000, "C9", "brkv", 1, call | cond},
    {0x1000, "CA", "rsr", 1, ret},
    {0x1000, "CB", "trapfl", 1, 0},
    {0x1000, "CC", "dispose", 1, 0},

    // Branches: targets from ipc, wrapping in 32 bits; "br" is unconditional.
    {0x100, "6F 80", "bgt     80", 2, cond},
    {0x10, "6A E0", "br      FFFFFFF0", 2, 0},
    {0x1000, "64 02", "be      1002", 2, cond},
    {0x1000, "7A 00 80", "br      FFFF9000", 3, 0},
    {0x1000, "7C FF 7F", "blt     8FFF", 3, cond},

    // Format I: bit 5 of the format byte puts the general operand first.
    {0x1000, "09 03 61", "mov.b   R3, [R1]", 3, 0},
    {0x1000, "09 23 61", "mov.b   [R1], R3", 3, 0},
    {0x1000, "09 43 62", "mov.b   R3, R2", 3, 0},
    {0x1000, "09 3F F4 12", "mov.b   #12, SP", 4, 0},
    {0x1000, "41 23 61", "xch.b   [R1], R3", 3, 0},
    {0x1000, "45 20 F4 01 00 00 00", "xch.w   #1, R0", 7, 0},
    {0x1000, "4C 9D 61", "caxi    AP, [R1]", 3, 0}, // format I whatever bit 7

    // Format II: mode flags from bits 6 and 5 of the format byte.
    {0x1000, "2D C0 61 62", "mov.w   R1, [R2]", 4, 0},
    {0x1000, "2D A0 61 62", "mov.w   [R1], R2", 4, 0},
    {0x1000, "3F 80 F3 00 00 40 00 F3 04 00 40 00", "mov.d   400000, 400004", 12, 0},
    {0x1000, "49 80 61 F4 00 00 00 00", "call    [R1], #0", 8, call},
    // XCH takes format II like the other two-operand instructions: the
    // interpreter exchanges two general operands.
    {0x1000, "41 A3 61 62", "xch.b   [R1], R2", 4, 0},
    {0x1000, "45 80 F3 10 60 00 00 F3 20 60 00 00", "xch.w   6010, 6020", 12, 0},

    // Operands sized as the interpreter reads them: OUT's port is a word
    // address whatever the data size, CLRTLB's operand is a word.
    {0x1000, "21 01 F4 78 56 34 12", "out.b   R1, #12345678", 7, 0},
    {0x1000, "23 80 F4 34 12 F4 78 56 34 12", "out.h   #1234, #12345678", 10, 0},
    {0x1000, "FE F4 78 56 34 12", "clrtlb  #12345678", 6, 0},

    // Eight-letter mnemonics run straight into the first operand.
    {0x1000, "4A 41 62", "updpsw.hR1, R2", 3, 0},
    {0x1000, "13 C0 61 E1", "updpsw.wR1, #1", 4, 0},
    {0x1000, "58 0A 61 05 62 06", "movcfu.b[R1], #5, [R2], #6", 6, 0},
    {0x1000, "58 0B 61 05 62 06", "movcfd.b[R1], #5, [R2], #6", 6, 0},
    {0x1000, "5A 0A F4 34 12 05 F4 78 56 7F", "movcfu.h#1234, #5, #5678, #7F", 10, 0},
    {0x1000, "5A 0B 61 9F 62 00", "movcfd.h[R1], SP, [R2], #0", 6, 0},

    // Format III: the mode flag is bit 0 of the opcode.
    {0x1000, "D6 7F", "jmp     [SP]", 2, 0},
    {0x1000, "D7 7F", "jmp     SP", 2, 0},
    {0x1000, "E2 F4 08 00 00 00", "ret     #8", 6, ret},
    {0x1000, "E3 7E", "ret     FP", 2, ret},
    {0x1000, "EA F4 08 00", "retiu   #8", 4, ret},
    {0x1000, "FA E4", "retis   #4", 2, ret},
    {0x1000, "F8 E3", "trap    #3", 2, call},
    {0x1000, "E8 F3 00 20 00 00", "jsr     2000", 6, call},
    {0x1000, "E9 7E", "jsr     FP", 2, call},
    {0x1000, "DE F4 10 00 00 00", "prepare #10", 6, 0},
    {0x1000, "F6 F4 01 00 00 00", "getpsw  #1", 6, 0},

    // Groups: the sub-opcode byte is the format byte, its mode flags in bits 6 and 5.
    {0x1000, "58 18 F4 41 05 F4 42", "schcu.b #41, #5, #42", 7, 0},
    {0x1000, "5A 1B 61 86 62", "skpcd.h [R1], R6, [R2]", 5, 0},
    {0x1000, "5A 00 F4 01 00 81 F4 02 00 02", "cmpc.h  #1, R1, #2, #2", 10, 0},
    {0x1000, "59 10 F4 12 F4 34 12 04", "cvtd.pz #12, #1234, #4", 8, 0},
    {0x1000, "59 18 F4 34 12 F4 12 04", "cvtd.zp #1234, #12, #4", 8, 0},
    {0x1000, "59 62 61 7F 83", "subrdc  R1, SP, R3", 5, 0},
    {0x1000, "5B 00 65 04 F4 78 56 34 12", "sch0bsu @[R5], #4, #12345678", 9, 0},
    {0x1000, "5B 08 F4 12 85 65", "movbsu  #12, R5, @[R5]", 6, 0},
    {0x1000, "5B 7B C1 63 01 85", "xornbsd R1@[R3], #1, @[R5+]", 6, 0},
    {0x1000, "5C 00 F4 01 00 00 00 F4 02 00 00 00", "cmpf.s  #1, #2", 12, 0},
    {0x1000, "5C 10 F4 03 00 61", "sclf.s  #3, [R1]", 6, 0},
    {0x1000, "5E 1B 61 62", "divf.l  [R1], [R2]", 4, 0},
    {0x1000, "5E 30 F4 FF FF 7F", "sclf.l  #FFFF, SP", 6, 0},
    {0x1000, "5D 00 65 08 F4 01 00 00 00", "cmpbfs  @[R5], #8, #1", 9, 0},
    {0x1000, "5D 09 F3 00 00 40 00 88 61", "extbfz  @400000, R8, [R1]", 9, 0},
    {0x1000, "5D 18 F4 05 00 00 00 65 10", "insbfr  #5, @[R5], #10", 9, 0},
    {0x1000, "5F 00 F4 01 00 00 00 F4 02", "cvt.ws  #1, #2", 9, 0},
    {0x1000, "5F 01 F4 00 00 80 3F F4 02 00 00 00", "cvt.sw  #3F800000, #2", 12, 0},
    {0x1000, "5F 08 F4 01 00 F4 02", "cvt.ls  #1, #2", 7, 0},
    {0x1000, "5F 09 F4 01 00 F4 02 00 00 00", "cvt.lw  #1, #2", 10, 0},
    {0x1000, "5F 10 F4 01 F4 02 00", "cvt.sl  #1, #2", 7, 0},
    {0x1000, "5F 11 F4 01 00 00 00 F4 02 00", "cvt.wl  #1, #2", 10, 0},
    {0x1000, "C6 05 F0 FF", "dbv     R5, FF0[PC]", 4, cond},
    {0x1000, "C7 BF 00 00", "tb      SP, 1000[PC]", 4, cond},

    // Unknown opcodes and undefined sub-opcodes: the dollar text, one byte, no flags.
    {0x1000, "CE 61 62", "$CE", 1, 0},
    {0x1000, "3E", "$3E", 1, 0},
    {0x1000, "58 03 61 62", "$58", 1, 0},
    {0x1000, "5B 1F", "$5B", 1, 0},
    {0x1000, "5D FF", "$5D", 1, 0},
    {0x1000, "5F 1F", "$5F", 1, 0},

    // An operand error counts one byte and decoding goes on after it.
    {0x1000, "86 80 61 F4 00", "mulx    [R1], !ERRAM6", 4, 0},
    {0x1000, "3F 80 F4 F4", "mov.d   !ERRAM6, !ERRAM6", 4, 0},
    {0x1000, "58 00 F5 85 62 10", "cmpc.b  !ERRAM5, R5, [R2], #10", 6, 0},
    {0x1000, "09 43 E7", "mov.b   R3, !ERRAM1", 3, 0},
    {0x1000, "09 C0 C1 E0 62", "mov.b   !ERRAM3, #0", 4, 0},

    // The longest form: two double-displacement operands and two length bytes.
    {0x1000, "58 20 FE 10 00 00 00 F0 FF FF FF 05 43 04 00 00 00 08 00 00 00 86",
     "cmpc.b  -10[1010[PC]], #5, 8[4[R3]], R6", 22, 0},
};

TEST(V60DisasmInstruction, EveryFormPrintsItsTextLengthAndFlags) {
    for (const instruction_case& c : instruction_cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " at " << std::hex << c.ipc);
        const v60_disasm_line line = disasm_hex(c.ipc, c.bytes);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.length, c.length);
        EXPECT_EQ(line.flags, c.flags | dis::flag_supported);
    }
}

TEST(V60DisasmInstruction, ResultWordJoinsLengthAndFlags) {
    v60_disassembler d;
    util::disasm_interface& any = d;
    std::ostringstream out;
    const u32 result = any.disassemble(out, 0x1000, reader_at(0x1000, hex_bytes("49 80 F1 10 00 F4 08 00 00 00")));
    EXPECT_EQ(result, 10u | dis::flag_supported | dis::flag_call);
    EXPECT_EQ(out.str(), "call    1010[PC], #8");
    EXPECT_EQ(any.opcode_alignment(), 1u);
}

TEST(V60DisasmInstruction, MissingReaderIsRefused) {
    v60_disassembler d;
    std::ostringstream out;
    EXPECT_THROW(d.disassemble(out, 0x1000, dis::byte_reader{}), std::invalid_argument);
    EXPECT_THROW(v60_disassemble(0x1000, dis::byte_reader{}), std::invalid_argument);
    EXPECT_THROW(v60_disassembler::decode_operand(0x1000, 0x1001, 0, 0, dis::byte_reader{}, out),
                 std::invalid_argument);
    EXPECT_TRUE(out.str().empty());
}

} // namespace
