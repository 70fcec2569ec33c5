#pragma once
// Screen art: the title and select screens can't be widened from the game's
// own graphics, so the frame shows them at 4:3; a wide picture the host
// supplies of such a screen fills the side bands instead of black. The screen
// is recognised by a fingerprint of tile map 2, and the picture is scaled to
// the screen's height, centred, and tinted per channel so that the bands
// follow the game's own fades at the picture's edges.

#include <array>
#include <span>
#include <string>
#include <vector>

#include "core/common/row_pool.h"
#include "core/common/types.h"
#include "core/video/bitmap.h"

namespace kestrel_video {

struct screen_art_row {
    const char* name;
    u32 key;
};
inline constexpr std::array<screen_art_row, 8> screen_art_table{{
    {"title", 0x6E31A62B},
    {"title", 0x5511DB88},
    {"select", 0xFA5CC994},
    {"select", 0x282467F8},
    {"select", 0xA7C660D4},
    {"select", 0x46FFDDC5},
    {"select", 0x14D0CD96},
    {"select", 0x0BC13456},
}};

/// A picture of one screen, and the fingerprints it is shown for.
struct screen_art {
    std::string name;
    std::vector<u32> keys;
    std::vector<u32> pixels;  ///< 0x00RRGGBB, row-major
    s32 width = 0;
    s32 height = 0;
};

/// A word of tile RAM that enters the fingerprint with another value (the
/// game's own, under a patch of the board's).
struct screen_word {
    u32 index = 0;
    u16 value = 0;
};

/// Red, green and blue gains of one side band, 0..2.
using side_gains = std::array<f32, 3>;

/// The side bands' inputs: the 4:3 game picture at 1x (layer 4 drawn opaque,
/// with its extra columns), the extra columns and the render scale.
struct side_bands {
    const bitmap_rgb32* game = nullptr;
    s32 extra = 0;
    s32 scale = 1;
};

/// The side bands as a picture of their own, the size of the frame: layer 8
/// of a frame built as parts. It keeps its bands while the entry and the
/// gains stay, so the host uploads it again only when they change.
struct side_picture {
    bitmap_rgb32 picture;  ///< the bands; the columns between them are empty (0xFF000000)
    u64 version = 0;       ///< raised whenever its pixels change
    s32 art = -1;          ///< the entry its bands were drawn from; -1 none
    side_gains left{};     ///< and the gains they were drawn with
    side_gains right{};
};

// screen_art.cpp

/// The distinct names of the table, in table order.
std::vector<std::string> screen_art_names();
/// 32-bit FNV-1a over tile map 2 (tile RAM words 0x2000 .. 0x2FFF), the words
/// listed taking their given values.
u32 screen_art_key(std::span<const u16> tile_ram, std::span<const screen_word> instead = {});
/// Replaces the pictures of that name; false (nothing kept) for a name without
/// fingerprints, a size below 1 or fewer pixels than width x height.
bool set_screen_art(std::vector<screen_art>& arts, const std::string& name, std::vector<u32>&& pixels, s32 width,
                    s32 height);
/// The last entry holding the key, or -1.
s32 find_screen_art(const std::vector<screen_art>& arts, u32 key);
/// The gains of the left (0) or right (1) band: the game's edge columns
/// against the art mirrored across the picture's edge.
side_gains side_band_gains(const screen_art& art, const side_bands& at, int side);
/// Fills the side bands of the bitmap from the art with the gains, rows on the pool.
void draw_side_bands(bitmap_rgb32& bitmap, const screen_art& art, const side_bands& at, const side_gains& left,
                     const side_gains& right, row_pool& pool);
/// The side picture made width x height (emptied when its size changes) with
/// the bands of entry `entry` of `arts`, drawn again only when the entry or
/// the gains differ from those it holds; true when its pixels changed.
bool draw_side_picture(side_picture& side, s32 width, s32 height, const std::vector<screen_art>& arts, s32 entry,
                       const side_bands& at, row_pool& pool);

} // namespace kestrel_video
