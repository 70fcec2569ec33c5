// The host's watch feed: the feed's own rules on a session the test fills
// (records, pace, acknowledgements, giving up), then the feed on the wire
// against the test lobby, over its WebSocket and over HTTPS, with the lobby's
// scripted answers: the start record first, a lost match, a socket too slow,
// a pace change, the month's end of matches, a lobby gone for a minute, a
// lobby refusing the key, a Rooms 2 room's watch code and key, a kept room
// held during its match and the guest's count of watchers.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lobby_case.h"
#include "net/http/http.h"
#include "net/json.h"
#include "net/test_links.h"
#include "net/watch_records.h"
#include "online/watch_feed.h"
#include "session_harness.h"

namespace {

using namespace online_test;
using qklobby_test::eventually;
namespace w = qknet::watch;

/// A host's session of the small game whose first frames are confirmed with inputs the test chose.
struct FilledSession {
    qknet_test::RecordingLink link;
    qknet_test::ToyGame toy;
    qknet::Session session{link, toy, {"qk1", "v1", 1, "ANN", ""}, qknet::Session::Tuning{}, true, {}};

    /// Frames up to n confirmed: the host's word f, the guest's 0x200 | f.
    void confirm(u32 n) {
        for (u32 f = static_cast<u32>(session.remote_inputs.size()); f < n; ++f) {
            session.local_inputs.push_back(static_cast<u16>(f & 0xFF));
            session.remote_inputs.push_back(static_cast<u16>(0x200 | (f & 0xFF)));
        }
        session.frame = std::max(session.frame, n);
    }
};

/// A feed begun at t 0 with its start acknowledged, its last record sent at t 0.
w::Feed acked_feed() {
    w::Feed feed;
    feed.begin(w::Start{}, 0);
    w::Push push;
    EXPECT_TRUE(feed.pack(0, push));
    EXPECT_TRUE(push.is_start);
    feed.answered(push, true, 0, 0, 0);
    return feed;
}

TEST(WatchFeedRules, RecordsStartWhereTheLobbyIsAndCarryTheHashesNotAcknowledged) {
    FilledSession s;
    s.confirm(10000);
    s.session.own_hashes = {{0, 100}, {120, 101}, {9960, 102}, {10080, 103}};
    w::Feed feed = acked_feed();
    feed.take_inputs(s.session);
    EXPECT_EQ(feed.held(), 10000u);
    EXPECT_EQ(feed.inputs[2 * 7], 7);
    EXPECT_EQ(feed.inputs[2 * 7 + 1], 0x207);
    // A hash past the frames held waits for them.
    EXPECT_EQ(feed.hashes.size(), 3u);
    EXPECT_EQ(feed.newest_hash, 9960);

    w::Push push;
    ASSERT_TRUE(feed.pack(1000, push));
    EXPECT_FALSE(push.is_start);
    EXPECT_EQ(push.frames_end, 4096u);
    EXPECT_EQ(push.last_hash_frame, 120);
    // The lobby says it holds more than there is: what is held is acknowledged.
    feed.answered(push, true, 12000, 3, 1000);
    EXPECT_EQ(feed.acked, 10000u);
    EXPECT_EQ(feed.watchers, 3);
    // Only the hashes the record carried go: 9960 was not in it.
    ASSERT_EQ(feed.hashes.size(), 1u);
    EXPECT_EQ(feed.hashes.begin()->first, 9960u);

    s.confirm(10100);
    s.session.own_hashes[10080] = 103;
    feed.take_inputs(s.session);
    ASSERT_TRUE(feed.pack(2000, push));
    w::Cursor in(push.bytes);
    in.read_bytes(w::head_size);
    w::Frames body;
    ASSERT_TRUE(w::read_frames_body(in, body, 5000));
    EXPECT_EQ(body.first, 10000u);
    EXPECT_EQ(body.inputs.size(), 200u);
    ASSERT_EQ(body.hashes.size(), 2u);
    EXPECT_EQ(body.hashes[1].frame, 10080u);

    // The lobby lost the match: the start record again, then every frame from 0.
    feed.answered(push, true, -1, 0, 2000);
    ASSERT_TRUE(feed.pack(2000, push));
    EXPECT_TRUE(push.is_start);
    feed.answered(push, true, 0, 0, 2000);
    ASSERT_TRUE(feed.pack(2200, push));
    in = w::Cursor(push.bytes);
    in.read_bytes(w::head_size);
    ASSERT_TRUE(w::read_frames_body(in, body, 5000));
    EXPECT_EQ(body.first, 0u);
}

TEST(WatchFeedRules, TheLobbysAnswerIsReadIntoItsFewFields) {
    // The object, "has" and the array are 3 of the values an answer may hold.
    std::string at_cap = "1";
    for (std::size_t i = 4; i < w::feed_reply_values; ++i) at_cap += ",1";
    const std::string many_ones = at_cap + ",1";
    const struct {
        std::string answer;
        bool parsed, ok, has_number;
        s32 has, watchers;
        bool snap, wake, off;
    } rows[] = {
        {R"({"ok":false})", true, true, false, 0, 0, false, false, false},
        {R"({"ok":"yes"})", true, false, false, 0, 0, false, false, false},
        {R"({"has":12000,"watchers":3,"snap":true})", true, false, true, 12000, 3, true, false, false},
        {R"({"has":-7})", true, false, true, -1, 0, false, false, false},
        {R"({"has":5e12,"watchers":-4})", true, false, true, 1000000000, 0, false, false, false},
        {R"({"has":"12","watchers":"9"})", true, false, false, 0, 0, false, false, false},
        // Only the boolean true sets a flag.
        {R"({"wake":1,"off":"true","snap":false})", true, false, false, 0, 0, false, false, false},
        {R"({"wake":true,"off":true})", true, false, false, 0, 0, false, true, true},
        {"not json", false, false, false, 0, 0, false, false, false},
        {"", false, false, false, 0, 0, false, false, false},
        // Past the values or the depth an answer may hold: not read at all.
        {R"({"has":1,"x":[)" + at_cap + "]}", true, false, true, 1, 0, false, false, false},
        {R"({"has":1,"x":[)" + many_ones + "]}", false, false, false, 0, 0, false, false, false},
        {R"({"has":1,"x":[[[[1]]]]})", false, false, false, 0, 0, false, false, false},
    };
    for (const auto& row : rows) {
        w::FeedReply r;
        EXPECT_EQ(w::read_feed_reply(row.answer, r), row.parsed) << row.answer;
        EXPECT_EQ(r.parsed, row.parsed) << row.answer;
        EXPECT_EQ(r.ok_flag, row.ok) << row.answer;
        EXPECT_EQ(r.has_number, row.has_number) << row.answer;
        EXPECT_EQ(r.has, row.has) << row.answer;
        EXPECT_EQ(r.watchers, row.watchers) << row.answer;
        EXPECT_EQ(r.snap, row.snap) << row.answer;
        EXPECT_EQ(r.wake, row.wake) << row.answer;
        EXPECT_EQ(r.off, row.off) << row.answer;
    }
}

TEST(WatchFeedRules, ThePaceAndTheRecordsInFlight) {
    const struct {
        const char* answer;
        double pace;
    } paces[] = {
        {R"({"has":0,"every":50})", 200},     {R"({"has":0,"every":60000})", 30000}, {R"({"has":0})", 200},
        {R"({"has":0,"every":"500"})", 200},  {R"({"has":0,"every":1234.5})", 1234.5},
    };
    for (const auto& row : paces) {
        w::FeedReply r;
        ASSERT_TRUE(w::read_feed_reply(row.answer, r));
        EXPECT_EQ(r.every_ms, row.pace) << row.answer;
    }

    w::Feed feed = acked_feed();
    feed.every_ms = 5000;
    w::Push push;
    EXPECT_FALSE(feed.pack(4999, push));
    ASSERT_TRUE(feed.pack(5000, push));
    // A second record while one is out: only three paces after the last send.
    w::Push second;
    EXPECT_FALSE(feed.pack(5000 + 14999, second));
    ASSERT_TRUE(feed.pack(5000 + 15000, second));
    EXPECT_EQ(feed.in_flight, 2);
    EXPECT_FALSE(feed.pack(60000, second));
    feed.answered(push, false, 0, 0, 20001);
    feed.answered(second, false, 0, 0, 20001);
    // After a failure the next record goes at most 2 s after the last one.
    EXPECT_FALSE(feed.pack(21999, push));
    EXPECT_TRUE(feed.pack(22000, push));
    EXPECT_FALSE(feed.dead);
    feed.answered(push, false, 0, 0, 60001);
    EXPECT_TRUE(feed.dead);  // a minute since the last good answer (t 0)
    EXPECT_FALSE(feed.pack(100000, push));
}

TEST(WatchFeedRules, AStartTheLobbyDidntTakeGoesAgainLessAndLessOften) {
    w::Feed feed;
    feed.begin(w::Start{}, 0);
    w::Push push;
    ASSERT_TRUE(feed.pack(0, push));
    // Refused each time: the failure's pace first, then twice as long each time, 16 s at most.
    double t = 0;
    int sent = 1;
    for (const double pause : {200, 400, 800, 1600, 3200, 6400, 12800, 16000, 16000}) {
        feed.answered(push, false, 0, 0, t);
        EXPECT_FALSE(feed.pack(t + pause - 1, push)) << "after " << t << " ms";
        ASSERT_TRUE(feed.pack(t + pause, push)) << "after " << t << " ms";
        EXPECT_TRUE(push.is_start);
        t += pause;
        ++sent;
    }
    EXPECT_EQ(sent, 10) << "in a minute of refusals";
    EXPECT_FALSE(feed.dead);
    // Taken at last: the frames follow at the lobby's pace, and a lost match's start goes again at once.
    feed.answered(push, true, 0, 0, t);
    EXPECT_EQ(feed.start_refusals, 0u);
    ASSERT_TRUE(feed.pack(t + 200, push));
    EXPECT_FALSE(push.is_start);
    feed.answered(push, true, -1, 0, t + 200);
    ASSERT_TRUE(feed.pack(t + 200, push));
    EXPECT_TRUE(push.is_start);

    // A lobby that asked for a slow pace: the first pause is the failure's, 2 s at most.
    w::Feed slow;
    slow.every_ms = 5000;
    slow.begin(w::Start{}, 0);
    ASSERT_TRUE(slow.pack(0, push));
    slow.answered(push, false, 0, 0, 0);
    EXPECT_FALSE(slow.pack(1999, push));
    EXPECT_TRUE(slow.pack(2000, push));
}

// ---------------------------------------------------------------------------
// On the wire, against the test lobby.

struct WatchFeed : LobbyCase {
    qknet::SimWire wire{{}, {}, 7};
    qknet_test::ToyGame toy;
    std::string room, room_key;

