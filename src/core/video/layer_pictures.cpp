/*
 * Draws tile layers into cached pictures of board height and enlarges those into the frame. Each
 * picture carries stamps of what it was drawn for and is drawn again only when a stamp or its
 * width differs. Stale layers can be refreshed together on the row pool or one by one on demand,
 * and each row's drawn span is measured so the copy can skip empty parts. The copy must follow the
 * preparation, as it only reads the picture. The tiles' x_offset and source_index are shared
 * state, set around a draw and put back afterwards.
 */
#include "core/video/layer_pictures.h"

#include <algorithm>
#include <cmath>

namespace kestrel_video {

namespace {

constexpr s32 screen_width = tile_layers::screen_width;

s32 picture_width(s32 extra) { return screen_width + 2 * extra; }

/// x / n rounded toward minus infinity (n > 0).

/// An offset fit for the arithmetic below: not a number counts as none.
f32 sane_offset(f32 v) { return std::isfinite(v) ? std::clamp(v, -4096.0f, 4096.0f) : 0.0f; }

// set_offset is false for jobs run by prepare_layers, which sets x_offset once for all of them; a
// job that put it back to 0 here would shift layers still being drawn.
void draw_into(tile_layers& tiles, bitmap_rgb32& picture, int layer, u32 flags, s32 extra, bool set_offset) {
    // The picture still holds its previous draw, so pixels the tiles leave alone must be made
    // empty first.
    std::fill(picture.pixels.begin(), picture.pixels.end(), pixel_empty);
    if (set_offset) tiles.x_offset = extra;
    // The rectangle's limits are inclusive, hence the two minus ones.
    tiles.draw(picture, {0, picture.width - 1, 0, layer_height - 1}, layer, flags);
    if (set_offset) tiles.x_offset = 0;
}

} // namespace

// The width test also catches a picture that was never allocated for this extra: with extra 20 it
// must be 536 wide.
bool layer_stale(const layer_picture& p, u64 frame, s32 extra, u32 flags) {
    return p.frame != frame || p.flags != static_cast<s32>(flags) || p.extra != extra ||
           p.picture.width != picture_width(extra);
}

layer_picture& prepare_layer(layer_set& set, tile_layers& tiles, int layer, u32 flags, u64 frame, s32 extra) {
    layer_picture& p = set.layers[static_cast<std::size_t>(layer & 7)];
    if (!layer_stale(p, frame, extra, flags)) return p;
    const s32 width = picture_width(extra);
    if (p.picture.width != width || p.picture.height != layer_height) p.picture.allocate(width, layer_height);
    draw_into(tiles, p.picture, layer & 7, flags, extra, !set.layers_parallel);

    // Zeroed before the scan, so a row without drawn pixels keeps 0 and 0, which the copy reads as
    // an empty row.
    p.row_first.fill(0);
    p.row_end.fill(0);
    for (s32 y = 0; y < layer_height; ++y) {
        const u32* row = p.picture.row(y);
        s32 first = 0;
        while (first < width && row[first] == pixel_empty) ++first;
        if (first == width) continue;
        // This backward search needs no lower limit: it stops at the pixel found at first at the
        // latest.
        s32 end = width;
        while (row[end - 1] == pixel_empty) --end;
        p.row_first[static_cast<std::size_t>(y)] = static_cast<s16>(first);
        p.row_end[static_cast<std::size_t>(y)] = static_cast<s16>(end);
    }
    // The stamps change only after the drawing and the row scan, so they describe a finished
    // picture.
    p.frame = frame;
    p.flags = static_cast<s32>(flags);
    ++p.version;
    p.extra = extra;
    return p;
}

s32 prepare_layers(layer_set& set, tile_layers& tiles, u64 frame, s32 scale, s32 extra, row_pool& pool) {
    if (scale == 1 && extra == 0) return 0;
    std::array<layer_job, prepared_layers.size()> stale{};
    s32 count = 0;
    // The list names each layer once, so no two jobs write the same picture.
    for (const layer_job& job : prepared_layers)
        if (layer_stale(set.layers[static_cast<std::size_t>(job.layer)], frame, extra, job.flags))
            stale[static_cast<std::size_t>(count++)] = job;
    if (count < 2) return 0;
    // The jobs only read the tiles; the offset is theirs for the whole run.
    tiles.x_offset = extra;
    // Makes prepare_layer leave x_offset alone. The flag and the offset are put back after the
    // run, which relies on parallel_jobs returning only when its jobs are done; a flag left on
    // would make a later single prepare_layer draw without its offset.
    set.layers_parallel = true;
    parallel_jobs(pool, count, [&](s32 i) {
        const layer_job& job = stale[static_cast<std::size_t>(i)];
        prepare_layer(set, tiles, job.layer, job.flags, frame, extra);
    });
    set.layers_parallel = false;
    tiles.x_offset = 0;
    return count;
}

void prepare_backdrop(layer_set& set, tile_layers& tiles, u32 flags, u64 frame, s32 extra, bool art) {
    backdrop_layer_picture& b = set.backdrop;
    const s32 width = picture_width(extra);
    if (b.frame == frame && b.extra == extra && b.art == art && b.picture.width == width) return;
    if (b.picture.width != width || b.picture.height != layer_height) b.picture.allocate(width, layer_height);
    if (art) {
        // Sized like the picture, one index per pixel, and reset for each draw. The tiles hold a
        // bare pointer into this vector, so it is taken after the assign and cleared once the draw
        // is over.
        set.backdrop_source.assign(b.picture.pixels.size(), 0xFFFFFFFFu);
        tiles.source_index = set.backdrop_source.data();
    }
    draw_into(tiles, b.picture, 4, flags, extra, true);
    tiles.source_index = nullptr;
    ++b.version;
    b.frame = frame;
    b.extra = extra;
    b.art = art;
}

void copy_layer_picture(bitmap_rgb32& frame, const layer_copy& c, layer_set& set, row_pool& pool) {
    const bitmap_rgb32& pic = *c.picture;
    const s32 scale = std::max(c.scale, 1);
    const s32 extra = std::max(c.extra, 0);
    // The column arithmetic below trusts this size; a picture drawn for another extra would be
    // read at the wrong columns or past its rows.
    if (pic.width != picture_width(extra) || pic.height != layer_height) return;
    const s32 fw = frame.width;
    // At scale 3 at most 1152 frame rows are written; a taller frame keeps its remaining rows as
    // they are.
    const s32 fh = std::min(frame.height, scale * layer_height);
    if (fw <= 0 || fh <= 0) return;
    const s32 middle_first = extra;
    const s32 middle_last = extra + screen_width - 1;
    // Without spans no row counts as empty and every pixel is tested instead.
    const auto span_empty = [&c](s32 r) {
        return c.row_first && c.row_first[r] == 0 && c.row_end[r] == 0;
    };
    const f32 x = sane_offset(c.x);
    const f32 y = sane_offset(c.y);
    const f32 fwf = static_cast<f32>(fw);

    if (x != 0 || y != 0) {
        // Sub-pixel path: every frame pixel looks up its picture pixel.
        const s32 oy = static_cast<s32>(std::floor(static_cast<f32>(scale) * y + 0.001f));
        // The small tolerance keeps float noise from moving a whole step: at scale 4 an x of 0.25
        // gives 1, even if the product comes out a hair above 1. The row offset above does the
        // same for floor with the opposite sign.
        const s32 ox = static_cast<s32>(std::ceil(static_cast<f32>(scale) * x - 0.001f));
        // Unless stretched, only the frame columns of the middle 496 are written; the side bands
        // stay untouched.
        const s32 cover_from = c.stretch ? 0 : std::min(fw, extra * scale);
        const s32 cover_to = c.stretch ? fw : std::min(fw, (extra + screen_width) * scale);
        set.column_map.assign(static_cast<std::size_t>(fw), middle_first);
        for (s32 i = cover_from; i < cover_to; ++i) {
            s32 col;
            // Stretching samples at the centre of the frame pixel: in a frame 992 wide, column 3
            // gives 3.5 * 496 / 992 = 1.75, so picture column 1 before the shift.
            if (c.stretch)
                col = extra + static_cast<s32>(std::floor((static_cast<f32>(i) + 0.5f) * 496.0f / fwf + x));
            else
                col = floor_div(i + ox, scale);
            // A shifted lookup past either end repeats the edge column and never reaches the extra
            // columns.
            set.column_map[static_cast<std::size_t>(i)] = std::clamp(col, middle_first, middle_last);
        }
        const s32* columns = set.column_map.data();
        pool.run(
            fh,
            [&](s32 from, s32 to) {
                for (s32 j = from; j < to; ++j) {
                    // At scale 4 with oy 5, frame row 2 reads picture row 7 / 4 = 1. Rows shifted
                    // off the picture repeat its first or last row.
                    const s32 r = std::clamp(floor_div(j + oy, scale), 0, layer_height - 1);
                    if (span_empty(r)) continue;
                    const u32* src = pic.row(r);
                    u32* dst = frame.row(j);
                    for (s32 i = cover_from; i < cover_to; ++i) {
                        const u32 p = src[columns[i]];
                        if (p != pixel_empty) dst[i] = p;
                    }
                }
            },
            4, false);
        return;
    }

    if (c.stretch) {
        set.stretch_columns.resize(static_cast<std::size_t>(fw));
        for (s32 j = 0; j < fw; ++j) {
            const s32 col = static_cast<s32>((static_cast<f32>(j) + 0.5f) * 496.0f / fwf);
            // The limit covers float rounding that would otherwise land one past the last middle
            // column.
            set.stretch_columns[static_cast<std::size_t>(j)] = extra + std::min(col, screen_width - 1);
        }
    }
    const s32* stretch_cols = set.stretch_columns.data();
    const s32 band_left = std::min(fw, extra * scale);
    const s32 band_right = std::min(fw, (extra + screen_width) * scale);
    const bool edge_fill = extra > 0 && c.wide;

    // The pool splits picture rows here, not frame rows. Row r owns frame rows r * scale up to the
    // next multiple, so workers never share a frame row.
    pool.run(
        layer_height,
        [&](s32 from, s32 to) {
            for (s32 r = from; r < to; ++r) {
                const s32 top = r * scale;
                if (top >= fh || span_empty(r)) continue;
                // The last row may be cut: with scale 3 and 1000 frame rows, row 333 starts at 999
                // and fills one.
                const s32 rows = std::min(scale, fh - top);
                const u32* src = pic.row(r);
                if (c.stretch) {
                    u32* dst = frame.row(top);
                    for (s32 j = 0; j < fw; ++j) {
                        const u32 p = src[stretch_cols[j]];
                        if (p != pixel_empty) dst[j] = p;
                    }
                    for (s32 k = 1; k < rows; ++k) std::copy(dst, dst + fw, frame.row(top + k));
                    continue;
                }
                const s32 first = c.row_first ? c.row_first[r] : 0;
                const s32 end = c.row_first ? std::min<s32>(c.row_end[r], pic.width) : pic.width;
                for (s32 k = 0; k < rows; ++k) {
                    u32* dst = frame.row(top + k);
                    for (s32 col = std::max(first, 0); col < end; ++col) {
                        const u32 p = src[col];
                        if (p == pixel_empty) continue;
                        const s32 at = col * scale;
                        const s32 stop = std::min(fw, at + scale);
                        for (s32 i = at; i < stop; ++i) dst[i] = p;
                    }
                }
                if (!edge_fill) continue;
                // A row drawn nearly edge to edge continues its edge colours into the side bands.
                const u32 left = src[middle_first];
                const u32 right = src[middle_last];
                if (left == pixel_empty || right == pixel_empty) continue;
                s32 count = 0;
                for (s32 col = middle_first; col <= middle_last; ++col) count += src[col] != pixel_empty;
                // At least 447 of the 496 middle columns must be drawn: 446 gives 4460 and is
                // skipped, 447 gives 4470 and passes.
                if (10 * count < 4463) continue;
                for (s32 k = 0; k < rows; ++k) {
                    u32* dst = frame.row(top + k);
                    // Runs after the row was copied, so the edge colours replace whatever the
                    // extra columns had put in the bands.
                    std::fill(dst, dst + band_left, left);
                    std::fill(dst + band_right, dst + fw, right);
                }
            }
        },
        4, false);
}

f32 clamp_aspect(f32 aspect) {
    // A value that is not a number takes the narrowest shape.
    if (!(aspect == aspect)) return aspect_min;
    return std::min(aspect_max, std::max(aspect_min, aspect));
}

s32 extra_columns(f32 aspect) {
    const f32 a = clamp_aspect(aspect);
    // The 496 board pixels of a row span a 4:3 picture: 512 square pixels at 384 high.
    const long extra = std::lroundf(((a * 384.0f * 496.0f) * 0.001953125f - 496.0f) * 0.5f);
    return extra < 0 ? 0 : static_cast<s32>(extra);
}

} // namespace kestrel_video
