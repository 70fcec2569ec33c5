// The given names on a whole board: written for one picture and put back
// after it, and set from another thread while pictures are drawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include "core/video/tile_support.h"
#include "core/video/video_support.h"
#include "looks_fixture.h"
#include "plate_font.h"

namespace {

using namespace looks_fixture;

/// A board whose text layer holds both fighters' plates in rows 6 and 7.
struct named_board {
    std::unique_ptr<kestrel> b = make_board(build(compact()));

    named_board() {
        tile_test::scene(b->tiles);
        for (u32 i = 0; i < 0x1000; ++i) b->palette_write(i, static_cast<u16>(i * 37 | 0x8000), 0xFFFF);
        std::vector<u16>& t = b->tiles.tile_ram;
        for (u32 x = 0; x < 64; ++x) {
            const bool plate = (x >= 2 && x <= 12) || (x >= 50 && x <= 60);
            t[6 * 64 + x] = plate ? static_cast<u16>(0x9A80 + (x & 15)) : 0x0020;
            t[7 * 64 + x] = plate ? static_cast<u16>(0x9A90 + (x & 15)) : 0x0021;
        }
        for (const u32 j : {20u, 40u}) {
            t[7 * 64 + j] = 0x900;
            t[7 * 64 + j + 1] = 0x901;
            t[7 * 64 + j + 2] = 0x902;
        }
        // Glyphs for the plate font and the banner font, so the names change the picture.
        for (u32 p = 0x1A80; p < 0x1B80; ++p)
            for (u32 w = 0; w < 16; ++w) b->tiles.char_ram[16 * p + w] = static_cast<u16>(0x1234 * (p + w));
        b->tiles.full_refresh = true;
    }
    void draw() { b->screen_update(b->frame_bitmap, {0, b->frame_bitmap.width - 1, 0, b->frame_bitmap.height - 1}); }
};

TEST(BoardPlateNames, APicturesNamesArePutBackBitForBit) {
    named_board n;
    n.draw();
    const auto plain = n.b->frame_bitmap.pixels;
    const tile_layers before = n.b->tiles;
    const std::array<bool, 2> marks{true, false};
    n.b->set_player_names({"ANN", "BOBBY TWO"}, &marks);
    n.b->plate_banner = true;
    n.draw();
    EXPECT_NE(n.b->frame_bitmap.pixels, plain) << "the picture shows the names";
    EXPECT_EQ(n.b->plate_pos[0].x.load(), 8 * 3 + n.b->video.extra);
    EXPECT_EQ(n.b->plate_pos[0].y.load(), 48);
    EXPECT_EQ(n.b->plate_pos[1].x.load(), -1);
    const tile_layers& after = n.b->tiles;
    EXPECT_EQ(after.tile_ram, before.tile_ram);
    EXPECT_EQ(after.char_ram, before.char_ram);
    // Only the words the names replaced are marked, for the next refresh to draw them plain again.
    for (u32 i = 0; i < after.tile_dirty.size(); ++i) {
        if (after.tile_dirty[i] == before.tile_dirty[i]) continue;
        const u32 row = i / 64;
        EXPECT_TRUE(i < 0x1000 && (row == 1 || row == 2 || row == 6 || row == 7)) << i;
    }
    // The glyph copies' patterns likewise, and the change counter counts the writes and the restores.
    for (u32 p = 0; p < after.char_dirty.size(); ++p) {
        if (after.char_dirty[p] == before.char_dirty[p]) continue;
        EXPECT_TRUE(p >= 0x1B00 && p < 0x1B80) << p;
    }
    EXPECT_GT(after.char_changes, before.char_changes);
    EXPECT_EQ((after.char_changes - before.char_changes) % 2, 0u);

    // With the names gone, the next picture of the same frame is the plain one again.
    n.b->clear_player_names();
    n.draw();
    EXPECT_EQ(n.b->frame_bitmap.pixels, plain);
}

TEST(BoardPlateNames, NamesSetFromAnotherThreadWhilePicturesAreDrawn) {
    named_board n;
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; !done.load(); ++i) {
            const std::array<bool, 2> marks{(i & 1) != 0, (i & 2) != 0};
            n.b->set_player_names({std::string(static_cast<std::size_t>(i % 40), 'A'), i % 3 ? "B" : ""}, &marks);
            static_cast<void>(n.b->plate_pos[0].x.load());
        }
    });
    const tile_layers before = n.b->tiles;
    for (int f = 0; f < 30; ++f) {
        n.draw();
        ++n.b->frame_counter;
    }
    done = true;
    host.join();
    EXPECT_EQ(n.b->tiles.tile_ram, before.tile_ram);
    EXPECT_EQ(n.b->tiles.char_ram, before.char_ram);
}