    void SetUp() override {
        LobbyCase::SetUp();
        // A room of the lobby's gives the watch code and key.
        qknet::json::Value v;
        ASSERT_TRUE(qknet::json::parse(
            lobby().control("POST", "/v1/host", R"({"game":"qk1","version":"v1","content":"00","name":"ANN"})"), v));
        room = v.get("code").string();
        room_key = v.get("key").string();
        Online& o = p.online;
        o.lobby = lobby().url();
        o.settings = Player::settings_for(lobby().url());
        o.identity = qknet_test::peer_info("ANN");
        o.watch_code = v.get("wid").string();
        o.watch_key = v.get("wkey").string();
        ASSERT_EQ(o.watch_code.size(), 6u);
        o.session = std::make_unique<qknet::Session>(wire.end_a(), toy, qknet_test::peer_info("ANN"),
                                                     qknet::Session::Tuning{}, true, std::vector<unsigned char>{1, 2});
        o.side = 1;
        o.set_phase(3, 6);
    }
    void TearDown() override {
        LobbyCase::TearDown();
        // The watch key never reaches the log.
        const std::lock_guard lock(log_mutex);
        for (const std::string& line : log) EXPECT_EQ(line.find(room_key), std::string::npos) << line;
    }
    /// The session's frames up to n confirmed, and taken by the feed.
    void confirm(u32 n) {
        qknet::Session& s = *p.online.session;
        while (s.remote_inputs.size() < n) {
            s.local_inputs.push_back(static_cast<u16>(s.remote_inputs.size() & 0xFF));
            s.remote_inputs.push_back(0x100);
        }
        s.frame = n;
        p.online.feed.take_inputs(s);
    }
    /// Polls the feed (the clock standing) until done() or the bound.
    bool pump(const std::function<bool()>& done, int limit_ms = 10000) {
        return eventually([&] {
            p.online.feed_poll();
            return done();
        }, limit_ms);
    }
    /// The lobby's log entries about records of a kind ("start", "frames", "snapshot", "refused").
    std::vector<qknet::json::Value> records(const std::string& kind) {
        std::vector<qknet::json::Value> out;
        for (const qknet::json::Value& e : lobby().log().items)
            if (e.get("watch").string() == kind) out.push_back(e);
        return out;
    }
    /// The paths of the HTTPS records in the order the lobby got them.
    std::vector<std::string> posted() {
        std::vector<std::string> out;
        for (const qknet::json::Value& e : lobby().log().items) {
            const std::string path = e.get("path").string();
            if (e.get("ws").kind == qknet::json::kind_null && (path == "/v1/watch/start" || path == "/v1/watch/push"))
                out.push_back(path.substr(10));
        }
        return out;
    }
    void control(const std::string& body) {
        int status = 0;
        lobby().control("POST", "/test/watch", body, &status);
        ASSERT_EQ(status, 200) << body;
    }
    /// Moves the clock on by ms.
    void later(double ms) { p.at(p.now + ms); }
};

TEST_F(WatchFeed, TheStartGoesFirstAndALostMatchStartsOver) {
    Online& o = p.online;
    o.feed_ws_off = 1;
    lobby().script("/v1/watch/start", 200, R"({"ok":false})");
    o.feed_begin();
    EXPECT_TRUE(o.feed.active);
    EXPECT_TRUE(logged("this match may be watched: watch code " + o.watch_code.substr(0, 3) + "-"));
    confirm(50);
    // The start alone, until its answer; {"ok":false} acknowledges it too.
    ASSERT_TRUE(pump([&] { return o.feed.start_acked; }));
    EXPECT_EQ(posted(), std::vector<std::string>({"start"}));
    // The scripted answer kept the lobby from holding the match: it says "has" -1,
    // and the start goes again, then the frames from frame 0.
    later(200);
    ASSERT_TRUE(pump([&] { return posted().size() == 3; }));
    ASSERT_TRUE(pump([&] { return o.feed.start_acked && o.feed.in_flight == 0; }));
    later(200);
    ASSERT_TRUE(pump([&] { return o.feed.acked == 50; }));
    EXPECT_EQ(posted(), std::vector<std::string>({"start", "push", "start", "push"}));
    // The first frames went to a match the lobby didn't hold: not taken.
    const std::vector<qknet::json::Value> frames = records("frames");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].get("first").number, 0);
    EXPECT_EQ(frames[0].get("held").number, 50);
    const std::vector<qknet::json::Value> starts = records("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].get("header").get("game").string(), o.identity.game_id);
    EXPECT_EQ(starts[0].get("header").get("p1").string(), "ANN");
}

