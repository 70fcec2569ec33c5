/*
 * Finishes a frame's 3D by handing its collected polygons and spans to the GPU renderer, and falls
 * back to the CPU rasteriser when that can't be done. draw_gpu3d picks one of two GPU paths: into
 * the renderer's own texture, or into the bitmap in memory. Some bitmap frames are also drawn by
 * the CPU and compared pixel by pixel; a countdown check can reject the GPU's picture, a periodic
 * one only counts and logs. The counters and the check picture in gpu3d_drawing carry over from
 * frame to frame and decide which frames are checked.
 */
#include "core/video/gpu3d_draw.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace kestrel_video {

namespace {

using clock = std::chrono::steady_clock;

/// The bitmap's storage in bytes, rounded up to the 16 KiB blocks it is made of.
u64 storage_bytes(const bitmap_rgb32& bm) {
    // For 320 x 240 pixels, 307200 bytes are 18.75 blocks and become 19, or 311296 bytes.
    constexpr u64 block = picture_allocator<u32>::block;
    const u64 bytes = static_cast<u64>(bm.pixels.size()) * 4;
    return (bytes + block - 1) / block * block;
}

void log_check(const picture_diff& diff, u64 frame_counter, s32 w, s32 h) {
    // The index of the first difference is split into x and y: 1000 at width 320 is 40,3.
    const u64 width = static_cast<u64>(w);
    std::fprintf(stderr, "gpu3d check: frame %llu %dx%d: %zu pixels differ (first at %zu,%zu: cpu %08x gpu %08x)\n",
                 static_cast<unsigned long long>(frame_counter), w, h, static_cast<std::size_t>(diff.differing),
                 static_cast<std::size_t>(diff.first % width), static_cast<std::size_t>(diff.first / width), diff.cpu,
                 diff.gpu);
}

/// A countdown check that kept the GPU: one fewer to go.
void count_down(gpu3d_drawing& d, raster_state& raster, const char* done_line) {
    // A count of 3 drops to 2 and returns; only the step from 1 to 0 prints the line and may free
    // the buffers.
    if (--d.check_countdown > 0) return;
    d.check_countdown = 0;
    std::fputs(done_line, stderr);
    // No CPU drawing is expected any more.
    if (d.check_period == 0) release_cpu_3d(d, raster);
}

/// Compares the GPU's picture with the CPU's drawing of the same frame.
void check_frame(gpu3d_drawing& d, gpu3d_frame& f, raster_state& raster, bitmap_rgb32& bm,
                 const gpu3d_frame_context& ctx, bool countdown) {
    // check_picture must still hold what lay under the 3D here, so that the CPU draws over the
    // same pixels as the GPU did.
    redraw_gpu3d_on_cpu(f, raster, d.check_picture);
    const u64 n = static_cast<u64>(bm.width) * static_cast<u64>(bm.height);
    picture_diff diff = compare_pictures(d.check_picture.pixels.data(), bm.pixels.data(), n);
    ++d.stats.checked;
    // A periodic check ends here whatever it finds: the GPU's picture stays and no limit is
    // applied.
    if (!countdown) {
        if (diff.differing == 0) return;
        ++d.stats.differed;
        log_check(diff, ctx.frame_counter, bm.width, bm.height);
        return;
    }
    add_test_diff(diff, n);
    if (diff.differing == 0) {
        count_down(d, raster, "the 3D on the GPU: the game's pictures checked against the CPU's, pixel for pixel\n");
        return;
    }
    ++d.stats.differed;
    log_check(diff, ctx.frame_counter, bm.width, bm.height);
    const gpu3d_limits limits = check_limits(n, ctx.chosen);
    // Both limits must hold. Pixels that differ by no more than rounding_limit are in neither
    // count, so any number of them passes.
    if (diff.one_only <= limits.one_only && diff.by_more <= limits.by_more) {
        std::fprintf(stderr,
                     "the 3D on the GPU: %zu of %d x %d pixels differ by rounding (%lld drawn on one only, %lld by "
                     "more than %d, colours by %d at most): keeping the GPU\n",
                     static_cast<std::size_t>(diff.differing), bm.width, bm.height,
                     static_cast<long long>(diff.one_only), static_cast<long long>(diff.by_more), rounding_limit,
                     diff.largest);
        count_down(d, raster, "the 3D on the GPU: the game's pictures checked against the CPU's\n");
        return;
    }
    // This frame shows the CPU's 3D; the host sends the 3D to the CPU.
    std::copy(d.check_picture.pixels.begin(), d.check_picture.pixels.begin() + static_cast<std::ptrdiff_t>(n),
              bm.pixels.begin());
    ++d.stats.failures;
    ++d.stats.given_up;
    // Ends the countdown without count_down, so the CPU's drawing buffers are kept.
    d.check_countdown = 0;
    std::fprintf(stderr,
                 "the 3D on the GPU: its picture isn't the CPU's (%zu pixels differ, %lld drawn on one only, %lld by "
                 "more than %d): the CPU's 3D from now on\n",
                 static_cast<std::size_t>(diff.differing), static_cast<long long>(diff.one_only),
                 static_cast<long long>(diff.by_more), rounding_limit);
}

} // namespace

