/*
 * Finds which stage backdrop the tile map shows, and where, by comparing hashes of whole tile
 * columns with maps read from the ROM. build_sky_registry makes the maps and their unique column
 * keys once; find_sky, vote_sky and sky_still_fits then hash the live columns the same way and
 * look them up. The column hashes of both sides must cover the same rows in the same order, or
 * nothing matches. Separately, render_sky_tiles turns an entry's map into pixels once the palette
 * and patterns it uses have settled, while set_sky_picture puts a supplied picture in their place.
 */
#include "core/video/sky_registry.h"
#include "core/video/video_layout.h"

#include <algorithm>
#include <map>

namespace kestrel_video {

namespace {

constexpr s32 map_columns = 64;
/// Screen columns a whole tile column must fit in: x + 8 <= 496.
constexpr s32 last_whole_column = 488;
/// The backdrop layer's sample row: the screen's middle.
constexpr s32 sample_row = 192;

/// A little-endian value of the ROM image; bytes past its end read as 0.
/// Offsets are 64-bit: tables and strides come from the ROM and may point anywhere.
u32 rom_read(std::span<const u8> rom, u64 offset, u32 bytes) {
    u32 v = 0;
    for (u32 i = 0; i < bytes; ++i) {
        const u64 at = offset + i;
        if (at < rom.size()) v |= static_cast<u32>(rom[at]) << (8 * i);
    }
    return v;
}
u32 rom32(std::span<const u8> rom, u64 offset) { return rom_read(rom, offset, 4); }
u16 rom16(std::span<const u8> rom, u64 offset) { return static_cast<u16>(rom_read(rom, offset, 2)); }

/// Piece k of the table at t: its entry's low 20 bits within the table's megabyte.
u64 piece_address(std::span<const u8> rom, u32 table, u32 k) {
    // A table at 0x12345678 with entry 0x0ABCDEF0 gives 0x123CDEF0. The sum is 64-bit so that a
    // table near the top of the range can't wrap to the start of the ROM.
    return (rom32(rom, u64{table} + 8 + 4u * k) & 0xFFFFFu) | (table & 0xFFF00000u);
}

/// Piece rows, capped.
s32 piece_rows(std::span<const u8> rom, u64 piece) {
    // The cap is applied while the count is unsigned, so a huge value from the ROM can't turn
    // negative in the cast.
    return static_cast<s32>(std::min<u32>(rom32(rom, piece + 4), sky_max_rows));
}

/// The first tile word of row r of a piece: rows are `stride` words apart.
u64 piece_row(std::span<const u8> rom, u64 piece, u64 r) { return piece + 12 + 2 * u64{rom32(rom, piece + 8)} * r; }

/// The largest K of 128, 64, ..., 8 the map repeats by, going down while each holds.
s32 map_period(const sky_art& a) {
    s32 period = sky_columns;
    // A map that repeats by K also repeats by 2K, so the first failure ends the search. The result
    // is the smallest period that held, or the full width when even half of it fails.
    for (s32 k = sky_columns / 2; k >= 8; k /= 2) {
        bool repeats = true;
        for (s32 row = 0; row < a.rows && repeats; ++row) {
            const u16* r = a.map.data() + static_cast<std::size_t>(row) * sky_columns;
            // The mask wraps the comparison round the right edge, which needs a power-of-two
            // width.
            for (s32 m = 0; m < sky_columns && repeats; ++m) repeats = r[m] == r[(m + k) & (sky_columns - 1)];
        }
        if (!repeats) break;
        period = k;
    }
    return period;
}

template <typename T>
void add_distinct(std::vector<s32>& list, T value) {
    const s32 v = static_cast<s32>(value);
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

/// The screen column's screen position x for a left-edge source column s.
s32 screen_x(s32 column, s32 scroll) { return (8 * column - scroll) & 0x1FF; }

} // namespace

std::vector<sky_art> build_sky_registry(std::span<const u8> rom) {
    std::vector<sky_art> registry;
    registry.reserve(stage_backdrops.size());
    for (const stage_backdrop& b : stage_backdrops) {
        std::array<s32, 8> counts{};
        s32 rows = 0;
        for (u32 k = 0; k < 8; ++k) {
            counts[k] = piece_rows(rom, piece_address(rom, b.pieces, k));
            rows = std::max(rows, counts[k]);
        }
        // Backdrops without rows are left out, so a registry index need not equal the index in
        // stage_backdrops.
        if (rows == 0) continue;
        sky_art a;
        a.name = b.name;
        a.rows = rows;
        // The pieces may differ in height; rows a shorter one lacks stay 0.
        a.map.assign(static_cast<std::size_t>(sky_columns) * static_cast<std::size_t>(rows), 0);
        for (u32 k = 0; k < 8; ++k) {
            const u64 piece = piece_address(rom, b.pieces, k);
            for (s32 r = 0; r < counts[k]; ++r)
                for (u32 w = 0; w < 32; ++w)
                    a.map[static_cast<std::size_t>(r) * sky_columns + 32 * k + w] =
                        rom16(rom, piece_row(rom, piece, static_cast<u64>(r)) + 2 * w);
        }
        // A second table may replace row 0, piece by piece. The column keys leave row 0 out, so a
        // column is recognised whichever version is on screen.
        if (b.first_rows != 0) {
            for (u32 k = 0; k < 8; ++k) {
                const u64 piece = piece_address(rom, b.first_rows, k);
                if (rom32(rom, piece + 4) == 0) continue;
                for (u32 w = 0; w < 32; ++w) a.map[32 * k + w] = rom16(rom, piece + 12 + 2 * w);
            }
        }
        // The period needs the finished map, and the keys need the period: columns beyond it are
        // copies and would make every key look repeated.
        a.period = map_period(a);
        std::unordered_map<u64, s32> seen;
        for (s32 m = 0; m < a.period; ++m) ++seen[sky_column_key(a, m)];
        for (s32 m = 0; m < a.period; ++m) {
            const u64 key = sky_column_key(a, m);
            // A key found at two columns can't tell which one is on screen, so neither enters. If
            // columns 3 and 9 look alike, both are dropped.
            if (seen[key] == 1) a.keys.emplace(key, m);
        }
        for (const u16 w : a.map) {
            // The two fields overlap: colour is bits 7 to 14, pattern bits 0 to 13. Word 0x2345
            // gives colour 0x46 and pattern 0x2345.
            add_distinct(a.colours, (w >> 7) & 0xFF);
            add_distinct(a.patterns, w & 0x3FFF);
        }
        registry.push_back(std::move(a));
    }
    return registry;
}

u64 sky_column_key(const sky_art& art, s32 column) {
    u64 h = fnv64_basis;
    const std::size_t c = static_cast<std::size_t>(column & (sky_columns - 1));
    // A one-row map leaves each column with the bare basis, so no key is unique and neither
    // find_sky nor vote_sky can pick it.
    for (s32 r = 1; r < art.rows; ++r) h = fnv64_step(h, art.map[static_cast<std::size_t>(r) * sky_columns + c]);
    return h;
}

u64 screen_column_key(std::span<const u16> tile_ram, s32 column, s32 rows) {
    u64 h = fnv64_basis;
    // Map row sky_map_row + r stands for art row r, from r = 1 as in sky_column_key. The cap stops
    // at the last of the map's 64 rows.
    const s32 last = std::min(sky_map_row - 1 + rows, map_columns - 1);
    for (s32 r = sky_map_row + 1; r <= last; ++r) {
        const std::size_t at = tile_map_2 + static_cast<std::size_t>(r) * map_columns + static_cast<std::size_t>(column & 63);
        h = fnv64_step(h, at < tile_ram.size() ? tile_ram[at] : 0);
    }
    return h;
}

s32 find_sky(const std::vector<sky_art>& registry, std::span<const u16> tile_ram) {
    s32 best = -1, best_count = 0;
    for (std::size_t e = 0; e < registry.size(); ++e) {
        const sky_art& a = registry[e];
        s32 count = 0;
        // Matching ignores position, so no scroll is needed: any column of the map may hold any
        // unique column of the art.
        for (s32 c = 0; c < map_columns; ++c) count += a.keys.contains(screen_column_key(tile_ram, c, a.rows));
        if (count > best_count) {
            best = static_cast<s32>(e);
            best_count = count;
        }
    }
    // Fewer than four matching columns could be chance; on a tie the earlier entry stays.
    return best_count >= 4 ? best : -1;
}

sky_vote vote_sky(const std::vector<sky_art>& registry, std::span<const u16> tile_ram, s32 scroll) {
    sky_vote best;
    for (std::size_t e = 0; e < registry.size(); ++e) {
        const sky_art& a = registry[e];
        // Ordered by offset, so that equal votes go to the lowest.
        std::map<s32, s32> votes;
        for (s32 c = 0; c < map_columns; ++c) {
            const s32 x = screen_x(c, scroll);
            // Columns that are cut by the screen edge or off screen don't vote.
            if (x > last_whole_column) continue;
            const auto it = a.keys.find(screen_column_key(tile_ram, c, a.rows));
            if (it == a.keys.end()) continue;
            // Neighbours in the right order agree: art column 10 at x 16 gives 80 - 16 = 64, and
            // column 11 at x 24 gives 88 - 24 = 64. The mask also folds negatives: with period 64,
            // column 0 at x 16 gives 496.
            ++votes[(8 * it->second - x) & (8 * a.period - 1)];
        }
        for (const auto& [offset, count] : votes) {
            if (count <= best.votes) continue;
            best = {static_cast<s32>(e), offset, count};
        }
    }
    return best;
}

bool sky_still_fits(const sky_art& art, std::span<const u16> tile_ram, s32 scroll, s32 offset) {
    s32 checked = 0, matches = 0;
    for (s32 c = 0; c < map_columns; ++c) {
        const s32 x = screen_x(c, scroll);
        // All x share their low three bits, so an offset out of step with the tiles rules out
        // every column, leaves checked at 0 and fails the test below.
        if (x > last_whole_column || ((x + offset) & 7) != 0) continue;
        ++checked;
        if (art.rows <= 1 ||
            screen_column_key(tile_ram, c, art.rows) == sky_column_key(art, ((x + offset) >> 3) & (sky_columns - 1)))
            ++matches;
    }
    // Up to a quarter may differ, so a few overwritten columns don't lose the sky: of 62 checked,
    // 47 must match.
    return checked >= 4 && 4 * matches >= 3 * checked;
}

s32 sky_left_column(const sky_screen& screen) {
    const u64 at = u64{sample_row} * static_cast<u64>(std::max(screen.source_width, 0)) + static_cast<u64>(screen.extra);
    // A negative extra makes the index above meaningless, so it is refused here before any read.
    if (screen.extra < 0 || at >= screen.source.size()) return -1;
    const u32 sample = screen.source[at];
    if (sample == 0xFFFFFFFFu || (sample >> 18) != 2) return -1;
    // Sample 0x80123 passes, as its bits from 18 up equal 2, and gives column 0x123, which is 291.
    return static_cast<s32>(sample & 0x1FF);
}

u64 sky_tile_stamp(const sky_art& art, std::span<const u32> palette, std::span<const u16> char_ram) {
    u64 h = fnv64_basis;
    // The stamp covers just the colours and patterns this map uses, so palette or pattern changes
    // elsewhere don't delay or repeat its drawing. Entries out of range count as 0, the value the
    // drawing gives them.
    for (const s32 c : art.colours)
        for (s32 i = 0; i < 16; ++i) {
            const std::size_t at = static_cast<std::size_t>((c * 16 + i) & 0x1FFF);
            h = fnv64_step(h, at < palette.size() ? palette[at] : 0);
        }
    for (const s32 p : art.patterns)
        for (s32 i = 0; i < 16; ++i) {
            const std::size_t at = static_cast<std::size_t>((p * 16 + i) & 0x3FFFF);
            h = fnv64_step(h, at < char_ram.size() ? char_ram[at] : 0);
        }
    return h;
}

void render_sky_pixels(sky_art& art, std::span<const u32> palette, std::span<const u16> char_ram) {
    constexpr s32 width = sky_columns * 8;
    art.width = width;
    art.height = 8 * art.rows;
    art.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(art.height), 0);
    const auto pen = [&](std::size_t at) { return at < palette.size() ? palette[at] & 0xFFFFFFu : 0u; };
    const auto word = [&](std::size_t at) { return at < char_ram.size() ? char_ram[at] : u16{0}; };
    for (s32 i = 0; i < art.rows; ++i) {
        for (s32 j = 0; j < sky_columns; ++j) {
            // Word 0x2345 takes its pattern from word 0x23450 of character RAM and its pens from
            // palette entry 0x460 on.
            const u16 w = art.map[static_cast<std::size_t>(i) * sky_columns + static_cast<std::size_t>(j)];
            const std::size_t pattern = 16u * (w & 0x3FFFu);
            const std::size_t base = 16u * ((w >> 7) & 0xFFu);
            for (s32 y = 0; y < 8; ++y) {
                // A pattern row: two words, the leftmost pixel in the top nibble.
                const u32 bits = static_cast<u32>(word((pattern + 2u * static_cast<u32>(y)) & 0x3FFFF)) << 16 |
                                 word((pattern + 2u * static_cast<u32>(y) + 1) & 0x3FFFF);
                u32* out = art.pixels.data() + static_cast<std::size_t>(8 * i + y) * width + 8 * static_cast<std::size_t>(j);
                // Bits 0x12345678 give pens 1 to 8 from left to right. Pen 0 is drawn like the
                // others, so the picture has no holes.
                for (s32 x = 0; x < 8; ++x) out[x] = pen(base + ((bits >> (28 - 4 * x)) & 0xF));
            }
        }
    }
}

sky_render render_sky_tiles(sky_art& art, std::span<const u32> palette, std::span<const u16> char_ram,
                            bool redrawing) {
    const u64 stamp = sky_tile_stamp(art, palette, char_ram);
    // If the colours fade away and come back, the stamp equals the drawn one again and the old
    // pixels serve without a redraw.
    if (stamp == art.drawn_stamp && !art.pixels.empty()) return sky_render::current;
    // This returns before the count is touched, so attempts made while redrawing neither advance
    // nor reset it.
    if (redrawing) return sky_render::waiting;
    // Fades and loading must not be captured: the palette and patterns have
    // to hold still over six attempts in a row.
    if (stamp != art.seen_stamp) {
        art.seen_stamp = stamp;
        art.seen_count = 1;
        return sky_render::waiting;
    }
    // The first sight sets the count to 1, the next four bring it to 5 and wait, and the sixth
    // draws.
    if (++art.seen_count <= 5) return sky_render::waiting;
    render_sky_pixels(art, palette, char_ram);
    art.drawn_stamp = stamp;
    return sky_render::rendered;
}

bool set_sky_picture(std::vector<sky_art>& registry, const std::string& name, std::vector<u32>&& pixels, s32 width,
                     s32 height) {
    // The checks come before the move, so a refused picture leaves both the entry and the caller's
    // pixels as they were.
    if (width < 1 || height < 1) return false;
    if (static_cast<u64>(width) * static_cast<u64>(height) > pixels.size()) return false;
    const auto it = std::find_if(registry.begin(), registry.end(), [&](const sky_art& a) { return a.name == name; });
    if (it == registry.end()) return false;
    it->pixels = std::move(pixels);
    it->width = width;
    it->height = height;
    // render_sky_tiles doesn't read this flag, so it is up to the caller not to draw tiles over a
    // supplied picture.
    it->from_tiles = false;
    return true;
}

} // namespace kestrel_video
