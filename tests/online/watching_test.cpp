// Watching through the test lobby: the refusals of a watch's start, the
// presence answers, a match fed by the test as its host and watched from its
// start, the lobby running out of a match, the WebSocket refused or closed and
// the HTTPS stream in its place (its bounds too), the snapshot question, and
// the end of a watched match.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lobby_case.h"
#include "net/json.h"
#include "net/watch_records.h"
#include "netgame/blobs.h"
#include "online/room2.h"
#include "online/shared_texts.h"
#include "online/watch_streams.h"
#include "session_harness.h"
#include "tr/line.h"

namespace {

using namespace online_test;
using qklobby_test::eventually;
namespace w = qknet::watch;

constexpr const char* code = "QX7KMP";
constexpr const char* key = "0123456789abcdef0123456789abcdef";
constexpr u64 match = 0x1122334455667788ull;

/// A boot program that reaches its boot point, so that a match's start loads.
std::vector<u8> match_image() {
    boot_program::extras more;
    more.default_options = true;
    more.flags_in_loop = true;
    more.input_sum = true;
    return boot_program::main_image(0x1000000, more);
}

struct Watching : LobbyCase {
    Player v{match_image(), false};
    /// The lobby the watch goes to: the test lobby, or one of the test's own.
    qklobby_test::LobbyServer* server = &lobby();

