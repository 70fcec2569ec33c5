// A member's ops: what it wants (READY, AWAY, joining or leaving the line) or
// what happened at the table (a match started, its result). An op goes over
// the room's socket when it is open, else as a POST; most are kept and sent
// again with growing pauses until a room state shows them taken, and given up
// after the fifth send. While an op waits, READY shows the wish.

#include <algorithm>
#include <cmath>

#include "net/http/http.h"
#include "net/json.h"
#include "online/lobby_texts.h"
#include "online/room2.h"

namespace {

/// Whether a pending op is still wanted by the room state the membership holds.
bool still_wanted(const Online::Room2& m, const Room2PendingOp& e) {
    // Until a state has been applied every op counts as unwanted, and so does an op not listed
    // here; room2_resend then drops it.
    const bool applied = m.state_applied;
    const std::string& phase = m.table_phase;
    // PLAYING shows a start sent during CONNECTING as taken. One queued in another phase can't be
    // judged that way, so it stays wanted through attempt 2, which allows three sends in all.
    if (e.op == "started")
        return applied && m.seated_session && e.match == m.match_n &&
               (phase == "CONNECTING" || (phase == "PLAYING" && !e.sent_connecting && e.attempt <= 2));
    if (e.op == "result") return applied && e.match == m.match_n && (phase == "PLAYING" || phase == "DECIDED");
    // A Start press answers the ready check, so it is wanted while the check still asks; a plain
    // READY is wanted until the lobby shows it.
    if (e.op == "ready") return applied && !m.watcher && (e.start_pressed ? m.check_asks : !m.lobby_ready);
    if (e.op == "away") return applied && !m.watcher && m.lobby_ready;
    if (e.op == "join_line") return applied && m.watcher;
    if (e.op == "leave_line") return applied && !m.watcher;
    return false;
}

/// Whether a new op makes a pending one stale.
bool made_stale(const std::string& op, const std::string& old) {
    // Opposite wishes replace each other, so the last one pressed is the only one repeated.
    if (old == op) return true;
    if ((op == "ready" || op == "away") && (old == "ready" || old == "away")) return true;
    return (op == "join_line" && old == "leave_line") || (op == "leave_line" && old == "join_line");
}

}  // namespace

// With keep the op is also queued for repeats; without it the op is only sent, which is how
// room2_resend repeats one without resetting its count. The extra text is spliced into a JSON
// object, so it must be empty or start with a comma.
void Online::room2_op(const std::string& op, const std::string& extra, bool keep, int match) {
    Room2* m = room2->member.get();
    if (!m || m->mid.empty()) return;
    if (keep) {
        std::erase_if(m->pending, [&op](const Room2PendingOp& e) { return made_stale(op, e.op); });
        m->pending.push_back({op, extra, match, now_ms + 3000, 1, m->table_phase == "CONNECTING", false});
    }
    if (m->socket && m->socket->state() == 1) {
        // No member keys go in this message: the socket's URL carried them. The POST below needs
        // them in its body.
        m->socket->send("{\"op\":" + qknet::json::quote(op) + extra + "}", false);
        return;
    }
    room2->requests.push_back(
        {op, fetch("POST", lobby + "/v2/room/" + op, room2_member_body(extra), 8000, 65536), now_ms, {}, 0, 0});
}

// Drops the ops the room state has settled, repeats those that are due, then works out the READY
// to show. Runs once a pass, after the new answers have been taken.
void Online::room2_resend() {
    Room2* m = room2->member.get();
    if (!m) return;
    for (std::size_t i = 0; i < m->pending.size();) {
        Room2PendingOp& e = m->pending[i];
        if (!still_wanted(*m, e)) {
            m->pending.erase(m->pending.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // A POST still in flight holds its repeat back, even when it is due.
        const bool asked = std::any_of(room2->requests.begin(), room2->requests.end(),
                                       [&e](const Room2Request& r) { return r.op == e.op && !r.fetch->done.load(); });
        if (asked || now_ms < e.due) {
            ++i;
            continue;
        }
        // The fifth send still gets its full pause before the op is dropped.
        if (e.attempt > 4) {
            room2_log("Rooms 2: " + e.op + " not seen taken after " + std::to_string(e.attempt) +
                      " tries: given up (the lobby's word stands)");
            m->pending.erase(m->pending.begin() + static_cast<std::ptrdiff_t>(i));
            m->update_revision();
            continue;
        }
        const int before = e.attempt++;
        // The pause doubles: sends fall at about 0, 3, 9, 21 and 45 s, and the op is given up at
        // about 93 s.
        e.due = now_ms + 3000.0 * std::ldexp(1.0, before);
        room2_log("Rooms 2: " + e.op + " sent again (" + std::to_string(e.attempt) + ")");
        const std::string op = e.op, extra = e.extra;
        const int match = e.match;
        room2_op(op, extra, false, match);
        ++i;
    }
    if (!m->state_applied) return;
    // Starts from the lobby's word and lays the waiting wish over it, so an op dropped above lets
    // the lobby's word show again.
    bool ready = m->lobby_ready;
    for (const Room2PendingOp& e : m->pending) {
        if (e.op == "ready") ready = true;
        if (e.op == "away") ready = false;
    }
    if (ready != m->ready_shown) {
        m->ready_shown = ready;
        m->update_revision();
    }
}

// A busy lobby only delays the op, by at least 3 s from now. Any other refusal is final and ends
// the repeats.
void Online::room2_op_refused(const std::string& op, const std::string& word) {
    Room2* m = room2->member.get();
    if (!m) return;
    if (word == "busy") {
        for (Room2PendingOp& e : m->pending)
            if (e.op == op) e.due = std::max(e.due, now_ms + 3000);
        return;
    }
    std::erase_if(m->pending, [&op](const Room2PendingOp& e) { return e.op == op; });
}

// True only when this press answered the check, so a second press returns false.
bool Online::room2_press_start() {
    Room2* m = room2->member.get();
    if (!m || !m->check_asks || m->check_answered) return false;
    ++m->page_revision;
    m->check_answered = true;
    room2_op("ready", "", true, -1);
    // Adding 0.99 before cutting rounds up: 4.2 s left shows as 5.
    const double left = (m->check_deadline - now_ms) / 1000.0 + 0.99;
    const long long seconds = left < 0 ? 0 : static_cast<long long>(left);
    // Set after room2_op, which pushes the new entry at the back with the mark off.
    if (!m->pending.empty() && m->pending.back().op == "ready") m->pending.back().start_pressed = true;
    room2_log("Rooms 2: ready (Start pressed, " + std::to_string(seconds) + " s left)");
    return true;
}

void Online::room2_set_ready(bool ready, const std::string& extra) {
    Room2* m = room2->member.get();
    if (!m || m->mid.empty()) return;
    m->ready_shown = ready;
    m->ready_set_at = now_ms;
    if (ready) {
        room2_op("ready", "", true, -1);
    } else {
        // Going away also answers a running check, so a later Start no longer counts for it.
        if (m->check_asks) m->check_answered = true;
        room2_op("away", extra, true, -1);
    }
    ++m->page_revision;
    m->ready_shown = ready;
    room2_log(ready ? "Rooms 2: READY: on" : "Rooms 2: READY: off (AWAY)");
}

void Online::room2_line(bool join) {
    Room2* m = room2->member.get();
    if (!m || m->mid.empty()) return;
    room2_op(join ? "join_line" : "leave_line", "", true, -1);
    room2_log(join ? "Rooms 2: Join the line" : "Rooms 2: Leave line: watching the room, no place in its line");
}
