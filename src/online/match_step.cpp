// One frame of online play: a step of the match session, and the game's round
// counts followed live from the board and confirmed from the frames both
// sides' inputs settled.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/board/kestrel.h"
#include "netgame/probes.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "online/shared_texts.h"
#include "online/room2.h"

namespace {

/// QK1_TEST_HASH_LOG, read once: the desync check's hashes go to the log, and
/// those of the states snapshots are taken of.
bool hash_log_on() {
    // The static is set on the first call, so a later change to the environment goes unseen. An
    // unset or empty variable means off.
    static const bool on = [] {
        const char* v = std::getenv("QK1_TEST_HASH_LOG");
        return v != nullptr && v[0] != 0;
    }();
    return on;
}

}  // namespace

bool Online::step(u16 input) {
    // True just on the step where bit 0x100 goes down: 0x000 then 0x100 gives true, and holding it
    // gives false on the next step. prev_input must therefore be stored after this test.
    start_press = (input & 0x100) != 0 && (prev_input & 0x100) == 0;
    prev_input = input;
    if (phase == 4) {
        // Called to the table while watching it: the watcher's Start answers.
        if (start_press && room2_ready_left() >= 0) room2_press_start();
        return watch_step();
    }
    if (session) {
        // -1 stands for a memory too small to hold the byte. Comparing with select_byte logs the
        // value 7 once when it appears, not at every step it stays.
        const s32 select = board->ram_b.size() > 0x1138 ? board->ram_b[0x1138] : -1;
        if (select != select_byte) {
            select_byte = select;
            if (select == 7) {
                // Formatted in place: a step allocates nothing.
                char line[48];
                std::snprintf(line, sizeof line, "the select's byte 7 at frame %u", static_cast<unsigned>(session->frame));
                online_log(line);
            }
        }
    }
    // The Start edge above was taken from the input as it came, before the room may change it
    // here.
    if (session && phase == 3) input = room2_table_input(input);
    // The rounds to win follow the board's assignment until both sides were seen in the game; from
    // then on the value is held.
    if (!seen_both) rounds_to_win = board->assignment(kestrel::game_assignment::rounds_vs);
    if (!session) return false;
    snapper.collect(*session);
    if (phase != 3 || !session) return false;
    if (!session->step(input)) return false;

    live_rounds.poll(*board);
    if (feed.active && !feed.dead) {
        feed.take_inputs(*session);
        // Noted before the snapper steps, so that the change into taking can be told from a
        // snapshot already under way and its state is hashed once.
        const bool taking = snapper.state == qknet::watch::Snapper::taking;
        snapper.step(*session, adapter, feed.start.match, now_ms);
        if (hash_log_on() && !taking && snapper.state == qknet::watch::Snapper::taking) {
            // The state a snapshot is taken of, hashed here apart from its job, for the tests to compare.
            u32 f = 0;
            if (const std::vector<unsigned char>* state = session->snapshot_state(f))
                std::fprintf(stderr, "online: (test) state hash of frame %u: %016llx\n", f,
                             static_cast<unsigned long long>(qknet::watch::state_hash(*state, adapter.unhashed_prefix())));
        }
        const u32 counts[4] = {live_rounds.matches_won[0], live_rounds.matches_won[1], live_rounds.rounds_won[0],
                               live_rounds.rounds_won[1]};
        // The tally holds bytes, so a larger count stops at 255; a plain cast would turn 300 into
        // 44.
        for (int i = 0; i < 4; ++i) feed.tally[i] = static_cast<u8>(std::min<u32>(counts[i], 255));
        feed.flags = 0;
    }
    // Set once and kept. Each reported frame is sampled into slot f % ring_size, and a frame
    // reported again replaces its earlier sample. The stored frame number lets confirm_frames tell
    // whose sample the slot holds.
    if (!adapter.frame_done) {
        adapter.frame_done = [this](u32 f) {
            qk1net::probe p;
            qk1net::select_state(*board, p);
            RingEntry& e = select_ring[f % ring_size];
            e.frame = static_cast<s32>(f);
            e.word = p.word;
            e.bits = p.bits;
        };
    }
    confirm_frames(session->confirmed());
    if (confirmed_rounds.stable_bits == 3) both_confirmed = 1;
    if (live_rounds.stable_bits == 3) seen_both = 1;
    room2_game_lines();
    // Keeps what was left when the stable bits fall from 3, for example 1 after 3 to 1. The
    // previous value is updated only after this test.
    if (bits_stable_prev == 3 && live_rounds.stable_bits != 3) bits_after_game = live_rounds.stable_bits;
    bits_stable_prev = live_rounds.stable_bits;
    const u8 bits = live_rounds.last_bits;
    // A bit set before and clear now marks that side as gone. From 3 to 1, side 1 gets the index
    // of the newest local input.
    for (int i = 0; i < 2; ++i)
        if ((bits_prev >> i & 1) && !(bits >> i & 1))
            left_game_frame[i] = static_cast<s64>(session->local_inputs.size()) - 1;
    bits_prev = bits;
    if (hash_log_on()) log_test_hashes();
    return true;
}

