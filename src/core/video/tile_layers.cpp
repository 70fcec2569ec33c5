/*
 * Turns the tile words and 4-bit character patterns into four cached 512 x 512 pen maps, each with
 * a parallel map of flags, and copies parts of them into the picture through the palette. A
 * refresh has to come first: it makes the caches, rebuilds the marked entries and keeps the
 * palette pointer, and until then the two copying routines return at once. A draw reads the scroll
 * registers from tile RAM and picks a path: the split modes copy halves of two maps without a
 * mask, while the other modes copy one map under the window mask, cut where it wraps. Both copying
 * routines test pixels by the cached flags and can also record where each pixel came from.
 */
#include "core/video/tile_layers.h"

#include <algorithm>

namespace {

constexpr u32 map_pixels = tile_layers::map_size * tile_layers::map_size;
constexpr s32 wrap = tile_layers::map_size - 1;  // pixmap coordinates wrap at 512

bool line_scroll_on(u16 hscroll) { return (hscroll & 0x8000) != 0; }

} // namespace

// Redraws the 8 x 8 pixels of one map entry in both caches. The index holds the map above bit 11,
// the row in bits 6-11 and the column in bits 0-5: 0x1083 is map 1, row 2, column 3, so its pixels
// start at x 24, y 16. It must stay below marked_tile_words, or the map number passes 3.
void tile_layers::rebuild_entry(u32 index) {
    const u32 map = index >> 12;
    const u32 row = (index >> 6) & 63;
    const u32 column = index & 63;
    const u16 word = tile_ram[index];
    const u32 pattern = word & 0x3FFFu;
    // Colour and pattern number share bits 7-13.
    const u16 pen_base = static_cast<u16>(((word >> 7) & 0xFFu) * 16u);
    // Bit 15 is the tile's priority. The 0x10 keeps a drawn pixel of priority 0 distinct from a
    // transparent one, which is 0.
    const u8 drawn = static_cast<u8>(0x10u + (word >> 15));
    u16* pens = pixmaps[map].data();
    u8* flags = flag_maps[map].data();
    const u16* rows = char_ram.data() + 16u * pattern;
    for (u32 y = 0; y < 8; ++y) {
        // Two words make one row of eight 4-bit pixels, leftmost in the highest bits: 0x1234 and
        // 0x5678 give 1, 2, up to 8.
        const u32 bits = static_cast<u32>(rows[2 * y]) << 16 | rows[2 * y + 1];
        const u32 at = (8 * row + y) * map_size + 8 * column;
        for (u32 x = 0; x < 8; ++x) {
            const u32 v = (bits >> (28 - 4 * x)) & 0xF;
            // The pen is stored for value 0 as well, because an opaque draw shows those pixels
            // too.
            pens[at + x] = static_cast<u16>(pen_base + v);
            flags[at + x] = v == 0 ? 0 : drawn;
        }
    }
}

void tile_layers::refresh(const u32* colours) {
    // Just the pointer is kept, so the colours must outlive the draws that follow. The caches hold
    // pens rather than colours, so a new palette needs no rebuild.
    palette = colours;
    bool all = full_refresh;
    if (pixmaps[0].empty()) {
        for (u32 t = 0; t < 4; ++t) {
            pixmaps[t].assign(map_pixels, 0);
            flag_maps[t].assign(map_pixels, 0);
        }
        all = true;
    }
    if (all) {
        for (u32 i = 0; i < marked_tile_words; ++i) rebuild_entry(i);
    } else if (chars_changed || tiles_changed) {
        // A changed pattern redraws every entry that shows it, in all four maps.
        if (chars_changed)
            for (u32 i = 0; i < marked_tile_words; ++i)
                if (char_dirty[tile_ram[i] & 0x3FFFu]) tile_dirty[i] = 1;
        // Runs after the pattern marks have been merged in, so an entry marked for both reasons is
        // rebuilt once.
        for (u32 i = 0; i < marked_tile_words; ++i)
            if (tile_dirty[i]) rebuild_entry(i);
    }
    // A full rebuild has covered every marked entry, so its marks are dropped as well.
    if (all || chars_changed || tiles_changed) {
        std::fill(tile_dirty.begin(), tile_dirty.end(), 0);
        std::fill(char_dirty.begin(), char_dirty.end(), 0);
    }
    full_refresh = false;
    tiles_changed = false;
    chars_changed = false;
}

