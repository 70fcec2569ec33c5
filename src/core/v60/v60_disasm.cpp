// V60 disassembler: dispatch by opcode and the instruction forms that join a
// mnemonic with its operands.

#include <ostream>
#include <sstream>

#include "core/v60/v60_disasm_private.h"

namespace {

using v60_disasm::byte_reader;
using v60_disasm::form;
using v60_disasm::put;
using v60_disasm::row;

// The mask keeps only the low five bits, so callers can pass a whole format byte with its flag
// bits still set: 0x65 gives register 5.
const char* reg_name(u8 b) { return v60_disassembler::register_names[b & 0x1F]; }

// The low byte comes first and the result is signed: bytes FE FF form 0xFFFE, which becomes -2.
s32 read_disp16(const byte_reader& read, u32 p) { return sext16(read(p) | (u32{read(p + 1)} << 8)); }

// Returns the number of bytes the operand takes, which callers add up to find the next field and
// the total length. The flag m arrives as the masked bit itself (0x40, 0x20 or 1), not reduced to
// 0 or 1.
u32 operand(u32 ipc, u32 p, u32 m, v60_disasm::operand_desc desc, const byte_reader& read, std::ostream& out) {
    return v60_disassembler::decode_operand(ipc, p, m, desc, read, out);
}

/// The mnemonic padded to 8 characters; an 8-character one runs straight into its first operand.
void mnemonic(const row& r, std::ostream& out) { put(out, "%-8s", r.mnemonic); }

/// A length byte of the string forms: a register when bit 7 is set, else a count up to 0x7F.
void length_byte(u8 b, std::ostream& out) {
    if (b & 0x80) out << reg_name(b);
    else put(out, "#%X", u32{b});
}

// The target is relative to the opcode's own address, not to the next instruction: at 0x1000 a
// displacement byte of FE prints FFE. The unsigned addition wraps at 32 bits.
u32 print_branch8(const row& r, u32 ipc, u32 pc, const byte_reader& read, std::ostream& out) {
    put(out, "%-8s%X", r.mnemonic, ipc + static_cast<u32>(sext8(read(pc))));
    return 2;
}

u32 print_branch16(const row& r, u32 ipc, u32 pc, const byte_reader& read, std::ostream& out) {
    put(out, "%-8s%X", r.mnemonic, ipc + static_cast<u32>(read_disp16(read, pc)));
    return 3;
}

// Format I: bit 5 of the format byte puts the general operand first, bit 6 is its mode flag.
u32 decode_format1(const row& r, u32 ipc, u32 pc, const byte_reader& read, std::ostream& out) {
    const u8 f = read(pc);
    mnemonic(r, out);
    u32 len;
    // The general operand uses the descriptor of the position it is printed in. With f = 0x23 it
    // comes first, uses r.first, and register 3 follows.
    if (f & 0x20) {
        len = operand(ipc, pc + 1, f & 0x40, r.first, read, out);
        out << ", " << reg_name(f);
    } else {
        out << reg_name(f) << ", ";
        len = operand(ipc, pc + 1, f & 0x40, r.second, read, out);
    }
    // The 2 covers the opcode and the format byte.
    return len + 2;
}

u32 decode_format2(const row& r, u32 ipc, u32 pc, const byte_reader& read, std::ostream& out) {
    const u8 f = read(pc);
    mnemonic(r, out);
    const u32 len1 = operand(ipc, pc + 1, f & 0x40, r.first, read, out);
    out << ", ";
    // The second operand starts where the first one ends, so it can't be located until len1 is
    // known.
    const u32 len2 = operand(ipc, pc + 1 + len1, f & 0x20, r.second, read, out);
    return len1 + len2 + 2;
}

u32 decode_format12(const row& r, u32 ipc, u32 pc, const byte_reader& read, std::ostream& out) {
    // Bit 7 selects the form without consuming the byte, since both decoders read it again at pc.
    // Bit 5 then changes meaning: operand order in format 1, the second operand's mode flag in
    // format 2.
    return (read(pc) & 0x80) ? decode_format2(r, ipc, pc, read, out) : decode_format1(r, ipc, pc, read, out);
}

u32 decode_format3(const row& r, u32 ipc, u32 pc, const byte_reader& read, std::ostream& out) {
    mnemonic(r, out);
    // There is no format byte here: the operand starts at pc and its mode flag is bit 0 of the
    // opcode, hence the read at ipc.
    return operand(ipc, pc, read(ipc) & 1, r.first, read, out) + 1;
}

// Format VII: two general operands with length bytes after the first, the second, or both.
u32 decode_format7(const row& r, u32 ipc, u32 pc, const byte_reader& read, std::ostream& out, bool length_after_first,
                   bool length_after_second) {
    const u8 f = read(pc);
    mnemonic(r, out);
    // p moves past each field as it is printed, so text order must match byte order. Subtracting
    // ipc at the end also counts the opcode and format byte.
    u32 p = pc + 1;
    p += operand(ipc, p, f & 0x40, r.first, read, out);
    if (length_after_first) {
        out << ", ";
        length_byte(read(p++), out);
    }
    out << ", ";
    p += operand(ipc, p, f & 0x20, r.second, read, out);
    if (length_after_second) {
        out << ", ";
        length_byte(read(p++), out);
    }
    return p - ipc;
}

u32 decode_dbcc(const row& r, u32 ipc, u32 pc, const byte_reader& read, std::ostream& out) {
    // The displacement follows the register byte but is still added to the opcode's address.
    const u32 t = ipc + static_cast<u32>(read_disp16(read, pc + 1));
    put(out, "%-8s%s, %X[PC]", r.mnemonic, reg_name(read(pc)), t);
    return 4;
}

u32 print_unknown(u32 ipc, const byte_reader& read, std::ostream& out) {
    // Only one byte is consumed, so a listing that advances by the returned length resumes at the
    // very next byte.
    put(out, "$%02X", u32{read(ipc)});
    return 1;
}

// Declared early because run and the two group dispatchers call each other.
u32 run(const row& r, u32 ipc, u32 pc, const byte_reader& read, std::ostream& out);

// The sub-opcode byte is also the format byte of the chosen form, so pc stays on it.
u32 dispatch_group(u32 ipc, u32 pc, const byte_reader& read, std::ostream& out) {
    const u8 group = read(ipc);
    // Opcode 0x59 with sub-opcode byte 0x43 selects group_table[1][3], leaving bit 6 as a mode
    // flag for the form. Only opcodes that have a row in this table may be marked form::group, as
    // the index isn't checked.
    return run(v60_disasm::group_table[group - 0x58][read(pc) & 0x1F], ipc, pc, read, out);
}

u32 dispatch_dbcc_group(u32 ipc, u32 pc, const byte_reader& read, std::ostream& out) {
    const u8 group = read(ipc);
    // The top three bits pick the row and the low five remain the register: opcode 0xC7 with byte
    // 0xA3 selects dbcc_group_table[1][5] and register 3.
    return run(v60_disasm::dbcc_group_table[group - 0xC6][read(pc) >> 5], ipc, pc, read, out);
}

u32 run(const row& r, u32 ipc, u32 pc, const byte_reader& read, std::ostream& out) {
    u32 len = 1;
    switch (r.kind) {
    case form::unknown:
    case form::group_unknown: len = print_unknown(ipc, read, out); break; // a group prints its own opcode
    case form::no_operand: out << r.mnemonic; break;
    case form::branch8: len = print_branch8(r, ipc, pc, read, out); break;
    case form::branch16: len = print_branch16(r, ipc, pc, read, out); break;
    case form::format1: len = decode_format1(r, ipc, pc, read, out); break;
    case form::format2: len = decode_format2(r, ipc, pc, read, out); break;
    case form::format12: len = decode_format12(r, ipc, pc, read, out); break;
    case form::format3: len = decode_format3(r, ipc, pc, read, out); break;
    case form::format7a: len = decode_format7(r, ipc, pc, read, out, true, true); break;
    case form::format7b: len = decode_format7(r, ipc, pc, read, out, true, false); break;
    case form::format7c: len = decode_format7(r, ipc, pc, read, out, false, true); break;
    case form::dbcc: len = decode_dbcc(r, ipc, pc, read, out); break;
    // Returned directly because the nested run has already merged the flags of the chosen row; the
    // flags of the group row itself are not added.
    case form::group: return dispatch_group(ipc, pc, read, out);
    case form::dbcc_group: return dispatch_dbcc_group(ipc, pc, read, out);
    }
    // Length and flags share one word, so row flags must stay clear of the length bits.
    return len | r.flags;
}

} // namespace

u32 v60_disassembler::disassemble(std::ostream& out, u32 pc, const byte_reader& read) {
    v60_disasm::require_reader(read);
    const u8 opcode = read(pc);
    // flag_supported is added for every opcode, including those printed as unknown bytes.
    return run(v60_disasm::opcode_table[opcode], pc, pc + 1, read, out) | flag_supported;
}

v60_disasm_line v60_disassemble(u32 pc, const util::disasm_interface::byte_reader& read) {
    std::ostringstream text;
    v60_disassembler dis;
    const u32 result = dis.disassemble(text, pc, read);
    // Splits the packed result: the bits under length_mask are the byte count, and all the others
    // are passed on as flags.
    return {text.str(), result & util::disasm_interface::length_mask, result & ~util::disasm_interface::length_mask};
}
