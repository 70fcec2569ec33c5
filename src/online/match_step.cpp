// One frame of online play: a step of the match session, and the game's round
// counts followed live from the board and confirmed from the frames both
// sides' inputs settled.

#include <cstdio>
#include <cstdlib>

#include "core/board/kestrel.h"
#include "netgame/probes.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "online/room2.h"

namespace {

/// QK1_TEST_HASH_LOG, read once: the desync check's hashes go to the log.
bool hash_log_on() {
    static const bool on = [] {
        const char* v = std::getenv("QK1_TEST_HASH_LOG");
        return v != nullptr && v[0] != 0;
    }();
    return on;
}

}  // namespace

bool Online::step(u16 input) {
    start_press = (input & 0x100) != 0 && (prev_input & 0x100) == 0;
    prev_input = input;
    if (phase == 4) {
        // TODO: spectating: the watcher's playback and its catch-up.
        return false;
    }
    if (session) {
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
    if (session && phase == 3) input = room2_table_input(input);
    if (!seen_both) rounds_to_win = board->assignment(kestrel::game_assignment::rounds_vs);
    if (!session) return false;
    // TODO: spectating: the snapshot taker collects here.
    if (phase != 3 || !session) return false;
    if (!session->step(input)) return false;

    live_rounds.poll(*board);
    // TODO: spectating: the watch feed takes the inputs, the snapshot taker steps, the feed's counts.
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
    if (bits_stable_prev == 3 && live_rounds.stable_bits != 3) bits_after_game = live_rounds.stable_bits;
    bits_stable_prev = live_rounds.stable_bits;
    const u8 bits = live_rounds.last_bits;
    for (int i = 0; i < 2; ++i)
        if ((bits_prev >> i & 1) && !(bits >> i & 1))
            left_game_frame[i] = static_cast<s64>(session->local_inputs.size()) - 1;
    bits_prev = bits;
    if (hash_log_on()) log_test_hashes();
    return true;
}

void Online::confirm_frames(u32 upto) {
    for (; next_confirmed < upto; ++next_confirmed) {
        const u32 f = next_confirmed;
        const RingEntry& e = select_ring[f % ring_size];
        // An entry a later frame overwrote is passed over.
        if (e.frame != static_cast<s32>(f)) continue;
        confirmed_rounds.feed(qk1net::probe{e.word, e.bits});
        const int n = rounds_to_win;
        if (n < 1 || n > 5) continue;
        const int r1 = e.word & 0xFF, r2 = e.word >> 8;
        if (!game_running) {
            if (r1 == 0 && r2 == 0 && (e.bits & 3) == 3) {
                match_result = -1;
                game_running = 1;
                draw_seen = 0;
            }
        } else if (r1 >= n || r2 >= n) {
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
    for (auto it = session->own_hashes.lower_bound(hash_logged_through); it != session->own_hashes.end(); ++it) {
        std::fprintf(stderr, "online: (test) state hash of frame %u: %016llx\n", it->first,
                     static_cast<unsigned long long>(it->second));
        hash_logged_through = it->first + 1;
    }
}
