#pragma once
// A membership in a room that outlives its matches, and what the online
// client keeps around it: the member's record (`Online::Room2`), the ops
// waiting to be seen taken, the requests in flight, the owner's settings
// resend queue and the rooms' record of `Online`'s (`Online::Rooms`).
//
// Main thread only. Request threads fill their own shared records; the room
// loop reads them once their done flags are set.
//
// The member key and the owner key are secrets: no log line, status or error
// text carries them, nor the room socket's URL.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/types.h"
#include "online/online.h"
#include "online/online_settings.h"
#include "online/room2_state.h"

namespace qknet {
class RoomLink;
namespace http {
class Socket;
}
}  // namespace qknet

/// One op sent and kept until the room state shows it taken.
struct Room2PendingOp {
    std::string op;     ///< "ready", "away", "join_line", "leave_line", "result", "started"
    std::string extra;  ///< JSON members appended to the op's object, each after a comma
    s32 match = -1;     ///< the match it is about ("result", "started"), else -1
    double due = 0;     ///< when it may be sent again
    s32 attempt = 1;    ///< sends so far
    bool sent_connecting = false;  ///< the table was "CONNECTING" at the first send
    bool start_pressed = false;    ///< a "ready" sent by a Start press in a ready check
};

/// The membership: who this member is, the room as the last applied state
/// shows it, the link, the lobby connection and the table's matches as this
/// member plays them.
struct Online::Room2 {
    Room2();
    ~Room2();
    Room2(const Room2&) = delete;
    Room2& operator=(const Room2&) = delete;

    /// 1 + the READY members ahead of this one in the line; 0 when it has no
    /// place there, READY is off, or the line is shorter than its place.
    int ahead_in_line() const;
    /// The member whose turn comes next: the one the ready check asks, else
    /// the first READY one of the line; empty when none.
    std::string next_name() const;
    /// Who comes to the table in place of this member, who lost: whoever sits
    /// on its side once the room has it back in line (the room's word can come
    /// before this side's game ends), else the member whose turn comes next.
    std::string next_after_loss() const;
    /// Rebuilds the room page's signature; the revision rises when it changed.
    void update_revision();

    // Identity (from the enter or create answer).
    std::string code;       ///< six letters
    std::string mid;        ///< 1..64 hex digits
    std::string mkey;       ///< 32 hex digits; secret
    std::string owner_key;  ///< 32 hex digits or empty; secret
    std::string watch_code;
    bool created = false;
    bool asked_back = false;  ///< the enter carried the old id and key of room2.txt
    bool direct = false;      ///< an old-style code is joined at once, not asked about
    bool back = false;        ///< the room kept this member's old place

    // The room, as the last applied state has it.
    std::string room_name;
    bool listed = false;
    bool locked = false;
    bool owner = false;
    bool rules_known = false;
    RoomRules rules{.stage = false};  ///< the rules the room page shows
    bool lobby_rules_valid = false;
    RoomRules lobby_rules;  ///< as the lobby last sent them (custom not kept)
    std::string rules_text;  ///< the rules last logged
    bool hc_known = false;
    bool hc = false;
    std::string holder_wait_token;
    double holder_wait_start = 0;
    s32 ready_ms = 15000;

    // The table.
    Room2Entry seats[2];
    bool seat_present[2] = {false, false};
    std::string table_phase = "EMPTY";
    std::string holder;  ///< "a" or "b"
    s32 streak = 0;
    s32 match_n = 0;  ///< the table's current match
    std::string last_result, last_reason, last_winner;
    bool last_twice = false;
    std::string passed_over;  ///< the last "bar" name logged
    s32 last_logged = -1;     ///< the last ended match logged

    // The line and this member's place.
    std::vector<Room2Entry> line;
    s32 place = -1;  ///< 0 at the table, 1.. in line, -1 none
    bool ready_shown = true;
    double ready_set_at = -1e9;
    bool watcher = false;
    s32 watchers = 0;
    s32 current_match = -1;
    s32 current_streak = 0;
    std::string current_holder;
    std::string hud_side;
    s32 hud_side_match = -1;
    struct Card {
        s32 match = -1;
        s32 streak = 0;
        s32 pair = -1;
        std::string side;
    } card;  ///< the HUD's, latched once a frame
    s32 pair_counter = 0;
    s32 connecting_match = -1;
    s32 watched_pair = -1;
    std::string pair_key;
    double watch_begun_at = -1e18;
    double previous_state_at = -1e18;