/// The plates' and the banner's fonts in character RAM and their colours, the text layer unscrolled.
void draw_board_fonts(kestrel& b) {
    tile_layers& t = b.tiles;
    plate_font::draw_fonts(t);
    for (const u32 colour : {0x35u, 0x36u, 0x06u, 0x07u})
        for (u32 pen = 1; pen < 5; ++pen) b.palette_write(colour * 16 + pen, plate_font::pens[pen] | 0x8000, 0xFFFF);
    t.tile_ram[0x5004] = 0;
    t.full_refresh = true;
}

/// Writes the text in the banner font into rows 1 and 2 from the column.
void board_banner_text(kestrel& b, u32 column, const std::string& text) {
    for (std::size_t n = 0; n < text.size(); ++n) {
        const char ch = text[n];
        const u32 i = 64 + column + static_cast<u32>(n);
        b.tiles.tile_ram[i] = ch == ' ' ? 0xBF83 : static_cast<u16>(0x8340 + 2 * ch);
        b.tiles.tile_ram[i + 64] = ch == ' ' ? 0xBF83 : static_cast<u16>(0x8341 + 2 * ch);
    }
}

TEST(BoardPlateNames, PicturesOfThePlates) {
    {
        named_board n;
        draw_board_fonts(*n.b);
        n.b->looks_on = true;
        n.b->look_names[0xFD4F99] = "ORVQEM";
        n.b->look_names[0xFD3F6F] = "SUVTALVINWENDOV";
        store_le32(n.b->ram_a.data() + 0x6B0, 0xFD4F99);
        store_le32(n.b->ram_a.data() + 0x6B0 + 0x1800, 0xFD3F6F);
        n.b->write_ziraved_names(nullptr, nullptr);
        n.draw();
        std::cerr << "look at " << video_test::write_png(n.b->frame_bitmap, "plates_looks") << "\n";
        EXPECT_EQ(n.b->tiles.tile_ram[6 * 64 + 60], 0x9B04);
        EXPECT_EQ(n.b->tiles.tile_ram[6 * 64 + 60 - 16], 0x9B03) << "the plate widened to the left";
    }
    {
        named_board n;
        draw_board_fonts(*n.b);
        board_banner_text(*n.b, 2, "CHAMPION 3 WINS");
        board_banner_text(*n.b, 40, "CHALLENGER");
        n.draw();
        const auto banners = n.b->frame_bitmap.pixels;
        const std::array<bool, 2> marks{true, true};
        n.b->set_player_names({"ANN", "BOB"}, &marks);
        n.b->plate_banner = true;
        n.draw();
        std::cerr << "look at " << video_test::write_png(n.b->frame_bitmap, "plates_given") << "\n";
        EXPECT_TRUE(n.b->frame_bitmap.pixels != banners) << "the given names show";
        // Both marked: two blank columns beside each name, at screen columns 3 and 58.
        EXPECT_EQ(n.b->plate_pos[0].x.load(), 8 * 3 + n.b->video.extra);
        EXPECT_EQ(n.b->plate_pos[1].x.load(), 8 * 58 + n.b->video.extra);
        EXPECT_EQ(n.b->plate_pos[1].y.load(), 48);
    }
}

