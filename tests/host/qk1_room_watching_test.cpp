// Watching a room's matches through the test lobby, with running programs on
// 127.0.0.1 (hidden windows, SDL's software renderer, the dummy sound driver):
// ANN creates a room, BOB enters it and the two sit at its table. A stranger
// watches by the room's watch code, from the match's start or, come late, from
// the host's snapshot; a member waiting in the line watches the table's match
// through the room page's WATCH row, sits down when the table calls it, and a
// stranger follows the room on to that next match. Every watcher's state hashes
// are the players'. What a watcher is told when the host is killed, when a
// member leaves the line while watching and when the room is closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/media/png_check.h"
#include "lobby_pair.h"
#include "lobby_server.h"
#include "netgame/blobs.h"
#include "qk1_process.h"
#include "room_players.h"

namespace {

using qk1_process::event_wait_ms;

namespace fs = std::filesystem;
using lobby_pair::hashes_of;
using lobby_pair::outputs_on_failure;
using lobby_pair::watch_entries;
using qk1_process::running;
using qklobby_test::eventually;
using hash_map = std::map<unsigned, std::string>;

/// Frames all the runs hashed, checked to be one state on all; how many, the first and the last.
struct in_step {
    int frames = 0;
    unsigned first = 0, last = 0;
};
in_step agree_on_frames(const hash_map& watcher, const std::vector<const hash_map*>& players) {
    in_step s;
    for (const auto& [frame, hash] : watcher) {
        bool everywhere = true;
        for (const hash_map* p : players) {
            const auto there = p->find(frame);
            if (there == p->end()) {
                everywhere = false;
                break;
            }
            EXPECT_EQ(hash, there->second) << "frame " << frame;
        }
        if (!everywhere) continue;
        if (s.frames++ == 0) s.first = frame;
        s.last = frame;
    }
    return s;
}

/// The part of an output from the first line holding the marker on (empty without one).
std::string from_marker(const std::string& output, const std::string& marker) {
    const std::vector<std::string> parts = room_players::parts_from(output, marker);
    std::string out;
    for (const std::string& p : parts) out += p;
    return out;
}

/// A player's matches at the table, each from its seating on, up to the next seat or to a watch
/// of the table's next match (the loser back in line watches on).
std::vector<std::string> seats_of(const std::string& output) {
    std::vector<std::string> seats = room_players::parts_from(output, "online: Rooms 2: at the table with ");
    for (std::string& seat : seats) seat = seat.substr(0, seat.find("\nonline: watching "));
    return seats;
}

/// The printed form of a code: two groups of three joined by a dash.
std::string printed(const std::string& code) { return code.substr(0, 3) + "-" + code.substr(3); }

struct Qk1RoomWatching : lobby_pair::fixture {
    qklobby_test::LobbyServer lobby;
    fs::path a, b;
    std::unique_ptr<running> ann, bob;
    std::string code, wid;  ///< the room's code and its watch code
    bool fights = true;     ///< the players' input-sum program with fights of their own (a match that goes on until
                            ///< a player leaves); else the program whose every match ends in player 1's win
    int hold_table = 0;     ///< nobody sits at the room's table before it has so many members

