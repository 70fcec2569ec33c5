// The host's side of a pass's picture: whether a new picture is due, the
// in-between picture on the CPU or the parts handed to the GPU composition,
// the 1x fall-back, and the drawing of the window with the players' flags.

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>

#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "host/online/online_pass.h"
#include "host/picture/gpu_compositor.h"
#include "host/testrun/test_run.h"
#include "online/online.h"

namespace {

/// 0.95 of the board's rate: a frame limit below it rations the pictures.
constexpr double rationed_below = 54.647952139898756;

} // namespace

void host_program::draw_picture(bool frames_ran) {
    const bitmap_rgb32& bm = board->frame_bitmap;
    if (bm.width > 0 && bm.height > 0) {
        const auto [w, h] = window_picture::size(*board, settings);
        float tw = 0, th = 0;
        if (picture.texture) SDL_GetTextureSize(picture.texture.get(), &tw, &th);
        // A texture refused even at 1x is not asked for again every pass.
        if (picture.texture && (static_cast<int>(tw) != w || static_cast<int>(th) != h))
            picture.remake(renderer.sdl.get(), *board, settings);
        make_pass_picture(frames_ran);
        // The 3D's timings of a picture made, and its watch for a GPU failing in play.
        if ((kind == 'F' || kind == 'N' || kind == 'W') &&
            report_3d_stats(renderer.stats_3d, choice(), clock->now_ns()))
            pass_pic.one_x_request = true;
    }
    one_x_fallback_step();
    pass_pic.show_cpu_notice(scene(), online ? online->phase : 0, menu.get());
    pass_pic.update_fps_label(clock->now_ns(), settings.show_fps, menu.get());
    draw_window();
}

void host_program::set_parts_flag() { board->parts_flag = pass_pic.composing(scene()); }

bool host_program::picture_due(bool frames_ran) {
    pass_picture& p = pass_pic;
    const u64 now = clock->now_ns();
    const double limit = pacing.frame_limit;
    p.budget = std::min(p.budget + static_cast<double>(now - p.budget_ns) * limit / 1e9, 2.0);
    p.budget_ns = now;
    const double r = pacing.effective_rate;
    const bool vsync_paced = r > 0 && pacing.vsync && !switches.hidden && 0.95 * r <= limit;
    const int phase = online ? online->phase : 0;
    bool due;
    if (phase == 3 || phase == 4) {
        due = frames_ran;
        if (due && limit < rationed_below) due = p.budget >= 1;
    } else if (!settings.smooth_motion) {
        due = board->frame_counter != p.last_shown_frame;
        if (due && limit < rationed_below) due = p.budget >= 1;
    } else {
        due = true;
        if (!frames_ran || limit < rationed_below) due = vsync_paced || p.budget >= 1;
    }
    // A recording takes a picture every 120 passes until it starts, then every pass.
    if (record_set) due = (tests->recorder && tests->recorder->started()) || (pass_counter - 1) % 120 == 0;
    return due;
}

void host_program::make_pass_picture(bool frames_ran) {
    pass_picture& p = pass_pic;
    kind = 'S';
    const bool shown = (SDL_GetWindowFlags(window.sdl.get()) & (SDL_WINDOW_OCCLUDED | SDL_WINDOW_MINIMIZED)) == 0;
    const int phase = online ? online->phase : 0;
    const bool online_play = phase == 3 || phase == 4;
    // The board's own picture, uploaded when it changed.
    const auto upload_changed = [&] {
        if (!picture.changed) return;
        picture.upload(*board, settings, hold.active);
        picture.changed = false;
        kind = 'F';
        ++p.fps_pictures;
    };
    // The machine standing still: the picture as it stands, redrawn once when the board asks for it.
    if (paused() && !online_play) {
        if (!p.paused_done) {
            p.paused_done = true;
            if (board->redraw_needed) {
                board->redraw();
                picture.changed = true;
            }
        }
        upload_changed();
        return;
    }
    p.paused_done = false;
    if (!board->capture_drawing) {
        upload_changed();
        return;
    }
    // While the hold is active the frames draw their own pictures: still, as far as the pass goes.
    if (hold.active) {
        upload_changed();
        kind = 'S';
        return;
    }
    const bool due = picture_due(frames_ran);
    if (!due || !shown) {
        if (shown) picture.changed = false;
        return;
    }
    p.budget = std::max(0.0, p.budget - 1);
    p.last_shown_frame = board->frame_counter;
    const double fc = static_cast<double>(board->frame_counter);
    double m = online_play ? fc
               : !settings.smooth_motion
                   ? fc - 1
                   : fc - 1 + std::min(1.0, std::max(0.0, pacing.schedule - static_cast<double>(pacing.frames_done)));
    m = std::min(m, fc);
    measures.moment = m;
    picture.changed = false;
    ++p.fps_pictures;
    if (!p.composing(scene())) {
        board->draw_between(m, true);
        kind = 'N';
        picture.upload(*board, settings, hold.active);
        return;
    }
    kind = p.compose(scene(), m, data_folder);
}

void host_program::one_x_fallback_step() {
    pass_picture& p = pass_pic;
    if (!p.one_x_request) return;
    if (settings.scale < 2 && settings.antialiasing != 0) return;
    p.one_x_request = false;
    p.one_x = true;
    board->set_scale(1);
    board->video.edge_smoothing = false;
    hold.reset(false);
    picture.remake(renderer.sdl.get(), *board, settings);
    window.update_title(*board, settings, renderer.sdl.get());
    redraw_paused();
    std::fprintf(stderr, "the 3D on the CPU: drawn at 1x without antialiasing for this run (the settings kept)\n");
    if (renderer.choice.notice.pending) p.cut = true;
}

void host_program::draw_window() {
    SDL_Renderer* r = renderer.sdl.get();
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_Texture* shown = picture.texture.get();
    if (const gpu_compositor* c = picture.compositor.get(); picture.composed && c) {
        if (window_picture::factor(*board, settings) >= 2 && c->reduced()) shown = c->reduced();
        else if (c->output()) shown = c->output();
    }
    // A watched match still catching up shows the menus over black.
    if (shown && !online_loop.watch_picture_hidden.load()) {
        colour_pass(picture.output.colour, r, shown, nullptr, settings.crt_colours, settings.brightness, settings.gamma);
        draw_match_flags(*this);
    }
    draw_screen_filter(picture.output.filter, r, settings.screen_filter);
    if (menu) menu->render(true);
}
