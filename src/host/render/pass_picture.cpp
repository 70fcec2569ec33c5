// The picture of a pass: whether a new picture is due, the in-between picture
// on the CPU or the picture parts put together on the GPU, the composition's
// checks against the CPU and the fall-back to the CPU, the backdrop texture's
// upload, the 1x fall-back, the CPU notice, the FPS label and the drawing of
// the window.

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/media/png_writer.h"
#include "core/video/picture_parts.h"
#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "host/online/online_pass.h"
#include "host/picture/gpu_compositor.h"
#include "host/picture/picture_upload.h"
#include "host/testrun/test_run.h"
#include "online/online.h"
#include "host/window/render_scale.h"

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
            picture.remake(renderer.get(), *board, settings);
        make_pass_picture(frames_ran);
        // The 3D's timings of a picture made, and its watch for a GPU failing in play.
        if ((kind == 'F' || kind == 'N' || kind == 'W') && report_3d_stats(stats_3d, choice(), clock->now_ns()))
            pass_pic.one_x_request = true;
    }
    one_x_fallback_step();
    show_cpu_notice();
    update_fps_label();
    draw_window();
}

bool host_program::composing() const {
    return picture.compositor && render.composed_on_gpu && pass_pic.failed_scales.count(board->video.scale) == 0;
}

void host_program::set_parts_flag() { board->parts_flag = composing(); }

void host_program::restart_gpu_check() {
    pass_pic.check_stage = 0;
    pass_pic.check_base = pass_pic.composed;
    pass_pic.check_failures = 0;
}

void host_program::upload_backdrop() {
    if (!composing()) return;
    kestrel_video::sky_layer sky;
    if (!board->sky_picture(sky) || !sky.pixels || sky.width <= 0 || sky.height <= 0) return;
    gpu_compositor& compositor = *picture.compositor;
    const int max_side = compositor.max_size();
    if (max_side > 0 && (sky.width > max_side || sky.height > max_side)) return;
    gpu_compositor::spare_texture& spare = compositor.spare();
    if (spare.texture && spare.width == sky.width && spare.height == sky.height) {
        // The same picture goes on where it stopped; a new one of that size starts again.
        if (spare.generation != sky.version) {
            spare.generation = sky.version;
            spare.rows = 0;
        }
    } else {
        if (spare.texture) SDL_DestroyTexture(spare.texture);
        spare = {};
        SDL_Texture* t = SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           sky.width, sky.height);
        if (!t) return;
        ++measures.backdrop_textures;
        if (!SDL_SetTextureBlendMode(t, compositor.blend_mode()) || !SDL_SetTextureScaleMode(t, SDL_SCALEMODE_NEAREST)) {
            SDL_DestroyTexture(t);
            return;
        }
        spare = {t, sky.width, sky.height, 0, sky.version};
    }
    if (spare.rows >= spare.height) return;
    const int rows = std::min(spare.height - spare.rows, std::max(1, 3'145'728 / spare.width));
    const SDL_Rect area{0, spare.rows, spare.width, rows};
    if (SDL_UpdateTexture(spare.texture, &area, sky.pixels + static_cast<std::ptrdiff_t>(spare.rows) * sky.pitch,
                          sky.pitch * 4)) {
        spare.rows += rows;
        measures.backdrop_pixels += static_cast<u64>(rows) * static_cast<u64>(spare.width);
    }
}

void host_program::cpu_notice_from_picture(tr::text why, tr::text todo) {
    if (settings.renderer_3d != 0) note_3d_on_cpu(render.notice, why, todo);
}

void host_program::composition_off() {
    pass_pic.verify = false;
    picture.release_compositor();
    render.composed_on_gpu = false;
    board->parts_flag = false;
}

bool host_program::redraw_on_cpu() {
    board->redraw();
    picture.upload(*board, settings, hold.active);
    return true;
}

