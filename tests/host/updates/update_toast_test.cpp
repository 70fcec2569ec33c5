// What the player sees of a newer release on a live menu: the toast soon
// after start and only when nothing else is in the way, and the root pause
// page's row that opens the release's page. The pictures of both, in English
// and Russian, are kept for a person to look at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/files/settings_file.h"
#include "host/pages/root_page.h"
#include "tr/language.h"
#include "tr/lookup.h"
#include "host/updates/update_notice.h"
#include "menu_rig.h"
#include "updates_support.h"

namespace {

using menu_test::MenuTest;
using update_check::notice;
using updates_test::now;
using updates_test::page;

constexpr u64 started = 2000;  ///< SDL's ticks at start-up

/// A language's index by its code.
int language_of(const std::string& code) {
    for (int i = 0; i < 13; ++i)
        if (code == tr::language_code(i)) return i;
    return -1;
}

/// Settings that kept a newer release from a check earlier today, not yet told.
user_settings kept_release() {
    user_settings s;
    s.update_checked = now - 3600;
    s.update_tag = "v2.0.0";
    s.update_url = page + "v2.0.0";
    return s;
}

/// A notice started as start-up starts it: nothing asked today.
void start_quietly(notice& n, user_settings& s) {
    testing::internal::CaptureStderr();
    n.start(s, {false, std::nullopt, now, started});
    testing::internal::GetCapturedStderr();
}

class UpdateToast : public MenuTest {
protected:
    /// One pass of the notice at ticks after start; its log.
    std::string pass(notice& n, user_settings& s, u64 after, bool online = false) {
        testing::internal::CaptureStderr();
        last_write = n.pass(s, {started + after, menu.get(), online});
        return testing::internal::GetCapturedStderr();
    }
    bool last_write = false;
};

TEST_F(UpdateToast, TellsOnceWithinThirtySecondsOfStart) {
    for (const std::string lang : {"en", "ru"}) {
        SCOPED_TRACE(lang);
        tr::set_language(language_of(lang));
        menu->apply_language();
        user_settings s = kept_release();
        notice n;
        start_quietly(n, s);
        EXPECT_EQ(pass(n, s, 29'999), "updates: the note said (v2.0.0 is out)\n");
        EXPECT_TRUE(last_write);
        EXPECT_EQ(s.update_seen, "v2.0.0");
        EXPECT_TRUE(s.changed);
        EXPECT_EQ(menu->toast_text, tr::format(tr::UPD_TOAST, {{"v", "2.0.0"}}));
        EXPECT_EQ(menu->toast_left, 6.0);
        frame();
        sdl->keep("update_toast_" + lang);
        // Told once: the next pass says nothing, even with the toast gone.
        menu->toast("", 0);
        s.changed = false;
        EXPECT_EQ(pass(n, s, 30'000 - 1), "");
        EXPECT_FALSE(last_write || s.changed);
        EXPECT_EQ(menu->toast_text, "");
    }
    EXPECT_EQ(tr::format(tr::UPD_TOAST, {{"v", "2.0.0"}}), "Вышла версия 2.0.0. Скачать можно из меню.");
}

TEST_F(UpdateToast, NotWhenSomethingElseIsInTheWay) {
    const struct {
        const char* name;
        void (*set)(user_settings&, game_menu&);
        u64 after;
        bool online;
    } cases[] = {
        {"thirty seconds after start", [](user_settings&, game_menu&) {}, 30'000, false},
        {"the menu open", [](user_settings&, game_menu& m) { m.open(menu_test::plain_page("Paused", 2)); }, 100, false},
        {"a toast showing", [](user_settings&, game_menu& m) { m.toast("Saved.", 3.0); }, 100, false},
        {"online play", [](user_settings&, game_menu&) {}, 100, true},
        {"already told", [](user_settings& s, game_menu&) { s.update_seen = s.update_tag; }, 100, false},
        {"checks off", [](user_settings& s, game_menu&) { s.update_check = false; }, 100, false},
        {"this build is that version", [](user_settings& s, game_menu&) {
             s.update_tag = "v1.9.0";
             s.update_url = page + "v1.9.0";
         }, 100, false},
        {"nothing kept", [](user_settings& s, game_menu&) {
             s.update_tag.clear();
             s.update_url.clear();
         }, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        user_settings s = kept_release();
        notice n;
        start_quietly(n, s);
        c.set(s, *menu);
        const std::string toast_before = menu->toast_text;
        const std::string seen_before = s.update_seen;
        EXPECT_EQ(pass(n, s, c.after, c.online), "");
        EXPECT_FALSE(last_write);
        EXPECT_EQ(s.update_seen, seen_before);
        EXPECT_EQ(menu->toast_text, toast_before);
        menu->close();
        menu->toast("", 0);
    }

    // Menus that never loaded show nothing, so nothing counts as told.
    user_settings s = kept_release();
    notice n;
    start_quietly(n, s);
    game_menu unloaded;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(n.pass(s, {started + 100, &unloaded, false}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s.update_seen, "");
}

/// The host state a root page reaches.
struct root_host {
    user_settings settings = kept_release();
    bool running = true, match = false;
    int phase = 0, online_row = 5;
    std::vector<std::string> opened;
    pause_menu_host host;

    explicit root_host(game_menu& menu) : host{menu, settings, running, match, phase, online_row} {
        host.open_url = [this](const std::string& url) { opened.push_back(url); };
        host.update_due = [this] { return update_note_due(settings, phase != 0 || match); };
    }
};

TEST_F(UpdateToast, TheRowAfterTheToastsTimeIsSelectedOnceAndOpensThePage) {
    for (const std::string lang : {"en", "ru"}) {
        SCOPED_TRACE(lang);
        tr::set_language(language_of(lang));
        menu->apply_language();
        root_host h(*menu);
        notice n;
        start_quietly(n, h.settings);
        // The result came after the toast's time: no toast, but the row.
        EXPECT_EQ(pass(n, h.settings, 45'000), "");
        open_pause_menu(h.host);
        const menu_page& root = menu->stack.back();
        ASSERT_EQ(root.rows.size(), 10u);
        EXPECT_EQ(menu->selected, 8) << "between Cheats and Quit, and selected";
        EXPECT_EQ(root.rows[7].label, tr::get(tr::P_CHEATS));
        EXPECT_EQ(root.rows[9].label, tr::get(tr::M_QUIT));
        EXPECT_EQ(root.rows[8].label, tr::format(tr::UPD_OUT, {{"v", "2.0.0"}}));
        EXPECT_EQ(root.rows[8].value(), tr::get(tr::UPD_GET));
        EXPECT_EQ(h.settings.update_seen, "v2.0.0");
        EXPECT_TRUE(h.settings.changed);
        EXPECT_EQ(root.rows[8].status(), "") << "no address before Get it";
        frame();
        sdl->keep("update_row_" + lang);
        menu->activate();
        EXPECT_EQ(h.opened, std::vector<std::string>{page + "v2.0.0"});
        // Whether a browser came is not known here: the address stands under the row, to be typed or copied.
        EXPECT_EQ(menu->stack.back().rows[8].status(), page + "v2.0.0");
        for (const std::string& r : reports(lang + " the address under the row")) ADD_FAILURE() << r;
        frame();
        sdl->keep("update_row_pressed_" + lang);
        EXPECT_EQ(pass(n, h.settings, 100), "") << "nothing while the menu is open, and the player was told";
        menu->close();

        // The next opening starts on Resume; turning the check off hides the row at once.
        open_pause_menu(h.host);
        EXPECT_EQ(menu->selected, 0);
        menu->close();
        h.settings.update_check = false;
        open_pause_menu(h.host);
        EXPECT_EQ(menu->stack.back().rows.size(), 9u);
        menu->close();
    }
    EXPECT_EQ(tr::format(tr::UPD_OUT, {{"v", "2.0.0"}}), "Вышла версия 2.0.0");
}

} // namespace
