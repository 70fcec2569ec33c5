// The program under a lobby that costs it on purpose (the test lobby's
// hostile answers): a room socket flooded without end while it hosts a room,
// and a room list of 1 MiB while its online page is open. Its passes stay
// short (the longest taken from the loop's own trace), its memory stays flat,
// and a SIGTERM still ends it within the shut-down's time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/romset/temp_folder.h"
#include "hostile_run.h"
#include "lobby_server.h"
#include "qk1_process.h"

namespace {

using qk1_process::event_wait_ms;

namespace fs = std::filesystem;
using qklobby_test::eventually;
using qklobby_test::LobbyServer;
using namespace hostile_run;

/// How the program fared while the lobby did its worst.
struct LobbyFared {
    Longest longest;
    long memory_growth_kib = 0;
    double quit_ms = 0;
    int exit_code = -1;
    std::string output;
};

struct Qk1HostileLobby : testing::Test {
    romset_test::temp_folder work{"qk_hostile"};

    /// Runs the program until the lobby's worst has begun (started() holds),
    /// then 900 passes more, measuring from the first mark after the start;
    /// then ends it with SIGTERM.
    LobbyFared run(const LobbyServer& lobby, std::vector<std::string> more, const std::function<bool()>& started) {
        const fs::path f = work.path() / "program";
        boot_program::write_folder(f / "data");
        const fs::path trace = f / "trace.txt";
        std::vector<std::string> env = qk1_process::env_with(
            {"QK_LOBBY=" + lobby.url(), "QK_TRACE=" + trace.string(), "QK_EVENTS_AT=" + marks(), qk1_process::cpu_3d});
        env.insert(env.end(), more.begin(), more.end());
        qk1_process::running program(f, {(f / "data").string()}, env);
        LobbyFared fared;
        // A slow start and slow passes under a loaded machine or the sanitizers are
        // allowed for (a sanitizer build's frame costs 25 to 60 ms): the bounds catch a
        // program that stopped, not one that is slow.
        EXPECT_TRUE(eventually(started, 300000)) << program.output();
        const long first = next_mark(program, program.output().size(), 300000);
        EXPECT_GT(first, 0) << program.output();
        const long before = resident_kib(program.pid());
        const std::string marker = "test: pass " + std::to_string(first + 900) + ": mark";
        EXPECT_TRUE(program.wait_for(marker, event_wait_ms)) << program.output();
        fared.memory_growth_kib = resident_kib(program.pid()) - before;
        const auto asked = std::chrono::steady_clock::now();
        program.close();
        const qk1_process::result r = program.finish(60000);
        fared.quit_ms = qklobby_test::ms_since(asked);
        fared.exit_code = r.exit_code;
        fared.output = r.output;
        fared.longest = longest_passes(pass_lines(trace), first);
        // The trace kept beside the test's other outputs, for a look at a failure.
        std::error_code ignored;
        fs::copy_file(trace, std::string("qk1_hostile_") + testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 "_trace.txt", fs::copy_options::overwrite_existing, ignored);
        std::printf("longest pass %.1f ms, longest outside the frames and picture %.1f ms, memory %+ld KiB, "
                    "quit in %.0f ms\n",
                    fared.longest.pass_ms, fared.longest.outside_ms, fared.memory_growth_kib, fared.quit_ms);
        return fared;
    }

    static void fared_well(const LobbyFared& f) {
        EXPECT_EQ(f.exit_code, 0) << f.output;
        expect_no_stall(f.longest, f.quit_ms);
        EXPECT_LT(f.memory_growth_kib, 32 * 1024);
    }
};

TEST_F(Qk1HostileLobby, AFloodedRoomSocketHoldsUpNoPass) {
    LobbyServer::Options options;
    options.hostile = "room-flood";
    LobbyServer lobby(options);
    ASSERT_TRUE(lobby.running()) << lobby.error();
    const LobbyFared f = run(lobby, {"QK1_HOST_ROOM=1"}, [&] {
        for (const qknet::json::Value& e : lobby.log().items)
            if (e.get("hostile").string() == "room-flood") return true;
        return false;
    });
    fared_well(f);
    EXPECT_NE(f.output.find("online: room "), std::string::npos) << f.output;
}

TEST_F(Qk1HostileLobby, AHugeRoomListHoldsUpNoPass) {
    LobbyServer::Options options;
    options.hostile = "big-list";
    LobbyServer lobby(options);
    ASSERT_TRUE(lobby.running()) << lobby.error();
    // The online page opened from the pause menu (its sixth row), so that the list is asked
    // at once and every 15 s; the page shot once it says what became of the list (too large: refused).
    const LobbyFared f = run(lobby, {"QK_MENU_KEYS=esc,down,down,down,down,down,enter",
                                     "QK1_TEST_STORY_AT=0:shows:Can't reach the online service,1:shot:list_page"},
                        [&] { return !qklobby_test::requests_to(lobby.log(), "/v1/online").empty(); });
    fared_well(f);
    EXPECT_GE(qklobby_test::requests_to(lobby.log(), "/v1/online").size(), 2u);
    std::error_code ignored;
    EXPECT_NE(f.output.find("(test) story at 1.0 s: shot:list_page"), std::string::npos) << f.output;
    fs::copy_file(work.path() / "program" / "build" / "story_list_page.png", "qk1_hostile_list_page.png",
                  fs::copy_options::overwrite_existing, ignored);
}

}  // namespace