TEST_F(WatchFeed, AWebSocketTooSlowGivesWayToHttpsFromTheAcknowledgedFrame) {
    Online& o = p.online;
    o.feed_begin();
    confirm(100);
    ASSERT_TRUE(pump([&] { return o.feed.start_acked && o.feed_ws && !o.feed_ws_busy; }));
    later(200);
    ASSERT_TRUE(pump([&] { return o.feed.acked == 100; }));
    EXPECT_TRUE(posted().empty());  // all of it went over the socket
    confirm(180);
    control(R"({"op":"ws_script","replies":[{"text":"{\"has\":180}","delay_ms":3500}]})");
    later(200);
    o.feed_poll();
    EXPECT_TRUE(o.feed_ws_busy);
    // One record at a time on the socket, however many paces pass.
    later(1500);
    o.feed_poll();
    EXPECT_EQ(o.feed.in_flight, 1);
    later(1501);
    o.feed_poll();
    EXPECT_TRUE(logged("watching: the host's WebSocket too slow: sending over HTTPS"));
    EXPECT_TRUE(o.feed_ws_off);
    EXPECT_EQ(o.feed.in_flight, 1);  // the new push, at once: the failure's pace is 2 s at most
    ASSERT_TRUE(pump([&] { return o.feed.acked == 180; }));
    // The socket's copy may reach the lobby's log after the push: the two
    // transports' order there is the lobby's, so look for the push itself.
    std::vector<qknet::json::Value> pushed;
    for (const qknet::json::Value& f : records("frames"))
        if (f.get("via").string() == "/v1/watch/push") pushed.push_back(f);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].get("first").number, 100);
}

