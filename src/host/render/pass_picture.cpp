// The picture of a pass kept between passes: the picture parts put together
// on the GPU, the composition's checks against the CPU and the fall-back to
// the CPU, the backdrop texture's upload, the CPU notice and the FPS label.

#include "host/render/pass_picture.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/board/kestrel.h"
#include "core/media/png_writer.h"
#include "core/video/picture_parts.h"
#include "host/files/settings_file.h"
#include "host/frame/pass_measures.h"
#include "host/menu/game_menu.h"
#include "host/picture/gpu_compositor.h"
#include "host/picture/window_picture.h"
#include "host/render/renderer_choice.h"
#include "host/window/render_scale.h"
#include "tr/line.h"

namespace {

/// The CPU notice from the picture, unless the player chose the CPU's 3D.
void cpu_notice_from_picture(const picture_scene& x, tr::text why, tr::text todo) {
    if (x.settings.renderer_3d != 0) note_3d_on_cpu(x.render.notice, why, todo);
}

} // namespace

// While one_x is set the settings' scale and antialiasing have no say.
int pass_picture::wanted_drawing_scale(const kestrel& board, const user_settings& s) const {
    if (one_x) return 1;
    return drawing_scale(s.scale, s.antialiasing, board.frame_bitmap.width, board.video.scale);
}

int pass_picture::render_scale_to_save(const kestrel& board, const user_settings& s) const {
    // The 1x fall-back holds for this run only.
    if (one_x) return s.scale;
    return saved_render_scale(board.video.scale, s.scale);
}

// A scale in failed_scales is left to the CPU, while the other scales can still be composed.
bool pass_picture::composing(const picture_scene& x) const {
    return x.picture.compositor && x.render.composed_on_gpu && failed_scales.count(x.board.video.scale) == 0;
}

// The staged checks count from here: with composed at 240 they fall on pictures 241, 300 and 840.
void pass_picture::restart_gpu_check() {
    check_stage = 0;
    check_base = composed;
    check_failures = 0;
}

// Each call sends at most one strip of the backdrop to the spare texture, so a large one is spread
// over several calls. spare.rows is how far it has come, and the picture is complete when it
// equals the height.
void pass_picture::upload_backdrop(const picture_scene& x, pass_measures& m) {
    if (!composing(x)) return;
    kestrel_video::sky_layer sky;
    if (!x.board.sky_picture(sky) || !sky.pixels || sky.width <= 0 || sky.height <= 0) return;
    gpu_compositor& compositor = *x.picture.compositor;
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
        SDL_Texture* t = SDL_CreateTexture(x.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           sky.width, sky.height);
        // spare was emptied above, so after a failure the next call starts from nothing.
        if (!t) return;
        ++m.backdrop_textures;
        if (!SDL_SetTextureBlendMode(t, compositor.blend_mode()) || !SDL_SetTextureScaleMode(t, SDL_SCALEMODE_NEAREST)) {
            SDL_DestroyTexture(t);
            return;
        }
        spare = {t, sky.width, sky.height, 0, sky.version};
    }
    if (spare.rows >= spare.height) return;
    // A strip holds up to 3,145,728 pixels: at 2048 x 2048 the first call sends 1536 rows and the
    // second 512. At least one row goes each time, so a very wide picture still gets on.
    const int rows = std::min(spare.height - spare.rows, std::max(1, 3'145'728 / spare.width));
    const SDL_Rect area{0, spare.rows, spare.width, rows};
    // sky.pitch counts pixels: it steps the pointer as it is and is multiplied by 4 for SDL's
    // bytes.
    if (SDL_UpdateTexture(spare.texture, &area, sky.pixels + static_cast<std::ptrdiff_t>(spare.rows) * sky.pitch,
                          sky.pitch * 4)) {
        // Counted only on success, so a strip that failed is sent again by the next call.
        spare.rows += rows;
        m.backdrop_pixels += static_cast<u64>(rows) * static_cast<u64>(spare.width);
    }
}

// Ends composing at every scale, unlike failed_scales, which rules out one. The window's texture
// isn't filled here: the caller has to upload the CPU's picture afterwards.
void pass_picture::composition_off(const picture_scene& x) {
    verify = false;
    x.picture.release_compositor();
    x.render.composed_on_gpu = false;
    x.board.parts_flag = false;
}

