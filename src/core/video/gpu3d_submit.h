#pragma once
// The GPU frame: while it is open, each flush of the display list hands its
// sorted quads here instead of to the rasteriser. Each flush is kept whole
// (so that the frame can still be drawn on the CPU) and turned into gpu3d
// polygons and, where the GPU cannot make them, their spans.
//
// Bounds (the lists are game data): a frame keeps at most frame_quad_cap quads
// and span_budget span records (given spans plus GPU span slots). A flush that
// would pass either hands the frame to the CPU at once: what was kept is drawn
// by the rasteriser and the rest of the frame's flushes go straight to it. The
// worst case kept is then 1,000,000 x 264 bytes of quads, points and polygons
// plus 8 Mi x 16 bytes of spans (about 390 MiB), the same order as the quad and
// point pools themselves; a game frame keeps a few hundred kilobytes.

#include <chrono>
#include <vector>

#include "core/common/types.h"
#include "core/video/bitmap.h"
#include "core/video/gpu3d.h"
#include "core/video/raster.h"
#include "core/video/view.h"

namespace kestrel_video {

/// One flush of the frame: its clip and its run of saved quads.
struct gpu3d_batch {
    rectangle clip;
    u64 first = 0;
    u64 count = 0;
};

/// Rows covered by something; empty is (0x40000000, -1).
struct row_range {
    s32 first = 0x40000000;
    s32 last = -1;
    bool empty() const { return first > last; }
    void widen(s32 a, s32 b) {
        if (a < first) first = a;
        if (b > last) last = b;
    }
};

struct gpu3d_frame {
    static constexpr u64 frame_quad_cap = 1000000;  ///< the quad pool's size
    static constexpr u64 span_budget = u64{1} << 23;
    /// Vertices at least this far out (or not numbers) send the frame to the CPU.
    static constexpr f32 vertex_limit = 10000000.0f;

    u64 quad_cap = frame_quad_cap;  ///< the bounds of this frame (tests lower them)
    u64 span_cap = span_budget;
    bool active = false;        ///< the GPU-frame flag: flushes come here
    bool out_of_range = false;  ///< a vertex out of range: the rest of the frame is only saved
    bool on_cpu = false;        ///< the frame outgrew the bounds and was drawn by the CPU as it went
    s32 width = 0;
    s32 height = 0;
    std::vector<gpu3d_batch> batches;
    std::vector<quad_t> saved_quads;    ///< point pointers unset: saved_points holds four per quad
    std::vector<point_t> saved_points;
    std::vector<gpu3d_poly> polys;
    std::vector<gpu3d_span> spans;
    s32 row_total = 0;                  ///< rows of the GPU-made spans: the GPU needs twice this many slots
    row_range span_rows;
    row_range shadow_rows;              ///< rows of translucent shadow polygons
    f64 submit_ms = 0;
    std::vector<quad_t*> redraw_list;   ///< scratch of the CPU redraw

    /// The span slots the GPU fills.
    u64 slots() const { return 2 * static_cast<u64>(row_total); }
};

/// Milliseconds since t on the monotonic clock.
inline f64 ms_since(std::chrono::steady_clock::time_point t) {
    const std::chrono::duration<f64, std::milli> took = std::chrono::steady_clock::now() - t;
    return took.count();
}

// gpu3d_submit.cpp

/// Opens a GPU frame for a picture of the bitmap's size.
void gpu3d_begin_frame(gpu3d_frame& frame, const bitmap_rgb32& bitmap);
/// Keeps and converts quads[0..n) (farther first) under the view's clip. False
/// when the frame would pass its bounds; the flush then keeps nothing.
bool submit_gpu3d(gpu3d_frame& frame, raster_state& raster, const view_t& view, quad_t* const* quads, s32 n,
                  u64 frame_counter);
/// Draws every saved flush with the CPU rasteriser, in order, under its clip.
void redraw_gpu3d_on_cpu(gpu3d_frame& frame, raster_state& raster, bitmap_rgb32& bitmap);
/// Hands an open frame to the CPU: the saved flushes are drawn into the bitmap
/// at once and the frame is closed; later flushes draw straight away.
void gpu3d_frame_to_cpu(gpu3d_frame& frame, raster_state& raster, bitmap_rgb32& bitmap);

} // namespace kestrel_video