TEST_F(WatchFeed, AWakeSetsThePaceAndAcknowledgesNothing) {
    Online& o = p.online;
    o.feed_begin();
    confirm(30);
    ASSERT_TRUE(pump([&] { return o.feed.start_acked && !o.feed_ws_busy; }));
    const u32 acked = o.feed.acked;
    control(R"({"op":"send","w":")" + o.watch_code + R"(","text":"{\"wake\":true,\"every\":1000,\"has\":30}"})");
    ASSERT_TRUE(pump([&] { return o.feed.every_ms == 1000; }));
    EXPECT_EQ(o.feed.acked, acked);
    EXPECT_EQ(o.feed.in_flight, 0);
}

TEST_F(WatchFeed, TheLobbysMonthlyEndStopsTheFeedButNotTheMatch) {
    Online& o = p.online;
    o.feed_ws_off = 1;
    o.feed_begin();
    confirm(20);
    ASSERT_TRUE(pump([&] { return o.feed.start_acked; }));
    // A good status and no "has": a failed push, which still stops the feed.
    lobby().script("/v1/watch/push", 200, R"({"off":true})");
    later(200);
    ASSERT_TRUE(pump([&] { return !o.feed.active; }));
    EXPECT_TRUE(logged("watching: the lobby takes no more matches this month: this one isn't sent (it goes on)"));
    EXPECT_EQ(o.feed.every_ms, 200);
    EXPECT_TRUE(o.feed_ws_off);
    EXPECT_TRUE(o.session);
    later(5000);
    o.feed_poll();
    EXPECT_EQ(posted().size(), 2u);
}

