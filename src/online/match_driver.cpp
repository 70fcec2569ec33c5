// The per-frame driver: the one place where the online activity moves on in
// time. It runs the room poll and the match session, turns the session's
// events into the connection, a ping check or the end of a match, and while a
// match runs writes the statistics, gives the session its rollback budget and
// picks the automatic input delay.

#include <algorithm>
#include <cstdio>
#include <string>

#include "online/shared_texts.h"
#include "tr/lookup.h"
#include "net/room_link.h"
#include "net/udp_link.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "online/room2.h"

namespace {

tr::line plain(const std::string& text) { return tr::line::from_text(text); }

tr::line named(tr::text message, const std::string& name) { return tr::line(message, {{"name", plain(name)}}); }

}  // namespace

// Each step may end the frame early, since it can drop or replace what the next one would use. The
// rooms and lobby are polled before the session, its events are taken after its own poll, and
// statistics and delay tuning are reached only in phase 3.
void Online::poll(double now) {
    now_ms = now;
    if (room2->member) room2_poll();
    if (phase == 4) {
        watch_poll();
        return;
    }
    if (peek_fetch) {
        peek_answer();
        return;
    }
    // With a seated session only room2_poll serves the room. The null test comes after these
    // polls, so a session they begin or drop counts in this same frame.
    if (via_lobby && !(room2->member && room2->member->seated_session)) room_poll();
    if (!session) return;
    feed_poll();
    session->poll(now);
    tell_refusals();
    hold();
    // A handler may drop the session or make another one (a host listening
    // again, a reopen, a new search): the serial tells, never the pointer.
    qknet::Session::Event event;
    while (session) {
        const u64 serial = session_serial;
        if (!session->poll_event(event)) break;
        if (event.kind == 0) {
            session_event(event);
            if (session_serial != serial) return;
        } else if (event.kind == 1) {
            // The on-screen panel shows it; the log keeps it for whoever reads it after the match.
            interrupted_ms = now_ms;
            online_log("connection interrupted");
        } else if (event.kind == 2) {
            char line[64];
            std::snprintf(line, sizeof line, "connection back after %.1f s", (now_ms - interrupted_ms) / 1000.0);
            online_log(line);
        } else if (event.kind == 3) {
            // Both values are copied first because session_ended may destroy the session they live
            // in. event.text outlives it, as the event is a local of this method.
            const s32 reason = session->end_reason;
            const u8 goodbye = session->peer_goodbye_reason;
            session_ended(reason, goodbye, event.text);
            return;
        }
    }
    // False means the ping is still being measured or the search has started again. True means
    // connected() has just set phase 3, so this frame goes on to the statistics.
    if (ping_check && !ping_check_step()) return;
    if (!session || phase != 3) return;
    statistics();
    pace_delay();
}

// With a ping limit, a random match's connection is provisional: the text is kept for connected(),
// which ping_check_step calls once the ping passes. The phase isn't set until then, so statistics
// and delay tuning wait too. A max_ping of 0 or less turns the check off.
void Online::session_event(const qknet::Session::Event& event) {
    if (via_lobby && random_match && settings.max_ping > 0) {
        ping_check = 1;
        ping_check_ms = now_ms;
        ping_check_text = event.text;
        online_log(std::string("connected ") + (room_link && room_link->via_relay() ? "through a relay" : "directly") +
                   ": the ping measured first (at most " + std::to_string(settings.max_ping) + " ms)");
        return;
    }
    connected(event.text);
}

void Online::tell_refusals() {
    // Refusals are counted per session. The far past in told_ms lets a new session's first refusal
    // be told at once.
    if (refusals.serial != session_serial) refusals = {session_serial, 0, -1e18};
    const u64 refused = session->strangers_refused;
    // However many knock, the player hears of them at most every 10 s, with the count.
    if (refused == refusals.told || now_ms - refusals.told_ms < 10000) return;
    // n is what has piled up since the last notice: with 2 told and 5 refused by now, a single
    // line gives the latest reason and "(3 players refused)".
    const u64 n = refused - refusals.told;
    refusals.told = refused;
    refusals.told_ms = now_ms;
    std::string why = session->last_refusal;
    if (n > 1) why += " (" + std::to_string(n) + " players refused)";
    online_log("a player couldn't join: " + why);
    const tr::line line(tr::PLAYER_COULDNT_JOIN, {{"why", plain(why)}});
    notices.push_back({2, line});
    status2 = line;
}

