// The fighter looks in object building: colour classes, recolouring and
// outfit themes, the build-up's phases, the metal looks and the part-entry
// choice as build_object applies them through the looks' hooks; the neck fit
// across lists; the model dump's lines.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unordered_map>

#include "net/json.h"
#include "video_support.h"

namespace {

using namespace video_test;
using vec3 = std::array<f32, 3>;

constexpr u32 widen(u32 v) { return v << 3 | v >> 2; }
constexpr u32 rgb(u32 r5, u32 g5, u32 b5) { return widen(r5) << 16 | widen(g5) << 8 | widen(b5); }

/// What the test's looks answer: part entries per model and one object look for all.
struct fake_looks {
    std::unordered_map<u32, std::vector<look_part>> parts;
    object_look look;
    std::vector<vec3> asked_at;

    static int entries(void* c, u32 model, look_part& first, look_part& second) {
        const auto& self = *static_cast<fake_looks*>(c);
        const auto f = self.parts.find(model);
        if (f == self.parts.end()) return 0;
        first = f->second[0];
        if (f->second.size() > 1) second = f->second[1];
        return static_cast<int>(f->second.size());
    }
    static void object(void* c, u32, const vec3& at, object_look& out) {
        auto& self = *static_cast<fake_looks*>(c);
        self.asked_at.push_back(at);
        out = self.look;
    }
};

/// A 160 x 120 view, lit along the normal; component v at level L reads v x L / 63, so
/// the lighting entry shows in the colour: entry 0 gives level 31, entry 5 level 63.
struct looks_rig {
    display_state state;
    colour_memory colours;
    std::vector<u16> list = std::vector<u16>(display_state::ring_words, 0);
    fake_looks looks;
    u64 frame = 0;

