#pragma once
// The CPU polygon rasteriser: sorted quads into a picture, in one of two fills
// (a fixed-point edge walk at scale 1, a single-precision fill of pixel centres
// from scale 2), with checkerboard or translucent shadows, lines for quads that
// collapse to two points, and row bands on the worker pool that give the
// serial picture bit for bit.

#include <vector>

#include "core/common/types.h"
#include "core/video/bitmap.h"
#include "core/video/view.h"

namespace kestrel_video {

/// The board-wide drawing modes the render scale and shadow settings choose.
struct raster_mode {
    bool own_rasteriser = false;       ///< the floating-point fill (else the fixed-point walk)
    bool translucent_shadows = false;  ///< else checkerboard shadows
    s32 shadow_check_size = 1;         ///< checker square k
};

/// One recorded span (the GPU span record's layout): x0 > x1 is empty.
struct raster_span {
    u32 poly = 0;
    s32 y = 0;
    s32 x0 = 0;
    s32 x1 = 0;
};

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
/// While installed (not null), this thread's span writers append to spans instead of drawing.
void set_span_recorder(std::vector<raster_span>* spans, u32 poly);
/// Whether a quad belongs to a fighter's model (bits 19 to 22 of its id).
inline bool fighter_quad(const quad_t& q) { return (q.id & 0x00780000u) != 0; }

} // namespace kestrel_video
