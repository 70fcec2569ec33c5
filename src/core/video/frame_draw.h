#pragma once
// What the frame drawing keeps between pictures, and its picture helpers:
// the mark of pixels drawn before the 3D, and the guard that lets the second
// pass show only where the picture is black or nearly so.

#include <vector>

#include "core/common/types.h"
#include "core/video/bitmap.h"

namespace kestrel_video {

struct frame_stats {
    u64 tile_refreshes = 0;
    u64 layers_prepared = 0;  ///< layer pictures drawn ahead in parallel
    u64 refresh_ns = 0;
    u64 prepare_ns = 0;
    u64 smooth_ns = 0;
    f64 cpu_3d_ms = 0;
    f64 gpu_3d_ms = 0;
    bool gpu_used = false;
};

struct frame_draw_state {
    s64 last_refreshed_frame = -1;  ///< frame of the last tile refresh; -1 forces the next
    bool wide = false;              ///< this frame's game picture may fill the extra columns
    bool wide_shown = false;        ///< the decision last logged
    s32 last_quad_count = 0;
    bool edge_smoothing = false;    ///< set by the host's antialiasing setting
    bool hide_hud = false;          ///< set by the host's HUD setting
    s32 scale = 1;                  ///< render scale
    s32 extra = 0;                  ///< wide-screen columns per side at 1x
    f32 aspect = 1.3333334f;        ///< the picture's width / height
    bool arcade_shadows = false;
    s32 side_art = -1;              ///< the screen art filling the side bands this frame, -1 none
    bool wait_for_jobs = false;     ///< the host redraws: a backdrop scaling is waited for at once
    bool redrawing = false;         ///< a picture of a frame already run is drawn again
    bool key_logged = false;        ///< QK_LOG_BACKDROP has logged a screen key
    u32 logged_key = 0;             ///< the screen key it logged last
    // The second pass's guard, made on first use for the picture's size.
    std::vector<u8> bright_mask;
    std::vector<u32> bright_copy;
    s32 bright_width = 0;
    s32 bright_height = 0;
    frame_stats stats;
};

// frame_draw.cpp

/// Sets bit 30 on every pixel of the picture, rows on the worker pool.
void mark_before_3d(bitmap_rgb32& bitmap);
/// Keeps rect's pixels and marks those with a colour byte above 8.
void keep_bright_pixels(frame_draw_state& state, const bitmap_rgb32& bitmap, const rectangle& rect);
/// Puts the kept bright pixels of rect back.
void restore_bright_pixels(const frame_draw_state& state, bitmap_rgb32& bitmap, const rectangle& rect);
/// Fills rect with a colour (cut to the picture).
void fill_rect(bitmap_rgb32& bitmap, const rectangle& rect, u32 colour);
/// rect cut to the picture.
rectangle clip_to(const bitmap_rgb32& bitmap, const rectangle& rect);

} // namespace kestrel_video
