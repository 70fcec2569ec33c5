// Captures: the records a list gives, walked exactly as the interpreter walks
// it; the list hash; the motion measure and the stall rule as captures arrive.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "motion_support.h"

namespace {

using namespace motion_test;
using video_test::list_builder;

constexpr u32 ram_model = 0x800100;  // polygon RAM word 0x100: a model that ends at once

/// A list drawn as a blended capture (no tables): the interpreter's object slot at the end.
s32 slot_after_drawing(const std::vector<u16>& list) {
    // Built on the first call and shared by all later ones, so `scene.init()` runs once; only
    // `smooth` is put back between calls, and everything else a list sets in the state carries
    // over.
    static kestrel_video::display_state state = [] {
        kestrel_video::display_state s;
        s.scene.init();
        return s;
    }();
    static video_test::colour_memory colours;
    static bitmap_rgb32 bm = [] {
        bitmap_rgb32 b;
        b.allocate(496, 384);
        return b;
    }();
    state.smooth = {};
    // Blending without tables: no slot finds a blended matrix, so the list is drawn with its own
    // matrices while the slot still counts.
    state.smooth.blending = true;
    state.smooth.list = list;
    kestrel_video::run_display_list(state, colours.memory(list), bm, {0, bm.width - 1, 0, bm.height - 1}, 0);
    // Read before the reset below, which would wipe it.
    const s32 slot = state.smooth.object_slot;
    state.smooth = {};
    return slot;
}

// Expected counts of one walk. `records` is one more than the matrix commands reached, because
// record 0 stands for whatever comes before the first matrix.
struct walk_case {
    const char* name;
    void (*build)(list_builder&);
    std::size_t records;
    s32 objects;
};

const matrix m1 = at(1, 2, 3);

// The order matters: ModelWordsLightsAndTheWrappedObject builds the wrapped list as
// `walk_cases[4]`, so a row inserted before it would change what that test checks.
const walk_case walk_cases[] = {
    {"matrices and objects, codes 1 and 0x41 mixed",
     [](list_builder& l) {
         l.object(0, 0x111);  // before any matrix: record 0
         l.matrix(m1).object(0, 0x222).object(0, 0x333, 0, 0x41);
         // Two matrices in a row: the first still makes a record, though it has no objects. Three
         // matrices and record 0 give the 4 expected.
         l.matrix(m1).matrix(m1).object(0, 0x444, 0, 0x41).end();
     },
     4, 4},
    {"table commands of count 0, a strip, lights and state between",
     [](list_builder& l) {
         l.full_viewport().dword(4).dword(0x40000).dword(0).dword(7);  // count 0: one word, 8 long
         l.dword(5).dword(0x800000).dword(0).dword(6).dword(0).dword(0);
         l.strip(0, 0, 0, 1, 1).entry3(1, 0xFF, 2, 2).entry4(1, 0xFF, 3, 3, 4, 4).strip_end();
         l.light(0, -2, 0).lighting_switch(true).projection(1, 1).dword(8).word(0).word(0);
         // These come after all the other commands, so a wrong length for one of those could make
         // the walk step past this matrix or object and spoil the counts.
         l.matrix(m1).object(0, ram_model).dword(12).real(0).real(0).end();
     },
     2, 1},
    {"a table count of 0xFFFFFFFF ends the walk",
     [](list_builder& l) {
         l.matrix(m1).object(0, ram_model);
         l.dword(5).dword(0x800000).dword(0xFFFFFFFF);
         // Must not be reached: a walk that went on would give 3 records and 2 objects.
         l.matrix(m1).object(0, ram_model).end();
     },
     2, 1},
    {"an unknown code ends the walk",
     [](list_builder& l) { l.matrix(m1).object(0, ram_model).dword(0x40).matrix(m1).object(0, ram_model); },
     2, 1},
    {"a command across the ring's end is read across it, and the lap ends there",
     [](list_builder& l) {
         l.matrix(m1);
         // A polygon RAM write that brings the next command to word 0x7FFC.
         const u32 count = (0x7FFC - 26 - 6) / 2;
         // A matrix is 26 words, this header 6 and each entry 2. The count is (32764 - 32) / 2 =
         // 16366, and 26 + 6 + 2 x 16366 = 32764 = 0x7FFC, where the object below starts.
         l.dword(5).dword(0x800000).dword(count);
         l.at = 0x7FFC;
         l.dword(1).dword(0x40000);  // its model word wraps to words 0 and 1: the matrix's code 11
     },
     2, 1},
};

TEST(Captures, RecordsFollowTheInterpretersWalk) {
    for (const walk_case& c : walk_cases) {
        SCOPED_TRACE(c.name);
        list_builder l;
        c.build(l);
        // Frame 7 and the scroll value are simply handed through; the list has no part in them.
        const smooth_frame f = capture_list(l.words, 7, 0x12345678);
        ASSERT_EQ(f.records.size(), c.records);
        EXPECT_EQ(f.object_count, c.objects);
        EXPECT_EQ(f.frame, 7);
        EXPECT_EQ(f.scroll, 0x12345678u);
        EXPECT_EQ(f.records[0].matrix, (matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
        // Holds even for the row that sets a light before its first matrix: a record takes the
        // light in force when its matrix arrives, and record 0 has no matrix command.
        EXPECT_FALSE(f.records[0].light_known);
        // The slot indexes the blend tables, so both walks must agree: 4 records mean slot 3 at
        // the end. A difference would give objects another record's matrix.
        EXPECT_EQ(slot_after_drawing(f.list), static_cast<s32>(f.records.size()) - 1)
            << "the drawing counts the same matrix commands";
    }
}

TEST(Captures, ModelWordsLightsAndTheWrappedObject) {
    list_builder l;
    l.object(0, 0x111).light(3, 4, 0);  // y > 0: kept as given
    l.matrix(m1).object(0, 0x222).object(0, 0x333, 0, 0x41);
    l.light(0, -2, 0).matrix(at(4, 5, 6)).end();  // y <= 0: normalised
    const smooth_frame f = capture_list(l.words, 0, 0);
    ASSERT_EQ(f.records.size(), 3u);
    EXPECT_EQ(f.records[0].models, (std::vector<u32>{0x111}));
    EXPECT_EQ(f.records[1].models, (std::vector<u32>{0x222, 0x333}));
    EXPECT_EQ(f.records[1].matrix, m1);
    EXPECT_TRUE(f.records[1].light_known);
    // Length 5, yet not divided by it, and the later light command does not reach back into this
    // record.
    EXPECT_EQ(f.records[1].light, (std::array<f32, 3>{3, 4, 0}));
    EXPECT_EQ(f.records[2].light, (std::array<f32, 3>{0, -1, 0}));
    EXPECT_TRUE(f.records[2].models.empty());

    list_builder w;
    walk_cases[4].build(w);
    EXPECT_EQ(capture_list(w.words, 0, 0).records[1].models, (std::vector<u32>{11}));
}

TEST(Captures, AListThatNeverEndsIsWalkedOneLap) {
    // Matrix and object pairs (34 words) all round the ring, then a last
    // matrix that fills it exactly: no end code anywhere.
    list_builder l;
    // A pair is 26 + 8 words. 32768 / 34 gives 963 pairs, or 32742 words, and leaves exactly 26
    // for the last matrix.
    const u32 units = 0x8000 / 34;
    for (u32 i = 0; i < units; ++i) l.matrix(at(static_cast<f32>(i), 0, 10)).object(0, ram_model);
    l.matrix(m1);
    ASSERT_EQ(l.at, 0x8000u);
    const smooth_frame f = capture_list(l.words, 0, 0);
    // Record 0, 963 pairs and the last matrix: 965. A second lap would add more.
    EXPECT_EQ(f.records.size(), units + 2);
    EXPECT_EQ(f.object_count, static_cast<s32>(units));
    EXPECT_EQ(slot_after_drawing(f.list), static_cast<s32>(units + 1));

    // All zeros: a lap of no-ops, nothing collected.
    const smooth_frame zeros = capture_list(std::vector<u16>(list_words, 0), 0, 0);
    // Only record 0, which exists even when no matrix command does.
    EXPECT_EQ(zeros.records.size(), 1u);
    EXPECT_EQ(zeros.object_count, 0);
}

TEST(Captures, HashStartsFromTheSystemsOwnBasis) {
    EXPECT_EQ(list_hash({}), 0x14650fb0739d0383ull);
    const std::vector<u16> two{0xFFFF, 0x0001};
    u64 h = 0x14650fb0739d0383ull;
    // The word is mixed in before the multiplication; swapping the two steps gives another hash.
    // Sign extension would turn 0xFFFF into 64 set bits.
    h = (h ^ 0xFFFFull) * 0x100000001b3ull;  // words zero-extended, not sign-extended
    h = (h ^ 1ull) * 0x100000001b3ull;
    EXPECT_EQ(list_hash(two), h);
    list_builder l;
    l.matrix(m1).end();
    // The hash covers the whole list handed in, not just the words up to the end code.
    EXPECT_EQ(capture_list(l.words, 0, 0).hash, list_hash(l.words));
}

/// Captures of one scene arriving in turn: what the newest one says.
struct arrival_case {
    const char* name;
    std::vector<smooth_frame> captures;
    // Expected of the newest capture only; -1 means that no motion could be measured.
    f64 motion;
    bool stall;
    // Expected to be the previous capture's motion when there is a stall, and 0 otherwise, even if
    // that capture did move.
    f64 motion_before;
};

/// n records with one object each, record i translated by steps[i] along x.
smooth_frame moved(s32 frame, const std::vector<f64>& steps, u32 first_model = 0x100) {
    std::vector<record_spec> r;
    // Each record gets its own model word, counting up from `first_model`, so another
    // `first_model` makes every pair of records disagree.
    for (std::size_t i = 0; i < steps.size(); ++i)
        r.push_back({at(static_cast<f32>(steps[i]), 0, 10), {first_model + static_cast<u32>(i)}});
    return capture_of(frame, r);
}

TEST(Captures, MotionMeasureAndStallRule) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    // Motion is the middle one of the sorted steps, at index n / 2: 1, 2, 3, 4 gives index 2, so
    // 3; 1, 2, NaN gives index 1, so 2. For a stall the motion before must lie in a band: 0.2
    // does, 0.005 and 0.3 do not. The frame gaps must also match: 10, 11, 13 has gaps of 1 and 2.
    const arrival_case cases[] = {
        {"0.2 then 0.009, evenly spaced: a stall", {moved(10, {0}), moved(11, {0.2}), moved(12, {0.209})}, 0.009,
         true, 0.2},
        {"0.005 before: never a stall", {moved(10, {0}), moved(11, {0.005}), moved(12, {0.0051})}, 0.0001, false, 0},
        {"0.3 before: never a stall", {moved(10, {0}), moved(11, {0.3}), moved(12, {0.301})}, 0.001, false, 0},
        {"uneven frames: no stall", {moved(10, {0}), moved(11, {0.2}), moved(13, {0.209})}, 0.009, false, 0},
        {"the first capture has no motion", {moved(10, {0})}, -1, false, 0},
        {"the second has one but no previous capture", {moved(10, {0}), moved(11, {0.2})}, 0.2, false, 0},
        {"1, 2, 3, 4: the upper median", {moved(10, {0, 0, 0, 0}), moved(11, {1, 2, 3, 4})}, 3, false, 0},
        {"NaN sorts after every step", {moved(10, {0, 0, 0}), moved(11, {1, nan, 2})}, 2, false, 0},
        {"records differ in number: -1", {moved(10, {0}), moved(11, {0.2}), moved(12, {0.2, 0})}, -1, false, 0},
        {"objects against none: -1",
         {moved(10, {0}), moved(11, {0.2}),
          [] {
              // The first record built from `steps` is at index 1, behind record 0.
              smooth_frame f = moved(12, {0.209});
              f.records[1].models.clear();
              return f;
          }()},
         -1, false, 0},
        {"first model words differ: -1", {moved(10, {0}), moved(11, {0.2}), moved(12, {0.209}, 0x900)}, -1, false, 0},
    };
    for (const arrival_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh slots for each row, or the last row's captures would count as the motion before.
        smooth_frame oldest, previous, latest;
        for (smooth_frame f : c.captures) ASSERT_TRUE(add_capture(oldest, previous, latest, std::move(f)));
        // The positions are stored as f32, so 0.209 - 0.2 is only nearly 0.009.
        EXPECT_NEAR(latest.motion, c.motion, 1e-6);
        EXPECT_EQ(latest.stall, c.stall);
        EXPECT_NEAR(latest.motion_before, c.motion_before, 1e-6);
    }
}

TEST(Captures, SlotsShiftAndARepeatedListIsDropped) {
    smooth_frame oldest, previous, latest;
    // Each capture has another position. With three slots, the fourth pushes capture 1 out.
    for (s32 f = 1; f <= 4; ++f) ASSERT_TRUE(add_capture(oldest, previous, latest, moved(f, {0.1 * f})));
    EXPECT_EQ(latest.frame, 4);
    EXPECT_EQ(previous.frame, 3);
    EXPECT_EQ(oldest.frame, 2);
    smooth_frame again = moved(5, {9});
    // Frame and position differ from the newest capture, so the hash alone decides that this is a
    // repeat.
    again.hash = latest.hash;
    EXPECT_FALSE(add_capture(oldest, previous, latest, std::move(again)));
    EXPECT_EQ(latest.frame, 4) << "a repeated list leaves the slots";
    // The slots must not have shifted before the repeat was noticed; otherwise this would be 3.
    EXPECT_EQ(oldest.frame, 2);
}

} // namespace
