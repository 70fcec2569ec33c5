/*
 * Keeps the window, its host record and the settings in step, with the window system reached only
 * through the port. A size runs from window_scale through fitting_multiples, which limits it, to
 * apply_window_size, which sets it, measures the result and records it in the state. Going
 * borderless puts the windowed rectangle and the maximised mark in that state; leaving reads them
 * back, then fits the size again. Callers must let a change of fullscreen finish before fitting or
 * saving, as both refuse a fullscreen window.
 */
#include "host/window/window_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/files/settings_file.h"
#include "host/window/picture_shapes.h"

namespace {

constexpr int largest_multiple = 16;

/// One point towards the target: the size asked in points came out a pixel off.
int towards(int points, int got, int wanted) { return got < wanted ? points + 1 : got > wanted ? points - 1 : points; }

} // namespace

picture_extent picture_extent_at(int n, int shape) {
    const float aspect = picture_shape_aspect(shape);
    // Rounded once, before multiplying, so each multiple is exact: 16:9 gives 682.67, hence 683,
    // and 2x is 1366 x 768 rather than 1365.
    const int width = aspect > 0 ? static_cast<int>(std::lroundf(aspect * 384.0f)) : 512;
    return {width * n, 384 * n};
}

bool window_geometry::is_fullscreen() { return m_state.borderless_fullscreen || m_port.fullscreen(); }

bool window_geometry::window_fits(int n) {
    // The floor keeps the divisions below from a density of 0, which SDL gives when the query
    // fails.
    const float density = std::max(m_port.pixel_density(), 0.25f);
    const std::optional<screen_rect> usable = m_port.usable_bounds();
    // With the screen unknown only 1x counts as fitting, so a set multiple drops to 1 and not to
    // free.
    if (!usable || usable->w < 1 || usable->h < 1) return n == 1;
    const window_borders b = m_port.borders();
    const picture_extent p = picture_extent_at(n, m_state.shape);
    // The picture is in pixels, the area and borders in points: 1024 x 768 pixels at density 2
    // need 512 x 384 points plus the borders.
    return usable->w >= static_cast<float>(p.w) / density + static_cast<float>(b.left + b.right) &&
           usable->h >= static_cast<float>(p.h) / density + static_cast<float>(b.top + b.bottom);
}

int window_geometry::fitting_multiples() {
    int k = 0;
    while (k < largest_multiple && window_fits(k + 1)) ++k;
    return k;
}

void window_geometry::apply_window_size() {
    const int n = m_settings.window_scale;
    const picture_extent want = picture_extent_at(n, m_state.shape);
    // The window must be back to normal before it is sized, hence the wait after the restore.
    if (m_port.maximised()) {
        m_port.restore();
        m_port.sync();
    }
    const float density = std::max(m_port.pixel_density(), 0.25f);
    // At density 1.5, 683 pixels are 455.33 points, asked as 455. Should that measure 682 pixels,
    // the correction below asks for 456.
    int d = static_cast<int>(std::lroundf(static_cast<float>(want.w) / density));
    int e = static_cast<int>(std::lroundf(static_cast<float>(want.h) / density));
    int w = 0, h = 0;
    m_port.set_size(d, e);
    m_port.sync();
    m_port.size_in_pixels(w, h);
    // Points and pixels round differently: one correction of a point, never a loop.
    bool correct = false;
    // A right width is left alone while the height moves a point. A measurement of 0 means the
    // query failed, and then nothing is corrected.
    if (w == want.w && h != want.h && want.w > 0 && h > 0) {
        e = towards(e, h, want.h);
        correct = true;
    } else if (w != want.w && w > 0 && h > 0) {
        d = towards(d, w, want.w);
        e = towards(e, h, want.h);
        correct = true;
    }
    if (correct) {
        m_port.set_size(d, e);
        m_port.sync();
        m_port.size_in_pixels(w, h);
    }
    // note_event compares later events with these: the same pixels are ignored, other pixels at
    // other points mean the player resized, and other pixels at the same points ask for a new fit.
    // They must therefore hold the size after the correction.
    m_state.asked_pixels = {w, h};
    m_state.asked_points = {d, e};
    // The sizes just set are the host's own, not the player's resizing.
    m_port.drop_pixel_size_events();
    std::fprintf(stderr, "window size %dx: %d x %d pixels (%d x %d points, density %.2f)%s\n", n, w, h, d, e,
                 static_cast<double>(density), w != want.w || h != want.h ? ": not the size asked" : "");
    // Last, so that the picture takes its aspect from the final window size.
    if (m_state.shape == 0 && m_shape_follows) m_shape_follows();
}

