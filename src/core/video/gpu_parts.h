#pragma once
// A picture described as parts: rectangles cut from a few layer pictures (the
// tile layers at 1x, the backdrop art, the side bands, the frame bitmap that
// holds the 3D) or filled with one colour, painted in list order. The host
// puts them together on the GPU, or on the CPU when it checks the GPU.

#include <array>
#include <vector>

#include "core/common/types.h"

namespace kestrel_video {

struct gpu_parts {
    /// A picture the parts cut from; the pixels are not owned.
    struct layer {
        const u32* pixels = nullptr;  ///< null: the layer is not used this frame
        s32 width = 0;
        s32 height = 0;
        s64 pitch = 0;       ///< pixels per row
        u64 generation = 0;  ///< moves whenever the pixels change; 0 for the frame bitmap (see `changed`)
    };

    /// One rectangle of the picture, from a layer or of one colour.
    struct part {
        s32 layer = -1;  ///< index into `layers`, -1 for a solid colour
        f32 src_x = 0, src_y = 0, src_w = 0, src_h = 0;  ///< in the layer picture's pixels (zeros when solid)
        f32 dst_x = 0, dst_y = 0, dst_w = 0, dst_h = 0;  ///< in picture pixels
        s32 col_from = 0;            ///< the part covers only picture columns [col_from, col_to)
        s32 col_to = 0x40000000;
        u32 colour = 0;              ///< 0x00RRGGBB of a solid part; 0 for a picture part
    };

    /// A rectangle of the frame bitmap; x1 and y1 exclusive.
    struct rect {
        s32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };

    /// Layer indices.
    enum : s32 {
        back_first = 0,          ///< tile layer 6, whole-pixel scroll
        back_second = 1,         ///< tile layer 4, whole-pixel scroll
        back_first_shifted = 2,  ///< tile layer 6 with a sub-pixel scroll (padded copy)
        back_second_shifted = 3, ///< tile layer 4 with a sub-pixel scroll (padded copy)
        back_merged = 4,         ///< tile layers 2 and 0 at 1x
        front_merged = 5,        ///< tile layers 7, 5, 3, 1 at 1x
        backdrop_art = 6,        ///< the scaled backdrop art
        frame = 7,               ///< the frame bitmap: the 3D, its shadows and smoothed edges
        side_bands = 8,          ///< the side bands of a widened screen
        layer_count = 9,
    };

    std::array<layer, layer_count> layers{};
    std::vector<part> parts;     ///< painting order: a later part covers an earlier one
    std::vector<rect> changed;   ///< frame-bitmap rectangles changed since the last parts frame; empty when `full`
    bool full = false;           ///< the whole frame bitmap changed
    s32 target_3d = -1;          ///< the GPU 3D target that holds this frame's 3D; -1: it is in the frame bitmap
    bool smooth_3d = false;      ///< edge smoothing of the 3D is left to the GPU
};

} // namespace kestrel_video