bool Online::ping_check_step() {
    if (!session || session->state != 1) return false;
    // The decision falls at 30 samples or after 10 s, whichever comes first, so a connection that
    // yields few samples still gets an answer.
    if (session->ping_samples <= 29 && now_ms - ping_check_ms < 10000) return false;
    ping_check = 0;
    const double ping = session->ping_ms;
    // Rounded for display only: 84.6 reads as 85, while the test below compares the unrounded
    // ping. The clamp bounds the value before it is cast to an integer.
    const long long shown = static_cast<long long>(std::clamp(ping + 0.5, 0.0, 1e9));
    const std::string name = opponent_name(*this);
    if (ping > settings.max_ping) {
        online_log("the ping to " + name + " " + std::to_string(shown) + " ms, over the " +
                   std::to_string(settings.max_ping) + " ms allowed (Online settings): searching again");
        // The 1 given here is the goodbye that session_ended tests for on the other side, which
        // then searches again instead of reporting an opponent who left.
        session->leave(1);
        if (!code.empty()) avoid.push_back({code, now_ms});
        search_again(tr::line(tr::TOO_FAR_FOR_YOU, {{"name", plain(name)},
                                                     {"ms", plain(std::to_string(shown))},
                                                     {"limit", plain(std::to_string(settings.max_ping))}}));
        return false;
    }
    online_log("the ping to " + name + " " + std::to_string(shown) + " ms: within the " +
               std::to_string(settings.max_ping) + " ms allowed");
    connected(ping_check_text);
    return true;
}

// Sorts the end by how far the session got: a seated match goes to the rooms code, a ping goodbye
// to a new search, phase 3 to a match result, and what comes after that block is a connection that
// never became a match. Outside the seated branch, reason 1 raises no failure notice here.
void Online::session_ended(s32 reason, u8 goodbye, const std::string& text) {
    if (room2->member && room2->member->seated_session) {
        ping_check = 0;
        room2_session_ended(reason, goodbye, text);
        return;
    }
    ping_check = 0;
    const std::string name = opponent_name(*this);
    const bool quick = via_lobby && random_match && room_link;
    const bool hosts = side == 1;
    // Tested ahead of phase 3 because a player with no limit of their own is already connected
    // while the other side still measures. They must go back to searching, not be shown an ended
    // match.
    if (quick && reason == 2 && goodbye == 1) {
        online_log(name + " left: the ping over their limit; searching again");
        if (!code.empty()) avoid.push_back({code, now_ms});
        search_again(named(tr::TOO_FAR_FOR_THEM, name));
        return;
    }
    if (phase == 3) {
        if (reason != 1) {
            tr::line line;
            bool lost = false;
            if (reason == 2) {
                if (via_lobby && !hosts && goodbye == 2) {
                    online_log(name + "'s room has someone in its line: this player made way for them");
                    line = named(tr::MADE_WAY_GUEST, name);
                } else {
                    line = named(tr::OPPONENT_LEFT, name);
                }
            } else if (reason == 3) {
                line = named(tr::OPPONENT_STOPPED, name);
                lost = true;
            } else if (reason == 4) {
                line = tr::line(tr::MATCH_OUT_OF_STEP);
            } else {
                line = plain(text);
            }
            match_ended(line, lost);
            notices.push_back({1, last_match.end_text});
        }
        // Only a host's persistent room that isn't a random match opens again, and not after
        // reason 4, the match out of step.
        if (via_lobby && hosts && persist && !random_match && !room_key.empty() && reason != 4) {
            // The room stays: with the key cleared the teardown's close posts nothing.
            last_code = code;
            last_key = room_key;
            room_key.clear();
            const std::string again = code;
            teardown();
            // The result is kept across host_code and put back whether or not the room opens, so
            // that opening it again can't replace the result of the match just played.
            const LastMatch kept = last_match;
            online_log("the room stays: open again for the next in line");
            tr::line why;
            if (!host_code(settings, why, again)) online_log("the room couldn't open again: " + tr::render_english(why));
            last_match = kept;
            return;
        }
        teardown();
        return;
    }
    // No match had started from here on. For a random match the host listens again, while the
    // guest's attempt goes through didnt_connect and its count of failures.
    if (quick && reason == 2) {
        if (hosts) host_again(plain(text));
        else didnt_connect(reason, text);
        return;
    }
    if (hosts) {
        // These three reasons cost the host one caller, not the hosting: a lobby room goes to
        // host_again, and a match by address binds its port anew. The text belongs to poll's
        // event, so it is still valid once the old session is gone.
        if (reason == 2 || reason == 5 || reason == 6) {
            if (via_lobby) {
                host_again(plain(text));
                return;
            }
            const tr::line why(tr::PLAYER_COULDNT_JOIN, {{"why", plain(text)}});
            notices.push_back({2, why});
            status2 = why;
            // On failure udp_host_start has written the bind error into status, which becomes the
            // notice before everything is let go and the phase returns to 0.
            if (!udp_host_start(status)) {
                notices.push_back({1, status});
                drop_session();
                release_test_links();
                udp_link.reset();
                set_phase(0, 0);
            }
            return;
        }
        if (room_link) {
            didnt_connect(reason, text);
            return;
        }
        if (reason != 1) failure_notice(text);
        teardown();
        return;
    }
    if (room_link) {
        didnt_connect(reason, text);
        return;
    }
    if (reason == 1) teardown();
    else guest_failure(reason, text);
}

