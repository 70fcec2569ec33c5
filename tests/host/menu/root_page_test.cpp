// The pause menu's root page in both variants, its title by the online
// state, the update row, Resume and Quit, the Back row and the label joiner;
// Escape then Down in every language with all the fonts.
#include <gtest/gtest.h>

#include "host/files/settings_file.h"
#include "host/menu/game_menu.h"
#include "host/menu/game_menu_private.h"
#include "host/pages/root_page.h"
#include "host/updates/update_notice.h"
#include "tr/language.h"
#include "tr/lookup.h"
#include "menu_gold.h"
#include "menu_rig.h"

namespace {

using menu_test::MenuTest;

/// The host state a root page reaches, with the menu of the fixture.
struct host_state {
    // The host keeps references to these members, which is how a test changes phase or match after
    // building it and reads running and online_row back. They are declared before host so that
    // they are initialised first.
    user_settings settings;
    bool running = true, match = false;
    int phase = 0, online_row = 5;
    std::vector<std::string> opened;  ///< addresses given to the browser
    pause_menu_host host;

    explicit host_state(game_menu& menu) : host{menu, settings, running, match, phase, online_row} {
        // The function holds a pointer to this object, and host refers to its members, so a
        // host_state must stay where it was built and not be copied.
        host.open_url = [this](const std::string& url) { opened.push_back(url); };
    }
};

std::vector<std::string> labels(const menu_page& p) {
    std::vector<std::string> out;
    for (const menu_item& r : p.rows) out.push_back(r.label);
    return out;
}

using RootPage = MenuTest;

// Two things are decided apart. The title follows the phase alone: 3 is a match, 4 is watching,
// the rest paused. The short list of rows is used in phases 3 and 4 and also whenever a match is
// still running, so phase 0 with a match shows PAUSED over the match rows.
TEST_F(RootPage, TheVariantFollowsTheOnlineState) {
    host_state h(*menu);
    // The rows added here land right after Resume, ahead of Display.
    h.host.match_rows = [](std::vector<menu_item>& rows) {
        menu_item r;
        r.label = "Delay";
        rows.push_back(r);
    };
    const std::vector<std::string> normal = {"Resume", "Display", "Sound", "Game", "Arcade settings",
                                             "Online", "Controls", "Cheats", "Quit"};
    const std::vector<std::string> match = {"Resume", "Delay", "Display", "Sound", "Controls"};
    const struct {
        int phase;
        bool match_running;
        const char* title;
        const std::vector<std::string>* rows;
    } cases[] = {
        {0, false, "PAUSED", &normal},        {1, false, "PAUSED", &normal},     {2, false, "PAUSED", &normal},
        {3, false, "ONLINE MATCH", &match},   {4, false, "WATCHING", &match},
        {0, true, "PAUSED", &match},  // the match is still over on this machine's side
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.phase) + (c.match_running ? " match" : ""));
        h.phase = c.phase;
        h.match = c.match_running;
        // Set to -1 first, so that a 5 afterwards can only come from the page builder; the match
        // variant has no Online row and leaves it alone.
        h.online_row = -1;
        open_pause_menu(h.host);
        ASSERT_TRUE(menu->shown);
        EXPECT_EQ(element(menu->parts().menu_doc, "title")->GetInnerRML(), c.title);
        EXPECT_EQ(labels(menu->stack.back()), *c.rows);
        // The root page has no title of its own; the heading is written straight into the
        // document's title element.
        EXPECT_TRUE(menu->stack.back().title.empty());
        EXPECT_EQ(menu->selected, 0);
        EXPECT_EQ(menu->stack.back().rows[0].help,
                  tr::get(c.rows == &match ? tr::M_RESUME_MATCH_HELP : tr::M_RESUME_HELP));
        EXPECT_EQ(h.online_row, c.rows == &normal ? 5 : -1) << "the Online row's index, written by the normal variant";
        // An open menu is left as it is; the title is set again all the same.
        menu->select(2);
        // The phase changes while the menu is open. Rebuilding here would throw the player back to
        // the first row, so only the heading follows.
        h.phase = 4;
        open_pause_menu(h.host);
        EXPECT_EQ(menu->selected, 2);
        EXPECT_EQ(element(menu->parts().menu_doc, "title")->GetInnerRML(), "WATCHING");
        menu->close();
    }
}

