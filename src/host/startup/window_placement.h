#pragma once
// Where and how large the window opens: a test size, else the saved placement
// when it still lies on a display, else a size that leaves a margin on the
// primary display. The choice is made over plain rectangles, so it is tested
// without a window system; the few SDL calls around it are beside it.

#include <SDL3/SDL.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/startup/start_switches.h"

struct user_settings;

/// A rectangle in screen points.
struct screen_rect {
    int x = 0, y = 0, w = 0, h = 0;
};

/// One display SDL lists, in SDL's order.
struct display_area {
    bool has_bounds = false;  ///< SDL gave its usable bounds
    screen_rect usable;
    bool primary = false;
};

/// What the window is made with.
struct window_request {
    int w = 1366, h = 768;
    std::optional<SDL_Point> position;  ///< none: the window system's default
    bool maximised = false;
    bool fixed_size = false;  ///< QK_WINDOW gave the size: no placement, no fit, no geometry saved
    std::string line;         ///< the saved placement's log line, when it was used
};

/// The saved placement matched against the displays.
struct saved_placement {
    bool chosen = false;  ///< a display was chosen: the size and position below are used
    screen_rect rect;
    bool centred = false;  ///< not wholly on a display any more: centred on the one chosen
};

// window_placement.cpp

/// 1366 x 768 scaled to leave a tenth of the usable area free (never enlarged).
void first_window_size(int usable_w, int usable_h, int& w, int& h);
/// The display that holds the saved rectangle wholly, else the one it overlaps
/// most, else the primary display; the size lowered to that display's.
saved_placement place_saved_window(const screen_rect& saved, std::span<const display_area> displays);
/// The whole request from the test switch, the primary display's usable area
/// (w or h 0 when unknown), the settings and the displays.
window_request plan_window(const std::optional<window_size_switch>& test_size, const screen_rect& primary_usable,
                           const user_settings& settings, std::span<const display_area> displays);
/// The creation flags: resizable, high density; fullscreen only for the
/// platform's own fullscreen; maximised with a saved position; hidden.
SDL_WindowFlags window_create_flags(const window_request& request, const user_settings& settings, bool hidden);

/// The displays SDL lists, with their usable bounds (needs SDL's video).
std::vector<display_area> sdl_displays();
/// The primary display's usable bounds; zero when SDL gives none.
screen_rect sdl_primary_usable();
/// The longest side a window may ask for.
inline constexpr int max_window_side = 16384;
/// Makes the window from SDL properties; null (SDL's error set) when it
/// can't be made or its size is outside 1..max_window_side.
SDL_Window* create_window(const window_request& request, SDL_WindowFlags flags);
