// The window's events: what they change of the window's record and the
// settings, and the work they leave for the next pass.

#include <SDL3/SDL.h>

#include <cstdio>

#include "host/files/settings_file.h"
#include "host/window/program_window.h"

bool program_window::note_event(const SDL_Event& e, user_settings& s) {
    switch (e.type) {
    case SDL_EVENT_WINDOW_MOVED:
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_MAXIMIZED:
    case SDL_EVENT_WINDOW_RESTORED:
        state.geometry_changed = true;
        break;
    case SDL_EVENT_WINDOW_ENTER_FULLSCREEN:
    case SDL_EVENT_WINDOW_LEAVE_FULLSCREEN: {
        // The host's own borderless window is no fullscreen of the window system's.
        if (state.borderless_fullscreen) break;
        const bool on = e.type == SDL_EVENT_WINDOW_ENTER_FULLSCREEN;
        if (s.fullscreen != on) {
            s.fullscreen = on;
            s.changed = true;
        }
        if (!on && s.window_scale > 0) state.refit_asked = true;
        break;
    }
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED: {
        if (s.window_scale < 1 || state.refit_asked || !sdl || geometry(s, {}).is_fullscreen()) break;
        const int w = e.window.data1, h = e.window.data2;
        if (w == state.asked_pixels[0] && h == state.asked_pixels[1]) break;
        int pw = 0, ph = 0;
        SDL_GetWindowSize(sdl.get(), &pw, &ph);
        if (pw != state.asked_points[0] || ph != state.asked_points[1]) {
            // The player resized the window: it stays as they left it.
            std::fprintf(stderr, "window size: resized to %d x %d pixels: Free\n", w, h);
            s.window_scale = 0;
            s.changed = true;
            return true;
        }
        state.refit_asked = true;
        break;
    }
    default:
        break;
    }
    return false;
}

bool program_window::pending_work(const scale_scene& x) {
    const bool refit = state.refit_asked;
    if (refit) geometry(x.settings, [this, &x] { picture_follows_window(x); }).fit_window_size();
    if (state.geometry_changed) geometry(x.settings, {}).save_window_geometry();
    state.refit_asked = state.geometry_changed = false;
    return refit;
}
