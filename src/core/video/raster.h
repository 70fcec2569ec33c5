#pragma once
// The CPU polygon rasteriser: sorted quads into a picture, in one of two fills
// (a fixed-point edge walk at scale 1, a single-precision fill of pixel centres
// from scale 2), with checkerboard or translucent shadows, lines for quads that
// collapse to two points, and row bands on the worker pool that give the
// serial picture bit for bit.

#include <cstdlib>
#include <vector>

#include "core/common/types.h"
#include "core/video/bitmap.h"
#include "core/video/gpu3d.h"
#include "core/video/view.h"

namespace kestrel_video {

/// The board-wide drawing modes the render scale and shadow settings choose.
struct raster_mode {
    bool own_rasteriser = false;       ///< the floating-point fill (else the fixed-point walk)
    bool translucent_shadows = false;  ///< else checkerboard shadows
    s32 shadow_check_size = 1;         ///< checker square k
};

/// One recorded span is the GPU's span record: x0 > x1 is empty.
using raster_span = gpu3d_span;

/// What lives across flushes and frames.
struct raster_state {
    raster_mode mode;
    // Shadow depth: a stamp per pixel naming the quad that last drew it.
    std::vector<u32> stamps;
    s32 stamp_base = 0;
    s32 stamp_width = 0;
    s32 previous_count = 0;
    std::vector<u8> not_fighter;  ///< per quad of the flush: 1 unless it belongs to a fighter's model
    bool stamping = false;
    // Rows touched by translucent shadows since the last resolve; empty is (0x40000000, -1).
    s32 shaded_first = 0x40000000;
    s32 shaded_last = -1;
    u64 frame_counter = 0;  ///< the board's, for QK_PICK
};

/// The colour the layers under the 3D give a pixel (for shadows over nothing).
using under_colour = u32 (*)(const void* ctx, s32 x, s32 y);

// raster.cpp

/// Draws quads[0..n) (farther first) clipped to the view's clip rectangle.
void raster_quads(raster_state& state, bitmap_rgb32& bitmap, const view_t& view, quad_t* const* quads, s32 n);
/// Draws one quad with this thread's current state (band, quad index, recorder).
void draw_quad(raster_state& state, bitmap_rgb32& bitmap, const view_t& view, const quad_t& quad);
/// Resolves translucent shadows over the shaded rows within rect; under may be null (black).
void resolve_shadows(raster_state& state, bitmap_rgb32& bitmap, const rectangle& rect, under_colour under,
                     const void* ctx);
/// While installed (not null), this thread's span writers append to spans
/// instead of drawing, and lines draw nothing.
void set_span_recorder(std::vector<raster_span>* spans, u32 poly);
/// The spans draw_quad makes for one quad in a w x h picture, appended to spans
/// with the polygon index poly; no pixel is touched.
void record_quad_spans(raster_state& state, s32 w, s32 h, const view_t& view, const quad_t& quad,
                       std::vector<raster_span>& spans, u32 poly);
/// The second of exactly two distinct integer positions (a quad drawn as a line
/// from point 0), else null.
const point_t* line_end(const quad_t& quad);
/// Liang-Barsky in doubles: false when the segment misses the clip, else its
/// clipped ends (taken with lround where cut).
bool clip_line(const rectangle& clip, s32 ax, s32 ay, s32 bx, s32 by, s64& sx, s64& sy, s64& ex, s64& ey);
/// Whether the checkerboard of k-pixel squares keeps pixel (x, y).
inline bool checker_on(s32 x, s32 y, s32 k) { return (((x / k) ^ (y / k)) & 1) == 0; }
/// Whether the shadow stamps are kept: the own rasteriser with translucent
/// shadows, unless QK_NO_SHADOW_DEPTH is set (read once).
bool shadow_depth_on(const raster_mode& mode);
/// The rows the floating-point fill walks for these four y under the clip
/// (first > last: none).
void fill_rows(const rectangle& clip, const f32 (&y)[4], s32& first, s32& last);
/// Whether a quad belongs to a fighter's model (bits 19 to 22 of its id).
inline bool fighter_quad(const quad_t& q) { return (q.id & 0x00780000u) != 0; }

/// Bresenham's walk from (sx, sy) to (ex, ey), both ends included.
template <class F>
void walk_line(s64 sx, s64 sy, s64 ex, s64 ey, F&& pixel) {
    const s64 adx = std::llabs(ex - sx), ady = std::llabs(ey - sy);
    const s64 step_x = sx < ex ? 1 : -1, step_y = sy < ey ? 1 : -1;
    s64 err = adx - ady;
    s64 x = sx, y = sy;
    for (;;) {
        pixel(x, y);
        if (x == ex && y == ey) break;
        const s64 e2 = 2 * err;
        if (e2 > -ady) {
            err -= ady;
            x += step_x;
        }
        if (e2 < adx) {
            err += adx;
            y += step_y;
        }
    }
}

} // namespace kestrel_video