// Takes each frame once and in order, up to but not including upto: from 10 with upto 13 it takes
// 10, 11 and 12. Only settled frames drive the result kept here, unlike the live counts.
void Online::confirm_frames(u32 upto) {
    for (; next_confirmed < upto; ++next_confirmed) {
        const u32 f = next_confirmed;
        const RingEntry& e = select_ring[f % ring_size];
        // An entry a later frame overwrote is passed over.
        if (e.frame != static_cast<s32>(f)) continue;
        confirmed_rounds.feed(qk1net::probe{e.word, e.bits});
        const int n = rounds_to_win;
        // The probe has already been fed to confirmed_rounds; only the result is left alone while
        // the rounds to win lie outside 1 to 5.
        if (n < 1 || n > 5) continue;
        // The low byte is the first side's count and the high byte the second's: 0x0102 reads as 2
        // and 1.
        const int r1 = e.word & 0xFF, r2 = e.word >> 8;
        if (!game_running) {
            // A game starts at 0-0 with both bits set. Starting puts match_result back to -1, so
            // an earlier result lasts until then.
            if (r1 == 0 && r2 == 0 && (e.bits & 3) == 3) {
                match_result = -1;
                game_running = 1;
                draw_seen = 0;
            }
        } else if (r1 >= n || r2 >= n) {
            // Level scores at the target decide nothing yet. With n = 2, 2-2 sets draw_seen; a
            // following 3-2 is a win for side 1, while a return to 0-0 is a draw, result 0.
            if (r1 == r2) {
                draw_seen = 1;
            } else {
                match_result = r1 > r2 ? 1 : 2;
                game_running = 0;
                draw_seen = 0;
            }
        } else if (draw_seen && r1 == 0 && r2 == 0) {
            match_result = 0;
            game_running = 0;
            draw_seen = 0;
        }
    }
}

void Online::log_test_hashes() {
    // hash_logged_through is one past the last frame printed, so each call continues where the
    // previous one ended and repeats no line.
    for (auto it = session->own_hashes.lower_bound(hash_logged_through); it != session->own_hashes.end(); ++it) {
        std::fprintf(stderr, "online: (test) state hash of frame %u: %016llx\n", it->first,
                     static_cast<unsigned long long>(it->second));
        hash_logged_through = it->first + 1;
    }
}

bool Online::watch_step() {
    if (!watch_player) return false;
    qknet::watch::Player& p = *watch_player;
    p.now = now_ms;
    if (hash_log_on() && !p.hash_hook)
        p.hash_hook = [](u32 f, u64 hash) {
            std::fprintf(stderr, "online: (test) state hash of frame %u: %016llx\n", f,
                         static_cast<unsigned long long>(hash));
        };
    // The larger budget applies while filling or catching up, the smaller one once playback has
    // caught up.
    const double budget = watch_caught_up && p.state != qknet::watch::Player::filling ? 10 : 40;
    // Zero means the catch-up has not been timed yet. Time and frame are noted before frames_due
    // runs, so its first frames count too.
    if (!watch_caught_up && catchup_ms == 0) {
        catchup_ms = now_ms;
        catchup_frame = p.next;
    }
    bool shown = false;
    if (p.frames_due(&shown, budget) > 0) live_rounds.poll(*board);
    if (!shown) return false;
    if (watch_caught_up) return true;
    // Set before the report, so the log line and the notice come once, with the first frame shown.
    watch_caught_up = 1;
    if (catchup_ms != 0) {
        // At least 1 ms, which keeps the division below from dividing by zero. 1200 frames in 4000
        // ms read as 4.0 s and 300 a second.
        const double ms = std::max(now_ms - catchup_ms, 1.0);
        const u32 frames = p.next - catchup_frame;
        char line[160];
        std::snprintf(line, sizeof line, "watching: caught up %u frames in %.1f s (%.0f a second), %d passes held for the sound",
                      frames, ms / 1000.0, frames * 1000.0 / ms, 0);
        online_log(line);
        catchup_ms = 0;
    }
    notices.push_back({4, tr::line(tr::WATCHING_P1_VS_P2, {{"p1", tr::line::from_text(side_name(*this, 0))},
                                                           {"p2", tr::line::from_text(side_name(*this, 1))}})});
    return true;
}
