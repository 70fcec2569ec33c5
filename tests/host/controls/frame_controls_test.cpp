// The host's read before each frame: its record's pads, bindings and play
// style reach the board's input bytes, and the pad hotkeys change its settings.
#include <gtest/gtest.h>

#include "controls_rig.h"
#include "host/host_program.h"
#include "host/window_host.h"

namespace controls_test {
namespace {

// The ports are active low: 0xFE is bit 0 pressed and 0xFD is bit 1 pressed, with all other bits
// at rest. Port 2 belongs to player 2, whose pad is the only one given here.
TEST_F(ControlsTest, HostReadsItsPadsIntoTheBoardAndActsOnHotkeys) {
    virtual_pad vp;
    host_program host;
    // The fixture's own board is null from here on, so its read() and system() can't be used in
    // this test.
    host.board = std::move(board);
    host.player_pads[1] = vp.pad();
    host.settings.p2.pad2[action_index(control_action::coin)] = SDL_GAMEPAD_BUTTON_GUIDE;
    host.game.pc_style = false;

    vp.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    vp.button(SDL_GAMEPAD_BUTTON_GUIDE, true);
    ASSERT_TRUE(host.before_frame());
    EXPECT_EQ(host.board->input_ports[2], 0xFE);
    EXPECT_EQ(host.board->input_ports[0], 0xFD);  // the arcade style takes the coin

    // Back stays held to the end, which makes each shoulder button a hotkey: the right one steps
    // the shape, the left one the scale. Both start at 4 here to show the wrap, the shape to 0 and
    // the scale to 1.
    vp.button(SDL_GAMEPAD_BUTTON_BACK, true);
    vp.button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
    host.settings.picture_shape = host.window.state.shape = 4;
    host.before_frame();
    EXPECT_EQ(host.settings.picture_shape, 0);
    vp.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
    host.settings.scale = 4;
    host.before_frame();
    EXPECT_EQ(host.settings.scale, 1);
    EXPECT_TRUE(host.settings.changed);
    // The virtual pad owns the gamepad handle and closes it, so the host gives up its pointer
    // first.
    host.player_pads = {};
}

TEST_F(ControlsTest, ThePadHotkeysStepTheWindowsScaleAndShape) {
    virtual_pad vp;
    window_host w([](user_settings& s) {
        s.scale = 2;
        s.picture_shape = 3;
    });
    host_program& host = w.host;
    host.player_pads[0] = vp.pad();
    host.code.interpreting = true;
    // One frame with the button down and one with it up make a single press. A step taken on both
    // frames would show up in the list of scales.
    const auto press = [&](SDL_GamepadButton b) {
        stderr_of([&] {
            vp.button(b, true);
            host.before_frame();
            vp.button(b, false);
            host.before_frame();
        });
    };
    vp.button(SDL_GAMEPAD_BUTTON_BACK, true);
    struct step {
        int scale;
        std::pair<int, int> texture;
        std::string title;
    };
    std::vector<step> steps;
    for (int i = 0; i < 4; ++i) {
        // Cleared each round, so the check below proves that this press set it.
        host.settings.changed = false;
        press(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
        EXPECT_TRUE(host.settings.changed);
        EXPECT_EQ(host.board->video.scale, host.settings.scale) << "the board draws at the new scale";
        EXPECT_EQ(w.logical_size(), std::make_pair(683, 384));
        steps.push_back({host.settings.scale, w.texture_size(), w.title()});
    }
    const std::vector<int> scales = {steps[0].scale, steps[1].scale, steps[2].scale, steps[3].scale};
    // Starting from 2, the scale goes 3, 4, wraps to 1 and ends at 2 again, the scale the shape
    // checks below count on.
    EXPECT_EQ(scales, (std::vector<int>{3, 4, 1, 2}));
    EXPECT_EQ(steps[0].texture, std::make_pair(3 * 662, 3 * 384));
    EXPECT_EQ(steps[0].title, "Ringfall  3x  16:9");
    EXPECT_EQ(steps[2].texture, std::make_pair(662, 384));

    // The shape: 21:9, then fit the window (16:9 in this 1366 x 768 window).
    host.loop.key_paused = true;
    host.settings.changed = false;
    host.picture.changed = false;
    press(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
    EXPECT_EQ(host.window.state.shape, 4);
    EXPECT_EQ(host.settings.picture_shape, 4);
    EXPECT_TRUE(host.settings.changed);
    EXPECT_TRUE(host.picture.changed);
    // At scale 2 the width is 4 * 441 = 1764, and the texture must have followed within the
    // press's two frames although the pause is set.
    EXPECT_EQ(host.board->frame_bitmap.width, 2 * 2 * (248 + 193));
    EXPECT_EQ(w.texture_size(), std::make_pair(2 * 2 * (248 + 193), 768));
    EXPECT_EQ(w.title(), "Ringfall  2x  21:9");
    EXPECT_EQ(w.logical_size(), std::make_pair(910, 384));
    press(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
    EXPECT_EQ(host.window.state.shape, 0);
    EXPECT_EQ(w.title(), "Ringfall  2x  auto");
    EXPECT_EQ(w.logical_size(), std::make_pair(683, 384));
    host.player_pads = {};
}

} // namespace
} // namespace controls_test
