// The owner's page of a running room: listed and the four rules go to the
// lobby at once, the rules from the room's own once known, the player's saved
// settings untouched; the players' steps run round; merely opening sends
// nothing; closing the room ends the membership.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "online_fixture.h"
#include "online/menus/online_page.h"
#include "online/menus/room2_page.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/lookup.h"

namespace {

using menus_test::strings;

struct Room2Settings : menus_test::RoomPages {
    void SetUp() override {
        RoomPages::SetUp();
        online.room2->member = std::make_unique<Online::Room2>();
        Online::Room2& m = room();
        m.code = online.code = "KXQ4M7";
        m.mid = "1a2b";
        m.mkey = std::string(32, 'b');
        m.owner_key = std::string(32, 'c');
        m.state_applied = true;
        m.room_name = "DEN";
        m.ready_ms = 20000;
        m.place = 0;
        // The player's own rules differ from the room's in every field shown.
        settings.rules = {.side = true, .vexel = true, .stage = false, .random = true, .max = 8, .change = true};
        menu->open(menu_test::plain_page("Pause", 3));
        menu->push(online_menu::page(online, settings, *menu, counted()));
        menu->push(online_menu::room2_settings_page(online, settings, *menu, counted()));
    }
    Online::Room2& room() { return *online.room2->member; }
    const menu_item& row(int i) const { return menu->stack.back().rows[static_cast<std::size_t>(i)]; }
    std::string value(int i) const { return row(i).value ? row(i).value() : std::string(); }
    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const Online::Room2Request& r : online.room2->requests) out.push_back(r.body);
        return out;
    }
    static std::string rules_body(bool side, int max, bool random, bool change) {
        const auto f = [](bool on) { return on ? "true" : "false"; };
        // vexel and stage are always the player's own (on and off here).
        return "{\"code\":\"KXQ4M7\",\"owner_key\":\"" + std::string(32, 'c') + "\",\"rules\":{\"side\":" + f(side) +
               ",\"vexel\":true,\"custom\":false,\"max\":" + std::to_string(max) + ",\"stage\":false,\"random\":" +
               f(random) + ",\"change\":" + f(change) + "}}";
    }
};

TEST_F(Room2Settings, TheRowsAndWhatOpeningSends) {
    const menu_page& p = menu->stack.back();
    EXPECT_EQ(p.title, "Room settings");
    EXPECT_FALSE(p.screen || p.on_event || p.inline_notices || p.text_input);
    strings labels;
    for (const menu_item& r : p.rows) {
        labels.push_back(r.label);
        EXPECT_TRUE(r.key.empty() && !r.clear);
    }
    EXPECT_EQ(labels, (strings{"Listed in Rooms", "Winner may change side", "Random fighters", "Players in the room",
                               "Winner may change character", "Close the room", "Back"}));
    EXPECT_EQ(menu->selected, 0);
    EXPECT_EQ(row(5).help, tr::get(tr::ROOM2_CLOSE_HELP));
    EXPECT_TRUE(row(6).help.empty());
    // Before the room's rules are known: the player's own.
    EXPECT_EQ(value(0), "Off");
    EXPECT_EQ(value(1), "On");
    EXPECT_EQ(value(2), "On");
    EXPECT_EQ(value(3), "8");
    EXPECT_EQ(value(4), "On");
    // Back pops the page: nothing was sent, nothing saved.
    menu->select(6);
    menu->activate();
    EXPECT_EQ(menu->stack.size(), 2u);
    EXPECT_TRUE(online.room2->requests.empty());
    EXPECT_EQ(changes, 0);
}

TEST_F(Room2Settings, ListedGoesOutAtOnceWithTheRoomsNameAndReadyTime) {
    menu->select(0);
    menu->activate();
    EXPECT_TRUE(room().listed);
    EXPECT_EQ(value(0), "On");
    menu->change(-1);
    EXPECT_FALSE(room().listed);
    const std::string head = "{\"code\":\"KXQ4M7\",\"owner_key\":\"" + std::string(32, 'c') + "\",\"room\":\"DEN\"";
    EXPECT_EQ(bodies(), (strings{head + ",\"listed\":true,\"ready_ms\":20000}",
                                 head + ",\"listed\":false,\"ready_ms\":20000}"}));
    EXPECT_EQ(changes, 0) << "the player's settings are not the room's";
}

TEST_F(Room2Settings, RulesStartFromTheRoomsOnceKnownAndLeaveThePlayersAlone) {
    const OnlineSettings before = settings;
    // Not known yet: the first change starts from the player's four rules.
    menu->select(1);
    menu->activate();
    EXPECT_EQ(bodies().back(), rules_body(false, 8, true, true));
    EXPECT_TRUE(room().rules_known);
    EXPECT_EQ(value(1), "Off");
    // From now on the room's: flipping random leaves side as the room has it.
    menu->select(2);
    menu->change(1);
    EXPECT_EQ(bodies().back(), rules_body(false, 8, false, true));
    menu->select(4);
    menu->change(-1);
    EXPECT_EQ(bodies().back(), rules_body(false, 8, false, false));
    // Twice is sent twice.
    menu->activate();
    EXPECT_EQ(bodies().back(), rules_body(false, 8, false, true));
    EXPECT_EQ(bodies().size(), 4u);
    // The room's next state overrides what was shown.
    room().rules.random = true;
    EXPECT_EQ(value(2), "On");
    EXPECT_EQ(settings.rules.side, before.rules.side);
    EXPECT_EQ(settings.rules.random, before.rules.random);
    EXPECT_EQ(settings.rules.max, before.rules.max);
    EXPECT_EQ(settings.rules.change, before.rules.change);
    EXPECT_EQ(changes, 0);
}

TEST_F(Room2Settings, PlayersInTheRoomStepsRound) {
    struct Case {
        int from;
        int d;
        int to;
        const char* shown;
    };
    const Case cases[] = {
        {0, 1, 2, "2"},   {0, -1, 16, "16"}, {16, 1, 0, "No limit"}, {2, -1, 0, "No limit"},
        {6, 1, 8, "8"},   {12, 1, 16, "16"}, {7, 1, 2, "2"},         {7, -1, 16, "16"},
        {99, 1, 2, "2"},  {-3, -1, 16, "16"},
    };
    room().rules_known = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " by " + std::to_string(c.d));
        room().rules.max = c.from;
        menu->select(3);
        menu->change(c.d);
        EXPECT_EQ(room().rules.max, c.to);
        EXPECT_EQ(value(3), c.shown);
    }
    // Activated, it steps up.
    room().rules.max = 0;
    menu->activate();
    EXPECT_EQ(room().rules.max, 2);
}

TEST_F(Room2Settings, CloseTheRoomAndAMembershipThatEnded) {
    // The membership gone under the page: listed does nothing, the rules go nowhere.
    std::unique_ptr<Online::Room2> kept = std::move(online.room2->member);
    for (int i = 0; i < 5; ++i) {
        menu->select(i);
        menu->change(1);
    }
    EXPECT_TRUE(online.room2->requests.empty());
    EXPECT_EQ(value(0), "Off");
    online.room2->member = std::move(kept);

    // Close: the membership ends and the online page shows what comes next.
    menu->select(5);
    menu->activate();
    EXPECT_FALSE(online.room2->member);
    EXPECT_EQ(menu->stack.size(), 2u);
    EXPECT_EQ(menu->stack.back().title, "Online");
    for (const menu_item& r : menu->stack.back().rows) EXPECT_NE(r.key, "r2.leave");
}

}  // namespace
