#pragma once
// Layer pictures of a parts frame: the tile layers and the backdrop art go to
// the host as pictures at 1x (or at the output width when stretched) with a
// part that says where and how large they land. Each picture keeps a counter
// that moves only when its pixels change, so the host uploads a layer only then.

#include <array>
#include <vector>

#include "core/common/row_pool.h"
#include "core/common/types.h"
#include "core/video/bitmap.h"
#include "core/video/gpu_parts.h"
#include "core/video/layer_pictures.h"

namespace kestrel_video {

/// The last source of an unshifted back layer and a copy of its pixels.
struct layer_copy_cache {
    const bitmap_rgb32* source = nullptr;
    u64 key = never_drawn;
    u64 counter = 0;
    s32 width = 0;
    s32 height = 0;
    std::vector<u32> copy;
};

/// A back layer with a 32-pixel border of repeated edges, for sub-pixel shifts.
struct padded_layer_cache {
    bitmap_rgb32 picture;  ///< 560 x 448
    u64 key = never_drawn;
    u64 counter = 0;
};

/// A back layer stretched across the output width.
struct stretched_layer_cache {
    bitmap_rgb32 picture;
    u64 key = never_drawn;
    u64 counter = 0;
    std::vector<s32> columns;  ///< per output column the source column
};

/// Tile layers merged into one picture at 1x.
struct merged_layer_picture {
    bitmap_rgb32 picture;  ///< D x 384
    u64 hash = 0;
    u64 counter = 0;
};

/// The caches of one board. Their counters advance from one shared source, so
/// that a layer index that switches from one cached picture to another (a
/// stretch switched on, a shift begun) never shows the host a generation it
/// has seen before.
struct parts_layer_caches {
    u64 generations = 0;  ///< the last generation handed out
    u64 padded_built = 0;  ///< padded copies made; the host's trace reads and clears it
    std::array<layer_copy_cache, 2> copies;       ///< slots 0 and 1
    std::array<padded_layer_cache, 2> padded;     ///< slots 2 and 3
    std::array<stretched_layer_cache, 2> stretched;  ///< the first and the second back layer
    merged_layer_picture back;   ///< tile layers 2 and 0
    merged_layer_picture front;  ///< tile layers 7, 5, 3, 1
};

/// A layer picture handed to the merge: its pixels and drawn spans (null spans: whole rows).
struct merge_source {
    const bitmap_rgb32* picture = nullptr;
    const s16* row_first = nullptr;
    const s16* row_end = nullptr;
    u64 version = 0;
};

/// The scaled backdrop art as the parts see it.
struct sky_art_view {
    const u32* pixels = nullptr;
    s32 width = 0;   ///< 2048 x scale
    s32 height = 0;  ///< 8 x scale x the art's height in 8-row units
    u64 version = 0;
    u32 top = 0;     ///< the colour above the art
    u32 bottom = 0;  ///< the colour below it
};

/// Where the frame is drawn: render scale and extra columns per side at 1x.
struct parts_geometry {
    s32 scale = 1;
    s32 extra = 0;
};

// parts_layers.cpp

/// A back tile layer (6, or 4 from the backdrop picture) as a part: unshifted
/// as it stands (stretched when asked), shifted through its padded copy.
void add_layer_part(parts_layer_caches& caches, gpu_parts& parts, const parts_geometry& g, int layer,
                    const bitmap_rgb32& source, u64 version, bool stretch, f32 shift_x, f32 shift_y, row_pool& pool);
/// The source's middle 496 columns spread across the output width (cached by key and size).
const stretched_layer_cache& stretched(parts_layer_caches& caches, int slot, const parts_geometry& g,
                                       const bitmap_rgb32& source, s32 first_row, s32 rows, f32 shift, bool padded,
                                       u64 generation, row_pool& pool);
/// Merges tile layer pictures, in painting order, into one picture at 1x;
/// true when its pixels changed (its counter took the next of `generations`).
bool merge_layers(merged_layer_picture& merged, u64& generations, const parts_geometry& g, bool wide,
                  const merge_source* sources, int count);
/// The backdrop art's parts across the width, with solid colours above and
/// below it, on the rows the backdrop shows; sets layer 6.
void add_sky_parts(gpu_parts& parts, const parts_geometry& g, const sky_art_view& art, s32 x0, s32 y0, s32 oy,
                   const std::vector<u32>& backdrop_source, bool free_cam_active);

} // namespace kestrel_video
