// Layer pictures: stamps and row spans, the parallel preparation, the copies
// into the frame (whole pixels, stretched, sub-pixel) with the side bands'
// edge fill, and the picture shape's extra columns.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/video/layer_pictures.h"
#include "core/video/tile_support.h"
#include "video_support.h"

namespace {

using namespace kestrel_video;
using namespace tile_test;

// Drawn test pixels start at 0x00200000, so a frame pixel still holding this value was not written
// by a copy.
constexpr u32 background = 0x00101010u;

// Tile layers holding the shared test scene, already refreshed once, with an empty layer_set. The
// row_pool is the process-wide instance, so it is shared between tests.
struct picture_rig {
    tile_layers t;
    std::vector<u32> pal = test_palette();
    layer_set set;
    row_pool& pool = row_pool::instance();

    picture_rig() {
        scene(t);
        t.refresh(pal.data());
    }
};

// The expected values follow from 496 columns standing for 4:3, so a picture is 372 x aspect wide
// and half of the surplus, rounded, goes to each side. For 16:9 that is 661.3 - 496 = 165.3, hence
// 83; for 1.6 it is 99.2, hence 50. Not-a-number lands on the lower limit and infinity on the
// upper one.
TEST(LayerPictures, ExtraColumnsOfEachPictureShape) {
    const struct {
        f32 asked, aspect;
        s32 extra;
    } cases[] = {
        {4.0f / 3.0f, 1.3333334f, 0},
        {1.0f, 1.3333334f, 0},                // narrower than 4:3 becomes 4:3
        {16.0f / 10.0f, 1.6f, 50},
        {16.0f / 9.0f, 16.0f / 9.0f, 83},     // 662 board pixels wide
        {2.0f, 2.0f, 124},
        {21.0f / 9.0f, 21.0f / 9.0f, 186},
        {10.0f, 8.888889f, 1405},
        {std::numeric_limits<f32>::quiet_NaN(), 1.3333334f, 0},
        {std::numeric_limits<f32>::infinity(), 8.888889f, 1405},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clamp_aspect(c.asked), c.aspect) << c.asked;
        EXPECT_EQ(extra_columns(c.asked), c.extra) << c.asked;
    }
}

TEST(LayerPictures, StampsSpansAndRedraws) {
    picture_rig r;
    // Map 0 only: one row of tiles on an empty map.
    for (u32 i = 0; i < 0x1000; ++i) r.t.tile_ram[i] = 0;
    // Tile row 2 begins at pixel row 16. Column 3 begins at pixel 24 and column 6 ends at 56,
    // which gives the span checked below; the gap between the two tiles lies inside it.
    set_tile(r.t, 0, 2, 3, pattern_of(9, 2), 9);
    set_tile(r.t, 0, 2, 6, pattern_of(9, 2), 9);
    r.t.tile_ram[0x5000] = 0;
    r.t.tile_ram[0x5004] = 0;
    for (u32 i = 0x6000; i < 0x6600; ++i) r.t.tile_ram[i] = 0;
    // The writes above go straight into tile_ram after the rig has already refreshed, so a full
    // refresh is requested before the next one.
    r.t.full_refresh = true;
    r.t.refresh(r.pal.data());

    // The arguments after the layer are flags, frame and extra columns per side. The reference
    // points into the set, so the later calls show their redraws through p.version.
    layer_picture& p = prepare_layer(r.set, r.t, 0, 0, 10, 16);
    EXPECT_EQ(p.picture.width, 496 + 32);
    EXPECT_EQ(p.version, 1u);
    EXPECT_EQ(p.row_first[16], 16 + 24);
    EXPECT_EQ(p.row_end[16], 16 + 56);
    // A row with nothing drawn has the span 0..0, not one that starts at the extra columns.
    EXPECT_EQ(p.row_first[15], 0);
    EXPECT_EQ(p.row_end[15], 0);
    EXPECT_EQ(p.picture.row(15)[100], pixel_empty);
    EXPECT_EQ(p.picture.row(16)[16 + 24] >> 24, 0u);
    EXPECT_EQ(r.t.x_offset, 0);

    // Drawn twice in one frame: not redrawn. A new frame, flags or width: redrawn.
    EXPECT_EQ(&prepare_layer(r.set, r.t, 8, 0, 10, 16), &p);  // taken modulo 8
    EXPECT_EQ(p.version, 1u);
    prepare_layer(r.set, r.t, 0, 0, 11, 16);
    EXPECT_EQ(p.version, 2u);
    prepare_layer(r.set, r.t, 0, 0x10000, 11, 16);
    EXPECT_EQ(p.version, 3u);
    // Row 0 was empty before this flag. Its span now covers the 496 middle columns only, so the 16
    // extra ones on each side stay outside it.
    EXPECT_EQ(p.row_first[0], 16) << "opaque fills the middle";
    EXPECT_EQ(p.row_end[0], 16 + 496);
    prepare_layer(r.set, r.t, 0, 0x10000, 11, 0);
    EXPECT_EQ(p.version, 4u);
    EXPECT_EQ(p.picture.width, 496);
}

