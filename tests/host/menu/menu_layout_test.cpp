// The layout self-checks in use: the root page in every language at four
// window sizes, each row selected in turn, and the overlay with a toast, a
// notice and a banner; the pseudo language's longer texts fit as well. Then
// the checks themselves on pages made to fail them.
#include <gtest/gtest.h>

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/ElementDocument.h>

#include <functional>
#include <initializer_list>

#include "host/files/settings_file.h"
#include "host/menu/game_menu.h"
#include "host/menu/game_menu_private.h"
#include "host/menu/menu_hud.h"
#include "host/pages/root_page.h"
#include "tr/language.h"
#include "tr/lookup.h"
#include "menu_rig.h"

namespace {

using menu_test::font_set;
using menu_test::joined;
using menu_test::label_row;
using menu_test::MenuTest;

// The ..._reports methods share one pattern: set the language, walk the window sizes, put
// something on the screen, gather what reports() complains about under a text that names the
// place, and take it down again before the next size. They return the complaints instead of
// failing on the spot, so a test passes when the list is empty and otherwise prints the whole
// list.
class MenuLayout : public MenuTest {
protected:
    // The languages laid out here include Japanese and Chinese, whose faces the latin set lacks,
    // so this fixture loads the full set.
    MenuLayout() : MenuTest(font_set::all) {}

    /// The root page (with its update row) in a language at each size, each row selected in turn.
    std::vector<std::string> root_page_reports(int language) {
        tr::set_language(language);
        // Order matters: apply_language brings the loaded documents in line with the language that
        // is current when it is called, so set_language has to come first.
        menu->apply_language();
        // The version line under the key hints, which wrap in some languages.
        menu->set_version("Ringfall Varedi 0.1.0 \u00b7 2026-12-15");
        user_settings settings;
        settings.update_tag = "v2.10.0";
        settings.update_url = "https://github.com/qk1-varedi/qk1-varedi/releases/tag/v2.10.0";
        bool running = true, match = false;
        int phase = 0, online_row = 5;
        pause_menu_host host{*menu, settings, running, match, phase, online_row};
        // The update row is part of what is measured, so the host reports an update as due and the
        // settings above give it a tag and an address.
        host.update_due = [] { return true; };
        std::vector<std::string> out;
        for (const auto& [w, h] : sizes) {
            sdl->resize(w, h);
            open_pause_menu(host);
            // The count is read from the page that was just opened rather than written down, so a
            // row added to the root page is walked too.
            const std::size_t rows = menu->stack.back().rows.size();
            for (std::size_t row = 0; row < rows; ++row) {
                menu->select(static_cast<int>(row));
                // Names the place in a failure, for example "ja 1280x720 row 3".
                const std::string where = std::string(tr::language_code(language)) + " " + std::to_string(w) + "x" +
                                          std::to_string(h) + " row " + std::to_string(row);
                for (std::string& r : reports(where)) out.push_back(std::move(r));
            }
            // Language 0 keeps a picture at all four sizes, the others just at 1280x720: over the
            // 13 languages that makes 4 + 12 = 16 pictures.
            if (language == 0 || w == 1280) {
                frame();
                sdl->keep("layout_" + std::string(tr::language_code(language)) + "_" + std::to_string(w) + "x" +
                          std::to_string(h));
            }
            // Closing here makes the next size open the page anew in the resized window.
            menu->close();
        }
        return out;
    }

    /// The overlay in a language at each size with a toast, then a notice and a banner.
    std::vector<std::string> overlay_reports(int language) {
        tr::set_language(language);
        menu->apply_language();
        std::vector<std::string> out;
        for (const auto& [w, h] : sizes) {
            sdl->resize(w, h);
            const std::string where = std::string(tr::language_code(language)) + " overlay " + std::to_string(w) + "x" +
                                      std::to_string(h);
            menu->toast(tr::format(tr::UPD_TOAST, {{"v", "2.10.0"}}), 6);
            for (std::string& r : reports(where + " toast")) out.push_back(std::move(r));
            // Toasts also come while the menu is open (a setting's answer).
            menu->open(menu_test::plain_page(tr::get(tr::P_DISPLAY), 4));
            for (std::string& r : reports(where + " toast over the menu")) out.push_back(std::move(r));
            // One picture per language is enough here; the checks above still run at all the
            // sizes.
            if (w == 1280) {
                frame();
                sdl->keep("overlay_menu_" + std::string(tr::language_code(language)));
            }
            menu->close();
            menu->notice(tr::format(tr::NOTICE_DROPPED, {{"n", "20"}}), tr::get(tr::NOTICE_CARRIES_ON), "Relay 84 ms");
            menu->banner(tr::get(tr::NOTICE_STARTING), tr::get(tr::NOTICE_CARRIES_ON), "+");
            for (std::string& r : reports(where + " notice")) out.push_back(std::move(r));
            if (w == 1280) {
                frame();
                sdl->keep("overlay_" + std::string(tr::language_code(language)));
            }
            menu->toast("", 4);
            menu->notice("", "", "");
            menu->banner("", "", "");
        }
        return out;
    }

