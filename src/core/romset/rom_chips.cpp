/*
 * Holds the table of the set's chips and lays chip bytes into the board's images. Each row joins a
 * CRC-32 to an image, an offset there and a layout, and the last two are what place_chip works
 * from once a chip's bytes are at hand. Chips that share an image interleave or follow one
 * another, so an image needs its full size and its fill bytes before the first chip goes in.
 */
#include "core/romset/rom_chips.h"

// The entry names say what each chip is: its image, its offset there (hex),
// which bytes of the bus it holds, and its CRC-32. The import finds a chip by
// its CRC-32 whatever its entry is called, so a set named otherwise still loads.
using enum chip_layout;
// The third field indexes rom_images, whose order differs from kestrel_regions: the polygons are
// image 7 here but region 2 there. A chip used in two places needs two rows, as a row has one
// offset.
const std::array<rom_chip, 34> rom_chips{{
    {"copro_tables_0_lo16_446a1085.bin", 0x446A1085, 1, 0x0, pair_every_fourth_byte, {}},
    {"copro_tables_2_hi16_e8953554.bin", 0xE8953554, 1, 0x2, pair_every_fourth_byte, {}},
    {"unused_a_0_lo16_730ea9e0.bin", 0x730EA9E0, 2, 0x0, pair_every_fourth_byte, "unused_a_0_lo16_730ea9e0.rom"},
    {"unused_a_2_hi16_4c934d96.bin", 0x4C934D96, 2, 0x2, pair_every_fourth_byte, "unused_a_2_hi16_4c934d96.rom"},
    {"unused_a_40000_lo16_2a266cbd.bin", 0x2A266CBD, 2, 0x40000, pair_every_fourth_byte,
     "unused_a_40000_lo16_2a266cbd.rom"},
    {"unused_a_40002_hi16_a4ad5e19.bin", 0xA4AD5E19, 2, 0x40002, pair_every_fourth_byte,
     "unused_a_40002_hi16_a4ad5e19.rom"},
    {"unused_b_0_4a532cb8.bin", 0x4A532CB8, 3, 0x0, plain, {}},
    {"maincpu_200000_even_b23f22ee.bin", 0xB23F22EE, 0, 0x200000, every_second_byte, {}},
    {"maincpu_200001_odd_d12c77f8.bin", 0xD12C77F8, 0, 0x200001, every_second_byte, {}},
    {"maincpu_fc0000_3662e1a5.bin", 0x3662E1A5, 0, 0xFC0000, plain, {}},
    {"maincpu_fe0000_6dec06ce.bin", 0x6DEC06CE, 0, 0xFE0000, plain, {}},
    {"maincpu_1000000_even_483f453b.bin", 0x483F453B, 0, 0x1000000, every_second_byte, {}},
    {"maincpu_1000001_odd_5fa01277.bin", 0x5FA01277, 0, 0x1000001, every_second_byte, {}},
    {"maincpu_1100000_even_deac47a1.bin", 0xDEAC47A1, 0, 0x1100000, every_second_byte, {}},
    {"maincpu_1100001_odd_7a64daac.bin", 0x7A64DAAC, 0, 0x1100001, every_second_byte, {}},
    {"maincpu_1200000_even_fcda2d1e.bin", 0xFCDA2D1E, 0, 0x1200000, every_second_byte, {}},
    {"maincpu_1200001_odd_39befbe0.bin", 0x39BEFBE0, 0, 0x1200001, every_second_byte, {}},
    {"maincpu_1300000_even_90c76831.bin", 0x90C76831, 0, 0x1300000, every_second_byte, {}},
    {"maincpu_1300001_odd_53115448.bin", 0x53115448, 0, 0x1300001, every_second_byte, {}},
    {"sndcpu_0_swap_2bff8378.bin", 0x2BFF8378, 4, 0x0, swapped_pairs, {}},
    // One chip, mirrored into two places of the sound program.
    {"sndcpu_20000_80000_swap_ff6723f9.bin", 0xFF6723F9, 4, 0x20000, swapped_pairs, {}},
    {"sndcpu_20000_80000_swap_ff6723f9.bin", 0xFF6723F9, 4, 0x80000, swapped_pairs, {}},
    {"pcm1_0_568bc64e.bin", 0x568BC64E, 5, 0x0, plain, {}},
    {"pcm1_200000_15d78844.bin", 0x15D78844, 5, 0x200000, plain, {}},
    {"pcm2_0_45520ba1.bin", 0x45520BA1, 6, 0x0, plain, {}},
    {"pcm2_200000_9b4998b6.bin", 0x9B4998B6, 6, 0x200000, plain, {}},
    {"polygons_0_lo16_a92b0bf3.bin", 0xA92B0BF3, 7, 0x0, pair_every_fourth_byte, {}},
    {"polygons_2_hi16_0232955a.bin", 0x0232955A, 7, 0x2, pair_every_fourth_byte, {}},
    {"polygons_400000_lo16_cf2e1b84.bin", 0xCF2E1B84, 7, 0x400000, pair_every_fourth_byte, {}},
    {"polygons_400002_hi16_20e46854.bin", 0x20E46854, 7, 0x400002, pair_every_fourth_byte, {}},
    {"polygons_800000_lo16_e13e983d.bin", 0xE13E983D, 7, 0x800000, pair_every_fourth_byte, {}},
    {"polygons_800002_hi16_0dbed94d.bin", 0x0DBED94D, 7, 0x800002, pair_every_fourth_byte, {}},
    {"polygons_c00000_lo16_4cb41fb6.bin", 0x4CB41FB6, 7, 0xC00000, pair_every_fourth_byte, {}},
    {"polygons_c00002_hi16_526d1c76.bin", 0x526D1C76, 7, 0xC00002, pair_every_fourth_byte, {}},
}};

