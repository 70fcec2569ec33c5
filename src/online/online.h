#pragma once
// The one client of the online service: the owner of the one online activity
// (hosting or joining by address or by room code, a random opponent, asking
// what a code is, watching, a room), of the netplay adapter that runs the game
// under a match, the links, the session, the lobby's room list, the status
// lines the online menus show, the last match and the notices for the HUD.
//
// Only the main thread touches it. Every lobby request runs on a detached
// thread of its own and hands its result back through a shared record (Fetch,
// Job) whose done flag the thread sets last; the main thread reads the flag
// first and the record's fields only once it is set.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "host/menu/menu_page.h"
#include "host/seams/adapter_standin.h"
#include "host/tr/line.h"
#include "net/delay_tuner.h"
#include "net/json.h"
#include "net/session.h"
#include "online/online_settings.h"

class kestrel;
class game_menu;
namespace qknet {
class Link;
class UdpLink;
class RoomLink;
namespace http {
class Socket;
}
}  // namespace qknet

class Online {
public:
    /// The activity: 0 none yet, 1 host with a room code, 2 join by room code
    /// (also a peek), 3 host by address, 4 join by address, 5 random opponent,
    /// 6 watching, 7 create a room, 8 enter a room. Kept after a stop, for a retry.
    using Kind = s32;
    /// 0 idle, 1 hosting, 2 joining (a guest, a peek, a random search not yet
    /// settled), 3 connected, 4 watching.
    using Phase = s32;
    /// The room poll's step: 0 none, 1 gathering, 2 host request sent, 3 hosted
    /// and waiting, 4 join request sent, 5 random search, 6 peer known.
    using PollStep = s32;
    /// 1 this player hosts (player 1), 0 the guest (player 2).
    using Side = u8;

    /// One HTTP request's answer, shared with its thread.
    struct Fetch {
        std::atomic<u8> done{0};  ///< set last by the thread
        s32 status = 0;
        std::string body;
        std::string error;
    };

    /// A lobby job's results, shared with its thread.
    struct Job {
        std::atomic<u8> done{0};  ///< set last by the thread
        s32 status = 0;
        std::string body;
        std::string error;
        std::string stun_server;       ///< the gathering's STUN server, address and port
        std::string relay_address;     ///< the relay's address and port
        std::string relay_user;
        std::string relay_credential;
        std::string country;           ///< this player's country as the lobby sees it
    };

    /// The last activity and how its match ended.
    struct LastMatch {
        u8 valid = 0;
        u8 side = 0;
        u8 via_lobby = 0;
        u8 reason = 0;
        u8 random = 0;
        u8 relayed = 0;
        tr::line end_text;
        std::string opponent;
        std::string code;
        std::string address;
        s32 seconds = 0;
        s32 ping_ms = 0;
        u8 match_info[8] = {};
        std::string countries[2];
        u8 room_flag = 0;
        std::string room_names[2];
        std::string room_text;
    };

    /// One room of the lobby's list.
    struct RoomRow {
        u8 playing = 0;
        u8 older = 0;
        u8 locked = 0;
        u8 random = 0;
        std::string name;
        std::string code;
        std::string watch;
        std::string names[2];
        std::string countries[2];
        std::string region;
        s32 tally[2] = {0, 0};
        s32 round = 0;
        s32 watchers = 0;
        s32 since = 0;
        s32 line = 0;
        u8 room2 = 0;
        s32 streak = 0;

        /// Equal in every field but since.
        bool operator==(const RoomRow& other) const;
    };

    /// A notice for the HUD: 0 a match begins, 1 a match ended, 2 a failure,
    /// 3 a rooms notice, 4 a watch begins, 5 chime and log only, 6 a toast of
    /// 8 s, 7 a toast of 8 s with the online page opened.
    struct Notice {
        s32 kind = 0;
        tr::line text;
    };

    /// A random opponent not to be matched with again.
    struct Avoid {
        std::string code;
        double time_ms = 0;
    };

    // online.cpp

    Online(kestrel& board, bool varediiled);
    ~Online();
    Online(const Online&) = delete;
    Online& operator=(const Online&) = delete;

    /// Phase and step are always written together.
    void set_phase(Phase new_phase, PollStep new_step) {
        phase = new_phase;
        poll_step = new_step;
    }
    /// Takes the oldest notice into out; false (out untouched) when none waits.
    bool next_notice(Notice& out);
    /// For the HUD, which closes the online menu when the game of a match started.
    bool match_game_started() const;

    // activity_stop.cpp

    /// Stops every activity (and leaves a held room); counts the stops.
    void stop_all();
    /// Ends the current activity and tells the lobby; silent skips the end
    /// report of a running match; reason is the goodbye's (0 none, 1 ping over
    /// the limit, 2 made way for the room's line).
    void stop_activity(bool silent, u8 reason);
    /// Tells the lobby that the hosted room is closed.
    void close_room();

    // lobby_lines.cpp

    /// The line that refuses a link during an activity; no line (id -1) otherwise.
    tr::line link_refusal() const;

    // lobby_requests.cpp