TEST(LayerPictures, PreparedTogetherOnlyWhenTwoOrMoreAreStale) {
    picture_rig r;
    EXPECT_EQ(prepare_layers(r.set, r.t, 1, 1, 0, r.pool), 0) << "scale 1 without extra columns draws straight";
    EXPECT_EQ(r.set.layers[6].version, 0u);

    // Seven of the set's eight layers are drawn ahead here; the result counts the pictures
    // prepared.
    EXPECT_EQ(prepare_layers(r.set, r.t, 1, 3, 0, r.pool), 7);
    for (const layer_job& job : prepared_layers) {
        const layer_picture& p = r.set.layers[static_cast<std::size_t>(job.layer)];
        EXPECT_EQ(p.version, 1u) << job.layer;
        EXPECT_EQ(p.flags, static_cast<s32>(job.flags));
    }
    EXPECT_EQ(r.set.layers[4].version, 0u) << "layer 4 is never prepared ahead";
    EXPECT_EQ(r.t.x_offset, 0);
    EXPECT_FALSE(r.set.layers_parallel);

    // The pictures drawn in parallel are those drawn one by one.
    layer_set serial;
    for (const layer_job& job : prepared_layers) {
        const layer_picture& a = r.set.layers[static_cast<std::size_t>(job.layer)];
        // Same frame, flags and extra columns as the parallel run, but a fresh set, so each
        // picture really is drawn again.
        const layer_picture& b = prepare_layer(serial, r.t, job.layer, job.flags, 1, 0);
        EXPECT_EQ(a.picture.pixels, b.picture.pixels) << job.layer;
        EXPECT_EQ(a.row_first, b.row_first);
        EXPECT_EQ(a.row_end, b.row_end);
    }

    EXPECT_EQ(prepare_layers(r.set, r.t, 1, 3, 0, r.pool), 0) << "all current";
    // Makes just this layer stale. Its version staying at 1 below shows that the call did not draw
    // it.
    r.set.layers[3].frame = never_drawn;
    EXPECT_EQ(prepare_layers(r.set, r.t, 1, 3, 0, r.pool), 0) << "a single stale layer is left to its draw";
    EXPECT_EQ(r.set.layers[3].version, 1u);
    EXPECT_EQ(prepare_layers(r.set, r.t, 1, 2, 83, r.pool), 7) << "new extra columns make them all stale";
}

/// A 1x picture made by hand: the middle 496 columns of each row filled up to a count, edges optional.
struct hand_picture {
    bitmap_rgb32 pic;
    // Zeroed spans mark each row as empty until fill_row or spans sets it.
    std::array<s16, 384> first{}, end{};
    s32 extra;

    explicit hand_picture(s32 e) : extra(e) {
        pic.allocate(496 + 2 * e, 384);
        std::fill(pic.pixels.begin(), pic.pixels.end(), pixel_empty);
    }
    // Each middle pixel carries its own column number in the low bits, so a copied pixel tells
    // which column it came from. The extra columns are left empty.
    void fill_row(s32 r, s32 empty_inside, bool left_edge, bool right_edge) {
        u32* row = pic.row(r);
        for (s32 x = 0; x < 496; ++x) row[extra + x] = 0x00200000u | static_cast<u32>(x);
        // The holes sit at columns 10, 13, 16 and so on; 50 of them end at 157, clear of both
        // edges and of column 300, which the copy test reads.
        for (s32 k = 0; k < empty_inside; ++k) row[extra + 10 + 3 * k] = pixel_empty;
        if (!left_edge) row[extra] = pixel_empty;
        if (!right_edge) row[extra + 495] = pixel_empty;
        spans(r);
    }
    // Finds the half-open range from the first to the last drawn pixel, holes included. With 20
    // extra columns a full row gives 20..516, and one without its left edge pixel 21..516.
    void spans(s32 r) {
        const u32* row = pic.row(r);
        s32 a = 0, b = pic.width;
        while (a < b && row[a] == pixel_empty) ++a;
        while (b > a && row[b - 1] == pixel_empty) --b;
        first[static_cast<std::size_t>(r)] = static_cast<s16>(a == b ? 0 : a);
        end[static_cast<std::size_t>(r)] = static_cast<s16>(a == b ? 0 : b);
    }
    // The result points into this object, so the hand_picture must outlive it. Offsets keep the
    // defaults of layer_copy.
    layer_copy copy(s32 scale, bool stretch, bool wide) const {
        layer_copy c;
        c.picture = &pic;
        c.row_first = first.data();
        c.row_end = end.data();
        c.scale = scale;
        c.extra = extra;
        c.stretch = stretch;
        c.wide = wide;
        return c;
    }
};

