// The board's 3D on the GPU: the frame drawing hands its flushes to the
// submission and the renderer, the self-test at every scale and shadow style,
// and frames of the boot program drawn through the reference renderer.

#include <gtest/gtest.h>

#include <memory>

#include "board_fixture.h"
#include "boot_program.h"
#include "core/video/gpu3d_reference.h"
#include "video_board.h"

namespace {

using namespace board_test;
using video_test::gpu3d_reference;

// Draws the same picture through the CPU rasteriser and through a renderer attached to
// gpu3d_state, and demands that no pixel differs. A test attaches the renderer and turns gpu3d_on
// on after the scale is chosen, then reads the counters in gpu3d_state.stats and video.stats to
// prove which path drew. The self-test compares the two paths inside one board. The frame tests
// keep a second board without a renderer as the baseline and compare whole bitmaps.
TEST(BoardGpu3d, TheSelfTestWithTheReferenceFindsNoDifference) {
    const struct {
        const char* what;
        int scale;
        bool arcade;
        bool wide;
        bool fixed;
    } cases[] = {
        {"1x", 1, false, false, false},
        {"2x translucent shadows", 2, false, false, false},
        {"3x translucent shadows, wide", 3, false, true, false},
        {"2x checkerboard shadows", 2, true, false, false},
        {"3x checkerboard shadows, wide", 3, true, true, false},
        {"1x wide", 1, false, true, false},
        {"2x fixed-point walk", 2, false, false, true},
        {"2x fixed-point walk, checkerboard shadows, wide", 2, true, true, true},
    };
    gpu3d_reference reference;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The variable has to be in place before set_scale below, since that call settles which
        // rasteriser is used. A null value leaves it undefined, so those rows get the default
        // choice.
        scoped_env fixed("QK_FIXED_RASTER", c.fixed ? "1" : nullptr);
        video_board v;
        v.b->set_arcade_shadows(c.arcade);
        v.b->set_aspect(c.wide ? 16.0f / 9.0f : 4.0f / 3.0f);
        v.b->set_scale(c.scale);
        // The board's own rasteriser serves scales from 2 up, unless the fixed-point switch is
        // defined: row "3x checkerboard shadows, wide" gives true, both "1x" rows and both
        // fixed-point rows give false.
        ASSERT_EQ(v.b->video3d.raster.mode.own_rasteriser, c.scale >= 2 && !c.fixed);
        v.b->gpu3d_state.renderer = &reference;
        v.b->gpu3d_on = true;
        // Starting values that a successful run cannot leave behind: times of -1 and a count of 99
        // fail the checks below unless the self-test writes all three results.
        f64 cpu_ms = -1, gpu_ms = -1;
        u64 count = 99;
        EXPECT_TRUE(v.b->gpu3d_self_test(1, &cpu_ms, &gpu_ms, &count));
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(v.b->gpu3d_state.self_test.differing, 0u);
        EXPECT_GE(cpu_ms, 0);
        EXPECT_GE(gpu_ms, 0);
        // The self-test leaves the switch as it found it, and its own drawing does not count as a
        // frame drawn by the GPU.
        EXPECT_TRUE(v.b->gpu3d_on);
        EXPECT_EQ(v.b->gpu3d_state.stats.gpu_frames, 0u);
        EXPECT_EQ(reference.draws > 0, true);
    }
}

TEST(BoardGpu3d, NoRendererNoSelfTest) {
    video_board v;
    // The count keeps its 7, so a refused self-test returns before it writes any result through
    // the pointer.
    u64 count = 7;
    EXPECT_FALSE(v.b->gpu3d_self_test(1, nullptr, nullptr, &count));
    EXPECT_EQ(count, 7u);
}

