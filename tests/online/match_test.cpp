// Online matches in one process: how a session's end becomes the player's
// message, the lobby's room and the next activity (over a small game on a
// simulated wire, ended by the test with each reason and goodbye byte); the
// confirmed results and the Start prompts; the hold of a kept room against
// the test lobby; the per-run test switches; and two online clients on boards
// of the synthetic boot program playing over UDP on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "online/shared_texts.h"
#include "tr/lookup.h"
#include "lobby_case.h"
#include "net/room_link.h"
#include "net/test_links.h"
#include "online/session_switches.h"
#include "online_rig.h"
#include "room_link_support.h"
#include "scoped_env.h"
#include "session_harness.h"

namespace {

using namespace online_test;
using qklobby_test::eventually;
using qklobby_test::LobbyServer;

/// One player whose match session runs a small game on one end of a simulated wire.
struct OnlineMatch : LobbyCase {
    qknet::SimWire wire{{}, {}, 7};
    qknet_test::ToyGame toy;

    void SetUp() override {
        LobbyCase::SetUp();
        p.online.settings = Player::settings_for(lobby().url());
        p.online.lobby = lobby().url();
    }
    /// A session of the small game as the online client's, its peer named BOB.
    qknet::Session& with_session(bool hosts) {
        p.online.session = std::make_unique<qknet::Session>(wire.end_a(), toy, qknet_test::peer_info("ANN"),
                                                            qknet::Session::Tuning{}, hosts, std::vector<unsigned char>{});
        p.online.session->peer_name = "BOB";
        p.online.side = hosts ? 1 : 0;
        return *p.online.session;
    }
    /// The session ends with the reason and the other side's goodbye byte; one poll at now.
    void end_with(s32 reason, u8 goodbye) {
        p.online.session->peer_goodbye_reason = goodbye;
        p.online.session->end(reason, "The text of the end.");
        p.online.poll(p.now);
    }
    std::vector<int> notice_kinds() {
        std::vector<int> kinds;
        for (const Online::Notice& n : p.online.notices) kinds.push_back(n.kind);
        return kinds;
    }
};

// ---------------------------------------------------------------------------
// The end of a session, row by row.

struct EndRow {
    const char* name;
    int phase;
    bool hosts, via_lobby, random, room_link;
    s32 reason;
    u8 goodbye;
    // What follows.
    int phase_after;
    int end_text;             ///< the last match's line id; -2: no last match
    bool lost;
    std::vector<int> notices;
    int status;               ///< the status line's id; -2: not looked at
    const char* log_part;     ///< a log line's part; empty: none looked for
};

TEST_F(OnlineMatch, TheEndTableRowByRow) {
    const std::vector<EndRow> rows = {
        {"quick, the peer's ping limit", 2, false, true, true, true, 2, 1, 2, -2, false, {}, -2,
         "BOB left: the ping over their limit; searching again"},
        {"a match this side left", 3, true, false, false, false, 1, 0, 0, -2, false, {}, -2, ""},
        {"a match the opponent left", 3, false, false, false, false, 2, 0, 0, tr::OPPONENT_LEFT, false, {1}, -2, ""},
        {"a match that stopped answering", 3, true, false, false, false, 3, 0, 0, tr::OPPONENT_STOPPED, true, {1}, -2,
         ""},
        {"a match out of step", 3, false, false, false, false, 4, 0, 0, tr::MATCH_OUT_OF_STEP, false, {1}, -2, ""},
        {"a guest who made way", 3, false, true, false, false, 2, 2, 0, tr::MADE_WAY_GUEST, false, {1}, -2,
         "BOB's room has someone in its line: this player made way for them"},
        {"a guest refused by address", 2, false, false, false, false, 5, 0, 0, -2, false, {2}, -1, ""},
        {"a host by address whose guest went", 1, true, false, false, false, 6, 0, 1, -2, false, {2}, -2, ""},
        {"a lobby guest who never connected", 2, false, true, false, true, 6, 0, 0, -2, false, {2},
         tr::COULDNT_CONNECT_TO, "didn't connect: "},
        {"a lobby guest who left", 2, false, true, false, true, 1, 0, 0, -2, false, {}, -2, "didn't connect: "},
        {"a host whose guest stopped", 2, true, false, false, false, 3, 0, 0, -2, false, {2}, -2, ""},
    };
    for (const EndRow& row : rows) {
        SCOPED_TRACE(row.name);
        p.online.stop_all();
        p.online.notices.clear();
        p.online.last_match = Online::LastMatch{};
        p.online.status.clear();
        p.online.udp_port = 0;
        if (row.phase == 1 && row.hosts && !row.via_lobby) {
            // Hosting by address: the port is bound and listened on again.
            p.online.kind = 3;
            tr::line why;
            ASSERT_TRUE(p.online.udp_host_start(why)) << tr::render_english(why);
        }
        with_session(row.hosts);
        p.online.set_phase(row.phase, row.via_lobby ? 6 : 0);
        p.online.via_lobby = row.via_lobby;
        p.online.random_match = row.random;
        p.online.code = row.via_lobby ? "KXQ4M7" : "";
        if (row.room_link) p.online.room_link = p.online.make_room_link();
        const u64 serial = p.online.session_serial;
        end_with(row.reason, row.goodbye);
        EXPECT_EQ(p.online.phase, row.phase_after);
        if (row.end_text == -2) {
            EXPECT_FALSE(p.online.last_match.valid);
        } else {
            EXPECT_TRUE(p.online.last_match.valid);
            EXPECT_EQ(p.online.last_match.end_text.id, row.end_text);
            EXPECT_EQ(p.online.last_match.reason, row.lost ? 1 : 0);
        }
        EXPECT_EQ(notice_kinds(), row.notices);
        if (row.status != -2) EXPECT_EQ(p.online.status.id, row.status) << tr::render_english(p.online.status);
        if (row.log_part[0] != 0) EXPECT_TRUE(logged(row.log_part)) << row.log_part;
        if (row.phase_after == 1) {
            // Listening again made a new session: the serial tells, whatever the address.
            EXPECT_NE(p.online.session_serial, serial);
            ASSERT_TRUE(p.online.session);
            EXPECT_EQ(p.online.status2.id, static_cast<int>(tr::PLAYER_COULDNT_JOIN));
        }
    }
}

TEST_F(OnlineMatch, AQuickMatchSearchesAgainTwiceThenFails) {
    p.online.room_link = p.online.make_room_link();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        with_session(false);
        p.online.set_phase(2, 6);
        p.online.via_lobby = 1;
        p.online.random_match = 1;
        end_with(3, 0);
        if (attempt < 3) {
            EXPECT_EQ(p.online.phase, 2);
            EXPECT_EQ(p.online.poll_step, 5);
            EXPECT_TRUE(p.online.room_link);
            EXPECT_TRUE(p.online.notices.empty());
        } else {
            EXPECT_EQ(p.online.phase, 0);
            EXPECT_EQ(notice_kinds(), std::vector<int>{2});
        }
    }
}

