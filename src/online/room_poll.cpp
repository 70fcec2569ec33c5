// The room poll: hosting a room, joining one and the random search, turned
// into a known peer and a match session, one step a frame; the host waits for
// its guest on the room's WebSocket when it can, else over HTTPS.

#include <algorithm>

#include "online/shared_texts.h"
#include "net/http/http.h"
#include "net/json.h"
#include "net/room_link.h"
#include "net/session.h"
#include "online/lobby_texts.h"
#include "online/online.h"

namespace {

bool is_4xx(s32 status) { return status >= 400 && status <= 499 && status != 429; }

/// A session token: 1 to 16 hex digits, else 0 (no sign, blank or prefix slips in).
u64 read_token(const std::string& text) {
    // Sixteen digits of 4 bits fill the u64 exactly, so the shift in the loop can't push a digit
    // out. 0 doubles as the mark for no usable token.
    if (text.empty() || text.size() > 16 || !is_hex(text, 0)) return 0;
    u64 value = 0;
    for (const char c : text) {
        // Setting bit 0x20 folds capitals onto small letters, so F and f both give 15. For "1f"
        // the value goes 1, then 1 << 4 | 15 = 31.
        const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value << 4 | static_cast<u64>(d);
    }
    return value;
}

/// A number of the answer, negative as 0, clamped (as a double) to lo..hi, truncated.
s32 clamped(const qknet::json::Value& v, double lo, double hi) {
    // The limits apply while the number is still a double, because casting one outside the s32
    // range is undefined. With limits 1 and 99, -5 gives 1, 3.9 gives 3 and 1e12 gives 99.
    return static_cast<s32>(std::clamp(std::max(v.number, 0.0), lo, hi));
}

/// At most 8 of the peer's candidates, for a log line.
std::vector<std::string> first_candidates(std::vector<std::string> list) {
    if (list.size() > 8) list.resize(8);
    return list;
}

std::string country_or_unknown(const std::string& country) { return country.empty() ? "?" : country; }

}  // namespace

void Online::post_job(const std::string& path, std::string body, s32 timeout_ms) {
    // The job captures its own URL and body and not this object, so code or lobby may change while
    // the request runs. The outcome goes into the Job alone, for a later frame to collect with
    // take_job.
    start_job([url = lobby + path, body = std::move(body), timeout_ms](Job& j) {
        qknet::http::Answer a = qknet::http::request("POST", url, body, timeout_ms, 65536);
        j.status = a.status;
        j.body = std::move(a.body);
        j.error = std::move(a.error);
    });
}

// Call this only once job is set and its done flag reads true. The job is reset before the answer
// is handled, so the handler may post the next request at once, and a null job means nothing is in
// flight.
qknet::http::Answer Online::take_job() {
    qknet::http::Answer a{job->status, std::move(job->body), std::move(job->error)};
    job.reset();
    return a;
}

void Online::room_poll() {
    if (!room_link) return;
    if (!session) {
        // Nothing plays yet: whatever the link holds is read and dropped.
        std::vector<u8> dropped;
        while (room_link->receive(dropped)) {
        }
    }
    // One handler runs per call. A handler that changes the step has the new one run on the next
    // call.
    switch (poll_step) {
    case 1: gathering(); break;
    case 2: host_answer(); break;
    case 3: host_waits(); break;
    case 4: join_answer(); break;
    case 5: random_search(); break;
    case 6: connecting(); break;
    default: break;
    }
}

// Both the code and the key must pass before either is stored, so a bad answer leaves the earlier
// pair as it was. A missing field fails the size test in the same way.
void Online::take_host_watch(const qknet::json::Value& answer, bool log) {
    const std::string wid = answer.get("wid").string(), wkey = answer.get("wkey").string();
    if (wid.size() != 6 || !is_clean_code(wid) || !is_hex(wkey, 32)) return;
    watch_code = clean_code(wid);
    watch_key = wkey;
    if (log)
        online_log(std::string(settings.room_listed > 0 ? "a listed room" : "a room") +
                   ": its matches may be watched with its code");
}

