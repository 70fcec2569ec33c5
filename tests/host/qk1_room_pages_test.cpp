// A room of three running programs on the test lobby, all through the menus:
// ANN creates it from the online home, BOB and CID type its code on the code
// page. Every room page shows the table and the line (the lobby fills the line
// to 30); CID turns READY off and on, leaves the line and joins it again; ANN
// lists the room and changes a rule on the room's settings page, then closes
// the room, which ends every membership. The pictures are kept.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/media/png_check.h"
#include "core/romset/temp_folder.h"
#include "host/menu/menu_gold.h"
#include "lobby_server.h"
#include "private_display.h"
#include "qk1_process.h"
#include "room_players.h"

namespace {

using qk1_process::event_wait_ms;

namespace fs = std::filesystem;
using qklobby_test::eventually;

/// Story entries from a time counted from the moment given ("match:" on screen, "" the start), a step each
/// 0.4 s; a shot or a page line gets a second; "wait:s" waits s more. "shows:words" waits, from its time on,
/// until the open page shows the words, and the steps after it count from there.
std::string entries(const std::string& from, double at, const std::vector<std::string>& steps) {
    std::string out;
    for (const std::string& s : steps) {
        if (s.starts_with("wait:")) {
            at += std::stod(s.substr(5));
            continue;
        }
        out += std::to_string(at) + ":" + from + s + ",";
        at = s.starts_with("shows:") ? 0.4 : at + (s.starts_with("shot:") || s == "page" ? 1.0 : 0.4);
    }
    out.pop_back();
    return out;
}

/// The story switch of those entries.
std::string story(const std::string& from, double at, const std::vector<std::string>& steps) {
    return "QK1_TEST_STORY_AT=" + entries(from, at, steps);
}

/// To the online page: the pause menu and its Online row.
std::vector<std::string> to_online() {
    std::vector<std::string> steps = {"key:esc"};
    for (int i = 0; i < 5; ++i) steps.push_back("key:down");
    steps.push_back("key:enter");
    return steps;
}

/// The online page's Enter code button, the code typed: the room is entered.
std::vector<std::string> enter_by_code(const std::string& code) {
    std::vector<std::string> steps = to_online();
    steps.insert(steps.end(), {"key:right", "key:right", "key:enter", "text:" + code});
    return steps;
}

struct Qk1RoomPages : testing::Test {
    romset_test::temp_folder work{"qk_room_pages"};
    qklobby_test::LobbyServer lobby;
    const private_display screen{"1920x1080x24"};

