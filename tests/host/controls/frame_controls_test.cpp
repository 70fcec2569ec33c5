// The host's read before each frame: its record's pads, bindings and play
// style reach the board's input bytes, and the pad hotkeys change its settings.
#include <gtest/gtest.h>

#include "controls_rig.h"
#include "host/host_program.h"

namespace controls_test {
namespace {

TEST_F(ControlsTest, HostReadsItsPadsIntoTheBoardAndActsOnHotkeys) {
    virtual_pad vp;
    host_program host;
    host.board = std::move(board);
    host.player_pads[1] = vp.pad();
    host.settings.p2.pad2[action_index(control_action::coin)] = SDL_GAMEPAD_BUTTON_GUIDE;
    host.pc_style = false;

    vp.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    vp.button(SDL_GAMEPAD_BUTTON_GUIDE, true);
    ASSERT_TRUE(host.before_frame());
    EXPECT_EQ(host.board->input_ports[2], 0xFE);
    EXPECT_EQ(host.board->input_ports[0], 0xFD);  // the arcade style takes the coin

    vp.button(SDL_GAMEPAD_BUTTON_BACK, true);
    vp.button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
    host.settings.picture_shape = host.win.shape = 4;
    host.before_frame();
    EXPECT_EQ(host.settings.picture_shape, 0);
    vp.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
    host.settings.scale = 4;
    host.before_frame();
    EXPECT_EQ(host.settings.scale, 1);
    EXPECT_TRUE(host.settings.changed);
    host.player_pads = {};
}

} // namespace
} // namespace controls_test
