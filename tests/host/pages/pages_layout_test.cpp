// The layout self-checks on every page in all thirteen languages at four
// window sizes, each row selected in turn, with the values long texts give
// (the longest CRT monitor, a seed being typed with its message, a secret
// character with its note, a pad button's capture prompt), the version line
// under the key hints; and the pictures kept for a person to look at.
#include <tuple>

#include "tr/language.h"
#include "pages_rig.h"

namespace {

using menu_test::font_set;
using menu_test::joined;
using pages_test::PagesTest;

constexpr std::pair<int, int> sizes[] = {{1280, 720}, {1024, 768}, {2560, 1080}, {640, 360}};

class PagesLayout : public PagesTest {
protected:
    PagesLayout() : PagesTest(font_set::all) {}

    void SetUp() override {
        PagesTest::SetUp();
        // The version line under the key hints, as start-up writes it.
        menu->set_version("Ringfall Varedi 0.1.0 \u00b7 2026-12-15");
    }

    /// The page `open_page` opens, in every language at every size, each row selected in turn.
    std::vector<std::string> check(const std::string& name, const std::function<void()>& open_page,
                                   bool keep_other_languages) {
        std::vector<std::string> found;
        for (int language = 0; language < 13; ++language) {
            tr::set_language(language);
            menu->apply_language();
            const std::string code = tr::language_code(language);
            for (const auto& [w, h] : sizes) {
                sdl->resize(w, h);
                open_page();
                const int rows = static_cast<int>(top().rows.size());
                for (int r = 0; r < rows; ++r) {
                    if (row(r).info) continue;
                    menu->select(r);
                    const std::string where =
                        name + " " + code + " " + std::to_string(w) + "x" + std::to_string(h) + " row " + std::to_string(r);
                    for (std::string& f : reports(where)) found.push_back(std::move(f));
                }
                if (w == 1280 && (language == 0 || (keep_other_languages && (code == "ja" || code == "ru")))) {
                    menu->select(top().first_selectable());
                    frame();
                    sdl->keep("page_" + name + "_" + code);
                }
                menu->close();
            }
        }
        return found;
    }

    /// The page pushed over a root page, as the player reaches it.
    std::function<void()> pushed(menu_page (*build)(page_context&)) {
        return [this, build] {
            menu->open(menu_test::plain_page("root", 3));
            menu->push(build(*c));
        };
    }
};

// One run visits every page, so the fonts of all thirteen languages load once.
TEST_F(PagesLayout, EveryPage) {
    std::vector<std::string> found;
    const auto add = [&found](std::vector<std::string> more) {
        for (std::string& f : more) found.push_back(std::move(f));
    };

    // The English play style help takes four lines; the Arcade page's title is a whole sentence.
    for (const auto& [name, build] : {std::pair{"sound", &sound_page}, std::pair{"game", &game_page},
                                      std::pair{"arcade", &arcade_page}})
        add(check(name, pushed(build), false));

    // The controls' five levels, each page on the stack the player builds to
    // reach it, so the breadcrumb is the real one.
    const auto stack = [this](std::initializer_list<std::function<menu_page()>> pages) {
        return [this, pages = std::vector<std::function<menu_page()>>(pages)] {
            menu->open(menu_test::plain_page("root", 3));
            for (const auto& build : pages) menu->push(build());
        };
    };
    const auto controls_page_ = [this] { return controls_page(*c); };
    const auto player = [this](int p) { return [this, p] { return player_controls_page(*c, p); }; };
    const auto keys = [this](int p, int slot, bool combos) {
        return [this, p, slot, combos] { return keyboard_page(*c, p, slot, combos); };
    };
    const auto buttons = [this](int p, int slot) { return [this, p, slot] { return pad_buttons_page(*c, p, slot); }; };
    add(check("controls", stack({controls_page_}), true));
    add(check("player", stack({controls_page_, player(1)}), true));
    add(check("keyboard", stack({controls_page_, player(1), keys(1, 1, false)}), true));
    add(check("combinations", stack({controls_page_, player(1), keys(1, 1, false), keys(1, 1, true)}), true));
    add(check("pad_buttons", stack({controls_page_, player(1), buttons(1, 1)}), true));
    // A pad button's capture: its prompt, the longest, in the note.
    add(check("pad_capture", [&, open = stack({controls_page_, player(1), buttons(1, 1)})] {
        open();
        menu->select(6);
        menu->activate();
    }, false));

    // The cheats: both players' sub rows and the seed's message, every row of
    // the page in view, none scrolled away.
    add(check("fight_switches", pushed(fight_switches_page), false));
    settings.random_p1 = "#3";
    settings.random_p2 = "*";
    add(check("cheats", [this] {
        pushed(cheats_page)();
        // Player 2 types a seed no look has: the message shows under the row.
        c->seeds[1]->pending = true;
        menu->replace(cheats_page(*c));
        menu->select(c->sub_row[1]);
        menu->activate();
        for (int i = 0; i < 12; ++i) key(SDL_SCANCODE_W);
        key(SDL_SCANCODE_RETURN);
    }, true));

    // The display pages with long values (the 3D renderer's, antialiasing's,
    // the CRT monitors'): they go under their labels where a language's run
    // too long beside them.
    settings.window_scale = 3;
    settings.picture_shape = 4;
    settings.crt_colours = 5;
    settings.antialiasing = 3;
    settings.frame_limit = -1;
    colour_note = "x";
    c->colour_note = [] { return tr::get(tr::D_NOT_WITH_RENDERER); };
    borderless = true;
    free_cam_lock = true;  // the free camera row's longest value
    for (const auto& [name, build, keep] : {std::tuple{"display", &display_page, true},
                                            std::tuple{"picture", &picture_page, false},
                                            std::tuple{"quality", &quality_page, true},
                                            std::tuple{"screen", &screen_page, true}})
        add(check(name, pushed(build), keep));

    EXPECT_TRUE(found.empty()) << joined(found);
}

} // namespace
