// Laying chips into images, and the chip table's own consistency.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/romset/rom_chips.h"

namespace {

// Checks place_chip against small images whose bytes are written out by hand, then checks each row
// of rom_chips against the image it belongs to. The helper starts from an image of zeros, so a
// byte that was not written, or was written in the wrong place, shows in the comparison. The table
// checks need no ROM files.
std::vector<u8> laid(std::size_t image_size, u32 offset, chip_layout layout, std::vector<u8> chip) {
    std::vector<u8> image(image_size, 0);
    place_chip(image, offset, layout, chip);
    return image;
}

} // namespace

// The wide-offset row guards the address sum: the second byte belongs at 0xFFFFFFFE + 2 =
// 0x100000000, which in 32 bits would be 0 and put 0x22 at the start of the image.
TEST(PlaceChip, LaysEachLayoutAndCutsAtTheImageEnd) {
    using enum chip_layout;
    using bytes = std::vector<u8>;
    // Four different bytes, none of them zero, so swapped, lost and repeated bytes can all be told
    // from the background.
    const bytes chip{0x11, 0x22, 0x33, 0x44};
    const struct {
        const char* what;
        std::size_t size;
        u32 offset;
        chip_layout layout;
        bytes chip, want;
    } cases[] = {
        {"plain", 8, 1, plain, chip, {0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0}},
        {"plain cut at the end", 8, 6, plain, chip, {0, 0, 0, 0, 0, 0, 0x11, 0x22}},
        {"every second byte", 8, 1, every_second_byte, chip, {0, 0x11, 0, 0x22, 0, 0x33, 0, 0x44}},
        {"every second byte cut", 6, 1, every_second_byte, chip, {0, 0x11, 0, 0x22, 0, 0x33}},
        {"pairs every fourth byte", 8, 2, pair_every_fourth_byte, chip, {0, 0, 0x11, 0x22, 0, 0, 0x33, 0x44}},
        // The second pair would need bytes 6 and 7 of a 7-byte image.
        {"pairs cut when a pair's second byte falls off", 7, 2, pair_every_fourth_byte, chip,
         {0, 0, 0x11, 0x22, 0, 0, 0}},
        {"pairs drop an odd last byte", 8, 0, pair_every_fourth_byte, {0x11, 0x22, 0x33},
         {0x11, 0x22, 0, 0, 0, 0, 0, 0}},
        {"one byte is no pair", 4, 0, pair_every_fourth_byte, {0x11}, {0, 0, 0, 0}},
        {"swapped pairs", 4, 0, swapped_pairs, chip, {0x22, 0x11, 0x44, 0x33}},
        {"swapped pairs drop an odd last byte", 4, 0, swapped_pairs, {0x11, 0x22, 0x33}, {0x22, 0x11, 0, 0}},
        {"swapped pairs cut", 5, 2, swapped_pairs, chip, {0, 0, 0x22, 0x11, 0}},
        {"offset past the image", 8, 0xFFFFFFFF, plain, chip, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"wide offset does not wrap", 8, 0xFFFFFFFE, every_second_byte, chip, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"unknown layout writes nothing", 4, 0, static_cast<chip_layout>(4), chip, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(laid(c.size, c.offset, c.layout, c.chip), c.want) << c.what;
}

TEST(RomChips, NamesCarryTheirImageAndCrc) {
    // The entry names tell a player which chip is meant; a typo in the table
    // would send them looking for the wrong one.
    static const char* const image_names[] = {"maincpu_", "copro_tables_", "unused_a_", "unused_b_",
                                              "sndcpu_",  "pcm1_",         "pcm2_",     "polygons_"};
    for (const rom_chip& chip : rom_chips) {
        // The tail takes 14 bytes with its terminator: underscore, eight digits, ".bin" and the
        // null.
        char tail[16];
        // Leading zeros are kept, so a CRC of 0x1a2b must appear in the name as "_00001a2b.bin".
        std::snprintf(tail, sizeof tail, "_%08x.bin", chip.crc32);
        const std::string name(chip.name);
        EXPECT_TRUE(name.starts_with(image_names[chip.image])) << name;
        EXPECT_TRUE(name.ends_with(tail)) << name;
        ASSERT_LT(chip.image, rom_images.size());
        // Since place_chip drops what lies past the image's end without a word, an offset outside
        // the image would lose the whole chip silently.
        EXPECT_LT(chip.offset, rom_images[chip.image].size) << name;
    }
}
