#pragma once
// The end of a GPU frame: where its 3D goes (a texture target of the renderer,
// the CPU picture through the renderer, or the CPU rasteriser when the GPU
// cannot take it), the checks of the GPU's picture against the CPU's, the
// fall-back, and the statistics the host prints.

#include "core/common/types.h"
#include "core/video/bitmap.h"
#include "core/video/gpu3d.h"
#include "core/video/gpu3d_submit.h"
#include "core/video/raster.h"

namespace kestrel_video {

/// Running counts of the GPU 3D.
struct gpu3d_stats {
    u64 gpu_frames = 0;
    u64 texture_frames = 0;  ///< drawn straight into a target texture
    u64 checked = 0;
    u64 differed = 0;        ///< checked frames that differed
    u64 failures = 0;        ///< pictures that failed or differed too much
    u64 cpu_redraws = 0;     ///< frames whose 3D the CPU drew instead
    u64 given_up = 0;        ///< checks that sent the 3D back to the CPU
};

/// The last GPU frame's values.
struct gpu3d_frame_values {
    bool by_gpu = false;  ///< the 3D was drawn by the GPU
    s32 polys = 0;
    f64 time_ms = 0;      ///< submission and drawing
    f64 gpu_ms = 0;       ///< the renderer's own time of a CPU picture
    f64 submit_ms = 0;
};

/// How two pictures differ.
struct picture_diff {
    u64 differing = 0;
    u64 one_only = 0;  ///< drawn on one only: the tags differ or exactly one colour is 0
    u64 by_more = 0;   ///< the others whose largest channel difference is above rounding_limit
    s32 largest = 0;   ///< the largest channel difference of the others
    u64 first = 0;     ///< index of the first differing pixel
    u32 cpu = 0;       ///< its two values
    u32 gpu = 0;
};

/// Channel differences up to this count as rounding.
inline constexpr s32 rounding_limit = 8;

struct gpu3d_drawing {
    gpu3d* renderer = nullptr;   ///< the host owns it
    bool targets_allowed = false;
    s32 target_index = 0;        ///< the target the next texture frame goes to
    s32 check_countdown = 0;     ///< qualifying frames still to check
    s32 check_period = 0;        ///< every n-th GPU frame is checked (at most every other one of those that can go into a texture); 0 none
    bitmap_rgb32 check_picture;  ///< the CPU's drawing of a checked frame
    gpu3d_stats stats;
    gpu3d_frame_values frame;
    picture_diff self_test;      ///< the last self-test's comparison
};

/// What the board tells the drawing about this frame.
struct gpu3d_frame_context {
    s32* target_3d = nullptr;  ///< the picture parts' 3D target; null when the frame has no picture parts
    bool edge_smoothing = false;
    bool gpu_edges = false;    ///< the compositor smooths the 3D's edges itself
    bool chosen = false;       ///< the player named the GPU: wider limits
    u64 frame_counter = 0;
};

/// The most pixels drawn on one only and by more than rounding a check keeps the GPU with.
struct gpu3d_limits {
    u64 one_only = 0;
    u64 by_more = 0;
};

// gpu3d_draw.cpp

/// Draws the GPU frame's 3D into the bitmap (or a target) and closes the frame.
void draw_gpu3d(gpu3d_drawing& d, gpu3d_frame& frame, raster_state& raster, bitmap_rgb32& bitmap,
                const gpu3d_frame_context& ctx);
/// Lets the CPU's 3D buffers go (the check picture and the shadow stamps).
void release_cpu_3d(gpu3d_drawing& d, raster_state& raster);
/// Compares n pixels of two pictures.
picture_diff compare_pictures(const u32* cpu, const u32* gpu, u64 n);
/// QK_GPU3D_TEST_DIFF (read at each call): that many more differing pixels, at
/// most n; a negative value makes all n differ. As many more drawn on one only.
void add_test_diff(picture_diff& diff, u64 n);
/// The limits for a picture of n pixels.
gpu3d_limits check_limits(u64 n, bool chosen);

} // namespace kestrel_video