TEST_F(WatchFeed, ALobbyUnansweredForAMinuteEndsTheFeed) {
    Online& o = p.online;
    o.feed_ws_off = 1;
    o.feed_begin();
    confirm(20);
    ASSERT_TRUE(pump([&] { return o.feed.start_acked; }));
    // Every push dropped unanswered: a lobby that isn't reached (one that answers says what it said).
    lobby().script("/v1/watch/push", 0, "", 0, -1);
    for (int i = 0; i < 40 && !o.feed.dead; ++i) {
        later(2000);
        const std::size_t before = posted().size();
        ASSERT_TRUE(pump([&] { return posted().size() > before || o.feed.dead; }));
        ASSERT_TRUE(pump([&] { return o.feed.in_flight == 0; }));
    }
    EXPECT_TRUE(o.feed.dead);
    EXPECT_GT(p.now - 1000, 60000);
    EXPECT_EQ(count_logged("watching: the lobby wasn't reached for a minute: this match can't be watched any more (it goes on)"),
              1);
    const std::size_t sent = posted().size();
    later(30000);
    o.feed_poll();
    EXPECT_EQ(posted().size(), sent);
}

TEST_F(WatchFeed, ALobbyThatRefusesTheKeyIsAskedLessAndLessOftenAndSaidToHaveRefused) {
    Online& o = p.online;
    o.watch_key = std::string(32, '0');
    o.feed_begin();
    confirm(20);
    // The socket refused at its upgrade, then a minute of start posts refused (403), in steps of 100 ms.
    for (int i = 0; i < 800 && !o.feed.dead; ++i) {
        later(100);
        ASSERT_TRUE(pump([&] { return o.pushes[0].post == nullptr && o.pushes[1].post == nullptr && !o.feed_ws; }));
    }
    ASSERT_TRUE(o.feed.dead);
    EXPECT_TRUE(logged("watching: the host's WebSocket closed ("));
    const std::vector<std::string> sent = posted();
    EXPECT_GE(sent.size(), 8u);
    EXPECT_LE(sent.size(), 12u) << "a start post every few seconds, not one as soon as the last was refused";
    EXPECT_EQ(sent, std::vector<std::string>(sent.size(), "start"));
    EXPECT_EQ(count_logged("watching: the lobby didn't take this match's start (the lobby said 403 bad_key): sent "
                           "again less and less often"),
              1);
    EXPECT_EQ(count_logged("watching: the lobby didn't take this match's records for a minute (the lobby said 403 "
                           "bad_key): this match can't be watched any more (it goes on)"),
              1);
    EXPECT_FALSE(logged("wasn't reached"));
    EXPECT_TRUE(records("start").empty());
}