void Online::host_answer() {
    // Polled each frame without blocking: until the job is done, the step simply stays where it
    // is.
    if (!job || !job->done.load()) return;
    const qknet::http::Answer a = take_job();
    qknet::json::Value v;
    const bool json = parse_answer(a.body.data(), a.body.size(), v);
    const std::string room = v.get("code").string(), key = v.get("key").string();
    // The code is shown and logged: only the code letters pass.
    if (a.status == 200 && json && is_room_code(room) && !key.empty()) {
        reopening = 0;
        code = room;
        room_key = key;
        token = read_token(v.get("token").string());
        const qknet::json::Value& keep = v.get("persist");
        // Only a JSON boolean true counts, not a string or a number, and a random match's room
        // never persists.
        persist = !random_match && keep.kind == qknet::json::kind_bool && keep.flag;
        listed_as.clear();
        const qknet::json::Value& listed = v.get("listed_as");
        // Remembers whether the shown name came from the lobby's room field or was built below
        // from the player's name, which decides the note in the log line.
        bool lobby_named_it = false;
        if (listed.kind == qknet::json::kind_object) {
            listed_as = clean_room_name(listed.get("room").string());
            lobby_named_it = !listed_as.empty();
            if (listed_as.empty()) {
                const std::string name = clean_name(listed.get("name").string());
                if (!name.empty()) listed_as = clean_room_name(name + "'S ROOM");
            }
        }
        if (!listed_as.empty())
            online_log("listed in Rooms as " + listed_as +
                       (!lobby_named_it && !settings.room_name.empty()
                            ? " (the name typed isn't shown: the lobby's word filter)"
                            : ""));
        take_host_watch(v, true);
        begin_session(true);
        set_phase(phase, 3);
        // Zero for both lets host_waits ask on its first pass, with no failures counted yet.
        tries = 0;
        next_try_ms = 0;
        online_log("room " + room_code_text(*this) + " open: waiting for a player");
        return;
    }
    // The flag is cleared before it is acted on, so the reopening is retried once: a 404 to the
    // second request reaches room_failed. The step stays 2, which brings that second answer back
    // here.
    const bool was_reopening = reopening != 0;
    reopening = 0;
    if (was_reopening && a.status == 404) {
        // The room to reopen is gone: the same code again, with its key.
        post_job("/v1/host",
                 offer_json(*this, ",\"want\":" + qknet::json::quote(code) + ",\"key\":" + qknet::json::quote(room_key)),
                 10000);
        return;
    }
    room_failed(tr::line(tr::COULDNT_OPEN_ROOM_WHY, {{"why", lobby_error_line(a, room_code_text(*this), build_version)}}));
}

// Waits for a guest over one of two transports, both ending in wait_answer. Random matches skip
// the WebSocket, and once room_ws_off is set the room stays on HTTPS.
void Online::host_waits() {
    if (!random_match && !room_ws_off) {
        qknet::http::Answer a;
        if (room_ws_poll(a)) {
            wait_answer(a);
            return;
        }
        // No answer and the socket not given up means waiting, either for a message or for the
        // next attempt. Going on from here would start a second wait over HTTPS beside it.
        if (!room_ws_off) return;
        next_try_ms = now_ms;  // just given up: over HTTPS from now on
    }
    if (!job) {
        if (now_ms >= next_try_ms)
            post_job("/v1/wait",
                     "{\"code\":" + qknet::json::quote(code) + ",\"key\":" + qknet::json::quote(room_key) + "}", 30000);
        return;
    }
    if (!job->done.load()) return;
    wait_answer(take_job());
}

