// The member's side of the room's table: after every room state and once a
// loop pass, the seat check compares the state with what this member does:
// it seats a new seat, tells the lobby "disconnect" for a session that
// should run and doesn't, ends a session whose other player left, sends a
// loser back to the line and announces this member's ready check. While a
// seated session runs, the decision reads the game's result, reports it,
// tells the lobby the loser is out and ends the winner's session once the
// next challenger is called. Seat tokens keep a seat from starting twice.

#include <algorithm>
#include <cstdlib>

#include "net/room_link.h"
#include "net/session.h"
#include "netgame/identity.h"
#include "online/lobby_texts.h"
#include "online/room2.h"
#include "online/shared_texts.h"

namespace {

// A text whose one "name" placeholder is filled with plain text, such as a player's name.
tr::line named(tr::text id, const std::string& name) {
    return tr::line(id, {{"name", tr::line::from_text(name)}});
}

// Phases in which a result for the table's current match still counts for the checks below; READY,
// for one, falls outside.
bool playing_or_decided(const std::string& phase) { return phase == "PLAYING" || phase == "DECIDED"; }

}  // namespace

// Matches "+norandom" as a whole word: it has to end the string or be followed by another '+'. A
// longer word doesn't end the search: in "+norandomx+norandom" the hit at 0 fails because 'x'
// follows, and the one at 10 returns true.
bool room2_no_random(const std::string& as) {
    static const std::string token = "+norandom";
    for (std::size_t at = as.find(token); at != std::string::npos; at = as.find(token, at + 1)) {
        const std::size_t end = at + token.size();
        if (end == as.size() || as[end] == '+') return true;
    }
    return false;
}

