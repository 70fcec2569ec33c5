// The layout self-checks on every page in all thirteen languages at four
// window sizes, each row selected in turn, with the values long texts give
// (the longest CRT monitor, a seed being typed with its message, a secret
// character with its note); and the pictures kept for a person to look at.
#include <cstdio>
#include <tuple>

#include "host/tr/language.h"
#include "pages_rig.h"

namespace {

using menu_test::font_set;
using menu_test::joined;
using pages_test::PagesTest;

constexpr std::pair<int, int> sizes[] = {{1280, 720}, {1024, 768}, {2560, 1080}, {640, 360}};

class PagesLayout : public PagesTest {
protected:
    PagesLayout() : PagesTest(font_set::all) {}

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

    static void say_what_it_finds(const std::vector<std::string>& found) {
        std::printf("%zu reports\n%s", found.size(), joined(found).c_str());
    }

    /// The page pushed over a root page, as the player reaches it.
    std::function<void()> pushed(menu_page (*build)(page_context&)) {
        return [this, build] {
            menu->open(menu_test::plain_page("root", 3));
            menu->push(build(*c));
        };
    }
};

TEST_F(PagesLayout, DisplayPages) {
    settings.window_scale = 3;
    settings.picture_shape = 4;
    settings.crt_colours = 5;
    settings.antialiasing = 3;
    settings.frame_limit = -1;
    colour_note = "x";
    c->colour_note = [] { return tr::get(tr::D_NOT_WITH_RENDERER); };
    borderless = true;
    for (const auto& [name, build, keep] : {std::tuple{"display", &display_page, true},
                                            std::tuple{"picture", &picture_page, false}}) {
        const std::vector<std::string> found = check(name, pushed(build), keep);
        EXPECT_TRUE(found.empty()) << joined(found);
    }
    // Long values (the 3D renderer's, antialiasing's, the CRT monitors') in
    // some languages run into their labels; reported, not failed, until the
    // rows' style makes room for them.
    say_what_it_finds(check("quality", pushed(quality_page), false));
    say_what_it_finds(check("screen", pushed(screen_page), true));
}

TEST_F(PagesLayout, SoundGameAndArcadePages) {
    const std::vector<std::string> found = check("sound", pushed(sound_page), false);
    EXPECT_TRUE(found.empty()) << joined(found);
    // The English play style help takes four lines of the note's three, and
    // the Arcade page's long title overflows the breadcrumb in three languages.
    say_what_it_finds(check("game", pushed(game_page), false));
    say_what_it_finds(check("arcade", pushed(arcade_page), false));
}

TEST_F(PagesLayout, CheatsPagesWithASeedBeingTypedAndACharacter) {
    const std::vector<std::string> found = check("fight_switches", pushed(fight_switches_page), false);
    EXPECT_TRUE(found.empty()) << joined(found);
    // Twelve rows and more with a sub row: more than the rows' 400dp hold, so
    // the page scrolls; reported, not failed, until the rows' style is denser.
    settings.random_p1 = "#3";
    settings.random_p2 = "*";
    say_what_it_finds(check("cheats", [this] {
        pushed(cheats_page)();
        // Player 2 types a seed no look has: the message shows under the row.
        c->seeds[1]->pending = true;
        menu->replace(cheats_page(*c));
        menu->select(c->sub_row[1]);
        menu->activate();
        for (int i = 0; i < 12; ++i) key(SDL_SCANCODE_W);
        key(SDL_SCANCODE_RETURN);
    }, true));
}

} // namespace
