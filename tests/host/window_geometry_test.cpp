// The window's size and fullscreen against a fake window system (the test
// display has no window manager: nothing maximises there), and against a real
// window on a private 1920 x 1080 screen.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "host/files/settings_file.h"
#include "host/window/sdl_ptr.h"
#include "host/window/window_geometry.h"
#include "private_display.h"
#include "scoped_env.h"

namespace {

/// A window system that does what it is asked, at a density, with borders.
struct fake_window : window_port {
    float density = 1.0f;
    // Empty stands for a system that can't tell its bounds. maximise() reads this without
    // checking, so a test that empties it must not maximise the window.
    std::optional<screen_rect> usable = screen_rect{0, 0, 1920, 1080};
    std::optional<screen_rect> display = screen_rect{0, 0, 1920, 1080};
    window_borders frame{};
    bool is_maximised = false, is_minimised = false, is_fullscreen = false, bordered = true;
    // Sizes are held in points; pixels are derived from them in size_in_pixels(), so a test
    // changes density without touching this.
    screen_rect rect{100, 80, 800, 600};   ///< points
    screen_rect restored{};                ///< the size and place a maximised window comes back to
    // Added after the density is applied, and to the width only: 1024 points at density 1 with an
    // error of 1 read back as 1025 pixels, and 1023 points as 1024.
    int pixel_error = 0;                   ///< the system gives this many pixels more wide than asked
    int sizes_set = 0;
    int drops = 0;

