#pragma once
// Two players meeting through the test lobby as running programs, as the
// online and watching tests start them: HOSTA hosts a room, GUESTB joins it by
// its code, each with a data folder of the synthetic boot program in its
// input-sum variant (the state follows the inputs) and a scripted fight of its
// own; what their logs and the lobby's say of the match.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/board/boot_program.h"
#include "core/looks/plate_blocks.h"
#include "core/romset/temp_folder.h"
#include "lobby_server.h"
#include "qk1_process.h"

namespace lobby_pair {

/// The state hashes a run logged, by frame.
inline std::map<unsigned, std::string> hashes_of(const std::string& output) {
    static const std::regex line(R"(online: \(test\) state hash of frame (\d+): ([0-9a-f]{16}))");
    std::map<unsigned, std::string> out;
    for (std::sregex_iterator i(output.begin(), output.end(), line), end; i != end; ++i)
        out[static_cast<unsigned>(std::stoul((*i)[1]))] = (*i)[2];
    return out;
}

/// The room code the host's first wait or room socket named in the lobby's log; empty: none yet.
inline std::string room_code_in(const qklobby_test::LobbyServer& lobby) {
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
inline std::pair<int, int> compare_hashes(const std::string& a, const std::string& b, unsigned from) {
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

/// The lobby's entries about the watch records it took of a kind ("start", "frames", "snapshot").
inline std::vector<qknet::json::Value> watch_entries(const qklobby_test::LobbyServer& lobby, const std::string& kind) {
    std::vector<qknet::json::Value> out;
    for (const qknet::json::Value& e : lobby.log().items)
        if (e.get("watch").string() == kind) out.push_back(e);
    return out;
}

/// On a failure, each side's whole output under its name: what ended a match
/// often shows only in the other side's log.
class outputs_on_failure {
public:
    outputs_on_failure(std::initializer_list<std::pair<const char*, const qk1_process::running*>> sides)
        : m_sides(sides) {}
    outputs_on_failure(const outputs_on_failure&) = delete;
    outputs_on_failure& operator=(const outputs_on_failure&) = delete;
    ~outputs_on_failure() {
        if (!testing::Test::HasFailure()) return;
        for (const auto& [name, side] : m_sides)
            std::printf("----- the %s's output -----\n%s----- the %s's output ends -----\n", name, side->output().c_str(),
                        name);
    }

private:
    std::vector<std::pair<const char*, const qk1_process::running*>> m_sides;
};

/// HOSTA hosting a room through the test lobby, GUESTB joining it by its code.
struct room_pair {
    room_pair() = default;
    /// With a lobby of these options (a hostile one, say).
    explicit room_pair(const qklobby_test::LobbyServer::Options& options) : lobby(options) {}

    qklobby_test::LobbyServer lobby;
    std::string at = "QK_LOBBY=" + lobby.url();
    std::unique_ptr<qk1_process::running> host, join;
    std::string code;  ///< the room's code, once the host has it
};

/// The players' folders in a temporary folder of the test's.
struct fixture : testing::Test {
    romset_test::temp_folder work{"qk_online"};

    /// With plates, the program also shows the fight's plates, so that the
    /// board writes the names onto them and tells where the flags go.
    std::filesystem::path folder(const std::string& name, unsigned seed, bool plates = false) {
        const std::filesystem::path f = work.path() / name;
        boot_program::extras more;
        more.default_options = true;
        more.input_sum = true;
        if (plates) more.blocks = plate_font::plate_blocks();
        boot_program::write_folder(f / "data", boot_program::main_image(0x1000000, more));
        std::ofstream(f / "fight.txt") << "fight 4000 " << seed << "\n";
        return f;
    }
    /// The switches of one side: quiet, its fight, the hash log, the passes it runs, and more.
    std::vector<std::string> env(const std::filesystem::path& f, int quit_after, std::vector<std::string> more) {
        std::vector<std::string> e = qk1_process::env_with(
            {qk1_process::cpu_3d, "QK_SCRIPT=" + (f / "fight.txt").string(), "QK1_TEST_HASH_LOG=1", "QK_QUIT_AFTER=" + std::to_string(quit_after),
             // The menu that the command-line start opens is closed, so that the fight's inputs are sent.
             "QK_EVENTS_AT=66:esc,72:esc"});
        e.insert(e.end(), more.begin(), more.end());
        return e;
    }
    /// GUESTB's program (started anew for each join) joining the pair's room.
    void join_room(room_pair& r, unsigned seed, std::vector<std::string> more = {}) {
        const std::filesystem::path b = folder("join", seed);
        std::ofstream(b / "data" / "settings.ini") << "online_name = GUESTB\n";
        more.insert(more.begin(), {r.at, "QK1_JOIN_CODE=" + r.code});
        r.join = std::make_unique<qk1_process::running>(b, qk1_process::at_1x({(b / "data").string()}),
                                                         env(b, 20000, more));
    }
    /// The pair's two programs with fights of seed and seed + 1; both run until the test closes them.
    void start_room_pair(room_pair& r, unsigned seed) {
        ASSERT_TRUE(r.lobby.running()) << r.lobby.error();
        const std::filesystem::path a = folder("host", seed);
        std::ofstream(a / "data" / "settings.ini") << "online_name = HOSTA\n";
        r.host = std::make_unique<qk1_process::running>(a, qk1_process::at_1x({(a / "data").string()}),
                                                         env(a, 20000, {r.at, "QK1_HOST_ROOM=1"}));
        ASSERT_TRUE(qklobby_test::eventually([&] { return !(r.code = room_code_in(r.lobby)).empty(); }, 120000))
            << r.host->output();
        join_room(r, seed + 1);
    }
};

}  // namespace lobby_pair