    /// The connection panel at its fullest: both rows, watchers and the next in line.
    static net_stats full_panel() {
        // The field interrupted is not set here. match_hud_reports turns it on in its own copy for
        // one more check, while hud_over_menu_reports shows the panel just as it is returned.
        net_stats s;
        s.name = "Bartholomew";
        s.ping = 84;
        s.delay = 3;
        s.rollbacks = 2;
        s.relay = true;
        s.details = true;
        s.jitter = 12;
        s.rollback_avg = 1.5;
        s.ahead = 0.4;
        s.frame = 2.1;
        s.watchers = 12;
        s.next = "Cornelius";
        return s;
    }

    /// The online match's HUD in a language at each size: a versus card, then the panel.
    std::vector<std::string> match_hud_reports(int language) {
        tr::set_language(language);
        menu->apply_language();
        const std::string code = tr::language_code(language);
        std::vector<std::string> out;
        for (const auto& [w, h] : sizes) {
            sdl->resize(w, h);
            const std::string where = code + " match HUD " + std::to_string(w) + "x" + std::to_string(h);
            // The two sides are uneven on purpose: a long name and a ziraved text on the left, a
            // two-letter name and no such text on the right.
            vs_info v;
            v.left_plate = tr::get(tr::VS_PLAYER_1_HOST);
            v.left_name = "Annemarie";
            v.right_plate = tr::get(tr::VS_PLAYER_2);
            v.right_name = "Bo";
            v.line = tr::format(tr::VS_RELAY_MS, {{"ms", "84"}});
            v.relay = true;
            v.sub = tr::get(tr::VS_BOTH_PRESS_START);
            v.left_country = "de";
            v.right_country = "jp";
            v.left_ziraved = tr::get(tr::VS_ZIRAVED_RANDOM);
            menu->vs(v, 3.5);
            for (std::string& r : reports(where + " card")) out.push_back(std::move(r));
            if (w == 1280) {
                // The clock moves on and two frames run before the picture is kept, so it doesn't
                // show the card's very first moment.
                now += 400;
                frame();
                frame();
                sdl->keep("match_card_" + code);
            }
            // The card is ended, and a frame run, before the panel goes up, so that the complaints
            // below concern the panel and not a card still on the screen.
            menu->end_vs();
            frame();

            net_stats s = full_panel();
            menu->set_net_stats(s);
            for (std::string& r : reports(where + " panel")) out.push_back(std::move(r));
            if (w == 1280) {
                frame();
                sdl->keep("match_panel_" + code);
            }
            // The third state of a round: the same figures with the interruption flag on. With the
            // card and the plain panel that makes three sets of reports per size, twelve per
            // language.
            s.interrupted = true;
            menu->set_net_stats(s);
            for (std::string& r : reports(where + " interrupted panel")) out.push_back(std::move(r));
            menu->set_net("", 0);
        }
        return out;
    }

