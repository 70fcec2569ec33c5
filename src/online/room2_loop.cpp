// The room loop: one pass a frame while a membership exists. It carries the
// membership through entering, keeps the room's WebSocket open with its own
// keep-alive and back-off on the client's clock, polls over HTTPS whenever
// the socket is not open, takes the answers of the requests in flight, and
// then lets the rest of the rooms code run in a fixed order.

#include <algorithm>
#include <cmath>
#include <thread>

#include "online/shared_texts.h"
#include "net/http/http.h"
#include "net/json.h"
#include "net/room_link.h"
#include "online/lobby_texts.h"
#include "online/room2.h"

namespace {

/// The room socket's messages. A state with a full line (99 members) is about
/// 6 KiB; 16 KiB leaves room for long texts. A handful may wait, each read on
/// the socket's thread, and a pass takes a few at most: a lobby sending
/// without end costs a frame no more than that.
constexpr qknet::http::SocketLimits room2_socket_limits{16384, 4, 65536};
constexpr s32 room2_socket_per_pass = 4;

/// Keep-alive texts, binary messages and what isn't JSON are dropped where they are read.
bool read_room2_kept(std::string_view data, bool binary, Room2Message& out) {
    out = read_room2_message(data, binary);
    return out.kind != Room2Message::ignored;
}

/// The socket's last share is let go on a thread of its own: its release
/// waits for the socket's thread.
template <class T>
void release_socket(std::shared_ptr<T>& socket) {
    if (socket) std::thread([held = std::move(socket)] {}).detach();
    socket.reset();
}

std::string whole(double x) { return std::to_string(static_cast<long long>(std::trunc(x))); }

}  // namespace

std::string Online::room2_member_body(const std::string& extra) const {
    const Room2* m = room2->member.get();
    if (!m) return {};
    return "{\"code\":" + qknet::json::quote(m->code) + ",\"mid\":" + qknet::json::quote(m->mid) +
           ",\"mkey\":" + qknet::json::quote(m->mkey) + extra + "}";
}

void Online::room2_poll() {
    Room2* m = room2->member.get();
    if (!m) return;
    if (m->link && !m->seated_session) {
        // Nothing plays on the link: what it holds is read (its STUN and TURN answers) and dropped.
        std::vector<u8> dropped;
        while (m->link->receive(dropped)) {
        }
    }
    if (m->stage == 0) {
        room2_gathering();
        return;
    }
    if (m->stage == 1) {
        if (!room2->enter || !room2->enter->done.load()) return;
        const qknet::http::Answer a{room2->enter->status, room2->enter->body, room2->enter->error};
        room2->enter.reset();
        room2_entered(a);
        return;
    }
    const auto gone = [this] { return !room2->member; };
    room2_socket();
    if (gone()) return;
    // One owner's post sent again a frame, at most.
    for (auto it = room2->resends.queued.begin(); it != room2->resends.queued.end(); ++it) {
        if (it->due > now_ms) continue;
        const Room2Resends::Resend again = std::move(*it);
        room2->resends.queued.erase(it);
        room2_post_settings(again.op, again.body, again.attempt + 1);
        break;
    }
    room2_http_poll();
    room2_answers();
    if (gone()) return;
    room2_resend();
    room2_regather();
    if (gone()) return;
    room2_seat_check();
    if (gone()) return;
    room2_begun_report();
    if (room2->member->seated_session) room2_decided();
    if (gone()) return;
    room2_latch_card();
    room2_test_hooks();
}