TEST_F(WatchFeed, ARooms2RoomsWatchIsOpenedByItsCodeAndSeatKeyUntilTheRoomCloses) {
    // A room of the rooms service with two members: both seated, each seat carrying the room's watch key.
    const std::string offer = R"("game":"qk1","version":"v1","content":"00")";
    qknet::json::Value made, entered;
    ASSERT_TRUE(qknet::json::parse(lobby().control("POST", "/v2/room/create", "{" + offer + R"(,"name":"ANN"})"), made));
    ASSERT_TRUE(qknet::json::parse(lobby().control("POST", "/v2/room/enter", "{" + offer + R"(,"name":"BOB","code":")" +
                                                                                  made.get("code").string() + "\"}"),
                                   entered));
    const std::string wid = made.get("wid").string();
    const std::string wkey = entered.get("state").get("you").get("seat").get("wkey").string();
    ASSERT_EQ(wid.size(), 6u);
    ASSERT_EQ(wkey.size(), 32u);
    EXPECT_EQ(entered.get("state").get("watch").string(), wid);
    int status = 0;
    const auto seen = [&] {
        return lobby().control("POST", "/v1/watch/seen?w=" + wid + "&s=0123456789abcdef", "", &status);
    };
    // A watcher may come before any match: the lobby knows the code, and names no match yet.
    qknet::json::Value v;
    ASSERT_TRUE(qknet::json::parse(seen(), v));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(v.get("match").kind, qknet::json::kind_null);

    // The seated host's feed with the room's code and key is taken; a wrong key is refused.
    Online& o = p.online;
    o.watch_code = wid;
    o.watch_key = wkey;
    o.feed_begin();
    confirm(30);
    ASSERT_TRUE(pump([&] { return o.feed.start_acked && o.feed.in_flight == 0; }));
    later(200);
    ASSERT_TRUE(pump([&] { return o.feed.acked == 30; }));
    const std::vector<u8> start = w::start_record(o.feed.start);
    std::string wrong = wkey;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const std::string refused =
        lobby().control("POST", "/v1/watch/start?w=" + wid + "&k=" + wrong, std::string(start.begin(), start.end()), &status);
    EXPECT_EQ(status, 403);
    EXPECT_NE(refused.find("bad_key"), std::string::npos) << refused;
    char match[17];
    std::snprintf(match, sizeof match, "%016llx", static_cast<unsigned long long>(o.feed.start.match));
    ASSERT_TRUE(qknet::json::parse(seen(), v));
    EXPECT_EQ(v.get("match").string(), match);

    // The owner closes the room: the code opens nothing any more, and the match is over.
    lobby().control("POST", "/v2/room/close",
                    R"({"code":")" + made.get("code").string() + R"(","owner_key":")" + made.get("owner_key").string() +
                        "\"}",
                    &status);
    ASSERT_EQ(status, 200);
    seen();
    EXPECT_EQ(status, 404);
    lobby().control("POST", "/v1/watch/start?w=" + wid + "&k=" + wkey, std::string(start.begin(), start.end()), &status);
    EXPECT_EQ(status, 403);
    const std::string frames = lobby().control("GET", "/v1/watch/frames?w=" + wid + "&m=" + match + "&from=30", "", &status);
    EXPECT_EQ(status, 404) << frames;
}

