// Watching and the data folder under a lobby and a folder that do their
// worst (the test lobby's hostile words): the watch WebSocket and the HTTPS
// live stream flooded with records of 65,535 hash entries, a snapshot of a
// real match crafted to stop the game's code, a lobby's words full of
// control characters, and a FIFO and /dev/zero among the program's files.
// The passes stay short (the longest taken from the loop's own trace), a
// SIGTERM still ends the program, and the player's game and saves stay.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "core/common/state_io.h"
#include "core/romset/rom_folder.h"
#include "core/romset/temp_folder.h"
#include "hostile_run.h"
#include "lobby_pair.h"
#include "lobby_server.h"
#include "net/watch_records.h"
#include "netgame/adapter.h"
#include "netgame/blobs.h"
#include "netgame/choice_codes.h"
#include "online/lobby_texts.h"
#include "qk1_process.h"
#include "version/version.h"

namespace {

using qk1_process::event_wait_ms;

namespace fs = std::filesystem;
using namespace hostile_run;
using qklobby_test::eventually;
using qklobby_test::LobbyServer;

constexpr const char* code = "QX7KMP";
constexpr const char* key = "0123456789abcdef0123456789abcdef";
constexpr u64 match = 0x1122334455667788ull;

/// A data folder of the synthetic game in its input-sum variant (a match's start loads).
void write_game(const fs::path& data) {
    boot_program::extras more;
    more.default_options = true;
    more.input_sum = true;
    boot_program::write_folder(data, boot_program::main_image(0x1000000, more));
}

/// The start record a host of the folder's game would send: the watcher of
/// that folder takes it for its own game's.
std::vector<u8> start_record_of(const fs::path& data) {
    kestrel board(load_rom_folder(data.string()));
    qk1net::Adapter adapter(board, false);
    qknet::watch::Start s;
    s.match = match;
    const std::string version = qk1net::net_version(program_version);
    s.header = {"qk1", version, hex64(board.rom_identity), version, "HOSTA", "GUESTB", "DE", "JP", false};
    s.start_bytes = qk1net::wrap_start(qk1net::host_settings(adapter), "");
    return qknet::watch::start_record(s);
}

/// The test as the match's host on the lobby: its start and its first frames.
void host_match(const LobbyServer& lobby, const fs::path& data, u32 frames) {
    int status = 0;
    lobby.control("POST", "/test/watchers", R"({"op":"code","w":")" + std::string(code) + R"(","k":")" + key + R"("})",
                  &status);
    ASSERT_EQ(status, 200);
    const std::string at = std::string("?w=") + code + "&k=" + key;
    const std::vector<u8> start = start_record_of(data);
    lobby.control("POST", "/v1/watch/start" + at, std::string(start.begin(), start.end()), &status);
    ASSERT_EQ(status, 200);
    qknet::watch::Frames f;
    f.match = match;
    f.inputs.assign(std::size_t{frames} * 2, 0);
    const std::vector<u8> r = qknet::watch::frames_record(f);
    lobby.control("POST", "/v1/watch/push" + at, std::string(r.begin(), r.end()), &status);
    ASSERT_EQ(status, 200);
}

/// Whether the lobby logged an entry with this "hostile" word.
bool hostile_began(const LobbyServer& lobby, const std::string& word) {
    for (const qknet::json::Value& e : lobby.log().items)
        if (e.get("hostile").string() == word) return true;
    return false;
}

/// How the program fared.
struct WatchFared {
    Longest longest;
    double quit_ms = 0;
    int exit_code = -1;
    std::string output;
};

struct Qk1HostileWatch : testing::Test {
    romset_test::temp_folder work{"qk_hostile_watch"};
    fs::path program = work.path() / "program";
    fs::path data = program / "data";

    Qk1HostileWatch() { write_game(data); }

    /// Runs the program until the worst has begun (started() holds), then 600
    /// passes more, measuring from the first mark after the start; then ends
    /// it with SIGTERM.
    WatchFared run(std::vector<std::string> more, const std::function<bool()>& started,
              const std::function<void(const qk1_process::running&)>& meanwhile = {}) {
        const fs::path trace = program / "trace.txt";
        std::vector<std::string> env =
            qk1_process::env_with({"QK_TRACE=" + trace.string(), "QK_EVENTS_AT=" + marks(), qk1_process::cpu_3d});
        env.insert(env.end(), more.begin(), more.end());
        qk1_process::running p(program, {data.string()}, env);
        WatchFared fared;
        // A slow start under a loaded machine or the sanitizers is allowed for.
        EXPECT_TRUE(eventually(started, 300000)) << p.output();
        const long first = next_mark(p, p.output().size(), 300000);
        EXPECT_GT(first, 0) << p.output();
        EXPECT_TRUE(p.wait_for("test: pass " + std::to_string(first + 600) + ": mark", event_wait_ms)) << p.output();
        if (meanwhile) meanwhile(p);
        const auto asked = std::chrono::steady_clock::now();
        p.close();
        const qk1_process::result r = p.finish(60000);
        fared.quit_ms = qklobby_test::ms_since(asked);
        fared.exit_code = r.exit_code;
        fared.output = r.output;
        fared.longest = longest_passes(pass_lines(trace), first);
        std::printf("longest pass %.1f ms, longest outside the frames and picture %.1f ms, quit in %.0f ms\n",
                    fared.longest.pass_ms, fared.longest.outside_ms, fared.quit_ms);
        return fared;
    }