    /// A player's or a watcher's folder, of the program the players run.
    fs::path player_folder(const std::string& name, unsigned seed) {
        const fs::path f = fights ? folder(name, seed) : room_players::folder(work.path(), name, true);
        std::ofstream(f / "data" / "settings.ini") << "online_name = " << name << "\n";
        return f;
    }
    /// The switches of a program on the test lobby: a player with its fight (when the players fight), or a watcher.
    std::vector<std::string> switches(const fs::path& f, bool player, std::vector<std::string> more) {
        more.insert(more.begin(), {"QK_LOBBY=" + lobby.url(), "QK1_TEST_STUN=stun.invalid:3478"});
        if (fights && player) return env(f, 20000, more);
        std::vector<std::string> e = qk1_process::env_with({qk1_process::cpu_3d, "QK1_TEST_HASH_LOG=1", "QK_QUIT_AFTER=20000"});
        e.insert(e.end(), more.begin(), more.end());
        return e;
    }
    std::unique_ptr<running> start(const fs::path& f, bool player, std::vector<std::string> more) {
        return std::make_unique<running>(f, qk1_process::at_1x({(f / "data").string()}),
                                         switches(f, player, std::move(more)));
    }
    /// ANN creates the room, BOB enters it; the room's code and watch code. Once the watch code is
    /// known (before BOB enters), then given it.
    void open_room(unsigned seed, const std::function<void()>& then = {}) {
        ASSERT_TRUE(lobby.running()) << lobby.error();
        a = player_folder("ANN", seed);
        b = player_folder("BOB", seed + 1);
        ann = start(a, true, {"QK1_ROOM2_CREATE=1"});
        ASSERT_TRUE(eventually([&] { return !(code = room_players::created_code(ann->output())).empty(); }, event_wait_ms))
            << ann->output();
        if (hold_table > 0)
            lobby.control("POST", "/test/room2/hold_table",
                          R"({"code":")" + code + R"(","members":)" + std::to_string(hold_table) + "}");
        ASSERT_TRUE(eventually([&] { return !(wid = room_players::watch_code_in(lobby)).empty(); }, 60000))
            << ann->output();
        if (then) then();
        bob = start(b, true, {"QK1_ROOM2_ENTER=" + code});
        ASSERT_TRUE(bob->wait_for("online: Rooms 2: in room ", event_wait_ms)) << bob->output();
    }
    /// A stranger watching by the room's watch code.
    std::unique_ptr<running> stranger(const std::string& name, unsigned seed, std::vector<std::string> more) {
        const fs::path f = player_folder(name, seed);
        more.push_back("QK1_WATCH_CODE=" + wid);
        return start(f, false, std::move(more));
    }
    /// The frames the lobby holds of the room's newest match; 0 before any.
    double lobby_held() const {
        const std::vector<qknet::json::Value> f = watch_entries(lobby, "frames");
        return f.empty() ? 0 : f.back().get("held").number;
    }
    /// The owner closes the room, as its settings page's row does (the test holds the key ANN keeps).
    void close_room() {
        const std::string key = room_players::owner_key(a / "data");
        ASSERT_FALSE(key.empty()) << "ANN's room2.txt keeps no owner key";
        int status = 0;
        lobby.control("POST", "/v2/room/close", R"({"code":")" + code + R"(","owner_key":")" + key + "\"}", &status);
        ASSERT_EQ(status, 200);
    }
};

/// A story shot of a program's folder read and kept among the test pictures.
void keep_picture(const fs::path& folder, const std::string& shot, const std::string& as) {
    const fs::path file = folder / "build" / ("story_" + shot + ".png");
    const png_check::picture p = png_check::read(file.string());
    ASSERT_TRUE(p.ok) << shot << ": " << p.error;
    fs::create_directories(QK_HOST_PICTURES);
    fs::copy_file(file, fs::path(QK_HOST_PICTURES) / (as + ".png"), fs::copy_options::overwrite_existing);
}

