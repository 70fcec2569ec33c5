// The window's record applying the render scale, antialiasing and picture
// shape to a real window: the board's drawing scale and aspect, the picture
// texture (and what happens when the renderer refuses its size), the title and
// the logical presentation; the rows that step them; the redraw of a machine
// standing still; what the window's events note for the next pass.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/board/board_fixture.h"
#include "core/board/boot_program.h"
#include "host/files/settings_file.h"
#include "host/frame/hold_record.h"
#include "host/game/board_setup.h"
#include "host/picture/window_picture.h"
#include "host/render/pass_picture.h"
#include "host/render/renderer_choice.h"
#include "host/stderr_of.h"
#include "host/window/picture_shapes.h"
#include "host/window/program_window.h"
#include "host/window/render_scale.h"

namespace {

/// The window's record on a real window with SDL's software renderer, and the
/// boot program's board set up from the settings as start-up sets it up.
struct scale_rig {
    board_test::clean_env env;
    user_settings settings;
    pass_picture pass;
    std::unique_ptr<kestrel> board;
    program_window window;
    sdl_ptr<SDL_Renderer> renderer;
    window_picture picture;
    renderer_choice render;
    hold_record hold;
    bool standing_still = false;

    /// settings_for lays the test's settings over the defaults before the board is built.
    template <typename F>
    explicit scale_rig(F&& settings_for, int w = 1366, int h = 768) {
        if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) throw std::runtime_error(SDL_GetError());
        settings_for(settings);
        window.state.shape = settings.picture_shape;
        board = make_board(boot_program::regions(), settings, pass);
        window.sdl.reset(SDL_CreateWindow("Ringfall", w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY));
        if (!window.sdl) throw std::runtime_error(SDL_GetError());
        SDL_SyncWindow(window.sdl.get());
        renderer.reset(SDL_CreateRenderer(window.sdl.get(), "software"));
        if (!renderer) throw std::runtime_error(SDL_GetError());
        window.start_picture(scene());
    }
    scale_rig() : scale_rig([](user_settings&) {}) {}
    ~scale_rig() {
        picture.texture.reset();
        renderer.reset();
        window.sdl.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    scale_scene scene() { return {*board, settings, picture, pass, render, renderer.get(), hold, standing_still}; }
    /// The window resized as the player does it, and the picture following.
    void resize(int width, int height) {
        SDL_SetWindowSize(window.sdl.get(), width, height);
        SDL_SyncWindow(window.sdl.get());
        window.picture_follows_window(scene());
    }
    /// The picture texture's size.
    std::pair<int, int> texture_size() const {
        float w = 0, h = 0;
        if (picture.texture) SDL_GetTextureSize(picture.texture.get(), &w, &h);
        return {static_cast<int>(w), static_cast<int>(h)};
    }
    /// The renderer's logical presentation size.
    std::pair<int, int> logical_size() const {
        int w = 0, h = 0;
        SDL_RendererLogicalPresentation mode{};
        SDL_GetRenderLogicalPresentation(renderer.get(), &w, &h, &mode);
        return {w, h};
    }
    std::string title() const { return SDL_GetWindowTitle(window.sdl.get()); }
};

TEST(PictureScale, TheAspectOfAShapeOrOfTheWindow) {
    const struct {
        int shape, w, h;
        float aspect;
    } cases[] = {
        {3, 1000, 100, 1.7777778f},  // a fixed shape ignores the window
        {1, 0, 0, 1.3333334f},
        {0, 1366, 768, 1366.0f / 768.0f},
        {0, 1000, 100, 8.888889f},   // the upper bound
        {0, 100, 1000, 1.3333334f},  // the lower bound
        {0, 1000, 0, 1.7777778f},    // no height: no division, 16:9
        {0, 0, -5, 1.7777778f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(picture_aspect_for(c.shape, c.w, c.h), c.aspect) << c.shape << ": " << c.w << " x " << c.h;
}

TEST(PictureScale, TheTitle) {
    EXPECT_EQ(window_title(3, 3), "Ringfall  3x  16:9");
    EXPECT_EQ(window_title(1, 0), "Ringfall  1x  auto");
    EXPECT_EQ(window_title(6, 4), "Ringfall  6x  21:9");
    EXPECT_EQ(window_title(2, 9), "Ringfall  2x  auto");
}

TEST(PictureScale, StartUpsPictureFollowsTheSettingsAndTheWindow) {
    struct case_ {
        const char* name;
        int scale, antialiasing, shape;
        int drawn, texture_w, texture_h, logical_w;
    };
    const case_ cases[] = {
        {"2x 16:9", 2, 1, 3, 2, 1324, 768, 683},
        {"2x fit a 1366 x 768 window: 16:9 within 0.001", 2, 1, 0, 2, 1324, 768, 683},
        {"3x 4:3 with 3x antialiasing: drawn at 6, shown at 3", 3, 3, 1, 6, 1488, 1152, 512},
        {"3x 21:9", 3, 1, 4, 3, 2646, 1152, 910},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        scale_rig r([&](user_settings& s) {
            s.scale = c.scale;
            s.antialiasing = c.antialiasing;
            s.picture_shape = c.shape;
        });
        EXPECT_EQ(r.board->video.scale, c.drawn);
        EXPECT_EQ(r.texture_size(), std::make_pair(c.texture_w, c.texture_h));
        EXPECT_EQ(window_picture::size(*r.board, r.settings), std::make_pair(c.texture_w, c.texture_h));
        EXPECT_EQ(r.logical_size(), std::make_pair(c.logical_w, 384));
        EXPECT_EQ(r.title(), window_title(c.scale, c.shape));
    }
}

TEST(PictureScale, AWindowOfAnotherShapeWidensTheFitPicture) {
    scale_rig r([](user_settings& s) { s.picture_shape = 0; });
    ASSERT_NEAR(r.board->video.aspect, 1.7777778f, 0.001f);
    // Within 0.001 of the board's aspect nothing changes.
    SDL_SetWindowSize(r.window.sdl.get(), 1365, 768);
    SDL_SyncWindow(r.window.sdl.get());
    EXPECT_FALSE(r.window.update_picture_aspect(r.scene()));
    r.hold.reset(true);
    r.resize(1000, 100);
    EXPECT_FLOAT_EQ(r.board->video.aspect, 8.888889f);
    EXPECT_FALSE(r.hold.active) << "the hold starts again";
    EXPECT_EQ(r.logical_size(), std::make_pair(static_cast<int>(std::lroundf(384 * 8.888889f)), 384));
    EXPECT_EQ(r.texture_size().first, r.board->frame_bitmap.width / r.board->video.scale * 2);
}

TEST(PictureScale, AVeryWideWindowAtSixTimesDrawsNoWiderThanTheLimit) {
    scale_rig r([](user_settings& s) {
        s.picture_shape = 0;
        s.scale = 6;
        s.antialiasing = 1;
    });
    const kestrel& b = *r.board;
    // 32:9 fits: the window's shape, 2 x (413 + 248) board pixels a row at 6x.
    r.resize(1600, 450);
    EXPECT_NEAR(b.video.aspect, 32.0f / 9.0f, 0.001f);
    EXPECT_EQ(b.frame_bitmap.width, 6 * 2 * (413 + 248));
    // Far wider: the widest picture 6x draws, within 10,576 pixels, the window's sides bars.
    r.resize(2000, 200);
    EXPECT_EQ(b.video.scale, 6);
    EXPECT_EQ(b.frame_bitmap.width, 6 * 2 * (633 + 248));
    EXPECT_LE(b.frame_bitmap.width, widest_drawn);
    EXPECT_EQ(r.texture_size().first, b.frame_bitmap.width);
    EXPECT_EQ(r.logical_size().first, static_cast<int>(std::lroundf(384 * b.video.aspect)));
    // At 3x the window's own shape fits again, and back at 6x it is cut again.
    stderr_of([&] { r.window.set_render_scale(r.scene(), 3); });
    EXPECT_FLOAT_EQ(b.video.aspect, 8.888889f);
    EXPECT_LE(b.frame_bitmap.width, widest_drawn);
    stderr_of([&] { r.window.set_render_scale(r.scene(), 6); });
    EXPECT_EQ(b.frame_bitmap.width, 6 * 2 * (633 + 248));
    EXPECT_EQ(b.video.scale, 6);
}

TEST(PictureScale, TheWidestShapeOfAScaleKeepsToTheLimitAndTheTextures) {
    const struct {
        int s, texture_limit;
        int widest_row;  ///< board pixels a row at 1x: 2 x (extra + 248)
    } cases[] = {
        {6, 0, 1762},       // 10576 / 6 = 1762
        {6, 16384, 1762},   // a larger texture changes nothing
        {6, 4096, 682},     // 4096 / 6: 16:9 (662) fits, 21:9 (882) doesn't
        {4, 0, 2644},
        {1, 0, 10576},      // wider than any shape: the window's 8.888889 stays
        {6, 1000, 496},     // not even 4:3 at 6x: no extra columns
    };
    for (const auto& c : cases) {
        const float a = widest_aspect(c.s, c.texture_limit);
        // The board's own rounding of extra columns for that aspect.
        const long extra = std::max(0L, std::lroundf(((a * 384 * 496) * 0.001953125f - 496) * 0.5f));
        EXPECT_EQ(2 * (extra + 248), c.widest_row) << c.s << "x, textures of " << c.texture_limit;
    }
}

TEST(PictureScale, ARefusedTextureTriesOneScaleLowerWithItsLine) {
    scale_rig r([](user_settings& s) {
        s.scale = 6;
        s.picture_shape = 1;
    });
    // This renderer takes nothing wider than 1500 pixels.
    r.picture.make_texture = [](SDL_Renderer* renderer, int width, int height) -> SDL_Texture* {
        if (width > 1500) {
            SDL_SetError("wider than 1500");
            return nullptr;
        }
        return create_picture_texture(renderer, width, height);
    };
    r.settings.changed = false;
    const std::string log = stderr_of([&] {
        r.picture.remake(r.renderer.get(), *r.board, r.settings);
        r.window.update_title(*r.board, r.settings, r.renderer.get());
    });
    EXPECT_EQ(log, "a 2976x2304 picture is too large here (wider than 1500): trying 5x\n"
                   "a 2480x1920 picture is too large here (wider than 1500): trying 4x\n"
                   "a 1984x1536 picture is too large here (wider than 1500): trying 3x\n");
    EXPECT_EQ(r.settings.scale, 3);
    EXPECT_FALSE(r.settings.changed);
    EXPECT_EQ(r.board->video.scale, 3);
    EXPECT_EQ(r.texture_size(), std::make_pair(1488, 1152));
    EXPECT_EQ(r.title(), "Ringfall  3x  4:3") << "the title shows the lower scale";
}

TEST(PictureScale, TheRowsApplyAsTheyStep) {
    scale_rig r([](user_settings& s) {
        s.scale = 2;
        s.picture_shape = 3;
    });
    // Render scale: 1..6 without wrapping.
    std::vector<int> scales;
    for (const int d : {1, 1, 1, 1, 1, -1, -6, -1}) {
        stderr_of([&] { r.window.step_render_scale(r.scene(), d); });
        scales.push_back(r.settings.scale);
    }
    EXPECT_EQ(scales, (std::vector<int>{3, 4, 5, 6, 6, 5, 1, 1}));
    EXPECT_TRUE(r.settings.changed);
    EXPECT_EQ(r.title(), "Ringfall  1x  16:9");
    EXPECT_EQ(r.texture_size(), std::make_pair(662, 384));

    // Antialiasing: Off, Low, 2x, 3x without wrapping; the drawing scale follows.
    r.settings.scale = 2;
    r.settings.antialiasing = 1;
    std::vector<int> aa, drawn;
    for (const int d : {-1, 1, 1, 1, 1, -1}) {
        stderr_of([&] { r.window.step_antialiasing(r.scene(), d); });
        aa.push_back(r.settings.antialiasing);
        drawn.push_back(r.board->video.scale);
    }
    EXPECT_EQ(aa, (std::vector<int>{1, 0, 2, 3, 3, 2}));
    EXPECT_EQ(drawn, (std::vector<int>{2, 2, 4, 6, 6, 4}));
    EXPECT_FALSE(r.board->video.edge_smoothing);
    EXPECT_EQ(r.texture_size(), std::make_pair(1324, 768)) << "the texture is at the render scale";

    // Picture shape: wrapping both ways; from 21:9 forward to fit the window.
    std::vector<int> shapes;
    for (const int d : {1, 1, 1, -1, -1}) {
        stderr_of([&] { r.window.step_picture_shape(r.scene(), d); });
        shapes.push_back(r.window.state.shape);
        EXPECT_EQ(r.settings.picture_shape, r.window.state.shape);
    }
    EXPECT_EQ(shapes, (std::vector<int>{4, 0, 1, 0, 4}));
    EXPECT_EQ(r.logical_size(), std::make_pair(910, 384));

    // A new scale names the 3D's renderer and logs the render state.
    const std::string log = stderr_of([&] { r.window.set_render_scale(r.scene(), 1); });
    EXPECT_NE(log.find("3D renderer: Auto (a new scale or antialiasing): the CPU (no GPU 3D here)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("render state (the player's scale or antialiasing): "), std::string::npos) << log;
}

TEST(PictureScale, AChangeRedrawsOnlyAMachineStandingStill) {
    scale_rig r;
    kestrel& b = *r.board;
    // With captures on, a redraw repaints the picture last shown: a frame is
    // captured and its picture drawn and remembered first, as the program does.
    b.run_frame();
    ASSERT_TRUE(b.draw_between(static_cast<double>(b.frame_counter), true));
    const auto scene_shown = [&] {
        const auto& px = b.frame_bitmap.pixels;
        return std::any_of(px.begin(), px.end(), [](u32 p) { return (p & 0xFFFFFF) != 0; });
    };
    // The picture at the new size holds the scene, not the cleared bitmap of the new size.
    for (const bool standing : {false, true}) {
        r.standing_still = standing;
        stderr_of([&] { r.window.set_render_scale(r.scene(), standing ? 3 : 1); });
        EXPECT_EQ(scene_shown(), standing);
        stderr_of([&] { r.window.set_picture_shape(r.scene(), standing ? 4 : 1); });
        EXPECT_EQ(scene_shown(), standing);
    }
}

TEST(WindowEvents, WhatAnEventNotesForTheNextPass) {
    struct case_ {
        const char* name;
        SDL_EventType type;
        int data1, data2;           ///< a pixel size's
        int window_scale;
        bool borderless;            ///< the host's own fullscreen window
        std::pair<int, int> asked;  ///< the points the host last asked for
        bool fullscreen, changed, refit, geometry_changed, menu_shows;
        int window_scale_after;
    };
    const std::pair<int, int> now{1366, 768};  // the rig window's points
    const case_ cases[] = {
        {"moved", SDL_EVENT_WINDOW_MOVED, 0, 0, 2, false, now, false, false, false, true, false, 2},
        {"maximised", SDL_EVENT_WINDOW_MAXIMIZED, 0, 0, 2, false, now, false, false, false, true, false, 2},
        {"the system's fullscreen", SDL_EVENT_WINDOW_ENTER_FULLSCREEN, 0, 0, 2, false, now, true, true, false, false,
         false, 2},
        {"the host's borderless window is none", SDL_EVENT_WINDOW_ENTER_FULLSCREEN, 0, 0, 2, true, now, false, false,
         false, false, false, 2},
        {"out of fullscreen, a multiple fits again", SDL_EVENT_WINDOW_LEAVE_FULLSCREEN, 0, 0, 2, false, now, false,
         false, true, false, false, 2},
        {"out of fullscreen, a free window stays", SDL_EVENT_WINDOW_LEAVE_FULLSCREEN, 0, 0, 0, false, now, false,
         false, false, false, false, 0},
        {"a free window's new size", SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, 900, 700, 0, false, now, false, false, false,
         false, false, 0},
        {"the size the host asked for", SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, 1366, 768, 2, false, now, false, false,
         false, false, false, 2},
        {"the host's size in other pixels: fitted again", SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, 900, 700, 2, false, now,
         false, false, true, false, false, 2},
        {"the player's size: free", SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, 900, 700, 2, false, {800, 600}, false, true,
         false, false, true, 0},
    };
    scale_rig r;
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        r.settings.window_scale = c.window_scale;
        r.settings.fullscreen = r.settings.changed = false;
        r.window.state.borderless_fullscreen = c.borderless;
        r.window.state.refit_asked = r.window.state.geometry_changed = false;
        r.window.state.asked_pixels = {1366, 768};
        r.window.state.asked_points = {c.asked.first, c.asked.second};
        SDL_Event e{};
        e.type = c.type;
        e.window.data1 = c.data1;
        e.window.data2 = c.data2;
        bool shows = false;
        const std::string log = stderr_of([&] { shows = r.window.note_event(e, r.settings); });
        EXPECT_EQ(r.settings.fullscreen, c.fullscreen);
        EXPECT_EQ(r.settings.changed, c.changed);
        EXPECT_EQ(r.window.state.refit_asked, c.refit);
        EXPECT_EQ(r.window.state.geometry_changed, c.geometry_changed);
        EXPECT_EQ(shows, c.menu_shows);
        EXPECT_EQ(r.settings.window_scale, c.window_scale_after);
        EXPECT_EQ(log, c.menu_shows ? "window size: resized to 900 x 700 pixels: Free\n" : "");
    }
}

} // namespace
