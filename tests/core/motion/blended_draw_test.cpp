// Drawing a captured list with blended matrices on a board: positions a
// fraction of the way, the older list drawn as it was, one matrix for every
// object of a record, the live tables left alone, the current pointers
// cleared after each object, and the shading blended between two turns.

#include <gtest/gtest.h>

#include <cmath>

#include "motion_board.h"
#include "scoped_env.h"

namespace {

using namespace motion_test;

/// Row 384 at 2x: the squares' middle.
constexpr s32 middle = 384;

TEST(BlendedDrawing, ASquareMovedFortyUnitsIsDrawnAQuarterOfTheWay) {
    motion_board m;
    list_builder older = motion_board::head(), newer = motion_board::head();
    older.matrix(at(0, 0, 200)).object(0, motion_board::square).end();
    newer.matrix(at(40, 0, 200)).object(0, motion_board::square).end();
    m.capture(10, older);
    m.capture(11, newer);
    ASSERT_EQ(m.b->smooth_previous.frame, 10);
    ASSERT_EQ(m.b->smooth_latest.frame, 11);

    m.b->pair_objects(m.b->smooth_previous, m.b->smooth_latest, 0.25);
    EXPECT_FALSE(m.b->pairing.cut);
    m.draw_blended(0.25f);
    video_test::write_png(m.b->frame_bitmap, "motion_quarter_way");
    // At 2x the older left edge is at 2 x (248 - 20) = 456, the newer at 536.
    EXPECT_NEAR(m.left_edge(middle, red), 476, 1);
    EXPECT_EQ(m.b->video3d.smooth.object_slot, static_cast<s32>(m.b->smooth_latest.records.size()) - 1);
    EXPECT_EQ(m.b->video3d.smooth.current_from, nullptr);

    // The older list as it was: its own matrices.
    m.draw_blended(0.25f, true, false);
    EXPECT_NEAR(m.left_edge(middle, red), 456, 1);
    // Without blending the live list: the newer position.
    m.draw();
    EXPECT_NEAR(m.left_edge(middle, red), 536, 1);
}

TEST(BlendedDrawing, EveryObjectOfARecordTakesItsMatrixAndTheLiveTablesStay) {
    motion_board m;
    list_builder older = motion_board::head(), newer = motion_board::head();
    older.matrix(at(-60, 0, 200)).object(0, motion_board::square).object(1, motion_board::square_right).end();
    // The newer list also writes the object table and polygon RAM: a drawn capture must not.
    newer.object_words(0, {3, 3, 3}).polygon_words(0x100, {0, 0, 0, 0, 0, 0, 0});
    newer.matrix(at(-20, 0, 200)).object(0, motion_board::square).object(1, motion_board::square_right).end();
    m.capture(10, older);
    m.capture(11, newer);
    const u16 object_word = m.b->video3d.scene.object_table[0];
    const u32 model_word = m.b->video3d.scene.polygon_ram[0x100];

    m.b->pair_objects(m.b->smooth_previous, m.b->smooth_latest, 0.5);
    m.draw_blended(0.5f);
    video_test::write_png(m.b->frame_bitmap, "motion_one_record_two_objects");
    // Both squares moved 20 of their 40 units: 40 pixels at 2x.
    EXPECT_NEAR(m.left_edge(middle, red), 2 * (248 - 60 - 20) + 40, 1);
    EXPECT_NEAR(m.left_edge(middle, green), 2 * (248 - 60 + 60 - 20) + 40, 1);
    EXPECT_EQ(m.b->video3d.scene.object_table[0], object_word);
    EXPECT_EQ(m.b->video3d.scene.polygon_ram[0x100], model_word);
}

/// A colour table whose components grow with the light level: component v at level l gives v x l / 63.
void graded_colours(kestrel& b) {
    for (u32 bank = 0; bank < 3; ++bank)
        for (u32 v = 0; v < 32; ++v)
            for (u32 l = 0; l < 64; ++l)
                b.colour_table[bank * 0x2000 + (v << 8 | l)] = static_cast<u16>((v * l / 63) << 3);
    b.palette_ram[0x1001] = 31 | 20 << 5 | 9 << 10;
    b.video3d.scene.view.lighting[0] = {0.0f, 1.0f, 0.0f, 0};
}

TEST(BlendedDrawing, ShadingBlendsBetweenTheTwoTurnsAndStopsAtTheObject) {
    motion_board m;
    graded_colours(*m.b);
    // Record 1 turns by 30 degrees; record 2 stands still and is drawn unblended.
    list_builder older = motion_board::head(), newer = motion_board::head();
    older.matrix(turned_y(0, -60, 0, 200)).object(0, motion_board::square);
    older.matrix(turned_y(0, 60, 0, 200)).object(0, motion_board::square).end();
    newer.matrix(turned_y(30, -60, 0, 200)).object(0, motion_board::square);
    newer.matrix(turned_y(0, 60, 0, 200)).object(0, motion_board::square).end();
    const s32 left = 2 * (248 - 60), right = 2 * (248 + 60);

    m.capture(10, older);
    m.draw();
    const u32 c0 = m.at(left, middle);
    m.capture(11, newer);
    m.draw();
    const u32 c1 = m.at(left, middle);
    const u32 own = m.at(right, middle);
    ASSERT_NE(c0, c1) << "the turn changes the light";

    m.b->pair_objects(m.b->smooth_previous, m.b->smooth_latest, 0.5);
    ASSERT_EQ(m.b->pairing.tables.valid[1], 1);
    m.b->pairing.tables.valid[2] = 0;  // drawn with its own matrix: no shading pair of its own
    m.draw_blended(0.5f);
    const u32 mixed = m.at(left, middle);
    for (u32 shift = 0; shift < 24; shift += 8) {
        const f32 a = static_cast<f32>((c0 >> shift) & 0xFF), b = static_cast<f32>((c1 >> shift) & 0xFF);
        EXPECT_EQ((mixed >> shift) & 0xFF, static_cast<u32>(std::round(a + (b - a) * 0.5f))) << "byte " << shift / 8;
    }
    EXPECT_EQ(m.at(right, middle), own) << "the pointers of the blended object are gone by the next";
}

TEST(BlendedDrawing, TheBoardsPairingReadsItsSwitchesEachTime) {
    motion_board m;
    list_builder older = motion_board::head(), newer = motion_board::head();
    older.matrix(turned_y(0, 0, 0, 200)).object(0, motion_board::square).end();
    newer.matrix(turned_y(30, 20, 0, 200)).object(0, motion_board::square);
    newer.matrix(at(0, 0, 200)).object(0, motion_board::square_right).end();
    m.capture(10, older);
    m.capture(11, newer);
    kestrel& b = *m.b;
    const auto pair = [&] { b.pair_objects(b.smooth_previous, b.smooth_latest, 0.5); };
    {
        scoped_env quiet("QK_LOG_SMOOTH", nullptr);
        EXPECT_EQ(video_test::logged(pair), "");
        EXPECT_NEAR(axis_length(b.pairing.tables.matrix[1], 0), 1, 1e-5) << "turned as a rotation";
    }
    scoped_env log("QK_LOG_SMOOTH", "1");
    scoped_env linear("QK_NO_TURN_BLEND", "");
    EXPECT_EQ(video_test::logged(pair), "M jumps 0 missing 1 paired 1 slots 2/3\n");
    EXPECT_LT(axis_length(b.pairing.tables.matrix[1], 0), 0.99f) << "entry by entry";
}

TEST(BlendedDrawing, SmoothMatrixAnswersOnlyForTheListItsTablesFit) {
    std::array<std::array<f32, 12>, 2> matrices{at(1, 2, 3), at(4, 5, 6)};
    std::array<u8, 2> valid{0, 1};
    std::array<std::array<f32, 4>, 2> lights{};
    struct row {
        const char* name;
        bool previous, previous_blended;
        s32 slot;
        bool answer, pointers;
    };
    const row rows[] = {
        {"the newer list, a valid slot", false, false, 1, true, true},
        {"an invalid slot", false, false, 0, false, false},
        {"a negative slot", false, false, -1, false, false},
        {"beyond the tables", false, false, 2, false, false},
        {"the older list without its tables", true, false, 1, false, false},
        {"the older list extrapolated: no shading pair", true, true, 1, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kestrel_video::smooth_draw d;
        d.blend_matrix = matrices;
        d.blend_valid = valid;
        d.blend_from = matrices;
        d.blend_to = matrices;
        d.blend_light = lights;
        d.draw_previous = r.previous;
        d.previous_blended = r.previous_blended;
        d.object_slot = r.slot;
        std::array<f32, 12> out{};
        EXPECT_EQ(kestrel_video::smooth_matrix(d, out), r.answer);
        if (r.answer) {
            EXPECT_EQ(out, matrices[1]);
        }
        EXPECT_EQ(d.current_from != nullptr, r.pointers);
        EXPECT_EQ(d.current_light != nullptr, r.pointers);
    }
}

} // namespace