void Online::room2_socket() {
    Room2& m = *room2->member;
    if (!m.socket) {
        if (now_ms < m.next_socket_try) return;
        // The client keeps the socket alive on its own clock: the socket's own pings and silence check are off.
        m.socket = std::make_shared<qknet::http::ReadSocket<Room2Message>>(
            lobby + "/v2/room/ws?code=" + url_query_value(m.code) + "&mid=" + url_query_value(m.mid) +
                "&mkey=" + url_query_value(m.mkey),
            room2_socket_limits, read_room2_kept, qknet::http::Socket::Timing{0, 0});
        m.just_made = true;
    }
    m.socket_taken = 0;
    // The state first: once closed, whatever it read waits already.
    const s32 state = m.socket->state();
    bool drained = false;
    Room2Message r;
    while (room2->member && m.socket) {
        if (m.socket_taken >= room2_socket_per_pass) break;
        if (!m.socket->take(r)) {
            drained = true;
            break;
        }
        ++m.socket_taken;
        m.last_message = now_ms;
        switch (r.kind) {
        case Room2Message::state:
            if (m.just_made) {
                // A new socket's first state is not held back by the old one's order.
                m.just_made = false;
                m.last_seq = -1.0;
                m.newest_state_at = -1e18;
            }
            room2_in_order(r.room, now_ms);
            break;
        case Room2Message::removed: room2_end(r.word); return;
        case Room2Message::closed: room2_end("closed"); return;
        case Room2Message::error:
            room2_log("Rooms 2: the lobby said " + r.word + " to " + r.op);
            if (r.word == "no_room" || r.word == "off") {
                room2_end("closed");
                return;
            }
            room2_op_refused(r.op, r.word);
            break;
        default: break;
        }
    }
    if (!room2->member || !m.socket) return;

    std::string reason;
    double wait = 0;
    const auto back_off = [&m, &wait] {
        wait = std::min(15000.0 * static_cast<double>(1 << std::min(m.backoff, 5)), 300000.0);
        ++m.backoff;
    };
    if (state == 1) {
        if (m.opened_at == 0) {
            m.opened_at = now_ms;
            m.backoff = 0;
        }
        if (now_ms - m.opened_at >= 60000) {
            m.backoff = 0;
            m.quick_retries = 0;
        }
        const double heard = std::max(m.opened_at, m.last_message);
        const double quiet = now_ms - heard;
        if (quiet < 90000) {
            if (now_ms - std::max(m.last_poll_op, heard) >= 45000) {
                m.socket->send("{\"op\":\"poll\"}", false);
                m.last_poll_op = now_ms;
            }
            if (now_ms >= m.next_ping) {
                m.socket->send("ping", false);
                m.next_ping = now_ms + 15000;
            }
            return;
        }
        reason = "quiet for " + whole(quiet / 1000.0) + " s, its poll unanswered: taken as closed";
        m.backoff = 0;
        m.quick_retries = 1;
        wait = 2000;
    } else if (state == 2) {
        if (!drained) return;  // what it read before closing is taken first
        if (m.opened_at != 0 && now_ms - m.opened_at >= 60000) {
            m.backoff = 0;
            m.quick_retries = 0;
        }
        const s32 upgrade = m.socket->status();
        if (upgrade == 101 && ++m.quick_retries < 6) wait = 2000;
        else back_off();
        reason = "closed (" + m.socket->error() + (upgrade != 0 ? ", " + std::to_string(upgrade) : "") + ")";
    } else {
        return;  // still connecting
    }
    room2_log("Rooms 2: the room's socket " + reason + ": polling, the socket again in " + whole(wait / 1000.0) +
              " s");
    release_socket(m.socket);
    m.opened_at = 0;
    m.next_socket_try = now_ms + wait;
    m.next_poll = std::min(m.next_poll, now_ms);
}

void Online::room2_http_poll() {
    Room2& m = *room2->member;
    if (m.socket && m.socket->state() == 1) return;
    for (const Room2Request& r : room2->requests)
        if (r.op == "poll") return;
    const bool urgent = m.place == 0 || m.check_asks || m.ahead_in_line() == 1 || !m.pending.empty();
    if (now_ms < m.next_poll && now_ms - m.last_poll < (urgent ? 4000 : 10000)) return;
    m.next_poll = now_ms + 10000;
    m.last_poll = now_ms;
    room2->requests.push_back(
        {"poll", fetch("POST", lobby + "/v2/room/poll", room2_member_body(""), 8000, 65536), now_ms, {}, 0, 0});
}