// Place and tokens pick one branch first. Branches that find this member's session still there set
// seated_step, and the session checks further down run only for those. A branch that calls
// room2_seat() returns right after it, since that call can stop the old session or leave the room.
void Online::room2_seat_check() {
    Room2* m = room2->member.get();
    if (!m || m->stage != 2 || !m->state_applied) return;
    const s32 place = m->place;
    // With both fields empty, the next room2_seat() sees no earlier pair, so it neither counts as
    // staying on nor announces a challenger.
    const auto forget_pair = [m] {
        m->seated_opponent.clear();
        m->seated_token.clear();
    };
    bool seated_step = false;
    if (place != 0) {
        // The member has already been moved from the table while its session still exists; the
        // session checks below decide how that session ends, so the pair isn't forgotten yet.
        if (m->seated_session) {
            seated_step = true;
        } else {
            m->not_going_since = 0;
            m->no_session_seen = 0;
            forget_pair();
        }
    } else if (!m->seated) {
        if (m->seated_session) seated_step = true;
        else m->not_going_since = m->no_session_seen = 0;
    } else if (m->seat_token != m->session_token && m->seat_token != m->told_token) {
        // The seat's token is neither the one last started nor one given up on, so this is a new
        // seat. While something holds it back the tokens stay unequal, and a later pass comes here
        // again.
        if (!room2_holding() && !room2_holder_wait()) room2_seat();
        return;
    } else if (m->seated_session) {
        seated_step = true;
    } else if (!m->ended_token.empty() && m->ended_token == m->seat_token && m->table_phase == "PLAYING" &&
               m->match_n != m->reported_match) {
        room2_log("Rooms 2: the same two play on (match " + std::to_string(m->match_n) +
                  "): their session started again");
        // Clearing ended_token keeps this branch from being taken twice. Clearing session_token
        // makes the seat look new, so if it is held back now, a later pass can start it through
        // the branch above, unless told_token names it.
        m->ended_token.clear();
        m->session_token.clear();
        if (!room2_holding()) room2_seat();
        return;
    } else {
        m->not_going_since = 0;
        if (phase == 0 && m->table_phase == "PLAYING" && m->ended_token != m->seat_token) {
            // Seated by the lobby with nothing running while the table plays.
            if (m->no_session_seen == 0) m->no_session_seen = now_ms;
            const bool repeat = m->no_session_token == m->seat_token;
            // How long an idle seat may last before it is told: 30 s if this same seat was told
            // before, counted from the later of that telling and the first idle sight; at once if
            // the seat was already given up on; otherwise 5 s. A new seat first seen idle at
            // 100000 ms is told at 105000.
            const double wait = repeat ? 30000 : m->seat_token == m->told_token ? 0 : 5000;
            const double since = repeat ? std::max(m->told_at, m->no_session_seen) : m->no_session_seen;
            if (m->match_n != m->no_session_match && m->match_n != m->reported_match && now_ms - since >= wait) {
                room2_log("Rooms 2: seated with no session, the table playing match " + std::to_string(m->match_n) +
                          ": disconnect told");
                // Both marks carry the match number, so later passes don't tell the same match
                // again.
                m->reported_match = m->no_session_match = m->match_n;
                m->no_session_token = m->seat_token;
                m->told_at = now_ms;
                // Marking the seat as ended lets the "same two play on" branch start it again when
                // the match number moves on. A seat that was given up on is left out of that.
                if (m->seat_token != m->told_token) m->ended_token = m->seat_token;
                room2_op("result", ",\"winner\":\"disconnect\",\"n\":" + std::to_string(m->match_n), true, m->match_n);
            }
        } else {
            m->no_session_seen = 0;
        }
    }

    if (seated_step) {
        // The 30 s count goes on only while a session exists without being in state 1, the table
        // plays or has decided, and the match has no result told from here. As soon as one of
        // these fails, the count starts over.
        if (!session || session->state == 1 || !playing_or_decided(m->table_phase) ||
            m->match_n == m->reported_match) {
            m->not_going_since = 0;
        } else {
            if (m->not_going_since == 0) m->not_going_since = now_ms;
            if (now_ms - m->not_going_since >= 30000) {
                room2_log("Rooms 2: the session not going for 30 s, the table " + m->table_phase + ": disconnect told");
                m->not_going_since = 0;
                m->reported_match = m->match_n;
                room2_op("result", ",\"winner\":\"disconnect\",\"n\":" + std::to_string(m->match_n), true, m->match_n);
                // With told_token set to this seat, the new-seat branch above doesn't start it
                // again on the next pass. It is set before stop_activity(), and the function
                // returns because the session is gone after that.
                m->told_token = m->seat_token;
                stop_activity(true, 0);
                return;
            }
        }
        m->no_session_seen = 0;
        bool notice_step = true;
        // A match number below the one this seat began with means the state is older than the
        // seat. Its place and seated flags say nothing about this session, so they must not end
        // it: a seat begun at match 6 ignores a state for match 5.
        if (m->match_n < m->seat_match_at_seating) {
            static s32 logged_before = -1;
            if (m->match_n != logged_before) {
                logged_before = m->match_n;
                room2_log("Rooms 2: a state from before this seat (match " + std::to_string(m->match_n) + " < " +
                          std::to_string(m->seat_match_at_seating) + "): the seat kept");
            }
        } else if (place == 0 && !m->seated && !room2_holding()) {
            room2_log("Rooms 2: the other player's no longer at the table: the session ended");
            // Only a session in phase 3 has a match to close on the screen. If this player's bit
            // is the one left in the game (bits 1 for side 1, 2 for the other side), the win line
            // is shown; with both, neither or only the other player in, the line names the
            // opponent's forfeit.
            if (phase == 3) {
                const u8 mine = side == 1 ? 1 : 2;
                const u8 bits = live_rounds.stable_bits;
                match_ended(seen_both && bits != 3 && (bits & mine) ? tr::line(tr::ROOM2_WON_STAYS)
                                                                    : named(tr::ROOM2_FORFEIT, opponent_name(*this)),
                            false);
            }
            stop_activity(true, 2);
            notice_step = false;
        } else if (place > 0 || (m->watcher && place <= 0)) {
            // While held, the session is left as it is; seated_session stays set, so the next pass
            // tries again.
            if (!room2_holding()) {
                const std::string& r = m->last_result;
                // A loss is a result naming the other side, or a forfeit won by the other side.
                // With seat_side "a", a last result of "b" is a loss, while "draw", "void" or a
                // forfeit won by "a" is not. A watcher has lost nothing.
                const bool lost = !m->watcher && (((r == "a" || r == "b") && r != m->seat_side) ||
                                                  (r == "forfeit" && m->last_winner != m->seat_side));
                room2_back_in_line(lost);
            }
            // Going back in line can change or drop the member, so the pointer is fetched again
            // before it is used.
            m = room2->member.get();
            if (!m) return;
            // The pair is kept as long as the session still runs, since room2_seat() compares the
            // next seat with it.
            if (!m->seated_session && place != 0) forget_pair();
            notice_step = m->seated_session;
        }
        // Notices 1 and 4 are put up by room2_decided() with ten minutes to run, so they are taken
        // down here once the table is no longer live instead of being left to time out.
        if (notice_step && (m->notice_kind == 1 || m->notice_kind == 4) && !room2_table_live()) m->notice_kind = 0;
    }

    // Watching and getting ready.
    m = room2->member.get();
    if (!m) return;
    // A seat whose other game never answers waits for it until the lobby moves on: said once a seat.
    if (room2_unanswered() >= room2_no_answer_ms && m->unanswered_token != m->session_token) {
        // Storing the token limits this to one log line a seat. Nothing is stopped here: the seat
        // goes on waiting.
        m->unanswered_token = m->session_token;
        room2_log("Rooms 2: no answer from " + clean_name(peer_name) + "'s game in " +
                  std::to_string(static_cast<int>(room2_no_answer_ms / 1000)) + " s (match " +
                  std::to_string(m->seat_match_at_seating) + "): waiting for it, or for the lobby to move on");
    }
    // Watching starts by itself for a member in the line or a watcher, but only from idle (phase
    // 0), with both seats filled and watch_not_before reached. A running session or an earlier
    // watch therefore isn't disturbed.
    if ((place > 0 || m->watcher) && m->watch_table && !m->watch_code.empty() && m->seat_present[0] &&
        m->seat_present[1] && phase == 0 && now_ms >= m->watch_not_before) {
        watch_start(m->watch_code);
        m = room2->member.get();
        if (!m) return;
    }
    if (m->check_asks) {
        // One announcement for each time the check asks: check_announced goes back to false when
        // it stops asking. The seconds are rounded to the nearest, so 14600 ms left is logged as
        // 15.
        if (!m->check_announced) {
            room2_log("Rooms 2: getting ready: seated in " +
                      std::to_string(static_cast<long long>((m->check_deadline - now_ms) / 1000.0 + 0.5)) +
                      " s (AWAY: the menu's SKIP THIS TURN)");
            m->check_announced = true;
            m->check_answered = false;
            notices.push_back({5, tr::line(tr::ROOM2_CHIP_YOUR_TURN)});
            // For tests, the environment values "now" and "esc" schedule a press one second ahead;
            // with other values 0 means none.
            m->test_press_at = room2_ready_env == "now" || room2_ready_env == "esc" ? now_ms + 1000 : 0;
        }
    } else {
        m->check_announced = false;
    }
    // Stays 0 unless the member has a place that the line really contains, so ahead_in_line()
    // isn't asked about a place past the end of a shorter line.
    const s32 turn = place > 0 && m->ready_shown && static_cast<s32>(m->line.size()) >= place ? m->ahead_in_line() : 0;
    // The notice goes up on the change to 1, not for as long as the value is 1. turn_seen is
    // updated even when a ready check suppresses the notice, so it doesn't appear late once the
    // check is over.
    if (turn == 1 && m->turn_seen != 1 && !m->check_asks && m->seat_present[0] && m->seat_present[1]) {
        m->notice_kind = 3;
        m->notice_until = now_ms + 4000;
    }
    m->turn_seen = turn;
}

