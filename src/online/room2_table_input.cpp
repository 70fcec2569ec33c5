// A seated member's own input word at the room's table, reworked before the
// session step: a loser's Start held back while the line moves on, a Start
// press delayed until the room's state is fresh, Start pressed for a player
// who has not joined, and at the character select the pick recorded and a
// winner's cursor driven back to the fighter it won with. Only the local
// word changes, so both sides still see the same frames.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/board/kestrel.h"
#include "net/session.h"
#include "online/lobby_texts.h"
#include "online/room2.h"

namespace {

// The Start button's bit in the input word; the low three bits are the buttons that can pick a
// fighter.
constexpr u16 start_bit = 0x100;

/// QK1_TEST_SEL_LOG, read once.
bool select_log_on() {
    // Being set to something non-empty is enough: "0" switches the log on too.
    static const bool on = [] {
        const char* v = std::getenv("QK1_TEST_SEL_LOG");
        return v != nullptr && v[0] != 0;
    }();
    return on;
}

/// QK1_ROOM2_PICK, read once.
const std::vector<Room2Pick>& test_picks() {
    static const std::vector<Room2Pick> picks = room2_pick_list(std::getenv("QK1_ROOM2_PICK"));
    return picks;
}

}  // namespace

// Reads "row,column" or "row,column,buttons" entries separated by ';'. Missing buttons become 0,
// entries with fewer than two numbers are skipped, and the fighter is left at -1. "0,3,2;0,5"
// gives row 0 column 3 with buttons 2, then row 0 column 5 with 0.
std::vector<Room2Pick> room2_pick_list(const char* text) {
    std::vector<Room2Pick> out;
    if (text == nullptr) return out;
    const std::string all = text;
    std::size_t from = 0;
    // When no ';' is left, the end is clamped to the length and from becomes one more than that,
    // which ends the loop. An empty tail after a last ';' yields no numbers and is skipped.
    while (from <= all.size()) {
        const std::size_t end = std::min(all.find(';', from), all.size());
        const std::string entry = all.substr(from, end - from);
        int row = 0, column = 0, buttons = 0;
        if (std::sscanf(entry.c_str(), "%d,%d,%d", &row, &column, &buttons) >= 2)
            out.push_back({row, column, static_cast<u16>(buttons), -1});
        from = end + 1;
    }
    return out;
}

// The input for frame k of a repeating cycle. Off the target, a direction is pressed for frames 0
// and 1 and then released, so the cursor gets separate short presses instead of one long one. On
// the target, the buttons are pressed in frames 3 and 4, with 0x01 if none were recorded. Without
// a readable cursor nothing is pressed.
u16 room2_driven_word(const Room2Pick& target, bool valid, s32 row, s32 column, u64 k) {
    if (!valid) return 0;
    if (row == target.row && column == target.column) {
        if (k == 3 || k == 4) return target.buttons != 0 ? target.buttons : 0x01;
        return k < 8 ? static_cast<u16>(target.buttons & ~0x07) : 0;
    }
    if (k > 1) return 0;
    // The row is brought into line first, then the column: with the target at column 5 and the
    // cursor at 3 in the same row, the word is 0x40.
    if (row == target.row) return target.column > column ? 0x40 : 0x80;
    return target.row > row ? 0x10 : 0x20;
}