/// Fills a 2 x 3 tile letter (patterns base + 2 * row + column) with a 3 x 5 glyph scaled by 4.
void draw_big_letter(tile_layers& t, u32 base, char ch, u32 ink, u32 paper) {
    plate_font::draw_glyph(t, ch, 16, 24, 4, 2, 2, [&](u32 column, u32 row) { return base + 2 * row + column; }, ink, paper);
}

/// A board whose text layer is blank (pattern 0x20), unscrolled and alone on the screen.
void blank_text_layer(kestrel& b) {
    tile_layers& t = b.tiles;
    for (u32 i = 0; i < 0x1000; ++i) t.tile_ram[i] = 0x0020;
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x) tile_test::set_pixel(t, 0x20, x, y, 2);
    b.palette_write(2, 0x0842 | 0x8000, 0xFFFF);  // dark grey paper
    t.tile_ram[0x5000] = 0;
    t.tile_ram[0x5004] = 0;
    for (u32 m = 1; m < 4; ++m) t.tile_ram[0x5004 + m] |= 0x8000;  // the scene's other maps off
    std::fill(t.tile_ram.begin() + 0x6000, t.tile_ram.begin() + 0x6000 + 4 * 384, u16{0});  // map 0 on every row
    t.full_refresh = true;
}

/// Writes a 2 x 3 tile glyph (digit or letter font) with its top-left tile at (column, row).
void put_big(kestrel& b, u32 column, u32 row, u16 top_left) {
    for (u32 k = 0; k < 3; ++k)
        for (u32 c = 0; c < 2; ++c) b.tiles.tile_ram[64 * (row + k) + column + c] = static_cast<u16>(top_left + 2 * k + c);
}

