// The render scale, antialiasing and picture shape applied: the board's
// drawing scale and aspect, the picture texture, the window title and the
// logical presentation follow each change.

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "host/host_program.h"
#include "host/window/picture_shapes.h"
#include "host/window/render_scale.h"
#include "host/window/window_geometry.h"

namespace {

/// The Antialiasing row's order: Off, Low, 2x, 3x.
constexpr std::array<int, 4> antialiasing_order = {1, 0, 2, 3};

} // namespace

float picture_aspect_for(int shape, int window_w, int window_h) {
    const float aspect = picture_shape_aspect(shape);
    if (aspect > 0) return aspect;
    // A minimised or collapsed window has no shape to take.
    if (window_h < 1) return fallback_aspect;
    return std::clamp(static_cast<float>(window_w) / static_cast<float>(window_h), 1.3333334f, 8.888889f);
}

std::string window_title(int scale, int shape) {
    char title[96];
    std::snprintf(title, sizeof title, "Ringfall  %dx  %s", scale, picture_shape_name(shape));
    return title;
}

bool host_program::update_picture_aspect() {
    int w = 0, h = 0;
    if (window) SDL_GetWindowSizeInPixels(window.get(), &w, &h);
    const int texture_limit = renderer ? static_cast<int>(SDL_GetNumberProperty(SDL_GetRendererProperties(renderer.get()),
                                                                                 SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0))
                                       : 0;
    // A very wide window at a high scale would ask for a picture past what can be drawn and shown.
    const float aspect =
        std::min(picture_aspect_for(win.shape, w, h), widest_aspect(pass_pic.one_x ? 1 : settings.scale, texture_limit));
    if (std::fabs(aspect - board->video.aspect) <= 0.001f) return false;
    board->set_aspect(aspect);
    // A wider picture may leave no room for the supersampling it had.
    if (const int want = pass_pic.wanted_drawing_scale(*board, settings); want != board->video.scale) board->set_scale(want);
    return true;
}

void host_program::update_window_title() {
    const std::string title = window_title(settings.scale, win.shape);
    if (renderer)
        SDL_SetRenderLogicalPresentation(renderer.get(),
                                         static_cast<int>(std::lroundf(384.0f * board->video.aspect)), 384,
                                         SDL_LOGICAL_PRESENTATION_LETTERBOX);
    if (window) SDL_SetWindowTitle(window.get(), title.c_str());
}

void host_program::start_picture() {
    picture.remake(renderer.get(), *board, settings);
    update_picture_aspect();
    // Once more: the aspect may have changed the picture's size.
    picture.remake(renderer.get(), *board, settings);
    update_window_title();
}

void host_program::picture_follows_window() {
    if (!update_picture_aspect()) return;
    hold.reset(false);
    picture.remake(renderer.get(), *board, settings);
    update_window_title();
    redraw_paused();
}

void host_program::set_picture_shape(int k) {
    settings.picture_shape = win.shape = k;
    settings.changed = true;
    hold.reset(false);
    if (settings.window_scale > 0 && !win.fixed_size && window) {
        window_geometry g = geometry();
        if (!g.is_fullscreen()) g.fit_window_size();
    }
    update_picture_aspect();
    picture.remake(renderer.get(), *board, settings);
    update_window_title();
    redraw_paused();
}

void host_program::step_picture_shape(int d) {
    set_picture_shape(((win.shape + d) % picture_shape_count + picture_shape_count) % picture_shape_count);
}

void host_program::set_render_scale(int n) {
    pass_pic.restart_gpu_check();
    settings.scale = n;
    settings.changed = true;
    // The picture's width follows what the scale can draw.
    update_picture_aspect();
    board->set_scale(drawing_scale(n, settings.antialiasing, board->frame_bitmap.width, board->video.scale));
    board->video.edge_smoothing = settings.antialiasing == 0;
    board->enable_captures(true);
    hold.reset(false);
    choose_3d_renderer("a new scale or antialiasing");
    picture.remake(renderer.get(), *board, settings);
    update_window_title();
    redraw_paused();
    log_render_state("the player's scale or antialiasing");
}

void host_program::step_render_scale(int d) { set_render_scale(std::clamp(settings.scale + d, 1, 6)); }

void host_program::step_antialiasing(int d) {
    const auto at = std::find(antialiasing_order.begin(), antialiasing_order.end(), settings.antialiasing);
    const int place = at == antialiasing_order.end() ? 0 : static_cast<int>(at - antialiasing_order.begin());
    settings.antialiasing = antialiasing_order[static_cast<std::size_t>(std::clamp(place + d, 0, 3))];
    set_render_scale(settings.scale);
}

window_geometry host_program::geometry() {
    win_port = sdl_window_port(window.get());
    return window_geometry{win_port, win, settings, [this] { picture_follows_window(); }};
}