// Only the display builder is set. A row whose builder is empty must do nothing when activated,
// which the Sound row shows.
TEST_F(RootPage, ResumeClosesQuitEndsTheLoopAndPagesOpenTheirBuilders) {
    host_state h(*menu);
    int built = 0;
    h.host.display = [&] {
        ++built;
        menu_page p;
        p.title = "Display";
        p.rows.push_back(back_row(*menu));
        return p;
    };
    open_pause_menu(h.host);
    menu->activate();
    EXPECT_FALSE(menu->shown) << "Resume";
    open_pause_menu(h.host);
    menu->move(1);
    menu->activate();
    EXPECT_EQ(built, 1);
    ASSERT_EQ(menu->stack.size(), 2u);
    EXPECT_EQ(menu->stack.back().rows[0].label, "Back");
    EXPECT_EQ(menu->stack.back().rows[0].help, "Back to the previous page.");
    menu->activate();  // Back
    EXPECT_EQ(menu->stack.size(), 1u);
    EXPECT_EQ(menu->selected, 1);
    menu->move(1);
    menu->activate();  // Sound: not built yet, nothing happens
    EXPECT_EQ(menu->stack.size(), 1u);
    // The selection is on 2: the moves go to 1, to 0 and then round to the last row, 8.
    for (int i = 0; i < 3; ++i) menu->move(-1);  // up past Resume, round to Quit
    EXPECT_EQ(menu->stack.back().rows[static_cast<std::size_t>(menu->selected)].label, "Quit");
    menu->activate();
    EXPECT_FALSE(h.running);
}

// The row stands just before Quit: nine normal rows plus this one make ten, at index 8. Opening
// the menu on it stores the tag in update_seen and marks the settings as changed, and that stored
// tag is why the second opening starts on Resume.
TEST_F(RootPage, ANewerReleaseOpensTheMenuOnItsRowOnce) {
    host_state h(*menu);
    h.settings.update_tag = "v2.0.1";
    h.settings.update_url = "https://github.com/qk1-varedi/qk1-varedi/releases/tag/v2.0.1";
    // The second argument is true during online play or a match, which holds the notice back.
    h.host.update_due = [&] { return update_note_due(h.settings, h.phase != 0 || h.match); };
    open_pause_menu(h.host);
    const menu_page& page = menu->stack.back();
    ASSERT_EQ(page.rows.size(), 10u);
    EXPECT_EQ(menu->selected, 8);
    const menu_item& row = page.rows[8];
    EXPECT_EQ(row.label, "Version 2.0.1 is out");
    EXPECT_EQ(row.value(), "Get it");
    EXPECT_EQ(row.help, tr::get(tr::UPD_OUT_HELP));
    EXPECT_EQ(h.settings.update_seen, "v2.0.1");
    EXPECT_TRUE(h.settings.changed);
    // The address is taken when the row is built; the menu stays open.
    const std::string url = h.settings.update_url;
    h.settings.update_url = "https://example.com/elsewhere";
    menu->activate();
    EXPECT_EQ(h.opened, std::vector<std::string>{url});
    EXPECT_TRUE(menu->shown);
    menu->close();

    h.settings.update_url = url;
    // Cleared so that the check below shows that the second opening writes nothing new.
    h.settings.changed = false;
    open_pause_menu(h.host);
    EXPECT_EQ(menu->selected, 0) << "the second opening is on Resume";
    EXPECT_FALSE(h.settings.changed);
    menu->close();

    const struct {
        const char* name;
        void (*set)(host_state&);
        bool row;
    } cases[] = {
        {"a tag without the letter is given whole", [](host_state& s) { s.settings.update_tag = "3.1"; }, true},
        {"checks off", [](host_state& s) { s.settings.update_check = false; }, false},
        {"not newer than this build", [](host_state& s) { s.settings.update_tag = "v1.9.0"; }, false},
        {"an older one", [](host_state& s) { s.settings.update_tag = "V1.8.9"; }, false},
        {"another site", [](host_state& s) { s.settings.update_url = "https://example.com/qk1-varedi/releases/tag/x"; }, false},
        {"another project", [](host_state& s) { s.settings.update_url = "https://github.com/qk1-varedi/other/releases/tag/v2"; }, false},
        {"online play", [](host_state& s) { s.phase = 1; }, false},
        {"a match", [](host_state& s) { s.match = true; }, false},
    };
    // Each case starts from a state in which the row would appear and alters one thing, so a
    // missing row can be traced to that thing. The state is new each time, so a tag seen or a
    // setting changed in one case cannot reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_state fresh(*menu);
        fresh.settings.update_tag = "v2.0.1";
        fresh.settings.update_url = url;
        c.set(fresh);
        fresh.host.update_due = [&fresh] { return update_note_due(fresh.settings, fresh.phase != 0 || fresh.match); };
        // The page is built without opening the menu, as only its rows matter here.
        const menu_page p = root_page(fresh.host);
        bool has_row = false;
        for (const menu_item& r : p.rows) has_row = has_row || r.label.find("is out") != std::string::npos;
        EXPECT_EQ(has_row, c.row);
        if (c.row) {
            EXPECT_EQ(p.rows[8].label, "Version 3.1 is out");
        }
    }
}

