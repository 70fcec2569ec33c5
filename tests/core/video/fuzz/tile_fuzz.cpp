// libFuzzer over the tile chip and the layer pictures: the input writes words
// of tile RAM (maps, line-scroll tables, scroll registers, window masks) and
// character RAM over seeded memories, then every layer is drawn straight, into
// a picture smaller than the screen, and through the layer pictures at the
// scale, extra columns and sub-pixel offsets the first bytes choose. Nothing
// may read or write out of bounds.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../tile_support.h"
#include "core/video/layer_pictures.h"

namespace {

using namespace kestrel_video;

struct rig {
    tile_layers tiles;
    std::vector<u32> palette = tile_test::test_palette();
    layer_set set;
    bitmap_rgb32 screen, small;
    std::array<bitmap_rgb32, 8> frames;  // per scale and extra, made on first use
    u64 frame = 0;

    rig() {
        tile_test::random_memories(tiles, 7);
        tiles.refresh(palette.data());
        screen.allocate(496, 384);
        small.allocate(131, 77);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static rig r;
    if (size < 4) return 0;
    const u8 mode = data[0];
    // Small scales and extra columns keep the runs quick; the copies do not depend on the size.
    const s32 scale = 1 + (mode & 1);
    static constexpr s32 extras[4] = {0, 8, 40, 83};
    const s32 extra = extras[(mode >> 2) & 3];
    const bool wide = (mode & 0x10) != 0;
    const f32 x = static_cast<s8>(data[1]) / 4.0f;
    const f32 y = static_cast<s8>(data[2]) / 4.0f;
    const u8 opts = data[3];

    // Writes of 5 bytes: a 3-byte word index (bit 23: character RAM, else tile RAM) and the value,
    // marked as the memory map would mark them unless the options say otherwise.
    for (std::size_t i = 4; i + 5 <= size; i += 5) {
        const u32 where = static_cast<u32>(data[i]) | static_cast<u32>(data[i + 1]) << 8 |
                          static_cast<u32>(data[i + 2]) << 16;
        const u16 value = static_cast<u16>(data[i + 3] | data[i + 4] << 8);
        if (where & 0x800000) {
            const u32 w = where & (tile_layers::char_words - 1);
            r.tiles.char_ram[w] = value;
            r.tiles.char_dirty[w >> 4] = 1;
            r.tiles.chars_changed = true;
        } else {
            const u32 w = where & (tile_layers::tile_words - 1);
            r.tiles.tile_ram[w] = value;
            if (w < tile_layers::marked_tile_words) {
                r.tiles.tile_dirty[w] = 1;
                r.tiles.tiles_changed = true;
            }
        }
    }
    if (opts & 1) r.tiles.full_refresh = true;
    r.tiles.refresh(r.palette.data());
    ++r.frame;

    // Each run takes one of the two ways, to keep the runs quick under the instrumentation.
    if (opts & 0x10) {
        for (int layer = 0; layer < 8; ++layer) {
            const u32 flags = (opts >> 1 & 1) || layer == 6 ? tile_layers::opaque : 0u;
            r.tiles.draw(r.screen, {0, 495, 0, 383}, layer, flags);
            r.tiles.x_offset = (opts & 4) ? 100 : 0;
            r.tiles.draw(r.small, {-9, 600, -9, 600}, layer, flags);
            r.tiles.x_offset = 0;
        }
        return 0;
    }

    bitmap_rgb32& frame = r.frames[static_cast<std::size_t>((scale - 1) * 4 + ((mode >> 2) & 3))];
    if (frame.width == 0) frame.allocate(scale * (496 + 2 * extra), scale * 384);
    prepare_layers(r.set, r.tiles, r.frame, scale, extra, row_pool::instance());
    prepare_backdrop(r.set, r.tiles, tile_layers::opaque, r.frame, extra, (opts & 8) != 0);
    for (const int layer : {6, 4, 2, 0, 7, 5, 3, 1}) {
        layer_copy c;
        c.scale = scale;
        c.extra = extra;
        c.wide = wide;
        if (layer == 4) {
            c.picture = &r.set.backdrop.picture;
            c.stretch = extra > 0 && wide;
            c.x = x;
            c.y = y;
        } else {
            const u32 flags = layer == 6 ? tile_layers::opaque : 0u;
            const layer_picture& p = prepare_layer(r.set, r.tiles, layer, flags, r.frame, extra);
            c.picture = &p.picture;
            c.row_first = p.row_first.data();
            c.row_end = p.row_end.data();
            c.stretch = extra > 0 && layer == 6 && wide;
        }
        copy_layer_picture(frame, c, r.set, row_pool::instance());
    }
    return 0;
}
