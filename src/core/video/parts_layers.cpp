/*
 * Turns the back tile layers, merged tile layers and backdrop art into pictures and positioned
 * rectangles for one frame. add_layer_part copies, pads or stretches a back layer, then pairs a
 * layer entry with a rectangle that reads it; add_sky_parts does the same for the art and fills
 * solid rows around it, while merge_layers only paints several pictures into one and leaves
 * placing it to its caller. Rebuilds are skipped by comparing keys first and, for copies, padded
 * pictures and merges, pixels second. Layer entries point into the caches or the source pictures,
 * so those must outlive the use of the parts.
 */
#include "core/video/parts_layers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/video/picture_parts.h"

namespace kestrel_video {

namespace {

constexpr s32 middle = tile_layers::screen_width;  // the 496 columns of the game's own picture
constexpr s32 pad = 32;                             // border of the padded copy, each side
constexpr s32 padded_width = middle + 2 * pad;      // 560
constexpr s32 padded_height = layer_height + 2 * pad;  // 448
constexpr u64 fnv_basis = 0x14650fb0739d0383ull;
constexpr u64 fnv_prime = 0x100000001b3ull;

// The xor comes before the multiplication, so the result depends on the order of the values as
// well as on the values.
u64 mix(u64 h, u64 v) { return (h ^ v) * fnv_prime; }

/// A shift fit for the arithmetic: not a number counts as none.
f32 sane_shift(f32 v) { return std::isfinite(v) ? std::clamp(v, -4096.0f, 4096.0f) : 0.0f; }

/// x / n rounded toward minus infinity (n > 0).

bool same_pixels(const bitmap_rgb32& a, const bitmap_rgb32& b) {
    // The sizes are compared first, so the pixel comparison never runs past the end of the second
    // picture.
    return a.width == b.width && a.height == b.height &&
           std::equal(a.pixels.begin(), a.pixels.begin() + static_cast<std::ptrdiff_t>(a.width) * a.height,
                      b.pixels.begin());
}

// Stores a pointer, not a copy: the picture must stay allocated and unmoved for as long as the
// parts are read.
void set_layer(gpu_parts& parts, s32 index, const bitmap_rgb32& picture, u64 generation) {
    parts.layers[static_cast<std::size_t>(index)] = {picture.pixels.data(), picture.width, picture.height,
                                                     picture.width, generation};
}

/// The padded copy of a layer picture: each row's 496 middle pixels with 32
/// copies of its first and last on either side, the first and last rows
/// repeated 32 times above and below.
void build_padded(bitmap_rgb32& out, const bitmap_rgb32& source, s32 extra) {
    if (out.width != padded_width || out.height != padded_height) out.allocate(padded_width, padded_height);
    for (s32 i = 0; i < padded_height; ++i) {
        // Output rows 0 to 31 clamp to source row 0 and rows 416 to 447 to row 383. Adding extra
        // skips the left side columns, so the source must be at least extra + 496 wide;
        // add_layer_part checks its size beforehand.
        const u32* src = source.row(std::clamp(i - pad, 0, layer_height - 1)) + extra;
        u32* dst = out.row(i);
        std::fill(dst, dst + pad, src[0]);
        std::copy(src, src + middle, dst + pad);
        std::fill(dst + pad + middle, dst + padded_width, src[middle - 1]);
    }
}

/// One merge scratch picture per thread, kept between calls.
bitmap_rgb32& merge_scratch() {
    thread_local bitmap_rgb32 scratch;
    return scratch;
}

/// The padded copy is built beside the kept one and swapped in only when it differs.
bitmap_rgb32& padded_scratch() {
    // After a swap this holds the previous kept picture, whose memory the next build overwrites.
    thread_local bitmap_rgb32 scratch;
    return scratch;
}

} // namespace

const stretched_layer_cache& stretched(parts_layer_caches& caches, int slot, const parts_geometry& g,
                                       const bitmap_rgb32& source, s32 first_row, s32 rows, f32 shift, bool padded,
                                       u64 generation, row_pool& pool) {
    stretched_layer_cache& c = caches.stretched[static_cast<std::size_t>(slot & 1)];
    const s32 extra = std::max(g.extra, 0);
    const s32 m = std::max(g.scale, 1) * (middle + 2 * extra);
    shift = sane_shift(shift);
    u64 key = fnv_basis;
    // Everything that decides the result goes into the key except the pixels, which generation
    // stands for: a caller must pass a number that changes whenever the source's pixels do.
    for (const u64 v : {static_cast<u64>(m), static_cast<u64>(extra), static_cast<u64>(rows),
                        static_cast<u64>(first_row), generation, static_cast<u64>(std::bit_cast<u32>(shift)),
                        static_cast<u64>(padded)})
        key = mix(key, v);
    if (c.key == key && c.picture.width == m && c.picture.height == rows) return c;
    // The key is stored before the source is checked, so a source that does not fit is not tried
    // again until one of the inputs changes.
    c.key = key;
    c.counter = ++caches.generations;
    c.picture.allocate(m, rows);
    // Rows or columns the source does not have stay black rather than being read.
    const s32 need_width = padded ? padded_width : extra + middle;
    if (rows <= 0 || first_row < 0 || first_row + rows > source.height || source.width < need_width) return c;
    c.columns.resize(static_cast<std::size_t>(m));
    const f32 mf = static_cast<f32>(m);
    // Each output column samples at its centre. With scale 2 and extra 52, m is 1200: column 0
    // gives q = 0.2 and source column 0, column 1199 gives q = 495.8 and column 495. A shift is
    // added before the clamp, so positions beyond either edge repeat the edge column; the final
    // offset skips the border or the side columns.
    for (s32 j = 0; j < m; ++j) {
        const f32 q = (static_cast<f32>(j) + 0.5f) * 496.0f / mf;
        c.columns[static_cast<std::size_t>(j)] =
            padded ? std::clamp(static_cast<s32>(std::floor(shift + q)), 0, middle - 1) + pad
                   : std::min(static_cast<s32>(q), middle - 1) + extra;
    }
    const s32* columns = c.columns.data();
    bitmap_rgb32& out = c.picture;
    // Each range writes only its own output rows, and the source and column table are only read,
    // so the ranges need no locking.
    pool.run(
        rows,
        [&](s32 from, s32 to) {
            for (s32 r = from; r < to; ++r) {
                const u32* src = source.row(first_row + r);
                u32* dst = out.row(r);
                for (s32 j = 0; j < m; ++j) dst[j] = src[columns[j]];
            }
        },
        4, false);
    return c;
}

// Adds nothing when the source is not exactly the 1x frame size. Unshifted layers use layer
// entries 0 and 1, shifted ones 2 and 3, and both paths share the slot's stretched picture, whose
// key tells them apart.
void add_layer_part(parts_layer_caches& caches, gpu_parts& parts, const parts_geometry& g, int layer,
                    const bitmap_rgb32& source, u64 version, bool stretch, f32 shift_x, f32 shift_y, row_pool& pool) {
    const s32 s = std::max(g.scale, 1);
    const s32 extra = std::max(g.extra, 0);
    const s32 d = middle + 2 * extra;
    const s32 w = s * d;
    if (source.width != d || source.height != layer_height) return;
    const int slot = (layer & 7) == 4 ? 1 : 0;
    const f32 sf = static_cast<f32>(s);
    shift_x = sane_shift(shift_x);
    shift_y = sane_shift(shift_y);

    // Shifts that were not finite have become 0 by now and take this path; any other nonzero
    // shift, however small, goes through the padded copy.
    if (shift_x == 0 && shift_y == 0) {
        layer_copy_cache& c = caches.copies[static_cast<std::size_t>(slot)];
        if (c.source != &source || c.key != version) {
            // A new version need not mean new pixels: the counter moves only when they differ.
            const std::size_t n = static_cast<std::size_t>(d) * layer_height;
            const bool same = c.width == d && c.height == layer_height && c.copy.size() == n &&
                              std::equal(c.copy.begin(), c.copy.end(), source.pixels.begin());
            if (!same) {
                c.copy.assign(source.pixels.begin(), source.pixels.begin() + static_cast<std::ptrdiff_t>(n));
                c.width = d;
                c.height = layer_height;
                c.counter = ++caches.generations;
            }
            c.source = &source;
            c.key = version;
        }
        const s32 index = slot;  // layer 0 or 1
        if (!stretch) {
            set_layer(parts, index, source, c.counter);
            add_layer_rect(parts, index, 0, 0, static_cast<f32>(d), layer_height, 0, 0, static_cast<f32>(w),
                           layer_height * sf);
        } else {
            // Passing the copy's counter instead of version keeps the stretched picture when a new
            // version brought the same pixels.
            const stretched_layer_cache& st =
                stretched(caches, slot, g, source, 0, layer_height, 0.0f, false, c.counter, pool);
            set_layer(parts, index, st.picture, st.counter);
            add_layer_rect(parts, index, 0, 0, static_cast<f32>(w), layer_height, 0, 0, static_cast<f32>(w),
                           layer_height * sf);
        }
        return;
    }

    padded_layer_cache& pc = caches.padded[static_cast<std::size_t>(slot)];
    // The padded picture is 560 wide whatever extra is, so its size cannot reveal a change of
    // extra and the key must. Version 5 with extra 52 gives 5 * 65536 + 52 = 327732.
    const u64 key = (version & 0xFFFFFFFFFFFFull) << 16 | static_cast<u64>(extra & 0xFFFF);
    if (pc.key != key || pc.picture.width != padded_width) {
        bitmap_rgb32& scratch = padded_scratch();
        build_padded(scratch, source, extra);
        ++caches.padded_built;
        if (!same_pixels(scratch, pc.picture)) {
            std::swap(scratch, pc.picture);
            pc.counter = ++caches.generations;
        }
        pc.key = key;
    }
    // The shifts become whole output pixels, rounded in opposite directions: at scale 2 a shift of
    // 1.25 is 2.5, giving fy = 2 and fx = 3. The 0.001 absorbs float error, so 2.9999 still floors
    // to 3 and 3.0001 still ceils to 3.
    const s32 fy = static_cast<s32>(std::floor(shift_y * sf + 0.001f));
    const s32 fx = static_cast<s32>(std::ceil(shift_x * sf - 0.001f));
    const s32 index = 2 + slot;  // layer 2 or 3
    // The border's rows land above the picture: at scale 2 with fy = 2 the top is -66, which puts
    // the layer's own first row at -2.
    const f32 top = static_cast<f32>(-fy - pad * s);
    if (stretch) {
        // The horizontal shift goes into the column table in 1x columns, so a new shift_x rebuilds
        // the stretch; only the vertical shift is left to the rectangle.
        const stretched_layer_cache& st =
            stretched(caches, slot, g, pc.picture, 0, padded_height, shift_x, true, pc.counter, pool);
        set_layer(parts, index, st.picture, st.counter);
        add_layer_rect(parts, index, 0, 0, static_cast<f32>(w), padded_height, 0, top, static_cast<f32>(w),
                       padded_height * sf);
    } else {
        set_layer(parts, index, pc.picture, pc.counter);
        add_layer_rect(parts, index, 0, 0, padded_width, padded_height, static_cast<f32>(s * extra - fx - pad * s),
                       top, padded_width * sf, padded_height * sf);
        // A shifted back layer never covers the extra columns.
        parts.parts.back().col_from = s * extra;
        // back() is the part just added, so no other part may be pushed in between. The end is
        // exclusive: scale 2 and extra 52 limit the part to columns 104 to 1095.
        parts.parts.back().col_to = s * (extra + middle);
    }
}

bool merge_layers(merged_layer_picture& merged, u64& generations, const parts_geometry& g, bool wide,
                  const merge_source* sources, int count) {
    const s32 extra = std::max(g.extra, 0);
    const s32 d = middle + 2 * extra;
    const u64 wide_byte = wide ? 1 : 0;
    u64 h = mix(wide_byte, (static_cast<u64>(extra) ^ fnv_basis) * fnv_prime);
    for (int i = 0; i < count; ++i) h = mix(h, sources[i].version);
    // With no version, width or wide flag changed, the merge is skipped before any pixel is
    // touched.
    if (h == merged.hash && merged.picture.width == d) return false;
    merged.hash = h;

    bitmap_rgb32& scratch = merge_scratch();
    if (scratch.width != d || scratch.height != layer_height) scratch.allocate(d, layer_height);
    // The scratch may hold an earlier merge, so it must be emptied or old pixels would show
    // through.
    std::fill(scratch.pixels.begin(), scratch.pixels.end(), pixel_empty);
    for (int i = 0; i < count; ++i) {
        const merge_source& src = sources[i];
        if (!src.picture || src.picture->width != d || src.picture->height != layer_height) continue;
        for (s32 r = 0; r < layer_height; ++r) {
            const u32* in = src.picture->row(r);
            u32* out = scratch.row(r);
            // Without row_first the whole row is read; with it, row_end must be given too.
            // Clamping keeps the span inside the picture.
            const s32 first = src.row_first ? std::max<s32>(src.row_first[r], 0) : 0;
            const s32 end = src.row_first ? std::min<s32>(src.row_end[r], d) : d;
            for (s32 x = first; x < end; ++x)
                if (in[x] != pixel_empty) out[x] = in[x];
            // A row drawn nearly edge to edge continues its edge colours into the side bands.
            if (extra == 0 || !wide || first >= end) continue;
            // The edge colours come from this source's own row, not from the merge so far, and the
            // fill below replaces whatever earlier sources painted in the side bands.
            const u32 left = in[extra], right = in[extra + middle - 1];
            if (left == pixel_empty || right == pixel_empty) continue;
            s32 drawn = 0;
            for (s32 x = extra; x < extra + middle; ++x) drawn += in[x] != pixel_empty;
            // At least 447 of the 496 middle columns must be drawn: 446 gives 4460 and is skipped,
            // 447 gives 4470 and passes.
            if (10 * drawn < 4463) continue;
            std::fill(out, out + extra, left);
            std::fill(out + extra + middle, out + d, right);
        }
    }
    if (same_pixels(scratch, merged.picture)) return false;
    // The replaced picture becomes the next scratch, so the two buffers trade places without
    // copying.
    std::swap(scratch, merged.picture);
    merged.counter = ++generations;
    return true;
}

void add_sky_parts(gpu_parts& parts, const parts_geometry& g, const sky_art_view& art, s32 x0, s32 y0, s32 oy,
                   const std::vector<u32>& backdrop_source, bool free_cam_active) {
    const s32 s = std::max(g.scale, 1);
    const s32 extra = std::max(g.extra, 0);
    const s32 d = middle + 2 * extra;
    const s32 w = s * d;
    const s32 rows = layer_height * s;
    const bool art_ok = art.pixels && art.width > 0 && art.height > 0;
    // Unusable art leaves a null layer entry, and its rows then get no part, while the solid
    // colours above and below are still added.
    parts.layers[gpu_parts::backdrop_art] = {art_ok ? art.pixels : nullptr, art.width, art.height, art.width,
                                             art.version};
    enum kind : int { none, on_art, above, below };
    // Classifies an output row by a single sample: the row is brought back to 1x, clamped to the
    // picture, and looked up at its centre column. A short backdrop_source counts as showing no
    // backdrop.
    const auto kind_of = [&](s32 i) {
        const s32 r = std::clamp(floor_div(i + oy, s), 0, layer_height - 1);
        const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(d) +
                               static_cast<std::size_t>(extra + middle / 2);
        const bool backdrop = free_cam_active || (at < backdrop_source.size() && backdrop_source[at] != 0xFFFFFFFFu);
        if (!backdrop) return none;
        const s64 a = static_cast<s64>(i) + y0;
        if (a < 0) return above;
        return a < art.height ? on_art : below;
    };
    const f32 wf = static_cast<f32>(w);
    for (s32 a = 0; a < rows;) {
        // Neighbouring rows of one kind are gathered into one run, so a run on the art lies wholly
        // inside the art's height.
        const kind k = kind_of(a);
        s32 b = a + 1;
        while (b < rows && kind_of(b) == k) ++b;
        const f32 af = static_cast<f32>(a), hf = static_cast<f32>(b - a);
        if (k == above) add_solid_part(parts, 0, af, wf, hf, art.top);
        else if (k == below) add_solid_part(parts, 0, af, wf, hf, art.bottom);
        else if (k == on_art && art_ok) {
            // Across the width from art column x0, wrapping to column 0.
            s32 column = ((x0 % art.width) + art.width) % art.width;
            // With art 4096 wide, x0 = -100 starts at column 3996: the first piece is 100 columns,
            // and the rest starts again at 0. The column stays below the width, so each piece is
            // at least 1 wide and the loop ends.
            for (s32 done = 0; done < w;) {
                const s32 piece = std::min(w - done, art.width - column);
                // Source and destination sizes are equal, so the art is drawn one to one at output
                // resolution.
                add_layer_rect(parts, gpu_parts::backdrop_art, static_cast<f32>(column), static_cast<f32>(a + y0),
                               static_cast<f32>(piece), hf, static_cast<f32>(done), af, static_cast<f32>(piece), hf);
                done += piece;
                column = 0;
            }
        }
        a = b;
    }
}

} // namespace kestrel_video
