// The host's watch feed on the wire: the match's start and frames records to
// the lobby over the feed's WebSocket while it works, else by HTTPS posts on
// two kept connections; the snapshot's parts; a kept room held during its
// match; and the guest's count of watchers. The lobby's answers set the pace,
// acknowledge frames, ask for snapshots and may stop the feed for the month.

#include <algorithm>
#include <cstdio>
#include <thread>

#include "online/shared_texts.h"
#include "net/http/http.h"
#include "net/json.h"
#include "net/session.h"
#include "netgame/blobs.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "online/release_apart.h"

namespace {

/// ok: a boolean "ok" answers a start record, a number "has" a frames record.
bool answers(const qknet::watch::FeedReply& r, const qknet::watch::Push& push) {
    return r.parsed && (push.is_start ? r.ok_flag : r.has_number);
}

/// The WebSocket's limits: feed answers are small, and few wait for a pass.
qknet::http::SocketLimits feed_socket_limits() {
    qknet::http::SocketLimits l;
    l.max_message = qknet::watch::feed_reply_bytes;
    l.max_waiting = 64;
    l.max_waiting_bytes = 64 * qknet::watch::feed_reply_bytes;
    return l;
}

/// Feed answers taken from the socket in one pass at most.
constexpr std::size_t feed_replies_per_pass = 16;

/// What a lobby that answered said, for the log: its status, and its "error"
/// when that is a short plain word (anything else of its text stays out of the log).
std::string lobby_said(const Online::Fetch& post) {
    std::string said = "the lobby said " + std::to_string(post.status);
    qknet::json::Value v;
    if (qknet::json::parse(post.body, v, qknet::json::Limits{4, 64})) {
        const std::string word = v.get("error").string();
        const bool plain = !word.empty() && word.size() <= 32 && std::all_of(word.begin(), word.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (plain) said += " " + word;
    }
    return said;
}

/// Posts bytes on a slot's kept connection from a thread of its own.
template <class Slot>
void post_on(Slot& slot, std::string url, std::string body, s32 timeout_ms) {
    if (!slot.client) slot.client = std::make_shared<qknet::http::Client>();
    slot.post = std::make_shared<Online::Fetch>();
    std::thread([record = slot.post, client = slot.client, url = std::move(url), body = std::move(body), timeout_ms] {
        qknet::http::Answer a = client->request("POST", url, body, timeout_ms, 4096);
        record->status = a.status;
        record->body = std::move(a.body);
        record->error = std::move(a.error);
        record->done.exchange(1);
    }).detach();
}

}  // namespace

void Online::feed_begin() {
    qknet::watch::Start s;
    s.match = qknet::watch::random_id();
    s.header.game = identity.game_id;
    s.header.terms = identity.version;
    s.header.content = hex64(identity.rom_id);
    s.header.build = identity.version;
    s.header.p1 = side_name(*this, 0);
    s.header.p2 = side_name(*this, 1);
    s.header.c1 = side_country(*this, 0);
    s.header.c2 = side_country(*this, 1);
    if (session) s.start_bytes = qk1net::wrap_start(session->settings, session->peer_choice);
    s.header.snap = adapter.fingerprint() != 0;
    // The snapshot's tail is written from the frames' kept sound.
    adapter.keep_tail = true;
    snapper.reset();
    feed.begin(s, now_ms);
    online_log("this match may be watched: watch code " + watch_code_text(*this));
}

bool Online::lobby_off(const qknet::watch::FeedReply& answer) {
    if (!answer.off) return false;
    online_log("watching: the lobby takes no more matches this month: this one isn't sent (it goes on)");
    feed = qknet::watch::Feed{};
    release_apart(feed_ws);
    feed_ws_off = 1;
    feed_ws_busy = 0;
    return true;
}

void Online::feed_poll() {
    const double now = now_ms;
    const std::string watch_query = "?w=" + watch_code + "&k=" + watch_key;

    // 1. The HTTPS pushes' answers.
    for (PushSlot& slot : pushes) {
        if (!slot.post || !slot.post->done.load()) continue;
        qknet::watch::FeedReply r;
        if (slot.post->status == 200) {
            snapper.note_rtt(now - slot.sent_ms, now);
            qknet::watch::read_feed_reply(slot.post->body, r);
        }
        const bool ok = answers(r, slot.push);
        feed.answered(slot.push, ok, r.has, r.watchers, now);
        if (ok) {
            feed.every_ms = r.every_ms;
            if (r.snap) snapper.want(now);
        }
        if (lobby_off(r)) {
            slot.post.reset();
            return;
        }
        if (!ok && feed.dead) {
            // A lobby that answers is reached: what it said is the cause.
            if (slot.post->status == 0)
                online_log("watching: the lobby wasn't reached for a minute: this match can't be watched any more (it goes on)");
            else
                online_log("watching: the lobby didn't take this match's records for a minute (" + lobby_said(*slot.post) +
                           "): this match can't be watched any more (it goes on)");
        } else if (!ok && slot.push.is_start && feed.start_refusals == 1 && slot.post->status != 0) {
            online_log("watching: the lobby didn't take this match's start (" + lobby_said(*slot.post) +
                       "): sent again less and less often");
        }
        slot.post.reset();
    }

    // 2. A kept room stays held while its match runs.
    if (persist && side == 1 && phase == 3 && !room_key.empty()) {
        if (!random_match && !room_ws_off) {
            RoomWait dropped;
            while (room_ws_poll(dropped)) {
            }
        }
        if ((!room_ws || room_ws->state() != 1) && now >= hold_ms) {
            hold_ms = now + 15000;
            farewell(lobby + "/v1/hold",
                     "{\"code\":" + qknet::json::quote(code) + ",\"key\":" + qknet::json::quote(room_key) + "}");
        }
    }

    // 3. The snapshot's parts.
    for (PartSlot& slot : parts) {
        if (!slot.post || !slot.post->done.load()) continue;
        snapper.part_sent(slot.part, slot.post->status == 200, now - slot.sent_ms, now);
        if (slot.post->status != 200)
            online_log("watching: a part of the snapshot wasn't taken (" + std::to_string(slot.post->status) + ")");
        slot.post.reset();
    }
    for (PartSlot& slot : parts) {
        if (slot.post || !feed.active || feed.dead || watch_code.empty() || !snapper.next_part(now, slot.part)) continue;
        slot.sent_ms = now;
        const qknet::watch::Part& p = slot.part;
        post_on(slot,
                lobby + "/v1/watch/snap" + watch_query + "&m=" + hex64(p.match) + "&f=" + std::to_string(p.frame) +
                    "&i=" + std::to_string(p.index) + "&n=" + std::to_string(p.count),
                std::string(p.bytes.begin(), p.bytes.end()), 20000);
    }
    if (static_cast<u32>(snapper.let_go) != drops_logged[0]) {
        const bool slow = static_cast<u32>(snapper.too_slow) != drops_logged[1];
        drops_logged[0] = static_cast<u32>(snapper.let_go);
        drops_logged[1] = static_cast<u32>(snapper.too_slow);
        online_log(std::string("watching: the snapshot let go") +
                   (slow ? ": at its pace it wouldn't be sent in time" : "") +
                   " (a watcher come late catches up from the match's start)");
    }
    if (static_cast<u32>(snapper.delivered) != snaps_logged) {
        snaps_logged = static_cast<u32>(snapper.delivered);
        const qknet::watch::Snapper::Figures& f = snapper.last;
        char line[220];
        std::snprintf(line, sizeof line,
                      "watching: a snapshot for a watcher come late, frame %u: %.1f MB, %.2f MB packed; copied in "
                      "%.0f ms, packed in %.0f ms (on its own thread), sent in %.1f s",
                      f.frame, static_cast<double>(f.raw_bytes) / 1000000, static_cast<double>(f.packed_bytes) / 1000000,
                      f.copy_ms, f.pack_ms, f.send_ms / 1000);
        online_log(line);
    }

    // 4. The feed's WebSocket, one record at a time while it works.
    if (feed.active && !feed.dead && !watch_code.empty() && !feed_ws && !feed_ws_off)
        feed_ws = std::make_shared<qknet::http::ReadSocket<qknet::watch::FeedReply>>(
            lobby + "/v1/watch/feed" + watch_query, feed_socket_limits(),
            [](std::string_view data, bool binary, qknet::watch::FeedReply& out) {
                // Binary messages are dropped; a text that isn't JSON still answers a record.
                if (!binary) qknet::watch::read_feed_reply(data, out);
                return !binary;
            });
    if (feed_ws) {
        const s32 ws_state = feed_ws->state();
        qknet::watch::FeedReply r;
        std::size_t n = 0;
        for (; n < feed_replies_per_pass && feed_ws->take(r); ++n) {
            if (r.snap) snapper.want(now);
            if (r.wake) {
                feed.every_ms = r.every_ms;
                continue;
            }
            if (!feed_ws_busy) continue;
            if (r.parsed) snapper.note_rtt(now - feed_ws_sent_ms, now);
            const bool ok = answers(r, feed_ws_push);
            feed.answered(feed_ws_push, ok, r.has, r.watchers, now);
            if (ok) feed.every_ms = r.every_ms;
            feed_ws_busy = 0;
            if (lobby_off(r)) return;
        }
        std::string reason;
        // A closed socket's answers are all taken before it is given up.
        if (ws_state == 2 && n < feed_replies_per_pass) {
            reason = "closed (" + feed_ws->error() + ")";
        } else if (feed_ws_busy && now - feed_ws_sent_ms > 3000) {
            reason = "too slow";
        } else if (ws_state == 1 && !feed_ws_busy && feed.pack(now, feed_ws_push)) {
            // One record at a time: its answer is told from others' by arriving next.
            feed_ws->send(std::string(feed_ws_push.bytes.begin(), feed_ws_push.bytes.end()), true);
            feed_ws_busy = 1;
            feed_ws_sent_ms = now;
        }
        if (reason.empty()) return;
        online_log("watching: the host's WebSocket " + reason + ": sending over HTTPS");
        if (feed_ws_busy) {
            feed.answered(feed_ws_push, false, 0, 0, now);
            feed_ws_busy = 0;
        }
        release_apart(feed_ws);
        feed_ws_off = 1;
    }

    // 5. HTTPS pushes: at most one starts per call.
    for (PushSlot& slot : pushes) {
        if (slot.post || !feed.pack(now, slot.push)) continue;
        slot.sent_ms = now;
        post_on(slot, lobby + "/v1/watch/" + (slot.push.is_start ? "start" : "push") + watch_query,
                std::string(slot.push.bytes.begin(), slot.push.bytes.end()), 3000);
        break;
    }

    // 6. The guest asks how many watch, while the HUD shows it.
    if (side == 0 && !watch_code.empty() && phase == 3) {
        if (count_fetch) {
            if (!count_fetch->done.load()) return;
            qknet::watch::FeedReply r;
            if (count_fetch->status == 200 && qknet::watch::read_feed_reply(count_fetch->body, r))
                guest_watchers = r.watchers;
            count_fetch.reset();
        }
        if (now >= count_ms && now - count_shown_ms < 2000) {
            count_ms = now + 60000;
            count_fetch = fetch("GET", lobby + "/v1/watch/count?w=" + watch_code, {}, 5000, 4096);
        }
    }
}

void Online::feed_stop() {
    feed = qknet::watch::Feed{};
    for (PushSlot& slot : pushes) {
        release_apart(slot.post);
        release_apart(slot.client);
        slot.push = {};
    }
    release_apart(feed_ws);
    feed_ws_off = 0;
    feed_ws_busy = 0;
    feed_ws_push = {};
    count_fetch.reset();
    guest_watchers = -1;
    watch_key.clear();
    // A watch's code stays for its retry.
    if (kind != 6) watch_code.clear();
}

void Online::feed_end() {
    if (!feed.active || feed.dead) return;
    const double now = now_ms;
    for (PushSlot& slot : pushes) {
        if (!slot.post) continue;
        feed.answered(slot.push, false, 0, 0, now);
        slot.post.reset();
        release_apart(slot.client);
    }
    feed.flags |= qknet::watch::flag_ended;
    feed.every_ms = 0;
    qknet::watch::Push last;
    if (feed.pack(now, last))
        farewell(lobby + "/v1/watch/push?w=" + watch_code + "&k=" + watch_key,
                 std::string(last.bytes.begin(), last.bytes.end()));
}
