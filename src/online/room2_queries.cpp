// The small questions the HUD, the room page and the frame stepper ask of a
// membership many times a second (how much of the line fits, the streak
// texts, the ready check's seconds, the notice, whose plate carries the
// streak, whether the board is kept still), and the step that sends this
// member from the table back to the line. Without a membership each answers
// neutrally.

#include <algorithm>
#include <cmath>

#include "core/board/kestrel.h"
#include "tr/lookup.h"
#include "net/http/http.h"
#include "net/session.h"
#include "online/lobby_texts.h"
#include "online/room2.h"

// Answers per-frame questions from the membership and lays out the rows of the line. Most answers
// only read, but room2_stale brings the next poll forward, and room2_holding and room2_holder_wait
// start timers that their later calls measure against. room2_back_in_line changes the most: it
// sets the notice, ends a match in play with a text and stops the activity.
int room2_line_fit(float height) {
    // One more row for each 28 above 720: 748 gives 16, and anything lower gives 15.
    const float a = std::trunc((height - 720.0f + 0.5f) / 28.0f);
    return a < 0 ? 15 : 15 + static_cast<int>(a);
}

// A row of zero or more is an index into the line; a negative one stands for that many hidden
// entries. The pinned place counts from 1.
std::vector<int> room2_line_rows(int count, int pinned, int fit) {
    std::vector<int> rows;
    if (fit >= count) {
        for (int i = 0; i < count; ++i) rows.push_back(i);
        return rows;
    }
    // With 20 entries, 15 rows and place 18 pinned, this gives indexes 0 to 11, -5, 17 and -2: 15
    // rows that account for all 20. A place before fit needs no pinning, as the plain list below
    // shows it.
    if (pinned >= fit && pinned <= count && pinned >= 1) {
        const int k = fit - 2 - (pinned != count ? 1 : 0);
        for (int i = 0; i < k; ++i) rows.push_back(i);
        rows.push_back(-(pinned - 1 - k));
        rows.push_back(pinned - 1);
        // A single entry after the pinned one is shown itself, as a count would take the same row.
        if (pinned == count - 1) rows.push_back(count - 1);
        else if (pinned != count) rows.push_back(-(count - pinned));
        return rows;
    }
    // With 20 entries and 15 rows: indexes 0 to 13, then -6.
    for (int i = 0; i <= fit - 2; ++i) rows.push_back(i);
    rows.push_back(-(count - fit + 1));
    return rows;
}

namespace {

std::string counted(tr::text many, int n) {
    if (n <= 0) return {};
    if (n == 1) return tr::get(tr::ROOM2_STREAK_1);
    return tr::format(many, {{"n", std::to_string(n)}});
}

}  // namespace

std::string room2_streak_text(int n) { return counted(tr::ROOM2_STREAK, n); }
std::string room2_wins_text(int n) { return counted(tr::ROOM2_WINS_N, n); }

// An open socket is never stale. Otherwise, a state that is too old also makes the next HTTPS poll
// due now.
bool Online::room2_stale(double max_age_ms) {
    Room2* m = room2->member.get();
    if (!m || (m->socket && m->socket->state() == 1)) return false;
    if (now_ms - m->newest_state_at <= max_age_ms) return false;
    m->next_poll = std::min(m->next_poll, now_ms);
    return true;
}

bool Online::room2_table_live() const {
    const Room2* m = room2->member.get();
    if (!m || !m->seated_session) return false;
    if (m->check_running && !m->check_asks) return true;
    bool any_ready = false;
    for (const Room2Entry& e : m->line) any_ready = any_ready || e.ready;
    if (!any_ready) return false;
    const std::string& t = m->table_phase;
    // The match this member reported must be the room's current one, or the one just before it
    // while PLAYING: after reporting 4, match 5 passes and 6 doesn't.
    if (m->reported_match != m->match_n &&
        !(t == "PLAYING" && m->reported_match >= 0 && m->match_n == m->reported_match + 1))
        return false;
    return t == "PLAYING" || t == "DECIDED" || t == "READY";
}

// -1 means there is no check to answer; 0 means its time has run out.
int Online::room2_ready_left() const {
    const Room2* m = room2->member.get();
    if (!m || !m->check_asks || m->check_answered) return -1;
    const double left = (m->check_deadline - now_ms) / 1000.0 + 0.99;
    return left < 0 ? 0 : static_cast<int>(left);
}

// The text is left untouched when the answer is 0.
int Online::room2_notice(std::string& text) const {
    const Room2* m = room2->member.get();
    if (!m || m->notice_kind == 0 || now_ms >= m->notice_until) return 0;
    text = m->notice_text;
    return m->notice_kind;
}

