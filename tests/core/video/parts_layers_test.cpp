// Layer pictures of the parts: generations that move only with the pixels,
// the padded copy and its shifted part, the stretch, the merged layers' wide
// fill, and the backdrop art's parts across the width.

#include <gtest/gtest.h>

#include "core/video/parts_layers.h"
#include "core/video/picture_parts.h"

namespace {

using namespace kestrel_video;

/// A layer picture D x 384 with a colour per position.
bitmap_rgb32 layer_picture_of(s32 extra, u32 seed) {
    bitmap_rgb32 bm;
    bm.allocate(496 + 2 * extra, 384);
    for (s32 y = 0; y < 384; ++y)
        for (s32 x = 0; x < bm.width; ++x) bm.row(y)[x] = (static_cast<u32>(x) * 3 + static_cast<u32>(y) * 1000 + seed) & 0xFFFFFF;
    return bm;
}

TEST(PartsLayers, GenerationsMoveOnlyWhenPixelsChange) {
    parts_layer_caches caches;
    const parts_geometry g{2, 0};
    bitmap_rgb32 source = layer_picture_of(0, 7);
    const auto generation = [&](u64 version, bool stretch) {
        gpu_parts parts;
        add_layer_part(caches, parts, g, 6, source, version, stretch, 0, 0, row_pool::instance());
        EXPECT_EQ(parts.parts.size(), 1u);
        return parts.layers[0].generation;
    };
    const u64 first = generation(1, false);
    EXPECT_NE(first, 0u) << "0 is the frame bitmap's";
    EXPECT_EQ(generation(2, false), first) << "a new version with the same pixels";
    source.row(5)[5] ^= 1;
    const u64 second = generation(3, false);
    EXPECT_NE(second, first);
    // A stretched picture is another picture: its generation is one the host has not seen.
    const u64 stretched_gen = generation(3, true);
    EXPECT_NE(stretched_gen, second);
    EXPECT_NE(stretched_gen, first);
    EXPECT_EQ(generation(3, true), stretched_gen);
    EXPECT_EQ(generation(3, false), second);

    // Merged pictures: a new version whose pixels are the same keeps the counter.
    merged_layer_picture merged;
    layer_picture a;
    a.picture = layer_picture_of(0, 1);
    for (s32 y = 0; y < 384; ++y) a.row_end[static_cast<std::size_t>(y)] = 496;
    merge_source src{&a.picture, a.row_first.data(), a.row_end.data(), 1};
    EXPECT_TRUE(merge_layers(merged, caches.generations, g, false, &src, 1));
    const u64 m = merged.counter;
    src.version = 2;
    EXPECT_FALSE(merge_layers(merged, caches.generations, g, false, &src, 1));
    EXPECT_EQ(merged.counter, m);
    a.picture.row(0)[0] ^= 1;
    src.version = 3;
    EXPECT_TRUE(merge_layers(merged, caches.generations, g, false, &src, 1));
    EXPECT_NE(merged.counter, m);
}

TEST(PartsLayers, AShiftedLayerGoesThroughItsPaddedCopy) {
    parts_layer_caches caches;
    const s32 extra = 20;
    const parts_geometry g{2, extra};
    const bitmap_rgb32 source = layer_picture_of(extra, 0);
    gpu_parts parts;
    add_layer_part(caches, parts, g, 4, source, 1, false, 0.5f, 0.5f, row_pool::instance());
    ASSERT_EQ(parts.parts.size(), 1u);
    EXPECT_EQ(caches.padded_built, 1u) << "one padded copy made, counted for the trace";
    const gpu_parts::part& p = parts.parts[0];
    EXPECT_EQ(p.layer, 3) << "tile layer 4 shifted: slot 3";
    // A shift of 0.5 at scale 2: fx = 1, fy = 1.
    EXPECT_EQ(p.dst_x, 2.0f * extra - 1 - 64);
    EXPECT_EQ(p.dst_y, -1.0f - 64);
    EXPECT_EQ(p.dst_w, 1120.0f);
    EXPECT_EQ(p.dst_h, 896.0f);
    EXPECT_EQ(p.col_from, 2 * extra) << "the extra columns stay with the parts below";
    EXPECT_EQ(p.col_to, 2 * (extra + 496));
    const gpu_parts::layer& l = parts.layers[3];
    ASSERT_EQ(l.width, 560);
    ASSERT_EQ(l.height, 448);
    const auto at = [&l](s32 x, s32 y) { return l.pixels[y * l.pitch + x]; };
    // The border repeats the first and last pixel of each row and the first and last rows.
    EXPECT_EQ(at(0, 40), source.row(8)[extra]);
    EXPECT_EQ(at(31, 40), source.row(8)[extra]);
    EXPECT_EQ(at(32, 40), source.row(8)[extra]);
    EXPECT_EQ(at(559, 40), source.row(8)[extra + 495]);
    EXPECT_EQ(at(100, 0), source.row(0)[extra + 68]);
    EXPECT_EQ(at(100, 447), source.row(383)[extra + 68]);
    // The composed picture shifts by the whole frame pixels of the scroll.
    gpu_parts only;
    only.layers[3] = l;
    only.parts = parts.parts;
    EXPECT_EQ(parts_pixel_lookup(only, 2 * extra, 0, -1), source.row(0)[extra]);
    EXPECT_EQ(parts_pixel_lookup(only, 2 * extra + 1, 1, -1), source.row(1)[extra + 1]);
    EXPECT_EQ(parts_pixel_lookup(only, 2 * extra - 1, 5, -1), 0u) << "an extra column: nothing from this part";

    // Stretched, the shifted layer fills the whole width.
    gpu_parts wide;
    add_layer_part(caches, wide, g, 4, source, 1, true, 0.5f, 0.5f, row_pool::instance());
    ASSERT_EQ(wide.parts.size(), 1u);
    EXPECT_EQ(wide.parts[0].col_from, 0);
    EXPECT_EQ(wide.layers[3].width, 2 * (496 + 2 * extra));
    EXPECT_EQ(wide.layers[3].height, 448);
    EXPECT_EQ(caches.padded_built, 1u) << "the same layer version: the padded copy is not made again";
}

TEST(PartsLayers, MergedRowsAreWidenedOnlyWhenNearlyFull) {
    // A row of 496 middle pixels with its edges drawn: 447 drawn widens, 446 does not.
    const s32 extra = 8;
    const parts_geometry g{1, extra};
    for (const s32 drawn : {446, 447}) {
        SCOPED_TRACE(drawn);
        layer_picture l;
        l.picture.allocate(496 + 2 * extra, 384);
        std::fill(l.picture.pixels.begin(), l.picture.pixels.end(), pixel_empty);
        u32* row = l.picture.row(10);
        for (s32 i = 0; i < drawn; ++i) row[extra + (i == drawn - 1 ? 495 : i)] = 0x100 + static_cast<u32>(i);
        l.row_first[10] = static_cast<s16>(extra);
        l.row_end[10] = static_cast<s16>(extra + 496);
        merged_layer_picture merged;
        u64 generations = 0;
        const merge_source src{&l.picture, l.row_first.data(), l.row_end.data(), 1};
        merge_layers(merged, generations, g, true, &src, 1);
        const u32* out = merged.picture.row(10);
        EXPECT_EQ(out[0] == row[extra], drawn == 447);
        EXPECT_EQ(out[extra + 496] == row[extra + 495], drawn == 447);
        // Not wide: never widened.
        merged_layer_picture plain;
        merge_layers(plain, generations, g, false, &src, 1);
        EXPECT_EQ(plain.picture.row(10)[0], pixel_empty);
    }
}

TEST(PartsLayers, TheBackdropArtWrapsAcrossTheWidth) {
    // A synthetic art picture at scale 2: 4096 wide, 64 rows.
    const s32 s = 2, extra = 0;
    const parts_geometry g{s, extra};
    std::vector<u32> art(4096 * 64);
    for (std::size_t i = 0; i < art.size(); ++i) art[i] = static_cast<u32>(i * 2654435761u) & 0xFFFFFF;
    const sky_art_view view{art.data(), 4096, 64, 9, 0x0000AA, 0x00BB00};
    // The backdrop shows in 1x rows 0..99, not below.
    std::vector<u32> source(496 * 384, 0xFFFFFFFFu);
    for (s32 r = 0; r < 100; ++r) source[static_cast<std::size_t>(r) * 496 + 248] = 1;
    gpu_parts parts;
    const s32 x0 = 4096 - 100, y0 = -50;
    add_sky_parts(parts, g, view, x0, y0, 0, source, false);
    EXPECT_EQ(parts.layers[6].generation, 9u);
    EXPECT_EQ(parts.layers[6].width, 4096);
    // Rows 0..49 above the art: solid top; 50..113 the art in two pieces (100 then 892 wide); 114..199 below.
    ASSERT_EQ(parts.parts.size(), 4u);
    EXPECT_EQ(parts.parts[0].layer, -1);
    EXPECT_EQ(parts.parts[0].colour, 0x0000AAu);
    EXPECT_EQ(parts.parts[0].dst_h, 50.0f);
    EXPECT_EQ(parts.parts[1].src_x, 4096.0f - 100);
    EXPECT_EQ(parts.parts[1].src_w, 100.0f);
    EXPECT_EQ(parts.parts[1].src_y, 0.0f);
    EXPECT_EQ(parts.parts[2].src_x, 0.0f);
    EXPECT_EQ(parts.parts[2].dst_x, 100.0f);
    EXPECT_EQ(parts.parts[2].src_w, 892.0f);
    EXPECT_EQ(parts.parts[3].colour, 0x00BB00u);
    EXPECT_EQ(parts.parts[3].dst_y, 114.0f);
    EXPECT_EQ(parts.parts[3].dst_h, 86.0f);
    // The composed picture shows art column x0 + x at frame column x.
    EXPECT_EQ(parts_pixel_lookup(parts, 0, 60, -1), art[10 * 4096 + 3996]);
    EXPECT_EQ(parts_pixel_lookup(parts, 150, 60, -1), art[10 * 4096 + 50]);
    EXPECT_EQ(parts_pixel_lookup(parts, 5, 300, -1), 0u) << "no backdrop there: no part";
    // With the free camera every row is the backdrop's.
    gpu_parts cam;
    add_sky_parts(cam, g, view, x0, y0, 0, source, true);
    EXPECT_EQ(cam.parts.back().dst_y + cam.parts.back().dst_h, 768.0f);
}

} // namespace