TEST(BoardGpu3d, TheFramesPictureIsTheCpusWhenTheGpuDrawsIt) {
    gpu3d_reference reference;
    for (const int scale : {1, 2, 4}) {
        SCOPED_TRACE(scale);
        video_board cpu, gpu;
        for (video_board* v : {&cpu, &gpu}) {
            // Checkerboard shadows run at 4x only; scales 1 and 2 keep the other shadow style.
            // Both boards must get the same settings and scene, or the bitmaps could not match.
            v->b->set_arcade_shadows(scale == 4);
            v->b->set_scale(scale);
            v->write_scene(0);
        }
        gpu.b->gpu3d_state.renderer = &reference;
        gpu.b->gpu3d_on = true;
        cpu.draw();
        gpu.draw();
        // Comparing inside EXPECT_TRUE makes a mismatch print just "false" instead of the contents
        // of two bitmaps.
        EXPECT_TRUE(gpu.b->frame_bitmap.pixels == cpu.b->frame_bitmap.pixels);
        EXPECT_EQ(gpu.b->gpu3d_state.stats.gpu_frames, 1u);
        EXPECT_TRUE(gpu.b->video.stats.gpu_used);
        // Scene 0 has four quads. The count handed to the GPU and the count of the video side must
        // agree, so no quad was dropped on the way.
        EXPECT_EQ(gpu.b->gpu3d_state.frame.polys, 4);
        EXPECT_EQ(gpu.b->video.last_quad_count, 4);
        EXPECT_FALSE(gpu.b->video3d.gpu.active) << "the second pass and later flushes draw on the CPU";
        video_test::write_png(gpu.b->frame_bitmap, "board_gpu3d_" + std::to_string(scale) + "x");
        // The switch off: the CPU again.
        gpu.b->gpu3d_on = false;
        // The same scene is drawn again. gpu_frames adds up over the board's life and so stays at
        // 1, while gpu_used tells about the latest frame and turns false.
        gpu.draw();
        EXPECT_EQ(gpu.b->gpu3d_state.stats.gpu_frames, 1u);
        EXPECT_FALSE(gpu.b->video.stats.gpu_used);
    }
}

TEST(BoardGpu3d, AFramePastTheBoundsIsDrawnByTheCpuAsItGoes) {
    gpu3d_reference reference;
    video_board cpu, gpu;
    for (video_board* v : {&cpu, &gpu}) {
        v->b->set_scale(2);
        v->write_scene(0);
    }
    gpu.b->gpu3d_state.renderer = &reference;
    gpu.b->gpu3d_on = true;
    // A cap of 100 spans is too low for this scene at 2x, which forces the overflow path.
    gpu.b->video3d.gpu.span_cap = 100;
    cpu.draw();
    gpu.draw();
    EXPECT_TRUE(gpu.b->frame_bitmap.pixels == cpu.b->frame_bitmap.pixels);
    // The overflow shows before the renderer is asked for anything: its draw count stays 0, and
    // the frame is booked as a CPU redraw with an unchanged picture.
    EXPECT_EQ(gpu.b->gpu3d_state.stats.cpu_redraws, 1u);
    EXPECT_EQ(reference.draws, 0);
    EXPECT_FALSE(gpu.b->video.stats.gpu_used);
}

TEST(BoardGpu3d, TheFixedPointSwitchCountsEvenWhenEmpty) {
    video_board v;
    scoped_env fixed("QK_FIXED_RASTER", "");
    v.b->set_scale(3);
    // Without the switch 3x would use the own rasteriser. The switch takes away only that;
    // translucent shadows stay on.
    EXPECT_FALSE(v.b->video3d.raster.mode.own_rasteriser);
    EXPECT_TRUE(v.b->video3d.raster.mode.translucent_shadows);
}

TEST(BoardGpu3d, BootFramesThroughTheReferenceEqualThoseWithout) {
    gpu3d_reference reference;
    for (const int scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        clean_env env;
        auto plain = std::make_unique<kestrel>(boot_program::regions());
        auto gpu = std::make_unique<kestrel>(boot_program::regions());
        for (kestrel* b : {plain.get(), gpu.get()}) {
            b->reset();
            b->set_scale(scale);
        }
        gpu->gpu3d_state.renderer = &reference;
        gpu->gpu3d_on = true;
        gpu->gpu3d_state.check_countdown = 3;
        for (int frame = 0; frame < 8; ++frame) {
            plain->run_frame();
            gpu->run_frame();
            // The assertion ends the test at the first differing frame, so the number in the
            // message is where the two boards parted.
            ASSERT_TRUE(gpu->frame_bitmap.pixels == plain->frame_bitmap.pixels) << "frame " << frame;
        }
        EXPECT_EQ(gpu->gpu3d_state.stats.gpu_frames, 8u);
        EXPECT_EQ(gpu->gpu3d_state.stats.failures, 0u);
        EXPECT_GT(gpu->video.last_quad_count, 0) << "the program draws 3D";
        // Equal RAM shows that the choice of renderer does not leak into what the program
        // computes, only into how its picture is made.
        EXPECT_EQ(gpu->ram_b, plain->ram_b);
        if (scale == 2) video_test::write_png(gpu->frame_bitmap, "boot_gpu3d_2x");
    }
}

} // namespace
