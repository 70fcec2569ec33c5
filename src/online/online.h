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
#include "tr/line.h"
#include "net/clock.h"
#include "net/delay_tuner.h"
#include "net/json.h"
#include "net/session.h"
#include "net/socket_layer.h"
#include "netgame/adapter.h"
#include "netgame/choice_codes.h"
#include "netgame/identity.h"
#include "netgame/probes.h"
#include "online/online_settings.h"
#include "net/watch_player.h"
#include "online/watch_feed.h"
#include "online/watch_snapper.h"

class kestrel;
struct Room2State;
struct net_stats;
namespace qknet {
class Link;
class UdpLink;
class RoomLink;
namespace http {
class Client;
class Socket;
template <class T>
class ReadSocket;
struct Answer;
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

    /// The room list's request, its answer read into rows on its own thread.
    struct ListFetch {
        std::atomic<u8> done{0};    ///< set last by the thread
        s32 status = 0;
        u8 json = 0;                ///< the answer read as JSON, within its bounds
        u8 has_rooms = 0;           ///< its "rooms" was an array
        u8 watch = 0;               ///< its "features"."watch" was true
        std::string you;            ///< its "you" when two characters, else empty
        std::vector<RoomRow> rows;  ///< the rooms listed, at most 100
    };

    /// A notice for the HUD: 0 a match begins, 1 a match ended, 2 a failure,
    /// 3 a rooms notice, 4 a watch begins, 5 chime and log only, 6 a toast of
    /// 8 s, 7 a toast of 8 s with the online page opened.
    struct Notice {
        s32 kind = 0;
        tr::line text;
    };

    /// What the host waiting for its guest hears, read into a few fields: a
    /// message of the room's socket (read on the socket's thread) or the
    /// answer of "/v1/wait".
    struct RoomWait {
        s32 status = 0;      ///< 404 for the socket's "no_room"; 0: no answer
        std::string error;   ///< why no answer came
        std::string body;    ///< an HTTPS answer's body, for a refusal's line; empty from the socket
        u8 json = 0;         ///< the body read as JSON
        u8 guest = 0;        ///< "guest" was an object: the fields below are its
        std::string name, country, relay;
        std::vector<std::string> cands;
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

    // activity_starts.cpp. Every start stops the earlier activity first (the
    // code checks of join_code and peek_code come before) and fills status
    // with the reason when it fails.

    /// Hosts a match on the settings' UDP port.
    bool host_address(const OnlineSettings& s, tr::line& status);
    /// Joins the host at the settings' address.
    bool join_address(const OnlineSettings& s, tr::line& status);
    /// Hosts a room through the lobby; want: the code asked for, may be empty.
    bool host_code(const OnlineSettings& s, tr::line& status, const std::string& want);
    /// Joins a room by its code; wait: ask again for a minute while it is missing or busy.
    bool join_code(const OnlineSettings& s, const std::string& room, tr::line& status, bool wait);
    /// Looks for a random opponent.
    bool find_random(const OnlineSettings& s, tr::line& status);
    /// Asks the lobby what a code is, then joins or watches.
    bool peek_code(const OnlineSettings& s, const std::string& room, tr::line& status);
    /// Each frame while a peek is pending: acts on the lobby's answer.
    void peek_answer();
    /// Starts the last activity again.
    bool retry(const OnlineSettings& s, tr::line& status);
    /// Plays the last match's opponent again.
    bool play_again(const OnlineSettings& s, tr::line& status);
    /// Back to the random search after an opponent who did not work out.
    void search_again(const tr::line& reason);
    /// The random search's first step.
    void search_random_note();
    /// The input delay chosen in the menu; negative: automatic.
    void set_delay(int delay);

    // activity_stop.cpp

    /// Stops every activity (and leaves a held room); counts the stops.
    void stop_all();
    /// Ends the current activity and tells the lobby; silent skips the end
    /// report of a running match; reason is the goodbye's (0 none, 1 ping over
    /// the limit, 2 made way for the room's line).
    void stop_activity(bool silent, u8 reason);
    /// Tells the lobby that the hosted room is closed.
    void close_room();

