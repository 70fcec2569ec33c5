#pragma once
// The free camera's host side: switching it on and off (F4, a pad's Back +
// right stick, the pause menu, test events), and once per pass of the frame
// loop the keys, mouse and pads that steer the board's free eye. The host's
// state it reads or writes is shared by reference; the picture is the board's.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "host/controls/read_controls.h"
#include "host/freecam/free_cam_path.h"
#include "host/startup/start_switches.h"

class kestrel;

/// One pad as the free camera reads it.
struct free_cam_pad_input {
    bool present = false;
    bool back = false, north = false, left_stick = false, right_stick = false;
    bool left_shoulder = false, right_shoulder = false;
    /// Left x, left y, right x, right y, left trigger, right trigger: -32768..32767.
    std::array<s16, 6> axes{};
};

/// What one pass's poll reads: the keys, the window's focus, the tick and the two players' pads.
struct free_cam_input {
    bool w = false, a = false, s = false, d = false, e = false, q = false, space = false;
    bool ctrl = false, shift = false, alt = false;
    bool left = false, right = false, up = false, down = false;
    bool focus = false;
    u64 tick_ns = 0;
    std::array<free_cam_pad_input, 2> pads{};
};

/// The host's state the free camera shares.
struct free_cam_host {
    kestrel& board;
    const u64& frames_run;    ///< the count of frames run
    const u64& pass_counter;  ///< the frame loop's pass counter (the pass being run plus one)
    bool& paused;             ///< the host's pause (P)
    bool& running;            ///< the frame loop's; cleared to quit
    bool& present;            ///< set after a redraw: the picture changed
    std::array<player_input_state, 2>& pad_states;  ///< the controls' Back-used marks
    bool hidden = false;      ///< QK_HIDDEN: input is taken without focus
    std::function<bool()> menu_shown;
    std::function<int()> online_phase;  ///< 3 connected, 4 watching
    std::function<void(const std::string&, double)> toast;
    std::function<void()> redraw;       ///< the host's redraw of a paused picture
};

class free_cam_control {
public:
    static constexpr f64 min_speed = 0.21875;
    static constexpr f64 max_speed = 56.0;

    explicit free_cam_control(free_cam_host host);

    /// Switches on or off; switching on is refused while online.
    void set_on(bool on, bool from_pad);
    /// Once per pass after the pass's events. Returns the relative mouse mode wanted.
    bool poll(const free_cam_input& in);
    /// The loop's pass: the pause menu's switch, then poll.
    bool pass(const free_cam_input& in) {
        if (menu_copy != is_on) set_on(menu_copy, false);
        return poll(in);
    }
    /// Mouse motion in relative mode: counts while on and the menu is closed.
    void mouse_motion(f64 dx, f64 dy);
    /// The wheel's vertical amount: the speed times 1.25 per step.
    void wheel(f64 y);
    /// Back to the game's eye at once when it is known, else at the next picture.
    void back_to_game_eye();
    /// QK_TEST_FREECAM's records.
    void set_test_events(std::vector<freecam_event> events) { test_events = std::move(events); }
    /// Takes a loaded path: its events run in each poll; the hook it gives the board plays it.
    void set_path(std::unique_ptr<free_cam_path> p);

    bool on() const { return is_on; }
    f64 speed() const { return move_speed; }
    bool online() const { return is_online; }
    f64 path_time() const { return clock_time; }
    u64 idle_count() const { return idle; }
    const free_cam_path* path() const { return path_.get(); }

    /// The pause menu's copy of the switch; the loop calls set_on with it when it differs.
    bool menu_copy = false;

private:
    struct pad_memory {
        bool north = false, right_shoulder = false, left_shoulder = false, right_stick = false;
    };
    struct deltas {
        f64 forward = 0, sideways = 0, up = 0, yaw = 0, pitch = 0;
    };

    void path_step();
    void test_step(deltas& d);
    void redraw_if_paused();

    free_cam_host host;
    bool is_on = false;
    bool is_online = false;
    f64 move_speed = 3.5;
    f64 mouse_x = 0, mouse_y = 0;
    u64 previous_ns = 0;
    std::array<pad_memory, 2> pads{};
    std::vector<freecam_event> test_events;
    std::unique_ptr<free_cam_path> path_;
    u64 idle = 0;
    f64 clock_time = 0;
    // The hook's memory: the base yaw the path's frame is turned to.
    f64 base_yaw = 0;
    bool base_set = false;
};
