// The GPU frame's submission. Every choice here mirrors the rasteriser's, so
// that the GPU's picture is the CPU's: the same colour word in use, the same
// clip cut to the picture, the same rows, and the rasteriser itself for the
// spans the GPU cannot make (the fixed-point walk, checkerboard shadows of
// squares larger than a pixel).

#include "core/video/gpu3d_submit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kestrel_video {

namespace {

bool log_gpu3d() {
    // Read once, at the first call; a later change of the variable has no effect.
    static const bool on = std::getenv("QK_LOG_GPU3D") != nullptr;
    return on;
}

/// The frame's sizes before a flush, to take the flush back whole.
struct frame_mark {
    // Sizes are enough to undo a flush because it only appends to the lists. The row ranges are
    // kept by value, since a widened range cannot be narrowed again. The points need no size of
    // their own: there are four per saved quad.
    std::size_t batches, quads, polys, spans;
    s32 row_total;
    row_range span_rows, shadow_rows;
    bool out_of_range;

    explicit frame_mark(const gpu3d_frame& f)
        : batches(f.batches.size()), quads(f.saved_quads.size()), polys(f.polys.size()), spans(f.spans.size()),
          row_total(f.row_total), span_rows(f.span_rows), shadow_rows(f.shadow_rows), out_of_range(f.out_of_range) {}

    void restore(gpu3d_frame& f) const {
        f.batches.resize(batches);
        f.saved_quads.resize(quads);
        f.saved_points.resize(4 * quads);
        f.polys.resize(polys);
        f.spans.resize(spans);
        f.row_total = row_total;
        f.span_rows = span_rows;
        f.shadow_rows = shadow_rows;
        f.out_of_range = out_of_range;
    }
};

/// A quad of two distinct integer positions: one span per pixel of its line.
void add_line(gpu3d_frame& f, const rectangle& clip, const point_t& a, const point_t& b, u32 word, u32 batch,
              s32 k) {
    s64 sx, sy, ex, ey;
    if (!clip_line(clip, a.sx, a.sy, b.sx, b.sy, sx, sy, ex, ey)) return;
    const bool shadow = (word & 0x01000000u) != 0;
    // The spans are recorded before their polygon, under the index it will get: with 5 polygons in
    // the list they carry 5. If no pixel survives, no polygon is pushed and the index stays free
    // for the next quad, so no span refers to a missing polygon.
    const u32 index = static_cast<u32>(f.polys.size());
    const std::size_t before = f.spans.size();
    walk_line(sx, sy, ex, ey, [&](s64 x, s64 y) {
        if (x < 0 || x >= f.width || y < 0 || y >= f.height) return;
        if (shadow && !checker_on(static_cast<s32>(x), static_cast<s32>(y), k)) return;
        f.spans.push_back({index, static_cast<s32>(y), static_cast<s32>(x), static_cast<s32>(x)});
        f.span_rows.widen(static_cast<s32>(y), static_cast<s32>(y));
    });
    if (f.spans.size() == before) return;
    gpu3d_poly p{};
    // Bit 24 goes because the checkerboard has already been applied, pixel by pixel, in the walk
    // above.
    p.colour = word & ~0x01000000u;
    p.flags = gpu3d_flag::owner_only | (shadow && k == 1 ? gpu3d_flag::checker : 0u);
    p.batch = batch;
    f.polys.push_back(p);
}

// Clearing keeps the vectors' storage for the next frame. The row ranges are not reset here;
// gpu3d_begin_frame does that.
void empty_lists(gpu3d_frame& f) {
    f.batches.clear();
    f.saved_quads.clear();
    f.saved_points.clear();
    f.polys.clear();
    f.spans.clear();
    f.row_total = 0;
}

} // namespace

// The two caps are left alone, so lowered bounds hold for later frames too.
void gpu3d_begin_frame(gpu3d_frame& f, const bitmap_rgb32& bitmap) {
    f.active = true;
    f.out_of_range = false;
    f.on_cpu = false;
    f.width = bitmap.width;
    f.height = bitmap.height;
    empty_lists(f);
    f.span_rows = {};
    f.shadow_rows = {};
    f.submit_ms = 0;
}

