// The disassembler against the interpreter: for seeded random instructions of
// every opcode, every group sub-opcode and every addressing mode, the length
// the disassembler reports must be the length the interpreter's handler
// returns. The code analyser walks the game's code by the disassembler's
// lengths, so a disagreement would make it read the following instruction
// from the wrong byte; both decoders are checked at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/v60/v60_disasm.h"
#include "v60_fixture.h"

namespace {

using rng = std::mt19937;
using v60asm::operand;

constexpr u32 seed = 0x5EED60D1;

// ---- Operands, one generator per addressing mode.

int any_reg(rng& r) { return static_cast<int>(r() & 31); }
s32 any(rng& r) { return static_cast<s32>(r()); }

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

std::vector<operand_mode> make_modes() {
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
constexpr u32 group_base = 256;                 // 58-5F: 32 sub-opcodes each
constexpr u32 dbcc_base = group_base + 8 * 32;  // C6, C7: 8 conditions each
constexpr u32 key_count = dbcc_base + 2 * 8;

bool is_group(u8 op) { return op >= 0x58 && op <= 0x5F; }
bool is_dbcc(u8 op) { return op == 0xC6 || op == 0xC7; }
u32 sub_count(u8 op) { return is_group(op) ? 32 : is_dbcc(op) ? 8 : 1; }

u32 key_of(u8 op, u32 sub) {
    if (is_group(op)) return group_base + (op - 0x58u) * 32 + sub;
    if (is_dbcc(op)) return dbcc_base + (op - 0xC6u) * 8 + sub;
    return op;
}

/// The instruction named by a byte string's first two bytes.
u32 key_of_bytes(const std::vector<u8>& b) {
    const u8 op = b[0];
    return key_of(op, is_group(op) ? b[1] & 0x1Fu : is_dbcc(op) ? b[1] >> 5u : 0u);
}

/// "09", "5B/08" (group and sub-opcode) or "C7/5" (DBcc group and condition).
std::string key_name(u32 key) {
    char buf[16];
    if (key < group_base) {
        std::snprintf(buf, sizeof buf, "%02X", key);
    } else if (key < dbcc_base) {
        const u32 k = key - group_base;
        std::snprintf(buf, sizeof buf, "%02X/%02X", 0x58 + k / 32, k % 32);
    } else {
        const u32 k = key - dbcc_base;
        std::snprintf(buf, sizeof buf, "%02X/%u", 0xC6 + k / 8, k % 8);
    }
    return buf;
}

/// The sub-opcodes the interpreter carries out, by group 58-5F.
constexpr std::array<u32, 8> supported_subs = {
    0x0F001F07,  // 58: 0-2, 8-C, 18-1B
    0x01010007,  // 59: 0-2, 10, 18
    0x0F001F07,  // 5A: as 58
    0x00000305,  // 5B: 0, 2, 8, 9
    0x0F010701,  // 5C: 0, 8-A, 10, 18-1B
    0x03000700,  // 5D: 8-A, 18, 19
    0x00000000,  // 5E: none
    0x00000003,  // 5F: 0, 1
};

bool interpreter_supports(u32 key) {
    if (key >= dbcc_base) return true;
    if (key >= group_base) return (supported_subs[(key - group_base) / 32] >> ((key - group_base) % 32)) & 1;
    const u8 op = trunc8(key);
    return v60_cpu::opcode_table[op] != &v60_cpu::unhandled_opcode && !is_group(op) && !is_dbcc(op);
}

/// Instructions that may move PC: branches, calls, returns, traps and BRK
/// (which the disassembler marks as calls), and CHLVL's exception entry.
/// They are compared only when they fall through, and need not be.
bool transfers_control(u32 key) {
    if (key >= dbcc_base) return true;
    if (key >= group_base) return false;
    const u8 op = trunc8(key);
    if (op >= 0x60 && op <= 0x7F) return true;
    switch (op) {
    case 0x48: case 0x49: case 0x4B:               // BSR, CALL, CHLVL
    case 0xC8: case 0xC9: case 0xCA:               // BRK, BRKV, RSR
    case 0xD6: case 0xD7: case 0xE2: case 0xE3:    // JMP, RET
    case 0xE8: case 0xE9: case 0xEA: case 0xEB:    // JSR, RETIU
    case 0xF8: case 0xF9: case 0xFA: case 0xFB:    // TRAP, RETIS
        return true;
    default: return false;
    }
}

/// The bytes after the opcode, piece by piece: 'a' and 'b' the two general
/// operands, 's' a group's sub-opcode byte, 'n' a count byte, 'r' a random
/// byte, 'c' the condition and counter register of DBcc; 'f' is a format byte
/// followed by one operand (format I) or two (format II).
std::string_view layout_of(u8 op, u32 sub) {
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

bool is_format3(u8 op) { return op >= 0xD0; }

/// Whether operand 1 (position 0) or 2 (position 1) addresses a bit: the bit
/// strings and bit fields, whose other operand is a word.
bool is_bit_operand(u8 op, u32 sub, u32 position) {
    if (op == 0x5B) return position == 0 || sub >= 0x08;
    if (op == 0x5D) return (position == 0) == (sub < 0x18);
    return false;
}

/// A count byte: a value 0-127, or a register (bits 6 and 5 mean nothing).
u8 count_byte(rng& r) {
    return (r() & 1) ? static_cast<u8>(r() & 0x7F) : static_cast<u8>(0x80 | (r() & 0x7F));
}

struct encoded {
    std::vector<u8> bytes;
    bool first_operand = false;   ///< operand a is part of the instruction
    bool second_operand = false;  ///< operand b is part of the instruction
};

/// The instruction's bytes with operands a and b placed where its layout has them.
encoded encode(u8 op, u32 sub, const operand& a, const operand& b, rng& r) {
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
    for (int i = 0; i < 24; ++i) v.push_back(trunc8(r()));  // what a decoder reading too far would see
    return e;
}

std::string hex(const std::vector<u8>& bytes, std::size_t n) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < n && i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

class V60DisasmCrossCheck : public V60Test {
protected:
    static constexpr u32 at = code;

    enum class result : u8 { compared, fatal, moved_pc, undecodable, mismatch };

    struct tally {
        std::array<u32, key_count> compared{};
        std::array<u32, key_count> mismatched{};
        u32 cases = 0, fatal = 0, moved_pc = 0, undecodable = 0, mismatches = 0;
        std::vector<std::string> reports;
    };

    /// A clean CPU whose registers hold 16-31: string and bit-string counts
    /// taken from registers stay short, and no autodecrement (at most two, of
    /// 8) can wrap one into a huge count.
    void clean_cpu(rng& r) {
        cpu.reset();
        for (u32 n = 0; n < 32; ++n) cpu.m_reg[n] = 16 + (r() & 15);
        cpu.m_reg[v60_pc] = at;
        set_flags(cpu, {static_cast<int>(r() & 1), static_cast<int>(r() & 1), static_cast<int>(r() & 1),
                        static_cast<int>(r() & 1)});
        bus.io_reads.clear();
        bus.io_writes.clear();
    }

    /// Disassembles the bytes, then runs the opcode's handler on them.
    result check(const std::vector<u8>& bytes, rng& r, tally& t) {
        clean_cpu(r);
        bus.load(at, bytes);
        ++t.cases;
        // Before the handler runs: it may write anywhere, its own bytes included.
        const v60_disasm_line line = v60_disassemble(at, [this](u32 a) { return bus.peek8(a); });
        u32 length = 0;
        const v60_handler handler = v60_cpu::opcode_table[bytes[0]];
        if (stops_with_fatal([&] { length = (cpu.*handler)(); })) {
            ++t.fatal;
            return result::fatal;
        }
        if (length == 0) {
            ++t.moved_pc;
            return result::moved_pc;
        }
        // The one operand the interpreter goes on past: an address operand with
        // m set and mode byte E0-FF, which it only logs and counts as no bytes.
        // The disassembler prints an error in its place, and the analyser never
        // uses the length of a text with an error in it.
        if (line.text.find("!ERRAM1") != std::string::npos) {
            ++t.undecodable;
            return result::undecodable;
        }
        // Anything else the interpreter carries out, the disassembler must
        // decode, to the same length.
        if (line.text.starts_with("$") || line.text.find("ERR") != std::string::npos || line.length != length) {
            ++t.mismatches;
            // A few examples of each instruction, so one fault cannot hide another.
            const u32 key = key_of_bytes(bytes);
            if (++t.mismatched[key] <= 3) {
                char buf[96];
                std::snprintf(buf, sizeof buf, ": disassembler %u, interpreter %u\n", line.length, length);
                t.reports.push_back(hex(bytes, std::max<u32>(line.length, length)) + "  \"" + line.text + "\"" +
                                    buf);
            }
            return result::mismatch;
        }
        ++t.compared[key_of_bytes(bytes)];
        return result::compared;
    }
};

TEST_F(V60DisasmCrossCheck, LengthsAgreeForEveryOpcodeAndAddressingMode) {
    const std::vector<operand_mode> modes = make_modes();
    const u32 mode_count = static_cast<u32>(modes.size());
    rng r(seed);
    tally t;
    // Compared cases by mode: as a data operand 1, a data operand 2, a bit operand.
    std::vector<std::array<u32, 3>> by_mode(mode_count);

    const auto shuffled = [&r](std::vector<u32> v) {
        for (u32 i = static_cast<u32>(v.size()); i > 1; --i) std::swap(v[i - 1], v[r() % i]);
        return v;
    };

    ::testing::internal::CaptureStderr();
    // Every instruction meets every mode as operand 1 and as operand 2, three
    // times, in random pairs. Format III takes the modes its m bit allows.
    for (u32 op = 0; op < 256; ++op) {
        for (u32 sub = 0; sub < sub_count(trunc8(op)); ++sub) {
            std::vector<u32> firsts, seconds;
            for (u32 i = 0; i < mode_count; ++i) {
                seconds.push_back(i);
                if (!is_format3(trunc8(op)) || modes[i].m == (op & 1)) firsts.push_back(i);
            }
            for (int round = 0; round < 3; ++round) {
                const std::vector<u32> a = shuffled(firsts), b = shuffled(seconds);
                for (u32 i = 0; i < a.size(); ++i) {
                    const u32 ma = a[i], mb = b[i % b.size()];
                    const encoded e = encode(trunc8(op), sub, modes[ma].make(r), modes[mb].make(r), r);
                    if (check(e.bytes, r, t) != result::compared) continue;
                    const auto credit = [&](u32 mode, u32 position) {
                        ++by_mode[mode][is_bit_operand(trunc8(op), sub, position) ? 2 : position];
                    };
                    if (e.first_operand) credit(ma, 0);
                    if (e.second_operand && modes[ma].kind != mode_kind::immediate) credit(mb, 1);
                }
            }
        }
    }
    // And plain random bytes, for whatever the deliberate ones leave out.
    for (int i = 0; i < 40000; ++i) {
        std::vector<u8> bytes(32);
        for (u8& b : bytes) b = trunc8(r());
        check(bytes, r, t);
    }
    ::testing::internal::GetCapturedStderr();

    std::string listing;
    for (const std::string& s : t.reports) listing += "  " + s;
    for (u32 key = 0; key < key_count; ++key) {
        if (t.mismatched[key]) listing += "  " + key_name(key) + ": " + std::to_string(t.mismatched[key]) + " cases\n";
    }
    EXPECT_EQ(t.mismatches, 0u) << "seed " << seed << ", mismatches (bytes, text, lengths) and their count:\n"
                                << listing;

    // Not vacuous: every instruction that runs through to its length was compared
    // many times, and every mode in each place an operand can stand.
    u32 compared = 0;
    for (u32 key = 0; key < key_count; ++key) {
        compared += t.compared[key];
        if (interpreter_supports(key) && !transfers_control(key)) {
            EXPECT_GE(t.compared[key], 20u) << "instruction " << key_name(key) << ", seed " << seed;
        }
    }
    // Reserved encodings must be refused by both, wherever they stand; bit
    // operands have no register or immediate form.
    constexpr const char* places[3] = {"as data operand 1", "as data operand 2", "as a bit operand"};
    for (u32 i = 0; i < mode_count; ++i) {
        for (u32 place = 0; place < 3; ++place) {
            const std::string where = modes[i].name + " " + places[place] + ", seed " + std::to_string(seed);
            const mode_kind kind = modes[i].kind;
            if (kind == mode_kind::reserved || (place == 2 && kind != mode_kind::memory)) {
                EXPECT_EQ(by_mode[i][place], 0u) << where;
            } else {
                EXPECT_GT(by_mode[i][place], 0u) << where;
            }
        }
    }
    std::printf("[ compared ] %u of %u cases (fatal %u, PC moved %u, undecodable %u, mismatched %u)\n", compared,
                t.cases, t.fatal, t.moved_pc, t.undecodable, t.mismatches);
}

} // namespace
