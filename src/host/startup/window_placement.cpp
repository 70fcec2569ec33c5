/*
 * Works out the window's size, position and flags, then has SDL make it. sdl_displays and
 * sdl_primary_usable turn SDL's answers into plain rectangles, plan_window picks a test size, the
 * saved placement or a first size from them, and window_create_flags adds the flags that
 * create_window passes on with the request. The planning functions in between make no SDL calls
 * and keep no state.
 */
#include "host/startup/window_placement.h"

#include <algorithm>
#include <cstdio>

#include "host/files/settings_file.h"

namespace {

/// Rectangles in 64 bits: a saved placement may hold any int, and its right edge must not overflow.
struct wide_rect {
    s64 left, top, right, bottom;
    // One operand is widened before each addition, so x 2147483647 with w 100 gives 2147483747
    // instead of overflowing int.
    explicit wide_rect(const screen_rect& r)
        : left(r.x), top(r.y), right(s64{r.x} + r.w), bottom(s64{r.y} + r.h) {}
};

// Shared edges count as inside, so a window that exactly fills the usable area is still within it.
bool within(const wide_rect& inner, const wide_rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Rectangles that lie apart have a zero or negative side. Both sides are tested, since two
// negative ones would multiply to a positive area.
s64 overlap(const wide_rect& a, const wide_rect& b) {
    const s64 w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const s64 h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

} // namespace

void first_window_size(int usable_w, int usable_h, int& w, int& h) {
    w = 1366;
    h = 768;
    // With no usable area known, the full 1366 x 768 stands.
    if (usable_w <= 0 || usable_h <= 0) return;
    // Single precision, truncated: 1280 x 720 gives 1152 x 647.
    const float f = std::min({0.9f * static_cast<float>(usable_w) / 1366.0f,
                              0.9f * static_cast<float>(usable_h) / 768.0f, 1.0f});
    // One factor for both sides keeps the shape. For 1280 x 720 the width allows 0.8433 and the
    // height 0.84375, so the smaller one is used.
    w = static_cast<int>(static_cast<float>(w) * f);
    h = static_cast<int>(static_cast<float>(h) * f);
}

saved_placement place_saved_window(const screen_rect& saved, std::span<const display_area> displays) {
    saved_placement out;
    if (saved.w <= 0 || saved.h <= 0) return out;
    const wide_rect s(saved);
    const display_area* chosen = nullptr;
    bool wholly = false;
    // Below any real overlap, so the first display with usable bounds is taken even when the saved
    // rectangle misses it.
    s64 best = -1;
    for (const display_area& d : displays) {
        if (!d.has_bounds || d.usable.w <= 0 || d.usable.h <= 0) continue;
        const wide_rect u(d.usable);
        if (within(s, u)) {
            chosen = &d;
            wholly = true;
            break;
        }
        // A tie keeps the earlier display. While nothing overlaps, the primary display replaces
        // the one chosen, but a later display with a real overlap still wins.
        if (const s64 o = overlap(s, u); o > best) {
            chosen = &d;
            best = o;
        } else if (best < 1 && d.primary) {
            chosen = &d;
            best = o;
        }
    }
    if (!chosen) return out;
    out.chosen = true;
    const screen_rect& u = chosen->usable;
    out.rect.w = std::min(saved.w, u.w);
    out.rect.h = std::min(saved.h, u.h);
    if (wholly) {
        out.rect.x = saved.x;
        out.rect.y = saved.y;
    } else {
        out.centred = true;
        // A window 1366 wide on a usable area 1920 wide starts (1920 - 1366) / 2 = 277 points from
        // its left edge.
        out.rect.x = static_cast<int>(s64{u.x} + (u.w - out.rect.w) / 2);
        out.rect.y = static_cast<int>(s64{u.y} + (u.h - out.rect.h) / 2);
    }
    return out;
}

window_request plan_window(const std::optional<window_size_switch>& test_size, const screen_rect& primary_usable,
                           const user_settings& settings, std::span<const display_area> displays) {
    window_request r;
    // A test size returns before the settings and displays are looked at, so it gets no position
    // and is never maximised.
    if (test_size) {
        r.w = test_size->w;
        r.h = test_size->h;
        r.fixed_size = true;
        return r;
    }
    first_window_size(primary_usable.w, primary_usable.h, r.w, r.h);
    // A width of 0 or less means there is no saved placement; a bad height is caught in
    // place_saved_window.
    if (settings.window_w <= 0) return r;
    const screen_rect saved{settings.window_x, settings.window_y, settings.window_w, settings.window_h};
    const saved_placement p = place_saved_window(saved, displays);
    if (!p.chosen) return r;
    r.w = p.rect.w;
    r.h = p.rect.h;
    r.position = SDL_Point{p.rect.x, p.rect.y};
    r.maximised = settings.window_maximised;
    char line[160];
    std::snprintf(line, sizeof line, "the window as last left: %d x %d at %d, %d%s%s\n", r.w, r.h, p.rect.x, p.rect.y,
                  p.centred ? " (centred: not all on a screen now)" : "", settings.window_maximised ? ", maximised" : "");
    r.line = line;
    return r;
}

SDL_WindowFlags window_create_flags(const window_request& request, const user_settings& settings, bool hidden) {
    SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
    // A borderless fullscreen window comes later, from a normal window.
    if (settings.fullscreen && settings.fullscreen_exclusive) flags |= SDL_WINDOW_FULLSCREEN;
    // plan_window sets both together, so a maximised window also carries the saved rectangle it
    // was given.
    if (request.position && request.maximised) flags |= SDL_WINDOW_MAXIMIZED;
    if (hidden) flags |= SDL_WINDOW_HIDDEN;
    return flags;
}

std::vector<display_area> sdl_displays() {
    std::vector<display_area> out;
    int count = 0;
    SDL_DisplayID* ids = SDL_GetDisplays(&count);
    // An empty list makes plan_window fall back to the first window size.
    if (!ids) return out;
    const SDL_DisplayID primary = SDL_GetPrimaryDisplay();
    for (int i = 0; i < count; ++i) {
        display_area d;
        SDL_Rect r{};
        // A display without readable bounds stays in the list, and place_saved_window skips it by
        // this flag.
        d.has_bounds = SDL_GetDisplayUsableBounds(ids[i], &r);
        d.usable = {r.x, r.y, r.w, r.h};
        d.primary = ids[i] == primary;
        out.push_back(d);
    }
    // The array SDL returned belongs to the caller; the list built from it holds only copies.
    SDL_free(ids);
    return out;
}

screen_rect sdl_primary_usable() {
    SDL_Rect r{};
    if (!SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &r)) return {};
    return {r.x, r.y, r.w, r.h};
}

SDL_Window* create_window(const window_request& request, SDL_WindowFlags flags) {
    // Window systems take sizes they cannot show (X makes a window of any
    // size, and the renderer then asks for gigabytes): a size no screen has
    // is refused here, as the window system's own refusal would be.
    if (request.w < 1 || request.h < 1 || request.w > max_window_side || request.h > max_window_side) {
        SDL_SetError("no window can be %d x %d pixels", request.w, request.h);
        return nullptr;
    }
    const SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, "Ringfall");
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, request.w);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, request.h);
    // Without these two properties SDL chooses the position itself.
    if (request.position) {
        SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, request.position->x);
        SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, request.position->y);
    }
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, static_cast<Sint64>(flags));
    SDL_Window* window = SDL_CreateWindowWithProperties(props);
    SDL_DestroyProperties(props);
    return window;
}