    // game_stopped.cpp

    /// The game's code stopped (at the address given) on a state that came from
    /// outside, a snapshot or the peer's start: that watch or match ends with a
    /// message, a room's membership stays. Nothing outside a watch or a match.
    void game_stopped(const std::string& where);

    // lobby_lines.cpp

    /// The line that refuses a link during an activity; no line (id -1) otherwise.
    tr::line link_refusal() const;

    // relay_gathering.cpp

    /// The gathering job: the STUN server and the lobby's relay servers for body.
    std::function<void(Job&)> gather(const std::string& base, const std::string& body) const;

    // room_poll.cpp

    /// One step of the room poll; each frame while an activity through the lobby runs.
    void room_poll();
    /// Takes a host's details (guest side).
    void found_peer(const qknet::json::Value& answer);
    /// Ends the room activity with the reason.
    void room_failed(const tr::line& reason);
    /// Host side: a message of the room's WebSocket into out; false when none,
    /// and after a few in one pass (the rest wait for the next).
    bool room_ws_poll(RoomWait& out);

    // lobby_list.cpp

    /// The lobby's rooms: an answer taken in, a request started when due.
    const std::vector<RoomRow>& room_list(const OnlineSettings& s, bool force);
    /// Players looking for a random opponent (-1 until known); asks when due.
    s32 players_online(const OnlineSettings& s);

    // match_session.cpp: the session's set-up and the queries on a running match.

    /// Makes the match session on the room link (host or guest).
    void begin_session(bool host);
    /// Hosting by address: the UDP link bound to udp_port, the host's session, phase 1.
    bool udp_host_start(tr::line& status);
    /// Joining by address: the guest's session on the connected UDP link.
    void udp_join_session();
    /// Ends the session.
    void drop_session();
    /// The session's start: phase 3 and every match's state afresh; text: the opponent's name.
    void connected(const std::string& text);
    /// The link a session uses, wrapped in the test links the environment asks for.
    qknet::Link& test_drop_link(qknet::Link& link);
    /// The Start prompt: 0 none, 1 press Start, 2 the opponent has not, 3 this
    /// side's player is out and waiting, 4 the other player is.
    int start_presses();
    /// A rooms table's start: 1 when player 1 pressed Start after going out.
    int room2_start_state();
    /// At the character select: the player's slot and fighter; false when not picking.
    bool select_pick(int player, int& slot, int& fighter) const;
    /// Whether the player takes part in the game now.
    bool in_play(int player) const;

    // match_driver.cpp

    /// Moves the online activity on to now (ms): the room poll, the session and its events.
    void poll(double now);

    // match_step.cpp

    /// One frame of online play with the input word; false when no frame ran.
    bool step(u16 input);
    /// While watching: the player's frames of this display frame; true when one was shown.
    bool watch_step();
    /// The confirmed round counts and the last game's result, followed up to the frame.
    void confirm_frames(u32 upto);

    // after_match.cpp

    /// Records how the match ended; lost: the opponent's game stopped answering.
    void match_ended(const tr::line& text, bool lost);
    /// A kept room's host: asks the lobby for its line once a game is over, and makes way.
    void hold();
    /// Opens the room again for the next player, or searches again, with the reason.
    void host_again(const tr::line& reason);

    // watch_feed_poll.cpp: the host's watch feed and its snapshots

    /// Begins feeding the current match to the lobby.
    void feed_begin();
    /// Once per call of the per-frame driver while a session exists: answers
    /// taken, records and snapshot parts sent, the kept room held, the guest's count.
    void feed_poll();
    /// The match has ended: its last record goes out once.
    void feed_end();
    /// True when the answer says the lobby takes no more matches; the feed is then stopped.
    bool lobby_off(const qknet::watch::FeedReply& answer);
    /// The activity stops: the feed afresh, its uploads, socket and codes let go.
    void feed_stop();