    looks_rig() {
        state.scene.init();
        view_t& v = state.scene.view;
        v.scale = 1;
        v.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        v.proj_x = v.proj_y = 100;
        set_viewport(v, 80, 60, 0, 159, 0, 119);
        update_clip_slopes(v, false);
        v.light = {0, 0, -1};
        v.lighting[0] = {0.49f, 0, 0, 0};
        v.lighting[5] = {1, 0, 0, 0};
        state.scene.object_table[0] = 1;
        colours.set(1, 31, 16, 8);
        for (u32 bank = 0; bank < 3; ++bank)
            for (u32 c = 0; c < 32; ++c)
                for (u32 l = 0; l < 64; ++l)
                    colours.colour_table[bank * 0x2000 + (c << 8 | l)] = static_cast<u16>((c * l / 63) << 3);
        looks_hooks& h = state.looks.hooks;
        h.on = true;
        h.context = &looks;
        h.entries = &fake_looks::entries;
        h.object = &fake_looks::object;
        h.skin_colour = 5;
    }
    list_memory memory() {
        list_memory m = colours.memory(list);
        m.frame_counter = frame;
        return m;
    }
    /// A square facing the eye at z = 10, in polygon RAM at 0x100 (model 0x100): its first quad's colour.
    u32 put_square(u32 more_flags = 0) {
        model_words m({-1, 1, 10}, {-1, -1, 10});
        m.entry(1 | 2u << 8 | 1u << 10 | more_flags, {0, 0, -1}, {1, 1, 10}, {1, -1, 10});
        std::copy(m.w.begin(), m.w.end(), state.scene.polygon_ram.data() + 0x100);
        return 0x800100u;
    }
    void start_list() { looks_pass_start(state, memory()); }
    /// Builds the object; the colour of the first quad it made, or 0 for none.
    u32 draw(u32 b = 0x800100u) {
        const std::size_t before = state.scene.quad_end;
        f32 depth = 0;
        build_object(state, memory(), 0x40000, b, 0, depth);
        return state.scene.quad_end > before ? state.scene.quads[before].colour : 0;
    }
};

TEST(ObjectLooks, ColourClassesAtTheirBoundaries) {
    struct row {
        hsv c;
        colour_class want;
    };
    const row rows[] = {
        {{0.0f, 0.0f, 0.0f}, colour_class::grey},     // black
        {{0.015f, 0.19f, 0.5f}, colour_class::grey},  // red side: s below 0.2
        {{0.015f, 0.2f, 0.5f}, colour_class::outfit},
        {{0.13f, 0.19f, 0.5f}, colour_class::grey},   // 0.13 counts with the outside hues
        {{0.13f, 0.5f, 0.8f}, colour_class::outfit},
        {{0.05f, 0.15f, 0.9f}, colour_class::grey},   // skin hues: s up to 0.15
        {{0.05f, 0.16f, 0.46f}, colour_class::kept},  // skin
        {{0.05f, 0.16f, 0.45f}, colour_class::outfit},
        {{0.05f, 0.75f, 0.8f}, colour_class::outfit},
        {{0.0f, 0.91f, 0.5f}, colour_class::kept},    // saturated red
        {{0.0f, 0.9f, 0.5f}, colour_class::outfit},
        {{0.039f, 0.91f, 0.5f}, colour_class::kept},
        {{0.04f, 0.91f, 0.5f}, colour_class::outfit},
        {{0.6f, 0.1f, 0.9f}, colour_class::grey},
    };
    for (const row& r : rows)
        EXPECT_EQ(classify(r.c), r.want) << r.c.h << " " << r.c.s << " " << r.c.v;
}

TEST(ObjectLooks, HsvRoundTripsEveryComponentTriple) {
    for (u32 r = 0; r < 32; ++r)
        for (u32 g = 0; g < 32; ++g)
            for (u32 b = 0; b < 32; ++b) {
                const hsv c = to_hsv(r, g, b);
                u32 r2, g2, b2;
                from_hsv(c.h, c.s, c.v, r2, g2, b2);
                ASSERT_EQ(rgb(r2, g2, b2), rgb(r, g, b)) << r << " " << g << " " << b;
            }
}

TEST(ObjectLooks, PartRecolouringKeepsSkinAndLightGreys) {
    const look_part green{1, 0, 1.0f / 3.0f, -1, 1};
    struct row {
        u32 r, g, b;
        bool changes;
    };
    const row rows[] = {
        {4, 6, 28, true},     // a blue outfit
        {10, 10, 10, true},   // a dark grey
        {25, 25, 25, false},  // a light grey
        {28, 20, 15, false},  // skin
    };
    for (const row& x : rows) {
        u32 r = x.r, g = x.g, b = x.b;
        recolour(green, r, g, b);
        const hsv c = to_hsv(r, g, b);
        if (x.changes) {
            EXPECT_NEAR(c.h, 1.0f / 3.0f, 0.02f);
            EXPECT_GE(c.s, 0.59f);
        } else {
            EXPECT_EQ(rgb(r, g, b), rgb(x.r, x.g, x.b));
        }
    }
    // A target saturation changes every colour, the value scaled.
    u32 r = 28, g = 20, b = 15;
    recolour({1, 0, 0.5f, 1.0f, 0.5f}, r, g, b);
    EXPECT_EQ(rgb(r, g, b), rgb(0, 14, 14));
}

TEST(ObjectLooks, OutfitThemes) {
    // A blue outfit colour: h 0.6299, s 0.8571, v 0.9032.
    const u32 r0 = 4, g0 = 11, b0 = 28;
    const hsv in = to_hsv(r0, g0, b0);
    const f32 d = 0.25f;
    struct row {
        s32 theme;
        f32 h, s, v;
    };
    const row rows[] = {
        {0, in.h + d, in.s, in.v},
        {3, 0.47f + 0.3f * in.h, in.s, in.v},
        {4, 0.97f + 0.17f * in.h - 1.0f, in.s, in.v},
        {5, 0.5f + d, in.s, in.v},
        {6, in.h + d, 1.0f, in.v},
        {7, in.h + d, 0.32f, in.v},
        {9, in.h + d, in.s, in.v},  // not listed: as theme 0
    };
    for (const row& x : rows) {
        u32 r = r0, g = g0, b = b0;
        ASSERT_TRUE(outfit_theme_colour(x.theme, d, r, g, b)) << x.theme;
        const hsv out = to_hsv(r, g, b);
        EXPECT_NEAR(out.h, x.h, 0.03f) << x.theme;
        EXPECT_NEAR(out.s, x.s, 0.04f) << x.theme;
        EXPECT_NEAR(out.v, x.v, 0.02f) << x.theme;
    }
    // Theme 0 brightens a dark colour shifted into the yellows.
    u32 r = 4, g = 4, b = 14;  // h 0.667, v 0.45
    ASSERT_TRUE(outfit_theme_colour(0, 0.5f, r, g, b));
    EXPECT_NEAR(to_hsv(r, g, b).v, 0.6f + 0.4f * 14.0f / 31.0f, 0.02f);
    // Greys and light skin stay.
    for (const std::array<u32, 3> c : {std::array<u32, 3>{20, 20, 20}, {28, 20, 15}}) {
        u32 cr = c[0], cg = c[1], cb = c[2];
        EXPECT_FALSE(outfit_theme_colour(0, d, cr, cg, cb));
    }
}

TEST(ObjectLooks, ThemesOneAndTwoChangeTheDarkerHalfOfTheLastFrame) {
    const std::array<u32, 3> dark{4, 6, 20}, bright{8, 12, 31};
    theme_histogram h;
    const auto draw = [&](s32 theme, std::array<u32, 3> c, bool count = true) {
        outfit_theme_colour(theme, 0.1f, c[0], c[1], c[2], &h, count);
        return c;
    };
    // Frame 1 only counts: no median yet.
    h.begin(1, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(draw(1, dark), dark);
    EXPECT_EQ(draw(1, bright), bright);
    // Frame 2: the median is dark's bin; dark (in it) changes, bright (above) stays.
    h.begin(1, 2);
    EXPECT_EQ(h.median, histogram_bin(to_hsv(dark[0], dark[1], dark[2])));
    std::array<u32, 3> c = draw(1, dark);
    EXPECT_NEAR(to_hsv(c[0], c[1], c[2]).v, 0.95f, 0.02f);
    EXPECT_NEAR(to_hsv(c[0], c[1], c[2]).h, to_hsv(dark[0], dark[1], dark[2]).h, 0.02f);
    EXPECT_EQ(draw(1, bright), bright);
    c = draw(2, dark);  // theme 2: a fixed light colour
    EXPECT_GT(to_hsv(c[0], c[1], c[2]).v, 0.9f);
    EXPECT_LT(to_hsv(c[0], c[1], c[2]).s, 0.2f);
    // The same frame again keeps the counts; a changed look starts over.
    h.begin(1, 2);
    EXPECT_GE(h.median, 0);
    h.begin(2, 2);
    EXPECT_EQ(h.median, -1);
    EXPECT_EQ(draw(1, dark, false), dark);
    // Without a histogram, themes 1 and 2 change nothing.
    std::array<u32, 3> d = dark;
    EXPECT_FALSE(outfit_theme_colour(1, 0.1f, d[0], d[1], d[2]));
}

TEST(ObjectLooks, OutfitSwitchForms) {
    object_look with;
    with.outfit_shift = 0.2f;
    with.outfit_theme = 4;
    const object_look without;
    struct row {
        const char* outfit;
        const char* theme;
        const object_look* look;
        bool applies;
        f32 shift;
        s32 theme_out;
    };
    const row rows[] = {
        {nullptr, nullptr, &with, true, 0.2f, 4},
        {"off", nullptr, &with, false, 0, 0},
        {"", nullptr, &with, true, 0.2f, 4},      // empty keeps the table's
        {"0.5", nullptr, &with, true, 0.5f, 4},
        {"0.5", nullptr, &without, false, 0, 0},  // a number gives no outfit to a record without one
        {"nonsense", "3", &with, true, 0.2f, 3},
        {nullptr, "x", &with, true, 0.2f, 4},
    };
    for (const row& x : rows) {
        f32 shift = 0;
        s32 theme = 0;
        const bool applies = outfit_of(outfit_switches_from(x.outfit, x.theme), *x.look, shift, theme);
        EXPECT_EQ(applies, x.applies) << (x.outfit ? x.outfit : "unset");
        if (applies) {
            EXPECT_FLOAT_EQ(shift, x.shift);
            EXPECT_EQ(theme, x.theme_out);
        }
    }
}

TEST(ObjectLooks, SkinSamplesOfARecolouredPartAtTheirBoundaries) {
    struct row {
        hsv c;
        bool sampled;
    };
    const row rows[] = {
        {{0.05f, 0.4f, 0.2801f}, true},  {{0.05f, 0.4f, 0.28f}, false},  // v > 0.28
        {{0.0151f, 0.4f, 0.8f}, true},   {{0.015f, 0.4f, 0.8f}, false},  // 0.015 < h
        {{0.1299f, 0.4f, 0.8f}, true},   {{0.13f, 0.4f, 0.8f}, false},   // h < 0.13
        {{0.05f, 0.1501f, 0.8f}, true},  {{0.05f, 0.15f, 0.8f}, false},  // 0.15 < s
        {{0.02f, 0.6f, 0.8f}, true},     {{0.02f, 0.6001f, 0.8f}, false},  // s <= 0.6 below h 0.04
        {{0.04f, 0.6001f, 0.8f}, true},  {{0.0399f, 0.7f, 0.8f}, false},   // deeper skin from h 0.04
        {{0.12f, 0.7999f, 0.8f}, true},  {{0.12f, 0.8f, 0.8f}, false},     // s < 0.8
    };
    for (const row& x : rows) {
        skin_stats look;
        skin_sample(x.c, look);
        EXPECT_EQ(look.count, x.sampled ? 1u : 0u) << x.c.h << " " << x.c.s << " " << x.c.v;
        if (x.sampled) EXPECT_DOUBLE_EQ(look.h, f64{x.c.h});
    }
    // A set takes at most 100000 samples.
    skin_stats full;
    full.count = skin_stats::most;
    skin_sample({0.05f, 0.4f, 0.8f}, full);
    EXPECT_EQ(full.count, skin_stats::most);
    EXPECT_EQ(full.h, 0.0);
}

TEST(ObjectLooks, SkinMatchingOfABorrowedModelAtItsBoundaries) {
    skin_stats look;
    look.add({0.08f, 0.5f, 0.8f});
    // Neighbouring 5-bit colours on either side of each bound of the skin window.
    struct row {
        std::array<u32, 3> c;
        bool matched;
    };
    const row rows[] = {
        {{31, 20, 7}, true},   // h 0.090, s 0.774, v 1
        {{31, 20, 6}, false},  // s 0.806: not below 0.8
        {{31, 28, 26}, true},  // s 0.161
        {{31, 28, 27}, false}, // s 0.129: not above 0.15
        {{31, 10, 7}, true},   // h 0.021
        {{31, 9, 7}, false},   // h 0.014: not above 0.015
        {{31, 25, 7}, true},   // h 0.125
        {{31, 26, 7}, false},  // h 0.132: not below 0.13
        {{9, 4, 2}, true},     // v 0.290
        {{8, 4, 2}, false},    // v 0.258: not above 0.28
    };
    for (const row& x : rows) {
        skin_stats model;
        u32 r = x.c[0], g = x.c[1], b = x.c[2];
        EXPECT_EQ(skin_match(look, model, true, r, g, b), x.matched) << x.c[0] << " " << x.c[1] << " " << x.c[2];
        EXPECT_EQ(model.count, x.matched ? 1u : 0u);
        if (!x.matched) {
            EXPECT_EQ(rgb(r, g, b), rgb(x.c[0], x.c[1], x.c[2]));
            continue;
        }
        // The model's one sample is its mean: the colour takes the look's mean value as well.
        u32 wr = 0, wg = 0, wb = 0;
        from_hsv(0.08f, 0.5f, 0.8f, wr, wg, wb);
        EXPECT_EQ(rgb(r, g, b), rgb(wr, wg, wb));
    }

    // The value moves by the look's mean less the model's, clamped to 0.05..1.
    struct shift_row {
        f32 look_v, model_v;  // the means; the colour (31, 20, 7) has v 1
        std::array<u32, 3> c;
        f32 want_v;
    };
    const shift_row shifts[] = {
        {0.8f, 0.9f, {31, 20, 7}, 0.9f},
        {0.3f, 0.5f, {31, 20, 7}, 0.8f},
        {1.0f, 0.3f, {15, 10, 4}, 1.0f},    // v 0.48 + 0.7: clamped to 1
        {0.3f, 1.0f, {10, 7, 3}, 0.05f},    // v 0.32 - 0.7: clamped to 0.05
    };
    for (const shift_row& x : shifts) {
        skin_stats l, model;
        l.add({0.08f, 0.5f, x.look_v});
        model.add({0.08f, 0.5f, x.model_v});
        u32 r = x.c[0], g = x.c[1], b = x.c[2];
        ASSERT_TRUE(skin_match(l, model, false, r, g, b));
        EXPECT_EQ(model.count, 1u);  // not added
        u32 wr = 0, wg = 0, wb = 0;
        from_hsv(0.08f, 0.5f, x.want_v, wr, wg, wb);
        EXPECT_EQ(rgb(r, g, b), rgb(wr, wg, wb)) << x.look_v << " " << x.model_v;
    }
    // No samples in the look: nothing changes.
    skin_stats empty, model;
    u32 r = 31, g = 20, b = 7;
    EXPECT_FALSE(skin_match(empty, model, true, r, g, b));
    EXPECT_EQ(model.count, 0u);
}

/// The rig's square copied to polygon RAM 0x200 (model 0x800200).
u32 second_square(looks_rig& rig) {
    u32* ram = rig.state.scene.polygon_ram.data();
    std::copy(ram + 0x100, ram + 0x180, ram + 0x200);
    return 0x800200u;
}

TEST(ObjectLooks, SkinMatchingThroughTheObjectBuilder) {
    // A recoloured body part (model 0x100) whose skin the recolouring keeps,
    // and a borrowed head (model 0x200, no part hue) in a darker, redder skin.
    const std::array<u32, 3> body{28, 20, 15}, head{20, 9, 5};
    const auto lit = [](std::array<u32, 3> c) { return rgb(c[0] * 31 / 63, c[1] * 31 / 63, c[2] * 31 / 63); };
    const hsv body_hsv = to_hsv(body[0], body[1], body[2]), head_hsv = to_hsv(head[0], head[1], head[2]);
    // The head's one sample is its own mean, so it takes the body's value too.
    std::array<u32, 3> matched{};
    from_hsv(body_hsv.h, body_hsv.s, body_hsv.v, matched[0], matched[1], matched[2]);
    ASSERT_NE(matched, head);

    struct row {
        const char* what;
        const char* skin_switch;
        u32 look_key;
        bool redrawing, free_cam;
        bool body_colour_recoloured;  // the body's colour is one the recolouring changes
        u32 samples;                  // in the look's statistics after the body's draw
        std::array<u32, 3> head_drawn;
    };
    const row rows[] = {
        {"matched", nullptr, 0x1234, false, false, false, 1, matched},
        {"switched off", "off", 0x1234, false, false, false, 0, head},
        {"any other text keeps it on", "on", 0x1234, false, false, false, 1, matched},
        {"no look", nullptr, 0, false, false, false, 0, head},
        {"a redraw adds nothing", nullptr, 0x1234, true, false, false, 0, head},
        {"the free camera adds nothing", nullptr, 0x1234, false, true, false, 0, head},
        {"a recoloured colour is no skin", nullptr, 0x1234, false, false, true, 0, head},
    };
    for (const row& x : rows) {
        if (x.skin_switch) setenv("QK_SKIN_MATCH", x.skin_switch, 1);
        looks_rig rig;
        const u32 body_model = rig.put_square(), head_model = second_square(rig);
        rig.looks.parts[0x100] = {look_part{1, 0, 0.6f, -1, 1}};
        rig.looks.look.owner = 0;
        rig.looks.look.look_key = x.look_key;
        rig.looks.look.look_generation = 1;
        rig.state.looks.hooks.redrawing = x.redrawing;
        rig.state.object_free_cam = x.free_cam;
        rig.state.free_cam_transform = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        const std::array<u32, 3> body_colour = x.body_colour_recoloured ? std::array<u32, 3>{4, 6, 28} : body;
        rig.colours.set(1, body_colour[0], body_colour[1], body_colour[2]);
        rig.start_list();
        const u32 drawn_body = rig.draw(body_model);
        if (!x.body_colour_recoloured) EXPECT_EQ(drawn_body, lit(body)) << x.what;
        const auto found = rig.state.looks.look_skins.find(u64{1} << 32 | x.look_key);
        const u64 samples = found == rig.state.looks.look_skins.end() ? 0 : found->second.count;
        EXPECT_EQ(samples, x.samples) << x.what;
        rig.colours.set(1, head[0], head[1], head[2]);
        EXPECT_EQ(rig.draw(head_model), lit(x.head_drawn)) << x.what;
        if (x.skin_switch) unsetenv("QK_SKIN_MATCH");
    }

    // A new generation of the look (its look changed) starts without samples;
    // the old generation's (a departed look's) still match.
    looks_rig rig;
    const u32 body_model = rig.put_square(), head_model = second_square(rig);
    rig.looks.parts[0x100] = {look_part{1, 0, 0.6f, -1, 1}};
    rig.looks.look.owner = 0;
    rig.looks.look.look_key = 0x1234;
    rig.looks.look.look_generation = 1;
    rig.colours.set(1, body[0], body[1], body[2]);
    rig.start_list();
    rig.draw(body_model);
    rig.colours.set(1, head[0], head[1], head[2]);
    rig.looks.look.look_generation = 2;
    EXPECT_EQ(rig.draw(head_model), lit(head));
    rig.looks.look.look_generation = 1;
    EXPECT_EQ(rig.draw(head_model), lit(matched));
    // A second, lighter skin on the head: its value moves by the body's mean
    // less the mean of the head's two samples.
    const std::array<u32, 3> light_head{26, 14, 9};
    const hsv light = to_hsv(light_head[0], light_head[1], light_head[2]);
    const f64 own = (f64{head_hsv.v} + f64{light.v}) / 2;
    const f32 v = static_cast<f32>(std::clamp(f64{light.v} + (f64{body_hsv.v} - own), 0.05, 1.0));
    std::array<u32, 3> want{};
    from_hsv(body_hsv.h, body_hsv.s, v, want[0], want[1], want[2]);
    rig.colours.set(1, light_head[0], light_head[1], light_head[2]);
    EXPECT_EQ(rig.draw(head_model), lit(want));
    EXPECT_EQ(rig.state.looks.draws[0x200].skin.count, 2u);
}

TEST(ObjectLooks, BuildUpPhases) {
    object_look l;
    l.building = true;
    l.first = 0;
    l.second = 70;
    l.polygons = 16;
    // The last polygon (15): hidden, then white for 4 frames, grey until the
    // second phase, white again for 4 frames, then as it is.
    struct row {
        s64 frame;
        s64 polygon;
        build_phase want;
    };
    const row rows[] = {
        {-1, 0, build_phase::hidden}, {0, 0, build_phase::white},   {0, 1, build_phase::hidden},
        {14, 15, build_phase::hidden}, {15, 15, build_phase::white}, {18, 15, build_phase::white},
        {19, 15, build_phase::grey},  {19, 14, build_phase::grey},  {69, 15, build_phase::grey},
        {70, 0, build_phase::white},  {70, 1, build_phase::grey},   {79, 15, build_phase::grey},
        {80, 15, build_phase::white}, {83, 15, build_phase::white}, {84, 15, build_phase::normal},
        {200, 0, build_phase::normal},
    };
    for (const row& x : rows) {
        l.frames = x.frame;
        EXPECT_EQ(phase_of(l, x.polygon), x.want) << x.frame << " " << x.polygon;
    }
    u32 r = 31, g = 0, b = 0;
    phase_colour(build_phase::grey, r, g, b);
    EXPECT_EQ(rgb(r, g, b), rgb(13, 13, 13));
    phase_colour(build_phase::white, r, g, b);
    EXPECT_EQ(rgb(r, g, b), rgb(31, 31, 31));

    // Through the object builder: hidden draws nothing, white is full white.
    looks_rig rig;
    const u32 b_word = rig.put_square();
    rig.looks.look = l;
    rig.looks.look.frames = -1;
    rig.start_list();
    EXPECT_EQ(rig.draw(b_word), 0u);
    rig.looks.look.frames = 0;
    EXPECT_EQ(rig.draw(b_word), rgb(15, 15, 15));  // white at entry 0's level 31
}

TEST(ObjectLooks, MetalLooks) {
    // The polygon's colour (31, 16, 8) at entry 0 (level 31) unless a metal look applies.
    const u32 plain = rgb(31 * 31 / 63, 16 * 31 / 63, 8 * 31 / 63);
    const u32 silver = rgb(29, 30, 31);           // m = 1: 0.93, 0.96, 1 at entry 5 (level 63)
    const u32 gold = 0xFFFCED;                    // grey 31 at entry 5: the ramp's top
    const u32 gold_dim = gold_colour(widen(15));  // grey 31 at entry 0 (level 31)
    struct row {
        s32 mode;
        bool silver;
        s32 owner;
        bool reference;
        u8 bits;
        bool shared_neck;  // the model's part entry has a neck slot
        std::array<u32, 2> want;  // first and second draw in one list
    };
    const row rows[] = {
        {0, false, -1, true, 0, false, {plain, plain}},
        {0, true, 1, false, 0, false, {silver, silver}},  // mode 0: silver, no gold
        {1, true, 0, false, 0, false, {silver, silver}},
        {1, true, 1, false, 0, false, {gold, gold}},
        {2, true, 0, false, 0, false, {gold, gold}},
        {2, false, -1, true, 1, false, {gold_dim, gold_dim}},
        {1, false, -1, true, 1, false, {plain, plain}},  // player 0's bit: gold only in mode 2
        {1, false, -1, true, 2, false, {gold_dim, gold_dim}},
        {1, false, -1, true, 3, false, {plain, gold_dim}},  // both: the second draw is player 1's
        {1, false, -1, true, 1, true, {plain, plain}},      // a neck slot: first draw player 0, bit 0 only
        {2, false, -1, true, 2, true, {plain, gold_dim}},
        {2, false, -1, false, 3, false, {plain, plain}},  // not a reference model
    };
    for (const row& x : rows) {
        looks_rig rig;
        rig.put_square();
        looks_hooks& h = rig.state.looks.hooks;
        h.mode = x.mode;
        h.reference_bits = x.bits;
        rig.looks.look.silver = x.silver;
        rig.looks.look.owner = x.owner;
        rig.looks.look.reference = x.reference;
        if (x.shared_neck) rig.looks.parts[0x100] = {look_part{1, 0, -1, -1, 1, 0, 1, -1}};
        rig.start_list();
        const u32 first = rig.draw(), second = rig.draw();
        EXPECT_EQ(first, x.want[0]) << x.mode << " " << x.silver << " " << x.owner << " " << int{x.bits};
        EXPECT_EQ(second, x.want[1]) << x.mode << " " << x.silver << " " << x.owner << " " << int{x.bits};
    }
    // A shadow polygon is never gold.
    looks_rig rig;
    const u32 b_word = rig.put_square(1u << 13);
    rig.state.looks.hooks.mode = 2;
    rig.looks.look.silver = true;
    rig.start_list();
    EXPECT_EQ(rig.draw(b_word) & 0xFFFFFF, silver);
}

TEST(ObjectLooks, PartEntryChoice) {
    const look_part red{1, 0, 0.0f, 1.0f, 1.0f}, blue{1, 0, 2.0f / 3.0f, 1.0f, 1.0f};
    const u32 r = rgb(15, 0, 0), b = rgb(0, 0, 15);
    {
        // No valid necks: the second entry on the second draw only.
        looks_rig rig;
        rig.put_square();
        rig.looks.parts[0x100] = {red, blue};
        rig.start_list();
        EXPECT_EQ(rig.draw(), r);
        EXPECT_EQ(rig.draw(), b);
        EXPECT_EQ(rig.draw(), r);
        rig.start_list();  // a new list counts again
        EXPECT_EQ(rig.draw(), r);
        EXPECT_EQ(rig.draw(), b);
        // The object is asked about where the matrix puts it.
        EXPECT_EQ(rig.looks.asked_at.back(), (vec3{0, 0, 0}));
    }
    {
        // Both necks valid: the entry of the nearer torso.
        looks_rig rig;
        rig.put_square();
        rig.looks.parts[0x100] = {red, blue};
        for (std::size_t p = 0; p < 2; ++p) {
            rig.state.looks.necks[p].torso_valid = true;
            rig.state.looks.necks[p].torso_translation = {p == 0 ? -5.0f : 5.0f, 0, 0};
        }
        rig.state.looks.hooks.neck_in_use = {true, true};
        rig.start_list();
        rig.state.scene.view.matrix[9] = 4;
        EXPECT_EQ(rig.draw(), b);
        rig.state.scene.view.matrix[9] = -4;
        EXPECT_EQ(rig.draw(), r);
    }
    {
        // The side switch: the viewport's centre picks, and an entry for the other side is not used.
        looks_rig rig;
        rig.put_square();
        rig.state.looks.hooks.side = true;
        rig.looks.parts[0x100] = {red, blue};
        rig.start_list();
        EXPECT_EQ(rig.draw(), r);
        rig.state.scene.view.left = 300;
        rig.state.scene.view.right = 400;
        EXPECT_EQ(rig.draw(), b);
        look_part left_only = blue;
        left_only.side = 0;
        rig.looks.parts[0x100] = {left_only};
        EXPECT_EQ(rig.draw(), rgb(15, 7, 3));  // on the right: drawn as it is
    }
    {
        // A turn about the vertical axis: a half turn mirrors x.
        looks_rig rig;
        model_words m({-1, 1, 0}, {-1, -1, 0});
        m.entry(1 | 2u << 8 | 1u << 10 | 1u << 14, {0, 0, -1}, {3, 1, 0}, {3, -1, 0});
        std::copy(m.w.begin(), m.w.end(), rig.state.scene.polygon_ram.data() + 0x100);
        rig.state.scene.view.matrix[11] = 10;
        rig.start_list();
        rig.draw();
        const f32 plain_x = rig.state.scene.quads[0].p[2]->x;
        rig.looks.parts[0x100] = {look_part{-1, 0.0000001f, -1, -1, 1}};
        rig.draw();
        EXPECT_NEAR(rig.state.scene.quads[1].p[2]->x, -plain_x, 1e-4f);
    }
    {
        // Looks off: nothing is asked.
        looks_rig rig;
        rig.put_square();
        rig.state.looks.hooks.on = false;
        rig.looks.parts[0x100] = {blue};
        rig.start_list();
        EXPECT_EQ(rig.draw(), rgb(15, 7, 3));
        EXPECT_TRUE(rig.looks.asked_at.empty());
    }
}

/// A torso 10 high along y (0..10), 4 across, its top point on the centre line at 10.
std::vector<f32> torso_points() {
    return {0, 0, 0, 0, 10, 0, 2, 0, 2, -2, 10, -2, 2, 10, -2, -2, 0, 2, 1.9f, 10, 1.9f};
}

/// A head whose lowest centre point is at y0 in its own space.
std::vector<f32> head_points(f32 y0) { return {0, y0, 0, 0, y0 + 3, 0, 0.1f, y0 + 1, 0.1f}; }

struct neck_rig {
    std::array<neck_slot, 2> necks;
    looks_hooks hooks;
    std::vector<f32> torso = torso_points();
    std::array<f32, 12> torso_matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 20};
    std::array<f32, 12> head_matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 12, 20};

