// The online match HUD on a live menu: the versus card's markup, its time,
// fade, name fitting and drawn backdrop, the connection line and panel, the
// frame-rate text, the flag markup, and the boot progress hook.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/menu/game_menu.h"
#include "host/menu/game_menu_private.h"
#include "host/menu/menu_hud.h"
#include "tr/lookup.h"
#include "menu_rig.h"

namespace {

using menu_test::MenuTest;
using menu_test::plain_page;

/// The English card every markup case starts from.
vs_info base_card() {
    // The left country is upper case and the right one lower case on purpose: the markup cases
    // expect sprites flag-de and flag-jp, so both spellings must end up in lower case. Fields not
    // set here keep their defaults, which is why the plain case has no relay class and no fighter
    // lines.
    vs_info v;
    v.left_plate = "PLAYER 1 · HOST";
    v.left_name = "Ann";
    v.right_plate = "PLAYER 2";
    v.right_name = "Bo";
    v.line = "Direct · 20 ms";
    v.sub = "Best of 3";
    v.left_country = "DE";
    v.right_country = "jp";
    return v;
}

// Reads the HUD's state back from the menu's overlay document, where the card, the connection line
// and the frame rate are elements found by id. Time is the fixture's own clock, moved by hand, so
// a test can stop at an exact millisecond of a fade or a deadline.
class MenuHud : public MenuTest {
protected:
    Rml::Element* overlay(const char* id) { return element(menu->parts().overlay_doc, id); }
    // Looks only at the property set on the element itself. A missing element, or one whose
    // visibility was never set in code, counts as hidden whatever the style sheet says.
    bool visible(const char* id) {
        const Rml::Property* p = overlay(id) ? overlay(id)->GetLocalProperty("visibility") : nullptr;
        return p && p->ToString() == "visible";
    }
    // Moves the clock first and then draws, so the frame already sees the new time. Deadlines,
    // end_vs and the frame-rate text show their effect on visibility only once a frame has been
    // drawn.
    void after(u64 ms) {
        now += ms;
        frame();
    }
    /// The output pixel at (x, y) as 0xRRGGBB.
    u32 at(const std::vector<u32>& px, int x, int y) const {
        // The mask drops the top byte, so a probe compares colour alone and does not depend on
        // alpha.
        return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(sdl->width) + static_cast<std::size_t>(x)] &
               0xffffffu;
    }
};