bool submit_gpu3d(gpu3d_frame& f, raster_state& raster, const view_t& view, quad_t* const* quads, s32 n,
                  u64 frame_counter) {
    const auto start = std::chrono::steady_clock::now();
    const auto add_time = [&] { f.submit_ms += ms_since(start); };
    // A negative count would turn into a huge one in the unsigned sums below.
    n = std::max(n, 0);
    // Taken before the batch is pushed, so that a restore removes the batch as well.
    const frame_mark mark(f);
    // Tested before anything is added, so there is nothing to take back. Reaching the cap exactly
    // is allowed: with 999,990 quads kept and a cap of 1,000,000, a flush of 10 passes and one of
    // 11 is refused.
    if (f.saved_quads.size() + static_cast<u64>(n) > f.quad_cap) {
        add_time();
        return false;
    }
    const raster_mode& mode = raster.mode;
    const bool shadow_depth = shadow_depth_on(mode);
    const s32 k = mode.shadow_check_size;
    // The rasteriser cuts the clip to the picture; so do the polygons, so that
    // no span made from them can leave it.
    const rectangle clip{std::max(view.clip_min_x, 0), std::min(view.clip_max_x, f.width - 1),
                         std::max(view.clip_min_y, 0), std::min(view.clip_max_y, f.height - 1)};
    const bool clip_empty = clip.min_x > clip.max_x || clip.min_y > clip.max_y;
    const u32 batch = static_cast<u32>(f.batches.size());
    // The batch keeps the view's own clip, not the cut one, so that a redraw hands the rasteriser
    // the same view limits as the flush had.
    f.batches.push_back({{view.clip_min_x, view.clip_max_x, view.clip_min_y, view.clip_max_y},
                         f.saved_quads.size(),
                         static_cast<u64>(n)});

    for (s32 i = 0; i < n; ++i) {
        const quad_t& q = *quads[i];
        quad_t kept = q;
        // The points are copied and the pointers dropped: saved_points may move as it grows, so
        // pointers into it are set only at the redraw.
        kept.p = {};
        f.saved_quads.push_back(kept);
        for (const point_t* p : q.p) f.saved_points.push_back(*p);
        // The quad is saved by now, so a CPU redraw still has it even when no polygon is made.
        if (f.out_of_range || clip_empty) continue;

        // A word with bit 31 set is used inverted: 0xFEDFDFDF becomes 0x01202020, which has bit 24
        // set and is a shadow.
        const u32 word = (q.colour & 0x80000000u) ? ~q.colour : q.colour;
        const bool shadow = (word & 0x01000000u) != 0;
        const bool fighter = fighter_quad(q);
        if (const point_t* second = line_end(q)) {
            add_line(f, clip, *q.p[0], *second, word, batch, k);
        } else {
            u32 flags = fighter ? 0u : gpu3d_flag::not_fighter;
            u32 colour = word;
            const bool checker_shadow = shadow && !mode.translucent_shadows;
            if (shadow && !checker_shadow) {
                // A fighter's shadow by the word in use: a quad whose stored
                // word has bits 24 and 31 set is drawn solid by the CPU.
                flags |= gpu3d_flag::shadow;
                if (shadow_depth && fighter && (q.colour & 0x01000000u)) flags |= gpu3d_flag::fighter_shadow;
            } else if (checker_shadow) {
                colour = word & 0xFFFFFFu;
                // Squares of 2 pixels or more take their spans from the rasteriser below; smaller
                // ones leave the pattern to the checker flag.
                flags |= k >= 2 ? gpu3d_flag::owner_only : gpu3d_flag::checker;
            }
            gpu3d_poly p{};
            p.clip_min_x = clip.min_x;
            p.clip_max_x = clip.max_x;
            p.clip_min_y = clip.min_y;
            p.clip_max_y = clip.max_y;
            p.colour = colour;
            p.batch = batch;
            if (!mode.own_rasteriser || (checker_shadow && k >= 2)) {
                // Spans from the CPU.
                const u32 index = static_cast<u32>(f.polys.size());
                const std::size_t before = f.spans.size();
                record_quad_spans(raster, f.width, f.height, view, q, f.spans, index);
                // As in add_line, a polygon is pushed only when it has spans, which keeps the
                // recorded index right.
                if (f.spans.size() == before) continue;
                p.flags = flags;
                f.polys.push_back(p);
                for (std::size_t s = before; s < f.spans.size(); ++s) {
                    const s32 y = f.spans[s].y;
                    f.span_rows.widen(y, y);
                    if (flags & gpu3d_flag::shadow) f.shadow_rows.widen(y, y);
                }
            } else {
                bool in_range = true;
                for (int j = 0; j < 4; ++j) {
                    p.x[j] = q.p[j]->fx;
                    p.y[j] = q.p[j]->fy;
                    // NaN fails both tests.
                    in_range = in_range && std::fabs(p.x[j]) < gpu3d_frame::vertex_limit &&
                               std::fabs(p.y[j]) < gpu3d_frame::vertex_limit;
                }
                if (!in_range) {
                    if (log_gpu3d())
                        std::fprintf(stderr,
                                     "gpu3d: a vertex out of range (frame %llu, obj %06x: %g,%g %g,%g %g,%g %g,%g)\n",
                                     static_cast<unsigned long long>(frame_counter), q.id,
                                     static_cast<double>(p.x[0]), static_cast<double>(p.y[0]),
                                     static_cast<double>(p.x[1]), static_cast<double>(p.y[1]),
                                     static_cast<double>(p.x[2]), static_cast<double>(p.y[2]),
                                     static_cast<double>(p.x[3]), static_cast<double>(p.y[3]));
                    // The flush goes on and can still return true. From here on, later flushes
                    // included, quads are only saved, until gpu3d_begin_frame clears the flag.
                    f.out_of_range = true;
                    continue;
                }
                s32 first, last;
                fill_rows(clip, p.y, first, last);
                if (first > last) continue;
                p.first_row = first;
                p.row_count = last - first + 1;
                // Each row takes two slots, handed out in polygon order. With row_total at 30 this
                // polygon starts at slot 60; if it has 10 rows, row_total becomes 40 and the next
                // starts at 80. Adding to row_total before this line would shift the polygon past
                // its own slots.
                p.first_slot = static_cast<u32>(2 * static_cast<u64>(f.row_total));
                p.flags = flags | gpu3d_flag::gpu_spans;
                f.polys.push_back(p);
                f.row_total += p.row_count;
                f.span_rows.widen(first, last);
                if (flags & gpu3d_flag::shadow) f.shadow_rows.widen(first, last);
            }
        }
        // Recorded spans and GPU slots share one budget. Testing after each quad means the lists
        // pass it by one quad's worth at most before the whole flush is taken back.
        if (f.spans.size() + f.slots() > f.span_cap) {
            mark.restore(f);
            add_time();
            return false;
        }
    }
    add_time();
    return true;
}

