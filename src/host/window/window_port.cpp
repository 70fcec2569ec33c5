/*
 * Carries each request to SDL for one window, which it uses but does not destroy. Failed queries
 * for bounds, borders, sizes and positions come back as none or zeros, so callers test the values
 * and see no SDL error.
 */
#include "host/window/window_port.h"

namespace {

// The callers fill r in the same argument list; being a reference, it is read only after that
// call, whatever order the arguments are evaluated in.
std::optional<screen_rect> rect_or_none(bool ok, const SDL_Rect& r) {
    if (!ok) return std::nullopt;
    return screen_rect{r.x, r.y, r.w, r.h};
}

} // namespace

float sdl_window_port::pixel_density() { return SDL_GetWindowPixelDensity(m_window); }

// The display is looked up on each call, so the answer follows a window moved to another screen.
std::optional<screen_rect> sdl_window_port::usable_bounds() {
    SDL_Rect r{};
    return rect_or_none(SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(m_window), &r), r);
}

std::optional<screen_rect> sdl_window_port::display_bounds() {
    SDL_Rect r{};
    return rect_or_none(SDL_GetDisplayBounds(SDL_GetDisplayForWindow(m_window), &r), r);
}

window_borders sdl_window_port::borders() {
    window_borders b;
    if (!SDL_GetWindowBordersSize(m_window, &b.top, &b.left, &b.bottom, &b.right)) b = {};
    return b;
}

// The flags tell the state SDL has now; a change just asked for may not show until sync() returns.
bool sdl_window_port::maximised() { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MAXIMIZED) != 0; }
bool sdl_window_port::minimised() { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED) != 0; }
bool sdl_window_port::fullscreen() { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0; }
void sdl_window_port::restore() { SDL_RestoreWindow(m_window); }
void sdl_window_port::maximise() { SDL_MaximizeWindow(m_window); }
void sdl_window_port::sync() { SDL_SyncWindow(m_window); }
void sdl_window_port::set_size(int w, int h) { SDL_SetWindowSize(m_window, w, h); }

void sdl_window_port::size(int& w, int& h) {
    // Zeroed first because the result is not checked: save_window_geometry refuses a size below 1.
    w = h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
}

void sdl_window_port::size_in_pixels(int& w, int& h) {
    // A failed query leaves 0 x 0, which apply_window_size takes as no measurement.
    w = h = 0;
    SDL_GetWindowSizeInPixels(m_window, &w, &h);
}

void sdl_window_port::position(int& x, int& y) {
    x = y = 0;
    SDL_GetWindowPosition(m_window, &x, &y);
}

void sdl_window_port::set_position(int x, int y) { SDL_SetWindowPosition(m_window, x, y); }
void sdl_window_port::set_bordered(bool bordered) { SDL_SetWindowBordered(m_window, bordered); }
void sdl_window_port::set_platform_fullscreen(bool on) { SDL_SetWindowFullscreen(m_window, on); }

void sdl_window_port::drop_pixel_size_events() {
    // Pumping first brings the window system's waiting events into the queue, where the flush can
    // reach them.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED);
}