    // watching.cpp, watch_streams.cpp, watch_snapshots.cpp: watching a match through the lobby

    /// The HTTPS live stream's record, shared with its thread (watch_streams.h).
    struct Stream;
    /// A snapshot download's record, shared with its thread (watch_streams.h).
    struct SnapGet;
    /// One message of the watch WebSocket, read on the socket's thread (watch_streams.h).
    struct WatchMessage;

    /// Starts watching by a code (6 code letters); false with the reason in status.
    bool watch_begin(const OnlineSettings& s, const std::string& watch, tr::line& status);
    /// Starts watching a code already cleaned.
    void watch_start(const std::string& code);
    /// Once a pass while watching: presence, the next match, the player's requests, streams, snapshots.
    void watch_poll();
    /// Takes a start record: false with why when it isn't this game's, ROM's and version's, or doesn't load.
    bool watch_title(const qknet::watch::Start& start, tr::line& why);
    /// The live stream's records to the player; a stream opened when allowed.
    void stream_poll();
    /// Lets go of the live stream (off this thread).
    void stream_stop();
    /// A late watcher's snapshot: asked for, downloaded, loaded.
    void snap_poll();
    /// Watching ends with a reason.
    void watch_failed(const tr::line& why);
    /// The watched match is over.
    void watch_over(const tr::line& why);
    /// The player ended, or the lobby holds no more of its match and nothing came for a while.
    bool watch_stalled() const;

    // Rooms (room2.h): a membership in a room that outlives its matches.
    struct Room2;
    struct Room2Request;
    struct Room2Resends;
    struct Rooms;

    // room2_enter.cpp
    /// Creates a room with the settings' rules.
    bool room2_create(const OnlineSettings& s, tr::line& status);
    /// Enters the room of a code; direct: an old-style room is joined at once, not asked about.
    bool room2_enter(const OnlineSettings& s, const std::string& room, tr::line& status, bool direct);
    /// Stops what runs and starts gathering the new membership's link; false with the reason in status.
    bool room2_begin(const OnlineSettings& s, std::string room, bool create, tr::line& status);
    /// Takes the enter or create answer: a member, an old-style room, or a failure.
    void room2_entered(const qknet::http::Answer& answer);
    // room2_file.cpp
    /// Where room2.txt is kept (the data folder's); empty keeps no file.
    void room2_file(const std::string& path);
    /// Writes room2.txt for the membership when its line changed.
    void room2_save();
    // room2_state_apply.cpp
    /// Applies a state unless it is older than the last one; whether it was applied.
    bool room2_in_order(const Room2State& state, double sent_ms);
    /// Copies a state into the membership.
    void room2_apply(const Room2State& state);
    // room2_loop.cpp
    /// One frame of the membership; the caller makes sure one exists.
    void room2_poll();
    /// {"code","mid","mkey"} of the membership with extra before the closing brace.
    std::string room2_member_body(const std::string& extra) const;
    // room2_ops.cpp
    /// Sends an op; keep: sent again until a state shows it taken.
    void room2_op(const std::string& op, const std::string& extra, bool keep, int match);
    /// The pending ops: dropped when taken, sent again when due, given up after five sends.
    void room2_resend();
    /// The lobby refused op with word.
    void room2_op_refused(const std::string& op, const std::string& word);
    /// Start pressed in this member's ready check; whether it counted.
    bool room2_press_start();
    /// READY on or off.
    void room2_set_ready(bool ready, const std::string& extra);
    /// Joins or leaves the line.
    void room2_line(bool join);
    // room2_leave.cpp
    /// Leaves the room; a watch of its table goes on with keep_watching (every caller leaves it too: false).
    void room2_leave(bool keep_watching);
    /// Ends the membership on the lobby's word ("closed", "gone", "ready", "version", ...).
    void room2_end(const std::string& reason);
    /// The owner closes the room.
    void room2_close();
    /// Posts one settings or rules body to the lobby.
    void room2_post_settings(const std::string& op, const std::string& body, int attempt);
    /// The HUD's card of the table's match, latched once a frame while that match is on screen.
    void room2_latch_card();
    /// The owner's settings post (ready_ms clamped); false without an owner key.
    bool room2_settings(const std::string& name, bool listed, int ready_ms, tr::line& status);
    /// The owner's rules post from the settings' room rules, shown at once.
    void room2_rules(const OnlineSettings& s);
    // room2_queries.cpp: what the HUD, the room page and the stepper ask.
    /// No room state for max_age_ms while the socket is not open (a poll made due at once).
    bool room2_stale(double max_age_ms);
    /// This member's seat belongs to the table's current match, at play.
    bool room2_table_live() const;
    /// Whole seconds left of the ready check asking this member; -1 none.
    int room2_ready_left() const;
    /// The membership's notice kind (0 none) and its text.
    int room2_notice(std::string& text) const;
    /// Lets a "lost" notice go.
    void room2_notice_clear();
    /// The streak on side's plate (0 player 1); 0 none.
    int room2_side_streak(int side) const;
    /// The decision still keeps the board still.
    bool room2_holding();
    /// A new seat waits for the holder's game (8 s at most per seat).
    bool room2_holder_wait();
    /// How long a seat's session has heard nothing from the other's game, in ms; -1 when not waiting for it.
    double room2_unanswered() const;
    /// From this long without an answer, a seat's wait is said on its card and in the log.
    static constexpr double room2_no_answer_ms = 10000;
    /// From the table back to the line; lost names the next challenger.
    void room2_back_in_line(bool lost);
    // room2_table.cpp: the room's table.
    void room2_seat_check();
    void room2_seat();
    void room2_decided();
    void room2_session_ended(s32 reason, u8 goodbye, const std::string& text);
    /// Watching the table's matches on or off.
    void room2_watch(bool on);
    /// A seated member's input word at the table (its Start and fighter pick).
    u16 room2_table_input(u16 input);
    /// A seated member's game lines in the log, and the check of a player left alone at the seat's start.
    void room2_game_lines();
    // room2_regather.cpp
    void room2_regather();