// Turns the seat the lobby gave into a running session: the old activity is stopped, the room's
// link is handed to the session, the seat's values are copied into the fields the session uses,
// and begin_session() is called. Callers check room2_holding() first. An early return before the
// tokens are copied leaves the seat unstarted.
void Online::room2_seat() {
    Room2* m = room2->member.get();
    if (!m) return;
    // Nothing has been changed at this point, so the seat check finds the tokens still unequal and
    // calls again. The static token keeps the log to one line a seat.
    if (room2->reenter) {
        static std::string logged_token;
        if (logged_token != m->seat_token) {
            logged_token = m->seat_token;
            room2_log("Rooms 2: seated while the lobby's being told the room's link's new addresses: its answer first");
        }
        return;
    }
    // Read before the stop calls below, which end the session these values describe.
    const bool was_seated = m->seated_session;
    const bool stays_on = was_seated || !m->seated_opponent.empty();
    const std::string& why = m->last_reason;
    // The last match was void for a desync, disconnect or rejoin, this one follows the last logged
    // match directly (logged 4, seated for 5), and the opponent has the same name. That is the
    // same pair going on under a new token, so no challenger is announced.
    const bool resumed = m->last_result == "void" && (why == "desync" || why == "disconnect" || why == "rejoin") &&
                         m->seat_match == m->last_logged + 1 && m->seated_opponent == m->seat_peer.name;
    const bool challenger = stays_on && !m->seated_token.empty() && m->seated_token != m->seat_token && !resumed;
    // A session of this room that is still in phase 3 gets its win line before it is stopped;
    // other activity, such as watching, is just stopped.
    if (!was_seated) {
        if (phase != 0 || session) stop_activity(false, 0);
    } else {
        if (phase == 3) match_ended(tr::line(tr::ROOM2_WON_STAYS), false);
        stop_activity(true, 2);
    }
    m = room2->member.get();
    if (!m) return;
    // A freshly gathered link replaces the old one here, between two sessions, so that no running
    // session loses the link it plays over. The count of tries starts over only if the new link
    // has a relay address.
    if (room2->regather_link && !room2->job && !room2->reenter && room2->regather_ready) {
        m->link = std::move(room2->regather_link);
        room2->regather_ready = false;
        m->gathered_at = now_ms;
        room2_log("Rooms 2: the room's link gathered again: in use from this seat");
        if (!m->link->relay_address().empty()) m->regather_tries = 0;
    }
    // A seat can't be played without a link, and waiting in the seat would block the table, so the
    // member leaves the room.
    if (!m->link) {
        room2_log("Rooms 2: the room's link is gone: leaving the room");
        room2_leave(false);
        return;
    }
    // The session owns the link from here and m->link is left empty. The link has to be back there
    // before the next seat, or the check above leaves the room. The last opponent is forgotten
    // before set_peer() names the new one.
    room_link = std::move(m->link);
    room_link->forget_peer();

    const bool hosts = m->seat_role == "host";
    via_lobby = 1;
    random_match = 0;
    persist = 0;
    room_key.clear();
    code = m->code;
    // The session's host is side 1 and the guest side 0. The rest of the code derives the player's
    // bit from this: 1 for side 1, otherwise 2.
    side = hosts ? 1 : 0;
    peer_name = m->seat_peer.name;
    peer_country = country_code(m->seat_peer.country);
    // The seat token is read as hexadecimal, so "1f" becomes 31.
    token = std::strtoull(m->seat_token.c_str(), nullptr, 16);
    watch_code = m->watch_code;
    // Only the hosting side gets the watch key; the guest's is emptied so that none stays over
    // from an earlier seat.
    watch_key = hosts ? m->watch_key : std::string();

    // From here the seat check takes this seat as started; without this it would start it again on
    // its next pass.
    m->session_token = m->seat_token;
    m->begun_reported = false;
    m->begun_match = -1;
    // seat_match_at_seating is the mark by which the seat check recognises states older than this
    // seat.
    m->seat_match_at_seating = m->session_match = m->seat_match;
    // A result left over from before isn't counted: room2_decided() has to see the game undecided
    // once before it accepts one.
    m->result_awaited = false;
    m->seated_session = true;
    m->hold_on = false;
    m->seated_opponent = m->seat_peer.name;
    m->seated_token = m->seat_token;
    m->holder_at_seating = m->holder == "a" || m->holder == "b" ? m->holder : std::string();
    // Only the values of one select are cleared. keep_pick, last_pick and won_last live on across
    // seats, which is how a winner gets its fighter back against the next challenger.
    Room2TableInput& t = room2->table;
    t.pick_state = 0;
    t.pick_start = 0;
    t.own_pick = {};
    t.record_pick = t.keeping = false;

    // The random choice is settled before begin_session(). If the room forbids it, the identity
    // carries no choice and the adapter is told to refuse choices as well.
    const std::string choice = qk1net::ziraved_choice_code(settings.ziraved, *board);
    if (room2_no_random(m->seat_as)) {
        adapter.choices_forbidden = true;
        identity.choice.clear();
        if (!choice.empty()) room2_log("Rooms 2: the room's Random fighters off: this match with the select's fighter");
    } else {
        adapter.choices_forbidden = false;
        identity.choice = choice;
    }

    room_link->set_peer(m->peer_cands, m->peer_relay, hosts);
    begin_session(hosts);
    // Set after begin_session(): the connecting phase is 1 for the host and 2 for the guest. If
    // the session ends before phase 3, room2_session_ended() treats it as never connected.
    poll_step = 6;
    peer_found_ms = now_ms;
    phase = hosts ? 1 : 2;

    // The winner's waiting notice is out of date once the next seat begins.
    if (m->notice_kind == 4) m->notice_kind = 0;
    if (challenger) {
        m->notice_kind = 2;
        m->notice_text = m->seat_peer.name;
        m->notice_until = now_ms + 4000;
    }
    room2_log("Rooms 2: at the table with " + clean_name(peer_name) + " (match " + std::to_string(m->seat_match) +
              ", side " + m->seat_side + ", " + (hosts ? "the session's host" : "its guest") +
              (challenger  ? ", staying on: a new challenger"
               : stays_on ? ", staying on: the same two again"
                          : "") +
              "): their addresses " + room2_masked_address_list(m->peer_cands) + "; connecting");
}

