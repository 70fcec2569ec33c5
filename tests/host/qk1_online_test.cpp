// Online matches between two running programs on 127.0.0.1, each with its own
// data folder holding the synthetic boot program in its input-sum variant (so
// the state follows the inputs) and a scripted fight of its own: the desync
// check's hashes agree, a left match is told to the other side, a killed host
// is noticed, and a test desync ends both sides. One pair meets by room code
// through the test lobby, its link cut for a while on one side. Each pair is bounded in
// passes (hidden windows pace at the display rate), so a run lasts seconds.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/board/boot_program.h"
#include "core/romset/temp_folder.h"
#include "lobby_server.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;

/// A UDP port free a moment ago.
int free_udp_port() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

/// The state hashes a run logged, by frame.
std::map<unsigned, std::string> hashes_of(const std::string& output) {
    static const std::regex line(R"(online: \(test\) state hash of frame (\d+): ([0-9a-f]{16}))");
    std::map<unsigned, std::string> out;
    for (std::sregex_iterator i(output.begin(), output.end(), line), end; i != end; ++i)
        out[static_cast<unsigned>(std::stoul((*i)[1]))] = (*i)[2];
    return out;
}

/// The most rollbacks a statistics line counted.
unsigned long most_rollbacks(const std::string& output) {
    static const std::regex line(R"(online: frame \d+, ping \d+ ms, delay \d+, (\d+) rollbacks)");
    unsigned long most = 0;
    for (std::sregex_iterator i(output.begin(), output.end(), line), end; i != end; ++i)
        most = std::max(most, std::stoul((*i)[1]));
    return most;
}

