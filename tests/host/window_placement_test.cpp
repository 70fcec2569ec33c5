// Where the window opens: the first size from the screen, the saved placement
// over a list of displays, the test size that overrides both, and the flags
// the window is made with.
#include <gtest/gtest.h>

#include <climits>

#include "host/files/settings_file.h"
#include "host/startup/window_placement.h"

namespace {

// The wanted sizes keep the shape of 1366 x 768 inside nine tenths of the usable area, with
// fractions dropped. For 1024 x 768 the width decides: 921.6 / 1366 is about 0.6747, and 768 x
// 0.6747 is 518.1, hence 921 x 518. A zero or negative side counts as unknown and gives the full
// size.
TEST(WindowPlacement, TheFirstWindowLeavesATenthOfTheScreen) {
    const struct {
        int w, h;
        int want_w, want_h;
    } cases[] = {
        {1280, 720, 1152, 647},  // the width's factor is the smaller: 768 x 0.84334 truncated
        {1920, 1080, 1366, 768}, // never enlarged
        {1024, 768, 921, 518},
        {0, 720, 1366, 768},     // no usable area known
        {1280, -1, 1366, 768},
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        first_window_size(c.w, c.h, w, h);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.want_w, c.want_h)) << c.w << " x " << c.h;
    }
}

TEST(WindowPlacement, TheSavedPlacementLandsOnADisplayOrIsLeftOut) {
    // Two displays side by side, the second the primary; one without bounds.
    const display_area left{true, {0, 0, 1920, 1080}, false};
    const display_area right{true, {1920, 0, 1280, 1024}, true};
    const display_area unknown{false, {0, 0, 0, 0}, false};
    // Says it has bounds, yet their size is zero; the cases expect it to be passed over just like
    // a display without bounds.
    const display_area empty_bounds{true, {5000, 0, 0, 0}, false};
    struct case_ {
        const char* name;
        screen_rect saved;
        std::vector<display_area> displays;
        bool chosen;
        screen_rect rect;
        bool centred;
    };
    // Centred places come from the chosen display: (1920 - 800) / 2 = 560 and (1080 - 600) / 2 =
    // 240 on the left one, 1920 + (1280 - 800) / 2 = 2160 and (1024 - 600) / 2 = 212 on the right
    // one. The window over both covers 420 columns of the left and 380 of the right, so the left
    // wins. INT_MIN + INT_MAX is -1, so the extreme negative window ends before either display and
    // falls to the primary, lowered to its size.
    const case_ cases[] = {
        {"wholly within the first", {100, 50, 800, 600}, {left, right}, true, {100, 50, 800, 600}, false},
        {"wholly within the second", {2000, 10, 800, 600}, {left, right}, true, {2000, 10, 800, 600}, false},
        {"over both: the larger overlap, centred", {1500, 100, 800, 600}, {left, right}, true,
         {560, 240, 800, 600}, true},
        {"half on a display that is gone", {-400, 100, 800, 600}, {left}, true, {560, 240, 800, 600}, true},
        {"on no display: the primary", {9000, 9000, 800, 600}, {left, right}, true, {2160, 212, 800, 600}, true},
        {"larger than every display: lowered and centred", {-100, -100, 5000, 4000}, {left, right}, true,
         {0, 0, 1920, 1080}, true},
        {"no display", {100, 50, 800, 600}, {}, false, {}, false},
        {"only displays without usable bounds", {100, 50, 800, 600}, {unknown, empty_bounds}, false, {}, false},
        {"on no display and no primary: the first with bounds", {9000, 9000, 800, 600}, {unknown, left}, true,
         {560, 240, 800, 600}, true},
        {"extreme values: no overflow", {INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX}, {left, right}, true,
         {1920, 0, 1280, 1024}, true},
        {"extreme negatives", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {left, right}, true, {1920, 0, 1280, 1024}, true},
        {"no size", {100, 50, 0, 600}, {left, right}, false, {}, false},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        const saved_placement p = place_saved_window(c.saved, c.displays);
        // An ASSERT ends the whole test, so the cases after a wrong choice are not run; the
        // EXPECTs below let the loop go on.
        ASSERT_EQ(p.chosen, c.chosen);
        // With nothing chosen, the rectangle and the centred mark carry no promise and are not
        // compared.
        if (!c.chosen) continue;
        EXPECT_EQ(p.rect.x, c.rect.x);
        EXPECT_EQ(p.rect.y, c.rect.y);
        EXPECT_EQ(p.rect.w, c.rect.w);
        EXPECT_EQ(p.rect.h, c.rect.h);
        EXPECT_EQ(p.centred, c.centred);
    }
}