    float pixel_density() override { return density; }
    std::optional<screen_rect> usable_bounds() override { return usable; }
    std::optional<screen_rect> display_bounds() override { return display; }
    window_borders borders() override { return frame; }
    bool maximised() override { return is_maximised; }
    bool minimised() override { return is_minimised; }
    bool fullscreen() override { return is_fullscreen; }
    void restore() override {
        // restored means something only while the window is maximised; without this return a plain
        // window would jump to an empty or outdated rectangle.
        if (!is_maximised) return;
        is_maximised = false;
        rect = restored;
    }
    void maximise() override {
        if (is_maximised) return;
        // Saved before rect is overwritten, and skipped when already maximised, so a second call
        // can't replace the windowed place with the maximised one.
        restored = rect;
        is_maximised = true;
        rect = *usable;
    }
    // The fake applies a request at once, so there is nothing to wait for.
    void sync() override {}
    void set_size(int w, int h) override {
        rect.w = w, rect.h = h;
        // Counts a call even when the size stays the same, so tests can tell one correction from
        // two, or no resize at all from a resize to the old size.
        ++sizes_set;
    }
    void size(int& w, int& h) override { w = rect.w, h = rect.h; }
    void size_in_pixels(int& w, int& h) override {
        w = static_cast<int>(static_cast<float>(rect.w) * density) + pixel_error;
        h = static_cast<int>(static_cast<float>(rect.h) * density);
    }
    void position(int& x, int& y) override { x = rect.x, y = rect.y; }
    void set_position(int x, int y) override { rect.x = x, rect.y = y; }
    void set_bordered(bool b) override { bordered = b; }
    // Only the flag moves; rect keeps its size. A borderless window shows itself the other way
    // round: rect and bordered change and this flag stays false.
    void set_platform_fullscreen(bool on) override { is_fullscreen = on; }
    void drop_pixel_size_events() override { ++drops; }
};

// Members are built in the order they stand, so g comes last: it is handed the port, state and
// settings above it. Its callback captures this, so a copied rig would go on counting in the rig
// it was copied from.
struct geometry_rig {
    fake_window port;
    window_state state;
    user_settings settings;
    int follows = 0;
    window_geometry g{port, state, settings, [this] { ++follows; }};
    // Shape 1 is 4:3, where a multiple is 512 x 384 pixels. It is a fixed shape, so follows stays
    // 0 unless a test picks shape 0.
    geometry_rig() { state.shape = 1; }
};

/// What a call logs.
template <typename F>
std::string log_of(F&& f) {
    ::testing::internal::CaptureStderr();
    // googletest allows one stderr capture at a time, so f must not call log_of itself, and it has
    // to return normally for the capture to be closed.
    f();
    return ::testing::internal::GetCapturedStderr();
}

// The answer is the smaller of what fits across and what fits down, in whole multiples. At density
// 1 on 1920 x 1080, 1920 / 512 gives 3 and 1080 / 384 gives 2, so 2. Density turns points into
// pixels first: at 2 the height is 2160 pixels, and 2160 / 384 gives 5.
TEST(WindowGeometry, WhatFitsTheScreen) {
    struct case_ {
        const char* name;
        float density;
        int shape;
        // In points, taken off the usable area before dividing. The 30 and the 10 both come off
        // the height: 807 - 40 = 767 is one short of 2 x 384, while 808 - 40 = 768 just holds it.
        window_borders borders;
        std::optional<screen_rect> usable;
        // 0 means that not even 1x fits, which differs from unknown or empty bounds, where 1x is
        // still offered.
        int fitting;
    };
    const case_ cases[] = {
        {"4:3 at density 1: 2x (1024 x 768) fits, 3x (1536 x 1152) does not", 1, 1, {}, screen_rect{0, 0, 1920, 1080},
         2},
        {"density 2: 5x is 1280 x 960 points", 2, 1, {}, screen_rect{0, 0, 1920, 1080}, 5},
        {"fit the window: 512 pixels a multiple", 1, 0, {}, screen_rect{0, 0, 1535, 1200}, 2},
        {"16:9: 683 a multiple", 1, 3, {}, screen_rect{0, 0, 1366, 1200}, 2},
        {"the borders count", 1, 1, {30, 0, 10, 0}, screen_rect{0, 0, 1920, 807}, 1},
        {"... to the pixel", 1, 1, {30, 0, 10, 0}, screen_rect{0, 0, 1920, 808}, 2},
        {"a density below 0.25 counts as 0.25", 0.01f, 1, {}, screen_rect{0, 0, 4096, 3072}, 2},
        {"no usable bounds: only 1x", 1, 1, {}, std::nullopt, 1},
        {"empty usable bounds: only 1x", 1, 1, {}, screen_rect{0, 0, 0, 1080}, 1},
        {"a huge screen: at most 16", 1, 1, {}, screen_rect{0, 0, 100000, 100000}, 16},
        {"a tiny screen: none", 1, 1, {}, screen_rect{0, 0, 500, 300}, 0},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        geometry_rig r;
        r.port.density = c.density;
        r.port.frame = c.borders;
        r.port.usable = c.usable;
        r.state.shape = c.shape;
        EXPECT_EQ(r.g.fitting_multiples(), c.fitting);
    }
}

TEST(WindowGeometry, FittingLowersTheWindowSizeOnceWithItsLine) {
    struct case_ {
        const char* name;
        int window_scale;
        screen_rect usable;
        // The setting after the call, where 0 is Free: the window keeps the size it has.
        int after;
        const char* line;
        // Separate from whether the setting moved: 2x stays 2x and the window is still sized to
        // it, while 3x on the tiny screen turns to Free and nothing is resized.
        bool resized;
    };
    const case_ cases[] = {
        {"5 becomes 2", 5, {0, 0, 1920, 1080}, 2, "window size 5x: larger than the screen, the largest that fits\n",
         true},
        {"2 fits as it is", 2, {0, 0, 1920, 1080}, 2, "", true},
        {"nothing fits: Free, no resize", 3, {0, 0, 500, 300}, 0, "window size 3x: larger than the screen, Free\n",
         false},
        {"16 fit: only more than 16 is lowered", 20, {0, 0, 100000, 100000}, 16,
         "window size 20x: larger than the screen, the largest that fits\n", true},
        {"free stays free", 0, {0, 0, 1920, 1080}, 0, "", false},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        geometry_rig r;
        r.port.usable = c.usable;
        r.settings.window_scale = c.window_scale;
        const std::string log = log_of([&] { r.g.fit_window_size(); });
        EXPECT_EQ(r.settings.window_scale, c.after);
        // The settings are marked changed only when the value was lowered, not for merely sizing
        // the window.
        EXPECT_EQ(r.settings.changed, c.after != c.window_scale);
        // Only the start is compared, because sizing the window logs a line of its own after this
        // one. A row with an empty line therefore accepts whatever is logged.
        EXPECT_TRUE(log.starts_with(c.line)) << log;
        EXPECT_EQ(r.port.sizes_set > 0, c.resized);
        if (c.resized) {
            // Points equal pixels here since the density is 1: 2x is 768 high, 16x is 6144.
            EXPECT_EQ(r.port.rect.h, 384 * c.after);
        }
    }

    // Fullscreen and a test-sized window are left alone.
    for (const bool fixed : {false, true}) {
        geometry_rig r;
        r.settings.window_scale = 5;
        r.state.fixed_size = fixed;
        // The two states are tried one at a time, so each has to be enough by itself to leave the
        // 5x alone, although only 2x fits this screen.
        r.state.borderless_fullscreen = !fixed;
        r.g.fit_window_size();
        EXPECT_EQ(r.settings.window_scale, 5);
        EXPECT_EQ(r.port.sizes_set, 0);
    }
}

// 2x of 4:3 asks for 1024 x 768. The first set_size gives 1025 pixels because of the error, so the
// width is asked again one point smaller: 1023 points come out as the 1024 pixels wanted.
TEST(WindowGeometry, TheSizeIsCorrectedByOnePointOnceAndTheShapeFollows) {
    geometry_rig r;
    r.settings.window_scale = 2;
    r.port.is_maximised = true;
    // Set by hand along with the flag, since maximise() would have stored the rig's own rectangle.
    // The restore puts this one back before the new size is asked.
    r.port.restored = {10, 10, 640, 480};
    r.port.pixel_error = 1;
    const std::string log = log_of([&] { r.g.apply_window_size(); });
    EXPECT_FALSE(r.port.is_maximised) << "a maximised window is restored first";
    EXPECT_EQ(r.port.sizes_set, 2) << "one correction";
    EXPECT_EQ(r.state.asked_pixels, (std::array<int, 2>{1024, 768}));
    EXPECT_EQ(r.state.asked_points, (std::array<int, 2>{1023, 768}));
    EXPECT_EQ(log, "window size 2x: 1024 x 768 pixels (1023 x 768 points, density 1.00)\n");
    // One drop covers both set_size calls, so the host's own resizing isn't later taken for the
    // player's.
    EXPECT_EQ(r.port.drops, 1);
    EXPECT_EQ(r.follows, 0) << "a fixed shape does not follow the window";

    // A system that keeps giving another size: logged, never a loop.
    struct stubborn final : fake_window {
        // Ignores what was asked. The result is 24 pixels short in width and 68 in height, yet the
        // correction is still a single point each way, hence 1025 x 769 in the log next to the
        // 1000 x 700 really given.
        void size_in_pixels(int& w, int& h) override { w = 1000, h = 700; }
    } port;
    // Built by hand because geometry_rig holds a plain fake_window by value and can't take this
    // port.
    window_state state;
    state.shape = 0;
    user_settings settings;
    settings.window_scale = 2;
    int follows = 0;
    window_geometry g{port, state, settings, [&] { ++follows; }};
    const std::string log2 = log_of([&] { g.apply_window_size(); });
    EXPECT_EQ(port.sizes_set, 2);
    EXPECT_EQ(log2, "window size 2x: 1000 x 700 pixels (1025 x 769 points, density 1.00): not the size asked\n");
    // Called once for the whole sizing, not once for each of the two set_size calls.
    EXPECT_EQ(follows, 1) << "fit the window: the picture's aspect follows";
}

TEST(WindowGeometry, TheWindowSizeRowCyclesOverWhatFits) {
    // 1x and 2x fit this screen.
    for (const int d : {1, -1}) {
        geometry_rig r;
        std::vector<int> seen;
        for (int i = 0; i < 4; ++i) {
            log_of([&] { r.g.step_window_size(d); });
            seen.push_back(r.settings.window_scale);
        }
        // The row runs through Free (0), 1 and 2 and wraps at both ends: up from 2 goes to 0, down
        // from 0 goes to 2, the largest that fits, and never to a multiple the screen can't hold.
        EXPECT_EQ(seen, d > 0 ? (std::vector<int>{1, 2, 0, 1}) : (std::vector<int>{2, 1, 0, 2}));
        EXPECT_TRUE(r.settings.changed);
    }
}

TEST(WindowGeometry, BorderlessFullscreenFromAMaximisedWindowAndBack) {
    geometry_rig r;
    r.port.rect = {300, 200, 800, 600};
    r.port.maximise();
    // Free, so leaving fullscreen brings back the old size instead of fitting a multiple.
    r.settings.window_scale = 0;
    const std::string on = log_of([&] { r.g.set_fullscreen(true); });
    EXPECT_TRUE(r.g.is_fullscreen());
    EXPECT_TRUE(r.settings.fullscreen);
    EXPECT_FALSE(r.port.bordered);
    EXPECT_FALSE(r.port.is_fullscreen) << "a window, not the platform's fullscreen";
    EXPECT_EQ(r.port.rect.x, 0);
    EXPECT_EQ(r.port.rect.w, 1920);
    // One point higher than the display's 1080; the width matches it exactly.
    EXPECT_EQ(r.port.rect.h, 1081);
    EXPECT_EQ(on, "fullscreen: a borderless window, 1920 x 1081 (fullscreen_exclusive = 1 for the driver's own)\n");
    r.g.set_fullscreen(true);
    EXPECT_EQ(r.port.rect.w, 1920) << "already there: nothing more";

    r.g.set_fullscreen(false);
    EXPECT_FALSE(r.g.is_fullscreen());
    EXPECT_TRUE(r.port.bordered);
    EXPECT_TRUE(r.port.is_maximised);
    // Looks beneath the maximised state. Had the way back maximised the window while it still
    // measured 1920 x 1081, the fake would have kept that as the size to restore, and the player's
    // 800 x 600 would be lost.
    r.port.restore();
    EXPECT_EQ(r.port.rect.x, 300);
    EXPECT_EQ(r.port.rect.y, 200);
    EXPECT_EQ(r.port.rect.w, 800);
    EXPECT_EQ(r.port.rect.h, 600);

    // The platform's own fullscreen when asked for, or when the display is unknown.
    for (const bool exclusive : {true, false}) {
        geometry_rig p;
        p.settings.fullscreen_exclusive = exclusive;
        // The second round doesn't ask for exclusive mode but has no display bounds to size a
        // borderless window from, so it must end in the platform's fullscreen too.
        if (!exclusive) p.port.display.reset();
        p.g.set_fullscreen(true);
        EXPECT_TRUE(p.port.is_fullscreen);
        EXPECT_FALSE(p.state.borderless_fullscreen);
        // Set while fullscreen, when no fitting happens; it is lowered to 2 only on the way out.
        p.settings.window_scale = 5;
        log_of([&] { p.g.set_fullscreen(false); });
        EXPECT_FALSE(p.port.is_fullscreen);
        EXPECT_EQ(p.settings.window_scale, 2) << "leaving fullscreen fits the window again";
    }
}

TEST(WindowGeometry, TheFullscreenModeRowChangesAFullscreenWindowAtOnce) {
    geometry_rig r;
    log_of([&] { r.g.set_fullscreen(true); });
    // Stops here if the window isn't borderless, since the checks below are about the switch from
    // one kind of fullscreen to the other.
    ASSERT_TRUE(r.state.borderless_fullscreen);
    log_of([&] { r.g.flip_fullscreen_mode(); });
    EXPECT_TRUE(r.settings.fullscreen_exclusive);
    EXPECT_FALSE(r.state.borderless_fullscreen);
    EXPECT_TRUE(r.port.is_fullscreen);
    // The borderless window is undone before the platform's fullscreen takes over, so the borders
    // are there again when the player leaves it.
    EXPECT_TRUE(r.port.bordered);

    geometry_rig w;
    w.g.flip_fullscreen_mode();
    EXPECT_TRUE(w.settings.fullscreen_exclusive);
    EXPECT_FALSE(w.g.is_fullscreen()) << "a window stays a window";
    EXPECT_TRUE(w.settings.changed);
}

TEST(WindowGeometry, TheGeometryKeptInTheSettings) {
    struct case_ {
        const char* name;
        // A plain function pointer, so the lambdas in the table can't capture; what they need
        // comes in through the rig.
        void (*prepare)(geometry_rig&);
        bool changed;
        screen_rect kept;
        bool maximised;
    };
    const case_ cases[] = {
        {"a plain window", [](geometry_rig&) {}, true, {100, 80, 800, 600}, false},
        {"the same again: no change",
         [](geometry_rig& r) {
             r.settings.window_w = 800, r.settings.window_h = 600, r.settings.window_x = 100, r.settings.window_y = 80;
         },
         false, {100, 80, 800, 600}, false},
        {"maximised with a size kept: the kept size and the mark",
         [](geometry_rig& r) {
             r.settings.window_w = 640, r.settings.window_h = 480, r.settings.window_x = 5, r.settings.window_y = 6;
             // Maximised after the kept size is set: the save must leave 640 x 480 at 5, 6 alone
             // and add only the mark, so that un-maximising in a later run has a windowed size to
             // return to.
             r.port.maximise();
         },
         true, {5, 6, 640, 480}, true},
        {"maximised with nothing kept: the maximised window's",
         [](geometry_rig& r) { r.port.maximise(); }, true, {0, 0, 1920, 1080}, true},
        {"minimised: nothing", [](geometry_rig& r) { r.port.is_minimised = true; }, false, {}, false},
        {"fullscreen: nothing", [](geometry_rig& r) { r.port.is_fullscreen = true; }, false, {}, false},
        {"QK_WINDOW: nothing", [](geometry_rig& r) { r.state.fixed_size = true; }, false, {}, false},
        {"no size: nothing", [](geometry_rig& r) { r.port.rect.h = 0; }, false, {}, false},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        geometry_rig r;
        c.prepare(r);
        r.g.save_window_geometry();
        EXPECT_EQ(r.settings.changed, c.changed);
        // A row that changes nothing ends here, so its kept and maximised values are not compared.
        if (!c.changed) continue;
        EXPECT_EQ(r.settings.window_x, c.kept.x);
        EXPECT_EQ(r.settings.window_y, c.kept.y);
        EXPECT_EQ(r.settings.window_w, c.kept.w);
        EXPECT_EQ(r.settings.window_h, c.kept.h);
        EXPECT_EQ(r.settings.window_maximised, c.maximised);
    }
}

/// A real window on a private 1920 x 1080 screen.
struct real_window {
    // The order of the members matters: the screen has to run before its name can be read, and
    // DISPLAY has to be set before the constructor's body starts SDL.
    private_display screen{"1920x1080x24"};
    std::string display_env = screen.env();
    // Skips the 8 characters of "DISPLAY=", leaving the value alone.
    scoped_env display{"DISPLAY", display_env.c_str() + 8};
    SDL_Window* window = nullptr;
    real_window() {
        if (!SDL_Init(SDL_INIT_VIDEO)) throw std::runtime_error(SDL_GetError());
        window = SDL_CreateWindow("Ringfall", 800, 600, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
        if (!window) throw std::runtime_error(SDL_GetError());
        // Window requests on X11 are carried out asynchronously; this waits until the window has
        // settled, so the tests read real sizes and positions.
        SDL_SyncWindow(window);
    }
    ~real_window() {
        // This body runs before the members are destroyed, so SDL lets go of the display while the
        // screen is still there.
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

TEST(WindowGeometry, ARealWindowIsSizedAndGoesBorderlessFullscreenAndBack) {
    // Declared first and so destroyed last: the port below works on this window without owning it.
    real_window rw;
    sdl_window_port port(rw.window);
    window_state state;
    state.shape = 1;
    user_settings settings;
    settings.window_scale = 5;
    window_geometry g{port, state, settings};
    const std::string fitted = log_of([&] { g.fit_window_size(); });
    EXPECT_EQ(settings.window_scale, 2);
    EXPECT_TRUE(fitted.starts_with("window size 5x: larger than the screen, the largest that fits\n"
                                   "window size 2x: 1024 x 768 pixels (1024 x 768 points, density 1.00)\n"))
        << fitted;
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(rw.window, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(1024, 768));

    int x0 = 0, y0 = 0;
    // Noted after the fitting and before fullscreen, as the place the window must return to.
    SDL_GetWindowPosition(rw.window, &x0, &y0);
    log_of([&] { g.set_fullscreen(true); });
    EXPECT_TRUE(state.borderless_fullscreen);
    SDL_GetWindowSize(rw.window, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(1920, 1081));
    EXPECT_TRUE(SDL_GetWindowFlags(rw.window) & SDL_WINDOW_BORDERLESS);

    log_of([&] { g.set_fullscreen(false); });
    EXPECT_FALSE(state.borderless_fullscreen);
    EXPECT_FALSE(SDL_GetWindowFlags(rw.window) & SDL_WINDOW_BORDERLESS);
    SDL_GetWindowSize(rw.window, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(1024, 768));
    int x = 0, y = 0;
    SDL_GetWindowPosition(rw.window, &x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(x0, y0));
}

TEST(WindowGeometry, AWindowMovedInOneRunOpensThereInTheNext) {
    private_display screen("1920x1080x24");
    const std::string display = screen.env();
    scoped_env env("DISPLAY", display.c_str() + 8);
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    // All that passes from the first run to the next; both use this one object in memory, and no
    // settings file is written or read.
    user_settings settings;
    {
        // The first run: the window as start-up makes it, moved and resized by the player.
        window_state state;
        const window_request first = plan_window(std::nullopt, sdl_primary_usable(), settings, sdl_displays());
        sdl_ptr<SDL_Window> window(create_window(first, window_create_flags(first, settings, false)));
        ASSERT_TRUE(window) << SDL_GetError();
        SDL_SetWindowPosition(window.get(), 300, 200);
        SDL_SetWindowSize(window.get(), 900, 600);
        // The move and the resize must have taken effect before the geometry is read back, or the
        // old place and size could be saved.
        SDL_SyncWindow(window.get());
        sdl_window_port port(window.get());
        window_geometry(port, state, settings).save_window_geometry();
        EXPECT_TRUE(settings.changed);
    }
    // The next run reads what was saved.
    window_state state;
    // The same call as in the first run; the difference comes from what save_window_geometry left
    // in the settings.
    const window_request next = plan_window(std::nullopt, sdl_primary_usable(), settings, sdl_displays());
    EXPECT_EQ(next.line, "the window as last left: 900 x 600 at 300, 200\n");
    sdl_ptr<SDL_Window> window(create_window(next, window_create_flags(next, settings, false)));
    ASSERT_TRUE(window) << SDL_GetError();
    SDL_SyncWindow(window.get());
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window.get(), &x, &y);
    SDL_GetWindowSize(window.get(), &w, &h);
    EXPECT_EQ(std::make_tuple(x, y, w, h), std::make_tuple(300, 200, 900, 600));
    // Destroyed by hand because the pointer would otherwise outlive SDL_Quit and destroy its
    // window after SDL has shut down.
    window.reset();
    SDL_Quit();
}

} // namespace