// Takes this player's word for the coming frame and returns the one to play. The Start rules come
// first, then the character select, which may replace the word entirely.
u16 Online::room2_table_input(u16 input) {
    Room2TableInput& t = room2->table;
    Room2* m = room2->member.get();
    const bool seated = m && m->seated_session && phase == 3 && session;
    // Delayed presses and the loss belong to one running pair, so they are dropped whenever the
    // member isn't seated or the two haven't both been seen in the game.
    if (!seated || !seen_both) {
        t.start_held = 0;
        t.start_inject = 0;
        t.lost_game = false;
    }
    if (!seated) return input;

    // Index of this player's block in the board's memory, where the two blocks lie 0x80 apart. The
    // reads below check the size first and fall back to -1 or 0.
    const int own = side == 1 ? 0 : 1;
    const u8 mine = side == 1 ? 1 : 2;
    const std::string letter = side == 1 ? "a" : "b";
    const std::vector<u8>& ram_a = board->ram_a;
    const s32 select = board->ram_b.size() > 0x1138 ? board->ram_b[0x1138] : -1;
    // The number of local inputs so far serves as the frame count for all timing below.
    const u64 n = session->local_inputs.size();
    const u8 state = ram_a.size() > 0x7483u + 0x80u * own ? ram_a[0x7483 + 0x80 * own] : 0;
    const u8 stable = live_rounds.stable_bits;

    if (seen_both) {
        // The loss is remembered until both players are in the game again at 0-0. With two rounds
        // to win, 1-2 against this player sets it; with a target outside 1 to 5, being behind is
        // enough.
        const u8 a = live_rounds.last_stable[own], b = live_rounds.last_stable[1 - own];
        if (a == 0 && b == 0 && live_rounds.last_bits == 3) t.lost_game = false;
        else if (b > a && (b >= rounds_to_win || rounds_to_win < 1 || rounds_to_win > 5)) t.lost_game = true;
    }
    // Takes Start out of the word and also drops a waiting or replayed press, which would
    // otherwise come through on later frames. Logged once a match.
    const auto hold_back = [&] {
        if ((input & start_bit) && t.held_back_logged != m->match_n) {
            t.held_back_logged = m->match_n;
            room2_log("Rooms 2: Start for a rematch held back: " + clean_name(m->next_name()) +
                      " is next in the room's line");
        }
        input &= static_cast<u16>(~start_bit);
        t.start_held = 0;
        t.start_inject = 0;
    };
    const bool out_and_live = stable != 3 && !(stable & mine) && room2_table_live();

    if (seen_both && t.lost_game) {
        const std::string& tp = m->table_phase;
        const bool any_ready = std::any_of(m->line.begin(), m->line.end(), [](const Room2Entry& e) { return e.ready; });
        const bool taken = (tp == "PLAYING" || tp == "DECIDED" || tp == "READY" || tp == "CONNECTING") &&
                           (any_ready || room2_table_live() || tp == "READY" || m->place > 0 || tp == "CONNECTING");
        // At the character select (7) this reason to hold Start doesn't apply.
        const bool to_hold = taken && select != 7;
        bool test = true;
        // Start goes in on this frame and on the next two, so a delayed press lasts three frames.
        const auto replay = [&] {
            input |= start_bit;
            t.start_held = 0;
            t.start_inject = 2;
        };
        // At the select a replay already under way is finished, but a press still waiting is
        // dropped.
        if (select == 7) {
            if (t.start_inject > 0) {
                input |= start_bit;
                --t.start_inject;
            } else {
                t.start_held = 0;
                test = (input & start_bit) != 0;
            }
        } else if (t.start_inject > 0) {
            input |= start_bit;
            --t.start_inject;
        } else if (input & start_bit) {
            // Whether the line moves on can't be judged from a state older than 2000 ms, so Start
            // is withheld and counted in frames. The first press sets the count to 2, and past 300
            // the wait is given up.
            if (room2_stale(2000.0)) {
                // Old news: the press waits for a fresh state.
                input &= static_cast<u16>(~start_bit);
                t.start_held = std::max(t.start_held, 1) + 1;
                if (t.start_held > 300) t.start_held = 0;
                return input;
            }
            // The state is fresh again, so the delayed press is replayed and then judged below
            // like any other.
            if (t.start_held > 0) replay();
        } else if (t.start_held > 0) {
            // The player has let go of Start, but the earlier press still waits under the same
            // limit.
            if (room2_stale(2000.0)) {
                if (++t.start_held > 300) t.start_held = 0;
                return input;
            }
            replay();
        } else {
            test = false;
        }
        if (test && (out_and_live || to_hold)) hold_back();
    } else if (seen_both) {
        // No loss stands, so a replay already begun is finished and a waiting press is forgotten.
        if (t.start_inject > 0) {
            input |= start_bit;
            --t.start_inject;
        }
        if (t.start_held > 0) t.start_held = 0;
        if ((input & start_bit) && out_and_live) hold_back();
    } else if (!(state & 0x08) && !(live_rounds.last_bits & mine) && n % 160 < 6) {
        // Until this player shows up in the game, Start is pressed for 6 frames out of 160 (frames
        // 0 to 5, 160 to 165 and so on), with a release between the presses.
        input |= start_bit;
    }

    // The character select.
    const std::vector<Room2Pick>& picks = test_picks();
    // Before the first select, only Start gets through if the pick will be driven, so the player's
    // own buttons can't interfere.
    if (t.pick_state == 0 && !seen_both) {
        if (!picks.empty()) input &= start_bit;
        if (m->holder_at_seating == letter && t.keep_pick.column >= 0) input &= start_bit;
    }
    // Rules that aren't known yet count as not allowing a change of fighter.
    const bool keep_rules = !m->rules_known || !m->rules.change;
    // Entering the select, from a new seat or after an earlier one, starts a fresh record. A
    // winner's later selects aren't recorded, so its last pick remains the one it won with.
    if (select == 7 && (t.pick_state == 0 || t.pick_state == 2)) {
        t.pick_state = 1;
        t.pick_start = n;
        t.own_pick = {};
        t.record_pick = !seen_both ? true : !t.won_last;
        t.keeping = false;
        if (keep_rules && t.won_last && m->holder == letter) {
            if (t.keep_pick.column < 0 && t.last_pick.column >= 0) {
                t.keep_pick = t.last_pick;
                room2_log("Rooms 2: the holder's pick not kept as a win's: their last pick kept instead");
            }
            if (t.keep_pick.column >= 0) {
                t.keeping = true;
                const Room2Pick& k = t.keep_pick;
                room2_log("Rooms 2: the winner keeps their fighter: the cursor to row " + std::to_string(k.row) +
                          ", column " + std::to_string(k.column) + ", picked with " + std::to_string(k.buttons) +
                          ", fighter " + std::to_string(k.fighter));
            }
        }
    }
    const std::size_t fighter_at = 0x749cu + 0x80u * own;
    if (t.pick_state == 1 && select == 7) {
        // The cursor can be trusted only once the player is in and the byte is at most 8. That
        // byte serves as the column, and the row is taken as 0.
        const bool valid = (state & 0x08) && ram_a.size() > fighter_at && ram_a[fighter_at] <= 8;
        const s32 row = 0, column = valid ? ram_a[fighter_at] : -1;
        // A kept fighter goes before the test list; the list is stepped through one pick a select
        // and starts over at its end.
        const Room2Pick* target = t.keeping ? &t.keep_pick : !picks.empty() ? &picks[t.pick_count % picks.size()] : nullptr;
        const u64 since = n - t.pick_start;
        if (target) {
            // A longer input delay stretches the cycle, giving a press time to show before the
            // next one is chosen: a delay of 2 keeps the minimum of 16 frames, and 6 gives 20.
            const u64 period = static_cast<u64>(std::max(16, 2 * session->tuning.input_delay + 8));
            input = room2_driven_word(*target, valid, row, column, since % period);
        }
        if (t.record_pick && valid) {
            t.own_pick.row = row;
            t.own_pick.column = column;
            // Recorded when a button goes down, not while it is held, by comparing with the word
            // returned the frame before. The column directions are masked off, so 0x41 is stored
            // as 0x01 and a later replay doesn't move the cursor.
            if ((input & 0x07) & ~(t.driven_input & 0x07)) t.own_pick.buttons = static_cast<u16>(input & ~0xC0);
        }
        t.driven_input = input;
        if (select_log_on()) {
            static std::string last;
            const std::string text = std::to_string(valid ? 1 : 0) + " " + std::to_string(row) + " " +
                                     std::to_string(column) + " " + std::to_string(input);
            if (text != last) {
                last = text;
                online_log("(test) select: on row col input " + text + " k" + std::to_string(since) + " (frame " +
                           std::to_string(n) + ")" + (t.keeping ? " (keeping)" : ""));
            }
        }
    } else if (t.pick_state == 1 && select != 7) {
        t.pick_state = 2;
        ++t.pick_count;
        // Read after the select has closed, when the choice is final; the comparison below only
        // goes to the log.
        const s32 fighter = ram_a.size() > fighter_at ? ram_a[fighter_at] : -1;
        if (t.keeping) {
            if (fighter == t.keep_pick.fighter)
                room2_log("Rooms 2: the winner's fighter kept: " + std::to_string(fighter));
            else
                room2_log("Rooms 2: the winner's fighter NOT kept: " + std::to_string(fighter) + ", not " +
                          std::to_string(t.keep_pick.fighter));
        }
        // A select in which no cursor was read leaves the earlier last_pick in place.
        // room2_decided() copies last_pick to keep_pick on a win.
        if (t.record_pick && t.own_pick.column >= 0) {
            t.own_pick.fighter = fighter;
            t.last_pick = t.own_pick;
            room2_log("Rooms 2: this player's pick at the select: row " + std::to_string(t.own_pick.row) + ", column " +
                      std::to_string(t.own_pick.column) + ", with " + std::to_string(t.own_pick.buttons) +
                      ", fighter " + std::to_string(fighter));
        }
        t.record_pick = t.keeping = false;
    }
    return input;
}

