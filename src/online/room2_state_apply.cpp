// A room state taken into the membership: first the order check (a state
// older than the last one applied is dropped), then every key copied, the
// few values the HUD and the pages need worked out, and the room's log lines
// and notices written.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "online/shared_texts.h"
#include "online/lobby_texts.h"
#include "online/room2.h"

namespace {

// Takes one room state into the membership. room2_in_order decides by sequence number, match
// number and time of sending whether the state is new enough, and hands it to room2_apply. That
// copies the state, lays this member's pending wishes over it, and derives the HUD side, the pair
// counter and the deadline of the ready check. Values of the state before are compared with the
// new ones, so that log lines and notices come on a change and not with each state. The seat check
// comes last, when the record is complete.
const char* yes_no(bool on) { return on ? "yes" : "no"; }

// Cuts instead of rounding: 12.9 gives "12", where the format alone would give "13". Very large
// numbers are cut to the buffer.
std::string whole(double x) {
    char text[48];
    std::snprintf(text, sizeof text, "%.0f", std::trunc(x));
    return text;
}

}  // namespace

// room2_apply also compares this text to see whether the rules changed, so a rule left out of it,
// such as custom, changes without a log line.
std::string room2_rules_text(const RoomRules& r) {
    return std::string("the winner may change side ") + yes_no(r.side) + ", character " + yes_no(r.change) +
           ", random fighters " + yes_no(r.random) + ", Vexel " + yes_no(r.vexel) + ", players at most " +
           (r.max == 0 ? std::string("no limit") : std::to_string(r.max)) + ", the challenger's stage select " +
           yes_no(r.stage);
}

namespace {

/// The last summary line logged, for the whole run: the same room seen the
/// same way is logged once, also across memberships.
std::string& last_summary() {
    static std::string text;
    return text;
}

bool at_play(const std::string& phase) { return phase == "CONNECTING" || phase == "PLAYING" || phase == "DECIDED"; }

}  // namespace

// Returns true when the state was applied. False can also mean that the membership has ended, so
// callers must look the member up again.
bool Online::room2_in_order(const Room2State& state, double sent_ms) {
    Room2* m = room2->member.get();
    if (!m) return false;
    // A closed room ends the membership whatever the state's order.
    if (state.closed) {
        room2_end("closed");
        return false;
    }
    const s32 n = state.order_n;
    const bool newer = n >= 0 && m->highest_match < n;
    if (state.has_seq) {
        // A higher match number outweighs the sequence: after seq 40 and match 7, a state with seq
        // 12 and match 8 is applied and last_seq becomes 12, while seq 12 with match 7 is dropped.
        // An equal seq passes.
        if (m->last_seq > state.seq && !newer) {
            room2_log("Rooms 2: a state older than the last (seq " + whole(state.seq) + "): not applied");
            return false;
        }
        m->last_seq = state.seq;
    } else if (!newer && (m->newest_state_at > sent_ms || (n >= 0 && m->highest_match > n))) {
        room2_log("Rooms 2: a state older than the last (match " + std::to_string(n) + ", " +
                  whole(m->newest_state_at - sent_ms) + " ms): not applied");
        return false;
    }
    m->newest_state_at = newer ? sent_ms : std::max(m->newest_state_at, sent_ms);
    m->highest_match = std::max(m->highest_match, n);
    room2_apply(state);
    return true;
}

