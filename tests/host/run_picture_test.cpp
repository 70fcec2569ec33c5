// The run's picture around the window's record: a window with no texture at
// any scale, F5 through the events, the redraw of a machine standing still by
// the P key, the menu or an online stage, and the game's restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/picture/window_picture.h"
#include "window_host.h"

namespace {

TEST(RunPicture, NoTextureAtAnyScaleLeavesTheWindowBlack) {
    window_host w([](user_settings& s) { s.scale = 2; });
    w.host.picture.make_texture = [](SDL_Renderer*, int, int) -> SDL_Texture* {
        SDL_SetError("no textures here");
        return nullptr;
    };
    const std::string log =
        stderr_of([&] { w.host.picture.remake(w.host.renderer.sdl.get(), *w.host.board, w.host.settings); });
    EXPECT_EQ(log, "a 1324x768 picture is too large here (no textures here): trying 1x\n"
                   "a 662x384 picture is too large here (no textures here): no picture\n");
    ASSERT_FALSE(w.host.picture.texture);
    // Everything that uses the texture copes: upload, drawing, the title, a screenshot.
    w.host.board->run_frame();
    w.host.picture.changed = true;
    w.host.pass_pic.draw_picture(w.host.steps_scene());
    w.host.picture.upload(*w.host.board, w.host.settings, w.host.loop.hold.active);
    w.host.window.update_title(*w.host.board, w.host.settings, w.host.renderer.sdl.get());
    SDL_RenderPresent(w.host.renderer.sdl.get());
    EXPECT_EQ(window_picture::size(*w.host.board, w.host.settings).first, 662);
    EXPECT_NE(w.host.picture.pixels(*w.host.board, w.host.settings), nullptr);
}

TEST(RunPicture, F5StepsTheScaleWrappingAndNamesThe3DRenderer) {
    window_host w([](user_settings& s) { s.scale = 5; });
    const std::string log = stderr_of([&] {
        w.key(SDL_SCANCODE_F5);
        w.key(SDL_SCANCODE_F5);
    });
    EXPECT_EQ(w.host.settings.scale, 1);
    EXPECT_EQ(w.title(), "Ringfall  1x  auto");
    EXPECT_NE(log.find("3D renderer: Auto (a new scale or antialiasing): the CPU (no GPU 3D here)\n"),
              std::string::npos)
        << log;
}

TEST(RunPicture, OnlyAMachineStandingStillIsRedrawn) {
    window_host w;
    host_program& h = w.host;
    // Drawn straight into the frame bitmap, so a redraw shows in it.
    h.board->enable_captures(false);
    h.board->run_frame();
    for (const bool standing : {false, true}) {
        h.loop.key_paused = standing;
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
        h.loop.key_paused = standing;
        stderr_of([&] { h.window.set_render_scale(h.window_scene(), standing ? 3 : 1); });
        EXPECT_EQ(scene_shown(), standing);
        stderr_of([&] { h.window.set_picture_shape(h.window_scene(), standing ? 4 : 1); });
        EXPECT_EQ(scene_shown(), standing);
    }
}

TEST(RunPicture, PausedByThePKeyTheMenuOrAnOnlineStage) {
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
        h.loop.key_paused = c.key;
        EXPECT_EQ(h.paused(), c.paused) << "phase " << c.phase << ", P " << c.key;
    }
    h.online->phase = 0;
}

TEST(RunPicture, ARestartClosesThePauseShowsBlackAndRemakesTheTexture) {
    window_host w([](user_settings& s) { s.scale = 2; });
    host_program& h = w.host;
    h.code.interpreting = true;
    h.game.pc_style = true;
    h.loop.key_paused = true;
    h.board->run_frame();
    h.pass_pic.draw_picture(h.steps_scene());
    SDL_RenderPresent(h.renderer.sdl.get());
    const SDL_Texture* before = h.picture.texture.get();
    h.game.restart(h.game_view(), true);
    EXPECT_FALSE(h.loop.key_paused);
    EXPECT_NE(h.picture.texture.get(), before) << "made anew";
    EXPECT_EQ(w.texture_size(), std::make_pair(1324, 768));
    EXPECT_FALSE(h.picture.changed);
    EXPECT_TRUE(h.board->boot_flag()) << "the PC style's boot ran unseen";
    // The window was cleared and presented once: what it shows now is black.
    sdl_ptr<SDL_Surface> shot(SDL_RenderReadPixels(h.renderer.sdl.get(), nullptr));
    ASSERT_TRUE(shot);
    const u32 pixel = *static_cast<const u32*>(shot->pixels);
    EXPECT_EQ(pixel & 0x00FFFFFF, 0u);
}

} // namespace