void Online::didnt_connect(s32 reason, const std::string& text) {
    // Logged first, while room_link still exists: the teardown below resets it.
    online_log("didn't connect: " + room_link->gather_text(masked_address));
    if (side == 1) {
        if (reason != 1) failure_notice(text);
        teardown();
        return;
    }
    if (reason == 1) {
        teardown();
        return;
    }
    // The count moves only for a guest in a random match, as the tests before it short-circuit.
    // Failures 1 and 2 drop the session, keep the room link with its peer forgotten and search on;
    // the third falls through to guest_failure. connected() sets the count back to 0.
    if (via_lobby && random_match && ++connect_failures <= 2) {
        drop_session();
        room_link->forget_peer();
        set_phase(2, poll_step);
        peer_name.clear();
        peer_country.clear();
        search_random_note();
        return;
    }
    guest_failure(reason, text);
}

void Online::guest_failure(s32 reason, const std::string& text) {
    status = plain(text);
    if (via_lobby) {
        // Copied before teardown calls set_phase(0, 0), so the step that failed is still known
        // afterwards.
        failed_step = poll_step;
        if (reason == 6) status = named(tr::COULDNT_CONNECT_TO, opponent_name(*this));
    } else {
        failed_step = 6;
        if (reason == 6 && is_private_ipv4(peer_address))
            status = tr::line(tr::LOCAL_ADDRESS_FAIL, {{"why", plain(text)}, {"address", plain(peer_address)}});
    }
    failure_notice(text);
    teardown();
}

void Online::failure_notice(const std::string& text) {
    // A line counts as empty with a negative id and no text. Only then is the session's own text
    // shown; otherwise the status already set is the notice.
    const bool has_status = status.id >= 0 || !status.text.empty();
    notices.push_back({2, has_status ? status : plain(text)});
}

// Goes from the outside in: the session refers to its link, and the test links point at the UDP or
// room link under them. Resetting a real link earlier would leave them pointing at a destroyed
// object, and release_test_links still sends through it.
void Online::teardown() {
    close_room();
    drop_session();
    release_test_links();
    udp_link.reset();
    room_link.reset();
    job.reset();
    set_phase(0, 0);
    via_lobby = 0;
}

