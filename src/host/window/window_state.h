#pragma once
// The host's own record of its window: what the window system does not keep
// for it.

#include <array>

#include "host/startup/window_placement.h"

/// The window's state the host keeps for the run (main thread only).
struct window_state {
    /// Fullscreen is shown as a borderless window covering the display.
    bool borderless_fullscreen = false;
    /// The window's place and size before it became the borderless window; w 0 when none.
    screen_rect windowed_rect;
    /// The window was maximised before it became the borderless window.
    bool was_maximised = false;
    /// The size was fixed at start by the test switch: no fitting, no geometry saved.
    bool fixed_size = false;
    /// The size apply_window_size last gave the window, in pixels and in points.
    std::array<int, 2> asked_pixels{};
    std::array<int, 2> asked_points{};
    /// The picture shape in use (0..4); settings.ini's picture_shape takes it at exit.
    int shape = 0;
    /// Work the last pass's events left for the next pass.
    bool refit_asked = false;
    bool geometry_changed = false;
};