    neck_rig() { hooks.neck_in_use = {true, false}; }
    /// One list: the torso, then the head with its low point at y0; the offset the head got.
    std::optional<vec3> list(f32 y0) {
        const std::vector<f32> head = head_points(y0);
        record_torso(necks[0], torso_matrix, torso, 0x1234);
        vec3 offset{};
        const bool moved = head_offset(necks[0], false, head_matrix, head, look_part{}, offset);
        neck_pass_start(necks, hooks, {std::span<const f32>(torso), {}}, 9);
        return moved ? std::optional<vec3>(offset) : std::nullopt;
    }
};

TEST(NeckFit, GapFromTheHeadsLowPoint) {
    // Top 10, margin 0.5: head low 9.5 touches.
    neck_rig touching;
    touching.list(-2.5f);
    EXPECT_EQ(touching.necks[0].gap, 0.0f);
    EXPECT_FALSE(touching.list(-2.5f));

    neck_rig rig;
    std::string log = logged([&] {
        setenv("QK_NECKLOG", "1", 1);
        rig.list(-1.5f);  // head low 10.5: a gap of 1
        unsetenv("QK_NECKLOG");
    });
    EXPECT_EQ(log, "NECK pl0 gap 1.000 (head 10.500 top 10.000 axis 1+, torso height 10.000)\n");
    EXPECT_FLOAT_EQ(rig.necks[0].gap, 0.35f);
    const std::optional<vec3> offset = rig.list(-1.5f);
    ASSERT_TRUE(offset);
    EXPECT_NEAR((*offset)[1], -0.35f, 1e-6f);  // the gap of the list before, downwards
    EXPECT_FLOAT_EQ(rig.necks[0].gap, 0.35f + 0.65f * 0.35f);

    // A redraw keeps the gap.
    const f32 kept = rig.necks[0].gap;
    rig.hooks.redrawing = true;
    rig.list(-1.5f);
    EXPECT_EQ(rig.necks[0].gap, kept);
    rig.hooks.redrawing = false;

    // 0.3 x the height is a wrong match: the gap decays.
    rig.list(0.5f);
    EXPECT_FLOAT_EQ(rig.necks[0].gap, kept * 0.65f);

    // QK_NO_NECK_FIT: 0 at the next list.
    setenv("QK_NO_NECK_FIT", "", 1);
    rig.list(-1.5f);
    unsetenv("QK_NO_NECK_FIT");
    EXPECT_EQ(rig.necks[0].gap, 0.0f);

    // A slot out of use loses its torso and measures nothing.
    rig.hooks.neck_in_use = {false, false};
    rig.list(-1.5f);
    EXPECT_FALSE(rig.necks[0].torso_valid);
    EXPECT_EQ(rig.necks[0].gap, 0.0f);
}