    // net_panel.cpp: the connection panel's record

    /// Fills the panel's record while a match is connected; false (the record
    /// left as it was) otherwise.
    bool fill_net_stats(net_stats& record, bool detail);
    /// The room's next player into the record, when a room's line is known.
    void fill_next_in_line(net_stats& record);
    double stall_total_ms = 0.0;    ///< the session's stall total at the last rate sample
    double stall_sample_ms = -1.0;  ///< the clock at that sample; below 0: none yet
    double stall_rate = 0.0;        ///< stalled frames per second at the last sample

    // Where the online client meets the system, for tests.

    /// The sockets of its links (the system's by default).
    qknet::SocketApi* sockets = &qknet::system_sockets();
    /// The clock of its room links, the list and the count, in ms (the steady clock by default).
    qknet::MsClock clock = qknet::steady_clock_ms;
    /// Makes the room links of activities through the lobby (by default on sockets and clock).
    std::function<std::unique_ptr<qknet::RoomLink>()> make_room_link;
    /// Looks a host up for the gathering job: "address:port", empty when not found
    /// (by default qknet::resolve_address).
    std::function<std::string(const std::string& host, u16 port)> resolve;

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
    /// A match ended or the next began: the host's part of its end.
    std::function<void()> match_over;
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
    // The running match's game, followed after every step (match_step.cpp).
    /// What the game showed after one simulated frame.
    struct RingEntry {
        s32 frame = -1;  ///< -1 empty
        u16 word = 0;    ///< both players' round bytes
        u8 bits = 0;     ///< the in-game bits
    };
    static constexpr std::size_t ring_size = 1024;
    s32 select_byte = -1;
    qk1net::RoundCounter live_rounds;
    qk1net::RoundCounter confirmed_rounds;
    std::vector<RingEntry> select_ring = std::vector<RingEntry>(ring_size);
    u32 next_confirmed = 0;
    u8 game_running = 0;
    u8 draw_seen = 0;
    s32 match_result = -1;  ///< the last confirmed game: -1 none, 0 a draw, 1 or 2 the winner
    s32 rounds_to_win = 0;
    u8 seen_both = 0;
    u8 both_confirmed = 0;
    u32 logged_game = 0;
    s32 alone_frames = 0;
    u8 bits_prev = 0;
    u8 bits_stable_prev = 0;
    u8 bits_after_game = 3;
    s64 left_game_frame[2] = {-1, -1};
    u16 prev_input = 0;  ///< the last step's input word, for Start presses
    u8 start_press = 0;  ///< the last step's word pressed Start (held down, it counts once)
    u64 session_serial = 0;  ///< raised by every new session and every drop
    /// The strangers a host open to anyone refused, told at most every 10 s.
    struct Refusals {
        u64 serial = 0;          ///< the session counted
        u64 told = 0;            ///< its refusals told so far
        double told_ms = -1e18;  ///< when last told
    };
    Refusals refusals;
    u32 hash_logged_through = 0;  ///< QK1_TEST_HASH_LOG: the newest hash frame logged, plus 1
    std::shared_ptr<std::atomic<s32>> players_count;   ///< shared with the count's thread; -1 unknown
    std::shared_ptr<std::atomic<bool>> players_busy;   ///< a count request is in flight
    double players_asked_ms = -1e18;
    u8 reopening = 0;
    s32 connect_failures = 0;
    qknet::DelayTuner tuner;
    // Start presses of the running match, per player (0 player 1).
    std::size_t start_scan[2] = {0, 0};
    u8 start_seen[2] = {0, 0};
    s64 out_scan[2] = {-1, -1};
    u8 start_after_out[2] = {0, 0};
    std::size_t out_seen_at[2] = {0, 0};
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
    // The statistics as they stood at the last statistics lines (match_driver.cpp).
    struct StatsSnapshot {
        u64 rollbacks = 0, frames_again = 0, stalls = 0, waits = 0, frames = 0;
        double save_ms = 0, frame_ms = 0, again_ms = 0, check_ms = 0;
        u64 late_effects = 0, unheard_effects = 0, held_music = 0, held_effects = 0;
        u32 frames_ahead = 0;
    };
    StatsSnapshot stats;
    s32 rounds_seen = 0;
    u32 rounds_frame = 0;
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
    // When the running session was last interrupted, for the log of its return.
    double interrupted_ms = 0;
    // A quick match's ping check, and the hold of a kept room (after_match.cpp).
    u8 ping_check = 0;
    double ping_check_ms = 0;
    std::string ping_check_text;
    std::shared_ptr<Fetch> hold_fetch;
    double hold_next_ms = 0;
    double game_over_ms = 0;
    double hold_asked_ms = 0;
    double make_way_ms = 0;
    s32 line_told = -2;
    std::vector<Avoid> avoid;

