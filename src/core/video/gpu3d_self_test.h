#pragma once
// The GPU 3D self-test: a fixed synthetic scene drawn by the CPU rasteriser and
// through the board's gpu3d renderer, timed and compared pixel by pixel. The
// scene has what the game's pictures need: overlapping quads, slanted edges, a
// grid of touching parallelograms, a fighter's shadows and many small quads.

#include <array>
#include <vector>

#include "core/common/types.h"
#include "core/video/display_list.h"
#include "core/video/gpu3d_draw.h"

namespace kestrel_video {

/// A quad with its own four points; the point pointers are set where it is used.
struct owned_quad {
    std::array<point_t, 4> points{};
    quad_t quad{};
    /// Points the quad at its own points.
    quad_t* link() {
        for (std::size_t i = 0; i < 4; ++i) quad.p[i] = &points[i];
        return &quad;
    }
};

// gpu3d_self_test.cpp

/// (x, y), (x + w, y), (x + w + skew, y + h), (x + skew, y + h); integer
/// positions truncated; z 0.
owned_quad test_quad(f32 x, f32 y, f32 w, f32 h, f32 skew, u32 colour, u32 id);
/// The 1140 quads of the test scene for a picture of w x h, in drawing order.
std::vector<owned_quad> self_test_scene(s32 w, s32 h);
/// Draws the scene at w x h with the CPU and through d's renderer: false when
/// there is no renderer or the GPU did not draw it; otherwise the medians of
/// the timed repetitions and, when count is given, the comparison (kept in
/// d.self_test). The board's statistics and shaded rows are left as they were.
bool gpu3d_self_test(display_state& state, gpu3d_drawing& d, const gpu3d_frame_context& ctx, s32 w, s32 h,
                     s32 repetitions, f64* cpu_ms, f64* gpu_ms, u64* count);

} // namespace kestrel_video