    /// Starts one request on a thread of its own; its answer lands in the record.
    static std::shared_ptr<Fetch> fetch(const std::string& method, const std::string& url, std::string body,
                                        s32 timeout_ms, u64 max_bytes);
    /// Runs work on a thread of its own against a new job, which becomes `job`;
    /// the previous job's thread runs on unseen.
    void start_job(std::function<void(Job&)> work);
    /// Lets go of the hosted room's WebSocket off this thread.
    void room_ws_drop();

    // 1. Game and identity
    qk1net::Adapter adapter;       ///< the game under a match; first built, last destroyed
    qknet::PeerInfo identity;      ///< this side of every handshake
    std::string build_version;     ///< this build's version text
    std::string room2_ready_env;   ///< QK1_ROOM2_READY, a rooms test hook
    double room2_regather_ms = 18000000.0;
    kestrel* board = nullptr;

    // 2. Links and the match session
    std::unique_ptr<qknet::UdpLink> udp_link;
    std::unique_ptr<qknet::RoomLink> room_link;
    std::unique_ptr<qknet::Link> lag_link;
    std::unique_ptr<qknet::Link> drop_link;
    std::unique_ptr<qknet::Session> session;

    // 3. Activity state
    Phase phase = 0;
    PollStep poll_step = 0;
    Side side = 0;
    u8 auto_delay = 1;
    u8 auto_delay_settled = 0;
    u8 via_lobby = 0;
    u32 udp_port = 0;
    std::string local_address;
    std::string peer_address;
    double now_ms = 0;
    double stats_ms = 0;
    double match_started_ms = 0;
    LastMatch last_match;
    tr::line status;
    s32 failed_step = 0;
    tr::line status2;
    // TODO: match set-up: the match-state block (the connected match's flags and round counter).
    std::shared_ptr<std::atomic<s32>> players_count;   ///< shared with the count's thread; -1 unknown
    std::shared_ptr<std::atomic<bool>> players_busy;   ///< a count request is in flight
    double players_asked_ms = -1e18;
    u8 reopening = 0;
    s32 connect_failures = 0;
    qknet::DelayTuner tuner;
    // TODO: frame stepping: the start-press block; the connection panel: the stall-rate sampling.
    Kind kind = 0;
    std::string want_code;
    std::string last_code;
    std::string last_key;
    std::string listed_as;
    double join_deadline_ms = 0;
    std::string awaited_host;
    u8 random_match = 0;
    std::string ticket;
    std::string own_country;
    std::string peer_country;
    s32 players = 0;
    // TODO: per-frame driver: the statistics block.
    std::deque<Notice> notices;
    OnlineSettings settings;
    u32 stop_count = 0;
    std::shared_ptr<Job> job;
    std::string lobby;
    std::string code;
    std::string room_key;
    std::string peer_name;
    u64 token = 0;
    double peer_found_ms = 0;
    double next_try_ms = 0;
    s32 tries = 0;
    std::string stun_addr;
    std::string relay_addr;
    std::string relay_user;
    std::string relay_credential;
    s32 relay_retries = 0;
    // TODO: per-frame driver: the ping-check block.
    std::vector<Avoid> avoid;

    // 4. Watching
    // TODO: spectating: the host feed, the snapshot taker and the watcher's records.
    std::string watch_code;   ///< the hosted room's watch code
    std::string watch_key;    ///< its key; never logged
    u8 watch_caught_up = 0;   ///< the watcher has caught up with the match once
    std::shared_ptr<qknet::http::Socket> room_ws;  ///< the hosted room's WebSocket
    std::string room_ws_id;                        ///< the room it belongs to, "code|key"

    // 5. Lobby list and peek
    std::shared_ptr<Fetch> list_fetch;
    std::vector<RoomRow> rooms;
    double list_asked_ms = -1e18;
    s32 list_state = -1;
    u32 list_revision = 0;
    s32 list_failures = 0;
    u8 watch_feature = 0;
    std::shared_ptr<Fetch> peek_fetch;
    std::string peek_code;
    std::string you_country;
    s32 queue_pos = 0;
    s32 queue_of = 0;

    // 6. Rooms
    // TODO: rooms: the membership, its file, its requests and the table's result block.
};

// lobby_requests.cpp

/// A request whose answer nobody reads (closing a room, leaving a line),
/// counted so that the shut-down can let it go out.
void farewell(const std::string& url, const std::string& body);
/// farewell under the name the rooms code uses.
void room2_farewell(const std::string& url, const std::string& body);
/// The shut-down's wait: farewells up to ms, then every transfer closed and
/// waited for (1.2 s at most).
void online_wait(s32 ms);
/// Reads an answer's body into out (reset first); false when it begins with no JSON value.
bool parse_answer(const char* data, std::size_t size, qknet::json::Value& out);
/// Farewells and stop requests started and not yet finished.
s32 pending_farewells();
/// Counts a closing thread of a stop among the farewells, until farewell_done.
void farewell_begun();
void farewell_done();
/// Set once by online_wait.
bool online_quitting();

// online_menu_open.cpp

/// What the online menu shows, each time it opens: the first time (first_done
/// false; then set) the identity of this build; each time the look name and
/// its check.
menu_page open_online_menu(Online& online, bool& first_done, kestrel& board, OnlineSettings& settings,
                           const std::string& look_name, game_menu& menu, std::function<void()> done);