TEST(BoardLookScreens, PicturesOfTheRankingAndSelectScreens) {
    {
        // The ranking screen: rank digits at columns 3 and 5, the score's at 19..25, the initials at 45.
        named_board n;
        kestrel& b = *n.b;
        blank_text_layer(b);
        for (u32 d = 0; d < 10; ++d) draw_big_letter(b.tiles, 0x4E0 + 6 * d, static_cast<char>('0' + d), 1, 2);
        for (u32 l = 0; l < 26; ++l) draw_big_letter(b.tiles, 0x546 + 6 * l, static_cast<char>('A' + l), 1, 2);
        for (const u32 colour : {0x09u, 0x0Au, 0x0Bu}) {
            b.palette_write(colour * 16 + 1, 0x7FFF | 0x8000, 0xFFFF);
            b.palette_write(colour * 16 + 2, 0x0842 | 0x8000, 0xFFFF);
        }
        const char* const initials[12] = {"AAA", "KAI", "BEN", "LIN", "ZED", "MAX",
                                          "ROY", "SAM", "TED", "UMA", "VAL", "WES"};
        for (u32 i = 0; i < 12; ++i) {
            const u32 r = 3 + 3 * i, rank = i + 1;
            if (rank >= 10) put_big(b, 3, r, static_cast<u16>(0x84E0 + 6 * (rank / 10)));
            put_big(b, 5, r, static_cast<u16>(0x84E0 + 6 * (rank % 10)));
            const u32 score = 9000 - 250 * i;
            for (u32 k = 0; k < 4; ++k) put_big(b, 19 + 2 * k, r, static_cast<u16>(0x84E0 + 6 * (score / std::array<u32, 4>{1000, 100, 10, 1}[k] % 10)));
            for (u32 k = 0; k < 3; ++k) put_big(b, 45 + 2 * k, r, static_cast<u16>(0x8546 + 6 * (initials[i][k] - 'A')));
            const u32 at = 0xF800 + 10 * i;
            store_le32(b.ram_a.data() + at, score);
            b.ram_a[at + 4] = 1;
            b.ram_a[at + 5] = i == 1 || i == 3 ? 3 : 11;  // ranks 2 and 4: another kind, never named
        }
        b.ranking_names[0] = "ORVQEM";
        b.ranking_names[1] = "NOTSHOWN";
        b.ranking_names[2] = "SUVTALVINWENDOV";
        b.ranking_names[3] = "HIDDEN";
        b.ranking_names[4] = "A-B";
        b.track_ranking_names();
        n.draw();
        std::cerr << "look at " << video_test::write_png(b.frame_bitmap, "ranking_names") << "\n";
        const auto word = [&](u32 x, u32 y) { return b.tiles.tile_ram[64 * y + x]; };
        const auto letter = [](char ch, u32 k) { return static_cast<u16>(0x8546 + 6 * (ch - 'A') + 2 * k); };
        const struct {
            u32 row, start;
            std::string shown;  ///< '-' for a blank pair
        } rows[] = {
            {3, 45, "ORVQEM"}, {6, 45, "KAI"}, {9, 41, "SUVTALVINW"}, {12, 45, "LIN"}, {15, 45, "A-B"}, {18, 45, "MAX"},
        };
        for (const auto& w : rows) {
            SCOPED_TRACE(w.shown);
            for (u32 k = 0; k < 3; ++k)
                for (std::size_t c = 0; c < w.shown.size(); ++c) {
                    const u32 x = w.start + 2 * static_cast<u32>(c);
                    const u16 left = w.shown[c] == '-' ? 0x0020 : letter(w.shown[c], k);
                    EXPECT_EQ(word(x, w.row + k), left) << x;
                    EXPECT_EQ(word(x + 1, w.row + k), left == 0x0020 ? 0x0020 : left + 1) << x;
                }
        }
        EXPECT_EQ(word(57, 3), 0x0020) << "the initials past a short name are blanked";
        EXPECT_EQ(word(5, 3), 0x84E0 + 6) << "the rank stays";
    }
    {
        // The select screen with parameter preset 4 for player 0: the rectangle filled and the three rows.
        named_board n;
        kestrel& b = *n.b;
        blank_text_layer(b);
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 8; ++x) tile_test::set_pixel(b.tiles, 0x1800, x, y, ((x ^ y) & 2) ? 1 : 2);
        for (u32 j = 0; j < 3; ++j)
            for (u32 m = 0; m < 3; ++m)
                for (u32 y = 0; y < 8; ++y)
                    for (u32 x = 0; x < 8; ++x)
                        tile_test::set_pixel(b.tiles, 0x1E00 + 0x14 * j + m, x, y, x <= m * 2 && y > 1 && y < 6 ? 4 : 1 + j);
        b.palette_write(0x30 * 16 + 1, 0x001F | 0x8000, 0xFFFF);
        b.palette_write(0x30 * 16 + 2, 0x0010 | 0x8000, 0xFFFF);
        for (u32 colour = 0x3C; colour <= 0x3D; ++colour) {
            b.palette_write(colour * 16 + 1, 0x7C00 | 0x8000, 0xFFFF);
            b.palette_write(colour * 16 + 2, 0x03E0 | 0x8000, 0xFFFF);
            b.palette_write(colour * 16 + 3, 0x7C1F | 0x8000, 0xFFFF);
            b.palette_write(colour * 16 + 4, 0x7FFF | 0x8000, 0xFFFF);
        }
        for (const auto& [x, y] : {std::pair{27u, 7u}, std::pair{58u, 7u}, std::pair{58u, 29u}})
            b.tiles.tile_ram[64 * y + x] = 0x9800;
        b.ram_a[0x7483] = 0x08;
        b.ram_a[0x749C] = 0;
        b.ram_a[0x7483 + 0x80] = 0;
        b.param_preset = 4;
        b.patch_hud_tiles();
        n.draw();
        std::cerr << "look at " << video_test::write_png(b.frame_bitmap, "select_preset") << "\n";
        const auto word = [&](u32 x, u32 y) { return b.tiles.tile_ram[64 * y + x]; };
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 64; ++x) {
                u16 want = 0x0020;
                if (x >= 27 && x <= 58 && y >= 7 && y <= 29) want = 0x9800;
                if (x >= 9 && x <= 19 && y >= 31 && y <= 33)
                    want = static_cast<u16>(std::array<u32, 3>{0x9E00, 0x9E14, 0x9E28}[y - 31] + (x - 4) % 3);
                ASSERT_EQ(word(x, y), want) << x << "," << y;
            }
    }
}

} // namespace
