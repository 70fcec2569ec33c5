// The host's side of a pass's picture: whether a new picture is due, the
// in-between picture on the CPU or the parts handed to the GPU composition,
// the 1x fall-back, and the drawing of the window with the players' flags.

#include "host/render/pass_picture.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>

#include "core/board/kestrel.h"
#include "host/files/settings_file.h"
#include "host/frame/frame_pacing.h"
#include "host/frame/hold_record.h"
#include "host/frame/online_loop.h"
#include "host/frame/pass_clock.h"
#include "host/frame/pass_measures.h"
#include "host/menu/game_menu.h"
#include "host/online/online_pass.h"
#include "host/picture/gpu_compositor.h"
#include "host/picture/window_picture.h"
#include "host/render/program_renderer.h"
#include "host/window/program_window.h"

namespace {

/// 0.95 of the board's rate: a frame limit below it rations the pictures.
constexpr double rationed_below = 54.647952139898756;

} // namespace

picture_scene picture_steps_scene::pictures() const {
    return {board, settings, picture, renderer.choice, renderer.sdl.get(), hold.active};
}

void pass_picture::draw_picture(const picture_steps_scene& x, bool frames_ran) {
    const bitmap_rgb32& bm = x.board.frame_bitmap;
    if (bm.width > 0 && bm.height > 0) {
        const auto [w, h] = window_picture::size(x.board, x.settings);
        float tw = 0, th = 0;
        if (x.picture.texture) SDL_GetTextureSize(x.picture.texture.get(), &tw, &th);
        // A texture refused even at 1x is not asked for again every pass.
        if (x.picture.texture && (static_cast<int>(tw) != w || static_cast<int>(th) != h))
            x.picture.remake(x.renderer.sdl.get(), x.board, x.settings);
        make_pass_picture(x, frames_ran);
        // The 3D's timings of a picture made, and its watch for a GPU failing in play.
        if ((kind == 'F' || kind == 'N' || kind == 'W') &&
            report_3d_stats(x.renderer.stats_3d, {x.settings, x.board, x.renderer.choice}, x.clock.now_ns()))
            one_x_request = true;
    }
    one_x_fallback_step(x);
    show_cpu_notice(x.pictures(), x.online_phase, x.menu);
    update_fps_label(x.clock.now_ns(), x.settings.show_fps, x.menu);
    draw_window(x);
}

void pass_picture::set_parts_flag(const picture_scene& x) { x.board.parts_flag = composing(x); }

bool pass_picture::picture_due(const picture_steps_scene& x, bool frames_ran) {
    const u64 now = x.clock.now_ns();
    const double limit = x.pacing.frame_limit;
    budget = std::min(budget + static_cast<double>(now - budget_ns) * limit / 1e9, 2.0);
    budget_ns = now;
    const double r = x.pacing.effective_rate;
    const bool vsync_paced = r > 0 && x.pacing.vsync && !x.hidden && 0.95 * r <= limit;
    const int phase = x.online_phase;
    bool due;
    if (phase == 3 || phase == 4) {
        due = frames_ran;
        if (due && limit < rationed_below) due = budget >= 1;
    } else if (!x.settings.smooth_motion) {
        due = x.board.frame_counter != last_shown_frame;
        if (due && limit < rationed_below) due = budget >= 1;
    } else {
        due = true;
        if (!frames_ran || limit < rationed_below) due = vsync_paced || budget >= 1;
    }
    // A recording takes a picture every 120 passes until it starts, then every pass.
    if (x.record_set) due = x.recording_started || (x.passes - 1) % 120 == 0;
    return due;
}

void pass_picture::make_pass_picture(const picture_steps_scene& x, bool frames_ran) {
    kind = 'S';
    const bool shown = (SDL_GetWindowFlags(x.window.sdl.get()) & (SDL_WINDOW_OCCLUDED | SDL_WINDOW_MINIMIZED)) == 0;
    const int phase = x.online_phase;
    const bool online_play = phase == 3 || phase == 4;
    window_picture& picture = x.picture;
    kestrel& board = x.board;
    // The board's own picture, uploaded when it changed.
    const auto upload_changed = [&] {
        if (!picture.changed) return;
        picture.upload(board, x.settings, x.hold.active);
        picture.changed = false;
        kind = 'F';
        ++fps_pictures;
    };
    // The machine standing still: the picture as it stands, redrawn once when the board asks for it.
    if (x.stopped && !online_play) {
        if (!paused_done) {
            paused_done = true;
            if (board.redraw_needed) {
                board.redraw();
                picture.changed = true;
            }
        }
        upload_changed();
        return;
    }
    paused_done = false;
    if (!board.capture_drawing) {
        upload_changed();
        return;
    }
    // While the hold is active the frames draw their own pictures: still, as far as the pass goes.
    if (x.hold.active) {
        upload_changed();
        kind = 'S';
        return;
    }
    const bool due = picture_due(x, frames_ran);
    if (!due || !shown) {
        if (shown) picture.changed = false;
        return;
    }
    budget = std::max(0.0, budget - 1);
    last_shown_frame = board.frame_counter;
    const double fc = static_cast<double>(board.frame_counter);
    double m = online_play ? fc
               : !x.settings.smooth_motion
                   ? fc - 1
                   : fc - 1 + std::min(1.0, std::max(0.0, x.pacing.schedule - static_cast<double>(x.pacing.frames_done)));
    m = std::min(m, fc);
    x.measures.moment = m;
    picture.changed = false;
    ++fps_pictures;
    if (!composing(x.pictures())) {
        board.draw_between(m, true);
        kind = 'N';
        picture.upload(board, x.settings, x.hold.active);
        return;
    }
    kind = compose(x.pictures(), m, x.data_folder);
}

void pass_picture::one_x_fallback_step(const picture_steps_scene& x) {
    if (!one_x_request) return;
    if (x.settings.scale < 2 && x.settings.antialiasing != 0) return;
    one_x_request = false;
    one_x = true;
    x.board.set_scale(1);
    x.board.video.edge_smoothing = false;
    x.hold.reset(false);
    x.picture.remake(x.renderer.sdl.get(), x.board, x.settings);
    x.window.update_title(x.board, x.settings, x.renderer.sdl.get());
    // While the player holds the machine still, the frame is drawn again at 1x.
    if (x.held_by_player) x.picture.redraw(x.board);
    std::fprintf(stderr, "the 3D on the CPU: drawn at 1x without antialiasing for this run (the settings kept)\n");
    if (x.renderer.choice.notice.pending) cut = true;
}

void pass_picture::draw_window(const picture_steps_scene& x) {
    SDL_Renderer* r = x.renderer.sdl.get();
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    window_picture& picture = x.picture;
    const user_settings& settings = x.settings;
    SDL_Texture* shown = picture.texture.get();
    if (const gpu_compositor* c = picture.compositor.get(); picture.composed && c) {
        if (window_picture::factor(x.board, settings) >= 2 && c->reduced()) shown = c->reduced();
        else if (c->output()) shown = c->output();
    }
    // A watched match still catching up shows the menus over black.
    if (shown && !x.online_loop.watch_picture_hidden.load()) {
        colour_pass(picture.output.colour, r, shown, nullptr, settings.crt_colours, settings.brightness, settings.gamma);
        draw_match_flags(x.online_loop.hud, r, x.assets_folder, x.board);
    }
    draw_screen_filter(picture.output.filter, r, settings.screen_filter);
    if (x.menu) x.menu->render(true);
}