TEST_F(WatchFeed, AKeptRoomIsHeldWhileItsSocketIsClosed) {
    Online& o = p.online;
    o.persist = 1;
    o.code = room;
    o.room_key = room_key;
    o.room_ws_off = 1;
    o.hold_ms = p.now;
    for (int i = 0; i <= 30; ++i) {
        o.feed_poll();
        later(1000);
    }
    // At 0, 15 and 30 s.
    EXPECT_TRUE(eventually([&] { return requests("/v1/hold") == 3; }));
    // With the room's socket open, no hold goes.
    o.room_ws_off = 0;
    ASSERT_TRUE(pump([&] { return o.room_ws && o.room_ws->state() == 1; }));
    for (int i = 0; i <= 30; ++i) {
        o.feed_poll();
        later(1000);
    }
    EXPECT_EQ(requests("/v1/hold"), 3u);
}

TEST_F(WatchFeed, TheGuestAsksHowManyWatchWhileTheCountIsShown) {
    Online& o = p.online;
    o.side = 0;
    control(R"({"op":"watchers","w":")" + o.watch_code + R"(","n":7})");
    o.count_ms = p.now;
    o.count_shown_ms = p.now - 2000;  // not shown lately: not asked
    o.feed_poll();
    EXPECT_FALSE(o.count_fetch);
    o.count_shown_ms = p.now;
    ASSERT_TRUE(pump([&] { return o.guest_watchers == 7; }));
    EXPECT_EQ(requests("/v1/watch/count"), 1u);
    // The next ask a minute later.
    later(59000);
    o.count_shown_ms = p.now;
    o.feed_poll();
    EXPECT_FALSE(o.count_fetch);
}

TEST_F(WatchFeed, ASnapshotGoesToTheLobbyInPartsAndArrivesWhole) {
    Online& o = p.online;
    o.feed_begin();
    confirm(10);
    ASSERT_TRUE(pump([&] { return o.feed.start_acked; }));
    control(R"({"op":"prefix","bytes":16})");
    // A record of about 100 kB as the job packs one: random bytes barely shrink.
    w::Snapshot s;
    s.match = o.feed.start.match;
    s.frame = 1234;
    s.fingerprint = 0x51A75;
    std::mt19937 random(5);
    for (int i = 0; i < 100000; ++i) s.state.push_back(static_cast<u8>(random()));
    s.tail = {'T'};
    s.state_hash = w::state_hash(s.state, 16);
    qknet::watch::Snapper& snap = o.snapper;
    snap.packed = w::pack_snapshot(s, 1);
    const std::size_t parts = (snap.packed.size() + 32767) / 32768;
    ASSERT_EQ(parts, 4u);
    snap.state = w::Snapper::sending;
    snap.frame = 1234;
    snap.match = s.match;
    snap.upload_from_ms = snap.ready_ms = snap.next_part_ms = p.now;
    snap.last.frame = 1234;
    snap.last.packed_bytes = snap.packed.size();
    snap.last.raw_bytes = 100001;
    for (int i = 0; i < 400 && snap.delivered == 0; ++i) {
        later(50);
        pump([&] { return o.parts[0].post == nullptr && o.parts[1].post == nullptr; });
    }
    ASSERT_EQ(snap.delivered, 1);
    o.feed_poll();
    EXPECT_TRUE(logged("watching: a snapshot for a watcher come late, frame 1234: 0.1 MB, 0.10 MB packed;"));
    const std::vector<qknet::json::Value> got = records("snapshot");
    ASSERT_EQ(got.size(), 1u);
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(s.state_hash));
    EXPECT_EQ(got[0].get("hash").string(), hash);
    EXPECT_EQ(got[0].get("python_hash").string(), hash);
    EXPECT_EQ(got[0].get("parts").number, 4);
    for (const qknet::json::Value& r : qklobby_test::requests_to(lobby().log(), "/v1/watch/snap")) {
        const std::string q = r.get("query").string();
        EXPECT_NE(q.find("&f=1234&i="), std::string::npos) << q;
        EXPECT_NE(q.find("&n=4"), std::string::npos) << q;
        EXPECT_EQ(q.find(o.watch_key), q.find("&k=") + 3);
    }
}

