#pragma once
// The chips of the ROM set and how each is laid into the board's images.

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "core/common/types.h"
#include "core/romset/regions.h"

/// How a chip's bytes c[0], c[1], ... go into its image from offset o.
enum class chip_layout : u8 {
    plain = 0,                  ///< c[i] to o + i
    every_second_byte = 1,      ///< c[i] to o + 2i: the even or odd bytes of a 16-bit bus
    pair_every_fourth_byte = 2, ///< c[2k], c[2k+1] to o + 4k, o + 4k + 1: one half of a 32-bit bus
    swapped_pairs = 3,          ///< c[2k+1] to o + 2k, c[2k] to o + 2k + 1: byte-swapped words
};

/// One image the import builds; region is its member of kestrel_regions, or -1
/// for an image whose chips are checked and then dropped.
struct rom_image {
    u32 size;
    u8 fill;
    s8 region;
};

/// One chip of the set.
struct rom_chip {
    std::string_view name;        ///< its entry name in the zip
    u32 crc32;
    u8 image;                     ///< index into rom_images
    u32 offset;                   ///< in that image
    chip_layout layout;
    std::string_view second_name; ///< a second accepted entry name, or empty
};

/// An entry looked for outside the chip table.
struct rom_program {
    std::string_view name;
    u32 crc32;
};

namespace rom_detail {
constexpr rom_image region_image(int region) {
    return {rom_region_table[region].size, rom_region_table[region].fill, static_cast<s8>(region)};
}
} // namespace rom_detail

/// The eight images of the import.
inline constexpr std::array<rom_image, 8> rom_images{{
    rom_detail::region_image(0), // maincpu
    rom_detail::region_image(1), // copro_tables
    {0x80000, 0x00, -1},
    {0x20000, 0x00, -1},
    rom_detail::region_image(3), // sndcpu
    rom_detail::region_image(4), // pcm1
    rom_detail::region_image(5), // pcm2
    rom_detail::region_image(2), // polygons
}};

// rom_chips.cpp

/// The 34 chips, in the order they are checked.
extern const std::array<rom_chip, 34> rom_chips;
/// The CXU's program: required, kept whole.
extern const rom_program rom_cxu_program;
/// The I/O board's program, normally in kestrelio.zip: optional, kept whole.
extern const rom_program rom_ioboard_program;
/// The chip whose presence marks a zip as the set (part of the main program).
inline constexpr u32 rom_marker_crc32 = 0x3662E1A5;

/// Lays a chip's bytes into an image; what falls past the image's end is dropped.
void place_chip(std::vector<u8>& image, u32 offset, chip_layout layout, std::span<const u8> chip);
