#pragma once
// V60 disassembler. Its text is read back by regular expressions in the code
// analyser and the native code generator, so mnemonics, spacing, separators and
// the number forms (upper-case hexadecimal, no prefix, no leading zeros) are
// part of its interface.

#include <array>
#include <string>

#include "core/common/types.h"
#include "core/v60/v60_disasm_interface.h"

class v60_disassembler : public util::disasm_interface {
public:
    /// What an instruction form tells the operand decoder: size code in bits 0-6, bit-address flag in bit 7.
    using operand_desc = u8;
    /// The operand addresses a bit (bit strings, bit fields): memory forms print with "@".
    static constexpr operand_desc bit_address = 0x80;

    /// The 32 general registers by number.
    static constexpr std::array<const char*, 32> register_names = {
        "R0",  "R1",  "R2",  "R3",  "R4",  "R5",  "R6",  "R7",  "R8",  "R9",  "R10",
        "R11", "R12", "R13", "R14", "R15", "R16", "R17", "R18", "R19", "R20", "R21",
        "R22", "R23", "R24", "R25", "R26", "R27", "R28", "AP",  "FP",  "SP"};

    ~v60_disassembler() override = default;

    /// V60 instructions may start at any byte.
    u32 opcode_alignment() const override { return 1; }

    // v60_disasm.cpp
    /// Writes the instruction at pc and returns its length with its flags; throws std::invalid_argument without a reader.
    u32 disassemble(std::ostream& out, u32 pc, const byte_reader& read) override;

    // v60_disasm_operand.cpp
    /// Writes the general operand whose mode byte is at p and returns its byte count; m is the operand's mode flag.
    static u32 decode_operand(u32 ipc, u32 p, u32 m, operand_desc desc, const byte_reader& read, std::ostream& out);
};

/// One disassembled instruction: its text, its length in bytes and its flag bits (flag_supported included).
struct v60_disasm_line {
    std::string text;
    u32 length = 0;
    u32 flags = 0;
};

// v60_disasm.cpp
/// Disassembles the instruction at pc into a line; throws std::invalid_argument without a reader.
v60_disasm_line v60_disassemble(u32 pc, const util::disasm_interface::byte_reader& read);
