// A room's stories as its players meet them, each with three running programs
// on the test lobby: an opponent whose program dies in the middle of a match,
// a READY member first in line when the seat frees, leaving a room's match,
// the idle card's Esc, and a room found in the room list. Each program has a
// display of its own, so that the test can keep the picture of each at the
// moment its log says the story got there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/media/png_check.h"
#include "core/media/png_writer.h"
#include "core/romset/temp_folder.h"
#include "lobby_server.h"
#include "private_display.h"
#include "qk1_process.h"
#include "room_players.h"

namespace {

using qk1_process::event_wait_ms;

namespace fs = std::filesystem;
using qklobby_test::eventually;

using room_players::last_room_seen;

/// One player: its folder, its display, its running program.
struct player {
    explicit player(std::string n) : name(std::move(n)) {}
    std::string name;
    fs::path folder;
    std::unique_ptr<private_display> screen;
    std::unique_ptr<qk1_process::running> run;
    const qk1_process::running& operator*() const { return *run; }
    const qk1_process::running* operator->() const { return run.get(); }
};

struct Qk1RoomStories : testing::Test {
    romset_test::temp_folder work{"qk_room_stories"};
    qklobby_test::LobbyServer lobby;
    player ann{"ANN"}, bob{"BOB"}, cid{"CID"};
    std::string code;  ///< the room ANN made, without its dash