void host_program::check_composition(int number, double moment) {
    pass_picture_state& p = pass_pic;
    const bool staged = (p.check_stage == 0 && number == p.check_base + 1) ||
                        (p.check_stage == 1 && number == p.check_base + 60) ||
                        (p.check_stage == 2 && number == p.check_base + 600) || p.check_failures > 0;
    const bool periodic = p.gpu_check > 0 && number % p.gpu_check == 0;
    if (!staged && !periodic) return;
    const auto [w, h] = std::pair{picture.compositor->output_width(), picture.compositor->output_height()};
    const bool read = picture.compositor->read_back(p.read_back);
    const bool sized = read && p.read_back.size() == static_cast<std::size_t>(w) * static_cast<std::size_t>(h) &&
                       w == board->frame_bitmap.width && h == board->frame_bitmap.height;
    if (!read && staged) {
        std::fprintf(stderr, "pictures drawn on the CPU from now on: the GPU's picture %d couldn't be read back\n", number);
        cpu_notice_from_picture(tr::CPU_WHY_READ_BACK, tr::CPU_TODO_NEXT_START);
        composition_off();
        redraw_on_cpu();
        return;
    }
    // The CPU's picture of the same moment, from the same parts.
    board->redraw();
    const bitmap_rgb32& bm = board->frame_bitmap;
    p.cpu_picture.resize(bm.pixels.size());
    for (std::size_t i = 0; i < p.cpu_picture.size(); ++i) p.cpu_picture[i] = bm.pixels[i] & 0xFFFFFF;
    const std::size_t n = static_cast<std::size_t>(bm.width) * static_cast<std::size_t>(bm.height);
    picture_comparison cmp;
    if (sized) cmp = compare_pictures(p.cpu_picture.data(), p.read_back.data(), n, true);
    if (periodic) {
        ++p.gpu_checked;
        const long long differing = sized ? cmp.differing : -1;
        // What the players see comes through the reduction and the colour pass too.
        if ((sized && check_after_composition(number, moment)) || differing != 0) ++p.gpu_differing;
        if (differing != 0) {
            std::fprintf(stderr, "gpu check: picture %d: %lld pixels differ (frame %llu, moment %.4f)\n", number,
                         differing, static_cast<unsigned long long>(board->frame_counter), moment);
            if (const char* dump = std::getenv("QK_GPU_CHECK_DUMP"); dump && sized) {
                const std::string gpu_png = std::string(dump) + "/gpu_" + std::to_string(number) + ".png";
                const std::string cpu_png = std::string(dump) + "/cpu_" + std::to_string(number) + ".png";
                write_png(gpu_png.c_str(), p.read_back.data(), bm.width, bm.height);
                write_png(cpu_png.c_str(), p.cpu_picture.data(), bm.width, bm.height);
            }
        }
    }
    if (!staged) return;
    if (!sized) {
        std::fprintf(stderr, "pictures drawn on the CPU from now on: the GPU's picture %d couldn't be read back\n", number);
        cpu_notice_from_picture(tr::CPU_WHY_READ_BACK, tr::CPU_TODO_NEXT_START);
        composition_off();
        picture.upload(*board, settings, hold.active);
        return;
    }
    if (cmp.differing == 0 || !cmp.bad) {
        if (cmp.differing != 0)
            std::fprintf(stderr,
                         "the GPU's picture %d: %lld of %d x %d pixels differ by rounding (%lld by more than 8, colours "
                         "by %d at most): kept on the GPU\n",
                         number, static_cast<long long>(cmp.differing), bm.width, bm.height,
                         static_cast<long long>(cmp.large), cmp.largest);
        p.check_failures = 0;
        p.check_stage = std::min(p.check_stage + 1, 3);
        return;
    }
    if (!p.dumped) {
        p.dumped = true;
        write_png((data_folder + "/gpu_check_gpu.png").c_str(), p.read_back.data(), bm.width, bm.height);
        write_png((data_folder + "/gpu_check_cpu.png").c_str(), p.cpu_picture.data(), bm.width, bm.height);
    }
    if (p.check_failures < 2) {
        std::fprintf(stderr,
                     "the GPU's picture %d differs from the CPU's (%lld of %d x %d pixels, %lld by more than 8, colours "
                     "by %d at most): checking the next\n",
                     number, static_cast<long long>(cmp.differing), bm.width, bm.height,
                     static_cast<long long>(cmp.large), cmp.largest);
        ++p.check_failures;
        return;
    }
    std::fprintf(stderr,
                 "pictures drawn on the CPU from now on: the GPU's picture %d differs from the CPU's (%lld of %d x %d "
                 "pixels, %lld by more than 8, colours by %d at most)\n",
                 number, static_cast<long long>(cmp.differing), bm.width, bm.height, static_cast<long long>(cmp.large),
                 cmp.largest);
    cpu_notice_from_picture(tr::CPU_WHY_COMPOSE_WRONG, tr::CPU_TODO_NEXT_START);
    composition_off();
    picture.upload(*board, settings, hold.active);
}

