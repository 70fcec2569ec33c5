// The opcode map as a whole: every opcode's mnemonic, operand sizes and flags,
// every group's sub-opcodes, and robustness on random bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "disasm_bytes.h"

namespace {

using dis = util::disasm_interface;

// The opcode map by row (high digit) and column (low digit); "-" unknown, "g" a group.
const char* const opcode_map[16][16] = {
    {"halt", "ldtask", "stpr", "getra", "getpte", "getate", "-", "-", "rvbit", "mov.b", "movs.bh", "movz.bh", "movs.bw", "movz.bw", "-", "-"},
    {"clrtlba", "-", "ldpr", "updpsw.w", "updpte", "update", "-", "-", "-", "movt.hb", "-", "mov.h", "movs.hw", "movz.hw", "-", "-"},
    {"in.b", "out.b", "in.h", "out.h", "in.w", "out.w", "-", "-", "-", "movt.wb", "-", "movt.wh", "rvbyt", "mov.w", "-", "-"},
    {"-", "-", "-", "-", "-", "-", "-", "-", "not.b", "neg.b", "not.h", "neg.h", "not.w", "neg.w", "-", "mov.d"},
    {"movea.b", "xch.b", "movea.h", "xch.h", "movea.w", "xch.w", "-", "setf", "bsr", "call", "updpsw.h", "chlvl", "caxi", "chkar", "chkaw", "chkae"},
    {"rem.b", "remu.b", "rem.h", "remu.h", "rem.w", "remu.w", "-", "-", "g", "g", "g", "g", "g", "g", "g", "g"},
    {"bv", "bnv", "bl", "bnl", "be", "bne", "bnh", "bh", "bn", "bp", "br", "-", "blt", "bge", "ble", "bgt"},
    {"bv", "bnv", "bl", "bnl", "be", "bne", "bnh", "bh", "bn", "bp", "br", "-", "blt", "bge", "ble", "bgt"},
    {"add.b", "mul.b", "add.h", "mul.h", "add.w", "mul.w", "mulx", "test1", "or.b", "rot.b", "or.h", "rot.h", "or.w", "rot.w", "-", "-"},
    {"addc.b", "mulu.b", "addc.h", "mulu.h", "addc.w", "mulu.w", "mulux", "set1", "subc.b", "rotc.b", "subc.h", "rotc.h", "subc.w", "rotc.w", "-", "-"},
    {"and.b", "div.b", "and.h", "div.h", "and.w", "div.w", "divx", "clr1", "sub.b", "shl.b", "sub.h", "shl.h", "sub.w", "shl.w", "-", "-"},
    {"xor.b", "divu.b", "xor.h", "divu.h", "xor.w", "divu.w", "divux", "not1", "cmp.b", "sha.b", "cmp.h", "sha.h", "cmp.w", "sha.w", "-", "-"},
    {"-", "-", "-", "-", "-", "-", "g", "g", "brk", "brkv", "rsr", "trapfl", "dispose", "nop", "-", "-"},
    {"dec.b", "dec.b", "dec.h", "dec.h", "dec.w", "dec.w", "jmp", "jmp", "inc.b", "inc.b", "inc.h", "inc.h", "inc.w", "inc.w", "prepare", "prepare"},
    {"tasi", "tasi", "ret", "ret", "popm", "popm", "pop", "pop", "jsr", "jsr", "retiu", "retiu", "pushm", "pushm", "push", "push"},
    {"test.b", "test.b", "test.h", "test.h", "test.w", "test.w", "getpsw", "getpsw", "trap", "trap", "retis", "retis", "sttask", "sttask", "clrtlb", "clrtlb"},
};

// The high four bits pick the row and the low four the column: 0x2D gives row 2, column 13,
// "mov.w". The value must stay below 256, since a larger one would index past the last row.
std::string map_entry(u32 op) { return opcode_map[op >> 4][op & 15]; }

// Gives two upper-case digits with a leading zero for the trace messages, so 6 shows as "06".
// Callers pass values below 256, which fit the buffer easily.
std::string hex2(u32 v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

/// The text of an unknown opcode or of a group's undefined sub-opcode.
std::string dollar(u32 op) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%02X", op);
    return buf;
}

/// The mnemonic at the front of a text: the padded field, or the whole text when nothing follows.
std::string mnemonic_of(const std::string& text) {
    // Cuts by width and not at the first space, because an eight-letter mnemonic has no space
    // after it: "updpsw.hR1, R2" must give "updpsw.h".
    std::string m = text.substr(0, 8);
    // The erase starts just after the last character that is not a space. For a blank field the
    // search returns npos, and adding one wraps to 0, so the result is empty.
    m.erase(m.find_last_not_of(' ') + 1);
    return m;
}

/// The operand texts after the mnemonic field.
std::vector<std::string> operands_of(const std::string& text) {
    // A text of eight characters or fewer still yields one empty string, so the result has at
    // least one element and at(0) is valid even for an instruction without operands.
    std::vector<std::string> out;
    std::string rest = text.size() > 8 ? text.substr(8) : "";
    for (std::size_t at = 0;;) {
        // The separator is a comma followed by a space. For "mov.w   #44332211, [R0]" the rest
        // starts at the "#", the comma is found at 9, and the next operand starts at 11.
        const std::size_t comma = rest.find(", ", at);
        // When no comma is left, npos - at is a huge count, which substr cuts down to the end of
        // the string, so the last operand needs no separate case.
        out.push_back(rest.substr(at, comma - at));
        if (comma == std::string::npos) break;
        at = comma + 2;
    }
    return out;
}

/// The size code of an operand read back from how the immediate F4 11 22 33 44 prints.
int size_code_of(const std::string& operand) {
    // The immediate is little-endian, so the number of bytes taken shows in the digits: one gives
    // 11, two give 2211, four give 44332211. A doubleword cannot be printed and shows as the error
    // text. The -1 for any other text equals none of the expected codes, so a wrong operand fails
    // the comparison.
    if (operand == "#11") return 0;
    if (operand == "#2211") return 1;
    if (operand == "#44332211") return 2;
    if (operand == "!ERRAM6") return 3;
    return -1;
}

// The mode byte F4 and four different data bytes, enough for a word immediate. Were the data bytes
// equal, a misplaced or swapped read could go unnoticed.
const std::vector<u8> imm = {0xF4, 0x11, 0x22, 0x33, 0x44};

// Strings byte runs together in the order given, which lets a probe put the immediate before or
// after the other operand.
std::vector<u8> join(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The filler 0x60 works as an operand of one byte whichever way the mode flag stands: [R0] when
// clear, R0 when set. Groups are skipped here because their second byte chooses the instruction;
// they have tests of their own below.
TEST(V60DisasmTable, EveryOpcodePrintsItsMnemonic) {
    const std::vector<std::string> no_operand = {"halt", "clrtlba", "brk", "brkv", "rsr", "trapfl", "dispose", "nop"};
    int unknown = 0;
    for (u32 op = 0; op < 256; ++op) {
        const std::string expected = map_entry(op);
        if (expected == "g") continue;
        SCOPED_TRACE(testing::Message() << "opcode " << hex2(op));
        const v60_disasm_line line = disasm_bytes(0x1000, {u8(op), 0x60, 0x60, 0x60, 0x60, 0x60});
        if (expected == "-") {
            ++unknown;
            EXPECT_EQ(line.text, dollar(op));
            EXPECT_EQ(line.length, 1u);
            EXPECT_EQ(line.flags, dis::flag_supported);
        } else if (std::find(no_operand.begin(), no_operand.end(), expected) != no_operand.end()) {
            // Comparing the whole text, not just the trimmed mnemonic, also shows that no padding
            // follows a mnemonic without operands.
            EXPECT_EQ(line.text, expected);
            EXPECT_EQ(line.length, 1u);
        } else {
            EXPECT_EQ(mnemonic_of(line.text), expected);
            // More than eight characters means that some operand text follows the mnemonic field.
            EXPECT_GT(line.text.size(), 8u) << line.text;
            EXPECT_GT(line.length, 1u);
        }
    }
    // Pins the number of "-" entries in the map, so an edit that adds or drops an unknown opcode
    // has to be made here as well.
    EXPECT_EQ(unknown, 47);
}

// The sub value is the low five bits of the byte after the group opcode, so it lies between 0 and
// 0x1F.
struct group_entry {
    u8 group;
    u8 sub;
    const char* mnemonic;
};

// Lists the defined pairs only. A pair absent from this table is expected to print as the bare
// group opcode, so a new sub-opcode must be added here too.
const group_entry group_entries[] = {
    {0x58, 0x00, "cmpc.b"},  {0x58, 0x01, "cmpcf.b"}, {0x58, 0x02, "cmpcs.b"}, {0x58, 0x08, "movcu.b"},
    {0x58, 0x09, "movcd.b"}, {0x58, 0x0A, "movcfu.b"}, {0x58, 0x0B, "movcfd.b"}, {0x58, 0x0C, "movcs.b"},
    {0x58, 0x18, "schcu.b"}, {0x58, 0x19, "schcd.b"}, {0x58, 0x1A, "skpcu.b"}, {0x58, 0x1B, "skpcd.b"},
    {0x59, 0x00, "adddc"},   {0x59, 0x01, "subdc"},   {0x59, 0x02, "subrdc"},  {0x59, 0x10, "cvtd.pz"},
    {0x59, 0x18, "cvtd.zp"},
    {0x5A, 0x00, "cmpc.h"},  {0x5A, 0x01, "cmpcf.h"}, {0x5A, 0x02, "cmpcs.h"}, {0x5A, 0x08, "movcu.h"},
    {0x5A, 0x09, "movcd.h"}, {0x5A, 0x0A, "movcfu.h"}, {0x5A, 0x0B, "movcfd.h"}, {0x5A, 0x0C, "movcs.h"},
    {0x5A, 0x18, "schcu.h"}, {0x5A, 0x19, "schcd.h"}, {0x5A, 0x1A, "skpcu.h"}, {0x5A, 0x1B, "skpcd.h"},
    {0x5B, 0x00, "sch0bsu"}, {0x5B, 0x01, "sch0bsd"}, {0x5B, 0x02, "sch1bsu"}, {0x5B, 0x03, "sch1bsd"},
    {0x5B, 0x08, "movbsu"},  {0x5B, 0x09, "movbsd"},  {0x5B, 0x0A, "notbsu"},  {0x5B, 0x0B, "notbsd"},
    {0x5B, 0x10, "andbsu"},  {0x5B, 0x11, "andbsd"},  {0x5B, 0x12, "andnbsu"}, {0x5B, 0x13, "andnbsd"},
    {0x5B, 0x14, "orbsu"},   {0x5B, 0x15, "orbsd"},   {0x5B, 0x16, "ornbsu"},  {0x5B, 0x17, "ornbsd"},
    {0x5B, 0x18, "xorbsu"},  {0x5B, 0x19, "xorbsd"},  {0x5B, 0x1A, "xornbsu"}, {0x5B, 0x1B, "xornbsd"},
    {0x5C, 0x00, "cmpf.s"},  {0x5C, 0x08, "movf.s"},  {0x5C, 0x09, "negf.s"},  {0x5C, 0x0A, "absf.s"},
    {0x5C, 0x10, "sclf.s"},  {0x5C, 0x18, "addf.s"},  {0x5C, 0x19, "subf.s"},  {0x5C, 0x1A, "mulf.s"},
    {0x5C, 0x1B, "divf.s"},
    {0x5D, 0x00, "cmpbfs"},  {0x5D, 0x01, "cmpbfz"},  {0x5D, 0x02, "cmpbfl"},  {0x5D, 0x08, "extbfs"},
    {0x5D, 0x09, "extbfz"},  {0x5D, 0x0A, "extbfl"},  {0x5D, 0x18, "insbfr"},  {0x5D, 0x19, "insbfl"},
    {0x5E, 0x00, "cmpf.l"},  {0x5E, 0x08, "movf.l"},  {0x5E, 0x09, "negf.l"},  {0x5E, 0x0A, "absf.l"},
    {0x5E, 0x10, "sclf.l"},  {0x5E, 0x18, "addf.l"},  {0x5E, 0x19, "subf.l"},  {0x5E, 0x1A, "mulf.l"},
    {0x5E, 0x1B, "divf.l"},
    {0x5F, 0x00, "cvt.ws"},  {0x5F, 0x01, "cvt.sw"},  {0x5F, 0x08, "cvt.ls"},  {0x5F, 0x09, "cvt.lw"},
    {0x5F, 0x10, "cvt.sl"},  {0x5F, 0x11, "cvt.wl"},
};

TEST(V60DisasmTable, EveryGroupSubOpcodePrintsItsMnemonicOrTheGroupText) {
    std::map<std::pair<u8, u8>, std::string> known;
    for (const group_entry& e : group_entries) known[{e.group, e.sub}] = e.mnemonic;
    for (u32 group = 0x58; group <= 0x5F; ++group) {
        // Bits 5-7 of the sub-opcode byte are mode flags and never choose the instruction.
        for (u32 byte = 0; byte < 256; ++byte) {
            SCOPED_TRACE(testing::Message() << hex2(group) << " " << hex2(byte));
            const v60_disasm_line line = disasm_bytes(0x1000, {u8(group), u8(byte), 0x60, 0x60, 0x60, 0x60, 0x60});
            // Masking with 0x1F makes eight byte values share one entry: 0x18, 0x38, 0x58 and so
            // on up to 0xF8 all look up 0x18.
            const auto it = known.find({u8(group), u8(byte & 0x1F)});
            if (it == known.end()) {
                EXPECT_EQ(line.text, dollar(group));
                EXPECT_EQ(line.length, 1u);
            } else {
                EXPECT_EQ(mnemonic_of(line.text), it->second);
                // At least three bytes: the opcode, the sub-opcode byte and one or more operand
                // bytes.
                EXPECT_GT(line.length, 2u);
            }
            // Applies to both branches above: neither a defined nor an undefined sub-opcode adds a
            // call, return or conditional flag.
            EXPECT_EQ(line.flags, dis::flag_supported);
        }
    }
}

// The low bit of the opcode picks the row of names, the top three bits of the next byte the
// column, and its low five bits the register. C7 BF gives row 1, column 5 and register 31, so "tb"
// with SP.
TEST(V60DisasmTable, DecrementAndBranchGroupsByTopThreeBits) {
    const char* const names[2][8] = {
        {"dbv", "dbl", "dbe", "dbnh", "dbn", "dbr", "dblt", "dble"},
        {"dbnv", "dbnl", "dbne", "dbh", "dbp", "tb", "dbge", "dbgt"},
    };
    for (u32 group = 0; group < 2; ++group) {
        for (u32 byte = 0; byte < 256; ++byte) {
            SCOPED_TRACE(testing::Message() << hex2(0xC6 + group) << " " << hex2(byte));
            // The last two bytes are the little-endian displacement 2, counted from the start of
            // the instruction at 0x1000, hence the target 1002 in every expected text.
            const v60_disasm_line line = disasm_bytes(0x1000, {u8(0xC6 + group), u8(byte), 0x02, 0x00});
            const std::string expected = std::string(names[group][byte >> 5]);
            const std::string padded = expected + std::string(8 - expected.size(), ' ');
            EXPECT_EQ(line.text, padded + v60_disassembler::register_names[byte & 0x1F] + ", 1002[PC]");
            EXPECT_EQ(line.length, 4u);
            // All sixteen names are expected to carry the conditional flag, "dbr" included, unlike
            // the plain "br".
            EXPECT_EQ(line.flags, dis::flag_supported | dis::flag_conditional);
        }
    }
}

// Mnemonics that share operand sizes. The codes are 0 for a byte, 1 for a halfword, 2 for a word
// and 3 for a doubleword; second is -1 where there is just one operand.
struct desc_list {
    int first;
    int second;
    std::vector<const char*> mnemonics;
};

// Operand size codes of the two-operand instructions (formats I and II).
const desc_list two_operand_sizes[] = {
    {0, 0, {"rvbit", "mov.b", "in.b", "not.b", "neg.b", "setf", "chlvl", "chkar", "chkaw", "chkae",
            "rem.b", "remu.b", "add.b", "mul.b", "or.b", "rot.b", "addc.b", "mulu.b", "subc.b", "rotc.b",
            "and.b", "div.b", "sub.b", "shl.b", "xor.b", "divu.b", "cmp.b", "sha.b", "xch.b"}},
    {0, 1, {"movs.bh", "movz.bh", "rot.h", "rotc.h", "shl.h", "sha.h"}},
    {0, 2, {"out.b", "getra", "getpte", "movs.bw", "movz.bw", "updpte", "movea.b", "call", "rot.w", "rotc.w", "shl.w", "sha.w"}},
    {0, 3, {"getate", "update"}},
    {1, 0, {"movt.hb"}},
    {1, 1, {"mov.h", "in.h", "not.h", "neg.h", "rem.h", "remu.h", "add.h", "mul.h", "or.h", "addc.h",
            "mulu.h", "subc.h", "and.h", "div.h", "sub.h", "xor.h", "divu.h", "cmp.h", "xch.h"}},
    {1, 2, {"out.h", "movs.hw", "movz.hw", "movea.h"}},
    {2, 0, {"movt.wb"}},
    {2, 1, {"movt.wh"}},
    {2, 2, {"ldtask", "stpr", "ldpr", "updpsw.w", "updpsw.h", "in.w", "out.w", "rvbyt", "mov.w", "not.w", "neg.w",
            "movea.w", "rem.w", "remu.w", "add.w", "mul.w", "test1", "or.w", "addc.w", "mulu.w", "set1", "subc.w",
            "and.w", "div.w", "clr1", "sub.w", "xor.w", "divu.w", "not1", "cmp.w", "xch.w", "caxi"}},
    {2, 3, {"mulx", "mulux", "divx", "divux"}},
    {3, 3, {"mov.d"}},
};

// Operand size codes of the one-operand instructions (format III).
const desc_list one_operand_sizes[] = {
    {0, -1, {"dec.b", "jmp", "inc.b", "tasi", "jsr", "test.b", "trap"}},
    {1, -1, {"dec.h", "inc.h", "test.h", "retiu", "retis"}},
    {2, -1, {"dec.w", "inc.w", "test.w", "prepare", "ret", "popm", "pop", "pushm", "push", "getpsw", "sttask", "clrtlb"}},
};

// Returns the opcodes in rising order. A one-operand mnemonic fills two neighbouring opcodes, the
// even one first, because bit 0 is its mode flag.
std::vector<u32> opcodes_of(const std::string& mnemonic) {
    std::vector<u32> out;
    for (u32 op = 0; op < 256; ++op)
        if (map_entry(op) == mnemonic) out.push_back(op);
    return out;
}

// Only the operand holding the immediate is checked in each probe, since the other may be decoded
// from leftover bytes. For mov.b the first probe reads F4 11 as #11, then takes 22 33 44 as
// 4433[R2] and never reaches the 0x60.
TEST(V60DisasmTable, TwoOperandInstructionsTakeTheirOperandSizes) {
    int checked = 0;
    for (const desc_list& list : two_operand_sizes) {
        for (const char* mnemonic : list.mnemonics) {
            SCOPED_TRACE(mnemonic);
            const std::vector<u32> ops = opcodes_of(mnemonic);
            ASSERT_EQ(ops.size(), 1u);
            const u8 op = u8(ops[0]);
            const bool format1_only = std::string(mnemonic) == "caxi";
            // Format I probes put the immediate first (bit 5 set) or second (bit 5 clear);
            // format II probes put it in one position and a register-indirect operand in the other.
            const v60_disasm_line first = format1_only ? disasm_bytes(0, join({{op, 0x20}, imm}))
                                                       : disasm_bytes(0, join({{op, 0x80}, imm, {0x60}}));
            const v60_disasm_line second = format1_only ? disasm_bytes(0, join({{op, 0x00}, imm}))
                                                        : disasm_bytes(0, join({{op, 0x80, 0x60}, imm}));
            EXPECT_EQ(size_code_of(operands_of(first.text).at(0)), list.first) << first.text;
            EXPECT_EQ(size_code_of(operands_of(second.text).at(1)), list.second) << second.text;
            // Register-indirect operands show that no operand here addresses bits.
            const v60_disasm_line plain = disasm_bytes(0, {op, 0x80, 0x60, 0x60});
            // A bit-addressed [R0] would print as "@[R0]", so the absence of "@" is enough to rule
            // it out.
            EXPECT_EQ(plain.text.find('@'), std::string::npos) << plain.text;
            ++checked;
        }
    }
    // Every named opcode of the two-operand rows is listed once.
    int formats_1_and_2 = 0;
    for (u32 op = 0; op < 256; ++op) {
        const bool two_operand_row = op < 0x60 || (op >= 0x80 && op < 0xC0);
        const std::string e = map_entry(op);
        // The row test also takes in three named opcodes that are not two-operand instructions,
        // halt, clrtlba and bsr, so they are left out by name.
        if (two_operand_row && e != "-" && e != "g" && e != "halt" && e != "clrtlba" && e != "bsr") ++formats_1_and_2;
    }
    // An instruction added to the map without an entry in the size lists makes these counts
    // differ.
    EXPECT_EQ(checked, formats_1_and_2);
}

TEST(V60DisasmTable, OneOperandInstructionsTakeTheirOperandSize) {
    for (const desc_list& list : one_operand_sizes) {
        for (const char* mnemonic : list.mnemonics) {
            SCOPED_TRACE(mnemonic);
            const std::vector<u32> ops = opcodes_of(mnemonic);
            ASSERT_EQ(ops.size(), 2u);
            // The even opcode has its mode flag clear, which F4 needs to be read as an immediate;
            // with the flag set the same byte is a reserved mode and prints an error.
            const v60_disasm_line line = disasm_bytes(0, join({{u8(ops[0])}, imm}));
            EXPECT_EQ(size_code_of(operands_of(line.text).at(0)), list.first) << line.text;
            EXPECT_EQ(disasm_bytes(0, {u8(ops[0]), 0x60}).text.find('@'), std::string::npos);
        }
    }
}

TEST(V60DisasmTable, FlagsFollowTheOpcode) {
    // Holds only opcodes with a flag beyond flag_supported. One that is missing here, such as jmp
    // at 0xD6, is expected to have none of the others.
    std::map<u32, u32> special = {
        {0x48, dis::flag_call}, {0x49, dis::flag_call}, {0xE8, dis::flag_call}, {0xE9, dis::flag_call},
        {0xF8, dis::flag_call}, {0xF9, dis::flag_call}, {0xC8, dis::flag_call},
        {0xC9, dis::flag_call | dis::flag_conditional},
        {0xE2, dis::flag_return}, {0xE3, dis::flag_return}, {0xEA, dis::flag_return}, {0xEB, dis::flag_return},
        {0xFA, dis::flag_return}, {0xFB, dis::flag_return}, {0xCA, dis::flag_return},
        {0xC6, dis::flag_conditional}, {0xC7, dis::flag_conditional},
    };
    // In both branch rows column A is the unconditional "br" and column B is unknown, so neither
    // gets the conditional flag.
    for (u32 op = 0x60; op < 0x80; ++op)
        if ((op & 15) != 0x0A && (op & 15) != 0x0B) special[op] = dis::flag_conditional;
    for (u32 op = 0; op < 256; ++op) {
        SCOPED_TRACE(testing::Message() << "opcode " << hex2(op));
        const v60_disasm_line line = disasm_bytes(0x1000, {u8(op), 0x60, 0x60, 0x60, 0x60, 0x60});
        const auto it = special.find(op);
        EXPECT_EQ(line.flags, dis::flag_supported | (it == special.end() ? 0u : it->second));
    }
}

TEST(V60DisasmTable, RandomBytesGiveAWellFormedResult) {
    // A fixed seed repeats the same sequence on each run, so a failure can be reproduced. The
    // order of the draws matters too: first the address, then the 24 bytes.
    const u32 seed = 0x60D15A5Du;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    v60_disassembler d;
    for (int i = 0; i < 20000; ++i) {
        const u32 pc = rng();
        // Two more bytes than the longest instruction, so a decode within the length limit stays
        // inside the data.
        std::vector<u8> bytes(24);
        for (u8& b : bytes) b = u8(rng());
        const dis::byte_reader read = reader_at(pc, bytes);
        std::ostringstream out;
        const u32 result = d.disassemble(out, pc, read);
        const u32 length = result & dis::length_mask;
        // The limit of 22 is two bytes of opcode and sub-opcode, two double-displacement operands
        // of nine bytes each, and two length bytes. The lower limit of 1 lets a caller that steps
        // by the length move forward.
        ASSERT_TRUE(length >= 1 && length <= 22) << "pc " << pc << " length " << length;
        // The mask keeps bits 16 to 28, where flag_supported must be the only bit set. The length
        // bits and the top three bits are not compared here.
        ASSERT_EQ(result & 0x1FFF0000u, dis::flag_supported) << "pc " << pc;
        ASSERT_FALSE(out.str().empty());
        // The same call gives the same answer: nothing is kept between calls.
        const v60_disasm_line again = v60_disassemble(pc, read);
        ASSERT_EQ(again.text, out.str());
        // Joining the separate length and flags must rebuild the result word exactly, which also
        // ties the free function to the method called on the reused object.
        ASSERT_EQ(again.length | again.flags, result);
    }
}

} // namespace