// Needs a session in state 1 and phase 3. It first works out r, which is -1 while undecided, 0 for
// a draw, 1 for side "a" and 2 for "b", so that r & mine tells whether this player won. It then
// reports a new result once and, on later calls, keeps acting on the standing one.
void Online::room2_decided() {
    Room2* m = room2->member.get();
    if (!m || phase != 3 || !session || session->state != 1) return;
    const u8 mine = side == 1 ? 1 : 2;
    s32 r = -1;
    // With a target of 1 to 5 rounds the game's own match_result counts. Otherwise the winner is
    // read from who is still in the game: both in (3) means play goes on, and one left is the
    // winner. both_confirmed guards against taking a player who joined first for a winner.
    if (rounds_to_win >= 1 && rounds_to_win <= 5) {
        if (match_result >= 0 && match_result <= 2) r = match_result;
        else m->result_awaited = true;
    } else if (confirmed_rounds.stable_bits == 3) {
        m->result_awaited = true;
    } else if (both_confirmed) {
        r = confirmed_rounds.stable_bits;
    }

    const auto winners_end = [this] {
        // Checked when called: with the session no longer in phase 3, or the room holding, nothing
        // is ended, and a later pass can try again.
        if (phase != 3 || room2_holding()) return;
        room2_log("Rooms 2: won, " + room2->member->next_name() + " called: the board still till the next pair's seated");
        match_ended(tr::line(tr::ROOM2_WON_STAYS), false);
        stop_activity(true, 2);
    };
    const auto any_ready = [m] {
        return std::any_of(m->line.begin(), m->line.end(), [](const Room2Entry& e) { return e.ready; });
    };

    // A standing result that was already taken: result_awaited was cleared when it was reported
    // and is set again only when the game shows no result, so one result can't be reported for two
    // matches.
    bool decided = r >= 0 && !m->result_awaited;
    if (r >= 0 && m->result_awaited && m->match_n != m->reported_match && playing_or_decided(m->table_phase)) {
        const s32 n = m->match_n;
        const std::string word = r == 1 ? "a" : r == 2 ? "b" : "draw";
        // For example, r = 2 in match 7 on side 0: the word is "b", mine is 2, and this player
        // won. The flag and the number are set before the message goes out, so the next call
        // doesn't repeat it.
        m->result_awaited = false;
        m->reported_match = n;
        room2_op("result", ",\"winner\":\"" + word + "\",\"n\":" + std::to_string(n), true, n);
        const bool won = (r & mine) != 0;
        m->decision_match = n;
        m->decision_won = won;
        Room2TableInput& t = room2->table;
        t.won_last = won;
        // A winner keeps the pick it just won with, if one was recorded; a loser's kept pick is
        // emptied, so its next select is free.
        if (won && t.last_pick.column >= 0) t.keep_pick = t.last_pick;
        if (!won) t.keep_pick = {};
        std::string next = "nobody READY in the line: the two play on";
        for (const Room2Entry& e : m->line)
            if (e.ready) {
                next = e.name + " is next";
                break;
            }
        room2_log("Rooms 2: match " + std::to_string(n) + " decided: " +
                  (r == 0 ? std::string("a draw") : won ? "this player won" : opponent_name(*this) + " won") +
                  " (side " + word + "); " + next);
        decided = true;
    }

    if (decided && m->reported_match >= 0) {
        // The start time and frame are taken once, when the hold begins; later calls leave them
        // alone.
        const auto hold = [this, m] {
            if (m->hold_on) return;
            m->hold_start = now_ms;
            m->hold_frame = session ? session->frame : 0;
            m->hold_on = true;
        };
        if (r == 0) {
            // A draw sends nobody out of the seat, so there is no notice and no "out" message.
            hold();
            return;
        }
        if (!(r & mine)) {
            if (room2_table_live()) {
                if (m->notice_kind != 1) {
                    room2_log("Rooms 2: the line moves on: " + m->next_name() + " next (this player's Start for a rematch held)");
                    m->notice_kind = 1;
                    m->notice_text = m->next_name();
                    m->notice_until = now_ms + 600000;
                }
                // The loser counts as out once its bit is gone from the live game while the table
                // still says PLAYING. The message is sent at once and then at most twice more, 5 s
                // apart (0, 5 and 10 s), because out_count is 1 after the first send and sending
                // stops at 3. A new match number starts the count over.
                if (!(live_rounds.last_bits & mine) && m->table_phase == "PLAYING") {
                    const s32 out = m->reported_match;
                    const auto send = [this, m, out] {
                        room2_op("out", ",\"out\":" + std::to_string(out), false, -1);
                        ++m->out_count;
                        m->out_next = now_ms + 5000;
                    };
                    if (m->out_match != out) {
                        m->out_match = out;
                        m->out_count = 0;
                        room2_log("Rooms 2: out of match " + std::to_string(out) + ", " + m->next_name() +
                                  " READY: the lobby told to move on");
                        send();
                    } else if (m->out_count <= 2 && now_ms >= m->out_next) {
                        send();
                    }
                }
            }
            hold();
            return;
        }
        if (room2_table_live() && m->notice_kind != 4) {
            m->notice_kind = 4;
            m->notice_until = now_ms + 600000;
        }
        hold();
        // READY means the next challenger has been called, so the winner's session can end and
        // free the member for the next seat.
        if (m->table_phase == "READY") winners_end();
        return;
    }

    m->hold_on = false;
    // Covers a room that has decided while this game has no result of its own: both players were
    // seen, only this one is left and somebody in the line is ready. The win is told unless this
    // match was already reported, then the session ends the way a normal win does.
    if (seen_both && live_rounds.last_bits == mine && (m->table_phase == "DECIDED" || m->table_phase == "READY") &&
        any_ready() && phase == 3) {
        room2_log("Rooms 2: the room decided, this game's own decision not come, this player alone in the game: its "
                  "win told, the board still");
        if (m->reported_match != m->match_n) {
            m->reported_match = m->match_n;
            room2_op("result", std::string(",\"winner\":\"") + (side == 1 ? "a" : "b") + "\",\"n\":" +
                                   std::to_string(m->match_n),
                     true, m->match_n);
        }
        winners_end();
    }
}