// The index is the code's place in the list and the markup always names the sprite in lower case.
// Codes that are not found must give -1 and an empty string together, so that a caller can append
// the result without a check.
TEST(FlagCodes, TheListFindsCodesInAnyCaseAndNothingElse) {
    struct Case {
        const char* code;
        int index;
        const char* markup;
    };
    // The misses cover each way a lookup could go wrong: an unlisted pair, one letter too few, one
    // too many, nothing at all, and two-byte strings with a space or markup characters, which must
    // not match across the joint of two codes.
    const Case cases[] = {
        {"us", 238, "<img class=\"vflag\" sprite=\"flag-us\"/>"},
        {"US", 238, "<img class=\"vflag\" sprite=\"flag-us\"/>"},
        {"DE", 57, "<img class=\"vflag\" sprite=\"flag-de\"/>"},
        {"ad", 0, "<img class=\"vflag\" sprite=\"flag-ad\"/>"},
        {"zw", 256, "<img class=\"vflag\" sprite=\"flag-zw\"/>"},
        {"xx", 251, "<img class=\"vflag\" sprite=\"flag-xx\"/>"},
        {"zz", -1, ""},
        {"u", -1, ""},
        {"usa", -1, ""},
        {"", -1, ""},
        {"u ", -1, ""},
        {"\"/", -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(country_index(c.code), c.index) << c.code;
        EXPECT_EQ(flag_img(c.code), c.markup) << c.code;
    }
    // Two letters for each of 257 codes and one separator between neighbours, none at the end: 257
    // * 3 - 1 = 770.
    EXPECT_EQ(flag_codes.size(), 257u * 3 - 1);
}

// The expected places follow from 20 cells in a row, each 50 x 38 with a one-pixel border round a
// 48 x 36 flag. Index 238 is 11 * 20 + 18, so x = 18 * 50 + 1 = 901 and y = 11 * 38 + 1 = 419.
TEST(FlagCodes, TheSpriteSheetPlacesEachFlagOnePixelIntoItsCell) {
    const std::string sheet = flag_sprite_sheet();
    EXPECT_NE(sheet.find("src: flags.png;"), std::string::npos);
    EXPECT_NE(sheet.find("flag-ad: 1px 1px 48px 36px;"), std::string::npos);
    EXPECT_NE(sheet.find("flag-us: 901px 419px 48px 36px;"), std::string::npos);   // index 238: column 18, row 11
    EXPECT_NE(sheet.find("flag-zw: 801px 457px 48px 36px;"), std::string::npos);   // index 256: column 16, row 12
    std::size_t sprites = 0;
    // The hyphen keeps the image name flags.png out of the count, and the search restarts one byte
    // after each hit, so every sprite is counted once.
    for (std::size_t at = sheet.find("flag-"); at != std::string::npos; at = sheet.find("flag-", at + 1)) ++sprites;
    EXPECT_EQ(sprites, 257u);
}

TEST_F(MenuHud, TheCardsMarkupEscapesEveryTextAndShowsOnlyListedFlags) {
    // Both ends begin by closing the flag's element. They therefore fit behind an image as well as
    // behind an empty flag element, which stays in the markup when the country is unknown.
    const std::string left_end = "</div><div class=\"pl left\">PLAYER 1 · HOST</div><div class=\"nm left\">Ann</div>";
    const std::string right_end = "</div><div class=\"pl right\">PLAYER 2</div><div class=\"nm right\">Bo</div>";
    const std::string badge = "<div class=\"badge\"><div>VS</div></div>";
    struct Case {
        const char* what;
        void (*change)(vs_info&);
        std::string markup;
    };
    const Case cases[] = {
        {"plain", [](vs_info&) {},
         "<div class=\"fl left\"><img class=\"vflag\" sprite=\"flag-de\"/>" + left_end +
             "<div class=\"fl right\"><img class=\"vflag\" sprite=\"flag-jp\"/>" + right_end + badge +
             "<div class=\"bar\"><div class=\"line\"><span class=\"dot\"></span>Direct · 20 ms</div>"
             "<div class=\"sub\">Best of 3</div></div>"},
        {"unknown and three-letter codes, no sub, relay, fighters",
         [](vs_info& v) {
             // "USA" must not fall back to the listed "us". With no sub text its element remains
             // but is empty, and the bar gets the extra class "one".
             v.left_country = "zz";
             v.right_country = "USA";
             v.sub.clear();
             v.relay = true;
             v.left_ziraved = "RANDOM";
             v.right_ziraved = "Oket <x>";
         },
         "<div class=\"fl left\">" + left_end + "<div class=\"ft left\">RANDOM</div><div class=\"fl right\">" + right_end +
             "<div class=\"ft right\">Oket &lt;x&gt;</div>" + badge +
             "<div class=\"bar one\"><div class=\"line relay\"><span class=\"dot\"></span>Direct · 20 ms</div>"
             "<div class=\"sub\"></div></div>"},
        {"a name holding markup",
         [](vs_info& v) {
             // The name already looks escaped, and its ampersand must be escaped once more:
             // "&amp;" becomes "&amp;amp;", or the card would show a bare ampersand. A quote in
             // the line stays as it is, since it stands in text and not in an attribute.
             v.left_name = "<b>&amp;";
             v.line = "a\"b";
         },
         "<div class=\"fl left\"><img class=\"vflag\" sprite=\"flag-de\"/></div><div class=\"pl left\">PLAYER 1 · HOST"
         "</div><div class=\"nm left\">&lt;b&gt;&amp;amp;</div><div class=\"fl right\"><img class=\"vflag\" "
         "sprite=\"flag-jp\"/>" + right_end + badge +
             "<div class=\"bar\"><div class=\"line\"><span class=\"dot\"></span>a\"b</div><div class=\"sub\">Best of 3"
             "</div></div>"},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh card, so no change leaks into the next one. The text is
        // checked twice, from the function that builds it and from the menu that stores it.
        vs_info v = base_card();
        c.change(v);
        EXPECT_EQ(vs_markup_of(v), c.markup) << c.what;
        menu->vs(v, 3.5);
        EXPECT_EQ(menu->vs_markup, c.markup) << c.what;
        // No frame is drawn between the call and this check: with the menu closed, vs itself makes
        // the card visible.
        EXPECT_TRUE(visible("vs")) << c.what;
        // The names are shown literally: the element holds one text, not a bold element.
        EXPECT_EQ(overlay("vs")->QuerySelector("b"), nullptr) << c.what;
    }
}

TEST_F(MenuHud, TheSameCardExtendsANewOneKeepsItsStartAndTheMenuHidesIt) {
    // Seconds go in, and the menu keeps milliseconds on the fixture's clock: 1.0 ends at now +
    // 1000.
    menu->vs(base_card(), 1.0);
    EXPECT_EQ(menu->vs_from, now);
    EXPECT_EQ(menu->vs_until, now + 1000);
    const u64 start = now;

    // Sent again every frame: extended, never rewritten.
    overlay("vs")->SetInnerRML("<p id=\"mark\"/>");
    // Thirty steps of 100 ms are three seconds, three times the card's own length, so it lives on
    // only because each call moves the end. The marker put inside the element would vanish with
    // any rewrite.
    for (int i = 0; i < 30; ++i) {
        after(100);
        menu->vs(base_card(), 1.0);
    }
    EXPECT_EQ(menu->vs_until, now + 1000);
    EXPECT_NE(overlay("vs")->QuerySelector("#mark"), nullptr) << "the same markup is not written again";

    // New texts rewrite the card but keep its start, and never shorten it.
    vs_info other = base_card();
    other.line = "Through the relay · 80 ms";
    // On its own this call would end the card at now + 200. The end already set is now + 1000, and
    // the later of the two is kept.
    menu->vs(other, 0.2);
    EXPECT_EQ(menu->vs_from, start);
    EXPECT_EQ(menu->vs_until, now + 1000);
    EXPECT_EQ(overlay("vs")->QuerySelector("#mark"), nullptr);

    // The menu hides it but its time runs on; it shows again when the menu closes.
    menu->open(plain_page("root", 2));
    after(1);
    EXPECT_FALSE(visible("vs"));
    EXPECT_NE(menu->vs_until, 0u);
    menu->close();
    after(1);
    EXPECT_TRUE(visible("vs"));

    // It goes about a second after the last call.
    after(997);
    // With T as the time of the last call, the end is T + 1000. The two single steps and this one
    // of 997 make T + 999, still visible; the next millisecond reaches the end, and the drawing
    // clears vs_until to 0.
    EXPECT_TRUE(visible("vs"));
    after(1);
    EXPECT_EQ(menu->vs_until, 0u);
    EXPECT_FALSE(visible("vs"));

    // A card started with the menu open stays hidden until it closes, and no backdrop is drawn.
    menu->open(plain_page("root", 2));
    // Here the card has not been shown before the menu covers it. Its clock still runs while
    // hidden, so 3.5 s leaves ample time for it to appear after the close.
    menu->vs(base_card(), 3.5);
    after(300);
    EXPECT_FALSE(visible("vs"));
    menu->close();
    after(1);
    EXPECT_TRUE(visible("vs"));

    // end_vs hides it at the next drawing.
    menu->end_vs();
    after(1);
    EXPECT_EQ(menu->vs_until, 0u);
    EXPECT_FALSE(visible("vs"));
}

TEST_F(MenuHud, TheCardFadesInAndOutOverAQuarterSecond) {
    menu->vs(base_card(), 3.5);
    const u64 start = now;
    // The fade rises over the first 250 ms and falls over the last 250. A card of 3500 ms is thus
    // full from 250 to 3250, and halfway up at 125.
    EXPECT_FLOAT_EQ(menu->vs_fade(start), 0.0f);
    EXPECT_FLOAT_EQ(menu->vs_fade(start + 125), 0.5f);
    EXPECT_FLOAT_EQ(menu->vs_fade(start + 250), 1.0f);
    EXPECT_FLOAT_EQ(menu->vs_fade(start + 3250), 1.0f);
    EXPECT_FLOAT_EQ(menu->vs_fade(start + 3500), 0.0f);
    after(125);
    EXPECT_EQ(overlay("vs")->GetLocalProperty("opacity")->Get<float>(), 0.5f) << "the card fades with its backdrop";

    menu->end_vs();
    after(1);
    // Moves the clock without drawing. The former card was ended and cleared by the frame before,
    // so the next call starts a new one with its own fade-in instead of extending the old.
    now += 10000;
    menu->vs(base_card(), 0.4);
    // The card lasts 400 ms, too short for two full ramps. At its middle, 200 ms from either end,
    // both ramps stand at 200 / 250 = 0.8.
    EXPECT_FLOAT_EQ(menu->vs_fade(now + 200), 0.8f) << "a 0.4 s card peaks at 0.8";
}

TEST_F(MenuHud, LongNamesShrinkToTheirPlateButNeverBelowThirtyPercent) {
    struct Case {
        int w, h;
    };
    // The first size is half the design size, the second is wider than 16:9, so its height sets
    // the scale, and the last is the design size itself.
    for (const Case c : {Case{640, 360}, Case{2560, 1080}, Case{1280, 720}}) {
        sdl->resize(c.w, c.h);
        frame();
        // Ends the card of the former size and draws once to clear it, so that every size begins
        // with a new card and a new fade-in.
        menu->end_vs();
        after(1);
        vs_info v = base_card();
        v.left_name = "Wolfeschlegelsteinhausenberger";
        v.right_name = std::string(400, 'W');
        menu->vs(v, 3.5);
        // One dp is the smaller of the two scales. At 2560 x 1080 that is min(2, 1.5) = 1.5, so a
        // name has 1280 - 162 * 1.5 = 1037 pixels in its half of the picture.
        const float dp = std::min(c.w / 1280.0f, c.h / 720.0f);
        const float room = c.w * 0.5f - 162 * dp;
        for (const char* side : {".nm.left", ".nm.right"}) {
            Rml::Element* name = overlay("vs")->QuerySelector(side);
            ASSERT_NE(name, nullptr);
            const Rml::Property* size = name->GetLocalProperty("font-size");
            ASSERT_NE(size, nullptr) << side << " at " << c.w;
            const float px = size->Get<float>();
            // The normal size is 92 dp and the floor 30 percent of it, 27.6 dp: 13.8 pixels at 640
            // x 360. The hundredth only absorbs float rounding.
            EXPECT_GE(px, 0.3f * 92 * dp - 0.01f) << side << " at " << c.w;
            EXPECT_LT(px, 92 * dp) << side << " at " << c.w;
        }
        // Fitting sets a font size, but the element's width is known only after layout. Without
        // this update the next line could measure an old box.
        menu->parts().overlay_doc->UpdateDocument();
        EXPECT_LE(overlay("vs")->QuerySelector(".nm.left")->GetOffsetWidth(), room + 2 * dp) << c.w;
        // Four hundred wide letters do not fit even at the smallest size, so this name must stop
        // exactly at the floor and is allowed to be wider than its room.
        EXPECT_FLOAT_EQ(overlay("vs")->QuerySelector(".nm.right")->GetLocalProperty("font-size")->Get<float>(),
                        0.3f * 92 * dp) << "the floor, at " << c.w;
        if (c.w == 1280) {
            after(300);
            after(1);  // the card's opacity follows its backdrop a frame later
            sdl->keep("hud_long_names_1280");
        }
        // A short name keeps the style sheet's size.
        menu->vs(base_card(), 3.5);
        // The size now comes from the style sheet, so the document has to resolve its styles
        // before the computed value is read. A size left over from the long name would show here.
        menu->parts().overlay_doc->UpdateDocument();
        EXPECT_FLOAT_EQ(overlay("vs")->QuerySelector(".nm.left")->GetComputedValues().font_size(), 92 * dp) << c.w;
    }
}

TEST_F(MenuHud, TheBackdropIsDrawnUnderTheCard) {
    menu->vs(base_card(), 3.5);
    after(300);  // fully faded in
    sdl->keep("hud_vs_1280");
    // The frame that was kept holds the card's text as well. Clearing to black and calling the
    // drawing function directly leaves only the backdrop, so no letter can cover a probe.
    SDL_SetRenderDrawColor(sdl->renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl->renderer);
    menu->draw_vs_badge(sdl->width, sdl->height);
    const std::vector<u32> px = sdl->pixels();
    // Compares the three colour channels one by one and allows each to be off by 6 of 255, which
    // leaves room for blending and gradients but not for a different colour.
    const auto near = [](u32 got, u32 want) {
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((got >> shift) & 255) - static_cast<int>((want >> shift) & 255)) > 6)
                return false;
        return true;
    };
    struct Probe {
        const char* what;
        int x, y;
        u32 colour;
    };
    // Places are in pixels of the 1280 x 720 output. Each plate is probed near its top and its
    // bottom because its colour changes on the way down. The disc is centred at (640, 280), and 67
    // pixels from there, sideways and down, lies its rim.
    const Probe probes[] = {
        {"the left plate's top-left corner", 1, 1, 0xf4d24c},
        {"the left plate's bottom-left corner", 1, 558, 0xf1a535},
        {"the right plate's top-right corner", 1278, 1, 0x3b4fb0},
        {"the right plate's bottom-right corner", 1278, 558, 0x24306b},
        {"the band", 10, 700, 0x0b1026},
        {"the white line", 600, 561, 0xffffff},
        {"the dark disc", 640, 280, 0x0b1026},
        {"the disc's white rim", 640 + 67, 280, 0xffffff},
        {"the disc's white rim below", 640, 280 + 67, 0xffffff},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(near(at(px, p.x, p.y), p.colour)) << p.what << std::hex << ": " << at(px, p.x, p.y);

    // Nothing divides by a zero size.
    menu->draw_vs_badge(0, 0);
    // There is nothing to compare at these sizes; the check is that the calls return.
    menu->draw_vs_badge(1, 1);
}

