#pragma once
// The room state as the lobby describes a room to one member, read into a
// typed record: every key of the lobby's object, with its clamps and
// cleaning applied, so that what the membership takes in is already checked.
// The readers are pure functions of their text (no clock, no log, no shared
// state): a socket's message can be read on the socket's own thread.

#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"
#include "online/online_settings.h"

namespace qknet::json {
struct Value;
}

/// One member as a room shows it: a seat, a line entry, the seat's peer.
struct Room2Entry {
    std::string name;     ///< cleaned as a player name
    std::string country;  ///< exactly two characters, else empty
    bool ready = true;    ///< READY; AWAY when false

    bool operator==(const Room2Entry&) const = default;
};

/// One room state. Keys that are missing or of another type read as the
/// defaults below.
struct Room2State {
    bool has_seq = false;
    double seq = 0;  ///< the lobby's sequence number (finite)
    bool closed = false;

    // "room"
    std::string room_name;
    bool listed = false;
    bool locked = false;
    bool owner = false;
    s32 ready_ms = 15000;  ///< 1000..120000
    bool has_rules = false;
    RoomRules rules;       ///< "max" 0..99 as received

    // "table"
    s32 order_n = -1;  ///< the table's "n" for the order check; -1 when missing
    Room2Entry seats[2];
    bool seat_present[2] = {false, false};
    std::string phase;
    bool hc_known = false;
    bool hc = false;
    s32 streak = 0;  ///< 0..9999
    std::string holder;
    s32 n = 0;       ///< 0..2^30
    s32 last_n = -1;
    std::string last_result, last_why, last_winner;
    bool last_twice = false;
    s32 match_n = -1;
    s32 match_streak = 0;
    std::string match_holder;

    std::vector<Room2Entry> line;

    // "you"
    s32 pos = -1;  ///< -1..99
    bool watcher = false;
    std::string side;
    s32 misses = 0;  ///< 0..9
    bool ready = true;
    std::string bar_name;
    s32 bar_ms = 0;  ///< 0..10000000
    bool seated = false;  ///< "seat" with a token; nothing below of the seat otherwise
    std::string seat_token, seat_role, seat_side, seat_as, seat_them;
    std::string seat_wkey;  ///< 32 hex digits, else empty
    Room2Entry seat_peer;
    std::vector<std::string> seat_cands;
    std::string seat_relay;
    s32 seat_n = 0;  ///< 0..2^30

    s32 watchers = 0;  ///< 0..99

    // "ready": the ready check
    bool check = false;
    bool check_you = false;
    s32 check_pos = 0;          ///< 0..99
    s32 check_left_ms = 0;      ///< 0..600000
    bool has_watch = false;     ///< "watch" was a string
    std::string watch;          ///< a whole room code, else empty
};

/// What one message of the room's WebSocket says.
struct Room2Message {
    enum Kind {
        ignored,  ///< not JSON, binary, or a keep-alive: not a message at all
        other,    ///< JSON that asks nothing
        state,    ///< a room state
        removed,  ///< this member was removed; word: why
        closed,   ///< the room was closed
        error,    ///< the lobby refused; word, op
    };
    Kind kind = ignored;
    Room2State room;
    std::string word;
    std::string op;
};

// room2_state_read.cpp

/// Reads a room state object; false (out reset) when v is not an object.
bool read_room2_state(const qknet::json::Value& v, Room2State& out);
/// Reads one WebSocket message of the room.
Room2Message read_room2_message(std::string_view text, bool binary);
