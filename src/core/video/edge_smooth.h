#pragma once
// Edge smoothing of the 3D: after the 3D and its shadows are drawn, each pixel
// where the 3D meets something else is blended a little towards one
// neighbour across the edge; flat areas and the tile layers stay as they are.

#include <array>
#include <vector>

#include "core/common/row_pool.h"
#include "core/common/types.h"
#include "core/video/bitmap.h"
#include "core/video/gpu_parts.h"

namespace kestrel_video {

/// A blended pixel: its index (y x width + x) and its new colour.
struct smooth_change {
    u32 index = 0;
    u32 colour = 0;
};

/// The change lists kept between frames, one per task.
struct edge_smooth_state {
    static constexpr int tasks = 64;
    std::array<std::vector<smooth_change>, tasks> changes;
    /// Eight columns at a time where the CPU has AVX2; off, four (the tests
    /// check both give the same pictures).
    bool wide_vectors = true;
};

// edge_smooth.cpp

/// Smooths the 3D's edges in the frame bitmap. A plain frame (parts null)
/// tells the background by tag bit 30 and loses every tag afterwards; a parts
/// frame tells it by the empty pixel, takes its colour from the parts behind
/// the 3D and looks only at the rows next to and within dirty_rows.
void edge_smooth(edge_smooth_state& state, bitmap_rgb32& bitmap, const gpu_parts* parts, const row_range& dirty_rows,
                 row_pool& pool);

/// The blend of one pixel from its colours (0x00RRGGBB: centre, up, down,
/// left, right); false when it stays as it is.
bool smooth_pixel(const std::array<u32, 5>& colours, u32& out);

} // namespace kestrel_video