// Takes the answers of both transports; room_ws_poll gives its messages a status of 200 or 404 so
// that they fit here. A guest moves on to connecting, a 404 means the room is gone, other refusals
// end the attempt, and the rest is retried.
void Online::wait_answer(const qknet::http::Answer& a) {
    qknet::json::Value v;
    const bool json = parse_answer(a.body.data(), a.body.size(), v);
    if (a.status == 200 && json) {
        // The trouble line appears at the third failure in a row, so only a count above 2 has one
        // to clear.
        if (tries > 2) status2.clear();
        tries = 0;
        const qknet::json::Value& guest = v.get("guest");
        if (guest.kind != qknet::json::kind_object) return;  // the long poll is asked again at once
        peer_name = clean_name(guest.get("name").string());
        peer_country = country_code(guest.get("country").string());
        const std::vector<std::string> cands = guest.get("cands").strings();
        const std::string relay = guest.get("relay").string();
        room_link->set_peer(cands, relay, true);
        set_phase(phase, 6);
        // Starts the 30 seconds that connecting gives the guest to say something.
        peer_found_ms = now_ms;
        online_log("a player joined the room (" + peer_name + "): their addresses " +
                   masked_address_list(first_candidates(cands)) + ", relay " + masked_address(relay) + "; connecting");
        return;
    }
    if (a.status == 404) {
        if (random_match) {
            // The opponent's room went: back to searching.
            drop_session();
            room_link->forget_peer();
            room_key.clear();
            peer_name.clear();
            peer_country.clear();
            side = 0;
            set_phase(2, poll_step);
            search_random_note();
        } else {
            room_failed(tr::line(tr::ROOM_LOST));
        }
        return;
    }
    // A 4xx won't improve by asking again, so it ends the room. Status 0, 429 and server errors
    // fall through to a retry every 2 seconds, without a limit.
    if (is_4xx(a.status)) {
        room_failed(lobby_error_line(a, code, build_version));
        return;
    }
    ++tries;
    next_try_ms = now_ms + 2000;
    if (tries == 3) status2 = tr::line(tr::LOBBY_TROUBLE);
    online_log("waiting: " + (a.status != 0 ? "the service said " + std::to_string(a.status) : a.error));
}

// Returns true with one message wrapped as an HTTP answer, at most one per call; later ones stay
// for the next frames. False means nothing yet, or that the socket was just given up, which the
// caller tells apart by room_ws_off.
bool Online::room_ws_poll(qknet::http::Answer& out) {
    const std::string id = code + "|" + room_key;
    // A socket belongs to one code and key pair. When either changes, as after a reopening, the
    // old one is dropped so that its messages aren't taken for the new room's.
    if (room_ws && room_ws_id != id) room_ws_drop();
    if (!room_ws) {
        if (now_ms < room_ws_retry_ms || room_key.empty()) return false;
        if (!is_room_code(code) || !is_hex(room_key, 0)) {
            room_ws_off = 1;
            return false;
        }
        room_ws = std::make_shared<qknet::http::Socket>(lobby + "/v1/room/ws?code=" + url_query_value(code) +
                                                         "&key=" + url_query_value(room_key));
        room_ws_id = id;
        room_ws_since_ms = now_ms;
    }
    qknet::http::Socket::Message m;
    // Messages are drained before the state is looked at, so a last no_room that arrived just
    // before the close is still delivered.
    while (room_ws->receive(m)) {
        if (m.binary) continue;
        qknet::json::Value v;
        if (!parse_answer(m.data.data(), m.data.size(), v)) continue;
        out = qknet::http::Answer{v.get("error").string() == "no_room" ? 404 : 200, std::move(m.data), {}};
        return true;
    }
    if (room_ws->state() != 2) return false;
    // Status and error are read before room_ws_drop lets go of the socket that holds them.
    const s32 upgrade = room_ws->status();
    const std::string error = room_ws->error();
    room_ws_drop();
    room_ws_retry_ms = now_ms + 2000;
    // 101 means the upgrade worked and the connection ended later, which is worth another try. Any
    // other outcome turns the WebSocket off at once.
    if (upgrade == 101) {
        // A connection that lasted over a minute starts the count again at 1, so only quick closes
        // add up. Six of those in a row switch to HTTPS.
        room_ws_fails = now_ms - room_ws_since_ms > 60000 ? 1 : room_ws_fails + 1;
        if (room_ws_fails > 5) {
            room_ws_off = 1;
            online_log("no WebSocket to the room (the lobby said 101): waiting over HTTPS");
        } else {
            online_log("the room's WebSocket closed (" + error + "): again in a moment");
        }
    } else {
        room_ws_off = 1;
        online_log("no WebSocket to the room (" +
                   (upgrade != 0 ? "the lobby said " + std::to_string(upgrade) : error) + "): waiting over HTTPS");
    }
    return false;
}