// Puts the picture of moment m together on the GPU and falls back to the CPU's when that fails.
// The result is 'C' when draw_parts gives 0, with nothing composed or uploaded, 'W' when it gives
// 2 and the frame bitmap is uploaded instead, and 'N' for a composed picture or its fall-back. The
// compositor is used at once, so it must exist.
char pass_picture::compose(const picture_scene& x, double m, const std::string& data_folder) {
    kestrel& board = x.board;
    const user_settings& settings = x.settings;
    gpu_compositor& compositor = *x.picture.compositor;
    compositor.gpu3d_textures(board.gpu3d_state, board.frame_bitmap.width, board.frame_bitmap.height);
    const int drawn = board.draw_parts(m, &parts, true);
    if (drawn == 0) return 'C';
    if (drawn == 2) {
        x.picture.upload(board, settings, x.hold_active);
        return 'W';
    }
    const int w = board.frame_bitmap.width, h = board.frame_bitmap.height;
    const int f = window_picture::factor(board, settings);
    const auto [pw, ph] = window_picture::size(board, settings);
    bool ok = compositor.compose(parts, w, h, settings.scale > 1 ? 1 : 0);
    // Only a drawing scale of at least twice the render scale needs the reduction; a failure in
    // either step takes the same way out.
    if (ok && f >= 2) ok = compositor.downscale(f, pw, ph);
    if (!ok) {
        const int scale = board.video.scale;
        std::fprintf(stderr, "pictures drawn on the CPU at %dx: the GPU couldn't put them together (%s)\n", scale,
                     SDL_GetError());
        // From here composing is false at this scale, so the same failure isn't met with each
        // picture.
        failed_scales.insert(scale);
        cpu_notice_from_picture(x, tr::CPU_WHY_COMPOSE_SIZE,
                                settings.scale >= 2 ? tr::CPU_TODO_LOWER_SCALE : tr::CPU_TODO_NEXT_START);
        x.picture.release_compositor();
        board.parts_flag = false;
        // upload redraws only when the board asks for it, so the bitmap is brought up to date here
        // first.
        board.redraw();
        x.picture.upload(board, settings, x.hold_active);
        return 'N';
    }
    // Set before the check, which may drop the composition and clear the flag again; set
    // afterwards, it would undo that.
    x.picture.composed = true;
    ++composed;
    if (verify) check_composition(x, composed, m, data_folder);
    return 'N';
}

