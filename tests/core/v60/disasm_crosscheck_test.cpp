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
#include "random_instructions.h"
#include "v60_fixture.h"

namespace {

using namespace v60_random;

constexpr u32 crosscheck_seed = 0x5EED60D1;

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

/// Whether operand 1 (position 0) or 2 (position 1) addresses a bit: the bit
/// strings and bit fields, whose other operand is a word.
bool is_bit_operand(u8 op, u32 sub, u32 position) {
    if (op == 0x5B) return position == 0 || sub >= 0x08;
    if (op == 0x5D) return (position == 0) == (sub < 0x18);
    return false;
}

std::string hex_prefix(const std::vector<u8>& bytes, std::size_t n) {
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
                t.reports.push_back(hex_prefix(bytes, std::max<u32>(line.length, length)) + "  \"" + line.text + "\"" +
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
    rng r(crosscheck_seed);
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
    EXPECT_EQ(t.mismatches, 0u) << "seed " << crosscheck_seed << ", mismatches (bytes, text, lengths) and their count:\n"
                                << listing;

    // Not vacuous: every instruction that runs through to its length was compared
    // many times, and every mode in each place an operand can stand.
    u32 compared = 0;
    for (u32 key = 0; key < key_count; ++key) {
        compared += t.compared[key];
        if (interpreter_supports(key) && !transfers_control(key)) {
            EXPECT_GE(t.compared[key], 20u) << "instruction " << key_name(key) << ", seed " << crosscheck_seed;
        }
    }
    // Reserved encodings must be refused by both, wherever they stand; bit
    // operands have no register or immediate form.
    constexpr const char* places[3] = {"as data operand 1", "as data operand 2", "as a bit operand"};
    for (u32 i = 0; i < mode_count; ++i) {
        for (u32 place = 0; place < 3; ++place) {
            const std::string where = modes[i].name + " " + places[place] + ", seed " + std::to_string(crosscheck_seed);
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
