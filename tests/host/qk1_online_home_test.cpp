// The online home in the program, as a player uses it: the pause menu's
// Online row opens the room browser on a lobby with no rooms; refreshes bring
// 7, then 100 rooms, then two more; the list is moved through with keys and
// the pad, filtered and scrolled; the new rooms show their badge; a room is
// created from the create page with a rule and the listing changed, and the
// lobby holds it with them. The pictures are kept for a person to look at.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/media/png_check.h"
#include "child_process.h"
#include "core/romset/temp_folder.h"
#include "host/menu/menu_gold.h"
#include "lobby_server.h"
#include "net/json.h"
#include "private_display.h"
#include "qk1_process.h"

namespace {

using qk1_process::event_wait_ms;

namespace online_home_test {

namespace fs = std::filesystem;

const char* const shots[] = {"home_rooms0", "home_rooms7",  "home_moved",  "home_open",
                             "home_rooms100", "home_scrolled", "home_new2", "home_create", "home_created"};

/// The story: what a player presses, a shot after each step worth seeing, a
/// refresh (F5 or the pad's X) wherever the lobby's next list is to come in,
/// and the list's count (or its empty notice) waited for before it is looked at.
std::string story() {
    std::vector<std::string> steps = {"key:esc"};  // the pause menu
    for (int i = 0; i < 5; ++i) steps.push_back("key:down");  // to its Online row
    steps.insert(steps.end(), {
        "key:enter", "shows:No rooms right now.", "shot:home_rooms0",  // the browser; the lobby lists nothing
        "pad:x", "shows:7 rooms", "shot:home_rooms7",               // refreshed: 7 rooms, on QUICK MATCH
        "key:right", "key:PageDown", "pad:up", "key:up", "shot:home_moved",  // CREATE ROOM, the last room, up two
        "key:PageUp", "key:up", "key:right", "key:enter", "shot:home_open",  // the first room, the chips: Open
        "key:left", "pad:a",                                        // back to All
        "key:F5", "shows:of 100", "shot:home_rooms100",             // refreshed: 100 rooms
        "key:down", "key:PageDown", "key:PageDown", "pad:down", "shot:home_scrolled",  // into the list
        "pad:x", "shows:2 new above", "shot:home_new2",             // two rooms more: the badge
        "key:PageUp", "key:PageUp", "key:PageUp", "key:up", "key:up", "key:right", "key:enter",
        "shot:home_create",                                         // CREATE ROOM: the create page
        "key:up", "key:right",                                      // the last rule: the winner may change character
        "key:up", "key:up", "key:up", "key:up", "key:right",        // Listed in Rooms: on
        "key:down", "key:down", "key:down", "key:down", "key:down", "key:enter",  // back down to CREATE
        "shot:home_created", "close"});
    // From 8 s, a step each 0.3 s (each acts in a pass of its own, in order); a shot gets a second, and
    // one after Enter another 1.2 s (the page is built anew in the passes after it). A list waited for:
    // the steps after it count from the pass that shows it.
    std::string out = "QK1_TEST_STORY_AT=";
    double at = 8;
    std::string before;
    for (const std::string& s : steps) {
        if (s.starts_with("shows:")) {
            out += "0:" + s + ",";
            at = 0.5;
            before = s;
            continue;
        }
        if (s.starts_with("shot:") && before == "key:enter") at += 1.2;
        out += std::to_string(at) + ":" + s + ",";
        at += s.starts_with("shot:") ? 1.0 : 0.3;
        before = s;
    }
    out.pop_back();
    return out;
}

TEST(Qk1OnlineHome, TheRoomBrowserThroughItsListsAndARoomCreated) {
    const private_display screen("1280x720x24");
    qklobby_test::LobbyServer lobby;
    ASSERT_TRUE(lobby.running()) << lobby.error();
    // The lists, one a request: none at first, then 7, 100, and 102 for every request after.
    int status = 0;
    lobby.control("POST", "/test/rooms/list", "{\"counts\":[0,7,100,102]}", &status);
    ASSERT_EQ(status, 200);

    romset_test::temp_folder work{"qk_online_home"};
    const fs::path data = work.path() / "data";
    boot_program::write_folder(data);
    {
        std::ofstream settings(data / "settings.ini");
        settings << "online_name = ANN\n";
    }
    qk1_process::running run(work.path(), {data.string()},
                             qk1_process::env_with({qk1_process::cpu_3d, screen.env(), "QK_HIDDEN", "QK_WINDOW=1280x720", "QK_LANG=en",
                                                    "QK_LOBBY=" + lobby.url(), story()}));
    // The last step closes the menu a second after the last shot, which was written whole in its pass; the
    // room, asked for at CREATE, reaches the lobby once the program has gathered its addresses.
    const bool done = run.wait_for(": close\n", event_wait_ms);
    qknet::json::Value made;
    const bool reached = qklobby_test::eventually(
        [&] { return qknet::json::parse(lobby.control("GET", "/test/room2/made"), made) && !made.items.empty(); },
        60000);
    run.close();
    const qk1_process::result r = run.finish(60000);
    ASSERT_TRUE(done) << r.output;
    ASSERT_TRUE(reached) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(r.says("menu: couldn't load")) << r.output;
    for (const char* word : {"Failed to ", "Invalid ", "Unknown "}) EXPECT_FALSE(r.says(word)) << r.output;

    // Four lists were asked for: the first when the page opened, one a refresh.
    EXPECT_GE(qklobby_test::requests_to(lobby.log(), "/v1/online").size(), 4u) << r.output;

    // The room the create page made, as the lobby holds it, with the player's settings.
    ASSERT_EQ(made.items.size(), 1u) << r.output;
    const qknet::json::Value& room = made.items[0];
    EXPECT_EQ(room.get("name").string(), "ANN'S ROOM");
    EXPECT_TRUE(room.get("listed").flag);
    EXPECT_TRUE(room.get("rules").get("change").flag) << "the rule changed on the page";
    EXPECT_FALSE(room.get("rules").get("side").flag || room.get("rules").get("random").flag);
    EXPECT_EQ(room.get("rules").get("max").number, 0);
    const std::string ini = test_child::read_file(data / "settings.ini");
    EXPECT_NE(ini.find("online_room_name = ANN'S ROOM\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("online_room_listed = 2\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("online_rooms_show = 0\n"), std::string::npos) << "back to All after Open: " << ini;

    fs::create_directories(QK_MENU_SHOTS);
    for (const char* s : shots) {
        const fs::path shot = work.path() / "build" / ("story_" + std::string(s) + ".png");
        const png_check::picture p = png_check::read(shot.string());
        ASSERT_TRUE(p.ok) << s << ": " << p.error;
        EXPECT_EQ(p.width, 1280);
        EXPECT_EQ(p.height, 720);
        // The focus shows: the selected element's gold.
        EXPECT_GT(menu_test::gold_pixels(p.pixels.data(), p.width, p.height, 0, p.width, 0, p.height), 200) << s;
        fs::copy_file(shot, fs::path(QK_MENU_SHOTS) / ("program_" + std::string(s) + "_en_1280x720.png"),
                      fs::copy_options::overwrite_existing);
    }
}

}  // namespace online_home_test
}  // namespace
