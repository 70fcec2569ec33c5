#pragma once
// Instruction bytes for disassembler tests, written as hexadecimal text.

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/v60/v60_disasm.h"

/// "09 23 F3" to its bytes.
inline std::vector<u8> hex_bytes(std::string_view text) {
    std::vector<u8> out;
    std::istringstream in{std::string(text)};
    unsigned v = 0;
    while (in >> std::hex >> v) out.push_back(static_cast<u8>(v));
    return out;
}

/// A reader that sees the bytes from address base on; every other address reads 0.
inline util::disasm_interface::byte_reader reader_at(u32 base, std::vector<u8> bytes) {
    return [base, bytes = std::move(bytes)](u32 address) -> u8 {
        const u32 offset = address - base;
        return offset < bytes.size() ? bytes[offset] : u8{0};
    };
}

/// The instruction written as hexadecimal text, disassembled at pc.
inline v60_disasm_line disasm_hex(u32 pc, std::string_view hex) { return v60_disassemble(pc, reader_at(pc, hex_bytes(hex))); }

/// The instruction's bytes disassembled at pc.
inline v60_disasm_line disasm_bytes(u32 pc, std::vector<u8> bytes) { return v60_disassemble(pc, reader_at(pc, std::move(bytes))); }
