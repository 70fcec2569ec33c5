// The board's captures: what a frame's end keeps and draws, the status and
// restart the host uses, switching captures, and the snapshot of the video
// state that lets a redraw paint a remembered picture after the board ran on.

#include <gtest/gtest.h>

#include "board_state_support.h"
#include "core/common/row_pool.h"
#include "core/video/picture_parts.h"
#include "core/video/tile_support.h"
#include "motion_board.h"

namespace {

using namespace motion_test;

/// A list with one square at x, or (objects false) only a strip.
list_builder square_at(f32 x, bool objects = true) {
    list_builder l = motion_board::head();
    l.object_words(0, {1, 2, 3});
    if (objects) l.matrix(at(x, 0, 200)).object(0, motion_board::square);
    l.strip(1, -200, 150, -200, 120, 5).entry4(0x01, 0xFF, -170, 150, -170, 120, 5).strip_end();
    return l.end();
}

constexpr u32 untouched = 0x00123456;

TEST(BoardCaptures, AFramesEndCapturesAndDrawsOnlyWithoutObjects) {
    motion_board m;
    kestrel& b = *m.b;
    std::fill(b.frame_bitmap.pixels.begin(), b.frame_bitmap.pixels.end(), untouched);
    b.video3d.interpreter_ran = true;
    m.capture(10, square_at(0));
    EXPECT_EQ(b.smooth_latest.frame, 10);
    EXPECT_EQ(b.smooth_latest.scroll, 0u);
    EXPECT_EQ(b.drawn_objects, 1);
    EXPECT_FALSE(b.video3d.interpreter_ran) << "the vertical blank replays the tables of a frame not drawn";
    EXPECT_EQ(b.frame_bitmap.row(0)[0], untouched) << "a frame with objects waits for its in-between pictures";

    // The same list again: dropped, but its object count stands.
    b.drawn_objects = 0;
    m.capture(11, square_at(0));
    EXPECT_EQ(b.smooth_latest.frame, 10);
    EXPECT_TRUE(b.smooth_previous.empty());
    EXPECT_EQ(b.drawn_objects, 1);

    // An incomplete list makes no capture; the newest has objects, so the slots stay.
    b.list_control[1] = 0x000F;
    m.capture(12, square_at(9));
    EXPECT_EQ(b.smooth_latest.frame, 10);
    EXPECT_EQ(b.drawn_objects, 1);
    EXPECT_EQ(b.frame_bitmap.row(0)[0], untouched);

    // A list without objects: the slots are emptied and the frame drawn at once.
    b.list_control[1] = 0x001F;
    b.picture_ready = false;
    b.parts_ready = true;
    m.capture(13, square_at(0, false));
    EXPECT_TRUE(b.smooth_latest.empty());
    EXPECT_TRUE(b.smooth_previous.empty());
    EXPECT_EQ(b.drawn_objects, 0);
    EXPECT_NE(b.frame_bitmap.row(0)[0], untouched);
    EXPECT_TRUE(b.picture_ready);
    EXPECT_FALSE(b.parts_ready);

    // An incomplete list with no capture held: drawn as well.
    std::fill(b.frame_bitmap.pixels.begin(), b.frame_bitmap.pixels.end(), untouched);
    b.list_control[1] = 0x000F;
    m.capture(14, square_at(0));
    EXPECT_TRUE(b.smooth_latest.empty());
    EXPECT_NE(b.frame_bitmap.row(0)[0], untouched);
}

TEST(BoardCaptures, ScrollRegistersAndFrameNumberOfACapture) {
    motion_board m;
    kestrel& b = *m.b;
    b.map_write(0x70A004, 0x1234, 0xFFFF);
    b.map_write(0x70A00C, 0xABCD, 0xFFFF);
    m.capture(0x100000005ull, square_at(0));
    EXPECT_EQ(b.smooth_latest.scroll, 0xABCD1234u);
    EXPECT_EQ(b.smooth_latest.frame, 5) << "the counter's low 32 bits";
}

TEST(BoardCaptures, StatusRestartAndTheSwitch) {
    motion_board m;
    kestrel& b = *m.b;
    m.capture(10, square_at(0));
    m.capture(11, square_at(1));
    m.capture(12, square_at(2));
    b.published_fraction = 0.25f;
    b.scene_centre = {1, 2, 3};
    f32 fraction = 0;
    s32 previous = 0, latest = 0;
    std::array<f32, 3> centre{};
    b.smooth_status(fraction, previous, latest, &centre);
    EXPECT_EQ(fraction, 0.25f);
    EXPECT_EQ(previous, 11);
    EXPECT_EQ(latest, 12);
    EXPECT_EQ(centre, (std::array<f32, 3>{1, 2, 3}));

    b.smooth_restart();
    b.smooth_status(fraction, previous, latest, nullptr);
    EXPECT_EQ(previous, 12);
    EXPECT_EQ(latest, 12);
    EXPECT_TRUE(b.smooth_oldest.empty());
    EXPECT_EQ(b.smooth_previous.list, b.smooth_latest.list);

    // Switching on while on changes nothing, not even the remembered picture.
    b.remembered = true;
    b.enable_captures(true);
    EXPECT_TRUE(b.remembered);
    EXPECT_FALSE(b.smooth_latest.empty());
    b.enable_captures(false);
    EXPECT_FALSE(b.remembered);
    EXPECT_TRUE(b.smooth_latest.empty());
    EXPECT_TRUE(b.smooth_previous.empty());
    b.smooth_status(fraction, previous, latest, nullptr);
    EXPECT_EQ(previous, -1);
    EXPECT_EQ(latest, -1);
}

TEST(BoardCaptures, ALoadedStateLeavesTheSlots) {
    motion_board m;
    kestrel& b = *m.b;
    m.capture(10, square_at(0));
    m.capture(11, square_at(1));
    const std::vector<u8> state = board_test::save(b);
    m.capture(12, square_at(2));
    ASSERT_TRUE(b.load_state(state.data(), state.size()));
    EXPECT_EQ(b.smooth_latest.frame, 12);
    EXPECT_EQ(b.smooth_previous.frame, 11);
}

TEST(BoardCaptures, TheFrameAfterARememberedPictureKeepsASnapshot) {
    motion_board m;
    kestrel& b = *m.b;
    b.reset();
    b.remembered = true;
    b.remembered_counter = b.frame_counter + 1;
    b.run_frame();
    EXPECT_FALSE(b.snapshot.taken) << "not the remembered picture's frame";
    b.run_frame();
    EXPECT_TRUE(b.snapshot.taken);
    EXPECT_EQ(b.snapshot.frame_counter, b.remembered_counter);
}

/// The board's picture drawn from its newest capture, plainly and as parts put together on the CPU.
std::vector<u32> picture(motion_board& m) {
    kestrel& b = *m.b;
    m.draw_blended(1.0f);
    std::vector<u32> out(b.frame_bitmap.pixels.begin(), b.frame_bitmap.pixels.end());
    kestrel::gpu_parts parts;
    kestrel_video::clear_parts(parts);
    b.parts = &parts;
    m.draw_blended(1.0f);
    b.parts = nullptr;
    std::vector<u32> composed;
    kestrel_video::compose_cpu(parts, b.frame_bitmap.width, b.frame_bitmap.height, composed, row_pool::instance());
    out.insert(out.end(), composed.begin(), composed.end());
    for (u32& p : out) p &= 0xFFFFFF;
    return out;
}

void write_picture(motion_board& m, const char* name) {
    m.draw_blended(1.0f);
    video_test::write_png(m.b->frame_bitmap, name);
}

TEST(BoardCaptures, TwoSnapshotSwapsPutEverythingBack) {
    motion_board m;
    kestrel& b = *m.b;
    tile_test::scene(b.tiles);
    board_test::tile_palette(b);
    board_test::set_scene(b, 0x5020F0);
    m.capture(10, square_at(-30));
    m.capture(11, square_at(-20));
    b.frame_counter = 12;
    const std::vector<u32> then = picture(m);
    b.take_snapshot();

    // The board runs on: every item of the snapshot changes.
    m.capture(12, square_at(-10));
    m.capture(13, square_at(40));
    b.frame_counter = 14;
    b.cut_frame = 13;
    b.scroll_ring[5].frame = 13;
    for (u32 r = 0; r < 64; r += 2)
        for (u32 c = 0; c < 64; ++c)  // map 2's sky: checkers
            b.map_write(0x700000 + 2 * (0x2000 + 64 * r + c), static_cast<u16>(tile_test::pattern_of(70, 2)), 0xFFFF);
    for (u32 w = 0; w < 16; ++w)  // the sky bands' pattern, striped
        b.map_write(0x780000 + 2 * (16 * tile_test::pattern_of(44, 1) + w), 0x5A5A, 0xFFFF);
    b.palette_write(0x40 * 16 + 1, 0x7C00, 0xFFFF);
    b.colour_table[(31 << 8) | 63] = 0x28;
    b.video3d.scene.view.lighting[0] = {0.5f, 0.25f, 0, 3};
    b.video3d.scene.view.light = {1, 0, 0};
    b.video3d.scene.view.lighting_on = true;
    board_test::set_scene(b, 0x12345678);
    b.video.wide = !b.video.wide;
    b.stage_drawn = !b.stage_drawn;
    b.sky.lock.locked = 3;
    const std::vector<u32> now = picture(m);
    ASSERT_NE(now, then);
    write_picture(m, "motion_snapshot_now");

    const std::vector<u8> state = board_test::save(b);
    const u64 latest_hash = b.smooth_latest.hash, previous_hash = b.smooth_previous.hash;
    const u64 oldest_hash = b.smooth_oldest.hash;
    b.swap_snapshot();
    EXPECT_EQ(b.frame_counter, 12u);
    EXPECT_EQ(b.smooth_latest.frame, 11);
    EXPECT_EQ(picture(m), then) << "the snapshot paints the remembered moment";
    write_picture(m, "motion_snapshot_then");
    b.swap_snapshot();
    EXPECT_EQ(board_test::save(b), state);
    EXPECT_EQ(b.frame_counter, 14u);
    EXPECT_EQ(b.smooth_latest.hash, latest_hash);
    EXPECT_EQ(b.smooth_previous.hash, previous_hash);
    EXPECT_EQ(b.smooth_oldest.hash, oldest_hash);
    EXPECT_EQ(b.cut_frame, 13);
    EXPECT_EQ(b.sky.lock.locked, 3);
    EXPECT_EQ(picture(m), now) << "no cache of the snapshot's picture is left behind";
}

TEST(BoardCaptures, CharacterRamIsCopiedOnlyWhenItChanged) {
    motion_board m;
    kestrel& b = *m.b;
    b.take_snapshot();
    b.tiles.char_ram[7] = 0x1111;  // behind the change counter's back: not seen
    b.take_snapshot();
    EXPECT_EQ(b.snapshot.char_ram[7], 0);
    b.map_write(0x780000 + 2 * 7, 0x2222, 0xFFFF);
    b.take_snapshot();
    EXPECT_EQ(b.snapshot.char_ram[7], 0x2222);
}

} // namespace