/// The menus with all their fonts, as the program loads them.
class RootPageLanguages : public MenuTest {
protected:
    // The quick font set has no Japanese, Korean or Chinese faces, so the pictures in those
    // languages need the full one.
    RootPageLanguages() : MenuTest(menu_test::font_set::all) {}
};

// The program's Escape then Down (Qk1Menu runs it in two languages): Display's
// row is selected, a gold bar across the panel, and Resume's is not, in every
// language; the pictures are kept for a person to look at.
TEST_F(RootPageLanguages, EscapeThenDownSelectsDisplayInEveryLanguage) {
    host_state h(*menu);
    for (int language = 0; language < 13; ++language) {
        const std::string code = tr::language_code(language);
        SCOPED_TRACE(code);
        // The order matters: the language is set first, then the menu takes it over, and only then
        // is the page opened, because its labels are made at that moment.
        tr::set_language(language);
        menu->apply_language();
        open_pause_menu(h.host);
        EXPECT_TRUE(key(SDL_SCANCODE_DOWN));
        // The key only changes the menu's state; a frame has to be drawn before the pixels show
        // the new selection.
        frame();
        sdl->keep("root_page_" + code);
        const std::vector<u32> shot = sdl->pixels();
        // root_rows gets a bare pointer with a width and height, so a short buffer must stop the
        // test before it is read.
        ASSERT_EQ(shot.size(), static_cast<std::size_t>(sdl->width) * static_cast<std::size_t>(sdl->height));
        const menu_test::root_rows_gold g = menu_test::root_rows(shot.data(), sdl->width, sdl->height);
        EXPECT_GT(g.display, g.display_needed) << "Display's row is selected";
        EXPECT_LT(g.resume, g.resume_allowed) << "Resume's row is not";
        // An open menu is left as it is by open_pause_menu, so without this the next language
        // would keep the old rows and selection.
        menu->close();
    }
}

// Empty labels are dropped before joining, so they leave no doubled separators, and a single label
// comes back unchanged. The other languages are checked against their own LIST_PAIR text, since
// the separator is part of the translation.
TEST(RootPageParts, LabelsAreJoinedInTheCurrentLanguage) {
    tr::set_language(0);
    EXPECT_EQ(join_labels({}), "");
    EXPECT_EQ(join_labels({"", "a", "", "b", "c"}), "a, b, c");
    EXPECT_EQ(join_labels({"only"}), "only");
    for (int language = 1; language < 13; ++language) {
        tr::set_language(language);
        EXPECT_EQ(join_labels({"a", "b"}), tr::format(tr::LIST_PAIR, {{"a", "a"}, {"b", "b"}})) << language;
    }
    tr::set_language(0);
}

} // namespace
