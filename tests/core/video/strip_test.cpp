// Strips and the polygon colour: lengths, triangles, links, brightness levels, shadows.

#include <gtest/gtest.h>

#include "video_support.h"

namespace {

using namespace video_test;
using kestrel_video::quad_t;

// Checks how strips in a display list become quads: how many words a walk covers, which edge each
// entry hands on, the colours, and what gets dropped. A test writes words through the rig's list,
// runs draw_strip over them and reads the quads left in the state's scene. Quads add up across
// draws on one rig, so cases that count from zero build a fresh one.
struct strip_rig {
    display_state state;
    colour_memory colours;
    list_builder list;
    strip_rig() {
        state.scene.init();
        state.scene.view.centre_x = 248;
        state.scene.view.centre_y = 192;
        // Strips written with colour index 0 look up their colour number here, so they use colour
        // 1 until a test changes the entry.
        state.scene.object_table[0] = 1;
        colours.set(1, 31, 16, 8);
    }
    u32 draw() { return draw_strip(state, colours.memory(list.words, 0x00123456), 0); }
    const quad_t& quad(std::size_t i) const { return state.scene.quads[i]; }
};

TEST(Strip, LengthsMatchTheSkip) {
    strip_rig r;
    r.list.strip(0, 0, 0, 10, 0).strip_end();
    EXPECT_EQ(r.draw(), 22u) << "a first control word of type 0 ends 22 words after the start";
    EXPECT_EQ(skip_strip(list_reader{r.list.words}, 0), 22u);
    strip_rig m;
    m.list.strip(0, 0, 0, 10, 0).entry3(0x01, 0xFF, 5, 10).entry4(0x02, 0xFF, 0, 20, 10, 20, 1, 3).strip_end();
    // Header and first edge take 20 words, the triangle 12 (6 control words, 3 reals), the quad 20
    // (6 and 7 reals) and the end 2, 54 in all.
    EXPECT_EQ(m.draw(), 20u + 12 + 20 + 2);
    EXPECT_EQ(skip_strip(list_reader{m.list.words}, 0), 54u);
    EXPECT_EQ(m.state.scene.quad_end, 2u);
}

TEST(Strip, TriangleRepeatsItsLastCornerAndLinksMoveTheEdge) {
    strip_rig r;
    r.list.strip(0, 0, 0, 10, 0)
        .entry3(0x01, 0xFF, 5, 10)               // mode 1: edge becomes (first, third)
        .entry4(0x00, 0xFF, 20, 0, 20, 10)       // mode 0: nothing drawn, edge becomes (third, fourth)
        .entry4(0x03, 0xFF, 30, 0, 30, 10)       // mode 3: drawn, edge becomes (fourth, second)
        .strip_end();
    r.draw();
    ASSERT_EQ(r.state.scene.quad_end, 2u);
    const quad_t& t = r.quad(0);
    EXPECT_EQ(t.p[2]->fx, t.p[3]->fx);
    EXPECT_EQ(t.p[2]->fy, t.p[3]->fy);
    EXPECT_NE(t.p[2], t.p[3]) << "a copy, not the same point";
    // The incoming edge is stored swapped: its first point is corner 1, its second corner 0.
    EXPECT_EQ(t.p[1]->x, 0.0f);
    EXPECT_EQ(t.p[0]->x, 10.0f);
    const quad_t& q = r.quad(1);
    EXPECT_EQ(q.p[1]->x, 20.0f) << "first of the third quad: the mode-0 entry's third corner";
    EXPECT_EQ(q.p[0]->x, 20.0f);
    EXPECT_EQ(q.p[0]->y, 10.0f);
    EXPECT_EQ(q.id, 0u);
    EXPECT_EQ(t.p[1]->fx, 248.0f) << "viewport coordinates, no division";
    // Height is flipped about the centre: 192 - 10 = 182.
    EXPECT_EQ(t.p[2]->fy, 182.0f);
}

TEST(Strip, BrightnessLevelsAndShadowColours) {
    struct level_case {
        u8 brightness;
        s32 level;
    };
    // The expected level is half the brightness, capped at 63: 0x40 gives 32, and 0x80 gives 63
    // instead of 64.
    for (const level_case c : {level_case{0xFF, 63}, {0x80, 63}, {0x7F, 63}, {0x7E, 63}, {0x40, 32}, {0, 0}}) {
        strip_rig r;
        // A colour table that returns the level itself as the 5-bit red.
        for (u32 l = 0; l < 64; ++l) r.colours.colour_table[(31u << 8) | l] = static_cast<u16>((l & 31) << 3);
        r.list.strip(0, 0, 0, 10, 0).entry4(0x01, c.brightness, 0, 10, 10, 10).strip_end();
        r.draw();
        // Only the level's low five bits come back, so 63 reads as 31 and 32 as 0.
        const u32 red5 = (r.quad(0).colour >> 19) & 0x1F;
        EXPECT_EQ(red5, static_cast<u32>(c.level & 31)) << "brightness " << int(c.brightness);
    }
    strip_rig s;
    s.state.scene.object_table[0] = 0;  // colour number 0
    s.list.strip(0, 0, 0, 10, 0).entry4(0x21, 0xFF, 0, 10, 10, 10).strip_end();
    const u32 second = s.list.at;
    // Around centre (248, 192) these corners span x 253 to 253.4 and y 187 to 187.5, inside one
    // pixel.
    s.list.strip(0, 5, 5, 5.2f, 4.5f).entry4(0x21, 0xFF, 5.4f, 5, 5, 4.9f).strip_end();
    s.draw();
    draw_strip(s.state, s.colours.memory(s.list.words, 0x00123456), second);
    ASSERT_EQ(s.state.scene.quad_end, 1u) << "a shadow on one screen position is dropped";
    EXPECT_EQ(s.quad(0).colour, 0x01123456u) << "colour 0 takes the background, bit 24 marks the shadow";
}

TEST(Strip, PolygonColourThroughTheColourTable) {
    colour_memory m;
    m.set(5, 31, 16, 1);
    const std::vector<u16> list(0x8000, 0);
    // Five-bit components widen by repeating their top bits: 31 becomes FF, 16 becomes 84 and 1
    // becomes 08.
    EXPECT_EQ(polygon_colour(m.memory(list), 5, 63), 0x00FF8408u);
    EXPECT_EQ(polygon_colour(m.memory(list), 0xFC05, 63), 0x00FF8408u) << "bits 10 and up are not the colour";
}

TEST(Strip, PoolsThatRunOutDropTheRest) {
    strip_rig r;
    r.state.scene.quad_end = r.state.scene.quads.size() - 1;  // room for one quad
    r.list.strip(0, 0, 0, 10, 0).entry4(0x01, 0xFF, 0, 10, 10, 10).entry4(0x01, 0xFF, 0, 20, 10, 20).strip_end();
    // 20 for the header, 20 for each entry including the dropped one, and 2 for the end.
    EXPECT_EQ(r.draw(), 62u) << "the walk still finds the strip's end";
    EXPECT_EQ(r.state.scene.quad_end, r.state.scene.quads.size());
}

} // namespace