void Online::room2_notice_clear() {
    Room2* m = room2->member.get();
    if (m && m->notice_kind == 1) m->notice_kind = 0;
}

int Online::room2_side_streak(int side_of) const {
    const Room2* m = room2->member.get();
    if (!m || !m->state_applied || m->card.streak <= 0 || m->card.side.empty()) return 0;
    // The card keeps its last values, so it counts only if it belongs to the watched pair or to
    // this member's present seat.
    const bool current = phase == 4 ? m->watched_pair == m->card.pair
                                    : m->seated_session && m->card.match >= m->seat_match_at_seating;
    if (!current) return 0;
    return m->card.side == (side_of == 0 ? "a" : "b") ? m->card.streak : 0;
}

bool Online::room2_holding() {
    const Room2* m = room2->member.get();
    if (!m || !m->seated_session || !m->hold_on || phase != 3 || !session || m->hold_start <= 0) return false;
    // -1 when the board or its memory isn't there; it then can't match the 7 that ends the hold
    // below.
    const s32 g = board && board->ram_b.size() > 0x1138 ? board->ram_b[0x1138] : -1;
    if (live_rounds.last_bits == 3) {
        room2->players_out_ms = 0;
    } else {
        // Times how long the live view has shown someone out; both being in again clears it. The
        // hold survives this for under 2 s, and only while the confirmed rounds still show both.
        if (room2->players_out_ms <= 0) room2->players_out_ms = now_ms;
        // The confirmed frames still show both in the game: the live view is ahead, not yet decided.
        if (confirmed_rounds.stable_bits != 3 || now_ms - room2->players_out_ms >= 2000) return false;
    }
    if (g == 7) return false;
    const double d = now_ms - m->hold_start;
    if (d < 25000) return true;
    // From 25 to 55 s the hold also needs at most 1437 frames since it began. The unsigned cast
    // turns a frame before hold_frame into a huge count, which ends the hold.
    if (static_cast<u32>(session->frame - m->hold_frame) > 1437) return false;
    return d < 55000;
}

bool Online::room2_holder_wait() {
    Room2* m = room2->member.get();
    if (!m || m->seated_session || !m->hc_known || m->hc || m->table_phase != "CONNECTING") return false;
    if (m->seat_side.empty() || m->holder.empty() || m->seat_side == m->holder) return false;
    // The timer is tied to the seat token, so each new seat gets its own 8 s and one log line.
    if (m->holder_wait_token != m->seat_token) {
        m->holder_wait_token = m->seat_token;
        m->holder_wait_start = now_ms;
        room2_log("Rooms 2: seated; the holder's game not connecting yet (its ending): this one waits for it, 8 s at most");
    }
    return now_ms - m->holder_wait_start < 8000;
}

// -1 means no unanswered peer is being waited for; otherwise the milliseconds since it was found.
double Online::room2_unanswered() const {
    const Room2* m = room2->member.get();
    // The peer's name comes with its first answer (its hello, or the host's settings).
    if (!m || !m->seated_session || (phase != 1 && phase != 2) || !session || session->state != 0 ||
        !session->peer_name.empty())
        return -1;
    return std::max(0.0, now_ms - peer_found_ms);
}

void Online::room2_back_in_line(bool lost) {
    Room2* m = room2->member.get();
    if (!m) return;
    const std::string next = m->next_after_loss();
    // A loss sets the notice for 4 s. Without one, only a notice of kind 1 already set is renewed,
    // or cleared when nobody is next.
    if (lost || m->notice_kind == 1) {
        if (!next.empty()) {
            m->notice_kind = 1;
            m->notice_text = next;
            m->notice_until = now_ms + 4000;
        } else if (m->notice_kind == 1) {
            m->notice_kind = 0;
        }
    }
    if (phase == 3) {
        tr::line line = !next.empty() ? tr::line(tr::ROOM2_LOST_NEXT, {{"name", tr::line::from_text(next)}})
                        : m->ready_shown ? tr::line(tr::ROOM2_TO_LINE)
                                         : tr::line(tr::ROOM2_AWAY_SAID);
        match_ended(line, false);
    }
    room2_log("Rooms 2: back in the line (" + std::to_string(m->place) + " of " + std::to_string(m->line.size()) +
              ")" + (next.empty() ? "" : ": next is " + next) + "; watching the room");
    stop_activity(true, 2);
    // Looked up again after stop_activity instead of trusting m.
    if (Room2* still = room2->member.get()) {
        still->seated_opponent.clear();
        still->seated_token.clear();
    }
}