// A stranger given the room's watch code as the table's first match begins
// plays it from its start in step with both players; the host killed mid-match,
// the stranger finds the match over, its memory level, and quits when asked.
TEST_F(Qk1RoomWatching, AStrangerWatchesTheTablesMatchByTheRoomsCodeFromItsStartUntilTheHostIsKilled) {
    ASSERT_NO_FATAL_FAILURE(open_room(71));
    // A host that sends nothing for 3 s is gone: the lobby ends its match.
    lobby.control("POST", "/test/watchers", R"({"op":"quiet","w":")" + wid + R"(","s":3})");
    auto dan = stranger("DAN", 73, {"QK1_TEST_WATCH_OVER_S=5", "QK1_TEST_STORY_AT=1.5:match:shot:card,5:match:shot:watching",
                                    qk1_process::small_quarantine()});
    const outputs_on_failure shown{{"ANN", ann.get()}, {"BOB", bob.get()}, {"DAN", dan.get()}};
    ASSERT_TRUE(dan->wait_for("online: watching: caught up ", event_wait_ms));
    ASSERT_TRUE(eventually([&] { return fs::exists(work.path() / "DAN" / "build" / "story_watching.png"); }, event_wait_ms));
    ASSERT_TRUE(eventually([&] {
        const hash_map w = hashes_of(dan->output());
        return w.size() >= 2 && w.rbegin()->first - w.begin()->first >= 600;
    }, event_wait_ms));

    const long before = qk1_process::resident_kib(dan->pid());
    ASSERT_GT(before, 0);
    ann->kill();
    long most = before;
    ASSERT_TRUE(eventually([&] {
        most = std::max(most, qk1_process::resident_kib(dan->pid()));
        return dan->output().find("online: watching " + printed(wid) + ": The match is over.\n") != std::string::npos;
    }, event_wait_ms));
    EXPECT_LT(most - before, qk1_process::level_kib) << "KiB at the kill " << before << ", at most " << most;
    const qk1_process::result h = ann->finish(1000);
    bob->close();
    dan->close();
    const qk1_process::result g = bob->finish(120000), w = dan->finish(120000);
    EXPECT_EQ(g.exit_code, 0);
    EXPECT_EQ(w.exit_code, 0) << "no crash, and the window's close obeyed";

    const hash_map host = hashes_of(h.output), guest = hashes_of(g.output);
    const in_step all = agree_on_frames(hashes_of(w.output), {&host, &guest});
    EXPECT_GE(all.frames, 3);
    EXPECT_GE(all.last - all.first, 600u);
    EXPECT_TRUE(w.says("online: watching ANN vs BOB (")) << w.output;
    EXPECT_FALSE(w.says("from the host's snapshot")) << "from the match's start: " << w.output;
    EXPECT_FALSE(w.says("went out of step")) << w.output;
    EXPECT_TRUE(h.says("online: this match may be watched: watch code " + printed(wid))) << h.output;
    EXPECT_FALSE(h.says("online: watching: the host's WebSocket closed")) << h.output;
    keep_picture(work.path() / "DAN", "card", "online_room_stranger_card");
    keep_picture(work.path() / "DAN", "watching", "online_room_stranger_watching");
    std::printf("the stranger: %d frames all three hashed alike (%u to %u); the match over after the kill; resident "
                "memory %ld KiB at the kill, at most %ld KiB after\n",
                all.frames, all.first, all.last, before, most);
}