TEST(NeckFit, TurnedTorsoAndSingularHead) {
    // The torso lies on its side (its y along view x): the gap is along the torso's y all the same.
    neck_rig rig;
    rig.torso_matrix = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 20};
    rig.head_matrix = {0, 1, 0, -1, 0, 0, 0, 0, 1, -12, 0, 20};
    rig.list(-1.5f);
    EXPECT_FLOAT_EQ(rig.necks[0].gap, 0.35f);
    EXPECT_EQ(rig.necks[0].axis, 1);
    std::optional<vec3> offset = rig.list(-1.5f);
    ASSERT_TRUE(offset);
    EXPECT_NEAR((*offset)[1], -0.35f, 1e-5f);
    // A flat head matrix gets no offset; a flat torso is not recorded.
    rig.head_matrix = {1, 0, 0, 0, 0, 0, 0, 0, 1, -12, 0, 20};
    EXPECT_FALSE(rig.list(-1.5f));
    neck_slot flat;
    record_torso(flat, {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, rig.torso, 1);
    EXPECT_FALSE(flat.torso_valid);
}

TEST(NeckFit, HeadLogLine) {
    neck_rig rig;
    const std::string log = logged([&] {
        setenv("QK_HEADLOG", "1", 1);
        rig.hooks.moves = {0x12AB, 0};
        rig.hooks.lean = {2.5f, 0};
        rig.list(-1.5f);
        unsetenv("QK_HEADLOG");
    });
    EXPECT_EQ(log, "HEAD f9 pl0 move 12ab lean 2.5 r 1.0000 0.0000 0.0000 0.0000 1.0000 0.0000 0.0000 0.0000 "
                   "1.0000 v 1.0000 0.0000 0.0000 0.0000 1.0000 0.0000 0.0000 0.0000 1.0000\n");
}

