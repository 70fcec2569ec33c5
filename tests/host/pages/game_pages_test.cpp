// The Game page (language, play style, reset, log, update check and the
// rebuild of the stack they cause) and the Arcade page (the game's options in
// the EEPROM image, ring size, service menu) with the restart baseline.
#include "host/menu/game_menu_private.h"
#include "tr/language.h"
#include "pages_rig.h"

namespace {

using pages_test::PagesTest;
using pages_test::ring_step;
using option = kestrel::game_assignment;

class GamePages : public PagesTest {
protected:
    // QK_LANG is removed from the environment so that a value exported by the shell running the
    // tests cannot reach them.
    void SetUp() override {
        PagesTest::SetUp();
        unsetenv("QK_LANG");
        // A new host is made at each call from the fixture's members, so a root page rebuilt later
        // shows the state of that moment. The two callbacks differ: game returns a page for the
        // menu to push, while arcade opens its page itself through open_arcade_page.
        c->root_page = [this] {
            pause_menu_host h{*menu, settings, running, match, phase, online_row};
            h.game = [this] { return game_page(*c); };
            h.arcade = [this] { open_arcade_page(*c); };
            return root_page(h);
        };
        c->set_title = [this] {
            pause_menu_host h{*menu, settings, running, match, phase, online_row};
            title_pause_menu(h);
        };
        c->reopen_game_page = [this] { reopen_game_page(*c); };
    }
    /// The root page with the Game page over it, as the player reaches it.
    void open_game_page() {
        // Row 3 of the root page is the Game row, and activating it pushes the page. The stack of
        // two is what the rebuild tests rely on: the root page in front, the Game page on top.
        open(c->root_page());
        menu->select(3);
        menu->activate();
        ASSERT_EQ(menu->stack.size(), 2u);
    }
    std::string title_text() { return element(menu->parts().menu_doc, "title")->GetInnerRML(); }

    bool running = true, match = false;
    int phase = 0, online_row = 5;
};

TEST_F(GamePages, GameRows) {
    const user_settings& s = settings;
    // The play style rows keep their old value because the rig's switch_play_style only records
    // the call: a step from PC still reads PC, and the settings stay unmarked. The log row writes
    // its own setting, so it marks them and calls no host operation.
    run_cases(game_page, {
        {"play style is the host's switch", 1, nullptr, +1, "PC", nullptr, "switch_play_style", false},
        {"play style either way", 1, [&] { settings.arcade_mode = true; }, -1, "Arcade", nullptr, "switch_play_style", false},
        {"log off", 3, nullptr, +1, "Off", [&] { return !s.log; }, ""},
        {"log on by Enter", 3, [&] { settings.log = false; }, 0, "On", [&] { return s.log; }, ""},
    });
    open(game_page(*c));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Language", "Play style", "Reset game", "Log file", "Check for updates",
                                                  "Back"}));
    EXPECT_FALSE(row(2).value);
    // The last case turned the log on and left the mark set, so it is cleared here; otherwise the
    // check after the reset row would fail.
    settings.changed = false;
    enter(2);
    EXPECT_EQ(take_calls(), "restart_game 1");
    EXPECT_FALSE(settings.changed);
}

TEST_F(GamePages, TheLanguageRowRebuildsTheStackInTheNewLanguage) {
    settings.language = "en";
    // The setting and the active language start out in agreement; index 0 is English and 1 is
    // Korean.
    tr::set_language(0);
    open_game_page();
    EXPECT_EQ(value(0), "English");
    step(0, +1);
    EXPECT_EQ(settings.language, "ko");
    EXPECT_TRUE(settings.changed);
    EXPECT_EQ(tr::language(), 1);
    // Still two pages: the rebuild puts new ones in place of the old instead of pushing over them.
    ASSERT_EQ(menu->stack.size(), 2u);
    EXPECT_EQ(top().title, tr::get(tr::P_GAME));
    // The line before would also hold if both sides were still English, so this one proves that
    // the text really changed.
    EXPECT_NE(top().title, "Game");
    EXPECT_EQ(menu->selected, 0) << "the Language row stays selected";
    EXPECT_EQ(value(0), "\ud55c\uad6d\uc5b4");
    // The heading is read from the menu document, not from a page, so it shows that set_title ran
    // as well.
    EXPECT_EQ(title_text(), tr::get(tr::TITLE_PAUSED));
    frame();
    sdl->keep("pages_game_language_ko");
    // Back lands on the root page's Game row, in Korean too.
    enter(5);
    EXPECT_EQ(menu->stack.size(), 1u);
    EXPECT_EQ(menu->selected, 3);
    EXPECT_EQ(row(3).label, tr::get(tr::P_GAME));
    // Round the other way, past auto.
    settings.language = "auto";
    // The Game page is opened again so that its rows start from auto. The choices form a ring with
    // auto between tr and en: one step left gives tr, and two steps right pass auto and reach en.
    menu->select(3);
    menu->activate();
    step(0, -1);
    EXPECT_EQ(settings.language, "tr");
    step(0, +1);
    step(0, +1);
    EXPECT_EQ(settings.language, "en");
    EXPECT_EQ(tr::language(), 0);
}

