// The fight cheats: infinite energy, one-hit knock-out and a held round clock,
// all by rewriting the game's own values in RAM between frames.

#include <cstdio>

#include "core/board/kestrel.h"

int cheats_log_state = 0;

namespace {

constexpr u32 players_pointer = 0x50130C;
constexpr u32 full_energy_at = 0x501186;
constexpr u32 clock_at = 0x501285;  // odd: the game keeps it unaligned
constexpr s64 first_record = -0x80;
constexpr s64 second_record = 0x1780;
constexpr u32 record_span = 0x80;
constexpr u32 energy_offset = 0x52;
constexpr u32 round_ends = 0x08000000;  // record flag: the round is decided

constexpr s16 clock_start = 900;
constexpr s16 clock_after_decision = 854;
constexpr u32 max_full_energy = 1000;

/// The game's RAM by V60 address, byte by byte: outside RAM A and RAM B reads
/// give 0 and writes are dropped.
struct game_ram {
    kestrel& b;

    u8* byte(s64 address) {
        if (address >= 0x400000 && address < 0x400000 + kestrel::ram_a_size) return &b.ram_a[address - 0x400000];
        if (address >= 0x500000 && address < 0x500000 + kestrel::ram_b_size) return &b.ram_b[address - 0x500000];
        return nullptr;
    }
    u32 read(s64 address, int bytes) {
        u32 v = 0;
        for (int i = 0; i < bytes; ++i)
            if (const u8* p = byte(address + i)) v |= static_cast<u32>(*p) << (8 * i);
        return v;
    }
    s16 read_s16(s64 address) { return static_cast<s16>(read(address, 2)); }
    void write16(s64 address, u16 value) {
        for (int i = 0; i < 2; ++i)
            if (u8* p = byte(address + i)) *p = static_cast<u8>(value >> (8 * i));
    }
};

/// Both records' first 0x80 bytes lie wholly in RAM A or wholly in RAM B.
bool in_one_ram(s64 start) {
    const auto within = [start](s64 lo, s64 size) { return start >= lo && start + record_span <= lo + size; };
    return within(0x400000, kestrel::ram_a_size) || within(0x500000, kestrel::ram_b_size);
}

} // namespace

void kestrel::apply_cheats(int infinite_energy, bool one_hit_ko, bool no_time_limit) {
    game_ram ram{*this};
    const u32 p = ram.read(players_pointer, 4);
    const s64 records[2] = {static_cast<s64>(p) + first_record, static_cast<s64>(p) + second_record};
    const u32 full = ram.read(full_energy_at, 2);
    const s16 clock = ram.read_s16(clock_at);

    if (!in_one_ram(records[0]) || !in_one_ram(records[1])) {
        if (cheats_log_state == 0) {
            std::fprintf(stderr, "cheats: players at %06x%s, energy %d %d of %d, clock %d\n", p, " (not set yet)", 0,
                         0, static_cast<int>(full), static_cast<int>(clock));
            cheats_log_state = 1;
        }
        return;
    }
    if (cheats_log_state < 2) {
        std::fprintf(stderr, "cheats: players at %06x%s, energy %d %d of %d, clock %d\n", p, "",
                     ram.read_s16(records[0] + energy_offset), ram.read_s16(records[1] + energy_offset),
                     static_cast<int>(full), static_cast<int>(clock));
        cheats_log_state = 2;
    }

    if (!no_time_limit) {
        clock_held = false;
    } else {
        const bool decided = ((ram.read(records[0], 4) | ram.read(records[1], 4)) & round_ends) != 0;
        if (clock == clock_start && !decided) {
            clock_held = true;
        } else if (clock_held) {
            if (clock > 0 && !decided) {
                // A longer clock is the game's own choice.
                if (clock > clock_start) clock_held = false;
                else if (clock < clock_start) ram.write16(clock_at, static_cast<u16>(clock_start));
            } else {
                clock_held = false;
                if (decided && clock > clock_after_decision)
                    ram.write16(clock_at, static_cast<u16>(clock_after_decision));
            }
        }
    }

    if (infinite_energy == 0 && !one_hit_ko) return;
    if (full == 0 || full > max_full_energy) return;
    for (int player = 0; player < 2; ++player) {
        const s64 energy = records[player] + energy_offset;
        if (infinite_energy & (1 << player)) ram.write16(energy, static_cast<u16>(full));
        else if (one_hit_ko && ram.read_s16(energy) > 1) ram.write16(energy, 1);
    }
}
