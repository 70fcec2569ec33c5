// The render scale, antialiasing and picture shape applied to a real window:
// the board's drawing scale and aspect, the picture texture (and what happens
// when the renderer refuses its size), the title and the logical
// presentation; the rows that step them; the picture's saved size; the paused
// redraw and the restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/window/picture_shapes.h"
#include "host/picture/window_picture.h"
#include "host/window/render_scale.h"
#include "window_host.h"

namespace {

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
        window_host w([&](user_settings& s) {
            s.scale = c.scale;
            s.antialiasing = c.antialiasing;
            s.picture_shape = c.shape;
        });
        EXPECT_EQ(w.host.board->video.scale, c.drawn);
        EXPECT_EQ(w.texture_size(), std::make_pair(c.texture_w, c.texture_h));
        EXPECT_EQ(window_picture::size(*w.host.board, w.host.settings), std::make_pair(c.texture_w, c.texture_h));
        EXPECT_EQ(w.logical_size(), std::make_pair(c.logical_w, 384));
        EXPECT_EQ(w.title(), window_title(c.scale, c.shape));
    }
}

TEST(PictureScale, AWindowOfAnotherShapeWidensTheFitPicture) {
    window_host w([](user_settings& s) { s.picture_shape = 0; });
    ASSERT_NEAR(w.host.board->video.aspect, 1.7777778f, 0.001f);
    // Within 0.001 of the board's aspect nothing changes.
    SDL_SetWindowSize(w.host.window.get(), 1365, 768);
    SDL_SyncWindow(w.host.window.get());
    EXPECT_FALSE(w.host.update_picture_aspect());
    SDL_SetWindowSize(w.host.window.get(), 1000, 100);
    SDL_SyncWindow(w.host.window.get());
    w.host.hold.reset(true);
    w.host.picture_follows_window();
    EXPECT_FLOAT_EQ(w.host.board->video.aspect, 8.888889f);
    EXPECT_FALSE(w.host.hold.active) << "the hold starts again";
    EXPECT_EQ(w.logical_size(), std::make_pair(static_cast<int>(std::lroundf(384 * 8.888889f)), 384));
    EXPECT_EQ(w.texture_size().first, w.host.board->frame_bitmap.width / w.host.board->video.scale * 2);
}

TEST(PictureScale, AVeryWideWindowAtSixTimesDrawsNoWiderThanTheLimit) {
    window_host w([](user_settings& s) {
        s.picture_shape = 0;
        s.scale = 6;
        s.antialiasing = 1;
    });
    host_program& h = w.host;
    const auto resize = [&](int width, int height) {
        SDL_SetWindowSize(h.window.get(), width, height);
        SDL_SyncWindow(h.window.get());
        h.picture_follows_window();
    };
    // 32:9 fits: the window's shape, 2 x (413 + 248) board pixels a row at 6x.
    resize(1600, 450);
    EXPECT_NEAR(h.board->video.aspect, 32.0f / 9.0f, 0.001f);
    EXPECT_EQ(h.board->frame_bitmap.width, 6 * 2 * (413 + 248));
    // Far wider: the widest picture 6x draws, within 10,576 pixels, the window's sides bars.
    resize(2000, 200);
    EXPECT_EQ(h.board->video.scale, 6);
    EXPECT_EQ(h.board->frame_bitmap.width, 6 * 2 * (633 + 248));
    EXPECT_LE(h.board->frame_bitmap.width, widest_drawn);
    EXPECT_EQ(w.texture_size().first, h.board->frame_bitmap.width);
    EXPECT_EQ(w.logical_size().first, static_cast<int>(std::lroundf(384 * h.board->video.aspect)));
    // At 3x the window's own shape fits again, and back at 6x it is cut again.
    h.set_render_scale(3);
    EXPECT_FLOAT_EQ(h.board->video.aspect, 8.888889f);
    EXPECT_LE(h.board->frame_bitmap.width, widest_drawn);
    h.set_render_scale(6);
    EXPECT_EQ(h.board->frame_bitmap.width, 6 * 2 * (633 + 248));
    EXPECT_EQ(h.board->video.scale, 6);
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
    window_host w([](user_settings& s) {
        s.scale = 6;
        s.picture_shape = 1;
    });
    // This renderer takes nothing wider than 1500 pixels.
    w.host.picture.make_texture = [](SDL_Renderer* r, int width, int height) -> SDL_Texture* {
        if (width > 1500) {
            SDL_SetError("wider than 1500");
            return nullptr;
        }
        return create_picture_texture(r, width, height);
    };
    w.host.settings.changed = false;
    const std::string log = stderr_of([&] {
        w.host.picture.remake(w.host.renderer.get(), *w.host.board, w.host.settings);
        w.host.update_window_title();
    });
    EXPECT_EQ(log, "a 2976x2304 picture is too large here (wider than 1500): trying 5x\n"
                   "a 2480x1920 picture is too large here (wider than 1500): trying 4x\n"
                   "a 1984x1536 picture is too large here (wider than 1500): trying 3x\n");
    EXPECT_EQ(w.host.settings.scale, 3);
    EXPECT_FALSE(w.host.settings.changed);
    EXPECT_EQ(w.host.board->video.scale, 3);
    EXPECT_EQ(w.texture_size(), std::make_pair(1488, 1152));
    EXPECT_EQ(w.title(), "Ringfall  3x  4:3") << "the title shows the lower scale";
}