TEST_F(GamePages, TheUpdateCheckRowRebuildsThePagesBeneath) {
    settings.update_tag = "v9.0.0";
    settings.update_url = "https://github.com/qk1-varedi/qk1-varedi/releases/tag/v9.0.0";
    settings.update_seen = "v9.0.0";
    // Counts the rows of the bottom page, which is covered by the Game page, so a change here
    // means the page beneath was rebuilt.
    const auto root_rows = [this] { return menu->stack.front().rows.size(); };
    // The root page's update row comes and goes with the check.
    c->root_page = [this, inner = c->root_page] {
        pause_menu_host h{*menu, settings, running, match, phase, online_row};
        h.game = [this] { return game_page(*c); };
        // The switch alone decides whether the row is due, so turning it off must take exactly one
        // row from the root page.
        h.update_due = [this] { return settings.update_check; };
        return root_page(h);
    };
    open_game_page();
    const std::size_t with_row = root_rows();
    step(4, +1);
    EXPECT_FALSE(settings.update_check);
    EXPECT_TRUE(settings.changed);
    EXPECT_EQ(menu->stack.size(), 2u);
    EXPECT_EQ(menu->selected, 4);
    EXPECT_EQ(value(4), "Off");
    EXPECT_EQ(root_rows(), with_row - 1);
    enter(4);
    EXPECT_TRUE(settings.update_check);
    EXPECT_EQ(root_rows(), with_row);
    enter(5);
    EXPECT_EQ(menu->selected, 3) << "Back lands on the Game row";
}

class ArcadePage : public PagesTest {
protected:
    void set(option o, int v) { board->set_assignment(o, v); }
};

// The ring row writes the setting and the ROM byte, which holds the value / 20: 1200 gives 60 and
// 1500 gives 75. Under a cheat the row still steps the setting, but the byte follows the cheat, 30
// or 250. A ring step that stays at an end still marks the settings.
TEST_F(ArcadePage, OptionRowsClampRingSizeStopsAndTheFlagsAreSetOnce) {
    const user_settings& s = settings;
    kestrel& b = *board;
    // Settings are reset before each case but the board is not, so each option case sets its own
    // start value. Options live in the EEPROM image and leave the settings unmarked, except where
    // a step also sets a flag, as language to English and rounds 3 to 2 do.
    run_cases(arcade_page, {
        {"language to English", 0, [&] { set(option::language, 0); }, +1, "English",
         [&] { return b.assignment(option::language) == 1 && s.english_set; }, ""},
        {"language stops at English", 0, [&] { set(option::language, 1); settings.english_set = true; }, +1, "English",
         nullptr, "", false},
        {"difficulty Hardest +1 stays", 1, [&] { set(option::difficulty, 3); }, +1, "Hardest",
         [&] { return b.assignment(option::difficulty) == 3; }, "", false},
        {"Enter on Hardest changes nothing", 1, [&] { set(option::difficulty, 3); }, 0, "Hardest", nullptr, "", false},
        {"difficulty Easy -1 stays", 1, [&] { set(option::difficulty, 0); }, -1, "Easy", nullptr, "", false},
        {"difficulty Normal +1", 1, [&] { set(option::difficulty, 1); }, +1, "Hard", nullptr, "", false},
        {"ring Default +1", 2, nullptr, +1, "Small", [&] { return s.ring_size == 1200 && ring_step(b) == 60; }, ""},
        {"ring Extra large +1 stays", 2, [&] { settings.ring_size = 1500; }, +1, "Extra large",
         [&] { return s.ring_size == 1500 && ring_step(b) == 75; }, ""},
        {"ring Default -1 stays", 2, [&] { settings.ring_size = 0; }, -1, "Default",
         [&] { return s.ring_size == 0 && ring_step(b) == 75; }, ""},
        {"ring under the Tiny cheat", 2, [&] { settings.ring_cheat = 1; }, +1, "Small",
         [&] { return s.ring_size == 1200 && ring_step(b) == 30; }, ""},
        {"ring under the Huge cheat", 2, [&] { settings.ring_cheat = 2; settings.ring_size = 1300; }, -1, "Small",
         [&] { return ring_step(b) == 250; }, ""},
        {"rounds vs CPU 2 +1", 3, [&] { set(option::rounds_cpu, 2); }, +1, "3", nullptr, "", false},
        {"rounds vs CPU stops at 5", 3, [&] { set(option::rounds_cpu, 5); }, +1, "5", nullptr, "", false},
        {"rounds vs player sets both flags", 4, [&] { set(option::rounds_vs, 3); }, -1, "2",
         [&] { return s.vs_rounds_set && s.vs_rounds_3; }, ""},
        {"rounds vs player with the flags set", 4,
         [&] { set(option::rounds_vs, 2); settings.vs_rounds_3 = true; }, -1, "2",
         [&] { return !s.vs_rounds_set; }, "", false},
        {"continue on", 5, [&] { set(option::continues, 0); }, +1, "On", nullptr, "", false},
        {"demo sound off", 6, [&] { set(option::demo_sound, 1); }, -1, "Off", nullptr, "", false},
    });
}