// Sorts an ended session into three cases: never connected, ended because the line moved on, or
// broken off. Only the last can send a result. The activity is stopped before the final seat
// check, so a seat that is already waiting can start right away.
void Online::room2_session_ended(s32 reason, u8 goodbye, const std::string& text) {
    Room2* m = room2->member.get();
    if (!m) return;
    // The line moved on if the other side left with goodbye 2, or if it left or stopped after this
    // match was reported and held, with the table live or READY. Such an end is no disconnect and
    // must not be told as one.
    const bool moved_on =
        (reason == 2 && goodbye == 2) ||
        ((reason == 2 || reason == 3) && m->reported_match == m->match_n && m->reported_match >= 0 && m->hold_on &&
         (room2_table_live() || m->table_phase == "READY"));
    if (phase != 3) {
        // Never connected: the seat is not started again and the link is gathered afresh soon.
        m->told_token = m->session_token;
        m->regather_mark = true;
        // Moves the gathering time back so that the link counts as at least room2_regather_ms old;
        // a link that is older already keeps its time.
        m->gathered_at = std::min(m->gathered_at, now_ms - room2_regather_ms);
        if (!adapter.own_code.empty())
            room2_log("Rooms 2: a random fighter in this match, the room's Random fighters off: it can't be played");
        const std::string gathered =
            room_link ? room_link->gather_text([](const std::string& a) { return room2_masked_address_list({a}); })
                      : std::string();
        room2_log("Rooms 2: the session with " + clean_name(peer_name) + " didn't get going (" + text + "): " +
                  gathered + "; the lobby moves on");
    } else {
        const s32 match = m->session_match >= 0 ? m->session_match : m->seat_match_at_seating;
        const std::string word = moved_on ? "" : reason == 4 ? "desync" : reason == 1 ? "" : "disconnect";
        if (!word.empty()) {
            // A match is told only if it is newer than the last report and not ahead of the room's
            // state. With 4 reported and the room at 5, match 5 is told and match 4 is not.
            if (match > m->reported_match && match <= m->match_n) {
                m->reported_match = match;
                room2_op("result", ",\"winner\":\"" + word + "\",\"n\":" + std::to_string(match), true, match);
            }
            // Set even when no result was sent, so that the seat check can start the same seat
            // again if the lobby lets the same two play on.
            m->ended_token = m->session_token;
        }
        const std::string name = opponent_name(*this);
        room2_log("Rooms 2: the session with " + name + " ended: " + text +
                  (moved_on ? ": the room's line moved on" : word.empty() ? "" : ": result " + word));
        const u8 mine = side == 1 ? 1 : 2;
        // The decision stored for this match is preferred; without one, the player counts as the
        // winner if its bit is still in the stable game.
        const bool won = m->decision_match == match && match >= 0 ? m->decision_won
                                                                 : (live_rounds.stable_bits & mine) != 0;
        tr::line line;
        if (moved_on) line = won ? tr::line(tr::ROOM2_WON_STAYS) : named(tr::ROOM2_LOST_NEXT, m->next_after_loss());
        else if (reason == 2) line = named(tr::OPPONENT_LEFT, name);
        else if (reason == 3) line = named(tr::OPPONENT_STOPPED, name);
        else if (reason == 4) line = tr::line(tr::MATCH_OUT_OF_STEP);
        else line = tr::line::from_text(text);
        match_ended(line, reason == 3);
    }
    stop_activity(true, 0);
    room2_seat_check();
}

// Switching on only sets the wish and clears the waiting time; the seat check then starts the
// watch if its conditions hold. Switching off stops the activity only in phase 4, so a seated
// session is left running.
void Online::room2_watch(bool on) {
    Room2* m = room2->member.get();
    if (!m) return;
    m->watch_table = on;
    if (!on && phase == 4) stop_activity(false, 0);
    if (Room2* still = room2->member.get()) still->watch_not_before = 0;
    room2_seat_check();
}