void redraw_gpu3d_on_cpu(gpu3d_frame& f, raster_state& raster, bitmap_rgb32& bitmap) {
    view_t view{};
    // Batches are drawn in the order they were submitted, each under its own clip, so later
    // flushes cover earlier ones as they would have on the CPU.
    for (const gpu3d_batch& b : f.batches) {
        view.clip_min_x = b.clip.min_x;
        view.clip_max_x = b.clip.max_x;
        view.clip_min_y = b.clip.min_y;
        view.clip_max_y = b.clip.max_y;
        f.redraw_list.resize(b.count);
        for (u64 j = 0; j < b.count; ++j) {
            quad_t& q = f.saved_quads[b.first + j];
            // The saved points no longer grow here, so the pointers hold for the drawing. They go
            // stale once another flush is added, and every redraw sets them again.
            for (u64 c = 0; c < 4; ++c) q.p[c] = &f.saved_points[4 * (b.first + j) + c];
            f.redraw_list[j] = &q;
        }
        raster_quads(raster, bitmap, view, f.redraw_list.data(), static_cast<s32>(b.count));
    }
}

// A flush that submit_gpu3d refused is not among the saved ones, so it is not drawn here; it has
// to be drawn after this call to keep the painting order.
void gpu3d_frame_to_cpu(gpu3d_frame& f, raster_state& raster, bitmap_rgb32& bitmap) {
    if (log_gpu3d())
        std::fprintf(stderr, "gpu3d: frame %llu holds too much for the GPU: drawn by the CPU\n",
                     static_cast<unsigned long long>(raster.frame_counter));
    f.active = false;
    f.on_cpu = true;
    redraw_gpu3d_on_cpu(f, raster, bitmap);
    // Last, because the redraw reads the saved quads and points.
    empty_lists(f);
}

} // namespace kestrel_video
