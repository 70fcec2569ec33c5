// Watching a match through the test lobby: two players (HOSTA hosting a room,
// GUESTB joining it by its code) and a third program started with the match's
// watch code, all on 127.0.0.1 with hidden windows, SDL's software renderer
// and the dummy sound driver. The watcher sends no inputs (no script, no
// events); its own state hashes are compared with the players'. One watcher
// comes from the match's start and sees it end when the host is killed; one
// comes late, starts from the host's snapshot and sees the players end the
// match; one follows the room's players on to their next match.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/media/png_check.h"
#include "lobby_pair.h"
#include "lobby_server.h"
#include "netgame/blobs.h"
#include "qk1_process.h"

namespace {

using qk1_process::event_wait_ms;

namespace fs = std::filesystem;
using lobby_pair::compare_hashes;
using lobby_pair::hashes_of;
using lobby_pair::outputs_on_failure;
using lobby_pair::room_pair;
using lobby_pair::watch_entries;
using qk1_process::resident_kib;

/// The players of a test and the match starts the lobby took of them (each with its watch code in "w").
struct Qk1Watching : lobby_pair::fixture {
    room_pair pair;
    std::vector<qknet::json::Value> starts;

    /// The pair's programs started, until the lobby took their first match's start.
    void start_watched_pair(unsigned seed) {
        ASSERT_NO_FATAL_FAILURE(start_room_pair(pair, seed));
        ASSERT_TRUE(qklobby_test::eventually([&] { return !(starts = watch_entries(pair.lobby, "start")).empty(); },
                                             180000))
            << pair.host->output() << pair.join->output();
    }
};

/// The watcher's switches: the lobby, its watch code, its hash log, and more.
std::vector<std::string> watcher_env(const room_pair& pair, const std::string& code, std::vector<std::string> more) {
    std::vector<std::string> e = qk1_process::env_with(
        {qk1_process::cpu_3d, pair.at, "QK1_TEST_HASH_LOG=1", "QK_QUIT_AFTER=20000", "QK1_WATCH_CODE=" + code});
    e.insert(e.end(), more.begin(), more.end());
    return e;
}

/// The frames held of the newest frames record the lobby took; 0 before any.
double lobby_held(const qklobby_test::LobbyServer& lobby) {
    const std::vector<qknet::json::Value> f = watch_entries(lobby, "frames");
    return f.empty() ? 0 : f.back().get("held").number;
}

/// The line of the output that begins with the text; empty when none.
std::string line_of(const std::string& output, const std::string& text) {
    const std::size_t at = output.find(text);
    return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
}

/// Copies a story shot of a program's folder among the test pictures.
void keep_shot(const fs::path& folder, const std::string& shot, const std::string& as) {
    fs::create_directories(QK_HOST_PICTURES);
    std::error_code ignored;
    fs::copy_file(folder / "build" / ("story_" + shot + ".png"), fs::path(QK_HOST_PICTURES) / (as + ".png"),
                  fs::copy_options::overwrite_existing, ignored);
}

TEST_F(Qk1Watching, AWatcherByCodePlaysTheMatchInStepWithThePlayersAndEndsWhenTheHostIsKilled) {
    ASSERT_NO_FATAL_FAILURE(start_watched_pair(51));
    qklobby_test::LobbyServer& lobby = pair.lobby;
    qk1_process::running &host = *pair.host, &join = *pair.join;
    const fs::path c = folder("watcher", 53);

    // The watcher starts by the watch code as soon as the match's start reached the
    // lobby. Shots of its VS card and, once the card is over, of the watched picture.
    const std::string wid = starts[0].get("w").string(), printed = wid.substr(0, 3) + "-" + wid.substr(3);
    const double held_at_start = lobby_held(lobby);
    // A host that sends nothing for 3 s is gone: the lobby ends its match.
    lobby.control("POST", "/test/watchers", R"({"op":"quiet","w":")" + wid + R"(","s":3})");
    qk1_process::running watcher(
        c, qk1_process::at_1x({(c / "data").string()}),
        watcher_env(pair, wid, {"QK1_TEST_WATCH_OVER_S=5", "QK1_TEST_STORY_AT=1.5:match:shot:card,5:match:shot:watching",
                                qk1_process::small_quarantine()}));
    const outputs_on_failure shown{{"host", &host}, {"joiner", &join}, {"watcher", &watcher}};
    ASSERT_TRUE(watcher.wait_for("online: watching: caught up ", event_wait_ms));
    ASSERT_TRUE(qklobby_test::eventually([&] { return fs::exists(c / "build" / "story_watching.png"); }, event_wait_ms));
    // The watcher's own hashes of the match span 600 frames and more.
    ASSERT_TRUE(qklobby_test::eventually([&] {
        const std::map<unsigned, std::string> w = hashes_of(watcher.output());
        return w.size() >= 2 && w.rbegin()->first - w.begin()->first >= 600;
    }, event_wait_ms));

    // The host is killed mid-match. The watcher plays what the lobby holds, finds the
    // match stalled, and after 5 s of that its match is over, the cause a watcher is
    // given; meanwhile its memory stays level.
    const long before = resident_kib(watcher.pid());
    ASSERT_GT(before, 0);
    host.kill();
    const auto killed = std::chrono::steady_clock::now();
    long most = before;
    ASSERT_TRUE(qklobby_test::eventually([&] {
        most = std::max(most, resident_kib(watcher.pid()));
        return watcher.output().find("online: watching " + printed + ": The match is over.\n") != std::string::npos;
    }, event_wait_ms));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    EXPECT_LT(most - before, qk1_process::level_kib) << "KiB at the kill " << before << ", at most " << most;
    const qk1_process::result h = host.finish(1000);
    join.close();
    watcher.close();
    const qk1_process::result j = join.finish(120000), w = watcher.finish(120000);
    EXPECT_EQ(j.exit_code, 0);
    EXPECT_EQ(w.exit_code, 0) << "no crash";
    const std::map<unsigned, std::string> host_hashes = hashes_of(h.output), guest_hashes = hashes_of(j.output);

    // Every frame all three hashed is the same state on all three.
    const std::map<unsigned, std::string> watcher_hashes = hashes_of(w.output);
    int all_three = 0;
    unsigned first = 0, newest = 0;
    for (const auto& [frame, hash] : watcher_hashes) {
        const auto hh = host_hashes.find(frame), gh = guest_hashes.find(frame);
        if (hh == host_hashes.end() || gh == guest_hashes.end()) continue;
        EXPECT_EQ(hash, hh->second) << "frame " << frame;
        EXPECT_EQ(hash, gh->second) << "frame " << frame;
        if (all_three++ == 0) first = frame;
        newest = frame;
    }
    EXPECT_GE(all_three, 3);
    EXPECT_GE(newest - first, 600u);
    // The players agree between themselves too, the watcher among them or not.
    EXPECT_GE(compare_hashes(h.output, j.output, 0).first, 4);
    EXPECT_TRUE(w.says("online: watching HOSTA vs GUESTB (")) << w.output;
    EXPECT_FALSE(w.says("went out of step")) << w.output;
    std::printf("the watcher: started with the lobby at frame %.0f, %zu hashes of its own, %d of frames all three "
                "hashed (%u to %u); the match over %.1f s after the host was killed; resident memory %ld KiB at the "
                "kill, at most %ld KiB after\n",
                held_at_start, watcher_hashes.size(), all_three, first, newest, seconds, before, most);
    keep_shot(c, "card", "online_watcher_card");
    keep_shot(c, "watching", "online_watcher_watching");
    std::printf("%s\n", line_of(w.output, "online: watching: caught up ").c_str());
}

TEST_F(Qk1Watching, ALateWatcherStartsFromTheHostsSnapshotAndSeesTheMatchOver) {
    ASSERT_NO_FATAL_FAILURE(start_watched_pair(41));
    qklobby_test::LobbyServer& lobby = pair.lobby;
    qk1_process::running &host = *pair.host, &join = *pair.join;
    const fs::path c = folder("watcher", 43);

    const std::string wid = starts[0].get("w").string();
    // The lobby hashes a snapshot's state the way the host does, past the same prefix.
    lobby.control("POST", "/test/watch", R"({"op":"prefix","bytes":)" + std::to_string(qk1net::hashed_from) + "}");
    // 15 s into the match the lobby asks the host for a snapshot, as it does for a
    // watcher come late; once the snapshot is on the lobby a watcher comes, more than
    // 600 frames behind it from its first look, so it downloads that snapshot. (A
    // watcher whose own question had the host take one could, on a fast machine,
    // play the match from its start to within 600 frames of it before it came.)
    // Once the players have left and the watch has been stalled for 5 s, its match is
    // over: the online page comes up with the watched match's record, read and shot.
    ASSERT_TRUE(qklobby_test::eventually([&] { return lobby_held(lobby) >= 900; }, 180000));
    lobby.control("POST", "/test/watch", R"({"op":"snap","w":")" + wid + R"("})");
    ASSERT_TRUE(qklobby_test::eventually([&] { return !watch_entries(lobby, "snapshot").empty(); }, event_wait_ms));
    const double held_at_start = lobby_held(lobby);
    qk1_process::running watcher(
        c, qk1_process::at_1x({(c / "data").string()}),
        watcher_env(pair, wid, {"QK1_TEST_WATCH_OVER_S=5", "QK1_TEST_STORY_AT=0:over:shows:MATCH OVER,0.5:over:page,1:over:shot:over"}));
    const outputs_on_failure shown{{"host", &host}, {"joiner", &join}, {"watcher", &watcher}};

    // The snapshot downloaded and loaded; the watcher catches up from there. It is
    // the newest the lobby held when the watcher asked: on a loaded machine the host
    // may have sent another since the first (a presence answer still asking for one
    // crossed the first's upload).
    const std::string from_host = "online: watching: from the host's snapshot at frame ";
    ASSERT_TRUE(watcher.wait_for(from_host, event_wait_ms));
    std::smatch frame_of;
    std::string from_line;
    ASSERT_TRUE(qklobby_test::eventually([&] {  // the line written whole
        from_line = line_of(watcher.output(), from_host);
        return std::regex_search(from_line, frame_of, std::regex(R"(at frame (\d+) \()"));
    }, 10000)) << from_line;
    const unsigned snap_frame = static_cast<unsigned>(std::stoul(frame_of[1]));
    const std::string loaded = from_host + std::to_string(snap_frame);
    const std::vector<qknet::json::Value> snapshots = watch_entries(lobby, "snapshot");
    const auto taken = std::find_if(snapshots.begin(), snapshots.end(),
                                    [&](const qknet::json::Value& e) { return e.get("frame").number == snap_frame; });
    ASSERT_NE(taken, snapshots.end()) << "the lobby never held a snapshot of frame " << snap_frame;
    ASSERT_TRUE(watcher.wait_for("online: watching: caught up ", event_wait_ms));
    // Its hashes from the snapshot on: two of them at least before the players leave.
    ASSERT_TRUE(qklobby_test::eventually([&] {
        const std::map<unsigned, std::string> w = hashes_of(watcher.output());
        return std::count_if(w.begin(), w.end(), [&](const auto& f) { return f.first > snap_frame; }) >= 2;
    }, event_wait_ms));

    host.close();
    const qk1_process::result h = host.finish(120000);
    ASSERT_TRUE(join.wait_for("HOSTA left the match.", 60000));
    join.close();
    const qk1_process::result j = join.finish(120000);
    EXPECT_EQ(h.exit_code, 0);
    EXPECT_EQ(j.exit_code, 0);
    ASSERT_TRUE(watcher.wait_for("test: page: ", event_wait_ms));
    ASSERT_TRUE(qklobby_test::eventually([&] { return fs::exists(c / "build" / "story_over.png"); }, 60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the shot written whole
    watcher.close();
    const qk1_process::result w = watcher.finish(120000);
    EXPECT_EQ(w.exit_code, 0);

    // One download, of that snapshot.
    const qknet::json::Value log = lobby.log();
    int downloads = 0;
    for (const qknet::json::Value& e : log.items)
        if (e.get("watch").string() == "watcher" && e.get("what").string() == "snapshot") {
            EXPECT_EQ(e.get("frame").number, snap_frame);
            ++downloads;
        }
    EXPECT_EQ(downloads, 1);
    EXPECT_TRUE(h.says("online: watching: a snapshot for a watcher come late, frame " + std::to_string(snap_frame) +
                       ": "))
        << h.output;
    const std::string from_snapshot = line_of(w.output, loaded);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(from_snapshot, m, std::regex(R"(\(this one was at frame (\d+)\))"))) << from_snapshot;
    EXPECT_GT(snap_frame, std::stoul(m[1]) + 600) << "only a snapshot more than 600 frames ahead is fetched";

    // It loaded the snapshot, then caught up with the match from there: the line counts
    // from the match's start (the snapshot's jump included). How fast it catches up is
    // the catch-up benchmark's (bench/watch/watch_player_bench.cpp), not this test's.
    const std::string caught = line_of(w.output, "online: watching: caught up ");
    ASSERT_TRUE(std::regex_search(caught, m, std::regex(R"(caught up (\d+) frames in ([\d.]+) s)"))) << caught;
    const double past_snapshot = std::stod(m[1]) - snap_frame;
    EXPECT_GT(past_snapshot, 0) << caught;
    EXPECT_LT(w.output.find(loaded), w.output.find("online: watching: caught up ")) << w.output;

    // The snapshot's state is the host's at its frame (the lobby inflated and hashed it),
    // and every frame the watcher hashed from there on is the players' state.
    const std::map<unsigned, std::string> host_hashes = hashes_of(h.output), guest_hashes = hashes_of(j.output),
                                          watcher_hashes = hashes_of(w.output);
    const auto snap_hash = host_hashes.find(snap_frame);
    ASSERT_NE(snap_hash, host_hashes.end()) << "no hash line of frame " << snap_frame;
    EXPECT_EQ(taken->get("python_hash").string(), snap_hash->second);
    EXPECT_EQ(taken->get("hash").string(), snap_hash->second);
    EXPECT_GT(taken->get("state").number, 1000000);
    int compared = 0, after = 0;
    for (const auto& [frame, hash] : watcher_hashes)
        if (const auto g = guest_hashes.find(frame); g != guest_hashes.end()) {
            EXPECT_EQ(hash, g->second) << "frame " << frame;
            ++compared;
            after += frame > snap_frame ? 1 : 0;
        }
    EXPECT_GE(after, 2);
    EXPECT_FALSE(w.says("went out of step")) << w.output;

    // Every hash the lobby took is the host's; the match's end came with the last record.
    const std::vector<qknet::json::Value> frames = watch_entries(lobby, "frames");
    ASSERT_FALSE(frames.empty());
    for (const qknet::json::Value& f : frames)
        for (const qknet::json::Value& p : f.get("hashes").items) {
            const auto host_hash = host_hashes.find(static_cast<unsigned>(p.items[0].number));
            ASSERT_NE(host_hash, host_hashes.end()) << "frame " << p.items[0].number;
            EXPECT_EQ(p.items[1].string(), host_hash->second) << "frame " << p.items[0].number;
        }
    EXPECT_EQ(frames.back().get("flags").number, 1);
    const qknet::json::Value& header = starts.back().get("header");
    EXPECT_EQ(header.get("p1").string(), "HOSTA");
    EXPECT_EQ(header.get("p2").string(), "GUESTB");
    EXPECT_EQ(header.get("snap").number, 1);

    // The match is over for the watcher, and its record holds the watched match: the names
    // and the matches won that the last record carried.
    EXPECT_TRUE(w.says("online: watching " + wid.substr(0, 3) + "-" + wid.substr(3) + ": The match is over.\n"))
        << w.output;
    const qknet::json::Value& tally = frames.back().get("tally");
    const int won0 = static_cast<int>(tally.items[0].number), won1 = static_cast<int>(tally.items[1].number);
    const std::string score = won0 + won1 == 0 ? "VS" : std::to_string(won0) + " \xE2\x80\x93 " + std::to_string(won1);
    const std::string page = line_of(w.output, "test: page: ");
    EXPECT_NE(page.find("MATCH OVER HOSTA " + score + " GUESTB The match is over."), std::string::npos) << page;
    keep_shot(c, "over", "online_watcher_over");
    std::printf("the late watcher: came at the lobby's frame %.0f; %s; %s: %.0f frames past the snapshot; %d hashes "
                "compared, %d after the snapshot\n",
                held_at_start, from_snapshot.c_str(), caught.c_str(), past_snapshot, compared, after);
}

TEST_F(Qk1Watching, AWatcherFollowsTheRoomsPlayersToTheirNextMatch) {
    ASSERT_NO_FATAL_FAILURE(start_watched_pair(61));
    qklobby_test::LobbyServer& lobby = pair.lobby;
    qk1_process::running& host = *pair.host;
    const fs::path c = folder("watcher", 65);
    const std::string wid = starts[0].get("w").string(), printed = wid.substr(0, 3) + "-" + wid.substr(3);
    // The players' next match may begin minutes later on a loaded machine (a new program joins): the
    // watcher waits for it as long as the test does, where a player's would call the match over in 45 s.
    qk1_process::running watcher(c, qk1_process::at_1x({(c / "data").string()}),
                                 watcher_env(pair, wid, {"QK1_TEST_WATCH_OVER_S=600"}));
    const outputs_on_failure shown{{"host", &host}, {"watcher", &watcher}};
    ASSERT_TRUE(watcher.wait_for("online: watching: caught up ", event_wait_ms));

    // GUESTB leaves, and comes back to the same room: the same two players' next match.
    pair.join->close();
    const qk1_process::result first_join = pair.join->finish(120000);
    EXPECT_EQ(first_join.exit_code, 0);
    ASSERT_TRUE(host.wait_for("GUESTB left the match.", 60000));
    const auto left = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(join_room(pair, 63));
    qk1_process::running& join = *pair.join;
    const outputs_on_failure shown_join{{"second joiner", &join}};
    ASSERT_TRUE(qklobby_test::eventually([&] { return watch_entries(lobby, "start").size() >= 2; }, event_wait_ms));
    const std::string second = watch_entries(lobby, "start").back().get("match").string();
    EXPECT_NE(second, starts[0].get("match").string());

    // The watcher, following the code, moves on to it and plays it in step with the players.
    ASSERT_TRUE(watcher.wait_for("online: watching " + printed + ": their next match", event_wait_ms));
    const std::size_t moved = watcher.output().find(": their next match");
    const double gap = std::chrono::duration<double>(std::chrono::steady_clock::now() - left).count();
    ASSERT_TRUE(qklobby_test::eventually([&] {
        return watcher.output().find("online: watching: caught up ", moved) != std::string::npos;
    }, event_wait_ms));
    ASSERT_TRUE(qklobby_test::eventually([&] {
        const std::map<unsigned, std::string> w = hashes_of(watcher.output().substr(moved)),
                                              p = hashes_of(join.output());
        return std::count_if(w.begin(), w.end(), [&](const auto& f) { return p.count(f.first) > 0; }) >= 2;
    }, event_wait_ms));

    host.close();
    join.close();
    watcher.close();
    const qk1_process::result h = host.finish(120000), j = join.finish(120000), w = watcher.finish(120000);
    EXPECT_EQ(h.exit_code, 0);
    EXPECT_EQ(j.exit_code, 0);
    EXPECT_EQ(w.exit_code, 0);

    // Two matches watched, both of HOSTA and GUESTB; the second's hashes are the players'.
    int titles = 0;
    for (std::size_t at = 0; (at = w.output.find("online: watching HOSTA vs GUESTB (", at)) != std::string::npos; ++at)
        ++titles;
    EXPECT_EQ(titles, 2) << w.output;
    const std::map<unsigned, std::string> watched = hashes_of(w.output.substr(moved)), played = hashes_of(j.output);
    int compared = 0;
    for (const auto& [frame, hash] : watched)
        if (const auto p = played.find(frame); p != played.end()) {
            EXPECT_EQ(hash, p->second) << "frame " << frame;
            ++compared;
        }
    EXPECT_GE(compared, 2);
    EXPECT_FALSE(w.says("went out of step")) << w.output;
    std::printf("the watcher: %s, %.1f s after GUESTB left; %d hashes of the second match compared\n",
                line_of(w.output, "online: watching " + printed + ": their next match").c_str(), gap, compared);
}

}  // namespace