// A stranger who comes to the table's match late starts from the host's
// snapshot and plays on in step with the players; their match over, so is its.
TEST_F(Qk1RoomWatching, ALateStrangerStartsFromTheHostsSnapshotOfTheTablesMatch) {
    ASSERT_NO_FATAL_FAILURE(open_room(81));
    // The lobby hashes a snapshot's state as the host does; it asks the host for one once the
    // match is 700 frames in, and the stranger comes when it holds it: more than 600 frames ahead.
    lobby.control("POST", "/test/watch", R"({"op":"prefix","bytes":)" + std::to_string(qk1net::hashed_from) + "}");
    ASSERT_TRUE(eventually([&] { return lobby_held() >= 700; }, 180000)) << ann->output() << bob->output();
    lobby.control("POST", "/test/watch", R"({"op":"snap","w":")" + wid + R"("})");
    ASSERT_TRUE(eventually([&] { return !watch_entries(lobby, "snapshot").empty(); }, event_wait_ms)) << ann->output();
    auto dan = stranger("DAN", 83, {"QK1_TEST_WATCH_OVER_S=5"});
    const outputs_on_failure shown{{"ANN", ann.get()}, {"BOB", bob.get()}, {"DAN", dan.get()}};

    // The snapshot the stranger loaded is one the lobby held, and the host's state at its frame.
    const std::string from_host = "online: watching: from the host's snapshot at frame ";
    ASSERT_TRUE(dan->wait_for(from_host, event_wait_ms));
    std::smatch m;
    std::string out;
    ASSERT_TRUE(eventually([&] {
        out = dan->output();
        return std::regex_search(out, m, std::regex(R"(from the host's snapshot at frame (\d+) \([^\n]*\(this one was at frame (\d+)\)\n)"));
    }, 10000));
    const unsigned snap_frame = static_cast<unsigned>(std::stoul(m[1]));
    EXPECT_GT(snap_frame, std::stoul(m[2]) + 600);
    const std::vector<qknet::json::Value> snapshots = watch_entries(lobby, "snapshot");
    const auto taken = std::find_if(snapshots.begin(), snapshots.end(),
                                    [&](const qknet::json::Value& e) { return e.get("frame").number == snap_frame; });
    ASSERT_NE(taken, snapshots.end()) << "the lobby never held a snapshot of frame " << snap_frame;
    ASSERT_TRUE(dan->wait_for("online: watching: caught up ", event_wait_ms));
    ASSERT_TRUE(eventually([&] {
        const hash_map w = hashes_of(dan->output());
        return std::count_if(w.begin(), w.end(), [&](const auto& f) { return f.first > snap_frame; }) >= 2;
    }, event_wait_ms));

    // The players leave: ANN's program closed leaves the room, its match ended.
    ann->close();
    const qk1_process::result h = ann->finish(120000);
    ASSERT_TRUE(dan->wait_for("online: watching " + printed(wid) + ": The match is over.\n", event_wait_ms));
    bob->close();
    dan->close();
    const qk1_process::result g = bob->finish(120000), w = dan->finish(120000);
    EXPECT_EQ(h.exit_code, 0);
    EXPECT_EQ(g.exit_code, 0);
    EXPECT_EQ(w.exit_code, 0);

    const hash_map host = hashes_of(h.output), guest = hashes_of(g.output);
    const auto snap_hash = host.find(snap_frame);
    ASSERT_NE(snap_hash, host.end()) << "no hash line of frame " << snap_frame;
    EXPECT_EQ(taken->get("python_hash").string(), snap_hash->second);
    EXPECT_EQ(taken->get("hash").string(), snap_hash->second);
    const hash_map watched = hashes_of(w.output);
    const in_step all = agree_on_frames(watched, {&host, &guest});
    EXPECT_GE(all.frames, 2);
    // The snapshot's own frame is its state, not a frame played: the stranger hashes it when it falls
    // on a frame the check hashes. Nothing it hashed may come before it.
    ASSERT_FALSE(watched.empty());
    EXPECT_GE(watched.begin()->first, snap_frame) << "nothing before the snapshot was played";
    EXPECT_GE(all.first, snap_frame);
    int downloads = 0;
    for (const qknet::json::Value& e : lobby.log().items)
        downloads += e.get("watch").string() == "watcher" && e.get("what").string() == "snapshot";
    EXPECT_EQ(downloads, 1);
    EXPECT_FALSE(w.says("went out of step")) << w.output;
    std::printf("the late stranger: from the host's snapshot at frame %u; %d frames all three hashed alike (%u to %u)\n",
                snap_frame, all.frames, all.first, all.last);
}

