#pragma once
// The board tests' set-up: a synthetic ROM folder (small images that the
// loader pads to full size), boards built from it, and helpers to drive the
// board the way the V60 does.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/board/kestrel.h"
#include "core/common/types.h"
#include "core/romset/rom_folder.h"
#include "core/romset/temp_folder.h"
#include "core/v60/v60_fixture.h" // scoped_env

namespace board_test {

/// The scene word at RAM B 0x17F0 (0x5020F0 while a stage is shown), in the V60's byte order.
inline void set_scene(kestrel& b, u32 word) {
    for (int i = 0; i < 4; ++i) b.ram_b[0x17F0 + static_cast<u32>(i)] = static_cast<u8>(word >> (8 * i));
}

/// Byte j of synthetic image i: no two images alike, no run of equal bytes.
inline u8 pattern_byte(u32 image, u32 j) { return static_cast<u8>(j * 31 + image * 7 + (j >> 8)); }

inline std::vector<u8> pattern_image(u32 image, u32 size) {
    std::vector<u8> bytes(size);
    for (u32 j = 0; j < size; ++j) bytes[j] = pattern_byte(image, j);
    return bytes;
}

/// A ROM folder with the six required images, each 4 KiB of pattern, made
/// once per test process and removed at its exit.
class synthetic_folder {
public:
    static const synthetic_folder& get() {
        static const synthetic_folder folder;
        return folder;
    }

    std::string path() const { return m_dir.path().string(); }

private:
    synthetic_folder() {
        for (int i = 0; i < rom_required_regions; ++i) {
            const std::vector<u8> bytes = pattern_image(static_cast<u32>(i), 0x1000);
            romset_test::write_file(m_dir.path() / rom_region_table[i].file, bytes);
        }
    }

    romset_test::temp_folder m_dir{"qk_board"};
};

/// The synthetic images, freshly loaded (and padded) from the folder.
inline kestrel::regions synthetic_regions() {
    ::testing::internal::CaptureStderr(); // the loader reports each padded image
    rom_folder_result r = try_load_rom_folder(synthetic_folder::get().path());
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.ok) << r.error;
    return std::move(r.regions);
}

/// A board from the synthetic images, after the images were changed by `edit`.
inline std::unique_ptr<kestrel> make_board(const std::function<void(kestrel::regions&)>& edit = {}) {
    kestrel::regions images = synthetic_regions();
    if (edit) edit(images);
    return std::make_unique<kestrel>(std::move(images));
}

/// The tile scene's colours through the palette's own write path: 5-bit
/// channels, full brightness on most (entries 0 to 0xFFF).
inline void tile_palette(kestrel& b) {
    for (u32 i = 0; i < 0x1000; ++i) {
        const u32 c = i >> 4, v = i & 15;
        const u32 r = (c * 3 + v) & 31, g = (c * 5 + 8 + v / 2) & 31, bl = (c * 7 + 16 + v) & 31;
        b.palette_write(i, static_cast<u16>(r | g << 5 | bl << 10 | (c & 8 ? 0 : 0x8000)), 0xFFFF);
    }
}

/// The 3D's colour numbers 1..3 (red, green, violet) through an identity colour table.
inline void polygon_colours(kestrel& b) {
    for (u32 bank = 0; bank < 3; ++bank)
        for (u32 v = 0; v < 32; ++v)
            for (u32 l = 0; l < 64; ++l) b.colour_table[bank * 0x2000 + (v << 8 | l)] = static_cast<u16>(v << 3);
    b.palette_ram[0x1001] = 31;
    b.palette_ram[0x1002] = 31 << 5;
    b.palette_ram[0x1003] = 31 << 10 | 16;
}

/// Little-endian bytes of 32-bit words.
inline std::vector<u8> word_bytes(const std::vector<u32>& words) {
    std::vector<u8> bytes;
    for (u32 w : words)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<u8>(w >> (8 * i)));
    return bytes;
}

/// Keeps the process's environment free of the board's switches for a test.
struct clean_env {
    scoped_env cxu{"QK_CXU_SIM", nullptr};
    scoped_env io{"QK_IO_STANDIN", nullptr};
    scoped_env watch{"QK_WATCHW", nullptr};
    scoped_env sound{"QK_SNDLOG", nullptr};
};

/// A board from the synthetic set; the simulation serves the coprocessor and
/// the substitute the I/O area.
class BoardTest : public ::testing::Test {
protected:
    clean_env env;
    std::unique_ptr<kestrel> owned = make_board();
    kestrel& b = *owned;
};

} // namespace board_test