TEST_F(MenuHud, TheBackdropFollowsTheOutputsSizeAndItsFade) {
    const auto near = [](u32 got, u32 want, int by) {
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((got >> shift) & 255) - static_cast<int>((want >> shift) & 255)) > by)
                return false;
        return true;
    };
    // Resizes the output before drawing, so the pixels returned have rows of exactly w, which the
    // callers' indexing relies on. It draws no menu frame, so the clock and the card's state stay
    // as they were.
    const auto backdrop = [&](int w, int h) {
        sdl->resize(w, h);
        SDL_SetRenderDrawColor(sdl->renderer, 0, 0, 0, 255);
        SDL_RenderClear(sdl->renderer);
        menu->draw_vs_badge(w, h);
        return sdl->pixels();
    };
    menu->vs(base_card(), 3.5);
    after(300);  // fully faded in
    struct Size {
        int w, h;
    };
    // Each size its own plates, band and line, also when a size comes back.
    for (const Size size : {Size{1280, 720}, Size{800, 600}, Size{1280, 720}, Size{640, 360}}) {
        // 1280 x 720 is drawn again after 800 x 600, so shapes kept from another size would put
        // the wrong colour under a probe.
        const std::vector<u32> px = backdrop(size.w, size.h);
        const float g = std::min(static_cast<float>(size.w) / 1280.0f, static_cast<float>(size.h) / 720.0f);
        const auto pixel = [&](int x, int y) {
            return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.w) + static_cast<std::size_t>(x)] &
                   0xffffffu;
        };
        // The line scales with the smaller ratio, while the plates reach the sides and the band
        // the bottom of any output. At 800 x 600 the scale is 0.625 and the line is probed at y =
        // 350, far above the band's probe at 598.
        const int line = static_cast<int>(561.5f * g);
        EXPECT_TRUE(near(pixel(size.w - 2, 1), 0x3b4fb0, 6)) << size.w << ": the right plate's top-right corner";
        EXPECT_TRUE(near(pixel(1, 1), 0xf4d24c, 6)) << size.w << ": the left plate's top-left corner";
        EXPECT_TRUE(near(pixel(size.w / 4, line), 0xffffff, 6)) << size.w << ": the white line";
        EXPECT_TRUE(near(pixel(10, size.h - 2), 0x0b1026, 6)) << size.w << ": the band";
    }
    // Half faded in, half of each colour over black.
    menu->end_vs();
    after(1);
    menu->vs(base_card(), 3.5);
    // 125 of the 250 ms of fade-in give one half: the left plate's 0xf4d24c over black becomes
    // 0x7a6926, each channel halved.
    now += 125;
    const std::vector<u32> half = backdrop(1280, 720);
    EXPECT_TRUE(near(at(half, 1, 1), 0x7a6926, 3)) << std::hex << at(half, 1, 1);
    EXPECT_TRUE(near(at(half, 1278, 1), 0x1e2858, 3)) << std::hex << at(half, 1278, 1);
}

