// libFuzzer over the backdrop registry and the backdrop lock: the input
// chooses how long the main program image is and writes bytes at the stage
// tables, the pieces they may point to and the first-row table, then writes
// tile map 2 and the backdrop layer's source indices; the registry is built,
// the screen identified, voted on and tracked, and (for one input in eight)
// an entry rendered from tiles and scaled at scale 1. Nothing may read or
// write out of bounds, and what is built must keep its own invariants.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/video/sky_registry.h"
#include "core/video/sky_scaling.h"

namespace {

using namespace kestrel_video;

/// Where the input's byte writes land: each stage table, the first-row table,
/// and the image's end.
constexpr std::array<u32, 10> windows{0x110002C, 0x11117A8, 0x1134370, 0x114C878, 0x11655B4,
                                      0x116AF60, 0x118A0E8, 0x11190B8, 0x2E7AA4,  0x11FF000};

struct rig {
    std::vector<u8> image = std::vector<u8>(0x1200000, 0);
    std::vector<std::size_t> written;
    std::vector<u16> tile_ram = std::vector<u16>(0x8000, 0);
    std::vector<u16> char_ram = std::vector<u16>(0x40000, 0);
    std::vector<u32> palette = std::vector<u32>(0x2000, 0x123456);
    std::vector<u32> source = std::vector<u32>(580 * 384, 0xFFFFFFFFu);

    void reset() {
        for (const std::size_t at : written) image[at] = 0;
        written.clear();
        std::fill(tile_ram.begin(), tile_ram.end(), u16{0});
    }
};

sky_parallel serial() {
    return [](s32 rows, const std::function<void(s32, s32)>& body) { body(0, rows); };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static rig r;
    r.reset();
    if (size < 8) return 0;
    // The image's length: anything from nothing to all of it.
    const std::size_t length = static_cast<std::size_t>(data[0] | data[1] << 8 | data[2] << 16) * 0x1200000 / 0xFFFFFF;
    const s32 scroll = (data[3] | data[4] << 8) & 0x1FF;
    const s32 offset = (data[5] | data[6] << 8) & 2047;
    const u8 split = data[7];
    std::size_t i = 8;
    // Byte writes of 4 bytes each: window, offset (16 bits), value.
    const std::size_t image_writes = std::min<std::size_t>(size - 8, static_cast<std::size_t>(split) * 4);
    for (; i + 4 <= 8 + image_writes; i += 4) {
        const std::size_t at = windows[data[i] % windows.size()] + static_cast<std::size_t>(data[i + 1] | data[i + 2] << 8);
        if (at >= r.image.size()) continue;
        r.image[at] = data[i + 3];
        r.written.push_back(at);
    }
    // The rest: tile map 2 words and source samples, 3 bytes each.
    for (; i + 3 <= size; i += 3) {
        const u32 at = data[i] | (data[i + 1] & 0x0F) << 8;
        const u16 v = static_cast<u16>(data[i + 2] | (data[i + 1] & 0xF0) << 4);
        r.tile_ram[0x2000 + at] = v;
        r.source[(at * 37) % r.source.size()] = static_cast<u32>(v) << 9 | 2u << 18 | static_cast<u32>(at & 0x1FF);
    }

    const std::span<const u8> rom(r.image.data(), length);
    std::vector<sky_art> registry = build_sky_registry(rom);
    for (const sky_art& a : registry) {
        if (a.rows < 1 || a.rows > sky_max_rows || a.map.size() != 256u * static_cast<std::size_t>(a.rows)) __builtin_trap();
        if (a.period < 8 || a.period > 256 || static_cast<s32>(a.keys.size()) > a.period) __builtin_trap();
    }
    find_sky(registry, r.tile_ram);
    const sky_screen screen{r.tile_ram, r.source, 580, 42};
    const s32 left = sky_left_column(screen);
    const sky_vote v = vote_sky(registry, r.tile_ram, left < 0 ? scroll : left);
    if (v.entry >= static_cast<s32>(registry.size()) || (v.entry >= 0 && v.votes < 1)) __builtin_trap();
    for (const sky_art& a : registry) sky_still_fits(a, r.tile_ram, scroll, offset);
    // Rendering and scaling a whole panorama is slow: one input in eight.
    if (!registry.empty() && (split & 7) == 0) {
        sky_art& a = registry[split % registry.size()];
        render_sky_pixels(a, r.palette, r.char_ram);
        std::vector<u32> out;
        scale_sky_px(a, 1, (split & 1) != 0, out, serial());
        if (out.size() != 2048u * 8u * static_cast<std::size_t>(a.rows)) __builtin_trap();
    }
    return 0;
}
