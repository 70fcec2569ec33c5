// Names on the fighters' plates: the looks' names at a frame's end, given
// names with marks, the banner rows, the private glyph copies and the undo.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/looks/plate_names.h"
#include "rom_tables_fixture.h"

namespace {

using kestrel_looks::name_undo;
using kestrel_looks::plate_code;

/// The text layer's plates as the game draws them: player 0's plate in
/// columns 2..12 and player 1's in 50..60 of rows 6 and 7, the tiles beside
/// them plain, and the markers of both plates in row 7.
struct plate_screen {
    std::vector<u16> tiles = std::vector<u16>(0x8000, 0);
    std::vector<u16> chars = std::vector<u16>(0x40000, 0);
    std::vector<u8> tile_dirty = std::vector<u8>(0x4000, 0);
    std::vector<u8> char_dirty = std::vector<u8>(0x4000, 0);
    bool tiles_changed = false;
    bool chars_changed = false;
    u64 char_changes = 0;
    looks_fixture::harness h{std::vector<u8>(0x100, 0)};
    std::array<std::string, 2> names;
    std::array<kestrel_looks::plate_mark, 2> marks;

    static constexpr u16 plain_top = 0x0020;
    static constexpr u16 plain_bottom = 0x0021;

    plate_screen() {
        for (s32 x = 0; x < 64; ++x) {
            tile(x, 6) = plain_top;
            tile(x, 7) = plain_bottom;
            tile(x, 5) = 0x5555;
            tile(x, 8) = 0x5555;
        }
        for (s32 x = 2; x <= 12; ++x) plate_at(x);
        for (s32 x = 50; x <= 60; ++x) plate_at(x);
        for (const s32 j : {20, 40}) {
            tile(j, 7) = 0x8900;
            tile(j + 1, 7) = 0x901;
            tile(j + 2, 7) = 0x902;
        }
    }
    void plate_at(s32 x) {
        tile(x, 6) = static_cast<u16>(0x9A80 + (x & 15));
        tile(x, 7) = static_cast<u16>(0x9A90 + (x & 15));
    }
    u16& tile(s32 x, s32 y) { return tiles[static_cast<std::size_t>(64 * y + x)]; }
    kestrel_looks::text_layer layer() {
        return {tiles, chars, tile_dirty, char_dirty, tiles_changed, chars_changed, char_changes};
    }
    void write_looks() {
        kestrel_looks::text_layer l = layer();
        kestrel_looks::write_ziraved_names(h.ctx(), l, nullptr, nullptr);
    }
    std::vector<name_undo> write_given(std::array<bool, 2> mark = {}, bool banner = false, s32 extra = 0) {
        std::vector<name_undo> undo;
        const kestrel_looks::given_names g{names, banner, mark, marks, extra};
        kestrel_looks::text_layer l = layer();
        kestrel_looks::write_ziraved_names(h.ctx(), l, &g, &undo);
        return undo;
    }
    /// The row's words from column `from` on, as many as the text has letters, in the plate font.
    void expect_text(s32 from, const std::string& text, s32 row = 6) {
        for (std::size_t n = 0; n < text.size(); ++n) {
            const u16 top = plate_code(text[n]);
            EXPECT_EQ(tile(from + static_cast<s32>(n), row), row == 6 || row == 1 ? top : (top | 0x10))
                << "column " << from + static_cast<s32>(n);
        }
    }
    void expect_caps(s32 left, s32 right) {
        EXPECT_EQ(tile(left, 6), 0x9B03);
        EXPECT_EQ(tile(left, 7), 0x9B13);
        EXPECT_EQ(tile(right, 6), 0x9B04);
        EXPECT_EQ(tile(right, 7), 0x9B14);
    }
};

TEST(PlateNames, TheLooksNamesGoOnBothPlates) {
    plate_screen s;
    s.h.state.looks_on = true;
    looks_fixture::ram32(s.h.ram_a, 0x6B0, 0xFD4F99);
    looks_fixture::ram32(s.h.ram_a, 0x6B0 + 0x1800, 0xFD3F6F);
    s.h.state.look_names[0xFD4F99] = "ORVQEM";
    s.h.state.look_names[0xFD3F6F] = "SUVTALVINWENDOVQEM";  // longer than the plate
    s.write_looks();
    // Player 0 from the plate's start; the rest of the plate becomes the tiles beside it.
    s.expect_caps(2, 9);
    s.expect_text(3, "ORVQEM");
    s.expect_text(3, "ORVQEM", 7);
    for (s32 x = 10; x <= 12; ++x) EXPECT_EQ(s.tile(x, 6), plate_screen::plain_top) << x;
    // Player 1 against the plate's end, widened to the left.
    s.expect_caps(60 - 19, 60);
    s.expect_text(42, "SUVTALVINWENDOVQEM");
    EXPECT_TRUE(s.tiles_changed);
    EXPECT_EQ(s.tile_dirty[6 * 64 + 42], 1);

    // Looks off: only a preset's copies and records are named.
    plate_screen t;
    looks_fixture::ram32(t.h.ram_a, 0x6B0, 0xFD4F99);
    looks_fixture::ram32(t.h.ram_a, 0x6B0 + 0x1800, 0xFD2F45);
    t.h.state.look_names[0xFD4F99] = "ORVQEM";
    t.h.state.preset_records = {0xFD2F45, 0};
    const std::vector<u16> before = t.tiles;
    t.write_looks();
    for (s32 x = 0; x < 32; ++x) EXPECT_EQ(t.tile(x, 6), before[static_cast<std::size_t>(6 * 64 + x)]) << x;
    t.expect_caps(56, 60);  // v = 60 - 5 + 1
    t.expect_text(57, "QEM");
}

TEST(PlateNames, GivenNamesWithMarksAndTheirPlaces) {
    plate_screen s;
    s.names = {"ANN", "BOB"};
    const std::vector<u16> before = s.tiles;
    const std::vector<name_undo> undo = s.write_given({true, true}, false, 40);
    // Player 0: caps at 2 and 8, marks at 3 and 4, letters from 5.
    s.expect_caps(2, 8);
    s.expect_text(3, "  ANN");
    EXPECT_EQ(s.marks[0].x.load(), 8 * 3 + 40);
    EXPECT_EQ(s.marks[0].y.load(), 48);
    // Player 1: v = 60 - 7 + 1 = 54, letters from 55, marks after them.
    s.expect_caps(54, 60);
    s.expect_text(55, "BOB  ");
    EXPECT_EQ(s.marks[1].x.load(), 8 * 58 + 40);
    ASSERT_FALSE(undo.empty());
    for (auto e = undo.rbegin(); e != undo.rend(); ++e) {
        if ((e->place & kestrel_looks::char_place) == 0) s.tiles[e->place] = e->old;
    }
    EXPECT_EQ(s.tiles, before);

    // Without a mark the place is none.
    plate_screen t;
    t.names = {"ANN", ""};
    t.marks[1].x = 5;
    t.write_given();
    EXPECT_EQ(t.marks[0].x.load(), -1);
    EXPECT_EQ(t.marks[1].x.load(), -1);
    t.expect_text(3, "ANN");
}

TEST(PlateNames, AnyBytesOfAnyLengthStayInsideThePlatesRows) {
    std::string controls, high;
    for (int b = 0; b < 0x20; ++b) controls += static_cast<char>(b);
    for (int b = 0x80; b < 0x100; b += 9) high += static_cast<char>(b);
    const struct {
        const char* what;
        std::string name;
        std::string shown;
    } cases[] = {
        {"one letter", "Z", "Z"},
        {"forty letters", std::string(40, 'K'), std::string(40, 'K')},
        {"control bytes", controls, std::string(controls.size(), ' ')},
        {"high bytes", high, std::string(high.size(), ' ')},
        {"lower case", "abc~", "____"},
        {"digits", "2024", "2024"},
        {"longer than the row", std::string(100, 'W'), std::string(100, 'W')},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        for (const bool mark : {false, true}) {
            plate_screen s;
            s.names = {k.name, k.name};
            const std::vector<u16> before = s.tiles;
            const std::vector<name_undo> undo = s.write_given({mark, mark}, true, 0);
            for (std::size_t i = 0; i < s.tiles.size(); ++i) {
                const std::size_t row = i / 64;
                if (row == 6 || row == 7 || row == 1 || row == 2) continue;
                ASSERT_EQ(s.tiles[i], before[i]) << i;
            }
            for (const name_undo& e : undo) {
                if ((e.place & kestrel_looks::char_place) != 0) continue;
                ASSERT_LT(e.place, 8u * 64) << e.place;
            }
            // Player 0's letters from column 3 (5 with a mark), as far as the row goes.
            const s32 from = mark ? 5 : 3;
            const std::string visible = k.shown.substr(0, static_cast<std::size_t>(std::max(0, 63 - from + 1)));
            s.expect_text(from, visible.substr(0, std::min<std::size_t>(visible.size(), 64 - static_cast<std::size_t>(from))));
        }
    }
    // Nothing given: the plates stay.
    plate_screen e;
    const std::vector<u16> before = e.tiles;
    EXPECT_TRUE(e.write_given().empty());
    EXPECT_EQ(e.tiles, before);
}

/// Writes `text` into row 1 (top codes) and 2 from the column in the banner font.
void banner_text(plate_screen& s, s32 column, const std::string& text) {
    for (std::size_t n = 0; n < text.size(); ++n) {
        const s32 x = column + static_cast<s32>(n);
        const char ch = text[n];
        s.tile(x, 1) = ch == ' ' ? 0xBF83 : static_cast<u16>(0x8340 + 2 * ch);
        s.tile(x, 2) = ch == ' ' ? 0xBF83 : static_cast<u16>(0x8341 + 2 * ch);
    }
}

TEST(PlateNames, BannerRowsAreBlankedUnderAGivenName) {
    for (const bool fonts : {true, false}) {
        SCOPED_TRACE(fonts);
        plate_screen s;
        if (fonts)
            for (u32 p = 832; p < 832 + 2 * 128; ++p) s.chars[16 * p + 3] = 0x1234;
        banner_text(s, 8, "CHAMPION  3  WINS  X");
        banner_text(s, 36, "CHALLENGER");
        s.names = {"ZED", "AL1"};
        s.write_given({}, true);
        // "CHAMPION  3  WINS" (columns 8..24) is blank; the X after it stays.
        for (s32 x = 8; x <= 24; ++x) EXPECT_EQ(s.tile(x, 1), 0xBF83) << x;
        EXPECT_EQ(s.tile(27, 1), 0x8340 + 2 * 'X');
        for (s32 x = 36; x <= 45; ++x) EXPECT_EQ(s.tile(x, 2), 0xBF83) << x;
        // The names: player 0 from column 2, player 1 from 60 - 3.
        if (fonts) {
            EXPECT_EQ(s.tile(2, 1), 0x8340 + 2 * 'Z');
            EXPECT_EQ(s.tile(2, 2), 0x8341 + 2 * 'Z');
            EXPECT_EQ(s.tile(59, 1), 0x8340 + 2 * '1');
        } else {
            s.expect_text(2, "ZED", 1);
            s.expect_text(57, "AL1", 1);
        }
    }
    // A name with other characters takes the plate font; one plate missing: no banner.
    plate_screen t;
    for (u32 p = 832; p < 832 + 2 * 128; ++p) t.chars[16 * p + 3] = 0x1234;
    t.names = {"Z-D", "AL"};
    t.write_given({}, true);
    t.expect_text(2, "Z-D", 1);
    plate_screen u;
    u.tile(41, 7) = 0;
    u.names = {"ZED", "AL"};
    u.write_given({}, true);
    EXPECT_EQ(u.tile(2, 1), 0);
}

TEST(PlateNames, GlyphCopiesUntilNoCodeIsFree) {
    plate_screen s;
    // Player 0's plate letters are glyphs 0x1B20 (top) / 0x1B30 (bottom) and on.
    for (s32 x = 3; x <= 8; ++x) {
        s.tile(x, 6) = static_cast<u16>(0x8000 | (0x1B20 + x));
        s.tile(x, 7) = static_cast<u16>(0x8000 | (0x1B30 + x));
    }
    for (u32 k = 0; k < 16; ++k) {
        s.chars[16 * 0x1B41 + k] = 0x4100;
        s.chars[16 * 0x1B51 + k] = 0x5100;
        for (u32 m = 0x1B23; m <= 0x1B28; ++m) {
            s.chars[16 * m + k] = static_cast<u16>(m + k);
            s.chars[16 * (m + 16) + k] = static_cast<u16>(m + 16 + k);
        }
    }
    // Every code pair is on screen but two: 0x1B4A/0x1B5A and 0x1B4B/0x1B5B.
    for (u32 c = 0x1B00; c < 0x1B80; ++c)
        if (c != 0x1B4A && c != 0x1B5A && c != 0x1B4B && c != 0x1B5B) s.tiles[0x2000 + (c - 0x1B00)] = static_cast<u16>(c);
    s.names = {"", ""};
    s.marks[0].x = 100;  // a mark place set: the plate's letters get copies
    std::vector<name_undo> undo;
    const kestrel_looks::given_names g{s.names, false, {}, s.marks, 0};
    kestrel_looks::text_layer l = s.layer();
    kestrel_looks::copy_name_glyphs(l, g, undo);
    // Two letters got the two free pairs, from the top down; the rest stay.
    EXPECT_EQ(s.tile(3, 6), 0x8000 | 0x1B4B);
    EXPECT_EQ(s.tile(3, 7), 0x8000 | 0x1B5B);
    EXPECT_EQ(s.tile(4, 6), 0x8000 | 0x1B4A);
    EXPECT_EQ(s.tile(5, 6), 0x8000 | 0x1B25);
    EXPECT_EQ(s.chars[16 * 0x1B4B + 0], 0x4100);
    EXPECT_EQ(s.chars[16 * 0x1B4B + 2], 0x1B23 + 2);
    EXPECT_EQ(s.chars[16 * 0x1B5B + 15], 0x5100);
    EXPECT_EQ(s.chars[16 * 0x1B5B + 13], 0x1B33 + 13);
    EXPECT_EQ(s.char_dirty[0x1B4B], 1);
    // The undo puts every word back.
    kestrel_looks::restore_names(l, undo);
    EXPECT_EQ(s.tile(3, 6), 0x8000 | 0x1B23);
    EXPECT_EQ(s.chars[16 * 0x1B4B + 0], 0);

    // Memories shorter than the codes' patterns: nothing read or written past them.
    plate_screen t;
    t.chars.resize(16 * 0x1B00);
    for (s32 x = 3; x <= 8; ++x) {
        t.tile(x, 6) = static_cast<u16>(0x1B20 + x);
        t.tile(x, 7) = static_cast<u16>(0x1B30 + x);
    }
    t.names = {"A", ""};
    std::vector<name_undo> none;
    const kestrel_looks::given_names tg{t.names, false, {}, t.marks, 0};
    kestrel_looks::text_layer tl = t.layer();
    kestrel_looks::copy_name_glyphs(tl, tg, none);
    for (const name_undo& e : none) EXPECT_EQ(e.place & kestrel_looks::char_place, 0u);
}

} // namespace
