// The terms a restart depends on, and the baseline the Arcade and Cheats
// pages take of them.

#include <cstring>
#include <functional>
#include <string>

#include "core/board/kestrel.h"
#include "host/files/settings_file.h"
#include "host/pages/page_context.h"

match_terms_bytes match_terms(const kestrel& board, const user_settings& s) {
    // Twelve words of four bytes fill the 48 bytes exactly; another term needs both sizes raised.
    std::array<s32, 12> words{};
    for (int i = 0; i < 6; ++i) words[static_cast<std::size_t>(i)] = board.assignment(static_cast<kestrel::game_assignment>(i));
    words[6] = s.ring_size;
    words[7] = s.orvek_slot;
    words[8] = s.ring_cheat;
    words[9] = s.no_time_limit ? 1 : 0;
    // Two flags share a word: random opponents adds 1, any non-zero random_ziraved adds 2.
    words[10] = (s.random_opponents ? 1 : 0) + 2 * (s.random_ziraved != 0 ? 1 : 0);
    // The slash keeps "AB" with "C" apart from "A" with "BC".
    words[11] = static_cast<s32>(static_cast<u32>(std::hash<std::string>{}(s.random_p1 + "/" + s.random_p2)));
    match_terms_bytes out;
    std::memcpy(out.data(), words.data(), out.size());
    return out;
}

void hold_restart_baseline(restart_baseline& baseline, const kestrel& board, const user_settings& settings) {
    // Reopening a page keeps the first baseline, so a change undone before closing compares equal.
    if (baseline.held) return;
    baseline.value = match_terms(board, settings);
    baseline.held = true;
}

bool restart_due(restart_baseline& baseline, const kestrel& board, const user_settings& settings) {
    if (!baseline.held) return false;
    // Released whatever the result, so the next opening takes fresh terms.
    baseline.held = false;
    return match_terms(board, settings) != baseline.value;
}
