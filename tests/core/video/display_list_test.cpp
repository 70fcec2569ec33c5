// The display-list walk: commands, the ring, flush order, the two passes,
// the vertical-blank table replay, and the bounds on untrusted lists.

#include <gtest/gtest.h>

#include "video_support.h"

namespace {

using namespace video_test;
using kestrel_video::quad_t;

struct list_rig {
    display_state state;
    colour_memory colours;
    bitmap_rgb32 bm;
    list_builder list;

    list_rig() {
        state.scene.init();
        bm.allocate(496, 384);
        std::fill(bm.pixels.begin(), bm.pixels.end(), 0u);
        colours.set(1, 31, 0, 0);
        colours.set(2, 0, 31, 0);
        colours.set(3, 0, 0, 31);
    }
    void run(int pass = 0) {
        run_display_list(state, colours.memory(list.words), bm, {0, bm.width - 1, 0, bm.height - 1}, pass);
    }
    /// Picture position of viewport coordinates in the full viewport.
    u32 at(s32 vx, s32 vy) const { return bm.row(192 - vy)[248 + vx]; }
};

TEST(DisplayList, StripDrawsInItsColourUnderTheViewport) {
    list_rig r;
    r.list.full_viewport().object_words(0, {1, 2});
    r.list.strip(0, -50, 50, -50, 0).entry4(0x01, 0xFF, 0, 50, 0, 0);            // red square
    r.list.entry4(0x11, 0xFF, 50, 50, 50, 0).strip_end().end();                  // next colour: green
    r.run();
    EXPECT_EQ(r.at(-25, 25), 0x00FF0000u);
    EXPECT_EQ(r.at(25, 25), 0x0000FF00u);
    EXPECT_EQ(r.at(75, 25), 0u);
    EXPECT_EQ(r.state.quad_count, 2);
    EXPECT_TRUE(r.state.full_screen_viewport);
}

TEST(DisplayList, EqualDepthsDrawInTheOrderMadeAndDeeperFirst) {
    list_rig r;
    r.list.full_viewport().object_words(0, {1, 2, 3});
    // Three overlapping squares: red z 5, green z 5 (made later, drawn over red), blue z 9 (deeper, first).
    r.list.strip(0, 0, 40, 0, 0, 5).entry4(0x01, 0xFF, 40, 40, 40, 0, 5).strip_end();
    r.list.strip(1, 10, 40, 10, 0, 5).entry4(0x01, 0xFF, 50, 40, 50, 0, 5).strip_end();
    r.list.strip(2, 20, 40, 20, 0, 9).entry4(0x01, 0xFF, 60, 40, 60, 0, 9).strip_end().end();
    r.run();
    EXPECT_EQ(r.at(5, 20), 0x00FF0000u);
    EXPECT_EQ(r.at(15, 20), 0x0000FF00u);
    EXPECT_EQ(r.at(25, 20), 0x0000FF00u) << "blue is deeper: drawn first, under both";
    EXPECT_EQ(r.at(55, 20), 0x000000FFu);
}

TEST(DisplayList, AViewportCommandFlushesUnderThePreviousViewport) {
    list_rig r;
    r.list.full_viewport().object_words(0, {1});
    r.list.strip(0, -100, 50, -100, -50).entry4(0x01, 0xFF, 100, 50, 100, -50).strip_end();
    r.list.viewport(248, 230, 0, 39, 247, 422);  // the left half only
    r.list.end();
    r.run();
    EXPECT_EQ(r.at(50, 0), 0x00FF0000u) << "drawn under the full viewport before the change";
}

TEST(DisplayList, TableWritesAndTheirBounds) {
    list_rig r;
    r.list.dword(4).dword(0x40010).dword(0).dword(0xABCD);                      // count 0: one word
    r.list.dword(4).dword(0x40000 + 0xBFFFF).dword(1).dword(0x1111).dword(0x2222);  // second word past the table
    r.list.dword(5).dword(0x800000 + 0x3FFFFF).dword(2).dword(0xDEADBEEF).dword(7);  // second word past polygon RAM
    r.list.dword(6).dword(255).dword(2).dword(0x04FF8040).dword(0x01010101);      // entry 256 dropped
    r.list.dword(7).word(1).word(0);
    r.list.end();
    r.run();
    const scene_3d& s = r.state.scene;
    EXPECT_EQ(s.object_table[0x10], 0xABCD);
    EXPECT_EQ(s.object_table[0x11], 0);
    EXPECT_EQ(s.object_table[0xBFFFF], 0x1111);
    EXPECT_EQ(s.polygon_ram[0x3FFFFF], 0xDEADBEEFu);
    EXPECT_EQ(s.polygon_ram[0], 0u) << "an index past the end does not wrap";
    EXPECT_FLOAT_EQ(s.view.lighting[255].ambient, 128.0f / 255);
    EXPECT_FLOAT_EQ(s.view.lighting[255].diffuse, 64.0f / 255);
    EXPECT_FLOAT_EQ(s.view.lighting[255].specular, 1.0f);
    EXPECT_EQ(s.view.lighting[255].power, 4);
    EXPECT_TRUE(s.view.lighting_on);
}

TEST(DisplayList, CommandsWrapPastTheRingsEnd) {
    list_rig r;
    // No-ops up to a command 4 at 0x7FFA whose data dword lies at words 0 and 1,
    // where it also reads as the list's first command (12, six words).
    r.list.at = 0x7FFA;
    r.list.dword(4).dword(0x40005).dword(0).dword(0x000C);
    r.run();
    EXPECT_EQ(r.state.scene.object_table[5], 0x000C);
}

TEST(DisplayList, AListThatNeverEndsStopsAfterOneLap) {
    list_rig r;  // all words 0: no-ops forever
    r.run();
    EXPECT_TRUE(r.state.interpreter_ran);
    // Huge counts end the walk too, writing no more than one lap holds.
    list_rig h;
    h.list.dword(5).dword(0x800000).dword(0xFFFFFFF0);
    h.run();
    h.list = list_builder{};
    h.list.dword(2).dword(0x40000);        // a strip whose entries never end
    for (u32 i = 20; i < 0x8000; i += 12) h.list.at = i, h.list.word(2);
    h.run();
    EXPECT_EQ(h.state.quad_count, 0);
}

TEST(DisplayList, PassOneSkipsStripsButRunsStateAndTables) {
    list_rig r;
    r.list.full_viewport().object_words(0, {1});
    r.list.strip(0, -50, 50, -50, 0).entry4(0x01, 0xFF, 0, 50, 0, 0).strip_end();
    r.list.dword(0x41).dword(0).dword(0).dword(0);
    r.list.dword(4).dword(0x40020).dword(0).dword(0x77).end();
    r.run(1);
    EXPECT_EQ(r.at(-25, 25), 0u);
    EXPECT_EQ(r.state.scene.object_table[0x20], 0x77);
    EXPECT_TRUE(r.state.second_pass);
}

TEST(DisplayList, VerticalBlankReplayWritesOnlyTables) {
    list_rig r;
    r.list.full_viewport().object_words(3, {0x55});
    r.list.strip(0, -50, 50, -50, 0).entry4(0x01, 0xFF, 0, 50, 0, 0).strip_end();
    r.list.dword(9).real(1).real(1).dword(0x41).dword(0).dword(0).dword(0);
    r.list.dword(6).dword(1).dword(1).dword(0xFF).end();
    replay_list_tables(r.state, r.colours.memory(r.list.words));
    EXPECT_EQ(r.state.scene.object_table[3], 0x55);
    EXPECT_FLOAT_EQ(r.state.scene.view.lighting[1].diffuse, 1.0f);
    EXPECT_EQ(r.state.scene.view.proj_x, 0.0f) << "state commands are skipped";
    EXPECT_EQ(r.state.scene.quad_end, 0u);
}

TEST(DisplayList, QuadOrderIsStrictEvenWithNaN) {
    quad_t q[4]{};
    q[0].z = 1;
    q[1].z = std::numeric_limits<f32>::quiet_NaN();
    q[2].z = 2;
    q[3].z = 1;
    EXPECT_TRUE(quad_order(&q[2], &q[0]));
    EXPECT_TRUE(quad_order(&q[0], &q[3])) << "equal depth: made first";
    EXPECT_TRUE(quad_order(&q[0], &q[1])) << "NaN after numbers";
    EXPECT_FALSE(quad_order(&q[1], &q[2]));
    EXPECT_FALSE(quad_order(&q[0], &q[0]));
}

} // namespace
