// The general operand in every addressing mode: text and byte count.

#include <gtest/gtest.h>

#include <sstream>

#include "disasm_bytes.h"

namespace {

constexpr u8 bit = v60_disassembler::bit_address;

struct operand_case {
    u32 ipc;
    const char* bytes; // from the mode byte on
    bool m;            // the operand's mode flag
    u8 desc;           // size code and bit-address flag
    const char* text;
    u32 length;
};

// Decoded with the mode byte right after a one-byte opcode at ipc.
const operand_case operand_cases[] = {
    // The documented examples.
    {0x1000, "03 FC", false, 0, "-4[R3]", 2},
    {0x1000, "9E FC", false, bit, "@[-4[FP]]", 2},
    {0x1000, "F1 00 01", false, 0, "1100[PC]", 3},
    {0x1000, "F4 34 12", false, 1, "#1234", 3},
    {0x1000, "7F", true, 0, "SP", 1},
    {0x1000, "C1 F3 78 56 34 12", true, 0, "12345678(R1)", 6},
    {0x1000, "C1 F3 78 56 34 12", true, bit, "R1@12345678", 6},

    // Displacements print as sign and magnitude, never wrapped and never "-0".
    {0x1000, "00 80", false, 0, "-80[R0]", 2},
    {0x1000, "00 7F", false, 0, "7F[R0]", 2},
    {0x1000, "00 00", false, 0, "0[R0]", 2},
    {0x1000, "20 00 80", false, 0, "-8000[R0]", 3},
    {0x1000, "21 FF 7F", false, 0, "7FFF[R1]", 3},
    {0x1000, "40 00 00 00 80", false, 0, "-80000000[R0]", 5},
    {0x1000, "5D 01 00 00 00", false, 0, "1[AP]", 5},
    {0x1000, "03 FC", false, bit, "-4@[R3]", 2},

    // Register indirect and displacement indirect.
    {0x1000, "65", false, 0, "[R5]", 1},
    {0x1000, "65", false, bit, "@[R5]", 1},
    {0x1000, "9E FC", false, 0, "[-4[FP]]", 2},
    {0x1000, "BE 00 01", false, 0, "[100[FP]]", 3},
    {0x1000, "DF FC FF FF FF", false, 0, "[-4[SP]]", 5},

    // Immediate quick: one digit whatever the size code, never "@".
    {0x1000, "E5", false, 2, "#5", 1},
    {0x1000, "EF", false, 3, "#F", 1},
    {0x1000, "E0", false, 0, "#0", 1},
    {0x1000, "E3", false, bit, "#3", 1},

    // PC-relative targets count from ipc and wrap in 32 bits.
    {0x10, "F0 E0", false, 0, "FFFFFFF0[PC]", 2},
    {0x1000, "F2 00 00 01 00", false, 0, "11000[PC]", 5},
    {0x1000, "F1 34 02", false, bit, "1234@[PC]", 3},
    {0x1000, "F8 10", false, 0, "[1010[PC]]", 2},
    {0x1000, "F9 00 F0", false, 0, "[0[PC]]", 3},
    {0x1000, "FA 00 00 00 01", false, bit, "@[1001000[PC]]", 5},
    {0x1000, "FC 10 FC", false, 0, "-4[1010[PC]]", 3},
    {0x1000, "FD 00 01 08 00", false, 0, "8[1100[PC]]", 5},
    {0x1000, "FE 00 00 01 00 00 00 00 80", false, bit, "-80000000@[11000[PC]]", 9},

    // Direct addresses.
    {0x1000, "F3 34 12 00 00", false, 0, "1234", 5},
    {0x1000, "F3 34 12 00 00", false, bit, "@1234", 5},
    {0x1000, "FB 00 00 40 00", false, 0, "[400000]", 5},
    {0x1000, "FB 00 00 40 00", false, bit, "@[400000]", 5},

    // Immediates by size code; a doubleword immediate cannot be printed.
    {0x1000, "F4 AB", false, 0, "#AB", 2},
    {0x1000, "F4 78 56 34 12", false, 2, "#12345678", 5},
    {0x1000, "F4 00 00 00 00", false, 2, "#0", 5},
    {0x1000, "F4 12", false, bit, "#12", 2},
    {0x1000, "F4 01 02 03 04", false, 3, "!ERRAM6", 1},
    {0x1000, "F4 01 02 03 04", false, bit | 3, "!ERRAM6", 1},

    // Reserved mode bytes with m clear.
    {0x1000, "F5", false, 0, "!ERRAM5", 1},
    {0x1000, "F6", false, 0, "!ERRAM5", 1},
    {0x1000, "F7", false, 2, "!ERRAM5", 1},
    {0x1000, "FF", false, bit, "!ERRAM5", 1},

    // m set: double displacement, register, autoincrement, autodecrement.
    {0x1000, "03 10 FC", true, 0, "-4[10[R3]]", 3},
    {0x1000, "23 00 FF 10 00", true, 0, "10[-100[R3]]", 5},
    {0x1000, "5F 04 00 00 00 08 00 00 00", true, bit, "8@[4[SP]]", 9},
    {0x1000, "7C", true, 0, "R28", 1},
    {0x1000, "7D", true, 0, "AP", 1},
    {0x1000, "7E", true, 0, "FP", 1},
    {0x1000, "65", true, bit, "R5", 1},
    {0x1000, "85", true, 0, "[R5+]", 1},
    {0x1000, "85", true, bit, "@[R5+]", 1},
    {0x1000, "A5", true, 0, "[-R5]", 1},
    {0x1000, "A5", true, bit, "@[-R5]", 1},
    {0x1000, "E0", true, 0, "!ERRAM1", 1},
    {0x1000, "FF", true, bit, "!ERRAM1", 1},

    // Indexed: the plain form, and the bit-address form with the index in front of "@".
    {0x1000, "C2 03 FC", true, 0, "-4[R3](R2)", 3},
    {0x1000, "C2 03 FC", true, bit, "R2@-4[R3]", 3},
    {0x1000, "C2 23 00 01", true, 0, "100[R3](R2)", 4},
    {0x1000, "C2 43 00 00 00 80", true, bit, "R2@-80000000[R3]", 6},
    {0x1000, "C2 63", true, 0, "[R3](R2)", 2},
    {0x1000, "C2 63", true, bit, "R2@[R3]", 2},
    {0x1000, "C2 83 FC", true, 0, "[-4[R3]](R2)", 3},
    {0x1000, "C2 83 FC", true, bit, "R2@[-4[R3]]", 3},
    {0x1000, "C2 A3 00 01", true, 0, "[100[R3]](R2)", 4},
    {0x1000, "C2 C3 01 00 00 00", true, 0, "[1[R3]](R2)", 6},
    {0x1000, "C2 F0 10", true, 0, "1010[PC](R2)", 3},
    {0x1000, "C2 F0 10", true, bit, "R2@1010[PC]", 3},
    {0x1000, "C2 F1 00 F0", true, 0, "0[PC](R2)", 4},
    {0x1000, "C2 F2 00 00 00 80", true, 0, "80001000[PC](R2)", 6},
    {0x1000, "DF F8 10", true, 0, "[1010[PC]](SP)", 3},
    {0x1000, "DF F8 10", true, bit, "SP@[1010[PC]]", 3},
    {0x1000, "C2 F9 00 01", true, 0, "[1100[PC]](R2)", 4},
    {0x1000, "C2 FA 00 00 01 00", true, bit, "R2@[11000[PC]]", 6},
    {0x1000, "C2 FB 00 00 40 00", true, 0, "[400000](R2)", 6},
    {0x1000, "C2 FB 00 00 40 00", true, bit, "R2@[400000]", 6},
    {0x1000, "C2 FF", true, bit, "!ERRAM3", 1},
    {0x1000, "C2 E0", true, 0, "!ERRAM3", 1},
    {0x1000, "C2 EF", true, 0, "!ERRAM3", 1},
    {0x1000, "C2 F4 01 02 03 04", true, 0, "!ERRAM3", 1},
    {0x1000, "C2 F7", true, 0, "!ERRAM3", 1},
    {0x1000, "C2 FC 01 02", true, 0, "!ERRAM3", 1},
};

TEST(V60DisasmOperand, EveryModePrintsItsTextAndLength) {
    for (const operand_case& c : operand_cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " m=" << c.m << " desc=" << int{c.desc});
        const u32 p = c.ipc + 1;
        std::ostringstream out;
        const u32 length = v60_disassembler::decode_operand(c.ipc, p, c.m, c.desc, reader_at(p, hex_bytes(c.bytes)), out);
        EXPECT_EQ(out.str(), c.text);
        EXPECT_EQ(length, c.length);
    }
}

TEST(V60DisasmOperand, AnyNonZeroModeFlagCountsAsSet) {
    std::ostringstream out;
    EXPECT_EQ(v60_disassembler::decode_operand(0x1000, 0x1001, 0x40, 0, reader_at(0x1001, {0x7F}), out), 1u);
    EXPECT_EQ(out.str(), "SP");
}

} // namespace