TEST_F(WatchFeed, ASnapshotWhosePartsFailIsLetGo) {
    Online& o = p.online;
    o.feed_begin();
    ASSERT_TRUE(pump([&] { return o.feed.start_acked; }));
    lobby().script("/v1/watch/snap", 503, R"({"error":"busy"})", 0, -1);
    qknet::watch::Snapper& snap = o.snapper;
    snap.packed.assign(50000, 1);
    snap.state = w::Snapper::sending;
    snap.match = o.feed.start.match;
    snap.upload_from_ms = snap.next_part_ms = p.now;
    for (int i = 0; i < 100 && snap.state == w::Snapper::sending; ++i) {
        later(500);
        pump([&] { return o.parts[0].post == nullptr && o.parts[1].post == nullptr; });
    }
    EXPECT_EQ(snap.state, w::Snapper::idle);
    EXPECT_EQ(requests("/v1/watch/snap"), 4u);
    o.feed_poll();
    EXPECT_EQ(count_logged("watching: a part of the snapshot wasn't taken (503)"), 4);
    EXPECT_TRUE(logged("watching: the snapshot let go (a watcher come late catches up from the match's start)"));
}

TEST_F(WatchFeed, AnUnhelpfulLobbyNeverHasMoreThanTwoRecordsOut) {
    Online& o = p.online;
    const struct {
        const char* what;
        bool socket;        // over the feed's WebSocket (else HTTPS)
        const char* reply;  // the scripted answer to every record
        int delay_ms;
        bool close;         // the socket closed after each record
        bool acks;          // frames are acknowledged all the same (over HTTPS, once the socket is given up)
    } rows[] = {
        {"HTTPS answers that never come in time", false, R"({"has":0})", 4000, false, false},
        {"HTTPS garbage", false, "<html>busy</html>", 0, false, false},
        {"socket garbage", true, "not json at all", 0, false, false},
        {"a socket closed after every record", true, R"({"ok":true})", 0, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        o.feed_stop();
        lobby().reset();
        SetUp();
        o.feed_ws_off = row.socket ? 0 : 1;
        if (row.socket) {
            std::string replies;
            // More than the records the loop below can send: one at a time, each answered.
            for (int i = 0; i < 80; ++i)
                replies += std::string(i ? "," : "") + R"({"text":)" + qknet::json::quote(row.reply) +
                           R"(,"close":)" + (row.close ? "true" : "false") + "}";
            control(R"({"op":"ws_script","replies":[)" + replies + "]}");
        } else {
            for (const char* path : {"/v1/watch/start", "/v1/watch/push"})
                lobby().script(path, 200, row.reply, row.delay_ms, -1);
        }
        o.feed_begin();
        for (int i = 0; i < 60; ++i) {
            confirm(static_cast<u32>(10 * (i + 1)));
            later(250);
            o.feed_poll();
            int out = 0;
            for (const Online::PushSlot& slot : o.pushes) out += slot.post != nullptr;
            ASSERT_LE(o.feed.in_flight, 2);
            ASSERT_LE(out + (o.feed_ws_busy ? 1 : 0), 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(row.delay_ms ? 100 : 10));
        }
        // Every frame is kept for the next good answer.
        EXPECT_EQ(o.feed.held(), 600u);
        EXPECT_EQ(o.feed.acked > 0, row.acks);
        EXPECT_EQ(o.feed_ws_off != 0, !row.socket || row.close);
        if (row.close) {
            EXPECT_TRUE(logged("watching: the host's WebSocket closed ("));
        }
    }
}

}  // namespace