bool host_program::picture_due(bool frames_ran) {
    pass_picture_state& p = pass_pic;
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
    pass_picture_state& p = pass_pic;
    kind = 'S';
    const bool shown = (SDL_GetWindowFlags(window.get()) & (SDL_WINDOW_OCCLUDED | SDL_WINDOW_MINIMIZED)) == 0;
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
    if (!composing()) {
        board->draw_between(m, true);
        kind = 'N';
        picture.upload(*board, settings, hold.active);
        return;
    }
    gpu_compositor& compositor = *picture.compositor;
    compositor.gpu3d_textures(board->gpu3d_state, board->frame_bitmap.width, board->frame_bitmap.height);
    const int drawn = board->draw_parts(m, &p.parts, true);
    if (drawn == 0) {
        kind = 'C';
        return;
    }
    if (drawn == 2) {
        kind = 'W';
        picture.upload(*board, settings, hold.active);
        return;
    }
    kind = 'N';
    const int w = board->frame_bitmap.width, h = board->frame_bitmap.height;
    const int f = window_picture::factor(*board, settings);
    const auto [pw, ph] = window_picture::size(*board, settings);
    bool ok = compositor.compose(p.parts, w, h, settings.scale > 1 ? 1 : 0);
    if (ok && f >= 2) ok = compositor.downscale(f, pw, ph);
    if (!ok) {
        const int scale = board->video.scale;
        std::fprintf(stderr, "pictures drawn on the CPU at %dx: the GPU couldn't put them together (%s)\n", scale,
                     SDL_GetError());
        p.failed_scales.insert(scale);
        cpu_notice_from_picture(tr::CPU_WHY_COMPOSE_SIZE,
                                settings.scale >= 2 ? tr::CPU_TODO_LOWER_SCALE : tr::CPU_TODO_NEXT_START);
        picture.release_compositor();
        board->parts_flag = false;
        board->redraw();
        picture.upload(*board, settings, hold.active);
        return;
    }
    picture.composed = true;
    ++p.composed;
    if (p.verify) check_composition(p.composed, m);
}

void host_program::one_x_fallback_step() {
    pass_picture_state& p = pass_pic;
    if (!p.one_x_request) return;
    if (settings.scale < 2 && settings.antialiasing != 0) return;
    p.one_x_request = false;
    p.one_x = true;
    board->set_scale(1);
    board->video.edge_smoothing = false;
    hold.reset(false);
    picture.remake(renderer.get(), *board, settings);
    update_window_title();
    redraw_paused();
    std::fprintf(stderr, "the 3D on the CPU: drawn at 1x without antialiasing for this run (the settings kept)\n");
    if (render.notice.pending) p.cut = true;
}

void host_program::show_cpu_notice() {
    cpu_notice& n = render.notice;
    if (!n.pending) return;
    const int phase = online ? online->phase : 0;
    if (phase != 0) {
        if (menu && !menu->toast_text.empty()) menu->toast("", 4);
        return;
    }
    const tr::line line(pass_pic.cut ? tr::CPU_NOTICE_CUT : tr::CPU_NOTICE, {{"why", n.why}, {"todo", n.todo}});
    // Without the menus the notice is only its log line.
    if (menu) menu->toast(tr::render(line), 12);
    std::fprintf(stderr, "the notice: %s\n", tr::render_english(line).c_str());
    n.pending = false;
}

void host_program::update_fps_label() {
    pass_picture_state& p = pass_pic;
    const u64 now = clock->now_ns();
    if (now - p.fps_ns < 500'000'000ull) return;
    if (menu) {
        if (settings.show_fps)
            menu->set_fps(std::to_string(std::lround(static_cast<double>(p.fps_pictures) * 1e9 /
                                                     static_cast<double>(now - p.fps_ns))) + " FPS");
        else menu->set_fps("");
    }
    p.fps_pictures = 0;
    p.fps_ns = now;
}

void host_program::draw_window() {
    SDL_Renderer* r = renderer.get();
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