    // 4. Watching
    /// One HTTPS upload slot of the feed: its post in flight and its kept connection.
    struct PushSlot {
        std::shared_ptr<Fetch> post;
        qknet::watch::Push push;
        std::shared_ptr<qknet::http::Client> client;
        double sent_ms = 0;
    };
    /// One upload slot of the snapshot's parts.
    struct PartSlot {
        std::shared_ptr<Fetch> post;
        std::shared_ptr<qknet::http::Client> client;
        qknet::watch::Part part;
        double sent_ms = 0;
    };
    qknet::watch::Feed feed;                       ///< the hosted match fed to the lobby
    PushSlot pushes[2];
    /// The feed's WebSocket, its answers read on its own thread.
    std::shared_ptr<qknet::http::ReadSocket<qknet::watch::FeedReply>> feed_ws;
    u8 feed_ws_off = 0;                            ///< given up: HTTPS for the rest of the activity
    u8 feed_ws_busy = 0;                           ///< a record sent on it awaits its answer
    double feed_ws_sent_ms = 0;
    qknet::watch::Push feed_ws_push;
    double hold_ms = 0;                            ///< next "/v1/hold" of a kept room during its match
    s32 guest_watchers = -1;                       ///< the guest's view of how many watch; -1 unknown
    std::shared_ptr<Fetch> count_fetch;
    double count_ms = 0;
    double count_shown_ms = 0;                     ///< when the HUD last showed the guest's count
    qknet::watch::Snapper snapper;                 ///< after the session: its job is let go first
    PartSlot parts[2];
    u32 snaps_logged = 0;
    u32 drops_logged[2] = {0, 0};                  ///< snapshots let go, and of those too slow
    std::string watch_code;   ///< the hosted room's watch code, or the one watched
    std::string watch_key;    ///< its key; never logged
    u8 watch_caught_up = 0;   ///< the watcher has caught up with the match once
    // The watcher's side.
    std::string watcher_id;   ///< 16 hex digits, new for each watch
    std::unique_ptr<qknet::watch::Player> watch_player;  ///< the watched match's playback; none between matches
    std::shared_ptr<Fetch> seen_fetch;   ///< the presence request in flight
    std::shared_ptr<Fetch> play_fetch;   ///< the start or frames request in flight
    std::string play_kind;               ///< "start" or "frames"
    u64 lobby_match = 0;                 ///< the match the lobby last named
    u64 watch_match = 0;                 ///< the player's match
    u8 watch_live = 1;
    u8 watch_random = 0;
    u8 lobby_done = 0;                   ///< the lobby holds no more of the player's match
    u8 ws_given_up = 0;                  ///< a watch WebSocket failed before opening: HTTPS streams
    u8 no_snapshots = 0;
    s32 watch_watchers = 0;
    s32 watch_retries = 0;               ///< starts again after an out-of-step, this watch
    double seen_due_ms = -1e18;
    double lobby_answer_ms = 0;          ///< when the lobby last answered anything
    double watch_began_ms = 0;
    double player_made_ms = 0;
    double grew_ms = 0;                  ///< when the player's received frames last grew
    u32 grew_count = 0;
    double stalled_ms = 0;               ///< when the player was first found stalled; 0 not yet
    double watch_over_ms = 45000.0;      ///< stalled this long, the watched match is over
    double stream_try_ms = 0;            ///< a live stream may be tried from then on
    double watch_stats_ms = -1e18;
    std::shared_ptr<qknet::http::ReadSocket<WatchMessage>> watch_ws;
    double ws_frames_ms = 0;             ///< the watch WebSocket's last frames message
    double ws_made_ms = 0;
    std::shared_ptr<Stream> watch_stream;
    u32 stream_taken = 0;                ///< records (and messages) the last stream pass took
    s32 snap_state = 0;                  ///< 0 not asked, 1 asked, 2 downloading, 3 settled, 4 waiting for a pending one
    std::shared_ptr<Fetch> snap_fetch;
    std::shared_ptr<SnapGet> snap_get;
    double snap_asked_ms = 0;
    double snap_next_ms = 0;
    s32 snap_pending = -1;
    qknet::watch::Header watch_header;   ///< the watched match's start header
    std::string watch_choices[2];        ///< the fighters' choice texts of the watched start
    double catchup_ms = 0;               ///< when the match's catch-up began; 0 none
    u32 catchup_frame = 0;               ///< the player's next frame then
    // A room's table: the player's next frame and when it last moved (the 6 s
    // and the 30 s rules), and since when the table plays with no player.
    u32 table_next[2] = {0, 0};
    double table_moved_ms[2] = {0, 0};
    double table_playing_ms = 0;         ///< 0: not playing, or a player runs
    std::shared_ptr<qknet::http::ReadSocket<RoomWait>> room_ws;  ///< the hosted room's WebSocket
    std::string room_ws_id;                        ///< the room it belongs to, "code|key"
    u8 room_ws_off = 0;                            ///< given up: the host waits over HTTPS
    s32 room_ws_fails = 0;                         ///< counted closes of the room socket
    double room_ws_retry_ms = 0;                   ///< earliest time to open it again
    double room_ws_since_ms = 0;                   ///< when the current one was opened
    double room_ws_pass_ms = -1;                   ///< the pass whose messages room_ws_taken counts
    s32 room_ws_taken = 0;                         ///< messages taken in that pass
    double long_poll_ms = 0;                       ///< when the last long poll went out
    s32 long_poll_misses = 0;                      ///< long polls answered at once with nothing, in a row
    u8 persist = 0;                                ///< the lobby keeps the hosted room after a match starts