    /// The connection panel over the in-match menu, and the hosting line over the pause menu, in a
    /// language at each size: beside the menu's panel, never over its title or rows.
    std::vector<std::string> hud_over_menu_reports(int language) {
        tr::set_language(language);
        menu->apply_language();
        const std::string code = tr::language_code(language);
        std::vector<std::string> out;
        user_settings settings;
        bool running = true, match = false;
        int phase = 3, online_row = 5;
        pause_menu_host host{*menu, settings, running, match, phase, online_row};
        // This check has its own sizes and doesn't use the fixture's list: 1024x768 and 2560x1080
        // are left out and 800x600 is added.
        for (const auto& [w, h] : std::initializer_list<std::pair<int, int>>{{1280, 720}, {800, 600}, {640, 360}}) {
            sdl->resize(w, h);
            const std::string size = std::to_string(w) + "x" + std::to_string(h);
            const net_stats s = full_panel();
            // The two things the overlay shows over a menu: the match's panel, a start's status line.
            const struct {
                const char* what;
                // The phase the pause menu is opened in, matched to what the overlay shows: 3 for
                // the match's panel, 1 for the hosting line.
                int phase;
                std::function<void()> show;
            } shows[] = {
                {"panel", 3, [&] { menu->set_net_stats(s); }},
                {"status line", 1, [&] {
                     menu->set_net(tr::format(tr::LINE_HOSTING_ROOM, {{"code", "KXQ-4M7"}}) + "   " +
                                       tr::get(tr::ST_WAITING_PLAYER),
                                   0);
                 }},
            };
            for (const auto& show : shows) {
                const std::string where = code + " " + size + " the " + show.what + " over the menu";
                // Phase and overlay are both set before the menu opens, so the page and the
                // connection element are laid out for the same state.
                phase = show.phase;
                show.show();
                open_pause_menu(host);
                for (std::string& r : reports(where)) out.push_back(std::move(r));
                const Rml::Vector2f at = overlay_net()->GetAbsoluteOffset(Rml::BoxArea::Border);
                const Rml::Vector2f panel_at = menu_panel()->GetAbsoluteOffset(Rml::BoxArea::Border);
                // The offset is the box's left edge, so adding the border box's width gives the
                // right edge: a panel at 40 px that is 500 px wide ends at 540 px.
                const float panel_right = panel_at.x + menu_panel()->GetBox().GetSize(Rml::BoxArea::Border).x;
                // Touching is allowed. With a panel that ends at 540 px, an element starting at
                // 540 passes and one starting at 539 is reported.
                if (at.x < panel_right)
                    out.push_back(where + ": the connection element starts at " + std::to_string(at.x) +
                                  " px, inside the menu's panel (to " + std::to_string(panel_right) + " px)");
                // Pictures are kept for four languages, at three sizes and for both shows, 24 in
                // all, under names such as hud_over_menu_status_de_800x600.
                if (code == "en" || code == "de" || code == "ja" || code == "zh-Hans") {
                    frame();
                    sdl->keep(std::string("hud_over_menu_") + (show.phase == 3 ? "panel_" : "status_") + code + "_" +
                              size);
                }
                menu->close();
                menu->set_net("", 0);
            }
        }
        return out;
    }
    // GetElementById gives null for an unknown id, and hud_over_menu_reports uses the result
    // directly, so the documents must keep the ids "net" and "panel".
    Rml::Element* overlay_net() { return menu->parts().overlay_doc->GetElementById("net"); }
    Rml::Element* menu_panel() { return menu->parts().menu_doc->GetElementById("panel"); }

    // Keep exactly one entry 1280 wide: the methods above test for that width to decide when to
    // keep a picture, and the names of most pictures don't carry the size.
    static constexpr std::pair<int, int> sizes[] = {{1280, 720}, {1024, 768}, {2560, 1080}, {640, 360}};
};

TEST_F(MenuLayout, TheRootPageFitsInEveryLanguageAtEverySize) {
    // The languages are the numbers 0 to 12, written out here and in the next three tests. A
    // language added after them isn't covered until all four loops are raised.
    for (int language = 0; language < 13; ++language) {
        const std::vector<std::string> found = root_page_reports(language);
        // EXPECT and not ASSERT, so that one language with complaints doesn't hide those of the
        // languages after it.
        EXPECT_TRUE(found.empty()) << joined(found);
    }
}

TEST_F(MenuLayout, TheOverlayFitsInEveryLanguageAtEverySize) {
    for (int language = 0; language < 13; ++language) {
        const std::vector<std::string> found = overlay_reports(language);
        EXPECT_TRUE(found.empty()) << joined(found);
    }
}

TEST_F(MenuLayout, TheMatchHudFitsInEveryLanguageAtEverySize) {
    for (int language = 0; language < 13; ++language) {
        const std::vector<std::string> found = match_hud_reports(language);
        EXPECT_TRUE(found.empty()) << joined(found);
    }
}

TEST_F(MenuLayout, TheConnectionElementStandsBesideAnOpenMenuInEveryLanguage) {
    for (int language = 0; language < 13; ++language) {
        const std::vector<std::string> found = hud_over_menu_reports(language);
        EXPECT_TRUE(found.empty()) << joined(found);
    }
}

TEST_F(MenuLayout, ThePseudoLanguagesLongerAccentedTextsFitEverywhere) {
    // The English texts in accented letters, 40 % longer: room for a language whose texts run long.
    std::vector<std::string> found = root_page_reports(tr::pseudo_language);
    // rfind with position 0 tests for a prefix. It relies on root_page_reports having set the
    // language, and it stops the test at once, because ordinary English texts could fit and prove
    // nothing about longer ones.
    ASSERT_EQ(tr::get(tr::P_DISPLAY).rfind("[Đíšpĺáý ", 0), 0u) << "the texts laid out are the pseudo language's";
    for (std::string& r : overlay_reports(tr::pseudo_language)) found.push_back(std::move(r));
    for (std::string& r : match_hud_reports(tr::pseudo_language)) found.push_back(std::move(r));
    for (std::string& r : hud_over_menu_reports(tr::pseudo_language)) found.push_back(std::move(r));
    EXPECT_TRUE(found.empty()) << joined(found);
}

} // namespace
