#pragma once
// Random V60 instructions for the tests that run many of them: one operand
// generator per addressing mode (the reserved encodings included), the
// opcodes and group sub-opcodes the interpreter carries out, and the byte
// layout of each instruction.
//
//   v60_random::rng r(seed);
//   const auto modes = v60_random::make_modes();
//   const auto e = v60_random::encode(op, sub, modes[i].make(r), modes[j].make(r), r);

#include <array>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/v60/v60_cpu.h"
#include "v60_asm.h"

namespace v60_random {

using rng = std::mt19937;
using v60asm::operand;

// ---- Operands, one generator per addressing mode.

inline int any_reg(rng& r) { return static_cast<int>(r() & 31); }
inline s32 any(rng& r) { return static_cast<s32>(r()); }

enum class mode_kind : u8 {
    memory,     // any operand, bit operands included
    value,      // register direct and immediate quick: no bit address
    immediate,  // no bit address; when its width is not the instruction's,
                // what follows it is read from other bytes than the ones placed there
    reserved,   // both decoders must refuse it, so it is never compared
};

/// One way of encoding a general operand.
struct operand_mode {
    std::string name;
    u8 m;
    mode_kind kind;
    std::function<operand(rng&)> make;
};

inline std::vector<operand_mode> make_modes() {
    using namespace v60asm;
    // The m = 0 modes an indexed operand builds on.
    const std::vector<std::pair<const char*, std::function<operand(rng&)>>> bases = {
        {"disp8", [](rng& r) { return disp8(any_reg(r), any(r)); }},
        {"disp16", [](rng& r) { return disp16(any_reg(r), any(r)); }},
        {"disp32", [](rng& r) { return disp32(any_reg(r), any(r)); }},
        {"ind", [](rng& r) { return ind(any_reg(r)); }},
        {"disp_ind8", [](rng& r) { return disp_ind8(any_reg(r), any(r)); }},
        {"disp_ind16", [](rng& r) { return disp_ind16(any_reg(r), any(r)); }},
        {"disp_ind32", [](rng& r) { return disp_ind32(any_reg(r), any(r)); }},
        {"pc8", [](rng& r) { return pc8(any(r)); }},
        {"pc16", [](rng& r) { return pc16(any(r)); }},
        {"pc32", [](rng& r) { return pc32(any(r)); }},
        {"direct", [](rng& r) { return direct(r()); }},
        {"pc_ind8", [](rng& r) { return pc_ind8(any(r)); }},
        {"pc_ind16", [](rng& r) { return pc_ind16(any(r)); }},
        {"pc_ind32", [](rng& r) { return pc_ind32(any(r)); }},
        {"direct_ind", [](rng& r) { return direct_ind(r()); }},
    };
    std::vector<operand_mode> modes;
    constexpr mode_kind memory = mode_kind::memory, value = mode_kind::value, immediate = mode_kind::immediate,
                        reserved = mode_kind::reserved;
    for (const auto& [name, make] : bases) modes.push_back({name, 0, memory, make});
    // The immediate's width is the instruction's operand size; each width is
    // its own entry so that every instruction meets the one that fits it.
    modes.push_back({"quick", 0, value, [](rng& r) { return quick(r() & 15); }});
    modes.push_back({"imm8", 0, immediate, [](rng& r) { return imm8(r()); }});
    modes.push_back({"imm16", 0, immediate, [](rng& r) { return imm16(r()); }});
    modes.push_back({"imm32", 0, immediate, [](rng& r) { return imm32(r()); }});
    modes.push_back({"pc_dbl8", 0, memory, [](rng& r) { return pc_dbl8(any(r), any(r)); }});
    modes.push_back({"pc_dbl16", 0, memory, [](rng& r) { return pc_dbl16(any(r), any(r)); }});
    modes.push_back({"pc_dbl32", 0, memory, [](rng& r) { return pc_dbl32(any(r), any(r)); }});
    modes.push_back({"reserved F5-F7, FF", 0, reserved, [](rng& r) {
                         constexpr u8 bytes[] = {0xF5, 0xF6, 0xF7, 0xFF};
                         return mode(0, {bytes[r() & 3]});
                     }});

    modes.push_back({"reg", 1, value, [](rng& r) { return reg(any_reg(r)); }});
    modes.push_back({"inc", 1, memory, [](rng& r) { return inc(any_reg(r)); }});
    modes.push_back({"dec", 1, memory, [](rng& r) { return dec(any_reg(r)); }});
    modes.push_back({"dbl8", 1, memory, [](rng& r) { return dbl8(any_reg(r), any(r), any(r)); }});
    modes.push_back({"dbl16", 1, memory, [](rng& r) { return dbl16(any_reg(r), any(r), any(r)); }});
    modes.push_back({"dbl32", 1, memory, [](rng& r) { return dbl32(any_reg(r), any(r), any(r)); }});
    // Indexed: index register in the first byte, then a base mode's bytes.
    for (const auto& [name, make] : bases)
        modes.push_back({std::string("idx ") + name, 1, memory, [make](rng& r) {
                             operand o{1, {static_cast<u8>(0xC0 | any_reg(r))}};
                             for (u8 byte : make(r).bytes) o.bytes.push_back(byte);
                             return o;
                         }});
    modes.push_back({"idx reserved E0-EF, F4-F7, FC-FF", 1, reserved, [](rng& r) {
                         const u32 k = r() % 24;
                         const u8 second = static_cast<u8>(k < 16 ? 0xE0 + k : k < 20 ? 0xF4 + k - 16 : 0xFC + k - 20);
                         return mode(1, {static_cast<u8>(0xC0 | any_reg(r)), second});
                     }});
    modes.push_back({"reserved E0-FF", 1, reserved,
                     [](rng& r) { return mode(1, {static_cast<u8>(0xE0 | any_reg(r))}); }});
    return modes;
}

// ---- Instructions: opcode, sub-opcode and the layout of their bytes.

/// Instructions are keyed by opcode, or by group and sub-opcode.
inline constexpr u32 group_base = 256;                 // 58-5F: 32 sub-opcodes each
inline constexpr u32 dbcc_base = group_base + 8 * 32;  // C6, C7: 8 conditions each
inline constexpr u32 key_count = dbcc_base + 2 * 8;

inline bool is_group(u8 op) { return op >= 0x58 && op <= 0x5F; }
inline bool is_dbcc(u8 op) { return op == 0xC6 || op == 0xC7; }
inline u32 sub_count(u8 op) { return is_group(op) ? 32 : is_dbcc(op) ? 8 : 1; }

inline u32 key_of(u8 op, u32 sub) {
    if (is_group(op)) return group_base + (op - 0x58u) * 32 + sub;
    if (is_dbcc(op)) return dbcc_base + (op - 0xC6u) * 8 + sub;
    return op;
}

/// The sub-opcodes the interpreter carries out, by group 58-5F.
inline constexpr std::array<u32, 8> supported_subs = {
    0x0F001F07,  // 58: 0-2, 8-C, 18-1B
    0x01010007,  // 59: 0-2, 10, 18
    0x0F001F07,  // 5A: as 58
    0x00000305,  // 5B: 0, 2, 8, 9
    0x0F010701,  // 5C: 0, 8-A, 10, 18-1B
    0x03000700,  // 5D: 8-A, 18, 19
    0x00000000,  // 5E: none
    0x00000003,  // 5F: 0, 1
};

inline bool interpreter_supports(u32 key) {
    if (key >= dbcc_base) return true;
    if (key >= group_base) return (supported_subs[(key - group_base) / 32] >> ((key - group_base) % 32)) & 1;
    const u8 op = trunc8(key);
    return v60_cpu::opcode_table[op] != &v60_cpu::unhandled_opcode && !is_group(op) && !is_dbcc(op);
}

/// The bytes after the opcode, piece by piece: 'a' and 'b' the two general
/// operands, 's' a group's sub-opcode byte, 'n' a count byte, 'r' a random
/// byte, 'c' the condition and counter register of DBcc; 'f' is a format byte
/// followed by one operand (format I) or two (format II).
inline std::string_view layout_of(u8 op, u32 sub) {
    switch (op) {
    case 0x58: case 0x5A: return sub >= 0x18 ? "sanb" : "sanbn";
    case 0x59: return "sabn";
    case 0x5B: return "sanb";
    case 0x5D: return sub >= 0x18 ? "sabn" : "sanb";
    case 0x5C: case 0x5E: case 0x5F: return "sab";
    case 0xC6: case 0xC7: return "crr";
    case 0x48: return "rr";
    case 0x00: case 0x10: return "";  // HALT, CLRTLBA
    default: break;
    }
    if (op >= 0xD0) return "a";  // format III
    if (op >= 0xC0) return "";
    if (op >= 0x70 && op <= 0x7F) return "rr";
    if (op >= 0x60 && op <= 0x6F) return "r";
    return "f";
}

inline bool is_format3(u8 op) { return op >= 0xD0; }

/// A count byte: a value 0-127, or a register (bits 6 and 5 mean nothing).
inline u8 count_byte(rng& r) {
    return (r() & 1) ? static_cast<u8>(r() & 0x7F) : static_cast<u8>(0x80 | (r() & 0x7F));
}

struct encoded {
    std::vector<u8> bytes;
    bool first_operand = false;   ///< operand a is part of the instruction
    bool second_operand = false;  ///< operand b is part of the instruction
};

/// The instruction's bytes with operands a and b placed where its layout has
/// them, then `tail` random bytes.
inline encoded encode(u8 op, u32 sub, const operand& a, const operand& b, rng& r, int tail = 24) {
    std::string_view pieces = layout_of(op, sub);
    if (pieces == "f") pieces = (r() & 1) ? "2ab" : "1a";
    encoded e;
    std::vector<u8>& v = e.bytes;
    v.push_back(op);
    const auto put = [&v](const operand& o) { v.insert(v.end(), o.bytes.begin(), o.bytes.end()); };
    for (const char piece : pieces) {
        switch (piece) {
        case 'a':
            put(a);
            e.first_operand = true;
            break;
        case 'b':
            put(b);
            e.second_operand = true;
            break;
        case 'n': v.push_back(count_byte(r)); break;
        case 'r': v.push_back(trunc8(r())); break;
        case 'c': v.push_back(static_cast<u8>((sub << 5) | any_reg(r))); break;
        // Bit 7 of a group's second byte means nothing: it is random.
        case 's': v.push_back(static_cast<u8>((r() & 0x80) | (a.m << 6) | (b.m << 5) | sub)); break;
        // Format II; format I, where bit 5 says whether the register is operand 1 or 2.
        case '2': v.push_back(static_cast<u8>(0x80 | (a.m << 6) | (b.m << 5) | any_reg(r))); break;
        case '1': v.push_back(static_cast<u8>((a.m << 6) | (r() & 0x20) | any_reg(r))); break;
        default: break;
        }
    }
    for (int i = 0; i < tail; ++i) v.push_back(trunc8(r()));  // what a decoder reading too far would see
    return e;
}

} // namespace v60_random