    // This member's seat.
    std::string own_side;
    std::string holder_at_seating;
    bool seated = false;
    std::string seat_role, seat_side, seat_token, seat_as, seat_them;
    std::string watch_key;  ///< the seat's "wkey"; secret
    Room2Entry seat_peer;
    std::vector<std::string> peer_cands;
    std::string peer_relay;
    s32 seat_match = 0;
    s32 misses = 0;

    // The ready check.
    bool check_running = false;
    bool check_asks = false;
    s32 check_place = 0;
    double check_deadline = 0;

    s32 page_revision = 0;
    std::string page_signature;
    bool state_applied = false;

    // Order-check marks.
    double newest_state_at = -1e18;
    s32 highest_match = -1;
    double last_seq = -1.0;

    bool lobby_ready = true;

    // The link and the lobby connection.
    std::unique_ptr<qknet::RoomLink> link;
    double gathered_at = 0;
    bool relay = false;
    std::string last_saved;  ///< the room2.txt line last written, without its time
    /// The room's WebSocket: messages read on its own thread, a few taken a pass.
    std::shared_ptr<qknet::http::ReadSocket<Room2Message>> socket;
    s32 socket_taken = 0;  ///< messages taken in the last pass
    s32 quick_retries = 0;
    double next_socket_try = 0;
    double next_ping = 0;
    double next_poll = 0;
    double last_poll = -1e18;
    double last_message = 0;
    double last_poll_op = 0;
    double opened_at = 0;
    bool just_made = false;
    s32 backoff = 0;
    std::vector<Room2PendingOp> pending;
    s32 stage = 0;  ///< 0 gathering, 1 the enter or create request out, 2 member

    // The table's matches as this member plays them.
    double not_going_since = 0;
    s32 out_match = -1;
    s32 out_count = 0;
    double out_next = 0;
    double hold_start = 0;
    u32 hold_frame = 0;
    bool hold_on = false;
    bool seated_session = false;
    std::string session_token;
    std::string ended_token;
    std::string told_token;
    s32 no_session_match = -1;
    std::string no_session_token;
    double no_session_seen = 0;
    double told_at = 0;
    std::string unanswered_token;  ///< the seat whose wait for the other's game was logged
    s32 seat_match_at_seating = -1;
    s32 decision_match = -1;
    bool decision_won = false;
    s32 session_match = -1;
    bool regather_mark = false;
    bool begun_reported = false;
    s32 begun_match = -1;
    s32 reported_match = -1;
    bool result_awaited = false;
    bool watch_table = false;
    double watch_not_before = 0;
    std::string seated_opponent;
    std::string seated_token;
    s32 turn_seen = -1;
    bool check_announced = false;

    // The HUD notice: 1 lost (next named), 2 a new challenger, 3 next among
    // the READY, 4 won, 5 the opponent left.
    double notice_until = 0;
    s32 notice_kind = 0;
    std::string notice_text;
    bool check_answered = false;

    double test_press_at = 0;
    bool test_done = false;

    double regather_not_before = 0;
    s32 regather_tries = 0;
};

/// One Rooms request in flight, in the order sent.
struct Online::Room2Request {
    std::string op;  ///< "poll", "settings", "rules", or an op
    std::shared_ptr<Fetch> fetch;
    double sent_ms = 0;
    std::string body;  ///< settings and rules posts: kept for resending
    s32 attempt = 0;
    s32 serial = 0;
};

/// The owner's settings and rules posts waiting to be sent again.
struct Online::Room2Resends {
    struct Resend {
        std::string op;
        std::string body;
        s32 serial = 0;
        s32 attempt = 0;
        double due = 0;
    };
    s32 last_serial = 0;
    std::vector<std::pair<std::string, s32>> newest;  ///< per op ever posted
    std::vector<Resend> queued;