    void SetUp() override {
        LobbyCase::SetUp();
        v.online.identity = qknet_test::peer_info("ANN");
        control("/test/watchers", R"({"op":"code","w":")" + std::string(code) + R"(","k":")" + key + R"("})");
    }
    void control(const std::string& path, const std::string& body) {
        int status = 0;
        server->control("POST", path, body, &status);
        ASSERT_EQ(status, 200) << path << " " << body;
    }
    /// The test as the match's host: its start record with the board's own start.
    void host_start(bool snap = false, u64 id = match) {
        w::Start s;
        s.match = id;
        const qknet::PeerInfo& me = v.online.identity;
        s.header = {me.game_id, me.version, hex64(me.rom_id), me.version, "ANN", "BOB", "DE", "JP", snap};
        s.start_bytes = qk1net::wrap_start(qk1net::host_settings(v.online.adapter), "");
        const std::vector<u8> r = w::start_record(s);
        int status = 0;
        const std::string answer = server->control("POST", host_path("start"), std::string(r.begin(), r.end()), &status);
        ASSERT_EQ(status, 200) << answer;
    }
    /// Frames [first, first + n) of the match, neutral inputs; ended: the host's last record.
    void host_frames(u32 first, u32 n, bool ended = false, u64 id = match) {
        w::Frames f;
        f.match = id;
        f.first = first;
        f.inputs.assign(std::size_t{n} * 2, 0);
        f.tally[0] = 2;
        f.tally[1] = 1;
        f.flags = ended ? w::flag_ended : 0;
        const std::vector<u8> r = w::frames_record(f);
        int status = 0;
        server->control("POST", host_path("push"), std::string(r.begin(), r.end()), &status);
        ASSERT_EQ(status, 200);
    }
    static std::string host_path(const std::string& what) {
        return "/v1/watch/" + what + "?w=" + code + "&k=" + key;
    }
    bool begin(tr::line& why, const std::string& watched = code) {
        return v.online.watch_begin(Player::settings_for(server->url()), watched, why);
    }
    /// The watch's passes (the clock standing, unless step_ms) until done() or the bound.
    bool pump(const std::function<bool()>& done, double step_ms = 0, int limit_ms = 15000) {
        return eventually([&] {
            v.at(v.now + step_ms);
            v.online.poll(v.now);
            if (v.online.phase == 4) v.online.step(0);
            return done();
        }, limit_ms);
    }
    std::size_t asked(const std::string& path) { return requests(path); }
    void TearDown() override {
        if (HasFailure()) {
            const std::lock_guard lock(log_mutex);
            for (const std::string& line : log) std::fprintf(stderr, "log: %s\n", line.c_str());
        }
        v.online.stop_all();
        LobbyCase::TearDown();
    }
};

TEST_F(Watching, AWatchBeginsOnlyWithACodeAGameAndALobby) {
    struct Case {
        const char* what;
        std::string watched, lobby;
        bool identity;
        tr::text why;
    };
    const Case cases[] = {
        {"a code too short", "QX7KM", "", true, tr::WATCH_CODE_BAD},
        {"no game yet", code, "", false, tr::ONLINE_NOT_READY},
        {"no lobby", code, "none", true, tr::NO_LOBBY},
        {"a lobby without TLS", code, "http://example.com", true, tr::LOBBY_NOT_HTTPS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player player;
        if (c.identity) player.online.identity = qknet_test::peer_info("ANN");
        OnlineSettings s = Player::settings_for(c.lobby);
        tr::line why;
        EXPECT_FALSE(player.online.watch_begin(s, c.watched, why));
        EXPECT_EQ(why.id, static_cast<int>(c.why));
        EXPECT_EQ(player.online.phase, 0);
    }
    tr::line why;
    ASSERT_TRUE(begin(why, "qx7-kmp"));
    EXPECT_EQ(v.online.phase, 4);
    EXPECT_EQ(v.online.kind, 6);
    EXPECT_EQ(v.online.watch_code, code);
    EXPECT_EQ(v.online.watcher_id.size(), 16u);
    EXPECT_TRUE(logged("watching QX7-KMP"));
}

TEST_F(Watching, PresenceAnswersSetTheWatchOrEndIt) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        u8 live, random;
        s32 watchers;
        u64 named;
        int failure;  ///< the message ending the watch; -1 none
    };
    const Case cases[] = {
        {"nothing said", 200, "{}", 1, 0, 0, 0, -1},
        {"said", 200, R"({"live":false,"watchers":5,"random":true,"poll_ms":20})", 0, 1, 5, 0, -1},
        {"a match of 16", 200, R"({"match":"00000000000000ab"})", 1, 0, 0, 0xab, -1},
        {"a match of 15", 200, R"({"match":"0000000000000ab"})", 1, 0, 0, 0, -1},
        {"a match of 17", 200, R"({"match":"00000000000000abc"})", 1, 0, 0, 0, -1},
        {"watchers past the bound", 200, R"({"watchers":1e12})", 1, 0, 10000000, 0, -1},
        {"switched off", 503, R"({"error":"off"})", 1, 0, 0, 0, tr::WATCH_OFF},
        {"a bad code", 404, R"({"error":"bad"})", 1, 0, 0, 0, tr::WATCH_OFF},
        {"full", 429, R"({"error":"full"})", 1, 0, 0, 0, tr::WATCH_FULL},
        {"busy", 429, R"({"error":"busy"})", 1, 0, 0, 0, tr::WATCH_BUSY},
        {"nothing to watch", 404, R"({"error":"no_watch"})", 1, 0, 0, 0, tr::WATCH_NOTHING},
        {"nothing readable", 404, "<html>", 1, 0, 0, 0, tr::WATCH_NOTHING},
        {"a server fault", 500, R"({"error":"x"})", 1, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lobby().reset();
        control("/test/watchers", R"({"op":"code","w":")" + std::string(code) + R"(","k":")" + key + R"("})");
        lobby().script("/v1/watch/seen", c.status, c.body);
        tr::line why;
        ASSERT_TRUE(begin(why));
        const std::size_t notices = v.online.notices.size();
        ASSERT_TRUE(pump([&] { return asked("/v1/watch/seen") == 1 && !v.online.seen_fetch; }));
        Online& o = v.online;
        if (c.failure < 0) {
            EXPECT_EQ(o.phase, 4);
            EXPECT_EQ(o.watch_live, c.live);
            EXPECT_EQ(o.watch_random, c.random);
            EXPECT_EQ(o.watch_watchers, c.watchers);
            EXPECT_EQ(o.lobby_match, c.named);
        } else {
            EXPECT_EQ(o.phase, 0);
            EXPECT_EQ(o.status.id, c.failure);
            EXPECT_EQ(o.kind, 6) << "a retry watches the same code";
            EXPECT_EQ(o.watch_code, code);
            ASSERT_EQ(o.notices.size(), notices + 1);
            EXPECT_EQ(o.notices.back().kind, 2);
        }
        o.stop_all();
    }
}

TEST_F(Watching, ALobbyUnansweredFor20SecondsEndsTheWatch) {
    lobby().script("/v1/watch/seen", 0, "", 0, -1);
    tr::line why;
    ASSERT_TRUE(begin(why));
    ASSERT_TRUE(pump([&] { return v.online.phase != 4; }, 500, 60000));
    EXPECT_EQ(v.online.status.id, static_cast<int>(tr::WATCH_LOBBY_GONE));
    EXPECT_GT(v.now, 1000 + 20000);
}

TEST_F(Watching, AMatchIsWatchedFromItsStartAndItsEndIsTheWatchersToo) {
    host_start();
    host_frames(0, 400);
    tr::line why;
    ASSERT_TRUE(begin(why));
    Online& o = v.online;
    ASSERT_TRUE(pump([&] { return o.watch_player && o.watch_player->received() >= 400; }, 20));
    EXPECT_TRUE(logged("watching ANN vs BOB ("));
    EXPECT_EQ(o.watch_match, match);
    EXPECT_EQ(side_name(o, 0), "ANN");
    EXPECT_EQ(side_country(o, 1), "JP");
    // Far more than the buffer behind: caught up in bursts, then one frame shown.
    ASSERT_TRUE(pump([&] { return o.watch_caught_up != 0; }, 20));
    EXPECT_TRUE(logged("watching: caught up "));
    EXPECT_GE(o.watch_player->next, 400u - 90);
    bool watching_notice = false;
    for (const Online::Notice& n : o.notices) watching_notice |= n.kind == 4;
    EXPECT_TRUE(watching_notice);

    // The host ends the match: the rest runs, the player is over, and 45 s later so is the watch.
    host_frames(400, 100, true);
    ASSERT_TRUE(pump([&] { return o.watch_player && o.watch_player->state == w::Player::over; }, 20));
    ASSERT_TRUE(pump([&] { return o.phase != 4; }, 1000, 30000));
    EXPECT_EQ(o.last_match.valid, 1);
    EXPECT_EQ(o.last_match.end_text.id, static_cast<int>(tr::WATCH_MATCH_OVER));
    EXPECT_EQ(o.last_match.room_names[0], "ANN");
    EXPECT_EQ(o.last_match.room_names[1], "BOB");
    EXPECT_EQ(o.last_match.countries[0], "DE");
    EXPECT_EQ(o.last_match.match_info[0], 2);
    EXPECT_EQ(o.last_match.match_info[1], 1);
    EXPECT_EQ(o.last_match.code, code);
    // Marked as a watch, with the code to watch again: the online page shows the watch's end, not a match's.
    EXPECT_EQ(o.last_match.room_flag, 1);
    EXPECT_EQ(o.last_match.room_text, code);
    EXPECT_EQ(o.notices.back().kind, 1);
}

TEST_F(Watching, AStartOfAnotherGameRomOrVersionEndsTheWatch) {
    struct Case {
        const char* what;
        std::function<void(qknet::PeerInfo&)> change;
        tr::text why;
    };
    const Case cases[] = {
        {"another game", [](qknet::PeerInfo& i) { i.game_id = "qk2"; }, tr::WATCH_OTHER_GAME},
        {"another ROM", [](qknet::PeerInfo& i) { i.rom_id ^= 1; }, tr::WATCH_OTHER_ROM},
        {"another version", [](qknet::PeerInfo& i) { i.version = "v9"; }, tr::WATCH_OTHER_VERSION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lobby().reset();
        control("/test/watchers", R"({"op":"code","w":")" + std::string(code) + R"(","k":")" + key + R"("})");
        host_start();
        c.change(v.online.identity);
        tr::line why;
        ASSERT_TRUE(begin(why));
        ASSERT_TRUE(pump([&] { return v.online.phase != 4; }));
        EXPECT_EQ(v.online.status.id, static_cast<int>(c.why));
        v.online.identity = qknet_test::peer_info("ANN");
    }
}

TEST_F(Watching, TheLobbyOutOfAMatchIsLoggedOnceAndEndsItsRequests) {
    host_start();
    host_frames(0, 50);
    lobby().script("/v1/watch/ws", 429, R"({"error":"busy"})", 0, -1);
    lobby().script("/v1/watch/live", 404, R"({"error":"no_match"})", 0, -1);
    lobby().script("/v1/watch/frames", 404, R"({"error":"no_match"})", 0, -1);
    tr::line why;
    ASSERT_TRUE(begin(why));
    Online& o = v.online;
    ASSERT_TRUE(pump([&] { return o.lobby_done != 0; }, 100));
    const std::size_t frames = asked("/v1/watch/frames");
    for (int i = 0; i < 50; ++i) {
        v.at(v.now + 500);
        o.poll(v.now);
    }
    EXPECT_EQ(count_logged(": the lobby has no more of this match"), 1);
    EXPECT_EQ(asked("/v1/watch/frames"), frames);
}

TEST_F(Watching, AWebSocketRefusedAtOnceIsNeverTriedAgainButOneThatOpenedIs) {
    host_start();
    host_frames(0, 200);
    Online& o = v.online;
    tr::line why;
    {
        lobby().script("/v1/watch/ws", 101, "", 0, 1);
        ASSERT_TRUE(begin(why));
        ASSERT_TRUE(pump([&] { return logged("watching: the WebSocket ended ("); }, 20));
        EXPECT_EQ(o.ws_given_up, 0);
        EXPECT_GE(o.stream_try_ms, v.now + 3000 - 100);
        ASSERT_TRUE(pump([&] { return asked("/v1/watch/ws") == 2; }, 100));
        o.stop_all();
    }
    clear_log();
    lobby().reset();
    control("/test/watchers", R"({"op":"code","w":")" + std::string(code) + R"(","k":")" + key + R"("})");
    host_start();
    host_frames(0, 200);
    lobby().script("/v1/watch/ws", 429, R"({"error":"busy"})", 0, -1);
    ASSERT_TRUE(begin(why));
    ASSERT_TRUE(pump([&] { return logged("watching: the WebSocket wasn't taken (busy)"); }, 20));
    EXPECT_EQ(o.ws_given_up, 1);
    // The HTTPS stream in its place, and no WebSocket again in this watch.
    ASSERT_TRUE(pump([&] { return asked("/v1/watch/live") >= 1; }, 100));
    ASSERT_TRUE(pump([&] { return o.watch_player && o.watch_player->streaming; }, 20));
    host_frames(200, 100);
    ASSERT_TRUE(pump([&] { return o.watch_player->received() == 300; }, 20));
    EXPECT_EQ(asked("/v1/watch/ws"), 1u);
}

TEST_F(Watching, ALiveStreamPastItsBoundsEndsAndTheFramesArePolledMeanwhile) {
    struct Case {
        const char* what;
        std::string op;
    };
    const Case cases[] = {
        {"a length past the bound", R"({"op":"big","w":"QX7KMP"})"},
        {"a lobby sending faster than the watcher takes", R"({"op":"flood","w":"QX7KMP","n":5000})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lobby().reset();
        clear_log();
        control("/test/watchers", R"({"op":"code","w":")" + std::string(code) + R"(","k":")" + key + R"("})");
        host_start();
        host_frames(0, 100);
        lobby().script("/v1/watch/ws", 429, R"({"error":"busy"})", 0, -1);
        control("/test/watchers", c.op);
        tr::line why;
        ASSERT_TRUE(begin(why));
        Online& o = v.online;
        ASSERT_TRUE(pump([&] { return o.watch_stream != nullptr; }, 20));
        // Nothing taken meanwhile: the stream's thread holds no more than its bounds, then ends.
        const std::shared_ptr<Online::Stream> stream = o.watch_stream;
        ASSERT_TRUE(eventually([&] { return stream->ended.load(); }, 30000));
        {
            const std::lock_guard lock(stream->mutex);
            EXPECT_LE(stream->queue.size(), Online::Stream::max_records);
            EXPECT_LE(stream->bytes, Online::Stream::max_bytes);
        }
        ASSERT_TRUE(pump([&] { return logged("watching: the stream ended ("); }));
        EXPECT_FALSE(o.watch_stream);
        EXPECT_GE(o.stream_try_ms, v.now + 3000 - 1);
        EXPECT_EQ(o.phase, 4);
        o.stop_all();
    }
}

TEST_F(Watching, ASnapshotIsFetchedOnlyWhenMoreThan600FramesAhead) {
    struct Case {
        const char* what;
        std::string answer;
        const char* logged;
    };
    const Case cases[] = {
        {"600 ahead", R"({"frame":600,"pending":false})", "watching: no snapshot needed: the match from its start"},
        {"601 ahead", R"({"frame":601,"pending":false})", "watching: the snapshot couldn't be had (404)"},
        {"none", R"({"pending":false})", "watching: no snapshot needed"},
        {"not an answer", R"([1])", "watching: no snapshot (the lobby has none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lobby().reset();
        clear_log();
        control("/test/watchers", R"({"op":"code","w":")" + std::string(code) + R"(","k":")" + key + R"("})");
        host_start(true);  // a host that makes snapshots
        host_frames(0, 10);
        lobby().script("/v1/watch/snap", 200, c.answer);
        tr::line why;
        ASSERT_TRUE(begin(why));
        ASSERT_TRUE(pump([&] { return v.online.snap_state == 3; }, 10));
        EXPECT_TRUE(logged(c.logged));
        v.online.stop_all();
    }
}

/// A lobby of the test's own that does its worst to the watch (service_hostile's words).
struct HostileWatching : Watching {
    std::unique_ptr<qklobby_test::LobbyServer> hostile;

    void start(const std::string& words) {
        qklobby_test::LobbyServer::Options options;
        options.hostile = words;
        hostile = std::make_unique<qklobby_test::LobbyServer>(options);
        ASSERT_TRUE(hostile->running()) << hostile->error();
        server = hostile.get();
        control("/test/watchers", R"({"op":"code","w":")" + std::string(code) + R"(","k":")" + key + R"("})");
    }
    void TearDown() override {
        Watching::TearDown();
        server = &lobby();
    }
    /// A watch of a match whose host took a snapshot, the download of which
    /// the lobby of these words has begun to send.
    void downloading(const std::string& words) {
        ASSERT_NO_FATAL_FAILURE(start(words));
        host_start(true);
        host_frames(0, 10);
        tr::line why;
        ASSERT_TRUE(begin(why));
        ASSERT_TRUE(pump([&] { return v.online.snap_state == 2; }, 16));
        ASSERT_TRUE(eventually([&] { return hostile_logged("snap-drip"); }));
    }
    /// Whether the hostile lobby logged an entry with this "hostile" word.
    bool hostile_logged(const std::string& word) const {
        for (const qknet::json::Value& e : hostile->log().items)
            if (e.get("hostile").string() == word) return true;
        return false;
    }
};

// However fast the lobby sends over either stream, a pass takes a few of its
// records (their hash entries within a budget), and the rest wait: on the
// WebSocket's side until the pass takes them, on the HTTPS stream's side up
// to its bounds, past which it is cut off.
TEST_F(HostileWatching, AFloodedStreamCostsAPassAFewRecords) {
    for (const char* words : {"watch-flood", "live-flood"}) {
        SCOPED_TRACE(words);
        ASSERT_NO_FATAL_FAILURE(start(words));
        host_start();
        host_frames(0, 100);
        tr::line why;
        ASSERT_TRUE(begin(why));
        Online& o = v.online;
        u32 passes = 0, most = 0;
        ASSERT_TRUE(pump([&] {
            if (o.stream_taken > 0) ++passes;
            most = std::max(most, o.stream_taken);
            if (o.watch_stream) {
                const std::lock_guard lock(o.watch_stream->mutex);
                EXPECT_LE(o.watch_stream->queue.size(), Online::Stream::max_records);
                EXPECT_LE(o.watch_stream->bytes, Online::Stream::max_bytes);
            }
            return passes >= 100;
        }, 16, 60000));
        // A record holds 65,535 hash entries: the budget lets a second in, never a third.
        EXPECT_LE(most, 2u);
        EXPECT_GE(most, 1u);
        EXPECT_EQ(o.phase, 4);
        o.stop_all();
        hostile.reset();
    }
}

// A snapshot whose bytes come one now and then is let go a minute after its
// download began (on the watch's clock), and the match goes on from its start.
TEST_F(HostileWatching, ASnapshotNotWholeInAMinuteIsLetGo) {
    ASSERT_NO_FATAL_FAILURE(downloading("snap-drip=20"));
    Online& o = v.online;
    const double began = v.now;
    // The frames wait for the download; its bytes keep coming, each before its wait's time-out.
    ASSERT_TRUE(pump([&] { return v.now - began > 50000; }, 1000));
    EXPECT_EQ(o.snap_state, 2);
    ASSERT_TRUE(pump([&] { return o.snap_state == 3; }, 1000, 20000));
    EXPECT_LT(v.now - began, 62000);
    EXPECT_TRUE(logged("watching: the snapshot couldn't be had (not whole in 60 s): the match from its start"));
    EXPECT_FALSE(o.snap_get);
    // The match from its start: the frames asked for again.
    const std::size_t frames = qklobby_test::requests_to(hostile->log(), "/v1/watch/frames").size();
    ASSERT_TRUE(pump([&] { return qklobby_test::requests_to(hostile->log(), "/v1/watch/frames").size() > frames; },
                     100));
    EXPECT_EQ(o.phase, 4);
}

// A download let go before it is whole (the watch stopped, the players' next
// match followed, the minute up) ends its transfer then and there: a lobby
// that sends a byte now and then keeps no connection or thread of the
// watcher's once it moved on.
TEST_F(HostileWatching, ASnapshotLetGoEndsItsTransfer) {
    constexpr u64 next = 0x99;
    const std::pair<const char*, std::function<void(Online&)>> lets_go[] = {
        {"the watch stopped", [](Online& o) { o.stop_all(); }},
        {"the next match followed", [&](Online& o) {
             host_start(false, next);
             host_frames(0, 300, false, next);
             ASSERT_TRUE(pump([&] { return o.watch_match == next; }, 20, 30000));
         }},
        {"the minute up", [&](Online& o) { ASSERT_TRUE(pump([&] { return o.snap_state == 3; }, 1000, 20000)); }},
    };
    for (const auto& [what, let_go] : lets_go) {
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(downloading("snap-drip=0.2"));
        Online& o = v.online;
        // A second of passes: the bytes keep coming while the watch waits for them.
        pump([] { return false; }, 16, 1000);
        EXPECT_FALSE(hostile_logged("snap-drip-ended"));
        let_go(o);
        EXPECT_FALSE(o.snap_get);
        EXPECT_TRUE(eventually([&] { return hostile_logged("snap-drip-ended"); }, 15000));
        o.stop_all();
        hostile.reset();
    }
}

}  // namespace

namespace {

TEST_F(Watching, TheWatcherFollowsThePlayersToTheirNextMatch) {
    host_start();
    host_frames(0, 300);
    tr::line why;
    ASSERT_TRUE(begin(why));
    Online& o = v.online;
    ASSERT_TRUE(pump([&] { return o.watch_caught_up != 0; }, 20));
    // The same players start another match: the last one's records say it is over.
    constexpr u64 next = 0x99;
    host_start(false, next);
    host_frames(0, 300, false, next);
    ASSERT_TRUE(pump([&] { return o.watch_match == next; }, 20, 30000));
    EXPECT_TRUE(logged(": their next match"));
    ASSERT_TRUE(pump([&] { return o.watch_caught_up != 0; }, 20));
    EXPECT_EQ(o.phase, 4);
}

TEST_F(Watching, EachWatchAndEachWatchedMatchCountsItsRoundsAfresh) {
    Online& o = v.online;
    // Counts and in-game bits an earlier match or watch left.
    const auto left_over = [&] {
        o.live_rounds.matches_won = {2, 1};
        o.live_rounds.rounds_won = {5, 3};
        o.live_rounds.rounds_seen = 8;
        o.live_rounds.stable_bits = o.live_rounds.last_bits = 3;
    };
    const auto afresh = [&] {
        const qk1net::RoundCounter& r = o.live_rounds;
        return r.matches_won[0] == 0 && r.matches_won[1] == 0 && r.rounds_won[0] == 0 && r.rounds_won[1] == 0 &&
               r.rounds_seen == 0;
    };
    host_start();
    host_frames(0, 300);
    left_over();
    tr::line why;
    ASSERT_TRUE(begin(why));
    EXPECT_TRUE(afresh()) << "a new watch";
    EXPECT_EQ(o.live_rounds.stable_bits, 0);
    left_over();
    ASSERT_TRUE(pump([&] { return o.watch_header.p1 == "ANN"; }));
    EXPECT_TRUE(afresh()) << "the watched match's start";
}

TEST_F(Watching, OutOfStepTwiceEndsTheWatchAfterOneStartFromTheBeginning) {
    host_start();
    // A hash the watcher's game can't match.
    w::Frames f;
    f.match = match;
    f.inputs.assign(400 * 2, 0);
    f.hashes = {{20, 0x1234}};
    const std::vector<u8> r = w::frames_record(f);
    lobby().control("POST", host_path("push"), std::string(r.begin(), r.end()));
    tr::line why;
    ASSERT_TRUE(begin(why));
    Online& o = v.online;
    ASSERT_TRUE(pump([&] { return o.phase != 4; }, 20, 30000));
    EXPECT_EQ(count_logged("watching: The match went out of step here at frame 20 (the players' game and this one "
                           "differ). From the start again"),
              1);
    EXPECT_EQ(o.status.id, static_cast<int>(tr::WATCH_OUT_OF_STEP));
    EXPECT_EQ(o.kind, 6);
}

/// A room's member in the line, watching the table's matches; the room's own
/// loop doesn't run (its lobby is a closed port), only the watch's.
struct WatchingTable : Watching {
    Online::Room2& m() { return *v.online.room2->member; }
    void SetUp() override {
        Watching::SetUp();
        auto member = std::make_unique<Online::Room2>();
        member->code = "KXQ4M7";
        member->stage = 2;
        member->state_applied = true;
        member->place = 2;
        member->watch_table = true;
        member->watch_code = code;
        member->seat_present[0] = member->seat_present[1] = true;
        member->table_phase = "CONNECTING";
        member->pair_counter = 5;
        v.online.room2->member = std::move(member);
        v.online.lobby = lobby().url();
    }
    void TearDown() override {
        v.online.room2->member.reset();
        Watching::TearDown();
    }
    bool table_pump(const std::function<bool()>& done, int limit_ms = 15000, double step_ms = 20) {
        return eventually([&] {
            v.at(v.now + step_ms);
            if (v.online.phase == 4) {
                v.online.watch_poll();
                if (v.online.phase == 4) v.online.step(0);
            }
            return done();
        }, limit_ms);
    }
};

TEST_F(WatchingTable, TheTablesMatchIsWatchedLetGoWhenItStopsAndGivenUpWithTheMemberStaying) {
    Online& o = v.online;
    host_start();
    host_frames(0, 300);
    // Two seats taken, this member in the line: the seat check starts the watch.
    o.room2_seat_check();
    ASSERT_EQ(o.phase, 4);
    EXPECT_EQ(o.watch_code, code);
    ASSERT_TRUE(table_pump([&] { return o.watch_caught_up != 0; }));
    EXPECT_EQ(m().watched_pair, 5);
    EXPECT_GT(m().watch_begun_at, 0);

    // Rule 1: caught up, then no frame for 6 s while the table plays: the same match taken again.
    m().table_phase = "PLAYING";
    ASSERT_TRUE(table_pump([&] { return logged(": no frame for 6 s: let go"); }));
    EXPECT_EQ(o.phase, 4);
    EXPECT_TRUE(o.adapter.catching_up);
    ASSERT_TRUE(table_pump([&] { return o.watch_player != nullptr && o.watch_match == match; }));

    // Rule 2: the match ended and the table connects the next pair: let go, not taken again.
    host_frames(300, 100, true);
    m().table_phase = "CONNECTING";
    ASSERT_TRUE(table_pump([&] { return logged(": the next pair connecting: the last match let go"); }, 30000));
    EXPECT_EQ(o.watch_player, nullptr);
    EXPECT_EQ(o.watch_match, match);

    // Without a player the table plays for 30 s: the table is given up, the member stays.
    m().table_phase = "PLAYING";
    ASSERT_TRUE(table_pump([&] { return o.phase != 4; }, 30000, 200));
    EXPECT_TRUE(logged(": no frame caught up in 30 s (no match had): let go"));
    EXPECT_FALSE(m().watch_table);
    ASSERT_FALSE(o.notices.empty());
    EXPECT_EQ(o.notices.back().kind, 7);
    EXPECT_EQ(o.notices.back().text.id, static_cast<int>(tr::ROOM2_WATCH_FAILED));
    // Switched on again by the member: watched at once, and not given up again on the last watch's clock.
    o.room2_watch(true);
    EXPECT_EQ(o.phase, 4);
    const double again = v.now;
    ASSERT_TRUE(table_pump([&] { return o.phase != 4 || v.now - again >= 5000; }, 15000, 200));
    EXPECT_EQ(o.phase, 4);
    EXPECT_EQ(count_logged(": no frame caught up in 30 s (no match had): let go"), 1);
}

TEST_F(WatchingTable, AWatchTriedAgainAfterAFailureCountsItsOwnTimeOnly) {
    Online& o = v.online;
    // The table plays and the lobby names no match: 20 s of a first watch, which then fails.
    m().table_phase = "PLAYING";
    o.room2_seat_check();
    ASSERT_EQ(o.phase, 4);
    const double began = v.now;
    ASSERT_TRUE(table_pump([&] { return o.phase != 4 || v.now - began >= 20000; }, 30000, 200));
    ASSERT_EQ(o.phase, 4);
    o.watch_failed(tr::line(tr::WATCH_START_BAD));
    // Tried again once its 5 s are over: 30 s of its own before the table is given up.
    v.at(v.now + 5000);
    o.room2_seat_check();
    ASSERT_EQ(o.phase, 4);
    const double again = v.now;
    ASSERT_TRUE(table_pump([&] { return o.phase != 4; }, 60000, 200));
    EXPECT_GT(v.now - again, 30000);
    EXPECT_TRUE(logged(": no frame caught up in 30 s (no match had): let go"));
    EXPECT_FALSE(m().watch_table);
}

TEST_F(WatchingTable, AWatchThatFailsInARoomStopsOnlyTheWatchAndTriesAgainLater) {
    Online& o = v.online;
    host_start();
    o.room2_seat_check();
    ASSERT_EQ(o.phase, 4);
    const double failed_at = v.now;
    o.watch_failed(tr::line(tr::WATCH_START_BAD));
    EXPECT_EQ(o.phase, 0);
    ASSERT_NE(o.room2->member, nullptr);
    EXPECT_TRUE(m().watch_table);
    EXPECT_EQ(m().watch_not_before, failed_at + 5000);
    // Not before its time, then again.
    o.room2_seat_check();
    EXPECT_EQ(o.phase, 0);
    v.at(failed_at + 5000);
    o.room2_seat_check();
    EXPECT_EQ(o.phase, 4);
    // The end of a watched match comes back after a second.
    o.watch_over(tr::line(tr::WATCH_MATCH_OVER));
    EXPECT_TRUE(logged(": The match is over. (still in the room's line)"));
    EXPECT_EQ(m().watch_not_before, v.now + 1000);
    EXPECT_EQ(o.last_match.valid, 0);
}

}  // namespace
