// libFuzzer over the display-list walk, object building and the rasteriser:
// the input is the list (the rest of the ring no-ops), a first byte chooses
// the scale, the shadow style and which walks run; with bit 6 set, a length
// and that many bytes of polygon ROM come before the list, and bit 7 gives an
// odd frame seen through the free camera. Nothing may read or write out of
// bounds, and every walk must end. Each input runs twice, on two boards kept
// alike: once drawn by the rasteriser, once through the GPU submission and the
// reference renderer; the pictures must be the same bit for bit.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <cstdio>
#include <cstring>

#include "core/video/display_list.h"
#include "core/video/frame_draw.h"
#include "core/video/gpu3d_draw.h"
#include "core/video/gpu3d_reference.h"

namespace {

using namespace kestrel_video;

struct rig {
    display_state state;
    std::vector<u16> palette = std::vector<u16>(0x2000, 0);
    std::vector<u16> colour_table = std::vector<u16>(0x6000, 0);
    bitmap_rgb32 bitmaps[3];
    frame_draw_state guard;       ///< the second pass's, kept: it is made for each picture size once
    std::vector<u32> after_pass0;

    rig() {
        state.scene.init();
        for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<u16>(i * 2654435761u >> 7);
        for (std::size_t i = 0; i < colour_table.size(); ++i) colour_table[i] = static_cast<u16>(i * 40503u);
        bitmaps[0].allocate(496, 384);
        bitmaps[1].allocate(992, 768);
        bitmaps[2].allocate(2 * 528, 768);  // a wide picture
    }
};

/// One input on one board; with a renderer, pass 0 goes through the GPU frame.
bitmap_rgb32& run_input(rig& r, u8 mode, const std::vector<u16>& list, const std::vector<u8>& rom,
                        gpu3d* renderer) {
    const int pick = (mode & 3) % 3;
    bitmap_rgb32& bm = r.bitmaps[pick];
    const s32 scale = pick == 0 ? 1 : 2;
    view_t& view = r.state.scene.view;
    view.scale = static_cast<f32>(scale);
    view.extra = pick == 2 ? 16.0f : 0.0f;
    r.state.raster.mode = scale == 1 ? raster_mode{false, false, 1}
                          : (mode & 4) ? raster_mode{true, false, scale}
                                       : raster_mode{true, true, 1};
    std::fill(bm.pixels.begin(), bm.pixels.end(), (mode & 0x20) ? pixel_empty : 0x00102030u);
    const bool odd = (mode & 0x80) != 0;
    const list_memory mem{list, r.palette, r.colour_table, 0x00203040u, rom, odd ? 1u : 0u};
    r.state.free_cam_applied = odd;
    r.state.free_cam_transform = {0.5f, 0, 0.5f, 0, 1, 0, -0.5f, 0, 0.5f, 1, -2, 3};
    r.state.models.clear();
    const rectangle rect{0, bm.width - 1, 0, bm.height - 1};
    if (mode & 0x10) replay_list_tables(r.state, mem);
    if (renderer) gpu3d_begin_frame(r.state.gpu, bm);
    run_display_list(r.state, mem, bm, rect, 0);
    if (renderer) {
        gpu3d_drawing d;
        d.renderer = renderer;
        draw_gpu3d(d, r.state.gpu, r.state.raster, bm, {});
    }
    r.after_pass0.assign(bm.pixels.begin(), bm.pixels.end());
    resolve_shadows(r.state.raster, bm, rect, nullptr, nullptr);
    if (mode & 8) {
        keep_bright_pixels(r.guard, bm, rect);
        run_display_list(r.state, mem, bm, rect, 1);
        restore_bright_pixels(r.guard, bm, rect);
    }
    // The vertex cache over both memories, from addresses the list names.
    const list_reader words{list};
    for (u32 n = 0; n < 16; n += 2) {
        const u32 b = words.dword(n);
        model_points(r.state.models, model_memory_of(r.state, mem, b), b & 0x7FFFFF);
    }
    return bm;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static rig cpu, gpu;
    static video_test::gpu3d_reference reference;
    if (size < 1) return 0;
    const u8 mode = data[0];
    std::size_t at = 1;
    std::vector<u8> rom;
    if ((mode & 0x40) && size >= 3) {
        const std::size_t length = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
        rom.assign(data + 3, data + 3 + length);
        at = 3 + length;
    }
    std::vector<u16> list(display_state::ring_words, 0);
    for (std::size_t i = at; i + 1 < size && (i - at) / 2 < list.size(); i += 2)
        list[(i - at) / 2] = static_cast<u16>(data[i] | data[i + 1] << 8);

    const bitmap_rgb32& a = run_input(cpu, mode, list, rom, nullptr);
    const bitmap_rgb32& b = run_input(gpu, mode, list, rom, &reference);
    const auto same = [&](const u32* x, const u32* y, const char* when) {
        if (std::memcmp(x, y, a.pixels.size() * sizeof(u32)) == 0) return;
        for (std::size_t i = 0; i < a.pixels.size(); ++i)
            if (x[i] != y[i]) {
                std::fprintf(stderr, "the GPU's picture differs %s at %zu,%zu: cpu %08x gpu %08x\n", when,
                             i % static_cast<std::size_t>(a.width), i / static_cast<std::size_t>(a.width), x[i], y[i]);
                __builtin_trap();
            }
    };
    same(cpu.after_pass0.data(), gpu.after_pass0.data(), "after the 3D");
    same(a.pixels.data(), b.pixels.data(), "at the end");
    return 0;
}
