// The render-state texts and the 3D statistics of a run.

#include "host/render/render_state.h"

#include <cinttypes>
#include <cstdio>

#include "core/board/kestrel.h"
#include "host/files/settings_file.h"
#include "host/window/picture_shapes.h"

// Two cases: with a GPU 3D renderer present the text follows the setting, and a given-up GPU wraps
// Auto or GPU in the this-run text, while CPU reads the same either way. Without one, the text
// gives the reason, a reported crash coming before the other two.
tr::line renderer_3d_text(int a, const renderer_choice& c) {
    const gpu3d_choice& g = c.g3;
    if (c.gpu_3d) {
        if (a == 2) {
            if (g.given_up) return tr::line(tr::D_R3D_THIS_RUN, {{"what", tr::line(tr::AUTO)}});
            return tr::line(tr::AUTO_IS, {{"what", tr::line(g.use_gpu ? tr::R3D_GPU : tr::R3D_CPU)}});
        }
        if (a == 1) {
            if (g.given_up) return tr::line(tr::D_R3D_THIS_RUN, {{"what", tr::line(tr::R3D_GPU)}});
            return tr::line(tr::R3D_GPU);
        }
        return tr::line(tr::R3D_CPU);
    }
    const tr::line what = a == 0 ? tr::line(tr::R3D_CPU) : tr::line(a == 2 ? tr::AUTO : tr::R3D_GPU);
    if (c.crash_reported) return tr::line(tr::D_R3D_CRASHED);
    if (c.cpu_3d_at_start) return tr::line(tr::D_R3D_NEXT_START, {{"what", what}});
    return tr::line(tr::D_R3D_WONT_START, {{"what", what}});
}

std::string render_state_line(const char* reason, const render_state_facts& f) {
    // Integer division gives the supersampling: scale 2 drawn at 6 is 3, so "3x". Under the 1x
    // fall-back, scale 4 drawn at 1 gives 0, which is raised to 1 and reads "off". A scale of 0
    // never reaches the division.
    const int factor = f.scale > 0 ? std::max(1, f.drawing_scale / f.scale) : 1;
    const char* aa = f.antialiasing == 0 ? "Low" : factor < 2 ? "off" : factor == 2 ? "2x" : "3x";
    const char* shape = f.shape == 0 ? "fit" : picture_shape_name(f.shape);
    char line[512];
    std::snprintf(line, sizeof line,
                  "render state (%s): %dx (drawn at %dx), antialiasing %s, %s, the 3D: %s, the 2D on the %s (%s), "
                  "smooth pictures %s, governor %s, vsync %d, screen %.2f Hz, window %d x %d",
                  reason, f.scale, f.drawing_scale, aa, shape, f.renderer_3d.c_str(), f.composed ? "GPU" : "CPU",
                  f.renderer.c_str(), f.smooth_motion ? "each refresh" : "off (each frame's own)", "none", f.vsync,
                  static_cast<double>(f.refresh), f.window_w, f.window_h);
    return line;
}

// Called by draw_picture after a picture of kind F, N or W; a true result becomes one_x_request
// there. The failure check comes before the timing, so a failing picture is not counted.
bool report_3d_stats(stats_report& r, const choice_context& x, u64 now_ns) {
    renderer_choice& c = x.c;
    if (!c.gpu_3d) return false;
    const kestrel_video::gpu3d_drawing& d = x.board.gpu3d_state;
    // The count is compared with the last one seen, so a failure is handled once, not at every
    // later picture.
    if (d.stats.failures != c.g3.failures_seen) {
        c.g3.failures_seen = d.stats.failures;
        bool one_x = false;
        // Only the first failure writes the notice and asks for 1x; a later one just sets the CPU
        // state again and returns false.
        if (!c.g3.given_up) {
            std::fprintf(stderr, "3D renderer: the GPU failed: the CPU for this run\n");
            if (d.stats.given_up != 0) note_3d_on_cpu(c.notice, tr::CPU_WHY_WRONG, tr::CPU_TODO_UPDATE);
            else note_3d_on_cpu(c.notice, tr::CPU_WHY_STOPPED, tr::CPU_TODO_NEXT_START);
            one_x = true;
        }
        c.g3.use_gpu = false;
        c.g3.given_up = true;
        set_gpu3d_flags(x);
        return one_x;
    }
    const auto& s = x.board.video.stats;
    const double ms = s.gpu_used ? s.gpu_3d_ms : s.cpu_3d_ms;
    // A picture with next to no 3D time would pull the averages down, so it neither counts nor
    // starts the interval.
    if (ms <= 0.01) return false;
    if (!r.started) {
        r.started = true;
        r.start_ns = now_ns;
    }
    const int k = s.gpu_used ? 1 : 0;
    r.sum_ms[k] += ms;
    ++r.count[k];
    if (s.gpu_used) {
        r.record_ms += d.frame.submit_ms;
        r.on_gpu_ms += d.frame.gpu_ms;
    }
    // Tested only when a picture was counted, so after a pause the report can cover more than 10
    // s.
    if (now_ns - r.start_ns < 10'000'000'000ull) return false;
    std::string line = "the 3D: " + tr::render_english(renderer_3d_text(x.settings.renderer_3d, c));
    char piece[160];
    for (const int i : {1, 0}) {
        // Skipping an unused renderer also avoids dividing by zero.
        if (r.count[i] == 0) continue;
        std::snprintf(piece, sizeof piece, ", the %s %.2f ms a picture (%d)", i ? "GPU" : "CPU",
                      r.sum_ms[i] / r.count[i], r.count[i]);
        line += piece;
    }
    if (r.count[1] != 0) {
        std::snprintf(piece, sizeof piece, " [GPU: recording %.2f ms, on the GPU %.2f ms]", r.record_ms / r.count[1],
                      r.on_gpu_ms / r.count[1]);
        line += piece;
    }
    // The board's count runs on, so the last report's is subtracted: 1500 after 1200 reports 300.
    if (d.stats.texture_frames > r.texture_frames) {
        std::snprintf(piece, sizeof piece, ", %" PRIu64 " straight into the renderer's texture (not waited for)",
                      d.stats.texture_frames - r.texture_frames);
        line += piece;
    }
    if (d.stats.checked != 0) {
        std::snprintf(piece, sizeof piece, ", checked %" PRIu64 ", %" PRIu64 " differ", d.stats.checked,
                      d.stats.differed);
        line += piece;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    const u64 texture_frames = d.stats.texture_frames;
    // Clears the sums for fresh averages; the texture count and start time are then set again, so
    // the next interval begins now.
    r = {};
    r.texture_frames = texture_frames;
    r.started = true;
    r.start_ns = now_ns;
    return false;
}