// Sorts each differing pixel into at most one of one_only and by_more, so their sum never exceeds
// differing. The first difference is kept for the log.
picture_diff compare_pictures(const u32* cpu, const u32* gpu, u64 n) {
    picture_diff diff;
    for (u64 i = 0; i < n; ++i) {
        const u32 a = cpu[i], b = gpu[i];
        if (a == b) continue;
        if (diff.differing++ == 0) {
            diff.first = i;
            diff.cpu = a;
            diff.gpu = b;
        }
        // A different top byte, or black against a colour, means that only one side drew the
        // pixel. Its channel distance says nothing about rounding and is left out of largest.
        const bool a_black = (a & 0xFFFFFFu) == 0, b_black = (b & 0xFFFFFFu) == 0;
        if ((a >> 24) != (b >> 24) || a_black != b_black) {
            ++diff.one_only;
            continue;
        }
        // The pixel counts by its worst channel: 0x102030 against 0x122031 gives 2.
        s32 most = 0;
        for (int c = 0; c < 24; c += 8)
            most = std::max(most, std::abs(static_cast<s32>((a >> c) & 0xFF) - static_cast<s32>((b >> c) & 0xFF)));
        diff.largest = std::max(diff.largest, most);
        if (most > rounding_limit) ++diff.by_more;
    }
    return diff;
}

void add_test_diff(picture_diff& diff, u64 n) {
    const char* text = std::getenv("QK_GPU3D_TEST_DIFF");
    if (!text) return;
    const long long extra = std::strtoll(text, nullptr, 10);
    // A negative number makes every pixel count as differing. With 2 real differences, 5 gives a
    // total of 7 and adds 5 to one_only; text without a number reads as 0 and changes nothing.
    const u64 total = extra < 0 ? n : std::min(n, diff.differing + static_cast<u64>(extra));
    if (total <= diff.differing) return;
    diff.one_only += total - diff.differing;
    diff.differing = total;
}

gpu3d_limits check_limits(u64 n, bool chosen) {
    const f64 pixels = static_cast<f64>(n);
    // For 76800 pixels the limits are 19200 and 7680 when chosen, otherwise 3840 and 768. The
    // floor of 64 keeps very small pictures from failing over a few pixels.
    const f64 one_only = chosen ? 0.25 : 0.05, by_more = chosen ? 0.1 : 0.01;
    return {std::max<u64>(64, static_cast<u64>(pixels * one_only)), std::max<u64>(64, static_cast<u64>(pixels * by_more))};
}

void release_cpu_3d(gpu3d_drawing& d, raster_state& raster) {
    // Summed before the buffers go, from capacities, as that is the memory really held.
    const u64 bytes = static_cast<u64>(d.check_picture.pixels.capacity()) * 4 +
                      static_cast<u64>(raster.stamps.capacity()) * 4 + raster.not_fighter.capacity();
    d.check_picture = bitmap_rgb32{};
    raster.stamps = {};
    raster.not_fighter = {};
    // Reset along with stamps, so that the width doesn't describe a buffer that is gone.
    raster.stamp_width = 0;
    std::fprintf(stderr, "the 3D on the GPU: the CPU's drawing buffers let go (%.1f MB; made again if it draws)\n",
                 static_cast<f64>(bytes) / (1024.0 * 1024.0));
}

