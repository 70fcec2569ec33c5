#pragma once
// What a window manager does to a window, done from outside for the virtual
// display, which has none. Apart from the tests, so that X11's macros stay
// out of them.

#include <sys/types.h>

/// Minimises the top-level window of the process as a window manager does:
/// marked hidden (_NET_WM_STATE_HIDDEN), iconic (WM_STATE) and unmapped.
/// False when the display or the window can't be found.
bool minimise_window_of(pid_t pid);