TEST(NeckFit, HeadMovedDownThroughTheObjectBuilder) {
    looks_rig rig;
    // The torso: model 0x100; the head: model 0x200, drawn higher, with player 0's neck slot.
    model_words torso({-2, 0, 0}, {2, 10, 0});
    torso.entry(1 | 2u << 8 | 1u << 10 | 1u << 14, {0, 0, -1}, {0, 10, 0}, {0, 0, 0}).end();
    model_words head({0, -1.5f, 0}, {0, 1.5f, 0});
    head.entry(1 | 2u << 8 | 1u << 10 | 1u << 14, {0, 0, -1}, {0.1f, -1.5f, 0}, {0.1f, 1.5f, 0}).end();
    std::copy(torso.w.begin(), torso.w.end(), rig.state.scene.polygon_ram.data() + 0x100);
    std::copy(head.w.begin(), head.w.end(), rig.state.scene.polygon_ram.data() + 0x200);
    looks_hooks& h = rig.state.looks.hooks;
    h.torso_models = {0x100, 0};
    h.neck_in_use = {true, false};
    rig.looks.parts[0x200] = {look_part{1, 0, -1, -1, 1, 0, 0, -1}};
    std::vector<f32> heights;
    for (int list = 0; list < 3; ++list) {
        rig.state.scene.empty_pools();
        rig.start_list();
        rig.state.scene.view.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -5, 40};
        rig.draw(0x800100u);
        rig.state.scene.view.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 7, 40};  // head low 10.5: a gap of 1
        const std::size_t before = rig.state.scene.quad_end;
        rig.draw(0x800200u);
        ASSERT_GT(rig.state.scene.quad_end, before);
        heights.push_back(rig.state.scene.quads[before].p[1]->y);
    }
    // The first list only measures; then the head comes down by 35 % of the rest of the gap per list.
    EXPECT_NEAR(heights[0] - heights[1], 0.35f, 1e-4f);
    EXPECT_NEAR(heights[1] - heights[2], 0.65f * 0.35f, 1e-4f);
}

