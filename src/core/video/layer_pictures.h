#pragma once
// Layer pictures: at any render scale above 1, or with the wide picture's extra
// columns, each tile layer is drawn once per emulated frame at the board's own
// 496 x 384 (plus the extra columns) and then enlarged into the frame: whole
// pixels, stretched across a wide frame, or shifted by a sub-pixel scroll.

#include <array>
#include <vector>

#include "core/common/row_pool.h"
#include "core/common/types.h"
#include "core/video/bitmap.h"
#include "core/video/tile_layers.h"

namespace kestrel_video {

inline constexpr s32 layer_height = 384;
/// Stamp of a picture that was never drawn or must be drawn again.
inline constexpr u64 never_drawn = ~0ull;

/// x / n rounded down, for a positive n.
inline s32 floor_div(s32 x, s32 n) { return x >= 0 ? x / n : -((-x + n - 1) / n); }

/// One tile layer drawn at 1x, with the span of drawn pixels of each row.
struct layer_picture {
    u64 frame = never_drawn;  ///< board frame when last drawn
    s32 flags = 0;            ///< draw flags it was drawn with
    s32 extra = 0;            ///< extra columns per side it was drawn with
    bitmap_rgb32 picture;     ///< (496 + 2 x extra) x 384; empty pixels 0xFF000000
    std::array<s16, layer_height> row_first{};  ///< first drawn column per row (0 for an empty row)
    std::array<s16, layer_height> row_end{};    ///< one past the last drawn column (0 for an empty row)
    u64 version = 0;          ///< raised at each redraw
};

/// Layer 4 drawn opaque: the stage backdrop.
struct backdrop_layer_picture {
    bitmap_rgb32 picture;
    u64 frame = never_drawn;
    s32 extra = 0;
    bool art = false;  ///< drawn for the backdrop art (with source indices)
    u64 version = 0;
};

/// What the board keeps of its layer pictures.
struct layer_set {
    std::array<layer_picture, 8> layers;
    backdrop_layer_picture backdrop;
    std::vector<u32> backdrop_source;  ///< per backdrop pixel the tile-map source, 0xFFFFFFFF where none
    std::vector<s32> column_map;       ///< per frame column the picture column of the sub-pixel path
    std::vector<s32> stretch_columns;  ///< per frame column the picture column of the stretched copy
    bool layers_parallel = false;      ///< prepare_layers has set the tiles' x_offset for its jobs
};

/// A layer and the flags the frame draws it with.
struct layer_job {
    int layer;
    u32 flags;
};
/// The layers prepared ahead, in this order; layer 4 is never among them.
inline constexpr std::array<layer_job, 7> prepared_layers{{{6, tile_layers::opaque},
                                                          {2, 0},
                                                          {0, 0},
                                                          {7, 0},
                                                          {5, 0},
                                                          {3, 0},
                                                          {1, 0}}};

/// How a layer picture goes into the frame.
struct layer_copy {
    const bitmap_rgb32* picture = nullptr;
    const s16* row_first = nullptr;  ///< null: every row counts whole
    const s16* row_end = nullptr;
    s32 scale = 1;
    s32 extra = 0;
    bool stretch = false;  ///< the middle 496 columns spread over the whole frame width
    bool wide = false;     ///< the frame's game picture may fill the extra columns
    f32 x = 0;             ///< sub-pixel offsets in layer pixels (backdrop only)
    f32 y = 0;
};

// layer_pictures.cpp

/// The picture must be drawn again for this frame, flags and extra columns.
bool layer_stale(const layer_picture& p, u64 frame, s32 extra, u32 flags);
/// Brings the picture of layer (taken modulo 8) up to date and returns it.
layer_picture& prepare_layer(layer_set& set, tile_layers& tiles, int layer, u32 flags, u64 frame, s32 extra);
/// Brings the stale pictures of prepared_layers up to date in parallel when two or more are stale;
/// returns how many it drew (a single stale one is left to its draw).
s32 prepare_layers(layer_set& set, tile_layers& tiles, u64 frame, s32 scale, s32 extra, row_pool& pool);
/// Draws the backdrop picture again when its stamps differ; with art, also its source indices.
void prepare_backdrop(layer_set& set, tile_layers& tiles, u32 flags, u64 frame, s32 extra, bool art);
/// Enlarges a layer picture into the frame (rows on the pool).
void copy_layer_picture(bitmap_rgb32& frame, const layer_copy& copy, layer_set& set, row_pool& pool);

/// Picture shapes the board takes: 4:3 up to 8.888889.
inline constexpr f32 aspect_min = 1.3333334f;
inline constexpr f32 aspect_max = 8.888889f;
/// The aspect clamped to the shapes the board takes.
f32 clamp_aspect(f32 aspect);
/// Extra board columns per side that widen the 4:3 picture to the aspect (clamped first).
s32 extra_columns(f32 aspect);

} // namespace kestrel_video
