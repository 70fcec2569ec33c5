/*
 * Replaces or adds to the player's input word for a room test, and names the screenshots due after
 * character selects. The bot's word is built in layers: away clears it, the fight bot then
 * replaces it, and the Start spam adds to it last. Its counters advance by calls, its waits by the
 * ms passed in, so it expects one call for each online frame attempted.
 */
#include "host/frame/room2_test_hooks.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "netgame/ports.h"
#include "online/online.h"
#include "online/room2.h"

void room2_test_hooks::read_switches() {
    m_read = true;
    if (const char* v = std::getenv("QK1_ROOM2_AWAY_AFTER")) m_away_after = std::atoll(v) * 1000;
    if (const char* v = std::getenv("QK1_ROOM2_FIGHT")) {
        m_fight = true;
        m_win = std::string(v) == "win";
    }
    m_winner_idle = std::getenv("QK1_ROOM2_WINNER_IDLE") != nullptr;
    m_spam = std::getenv("QK1_ROOM2_SPAM_START") != nullptr;
    if (const char* v = std::getenv("QK1_ROOM2_REMATCH_AFTER"))
        m_rematch_after = static_cast<u64>(std::max(0LL, std::atoll(v))) * 1000;
    // A test bot's moves need not repeat from run to run.
    m_x = static_cast<u64>(std::chrono::steady_clock::now().time_since_epoch().count()) ^ 0x9e3779b97f4a7c15ull;
    // Xorshift maps zero to zero, so a zero state would give the same word for ever.
    if (m_x == 0) m_x = 1;
}

// Draws a new word when the held one runs out, then repeats it for 3 to 10 frames. Two bits choose
// 0x80, 0x40 or neither at odds of 1, 1 and 2 in 4; other bits of the same draw decide the rest.
u16 room2_test_hooks::random_word() {
    if (m_held_frames <= 0) {
        u64 x = m_x;
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        m_x = x;
        u8 b = (x & 3) == 0 ? 0x80 : (x & 3) == 1 ? 0x40 : 0;
        if ((x & 0x1C) == 0) b |= 0x20;
        else if ((x & 0x1C) == 4) b |= 0x10;
        if (x & 0x20) b |= 1;
        if ((x & 0xC0) == 0) b |= 2;
        if ((x & 0x700) == 0) b |= 4;
        // The byte goes in inverted, as the ports show a pressed input as 0. Bits 0x300 are
        // cleared so that random play doesn't press Start or coin.
        m_held = static_cast<u16>(qk1net::input_from_ports(0xFF, static_cast<u8>(~b), 0) & ~0x300u);
        m_held_frames = static_cast<int>((x >> 12) & 7) + 3;
    }
    --m_held_frames;
    return m_held;
}

u16 room2_test_hooks::bot_word(u16 word, Online& online, u64 ms) {
    if (!m_read) read_switches();
    const Online::Room2* m = online.room2->member.get();
    const bool away = m_away_after >= 0 && ms >= static_cast<u64>(m_away_after);
    if (away) word = 0;
    if (m_fight && !away && m && m->seated_session && online.phase != 4) {
        const int r = online.start_presses();
        if (r == 3 && m_three_since < 0) m_three_since = static_cast<s64>(ms);
        if (r != 3) m_three_since = -1;
        word = 0;
        if (r == 1 || (r == 3 && ms - static_cast<u64>(m_three_since) >= m_rematch_after)) {
            ++m_start_count;
            // Start is held for a few counts of each 40 and then let go, so it comes as separate
            // presses: counts 1 to 5, then 40 to 45.
            if (m_start_count % 40 < 6) word = 0x100;
        }
        if (m_win && r != 1 && !(m_winner_idle && r == 4)) word |= random_word();
    }
    if (m_spam && m) {
        ++m_spam_count;
        if (!away && m_spam_count % 10 < 3) word |= 0x100;
    }
    return word;
}

std::string room2_test_hooks::select_shot(const Online& online, u64 ms) {
    if (!m_shot_read) {
        m_shot_read = true;
        if (const char* v = std::getenv("QK1_ROOM2_SELECT_SHOT")) {
            const int s = std::atoi(v);
            // "3" waits 3000 ms; a value below 2, or one that isn't a number, waits 4000.
            m_shot_after = static_cast<u64>(s < 2 ? 4 : s) * 1000;
        }
    }
    if (m_shot_after == 0) return {};
    const s32 selects = online.room2->table.pick_count;
    // A changed count starts the wait anew and replaces a shot still pending. Clearing the due
    // time below gives each name out once.
    if (selects != m_selects) {
        m_selects = selects;
        m_shot_due = static_cast<s64>(ms + m_shot_after);
        m_shot_name = "select_end_" + std::to_string(selects);
    }
    if (m_shot_due < 0 || static_cast<s64>(ms) < m_shot_due) return {};
    m_shot_due = -1;
    return m_shot_name;
}