/// A main ROM image with a fighter record, its head record and a list, and a
/// polygon ROM with three models.
struct dump_rig {
    static constexpr u32 record = 0xFD0100, head = 0xFD0300, list = 0xFD0580;
    std::vector<u8> rom = std::vector<u8>(0xFD0600, 0);
    std::vector<u8> polygons = std::vector<u8>(0x400 * 4, 0);
    std::vector<u8> work = std::vector<u8>(0x2000, 0);
    display_state state;
    colour_memory colours;
    std::vector<u16> list_words = std::vector<u16>(display_state::ring_words, 0);

    void put32(std::vector<u8>& m, u64 at, u32 v) {
        for (int i = 0; i < 4; ++i) m[at + static_cast<u64>(i)] = static_cast<u8>(v >> (8 * i));
    }
    void descriptor(u32 at, u32 model) { put32(rom, at + 8, model); }
    void model(u32 word, f32 y) {
        model_words m({0, y, 1}, {1, y, 1});
        m.entry(1 | 2u << 8 | 1u << 12, {0, 0, -1}, {0, 1, 2}, {1, 1, 2});
        m.entry(2 | 1u << 8, {0, 0, -1}, {2, 2, 2});
        m.end();
        for (std::size_t i = 0; i < m.w.size(); ++i) put32(polygons, (word + i) * 4, m.w[i]);
    }
    dump_rig() {
        state.scene.init();
        state.scene.view.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        state.scene.object_table[0] = 0x0405;
        state.scene.object_table[1] = 0x0006;
        put32(work, 0x6B0, record);
        put32(rom, record + 18, 0x2D0000);
        descriptor(0x2D0000, 0x100);
        put32(rom, record + 0x72, head);
        put32(rom, head + 0x40 + 4 * 2, 0x2D0010);
        descriptor(0x2D0010, 0x200);
        put32(rom, record + 94, list);
        put32(rom, list + 4 * 3, 0x2D0020);
        descriptor(0x2D0020, 0x280);
        model(0x100, 0);
        model(0x200, std::numeric_limits<f32>::quiet_NaN());
        model(0x280, std::numeric_limits<f32>::infinity());
        model(0x300, 5);  // the stage's
        state.looks.hooks.rom = rom;
        state.looks.hooks.work_ram = work;
    }
    void draw(u64 frame, u32 b) {
        list_memory m = colours.memory(list_words);
        m.polygon_rom = polygons;
        m.frame_counter = frame;
        dump_model(state, m, 0x40000, b, 0);
    }
};

