// After a match: the record of how it ended, a kept room's question to the
// lobby about its line (and the guest making way), and a room opened again
// for the next player when a guest never arrived.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "online/shared_texts.h"
#include "tr/lookup.h"
#include "net/http/http.h"
#include "net/json.h"
#include "net/room_link.h"
#include "online/lobby_texts.h"
#include "online/online.h"

// Records how a match ended, lets a host holding a kept room make the guest give way to players
// waiting in line, and reopens a room whose guest couldn't join. hold() works in stages over
// repeated calls: it notes when the match was decided, asks the lobby for the line's length, takes
// the answer on a later call, and after a delay ends the match through match_ended().
// match_ended() reads the live session, link and round counts, so it must run before these are
// dropped.
void Online::match_ended(const tr::line& text, bool lost) {
    LastMatch& m = last_match;
    m.valid = 1;
    m.side = side;
    m.via_lobby = via_lobby;
    m.reason = lost ? 1 : 0;
    m.random = random_match;
    m.relayed = room_link && room_link->via_relay();
    m.code = via_lobby ? code : std::string();
    m.address = via_lobby ? std::string() : peer_address;
    m.end_text = text;
    // Slot 0 is side 1 and slot 1 the other side, so both players' records list the countries in
    // the same order.
    const int own = side == 1 ? 0 : 1;
    m.countries[own] = own_country;
    m.countries[1 - own] = peer_country;
    std::fill(std::begin(m.match_info), std::end(m.match_info), u8{0});
    for (int p = 0; p < 2; ++p) m.match_info[p] = static_cast<u8>(std::min<u32>(live_rounds.matches_won[p], 255));
    m.opponent = opponent_name(*this);
    const double seconds = std::floor((now_ms - match_started_ms) / 1000.0);
    // Clamped while still a double, because casting an out-of-range double is undefined; 61900 ms
    // gives 61.
    m.seconds = static_cast<s32>(std::clamp(seconds, 0.0, 2147483647.0));
    m.ping_ms = session ? static_cast<s32>(std::clamp(session->ping_ms + 0.5, 0.0, 2147483647.0)) : 0;
    online_log("the match with " + m.opponent + " ended after " + std::to_string(m.seconds) +
               " s: " + tr::render_english(text));
    feed_end();
}

namespace {

/// The line length of a "/v1/hold" answer: "queue" clamped to 0..99; -1 when the lobby didn't say.
s32 line_length(const Online::Fetch& f) {
    if (f.status != 200) return -1;
    qknet::json::Value v;
    if (!parse_answer(f.body.data(), f.body.size(), v)) return -1;
    const qknet::json::Value& q = v.get("queue");
    // NaN has to be refused here: clamp would pass it through to the cast.
    if (q.kind != qknet::json::kind_number || std::isnan(q.number)) return -1;
    return static_cast<s32>(std::clamp(q.number, 0.0, 99.0));
}

}  // namespace

void Online::hold() {
    if (!persist || side != 1 || random_match || !via_lobby || room_key.empty() || phase != 3 || !session ||
        session->state != 1)
        return;
    if (make_way_ms > 0) {
        // An interrupted session only postpones this: make_way_ms stays set, so a later call tries
        // again.
        if (now_ms < make_way_ms || session->interrupted) return;
        make_way_ms = 0;
        const std::string name = opponent_name(*this);
        online_log("someone in the room's line: " + name + " makes way for them");
        match_ended(tr::line(tr::MADE_WAY_HOST, {{"name", tr::line::from_text(name)}}), false);
        session->leave(2);
        return;
    }
    if (seen_both && live_rounds.stable_bits != 3) {
        if (!(game_over_ms > 0)) {
            // -2 is outside line_length()'s results (-1 to 99), so the first answer after each
            // decision is logged.
            line_told = -2;
            hold_next_ms = game_over_ms = now_ms;
        }
    } else {
        game_over_ms = 0;
    }
    if (hold_fetch) {
        if (!hold_fetch->done.load()) return;
        const s32 q = line_length(*hold_fetch);
        hold_fetch.reset();
        // The time the match was decided, not the time of the request.
        const double t = hold_asked_ms;
        hold_asked_ms = 0;
        if (t > 0) {
            if (q != line_told) {
                std::string what;
                if (q < 0) what = "the room's line not known (the lobby didn't say): the loser's Start plays on";
                else if (q == 0) what = "nobody in the room's line: the loser's Start plays on";
                else what = std::to_string(q) + " in the room's line: the guest makes way";
                online_log("the match decided: " + what);
                line_told = q;
            }
            // At least 3 s after the decision and 2 s after the answer: decided at 10000, an
            // answer at 10400 gives 13000, one at 12000 gives 14000.
            if (q > 0) make_way_ms = std::max(t + 3000, now_ms + 2000);
        }
        return;
    }
    if (game_over_ms > 0 && now_ms >= hold_next_ms) {
        hold_asked_ms = game_over_ms;
        hold_next_ms = now_ms + 10000;
        hold_fetch = fetch("POST", lobby + "/v1/hold",
                           "{\"code\":" + qknet::json::quote(code) + ",\"key\":" + qknet::json::quote(room_key) + "}",
                           5000, 4096);
    }
}

void Online::host_again(const tr::line& reason) {
    const tr::line why(tr::PLAYER_COULDNT_JOIN, {{"why", reason}});
    notices.push_back({2, why});
    status2 = why;
    drop_session();
    if (room_link) room_link->forget_peer();
    if (random_match) {
        // Must come before side is cleared: close_room() tells the lobby only while side is 1.
        close_room();
        side = 0;
        set_phase(2, poll_step);
        peer_name.clear();
        peer_country.clear();
        search_random_note();
        return;
    }
    // Step 2 also lets stop_activity() recognise the unfinished job as one that may still yield a
    // room.
    set_phase(phase, 2);
    reopening = 1;
    post_job("/v1/reopen", "{\"code\":" + qknet::json::quote(code) + ",\"key\":" + qknet::json::quote(room_key) + "}",
             10000);
}