// Compares a composed picture with the CPU's drawing of it. Staged checks decide whether the GPU
// goes on composing; periodic ones, every gpu_check pictures, only count and report. One picture
// can be due for both, and then shares the read-back and the redraw.
void pass_picture::check_composition(const picture_scene& x, int number, double moment,
                                     const std::string& data_folder) {
    pass_picture& p = *this;
    // The 1st, 60th and 600th pictures after the base are checked. After a mismatch each following
    // picture is checked too, until one passes or the composition is given up.
    const bool staged = (p.check_stage == 0 && number == p.check_base + 1) ||
                        (p.check_stage == 1 && number == p.check_base + 60) ||
                        (p.check_stage == 2 && number == p.check_base + 600) || p.check_failures > 0;
    const bool periodic = p.gpu_check > 0 && number % p.gpu_check == 0;
    if (!staged && !periodic) return;
    const auto [w, h] = std::pair{x.picture.compositor->output_width(), x.picture.compositor->output_height()};
    const bool read = x.picture.compositor->read_back(p.read_back);
    const bool sized = read && p.read_back.size() == static_cast<std::size_t>(w) * static_cast<std::size_t>(h) &&
                       w == x.board.frame_bitmap.width && h == x.board.frame_bitmap.height;
    // A periodic check that can't read the picture goes on instead, and counts it as differing
    // with -1.
    if (!read && staged) {
        std::fprintf(stderr, "pictures drawn on the CPU from now on: the GPU's picture %d couldn't be read back\n", number);
        cpu_notice_from_picture(x, tr::CPU_WHY_READ_BACK, tr::CPU_TODO_NEXT_START);
        composition_off(x);
        x.board.redraw();
        x.picture.upload(x.board, x.settings, x.hold_active);
        return;
    }
    // The CPU's picture of the same moment, from the same parts.
    x.board.redraw();
    const bitmap_rgb32& bm = x.board.frame_bitmap;
    // check_after_composition reads cpu_picture and read_back, so both are filled before it is
    // called.
    p.cpu_picture.resize(bm.pixels.size());
    for (std::size_t i = 0; i < p.cpu_picture.size(); ++i) p.cpu_picture[i] = bm.pixels[i] & 0xFFFFFF;
    const std::size_t n = static_cast<std::size_t>(bm.width) * static_cast<std::size_t>(bm.height);
    picture_comparison cmp;
    if (sized) cmp = compare_pictures(p.cpu_picture.data(), p.read_back.data(), n, true);
    if (periodic) {
        ++p.gpu_checked;
        const long long differing = sized ? cmp.differing : -1;
        // What the players see comes through the reduction and the colour pass too.
        if ((sized && check_after_composition(x, number, moment)) || differing != 0) ++p.gpu_differing;
        if (differing != 0) {
            std::fprintf(stderr, "gpu check: picture %d: %lld pixels differ (frame %llu, moment %.4f)\n", number,
                         differing, static_cast<unsigned long long>(x.board.frame_counter), moment);
            if (const char* dump = std::getenv("QK_GPU_CHECK_DUMP"); dump && sized) {
                const std::string gpu_png = std::string(dump) + "/gpu_" + std::to_string(number) + ".png";
                const std::string cpu_png = std::string(dump) + "/cpu_" + std::to_string(number) + ".png";
                write_png(gpu_png.c_str(), p.read_back.data(), bm.width, bm.height);
                write_png(cpu_png.c_str(), p.cpu_picture.data(), bm.width, bm.height);
            }
        }
    }
    // Past this point the result can turn the composition off, which a periodic check never does.
    if (!staged) return;
    // The read-back worked but its size isn't the frame's. The bitmap was redrawn above, so it
    // only has to be uploaded.
    if (!sized) {
        std::fprintf(stderr, "pictures drawn on the CPU from now on: the GPU's picture %d couldn't be read back\n", number);
        cpu_notice_from_picture(x, tr::CPU_WHY_READ_BACK, tr::CPU_TODO_NEXT_START);
        composition_off(x);
        x.picture.upload(x.board, x.settings, x.hold_active);
        return;
    }
    // Differences that the comparison doesn't call bad are accepted as rounding.
    if (cmp.differing == 0 || !cmp.bad) {
        if (cmp.differing != 0)
            std::fprintf(stderr,
                         "the GPU's picture %d: %lld of %d x %d pixels differ by rounding (%lld by more than 8, colours "
                         "by %d at most): kept on the GPU\n",
                         number, static_cast<long long>(cmp.differing), bm.width, bm.height,
                         static_cast<long long>(cmp.large), cmp.largest);
        p.check_failures = 0;
        // A pass after failures moves on as well: if picture 1 fails and picture 2 matches, the
        // next staged check is the 60th. Stage 3 has no check of its own.
        p.check_stage = std::min(p.check_stage + 1, 3);
        return;
    }
    // Only the first bad picture is written out, so later ones don't replace it.
    if (!p.dumped) {
        p.dumped = true;
        write_png((data_folder + "/gpu_check_gpu.png").c_str(), p.read_back.data(), bm.width, bm.height);
        write_png((data_folder + "/gpu_check_cpu.png").c_str(), p.cpu_picture.data(), bm.width, bm.height);
    }
    // Two mismatches in a row are let by and the third ends the composition: with a first check
    // that fails, that is the third picture after the base.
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
    cpu_notice_from_picture(x, tr::CPU_WHY_COMPOSE_WRONG, tr::CPU_TODO_NEXT_START);
    // The composition goes first, so that composed is false and the texture then takes the CPU's
    // picture, which the redraw above left in the bitmap.
    composition_off(x);
    x.picture.upload(x.board, x.settings, x.hold_active);
}

void pass_picture::show_cpu_notice(const picture_scene& x, int online_phase, game_menu* menu) {
    cpu_notice& n = x.render.notice;
    if (!n.pending) return;
    // The notice stays pending while online_phase isn't 0 and comes up in a later call; a toast
    // already showing is replaced by an empty one.
    if (online_phase != 0) {
        if (menu && !menu->toast_text.empty()) menu->toast("", 4);
        return;
    }
    const tr::line line(cut ? tr::CPU_NOTICE_CUT : tr::CPU_NOTICE, {{"why", n.why}, {"todo", n.todo}});
    // Without the menus the notice is only its log line.
    if (menu) menu->toast(tr::render(line), 12);
    std::fprintf(stderr, "the notice: %s\n", tr::render_english(line).c_str());
    // Cleared with or without a menu, so each notice is logged once.
    n.pending = false;
}

void pass_picture::update_fps_label(u64 now, bool show_fps, game_menu* menu) {
    pass_picture& p = *this;
    // The label changes at most twice a second. The rate uses the time that really passed: 31
    // pictures in 516 ms give 60 FPS.
    if (now - p.fps_ns < 500'000'000ull) return;
    if (menu) {
        if (show_fps)
            menu->set_fps(std::to_string(std::lround(static_cast<double>(p.fps_pictures) * 1e9 /
                                                     static_cast<double>(now - p.fps_ns))) + " FPS");
        else menu->set_fps("");
    }
    // The count starts again even with the label off, so switching it on doesn't average over a
    // long stretch before.
    p.fps_pictures = 0;
    p.fps_ns = now;
}
