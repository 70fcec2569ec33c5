#pragma once
// The fight's plates as blocks the boot program copies at its start, so that
// any variant of it (the looks', the input-sum one of the online matches)
// shows them: both players' plates in rows 6 and 7 of the text layer with the
// three words that tell a plate is up, the plates' and the fonts' patterns in
// character RAM, and the text colours in the palette. A board finds these
// plates to write the names into, as it finds the game's.

#include <iterator>
#include <vector>

#include "core/board/boot_program.h"
#include "plate_font.h"

namespace plate_font {

/// Little-endian halfwords as a block's bytes.
inline std::vector<u8> halfwords(const std::vector<u16>& words) {
    std::vector<u8> b;
    for (const u16 w : words) {
        b.push_back(static_cast<u8>(w));
        b.push_back(static_cast<u8>(w >> 8));
    }
    return b;
}

/// The plates' columns in rows 6 and 7 of the text layer (player 1's, player 2's).
inline constexpr u32 plate_columns[2][2] = {{2, 12}, {50, 60}};

/// The text layer's rows 6 and 7 as the fight shows them: both players'
/// plates, and the three words that tell the looks a plate is up.
inline std::vector<u16> plate_rows() {
    std::vector<u16> rows(2 * 64, 0);
    for (u32 x = 0; x < 64; ++x) {
        const bool plate = (x >= plate_columns[0][0] && x <= plate_columns[0][1]) ||
                           (x >= plate_columns[1][0] && x <= plate_columns[1][1]);
        if (!plate) continue;
        rows[x] = static_cast<u16>(0x9A80 + (x & 15));
        rows[64 + x] = static_cast<u16>(0x9A90 + (x & 15));
    }
    for (const u32 j : {20u, 40u})
        for (u32 k = 0; k < 3; ++k) rows[64 + j + k] = static_cast<u16>(0x900 + k);
    return rows;
}

/// The blocks: the text colours' pens, the plates' rows, the fonts.
inline std::vector<boot_program::block> plate_blocks() {
    std::vector<boot_program::block> blocks;
    // The text colours' pens 0-4 and pen 5 (unused), whole dwords.
    std::vector<u16> colour(std::begin(pens), std::end(pens));
    colour.push_back(0);
    for (u16& pen : colour) pen |= 0x8000;  // full brightness
    for (const u32 c : plate_colours) blocks.push_back({0x900000 + 2 * 16 * c, halfwords(colour)});

    blocks.push_back({0x700000 + 2 * 6 * 64, halfwords(plate_rows())});
    tile_layers font;
    draw_fonts(font);
    blocks.push_back({0x780000 + 32 * first_pattern,
                      halfwords({font.char_ram.begin() + 16 * first_pattern, font.char_ram.begin() + 16 * end_pattern})});
    return blocks;
}

} // namespace plate_font