void draw_gpu3d(gpu3d_drawing& d, gpu3d_frame& f, raster_state& raster, bitmap_rgb32& bm,
                const gpu3d_frame_context& ctx) {
    f.active = false;
    const auto start = clock::now();
    const u64 n = f.polys.size();
    const s32 w = bm.width, h = bm.height;
    f64 gpu_ms = 0;
    bool by_gpu = false;

    // Each way out of draw_gpu3d ends here. It captures by reference, so by_gpu and gpu_ms must be
    // set before the call, and it empties the saved quads and points, so any CPU redraw of the
    // frame has to come first.
    const auto finish = [&] {
        d.frame.by_gpu = by_gpu;
        d.frame.polys = static_cast<s32>(n);
        d.frame.gpu_ms = gpu_ms;
        d.frame.submit_ms = f.submit_ms;
        d.frame.time_ms = f.submit_ms + ms_since(start);
        f.saved_quads.clear();
        f.saved_points.clear();
    };
    const auto cpu_redraw = [&] {
        ++d.stats.cpu_redraws;
        redraw_gpu3d_on_cpu(f, raster, bm);
        finish();
    };

    // The picture is already in the bitmap, so this only counts it; cpu_redraw would draw the 3D a
    // second time.
    if (f.on_cpu) {
        // The frame outgrew the GPU's bounds and was drawn by the CPU as it went.
        ++d.stats.cpu_redraws;
        finish();
        return;
    }
    if (f.out_of_range || !d.renderer) {
        cpu_redraw();
        return;
    }

    const u64 frames = d.stats.gpu_frames;
    // The texture path needs a place to report the target, and edge smoothing must be off or done
    // on the GPU, because this path leaves the bitmap without the 3D.
    const bool texture_open = d.targets_allowed && ctx.target_3d && !(ctx.edge_smoothing && !ctx.gpu_edges);
    // A checked picture comes back to the CPU: where the 3D can go into the
    // renderer's texture, the periodic check samples every other picture at
    // most, so that the players' path is drawn (and checked after composition) too.
    const u64 period = texture_open ? std::max<u64>(static_cast<u64>(d.check_period), 2) : static_cast<u64>(d.check_period);
    // With a countdown of 3 the checks fall on GPU frames 0, 60 and 120. One with fewer than 200
    // polygons is passed over and the next multiple of 60 is tried.
    const bool countdown = d.check_countdown > 0 && n > 199 && frames % 60 == 0;
    // Testing check_period first also avoids a remainder by zero, since period is 0 when checks
    // are off and the texture path is closed.
    const bool periodic = !countdown && d.check_period > 0 && frames % period == 0;
    const bool check = countdown || periodic;
    if (check) {
        // The picture under the 3D, for the CPU's drawing.
        if (d.check_picture.width != w || d.check_picture.height != h) d.check_picture.allocate(w, h);
        // Has to come before the GPU draws, which overwrites these pixels in place.
        std::copy(bm.pixels.begin(), bm.pixels.end(), d.check_picture.pixels.begin());
    }

    if (!check && texture_open) {
        // With no polygons there is nothing to show: target_3d is left unset and the target index
        // doesn't move on.
        if (n == 0) {
            ++d.stats.gpu_frames;
            by_gpu = true;
            finish();
            return;
        }
        if (d.renderer->make_targets(w, h, 2) &&
            d.renderer->draw_to_target(f.polys.data(), n, f.spans.data(), f.spans.size(), f.slots(), w, h,
                                       f.span_rows.first, f.span_rows.last, d.target_index)) {
            *ctx.target_3d = d.target_index;
            // Alternates between the two targets, as draw_to_target returns once submitted and
            // reusing the same one would wait for it.
            d.target_index ^= 1;
            ++d.stats.gpu_frames;
            ++d.stats.texture_frames;
            by_gpu = true;
            finish();
            return;
        }
        std::fputs("the 3D on the GPU: drawing into the renderer's texture failed: the pictures come back to the "
                   "CPU from now on\n",
                   stderr);
        // Closes the texture path for later frames; this frame goes on below and is drawn into the
        // bitmap.
        d.targets_allowed = false;
    }

    // A frame without polygons skips the draw and still counts as a GPU frame, which keeps the
    // check intervals moving.
    if (n > 0 && !d.renderer->draw(f.polys.data(), n, f.spans.data(), f.spans.size(), f.slots(), bm.pixels.data(),
                                   storage_bytes(bm), w, h, f.span_rows.first, f.span_rows.last, &gpu_ms)) {
        ++d.stats.failures;
        std::fputs("the 3D on the GPU: a picture failed: drawn by the CPU\n", stderr);
        gpu_ms = 0;
        cpu_redraw();
        return;
    }
    ++d.stats.gpu_frames;
    // The shadow resolve must find the 0xFD tags the GPU left.
    if (raster.mode.translucent_shadows && !f.shadow_rows.empty()) {
        // The range only widens: 100..120 joined with 90..110 becomes 90..120.
        raster.shaded_first = std::min(raster.shaded_first, f.shadow_rows.first);
        raster.shaded_last = std::max(raster.shaded_last, f.shadow_rows.last);
    }
    by_gpu = true;
    // Runs before finish, while the frame's saved quads and points are still there for the CPU's
    // drawing.
    if (check) check_frame(d, f, raster, bm, ctx, countdown);
    finish();
}

} // namespace kestrel_video