TEST(PictureScale, NoTextureAtAnyScaleLeavesTheWindowBlack) {
    window_host w([](user_settings& s) { s.scale = 2; });
    w.host.picture.make_texture = [](SDL_Renderer*, int, int) -> SDL_Texture* {
        SDL_SetError("no textures here");
        return nullptr;
    };
    const std::string log =
        stderr_of([&] { w.host.picture.remake(w.host.renderer.get(), *w.host.board, w.host.settings); });
    EXPECT_EQ(log, "a 1324x768 picture is too large here (no textures here): trying 1x\n"
                   "a 662x384 picture is too large here (no textures here): no picture\n");
    ASSERT_FALSE(w.host.picture.texture);
    // Everything that uses the texture copes: upload, drawing, the title, a screenshot.
    w.host.board->run_frame();
    w.host.picture.changed = true;
    w.host.draw_picture();
    w.host.picture.upload(*w.host.board, w.host.settings, w.host.hold.active);
    w.host.update_window_title();
    SDL_RenderPresent(w.host.renderer.get());
    EXPECT_EQ(window_picture::size(*w.host.board, w.host.settings).first, 662);
    EXPECT_NE(w.host.picture.pixels(*w.host.board, w.host.settings), nullptr);
}

TEST(PictureScale, TheRowsAndTheHotkeysApplyAsTheyStep) {
    window_host w([](user_settings& s) {
        s.scale = 2;
        s.picture_shape = 3;
    });
    host_program& h = w.host;
    // Render scale: 1..6 without wrapping.
    std::vector<int> scales;
    for (const int d : {1, 1, 1, 1, 1, -1, -6, -1}) {
        stderr_of([&] { h.step_render_scale(d); });
        scales.push_back(h.settings.scale);
    }
    EXPECT_EQ(scales, (std::vector<int>{3, 4, 5, 6, 6, 5, 1, 1}));
    EXPECT_TRUE(h.settings.changed);
    EXPECT_EQ(w.title(), "Ringfall  1x  16:9");
    EXPECT_EQ(w.texture_size(), std::make_pair(662, 384));

    // Antialiasing: Off, Low, 2x, 3x without wrapping; the drawing scale follows.
    h.settings.scale = 2;
    h.settings.antialiasing = 1;
    std::vector<int> aa, drawn;
    for (const int d : {-1, 1, 1, 1, 1, -1}) {
        stderr_of([&] { h.step_antialiasing(d); });
        aa.push_back(h.settings.antialiasing);
        drawn.push_back(h.board->video.scale);
    }
    EXPECT_EQ(aa, (std::vector<int>{1, 0, 2, 3, 3, 2}));
    EXPECT_EQ(drawn, (std::vector<int>{2, 2, 4, 6, 6, 4}));
    EXPECT_FALSE(h.board->video.edge_smoothing);
    EXPECT_EQ(w.texture_size(), std::make_pair(1324, 768)) << "the texture is at the render scale";

    // Picture shape: wrapping both ways; from 21:9 forward to fit the window.
    std::vector<int> shapes;
    for (const int d : {1, 1, 1, -1, -1}) {
        stderr_of([&] { h.step_picture_shape(d); });
        shapes.push_back(h.win.shape);
        EXPECT_EQ(h.settings.picture_shape, h.win.shape);
    }
    EXPECT_EQ(shapes, (std::vector<int>{4, 0, 1, 0, 4}));
    EXPECT_EQ(w.logical_size(), std::make_pair(910, 384));

    // F5 steps 1..6 and wraps; the log names the 3D's renderer for each.
    h.settings.scale = 5;
    const std::string log = stderr_of([&] {
        w.key(SDL_SCANCODE_F5);
        w.key(SDL_SCANCODE_F5);
    });
    EXPECT_EQ(h.settings.scale, 1);
    EXPECT_NE(log.find("3D renderer: Auto (a new scale or antialiasing): the CPU (no GPU 3D here)\n"),
              std::string::npos)
        << log;
}