void Online::room2_game_lines() {
    const Room2* m = room2->member.get();
    if (!m || !m->seated_session || !session) return;
    const u16 word = live_rounds.last_word;
    const u8 bits = live_rounds.last_bits;
    // Rounds and players are packed into one number so that a single comparison finds a change:
    // word 0x0102 with bits 3 gives 0x010203, logged as both in, rounds 2-1.
    const u32 packed = static_cast<u32>(word) << 8 | bits;
    if (packed != logged_game) {
        logged_game = packed;
        static const char* const who[] = {"no one", "player 1 only", "player 2 only", "both"};
        online_log("the game: in it " + std::string(who[bits & 3]) + ", rounds " + std::to_string(word & 0xFF) + "-" +
                   std::to_string(word >> 8) + " (frame " + std::to_string(session->local_inputs.size()) +
                   ", this player " + (side == 1 ? "1" : "2") + ", rounds to win " + std::to_string(rounds_to_win) +
                   ")");
    }
    const s32 select = board->ram_b.size() > 0x1138 ? board->ram_b[0x1138] : -1;
    if (!seen_both && (bits == 1 || bits == 2) && select != 7) {
        // Comparing with exactly 300 logs this once for each unbroken stretch; the count starts
        // over as soon as the condition fails.
        if (++alone_frames == 300)
            room2_log("Rooms 2: (check) one player alone in the game for 5 s at the seat's start: the board running them "
                      "against the computer");
    } else {
        alone_frames = 0;
    }
}