TEST_F(OnlineMatch, APrivateAddressThatNeverAnsweredSaysItIsLocal) {
    with_session(false);
    p.online.set_phase(2, 0);
    p.online.peer_address = "192.168.1.20:7701";
    end_with(6, 0);
    EXPECT_EQ(p.online.status.id, static_cast<int>(tr::LOCAL_ADDRESS_FAIL));
    const std::string text = tr::render_english(p.online.status);
    EXPECT_NE(text.find("The text of the end."), std::string::npos) << text;
    EXPECT_NE(text.find("192.168.1.20:7701"), std::string::npos) << text;
    EXPECT_EQ(p.online.failed_step, 6);
}

TEST_F(OnlineMatch, AKeptRoomReopensAfterAMatchButClosesAfterADesync) {
    for (const s32 reason : {2, 4}) {
        SCOPED_TRACE(reason);
        lobby().reset();
        p.online.stop_all();
        // A room the lobby keeps, hosted through the lobby.
        p.online.room_link = p.online.make_room_link();
        with_session(true);
        p.online.set_phase(3, 6);
        p.online.via_lobby = 1;
        p.online.kind = 1;
        p.online.persist = 1;
        p.online.code = "KXQ4M7";
        p.online.room_key = "00112233445566778899aabbccddeeff";
        end_with(reason, 0);
        ASSERT_TRUE(p.online.last_match.valid);
        if (reason == 2) {
            // Hosting again under the same code; the last match survives the start.
            EXPECT_TRUE(logged("the room stays: open again for the next in line"));
            EXPECT_EQ(p.online.phase, 1);
            EXPECT_EQ(p.online.want_code, "KXQ4M7");
            EXPECT_EQ(p.online.last_match.end_text.id, static_cast<int>(tr::OPPONENT_LEFT));
            EXPECT_EQ(p.online.last_code, "KXQ4M7");
            EXPECT_EQ(requests("/v1/close"), 0u);
        } else {
            EXPECT_EQ(p.online.phase, 0);
            EXPECT_TRUE(eventually([&] { return requests("/v1/close") == 1; }, 10000));
        }
    }
}

