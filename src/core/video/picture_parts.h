#pragma once
// Picture parts of a frame: the frame bitmap holds only the 3D (layer 7) and
// is cleared cheaply from one frame to the next by its per-row spans, the rest
// of the picture is a list of parts; the lookup gives any pixel's composed
// colour and the CPU composition puts a whole picture together from it.

#include <vector>

#include "core/common/row_pool.h"
#include "core/common/types.h"
#include "core/video/bitmap.h"
#include "core/video/gpu_parts.h"

namespace kestrel_video {

/// Columns [from, to) of a frame-bitmap row that may hold drawn pixels
/// (from >= to: none) and, when it was worth taking, a hash of their pixels.
struct row_span {
    s32 from = 0;
    s32 to = 0;
    u64 hash = 0;
    bool hashed = false;  ///< false: the hash was not taken (the row's columns had moved)
    bool same_columns(const row_span& o) const { return from == o.from && to == o.to; }
    /// The same pixels, as far as the hashes tell.
    bool same(const row_span& o) const {
        if (!same_columns(o)) return false;
        if (from >= to) return true;
        return hashed && o.hashed && hash == o.hash;
    }
};

/// What the board keeps of its parts frames besides the record being filled.
struct parts_frame_state {
    std::vector<row_span> row_spans;  ///< per frame-bitmap row
    bool reset = true;  ///< the next parts_begin clears the whole frame bitmap
    bool redo = false;  ///< this frame cannot be kept as parts
    /// The row spans of the last frame the host was shown. A frame lists as
    /// changed only the rows that differ from what the host holds, however
    /// many frames kept for later (captures) were drawn between.
    std::vector<row_span> rows_shown;
    bool unshown_full = false;  ///< a frame since the last shown one began from a cleared bitmap
};

// picture_parts.cpp

/// The composed colour (0x00RRGGBB) of pixel (x, y) from the parts listed
/// before the first part of layer `stop`; a stop below 0 walks the whole list.
u32 parts_pixel_lookup(const gpu_parts& parts, s32 x, s32 y, s32 stop);
/// The parts that cover one row, in list order up to the first part of layer
/// `stop` (below 0: the whole list), ready for lookups along the row: the
/// colours of parts_pixel_lookup without the row's own tests at each pixel.
class row_lookup {
public:
    void prepare(const gpu_parts& parts, s32 y, s32 stop);
    u32 at(s32 x) const;

private:
    struct entry {
        const gpu_parts::part* part;
        const u32* pixels;  ///< the source row; null for a solid part
        s32 width;
    };
    std::vector<entry> m_entries;
};
/// The whole picture, w x h, through the lookup (rows on the pool).
void compose_cpu(const gpu_parts& parts, s32 w, s32 h, std::vector<u32>& out, row_pool& pool);
/// Empties the record for a new picture.
void clear_parts(gpu_parts& parts);
/// Appends a part of one colour.
void add_solid_part(gpu_parts& parts, f32 x, f32 y, f32 w, f32 h, u32 colour);
/// Appends a part of a layer, columns unlimited.
void add_layer_rect(gpu_parts& parts, s32 layer, f32 sx, f32 sy, f32 sw, f32 sh, f32 dx, f32 dy, f32 dw, f32 dh);

/// A parts frame begins: what the last one drew is cleared from the frame
/// bitmap (all of it after a reset), the 3D's rows start empty, the bitmap
/// becomes layer 7 and the background the first part.
void parts_begin(parts_frame_state& state, gpu_parts& parts, row_range& dirty_rows, bitmap_rgb32& frame,
                 u32 background, row_pool& pool);
/// A parts frame ends: the drawn span of each row the 3D touched is kept and
/// the rectangles of the frame bitmap that differ from the last shown frame's
/// are listed. With edge smoothing
/// the rows next to the 3D's are scanned too: its blends reach one row beyond.
void parts_end(parts_frame_state& state, gpu_parts& parts, const row_range& dirty_rows, bitmap_rgb32& frame,
               bool edge_smoothing, row_pool& pool);
/// The last parts frame is the one the host shows: later frames list their
/// changes from it.
void parts_shown(parts_frame_state& state);

} // namespace kestrel_video
