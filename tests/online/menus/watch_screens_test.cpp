// The screens of watching a match and of a watched match that ended: the
// steps from the watcher's state, the players and their flags, the result,
// why and for how long, and the buttons.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "activity_support.h"
#include "menus_support.h"
#include "net/watch_player.h"
#include "online/menus/watch_screens.h"

namespace {

using menus_test::buttons_of;
using menus_test::element;
using menus_test::steps_of;

struct WatchScreens : menus_test::ClientFixture {
    void SetUp() override {
        ClientFixture::SetUp();
        online.set_phase(4, 0);
        online.watch_code = "QX7KMP";
    }
    std::string watching(bool pad = false) {
        const std::string s = online_menu::watching_screen(online, 0, 0, pad);
        EXPECT_EQ(menus_test::xml_problem(s), "") << s;
        return s;
    }
    std::string over(int again, int back, const std::string& problem = "") {
        const std::string s = online_menu::watch_over_screen(online, again, back, problem, back, false);
        EXPECT_EQ(menus_test::xml_problem(s), "") << s;
        return s;
    }
    void new_player(s32 state) {
        online.watch_player = std::make_unique<qknet::watch::Player>(online.adapter, qknet::watch::Timing{});
        online.watch_player->state = state;
        online.watch_caught_up = 0;
    }
};

TEST_F(WatchScreens, TheStepsFollowTheWatcher) {
    std::string s = watching();
    EXPECT_EQ(element(s, "title"), "WATCHING QX7-KMP");
    EXPECT_EQ(steps_of(s), "FIND:now START:waiting CATCH UP:waiting WATCH:waiting");
    EXPECT_EQ(element(s, "status"), "Looking for the match QX7-KMP...");
    EXPECT_EQ(buttons_of(s), "0*:STOP");
    EXPECT_NE(s.find(">Esc</div><div>close the menu<"), std::string::npos);
    EXPECT_NE(watching(true).find(">B</div><div>close the menu<"), std::string::npos);

    struct Case {
        s32 state;
        bool caught_up;
        const char* steps;
    };
    const Case cases[] = {
        {0, false, "FIND:done START:now CATCH UP:waiting WATCH:waiting"},
        {1, false, "FIND:done START:now CATCH UP:waiting WATCH:waiting"},
        {2, false, "FIND:done START:done CATCH UP:now WATCH:waiting"},
        {3, false, "FIND:done START:done CATCH UP:now WATCH:waiting"},
        {2, true, "FIND:done START:done CATCH UP:done WATCH:now"},
        // Once caught up, buffering and waiting between matches stay on WATCH (the status tells them apart).
        {4, true, "FIND:done START:done CATCH UP:done WATCH:now"},
        {5, true, "FIND:done START:done CATCH UP:done WATCH:now"},
        {-1, true, "FIND:done START:done CATCH UP:done WATCH:now"},
    };
    new_player(0);
    for (const Case& c : cases) {
        online.watch_player->state = c.state;
        online.watch_caught_up = c.caught_up;
        EXPECT_EQ(steps_of(watching()), c.steps) << c.state << (c.caught_up ? " caught up" : "");
    }
    // The next match's player starts again at START.
    new_player(1);
    EXPECT_EQ(steps_of(watching()), "FIND:done START:now CATCH UP:waiting WATCH:waiting");
}

TEST_F(WatchScreens, ThePlayersEscapedTheirFlagsNot) {
    EXPECT_EQ(element(watching(), "sub"), "&nbsp;") << "no first player's name yet";
    online.watch_header.p1 = "ann";
    online.watch_header.c1 = "DE";
    // The second player unknown: both placeholders filled, the empty name without a flag.
    EXPECT_EQ(element(watching(), "sub"), "<img class=\"flag\" sprite=\"flag-de\"/>ANN \xC2\xA0vs\xC2\xA0 ");
    online.watch_header.p2 = "mira";
    online.watch_header.c2 = "JP";
    EXPECT_EQ(element(watching(), "sub"),
              "<img class=\"flag\" sprite=\"flag-de\"/>ANN \xC2\xA0vs\xC2\xA0 MIRA<img class=\"flag r\" sprite=\"flag-jp\"/>");
    // A bad country gives no flag; a code a country can't be is not taken.
    online.watch_header.c2 = "<b";
    EXPECT_EQ(element(watching(), "sub"), "<img class=\"flag\" sprite=\"flag-de\"/>ANN \xC2\xA0vs\xC2\xA0 MIRA");
}

TEST_F(WatchScreens, WatchOverTheResultWhyAndHowLong) {
    online.set_phase(0, 0);
    Online::LastMatch& m = online.last_match;
    m.valid = 1;
    m.end_text = tr::line::from_text("The match <ended>.");
    m.room_names[0] = "ANN";
    m.room_names[1] = "A&B";
    m.countries[0] = "de";
    m.countries[1] = "";
    struct Case {
        u8 p1, p2;
        s32 seconds;
        const char* result;
        const char* time;
    };
    const Case cases[] = {
        {0, 0, 125, "<div class=\"vs\">VS</div>", "2:05"},
        {3, 1, 59, "<div class=\"score\">3 \xE2\x80\x93 1</div>", "0:59"},
        {0, 2, 0, "<div class=\"score\">0 \xE2\x80\x93 2</div>", "0:00"},
        {1, 0, -7, "<div class=\"score\">1 \xE2\x80\x93 0</div>", "0:00"},
    };
    for (const Case& c : cases) {
        m.match_info[0] = c.p1;
        m.match_info[1] = c.p2;
        m.seconds = c.seconds;
        const std::string s = over(0, 1);
        EXPECT_EQ(element(s, "title"), "MATCH OVER");
        EXPECT_EQ(element(s, "mini"), "<div class=\"n\"><img class=\"flag\" sprite=\"flag-de\"/>ANN</div>" +
                                          std::string(c.result) + "<div class=\"n\">A&amp;B</div>");
        EXPECT_EQ(element(s, "sub"), "The match &lt;ended&gt;. You watched " + std::string(c.time) + ".");
        EXPECT_EQ(buttons_of(s), "0:WATCH AGAIN | 1*:BACK");
        EXPECT_EQ(element(s, "problem"), "(none)");
        EXPECT_EQ(element(s, "note"), "Watch again follows the same watch code: their next match, if they play on");
        EXPECT_NE(s.find(">Esc</div><div>play solo<"), std::string::npos);
    }
    // Without a watch code: BACK alone, the note all the same; a refused watch again shows why.
    const std::string s = over(-1, 0, "Online play isn't ready yet.");
    EXPECT_EQ(buttons_of(s), "0*:BACK");
    EXPECT_NE(element(s, "note"), "(none)");
    EXPECT_EQ(element(s, "problem"), "Online play isn't ready yet.");
}

}  // namespace
