// Model objects: the walk of a model's entries, facing, depth modes, light
// levels, the odd-frame colour turn, the clipper, the vertex cache, models
// that run past their memory, and golden pictures of models drawn through
// the display list at scales 1, 2 and 4.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "video_support.h"

namespace {

using namespace video_test;
using kestrel_video::quad_t;
using vec3 = std::array<f32, 3>;

/// Entry flags: type, link mode, depth mode and any further bits.
constexpr u32 flags(u32 type, u32 link, u32 depth_mode = 1, u32 more = 0) {
    return type | link << 8 | depth_mode << 10 | more;
}
constexpr u32 colour_step = 1u << 12, shadow = 1u << 13, two_sided = 1u << 14;
/// The lighting-table entry bits of an entry's flags.
constexpr u32 light_entry_bits(u32 e) { return (e & 0xF) << 17 | (e & 0x80) << 15; }

/// A 160 x 120 picture whose viewport is all of it, centre (80, 60).
struct object_rig {
    display_state state;
    colour_memory colours;
    std::vector<u16> list = std::vector<u16>(display_state::ring_words, 0);
    std::vector<u8> rom;
    u64 frame = 0;

    explicit object_rig(s32 scale = 1) {
        state.scene.init();
        view_t& v = state.scene.view;
        v.scale = static_cast<f32>(scale);
        v.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        v.proj_x = v.proj_y = 100;
        set_viewport(v, 80, 60, 0, 159, 0, 119);
        update_clip_slopes(v, false);
        v.light = {0, 0, -1};
        v.lighting[0] = {0.25f, 0.5f, 0, 0};
        state.scene.object_table[0] = 1;
        colours.set(1, 31, 16, 8);
    }
    list_memory memory() {
        list_memory m = colours.memory(list);
        m.polygon_rom = rom;
        m.frame_counter = frame;
        return m;
    }
    /// The model into polygon RAM at word index; returns its model address (bit 23 set).
    u32 to_ram(const model_words& m, u32 index = 0x100) {
        const std::size_t room = state.scene.polygon_ram.size() - index;
        std::copy_n(m.w.begin(), std::min(room, m.w.size()), state.scene.polygon_ram.data() + index);
        return 0x800000u | index;
    }
    void build(u32 b, u32 c = 0, u32 a = 0x40000, f32* depth = nullptr) {
        f32 local = 0;
        build_object(state, memory(), a, b, c, depth ? *depth : local);
    }
    std::size_t quads() const { return state.scene.quad_end; }
    const quad_t& quad(std::size_t i) const { return state.scene.quads[i]; }
};

/// A square facing the eye at z = 10 (outline in the order the walk makes it).
model_words square(u32 f = flags(1, 2), vec3 normal = {0, 0, -1}, f32 z = 10) {
    model_words m({-1, 1, z}, {-1, -1, z});
    m.entry(f, normal, {1, 1, z}, {1, -1, z});
    return m;
}

TEST(Objects, EntryWalkAndTheCountLimit) {
    {
        object_rig r;
        model_words m({0, 0, 10}, {1, 0, 10});
        r.build(r.to_ram(m.end()));
        EXPECT_EQ(r.quads(), 0u);
        EXPECT_EQ(r.state.scene.point_cursor, 2u) << "a model that ends at once still takes its two points";
    }
    // Three squares in a row, linked by mode 2.
    model_words row = square();
    row.entry(flags(1, 2), {0, 0, -1}, {3, 1, 10}, {3, -1, 10});
    row.entry(flags(1, 2), {0, 0, -1}, {5, 1, 10}, {5, -1, 10}).end();
    struct count_case {
        u32 a, c;
        std::size_t quads;
        const char* why;
    };
    for (const count_case k : {count_case{0x40000, 0, 3, "c = 0 walks to the type-0 entry"},
                               {0x40000, 1, 1, "c = 1 draws the first entry only"},
                               {0x40000, 2, 2, "c = 2"},
                               {0x40000, 0xFFFFFF, 3, "the largest count"},
                               {0x40000, 0x1000000, 0, "a count above 0xFFFFFF draws nothing"},
                               {0xFFFFFFFF, 0, 0, "a = -1 draws nothing"}}) {
        object_rig r;
        r.build(r.to_ram(row), k.c, k.a);
        EXPECT_EQ(r.quads(), k.quads) << k.why;
    }
    object_rig r;
    r.build(r.to_ram(row));
    ASSERT_EQ(r.quads(), 3u);
    EXPECT_EQ(r.quad(1).p[0]->x, 1.0f) << "mode 2 hands (third, fourth) on as (first, second)";
    EXPECT_EQ(r.quad(1).p[2]->x, 3.0f);
    EXPECT_EQ(r.state.scene.point_cursor, 2u + 2 * 3) << "2 + 2n points for n entries, no clipping";
    EXPECT_EQ(r.quad(0).p[0]->sx, 70) << "(-1, -1, 10) at proj 100 lands 10 pixels left of the centre";
    EXPECT_EQ(r.quad(0).p[0]->sy, 70);
}

TEST(Objects, LinkModesMoveTheEdgeEvenWhenNothingIsDrawn) {
    object_rig r;
    model_words m = square(flags(1, 0));                              // hidden: edge -> (third, fourth)
    m.entry(flags(1, 1), {0, 0, -1}, {3, 1, 10}, {3, -1, 10});       // drawn from (1,1),(1,-1); mode 1
    m.entry(flags(1, 3), {0, 0, -1}, {3, 3, 10}, {1, 3, 10});        // second = previous third
    m.end();
    r.build(r.to_ram(m));
    ASSERT_EQ(r.quads(), 2u);
    EXPECT_EQ(r.quad(0).p[1]->x, 1.0f);
    EXPECT_EQ(r.quad(0).p[1]->y, 1.0f) << "the hidden entry's third became first";
    EXPECT_EQ(r.quad(1).p[1]->x, 1.0f) << "mode 1 keeps first";
    EXPECT_EQ(r.quad(1).p[0]->x, 3.0f) << "and takes third as second";
    EXPECT_EQ(r.quad(1).p[0]->y, 1.0f);
}

TEST(Objects, FacingDropsBackFacesUnlessTwoSided) {
    struct facing_case {
        u32 f;
        f32 z_of_third;
        std::size_t quads;
        const char* why;
    };
    // Turning the square round: third and fourth swapped in x make it face away.
    for (const facing_case k : {facing_case{flags(1, 2), 10, 1, "faces the eye"},
                                {flags(1, 2, 1, two_sided), 10, 1, "two-sided, facing"}}) {
        object_rig r;
        r.build(r.to_ram(square(k.f).end()));
        EXPECT_EQ(r.quads(), k.quads) << k.why;
    }
    for (const u32 more : {0u, two_sided}) {
        object_rig r;
        model_words back({1, 1, 10}, {1, -1, 10});
        back.entry(flags(1, 2, 1, more), {0, 0, 1}, {-1, 1, 10}, {-1, -1, 10}).end();
        r.build(r.to_ram(back));
        EXPECT_EQ(r.quads(), more ? 1u : 0u) << "a back face is drawn only when two-sided";
    }
    // A polygon seen edge-on: the triple product is exactly 0 and it is drawn.
    object_rig r;
    model_words edge({0, 1, 10}, {0, -1, 10});
    edge.entry(flags(1, 2), {1, 0, 0}, {0, 1, 12}, {0, -1, 12}).end();
    r.build(r.to_ram(edge));
    point_t p{}, q{}, s{};
    p.x = 0, p.y = -1, p.z = 10;
    q.x = 0, q.y = 1, q.z = 10;
    s.x = 0, s.y = 1, s.z = 12;
    EXPECT_EQ(facing(p, q, s), 0.0f);
    EXPECT_EQ(r.quads(), 1u);
}

TEST(Objects, APolygonWhoseFacingIsNotANumberIsKept) {
    // An infinite vertex makes the triple product NaN, which is not "facing
    // away": the polygon goes on to the depth step and its depth is remembered.
    object_rig r;
    model_words m({-1, 1, 10}, {-1, -1, 10});
    m.entry(flags(1, 2, 1), {0, 0, -1}, {std::numeric_limits<f32>::infinity(), 1, 10}, {1, -1, 10}).end();
    f32 depth = 5;
    r.build(r.to_ram(m), 0, 0x40000, &depth);
    const point_t* points = r.state.scene.points.data();
    EXPECT_TRUE(std::isnan(facing(points[1], points[0], points[2])));
    EXPECT_EQ(depth, 10.0f) << "the nearest finite z of the four corners";
}

TEST(Objects, DepthModesAndTheRememberedDepth) {
    // A slanted square: z from 10 to 14 over its corners.
    const auto slanted = [](u32 depth_mode) {
        model_words m({-1, 1, 10}, {-1, -1, 10});
        m.entry(flags(1, 2, depth_mode), {0, 0, -1}, {1, 1, 14}, {1, -1, 14}).end();
        return m;
    };
    struct depth_case {
        u32 mode;
        f32 before, z, after;
    };
    for (const depth_case k : {depth_case{1, 5, 10, 10}, {2, 5, 14, 14}, {0, 5, 5, 5}, {3, 5, 0, 5}}) {
        object_rig r;
        f32 depth = k.before;
        r.build(r.to_ram(slanted(k.mode)), 0, 0x40000, &depth);
        ASSERT_EQ(r.quads(), 1u);
        EXPECT_EQ(r.quad(0).z, k.z) << "mode " << k.mode;
        EXPECT_EQ(depth, k.after) << "mode " << k.mode;
    }
    // Mode 0 in an object's first polygon uses what an earlier object remembered.
    object_rig r;
    const u32 mode0 = r.to_ram(slanted(0), 0x100);
    const u32 mode1 = r.to_ram(slanted(1), 0x200);
    f32 depth = 0;
    r.build(mode0, 0, 0x40000, &depth);
    r.build(mode1, 0, 0x40000, &depth);
    r.build(mode0, 0, 0x40000, &depth);
    ASSERT_EQ(r.quads(), 3u);
    EXPECT_EQ(r.quad(0).z, 0.0f) << "the pass's depth starts at 0.0";
    EXPECT_EQ(r.quad(2).z, 10.0f);
}

/// A colour table whose output is the component scaled by the level: v x L / 63.
void levelled(colour_memory& c) {
    for (u32 bank = 0; bank < 3; ++bank)
        for (u32 v = 0; v < 32; ++v)
            for (u32 l = 0; l < 64; ++l) c.colour_table[bank * 0x2000 + (v << 8 | l)] = static_cast<u16>((v * l / 63) << 3);
}

/// The level a lit polygon got: red was 31, so the red byte tells the level back.
s32 red_level(const quad_t& q) {
    const u32 r5 = (q.colour >> 19) & 0x1F;
    return static_cast<s32>(r5);
}

TEST(Objects, LightLevels) {
    struct light_case {
        light_entry e;
        bool lighting_on;
        vec3 light;
        u32 expected_r5;  // 31 x level / 63 (integer)
        const char* why;
    };
    // The square's normal (0, 0, -1); light (0, 0, -1) gives d = 1, N.z = -1, r = 2 d N.z - L.z = -1.
    const light_case cases[] = {
        {{0.25f, 0.5f, 0, 0}, false, {0, 0, -1}, 31 * 47 / 63, "(1 x 0.5 + 0.25) x 255 = 191 -> level 47"},
        {{0.25f, 0.5f, 0, 0}, false, {0, 0, 1}, 31 * 15 / 63, "light from behind: ambient only, 63 >> 2 = 15"},
        {{1.0f, 1.0f, 0, 0}, false, {0, 0, -1}, 31, "clamped at 1"},
        {{0, 0, 0, 0}, false, {0, 0, -1}, 0, "dark"},
        // Light (0, 0.6, 0.8) seen by normal (0, 0, -1): d = -0.8, r = 2 x -0.8 x -1 - 0.8 = 0.8.
        {{0.1f, 0.5f, 0.5f, 1}, true, {0, 0.6f, 0.8f}, 31 * 31 / 63, "specular power 1: 0.1 + 0.4 -> 127 >> 2 = 31"},
        {{0.1f, 0.5f, 0.5f, 1}, false, {0, 0.6f, 0.8f}, 31 * 6 / 63, "lighting off: no specular, ambient stays"},
        {{0.1f, 0.5f, 0.5f, 2}, true, {0, 0.6f, 0.8f}, 31 * 26 / 63, "power 2 squares once: 0.1 + 0.32"},
        {{0.1f, 0.5f, 0.5f, 5}, true, {0, 0.6f, 0.8f}, 31 * 19 / 63, "power 4-6 twice: 0.1 + 0.2048"},
        {{0.1f, 0.5f, 0.5f, 9}, true, {0, 0.6f, 0.8f}, 31 * 11 / 63, "power 7 and up three times: 0.1 + 0.0839"},
        {{0.1f, 0.5f, 0.0f, 9}, true, {0, 0.6f, 0.8f}, 31 * 6 / 63, "no specular strength, no specular"},
    };
    for (const light_case& k : cases) {
        object_rig r;
        levelled(r.colours);
        r.state.scene.view.lighting[0x85] = k.e;
        r.state.scene.view.lighting_on = k.lighting_on;
        r.state.scene.view.light = k.light;
        r.build(r.to_ram(square(flags(1, 2, 1, light_entry_bits(0x85))).end()));
        ASSERT_EQ(r.quads(), 1u) << k.why;
        EXPECT_EQ(static_cast<u32>(red_level(r.quad(0))), k.expected_r5) << k.why;
    }
    // A normal of length 0 gives NaN, which the clamp to 1 turns into full light, every time.
    object_rig z;
    levelled(z.colours);
    z.build(z.to_ram(square(flags(1, 2), {0, 0, 0}).end()));
    ASSERT_EQ(z.quads(), 1u);
    EXPECT_EQ(red_level(z.quad(0)), 31);
    // The normal is made unit length before the light falls on it.
    object_rig n;
    levelled(n.colours);
    n.state.scene.view.lighting[0] = {0, 0.25f, 0, 0};
    n.build(n.to_ram(square(flags(1, 2), {0, 0, -7}).end()));
    EXPECT_EQ(red_level(n.quad(0)), 31 * 15 / 63) << "0.25 x 255 = 63 -> 15";
}

TEST(Objects, ColourWordsFullBrightnessAndTheOddFrameTurn) {
    struct colour_case {
        u16 word;
        u64 frame;
        u32 colour;
        const char* why;
    };
    // Colour 5 is (31, 16, 2): widened 0xFF, 0x84, 0x10.
    const colour_case cases[] = {
        {0x0405, 1, 0x0084'10FFu, "odd frame: red takes green, green blue, blue red; full brightness"},
        {0x0405, 2, 0x00FF'8410u, "even frame: unturned"},
        {0x0C05, 1, 0x00FF'8410u, "bits 10 and 11 both set: full brightness, no turn"},
        {0x0805, 1, 0x0039'1800u, "bit 11 alone: lit (level 15 of light from behind), no turn"},
    };
    for (const colour_case& k : cases) {
        object_rig r;
        levelled(r.colours);
        r.colours.set(5, 31, 16, 2);
        r.frame = k.frame;
        r.state.scene.view.light = {0, 0, 1};
        r.state.scene.object_table[0] = k.word;
        r.build(r.to_ram(square().end()));
        ASSERT_EQ(r.quads(), 1u);
        EXPECT_EQ(r.quad(0).colour, k.colour) << k.why;
    }
    // The colour address steps before the polygon with bit 12; the shadow bit sets bit 24.
    object_rig r;
    r.colours.set(2, 0, 31, 0);
    r.state.scene.object_table[1] = 0x0C02;
    model_words m = square(flags(1, 2, 1, colour_step | shadow));
    r.build(r.to_ram(m.end()));
    ASSERT_EQ(r.quads(), 1u);
    EXPECT_EQ(r.quad(0).colour, 0x0100FF00u);
}

TEST(Objects, SubstituteColourForTheRangeOfRomModels) {
    struct substitute_case {
        u32 a, b;
        u16 word;
        u32 colour;
        const char* why;
    };
    const substitute_case cases[] = {
        {0x94000, 0x380A36, 0xFFFF, 0x0000FF00u, "0x372 for a = 0x94000"},
        {0x94040, 0x381C2D, 0xFFFF, 0x000000FFu, "0x373 for a = 0x94040, the range's last model"},
        {0x94080, 0x380A36, 0xFFFF, 0x00FFFFFFu, "another a: the word's own colour 0x3FF"},
        {0x94000, 0x380A36, 0x0C01, 0x00FF0000u, "a word other than 0xFFFF is used as it is"},
    };
    for (const substitute_case& k : cases) {
        object_rig r;
        r.colours.set(0x372, 0, 31, 0);
        r.colours.set(0x373, 0, 0, 31);
        r.colours.set(0x3FF, 31, 31, 31);
        r.colours.set(1, 31, 0, 0);
        const model_words m = square().end();
        r.rom.assign((k.b + 1) * 4 + m.w.size() * 4, 0);
        std::memcpy(r.rom.data() + 4 * static_cast<std::size_t>(k.b), m.w.data(), m.w.size() * 4);
        r.state.scene.object_table[k.a - 0x40000] = k.word;
        // White light from the front at full strength, so a lit word shows its colour whole.
        r.state.scene.view.lighting[0] = {1, 1, 0, 0};
        r.build(k.b, 0, k.a);
        ASSERT_EQ(r.quads(), 1u) << k.why;
        EXPECT_EQ(r.quad(0).colour, k.colour) << k.why;
    }
}

TEST(Objects, RomAndRamAreChosenByBit23) {
    object_rig r;
    const model_words in_ram = square().end();
    model_words in_rom = square(flags(1, 2), {0, 0, -1}, 20);
    in_rom.end();
    r.to_ram(in_ram, 0x40);
    r.rom = in_rom.bytes();
    r.rom.insert(r.rom.begin(), 0x40 * 4, 0);
    r.build(0x800040);
    r.build(0x000040);
    ASSERT_EQ(r.quads(), 2u);
    EXPECT_EQ(r.quad(0).p[0]->z, 10.0f);
    EXPECT_EQ(r.quad(1).p[0]->z, 20.0f);
}

TEST(Objects, VerticesGoThroughTheMatrixAndTheFreeCamera) {
    object_rig r;
    // Model x becomes view y, y becomes -x, z stays; moved 20 along z.
    r.state.scene.view.matrix = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 20};
    model_words m({0, 0, 0}, {2, 0, 0});
    m.entry(flags(1, 2, 1, two_sided), {0, 0, -1}, {2, 2, 0}, {0, 2, 0}).end();
    const u32 b = r.to_ram(m);
    r.build(b);
    ASSERT_EQ(r.quads(), 1u);
    const point_t& second = *r.quad(0).p[0];
    EXPECT_EQ(second.x, 0.0f);
    EXPECT_EQ(second.y, 2.0f);
    EXPECT_EQ(second.z, 20.0f);
    EXPECT_EQ(second.sy, 50) << "y up 2 at z 20: 10 pixels above the centre";

    object_rig f;
    f.state.scene.view.matrix = r.state.scene.view.matrix;
    f.state.object_free_cam = true;
    f.state.free_cam_transform = {2, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, -10};  // x doubled, then moved
    f.build(f.to_ram(m));
    ASSERT_EQ(f.quads(), 1u);
    EXPECT_EQ(f.quad(0).p[0]->x, 5.0f);
    EXPECT_EQ(f.quad(0).p[0]->y, 2.0f);
    EXPECT_EQ(f.quad(0).p[0]->z, 10.0f);
}

TEST(Objects, TheNearPlaneClipsOnlyFreeCameraObjects) {
    // A tiny square just in front of the eye, nearer than the near plane.
    constexpr f32 t = 0.001f, z = 0.02f;
    model_words near({-t, t, z}, {-t, -t, z});
    near.entry(flags(1, 2, 1, two_sided), {0, 0, -1}, {t, t, z}, {t, -t, z}).end();
    for (const bool free_cam : {false, true}) {
        object_rig r;
        r.state.object_free_cam = free_cam;
        r.state.free_cam_transform = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        r.build(r.to_ram(near));
        EXPECT_EQ(r.quads(), free_cam ? 0u : 1u) << (free_cam ? "the near plane drops it" : "kept without it");
    }
    // A corner at the eye is not projected: its screen fields are 0, not a division by 0.
    object_rig r;
    model_words eye({-t, t, z}, {0, 0, 0});
    eye.entry(flags(1, 2, 1, two_sided), {0, 0, -1}, {t, t, z}, {t, -t, z}).end();
    r.build(r.to_ram(eye));
    ASSERT_EQ(r.quads(), 1u);
    const point_t& at_eye = *r.quad(0).p[0];
    EXPECT_EQ(at_eye.fx, 0.0f);
    EXPECT_EQ(at_eye.fy, 0.0f);
    EXPECT_EQ(at_eye.sx, 0);
    EXPECT_EQ(at_eye.xz, 0.0f);
}

/// A quad of four projected view-space points from the pool.
quad_t quad_from(scene_3d& s, const std::array<vec3, 4>& corners) {
    quad_t q{};
    for (int i = 0; i < 4; ++i) {
        point_t* p = s.take_point();
        p->x = corners[i][0];
        p->y = corners[i][1];
        p->z = corners[i][2];
        project_point(s.view, *p);
        q.p[i] = p;
    }
    return q;
}

TEST(Objects, ClipperCutsIntoQuadsAndTriangles) {
    object_rig base;
    const f32 right = base.state.scene.view.slope_right * 10;  // view x of the right edge at z 10
    const f32 top = base.state.scene.view.slope_top * 10;
    struct clip_case {
        std::array<vec3, 4> corners;  // the quad's outline
        std::size_t pieces;
        std::size_t new_points;
        const char* why;
    };
    const f32 in_x = right - 1, out_x = right + 1;
    const clip_case cases[] = {
        {{{{in_x - 2, 1, 10}, {in_x - 2, -1, 10}, {in_x, -1, 10}, {in_x, 1, 10}}}, 1, 0, "all inside: unchanged"},
        {{{{out_x, 1, 10}, {out_x, -1, 10}, {out_x + 2, -1, 10}, {out_x + 2, 1, 10}}}, 0, 0, "all outside: dropped"},
        {{{{in_x - 2, 1, 10}, {in_x - 2, -1, 10}, {out_x, -1, 10}, {in_x, 1, 10}}}, 2, 2, "one corner out: two pieces"},
        {{{{in_x - 2, 1, 10}, {in_x - 2, -1, 10}, {out_x, -1, 10}, {out_x, 1, 10}}}, 1, 2, "two out: one quad"},
        {{{{in_x, 1, 10}, {out_x, -1, 10}, {out_x + 2, -1, 10}, {out_x, 1, 10}}}, 1, 2, "three out: a triangle"},
    };
    for (const clip_case& k : cases) {
        object_rig r;
        scene_3d& s = r.state.scene;
        quad_t q = quad_from(s, k.corners);
        q.z = 7;
        q.colour = 0x00ABCDEF;
        q.id = 99;
        clip_quad(s, 1, q);
        EXPECT_EQ(r.quads(), k.pieces) << k.why;
        EXPECT_EQ(s.point_cursor, 4 + k.new_points) << k.why;
        for (std::size_t i = 0; i < r.quads(); ++i) {
            EXPECT_EQ(r.quad(i).z, 7.0f);
            EXPECT_EQ(r.quad(i).colour, 0x00ABCDEFu);
            EXPECT_EQ(r.quad(i).id, 0u) << "pieces are stamped later";
            for (const point_t* p : r.quad(i).p) EXPECT_LE(p->x, right + 1e-4f) << k.why;
        }
    }
    // Exactly one corner beyond the right plane: the second piece repeats a corner.
    {
        object_rig r;
        model_words m({in_x - 4, 1, 10}, {in_x - 4, -1, 10});
        m.entry(flags(1, 2), {0, 0, -1}, {in_x, 1, 10}, {out_x, -1, 10}).end();
        r.build(r.to_ram(m));
        ASSERT_EQ(r.quads(), 2u);
        EXPECT_EQ(r.quad(1).p[2], r.quad(1).p[3]) << "(Z, Q, P, P)";
        EXPECT_NE(r.quad(0).p[2], r.quad(0).p[3]);
    }
    // Two opposite corners out (W and Y): two triangles.
    {
        object_rig r;
        scene_3d& s = r.state.scene;
        clip_quad(s, 1, quad_from(s, {{{0, top + 1, 10}, {-1, 0, 10}, {0, top + 1.5f, 10}, {1, 0, 10}}}));
        ASSERT_EQ(r.quads(), 2u);
        EXPECT_EQ(r.quad(0).p[2], r.quad(0).p[3]);
        EXPECT_EQ(r.quad(1).p[2], r.quad(1).p[3]);
        EXPECT_EQ(s.point_cursor, 8u);
    }
}

TEST(Objects, ModelPointsCacheTheVerticesByAddress) {
    model_words m({1, 2, 3}, {4, 5, 6});
    m.entry(flags(2, 2), {0, 0, -1}, {7, 8, 9}, {10, 11, 12});   // a triangle keeps its stored fourth
    m.entry(flags(1, 2), {0, 0, -1}, {13, 14, 15}, {16, 17, 18}).end();
    model_cache cache;
    const std::vector<u32> words = [&] {
        std::vector<u32> w(0x20, 0);
        w.insert(w.end(), m.w.begin(), m.w.end());
        return w;
    }();
    const model_memory ram = model_memory::ram(words);
    const std::vector<f32>& points = model_points(cache, ram, 0x20);
    std::vector<f32> expected;
    for (int i = 1; i <= 18; ++i) expected.push_back(static_cast<f32>(i));
    EXPECT_EQ(points, expected);
    const std::vector<u32> other(0x100, 0);
    EXPECT_EQ(&model_points(cache, model_memory::ram(other), 0x20), &points) << "keyed by address only";

    // A model cut off by the end of its memory keeps only what lies inside.
    const std::vector<u8> rom = m.bytes();
    const model_memory cut = model_memory::rom(std::span<const u8>(rom).first(4 * 20));  // head + one entry + 4
    EXPECT_EQ(model_points(cache, cut, 0).size(), 12u);
    const model_memory tiny = model_memory::rom(std::span<const u8>(rom).first(4 * 4));
    EXPECT_EQ(model_points(cache, tiny, 1).size(), 3u) << "only the first vertex fits after word 1";
    EXPECT_TRUE(model_points(cache, tiny, 0x7FFFFF).empty());

    // At most 4096 entries.
    std::vector<u32> long_model(6 + 10 * 5000, 0);
    for (std::size_t e = 6; e < long_model.size(); e += 10) long_model[e] = flags(1, 2);
    model_cache fresh;
    EXPECT_EQ(model_points(fresh, model_memory::ram(long_model), 0).size(), 3u * (2 + 2 * 4096));
}

TEST(Objects, ModelsRunningPastTheirMemoryStopThere) {
    // Entries to the very end of a small ROM image and of polygon RAM: the walk
    // ends at the end of the memory (reads there give 0, a type-0 entry).
    object_rig r;
    model_words m = square();
    for (int i = 0; i < 50; ++i) m.entry(flags(1, 2), {0, 0, -1}, {1, 1, 10}, {1, -1, 10});
    r.rom = m.bytes();
    r.rom.resize(4 * (6 + 10 * 50) + 2);  // 50 entries, then half of a flags word
    r.build(0, 0);
    EXPECT_EQ(r.quads(), 50u) << "the entry whose flags word is cut is not read";
    r.state.scene.empty_pools();
    r.build(0x7FFFFF, 0);
    EXPECT_EQ(r.quads(), 0u) << "an address past the image reads zeros";
    EXPECT_EQ(r.state.scene.point_cursor, 2u);

    r.state.scene.empty_pools();
    const std::size_t end = scene_3d::polygon_ram_words;
    const u32 at = static_cast<u32>(end - 6 - 10 * 3);
    r.to_ram(m, at);  // copies only what fits: head and three entries
    r.build(0x800000 | at, 0);
    EXPECT_EQ(r.quads(), 3u);
    r.state.scene.empty_pools();
    r.build(0xFFFFFF, 0);  // bit 23 and the last word address: past polygon RAM's 4M words
    EXPECT_EQ(r.quads(), 0u);

    // A pool that runs out ends the object without a crash.
    r.state.scene.empty_pools();
    r.state.scene.point_cursor = r.state.scene.points.size() - 3;
    r.build(0, 0);
    EXPECT_EQ(r.state.scene.point_cursor, r.state.scene.points.size());
}

/// QK_ZIRAVEDS_ONLY and QK_STAGE_ONLY (ctest reruns this with each set).
TEST(ObjectSwitches, FightersAndStageFollowTheEnvironment) {
    const bool ziraveds_only = std::getenv("QK_ZIRAVEDS_ONLY") != nullptr;
    const bool stage_only = std::getenv("QK_STAGE_ONLY") != nullptr;
    object_rig r;
    model_words m = square();
    m.entry(flags(1, 2, 1, shadow), {0, 0, -1}, {3, 1, 10}, {3, -1, 10}).end();
    r.rom = m.bytes();
    r.rom.insert(r.rom.begin(), 0x80000 * 4, 0);
    r.build(0x080000);            // a fighter's model (bit 19)
    const std::size_t fighter = r.quads();
    r.state.scene.empty_pools();
    r.to_ram(m, 0x40);
    r.build(0x800040);            // a stage model
    const std::size_t stage = r.quads();
    EXPECT_EQ(fighter, stage_only ? 0u : ziraveds_only ? 1u : 2u) << "fighters drawn without their shadows";
    EXPECT_EQ(stage, ziraveds_only ? 0u : 2u);
}

// ---- Golden pictures: models drawn through the display list.

constexpr s32 gold_w = 160, gold_h = 120;

/// A turn about y (cosine, sine) then about x, moved to (tx, ty, tz): the matrix command's 12 floats.
/// Exact cosine and sine pairs keep the pictures free of the maths library.
std::array<f32, 12> placed(f32 cy, f32 sy, f32 cx, f32 sx, f32 tx, f32 ty, f32 tz) {
    // Images of the x, y and z axes (rotation y, then x), then the translation.
    return {cy, sx * sy, -cx * sy, 0, cx, sx, sy, -sx * cy, cx * cy, tx, ty, tz};
}

vec3 cross(vec3 a, vec3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
vec3 sub(vec3 a, vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
f32 dot(vec3 a, vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

/// A face outline (a, b, c, d) turned so that it faces along its outward normal.
model_words& outward_face(model_words& m, u32 f, vec3 n, vec3 a, vec3 b, vec3 c, vec3 d) {
    if (dot(cross(sub(b, a), sub(c, a)), n) < 0) std::swap(b, d);
    return m.face(f, n, a, b, c, d);
}

/// A box of half sizes (hx, hy, hz), each face its own colour (the colour address steps).
model_words box(f32 hx, f32 hy, f32 hz, u32 light_bits) {
    model_words m({0, 0, 0}, {0, 0, 0});
    const u32 f = flags(1, 2, 1, light_bits);
    const vec3 p[8] = {{-hx, -hy, -hz}, {hx, -hy, -hz}, {hx, hy, -hz}, {-hx, hy, -hz},
                       {-hx, -hy, hz},  {hx, -hy, hz},  {hx, hy, hz},  {-hx, hy, hz}};
    outward_face(m, f, {0, 0, -1}, p[0], p[1], p[2], p[3]);
    outward_face(m, f | colour_step, {0, 0, 1}, p[4], p[5], p[6], p[7]);
    outward_face(m, f | colour_step, {-1, 0, 0}, p[0], p[3], p[7], p[4]);
    outward_face(m, f | colour_step, {1, 0, 0}, p[1], p[2], p[6], p[5]);
    outward_face(m, f | colour_step, {0, -1, 0}, p[0], p[1], p[5], p[4]);
    outward_face(m, f | colour_step, {0, 1, 0}, p[3], p[2], p[6], p[7]);
    return m.end();
}

/// The list's common head: viewport, projection, light and lighting entries.
list_builder scene_head() {
    list_builder lb;
    lb.viewport(80, 362, 0, 303, 159, 422).projection(30, 30);
    lb.light(-0.4f, 0.5f, -0.75f).lighting_switch(true);
    lb.lighting(0, 0x30, 0xC0).lighting(1, 0x20, 0xA0, 0xFF, 5).lighting(0x80, 0x60, 0x60);
    lb.object_words(0, {1, 2, 3, 4, 5, 6, 0x0407, 8});
    return lb;
}

/// Two lit boxes (one with a specular entry), in polygon RAM, one through the ROM.
void boxes_scene(list_builder& lb, std::vector<u8>& rom) {
    const model_words a = box(1.5f, 1.5f, 1.5f, 0);
    const model_words b = box(2.5f, 0.6f, 1.0f, light_entry_bits(1));
    lb.polygon_words(0x1000, a.w);
    rom = b.bytes();
    lb.matrix(placed(0.8f, 0.6f, 0.96f, 0.28f, -3, 0.5f, 12)).object(0, 0x801000);
    lb.matrix(placed(5.0f / 13, -12.0f / 13, 0.8f, -0.6f, 3.2f, -1.2f, 10)).object(0, 0x000000);
}

/// A floor crossing the viewport's sides and the near plane area, a model past
/// the top, a shadow over the floor and a turned colour on an odd frame.
void clipped_scene(list_builder& lb, std::vector<u8>& rom) {
    // A wide floor: two linked quads at y = -2, z from 4 to 30.
    model_words floor({-30, -2, 30}, {-30, -2, 4});
    floor.entry(flags(1, 2, 2, light_entry_bits(0x80)), {0, 1, 0}, {0, -2, 30}, {0, -2, 4});
    floor.entry(flags(1, 2, 2, light_entry_bits(0x80) | colour_step), {0, 1, 0}, {30, -2, 30}, {30, -2, 4});
    floor.end();
    // A tall triangle reaching above the top edge, and a shadow on the floor.
    model_words tall({-1, -2, 12}, {1, -2, 12});
    tall.entry(flags(2, 2, 1, two_sided), {0, 0, -1}, {0, 9, 12}).end();
    model_words shade({-3, -1.99f, 9}, {-3, -1.99f, 13});
    shade.entry(flags(1, 2, 3, shadow | two_sided), {0, 1, 0}, {1, -1.99f, 9}, {1, -1.99f, 13}).end();
    lb.polygon_words(0x2000, floor.w).polygon_words(0x2100, tall.w).polygon_words(0x2200, shade.w);
    lb.matrix({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    lb.object(1, 0x802000).object(6, 0x802100).object(0, 0x802200);
    rom.clear();
}

struct model_golden {
    const char* name;
    void (*scene)(list_builder&, std::vector<u8>&);
    s32 scale;
    u64 frame;
    u64 hash;
};

const model_golden model_goldens[] = {
    {"models_boxes_1x", boxes_scene, 1, 0, 0xcd685fdf9d4aad33ull},
    {"models_boxes_2x", boxes_scene, 2, 0, 0xb9694f795cb58b3dull},
    {"models_boxes_4x", boxes_scene, 4, 0, 0xc61652966a449ae3ull},
    {"models_clipped_1x", clipped_scene, 1, 1, 0xc31526cbe45d4611ull},
    {"models_clipped_2x", clipped_scene, 2, 1, 0xa291ce42323c2105ull},
    {"models_clipped_4x", clipped_scene, 4, 1, 0x61697632553c9b1cull},
};

TEST(ObjectsGolden, ModelsMatchTheirPictures) {
    for (const model_golden& g : model_goldens) {
        SCOPED_TRACE(g.name);
        display_state state;
        state.scene.init();
        state.scene.view.scale = static_cast<f32>(g.scale);
        state.raster.mode = mode_for(g.scale, false);
        colour_memory colours;
        levelled(colours);
        const u32 palette[8][3] = {{28, 6, 4}, {6, 24, 8}, {6, 10, 28}, {28, 24, 6},
                                   {24, 8, 26}, {8, 26, 26}, {31, 12, 4}, {20, 20, 20}};
        for (u32 c = 0; c < 8; ++c) colours.set(c + 1, palette[c][0], palette[c][1], palette[c][2]);
        list_builder lb = scene_head();
        std::vector<u8> rom;
        g.scene(lb, rom);
        lb.end();
        list_memory mem = colours.memory(lb.words, 0x00102030);
        mem.polygon_rom = rom;
        mem.frame_counter = g.frame;
        bitmap_rgb32 bm;
        bm.allocate(gold_w * g.scale, gold_h * g.scale);
        std::fill(bm.pixels.begin(), bm.pixels.end(), 0x00102030u);
        const rectangle rect{0, bm.width - 1, 0, bm.height - 1};
        run_display_list(state, mem, bm, rect, 0);
        if (state.raster.mode.translucent_shadows) resolve_shadows(state.raster, bm, rect, nullptr, nullptr);
        const std::string png = write_png(bm, g.name);
        EXPECT_EQ(picture_hash(bm), g.hash) << "look at " << png << std::hex << " hash 0x" << picture_hash(bm);
    }
}

} // namespace