TEST_F(OnlineMatch, HostAgainReopensTheRoomButAQuickMatchSearches) {
    for (const bool random : {false, true}) {
        SCOPED_TRACE(random);
        lobby().reset();
        p.online.room_link = p.online.make_room_link();
        with_session(true);
        p.online.set_phase(1, 6);
        p.online.via_lobby = 1;
        p.online.random_match = random;
        p.online.code = "KXQ4M7";
        p.online.room_key = "00112233445566778899aabbccddeeff";
        p.online.notices.clear();
        p.online.host_again(tr::line(tr::NEVER_REACHED));
        EXPECT_FALSE(p.online.session);
        EXPECT_EQ(notice_kinds(), std::vector<int>{2});
        EXPECT_EQ(p.online.status2.id, static_cast<int>(tr::PLAYER_COULDNT_JOIN));
        if (random) {
            EXPECT_EQ(p.online.phase, 2);
            EXPECT_EQ(p.online.poll_step, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(requests("/v1/reopen"), 0u);
        } else {
            EXPECT_EQ(p.online.poll_step, 2);
            EXPECT_TRUE(p.online.reopening);
            EXPECT_TRUE(eventually([&] { return requests("/v1/reopen") == 1; }, 10000));
        }
        p.online.stop_all();
    }
}

// ---------------------------------------------------------------------------
// The ping check of a quick match.

TEST_F(OnlineMatch, ThePingCheckPassesAtTheLimitAndLeavesAboveIt) {
    struct Row {
        double ping;
        u64 samples;
        double after_ms;
        int phase;  ///< after the check; 2 with the check still pending
        bool pending;
    };
    const Row rows[] = {
        {100.0, 30, 0, 3, false},      // equal to the limit passes
        {100.6, 30, 0, 2, false},      // above: leaves with 1, searches again
        {40.0, 12, 5000, 2, true},     // fewer than 30 samples wait...
        {40.0, 12, 10000, 3, false},   // ...until 10 s have passed
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ping);
        p.online.stop_all();
        p.online.avoid.clear();
        p.online.room_link = p.online.make_room_link();
        p.online.settings.max_ping = 100;
        qknet::Session& s = with_session(false);
        p.online.set_phase(2, 6);
        p.online.via_lobby = 1;
        p.online.random_match = 1;
        p.online.code = "KXQ4M7";
        s.events.push_back({0, "BOB"});
        p.online.poll(p.now);
        ASSERT_TRUE(p.online.ping_check);
        EXPECT_TRUE(logged("the ping measured first (at most 100 ms)"));
        s.state = 1;
        s.ping_ms = row.ping;
        s.ping_samples = row.samples;
        p.at(p.now + row.after_ms);
        s.last_arrival_ms = p.now;
        p.online.poll(p.now);
        EXPECT_EQ(p.online.phase, row.phase);
        EXPECT_EQ(p.online.ping_check != 0, row.pending);
        if (row.ping > 100) {
            EXPECT_FALSE(p.online.session);  // left with its goodbye, then dropped
            EXPECT_TRUE(logged("the ping to BOB 101 ms, over the 100 ms allowed"));
            ASSERT_EQ(p.online.avoid.size(), 1u);
            EXPECT_EQ(p.online.avoid[0].code, "KXQ4M7");
            EXPECT_EQ(p.online.status2.id, static_cast<int>(tr::TOO_FAR_FOR_YOU));
            EXPECT_EQ(tr::render_english(p.online.status2),
                      "BOB's ping was 101 ms, over your limit (100 ms): looking for someone else...");
        }
    }
}

