// Stopping the online activity: everything that belongs to it ends, the lobby
// is told that this player is gone, and what a retry needs stays (kind, code,
// the lobby, the settings, the status, the last match).

#include <chrono>
#include <thread>

#include "online/shared_texts.h"
#include "net/http/http.h"
#include "net/json.h"
#include "net/room_link.h"
#include "net/session.h"
#include "net/udp_link.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "online/room2.h"

void Online::stop_all() {
    ++stop_count;
    stop_activity(false, 0);
    if (room2->member) room2_leave(false);
}

void Online::close_room() {
    room_ws_drop();
    if (via_lobby && side == 1 && !room_key.empty()) {
        farewell(lobby + "/v1/close",
                 "{\"code\":" + qknet::json::quote(code) + ",\"key\":" + qknet::json::quote(room_key) + "}");
        last_code = code;
        last_key = room_key;
        room_key.clear();
    }
}

void Online::stop_activity(bool silent, u8 reason) {
    listed_as.clear();
    if (room_link && phase != 3 && poll_step == 6)
        online_log("stopped while connecting: " + room_link->gather_text(masked_address));
    if (via_lobby) {
        if (poll_step == 5 && !ticket.empty()) {
            farewell(lobby + "/v1/random/leave", offer_json(*this, ",\"ticket\":" + qknet::json::quote(ticket)));
            ticket.clear();
        }
        if (job && !job->done.load() && (poll_step == 2 || poll_step == 5)) {
            // The request still out may yet give a room or a ticket: a thread
            // waits for its answer and gives it back to the lobby.
            farewell_begun();
            std::thread([base = lobby, body = offer_json(*this, ""), pending = job] {
                for (int i = 0; i < 400 && !pending->done.load() && !online_quitting(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                qknet::json::Value answer;
                if (pending->done.load() && pending->status == 200 &&
                    parse_answer(pending->body.data(), pending->body.size(), answer)) {
                    const std::string room = answer.get("code").string(), key = answer.get("key").string();
                    const std::string ticket = answer.get("ticket").string();
                    if (!room.empty() && !key.empty()) {
                        qknet::http::request("POST", base + "/v1/close",
                                             "{\"code\":" + qknet::json::quote(room) + ",\"key\":" +
                                                 qknet::json::quote(key) + "}",
                                             5000, 65536);
                    } else if (!ticket.empty() && !body.empty()) {
                        std::string leave = body;
                        leave.insert(leave.size() - 1, ",\"ticket\":" + qknet::json::quote(ticket));
                        qknet::http::request("POST", base + "/v1/random/leave", leave, 5000, 65536);
                    }
                }
                farewell_done();
            }).detach();
        }
    }
    if (session) {
        if (phase == 3 && !silent) match_ended(tr::line(tr::NET_YOU_LEFT), 0);
        if (session->state != 2) session->leave(reason);
    }
    close_room();
    if (phase == 4) online_log("stopped watching " + watch_code_text(*this));
    stream_stop();
    watch_player.reset();
    seen_fetch.reset();
    play_fetch.reset();
    snap_fetch.reset();
    snap_get.reset();
    snap_state = 0;
    ws_given_up = 0;
    stream_try_ms = 0;
    lobby_match = 0;
    watch_match = 0;
    catchup_ms = 0;
    watch_header = qknet::watch::Header{};
    feed_stop();
    room_ws_drop();
    room_ws_off = 0;
    room_ws_fails = 0;
    room_ws_retry_ms = 0;
    long_poll_ms = 0;
    long_poll_misses = 0;
    peek_fetch.reset();
    persist = 0;
    queue_pos = 0;
    queue_of = 0;
    adapter.catching_up = false;
    drop_session();
    release_test_links();
    udp_link.reset();
    // A membership takes the link back from its table's match (never an empty one over its own).
    if (Room2* m = room2->member.get()) {
        if (room_link) {
            room_link->forget_peer();
            m->link = std::move(room_link);
        }
        m->seated_session = false;
    }
    room_link.reset();
    job.reset();
    set_phase(0, 0);
    via_lobby = 0;
    ping_check = 0;
}