TEST(PictureScale, OnlyAMachineStandingStillIsRedrawn) {
    window_host w;
    host_program& h = w.host;
    // Drawn straight into the frame bitmap, so a redraw shows in it.
    h.board->enable_captures(false);
    h.board->run_frame();
    for (const bool standing : {false, true}) {
        h.key_paused = standing;
        h.picture.changed = false;
        h.board->frame_bitmap.pixels.assign(h.board->frame_bitmap.pixels.size(), 0x123456);
        h.redraw_paused();
        EXPECT_EQ(h.picture.changed, standing);
        EXPECT_EQ(h.board->frame_bitmap.pixels[0] != 0x123456, standing);
    }
    // A new scale or shape while standing still shows at once: the picture at
    // the new size holds the scene, not the cleared bitmap of the new size.
    // With captures on, a redraw repaints the picture last shown: a frame is
    // captured and its picture drawn and remembered first, as the program does.
    h.board->enable_captures(true);
    h.board->run_frame();
    ASSERT_TRUE(h.board->draw_between(static_cast<double>(h.board->frame_counter), true));
    const auto scene_shown = [&] {
        const auto& px = h.board->frame_bitmap.pixels;
        return std::any_of(px.begin(), px.end(), [](u32 p) { return (p & 0xFFFFFF) != 0; });
    };
    for (const bool standing : {false, true}) {
        h.key_paused = standing;
        stderr_of([&] { h.set_render_scale(standing ? 3 : 1); });
        EXPECT_EQ(scene_shown(), standing);
        stderr_of([&] { h.set_picture_shape(standing ? 4 : 1); });
        EXPECT_EQ(scene_shown(), standing);
    }
}

TEST(PictureScale, PausedByThePKeyTheMenuOrAnOnlineStage) {
    window_host w;
    host_program& h = w.host;
    h.install_online_hooks();
    struct case_ {
        int phase;
        bool key;
        bool paused;
    };
    const case_ cases[] = {{0, false, false}, {0, true, true}, {1, true, true}, {2, true, true},
                           {3, true, false}, {4, true, false}, {3, false, false}};
    for (const case_& c : cases) {
        h.online->phase = c.phase;
        h.key_paused = c.key;
        EXPECT_EQ(h.paused(), c.paused) << "phase " << c.phase << ", P " << c.key;
    }
    h.online->phase = 0;
}

TEST(PictureScale, ARestartClosesThePauseShowsBlackAndRemakesTheTexture) {
    window_host w([](user_settings& s) { s.scale = 2; });
    host_program& h = w.host;
    h.code.interpreting = true;
    h.pc_style = true;
    h.key_paused = true;
    h.board->run_frame();
    h.draw_picture();
    SDL_RenderPresent(h.renderer.get());
    const SDL_Texture* before = h.picture.texture.get();
    h.restart_game(true);
    EXPECT_FALSE(h.key_paused);
    EXPECT_NE(h.picture.texture.get(), before) << "made anew";
    EXPECT_EQ(w.texture_size(), std::make_pair(1324, 768));
    EXPECT_FALSE(h.picture.changed);
    EXPECT_TRUE(h.board->boot_flag()) << "the PC style's boot ran unseen";
    // The window was cleared and presented once: what it shows now is black.
    sdl_ptr<SDL_Surface> shot(SDL_RenderReadPixels(h.renderer.get(), nullptr));
    ASSERT_TRUE(shot);
    const u32 pixel = *static_cast<const u32*>(shot->pixels);
    EXPECT_EQ(pixel & 0x00FFFFFF, 0u);
}

} // namespace
