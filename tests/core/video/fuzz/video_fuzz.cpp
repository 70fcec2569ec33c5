// libFuzzer over the display-list walk, object building and the rasteriser:
// the input is the list (the rest of the ring no-ops), a first byte chooses
// the scale, the shadow style and which walks run; with bit 6 set, a length
// and that many bytes of polygon ROM come before the list, and bit 7 gives an
// odd frame seen through the free camera. Nothing may read or write out of
// bounds, and every walk must end. Each input runs twice, on two boards kept
// alike: once drawn by the rasteriser, once through the GPU submission and the
// reference renderer; the pictures must be the same bit for bit. A scaled
// picture is then drawn again as picture parts, smoothed, and composed with
// parts read from the input's first bytes as well (any float, any layer).
// Last, smooth motion: the list and a variant of it with low bits flipped are
// captured, paired and fitted, and one of them drawn with the blended
// matrices; the drawing must count as many matrix records as the capture.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <cstdio>
#include <cstring>

#include "core/motion/pairing.h"
#include "core/motion/smooth_frame.h"
#include "core/video/display_list.h"
#include "core/video/edge_smooth.h"
#include "core/video/frame_draw.h"
#include "core/video/gpu3d_draw.h"
#include "core/video/gpu3d_reference.h"
#include "core/video/picture_parts.h"

namespace {

using namespace kestrel_video;

struct rig {
    display_state state;
    std::vector<u16> palette = std::vector<u16>(0x2000, 0);
    std::vector<u16> colour_table = std::vector<u16>(0x6000, 0);
    bitmap_rgb32 bitmaps[3];
    frame_draw_state guard;       ///< the second pass's, kept: it is made for each picture size once
    std::vector<u32> after_pass0;
    parts_frame_state parts_state;
    edge_smooth_state smoothing;
    std::vector<u32> small = std::vector<u32>(7 * 5, 0x00345678u);  // a layer picture with a pitch of 7
    std::vector<u32> composed;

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

/// The input's list drawn again over run_input's picture: as a parts frame at
/// a scale, or smoothed plainly at 1x.
void run_parts(rig& r, u8 mode, const std::vector<u16>& list, const std::vector<u8>& rom, const u8* data,
               std::size_t size) {
    const int pick = (mode & 3) % 3;
    bitmap_rgb32& bm = r.bitmaps[pick];
    const rectangle rect{0, bm.width - 1, 0, bm.height - 1};
    if (pick == 0) {
        mark_before_3d(bm);
        edge_smooth(r.smoothing, bm, nullptr, {}, row_pool::instance());
        return;
    }
    const list_memory mem{list, r.palette, r.colour_table, 0x00203040u, rom, (mode & 0x80) ? 1u : 0u};
    // A background part, with parts made of the input's bytes in front of it,
    // composed on the CPU.
    gpu_parts parts;
    row_range& dirty = r.state.dirty_rows;
    parts_begin(r.parts_state, parts, dirty, bm, 0x00203040u, row_pool::instance());
    std::memset(r.small.data() + 3, 0xFF, 4 * 4);  // some empty pixels, one 0xFFFFFFFF
    parts.layers[2] = {r.small.data(), 6, 5, 7, 1};
    parts.layers[5] = {r.small.data(), 9, 5, 7, 1};  // a pitch below the width: never read
    for (std::size_t i = 0; i + 40 <= std::min<std::size_t>(size, 40 * 6); i += 40) {
        gpu_parts::part p;
        f32 v[9];
        std::memcpy(v, data + i, sizeof v);
        p.layer = static_cast<s32>(static_cast<s8>(data[i + 36])) % 12;
        p.src_x = v[0], p.src_y = v[1], p.src_w = v[2], p.src_h = v[3];
        p.dst_x = v[4], p.dst_y = v[5], p.dst_w = v[6], p.dst_h = v[7];
        std::memcpy(&p.col_from, data + i + 32, 4);
        p.colour = static_cast<u32>(data[i + 37]) << 16 | data[i + 38];
        parts.parts.push_back(p);
    }
    run_display_list(r.state, mem, bm, rect, 0);
    struct under_ctx {
        const gpu_parts* parts;
    } ctx{&parts};
    resolve_shadows(
        r.state.raster, bm, rect,
        [](const void* c, s32 x, s32 y) {
            return parts_pixel_lookup(*static_cast<const under_ctx*>(c)->parts, x, y, gpu_parts::frame);
        },
        &ctx);
    add_layer_rect(parts, gpu_parts::frame, 0, 0, static_cast<f32>(bm.width), static_cast<f32>(bm.height), 0, 0,
                   static_cast<f32>(bm.width), static_cast<f32>(bm.height));
    edge_smooth(r.smoothing, bm, &parts, dirty, row_pool::instance());
    parts_end(r.parts_state, parts, dirty, bm, true, row_pool::instance());
    // A corner of the picture is enough to walk every part.
    compose_cpu(parts, 128, 96, r.composed, row_pool::instance());
    r.parts_state.reset = (mode & 0x20) != 0;
}

/// Two captures of the list (the older one with low bits flipped), paired at
/// a fraction or beyond, and the chosen one drawn blended.
void run_motion(rig& r, u8 mode, const std::vector<u16>& list, const std::vector<u8>& rom, const u8* data,
                std::size_t size) {
    static kestrel_motion::pair_state pairing;
    std::vector<u16> older = list;
    for (std::size_t i = 0; i < older.size() && i < size; ++i) older[i] = static_cast<u16>(older[i] ^ (data[i] & 0x0F));
    const kestrel_motion::smooth_frame a = kestrel_motion::capture_list(older, 1, 0);
    const kestrel_motion::smooth_frame b = kestrel_motion::capture_list(list, 2, 0);
    kestrel_motion::pair_options o;
    o.draw_previous = (mode & 0x24) == 0x24;
    const f64 at = (data[size - 1] & 0x3F) / 32.0;  // 0 .. 1.97
    kestrel_motion::pair_objects(pairing, a, b, at, o);
    if (o.draw_previous) kestrel_motion::pair_objects(pairing, b, a, 1.0 + at / 2, o);
    const kestrel_motion::smooth_frame& drawn = o.draw_previous ? a : b;

    bitmap_rgb32& bm = r.bitmaps[0];
    smooth_draw& d = r.state.smooth;
    d.blending = true;
    d.draw_previous = o.draw_previous;
    d.previous_blended = o.draw_previous;
    d.blend_fraction = static_cast<f32>(std::min(at, 1.0));
    d.list = drawn.list;
    d.blend_matrix = pairing.tables.matrix;
    d.blend_valid = pairing.tables.valid;
    d.blend_from = pairing.tables.from;
    d.blend_to = pairing.tables.to;
    d.blend_light = pairing.tables.light;
    const list_memory mem{list, r.palette, r.colour_table, 0x00203040u, rom, 0};
    run_display_list(r.state, mem, bm, {0, bm.width - 1, 0, bm.height - 1}, 0);
    if (d.object_slot != static_cast<s32>(drawn.records.size()) - 1 || d.current_from != nullptr) {
        std::fprintf(stderr, "the drawing counted %d matrix records, the capture %zu\n", d.object_slot,
                     drawn.records.size());
        __builtin_trap();
    }
    d = {};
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
    run_parts(cpu, mode, list, rom, data, size);
    run_motion(cpu, mode, list, rom, data, size);
    return 0;
}