TEST(ModelDump, OneLinePerModelOfTheFighterThatParses) {
    const std::string path = ::testing::TempDir() + "/qk_model_dump.txt";
    std::filesystem::remove(path);
    setenv("QK_DUMP_ZIRAVED", ("7:" + path).c_str(), 1);
    {
        dump_rig rig;
        rig.draw(6, 0x100);   // another frame
        EXPECT_FALSE(std::filesystem::exists(path));
        rig.draw(7, 0x100);
        rig.draw(7, 0x100);   // twice: once
        rig.draw(7, 0x300);   // the stage's: never
        rig.draw(7, 0x200);
        rig.draw(7, 0x280);
        rig.draw(8, 0x100);
    }
    unsetenv("QK_DUMP_ZIRAVED");
    std::ifstream in(path);
    std::vector<qknet::json::Value> lines;
    for (std::string line; std::getline(in, line);) {
        qknet::json::Value v;
        ASSERT_TRUE(qknet::json::parse(line, v)) << line;
        lines.push_back(v);
    }
    ASSERT_EQ(lines.size(), 3u);
    const qknet::json::Value& first = lines[0];
    EXPECT_EQ(first.get("rec").string(), "fd0100");
    EXPECT_EQ(first.get("tag").string(), "18");
    EXPECT_EQ(first.get("poly").number, 256);
    ASSERT_EQ(first.get("m").items.size(), 12u);
    EXPECT_EQ(first.get("m").items[0].number, 1);  // the identity the scene starts with
    // Two vertices, then the third and fourth of the quad and the triangle's third twice.
    const auto& p = first.get("p").items;
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[3].items[0].number, 1);
    EXPECT_EQ(p[4].items[0].number, 2);
    EXPECT_EQ(p[5].items[0].number, 2);
    // The quad after a colour step takes the object table's second word; the
    // triangle follows the quad's link 2 (its third and fourth become the edge).
    const auto& q = first.get("q").items;
    ASSERT_EQ(q.size(), 2u);
    const auto row = [&](std::size_t i) {
        std::vector<double> out;
        for (const auto& v : q[i].items) out.push_back(v.number);
        return out;
    };
    EXPECT_EQ(row(0), (std::vector<double>{1, 0, 2, 3, 0x1006}));
    EXPECT_EQ(row(1), (std::vector<double>{3, 2, 4, 5, 0x1006}));
    EXPECT_EQ(lines[1].get("tag").string(), "h2");
    EXPECT_EQ(lines[1].get("p").items[0].items[1].kind, qknet::json::kind_null);  // NaN
    EXPECT_EQ(lines[2].get("tag").string(), "k94_3");
    EXPECT_EQ(lines[2].get("p").items[0].items[1].kind, qknet::json::kind_null);  // infinity
}

