// Sub-pixel scrolling: the camera words' registers in the game's 16-bit
// arithmetic, the remainders the register writes keep, the position between
// and beyond the frames' samples, and the offset an in-between picture
// gives tile map 2.

#include <gtest/gtest.h>

#include <limits>

#include "core/common/byte_order.h"
#include "core/motion/scroll.h"
#include "motion_board.h"

namespace {

using namespace kestrel_motion;

// Checks the chain that turns the game's camera words into sub-pixel tile scrolling. camera_scroll
// gives both the whole-pixel register values and the exact position; a register write that matches
// the former keeps the fraction as a remainder, and record_scroll_sample stores the sum in a ring
// slot under its frame number. scroll_at and smooth_scroll_offset then read such a ring at a
// fractional time. The pure functions are tested with plain values, the rest on a motion_board,
// where frame_counter and the order of writes and samples decide the result.
TEST(SubPixelScroll, CameraWordsInSixteenBits) {
    struct row {
        const char* name;
        camera_words c;
        bool selection;
        u16 x_register, y_register;
        // The exact x wraps at 512 although the register keeps ten bits: X0 0xFFFF gives register
        // 0x3FF but 511 + 31/32 here.
        f32 exact_x, exact_y;
    };
    // X counts in 1/32 pixels: 311 = 9 * 32 + 23, and half way to 359 is 335 = 10 * 32 + 15. Y
    // rests at 33; Y0 10 with Y1 3 adds 8.5, of which the register keeps 8.
    const row rows[] = {
        {"all zero", {0, 0, 0, 0}, false, 0, 33, 0, 33},
        {"X0 311: register 9 and 23/32", {311, 0, 0, 0}, false, 9, 33, 9 + 23.0f / 32, 33},
        {"the other selection halves the way to X1", {311, 0, 311 + 48, 0}, true, (311 + 24) >> 5, 33,
         ((311 + 24) >> 5) + ((311 + 24) & 31) / 32.0f, 33},
        {"Y0 10, Y1 3: an odd sum gives a half pixel", {0, 10, 0, 3}, false, 0, 41, 0, 41.5f},
        {"Y1 above Y0: the half difference shifts arithmetically", {0, 0, 0, 5}, true, 0, 37, 0, 37},
        {"X wraps through 16 bits", {0x0010, 0, 0xFFF0, 0}, true, 0, 33, 0, 33},
        {"Y wraps and keeps its top bits", {0, 0x8000, 0, 0x7FFF}, false, 0, 0x8000 | 33, 0, 33},
        {"X0 at the top: the register keeps ten bits", {0xFFFF, 0, 0, 0}, false, 0x7FF & 0x3FF, 33, 511 + 31.0f / 32,
         33},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const camera_position p = camera_scroll(r.c, r.selection);
        EXPECT_EQ(p.x_register, r.x_register);
        EXPECT_EQ(p.y_register, r.y_register);
        // Exact comparison is sound because the fractions are halves and 1/32 steps, which f32
        // holds without rounding.
        EXPECT_EQ(p.exact_x, r.exact_x);
        EXPECT_EQ(p.exact_y, r.exact_y);
    }
}

/// A ring holding x positions for frames first, first + 1, ...
scroll_ring ring_of(s64 first, std::initializer_list<f32> x) {
    scroll_ring r{};
    s64 k = first;
    for (const f32 v : x) {
        // Frames sixteen apart share a slot, so the frame number is stored with the value to tell
        // them apart.
        scroll_sample& s = r[static_cast<std::size_t>(k & 15)];
        s.frame = static_cast<s32>(k++);
        s.x = v;
    }
    return r;
}

TEST(SubPixelScroll, PositionsBetweenAndBeyondTheSamples) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    scroll_ring with_next = ring_of(6, {100, 100.5f});
    with_next[7].next_known = true;
    with_next[7].next_x = 101.25f;
    scroll_ring stale = ring_of(6, {100, 101});
    // Frame 22 shares slot 6 with frame 6. The mismatch must give 0, not the -0.5 that its x of
    // 100 would give.
    stale[6].frame = 6 + 16;  // a sample of a frame that never happened here
    struct row {
        const char* name;
        scroll_ring ring;
        s64 last;
        // Relative to the sample of frame `last`, hence negative before it: 100.75 - 101.5 =
        // -0.75.
        f64 t, position;
    };
    // A long step is followed only after one of similar size: 143 - 158 = -15. Otherwise the
    // position holds the older sample, 126 - 156 = -30, or past the end the last one, 0. Motion
    // past the last sample runs for one frame at most, so t = 9 gives just the one step of 1.
    const row rows[] = {
        {"100.0 and 101.5, half way", ring_of(7, {100, 101.5f}), 8, 7.5, -0.75},
        {"at a sample", ring_of(7, {100, 101.5f}), 8, 7, -1.5},
        {"a step of 30 after one of 28 is followed", ring_of(5, {100, 128, 158}), 7, 6.5, -15},
        {"a step of 30 after one of 2 is not", ring_of(5, {124, 126, 156}), 7, 6.5, -30},
        {"a step of 30 with no sample before is not", ring_of(6, {128, 158}), 7, 6.5, -30},
        {"511 to 0 is one pixel", ring_of(6, {511, 0}), 7, 6.5, -0.5},
        {"beyond the last sample: the camera's next position", with_next, 7, 7.5, 0.375},
        {"beyond the last sample: the last step goes on", ring_of(6, {100, 101}), 7, 7.5, 0.5},
        {"and stops after a frame", ring_of(6, {100, 101}), 7, 9, 1},
        {"a long last step like the one before goes on", ring_of(5, {100, 138, 178}), 7, 7.5, 20},
        {"a long last step after a short one does not", ring_of(5, {136, 138, 178}), 7, 7.5, 0},
        {"a sample of another frame is not used", stale, 7, 6.5, 0},
        {"before the samples", ring_of(6, {100, 101}), 7, -3, 0},
        {"no time at all", ring_of(6, {100, 101}), 7, nan, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_DOUBLE_EQ(scroll_at(r.ring, r.last, r.t, scroll_axis::x), r.position);
    }
    // y wraps at 1024.
    scroll_ring y{};
    y[6] = {6, 0, 0, 1023};
    y[7] = {7, 0, 0, 1};
    EXPECT_DOUBLE_EQ(scroll_at(y, 7, 6.5, scroll_axis::y), -1);
}

TEST(SubPixelScroll, CameraNearTheRegisters) {
    scroll_sample s;
    s.camera_x = 10;
    s.camera_y = 1020;
    struct row {
        u32 registers;
        s32 tolerance;
        bool near;
    };
    // The low half of the word is x, the high half y, and both must lie within the tolerance. In
    // the last row x matches exactly, but y 256 is 260 away from 1020 around the circle of 1024.
    for (const row r : {row{0x0002'01F6u, 24, true},     // x 502 (-20 around the circle), y 2 (+6)
                        row{0x0002'01E0u, 24, false},    // x 480: 42 away
                        row{0x0002'01E0u, 160, true},    // with a backdrop picture shown
                        row{0x0100'000Au, 160, false}}) {  // y 256: far
        s.registers = r.registers;
        EXPECT_EQ(camera_scroll_near(s, r.tolerance), r.near) << std::hex << r.registers;
    }
}

/// A board whose camera words are the given ones and selection bit 0.
void set_camera(kestrel& b, u16 x0, u16 y0, u16 x1, u16 y1) {
    u8* p = b.ram_b.data() + 0x8004;
    store_le16(p, x0);
    store_le16(p + 2, y0);
    store_le16(p + 4, x1);
    store_le16(p + 6, y1);
}

TEST(SubPixelScroll, RegisterWritesKeepTheRemainderOnlyWhenTheyMatch) {
    motion_test::motion_board m(1);
    kestrel& b = *m.b;
    // The camera words must be in place before the register writes, since each write is compared
    // with them at once.
    set_camera(b, 311, 10, 311 + 48, 3);  // x register 9 and 23/32; y register 41 and a half
    b.map_write(0x70A004, 9, 0xFFFF);
    b.map_write(0x70A00C, 41, 0xFFFF);
    EXPECT_TRUE(b.scroll.x_matched);
    EXPECT_EQ(b.scroll.x_remainder, 23.0f / 32);
    EXPECT_EQ(b.scroll.y_remainder, 0.5f);
    b.frame_counter = 20;
    b.record_scroll_sample();
    const scroll_sample& s = b.scroll_ring[20 & 15];
    EXPECT_EQ(s.frame, 20);
    EXPECT_EQ(s.x, 9 + 23.0f / 32);
    EXPECT_EQ(s.y, 41.5f);
    EXPECT_EQ(s.camera_x, 9);
    // The camera fields hold whole pixels taken from the words: 10 + 33 = 43, not the 41 written
    // to the register.
    EXPECT_EQ(s.camera_y, 43);
    EXPECT_FALSE(s.next_known) << "the writes were in another frame";

    b.map_write(0x70A004, 10, 0xFFFF);  // not what the camera gives: whole pixels
    EXPECT_FALSE(b.scroll.x_matched);
    EXPECT_EQ(b.scroll.x_remainder, 0.0f);
    // Only x is written again, now in frame 20; the match of y still stands from its earlier
    // write. The next x is that of the other selection, 10 + 15/32.
    b.map_write(0x70A004, 9, 0xFFFF);
    b.record_scroll_sample();
    EXPECT_TRUE(b.scroll_ring[20 & 15].next_known) << "both registers matched, written this frame";
    EXPECT_EQ(b.scroll_ring[20 & 15].next_x, ((311 + 24) >> 5) + ((311 + 24) & 31) / 32.0f);
}

TEST(SubPixelScroll, TheOffsetOfAnInBetweenPicture) {
    motion_test::motion_board m(1);
    kestrel& b = *m.b;
    const auto offset = [&b](bool blending, f64 t) {
        // Starting from 9 shows that the call sets both results even when the offset is 0.
        f32 dx = 9, dy = 9;
        b.video3d.smooth.blending = blending;
        // picture_time runs two frames behind the ring's time, so 7.5 goes in as 5.5.
        b.picture_time = t - 2;
        b.smooth_scroll_offset(dx, dy);
        b.video3d.smooth.blending = false;
        return std::pair{dx, dy};
    };
    // The x and y registers. The offset is register minus position in x but position minus
    // register in y, so the two signs differ.
    b.tiles.tile_ram[0x5002] = 101;
    b.tiles.tile_ram[0x5006] = 50;
    b.scroll_ring[7] = {7, 0, 100, 50};
    b.scroll_ring[8] = {8, 0, 101.5f, 51};
    b.frame_counter = 9;
    // Half way, x lies at 100.75 against the register's 101 and y at 50.5 against 50.
    EXPECT_EQ(offset(true, 7.5), (std::pair{0.25f, 0.5f}));
    EXPECT_EQ(offset(false, 7.5), (std::pair{0.0f, 0.0f})) << "outside an in-between picture";
    // The newest sample must be that of frame_counter - 1, and slot 9 has not been filled.
    b.frame_counter = 10;
    EXPECT_EQ(offset(true, 8.5), (std::pair{0.0f, 0.0f})) << "no sample of the last frame";
    b.frame_counter = 9;
    // 271 - 100.75 = 170.25 is too far in x, and y loses its offset of 0.5 with it.
    b.tiles.tile_ram[0x5002] = 101 + 170;  // the register far from the samples
    EXPECT_EQ(offset(true, 7.5), (std::pair{0.0f, 0.0f})) << "beyond 160 pixels: nothing on either axis";
    b.tiles.tile_ram[0x5002] = 101;
    // The newest sample's camera fields replace the interpolated position: 101 - 99 = 2 and 53 -
    // 50 = 3.
    b.scroll_from_camera = true;  // within a few frames of a cut: the camera words' whole pixels
    b.scroll_ring[8].camera_x = 99;
    b.scroll_ring[8].camera_y = 53;
    EXPECT_EQ(offset(true, 7.5), (std::pair{2.0f, 3.0f}));
}

} // namespace