    static void fared_well(const WatchFared& f) {
        EXPECT_EQ(f.exit_code, 0) << f.output;
        expect_no_stall(f.longest, f.quit_ms);
    }
};

TEST_F(Qk1HostileWatch, AFloodedWatchSocketHoldsUpNoPass) {
    LobbyServer::Options options;
    options.hostile = "watch-flood";
    LobbyServer lobby(options);
    ASSERT_TRUE(lobby.running()) << lobby.error();
    ASSERT_NO_FATAL_FAILURE(host_match(lobby, data, 100));
    const WatchFared f = run({"QK_LOBBY=" + lobby.url(), std::string("QK1_WATCH_CODE=") + code},
                        [&] { return hostile_began(lobby, "watch-flood"); });
    fared_well(f);
    EXPECT_NE(f.output.find("online: watching HOSTA vs GUESTB ("), std::string::npos) << f.output;
}

TEST_F(Qk1HostileWatch, AFloodedLiveStreamHoldsUpNoPass) {
    LobbyServer::Options options;
    options.hostile = "live-flood";
    LobbyServer lobby(options);
    ASSERT_TRUE(lobby.running()) << lobby.error();
    ASSERT_NO_FATAL_FAILURE(host_match(lobby, data, 100));
    const WatchFared f = run({"QK_LOBBY=" + lobby.url(), std::string("QK1_WATCH_CODE=") + code},
                        [&] { return hostile_began(lobby, "live-flood"); });
    fared_well(f);
    EXPECT_NE(f.output.find("online: watching: the WebSocket ended ("), std::string::npos) << f.output;
}

// A room's lobby whose errors carry a forged log line, a terminal's escape
// codes, a carriage return and a NUL, 3,000 bytes long: each reaches the log
// as one line of at most 1,024 bytes, the controls shown escaped.
TEST_F(Qk1HostileWatch, ALobbysWordsReachTheLogEscapedAndBounded) {
    LobbyServer::Options options;
    options.hostile = "room2-says";
    LobbyServer lobby(options);
    ASSERT_TRUE(lobby.running()) << lobby.error();
    const WatchFared f = run({"QK_LOBBY=" + lobby.url(), "QK1_ROOM2_CREATE=1"},
                        [&] { return hostile_began(lobby, "room2-says"); });
    fared_well(f);
    const std::string& out = f.output;
    EXPECT_NE(out.find("online: Rooms 2: the lobby said busy\\nonline: Rooms 2: the lobby is yours \\x1b[31m"),
              std::string::npos)
        << out.substr(0, 4000);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_EQ(out.find('\0'), std::string::npos);
    std::size_t lines = 0, longest = 0;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, end - at);
        EXPECT_FALSE(line.starts_with("online: Rooms 2: the lobby is yours")) << "a forged line";
        EXPECT_FALSE(line.starts_with("online: forged")) << "a forged line";
        if (line.starts_with("online: Rooms 2: the lobby said ")) {
            ++lines;
            longest = std::max(longest, line.size());
        }
        at = end + 1;
    }
    EXPECT_GT(lines, 0u);
    EXPECT_LE(longest, 1024u);
    std::printf("%zu lines of the lobby's words, the longest %zu bytes\n", lines, longest);
}

// running.pid a link to /dev/zero and link.txt a FIFO: the running copy reads
// neither (its pass every 60 that takes a link stays short, its memory flat),
// takes each FIFO away, and writes nothing through the link.
TEST_F(Qk1HostileWatch, AFifoAndDevZeroInTheDataFolderHoldUpNoPass) {
    fs::create_symlink("/dev/zero", data / "running.pid");
    ASSERT_EQ(::mkfifo((data / "link.txt").c_str(), 0600), 0);
    long before = 0, after = 0;
    const WatchFared f = run({}, [&] { return true; }, [&](const qk1_process::running& p) {
        before = resident_kib(p.pid());
        // The FIFO is taken (and removed) at a pass that takes links: one comes back in its place, twice.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(eventually([&] { return !fs::exists(fs::symlink_status(data / "link.txt")); }, 60000));
            ASSERT_EQ(::mkfifo((data / "link.txt").c_str(), 0600), 0);
        }
        ASSERT_TRUE(eventually([&] { return !fs::exists(fs::symlink_status(data / "link.txt")); }, 60000));
        after = resident_kib(p.pid());
    });
    fared_well(f);
    EXPECT_TRUE(fs::is_symlink(data / "running.pid")) << "never written through";
    EXPECT_LT(after - before, 32 * 1024) << before << " KiB, then " << after << " KiB";
}

