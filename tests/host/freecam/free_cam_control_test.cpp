// The free camera's control on input records: keys, mouse and pads moving the
// eye, speed steps, the pad's switch, North, the time step, focus, the online
// refusal and the test script's events.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "core/board/board_fixture.h"
#include "host/freecam/free_cam_control.h"
#include "host/freecam/free_cam_input.h"

namespace {

constexpr f64 pi = std::numbers::pi;
constexpr u64 ms = 1000000;

/// A board and the host state the control shares.
struct rig {
    std::unique_ptr<kestrel> board = board_test::make_board();
    u64 frames = 0, pass = 1;
    bool paused = false, running = true, present = false, menu = false;
    int phase = 0;
    std::array<player_input_state, 2> pad_states{};
    std::vector<std::string> toasts;
    int redraws = 0;
    free_cam_control fc;

    explicit rig(bool hidden = false)
        : fc(free_cam_host{*board, frames, pass, paused, running, present, pad_states, hidden,
                           [this] { return menu; }, [this] { return phase; },
                           [this](const std::string& t, double) { toasts.push_back(t); }, [this] { ++redraws; }}) {}

    /// On, with the eye at the origin looking along +z.
    void on() {
        fc.set_on(true, false);
        board->free_cam.pose = {};
        toasts.clear();
    }
    kestrel_motion::free_cam_pose pose() const { return board->free_cam.pose; }
};

free_cam_input focused(u64 tick) {
    free_cam_input in;
    in.focus = true;
    in.tick_ns = tick;
    return in;
}

TEST(FreeCamControl, KeysMouseAndPadsMoveTheEyeByTheTimeStep) {
    struct row {
        const char* what;
        std::function<void(free_cam_input&)> input;
        std::array<f64, 5> want;  // x, y, z, yaw, pitch after 50 ms at speed 3.5
        bool hidden = false;
        f64 mouse_x = 0, mouse_y = 0;
    };
    const f64 v = 3.5 * 0.05, turn = pi / 2 * 0.05, stick_turn = 2 * pi / 3 * 0.05;
    const row rows[] = {
        {"W", [](free_cam_input& i) { i.w = true; }, {0, 0, v, 0, 0}},
        {"W and S", [](free_cam_input& i) { i.w = i.s = true; }, {0, 0, 0, 0, 0}},
        {"D with Shift", [](free_cam_input& i) { i.d = i.shift = true; }, {4 * v, 0, 0, 0, 0}},
        {"A with Alt", [](free_cam_input& i) { i.a = i.alt = true; }, {-0.25 * v, 0, 0, 0, 0}},
        {"S with Shift and Alt", [](free_cam_input& i) { i.s = i.shift = i.alt = true; }, {0, 0, -v, 0, 0}},
        {"E and Space count once", [](free_cam_input& i) { i.e = i.space = true; }, {0, v, 0, 0, 0}},
        {"Q and Ctrl count once", [](free_cam_input& i) { i.q = i.ctrl = true; }, {0, -v, 0, 0, 0}},
        {"Right and Up", [](free_cam_input& i) { i.right = i.up = true; }, {0, 0, 0, turn, turn}},
        {"the mouse", [](free_cam_input&) {}, {0, 0, 0, 10 * 0.0020943951023931952, -4 * 0.0020943951023931952},
         false, 10, 4},
        {"no focus", [](free_cam_input& i) {
             i.focus = false;
             i.w = true;
         }, {0, 0, 0, 0, 0}},
        {"no focus but hidden", [](free_cam_input& i) { i.focus = false; i.w = true; }, {0, 0, v, 0, 0}, true},
        {"left stick full forward",
         [](free_cam_input& i) {
             i.pads[0].present = true;
             i.pads[0].axes[1] = -32768;
         },
         {0, 0, v, 0, 0}},
        {"left stick pressed: 4 x",
         [](free_cam_input& i) {
             i.pads[1].present = true;
             i.pads[1].left_stick = true;
             i.pads[1].axes[0] = 32767;
         },
         {4 * v, 0, 0, 0, 0}},
        {"inside the dead zone",
         [](free_cam_input& i) {
             i.pads[0].present = true;
             i.pads[0].axes = {4900, -4900, 4900, 4900, 4900, 0};
         },
         {0, 0, 0, 0, 0}},
        {"half-way is a quarter",
         [](free_cam_input& i) {
             i.pads[0].present = true;
             i.pads[0].axes[0] = static_cast<s16>(std::lround(32767 * (0.15 + 0.85 * 0.5)));
         },
         {0.25 * v, 0, 0, 0, 0}},
        {"full right trigger lifts at full speed",
         [](free_cam_input& i) {
             i.pads[0].present = true;
             i.pads[0].axes[5] = 32767;
         },
         {0, v, 0, 0, 0}},
        {"right stick turns 120 degrees a second",
         [](free_cam_input& i) {
             i.pads[0].present = true;
             i.pads[0].axes[2] = 32767;
             i.pads[0].axes[3] = 32767;
         },
         {0, 0, 0, stick_turn, -stick_turn}},
        {"a pad that is not there", [](free_cam_input& i) { i.pads[0].axes[1] = -32768; }, {0, 0, 0, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        rig t(r.hidden);
        t.on();
        t.fc.poll(focused(1000 * ms));  // the first poll: dt 0
        EXPECT_EQ(t.pose().z, 0);
        free_cam_input in = focused(1050 * ms);
        r.input(in);
        t.fc.mouse_motion(r.mouse_x, r.mouse_y);
        const bool relative = t.fc.poll(in);
        EXPECT_EQ(relative, in.focus || r.hidden);
        const kestrel_motion::free_cam_pose p = t.pose();
        EXPECT_NEAR(p.x, r.want[0], 1e-6);
        EXPECT_NEAR(p.y, r.want[1], 1e-6);
        EXPECT_NEAR(p.z, r.want[2], 1e-6);
        EXPECT_NEAR(p.yaw, r.want[3], 1e-6);
        EXPECT_NEAR(p.pitch, r.want[4], 1e-6);
    }
}

TEST(FreeCamControl, TheTimeStepIsAtMostATenthAndZeroAfterSwitching) {
    rig t;
    t.on();
    free_cam_input in = focused(1000 * ms);
    in.w = true;
    t.fc.poll(in);
    EXPECT_EQ(t.pose().z, 0);  // first poll
    in.tick_ns = 3000 * ms;    // two seconds later: 0.1 s
    t.fc.poll(in);
    EXPECT_NEAR(t.pose().z, 0.35, 1e-9);
    t.fc.set_on(false, false);
    t.fc.set_on(true, false);
    t.board->free_cam.pose = {};
    in.tick_ns = 3050 * ms;
    t.fc.poll(in);
    EXPECT_EQ(t.pose().z, 0);  // the first poll after set_on
    // The menu takes the input, and the relative mouse mode goes.
    t.menu = true;
    in.tick_ns = 3100 * ms;
    EXPECT_FALSE(t.fc.poll(in));
    EXPECT_EQ(t.pose().z, 0);
    // Off: nothing moves, and the mouse is left alone.
    rig off;
    in.tick_ns = 4000 * ms;
    EXPECT_FALSE(off.fc.poll(in));
    in.tick_ns = 4050 * ms;
    EXPECT_FALSE(off.fc.poll(in));
    EXPECT_EQ(off.pose().z, 0);
}

TEST(FreeCamControl, SpeedStepsStopAtTheirEndsAndBackHoldsTheShoulders) {
    rig t;
    t.on();
    free_cam_input in = focused(1);
    in.pads[0].present = true;
    const auto press = [&](bool left, bool right, bool back) {
        in.pads[0].left_shoulder = left;
        in.pads[0].right_shoulder = right;
        in.pads[0].back = back;
        t.fc.poll(in);
        in.pads[0].left_shoulder = in.pads[0].right_shoulder = false;
        t.fc.poll(in);
    };
    press(false, true, false);
    EXPECT_DOUBLE_EQ(t.fc.speed(), 3.5 * 1.25);
    // Held down, a shoulder acts once.
    in.pads[0].left_shoulder = true;
    for (int i = 0; i < 5; ++i) t.fc.poll(in);
    EXPECT_DOUBLE_EQ(t.fc.speed(), 3.5);
    in.pads[0].left_shoulder = false;
    for (int i = 0; i < 30; ++i) press(true, false, false);
    EXPECT_EQ(t.fc.speed(), free_cam_control::min_speed);
    for (int i = 0; i < 40; ++i) press(false, true, false);
    EXPECT_EQ(t.fc.speed(), free_cam_control::max_speed);
    press(true, false, true);  // Back held: no step
    EXPECT_EQ(t.fc.speed(), free_cam_control::max_speed);
    // A shoulder held through Back's release acts as a new press.
    in.pads[0].left_shoulder = in.pads[0].back = true;
    t.fc.poll(in);
    in.pads[0].back = false;
    t.fc.poll(in);
    EXPECT_DOUBLE_EQ(t.fc.speed(), 56 / 1.25);
    // The wheel, while on and the menu closed.
    t.fc.wheel(-2);
    EXPECT_DOUBLE_EQ(t.fc.speed(), 56 / 1.25 / 1.25 / 1.25);
    t.fc.wheel(100);
    EXPECT_EQ(t.fc.speed(), free_cam_control::max_speed);
    t.menu = true;
    t.fc.wheel(-1);
    EXPECT_EQ(t.fc.speed(), free_cam_control::max_speed);
}

TEST(FreeCamControl, BackWithTheRightStickSwitchesOncePerPress) {
    rig t;
    free_cam_input in = focused(1);
    in.pads[1].present = true;
    in.pads[1].back = true;
    in.pads[1].right_stick = true;
    t.fc.poll(in);
    EXPECT_TRUE(t.fc.on());
    EXPECT_TRUE(free_cam_on);
    EXPECT_EQ(t.pad_states[1].back_used, 1);
    EXPECT_EQ(t.pad_states[0].back_used, 0);
    EXPECT_EQ(t.toasts.back(), "Free camera: sticks, LT/RT down/up. Back + R3 to leave");
    t.fc.poll(in);  // still held
    EXPECT_TRUE(t.fc.on());
    in.pads[1].right_stick = false;
    t.fc.poll(in);
    in.pads[1].right_stick = true;
    t.fc.poll(in);
    EXPECT_FALSE(t.fc.on());
    EXPECT_FALSE(free_cam_on);
    // With the menu shown, nothing.
    t.menu = true;
    in.pads[1].right_stick = false;
    t.fc.poll(in);
    in.pads[1].right_stick = true;
    t.fc.poll(in);
    EXPECT_FALSE(t.fc.on());
    // The right stick without Back switches nothing.
    t.menu = false;
    in.pads[1].back = false;
    in.pads[1].right_stick = false;
    t.fc.poll(in);
    in.pads[1].right_stick = true;
    t.fc.poll(in);
    EXPECT_FALSE(t.fc.on());
}

TEST(FreeCamControl, NorthPutsTheEyeOnTheGamesEyeOrAsksForIt) {
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known);
        rig t;
        t.on();
        kestrel_motion::free_cam_state& s = t.board->free_cam;
        s.reset_request = false;
        s.game_eye = {1, 2, 3, 0.5, 0.25};
        s.game_eye_known = known;
        s.pose = {9, 9, 9, 0, 0};
        t.board->video3d.game_proj_x = 300;
        t.board->video3d.game_proj_y = 280;
        free_cam_input in = focused(1);
        in.pads[0].present = true;
        in.pads[0].north = true;
        t.fc.poll(in);
        EXPECT_EQ(s.pose.x, known ? 1 : 9);
        EXPECT_EQ(s.pose.yaw, known ? 0.5 : 0);
        EXPECT_EQ(s.reset_request, !known);
        EXPECT_EQ(t.board->video3d.free_cam_focal[0], known ? 300 : 0);
    }
}

TEST(FreeCamControl, OnlineTheCameraIsRefusedAndAMatchSwitchesItOff) {
    rig t;
    t.phase = 3;
    t.fc.poll(focused(1));
    EXPECT_TRUE(t.fc.online());
    // The menu's switch asks, is refused with the toast, and its copy goes back.
    t.fc.menu_copy = true;
    t.fc.pass(focused(2));
    EXPECT_FALSE(t.fc.on());
    EXPECT_FALSE(t.fc.menu_copy);
    ASSERT_EQ(t.toasts.size(), 1u);
    EXPECT_EQ(t.toasts[0], "Free camera: not while playing online");
    t.fc.pass(focused(3));
    EXPECT_EQ(t.toasts.size(), 1u) << "no toast every pass";
    // On when a match begins: off, with the same toast.
    rig u;
    u.on();
    u.phase = 3;
    u.fc.poll(focused(1));
    EXPECT_FALSE(u.fc.on());
    EXPECT_FALSE(u.board->free_cam.on);
    EXPECT_EQ(u.toasts.back(), "Free camera: not while playing online");
    // Watching is not playing: switching is allowed.
    rig w;
    w.phase = 4;
    w.fc.poll(focused(1));
    w.fc.set_on(true, false);
    EXPECT_TRUE(w.fc.on());
    EXPECT_EQ(w.toasts.back(), "Free camera: WASD + mouse, or the sticks. F4 to leave");
}

TEST(FreeCamControl, SwitchingResetsTheEyeAndRedrawsAPausedPicture) {
    rig t;
    t.board->free_cam.game_eye_known = true;
    t.paused = true;
    testing::internal::CaptureStderr();
    t.fc.set_on(true, false);
    t.fc.set_on(true, false);  // no change
    t.fc.set_on(false, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "free camera: on\nfree camera: off\n");
    EXPECT_TRUE(t.board->free_cam.reset_request);
    EXPECT_FALSE(t.board->free_cam.game_eye_known);
    EXPECT_EQ(t.redraws, 2);
    EXPECT_TRUE(t.present);
    EXPECT_EQ(t.toasts.back(), "");  // off hides the toast
    // A poll while paused, on and the menu closed redraws; not in an online watch.
    t.fc.set_on(true, false);
    t.fc.poll(focused(1));
    EXPECT_EQ(t.redraws, 4);
    t.phase = 4;
    t.fc.poll(focused(2));
    EXPECT_EQ(t.redraws, 4);
}

TEST(FreeCamControl, TheTestScriptsEventsActAtTheirPass) {
    rig t;
    t.fc.set_test_events({{3, "on", {}},
                          {4, "yaw", {10, 0, 0}},
                          {4, "move", {1, 2, 3}},
                          {5, "pitch", {-5, 0, 0}},
                          {6, "pause", {}},
                          {7, "reset", {}},
                          {8, "shot", {}}});
    std::string log;
    for (u64 pass = 0; pass <= 8; ++pass) {
        t.pass = pass + 1;
        testing::internal::CaptureStderr();
        t.fc.poll(focused(pass * ms));
        log += testing::internal::GetCapturedStderr();
        if (pass == 3) t.board->free_cam.pose = {};
        if (pass == 4) {
            const kestrel_motion::free_cam_pose p = t.pose();
            EXPECT_NEAR(p.yaw, 10 * pi / 180, 1e-9);
            // Moved along the eye's heading before the turn.
            EXPECT_NEAR(p.x, 2, 1e-9);
            EXPECT_NEAR(p.y, 3, 1e-9);
            EXPECT_NEAR(p.z, 1, 1e-9);
        }
        if (pass == 5) {
            EXPECT_NEAR(t.pose().pitch, -5 * pi / 180, 1e-9);
        }
    }
    EXPECT_TRUE(t.paused);
    EXPECT_TRUE(t.board->free_cam.reset_request);  // no game eye known yet
    EXPECT_EQ(log,
              "test: pass 3: free camera on\nfree camera: on\ntest: pass 4: free camera yaw\n"
              "test: pass 4: free camera move\ntest: pass 5: free camera pitch\ntest: pass 6: free camera pause\n"
              "test: pass 7: free camera reset\ntest: pass 8: free camera shot\n");
}

TEST(FreeCamInput, TheKeyboardPartReadsTheStateArrayAndModifiers) {
    std::array<bool, SDL_SCANCODE_COUNT> keys{};
    keys[SDL_SCANCODE_W] = keys[SDL_SCANCODE_SPACE] = keys[SDL_SCANCODE_LEFT] = true;
    free_cam_input in;
    read_free_cam_keys(in, keys.data(), SDL_KMOD_LSHIFT | SDL_KMOD_RALT);
    EXPECT_TRUE(in.w && in.space && in.left && in.shift && in.alt);
    EXPECT_FALSE(in.a || in.s || in.d || in.e || in.q || in.ctrl || in.right || in.up || in.down);
    read_free_cam_keys(in, keys.data(), SDL_KMOD_RCTRL);
    EXPECT_TRUE(in.ctrl);
    EXPECT_FALSE(in.shift || in.alt);
    EXPECT_FALSE(read_free_cam_pad(nullptr).present);
}

} // namespace