// Does no order check of its own; room2_in_order does that first. The order of the blocks matters,
// as several compare the old value with the new before replacing it.
void Online::room2_apply(const Room2State& s) {
    Room2* m = room2->member.get();
    if (!m) return;
    const bool applied_before = m->state_applied;

    // The room.
    m->room_name = s.room_name;
    m->listed = s.listed;
    m->locked = s.locked;
    m->owner = s.owner;
    m->ready_ms = s.ready_ms;
    m->rules_known = s.has_rules;
    // A state without rules leaves the rules known so far in place.
    if (s.has_rules) {
        m->rules = s.rules;
        m->lobby_rules = s.rules;
        m->lobby_rules.custom = false;
        m->lobby_rules_valid = true;
        if (const std::string text = room2_rules_text(s.rules); text != m->rules_text) {
            m->rules_text = text;
            room2_log("Rooms 2: the room's rules, as the lobby has them: " + text);
        }
    }

    // The table.
    for (int i = 0; i < 2; ++i) {
        m->seats[i] = s.seats[i];
        m->seat_present[i] = s.seat_present[i];
    }
    m->table_phase = s.phase;
    m->hc_known = s.hc_known;
    m->hc = s.hc;
    m->streak = s.streak;
    m->holder = s.holder;
    m->match_n = s.n;
    m->last_result = s.last_result;
    m->last_reason = s.last_why;
    m->last_winner = s.last_winner;
    m->last_twice = s.last_twice;

    // Passed over in the line.
    if (s.bar_name != m->passed_over && !s.bar_name.empty())
        room2_log("Rooms 2: passed over in the line while " + s.bar_name +
                  " is at the table (the two couldn't connect twice in a row), " + std::to_string(s.bar_ms / 1000) +
                  " s at most");
    m->passed_over = s.bar_name;

    // The line and this member's place.
    m->line = s.line;
    // Kept because the notices near the end need to know whether this member was at the table
    // before this state.
    const s32 old_place = m->place;
    const bool old_watcher = m->watcher;
    m->place = s.pos;
    m->watcher = s.watcher;
    if ((!old_watcher && s.watcher) || (old_place == 0 && s.pos > 0)) m->watch_table = true;

    // The watchable match and the holder's side the HUD shows for it.
    m->watchers = s.watchers;
    m->current_match = s.match_n;
    m->current_streak = s.match_streak;
    m->current_holder = s.match_holder;
    // s.holder is a side letter, s.match_holder a player's name. While the watchable match is the
    // one at the table, the letter is used; for another match first seen now, the name is looked
    // up in the seats and gives no side if both or neither fit. If match 7 is still watchable when
    // the table has moved to 8, its side stays as it was, since the seats may have changed.
    if (s.match_n < 0) {
        m->hud_side.clear();
    } else if (s.match_n == s.n && at_play(s.phase)) {
        m->hud_side = s.holder == "a" || s.holder == "b" ? s.holder : std::string();
    } else if (s.match_n != m->hud_side_match) {
        m->hud_side.clear();
        if (!s.match_holder.empty()) {
            const bool a = s.seat_present[0] && s.seats[0].name == s.match_holder;
            const bool b = s.seat_present[1] && s.seats[1].name == s.match_holder;
            if (a != b) m->hud_side = a ? "a" : "b";
        }
    }
    m->hud_side_match = s.match_n;

    // The pair at the table.
    if (s.seat_present[0] && s.seat_present[1]) {
        const std::string key = s.seats[0].name + "|" + s.seats[1].name;
        const bool connecting = s.phase == "CONNECTING";
        // A rematch of the same two counts as a new pair once its number is seen in CONNECTING.
        // Further states of that match with the same names don't count again.
        if ((connecting && s.n != m->connecting_match) || key != m->pair_key) {
            ++m->pair_counter;
            if (connecting) m->connecting_match = s.n;
            m->pair_key = key;
            // previous_state_at still holds the time of the state before, so this asks whether
            // watching began since then. It must be updated after this block.
            if (phase == 4 && m->watch_begun_at > m->previous_state_at) m->watched_pair = m->pair_counter;
        }
    }
    m->previous_state_at = now_ms;

    // This member's side, misses and READY; a pending READY or AWAY shows the wish.
    m->own_side = s.side;
    m->misses = s.misses;
    m->lobby_ready = s.ready;
    m->ready_shown = s.ready;
    // Later entries win: a "ready" followed by an "away" shows AWAY. lobby_ready keeps what the
    // lobby said.
    for (const Room2PendingOp& e : m->pending) {
        if (e.op == "ready") m->ready_shown = true;
        if (e.op == "away") m->ready_shown = false;
    }

    // The seat.
    m->seated = s.seated;
    // Without a seat the old seat fields stay, so m->seated must be asked before they are taken as
    // current. next_after_loss counts on seat_side staying.
    if (s.seated) {
        m->seat_role = s.seat_role;
        m->seat_side = s.seat_side;
        m->seat_token = s.seat_token;
        m->seat_as = s.seat_as;
        m->seat_them = s.seat_them;
        m->watch_key = s.seat_wkey;
        m->seat_peer = s.seat_peer;
        m->peer_cands = s.seat_cands;
        m->peer_relay = s.seat_relay;
        m->seat_match = s.seat_n;
    }
    if (!(s.seated && s.seat_token == m->told_token)) m->regather_mark = false;
    if (m->seated_session && s.seated && s.seat_token == m->session_token) m->session_match = s.n;

    // The ready check and the watch code.
    m->check_running = s.check;
    m->check_asks = s.check_you;
    m->check_place = s.check_pos;
    // The lobby sends the time left, so its clock and this one need not agree.
    if (s.check) m->check_deadline = now_ms + s.check_left_ms;
    // A missing key keeps the code known so far, while a string that is no room code empties it.
    if (s.has_watch) m->watch_code = s.watch;

    // The room page.
    m->state_applied = true;
    // Must come after the page's fields are set, the pending wishes included, or the revision
    // would miss a change.
    m->update_revision();

    // The summary line.
    std::string names;
    // An AWAY player gets a star, as in "Ann,Bob*".
    for (const Room2Entry& e : m->line) names += (names.empty() ? "" : ",") + e.name + (e.ready ? "" : "*");
    std::string player;
    if (m->place == 0) player = "at the table, side " + m->own_side;
    else if (!m->watcher) player = "in line, " + std::to_string(m->place) + " of " + std::to_string(m->line.size());
    else player = "watching, not in line";
    std::string check;
    if (m->check_running)
        check = m->check_asks ? ", getting ready" : ", " + std::to_string(m->check_place) + " in line getting ready";
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "Rooms 2: room %s: %s %s vs %s, streak %d (%s), match %d; line [%s]; this player %s%s",
                  room_code_text(*this).c_str(), m->table_phase.c_str(),
                  m->seat_present[0] ? m->seats[0].name.c_str() : "-",
                  m->seat_present[1] ? m->seats[1].name.c_str() : "-", m->streak,
                  m->holder.empty() ? "-" : m->holder.c_str(), m->match_n, names.c_str(), player.c_str(),
                  check.c_str());
    std::string summary = buffer;
    // Added after the formatting, and the whole cut again to the 399 characters the buffer could
    // hold.
    if (!m->ready_shown) summary = (summary + " (AWAY)").substr(0, sizeof buffer - 1);
    if (summary != last_summary()) {
        last_summary() = summary;
        room2_log(summary);
    }

    // A match newly ended.
    if (s.last_n >= 0 && s.last_n != m->last_logged) {
        m->last_logged = s.last_n;
        room2_log("Rooms 2: match " + std::to_string(s.last_n) + " ended: " + s.last_result +
                  (s.last_why.empty() ? "" : " (" + s.last_why + ")") +
                  (s.last_winner.empty() ? "" : ", side " + s.last_winner));
        if (s.last_result == "forfeit" && m->place == 0 && !m->seated_opponent.empty()) {
            m->notice_kind = 5;
            m->notice_text = m->seated_opponent;
            m->notice_until = now_ms + 4000;
        }
        // Meant for a member who sat at the table in the state before; applied_before rules out a
        // place that no state had set.
        if (old_place == 0 && applied_before && s.last_result == "void" && s.last_why == "connect") {
            const std::string opponent = clean_name(peer_name);
            const tr::line name = tr::line::from_text(opponent);
            // lobby_ready is asked, not ready_shown, since a pending READY would hide that the
            // lobby set this player AWAY.
            if (m->place != 0 && !m->lobby_ready) {
                room2_log("Rooms 2: the lobby set this player AWAY (its session didn't start in time)" +
                          (s.last_twice ? "; the second time in a row with " + opponent + ": the two kept apart a while"
                                        : std::string()));
                notices.push_back({3, s.last_twice ? tr::line(tr::ROOM2_PAIR_BARRED, {{"name", name}})
                                                   : tr::line(tr::ROOM2_SET_AWAY)});
            } else if (m->place == 0 && s.last_twice) {
                room2_log("Rooms 2: couldn't connect with " + opponent +
                          " twice in a row: the lobby keeps the two apart a while");
                notices.push_back({3, tr::line(tr::ROOM2_PAIR_BARRED_STAY, {{"name", name}})});
            }
        }
    }

    // A seated host's watch feed takes a watch key that came after seating.
    if (session && m->seated_session && m->seated && m->seat_token == m->session_token && side == 1 &&
        watch_key.empty() && !m->watch_key.empty()) {
        watch_key = m->watch_key;
        watch_code = m->watch_code;
        // A feed that is running is left alone; one that is missing or dead is begun now that
        // there is a key.
        if (phase == 3 && (!feed.active || feed.dead)) feed_begin();
    }

    room2_seat_check();
}