    /// A player's folder: the ROM files, its name and language in settings.ini.
    fs::path folder(const std::string& name) { return room_players::folder(work.path(), name); }
    std::unique_ptr<qk1_process::running> start(const fs::path& f, const std::string& size, const std::string& lang,
                                                const std::string& steps) {
        return std::make_unique<qk1_process::running>(
            f, qk1_process::at_1x({(f / "data").string()}),
            qk1_process::env_with({qk1_process::cpu_3d, screen.env(), "QK_HIDDEN", "QK_WINDOW=" + size,
                                   "QK_LANG=" + lang, "QK_LOBBY=" + lobby.url(), "QK1_TEST_STUN=stun.invalid:3478",
                                   "QK_QUIT_AFTER=90000", steps}));
    }
    /// The websocket messages members sent with this op.
    int ops_sent(const std::string& op) const {
        int n = 0;
        for (const qknet::json::Value& e : lobby.log().items)
            n += e.get("ws").string() == "/v2/room/ws" && e.get("dir").string() == "in" &&
                 e.get("data").string().find("\"op\":\"" + op + "\"") != std::string::npos;
        return n + static_cast<int>(qklobby_test::requests_to(lobby.log(), "/v2/room/" + op).size());
    }
};

TEST_F(Qk1RoomPages, CreatedEnteredByCodeLineMovesRulesAndClosedThroughTheMenus) {
    ASSERT_TRUE(lobby.running()) << lobby.error();
    const fs::path a = folder("ANN"), b = folder("BOB"), c = folder("CID");

    // ANN: the online page's Create room, then CREATE on the create room page. The page is built again as the
    // match at the table begins, and the match closes the menu. Once the match's card is over, the pause menu's
    // Room row (under Resume while a match is on): the room's page once it shows the table. Once CID is done
    // (its page shows a watcher, then the line of 30 again) the room's settings (READY, COPY CODE, ROOM
    // SETTINGS): Listed on, the side rule flipped, then Close the room.
    std::vector<std::string> ann_steps = to_online();
    ann_steps.insert(ann_steps.end(), {"key:right", "key:enter", "key:enter"});
    const std::vector<std::string> ann_in_match = {
        "shows:none", "key:esc", "key:down", "key:enter", "shows:AT THE TABLE ANN VS BOB", "shot:ann_room", "page",
        "shows:1 watching", "shows:THE LINE 30 ", "key:right", "key:right", "key:enter", "key:right", "key:down",
        "key:right", "page", "key:down", "key:down", "key:down", "key:down", "key:enter"};
    auto ann = start(a, "1280x720", "en", story("", 6, ann_steps) + "," + entries("match:", 4, ann_in_match));
    std::string code;
    ASSERT_TRUE(eventually([&] { return !(code = room_players::created_code(ann->output())).empty(); }, event_wait_ms))
        << ann->output();
    const std::string printed = code.substr(0, 3) + "-" + code.substr(3);
    // 29 who wait AWAY: CID will be the 30th of the line.
    ASSERT_NE(lobby.control("POST", "/test/room2/fill", R"({"code":")" + code + R"(","n":29})").find("29"),
              std::string::npos);

    // BOB (Polish, 1080 lines) sits down at the table; CID stands 30th in line. The page follows the room's
    // states and, once the room is in, starts on READY; CID closes the menu and opens it again, which opens on
    // READY too. CID turns READY off and on and leaves the line (the third button: READY, WATCH, LEAVE LINE):
    // a watcher now, it watches the table, whose match on screen closes the menu. 4 s into the watch CID
    // opens the room's page again and joins the line (JOIN THE LINE, the page's first button). Each page is
    // read once it shows what it is read for.
    const std::vector<std::string> bob_in_match = {"shows:none", "key:esc", "key:down", "key:enter",
                                                   "shows:PRZY STOLE", "shot:bob_room", "page"};
    auto bob = start(b, "1920x1080", "pl", story("", 6, enter_by_code(code)) + "," + entries("match:", 4, bob_in_match));
    std::vector<std::string> cid_steps = enter_by_code(printed);
    cid_steps.insert(cid_steps.end(), {"shows:30 CID YOU", "shot:cid_room", "page", "key:esc", "key:esc", "key:enter",
                                       "key:enter", "key:right", "key:right", "key:enter"});
    const std::vector<std::string> cid_watch = {"open", "shows:JOIN THE LINE", "shot:cid_watching", "page",
                                                "key:enter", "wait:1", "page"};
    // CID comes once BOB is in: BOB takes the free seat.
    ASSERT_TRUE(bob->wait_for("online: Rooms 2: in room ", event_wait_ms)) << bob->output();
    auto cid = start(c, "1280x720", "en", story("", 6, cid_steps) + "," + entries("match:", 4, cid_watch));
    const auto shown_on_failure = [&] {
        return "----- ANN -----\n" + ann->output() + "----- BOB -----\n" + bob->output() + "----- CID -----\n" +
               cid->output();
    };

    // The room closed by its owner: every membership ends.
    for (const auto* who : {bob.get(), cid.get()})
        ASSERT_TRUE(who->wait_for("online: Rooms 2: out of room " + printed + ": closed", event_wait_ms)) << shown_on_failure();
    ASSERT_TRUE(ann->wait_for("online: Rooms 2: closed room " + printed, 30000)) << shown_on_failure();
    for (auto* who : {ann.get(), bob.get(), cid.get()}) who->close();
    std::vector<std::string> out;
    for (auto* who : {ann.get(), bob.get(), cid.get()}) {
        const qk1_process::result r = who->finish(60000);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_FALSE(r.says("menu: couldn't load")) << r.output;
        for (const char* word : {"Failed to ", "Invalid ", "Unknown "}) EXPECT_FALSE(r.says(word)) << r.output;
        out.push_back(r.output);
    }

    // Each room page as its member saw it: the table, the line of 30 with this member's own place.
    EXPECT_NE(out[0].find("test: page: Online: ANN'S ROOM Room code " + printed), std::string::npos) << out[0];
    EXPECT_NE(out[0].find("AT THE TABLE ANN VS BOB"), std::string::npos) << out[0];
    EXPECT_NE(out[2].find("IN LINE: #30 \xc2\xb7 READY"), std::string::npos) << out[2];
    EXPECT_NE(out[2].find("THE LINE 30  \xc2\xb7  1 READY"), std::string::npos) << out[2];
    EXPECT_NE(out[2].find("30 CID YOU NEXT READY"), std::string::npos) << out[2];
    EXPECT_NE(out[2].find("\xe2\x80\xa6 16 more"), std::string::npos) << out[2];
    EXPECT_NE(out[1].find("PRZY STOLE"), std::string::npos) << out[1];
    // CID's moves, through its buttons.
    EXPECT_GE(ops_sent("away"), 1) << shown_on_failure();
    EXPECT_GE(ops_sent("ready"), 1);
    EXPECT_EQ(ops_sent("leave_line"), 1);
    EXPECT_EQ(ops_sent("join_line"), 1);
    EXPECT_NE(out[2].find("online: Rooms 2: Leave line: watching the room, no place in its line"), std::string::npos);
    EXPECT_NE(out[2].find("WATCHING ONLY AT THE TABLE ANN VS BOB JOIN THE LINE LEAVE ROOM"), std::string::npos) << "after leaving the line: " << out[2];
    // ANN's settings page: listed, then a rule; the owner's close.
    bool listed = false, rule = false;
    for (const qknet::json::Value& q : qklobby_test::requests_to(lobby.log(), "/v2/room/settings")) {
        listed = listed || q.get("body").string().find("\"listed\":true") != std::string::npos;
        rule = rule || q.get("body").string().find("\"rules\":{\"side\":true") != std::string::npos;
    }
    EXPECT_TRUE(listed) << out[0];
    EXPECT_TRUE(rule) << out[0];
    EXPECT_EQ(qklobby_test::requests_to(lobby.log(), "/v2/room/close").size(), 1u);

    fs::create_directories(QK_MENU_SHOTS);
    for (const auto& [who, shot] : {std::pair{a, "ann_room"}, std::pair{b, "bob_room"}, std::pair{c, "cid_room"},
                                    std::pair{c, "cid_watching"}}) {
        const fs::path file = who / "build" / ("story_" + std::string(shot) + ".png");
        const png_check::picture p = png_check::read(file.string());
        ASSERT_TRUE(p.ok) << shot << ": " << p.error;
        EXPECT_GT(menu_test::gold_pixels(p.pixels.data(), p.width, p.height, 0, p.width, 0, p.height), 200) << shot;
        fs::copy_file(file, fs::path(QK_MENU_SHOTS) / ("program_" + std::string(shot) + ".png"),
                      fs::copy_options::overwrite_existing);
    }
}

}  // namespace
