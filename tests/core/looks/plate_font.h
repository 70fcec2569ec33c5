#pragma once
// The text layer's fonts as the looks' names use them, drawn into character
// RAM: a 3 x 5 font of the letters and digits scaled up into the plate font
// (two patterns a character, top and top + 16), the banner font's letters
// and digits (two patterns from 832 + 2 * character), the plates' own
// patterns and their caps. The pens: 1 the letters, 2 the plate, 3 the caps
// and the plates' top edge, 4 the banner's letters.

#include <string>

#include "core/video/tile_support.h"

namespace plate_font {

/// A 3 x 5 font of the letters and digits, one row of three bits a number.
inline const char* glyph_rows(char ch) {
    static const char* const letters[26] = {
        "25755", "65656", "34443", "65556", "74647", "74644", "34553", "55755", "72227", "11152", "55655", "44447",
        "57755", "65555", "25552", "65644", "25563", "65655", "34216", "72222", "55557", "55552", "55775", "55255",
        "55222", "71247"};
    static const char* const digits[10] = {"75557", "26227", "61247", "61216", "55711",
                                           "74616", "34757", "71222", "75757", "75716"};
    if (ch >= 'A' && ch <= 'Z') return letters[ch - 'A'];
    if (ch >= '0' && ch <= '9') return digits[ch - '0'];
    return "00000";
}

/// Draws a glyph of the 3 x 5 font scaled up in a w x h pixel cell from (left, top) of it; pattern(column, row) numbers its tiles.
template <class Pattern>
void draw_glyph(tile_layers& t, char ch, u32 w, u32 h, u32 scale, u32 left, u32 top, Pattern pattern, u32 ink, u32 paper) {
    const char* rows = glyph_rows(ch);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            u32 pen = paper;
            if (y >= top && y < top + 5 * scale && x >= left && x < left + 3 * scale) {
                const u32 bits = static_cast<u32>(rows[(y - top) / scale] - '0');
                if ((bits >> (2 - (x - left) / scale)) & 1) pen = ink;
            }
            tile_test::set_pixel(t, pattern(x / 8, y / 8), x & 7, y & 7, pen);
        }
}

/// Fills a two-pattern letter (top, top + 16 for the plate font; top, top + 1 for the banner's).
inline void draw_letter(tile_layers& t, u32 top, u32 bottom, char ch, u32 ink, u32 paper) {
    draw_glyph(t, ch, 8, 16, 2, 1, 3, [&](u32, u32 row) { return row == 0 ? top : bottom; }, ink, paper);
}

/// The first and the end of the plates' patterns (0x1A80 on) and the plate font's (to 0x1B7F).
inline constexpr u32 first_pattern = 0x1A80;
inline constexpr u32 end_pattern = 0x1B80;

/// The plate font, the banner font, the plates and their caps in character RAM.
inline void draw_fonts(tile_layers& t) {
    for (u32 ch = 32; ch < 96; ++ch) {
        const u32 top = 0x1AC0 + 32 * (ch >> 4) + (ch & 15);
        draw_letter(t, top, top + 16, static_cast<char>(ch), 1, 2);
        if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))
            draw_letter(t, 832 + 2 * ch, 833 + 2 * ch, static_cast<char>(ch), 4, 0);
    }
    for (u32 p = first_pattern; p < 0x1AA0; ++p)
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 8; ++x) tile_test::set_pixel(t, p, x, y, p < 0x1A90 && y == 0 ? 3 : 2);
    for (const u32 cap : {0x1B03u, 0x1B04u, 0x1B13u, 0x1B14u})
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 8; ++x) tile_test::set_pixel(t, cap, x, y, 3);
}

/// The colours (bits 7-14 of a tile word) of the plates' patterns and of the plate font.
inline constexpr u32 plate_colours[2] = {0x35, 0x36};
/// Pens 0-4 of those colours: none, white letters, a blue plate, yellow caps, the banner's letters.
inline constexpr u16 pens[5] = {0x0000, 0x7FFF, 0x3000, 0x03FF, 0x03FF};

} // namespace plate_font