TEST_F(MenuHud, TheBootProgressHookKeepsAShowingCardUpAndOtherwiseOnlyPumps) {
    // Red is not a colour of the backdrop, so a pixel that is still red proves that nothing was
    // drawn over it.
    const auto red_target = [&] {
        SDL_SetRenderDrawColor(sdl->renderer, 255, 0, 0, 255);
        SDL_RenderClear(sdl->renderer);
    };
    red_target();
    vs_boot_progress(*menu, sdl->renderer);
    EXPECT_EQ(sdl->pixels()[0] & 0xffffffu, 0xff0000u) << "no card: nothing drawn";
    EXPECT_EQ(menu->vs_until, 0u);

    menu->vs(base_card(), 3.5);
    // 3400 of 3500 ms are gone, so 100 ms remain. The hook must raise that to 1000, as a long boot
    // step could otherwise outlast the card.
    now += 3400;
    red_target();
    vs_boot_progress(*menu, sdl->renderer);
    EXPECT_EQ(menu->vs_until, now + 1000) << "at least a second more";
    // The pixel at (10, 700), inside the band at the bottom of the picture.
    const u32 corner = sdl->pixels()[static_cast<std::size_t>(sdl->width) * 700 + 10] & 0xffffffu;
    EXPECT_NE(corner, 0xff0000u) << "redrawn over black";
    // Again only 100 ms are left, and the second call extends the card once more. Calls less than
    // a second apart keep it up for as long as the boot takes.
    now += 900;
    vs_boot_progress(*menu, sdl->renderer);
    EXPECT_EQ(menu->vs_until, now + 1000);
}

