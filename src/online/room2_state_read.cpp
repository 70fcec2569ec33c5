// The room state and the room socket's messages read into typed records.
// Everything the lobby sends is taken as untrusted: numbers are clamped (a
// number that is not finite counts as missing), texts cleaned, keys that fail
// their format emptied.

#include <cmath>
#include <string_view>

#include "net/json.h"
#include "online/lobby_texts.h"
#include "online/room2_state.h"

namespace {

using qknet::json::Value;

// Turns the lobby's JSON into typed records without touching any shared state. read_room2_message
// sorts a socket message into its kind and hands a room state to read_room2_state, which resets
// the record and fills it through one reader for each part. The small helpers at the top decide
// what a wrong type or a number out of range becomes. Where a missing key must differ from a zero,
// a fallback of -1 or a has_ flag carries that to room2_apply.
bool is_number(const Value& v) { return v.kind == qknet::json::kind_number && std::isfinite(v.number); }
bool is_bool(const Value& v) { return v.kind == qknet::json::kind_bool; }
bool is_string(const Value& v) { return v.kind == qknet::json::kind_string; }
bool is_object(const Value& v) { return v.kind == qknet::json::kind_object; }

/// A number clamped to lo..hi and cut to a whole one; fallback when missing.
s32 clamped(const Value& v, double lo, double hi, s32 fallback) {
    if (!is_number(v)) return fallback;
    // Clamped before the cast, because casting a double that doesn't fit the integer is undefined.
    // With limits 0 and 99, 250 gives 99 and 7.9 gives 7.
    const double x = v.number < lo ? lo : v.number > hi ? hi : v.number;
    return static_cast<s32>(x);
}

// Only a real JSON boolean counts; a 1 or the text "true" gives the fallback.
bool flag(const Value& v, bool fallback) { return is_bool(v) ? v.flag : fallback; }

// Asks for exactly n digits, in either case, so an empty text fails for any n above 0.
bool hex_of(const std::string& s, std::size_t n) {
    return s.size() == n && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

constexpr double match_max = 1073741824.0;  // 2^30

Room2Entry entry_of(const Value& v) {
    Room2Entry e;
    e.name = clean_name(v.get("name").string());
    const Value& country = v.get("country");
    // A text of another length leaves the country empty; it is not cut to two.
    if (is_string(country) && country.text.size() == 2) e.country = country.text;
    e.ready = flag(v.get("ready"), true);
    return e;
}

void read_room(const Value& room, Room2State& s) {
    s.room_name = clean_room_name(room.get("name").string());
    s.listed = flag(room.get("listed"), false);
    s.locked = flag(room.get("locked"), false);
    s.owner = flag(room.get("owner"), false);
    s.ready_ms = clamped(room.get("ready_ms"), 1000, 120000, 15000);
    const Value& rules = room.get("rules");
    s.has_rules = is_object(rules);
    // The rules keep their defaults here, and has_rules tells room2_apply not to take them over.
    if (!s.has_rules) return;
    RoomRules& r = s.rules;
    r.side = flag(rules.get("side"), false);
    r.change = flag(rules.get("change"), false);
    r.random = flag(rules.get("random"), false);
    r.vexel = flag(rules.get("vexel"), false);
    r.custom = flag(rules.get("custom"), false);
    // The one rule that is on when its key is missing.
    r.stage = flag(rules.get("stage"), true);
    r.max = clamped(rules.get("max"), 0, 99, 0);
}

void read_table(const Value& table, Room2State& s) {
    if (!is_object(table)) return;
    // Reads the same key as s.n below, but stays -1 when it is missing. The order check needs that
    // difference, since s.n is 0 both for a missing number and for match 0.
    if (is_number(table.get("n"))) s.order_n = clamped(table.get("n"), 0, match_max, 0);
    const char* const sides[2] = {"a", "b"};
    for (int i = 0; i < 2; ++i) {
        const Value& seat = table.get(sides[i]);
        s.seat_present[i] = is_object(seat);
        if (s.seat_present[i]) s.seats[i] = entry_of(seat);
    }
    s.phase = table.get("phase").string();
    s.hc_known = is_bool(table.get("hc"));
    s.hc = flag(table.get("hc"), false);
    s.streak = clamped(table.get("streak"), 0, 9999, 0);
    s.holder = table.get("holder").string();
    s.n = clamped(table.get("n"), 0, match_max, 0);
    const Value& last = table.get("last");
    if (is_object(last)) {
        // A missing number gives -1, which room2_apply takes as no ended match, while a negative
        // one is clamped to 0.
        s.last_n = clamped(last.get("n"), 0, match_max, -1);
        s.last_result = last.get("result").string();
        s.last_why = last.get("why").string();
        s.last_winner = last.get("winner").string();
        s.last_twice = flag(last.get("twice"), false);
    }
    const Value& match = table.get("match");
    if (is_object(match)) {
        s.match_n = clamped(match.get("n"), 0, match_max, -1);
        s.match_streak = clamped(match.get("streak"), 0, 9999, 0);
        // Cleaned like the names in the seats, because room2_apply compares the two to find the
        // holder's side.
        s.match_holder = clean_name(match.get("holder").string());
    }
}

void read_you(const Value& you, Room2State& s) {
    s.pos = clamped(you.get("pos"), -1, 99, -1);
    s.watcher = flag(you.get("watcher"), false);
    s.side = you.get("side").string();
    s.misses = clamped(you.get("misses"), 0, 9, 0);
    s.ready = flag(you.get("ready"), true);
    const Value& bar = you.get("bar");
    if (is_object(bar)) {
        s.bar_name = clean_name(bar.get("name").string());
        s.bar_ms = clamped(bar.get("ms"), 0, 10000000, 0);
    }
    const Value& seat = you.get("seat");
    s.seat_token = seat.get("token").string();
    // The token alone decides whether there is a seat. Without one the other seat fields keep
    // their defaults, even if the lobby sent them.
    s.seated = !s.seat_token.empty();
    if (!s.seated) return;
    s.seat_role = seat.get("role").string();
    s.seat_side = seat.get("side").string();
    s.seat_as = seat.get("as").string();
    s.seat_them = seat.get("them").string();
    // A key that fails the format stays empty, which room2_apply treats as a key that hasn't come
    // yet.
    if (const std::string wkey = seat.get("wkey").string(); hex_of(wkey, 32)) s.seat_wkey = wkey;
    const Value& peer = seat.get("peer");
    s.seat_peer = entry_of(peer);
    s.seat_cands = peer.get("cands").strings();
    s.seat_relay = peer.get("relay").string();
    s.seat_n = clamped(seat.get("n"), 0, match_max, 0);
}

void read_check(const Value& ready, Room2State& s) {
    s.check = is_object(ready);
    if (!s.check) return;
    s.check_you = flag(ready.get("you"), false);
    s.check_pos = clamped(ready.get("pos"), 0, 99, 0);
    // This is the time left, not a point in time; room2_apply adds it to its own clock.
    s.check_left_ms = clamped(ready.get("deadline_ms"), 0, 600000, 0);
}

}  // namespace

bool read_room2_state(const Value& v, Room2State& out) {
    // Reset before the check, so that nothing of an earlier state is left in a reused record, even
    // on failure.
    out = Room2State{};
    if (!is_object(v)) return false;
    const Value& seq = v.get("seq");
    out.has_seq = is_number(seq);
    // Kept as a double without clamping, since the order check only compares it.
    if (out.has_seq) out.seq = seq.number;
    out.closed = flag(v.get("closed"), false);
    read_room(v.get("room"), out);
    read_table(v.get("table"), out);
    if (const Value& line = v.get("line"); line.kind == qknet::json::kind_array)
        for (const Value& item : line.items) out.line.push_back(entry_of(item));
    read_you(v.get("you"), out);
    out.watchers = clamped(v.get("watchers"), 0, 99, 0);
    read_check(v.get("ready"), out);
    const Value& watch = v.get("watch");
    // Tells a missing key from a bad code: has_watch with an empty text makes room2_apply clear
    // the code it had, while a missing key leaves it.
    out.has_watch = is_string(watch);
    if (out.has_watch && is_room_code(watch.text)) out.watch = watch.text;
    return true;
}

// When a message has several of the keys, the first in the order state, removed, closed, error
// wins: one with both a state object and an error is read as a state, and the error is not kept.
Room2Message read_room2_message(std::string_view text, bool binary) {
    Room2Message m;
    if (binary || text == "pong" || text == "ping") return m;
    Value v;
    if (!qknet::json::parse(text, v)) return m;
    // Stands for valid JSON that matches none of the cases below, such as "closed" set to false
    // with no other key.
    m.kind = Room2Message::other;
    if (is_object(v.get("state")) && read_room2_state(v.get("state"), m.room)) {
        m.kind = Room2Message::state;
    } else if (is_string(v.get("removed"))) {
        m.kind = Room2Message::removed;
        m.word = v.get("removed").text;
    } else if (v.get("closed").kind == qknet::json::kind_bool && v.get("closed").flag) {
        m.kind = Room2Message::closed;
    } else if (is_string(v.get("error"))) {
        m.kind = Room2Message::error;
        m.word = v.get("error").text;
        m.op = v.get("op").string();
    }
    return m;
}
