#pragma once
// The board's eight ROM images, as the ROM folder loader and the ROM set
// import hand them over. The board names this record kestrel::regions.

#include <array>
#include <vector>

#include "core/common/types.h"

/// The ROM set as eight byte images in the board's fixed order.
struct kestrel_regions {
    std::vector<u8> maincpu;      ///< V60 main program and data
    std::vector<u8> copro_tables; ///< the coprocessor's table ROM
    std::vector<u8> polygons;     ///< polygon (model) data
    std::vector<u8> sndcpu;       ///< the sound board's 68000 program
    std::vector<u8> pcm1;         ///< samples of the first Polywave chip
    std::vector<u8> pcm2;         ///< samples of the second Polywave chip
    std::vector<u8> cxu_program;  ///< the CXU's program; may be empty
    std::vector<u8> ioboard;      ///< the I/O board's Z80 program; may be empty

    kestrel_regions() = default;
    kestrel_regions(kestrel_regions&&) noexcept = default;
    kestrel_regions& operator=(kestrel_regions&&) noexcept = default;
    kestrel_regions(const kestrel_regions&) = delete;
    kestrel_regions& operator=(const kestrel_regions&) = delete;
    ~kestrel_regions() = default;
};

/// One image of the record: its member, its file in a ROM folder, the size the
/// zip import makes it (0: the chip's own size) and the byte where no chip lies.
struct rom_region_info {
    std::vector<u8> kestrel_regions::*member;
    const char* file;
    u32 size;
    u8 fill;
};

/// The eight images in member order.
inline constexpr std::array<rom_region_info, 8> rom_region_table{{
    {&kestrel_regions::maincpu, "maincpu.bin", 0x2000000, 0xFF},
    {&kestrel_regions::copro_tables, "copro_tables.bin", 0x40000, 0x00},
    {&kestrel_regions::polygons, "polygons.bin", 0x1000000, 0x00},
    {&kestrel_regions::sndcpu, "sndcpu.bin", 0xC0000, 0x00},
    {&kestrel_regions::pcm1, "pcm1.bin", 0x400000, 0x00},
    {&kestrel_regions::pcm2, "pcm2.bin", 0x400000, 0x00},
    {&kestrel_regions::cxu_program, "cxu_program.bin", 0, 0x00},
    {&kestrel_regions::ioboard, "ioboard.bin", 0, 0x00},
}};

/// The first six images must come from the set; the last two may be empty.
inline constexpr int rom_required_regions = 6;
