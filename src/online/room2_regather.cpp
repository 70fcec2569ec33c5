// Gathering the room's link again while the membership lasts: its relay
// allocation and public address go stale over hours. A fresh link is
// gathered in the background at a quiet moment of the room, the lobby is told
// its addresses by entering again, and it is put in use once the lobby took
// them (here outside a match, at the next seating inside one). Whatever
// fails, the old link is kept.

#include <algorithm>
#include <cmath>
#include <thread>

#include "net/http/http.h"
#include "net/json.h"
#include "net/room_link.h"
#include "online/lobby_texts.h"
#include "online/room2.h"
#include "online/shared_texts.h"

namespace {

// Renews the room's link in steps, each call going on from what room2 holds: no fresh link yet, a
// job fetching STUN and relay details, a link gathering addresses, a request to enter again, or a
// link ready for use. A step that has to wait returns, so the function must be called repeatedly.
// The step that starts a link and the one that tells the lobby both need a quiet moment. Failures
// go through give_up, which drops the fresh link and leaves the one in use alone.
std::string minutes(double ms) { return std::to_string(static_cast<long long>(std::trunc(ms / 60000.0))); }

}  // namespace

void Online::room2_regather() {
    Room2* m = room2->member.get();
    if (!m) return;
    const bool running = m->seated_session;
    qknet::RoomLink* current = m->link ? m->link.get() : running ? room_link.get() : nullptr;
    // The lobby offered a relay, but the link in use got no address from it. This shortens the
    // interval and allows more moments below.
    const bool no_relay = current && m->relay && current->relay_address().empty();

    // The quiet moment: nothing of this member's READY in flux, no check asking it.
    bool quiet = false;
    bool next_in_line = false;
    const bool settled = std::none_of(m->pending.begin(), m->pending.end(),
                                      [](const Room2PendingOp& e) { return e.op == "ready" || e.op == "away"; }) &&
                         m->ready_shown == m->lobby_ready && !m->check_asks && m->state_applied;
    if (settled) {
        const s32 turn = m->ahead_in_line();
        const bool both = m->seat_present[0] && m->seat_present[1];
        const std::string& tp = m->table_phase;
        // A turn of 1 could bring a seat at any time, so it is left out here. A member in line who
        // is READY also needs both seats taken, since a free seat could move the line.
        const bool q = !running && ((m->watcher && m->place != 0 && turn != 1 && !m->regather_mark) ||
                                    (!m->watcher && m->place > 0 && turn != 1 && !m->regather_mark &&
                                     ((!m->ready_shown && !m->lobby_ready) || both)));
        bool moment = false;
        if (no_relay) {
            next_in_line = !running && !m->watcher && m->place > 0 && turn == 1 && !m->regather_mark;
            // Without a relay, more moments will do: at the table once this match's result is
            // reported, in a seat with no session while the opponent is missing or the seat's
            // token is the one already told, or next in line.
            moment = (running && m->place == 0 && m->reported_match == m->match_n &&
                      (tp == "DECIDED" || tp == "READY")) ||
                     (!running && m->place == 0 &&
                      (!m->seat_present[0] || !m->seat_present[1] || m->seat_token == m->told_token)) ||
                     next_in_line;
        }
        quiet = q || moment;
    }

    const auto give_up = [this](const std::string& why) {
        room2_log("Rooms 2: the room's link not gathered again (" + why + "): the one before kept, tried again in 10 min");
        room2->regather_link.reset();
        room2->regather_ready = false;
        room2->member->regather_not_before = now_ms + 600000;
    };

    if (!room2->regather_link) {
        if (!quiet) return;
        // With room2_regather_ms at 180000 or more, the waits without a relay are 3, 6, 12 and
        // then 24 min, as the exponent stops at 3.
        const double interval =
            no_relay ? std::min(room2_regather_ms, 180000.0) * std::ldexp(1.0, std::min(m->regather_tries, 3))
                     : room2_regather_ms;
        // room2->job is a single slot, so a job still in it holds the start back.
        if (now_ms - m->gathered_at < interval || now_ms < m->regather_not_before || room2->job) return;
        // Set before the link is opened, so that a failing open is tried again after a minute and
        // not on the next call.
        m->regather_not_before = now_ms + 60000;
        std::unique_ptr<qknet::RoomLink> link = make_room_link();
        link->set_loopback_ok(room2_is_local_url(lobby));
        std::string error;
        if (!link->open(0, error)) {
            room2_log("Rooms 2: the room's link not gathered again (" + error + ")");
            return;
        }
        link->set_relay_only(settings.hide_ip != 0);
        room2->regather_link = std::move(link);
        room2->regather_ready = false;
        room2->job = std::make_shared<Job>();
        // The thread holds its own share of the record and may outlive the membership. The done
        // flag is set last, and the fields are read only after it is seen.
        std::thread([record = room2->job, work = gather(lobby, game_json(*this))] {
            work(*record);
            record->done.exchange(1);
        }).detach();
        const std::string since = minutes(now_ms - m->gathered_at);
        if (no_relay) {
            ++m->regather_tries;
            const double next = std::ldexp(1.0, std::min(m->regather_tries, 3)) * std::min(room2_regather_ms, 180000.0);
            room2_log("Rooms 2: the room's link has no relay: gathered again for one (try " +
                      std::to_string(m->regather_tries) + ", " + since + " min since the last" +
                      (running ? ", at the table between matches" : next_in_line ? ", next in line" : "") +
                      "; if it has none, the next in " + minutes(next) + " min)");
        } else {
            room2_log("Rooms 2: the room's link gathered again (" + since + " min since the last)");
        }
        return;
    }

    qknet::RoomLink& fresh = *room2->regather_link;
    std::vector<u8> dropped;
    // Whatever reaches the fresh link before it is in use is read and thrown away.
    while (fresh.receive(dropped)) {
    }
    if (room2->job) {
        if (!room2->job->done.load()) return;
        const std::shared_ptr<Job> j = std::move(room2->job);
        room2->job.reset();
        // Status 0 means no answer came. With any other status the link goes on with whatever
        // servers the answer filled in.
        if (j->status == 0) {
            give_up("the lobby wasn't reached");
            return;
        }
        if (!j->stun_server.empty()) fresh.set_stun(j->stun_server);
        if (!j->relay_address.empty()) fresh.set_relay(j->relay_address, j->relay_user, j->relay_credential);
        m->relay = !j->relay_address.empty();
    }
    if (room2->regather_ready) {
        // During a seated session the link stays ready and waits.
        if (!running && m->link) {
            m->link = std::move(room2->regather_link);
            room2->regather_ready = false;
            m->gathered_at = now_ms;
            room2_log("Rooms 2: the room's link gathered again: in use");
            // The count of tries goes back to 0 only when a relay was got, so the waits keep
            // growing otherwise.
            if (!m->link->relay_address().empty()) m->regather_tries = 0;
        }
        return;
    }
    if (!room2->reenter) {
        if (!fresh.gathered()) return;
        if (settings.hide_ip && fresh.relay_address().empty()) {
            give_up("Hide my IP: the relay didn't answer");
            return;
        }
        // The moment may have passed while the link was gathering; it is kept until the next one.
        if (!quiet) return;
        // offer_json takes the client itself, so the fresh link stands in as room_link while the
        // body is built. The second swap must follow on every path, or the link in use would be
        // lost to its owner.
        std::swap(room_link, room2->regather_link);
        const std::string body = offer_json(*this, ",\"caps\":[],\"rb\":6,\"code\":" + qknet::json::quote(m->code) +
                                                       ",\"mid\":" + qknet::json::quote(m->mid) +
                                                       ",\"mkey\":" + qknet::json::quote(m->mkey));
        std::swap(room_link, room2->regather_link);
        room2->reenter = fetch("POST", lobby + "/v2/room/enter", body, 10000, 65536);
        room2->reenter_sent_ms = now_ms;
        return;
    }
    if (!room2->reenter->done.load()) return;
    const qknet::http::Answer a{room2->reenter->status, room2->reenter->body, room2->reenter->error};
    room2->reenter.reset();
    qknet::json::Value v;
    const bool json = parse_answer(a.body.data(), a.body.size(), v);
    if (a.status == 410 && json) {
        room2_end(v.get("why").string());
        return;
    }
    // Other 404 answers don't end the membership; they fall through to give_up.
    if (a.status == 404 && json && (v.get("error").string() == "no_room" || v.get("error").string() == "off")) {
        room2_end("closed");
        return;
    }
    const std::string mid = json ? v.get("mid").string() : std::string();
    const std::string mkey = json ? v.get("mkey").string() : std::string();
    if (a.status != 200 || !json || !room2_is_hex(mid, 0) || !room2_is_hex(mkey, 32)) {
        give_up(a.status == 0 ? a.error : "the lobby said " + std::to_string(a.status));
        return;
    }
    // Another mid means a new membership, so operations waiting under the old one are dropped.
    // With last_seq at -1, a state numbered from 0 passes the order check.
    if (mid != m->mid) {
        room2_log("Rooms 2: this membership was gone at the lobby: the new one (member " + mid +
                  ", at the line's back) taken");
        m->mid = mid;
        m->mkey = mkey;
        m->pending.clear();
        m->newest_state_at = -1e18;
        m->last_seq = -1.0;
        // Letting go of the socket may wait for its thread, so a detached thread does it.
        if (m->socket) std::thread([socket = std::move(m->socket)] {}).detach();
        m->socket.reset();
        m->opened_at = 0;
        m->next_socket_try = now_ms;
        room2_save();
    }
    room2->regather_ready = true;
    room2_log("Rooms 2: the room's link gathered again: " + room2_masked_address_list(fresh.candidates()) + ", relay " +
              (fresh.relay_address().empty() ? "none" : "yes") + "; the lobby told");
    Room2State state;
    // The time of sending is passed, not of arrival, because a state taken in since then may be
    // newer than this one.
    if (read_room2_state(v.get("state"), state)) room2_in_order(state, room2->reenter_sent_ms);
    // Applying the state can end the membership, so m may be gone and the member is looked up
    // again. The further call can put the link in use at once.
    if (room2->member) room2_regather();
}