// A snapshot of a real match, crafted by the lobby so that the processor
// meets an opcode it refuses once it is loaded: the record's checks all pass
// (fingerprint, length, the state's hash made again). The watch ends with its
// reason; the program goes on with the player's own game and, at its end,
// saves it as it was.
struct Qk1CraftedSnapshot : lobby_pair::fixture {};

TEST_F(Qk1CraftedSnapshot, EndsTheWatchNotTheProgramNorItsSaves) {
    // Where the crafted state's program counter and code go: the processor's
    // section and the end of RAM A (0x400000), in the match's saved state.
    const fs::path c = folder("watcher", 43);
    std::vector<u8> state;
    std::vector<state_section> sections;
    {
        kestrel board(load_rom_folder((c / "data").string()));
        board.save_state(state, &sections);
    }
    u64 v60_at = 0, ram_at = 0;
    for (const state_section& s : sections) {
        if (std::string(s.label) == "v60") v60_at = s.offset;
        if (std::string(s.label) == "ram") ram_at = s.offset;
    }
    ASSERT_GT(ram_at, v60_at);
    const u32 spot = kestrel::ram_a_size - 64;
    const std::string words = "snap-crash=" + std::to_string(qk1net::STACK_ROOM + v60_at + 4 * v60_pc) + ":" +
                              std::to_string(0x400000 + spot) + ":" +
                              std::to_string(qk1net::STACK_ROOM + ram_at + 8 + spot);
    LobbyServer::Options options;
    options.hostile = words;
    lobby_pair::room_pair pair(options);
    ASSERT_NO_FATAL_FAILURE(start_room_pair(pair, 41));
    LobbyServer& lobby = pair.lobby;
    std::vector<qknet::json::Value> starts;
    ASSERT_TRUE(eventually([&] { return !(starts = lobby_pair::watch_entries(lobby, "start")).empty(); }, 180000))
        << pair.host->output() << pair.join->output();
    const std::string wid = starts[0].get("w").string();
    lobby.control("POST", "/test/watch", R"({"op":"prefix","bytes":)" + std::to_string(qk1net::hashed_from) + "}");
    ASSERT_TRUE(eventually([&] {
        const std::vector<qknet::json::Value> f = lobby_pair::watch_entries(lobby, "frames");
        return !f.empty() && f.back().get("held").number >= 900;
    }, 180000));
    lobby.control("POST", "/test/watch", R"({"op":"snap","w":")" + wid + R"("})");
    ASSERT_TRUE(eventually([&] { return !lobby_pair::watch_entries(lobby, "snapshot").empty(); }, event_wait_ms));

    // The watcher's own EEPROM, which must come back from the watch: a valid
    // option image (the game rewrites one without its magic) marked in words
    // that no match's image has set.
    const std::vector<u8> image = boot_program::default_options_image();
    std::string eeprom(image.begin(), image.end());
    eeprom.replace(4, 4, "\xA5\x5A\xC3\x3C");
    std::ofstream(c / "data" / "eeprom.sav", std::ios::binary) << eeprom;
    qk1_process::running watcher(
        c, qk1_process::at_1x({(c / "data").string()}),
        qk1_process::env_with({qk1_process::cpu_3d, pair.at, "QK1_WATCH_CODE=" + wid, "QK_EVENTS_AT=" + marks()}));
    const lobby_pair::outputs_on_failure shown{{"host", pair.host.get()}, {"joiner", pair.join.get()},
                                               {"watcher", &watcher}};
    const std::string ended = "watching " + wid.substr(0, 3) + "-" + wid.substr(3) +
                              ": The watched match's state stopped the game's code at 0x";
    ASSERT_TRUE(watcher.wait_for(ended, event_wait_ms));
    // The program goes on: 300 passes more.
    const long mark = next_mark(watcher, watcher.output().size(), event_wait_ms);
    ASSERT_GT(mark, 0);
    ASSERT_TRUE(watcher.wait_for("test: pass " + std::to_string(mark + 300) + ": mark", event_wait_ms));
    watcher.close();
    const qk1_process::result w = watcher.finish(60000);
    pair.host->close();
    pair.join->close();
    EXPECT_EQ(w.exit_code, 0) << "not the stopped game's 1";
    EXPECT_TRUE(w.says("online: watching: from the host's snapshot at frame ")) << "the snapshot was loaded";
    EXPECT_FALSE(w.says(": your qk.zip may be damaged")) << "not the player's own game's stop";
    const std::size_t at = w.output.find(ended);
    ASSERT_NE(at, std::string::npos);
    const std::string ended_line = w.output.substr(at, w.output.find('\n', at) - at);
    EXPECT_EQ(w.count_lines("online: " + ended_line), 1);
    std::ifstream saved(c / "data" / "eeprom.sav", std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // The program's own restart sets its play style's options in it; the marked words say whose it is.
    EXPECT_EQ(kept.substr(0, 8), eeprom.substr(0, 8)) << "the player's EEPROM, not the match's";
    EXPECT_EQ(fs::file_size(c / "data" / "nvram.sav"), kestrel::ram_a_size);
    std::printf("%s\n", ended_line.c_str());
}

}  // namespace
