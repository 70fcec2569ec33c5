// The board's picture as parts: each parts frame composed on the CPU is the
// plain frame of the same board (tile layers, 3D with both shadow kinds,
// edge smoothing, sub-pixel shifts, wide and 4:3 scenes, extra columns), a
// host that uploads only what moved keeps the same picture frame after frame,
// and what parts cannot express is drawn plainly.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>

#include "board_fixture.h"
#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "core/video/gpu3d_reference.h"
#include "core/video/picture_parts.h"
#include "core/video/tile_support.h"
#include "core/video/video_support.h"

namespace {

using namespace video_test;
using board_test::set_scene;

/// A board with the tile scene and a list of strips, one of them a shadow,
/// under a full viewport and under one that ends mid-picture.
struct parts_board {
    std::unique_ptr<kestrel> b = std::make_unique<kestrel>(boot_program::regions());

    parts_board() {
        tile_test::scene(b->tiles);
        board_test::tile_palette(*b);
        board_test::polygon_colours(*b);
        b->list_control = {0x0000, 0x001F};
        b->enable_captures(true);
        write_list(0);
    }
    /// The scene moved by dx game units; half of it under a viewport ending at picture row 222.
    void write_list(f32 dx) {
        list_builder l;
        l.full_viewport().object_words(0, {1, 2, 3, 0});
        l.strip(0, -200 + dx, 150, -200 + dx, -100, 8).entry4(0x01, 0xFF, -40 + dx, 150, -40 + dx, -100, 8).strip_end();
        l.strip(1, -60 + dx, 120, -20 + dx, -150, 6).entry3(0x01, 0xFF, 180 + dx, 0, 6).strip_end();
        l.strip(3, -150 + dx, 40, -150 + dx, -40, 2).entry4(0x21, 0xFF, 150 + dx, 60, 150 + dx, -20, 2).strip_end();
        l.viewport(248, 230, 0, 200, 495, 422);
        l.strip(2, 60 - dx, 170, 60 - dx, -140, 4).entry4(0x01, 0xFF, 230 - dx, 170, 230 - dx, -140, 4).strip_end();
        l.strip(3, 20 - dx, 100, 20 - dx, -180, 3).entry4(0x21, 0xFF, 120 - dx, 100, 120 - dx, -180, 3).strip_end();
        l.end();
        std::copy(l.words.begin(), l.words.end(), b->lists[0].begin());
    }
    rectangle whole() const { return {0, b->frame_bitmap.width - 1, 0, b->frame_bitmap.height - 1}; }
    /// The live list becomes the newest capture and the pictures are drawn
    /// between the last two frames, at a of the way, whose scroll samples the
    /// register writes left kx and ky layer pixels apart: tile map 2 is
    /// shifted by kx (1 - a) and ky (1 - a) pixels. Without lists, no capture.
    void shift(s32 kx, s32 ky, double a) {
        kestrel& k = *b;
        k.frame_counter = std::max<u64>(k.frame_counter, 2);
        const u64 last = k.frame_counter - 1;
        const u16 x = k.tiles.tile_ram[0x5002], y = k.tiles.tile_ram[0x5006];
        k.frame_counter = last - 1;
        k.map_write(0x70A004, static_cast<u16>(x - kx), 0xFFFF);
        k.map_write(0x70A00C, static_cast<u16>(y + ky), 0xFFFF);
        k.record_scroll_sample();
        k.frame_counter = last;
        k.map_write(0x70A004, x, 0xFFFF);
        k.map_write(0x70A00C, y, 0xFFFF);
        k.record_scroll_sample();
        k.frame_counter = last + 1;
        moment = static_cast<double>(last - 1) + a;
        k.smooth_latest.clear();
        if (!k.lists_enabled()) return;
        k.smooth_latest = kestrel_motion::capture_list(k.lists[0], static_cast<s32>(last), 0);
        // A captured frame's tables are written by its vertical blank: a drawn capture skips them.
        k.video3d.interpreter_ran = false;
        k.list_vblank(true);
    }
    double moment = 0;
    /// The plain frame, its tags dropped.
    std::vector<u32> plain() {
        b->draw_between(moment, false);
        std::vector<u32> out(b->frame_bitmap.pixels.begin(), b->frame_bitmap.pixels.end());
        for (u32& p : out) p &= 0xFFFFFF;
        return out;
    }
    /// The parts frame composed on the CPU.
    std::vector<u32> composed(kestrel::gpu_parts& parts, int* result = nullptr) {
        const int r = b->draw_parts(moment, &parts, true);
        if (result) *result = r;
        std::vector<u32> out;
        kestrel_video::compose_cpu(parts, b->frame_bitmap.width, b->frame_bitmap.height, out, row_pool::instance());
        return out;
    }
};

TEST(BoardParts, EachPartsFrameComposesToThePlainFrame) {
    const struct {
        const char* name;
        int scale;
        float aspect;
        u32 scene;
        bool arcade_shadows;
        bool smoothing;
        s32 kx, ky;  // the layer shifted by kx / 4 and ky / 4 pixels
    } cases[] = {
        {"2x", 2, 4.0f / 3.0f, 0x12345678, false, false, 0, 0},
        {"3x_smoothed", 3, 4.0f / 3.0f, 0x12345678, false, true, 0, 0},
        {"2x_checker_shadows", 2, 4.0f / 3.0f, 0x12345678, true, false, 0, 0},
        {"2x_shifted", 2, 4.0f / 3.0f, 0x5020F0, false, false, 2, -3},
        {"2x_16_9_menu", 2, 16.0f / 9.0f, 0x12345678, false, true, 0, 0},
        {"2x_16_9_stage", 2, 16.0f / 9.0f, 0x5020F0, false, true, 0, 0},
        {"3x_16_9_stage_shifted", 3, 16.0f / 9.0f, 0x5020F0, true, false, -5, 2},
        {"3x_21_9_menu_shifted", 3, 21.0f / 9.0f, 0x12345678, false, true, 1, 3},
        {"1x_16_9_stage", 1, 16.0f / 9.0f, 0x5020F0, false, true, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parts_board v;
        v.b->set_arcade_shadows(c.arcade_shadows);
        v.b->set_scale(c.scale);
        v.b->set_aspect(c.aspect);
        v.b->video.edge_smoothing = c.smoothing;
        set_scene(*v.b, c.scene);
        v.shift(c.kx, c.ky, 0.75);
        f32 dx = 0, dy = 0;
        v.b->video3d.smooth.blending = true;
        v.b->picture_time = v.moment - 2;
        v.b->smooth_scroll_offset(dx, dy);
        v.b->video3d.smooth.blending = false;
        EXPECT_EQ(dx, static_cast<f32>(c.kx) / 4);
        EXPECT_EQ(dy, static_cast<f32>(c.ky) / 4);
        const s32 w = v.b->frame_bitmap.width, h = v.b->frame_bitmap.height;
        const std::vector<u32> plain = v.plain();
        kestrel::gpu_parts parts;
        int result = 0;
        const std::vector<u32> composed = v.composed(parts, &result);
        ASSERT_EQ(result, 1);
        EXPECT_EQ(v.b->last_parts, &parts);
        EXPECT_TRUE(parts.full) << "a parts frame after a plain one clears the whole bitmap";
        EXPECT_EQ(v.b->video.last_quad_count, 5);
        const std::string diff = picture_differences(composed, plain, w);
        EXPECT_EQ(diff, "");
        write_pixels_png(composed, w, h, std::string("parts_") + c.name);
        if (!diff.empty()) write_pixels_png(plain, w, h, std::string("parts_") + c.name + "_plain");
        // The frame bitmap holds only the 3D: the picture must be drawn again before it is shown.
        EXPECT_TRUE(v.b->redraw_needed);
        EXPECT_EQ(v.b->frame_bitmap.row(0)[0], pixel_empty);
    }
}

/// What a host keeps of the parts: a copy of each layer, taken again only when
/// its generation moved, and of the frame bitmap only the changed rectangles.
struct upload_model {
    std::array<std::vector<u32>, kestrel::gpu_parts::layer_count> pixels;
    std::array<u64, kestrel::gpu_parts::layer_count> generation{};
    std::array<bool, kestrel::gpu_parts::layer_count> held{};
    std::size_t uploads = 0;

    kestrel::gpu_parts take(const kestrel::gpu_parts& p) {
        kestrel::gpu_parts m = p;
        for (s32 i = 0; i < kestrel::gpu_parts::layer_count; ++i) {
            const auto& l = p.layers[static_cast<std::size_t>(i)];
            auto& copy = pixels[static_cast<std::size_t>(i)];
            if (!l.pixels) continue;
            const std::size_t size = static_cast<std::size_t>(l.height) * static_cast<std::size_t>(l.pitch);
            if (i == kestrel::gpu_parts::frame) {
                if (p.full || copy.size() != size) {
                    copy.assign(l.pixels, l.pixels + size);
                } else {
                    for (const auto& r : p.changed)
                        for (s32 y = r.y0; y < r.y1; ++y)
                            std::copy(l.pixels + y * l.pitch + r.x0, l.pixels + y * l.pitch + r.x1,
                                      copy.begin() + y * l.pitch + r.x0);
                }
            } else if (!held[static_cast<std::size_t>(i)] || generation[static_cast<std::size_t>(i)] != l.generation) {
                copy.assign(l.pixels, l.pixels + size);
                generation[static_cast<std::size_t>(i)] = l.generation;
                held[static_cast<std::size_t>(i)] = true;
                ++uploads;
            }
            m.layers[static_cast<std::size_t>(i)].pixels = copy.data();
        }
        return m;
    }
};

TEST(BoardParts, AHostUploadingOnlyWhatMovedKeepsThePicture) {
    for (const float aspect : {4.0f / 3.0f, 16.0f / 9.0f}) {
        SCOPED_TRACE(aspect);
        parts_board v;
        v.b->set_scale(2);
        v.b->set_aspect(aspect);
        v.b->video.edge_smoothing = true;
        upload_model host;
        std::size_t changed_pixels = 0;
        for (int frame = 0; frame < 24; ++frame) {
            SCOPED_TRACE(frame);
            // Now and then pictures kept for later (captures, not shown) are
            // drawn between the shown ones, with the 3D elsewhere.
            for (int k = 0; k < frame % 3; ++k) {
                v.write_list(static_cast<f32>((frame * 11 + k * 17) % 40));
                v.shift(0, 0, 0.75);
                kestrel::gpu_parts later;
                ASSERT_EQ(v.b->draw_parts(v.moment, &later, false), 1);
            }
            // The 3D moves every frame; every few frames the scroll, the scene or the shift changes.
            v.write_list(static_cast<f32>(frame * 7 % 40));
            if (frame % 5 == 2) v.b->tiles.tile_ram[0x5001] = static_cast<u16>((frame * 13) & 0x1FF);
            set_scene(*v.b, frame % 8 < 4 ? 0x5020F0 : 0x12345678);
            v.b->list_control[1] = frame % 9 == 8 ? 0x0000 : 0x001F;  // a frame without 3D now and then
            ++v.b->frame_counter;
            v.shift(frame % 6 < 3 ? 0 : 2, frame % 12 < 6 ? 0 : 1, 0.75);
            kestrel::gpu_parts parts;
            const std::vector<u32> real = v.composed(parts);
            const kestrel::gpu_parts kept = host.take(parts);
            std::vector<u32> shown;
            kestrel_video::compose_cpu(kept, v.b->frame_bitmap.width, v.b->frame_bitmap.height, shown,
                                       row_pool::instance());
            ASSERT_EQ(picture_differences(shown, real, v.b->frame_bitmap.width), "");
            EXPECT_EQ(frame == 0, parts.full) << "a kept picture between shown ones needs no whole upload";
            for (const auto& r : parts.changed)
                changed_pixels += static_cast<std::size_t>(r.x1 - r.x0) * static_cast<std::size_t>(r.y1 - r.y0);
        }
        EXPECT_LT(host.uploads, 24u * 4u) << "layers whose pixels stay are not uploaded again";
        EXPECT_LT(changed_pixels, 23u * v.b->frame_bitmap.pixels.size()) << "only the 3D's rectangles";
        // And the last picture is still the plain frame.
        kestrel::gpu_parts parts;
        const std::vector<u32> composed = v.composed(parts);
        EXPECT_EQ(picture_differences(composed, v.plain(), v.b->frame_bitmap.width), "");
    }
}

TEST(BoardParts, SmoothedEdgesBelowAViewportAreClearedByTheNextFrame) {
    // The second viewport ends at picture row 222 (444 at 2x): its smoothed
    // edge reaches row 445, outside the 3D's rows.
    parts_board v;
    v.b->set_scale(2);
    v.b->video.edge_smoothing = true;
    v.b->list_control[1] = 0x001F;
    list_builder l;
    l.viewport(248, 230, 0, 200, 495, 422).object_words(0, {1});
    l.strip(0, -100, 300, -100, -300, 4).entry4(0x01, 0xFF, 100, 300, 100, -300, 4).strip_end().end();
    std::copy(l.words.begin(), l.words.end(), v.b->lists[0].begin());
    kestrel::gpu_parts parts;
    v.composed(parts);
    bool below = false;
    for (s32 x = 0; x < v.b->frame_bitmap.width; ++x) below |= v.b->frame_bitmap.row(445)[x] != pixel_empty;
    ASSERT_TRUE(below) << "the blend below the viewport";
    // A frame without 3D: nothing of the last one may stay.
    v.b->list_control[1] = 0;
    ++v.b->frame_counter;
    const std::vector<u32> composed = v.composed(parts);
    for (const u32 p : v.b->frame_bitmap.pixels) ASSERT_EQ(p, pixel_empty);
    EXPECT_EQ(picture_differences(composed, v.plain(), v.b->frame_bitmap.width), "");
}

TEST(BoardParts, WhatPartsCannotSayIsDrawnPlainly) {
    // A command 0x41: the second pass shows only where the finished picture is dark.
    const std::vector<u32> square = [] {
        std::vector<u32> w;
        for (const f32 c : {-1.0f, 1.0f, 0.0f, -1.0f, -1.0f, 0.0f}) w.push_back(std::bit_cast<u32>(c));
        w.push_back(0x0201);
        for (const f32 c : {0.0f, 0.0f, -1.0f, 1.0f, 1.0f, 0.0f, 1.0f, -1.0f, 0.0f}) w.push_back(std::bit_cast<u32>(c));
        w.push_back(0);
        return w;
    }();
    parts_board v;
    v.b->set_scale(2);
    v.b->polygons.assign(0x100000, 0);
    std::memcpy(v.b->polygons.data() + 4 * 0x100, square.data(), 4 * square.size());
    list_builder l;
    l.full_viewport().projection(25, 25).matrix({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10});
    l.object_words(0, {0x0401}).object(0, 0x100, 0, 0x41).end();
    std::copy(l.words.begin(), l.words.end(), v.b->lists[0].begin());
    const std::vector<u32> plain = v.plain();
    kestrel::gpu_parts parts;
    int result = 0;
    v.composed(parts, &result);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(v.b->last_parts, nullptr);
    EXPECT_TRUE(parts.parts.empty());
    std::vector<u32> drawn(v.b->frame_bitmap.pixels.begin(), v.b->frame_bitmap.pixels.end());
    for (u32& p : drawn) p &= 0xFFFFFF;
    EXPECT_EQ(picture_differences(drawn, plain, v.b->frame_bitmap.width), "");
    EXPECT_FALSE(v.b->redraw_needed);

    // Scale 1 without extra columns, or captures off: never parts.
    parts_board one;
    EXPECT_EQ(one.b->draw_parts(0, &parts, true), 2);
    parts_board off;
    off.b->set_scale(2);
    off.b->enable_captures(false);
    EXPECT_EQ(off.b->draw_parts(0, &parts, true), 2);
    EXPECT_EQ(off.b->draw_parts(0, nullptr, true), 2);
}

TEST(BoardParts, TheCaptureFillsTheBoardsOwnPartsWhileTheHostAsksForThem) {
    parts_board v;
    v.b->set_scale(2);
    v.b->reset();
    v.b->list_control = {0x0000, 0x001F};
    v.b->parts_flag = true;
    v.b->run_frame();
    EXPECT_EQ(v.b->last_parts, &v.b->own_parts);
    EXPECT_FALSE(v.b->own_parts.parts.empty());
    // The capture began from a cleared bitmap the host never saw: its next
    // shown picture is whole; with a capture before each picture, the same
    // 3D shown again soon lists nothing of the frame bitmap.
    kestrel::gpu_parts shown;
    ASSERT_EQ(v.b->draw_parts(static_cast<double>(v.b->frame_counter), &shown, true), 1);
    EXPECT_TRUE(shown.full);
    for (int i = 0; i < 2; ++i) {
        v.b->run_frame();
        ASSERT_EQ(v.b->draw_parts(static_cast<double>(v.b->frame_counter), &shown, true), 1);
        EXPECT_FALSE(shown.full);
    }
    EXPECT_TRUE(shown.changed.empty());
    // A redraw puts the whole picture into the frame bitmap.
    v.b->redraw();
    EXPECT_FALSE(v.b->redraw_needed);
    EXPECT_NE(v.b->frame_bitmap.row(0)[0], pixel_empty);
    v.b->parts_flag = false;
    v.b->run_frame();
    EXPECT_EQ(v.b->last_parts, nullptr) << "a plain frame leaves no parts";
    EXPECT_FALSE(v.b->redraw_needed);
}

TEST(BoardParts, TheGpuKeepsAPartsFramesThreeDInItsTarget) {
    // With a renderer that draws into textures, the parts' 3D layer is its
    // target and the bitmap keeps none of the 3D; Low antialiasing is left to
    // the compositor only when it smooths edges itself.
    for (const bool gpu_edges : {true, false}) {
        SCOPED_TRACE(gpu_edges);
        video_test::gpu3d_reference reference(true);
        parts_board v;
        v.b->set_scale(2);
        v.b->gpu3d_state.renderer = &reference;
        v.b->gpu3d_on = true;
        v.b->gpu_edges = gpu_edges;
        v.b->gpu3d_state.targets_allowed = true;  // as the host allows once it composes parts
        v.b->video.edge_smoothing = true;
        kestrel::gpu_parts parts;
        ASSERT_EQ(v.b->draw_parts(static_cast<double>(v.b->frame_counter), &parts, true), 1);
        if (gpu_edges) {
            EXPECT_EQ(reference.target_draws, 1);
            EXPECT_EQ(parts.target_3d, reference.last_target);
            EXPECT_TRUE(parts.smooth_3d);
            std::size_t drawn = 0;
            for (const u32 p : v.b->frame_bitmap.pixels) drawn += p != pixel_empty;
            EXPECT_EQ(drawn, 0u) << "the 3D is in the target alone";
        } else {
            EXPECT_EQ(reference.target_draws, 0);
            EXPECT_EQ(parts.target_3d, -1);
            EXPECT_FALSE(parts.smooth_3d);
        }
    }
}

} // namespace