// The counters are running totals, so a report is the difference from the snapshot taken at the
// last one. Going from 40 rollbacks and 100 frames run again to 52 and 136 prints 12 rollbacks of
// 36 / 12 = 3.0 frames. `was` refers to stats itself, so the copying at the end must stay after
// the printing.
void Online::statistics() {
    if (now_ms - stats_ms < 10000) return;
    const qknet::Session& s = *session;
    const StatsSnapshot& was = stats;
    if (stats_ms > 0) {
        const u64 rollbacks = s.rollbacks - was.rollbacks;
        const u64 again = s.frames_resimulated - was.frames_again;
        const bool relayed = room_link && room_link->via_relay();
        std::string select_waits;
        if (s.lockstep_stalls > 0)
            select_waits = ", " + std::to_string(s.lockstep_stalls) + " waits for the other side's input in the select, all match";
        std::fprintf(stderr,
                     "online: frame %u, ping %.0f ms, delay %d, %llu rollbacks (%.1f frames on average, %d the most in "
                     "the last second), %llu stalls for the other side, %llu waits to keep in time, %.1f frames "
                     "ahead%s%s\n",
                     s.frame, s.ping_ms, s.tuning.input_delay, static_cast<unsigned long long>(rollbacks),
                     rollbacks ? static_cast<double>(again) / static_cast<double>(rollbacks) : 0.0, s.max_rollback_1s,
                     static_cast<unsigned long long>(s.window_stalls - was.stalls),
                     static_cast<unsigned long long>(s.sync_skips - was.waits), static_cast<double>(s.advantage_rounded),
                     relayed ? ", through a relay" : "", select_waits.c_str());
        // The test keeps the averages from dividing by zero when no frame ran. With 600 frames,
        // 1200 ms of saves and 3000 ms of simulation print as 2.00 and 5.00 ms.
        if (const u64 n = s.frames_run - was.frames; n > 0) {
            const double save = s.save_ms - was.save_ms, frame = s.simulate_ms - was.frame_ms;
            const double rerun = s.resimulate_ms - was.again_ms, check = s.hash_ms - was.check_ms;
            const double d = static_cast<double>(n);
            std::fprintf(stderr,
                         "online: a frame's step %.2f ms on average, %.1f the worst: its save %.2f, its frame %.2f, "
                         "frames run again %.2f, the desync check %.2f; of late a step %.2f, a frame run again %.2f: "
                         "%d frames can be run again here, %d there\n",
                         (save + frame + rerun + check) / d, s.longest_step_ms, save / d, frame / d, rerun / d, check / d,
                         s.frame_cost_ms, s.resim_cost_ms, tuner.rollback_budget(s), s.peer_budget);
        }
        const qk1net::Adapter& a = adapter;
        if (a.late_effects != was.late_effects || a.unheard_effects != was.unheard_effects ||
            a.held_music_frames != was.held_music || a.held_effect_frames != was.held_effects)
            std::fprintf(stderr,
                         "online: the sound: %llu effects sent late (their frame's guess hadn't them), %llu a guess's "
                         "never made (heard), music held for its frame's inputs in %llu frames (%u frames ahead at "
                         "most this match), %llu frames' effects behind it\n",
                         static_cast<unsigned long long>(a.late_effects - was.late_effects),
                         static_cast<unsigned long long>(a.unheard_effects - was.unheard_effects),
                         static_cast<unsigned long long>(a.held_music_frames - was.held_music), a.most_frames_ahead,
                         static_cast<unsigned long long>(a.held_effect_frames - was.held_effects));
    }
    stats.rollbacks = s.rollbacks;
    stats.frames_again = s.frames_resimulated;
    stats.stalls = s.window_stalls;
    stats.waits = s.sync_skips;
    stats.frames = s.frames_run;
    stats.save_ms = s.save_ms;
    stats.frame_ms = s.simulate_ms;
    stats.again_ms = s.resimulate_ms;
    stats.check_ms = s.hash_ms;
    stats.late_effects = adapter.late_effects;
    stats.unheard_effects = adapter.unheard_effects;
    stats.held_music = adapter.held_music_frames;
    stats.held_effects = adapter.held_effect_frames;
    stats.frames_ahead = adapter.most_frames_ahead;
    // Zeroed so that the next report's worst step comes from its own interval and not from the
    // whole match.
    session->longest_step_ms = 0;
    stats_ms = now_ms;
}

void Online::pace_delay() {
    qknet::Session& s = *session;
    // Done before the auto_delay test, so the session gets its budget with a fixed delay too.
    s.own_budget = static_cast<u8>(std::clamp(tuner.rollback_budget(s), 0, 30));
    if (!auto_delay) return;
    const double mean = s.frames_run ? (s.save_ms + s.simulate_ms) / static_cast<double>(s.frames_run) : 0.0;
    // Judged only until the first choice settles: 600 frames that took 4800 ms to save and
    // simulate average 8.0 ms, which is over 7.0 and so slow. Frames run again after a rollback
    // aren't part of this mean.
    if (!auto_delay_settled) tuner.slow = mean > 7.0;
    if (static_cast<s32>(live_rounds.rounds_seen) != rounds_seen) {
        rounds_seen = static_cast<s32>(live_rounds.rounds_seen);
        rounds_frame = s.frame;
    }
    // The 90 frames from a change in the round count, 0 to 89 after it, are passed to the tuner as
    // between rounds. Before the first round is seen none are.
    const bool between_rounds = rounds_seen >= 1 && s.frame - rounds_frame < 90;
    const s32 choice = tuner.pick_delay(s, now_ms, between_rounds);
    // A negative choice leaves the delay alone and nothing settled, so the tuner is asked again
    // next frame.
    if (choice < 0) return;
    if (choice != s.tuning.input_delay) {
        const s32 old = s.tuning.input_delay;
        s.tuning.input_delay = std::min(choice, 15);
        if (auto_delay_settled)
            online_log("input delay " + std::to_string(old) + " to " + std::to_string(choice) + " (" + tuner.log_line + ")");
        else
            online_log("Auto input delay " + std::to_string(choice) + " (" + tuner.log_line + ")");
    } else if (!auto_delay_settled) {
        online_log("Auto input delay " + std::to_string(choice) + " (" + tuner.log_line + ")");
    }
    // From the first choice on, the slow verdict is frozen and the log words a change as old to
    // new. An unchanged first choice is still logged, an unchanged later one isn't.
    auto_delay_settled = 1;
}