TEST_F(MenuHud, TheConnectionLineAndFrameRateAreWrittenOnlyWhenTheyChange) {
    menu->set_net("Hosting <room> ABC", 1);
    // The key joins the markup and the class names with a line break, so a change of either one
    // counts as a change. Level 1 gives the class fair, and the room's brackets are escaped.
    EXPECT_EQ(menu->net_key, "<span class=\"dot\"></span>Hosting &lt;room&gt; ABC\nplain fair");
    EXPECT_NE(overlay("net")->QuerySelector(".dot"), nullptr);
    EXPECT_EQ(overlay("net")->GetClassNames(), "plain fair");
    overlay("net")->SetInnerRML("<p id=\"mark\"/>");
    menu->set_net("Hosting <room> ABC", 1);
    EXPECT_NE(overlay("net")->QuerySelector("#mark"), nullptr) << "unchanged: left alone";
    menu->set_net("Lost", 5);
    EXPECT_EQ(overlay("net")->GetClassNames(), "plain poor");
    // An empty text removes the dot too, leaving the element without content, but the classes
    // still follow the level.
    menu->set_net("", 0);
    EXPECT_EQ(overlay("net")->GetInnerRML(), "");
    EXPECT_EQ(overlay("net")->GetClassNames(), "plain good");

    menu->set_fps("60 FPS");
    EXPECT_EQ(menu->fps_text, "60 FPS");
    after(1);
    EXPECT_TRUE(visible("fps"));
    menu->set_fps("");
    after(1);
    EXPECT_FALSE(visible("fps"));
}