void window_geometry::fit_window_size() {
    if (m_settings.window_scale < 1 || is_fullscreen() || m_state.fixed_size) return;
    const int k = fitting_multiples();
    const int old = m_settings.window_scale;
    if (k == largest_multiple) {
        if (old > largest_multiple) {
            std::fprintf(stderr, "window size %dx: larger than the screen, %s\n", old, "the largest that fits");
            m_settings.window_scale = largest_multiple;
            m_settings.changed = true;
        }
    } else if (old > k) {
        std::fprintf(stderr, "window size %dx: larger than the screen, %s\n", old,
                     k == 0 ? "Free" : "the largest that fits");
        // A setting of 4 on a screen that fits 2 becomes 2; one that fits none becomes 0, which is
        // free.
        m_settings.window_scale = k;
        m_settings.changed = true;
        // Not even 1x fits: the window stays as it is, free.
        if (k == 0) return;
    }
    // Also reached when nothing was lowered, which is how step_window_size gets its new multiple
    // applied.
    apply_window_size();
}

void window_geometry::step_window_size(int d) {
    const int values = fitting_multiples() + 1;
    // The remainder of a negative number is negative, so values is added and the remainder taken
    // again: with 3 multiples fitting, values is 4, and a step of -1 from 0 gives -1, then 3.
    m_settings.window_scale = ((m_settings.window_scale + d) % values + values) % values;
    m_settings.changed = true;
    if (m_settings.window_scale > 0) fit_window_size();
}

void window_geometry::set_fullscreen(bool on) {
    m_settings.fullscreen = on;
    m_settings.changed = true;
    if (on) {
        if (m_state.borderless_fullscreen) {
            // Already there.
        } else if (m_settings.fullscreen_exclusive) {
            m_port.set_platform_fullscreen(true);
        } else if (const std::optional<screen_rect> bounds = m_port.display_bounds(); !bounds) {
            m_port.set_platform_fullscreen(true);
        } else {
            // Platform fullscreen has to be over before the position and size are read below, or
            // the display's would be kept as the window's.
            if (m_port.fullscreen()) {
                m_port.set_platform_fullscreen(false);
                m_port.sync();
            }
            // Read before the restore, which clears it; the restore in turn makes the kept
            // rectangle that of the normal window.
            m_state.was_maximised = m_port.maximised();
            if (m_state.was_maximised) {
                m_port.restore();
                m_port.sync();
            }
            screen_rect& kept = m_state.windowed_rect;
            m_port.position(kept.x, kept.y);
            m_port.size(kept.w, kept.h);
            m_port.set_bordered(false);
            m_port.set_position(bounds->x, bounds->y);
            // One pixel taller than the display: some systems take a window
            // that covers the display exactly for a fullscreen request of its own.
            m_port.set_size(bounds->w, bounds->h + 1);
            // The platform reports no fullscreen for this window, so this mark alone makes
            // is_fullscreen true and holds off fitting and saving.
            m_state.borderless_fullscreen = true;
            std::fprintf(stderr, "fullscreen: a borderless window, %d x %d%s\n", bounds->w, bounds->h + 1,
                         m_settings.fullscreen_window ? " (fullscreen_window)"
                                                      : " (fullscreen_exclusive = 1 for the driver's own)");
        }
        m_port.sync();
        return;
    }
    if (m_state.borderless_fullscreen) {
        m_port.set_bordered(true);
        const screen_rect& kept = m_state.windowed_rect;
        // A width of 0 means no size could be read on the way in, so the window keeps the one it
        // has.
        if (kept.w > 0) {
            m_port.set_size(kept.w, kept.h);
            m_port.set_position(kept.x, kept.y);
        }
        if (m_state.was_maximised) m_port.maximise();
        m_state.borderless_fullscreen = false;
    } else {
        m_port.set_platform_fullscreen(false);
    }
    m_port.sync();
    // Window_scale may have been stepped during fullscreen without effect; it is applied here,
    // once the mark is cleared and the platform has finished.
    fit_window_size();
}

void window_geometry::flip_fullscreen_mode() {
    const bool again = is_fullscreen();
    // Fullscreen is left first because set_fullscreen(true) does nothing while the borderless mark
    // is set.
    if (again) set_fullscreen(false);
    m_settings.fullscreen_exclusive = !m_settings.fullscreen_exclusive;
    m_settings.changed = true;
    if (again) set_fullscreen(true);
}

void window_geometry::save_window_geometry() {
    if (m_state.fixed_size || is_fullscreen() || m_port.minimised()) return;
    user_settings& s = m_settings;
    int w = s.window_w, h = s.window_h, x = s.window_x, y = s.window_y;
    bool maximised = true;
    if (m_port.maximised() && s.window_w > 0) {
        // The saved size and place are the restored window's: only the mark changes.
        if (s.window_h < 1) return;
    } else {
        // A maximised window with no saved width comes here too, so that some size is stored along
        // with the mark.
        m_port.size(w, h);
        m_port.position(x, y);
        if (w < 1 || h < 1) return;
        maximised = m_port.maximised();
    }
    // An unchanged geometry must not mark the settings as changed.
    if (w == s.window_w && h == s.window_h && x == s.window_x && y == s.window_y && maximised == s.window_maximised)
        return;
    s.window_w = w, s.window_h = h, s.window_x = x, s.window_y = y;
    s.window_maximised = maximised;
    s.changed = true;
}