// CID waits in the line and watches the table's match through the room page's
// WATCH row (the seat check's table watch) while DAN, a stranger, watches by
// the room's code. ANN wins; the table calls CID, which stops watching and sits
// down against ANN, its own match in step; DAN follows the room on to it.
TEST_F(Qk1RoomWatching, AMemberInLineWatchesTheTableThenPlaysAndAStrangerFollowsTheRoomsNextMatch) {
    fights = false;
    hold_table = 3;
    // DAN, a stranger given the room's watch code as soon as there is one, waits for the table's first match.
    std::unique_ptr<running> dan;
    ASSERT_NO_FATAL_FAILURE(open_room(91, [&] { dan = stranger("DAN", 95, {}); }));
    // CID: once in, the room page (READY, WATCH, LEAVE THE LINE, LEAVE ROOM) once it has its WATCH row (the
    // table's seats taken), and that row.
    const fs::path c = player_folder("CID", 93);
    auto cid = start(c, true,
                     {"QK1_ROOM2_ENTER=" + code, "QK1_ROOM2_READY=now",
                      "QK1_TEST_STORY_AT=2:room:open,2:room:shows: WATCH ,0.6:room:page,1:room:key:right,1.4:room:key:enter"});
    const outputs_on_failure shown{{"ANN", ann.get()}, {"BOB", bob.get()}, {"CID", cid.get()}, {"DAN", dan.get()}};

    // CID watches the first match from its line, is called, stops watching and sits down.
    ASSERT_TRUE(cid->wait_for("online: watching ANN vs BOB (", event_wait_ms));
    ASSERT_TRUE(cid->wait_for("online: Rooms 2: at the table with ANN (match 2", event_wait_ms));
    // Two hashes at least of the second match, in CID's log and in DAN's.
    ASSERT_TRUE(eventually([&] {
        return hashes_of(from_marker(cid->output(), "online: Rooms 2: at the table with ANN (match 2")).size() >= 2 &&
               hashes_of(from_marker(dan->output(), "online: watching ANN vs CID (")).size() >= 2;
    }, event_wait_ms));
    for (running* who : {ann.get(), bob.get(), cid.get(), dan.get()}) who->close();
    std::vector<qk1_process::result> r;
    for (running* who : {ann.get(), bob.get(), cid.get(), dan.get()}) r.push_back(who->finish(120000));
    const qk1_process::result &h = r[0], &g = r[1], &member = r[2], &w = r[3];
    for (const qk1_process::result& each : r) EXPECT_EQ(each.exit_code, 0);

    // CID: the WATCH row on its page, the watch, the call, the end of the watch, its seat, in that order.
    const std::string& out = member.output;
    const std::size_t page = out.find("test: page: "), watching = out.find("online: watching ANN vs BOB ("),
                      caught = out.find("online: watching: caught up "), called = out.find("online: Rooms 2: getting ready"),
                      stopped = out.find("online: stopped watching " + printed(wid)),
                      seated = out.find("online: Rooms 2: at the table with ANN (match 2");
    ASSERT_NE(page, std::string::npos) << out;
    EXPECT_NE(out.find(" WATCH ", page), std::string::npos) << out.substr(page, out.find('\n', page) - page);
    EXPECT_LT(page, watching);
    EXPECT_LT(watching, caught);
    EXPECT_LT(caught, called);
    EXPECT_LT(called, stopped);
    EXPECT_LT(stopped, seated);
    ASSERT_NE(seated, std::string::npos);

    // The seats in the players' logs: ANN's first with BOB, its second with CID.
    const std::vector<std::string> ann_seats = seats_of(h.output), bob_seats = seats_of(g.output);
    ASSERT_GE(ann_seats.size(), 2u);
    ASSERT_GE(bob_seats.size(), 1u);
    const hash_map first_ann = hashes_of(ann_seats[0]), first_bob = hashes_of(bob_seats[0]),
                   second_ann = hashes_of(ann_seats[1]), second_cid = hashes_of(seats_of(out.substr(seated))[0]);
    // What CID watched is the first match; what it played, the second, in step with ANN.
    const in_step watched = agree_on_frames(hashes_of(out.substr(watching, stopped - watching)), {&first_ann, &first_bob});
    EXPECT_GE(watched.frames, 2) << "CID's watch of match 1";
    const in_step played = agree_on_frames(second_cid, {&second_ann});
    EXPECT_GE(played.frames, 2) << "CID's match 2";
    // DAN: the first match, then the room's next one by the same code, each the players'.
    const std::vector<std::string> dan_matches = room_players::parts_from(w.output, "online: watching ANN vs ");
    ASSERT_EQ(dan_matches.size(), 2u) << w.output;
    EXPECT_NE(dan_matches[1].find("online: watching ANN vs CID ("), std::string::npos);
    const in_step first = agree_on_frames(hashes_of(dan_matches[0]), {&first_ann, &first_bob});
    const in_step second = agree_on_frames(hashes_of(dan_matches[1]), {&second_ann, &second_cid});
    EXPECT_GE(first.frames, 1) << "DAN's match 1";
    EXPECT_GE(second.frames, 2) << "DAN's match 2";
    EXPECT_NE(w.output.find("online: watching " + printed(wid) + ": their next match"), std::string::npos) << w.output;
    for (const qk1_process::result* each : {&member, &w}) EXPECT_FALSE(each->says("went out of step")) << each->output;
    std::printf("CID: watched match 1 (%d frames hashed alike), played match 2 (%d); DAN: match 1 (%d), match 2 (%d)\n",
                watched.frames, played.frames, first.frames, second.frames);
}

