// The virtual stick of scripted test runs: attached by the script or at
// start, pressed at an entry's pass and let go eight passes later.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/controls/pad_mappings.h"
#include "host/controls/test_stick.h"
#include "pads_rig.h"

namespace controls_test {
namespace {

/// What the stick shows after a pass: button 3, hat 0 and both axes.
struct stick_now {
    bool button3;
    u8 hat;
    s16 axis0, axis1;
    bool operator==(const stick_now&) const = default;
};

TEST_F(PadsTest, TheScriptActsAtItsPassAndIsUndoneEightPassesLater) {
    const std::vector<vjoy_entry> list = parse_vjoy_list("b5@1,p@2,b3@4,h1@5,+1@6,-0@7,x7@6,q@20");
    std::vector<stick_now> seen;
    const std::string log = log_of([&] {
        for (s64 pass = 0; pass <= 21; ++pass) {
            test_stick_pass(state, list, pass);
            if (pass < 2) {
                EXPECT_EQ(state.test_stick, nullptr);
            }
            if (!state.test_stick) continue;
            SDL_UpdateJoysticks();
            seen.push_back({SDL_GetJoystickButton(state.test_stick, 3), SDL_GetJoystickHat(state.test_stick, 0),
                            SDL_GetJoystickAxis(state.test_stick, 0), SDL_GetJoystickAxis(state.test_stick, 1)});
        }
    });
    ASSERT_NE(state.test_stick, nullptr);
    EXPECT_EQ(SDL_GetJoystickName(state.test_stick), std::string("QK1 Test Stick"));
    EXPECT_EQ(SDL_GetNumJoystickButtons(state.test_stick), 10);
    EXPECT_EQ(SDL_GetNumJoystickHats(state.test_stick), 1);
    EXPECT_EQ(SDL_GetNumJoystickAxes(state.test_stick), 2);
    const std::string guid = joystick_guid_text(SDL_GetJoystickID(state.test_stick));

    // Passes 2 to 21.
    ASSERT_EQ(seen.size(), 20u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const s64 pass = static_cast<s64>(i) + 2;
        SCOPED_TRACE(pass);
        const stick_now expected{pass >= 4 && pass < 12, static_cast<u8>(pass >= 5 && pass < 13 ? SDL_HAT_UP : 0),
                                 static_cast<s16>(pass >= 7 && pass < 15 ? -32768 : 0),
                                 static_cast<s16>(pass >= 6 && pass < 14 ? 32767 : 0)};
        EXPECT_EQ(seen[i], expected);
    }
    // Before the stick only "p" and "q" log; with it every press does; releases never.
    EXPECT_EQ(log, "test: pass 2: the virtual stick: p0\n"
                   "test: a virtual stick: " + guid + ", not a gamepad to SDL\n"
                   "test: pass 4: the virtual stick: b3\n"
                   "test: pass 5: the virtual stick: h1\n"
                   "test: pass 6: the virtual stick: +1\n"
                   "test: pass 6: the virtual stick: x7\n"
                   "test: pass 7: the virtual stick: -0\n"
                   "test: pass 20: the virtual stick: q0\n");
    SDL_Event e;
    SDL_PumpEvents();
    EXPECT_EQ(SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_EVENT_QUIT, SDL_EVENT_QUIT), 1);

    // With its ten buttons, hat and resting axes it gets the whole stick layout.
    const std::string layout = log_of([&] { give_stick_layouts(state); });
    EXPECT_NE(layout.find("a joystick SDL doesn't know: QK1 Test Stick (" + guid +
                          "): given a stick's layout; set its buttons in Controls"),
              std::string::npos)
        << layout;
    EXPECT_TRUE(SDL_IsGamepad(SDL_GetJoystickID(state.test_stick)));
    SDL_CloseJoystick(state.test_stick);
}

TEST_F(PadsTest, WithoutTheStickOnlyPAndQAct) {
    const std::vector<vjoy_entry> list = parse_vjoy_list("b0@0,h1@0,+0@0,q@1");
    const std::string log = log_of([&] {
        for (s64 pass = 0; pass <= 9; ++pass) test_stick_pass(state, list, pass);
    });
    EXPECT_EQ(state.test_stick, nullptr);
    EXPECT_EQ(log, "test: pass 1: the virtual stick: q0\n");
}

} // namespace
} // namespace controls_test
