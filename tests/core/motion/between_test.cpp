// In-between pictures: the fraction at a display time for either spacing of
// the captures, whole frames, cuts, stalls bridged by extrapolation and the
// catch-up after them, what a picture leaves of the board's state, and the
// redraw through the snapshot on the boot program's moving variant.

#include <gtest/gtest.h>

#include "board_state_support.h"
#include "core/common/byte_order.h"
#include "core/motion/between.h"
#include "motion_board.h"
#include "scoped_env.h"

namespace {

using namespace motion_test;

/// The square at (x, 0, 200), one unit a pixel.
list_builder lone_square_at(f32 x) {
    list_builder l = motion_board::head();
    l.object_words(0, {1, 2, 3});
    l.matrix(at(x, 0, 200)).object(0, motion_board::square);
    return l.end();
}

// The picture runs two frames behind the display time: the fraction is (r - 2 - previous) /
// (latest - previous), held between 0 and 1. For 10 and 12 at 13 that is (11 - 10) / 2 = 0.5.
// Captures with equal or reversed frame numbers give 1, so nothing is divided by zero.
TEST(InBetween, TheFractionForEachSpacing) {
    struct row {
        const char* name;
        s32 previous, latest;
        f64 r, f;
    };
    const row rows[] = {
        {"10 and 11 at 12.25", 10, 11, 12.25, 0.25},
        {"10 and 11 at 12: frame 10's scene", 10, 11, 12, 0},
        {"10 and 11 at 13: frame 11's", 10, 11, 13, 1},
        {"10 and 12 at 13: every other frame", 10, 12, 13, 0.5},
        {"10 and 12 at 14", 10, 12, 14, 1},
        {"spacing 2 then 1: 12 and 13 at 14 shows frame 12, as 10 and 12 did", 12, 13, 14, 0},
        {"before the previous capture", 10, 11, 3, 0},
        {"beyond the latest", 10, 11, 40, 1},
        {"captures out of order", 12, 11, 12.5, 1},
        {"the same frame twice (a restart)", 11, 11, 12.5, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        smooth_frame p = capture_of(r.previous, {{at(0, 0, 10), {1}}});
        smooth_frame l = capture_of(r.latest, {{at(1, 0, 10), {1}}});
        EXPECT_DOUBLE_EQ(between_fraction(r.r, p, l), r.f);
    }
    EXPECT_EQ(between_fraction(12.5, smooth_frame{}, capture_of(11, {})), 1.0) << "no previous capture";
}

/// A board whose captures are the square at the given (frame, x) pairs, and the counter at `counter`.
struct between_board : motion_board {
    explicit between_board(std::initializer_list<std::pair<u64, f32>> captures, u64 counter = 0) : motion_board(1) {
        for (const auto& [frame, x] : captures) capture(frame, lone_square_at(x));
        // A counter of 0 stands for one past the last capture, so captures 10 and 11 give 12. The
        // list must not be empty, since its last element is read.
        b->frame_counter = counter ? counter : captures.end()[-1].first + 1;
    }
    // The square is the only object, so the scene's centre tells where it was drawn without
    // reading pixels.
    f32 centre_x() const { return b->scene_centre[0]; }
};

// In the first row x goes from 0 to 4 and a quarter of the way is 1. A cut holds the previous
// frame, or carries its older motion on: a step of 4 at half way adds 4 * 0.4375 = 1.75. A bridged
// stall does likewise, giving 0.2 + 0.2 * 0.375 = 0.275. In both frame fields -1 means that it did
// not happen.
TEST(InBetween, CutsStallsAndWholeFrames) {
    struct row {
        const char* name;
        std::initializer_list<std::pair<u64, f32>> captures;
        f64 r;
        f32 published, centre;
        s32 cut_frame, bridged_frame;
        bool restart = false;  ///< the host restarts the captures first
    };
    const row rows[] = {
        {"blended a quarter of the way", {{10, 0}, {11, 4}}, 12.25, 0.25f, 1.0f, -1, -1},
        {"a jump cuts: the previous frame as it was", {{10, 0}, {11, 100}}, 12.5, 0.5f, 0.0f, 11, -1},
        {"a jump after evenly spaced captures: the previous frame extrapolated", {{9, -4}, {10, 0}, {11, 100}}, 12.5,
         0.5f, 4 * 0.4375f, 11, -1},
        // At the end of the way the pairing blends nothing and finds no cut: the latest frame as it is.
        {"a jump at the end of the way: the latest frame", {{9, -4}, {10, 0}, {11, 100}}, 13, 1.0f, 100.0f, -1, -1},
        {"a stall bridged by the older motion", {{10, 0}, {11, 0.2f}, {12, 0.209f}}, 13.5, 0.5f, 0.2f + 0.2f * 0.375f,
         -1, 12},
        {"a stall after a restart, no oldest capture: the previous frame as it was",
         {{10, 0}, {11, 0.2f}, {12, 0.209f}}, 13.5, 1.0f, 0.209f, -1, -1, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        between_board m(r.captures);
        // The restart drops the older captures, so its row expects a fraction of 1 and x = 0.209,
        // the latest capture.
        if (r.restart) m.b->smooth_restart();
        EXPECT_TRUE(m.b->draw_between(r.r, true));
        EXPECT_NEAR(m.b->published_fraction, r.published, 1e-6);
        EXPECT_NEAR(m.centre_x(), r.centre, 1e-4);
        EXPECT_EQ(m.b->cut_frame, r.cut_frame);
        EXPECT_EQ(m.b->bridged_frame, r.bridged_frame);
        // Blending is on only while the picture is drawn. Left on, it would affect the board's own
        // next frame.
        EXPECT_FALSE(m.b->video3d.smooth.blending);
        EXPECT_EQ(m.b->video3d.smooth.blend_fraction, 1.0f);
    }
}

TEST(InBetween, TheCaptureAfterABridgedStallCatchesUp) {
    between_board m({{10, 0}, {11, 0.2f}, {12, 0.209f}});
    m.b->draw_between(13.5, true);
    // The catch-up depends on the bridge just drawn, so the rest means nothing unless frame 12 was
    // bridged.
    ASSERT_EQ(m.b->bridged_frame, 12);
    m.capture(13, lone_square_at(0.7f));
    // Set by hand to one past the new capture, as the constructor does.
    m.b->frame_counter = 14;
    m.b->draw_between(14.5, true);
    // Half the older step of 0.2 over the new step of 0.491 gives k = 0.204, under the cap of 0.5.
    // The fraction becomes 0.5 + 0.204 * 0.5 = 0.602 and x about 0.504, further on than the 0.454
    // of a plain half.
    const f64 k = std::min(0.5 * 0.2 / (0.7 - 0.209), 0.5);
    const f64 f = 0.5 + k * 0.5;
    EXPECT_NEAR(m.b->published_fraction, f, 1e-5);
    EXPECT_NEAR(m.centre_x(), 0.209 + (0.7 - 0.209) * f, 1e-4);
}

TEST(InBetween, WholeFramesShowTheirOwnFramesAndPublishZeroOrOne) {
    between_board m({{10, 0}, {11, 4}}, 13);
    m.b->whole_frames_only = true;
    const std::array<f32, 3> centre = m.b->scene_centre;
    // Blended, this time would give 0.25; with whole frames only it goes down to 0 and frame 10 is
    // shown.
    m.b->draw_between(12.25, true);
    EXPECT_EQ(m.b->published_fraction, 0.0f);
    // 248 is the middle of a 496-pixel row and the square starts 20 pixels to its left. At frame
    // 11 the edge is 4 further right, the square's x.
    EXPECT_EQ(m.left_edge(192, red), 248 - 20) << "frame 10 as it was";
    EXPECT_EQ(m.b->scene_centre, centre);
    m.b->draw_between(13, true);
    EXPECT_EQ(m.b->published_fraction, 1.0f);
    EXPECT_EQ(m.left_edge(192, red), 248 - 20 + 4);
}

TEST(InBetween, ARedrawPublishesNothingAndThePictureLeavesTheFramesOwnState) {
    between_board m({{10, 0}, {11, 4}});
    kestrel& b = *m.b;
    // The live list writes a colour word the captured drawing must leave to the vertical blank.
    list_builder live = lone_square_at(4);
    // Backs up over the list's ending, so that the table write goes in before a new end.
    live.at -= 2;
    live.object_words(9, {0x1234}).end();
    // Written straight into the live list without a capture, so the live list and the captured
    // ones now differ.
    std::copy(live.words.begin(), live.words.end(), b.lists[0].begin());
    // Marks that the picture must leave alone: drawing from captures must not look as if the
    // frame's own list had run.
    b.video3d.interpreter_ran = false;
    b.drawn_objects = 1;
    b.frame_counter = 13;
    b.draw_between(12.25, true);
    EXPECT_FALSE(b.video3d.interpreter_ran);
    EXPECT_EQ(b.drawn_objects, 1);
    b.list_vblank(true);
    EXPECT_EQ(b.video3d.scene.object_table[9], 0x1234) << "the vertical blank still writes the live list's tables";
    EXPECT_TRUE(b.remembered);
    EXPECT_EQ(b.remembered_counter, 13u);
    EXPECT_EQ(b.remembered_time, 12.25);

    b.video.redrawing = true;
    // The time alone would give 0.75 and x = 3. The fraction stays at 0.25 and x at 1, so a redraw
    // repeats the published picture.
    b.draw_between(12.75, false);
    b.video.redrawing = false;
    EXPECT_EQ(b.published_fraction, 0.25f);
    EXPECT_NEAR(b.scene_centre[0], 1.0f, 1e-5);
    EXPECT_TRUE(b.picture_ready);
    EXPECT_EQ(b.remembered_time, 12.25) << "only a picture to remember is remembered";
}

TEST(InBetween, TheLogLineUnderItsSwitch) {
    between_board m({{10, 0}, {11, 4}});
    scoped_env log("QK_LOG_SMOOTH", "1");
    EXPECT_EQ(video_test::logged([&] { m.b->draw_between(12.25, true); }),
              "R 12.25 a=0.25 unmatched 0 jumped 0 blended 1\n");
    // At f = 1 nothing is blended, so no line is logged.
    EXPECT_EQ(video_test::logged([&] { m.b->draw_between(13, true); }), "") << "f = 1";
}

/// The boot program's moving variant on a board at 2x, captures on.
struct moving_board {
    std::unique_ptr<kestrel> b = boot_program::moving_board(2);
    // Returns a copy, so a picture kept for comparison is not changed by later drawing.
    std::vector<u32> picture() const { return {b->frame_bitmap.pixels.begin(), b->frame_bitmap.pixels.end()}; }
};

TEST(InBetween, TheMovingProgramMovesItsSquareEverySecondFrameAndItsCameraEveryFrame) {
    moving_board m;
    kestrel& b = *m.b;
    for (int i = 0; i < 12; ++i) b.run_frame();
    // The list changes every second frame: captures two frames apart.
    ASSERT_FALSE(b.smooth_previous.empty());
    EXPECT_EQ(b.smooth_latest.frame - b.smooth_previous.frame, 2);
    EXPECT_EQ(b.smooth_latest.object_count, 1);
    // The captures are two frames apart, so 2.0 is the move over both frames, not over one.
    const f32 step = b.smooth_latest.records[1].matrix[9] - b.smooth_previous.records[1].matrix[9];
    EXPECT_EQ(step, 2.0f);
    // The camera word moves by 24 a frame, and the register follows it as the camera gives it.
    const u16 x0 = load_le16(b.ram_b.data() + 0x8004);
    EXPECT_EQ(x0 % 24, 0);
    // The word counts in 32nds: the bits above the low five go to the register and the low five
    // are the remainder. For example, 264 gives 8 and 8 / 32 = 0.25.
    EXPECT_EQ(b.tiles.tile_ram[0x5002], (x0 >> 5) & 0x3FF);
    EXPECT_TRUE(b.scroll.x_matched);
    EXPECT_TRUE(b.scroll.y_matched);
    EXPECT_NEAR(b.scroll.x_remainder, (x0 & 31) / 32.0, 1e-6);
    // The ring has 16 entries, and the counter already points at the next frame, so the last
    // finished one is at counter - 1.
    const kestrel_motion::scroll_sample& s = b.scroll_ring[(b.frame_counter - 1) & 15];
    EXPECT_TRUE(s.next_known);
    EXPECT_NEAR(s.next_x, ((x0 + 24) >> 5 & 0x1FF) + ((x0 + 24) & 31) / 32.0, 1e-5) << "the next frame's position";
}

// The twin runs the same frames and pictures but never redraws, so a difference between the two
// boards at the end can only come from the redraw.
TEST(InBetween, ARedrawAfterTwoMoreFramesSwapsTheSnapshotAndPutsEverythingBack) {
    moving_board m, twin;
    kestrel& b = *m.b;
    for (int i = 0; i < 10; ++i) {
        b.run_frame();
        twin.b->run_frame();
    }
    const double moment = static_cast<double>(b.frame_counter) - 0.5;
    b.draw_between(moment, true);
    twin.b->draw_between(moment, true);
    const std::vector<u32> remembered = m.picture();
    // Two more frames move the captures on past the remembered picture, so painting it again needs
    // the snapshot.
    for (int i = 0; i < 2; ++i) {
        b.run_frame();
        twin.b->run_frame();
    }
    ASSERT_TRUE(b.snapshot.taken);
    // The whole saved state is compared after the redraw. The captures' hashes are checked
    // separately.
    const std::vector<u8> state = board_test::save(b);
    const u64 counter = b.frame_counter;
    const u64 latest = b.smooth_latest.hash, previous = b.smooth_previous.hash, oldest = b.smooth_oldest.hash;

    b.redraw();
    EXPECT_EQ(m.picture(), remembered) << "the remembered picture, painted again";
    EXPECT_EQ(board_test::save(b), state);
    EXPECT_EQ(b.frame_counter, counter);
    EXPECT_EQ(b.smooth_latest.hash, latest);
    EXPECT_EQ(b.smooth_previous.hash, previous);
    EXPECT_EQ(b.smooth_oldest.hash, oldest);
    EXPECT_FALSE(b.picture_ready);

    // The next picture is the one drawn without the redraw.
    const double next = static_cast<double>(counter) - 0.25;
    // Something the redraw left behind outside the checks above would show here as a different
    // picture.
    b.draw_between(next, true);
    twin.b->draw_between(next, true);
    EXPECT_EQ(m.picture(), twin.picture());
    video_test::write_png(b.frame_bitmap, "motion_moving_after_redraw");
}

TEST(InBetween, RedrawWithoutARememberedPictureClearsItAndWithoutCapturesDrawsTheFrame) {
    motion_board m(1);
    m.capture(10, lone_square_at(0));
    // Filled with a colour that is neither black nor the square's, so the zero below proves that
    // the redraw cleared the bitmap.
    std::fill(m.b->frame_bitmap.pixels.begin(), m.b->frame_bitmap.pixels.end(), 0x123456u);
    m.b->redraw();
    EXPECT_EQ(m.b->frame_bitmap.pixels[0], 0u);
    m.b->enable_captures(false);
    m.b->redraw();
    // Row 192, column 248 is the middle of the picture, which the square at x = 0 covers.
    EXPECT_EQ(m.b->frame_bitmap.row(192)[248], red) << "the live frame";
}

} // namespace