bitmap_rgb32 frame_for(s32 scale, s32 extra) {
    bitmap_rgb32 f;
    f.allocate(scale * (496 + 2 * extra), scale * 384);
    std::fill(f.pixels.begin(), f.pixels.end(), background);
    return f;
}

TEST(LayerPictures, WholePixelCopyAndTheSideBandsEdgeFill) {
    const s32 e = 20, s = 2;
    hand_picture h(e);
    // The rows stand on both sides of the fill rule: nine tenths of 496 is 446.4, so 447 drawn
    // pixels fill the bands and 446 do not. A missing pixel at either edge stops the fill on both
    // sides.
    const struct {
        s32 row;
        s32 empty_inside;
        bool left, right;
        bool filled;
    } rows[] = {
        {10, 0, true, true, true},
        {11, 49, true, true, true},    // 447 of 496 drawn
        {12, 50, true, true, false},   // 446
        {13, 0, false, true, false},   // an empty edge pixel
        {14, 0, true, false, false},
    };
    for (const auto& c : rows) h.fill_row(c.row, c.empty_inside, c.left, c.right);
    layer_set set;
    bitmap_rgb32 f = frame_for(s, e);
    copy_layer_picture(f, h.copy(s, false, true), set, row_pool::instance());
    for (const auto& c : rows) {
        SCOPED_TRACE(c.row);
        for (s32 k = 0; k < s; ++k) {
            const u32* row = f.row(c.row * s + k);
            EXPECT_EQ(row[0], c.filled ? h.pic.row(c.row)[e] : background);
            // Column 39 is the last one of the left band, so the fill must reach right up to the
            // middle.
            EXPECT_EQ(row[e * s - 1], c.filled ? h.pic.row(c.row)[e] : background);
            EXPECT_EQ(row[f.width - 1], c.filled ? h.pic.row(c.row)[e + 495] : background);
            EXPECT_EQ(row[(e + 300) * s + 1], h.pic.row(c.row)[e + 300]) << "each pixel fills its 2 x 2 block";
            EXPECT_EQ(row[(e + 10) * s], c.empty_inside ? background : h.pic.row(c.row)[e + 10]) << "empty pixels leave the frame";
        }
    }
    EXPECT_EQ(f.row(0)[0], background) << "an empty row is skipped";
    // Without the wide flag the bands are left alone.
    bitmap_rgb32 g = frame_for(s, e);
    copy_layer_picture(g, h.copy(s, false, false), set, row_pool::instance());
    // Frame row 20 shows picture row 10, whose bands were filled in the wide copy above.
    EXPECT_EQ(g.row(20)[0], background);
}

TEST(LayerPictures, StretchSpreadsTheMiddleOverTheWholeWidth) {
    const s32 e = 83, s = 3;
    hand_picture h(e);
    for (s32 r = 0; r < 384; ++r) h.fill_row(r, 0, true, true);
    layer_set set;
    bitmap_rgb32 f = frame_for(s, e);
    copy_layer_picture(f, h.copy(s, true, true), set, row_pool::instance());
    const s32 w = f.width;
    for (const s32 j : {0, 1, w / 2, w - 1}) {
        // Samples at the centre of the frame column. The frame is 1986 wide, so column 0 gives
        // 0.12 and reads middle column 0, column 993 gives 248.1 and reads 248, and column 1985
        // gives 495.9 and reads 495.
        const s32 col = static_cast<s32>((static_cast<f32>(j) + 0.5f) * 496.0f / static_cast<f32>(w)) + e;
        EXPECT_EQ(f.row(30)[j], h.pic.row(10)[col]) << j;
        EXPECT_EQ(f.row(32)[j], f.row(30)[j]) << "the frame row is copied onto the next ones";
    }
    EXPECT_EQ(f.row(0)[0], h.pic.row(0)[e]);
    EXPECT_EQ(f.row(0)[w - 1], h.pic.row(0)[e + 495]);
}