void Online::join_answer() {
    if (!job) {
        // 0 means no retry is planned. It is cleared before posting, so each planned time sends
        // one request.
        if (next_try_ms == 0 || now_ms < next_try_ms) return;
        next_try_ms = 0;
        post_job("/v1/join", offer_json(*this, ",\"code\":" + qknet::json::quote(code) + ",\"queue\":true"), 10000);
        return;
    }
    if (!job->done.load()) return;
    const qknet::http::Answer a = take_job();
    qknet::json::Value v;
    const bool json = parse_answer(a.body.data(), a.body.size(), v);
    if (a.status == 404 || a.status == 429) {
        // A room that isn't there yet is asked for every 4 seconds while the deadline lasts. With
        // join_deadline_ms at 0 the first 404 or 429 fails at once.
        if (now_ms < join_deadline_ms) next_try_ms = now_ms + 4000;
        else room_failed(lobby_error_line(a, room_code_text(*this), build_version));
        return;
    }
    if (a.status == 409 && json && v.get("queued").kind == qknet::json::kind_number) {
        const s32 place = clamped(v.get("queued"), 1, 99);
        // The place is the lower limit for the length, so the line never reads 3 of 2: such an
        // answer shows 3 of 3.
        const s32 of = clamped(v.get("of"), place, 99);
        if (place != queue_pos)
            online_log("in line for room " + room_code_text(*this) + ": " + std::to_string(place) + " of " +
                       std::to_string(of));
        queue_pos = place;
        queue_of = of;
        next_try_ms = now_ms + 4000;
        // Each queued answer moves the deadline on. Should the room vanish while this player is in
        // line, the 404 branch keeps trying for the rest of those 20 seconds.
        join_deadline_ms = now_ms + 20000;
        return;
    }
    if (a.status == 200 && json && !v.get("token").string().empty()) {
        join_deadline_ms = 0;
        queue_pos = 0;
        queue_of = 0;
        found_peer(v);
        return;
    }
    room_failed(lobby_error_line(a, room_code_text(*this), build_version));
}