    // 5. Lobby list and peek
    std::shared_ptr<ListFetch> list_fetch;
    std::vector<RoomRow> rooms;
    double list_asked_ms = -1e18;
    s32 list_state = -1;
    u32 list_revision = 0;
    s32 list_failures = 0;
    u8 watch_feature = 0;
    std::shared_ptr<Fetch> peek_fetch;
    std::string peeked_code;  ///< the code being peeked
    std::string you_country;
    s32 queue_pos = 0;
    s32 queue_of = 0;

    // 6. Rooms
    std::unique_ptr<Rooms> room2;  ///< never null: the membership, its file, its requests (room2.h)
    std::string room2_code;  ///< the room code to enter, read by a retry

private:
    // match_session.cpp
    /// A new session on the link: the test switches, the numbers, the adapter's flags, the blob.
    void make_session(qknet::Link& link, bool hosts, u64 session_token);
    /// The test links let go, before the link they wrap; the lag link's datagrams sent first.
    void release_test_links();
    // match_driver.cpp
    void session_event(const qknet::Session::Event& event);
    void tell_refusals();
    void session_ended(s32 reason, u8 goodbye, const std::string& text);
    bool ping_check_step();
    void statistics();
    void pace_delay();
    void teardown();
    void didnt_connect(s32 reason, const std::string& text);
    void guest_failure(s32 reason, const std::string& text);
    void failure_notice(const std::string& text);
    void log_test_hashes();
    // activity_starts.cpp
    void start_common(Kind new_kind, const OnlineSettings& s, bool hosts, bool by_address);
    bool lobby_check(tr::line& status);
    bool open_room_link(tr::line& status);
    void set_identity();
    // room_poll.cpp
    void post_job(const std::string& path, std::string body, s32 timeout_ms);
    qknet::http::Answer take_job();
    void gathering();
    void host_answer();
    void host_waits();
    void wait_answer(const RoomWait& a);
    void pace_long_poll(bool empty);
    void join_answer();
    void random_search();
    void connecting();
    void take_host_watch(const qknet::json::Value& answer, bool log);
    // lobby_list.cpp
    void take_list();
    // room2_enter.cpp
    void room2_gathering();
    void room2_failed(const tr::line& line);
    // watching.cpp
    void seen_answer(const Fetch& answer);
    /// "watchers", "random" and "match" of a presence answer or a WebSocket text.
    void watch_fields(const qknet::json::Value& v);
    /// A new player for the match the lobby named.
    void follow_match();
    void play_answer(const Fetch& answer);
    /// The code line: "watching " and the printed code, then the text.
    void watch_log(const std::string& text);
    /// The live round counts zeroed: a new watch or watched match starts them afresh.
    void fresh_rounds();
    // watch_table.cpp
    /// A room's table watch: lets a match go or gives the table up; true when it did.
    bool watch_table_rules();
    /// Drops the player and its requests; same_again: the lobby's match is taken again.
    void watch_let_go(bool same_again);
    // room2_loop.cpp
    void room2_socket();
    void room2_http_poll();
    void room2_answers();
    void room2_begun_report();
    void room2_test_hooks();
    // room2_leave.cpp
    /// The membership gone: its socket let go off this thread, its requests and queues emptied.
    void room2_drop();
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