/// The room code the host's first wait or room socket named in the lobby's log; empty: none yet.
std::string room_code_in(const qklobby_test::LobbyServer& lobby) {
    static const std::regex in_body(R"re("code"\s*:\s*"([^"]+)")re"), in_query(R"(code=([^&]+))");
    const qknet::json::Value log = lobby.log();
    for (const char* path : {"/v1/wait", "/v1/room/ws"})
        for (const qknet::json::Value& r : qklobby_test::requests_to(log, path)) {
            std::smatch m;
            const std::string body = r.get("body").string(), query = r.get("query").string();
            if (std::regex_search(body, m, in_body) || std::regex_search(query, m, in_query)) return m[1];
        }
    return {};
}

/// The common hashes of two runs: how many, and how many of frames after `from`; a differing one fails.
std::pair<int, int> compare_hashes(const std::string& a, const std::string& b, unsigned from) {
    const std::map<unsigned, std::string> ah = hashes_of(a), bh = hashes_of(b);
    int both = 0, later = 0;
    for (const auto& [frame, hash] : ah)
        if (const auto other = bh.find(frame); other != bh.end()) {
            EXPECT_EQ(hash, other->second) << "frame " << frame;
            ++both;
            if (frame > from) ++later;
        }
    return {both, later};
}

/// Two players' folders: each a data folder with the ROM files and a fight script of its own seed.
struct Qk1Online : testing::Test {
    romset_test::temp_folder work{"qk_online"};
    int port = free_udp_port();

    void SetUp() override { ASSERT_NE(port, 0); }

    fs::path folder(const std::string& name, unsigned seed) {
        const fs::path f = work.path() / name;
        boot_program::extras more;
        more.default_options = true;
        more.input_sum = true;
        boot_program::write_folder(f / "data", boot_program::main_image(0x1000000, more));
        std::ofstream(f / "fight.txt") << "fight 4000 " << seed << "\n";
        return f;
    }
    /// The switches of one side: quiet, its fight, the hash log, the passes it runs, and more.
    std::vector<std::string> env(const fs::path& f, int quit_after, std::vector<std::string> more) {
        std::vector<std::string> e = qk1_process::env_with(
            {"QK_SCRIPT=" + (f / "fight.txt").string(), "QK1_TEST_HASH_LOG=1", "QK_QUIT_AFTER=" + std::to_string(quit_after),
             // The menu that the command-line start opens is closed, so that the fight's inputs are sent.
             "QK_EVENTS_AT=66:esc,72:esc"});
        e.insert(e.end(), more.begin(), more.end());
        return e;
    }
    std::vector<std::string> host_args(const fs::path& f) {
        return {(f / "data").string(), "--host", "--port", std::to_string(port)};
    }
    std::vector<std::string> join_args(const fs::path& f) {
        return {(f / "data").string(), "--join", "127.0.0.1:" + std::to_string(port)};
    }
};

TEST_F(Qk1Online, AMatchUnderLagAgreesFrameByFrameAndTheHostLeaves) {
    const fs::path a = folder("host", 11), b = folder("join", 29);
    const std::string lag = "QK3_NET_LAG=100,10,0.05,0,0,0";
    // The host's match lasts past its first statistics lines (10 s). The joiner
    // outlives it whatever the load does to either start, and is closed once it
    // has seen the host leave.
    qk1_process::running host(a, host_args(a), env(a, 950, {lag}));
    // The joiner's window while the versus card shows, kept for a person to look at.
    qk1_process::running join(b, join_args(b), env(b, 5000, {lag, "QK_SHOT_AT=150"}));
    const qk1_process::result h = host.finish(240000);
    ASSERT_TRUE(join.wait_for("PLAYER left the match.", 60000)) << join.output();
    EXPECT_TRUE(join.wait_for("online: the match ended at frame ", 30000)) << join.output();
    join.close();
    const qk1_process::result j = join.finish(120000);
    EXPECT_EQ(h.exit_code, 0) << h.output;
    EXPECT_EQ(j.exit_code, 0) << j.output;
    EXPECT_TRUE(h.says("online: hosting by address from the command line"));
    EXPECT_TRUE(j.says("online: joining 127.0.0.x:" + std::to_string(port) + " from the command line")) << j.output;
    EXPECT_GT(most_rollbacks(h.output) + most_rollbacks(j.output), 0u) << h.output;
    EXPECT_GE(compare_hashes(h.output, j.output, 0).first, 4) << h.output;
    // The match on screen: the plates' names followed the game, and the joiner's
    // board went back to playing alone once the host had left.
    EXPECT_TRUE(j.says("online: the HUD's names: ")) << j.output;
    EXPECT_TRUE(j.says("online: the match ended at frame ")) << j.output;
    std::error_code ignored;
    fs::copy_file(b / "build" / "host_window_at.png", "qk1_online_joiner_card.png", fs::copy_options::overwrite_existing, ignored);
}

TEST_F(Qk1Online, AJoinStartsAtPassSixtyOnTheOnlinePage) {
    const fs::path b = folder("join", 5);
    // Nobody hosts: the joiner waits, its menu open on the online page; the
    // marks of passes 59 and 60 (logged after each pass's online start) frame the start.
    // The test story's entries run from the first pass: a shot and one that does nothing.
    std::vector<std::string> e = qk1_process::env_with(
        {"QK_QUIT_AFTER=90", "QK_EVENTS_AT=59:mark,60:mark", "QK1_TEST_STORY_AT=0:shot:first,0:nothing"});
    const qk1_process::result j = qk1_process::run(b, join_args(b), e);
    EXPECT_EQ(j.exit_code, 0) << j.output;
    const std::size_t before = j.output.find("test: pass 59: mark");
    const std::size_t start = j.output.find("online: joining 127.0.0.x:" + std::to_string(port) + " from the command line");
    const std::size_t after = j.output.find("test: pass 60: mark");
    ASSERT_NE(start, std::string::npos) << j.output;
    EXPECT_LT(before, start);
    EXPECT_LT(start, after);
    EXPECT_TRUE(fs::exists(b / "build" / "host_last.png"));
    EXPECT_TRUE(j.says("(test) story at 0.0 s: shot:first\n(test) story at 0.0 s: nothing\n")) << j.output;
    EXPECT_TRUE(fs::exists(b / "build" / "story_first.png"));
}

TEST_F(Qk1Online, ARoomMatchComesBackFromACutLinkAndAKilledHostIsNoticed) {
    qklobby_test::LobbyServer lobby;
    ASSERT_TRUE(lobby.running()) << lobby.error();
    const std::string at = "QK_LOBBY=" + lobby.url();
    const fs::path a = folder("host", 3), b = folder("join", 4);
    qk1_process::running host(a, {(a / "data").string()}, env(a, 3000, {at, "QK1_HOST_ROOM=1"}));
    std::string code;
    ASSERT_TRUE(qklobby_test::eventually([&] { return !(code = room_code_in(lobby)).empty(); }, 120000))
        << host.output();
    // The joiner's link is cut 5 s into its session, for 3 s each way: both sides stall, neither gives up.
    qk1_process::running join(b, {(b / "data").string()},
                              env(b, 3000, {at, "QK1_JOIN_CODE=" + code, "QK1_TEST_NET_DROP=5,3"}));
    // The cut's interruption lasts about 2 s (a busy machine may add short ones of its own).
    static const std::regex back_after(R"(online: connection back after (\d+\.\d) s)");
    std::size_t back_at = std::string::npos;
    ASSERT_TRUE(qklobby_test::eventually([&] {
        const std::string out = join.output();
        for (std::sregex_iterator i(out.begin(), out.end(), back_after), end; i != end; ++i)
            if (std::stod((*i)[1]) >= 1.5) back_at = static_cast<std::size_t>(i->position() + i->length());
        return back_at != std::string::npos;
    }, 120000)) << join.output();
    const std::map<unsigned, std::string> before_back = hashes_of(join.output().substr(0, back_at));
    const unsigned last_before = before_back.empty() ? 0 : before_back.rbegin()->first;
    const std::string later_check = "state hash of frame " + std::to_string(last_before + 240);
    ASSERT_TRUE(join.wait_for(later_check, 60000)) << join.output();
    ASSERT_TRUE(host.wait_for(later_check, 30000)) << host.output();
    EXPECT_TRUE(host.output().find("online: connection interrupted") != std::string::npos) << host.output();
    EXPECT_TRUE(join.output().find("(test) this session's packets dropped from 5 s for 3 s") != std::string::npos);
    const auto [both, later] = compare_hashes(host.output(), join.output(), last_before);
    EXPECT_GE(both, 3) << host.output();
    EXPECT_GE(later, 1) << host.output() << join.output();
    host.kill();
    // Lost after 8 s of silence.
    ASSERT_TRUE(join.wait_for("PLAYER 1's game stopped answering.", 30000)) << join.output();
    join.kill();
}

TEST_F(Qk1Online, ATestDesyncEndsBothSides) {
    const fs::path a = folder("host", 8), b = folder("join", 9);
    qk1_process::running host(a, host_args(a), env(a, 3000, {"QK1_TEST_DESYNC_AT=300"}));
    qk1_process::running join(b, join_args(b), env(b, 3000, {}));
    EXPECT_TRUE(host.wait_for("The match went out of step.", 150000)) << host.output();
    EXPECT_TRUE(join.wait_for("The match went out of step.", 30000)) << join.output();
    EXPECT_TRUE(host.output().find("(test) this session's desync check out of step from frame 300") != std::string::npos);
    host.kill();
    join.kill();
}

}  // namespace
