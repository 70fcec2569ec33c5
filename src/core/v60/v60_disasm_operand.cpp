// V60 disassembler: the general operand in each addressing mode.

#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <stdexcept>

#include "core/v60/v60_disasm_private.h"

namespace v60_disasm {

void put(std::ostream& out, const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n > 0) out.write(buf, n < static_cast<int>(sizeof buf) ? n : static_cast<int>(sizeof buf) - 1);
}

void require_reader(const byte_reader& read) {
    if (!read) throw std::invalid_argument("v60 disassembler: no byte reader given");
}

} // namespace v60_disasm

namespace {

using v60_disasm::byte_reader;
using v60_disasm::put;

// Byte counts of the 8-, 16- and 32-bit displacement variants of a mode.
constexpr u32 widths[3] = {1, 2, 4};

u32 read16(const byte_reader& read, u32 p) { return read(p) | (u32{read(p + 1)} << 8); }

u32 read32(const byte_reader& read, u32 p) { return read16(read, p) | (read16(read, p + 2) << 16); }

/// A signed displacement printed as sign and magnitude: 0x80 in a byte is -80, never a wrapped value.
struct displacement {
    s32 value;
    const char* sign() const { return value < 0 ? "-" : ""; }
    u32 magnitude() const { return value < 0 ? 0u - static_cast<u32>(value) : static_cast<u32>(value); }
};

displacement read_disp(const byte_reader& read, u32 p, u32 width) {
    switch (width) {
    case 1: return {sext8(read(p))};
    case 2: return {sext16(read16(read, p))};
    default: return {static_cast<s32>(read32(read, p))};
    }
}

/// PC-relative targets count from the instruction's first byte and wrap in 32 bits.
u32 target(u32 ipc, displacement d) { return ipc + static_cast<u32>(d.value); }

/// Indexed modes (mode flag set, mode byte 0xC0-0xDF): the next byte names base and addressing.
u32 decode_indexed(u32 ipc, u32 p, bool bit, const char* index, const byte_reader& read, std::ostream& out) {
    const u8 b1 = read(p + 1);
    const char* base = v60_disassembler::register_names[b1 & 0x1F];
    const u32 mode = b1 >> 5;
    if (mode == 3) {
        if (bit) put(out, "%s@[%s]", index, base);
        else put(out, "[%s](%s)", base, index);
        return 2;
    }
    if (mode != 7) {
        // 0-2 displacement, 4-6 displacement indirect, each 8, 16 or 32 bits.
        const bool indirect = mode >= 4;
        const u32 w = widths[mode & 3];
        const displacement d = read_disp(read, p + 2, w);
        if (bit) put(out, indirect ? "%s@[%s%X[%s]]" : "%s@%s%X[%s]", index, d.sign(), d.magnitude(), base);
        else put(out, indirect ? "[%s%X[%s]](%s)" : "%s%X[%s](%s)", d.sign(), d.magnitude(), base, index);
        return 2 + w;
    }
    // Bit 3 of the sub-mode turns the PC-relative and direct forms into their deferred twins.
    const bool deferred = (b1 & 0x08) != 0;
    switch (b1 & 0xF7) {
    case 0xF0:
    case 0xF1:
    case 0xF2: {
        const u32 w = widths[b1 & 3];
        const u32 t = target(ipc, read_disp(read, p + 2, w));
        if (bit) put(out, deferred ? "%s@[%X[PC]]" : "%s@%X[PC]", index, t);
        else put(out, deferred ? "[%X[PC]](%s)" : "%X[PC](%s)", t, index);
        return 2 + w;
    }
    case 0xF3: {
        const u32 address = read32(read, p + 2);
        if (bit) put(out, deferred ? "%s@[%X]" : "%s@%X", index, address);
        else put(out, deferred ? "[%X](%s)" : "%X(%s)", address, index);
        return 6;
    }
    default:
        // The error counts the mode byte only; the next operand starts right after it.
        out << "!ERRAM3";
        return 1;
    }
}

/// Modes with the mode flag set.
u32 decode_m_set(u32 ipc, u32 p, bool bit, const byte_reader& read, std::ostream& out) {
    const u8 b0 = read(p);
    const char* reg = v60_disassembler::register_names[b0 & 0x1F];
    const char* at = bit ? "@" : "";
    const u32 group = b0 >> 5;
    switch (group) {
    case 0:
    case 1:
    case 2: {
        // Double displacement: the first (nearer the mode byte) goes inside the brackets.
        const u32 w = widths[group];
        const displacement first = read_disp(read, p + 1, w);
        const displacement second = read_disp(read, p + 1 + w, w);
        put(out, "%s%X%s[%s%X[%s]]", second.sign(), second.magnitude(), at, first.sign(), first.magnitude(), reg);
        return 1 + 2 * w;
    }
    case 3: out << reg; return 1;
    case 4: put(out, "%s[%s+]", at, reg); return 1;
    case 5: put(out, "%s[-%s]", at, reg); return 1;
    case 6: return decode_indexed(ipc, p, bit, reg, read, out);
    default: out << "!ERRAM1"; return 1;
    }
}

/// Modes with the mode flag clear, mode byte 0xE0-0xFF.
u32 decode_group7(u32 ipc, u32 p, v60_disasm::operand_desc desc, const byte_reader& read, std::ostream& out) {
    const u8 b0 = read(p);
    const char* at = (desc & v60_disassembler::bit_address) ? "@" : "";
    if (b0 < 0xF0) {
        put(out, "#%X", b0 & 0x0Fu);
        return 1;
    }
    switch (b0) {
    case 0xF0:
    case 0xF1:
    case 0xF2: {
        const u32 w = widths[b0 & 3];
        put(out, "%X%s[PC]", target(ipc, read_disp(read, p + 1, w)), at);
        return 1 + w;
    }
    case 0xF3: put(out, "%s%X", at, read32(read, p + 1)); return 5;
    case 0xF4:
        switch (desc & 0x7F) {
        case 0: put(out, "#%X", u32{read(p + 1)}); return 2;
        case 1: put(out, "#%X", read16(read, p + 1)); return 3;
        case 2: put(out, "#%X", read32(read, p + 1)); return 5;
        default: out << "!ERRAM6"; return 1;
        }
    case 0xF8:
    case 0xF9:
    case 0xFA: {
        const u32 w = widths[b0 & 3];
        put(out, "%s[%X[PC]]", at, target(ipc, read_disp(read, p + 1, w)));
        return 1 + w;
    }
    case 0xFB: put(out, "%s[%X]", at, read32(read, p + 1)); return 5;
    case 0xFC:
    case 0xFD:
    case 0xFE: {
        const u32 w = widths[b0 & 3];
        const displacement first = read_disp(read, p + 1, w);
        const displacement second = read_disp(read, p + 1 + w, w);
        put(out, "%s%X%s[%X[PC]]", second.sign(), second.magnitude(), at, target(ipc, first));
        return 1 + 2 * w;
    }
    default: out << "!ERRAM5"; return 1; // 0xF5-0xF7, 0xFF
    }
}

} // namespace

u32 v60_disassembler::decode_operand(u32 ipc, u32 p, u32 m, operand_desc desc, const byte_reader& read,
                                     std::ostream& out) {
    v60_disasm::require_reader(read);
    const bool bit = (desc & bit_address) != 0;
    if (m) return decode_m_set(ipc, p, bit, read, out);

    const u8 b0 = read(p);
    const char* reg = register_names[b0 & 0x1F];
    const char* at = bit ? "@" : "";
    const u32 group = b0 >> 5;
    switch (group) {
    case 0:
    case 1:
    case 2: {
        const u32 w = widths[group];
        const displacement d = read_disp(read, p + 1, w);
        put(out, "%s%X%s[%s]", d.sign(), d.magnitude(), at, reg);
        return 1 + w;
    }
    case 3: put(out, "%s[%s]", at, reg); return 1;
    case 4:
    case 5:
    case 6: {
        const u32 w = widths[group - 4];
        const displacement d = read_disp(read, p + 1, w);
        put(out, "%s[%s%X[%s]]", at, d.sign(), d.magnitude(), reg);
        return 1 + w;
    }
    default: return decode_group7(ipc, p, desc, read, out);
    }
}
