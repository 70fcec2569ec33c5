// Background lobby requests against the test lobby: fetches, jobs, the
// release of the room socket off the main thread, the reading of answers, and
// the shut-down's wait for farewells (in child processes: its quit flags are
// never cleared).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/board/boot_program.h"
#include "lobby_server.h"
#include "net/http/http.h"
#include "online/online.h"

namespace {

using qklobby_test::eventually;
using qklobby_test::LobbyServer;
using qklobby_test::ms_since;
using Clock = std::chrono::steady_clock;

// Runs the online client's background work against a real lobby server inside the test process.
// The server is built on first use and shared by the cases, so the fixture resets it before each
// one and afterwards waits until no transfer or farewell is counted. The cases start a fetch, a
// job or a socket release, then poll with eventually() until its done flag or the lobby's log
// shows how far it got. The shut-down's wait is tested by functions that end their whole process,
// with exit code 0 only when every check held.
LobbyServer& requests_lobby() {
    static LobbyServer server;
    return server;
}

struct LobbyRequests : testing::Test {
    kestrel board{boot_program::regions()};
    // Declared after the board it is built on: members are destroyed in reverse order, so the
    // client goes while its board still exists.
    Online online{board, true};

    void SetUp() override {
        // A fatal failure here makes gtest skip the case's body, so no case runs against a lobby
        // that didn't start.
        ASSERT_TRUE(requests_lobby().running()) << requests_lobby().error();
        requests_lobby().reset();
    }
    void TearDown() override {
        // Every thread of a case has ended with its transfer.
        EXPECT_TRUE(eventually([] { return qknet::http::in_flight() == 0 && pending_farewells() == 0; }));
    }
};

TEST_F(LobbyRequests, AFetchFillsItsRecordAndSetsDoneLast) {
    const std::shared_ptr<Online::Fetch> f =
        Online::fetch("POST", requests_lobby().url() + "/test/status/404", "{\"a\":1}", 5000, 65536);
    // The fields are read only after done is non-zero, which holds only if the worker stores done
    // after all the others.
    ASSERT_TRUE(eventually([&] { return f->done.load() != 0; }));
    EXPECT_EQ(f->status, 404);
    EXPECT_EQ(f->body, "{\"status\": 404}");
    EXPECT_EQ(f->error, "");

    // An address that is turned down still sets done, with status 0 and a text in error, so a
    // caller polling done doesn't wait forever.
    const std::shared_ptr<Online::Fetch> refused = Online::fetch("GET", "http://0.0.0.0:1/", "", 5000, 65536);
    ASSERT_TRUE(eventually([&] { return refused->done.load() != 0; }));
    EXPECT_EQ(refused->status, 0);
    EXPECT_EQ(refused->error, "a bad address for the online service");
}

TEST_F(LobbyRequests, AFetchDroppedAtOnceRunsToItsEnd) {
    Online::fetch("GET", requests_lobby().url() + "/test/hold?ms=200", "", 5000, 65536).reset();
    // Waits for the request to reach the lobby first: in_flight() could also be 0 before the
    // transfer began, and the next check would then prove nothing.
    ASSERT_TRUE(eventually([] { return !qklobby_test::requests_to(requests_lobby().log(), "/test/hold").empty(); }));
    EXPECT_TRUE(eventually([] { return qknet::http::in_flight() == 0; }));
}

TEST_F(LobbyRequests, ASecondJobReplacesTheFirstWhichRunsOnUnseen) {
    const std::string url = requests_lobby().url();
    // The url is captured by value because the job runs on another thread and can outlast its
    // caller's locals.
    online.start_job([url](Online::Job& j) {
        const qknet::http::Answer a = qknet::http::request("POST", url + "/test/hold?ms=300", "{}", 5000, 65536);
        j.status = a.status;
    });
    // Keeps a reference of its own, since the next start_job puts another record in online.job.
    const std::shared_ptr<Online::Job> first = online.job;
    online.start_job([url](Online::Job& j) {
        const qknet::http::Answer a = qknet::http::request("POST", url + "/test/status/201", "{}", 5000, 65536);
        j.status = a.status;
        j.country = "DE";
    });
    ASSERT_NE(online.job, first);
    ASSERT_TRUE(eventually([&] { return online.job->done.load() != 0; }));
    EXPECT_EQ(online.job->status, 201);
    EXPECT_EQ(online.job->country, "DE");
    // Rests on timing: the lobby holds the first answer for 300 ms, while the second comes at
    // once.
    EXPECT_EQ(first->done.load(), 0) << "the first is still held by the lobby";
    ASSERT_TRUE(eventually([&] { return first->done.load() != 0; }));
    EXPECT_EQ(first->status, 200);
}

TEST_F(LobbyRequests, AnswersAreReadFromTheirFirstValue) {
    qknet::json::Value v;
    EXPECT_FALSE(parse_answer("", 0, v));
    EXPECT_FALSE(parse_answer(nullptr, 0, v));
    const std::string object_then_text = "{\"code\":\"KXQ4M7\"} and then some text";
    ASSERT_TRUE(parse_answer(object_then_text.data(), object_then_text.size(), v));
    EXPECT_EQ(v.get("code").string(), "KXQ4M7");
    const std::string cut = "{\"code\":\"KXQ4";
    EXPECT_FALSE(parse_answer(cut.data(), cut.size(), v));
    // Only the length given counts: 5 characters of the same buffer end inside the key, at {"cod.
    EXPECT_FALSE(parse_answer(object_then_text.data(), 5, v));
}

TEST_F(LobbyRequests, TheRoomSocketIsLetGoOffTheMainThread) {
    online.room_ws_id = "KXQ4M7|00ff";
    online.room_ws_drop();
    // The id is cleared even when there was no socket to release.
    EXPECT_EQ(online.room_ws_id, "");
    EXPECT_FALSE(online.room_ws);

    // A socket whose upgrade the lobby holds: its release waits over there.
    online.room_ws = std::make_shared<qknet::http::ReadSocket<Online::RoomWait>>(
        requests_lobby().url() + "/test/ws/hold?ms=20000", qknet::http::SocketLimits{},
        [](std::string_view, bool, Online::RoomWait&) { return false; });
    online.room_ws_id = "KXQ4M7|00ff";
    // The upgrade must be waiting at the lobby before the drop, or there would be no slow release
    // to measure.
    ASSERT_TRUE(eventually([] { return !qklobby_test::requests_to(requests_lobby().log(), "/test/ws/hold").empty(); }));
    const Clock::time_point start = Clock::now();
    online.room_ws_drop();
    // The lobby holds the upgrade for 20 s, so a release waited for on this thread would overrun
    // the second allowed.
    EXPECT_LT(ms_since(start), 1000);
    EXPECT_FALSE(online.room_ws);
    EXPECT_EQ(online.room_ws_id, "");
}

// The shut-down's wait, each run in a child of its own.

void child_fail(const char* what) {
    // A gtest assertion failing in the child wouldn't fail the parent's test, so the reason goes
    // to stderr and the exit code carries the result.
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

void wait_with_nothing_pending() {
    if (!requests_lobby().running()) child_fail(requests_lobby().error().c_str());
    Clock::time_point start = Clock::now();
    online_wait(1500);
    // The bound lies under the 1500 ms given, so a wait that ran to its limit can't pass for an
    // early return.
    if (ms_since(start) > 1000) child_fail("the wait did not return at once");
    if (!online_quitting()) child_fail("the quitting flag is not set");
    // A farewell after the wait: refused at once, and its count still goes down.
    start = Clock::now();
    farewell(requests_lobby().url() + "/test/echo", "{}");
    if (!eventually([] { return pending_farewells() == 0; }, 1000)) child_fail("the late farewell stays counted");
    // Nothing else in this child sends to its lobby, so the whole log must be empty.
    if (!requests_lobby().log().items.empty()) child_fail("the late farewell reached the lobby");
    std::exit(0);
}

void wait_for_a_held_farewell() {
    if (!requests_lobby().running()) child_fail(requests_lobby().error().c_str());
    farewell(requests_lobby().url() + "/test/hold?ms=60000", "{}");
    // Checked without polling: the farewell must be counted before farewell() returns, or a
    // shut-down right after it would miss it.
    if (pending_farewells() != 1) child_fail("the farewell is not counted");
    if (!eventually([] { return !qklobby_test::requests_to(requests_lobby().log(), "/test/hold").empty(); }))
        child_fail("the farewell did not reach the lobby");
    const Clock::time_point start = Clock::now();
    online_wait(1500);
    const double waited = ms_since(start);
    // Allows 50 ms of timer slack under the 1500 ms asked for.
    if (waited < 1450) child_fail("the wait ended before its time");
    // Leaves 2.5 s for the closed transfer to unwind, far less than the 60 s the lobby would hold
    // it.
    if (waited > 4000) child_fail("the closed farewell was waited for past its close");
    if (pending_farewells() != 0) child_fail("the farewell is still counted");
    if (qknet::http::in_flight() != 0) child_fail("a transfer is still in flight");
    std::exit(0);
}

TEST(OnlineWait, ReturnsAtOnceWithNothingPending) {
    // This style starts the test program afresh for the child instead of going on in a forked
    // copy, which matters in a process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(wait_with_nothing_pending(), testing::ExitedWithCode(0), "");
}

TEST(OnlineWait, WaitsForAHeldFarewellThenClosesIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(wait_for_a_held_farewell(), testing::ExitedWithCode(0), "");
}

}  // namespace