    /// Forgets op's queued resends; the serial of a new post of op.
    s32 drop_resends(const std::string& op);
    /// Queues a failed post again unless a newer one of op went after it or it
    /// was the fifth; whether it was queued.
    bool queue_resend(const std::string& op, const std::string& body, s32 serial, s32 attempt, double now);
    /// The newest serial given to op; 0 for an op never posted.
    s32 newest_of(const std::string& op) const;
    void clear();
};

/// A fighter picked at the character select: the cursor's place, the
/// buttons it was picked with and the fighter the game took.
struct Room2Pick {
    s32 row = -1;
    s32 column = -1;  ///< -1: no pick
    u16 buttons = 0;
    s32 fighter = -1;
};

/// Start presses and the fighter pick of a member seated at the table.
struct Room2TableInput {
    bool lost_game = false;  ///< this player lost the last game
    s32 start_inject = 0;    ///< frames left of a pressed Start
    s32 start_held = 0;      ///< frames a Start has waited for a fresh room state
    s32 held_back_logged = -1;
    s32 pick_state = 0;  ///< 0 no select yet in this seat, 1 at a select, 2 after it
    u64 pick_start = 0;
    Room2Pick own_pick, last_pick, keep_pick;
    bool record_pick = false;
    bool keeping = false;
    bool won_last = false;
    s32 pick_count = 0;
    u16 driven_input = 0;
};

/// Everything of `Online`'s that belongs to rooms.
struct Online::Rooms {
    std::unique_ptr<Room2> member;  ///< the membership; null when none
    std::string file;               ///< room2.txt's path; empty: no file kept
    std::shared_ptr<Job> job;       ///< the gathering job (entering, then regathering)
    std::shared_ptr<Fetch> enter;   ///< the enter or create request in flight
    double enter_sent_ms = 0;
    std::vector<Room2Request> requests;
    Room2Resends resends;
    std::unique_ptr<qknet::RoomLink> regather_link;
    bool regather_ready = false;
    std::shared_ptr<Fetch> reenter;
    double reenter_sent_ms = 0;
    double players_out_ms = 0;
    Room2TableInput table;
    /// The wall clock of room2.txt's time stamps, in ms since 1970 (the system's by default).
    std::function<double()> wall_ms;

    Rooms();
    ~Rooms();
};

/// room2.txt's record, as read (nothing checked but that all five fields are there).
struct Room2File {
    std::string code;
    std::string mid;
    std::string mkey;
    std::string owner_key;  ///< "-" for none
    double made_ms = 0;     ///< ms since 1970
};

// room2_file.cpp

/// Reads the five fields of a room2.txt text; false when one is missing or
/// the time is not a number.
bool read_room2_file_text(std::string_view text, Room2File& out);
/// read_room2_file_text of the file at path; false when it cannot be read.
bool read_room2_file(const std::string& path, Room2File& out);
/// Deletes room2.txt (nothing when path is empty).
void room2_remove_file(const std::string& path);

// room2_queries.cpp

/// How many rows of the line fit on a page of that height (15 at least).
int room2_line_fit(float height);
/// The rows to show of a line of count entries with the 1-based place pinned
/// in view: row indices, or -k for a row reading "… k more".
std::vector<int> room2_line_rows(int count, int pinned, int fit);
/// "1 WIN", "{n} WINS IN A ROW"; empty for 0 and less.
std::string room2_streak_text(int n);
/// "1 WIN", "{n} WINS"; empty for 0 and less.
std::string room2_wins_text(int n);

// room2_state_apply.cpp

/// The rules as the log words them ("the winner may change side yes, ...").
std::string room2_rules_text(const RoomRules& r);

// room2_table.cpp

/// The seat's "as" text carries "+norandom" (at its end or before another "+").
bool room2_no_random(const std::string& as);

// room2_table_input.cpp

/// QK1_ROOM2_PICK's list: "row,column[,buttons]" entries separated by ";".
std::vector<Room2Pick> room2_pick_list(const char* text);
/// The input word that moves the cursor at (row, column) toward the target at
/// k frames into the drive's period; nothing while the cursor can't be read.
u16 room2_driven_word(const Room2Pick& target, bool valid, s32 row, s32 column, u64 k);
