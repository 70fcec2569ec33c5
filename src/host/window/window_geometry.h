#pragma once
// The window's size and fullscreen: free, a whole multiple of the board's 384
// lines that fits the screen, a borderless window over the display or the
// platform's own fullscreen; and the geometry kept in the settings so that
// the next start opens the window where it was.

#include <functional>

#include "host/window/window_port.h"
#include "host/window/window_state.h"

struct user_settings;

/// The picture at multiple n of a shape, in pixels: 384 lines each, and the
/// shape's width (512 a multiple for the shape that takes the window's).
struct picture_extent {
    int w = 0, h = 0;
};
picture_extent picture_extent_at(int n, int shape);

/// The operations on one window, its host state and the settings.
class window_geometry {
public:
    /// shape_follows runs when the window was sized while the picture takes
    /// the window's shape: the picture's aspect must follow.
    window_geometry(window_port& port, window_state& state, user_settings& settings,
                    std::function<void()> shape_follows = {})
        : m_port(port), m_state(state), m_settings(settings), m_shape_follows(std::move(shape_follows)) {}

    /// The borderless window over the display, or the platform's fullscreen.
    bool is_fullscreen();
    /// Whether n times the picture, with the window's borders, fits the usable area.
    bool window_fits(int n);
    /// The multiples that fit, counted from 1 up to the first that does not (at most 16).
    int fitting_multiples();
    /// Sizes the window to window_scale times the picture (window_scale at least 1).
    void apply_window_size();
    /// Lowers window_scale to what fits, then applies it; nothing for a free,
    /// fullscreen or test-sized window.
    void fit_window_size();
    /// The Window size row: 0 (free) and the multiples that fit, wrapping.
    void step_window_size(int d);
    void set_fullscreen(bool on);
    /// The Fullscreen mode row: the platform's own or a borderless window; a
    /// fullscreen window changes at once.
    void flip_fullscreen_mode();
    /// The window's size, position and maximised state into the settings;
    /// nothing for a test-sized, fullscreen or minimised window.
    void save_window_geometry();

private:
    window_port& m_port;
    window_state& m_state;
    user_settings& m_settings;
    std::function<void()> m_shape_follows;
};