TEST(LayerPictures, SubPixelOffsetsShiftTheCopyAndRepeatTheEdges) {
    const s32 e = 10, s = 2;
    hand_picture h(e);
    for (s32 r = 0; r < 384; ++r) h.fill_row(r, 0, true, true);
    layer_set set;
    bitmap_rgb32 plain = frame_for(s, e), shifted = frame_for(s, e);
    copy_layer_picture(plain, h.copy(s, false, false), set, row_pool::instance());
    layer_copy c = h.copy(s, false, false);
    c.row_first = c.row_end = nullptr;  // the backdrop has no spans
    c.x = 0.5f;
    c.y = 1.0f;
    copy_layer_picture(shifted, c, set, row_pool::instance());
    // Half a layer pixel is one frame column at scale 2; one layer row is two frame rows.
    for (s32 j = 0; j < 700; j += 37)
        for (s32 i = e * s; i < (e + 495) * s; i += 13) ASSERT_EQ(shifted.row(j)[i], plain.row(j + 2)[i + 1]) << i << "," << j;
    // The last frame column of the middle repeats the picture's last middle column; the bands stay.
    EXPECT_EQ(shifted.row(0)[(e + 496) * s - 1], h.pic.row(1)[e + 495]);
    EXPECT_EQ(shifted.row(0)[0], background);
    // Frame row 767 moved down by two is 769, which is picture row 384, one past the last.
    EXPECT_EQ(shifted.row(767)[e * s], h.pic.row(383)[e]) << "rows past the end repeat the last";
    // The column map is kept in the set and has one entry for each frame column.
    EXPECT_EQ(static_cast<s32>(set.column_map.size()), shifted.width);

    // Stretched, every frame column is covered, the sides repeating the middle's edges.
    bitmap_rgb32 wide = frame_for(s, e);
    c.stretch = true;
    // Negative, so the first frame columns would read from left of the middle and must take its
    // first column instead. The row offset of 1 still applies, hence picture row 1 below.
    c.x = -3.25f;
    copy_layer_picture(wide, c, set, row_pool::instance());
    EXPECT_EQ(wide.row(0)[0], h.pic.row(1)[e]);
    EXPECT_NE(wide.row(0)[wide.width - 1], background);

    // Offsets that are not numbers count as none; huge ones stay inside the picture.
    bitmap_rgb32 odd = frame_for(s, e);
    c.stretch = false;
    c.x = std::numeric_limits<f32>::quiet_NaN();
    // Far beyond what an s32 can hold, so the offset has to be limited before it becomes an
    // integer. Nothing is compared afterwards: the copy only has to finish.
    c.y = 1e30f;
    copy_layer_picture(odd, c, set, row_pool::instance());
}

// At scale 3 the picture asks for a 1668 x 1152 frame but gets 300 x 200. Both the plain copy and
// the one with an offset run, each with and without stretching.
TEST(LayerPictures, CopiesStayInsideAFrameOfAnotherSize) {
    hand_picture h(30);
    for (s32 r = 0; r < 384; ++r) h.fill_row(r, 0, true, true);
    layer_set set;
    for (const bool stretch : {false, true}) {
        bitmap_rgb32 f;
        f.allocate(300, 200);
        copy_layer_picture(f, h.copy(3, stretch, true), set, row_pool::instance());
        layer_copy c = h.copy(3, stretch, true);
        c.y = 2.0f;
        copy_layer_picture(f, c, set, row_pool::instance());
    }
    // A picture of the wrong width is not read at all.
    bitmap_rgb32 f = frame_for(1, 0);
    layer_copy c = h.copy(1, false, false);
    // The picture is 556 columns wide, while no extra columns means 496, so the two disagree.
    c.extra = 0;
    copy_layer_picture(f, c, set, row_pool::instance());
    EXPECT_EQ(f.row(100)[100], background);
}

} // namespace
