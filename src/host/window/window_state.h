#pragma once
// The host's own record of its window: what the window system does not keep
// for it.

/// The window's state the host keeps for the run (main thread only).
struct window_state {
    /// The size was fixed at start by the test switch: no fitting, no geometry saved.
    bool fixed_size = false;
    /// The picture shape in use (0..4); settings.ini's picture_shape takes it at exit.
    int shape = 0;
};