TEST(ModelDump, ErrorStreamWithoutAFileAndNothingForANeverReachedFrame) {
    setenv("QK_DUMP_ZIRAVED", "3", 1);
    std::string log = logged([] {
        dump_rig rig;
        rig.draw(3, 0x100);
    });
    EXPECT_EQ(log.rfind("{\"rec\":\"fd0100\",\"tag\":\"18\",\"poly\":256,", 0), 0u) << log;
    EXPECT_EQ(log.back(), '\n');
    setenv("QK_DUMP_ZIRAVED", "99999", 1);
    log = logged([] {
        dump_rig rig;
        for (u64 f = 0; f < 50; ++f) rig.draw(f, 0x100);
    });
    EXPECT_EQ(log, "");
    // A work RAM too small, or a record outside the image, writes nothing.
    setenv("QK_DUMP_ZIRAVED", "3", 1);
    log = logged([] {
        dump_rig rig;
        rig.work.resize(0x1000);
        rig.state.looks.hooks.work_ram = rig.work;
        rig.draw(3, 0x100);
        dump_rig other;
        other.put32(other.work, 0x6B0, 0xFDFF00);
        other.draw(3, 0x100);
    });
    unsetenv("QK_DUMP_ZIRAVED");
    EXPECT_EQ(log, "");
}

} // namespace