// CID watches the table from the line and leaves the line while watching: it
// watches on, a watcher of the room with no place in its line. The owner then
// closes the room: every membership ends, and a stranger given the closed
// room's watch code is told there is nothing to watch.
TEST_F(Qk1RoomWatching, AMemberLeavingTheLineWatchesOnAndAClosedRoomsCodeShowsNothing) {
    hold_table = 3;
    ASSERT_NO_FATAL_FAILURE(open_room(101));
    const fs::path c = player_folder("CID", 103);
    // The WATCH row once in and shown (the table's seats taken); the room's table card while the match is
    // had, the watch's card and the watched picture; the line left 6 s into the watch.
    auto cid = start(c, false,
                     {"QK1_ROOM2_ENTER=" + code,
                      "QK1_TEST_STORY_AT=2:room:open,2:room:shows: WATCH ,0.6:room:key:right,1:room:key:enter,1.6:room:shot:table,"
                      "1.5:match:shot:card,4:match:shot:watching,6:match:leaveline",
                      qk1_process::small_quarantine()});
    const outputs_on_failure shown{{"ANN", ann.get()}, {"BOB", bob.get()}, {"CID", cid.get()}};
    ASSERT_TRUE(cid->wait_for("online: watching: caught up ", event_wait_ms));
    const long before = qk1_process::resident_kib(cid->pid());
    ASSERT_TRUE(cid->wait_for("this player watching, not in line", event_wait_ms));
    const std::size_t left = cid->output().find("this player watching, not in line");
    // Watching on: two hashes more after leaving the line.
    ASSERT_TRUE(eventually([&] { return hashes_of(cid->output().substr(left)).size() >= 2; }, event_wait_ms));
    const long after = qk1_process::resident_kib(cid->pid());

    // EVE, a stranger, is given the room's watch code as the room closes (its program asks the lobby
    // only once it is up, long after the close's answer).
    auto eve = stranger("EVE", 105, {});
    const outputs_on_failure shown_eve{{"EVE", eve.get()}};
    ASSERT_NO_FATAL_FAILURE(close_room());
    for (running* who : {ann.get(), bob.get(), cid.get()})
        ASSERT_TRUE(who->wait_for("online: Rooms 2: out of room " + printed(code) + ": closed (The room was closed.)",
                                  60000));
    const std::string nothing = "online: watching " + printed(wid) + ": Nothing to watch with the code " + printed(wid) +
                                ": the match may be over, or the code isn't right.";
    ASSERT_TRUE(eve->wait_for(nothing, event_wait_ms));
    for (running* who : {ann.get(), bob.get(), cid.get(), eve.get()}) who->close();
    std::vector<qk1_process::result> r;
    for (running* who : {ann.get(), bob.get(), cid.get(), eve.get()}) r.push_back(who->finish(120000));
    for (const qk1_process::result& each : r) EXPECT_EQ(each.exit_code, 0) << "no crash, the close obeyed";
    const qk1_process::result &h = r[0], &g = r[1], &member = r[2];

    const std::string& out = member.output;
    const std::size_t caught = out.find("online: watching: caught up "),
                      leave = out.find("online: Rooms 2: Leave line: watching the room, no place in its line");
    ASSERT_NE(leave, std::string::npos) << out;
    EXPECT_LT(caught, leave);
    EXPECT_EQ(out.find("online: stopped watching", caught), out.find("online: stopped watching", leave))
        << "the watch goes on through the leave";
    const hash_map host = hashes_of(h.output), guest = hashes_of(g.output);
    const in_step before_leave = agree_on_frames(hashes_of(out.substr(0, leave)), {&host, &guest});
    const in_step after_leave = agree_on_frames(hashes_of(out.substr(leave)), {&host, &guest});
    EXPECT_GE(before_leave.frames, 1);
    EXPECT_GE(after_leave.frames, 2);
    EXPECT_EQ(out.find("went out of step"), std::string::npos) << out;
    EXPECT_LT(after - before, qk1_process::level_kib) << "KiB when caught up " << before << ", after the leave " << after;
    keep_picture(c, "table", "online_room_member_table");
    keep_picture(c, "card", "online_room_member_card");
    keep_picture(c, "watching", "online_room_member_watching");
    std::printf("CID: %d frames hashed alike before leaving the line, %d after; resident memory %ld KiB, then %ld KiB\n",
                before_leave.frames, after_leave.frames, before, after);
}

}  // namespace
