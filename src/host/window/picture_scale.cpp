// The render scale, antialiasing and picture shape applied: the board's
// drawing scale and aspect, the picture texture, the window title and the
// logical presentation follow each change.

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/board/kestrel.h"
#include "host/files/settings_file.h"
#include "host/frame/hold_record.h"
#include "host/picture/window_picture.h"
#include "host/render/pass_picture.h"
#include "host/render/render_state.h"
#include "host/render/renderer_choice.h"
#include "host/window/picture_shapes.h"
#include "host/window/program_window.h"
#include "host/window/render_scale.h"

namespace {

/// The Antialiasing row's order: Off, Low, 2x, 3x.
constexpr std::array<int, 4> antialiasing_order = {1, 0, 2, 3};

} // namespace

// A shape with a positive aspect of its own ignores the window. Otherwise the window's ratio is
// held between 4:3 and 80:9: 2560x1080 gives about 2.37, while 1000x1000 is raised to 1.33.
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

// Returns true only when the board's aspect changed, which tells the caller that the picture needs
// remaking. Without a window the size stays 0x0, and a shape that follows the window gets
// fallback_aspect.
bool program_window::update_picture_aspect(const scale_scene& x) {
    int w = 0, h = 0;
    if (sdl) SDL_GetWindowSizeInPixels(sdl.get(), &w, &h);
    const int texture_limit = x.renderer ? static_cast<int>(SDL_GetNumberProperty(
                                               SDL_GetRendererProperties(x.renderer),
                                               SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0))
                                         : 0;
    // A very wide window at a high scale would ask for a picture past what can be drawn and shown.
    const float aspect = std::min(picture_aspect_for(state.shape, w, h),
                                  widest_aspect(x.pass.one_x ? 1 : x.settings.scale, texture_limit));
    // Tiny changes are ignored: from 1920x1080, a window one pixel wider differs by about 0.0009
    // and is dropped, two pixels by about 0.0019 and is taken.
    if (std::fabs(aspect - x.board.video.aspect) <= 0.001f) return false;
    x.board.set_aspect(aspect);
    // A wider picture may leave no room for the supersampling it had.
    if (const int want = x.pass.wanted_drawing_scale(x.board, x.settings); want != x.board.video.scale)
        x.board.set_scale(want);
    return true;
}

// The logical size is 384 high and as wide as the board's aspect asks, 512 at 4:3 and 683 at 16:9,
// so the aspect must be settled before this call. The title shows the player's chosen scale, which
// may differ from the scale the board draws at.
void program_window::update_title(const kestrel& board, const user_settings& s, SDL_Renderer* r) {
    const std::string title = window_title(s.scale, state.shape);
    if (r)
        SDL_SetRenderLogicalPresentation(r, static_cast<int>(std::lroundf(384.0f * board.video.aspect)), 384,
                                         SDL_LOGICAL_PRESENTATION_LETTERBOX);
    if (sdl) SDL_SetWindowTitle(sdl.get(), title.c_str());
}

void program_window::start_picture(const scale_scene& x) {
    x.picture.remake(x.renderer, x.board, x.settings);
    update_picture_aspect(x);
    // Once more: the aspect may have changed the picture's size.
    x.picture.remake(x.renderer, x.board, x.settings);
    update_title(x.board, x.settings, x.renderer);
}

void program_window::remake_picture(const scale_scene& x) {
    x.picture.remake(x.renderer, x.board, x.settings);
    update_title(x.board, x.settings, x.renderer);
    if (x.standing_still) x.picture.redraw(x.board);
}

// Leaves early when the aspect held, so a resize that keeps the ratio costs no new picture.
void program_window::picture_follows_window(const scale_scene& x) {
    if (!update_picture_aspect(x)) return;
    x.hold.reset(false);
    remake_picture(x);
}

// state.shape is set first because the aspect and the title are both read from it. The window is
// fitted before the aspect is measured, so a shape that follows the window sees the new size. The
// picture is remade even if the aspect held, since the title names the shape.
void program_window::set_picture_shape(const scale_scene& x, int k) {
    x.settings.picture_shape = state.shape = k;
    x.settings.changed = true;
    x.hold.reset(false);
    if (x.settings.window_scale > 0 && !state.fixed_size && sdl) {
        window_geometry g = geometry(x.settings, [this, &x] { picture_follows_window(x); });
        if (!g.is_fullscreen()) g.fit_window_size();
    }
    update_picture_aspect(x);
    remake_picture(x);
}

void program_window::step_picture_shape(const scale_scene& x, int d) {
    // The remainder of a negative number is negative in C++, so the count is added and the
    // remainder taken again: one step back from shape 0 gives -1, then the last shape.
    set_picture_shape(x, ((state.shape + d) % picture_shape_count + picture_shape_count) % picture_shape_count);
}

// Takes n as it is; step_render_scale does the limiting. The new scale is stored before
// update_picture_aspect, which reads it for the widest aspect, and the picture is remade last,
// when aspect, drawing scale and 3D renderer are settled.
void program_window::set_render_scale(const scale_scene& x, int n) {
    x.pass.restart_gpu_check();
    x.settings.scale = n;
    x.settings.changed = true;
    // The picture's width follows what the scale can draw.
    update_picture_aspect(x);
    // Set here in every case, because update_picture_aspect touches the scale only when the aspect
    // changed.
    x.board.set_scale(drawing_scale(n, x.settings.antialiasing, x.board.frame_bitmap.width, x.board.video.scale));
    // The setting's value 0 is Low, not Off (which is 1): it smooths edges.
    x.board.video.edge_smoothing = x.settings.antialiasing == 0;
    x.board.enable_captures(true);
    x.hold.reset(false);
    choose_3d_renderer({x.settings, x.board, x.render}, "a new scale or antialiasing");
    remake_picture(x);
    log_render_state("the player's scale or antialiasing",
                     {x.board, x.settings, x.render, x.pass, x.renderer, sdl.get(), state.shape});
}

void program_window::step_render_scale(const scale_scene& x, int d) {
    // At either end the step is clamped, not wrapped, yet the whole change still runs with the
    // same scale.
    set_render_scale(x, std::clamp(x.settings.scale + d, 1, 6));
}

// Steps through places in antialiasing_order, not through the values: from Off (value 1, place 0)
// one step up gives Low (value 0). The ends don't wrap, and a value not in the list counts as Off.
// Calling set_render_scale with the scale unchanged applies the new setting.
void program_window::step_antialiasing(const scale_scene& x, int d) {
    const auto at = std::find(antialiasing_order.begin(), antialiasing_order.end(), x.settings.antialiasing);
    const int place = at == antialiasing_order.end() ? 0 : static_cast<int>(at - antialiasing_order.begin());
    x.settings.antialiasing = antialiasing_order[static_cast<std::size_t>(std::clamp(place + d, 0, 3))];
    set_render_scale(x, x.settings.scale);
}

window_geometry program_window::geometry(user_settings& s, std::function<void()> shape_follows) {
    // Made afresh on each call, so the port belongs to the window held now.
    m_port = sdl_window_port(sdl.get());
    return window_geometry{m_port, state, s, std::move(shape_follows)};
}