const rom_program rom_cxu_program{"cxu_program_4b4f330e.bin", 0x4B4F330E};
const rom_program rom_ioboard_program{"ioboard_2d093304.bin", 0x2D093304};

// Writes only the bytes the layout assigns and leaves the others as they were, so the halves of a
// bus can be placed in either order.
void place_chip(std::vector<u8>& image, u32 offset, chip_layout layout, std::span<const u8> chip) {
    // Sums are made in 64 bits: in u32, an offset near 0xFFFFFFFF plus 4 * k would wrap to a small
    // index and pass the size test.
    const u64 size = image.size();
    const u64 o = offset;
    const u64 n = chip.size();
    switch (layout) {
    case plain:
        for (u64 i = 0; i < n && o + i < size; ++i) image[o + i] = chip[i];
        break;
    case every_second_byte:
        // With offset 0x200001, chip[3] goes to 0x200001 + 6 = 0x200007.
        for (u64 i = 0; i < n && o + 2 * i < size; ++i) image[o + 2 * i] = chip[i];
        break;
    case pair_every_fourth_byte:
        // Testing the pair's second byte covers the first, so a pair goes in whole or not at all
        // and an odd last byte is dropped. With offset 2, k = 0 and 1 fill bytes 2, 3, 6 and 7; a
        // chip at offset 0 fills 0, 1, 4 and 5.
        for (u64 k = 0; 2 * k + 1 < n && o + 4 * k + 1 < size; ++k) {
            image[o + 4 * k] = chip[2 * k];
            image[o + 4 * k + 1] = chip[2 * k + 1];
        }
        break;
    case swapped_pairs:
        // Chip bytes 12 34 56 78 become 34 12 78 56.
        for (u64 k = 0; 2 * k + 1 < n && o + 2 * k + 1 < size; ++k) {
            image[o + 2 * k] = chip[2 * k + 1];
            image[o + 2 * k + 1] = chip[2 * k];
        }
        break;
    }
}
