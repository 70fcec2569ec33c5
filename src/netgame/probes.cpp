/*
 * Samples the round and status bytes in the board's RAM and turns them into counts of rounds and
 * matches. poll takes one sample and hands it to feed, which waits until the sample has stopped
 * changing before comparing it with the last settled one. The waiting is counted in calls, so poll
 * has to run once per frame.
 */
#include "netgame/probes.h"

#include <algorithm>

#include "core/board/kestrel.h"

namespace qk1net {

namespace {

constexpr u32 round_bytes = 0x1281;  // RAM B
constexpr u32 status_bytes[2] = {0x7483, 0x7503};  // RAM A: players 1 and 2
constexpr u8 in_game = 0x18;
constexpr u32 stays_for = 30;

} // namespace

u8 select_bits(const kestrel& board) {
    u8 bits = 0;
    for (int p = 0; p < 2; ++p)
        if ((board.ram_a[status_bytes[p]] & in_game) == in_game) bits |= static_cast<u8>(1 << p);
    return bits;
}

bool select_state(const kestrel& board, probe& out) {
    out.word = static_cast<u16>(board.ram_b[round_bytes] | board.ram_b[round_bytes + 1] << 8);
    out.bits = select_bits(board);
    return true;
}

void RoundCounter::feed(const probe& p) {
    if (p.word != last_word || p.bits != last_bits) {
        last_word = p.word;
        last_bits = p.bits;
        equal_count = 0;
        return;
    }
    // A value acts once, on its 31st frame in a row.
    if (++equal_count != stays_for) return;
    stable_bits = p.bits;
    const std::array<u8, 2> round{static_cast<u8>(p.word), static_cast<u8>(p.word >> 8)};
    for (int i = 0; i < 2; ++i) {
        // A round is a rise of exactly one: 0 to 1 counts, 0 to 2 does not, though it still raises
        // highest below.
        if (last_stable[i] == 255 || round[i] != last_stable[i] + 1) continue;
        ++rounds_seen;
        // highest is {0, 0} only until a match's first settled rise, so this is decided once per
        // match; a later rise without both players in stops the counting until the next match.
        if (highest[0] == 0 && highest[1] == 0) match_counts = p.bits == 3;
        if (p.bits != 3) match_counts = false;
        else if (match_counts) ++rounds_won[i];
    }
    for (int i = 0; i < 2; ++i) highest[i] = std::max(highest[i], round[i]);
    if (round[0] == 0 && round[1] == 0 && (highest[0] != 0 || highest[1] != 0)) {
        // The game cleared its round bytes: the match is over.
        if (match_counts && highest[0] != highest[1]) ++matches_won[highest[0] > highest[1] ? 0 : 1];
        match_counts = false;
        highest = {0, 0};
    }
    last_stable = round;
}

void RoundCounter::poll(const kestrel& board) {
    probe p;
    select_state(board, p);
    feed(p);
}

} // namespace qk1net