// ---------------------------------------------------------------------------
// Results, Start presses and the hold.

TEST_F(OnlineMatch, TheConfirmedResultFollowsTheRing) {
    struct Frame {
        u8 r1, r2, bits;
    };
    struct Row {
        const char* name;
        int rounds_to_win;
        std::vector<Frame> frames;
        s32 result;
    };
    const std::vector<Row> rows = {
        {"won 3-1", 3, {{0, 0, 3}, {1, 0, 3}, {1, 1, 3}, {2, 1, 3}, {3, 1, 3}}, 1},
        {"won by player 2", 2, {{0, 0, 3}, {0, 1, 3}, {0, 2, 3}}, 2},
        {"a draw once both counts are 0", 3, {{0, 0, 3}, {2, 2, 3}, {3, 3, 3}, {3, 3, 3}, {0, 0, 3}}, 0},
        {"a draw not yet back to 0", 3, {{0, 0, 3}, {3, 3, 3}}, -1},
        {"rounds to win 0", 0, {{0, 0, 3}, {3, 1, 3}}, -1},
        {"rounds to win 6", 6, {{0, 0, 3}, {6, 1, 3}}, -1},
        {"no game without both players", 3, {{0, 0, 1}, {3, 1, 1}}, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        with_session(true);
        p.online.connected("BOB");
        p.online.rounds_to_win = row.rounds_to_win;
        for (u32 f = 0; f < row.frames.size(); ++f) {
            Online::RingEntry& e = p.online.select_ring[f];
            e.frame = static_cast<s32>(f);
            e.word = static_cast<u16>(row.frames[f].r1 | row.frames[f].r2 << 8);
            e.bits = row.frames[f].bits;
        }
        p.online.confirm_frames(static_cast<u32>(row.frames.size()));
        EXPECT_EQ(p.online.match_result, row.result);
        EXPECT_EQ(p.online.next_confirmed, row.frames.size());
    }
    // An entry a later frame overwrote is passed over: frame 1's slot holds frame 1025.
    with_session(true);
    p.online.connected("BOB");
    p.online.rounds_to_win = 3;
    p.online.select_ring[0] = {0, 0, 3};
    p.online.select_ring[1] = {1025, 3 | 1 << 8, 3};
    p.online.confirm_frames(2);
    EXPECT_EQ(p.online.match_result, -1);
    EXPECT_TRUE(p.online.game_running);
}

TEST_F(OnlineMatch, AHeldStartCountsOnce) {
    const u16 words[] = {0, 0x100, 0x100, 0x101, 0, 0x100};
    const u8 pressed[] = {0, 1, 0, 0, 0, 1};
    for (std::size_t i = 0; i < std::size(words); ++i) {
        p.online.step(words[i]);
        EXPECT_EQ(p.online.start_press, pressed[i]) << i;
    }
}

TEST_F(OnlineMatch, StartPressesBeforeAndAfterBothPlayersWereIn) {
    qknet::Session& s = with_session(true);
    p.online.connected("BOB");
    // Before both were in one game: this side first, then the opponent.
    s.local_inputs.assign(10, 0);
    s.remote_inputs.assign(10, 0);
    EXPECT_EQ(p.online.start_presses(), 1);
    s.local_inputs.push_back(0x100);
    EXPECT_EQ(p.online.start_presses(), 2);
    s.remote_inputs.push_back(0x100);
    EXPECT_EQ(p.online.start_presses(), 0);

    // Both were in; both went out at frame 400, player 1 pressing 100 frames
    // before, player 2 200 frames before: player 2 waits for a new press.
    struct Row {
        std::size_t press_before;
        int result;
    };
    for (const Row row : {Row{200, 3}, Row{100, 4}}) {
        s.local_inputs.assign(420, 0);
        s.remote_inputs.assign(420, 0);
        s.local_inputs[400 - row.press_before] = 0x100;
        s.remote_inputs[400 - 200] = 0x100;
        p.online.seen_both = 1;
        p.online.live_rounds.stable_bits = 0;
        p.online.live_rounds.last_bits = 0;
        p.online.left_game_frame[0] = p.online.left_game_frame[1] = 400;
        for (int i = 0; i < 2; ++i) {
            p.online.out_scan[i] = -1;
            p.online.start_after_out[i] = 0;
        }
        EXPECT_EQ(p.online.start_presses(), row.result) << row.press_before;
    }
    // A new press of player 2 after going out ends the wait.
    s.remote_inputs.push_back(0x100);
    EXPECT_EQ(p.online.start_presses(), 0);
    // A player who never left counts from frame 0, never before the history.
    p.online.left_game_frame[0] = p.online.left_game_frame[1] = -1;
    for (int i = 0; i < 2; ++i) {
        p.online.out_scan[i] = -1;
        p.online.start_after_out[i] = 0;
    }
    EXPECT_EQ(p.online.start_presses(), 0);
}

struct HoldRow {
    const char* body;
    int queue;  ///< the line as logged; -1 the lobby didn't say
    bool makes_way;
};

TEST_F(OnlineMatch, TheHoldAsksTheLineAndTheGuestMakesWay) {
    const HoldRow rows[] = {
        {R"({"queue":2})", 2, true},
        {R"({"queue":-3})", 0, false},
        {R"({"queue":250})", 99, true},
        {R"({"line":1})", -1, false},
    };
    for (const HoldRow& row : rows) {
        SCOPED_TRACE(row.body);
        // The last row's poll held the kept room for its match: that post lands before the count begins.
        ASSERT_TRUE(eventually([] { return pending_farewells() == 0; }, 10000));
        lobby().reset();
        p.online.stop_all();
        clear_log();
        qknet::Session& s = with_session(true);
        p.online.room_link = p.online.make_room_link();
        p.online.set_phase(1, 6);
        p.online.via_lobby = 1;
        p.online.persist = 1;
        p.online.code = "KXQ4M7";
        p.online.room_key = "00112233445566778899aabbccddeeff";
        p.online.connected("BOB");
        s.state = 1;
        s.last_arrival_ms = p.now;
        s.connect_start_ms = p.now;
        lobby().script("/v1/hold", 200, row.body, 0, -1);
        // A game is over: both were in, and the stable bits are no longer both.
        p.online.seen_both = 1;
        p.online.live_rounds.stable_bits = 1;
        const double over = p.now;
        p.online.hold();
        ASSERT_TRUE(p.online.hold_fetch);
        ASSERT_TRUE(eventually([&] { return p.online.hold_fetch->done.load() != 0; }, 10000));
        p.at(over + 500);
        s.last_arrival_ms = p.now;
        p.online.hold();
        const std::string told = row.queue < 0 ? "the room's line not known" : row.queue == 0 ? "nobody in the room's line"
                                                                                               : std::to_string(row.queue) + " in the room's line: the guest makes way";
        EXPECT_EQ(count_logged("the match decided: " + told), 1);
        EXPECT_EQ(p.online.make_way_ms > 0, row.makes_way);
        if (!row.makes_way) {
            // The same answer ten seconds later is not logged again.
            p.at(over + 10500);
            s.last_arrival_ms = p.now;
            p.online.hold();
            ASSERT_TRUE(p.online.hold_fetch);
            ASSERT_TRUE(eventually([&] { return p.online.hold_fetch->done.load() != 0; }, 10000));
            p.online.hold();
            EXPECT_EQ(count_logged("the match decided: "), 1);
            EXPECT_EQ(requests("/v1/hold"), 2u);
            continue;
        }
        // Not before 3 s after the game ended.
        p.at(over + 2900);
        s.last_arrival_ms = p.now;
        p.online.hold();
        EXPECT_FALSE(logged("someone in the room's line"));
        // 3 s after the game ended (or 2 s after the answer): the guest makes way.
        const u64 sent = wire.sent;
        p.at(std::max(over + 3000, over + 500 + 2000));
        s.last_arrival_ms = p.now;
        p.online.poll(p.now);
        EXPECT_TRUE(logged("someone in the room's line: BOB makes way for them"));
        EXPECT_EQ(p.online.last_match.end_text.id, static_cast<int>(tr::MADE_WAY_HOST));
        EXPECT_GT(wire.sent, sent);  // the goodbye
    }
}

TEST_F(OnlineMatch, TheHoldNeverAsksForAGuestOrAQuickMatch) {
    for (const int which : {0, 1, 2}) {
        with_session(which != 0);
        p.online.connected("BOB");
        p.online.session->state = 1;
        p.online.via_lobby = 1;
        p.online.persist = which != 2;
        p.online.random_match = which == 1;
        p.online.room_key = "00112233445566778899aabbccddeeff";
        p.online.seen_both = 1;
        p.online.live_rounds.stable_bits = 1;
        p.online.hold();
        EXPECT_FALSE(p.online.hold_fetch) << which;
    }
}

TEST_F(OnlineMatch, TheMatchRecordByAddressAndThroughTheLobby) {
    for (const bool via_lobby : {false, true}) {
        with_session(false);
        p.online.connected("BOB");
        p.online.via_lobby = via_lobby;
        p.online.code = "KXQ4M7";
        p.online.peer_address = "203.0.113.9:7701";
        p.online.session->ping_ms = 41.5;
        p.at(p.online.match_started_ms + 59900);
        p.online.match_ended(tr::line(tr::MATCH_OUT_OF_STEP), false);
        const Online::LastMatch& m = p.online.last_match;
        EXPECT_EQ(m.code, via_lobby ? "KXQ4M7" : "");
        EXPECT_EQ(m.address, via_lobby ? "" : "203.0.113.9:7701");
        EXPECT_EQ(m.seconds, 59);
        EXPECT_EQ(m.ping_ms, 42);
        EXPECT_EQ(m.opponent, "BOB");
    }
}

// ---------------------------------------------------------------------------
// The per-run test switches.

TEST(OnlineSwitches, TheDesyncTestGoesToTheFirstSessionOnly) {
    struct Row {
        const char* value;
        u32 first;
    };
    for (const Row row : {Row{"300", 300}, Row{"0", 1}, Row{"-5", 1}, Row{"", 0}, Row{nullptr, 0}}) {
        u32 sessions = 0;
        EXPECT_EQ(online_switches::desync_test_frame(row.value, sessions), row.first) << (row.value ? row.value : "null");
        EXPECT_EQ(online_switches::desync_test_frame(row.value, sessions), 0u);
    }
}

TEST(OnlineSwitches, TheDropWindowForItsSessions) {
    struct Row {
        const char* value;
        std::vector<bool> drops;  ///< per session
        double start, length;
    };
    const Row rows[] = {
        {"5,3", {true, false}, 5, 3},
        {"5,3,2", {true, true, false}, 5, 3},
        {"0,0", {false, false}, 0, 0},
        {"soon", {false}, 0, 0},
        {"", {false}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        s32 left = -1;
        for (std::size_t i = 0; i < row.drops.size(); ++i) {
            const online_switches::DropPlan plan = online_switches::drop_plan(row.value, left);
            EXPECT_EQ(plan.drop, row.drops[i]) << i;
            if (plan.drop) {
                EXPECT_EQ(plan.start_s, row.start);
                EXPECT_EQ(plan.length_s, row.length);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Two online clients on boards of the synthetic boot program, over UDP on 127.0.0.1.

/// The program that writes a default option image and whose state follows the inputs.
std::vector<u8> match_image() {
    boot_program::extras more;
    more.default_options = true;
    more.input_sum = true;
    return boot_program::main_image(0x1000000, more);
}

/// One side: its own board (of the image given) and its online client on the system's sockets.
struct Side {
    kestrel board;
    Online online{board, false};
    explicit Side(const std::vector<u8>& image = match_image()) : board(boot_program::regions(image)) {}
};

/// Polls and steps both sides on the wall clock until done() or the bound.
bool play(Side& a, Side& b, const std::function<bool()>& done, int limit_ms) {
    const double give_up = wall_ms() + limit_ms;
    u32 n = 0;
    while (!done()) {
        if (wall_ms() > give_up) return false;
        for (Side* s : {&a, &b}) {
            const double now = wall_ms();
            s->online.poll(now);
            if (s->online.phase == 3) s->online.step(static_cast<u16>((n / 7) & 0x3F));
        }
        ++n;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

OnlineSettings by_address(const std::string& name, int port) {
    OnlineSettings s;
    s.name = name;
    s.port = port;
    s.address = "127.0.0.1:" + std::to_string(port);
    return s;
}

TEST(OnlineMatchPair, AMatchByAddressAgreesAndEndsWithAGoodbye) {
    Side a, b;
    tr::line why;
    int port = 0;
    for (int tries = 0; tries < 20 && port == 0; ++tries) {
        const int candidate = 20000 + static_cast<int>(wall_ms()) % 20000;
        if (a.online.host_address(by_address("ANN", candidate), why)) port = candidate;
    }
    ASSERT_NE(port, 0) << tr::render_english(why);
    EXPECT_EQ(a.online.phase, 1);
    ASSERT_TRUE(b.online.join_address(by_address("BOB", port), why)) << tr::render_english(why);
    ASSERT_TRUE(b.online.session);
    // Connected, then 400 frames each.
    ASSERT_TRUE(play(a, b, [&] { return a.online.phase == 3 && b.online.phase == 3; }, 30000));
    Online::Notice n;
    ASSERT_TRUE(b.online.next_notice(n));
    EXPECT_EQ(tr::render_english(n.text), "Playing ANN: press Start");
    ASSERT_TRUE(play(a, b, [&] { return a.online.session->frame >= 400 && b.online.session->frame >= 400; }, 60000));
    // Every desync check both made agrees.
    int compared = 0;
    for (const auto& [frame, hash] : a.online.session->own_hashes) {
        const auto other = b.online.session->own_hashes.find(frame);
        if (other == b.online.session->own_hashes.end()) continue;
        EXPECT_EQ(hash, other->second) << frame;
        ++compared;
    }
    EXPECT_GE(compared, 2);
    // The host leaves; the guest is told.
    a.online.stop_all();
    EXPECT_EQ(a.online.last_match.end_text.id, static_cast<int>(tr::NET_YOU_LEFT));
    ASSERT_TRUE(play(a, b, [&] { return b.online.phase == 0; }, 10000));
    EXPECT_EQ(tr::render_english(b.online.last_match.end_text), "ANN left the match.");
    EXPECT_EQ(b.online.last_match.address, "127.0.0.1:" + std::to_string(port));
}

TEST(OnlineMatchPair, AJoinWithOtherRomFilesIsRefused) {
    std::vector<u8> other = match_image();
    other[other.size() - 17] ^= 0x01;  // a byte no code reads
    Side a, b(other);
    ASSERT_NE(a.board.rom_identity, b.board.rom_identity);
    tr::line why;
    int port = 0;
    for (int tries = 0; tries < 20 && port == 0; ++tries) {
        const int candidate = 20000 + static_cast<int>(wall_ms() * 7) % 20000;
        if (a.online.host_address(by_address("ANN", candidate), why)) port = candidate;
    }
    ASSERT_NE(port, 0);
    // The joiner's identity is written by its start, before any menu opened.
    ASSERT_TRUE(b.online.join_address(by_address("BOB", port), why));
    const u64 serial = a.online.session_serial;
    ASSERT_TRUE(play(a, b, [&] { return b.online.phase == 0; }, 20000));
    EXPECT_EQ(tr::render_english(b.online.status), "Your game files (the ROM) aren't the same as the host's.");
    // The host still waits, in the same session, and is told once.
    ASSERT_TRUE(play(a, b, [&] { return !a.online.notices.empty(); }, 5000));
    EXPECT_EQ(a.online.phase, 1);
    EXPECT_EQ(a.online.session_serial, serial);
    EXPECT_EQ(tr::render_english(a.online.notices.back().text),
              "A player couldn't join: Your game files (the ROM) aren't the same as your opponent's.");
}

// Strangers flood the host by address with wrong hellos: the hosting goes on
// in the same session, the player hears of them at most every 10 s with how
// many, and a player who fits still gets in during the flood.
TEST(OnlineMatchPair, StrangersWrongHellosAreToldEveryTenSecondsAndAPlayerStillGetsIn) {
    Side a, b;
    tr::line why;
    int port = 0;
    for (int tries = 0; tries < 20 && port == 0; ++tries) {
        const int candidate = 20000 + static_cast<int>(wall_ms() * 13) % 20000;
        if (a.online.host_address(by_address("ANN", candidate), why)) port = candidate;
    }
    ASSERT_NE(port, 0);
    const u64 serial = a.online.session_serial;
    qknet_test::LoopbackSocket stranger;
    ASSERT_TRUE(stranger.bound());
    const std::string host = "127.0.0.1:" + std::to_string(port);
    u64 sent = 0;
    auto knock = [&](int n) {
        for (int i = 0; i < n; ++i, ++sent) {
            std::vector<u8> d = qknet::write_header(qknet::Message::hello, 0x1000 + sent);
            qknet::put_u16(d, 2);
            qknet::put_str8(d, a.online.identity.game_id);
            qknet::put_str8(d, "v0.0.1-stranger");
            qknet::put_u64(d, a.online.identity.rom_id);
            qknet::put_str8(d, "STRANGER");
            qknet::put_u8(d, 2);
            stranger.send(host, d);
        }
    };
    // 35 s on the host's clock, 50 hellos every 20 ms.
    double t = 1000;
    std::size_t told = 0;
    std::vector<double> told_at;
    for (; t < 36000; t += 20) {
        knock(50);
        a.online.poll(t);
        for (; told < a.online.notices.size(); ++told) told_at.push_back(t);
    }
    EXPECT_EQ(a.online.phase, 1);
    EXPECT_EQ(a.online.session_serial, serial) << "no session ended";
    ASSERT_GE(told_at.size(), 3u);
    EXPECT_LE(told_at.size(), 4u);
    for (std::size_t i = 1; i < told_at.size(); ++i) EXPECT_GE(told_at[i] - told_at[i - 1], 10000);
    const std::string last = tr::render_english(a.online.notices.back().text);
    EXPECT_EQ(last.rfind("A player couldn't join: Your opponent has v0.0.1-stranger, you have ", 0), 0u) << last;
    EXPECT_NE(last.find(" players refused)"), std::string::npos) << last;
    EXPECT_GT(a.online.session->strangers_refused, 1000u);
    // A player who fits gets in while the strangers go on knocking.
    ASSERT_TRUE(b.online.join_address(by_address("BOB", port), why)) << tr::render_english(why);
    const double start = wall_ms();
    ASSERT_TRUE(play(a, b, [&] {
        knock(20);
        return a.online.phase == 3 && b.online.phase == 3;
    }, 30000)) << "after " << wall_ms() - start << " ms";
}

}  // namespace