// Searches in two stages: a first request naming the opponents to avoid, then long waits on the
// ticket it returned. The search ends when an answer assigns this player the host or the guest
// role.
void Online::random_search() {
    if (!job) {
        if (next_try_ms == 0 || now_ms < next_try_ms) return;
        next_try_ms = 0;
        if (!ticket.empty()) {
            post_job("/v1/random/wait", offer_json(*this, ",\"ticket\":" + qknet::json::quote(ticket)), 30000);
            return;
        }
        // Opponents of the last ten minutes, the newest 8.
        std::erase_if(avoid, [&](const Avoid& a) { return now_ms - a.time_ms > 600000; });
        // The front of the list is the oldest: with 11 entries left the first 3 go.
        if (avoid.size() > 8) avoid.erase(avoid.begin(), avoid.end() - 8);
        std::vector<std::string> codes;
        for (const Avoid& a : avoid) codes.push_back(a.code);
        post_job("/v1/random",
                 offer_json(*this, codes.empty() ? "" : ",\"avoid\":" + qknet::json::write_string_list(codes)),
                 30000);
        return;
    }
    if (!job->done.load()) return;
    const qknet::http::Answer a = take_job();
    qknet::json::Value v;
    const bool json = parse_answer(a.body.data(), a.body.size(), v);
    // The lobby no longer knows the ticket. Dropping it makes the next frame start a fresh search
    // instead of reporting an error.
    if (a.status == 404 && !ticket.empty()) {
        ticket.clear();
        next_try_ms = now_ms;
        return;
    }
    if (a.status == 200 && json) {
        tries = 0;
        const std::string role = v.get("role").string(), room = v.get("code").string();
        // A role counts only with what it needs, a key for the host and a token for the guest. An
        // answer lacking it is treated as still searching.
        if (role == "host" && is_room_code(room) && !v.get("key").string().empty()) {
            side = 1;
            code = room;
            room_key = v.get("key").string();
            token = read_token(v.get("token").string());
            peer_name = clean_name(v.get("name").string());
            peer_country = country_code(v.get("country").string());
            take_host_watch(v, false);
            ticket.clear();
            begin_session(true);
            set_phase(1, 3);
            next_try_ms = 0;
            online_log("a random opponent (" + peer_name + ", " + country_or_unknown(peer_country) +
                       "): hosting room " + room_code_text(*this));
            return;
        }
        if (role == "guest" && is_room_code(room) && !v.get("token").string().empty()) {
            code = room;
            ticket.clear();
            found_peer(v);
            online_log("a random opponent (" + peer_name + ", " + country_or_unknown(peer_country) +
                       "): joining room " + room_code_text(*this));
            return;
        }
        // An answer without a ticket leaves this empty, so the next request starts a new search
        // rather than a wait.
        ticket = v.get("ticket").string();
        players = clamped(v.get("players"), 0, 1000000);
        next_try_ms = now_ms;
        return;
    }
    if (is_4xx(a.status)) {
        room_failed(lobby_error_line(a, "", build_version));
        return;
    }
    if (a.status == 0) {
        // Status 0 means no HTTP answer came at all. The third ends the search; only a 200 with
        // readable JSON sets the count back.
        if (++tries > 2) room_failed(tr::line(tr::ONLINE_UNAVAILABLE));
        else next_try_ms = now_ms + 3000;
        return;
    }
    next_try_ms = now_ms + (a.status == 429 ? 10000 : 3000);
}

void Online::connecting() {
    // Only the host checks: a guest that never said a word in 30 s gives the room back.
    if (side != 1 || !session || !session->peer_name.empty() || session->game_begun) return;
    if (now_ms - peer_found_ms <= 30000) return;
    online_log("no word from the player the room was given: " + room_link->gather_text(masked_address));
    host_again(tr::line(tr::NEVER_REACHED));
}

// The guest's counterpart of the guest branch in wait_answer, shared by joining with a code and
// the random search. Both callers have checked that the token field isn't empty, and code must be
// set before the call because the log line prints it.
void Online::found_peer(const qknet::json::Value& answer) {
    token = read_token(answer.get("token").string());
    peer_name = clean_name(answer.get("name").string());
    peer_country = country_code(answer.get("country").string());
    if (const std::string wid = answer.get("wid").string(); wid.size() == 6) watch_code = clean_code(wid);
    const std::vector<std::string> cands = answer.get("cands").strings();
    const std::string relay = answer.get("relay").string();
    room_link->set_peer(cands, relay, false);
    begin_session(false);
    set_phase(phase, 6);
    online_log("found room " + room_code_text(*this) + " (" + peer_name + "): their addresses " +
               masked_address_list(first_candidates(cands)) + ", relay " + masked_address(relay) + "; connecting");
}

void Online::room_failed(const tr::line& reason) {
    online_log("room: " + tr::render_english(reason));
    status = reason;
    // Saved before set_phase below puts the step back to 0.
    failed_step = poll_step;
    notices.push_back({2, reason});
    close_room();
    drop_session();
    release_test_links();
    room_link.reset();
    // Abandons a request still in flight, so its late answer can't be taken by the step of a later
    // room.
    job.reset();
    set_phase(0, 0);
    via_lobby = 0;
}
