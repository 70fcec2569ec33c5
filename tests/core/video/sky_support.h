#pragma once
// Fixtures of the backdrop-art tests: stage backdrops written into a zero
// main program image (piece tables at the stage table's addresses, pieces
// with their row counts and strides), panoramas made of numbered columns, and
// tile map 2 showing a panorama at a chosen offset and scroll, as the game
// copies it there.

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/common/types.h"
#include "core/video/sky_registry.h"

namespace sky_test {

using kestrel_video::sky_columns;
using kestrel_video::stage_backdrops;

/// Reaches every piece table and the pieces written after them.
inline constexpr std::size_t image_size = 0x1200000;

/// A panorama: 256 columns x rows tile words, row-major.
struct panorama {
    s32 rows = 0;
    std::vector<u16> words;
    u16& at(s32 row, s32 column) { return words[static_cast<std::size_t>(row) * sky_columns + static_cast<std::size_t>(column)]; }
    u16 at(s32 row, s32 column) const {
        return words[static_cast<std::size_t>(row) * sky_columns + static_cast<std::size_t>(column)];
    }
};

/// A tile word: pattern (bits 0-13) and colour (bits 7-14) share bits 7-13.
inline u16 tile_word(u32 colour, u32 low) { return static_cast<u16>(((colour & 0xFF) << 7) | (low & 0x7F)); }

/// Columns that differ from each other in rows 1 and below (column c's words
/// name c), so every column's fingerprint is its own; `period` < 256 repeats
/// the columns every period columns.
inline panorama numbered(s32 rows, s32 period = sky_columns, u32 colour_base = 8) {
    panorama p{rows, std::vector<u16>(static_cast<std::size_t>(sky_columns) * static_cast<std::size_t>(rows))};
    for (s32 r = 0; r < rows; ++r)
        for (s32 c = 0; c < sky_columns; ++c) {
            const u32 m = static_cast<u32>(c % period);
            p.at(r, c) = tile_word(colour_base + (m >> 6) + static_cast<u32>(r % 3), (m + static_cast<u32>(r)) & 0x3F);
        }
    return p;
}

inline void put32(std::vector<u8>& image, u64 at, u32 v) {
    for (int i = 0; i < 4; ++i) image.at(at + static_cast<u64>(i)) = static_cast<u8>(v >> (8 * i));
}
inline void put16(std::vector<u8>& image, u64 at, u16 v) {
    image.at(at) = static_cast<u8>(v);
    image.at(at + 1) = static_cast<u8>(v >> 8);
}

/// How one piece is written.
struct piece_shape {
    s32 rows = 0;       ///< rows written (0: an empty piece)
    u32 stride = 32;    ///< words between rows
    s64 count = -1;     ///< the row count word, when it is to say other than rows
};

/// Writes a piece table at `table` and its eight pieces after it; piece k
/// holds columns 32k .. 32k + 31 of the panorama's first shape[k].rows rows
/// (rows past the panorama's are written as zero). Pieces lie in the table's
/// megabyte, from `table` + 0x40.
inline void put_pieces(std::vector<u8>& image, u32 table, const panorama& p, const std::array<piece_shape, 8>& shape) {
    u64 at = table + 0x40;
    for (u32 k = 0; k < 8; ++k) {
        if ((at & 0xFFF00000) != (table & 0xFFF00000)) throw std::logic_error("sky fixture: pieces leave the table's megabyte");
        put32(image, u64{table} + 8 + 4 * k, static_cast<u32>(at & 0xFFFFF));
        put32(image, at + 4, static_cast<u32>(shape[k].count >= 0 ? shape[k].count : shape[k].rows));
        put32(image, at + 8, shape[k].stride);
        for (s32 r = 0; r < shape[k].rows; ++r)
            for (u32 w = 0; w < 32; ++w)
                put16(image, at + 12 + 2 * u64{shape[k].stride} * static_cast<u64>(r) + 2 * w,
                      r < p.rows ? p.at(r, static_cast<s32>(32 * k + w)) : u16{0});
        at += (12 + 2 * u64{shape[k].stride} * static_cast<u64>(std::max(shape[k].rows, 1)) + 15) & ~u64{15};
    }
}

/// Every piece of the panorama's rows at stride 32.
inline std::array<piece_shape, 8> whole(const panorama& p) {
    std::array<piece_shape, 8> s{};
    s.fill({p.rows, 32});
    return s;
}

/// Writes stage backdrop `stage` (0..7 in the table's order).
inline void put_backdrop(std::vector<u8>& image, int stage, const panorama& p) {
    put_pieces(image, stage_backdrops[static_cast<std::size_t>(stage)].pieces, p, whole(p));
}

/// A zero image holding the given stages' panoramas.
inline std::vector<u8> backdrop_image(const std::vector<std::pair<int, panorama>>& stages) {
    std::vector<u8> image(image_size, 0);
    for (const auto& [stage, p] : stages) put_backdrop(image, stage, p);
    return image;
}

/// Tile RAM showing the panorama in tile map 2 as the game would: screen
/// column 0 at picture column `offset`, the map's left edge at source column
/// `scroll` (offset - scroll a multiple of 8), map row 0 at tile row 6.
inline void show(std::vector<u16>& tile_ram, const panorama& p, s32 offset, s32 scroll) {
    tile_ram[0x5002] = static_cast<u16>((-scroll) & 0x1FF);  // horizontal scroll: source = screen + scroll
    tile_ram[0x5006] = 0;
    for (s32 c = 0; c < 64; ++c) {
        const s32 x = (8 * c - scroll) & 0x1FF;
        const s32 column = ((offset + x) >> 3) & (sky_columns - 1);
        for (s32 r = 0; r < p.rows && 6 + r < 64; ++r)
            tile_ram[0x2000 + static_cast<std::size_t>(6 + r) * 64 + static_cast<std::size_t>(c)] = p.at(r, column);
    }
}

} // namespace sky_test