// The position (sx, sy) belongs to the corner (x1, y1), and every source pixel is counted from
// there, wrapping at 512. A mask bit that is set after the optional flip hides eight screen
// columns.
void tile_layers::draw_rect(int map, bitmap_rgb32& bitmap, u32 mask, int priority, u32 flags, bool invert, s32 sx,
                            s32 sy, s32 x1, s32 y1, s32 x2, s32 y2) {
    if (!ready() || y2 <= y1) return;
    map &= 3;
    // Only the screen is drawn; a rectangle reaching outside it is cut, the
    // pixmap position moving with the cut edge.
    if (x1 < 0) {
        sx -= x1;
        x1 = 0;
    }
    if (y1 < 0) {
        sy -= y1;
        y1 = 0;
    }
    x2 = std::min(x2, screen_width);
    y2 = std::min({y2, screen_height, bitmap.height});
    // ...and so is the picture.
    const s32 from_x = std::max(x1, -x_offset);
    // Screen column x lands in picture column x + x_offset. Here x1 stays unchanged, since the
    // source column is counted from it; only the loop's start moves.
    const s32 to_x = std::min(x2, bitmap.width - x_offset);
    if (from_x >= to_x) return;
    const bool all = (flags & opaque) != 0;
    const u8 wanted = static_cast<u8>(0x10 + (priority & 1));
    // Flipping the mask for one map of a pair makes the two maps fill complementary parts of the
    // screen.
    const u16 flip = invert ? 0xFFFF : 0;
    const u16* pens = pixmaps[static_cast<u32>(map)].data();
    const u8* pixel_flags = flag_maps[static_cast<u32>(map)].data();
    // A pixmap index is below 512 x 512 = 1 << 18, so the map number sits above it without
    // overlap.
    const u32 source_map = static_cast<u32>(map) << 18;
    for (s32 y = y1; y < y2; ++y) {
        const u32 row_base = static_cast<u32>((sy + y - y1) & wrap) * map_size;
        const u32 mask_row = mask + 4u * static_cast<u32>(y);
        u32* dst = bitmap.row(y) + x_offset;
        u32* src_out = source_index ? source_index + static_cast<std::size_t>(y) * bitmap.width + x_offset : nullptr;
        // One mask word per 128 screen columns, one bit per 8.
        for (s32 x = from_x; x < to_x;) {
            // Ends at the next multiple of 128, so one mask word serves the whole run: from x =
            // 130 it goes to 256 at most.
            const s32 chunk_end = std::min(to_x, (x & ~127) + 128);
            const u16 m = static_cast<u16>(tile_ram[(mask_row + static_cast<u32>(x >> 7)) & (tile_words - 1)] ^ flip);
            for (; x < chunk_end; ++x) {
                // The highest bit is the leftmost group: column 20 is in group 2 and tests bit 13.
                if ((m >> (15 - ((x & 127) >> 3))) & 1) continue;
                const u32 at = row_base + static_cast<u32>((sx + x - x1) & wrap);
                if (!all && pixel_flags[at] != wanted) continue;
                dst[x] = palette[pens[at] & 0x1FFF];
                if (src_out) src_out[x] = source_map | at;
            }
        }
    }
}

// Here rect is inclusive, and the scrolls are added to the screen position. An empty rectangle
// copies nothing, which the split modes in draw rely on.
void tile_layers::draw_rows(bitmap_rgb32& bitmap, const rectangle& rect, int map, s32 x_scroll, s32 y_scroll,
                            int priority, u32 flags) {
    if (!ready()) return;
    map &= 3;
    const s32 x0 = std::max({rect.min_x, 0, -x_offset});
    const s32 x1 = std::min({rect.max_x, screen_width - 1, bitmap.width - x_offset - 1});
    const s32 y0 = std::max(rect.min_y, 0);
    const s32 y1 = std::min({rect.max_y, screen_height - 1, bitmap.height - 1});
    const bool all = (flags & opaque) != 0;
    const u8 wanted = static_cast<u8>(0x10 + (priority & 1));
    const u16* pens = pixmaps[static_cast<u32>(map)].data();
    const u8* pixel_flags = flag_maps[static_cast<u32>(map)].data();
    const u32 source_map = static_cast<u32>(map) << 18;
    for (s32 y = y0; y <= y1; ++y) {
        // The mask also wraps negative sums: row 0 with a scroll of -3 reads pixmap row 509.
        const u32 row_base = static_cast<u32>((y + y_scroll) & wrap) * map_size;
        u32* dst = bitmap.row(y) + x_offset;
        u32* src_out = source_index ? source_index + static_cast<std::size_t>(y) * bitmap.width + x_offset : nullptr;
        for (s32 x = x0; x <= x1; ++x) {
            const u32 at = row_base + static_cast<u32>((x + x_scroll) & wrap);
            if (!all && pixel_flags[at] != wanted) continue;
            dst[x] = palette[pens[at] & 0x1FFF];
            if (src_out) src_out[x] = source_map | at;
        }
    }
}