void Online::room2_answers() {
    for (std::size_t i = 0; room2->member && i < room2->requests.size();) {
        if (!room2->requests[i].fetch->done.load()) {
            ++i;
            continue;
        }
        const Room2Request r = std::move(room2->requests[i]);
        room2->requests.erase(room2->requests.begin() + static_cast<std::ptrdiff_t>(i));
        const qknet::http::Answer a{r.fetch->status, r.fetch->body, r.fetch->error};
        qknet::json::Value v;
        const bool json = parse_answer(a.body.data(), a.body.size(), v);
        const bool owners = r.op == "settings" || r.op == "rules";
        const std::string said = "the lobby said " + std::to_string(a.status);
        bool not_taken = false;

        if (a.status == 200 && json) {
            // Whatever the lobby's word on the op, the state it sends is the room's.
            if (v.get("closed").kind == qknet::json::kind_bool && v.get("closed").flag) {
                room2_end("closed");
                return;
            }
            Room2State state;
            if (read_room2_state(v.get("state"), state)) {
                room2_in_order(state, r.sent_ms);
                if (!room2->member) return;
            }
            const qknet::json::Value& ok = v.get("ok");
            if (ok.kind == qknet::json::kind_bool && !ok.flag) {
                if (owners) {
                    not_taken = true;
                } else {
                    const std::string word = v.get("error").string();
                    room2_log("Rooms 2: the lobby said " + word + " to " + r.op);
                    room2_op_refused(r.op, word);
                }
            } else if (r.op == "result" || r.op == "started") {
                std::erase_if(room2->member->pending, [&r](const Room2PendingOp& p) { return p.op == r.op; });
            }
        } else if (a.status == 200) {
            not_taken = owners;
        } else if (a.status == 410 && json) {
            room2_end(v.get("why").string());
            return;
        } else if (a.status == 404 && json) {
            const std::string word = v.get("error").string();
            if (word == "no_room" || word == "off" || word == "not_member") {
                room2_end(word == "not_member" ? "gone" : "closed");
                return;
            }
            room2_log("Rooms 2: " + r.op + ": " + said);
        } else if (owners && a.status != 410) {
            not_taken = true;
        } else if (a.status == 429) {
            room2_log("Rooms 2: " + r.op + ": the lobby's busy: later");
        } else if (a.status == 0) {
            room2_log("Rooms 2: " + r.op + ": " + a.error);
        } else {
            room2_log("Rooms 2: " + r.op + ": " + said);
        }
        if (!not_taken) continue;

        Room2& m = *room2->member;
        Room2Resends& q = room2->resends;
        const bool queued = a.status != 403 && q.queue_resend(r.op, r.body, r.serial, r.attempt, now_ms);
        const bool newest = r.serial == q.newest_of(r.op);
        room2_log("Rooms 2: the room's " + r.op + " not taken (" + (a.status == 0 ? a.error : said) + "): " +
                  (queued ? "sent again in " + std::to_string(3 << std::max(r.attempt - 1, 0)) + " s"
                          : newest ? "given up"
                                   : "a newer one went after it"));
        // Only rules the lobby sent can be shown again: before any, the owner's own stay.
        if (!queued && newest && r.op == "rules" && m.lobby_rules_valid) {
            m.rules = m.lobby_rules;
            ++m.page_revision;
            room2_log("Rooms 2: the room's rules shown as the lobby has them again");
            if (a.status == 403) notices.push_back({6, tr::line(tr::ROOM2_RULES_OWNER_ONLY)});
        }
    }
}

void Online::room2_begun_report() {
    Room2& m = *room2->member;
    // Only from a seat this member holds now: a loser who left the table keeps its old seat's token while its
    // session still runs, and must not report the next pair's match as begun.
    if (!m.seated_session || !m.seated || phase != 3 || !session || m.match_n == m.begun_match ||
        m.seat_token != m.session_token)
        return;
    const bool first = !m.begun_reported;
    const u8 in_game = live_rounds.stable_bits;
    // A later match at the same seat begins when the out player pressed Start.
    if (!first && seen_both && in_game != 3 && room2_start_state() == 0) return;
    if (first)
        room2_log("Rooms 2: connected with " + opponent_name(*this) + ": started");
    else
        room2_log("Rooms 2: match " + std::to_string(m.match_n) + " begun (" +
                  (in_game == 3 ? "both in" : "the out player's Start") + ", in " + std::to_string(in_game) +
                  "): started");
    m.begun_reported = true;
    m.begun_match = m.match_n;
    room2_op("started", ",\"n\":" + std::to_string(m.match_n), true, m.match_n);
}

void Online::room2_latch_card() {
    Room2* m = room2->member.get();
    if (!m || (phase != 3 && phase != 4) || m->current_match < 0) return;
    // The card follows the match on screen: the watched pair's, or this member's own from its seat on.
    const bool current = phase == 4 ? m->pair_counter == m->watched_pair
                                    : m->seated_session && m->current_match >= m->seat_match_at_seating;
    if (!current) return;
    m->card.match = m->current_match;
    m->card.streak = m->current_streak;
    m->card.side = m->hud_side;
    m->card.pair = m->pair_counter;
}

void Online::room2_test_hooks() {
    Room2& m = *room2->member;
    if (m.check_asks && !m.check_answered && m.test_press_at > 0 && now_ms >= m.test_press_at) {
        m.test_press_at = 0;
        const bool esc = room2_ready_env == "esc";
        room2_log(std::string("Rooms 2: (test) ") + (esc ? "Esc" : "Start") + " pressed while getting ready");
        if (esc) {
            room2_set_ready(false, "");
            room2_ready_env.clear();
        } else {
            room2_press_start();
        }
    }
    if (room2->member && room2_ready_env == "away" && !m.test_done && m.state_applied) {
        m.test_done = true;
        room2_log("Rooms 2: (test) READY: off");
        room2_set_ready(false, "");
    }
}
