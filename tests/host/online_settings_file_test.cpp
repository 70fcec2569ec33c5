// The online Settings page's rows and settings.ini: what the rows were moved
// to is written, and a program started again on that file shows every row as
// the player left it, the typed seed and a port off the default among them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/romset/temp_folder.h"
#include "host/files/settings_file.h"
#include "host/menu/game_menu.h"
#include "online/menus/address_pages.h"
#include "online/menus/settings_page.h"
#include "online/menus/ziraved_rows.h"
#include "online/online.h"

namespace {

/// Each row's label and value as the page shows them.
std::vector<std::string> shown(const menu_page& page) {
    std::vector<std::string> out;
    for (const menu_item& r : page.rows) out.push_back(r.label + " = " + (r.value ? r.value() : std::string()));
    return out;
}

struct OnlineSettingsFile : testing::Test {
    kestrel board{boot_program::regions()};
    Online online{board, true};
    game_menu menu;  // never loaded: the rows only need it to rebuild
    romset_test::temp_folder dir{"qk_online_settings"};

    void TearDown() override { online_menu::seed_state() = {}; }
    /// The record a new start reads from the file.
    user_settings restarted() const {
        user_settings s;
        read_settings(s, dir / "settings.ini");
        return s;
    }
};

TEST_F(OnlineSettingsFile, WhatTheRowsShowSurvivesARestart) {
    user_settings s;
    s.online.look_known = [](const std::string& name) { return name == "BRASK"; };
    s.online.look = "BRASK";  // the remembered seed that Seed offers
    int changes = 0;
    const auto on_change = [&] { ++changes; };
    menu_page page = online_menu::settings_page(online, s.online, menu, on_change);
    // Every row moved off its default: delay, connection, Hide my IP, max ping, the fighter (to Seed), chime, listing.
    const int steps[][2] = {{0, +1}, {0, +1}, {1, +1}, {2, +1}, {3, -1}, {3, -1}, {4, +1}, {4, +1}, {5, -1}, {6, +1}};
    for (const auto& [row, d] : steps) page.rows[static_cast<std::size_t>(row)].change(d);
    EXPECT_EQ(changes, 10);
    // The port of hosting by address, from its page.
    menu_page address = online_menu::address_page(online, s.online, menu, on_change);
    address.rows[2].change(+1);
    address.rows[2].change(+1);

    page = online_menu::settings_page(online, s.online, menu, on_change);
    const std::vector<std::string> before = shown(page);
    EXPECT_EQ(before, (std::vector<std::string>{"Input delay = 1 frame", "Connection display = Detailed",
                                                "Hide my IP address = On", "Random: max ping = 200 ms",
                                                "Your fighter = Seed", "Seed = BRASK", "Match found chime = Off",
                                                "Show my Quick Match games in Rooms = Off", "Back = "}));
    ASSERT_TRUE(write_settings(s, dir / "settings.ini"));

    user_settings again = restarted();
    EXPECT_EQ(shown(online_menu::settings_page(online, again.online, menu, on_change)), before);
    EXPECT_EQ(again.online.port, 7702);
    EXPECT_EQ(online_menu::address_page(online, again.online, menu, on_change).rows[2].value(), "7702");

    // Back to the defaults: the file says so too, and a secret character reads back as itself.
    again.online.ziraved = "#3";
    again.online.delay = -1;
    again.online.hide_ip = 0;
    ASSERT_TRUE(write_settings(again, dir / "settings.ini"));
    user_settings third = restarted();
    const menu_page last = online_menu::settings_page(online, third.online, menu, on_change);
    EXPECT_EQ(last.rows[0].value(), "Auto");
    EXPECT_EQ(last.rows[2].value(), "Off");
    EXPECT_EQ(last.rows[4].value(), "Secret: Wendov (early Orvek)");
}

}  // namespace