// Only the split modes cut to rect; the other paths cover the whole screen.
void tile_layers::draw(bitmap_rgb32& bitmap, const rectangle& rect, int layer, u32 flags) {
    layer &= 7;
    const int t = layer >> 1;
    const int priority = layer & 1;
    const bool invert = (t & 1) != 0;  // the odd map of a pair takes the set mask bits
    const u32 mask = layer < 4 ? mask_low_maps : mask_high_maps;
    const u16 vscroll = tile_ram[vscroll_base + static_cast<u32>(t)];
    if (vscroll & 0x8000) return;  // the map is switched off
    const u16 hscroll = tile_ram[hscroll_base + static_cast<u32>(t)];
    const s32 v = vscroll & wrap;
    // The mode comes from the even map's register, so both maps of a pair see the same one.
    const u16 mode = tile_ram[vscroll_base + static_cast<u32>(t & 2)] & 0x6000;
    const u16* line_scroll = tile_ram.data() + line_scroll_base + 0x200u * static_cast<u32>(t);

    if (mode != 0) {
        // The even map draws the whole pair, half from each map, no mask.
        if (t & 1) return;
        const int partner = t + 1;
        const u16 neg_v = static_cast<u16>(-vscroll);
        // The screen row where the map's row 0 appears: a scroll of 448 gives 64. The mode bits
        // lie above the ten low bits used from the negated value, so they don't disturb it.
        const s32 split_row = neg_v & wrap;
        const bool vertical = mode == 0x2000;
        const auto half = [&](const rectangle& r, bool own, s32 u) {
            draw_rows(bitmap, r, own ? t : partner, -u, v, priority, flags);
        };
        if (!line_scroll_on(hscroll)) {
            const s32 u = hscroll & wrap;
            rectangle first = rect, second = rect;
            bool own_first;
            if (vertical) {
                // With rows 0..383 and a split at 64 the halves are 0..63 and 64..383. A split
                // outside rect leaves one half empty and the other whole.
                if (split_row <= rect.max_y) first.max_y = split_row - 1;
                if (rect.min_y < split_row) second.min_y = split_row;
                own_first = (neg_v & 0x200) != 0;
            } else {
                if (u <= rect.max_x) first.max_x = u - 1;
                if (rect.min_x < u) second.min_x = u;
                own_first = (hscroll & 0x200) != 0;
            }
            half(first, own_first, u);
            half(second, !own_first, u);
            return;
        }
        // Line scroll: row by row, each row's word giving its scroll and half selector.
        const s32 y0 = std::max(rect.min_y, 0);
        const s32 y1 = std::min(rect.max_y, screen_height - 1);
        for (s32 y = y0; y <= y1; ++y) {
            const u16 word = line_scroll[y];
            const s32 u = word & wrap;
            rectangle row = rect;
            row.min_y = row.max_y = y;
            if (vertical) {
                // The selector bit names the map above the split; from the split row on, the
                // choice turns over.
                const bool own = ((neg_v & 0x200) != 0) != (y >= split_row);
                half(row, own, u);
            } else {
                rectangle left = row, right = row;
                left.max_x = std::min(rect.max_x, u - 1);
                right.min_x = std::max(rect.min_x, u);
                const bool own_left = (word & 0x200) != 0;
                half(left, own_left, u);
                half(right, !own_left, u);
            }
        }
        return;
    }

    if (line_scroll_on(hscroll)) {
        // Each line is drawn as a rectangle one row high, so the map row is stepped and wrapped by
        // hand.
        s32 row_v = v;
        for (s32 y = 0; y < screen_height; ++y) {
            const s32 sx = (-static_cast<s32>(line_scroll[y])) & wrap;
            // 496 columns starting past column 16 run over the map's edge at 512. With sx 100 the
            // line is cut at screen column 412 and goes on from map column 0.
            if (sx > 16) {
                draw_rect(t, bitmap, mask, priority, flags, invert, sx, row_v, 0, y, 512 - sx, y + 1);
                draw_rect(t, bitmap, mask, priority, flags, invert, 0, row_v, 512 - sx, y, screen_width, y + 1);
            } else {
                draw_rect(t, bitmap, mask, priority, flags, invert, sx, row_v, 0, y, screen_width, y + 1);
            }
            row_v = (row_v + 1) & wrap;
        }
        return;
    }

    // The 496 x 384 screen cut where it wraps in the 512 x 512 map.
    const s32 sx = (-static_cast<s32>(hscroll)) & wrap;
    const bool wrap_x = sx > 16;
    // 384 rows starting past row 128 run over the map's lower edge.
    const bool wrap_y = v > 128;
    const s32 cut_x = 512 - sx;
    const s32 cut_y = 512 - v;
    const auto piece = [&](s32 px, s32 py, s32 x1, s32 y1, s32 x2, s32 y2) {
        draw_rect(t, bitmap, mask, priority, flags, invert, px, py, x1, y1, x2, y2);
    };
    if (!wrap_x && !wrap_y) {
        piece(sx, v, 0, 0, screen_width, screen_height);
    } else if (!wrap_x) {
        piece(sx, v, 0, 0, screen_width, cut_y);
        piece(sx, 0, 0, cut_y, screen_width, screen_height);
    } else if (!wrap_y) {
        piece(sx, v, 0, 0, cut_x, screen_height);
        piece(0, v, cut_x, 0, screen_width, screen_height);
    } else {
        // With sx 100 and v 200 the cuts are at column 412 and row 312; beyond a cut the map is
        // read from 0 again.
        piece(sx, v, 0, 0, cut_x, cut_y);
        piece(0, v, cut_x, 0, screen_width, cut_y);
        piece(sx, 0, 0, cut_y, cut_x, screen_height);
        piece(0, 0, cut_x, cut_y, screen_width, screen_height);
    }
}
