#pragma once
// Internals of the V60 disassembler shared by its source files: the text
// output helper, the instruction rows and the tables that hold them.

#include <array>
#include <iosfwd>

#include "core/v60/v60_disasm.h"

namespace v60_disasm {

using byte_reader = util::disasm_interface::byte_reader;
using operand_desc = v60_disassembler::operand_desc;

// v60_disasm_operand.cpp
/// Formats text into a 512-byte buffer and appends it to the stream.
[[gnu::format(printf, 2, 3)]] void put(std::ostream& out, const char* format, ...);
/// Refuses a missing byte reader: that is the caller's error.
void require_reader(const byte_reader& read);

/// How an instruction's bytes are laid out and printed.
enum class form : u8 {
    unknown,       // "$%02X" of the opcode, 1 byte
    no_operand,    // the mnemonic alone
    branch8,       // 8-bit displacement to a target
    branch16,      // 16-bit displacement to a target
    format1,       // register and one general operand
    format2,       // two general operands
    format12,      // format II when bit 7 of the format byte is set, else format I
    format3,       // one general operand, mode flag in bit 0 of the opcode
    format7a,      // operand, length, operand, length
    format7b,      // operand, length, operand
    format7c,      // operand, operand, length
    dbcc,          // register and 16-bit displacement
    group,         // sub-opcode in the low five bits of the next byte
    dbcc_group,    // sub-opcode in the top three bits of the next byte
    group_unknown, // "$" and the group opcode, 1 byte
};

/// One handler: a form bound to its mnemonic, operand descriptors and flags.
struct row {
    form kind = form::unknown;
    const char* mnemonic = "";
    operand_desc first = 0;
    operand_desc second = 0;
    u32 flags = 0;
};

// v60_disasm_table.cpp
/// Handlers by opcode byte.
extern const std::array<row, 256> opcode_table;
/// Handlers of the groups 0x58-0x5F by the low five bits of the sub-opcode byte.
extern const std::array<std::array<row, 32>, 8> group_table;
/// Handlers of the groups 0xC6 and 0xC7 by the top three bits of the next byte.
extern const std::array<std::array<row, 8>, 2> dbcc_group_table;

} // namespace v60_disasm
