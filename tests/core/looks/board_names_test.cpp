// The given names on a whole board: written for one picture and put back
// after it, and set from another thread while pictures are drawn.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/video/tile_support.h"
#include "looks_fixture.h"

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

TEST(BoardNames, APicturesNamesArePutBackBitForBit) {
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

TEST(BoardNames, NamesSetFromAnotherThreadWhilePicturesAreDrawn) {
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

} // namespace