TEST_F(MenuHud, TheHostingLineKeepsTheGapsBetweenItsParts) {
    // As the online glue makes it: the line, three spaces, the status.
    menu->set_net(tr::format(tr::LINE_HOSTING_ROOM, {{"code", "QK7ZP2"}}) + "   waiting for a player", 0);
    frame();
    const std::string laid_out = menu_test::laid_out_text(overlay("net"));
    // The first gap comes from the translated line and the second from the spaces appended to it.
    // Ordinary collapsing of white space would leave one space in each.
    for (const char* word : {"Hosting", "QK7ZP2"})
        EXPECT_EQ(menu_test::space_count(menu_test::gap_after(laid_out, word)), 3) << word << " in " << laid_out;
}

TEST_F(MenuHud, ThePanelsMarkupAndClassesFollowTheRecord) {
    // The dot's character depends on whether the menu has its mono font, so the expected text must
    // make the same choice.
    const std::string dot = menu->parts().mono_font ? "●" : "•";
    // Opens the row and leaves it open. Every case has to add the closing tag after its last cell.
    const auto name_cell = [&](const std::string& name, int w) {
        return "<div class=\"row\"><div class=\"c name\" style=\"width: " + std::to_string(w) +
               "dp;\"><span class=\"v\">" + name + "</span><span class=\"dot\">" + dot + "</span></div>";
    };
    const std::string numbers = stat_cell("PING", "35", 86, "") + stat_cell("DELAY", "2", 76, "") +
                                stat_cell("RB", "3", 50, "");
    const std::string direct = stat_cell("", "DIRECT", 78, "via direct");
    struct Case {
        const char* what;
        void (*change)(net_stats&);
        std::string markup;
        const char* classes;
    };
    const Case cases[] = {
        {"a plain match", [](net_stats&) {}, name_cell("Ann", 118) + numbers + direct + "</div>", "cells good"},
        {"interrupted with details, over the relay",
         [](net_stats& s) {
             // An interruption wins over the details: there is no second row, and one wide cell
             // takes the place of ping, delay and rollbacks. The route stays.
             s.interrupted = true;
             s.details = true;
             s.relay = true;
         },
         name_cell("Ann", 118) + stat_cell("", "CONNECTION INTERRUPTED", 222, "lost") +
             stat_cell("", "RELAY", 78, "via relay") + "</div>",
         "cells poor"},
        {"details, fair, watchers 0, a next of 10 bytes",
         [](net_stats& s) {
             // Zero watchers give no cell. The next name has 10 bytes, which still fits, so it is
             // not cut.
             s.details = true;
             s.level = 1;
             s.watchers = 0;
             s.next = "0123456789";
         },
         "<div class=\"row two\">" + stat_cell("JITTER", "4", 92, "") + stat_cell("RB AVG", "1.5", 92, "") +
             stat_cell("AHEAD", "-0.3", 86, "") + stat_cell("FRAME", "2.3", 92, "") + "</div>" + name_cell("Ann", 118) +
             numbers + direct + stat_cell("NEXT", "0123456789", 150, "next") + "</div>",
         "cells fair"},
        {"a long name, watchers, a next of 11 bytes that is me, poor",
         [](net_stats& s) {
             // Names over 10 bytes keep their first 9 and get an ellipsis; the cut drops the
             // bracket before it could be escaped. Numbers are held to their cell's width: a ping
             // of 12345 shows as 9999 and 123456 watchers as 99999.
             s.name = "Annabellina<";
             s.level = 3;
             s.watchers = 123456;
             s.next = "0123456789A";
             s.next_is_me = true;
             s.ping = 12345;
         },
         name_cell("Annabelli…", 118) + stat_cell("PING", "9999", 86, "") + stat_cell("DELAY", "2", 76, "") +
             stat_cell("RB", "3", 50, "") + direct + stat_cell("WATCHING", "99999", 112, "eye") +
             stat_cell("NEXT", "012345678…", 150, "next me") + "</div>",
         "cells poor"},
        {"watching, no count, a line",
         [](net_stats& s) {
             // A watcher has no connection figures of their own to show, so the name, the numbers
             // and the route all give way to one wider title cell. A count of 0 is left out of it.
             s.watching = true;
             s.watchers = 0;
             s.mid = "Ann  1–0  Bo";
         },
         name_cell("WATCHING", 166) + stat_cell("", "Ann  1–0  Bo", 220, "mid") + "</div>", "cells good"},
        {"watching with a count, fair",
         [](net_stats& s) {
             s.watching = true;
             s.watchers = 7;
             s.level = 1;
             s.next = "Cy";
         },
         name_cell("WATCHING · 7", 166) + stat_cell("NEXT", "Cy", 150, "next") + "</div>", "cells fair"},
    };
    for (const Case& c : cases) {
        net_stats s;
        // The fractions are picked to show the rounding: 4.4 becomes 4, 1.46 becomes 1.5, -0.26
        // becomes -0.3 and 2.34 becomes 2.3.
        s.name = "Ann";
        s.ping = 35;
        s.delay = 2;
        s.rollbacks = 3;
        s.jitter = 4.4;
        s.rollback_avg = 1.46;
        s.ahead = -0.26;
        s.frame = 2.34;
        c.change(s);
        menu->set_net_stats(s);
        EXPECT_EQ(menu->net_key, c.markup + "\n" + c.classes) << c.what;
        EXPECT_EQ(overlay("net")->GetClassNames(), c.classes) << c.what;
        // Only the case whose name begins with "details" gets this picture, so renaming that case
        // would silently drop it.
        if (std::string(c.what).starts_with("details")) {
            after(1);
            sdl->keep("hud_panel_details_1280");
        }
    }
    after(1);
    sdl->keep("hud_panel_1280");
}

} // namespace
