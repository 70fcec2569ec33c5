// QK_STRANDLOG: a diagnostic dump of the fighters' strand tasks (hair and
// cloth chains) that the game keeps in RAM A, one line per task found.
//
// The task records and the chain descriptions they point at come from game
// memory, so every read is checked against the size of its memory: a walk that
// would leave RAM A or the main ROM image ends where it stands.

#include <bit>
#include <cstdio>
#include <optional>

#include "core/board/kestrel.h"
#include "core/common/byte_order.h"

namespace {

// Code addresses of the three strand task kinds, as stored in the task record.
constexpr u32 strand_task = 0xFFC577;
constexpr u32 chain_task = 0xFFC57B;
constexpr u32 other_task = 0xFFC49D;

std::optional<u32> u32_at(const std::vector<u8>& memory, u64 offset) {
    if (offset > memory.size() || memory.size() - offset < 4) return std::nullopt;
    return load_le32(memory.data() + offset);
}

std::optional<f32> f32_at(const std::vector<u8>& memory, u64 offset) {
    const std::optional<u32> bits = u32_at(memory, offset);
    if (!bits) return std::nullopt;
    return std::bit_cast<f32>(*bits);
}

std::optional<u8> u8_at(const std::vector<u8>& memory, u64 offset) {
    if (offset >= memory.size()) return std::nullopt;
    return memory[offset];
}

struct chain_rise {
    f32 up = 0.0f;
    int chain = -1;
};

/// The chain that rises most above its first link: the descriptions at ROM
/// byte d give chain groups, the task's links follow in RAM A from offset i.
chain_rise walk_chains(const std::vector<u8>& rom, const std::vector<u8>& ram, u64 d, u64 i) {
    chain_rise best;
    const std::optional<u8> groups = u8_at(rom, d + 4);
    if (!groups) return best;
    u64 r = d + 5; // ROM cursor
    u64 s = i;     // RAM cursor
    for (u32 j = 0; j < *groups && j < 8; ++j) {
        const std::optional<u8> chains = u8_at(rom, r + 70);
        if (!chains) return best;
        r += 71;
        for (u32 k = 0; k < *chains && k < 16; ++k) {
            const std::optional<u8> links = u8_at(rom, r + 13);
            if (!links) return best;
            r += 14;
            if (*links == 0 || *links > 32) break;
            const std::optional<f32> first = f32_at(ram, s + 4);
            if (!first) return best;
            for (u32 t = 1; t < *links; ++t) {
                const std::optional<f32> y = f32_at(ram, s + 4 + 24 * t);
                if (!y) return best;
                const f32 v = *y - *first;
                if (v > best.up) {
                    best.up = v;
                    best.chain = static_cast<int>(16 * j + k);
                }
            }
            r += 24 * u64{*links};
            s += 24 * u64{*links};
        }
    }
    return best;
}

} // namespace

void kestrel::strand_log() {
    const std::vector<u8>& ram = ram_a;
    // The task's own fields lie within i - 98 .. i + 95 and the player blocks
    // below 0x2000, all inside RAM A for these i.
    const auto word = [&ram](u64 offset) { return u32_at(ram, offset).value_or(0); };
    const auto real = [&ram](u64 offset) { return static_cast<double>(f32_at(ram, offset).value_or(0.0f)); };
    for (u64 i = 250; i + 462 < ram.size(); i += 2) {
        const u32 w = word(i - 50);
        if (w != strand_task && w != chain_task && w != other_task) continue;
        const int p = ram[i - 98] & 1;
        const u32 d = word(i - 46);
        const u64 base = static_cast<u64>(p) * 0x1800;
        std::fprintf(stderr, "STRAND f%lld task %05x at %06x pl%d data %06x slot %02x rec %06x blk50 %.3f len %.3f:",
                     static_cast<long long>(frame_counter), static_cast<unsigned>(i + 26), w, p, d, ram[base + 0x6B4],
                     word(base + 0x6B0), real(base + 0x750), real(i - 38));
        if (w == chain_task && (d >> 16) == 0xFD) {
            const chain_rise rise = walk_chains(maincpu, ram, d, i);
            std::fprintf(stderr, " up %.3f (chain %d)", static_cast<double>(rise.up), rise.chain);
        }
        for (u64 q = i; q <= i + 72; q += 24) {
            const bool moving = word(q + 12) != 0 || word(q + 16) != 0 || word(q + 20) != 0;
            std::fprintf(stderr, " (%.2f %.2f %.2f%s)", real(q), real(q + 4), real(q + 8), moving ? " m" : "");
        }
        std::fprintf(stderr, "\n");
    }
}