TEST_F(ArcadePage, AnInvalidImageShowsDashesWhileRingSizeAndServiceStillWork) {
    // Overwrites the magic at the start of the image, which makes it invalid.
    std::fill(board->eeprom_copy().begin(), board->eeprom_copy().end(), 0xFF);
    open(arcade_page(*c));
    EXPECT_EQ(top().title, "Arcade settings: a change restarts the game when the menu closes");
    // Rows 2 and 7, ring size and service menu, are left out because they do not depend on the
    // image.
    for (int i : {0, 1, 3, 4, 5, 6}) {
        EXPECT_EQ(value(i), "-") << i;
        step(i, +1);
        EXPECT_EQ(value(i), "-") << i;
    }
    EXPECT_FALSE(settings.changed);
    EXPECT_FALSE(settings.english_set);
    // No step may write into an invalid image, so every byte must still be 0xFF.
    EXPECT_TRUE(std::all_of(board->eeprom_copy().begin(), board->eeprom_copy().end(), [](u8 v) { return v == 0xFF; }));
    step(2, +1);
    EXPECT_EQ(settings.ring_size, 1200);
    EXPECT_EQ(ring_step(*board), 60);
    enter(7);
    EXPECT_FALSE(menu->shown) << "the service menu closes the pause menu";
    EXPECT_EQ(take_calls(), "service_menu");
}

TEST_F(ArcadePage, AChangeUndoneBeforeClosingRestartsNothing) {
    set(option::difficulty, 1);
    open(menu_test::plain_page("root", 2));
    open_arcade_page(*c);
    // Opening the page through open_arcade_page takes the baseline that restart_due compares with
    // later.
    ASSERT_TRUE(c->baseline.held);
    EXPECT_EQ(menu->stack.size(), 2u);
    // Difficulty goes 1, 2, 1 and language 0, 1, 0, so the options end where the baseline has
    // them.
    step(1, +1);
    step(0, +1);
    step(1, -1);
    step(0, -1);
    EXPECT_TRUE(settings.english_set) << "kept although the language went back";
    EXPECT_FALSE(restart_due(c->baseline, *board, settings));
    EXPECT_FALSE(c->baseline.held);

    open_arcade_page(*c);
    step(1, +1);
    EXPECT_TRUE(restart_due(c->baseline, *board, settings));
    // Difficulty still differs from its value at opening, yet the answer is now false, so a single
    // change cannot cause two restarts.
    EXPECT_FALSE(restart_due(c->baseline, *board, settings)) << "the baseline is dropped once compared";
}

} // namespace
