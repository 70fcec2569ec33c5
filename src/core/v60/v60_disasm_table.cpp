// V60 disassembler: mnemonics, forms, operand descriptors and flags of every
// opcode and sub-opcode.

#include "core/v60/v60_disasm_private.h"

namespace v60_disasm {

namespace {

using flags = util::disasm_interface;
// Shorthands for the flag bits a row can carry. flag_supported does not appear in rows because it
// belongs to every result, unknown opcodes included, and not to a particular instruction.
constexpr u32 conditional = flags::flag_conditional;
constexpr u32 call = flags::flag_call;
constexpr u32 ret = flags::flag_return;

// Descriptors of bit-string and bit-field operands.
constexpr operand_desc bit_byte = v60_disassembler::bit_address | 0;
// The size code under the bit-address flag matters only for an immediate (mode byte 0xF4 with the
// mode flag clear): bit_byte then makes the operand 2 bytes long and bit_word 5. In the other
// modes both print and measure alike.
constexpr operand_desc bit_word = v60_disassembler::bit_address | 2;

// Size codes are 0 for a byte, 1 for a halfword and 2 for a word. They decide how long an
// immediate operand is: 2, 3 or 5 bytes with its mode byte. A wrong code therefore changes the
// instruction's length and shifts everything decoded after it.
constexpr std::array<row, 256> make_opcode_table() {
    // Each slot starts as a default row, form::unknown, so an opcode with no entry below, such as
    // 0x06, prints as its own byte and has length 1.
    std::array<row, 256> t{};
    auto none = [&](u8 op, const char* m, u32 f = 0) { t[op] = {form::no_operand, m, 0, 0, f}; };
    auto f1 = [&](u8 op, const char* m, operand_desc a, operand_desc b) { t[op] = {form::format1, m, a, b, 0}; };
    auto f12 = [&](u8 op, const char* m, operand_desc a, operand_desc b, u32 f = 0) {
        t[op] = {form::format12, m, a, b, f};
    };
    // Format III takes its mode flag from bit 0 of the opcode, so each mnemonic fills an even/odd pair.
    auto f3 = [&](u8 op, const char* m, operand_desc a, u32 f = 0) {
        // op must be even: an odd one would give its row the wrong mode flag and overwrite the
        // first row of the next pair. The flag matters to the operand decoder: after 0xFA a mode
        // byte of 0xF4 is an immediate, after 0xFB it prints !ERRAM1. The sum op + 1 is an int, so
        // 0xFE reaches 0xFF without wrapping.
        t[op] = {form::format3, m, a, 0, f};
        t[op + 1] = {form::format3, m, a, 0, f};
    };

    none(0x00, "halt");
    f12(0x01, "ldtask", 2, 2);
    f12(0x02, "stpr", 2, 2);
    f12(0x03, "getra", 0, 2);
    f12(0x04, "getpte", 0, 2);
    // Size code 3 has no immediate form in decode_operand: mode byte 0xF4 prints !ERRAM6 and
    // counts one byte. The other modes do not look at the size code, so they work as usual.
    f12(0x05, "getate", 0, 3);
    f12(0x08, "rvbit", 0, 0);
    f12(0x09, "mov.b", 0, 0);
    // In two-letter suffixes the letters give source and destination size, and the descriptors
    // follow them: bh is 0, 1. An immediate source is then two bytes, and F4 80 prints as #80,
    // without the sign extension.
    f12(0x0A, "movs.bh", 0, 1);
    f12(0x0B, "movz.bh", 0, 1);
    f12(0x0C, "movs.bw", 0, 2);
    f12(0x0D, "movz.bw", 0, 2);

    none(0x10, "clrtlba");
    f12(0x12, "ldpr", 2, 2);
    f12(0x13, "updpsw.w", 2, 2);
    f12(0x14, "updpte", 0, 2);
    f12(0x15, "update", 0, 3);
    f12(0x19, "movt.hb", 1, 0);
    f12(0x1B, "mov.h", 1, 1);
    f12(0x1C, "movs.hw", 1, 2);
    f12(0x1D, "movz.hw", 1, 2);

    f12(0x20, "in.b", 0, 0);
    // OUT's port operand is a word address whatever the data size, so an
    // immediate port takes four bytes.
    f12(0x21, "out.b", 0, 2);
    f12(0x22, "in.h", 1, 1);
    f12(0x23, "out.h", 1, 2);
    f12(0x24, "in.w", 2, 2);
    f12(0x25, "out.w", 2, 2);
    f12(0x29, "movt.wb", 2, 0);
    f12(0x2B, "movt.wh", 2, 1);
    f12(0x2C, "rvbyt", 2, 2);
    f12(0x2D, "mov.w", 2, 2);

    f12(0x38, "not.b", 0, 0);
    f12(0x39, "neg.b", 0, 0);
    f12(0x3A, "not.h", 1, 1);
    f12(0x3B, "neg.h", 1, 1);
    f12(0x3C, "not.w", 2, 2);
    f12(0x3D, "neg.w", 2, 2);
    f12(0x3F, "mov.d", 3, 3);

    // The result of movea is an address, so the second operand is a word for all three suffixes;
    // the suffix sizes only the first.
    f12(0x40, "movea.b", 0, 2);
    // XCH exchanges two general operands in format II as the interpreter runs it.
    f12(0x41, "xch.b", 0, 0);
    f12(0x42, "movea.h", 1, 2);
    f12(0x43, "xch.h", 1, 1);
    f12(0x44, "movea.w", 2, 2);
    f12(0x45, "xch.w", 2, 2);
    f12(0x47, "setf", 0, 0);
    // The target comes from a displacement and not from a general operand, so both descriptors
    // stay 0.
    t[0x48] = {form::branch16, "bsr", 0, 0, call};
    f12(0x49, "call", 0, 2, call);
    f12(0x4A, "updpsw.h", 2, 2);
    f12(0x4B, "chlvl", 0, 0);
    f1(0x4C, "caxi", 2, 2); // format I whatever bit 7
    f12(0x4D, "chkar", 0, 0);
    f12(0x4E, "chkaw", 0, 0);
    f12(0x4F, "chkae", 0, 0);

    f12(0x50, "rem.b", 0, 0);
    f12(0x51, "remu.b", 0, 0);
    f12(0x52, "rem.h", 1, 1);
    f12(0x53, "remu.h", 1, 1);
    f12(0x54, "rem.w", 2, 2);
    f12(0x55, "remu.w", 2, 2);
    // These rows only lead on to group_table, indexed by the opcode minus 0x58, where the mnemonic
    // and descriptors are. Widening the range means enlarging that table as well.
    for (u8 op = 0x58; op <= 0x5F; ++op) t[op] = {form::group, "", 0, 0, 0};

    // 0x60-0x6F short branches, 0x70-0x7F the same conditions with 16-bit displacements.
    constexpr const char* branches[16] = {"bv", "bnv", "bl",  "bnl", "be",  "bne", "bnh", "bh",
                                          "bn", "bp",  "br",  "",    "blt", "bge", "ble", "bgt"};
    // One condition number serves both encodings: c = 4 puts be at 0x64 and at 0x74.
    for (u8 c = 0; c < 16; ++c) {
        // Number 0x0B has no mnemonic, so 0x6B and 0x7B stay form::unknown. Without the skip they
        // would become branches with an empty name, and displacement bytes would count towards
        // their length.
        if (c == 0x0B) continue;
        // 0x0A is br, which is always taken; marking it conditional would suggest that control can
        // fall through to the next instruction.
        const u32 f = c == 0x0A ? 0 : conditional;
        t[0x60 + c] = {form::branch8, branches[c], 0, 0, f};
        t[0x70 + c] = {form::branch16, branches[c], 0, 0, f};
    }

    f12(0x80, "add.b", 0, 0);
    f12(0x81, "mul.b", 0, 0);
    f12(0x82, "add.h", 1, 1);
    f12(0x83, "mul.h", 1, 1);
    f12(0x84, "add.w", 2, 2);
    f12(0x85, "mul.w", 2, 2);
    // The extended multiplies and divides pair a word with a second operand of size code 3, for
    // which an immediate is not decoded.
    f12(0x86, "mulx", 2, 3);
    // The single-bit instructions take plain word operands without the bit-address flag, so their
    // memory forms print without "@".
    f12(0x87, "test1", 2, 2);
    f12(0x88, "or.b", 0, 0);
    f12(0x89, "rot.b", 0, 0);
    f12(0x8A, "or.h", 1, 1);
    // The first operand of a rotate or shift is the count, a byte whatever the data size. An
    // immediate count F4 04 is two bytes here; a halfword code would take in the following byte
    // too.
    f12(0x8B, "rot.h", 0, 1);
    f12(0x8C, "or.w", 2, 2);
    f12(0x8D, "rot.w", 0, 2);

    f12(0x90, "addc.b", 0, 0);
    f12(0x91, "mulu.b", 0, 0);
    f12(0x92, "addc.h", 1, 1);
    f12(0x93, "mulu.h", 1, 1);
    f12(0x94, "addc.w", 2, 2);
    f12(0x95, "mulu.w", 2, 2);
    f12(0x96, "mulux", 2, 3);
    f12(0x97, "set1", 2, 2);
    f12(0x98, "subc.b", 0, 0);
    f12(0x99, "rotc.b", 0, 0);
    f12(0x9A, "subc.h", 1, 1);
    f12(0x9B, "rotc.h", 0, 1);
    f12(0x9C, "subc.w", 2, 2);
    f12(0x9D, "rotc.w", 0, 2);

    f12(0xA0, "and.b", 0, 0);
    f12(0xA1, "div.b", 0, 0);
    f12(0xA2, "and.h", 1, 1);
    f12(0xA3, "div.h", 1, 1);
    f12(0xA4, "and.w", 2, 2);
    f12(0xA5, "div.w", 2, 2);
    f12(0xA6, "divx", 2, 3);
    f12(0xA7, "clr1", 2, 2);
    f12(0xA8, "sub.b", 0, 0);
    f12(0xA9, "shl.b", 0, 0);
    f12(0xAA, "sub.h", 1, 1);
    f12(0xAB, "shl.h", 0, 1);
    f12(0xAC, "sub.w", 2, 2);
    f12(0xAD, "shl.w", 0, 2);

    f12(0xB0, "xor.b", 0, 0);
    f12(0xB1, "divu.b", 0, 0);
    f12(0xB2, "xor.h", 1, 1);
    f12(0xB3, "divu.h", 1, 1);
    f12(0xB4, "xor.w", 2, 2);
    f12(0xB5, "divu.w", 2, 2);
    f12(0xB6, "divux", 2, 3);
    f12(0xB7, "not1", 2, 2);
    f12(0xB8, "cmp.b", 0, 0);
    f12(0xB9, "sha.b", 0, 0);
    f12(0xBA, "cmp.h", 1, 1);
    f12(0xBB, "sha.h", 0, 1);
    f12(0xBC, "cmp.w", 2, 2);
    f12(0xBD, "sha.w", 0, 2);

    // As with the groups above, these two rows carry no mnemonic or flags; both come from
    // dbcc_group_table.
    t[0xC6] = {form::dbcc_group, "", 0, 0, 0};
    t[0xC7] = {form::dbcc_group, "", 0, 0, 0};
    none(0xC8, "brk", call);
    // Both flags apply: the trap is taken only on overflow, and its handler normally comes back.
    none(0xC9, "brkv", call | conditional);
    none(0xCA, "rsr", ret);
    none(0xCB, "trapfl");
    none(0xCC, "dispose");
    none(0xCD, "nop");

    f3(0xD0, "dec.b", 0);
    f3(0xD2, "dec.h", 1);
    f3(0xD4, "dec.w", 2);
    // Like br, an unconditional jump has no flag, since the interface defines none for it. A
    // caller that must stop here has to recognise the mnemonic.
    f3(0xD6, "jmp", 0);
    f3(0xD8, "inc.b", 0);
    f3(0xDA, "inc.h", 1);
    f3(0xDC, "inc.w", 2);
    f3(0xDE, "prepare", 2);

    f3(0xE0, "tasi", 0);
    // Unlike rsr, this return has an operand: a word here, a halfword for retiu and retis, so an
    // immediate takes five bytes or three.
    f3(0xE2, "ret", 2, ret);
    f3(0xE4, "popm", 2);
    f3(0xE6, "pop", 2);
    f3(0xE8, "jsr", 0, call);
    f3(0xEA, "retiu", 1, ret);
    f3(0xEC, "pushm", 2);
    f3(0xEE, "push", 2);

    f3(0xF0, "test.b", 0);
    f3(0xF2, "test.h", 1);
    f3(0xF4, "test.w", 2);
    f3(0xF6, "getpsw", 2);
    f3(0xF8, "trap", 0, call);
    f3(0xFA, "retis", 1, ret);
    f3(0xFC, "sttask", 2);
    f3(0xFE, "clrtlb", 2); // its operand is read as a word
    return t;
}

constexpr std::array<std::array<row, 32>, 8> make_group_table() {
    std::array<std::array<row, 32>, 8> t{};
    // The default form::unknown would be wrong for a sub-opcode without an entry. group_unknown
    // has length 1, so a caller stepping by length meets the sub-opcode byte next as an opcode.
    for (auto& g : t)
        for (auto& r : g) r.kind = form::group_unknown;
    // group must be 0x58-0x5F and sub below 0x20; anything else fails to compile, because the
    // table is evaluated as a constant. A repeated pair silently replaces the earlier row. Flags
    // are fixed at 0, so a group instruction that transfers control would need a parameter.
    auto set = [&](u8 group, u8 sub, form k, const char* m, operand_desc a, operand_desc b) {
        t[group - 0x58][sub] = {k, m, a, b, 0};
    };

    // Character strings: bytes (0x58) and halfwords (0x5A).
    for (u8 g : {u8{0x58}, u8{0x5A}}) {
        const bool half = g == 0x5A;
        // Describes both string operands; the lengths have no descriptor in the row.
        const operand_desc d = half ? 1 : 0;
        set(g, 0x00, form::format7a, half ? "cmpc.h" : "cmpc.b", d, d);
        set(g, 0x01, form::format7a, half ? "cmpcf.h" : "cmpcf.b", d, d);
        set(g, 0x02, form::format7a, half ? "cmpcs.h" : "cmpcs.b", d, d);
        set(g, 0x08, form::format7a, half ? "movcu.h" : "movcu.b", d, d);
        set(g, 0x09, form::format7a, half ? "movcd.h" : "movcd.b", d, d);
        set(g, 0x0A, form::format7a, half ? "movcfu.h" : "movcfu.b", d, d);
        set(g, 0x0B, form::format7a, half ? "movcfd.h" : "movcfd.b", d, d);
        set(g, 0x0C, form::format7a, half ? "movcs.h" : "movcs.b", d, d);
        set(g, 0x18, form::format7b, half ? "schcu.h" : "schcu.b", d, d);
        set(g, 0x19, form::format7b, half ? "schcd.h" : "schcd.b", d, d);
        set(g, 0x1A, form::format7b, half ? "skpcu.h" : "skpcu.b", d, d);
        set(g, 0x1B, form::format7b, half ? "skpcd.h" : "skpcd.b", d, d);
    }

    // Decimal.
    set(0x59, 0x00, form::format7c, "adddc", 0, 0);
    set(0x59, 0x01, form::format7c, "subdc", 0, 0);
    set(0x59, 0x02, form::format7c, "subrdc", 0, 0);
    set(0x59, 0x10, form::format7c, "cvtd.pz", 0, 1);
    set(0x59, 0x18, form::format7c, "cvtd.zp", 1, 0);

    // Bit strings.
    set(0x5B, 0x00, form::format7b, "sch0bsu", bit_byte, 2);
    set(0x5B, 0x01, form::format7b, "sch0bsd", bit_byte, 2);
    set(0x5B, 0x02, form::format7b, "sch1bsu", bit_byte, 2);
    set(0x5B, 0x03, form::format7b, "sch1bsd", bit_byte, 2);
    set(0x5B, 0x08, form::format7b, "movbsu", bit_byte, bit_byte);
    set(0x5B, 0x09, form::format7b, "movbsd", bit_byte, bit_byte);
    set(0x5B, 0x0A, form::format7b, "notbsu", bit_byte, bit_byte);
    set(0x5B, 0x0B, form::format7b, "notbsd", bit_byte, bit_byte);
    set(0x5B, 0x10, form::format7b, "andbsu", bit_byte, bit_byte);
    set(0x5B, 0x11, form::format7b, "andbsd", bit_byte, bit_byte);
    set(0x5B, 0x12, form::format7b, "andnbsu", bit_byte, bit_byte);
    set(0x5B, 0x13, form::format7b, "andnbsd", bit_byte, bit_byte);
    set(0x5B, 0x14, form::format7b, "orbsu", bit_byte, bit_byte);
    set(0x5B, 0x15, form::format7b, "orbsd", bit_byte, bit_byte);
    set(0x5B, 0x16, form::format7b, "ornbsu", bit_byte, bit_byte);
    set(0x5B, 0x17, form::format7b, "ornbsd", bit_byte, bit_byte);
    set(0x5B, 0x18, form::format7b, "xorbsu", bit_byte, bit_byte);
    set(0x5B, 0x19, form::format7b, "xorbsd", bit_byte, bit_byte);
    set(0x5B, 0x1A, form::format7b, "xornbsu", bit_byte, bit_byte);
    set(0x5B, 0x1B, form::format7b, "xornbsd", bit_byte, bit_byte);

    // Floating point: single (0x5C) and long (0x5E).
    for (u8 g : {u8{0x5C}, u8{0x5E}}) {
        // Selects the suffix only. Both groups share the descriptors, so editing a row changes
        // both.
        const bool single = g == 0x5C;
        set(g, 0x00, form::format2, single ? "cmpf.s" : "cmpf.l", 2, 2);
        set(g, 0x08, form::format2, single ? "movf.s" : "movf.l", 2, 2);
        set(g, 0x09, form::format2, single ? "negf.s" : "negf.l", 2, 2);
        set(g, 0x0A, form::format2, single ? "absf.s" : "absf.l", 2, 2);
        set(g, 0x10, form::format2, single ? "sclf.s" : "sclf.l", 1, 2);
        set(g, 0x18, form::format2, single ? "addf.s" : "addf.l", 2, 2);
        set(g, 0x19, form::format2, single ? "subf.s" : "subf.l", 2, 2);
        set(g, 0x1A, form::format2, single ? "mulf.s" : "mulf.l", 2, 2);
        set(g, 0x1B, form::format2, single ? "divf.s" : "divf.l", 2, 2);
    }

    // Bit fields.
    set(0x5D, 0x00, form::format7b, "cmpbfs", bit_word, 2);
    set(0x5D, 0x01, form::format7b, "cmpbfz", bit_word, 2);
    set(0x5D, 0x02, form::format7b, "cmpbfl", bit_word, 2);
    set(0x5D, 0x08, form::format7b, "extbfs", bit_word, 2);
    set(0x5D, 0x09, form::format7b, "extbfz", bit_word, 2);
    set(0x5D, 0x0A, form::format7b, "extbfl", bit_word, 2);
    set(0x5D, 0x18, form::format7c, "insbfr", 2, bit_word);
    set(0x5D, 0x19, form::format7c, "insbfl", 2, bit_word);

    // Conversions.
    set(0x5F, 0x00, form::format2, "cvt.ws", 2, 0);
    set(0x5F, 0x01, form::format2, "cvt.sw", 2, 2); // the source is a single-precision word
    set(0x5F, 0x08, form::format2, "cvt.ls", 1, 0);
    set(0x5F, 0x09, form::format2, "cvt.lw", 1, 2);
    set(0x5F, 0x10, form::format2, "cvt.sl", 0, 1);
    set(0x5F, 0x11, form::format2, "cvt.wl", 2, 1);
    return t;
}

// The first index is the opcode minus 0xC6, the second the top three bits of the next byte: 0xA0
// gives 5, which is dbr after 0xC6 and tb after 0xC7.
constexpr std::array<std::array<row, 8>, 2> make_dbcc_group_table() {
    constexpr const char* names[2][8] = {
        {"dbv", "dbl", "dbe", "dbnh", "dbn", "dbr", "dblt", "dble"},
        {"dbnv", "dbnl", "dbne", "dbh", "dbp", "tb", "dbge", "dbgt"},
    };
    std::array<std::array<row, 8>, 2> t{};
    // All 16 slots are filled, so these groups have no unknown case. dbr and tb are conditional
    // too, because they depend on the register's value.
    for (int g = 0; g < 2; ++g)
        for (int c = 0; c < 8; ++c) t[g][c] = {form::dbcc, names[g][c], 0, 0, conditional};
    return t;
}

} // namespace

// The extern declarations in the private header give these tables external linkage. Without that
// header a constexpr variable would be local to this file, and other sources using the tables
// would not link.
constexpr std::array<row, 256> opcode_table = make_opcode_table();
constexpr std::array<std::array<row, 32>, 8> group_table = make_group_table();
constexpr std::array<std::array<row, 8>, 2> dbcc_group_table = make_dbcc_group_table();

} // namespace v60_disasm