TEST(WindowPlacement, TheRequestItsLineAndTheTestSizeThatWins) {
    const std::vector<display_area> displays{{true, {0, 0, 1920, 1040}, true}};
    user_settings s;
    // The saved window would end at column 2500 on a display 1920 wide, so it is centred: (1920 -
    // 1000) / 2 = 460 and (1040 - 700) / 2 = 170.
    s.window_w = 1000, s.window_h = 700, s.window_x = 1500, s.window_y = 20;
    s.window_maximised = true;

    window_request r = plan_window(std::nullopt, {0, 0, 1920, 1040}, s, displays);
    EXPECT_EQ(std::make_pair(r.w, r.h), std::make_pair(1000, 700));
    ASSERT_TRUE(r.position);
    EXPECT_EQ(std::make_pair(r.position->x, r.position->y), std::make_pair(460, 170));
    EXPECT_EQ(r.line, "the window as last left: 1000 x 700 at 460, 170 (centred: not all on a screen now), maximised\n");
    EXPECT_FALSE(r.fixed_size);
    EXPECT_TRUE(window_create_flags(r, s, false) & SDL_WINDOW_MAXIMIZED);

    // QK_WINDOW: its size at the system's default place, even with a saved placement.
    r = plan_window(window_size_switch{1280, 720}, {0, 0, 1920, 1040}, s, displays);
    EXPECT_EQ(std::make_pair(r.w, r.h), std::make_pair(1280, 720));
    EXPECT_FALSE(r.position);
    EXPECT_TRUE(r.line.empty());
    EXPECT_TRUE(r.fixed_size);
    EXPECT_FALSE(window_create_flags(r, s, false) & SDL_WINDOW_MAXIMIZED) << "maximised only at a saved place";

    // Nothing saved: the first size, no place.
    s.window_w = 0;
    r = plan_window(std::nullopt, {0, 0, 1280, 720}, s, displays);
    EXPECT_EQ(std::make_pair(r.w, r.h), std::make_pair(1152, 647));
    EXPECT_FALSE(r.position);
    EXPECT_TRUE(r.line.empty());
}

TEST(WindowPlacement, TheCreationFlags) {
    struct case_ {
        const char* name;
        bool fullscreen, exclusive, hidden;
        SDL_WindowFlags want;
    };
    constexpr SDL_WindowFlags always = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
    // Only fullscreen and exclusive together ask for SDL's fullscreen flag; either one alone
    // leaves an ordinary window.
    const case_ cases[] = {
        {"a window", false, false, false, always},
        {"borderless fullscreen comes later, from a window", true, false, false, always},
        {"the platform's own fullscreen", true, true, false, always | SDL_WINDOW_FULLSCREEN},
        {"exclusive alone is a window", false, true, false, always},
        {"hidden", false, false, true, always | SDL_WINDOW_HIDDEN},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        user_settings s;
        s.fullscreen = c.fullscreen;
        s.fullscreen_exclusive = c.exclusive;
        // The whole flag set is compared, so an extra flag fails as well as a missing one. The
        // request is empty, without a position, which keeps the maximised flag out of these cases.
        EXPECT_EQ(window_create_flags(window_request{}, s, c.hidden), c.want);
    }
}

} // namespace