    /// The player's program, in its language, with more switches (a story, a room to enter).
    void start(player& p, const std::string& lang, std::vector<std::string> more) {
        if (p.folder.empty()) p.folder = room_players::folder(work.path(), p.name);
        if (!p.screen) p.screen = std::make_unique<private_display>("1280x720x24");
        std::vector<std::string> env = qk1_process::env_with(
            {qk1_process::cpu_3d, p.screen->env(), "QK_HIDDEN", "QK_WINDOW=1280x720", "QK_LANG=" + lang,
             "QK_LOBBY=" + lobby.url(), "QK1_TEST_STUN=stun.invalid:3478", "QK_QUIT_AFTER=120000"});
        env.insert(env.end(), more.begin(), more.end());
        p.run = std::make_unique<qk1_process::running>(p.folder, qk1_process::at_1x({(p.folder / "data").string()}),
                                                       env);
    }
    /// ANN creates a room (listed when asked); the table waits for members members.
    void create_room(const std::string& lang, int members, bool listed = false) {
        ASSERT_TRUE(lobby.running()) << lobby.error();
        std::vector<std::string> more{"QK1_ROOM2_CREATE=1"};
        if (listed) more.push_back("QK1_HOST_PUBLIC=1");
        start(ann, lang, more);
        ASSERT_TRUE(eventually([&] { return !(code = room_players::created_code(ann->output())).empty(); }, event_wait_ms))
            << ann->output();
        if (members > 0)
            lobby.control("POST", "/test/room2/hold_table",
                          R"({"code":")" + code + R"(","members":)" + std::to_string(members) + "}");
    }
    /// The player's program started to enter ANN's room at its pass 60.
    void enter_room(player& p, const std::string& lang, std::vector<std::string> more = {}) {
        more.push_back("QK1_ROOM2_ENTER=" + code);
        start(p, lang, more);
    }
    /// Waits until the player is in the room: its start and the lobby's answers, minutes for a sanitizer build on a
    /// loaded machine.
    void in_room(const player& p) const {
        ASSERT_TRUE(p->wait_for("online: Rooms 2: in room ", event_wait_ms)) << outputs();
    }
    std::string printed() const { return code.substr(0, 3) + "-" + code.substr(3); }
    /// Every running player's output, for a failure.
    std::string outputs() const {
        std::string out;
        for (const player* p : {&ann, &bob, &cid})
            if (p->run) out += "----- " + p->name + " -----\n" + p->run->output();
        return out;
    }
    /// Waits until the player's last room summary contains the text.
    bool sees(const player& p, const std::string& text, int ms = 120000) const {
        return eventually([&] { return last_room_seen(p->output()).find(text) != std::string::npos; }, ms);
    }
    /// The player's screen as it is now, kept as the menu shots' program_<name>.png and read back.
    png_check::picture shot(const player& p, const std::string& name) const {
        const fs::path grabbed = work.path() / (name + ".ppm");
        const std::string command = std::string(QK_IMPORT) + " -display " + p.screen->env().substr(8) +
                                    " -window root -depth 8 ppm:" + grabbed.string();
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        // P6, the width and height, 255, then the RGB bytes.
        std::ifstream in(grabbed, std::ios::binary);
        std::string magic;
        int width = 0, height = 0, top = 0;
        in >> magic >> width >> height >> top;
        in.get();
        std::vector<u32> pixels(static_cast<std::size_t>(std::max(width, 0) * std::max(height, 0)));
        for (u32& px : pixels) {
            unsigned char rgb[3] = {};
            in.read(reinterpret_cast<char*>(rgb), 3);
            px = static_cast<u32>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
        }
        EXPECT_TRUE(in && magic == "P6" && top == 255 && width > 0) << name;
        fs::create_directories(QK_MENU_SHOTS);
        const fs::path file = fs::path(QK_MENU_SHOTS) / ("program_" + name + ".png");
        write_png(file.string(), pixels.data(), width, height);
        png_check::picture picture = png_check::read(file.string());
        EXPECT_TRUE(picture.ok) << name << ": " << picture.error;
        return picture;
    }
};

/// Where text stands in the output; npos when it isn't there.
std::size_t output_at(const player& p, const std::string& text) { return p->output().find(text); }

/// A story from the moment given ("match:" on screen, "room:" in it, "" the start): a key each 0.4 s; a page line
/// or a shot a second after the step before it (the keys pushed before it are handled by then, even in a slow
/// pass) and a second before the next; "wait:s" waits s more; "shows:words" waits until the open page shows the
/// words, and the steps after it count from there.
std::string story_from(const std::string& from, double t, const std::vector<std::string>& steps) {
    std::string out = "QK1_TEST_STORY_AT=";
    for (const std::string& step : steps) {
        if (step.starts_with("wait:")) {
            t += std::stod(step.substr(5));
            continue;
        }
        if (step.starts_with("shows:")) {
            out += "0:" + from + step + ",";
            t = 0;
            continue;
        }
        const bool look = step.starts_with("shot:") || step == "page";
        if (look) t += 0.6;
        out += std::to_string(t) + ":" + from + step + ",";
        t += look ? 1.0 : 0.4;
    }
    out.pop_back();
    return out;
}

/// A test picture the program wrote in its build folder (file.png), kept with the menu shots as program_<name>.png.
png_check::picture kept_file(const player& p, const std::string& file_name, const std::string& name) {
    const fs::path file = p.folder / "build" / (file_name + ".png");
    // The program writes it a pass or two after the story's line.
    png_check::picture picture;
    eventually([&] { return (picture = png_check::read(file.string())).ok; }, 30000);
    EXPECT_TRUE(picture.ok) << name << ": " << picture.error;
    fs::create_directories(QK_MENU_SHOTS);
    if (picture.ok)
        fs::copy_file(file, fs::path(QK_MENU_SHOTS) / ("program_" + name + ".png"), fs::copy_options::overwrite_existing);
    return picture;
}

/// A story shot (shot:name) the program wrote, kept as program_<name>.png.
png_check::picture kept_shot(const player& p, const std::string& name) { return kept_file(p, "story_" + name, name); }

/// The pages a player's story read ("page"), in order: the title and the words, or "none".
std::vector<std::string> pages_of(const player& p) {
    static const std::regex page(R"(test: page: ([^\n]*)\n)");
    std::vector<std::string> out;
    const std::string text = p->output();
    for (std::sregex_iterator i(text.begin(), text.end(), page), end; i != end; ++i) out.push_back((*i)[1]);
    return out;
}

// A program dies in the middle of its match with ANN; the other of BOB and
// CID (whoever came in second) waits READY in line. ANN's side sees the match
// cut off and is seated against the dead one again (the lobby can't tell
// yet); it says it waits for that game. The lobby hears nothing more of the
// dead one and takes him out of the room (here after 30 s, so that the test
// need not wait its minute); ANN keeps the table, and the one in line answers
// his ready check and plays her.
TEST_F(Qk1RoomStories, ADeadOpponentIsTakenOutAndTheNextInLinePlays) {
    ASSERT_NO_FATAL_FAILURE(create_room("en", 3));
    lobby.control("POST", "/test/room2/times", R"({"code":")" + code + R"(","gone_ms":30000})");
    ASSERT_NO_FATAL_FAILURE(enter_room(bob, "ja", {"QK1_ROOM2_READY=now"}));
    ASSERT_NO_FATAL_FAILURE(enter_room(cid, "ja", {"QK1_ROOM2_READY=now"}));
    ASSERT_NO_FATAL_FAILURE(in_room(bob));
    ASSERT_NO_FATAL_FAILURE(in_room(cid));
    ASSERT_TRUE(sees(ann, "PLAYING ANN vs ")) << outputs();
    const bool bob_plays = last_room_seen(ann->output()).find("PLAYING ANN vs BOB") != std::string::npos;
    player& dead = bob_plays ? bob : cid;
    const player& next = bob_plays ? cid : bob;
    ASSERT_TRUE(ann->wait_for("online: Rooms 2: connected with " + dead.name + ": started", 60000)) << outputs();
    dead.run->kill();

    // ANN: the match cut off, the same two seated again, the wait for the dead one's game said.
    ASSERT_TRUE(ann->wait_for("online: Rooms 2: match 1 ended: void (disconnect)", 60000)) << outputs();
    ASSERT_TRUE(ann->wait_for("online: Rooms 2: no answer from " + dead.name + "'s game in 10 s (match 2): waiting for it",
                              60000))
        << outputs();
    const png_check::picture waiting = shot(ann, "story_dead_waiting");
    // The dead one taken out: ANN's seat against him ends; the next sits down for match 3.
    ASSERT_TRUE(ann->wait_for("online: Rooms 2: the other player's no longer at the table: the session ended", 60000))
        << outputs();
    const std::string match_3 = "PLAYING ANN vs " + next.name + ", streak 0 (a), match 3";
    ASSERT_TRUE(sees(ann, match_3)) << outputs();
    ASSERT_TRUE(sees(next, match_3)) << outputs();
    EXPECT_NE(output_at(ann, "online: Rooms 2: match 2 ended: forfeit, side a"), std::string::npos) << outputs();
    EXPECT_LT(output_at(ann, "no answer from " + dead.name), output_at(ann, "the other player's no longer at the table"));
    EXPECT_LT(output_at(ann, "the other player's no longer at the table"),
              output_at(ann, "online: Rooms 2: at the table with " + next.name));
    EXPECT_EQ(output_at(ann, "at the table with " + dead.name + " (match 3"), std::string::npos)
        << "never seated with him once he's out";
    ASSERT_TRUE(next->wait_for("online: Rooms 2: connected with ANN: started", 60000)) << outputs();
    const png_check::picture playing = shot(next, "story_dead_next");
    // The lobby took the dead one out as gone.
    qknet::json::Value rooms;
    ASSERT_TRUE(qknet::json::parse(lobby.control("GET", "/test/room2/rooms"), rooms));
    ASSERT_EQ(rooms.items.size(), 1u);
    EXPECT_EQ(rooms.items[0].get("members").members.size(), 2u) << lobby.control("GET", "/test/room2/rooms");
    for (const player* p : std::initializer_list<const player*>{&ann, &next})
        EXPECT_EQ(output_at(*p, "online: Rooms 2: out of room"), std::string::npos) << outputs();
    EXPECT_GT(waiting.width, 0);
    EXPECT_GT(playing.width, 0);
}

// BOB leaves his match with ANN through the pause menu: its question says he
// leaves the room too, and he lands on the online home, out of the room. CID
// waits READY first in line and presses nothing: his ready check runs out and
// he sits down against ANN, as READY promised.
TEST_F(Qk1RoomStories, LeavingAMatchLeavesTheRoomAndTheReadyMemberNextSitsDown) {
    ASSERT_NO_FATAL_FAILURE(create_room("en", 3));
    lobby.control("POST", "/test/room2/times", R"({"code":")" + code + R"(","ready_ms":6000})");
    // The pause menu (Resume, Room, Playing, Input delay, Connection display, Leave the match): Leave the match;
    // the question (Stay selected): Leave. Then the page BOB lands on.
    ASSERT_NO_FATAL_FAILURE(enter_room(
        bob, "en",
        {story_from("match:", 3, {"key:esc", "key:down", "key:down", "key:down", "key:down", "page", "key:enter", "page",
                             "shot:leave_question", "key:down", "key:enter", "shows:QUICK MATCH", "page",
                             "shot:left_room"})}));
    ASSERT_NO_FATAL_FAILURE(in_room(bob));
    ASSERT_NO_FATAL_FAILURE(enter_room(cid, "ja", {"QK1_ROOM2_SHOT=1"}));  // its ready banner kept
    ASSERT_NO_FATAL_FAILURE(in_room(cid));
    ASSERT_TRUE(sees(cid, "PLAYING ANN vs BOB, streak 0 (a), match 1; line [CID]")) << outputs();

    // BOB's question, then out of the room, on the online home.
    ASSERT_TRUE(bob->wait_for("test: page: Leave the match?: Stay; Leave;", event_wait_ms)) << outputs();
    ASSERT_TRUE(bob->wait_for("online: Rooms 2: left room " + printed(), 60000)) << outputs();
    ASSERT_TRUE(bob->wait_for("s: match:shot:left_room", event_wait_ms)) << outputs();
    const std::string landed = bob->output().substr(bob->output().rfind("test: page: "));
    EXPECT_TRUE(landed.starts_with("test: page: Online:")) << landed;
    EXPECT_NE(landed.find("QUICK MATCH"), std::string::npos) << "the online home: " << landed;
    EXPECT_EQ(landed.find("LEAVE ROOM"), std::string::npos) << "not the room's page: " << landed;
    EXPECT_EQ(output_at(bob, "online: Rooms 2: out of room"), std::string::npos) << "left, not put out";

    // CID, first in line and READY, is called and sits down when the check runs out.
    ASSERT_TRUE(cid->wait_for("online: Rooms 2: getting ready: seated in 6 s (AWAY: the menu's SKIP THIS TURN)", 60000))
        << outputs();
    ASSERT_TRUE(cid->wait_for("(test) the ready check's banner: build/host_room2_ready.png", 60000)) << outputs();
    // (match 2, or 3 when ANN's report of the cut match came before BOB's leave and the two were seated again)
    ASSERT_TRUE(sees(cid, "PLAYING ANN vs CID, streak 0 (a), match ")) << outputs();
    ASSERT_TRUE(sees(ann, "PLAYING ANN vs CID, streak 0 (a), match ")) << outputs();
    EXPECT_NE(last_room_seen(cid->output()).find("; line []"), std::string::npos) << outputs();
    ASSERT_TRUE(cid->wait_for("online: Rooms 2: connected with ANN: started", 60000)) << outputs();
    const png_check::picture seated = shot(cid, "story_ready_seated");
    EXPECT_EQ(output_at(cid, "Start pressed"), std::string::npos) << "seated without a key";
    EXPECT_EQ(output_at(cid, "(AWAY)"), std::string::npos) << outputs();
    EXPECT_NE(output_at(ann, " ended: forfeit, side a"), std::string::npos) << outputs();

    const png_check::picture question = kept_shot(bob, "leave_question"), left = kept_shot(bob, "left_room"),
                             called = kept_file(cid, "host_room2_ready", "story_ready_called");
    for (const png_check::picture* p : {&question, &left, &called, &seated}) EXPECT_GT(p->width, 0);
}

/// From the start: the pause menu's Online row, then, once the lobby's list shows the room, its first room
/// chosen (from QUICK MATCH, down to the filter chips, down to the first room), the pages read and kept on the
/// way; the entered room's page once it shows what is given (nothing: 4 s after entering).
std::vector<std::string> browse_and_enter(const std::string& who, const std::string& entered_shows = "") {
    std::vector<std::string> steps = {"key:esc"};
    for (int i = 0; i < 5; ++i) steps.push_back("key:down");
    steps.insert(steps.end(), {"key:enter", "shows:ANN'S ROOM", "key:down", "key:down", "page",
                               "shot:" + who + "_browser", "key:enter",
                               entered_shows.empty() ? "wait:4" : "shows:" + entered_shows, "page",
                               "shot:" + who + "_entered"});
    return steps;
}

// ANN's room is listed: BOB finds it in the room list, chooses it and sits
// down at its table against ANN; CID finds it too, playing now, and enters it
// to wait in its line, his room page showing the table.
TEST_F(Qk1RoomStories, ARoomFoundInTheListIsEnteredAndItsTableShown) {
    ASSERT_NO_FATAL_FAILURE(create_room("en", 0, true));
    ASSERT_NO_FATAL_FAILURE(start(bob, "en", {story_from("", 8, browse_and_enter("bob"))}));
    ASSERT_NO_FATAL_FAILURE(in_room(bob));
    ASSERT_TRUE(sees(bob, "PLAYING ANN vs BOB, streak 0 (a), match 1")) << outputs();
    // (BOB sits down at once: the match closes his page, so only CID's waits for its table.)
    ASSERT_NO_FATAL_FAILURE(start(cid, "ja", {story_from("", 8, browse_and_enter("cid", "ANN VS BOB"))}));
    ASSERT_NO_FATAL_FAILURE(in_room(cid));
    ASSERT_TRUE(sees(cid, "PLAYING ANN vs BOB, streak 0 (a), match 1; line [CID]")) << outputs();
    ASSERT_TRUE(cid->wait_for("s: shot:cid_entered", event_wait_ms)) << outputs();
    ASSERT_TRUE(bob->wait_for("s: shot:bob_entered", event_wait_ms)) << outputs();

    // What each saw: the room in the list (open for BOB, its match on for CID), then the room entered from it.
    const std::vector<std::string> bob_saw = pages_of(bob), cid_saw = pages_of(cid);
    ASSERT_EQ(bob_saw.size(), 2u) << outputs();
    ASSERT_EQ(cid_saw.size(), 2u) << outputs();
    EXPECT_NE(bob_saw[0].find("1 room ROOM HOST STATUS WATCHING ANN'S ROOM ANN \xe2\x97\x8b Open JOIN"), std::string::npos)
        << bob_saw[0];
    EXPECT_NE(cid_saw[0].find("ANN'S ROOM ANN \xe2\x97\x8f ANN 0\xe2\x80\x93" "0 BOB"), std::string::npos) << cid_saw[0];
    EXPECT_NE(cid_saw[1].find(printed() + " "), std::string::npos) << "the room's page: " << cid_saw[1];
    EXPECT_NE(cid_saw[1].find("ANN VS BOB"), std::string::npos) << "its table: " << cid_saw[1];
    // Both entered the listed room's code from the list's row (no code typed, no link).
    const auto enters = qklobby_test::requests_to(lobby.log(), "/v2/room/enter");
    ASSERT_EQ(enters.size(), 2u);
    for (const qknet::json::Value& e : enters) {
        qknet::json::Value body;
        ASSERT_TRUE(qknet::json::parse(e.get("body").string(), body));
        EXPECT_EQ(body.get("code").string(), code);
    }
    EXPECT_GE(qklobby_test::requests_to(lobby.log(), "/v1/online").size(), 2u);

    for (const char* name : {"bob_browser", "bob_entered"}) kept_shot(bob, name);
    for (const char* name : {"cid_browser", "cid_entered"}) kept_shot(cid, name);
}

// CID waits in line while ANN and BOB play: his screen shows the room's idle
// card, whose hint says Esc opens the room's page. It does, and again after
// he closed the page: each time, not only the first.
TEST_F(Qk1RoomStories, TheIdleCardsEscOpensTheRoomsPageEachTime) {
    ASSERT_NO_FATAL_FAILURE(create_room("en", 3));
    ASSERT_NO_FATAL_FAILURE(enter_room(bob, "en"));
    ASSERT_NO_FATAL_FAILURE(in_room(bob));
    // The card; Esc: the page; Esc closes it; the card again; Esc: the page again.
    ASSERT_NO_FATAL_FAILURE(enter_room(
        cid, "zh-Hans",
        {story_from("room:", 5, {"page", "shot:idle_card", "key:esc", "page", "key:esc", "page", "key:esc", "page",
                            "shot:idle_esc_again"})}));
    ASSERT_NO_FATAL_FAILURE(in_room(cid));
    ASSERT_TRUE(cid->wait_for("s: room:shot:idle_esc_again", 120000)) << outputs();
    const std::vector<std::string> saw = pages_of(cid);
    ASSERT_EQ(saw.size(), 4u) << outputs();
    EXPECT_EQ(saw[0], "none") << "the idle card, no menu";
    EXPECT_EQ(saw[2], "none") << "the page closed";
    for (const std::size_t i : {1u, 3u}) {
        SCOPED_TRACE(i);
        EXPECT_NE(saw[i].find(printed()), std::string::npos) << "the room's page: " << saw[i];
        EXPECT_NE(saw[i].find("ANN VS BOB"), std::string::npos) << saw[i];
    }
    EXPECT_TRUE(sees(cid, "PLAYING ANN vs BOB, streak 0 (a), match 1; line [CID]")) << outputs();
    for (const char* name : {"idle_card", "idle_esc_again"}) kept_shot(cid, name);
}

}  // namespace
