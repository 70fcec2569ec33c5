// The GPU 3D's board-independent side: the interface's base behaviours, the
// submission's polygons and bounds, the drawing's three paths, its checks
// and fall-backs with fakes built on the reference renderer, and the self-test.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/video/gpu3d_self_test.h"
#include "gpu3d_reference.h"
#include "gpu3d_scenes.h"
#include "scoped_env.h"
#include "video_support.h"

namespace {

using namespace video_test;
using kestrel_video::quad_t;  // the C library has a quad_t of its own

// Of the modes tried here, this is the one whose ordinary quads get gpu_spans: the submission
// reserves rows for them and leaves frame.spans empty. Most tests below depend on that path.
constexpr raster_mode translucent_2x{true, true, 1};

/// A renderer with nothing but a name and a drawing: the base behaviours.
struct bare_renderer : gpu3d {
    const char* name() const override { return "bare"; }
    bool draw(const gpu3d_poly*, u64, const gpu3d_span*, u64, u64, u32*, u64, s32, s32, s32, s32, f64*) override {
        return true;
    }
};

// bare_renderer overrides just name and draw, so these answers come from gpu3d itself. A renderer
// without the texture path can leave the target methods alone: it then refuses to make targets,
// has none to hand out and stays at generation 0.
TEST(Gpu3dInterface, BaseBehavioursMeanNoTargets) {
    bare_renderer r;
    EXPECT_EQ(r.repeat, 1);
    EXPECT_FALSE(r.is_software());
    EXPECT_FALSE(r.make_targets(16, 16, 2));
    EXPECT_EQ(r.target(0), nullptr);
    EXPECT_EQ(r.generation(), 0u);
    EXPECT_FALSE(r.draw_to_target(nullptr, 0, nullptr, 0, 0, 16, 16, 0, 15, 0));
}

TEST(Gpu3dInterface, TheReferenceRefusesBadPicturesAndLeavesOtherRowsAlone) {
    gpu3d_reference r;
    gpu3d_poly p{};
    p.colour = 0x00123456;
    p.flags = gpu3d_flag::not_fighter;
    // The fields are polygon, row, first pixel and last pixel, with both ends included: {0, 1, 0,
    // 3} covers four pixels of row 1. The third span ends before it starts, which is allowed and
    // covers nothing.
    const gpu3d_span spans[] = {{0, 1, 0, 3}, {0, 2, 0, 3}, {0, 3, 2, 1}};
    std::vector<u32> out(16, pixel_empty);
    // A 4 x 4 picture of 32-bit pixels needs 64 bytes, so 63 is one too few. Refusal returns
    // false, whereas a call with nothing to draw returns true; neither may touch the picture,
    // which the loop below confirms.
    EXPECT_FALSE(r.draw(&p, 1, spans, 3, 0, out.data(), 63, 4, 4, 0, 3, nullptr)) << "too few bytes";
    EXPECT_FALSE(r.draw(&p, 1, spans, 3, 0, out.data(), 64, 0, 4, 0, 3, nullptr));
    EXPECT_TRUE(r.draw(&p, 0, spans, 3, 0, out.data(), 64, 4, 4, 0, 3, nullptr)) << "no polygons: nothing to do";
    EXPECT_TRUE(r.draw(&p, 1, spans, 3, 0, out.data(), 64, 4, 4, 3, 2, nullptr)) << "y1 < y0: nothing to do";
    for (const u32 v : out) ASSERT_EQ(v, pixel_empty);
    // Here y1 is 9 although the last row is 3. The row range may run past the picture: the call
    // succeeds and draws the rows that exist, from 2 on.
    ASSERT_TRUE(r.draw(&p, 1, spans, 3, 0, out.data(), 64, 4, 4, 2, 9, nullptr));
    EXPECT_EQ(out[1 * 4 + 0], pixel_empty) << "row 1 lies outside y0..y1";
    EXPECT_EQ(out[2 * 4 + 0], 0x00123456u);
    EXPECT_EQ(out[3 * 4 + 2], pixel_empty) << "an empty span covers nothing";
}

/// The per-pixel rule on hand-made polygons.
TEST(Gpu3dInterface, OwnersDepthAndShadesFollowTheRule) {
    // Two rules are tested together. The owner of a pixel is the last solid or owner-only polygon
    // on it, and a shadow counts only if it comes later in the list. The depth polygon is tracked
    // separately, so that an owner-only line can change the colour without hiding the fighter
    // beneath from the shadow test.
    gpu3d_reference r;
    using namespace gpu3d_flag;
    std::vector<gpu3d_poly> polys(7);
    const u32 flags[] = {shadow | not_fighter, not_fighter, shadow | not_fighter, shadow | not_fighter, 0,
                         owner_only | not_fighter, shadow | fighter_shadow};
    const u32 colours[] = {0x00FFFFFF, 0x00804020, 0x00402010, 0x00FFFFFF, 0x00204080, 0x00FF0000, 0x00202020};
    // Polygons 4 to 6 share batch 1, which the skip needs: a fighter's shadow passes over a
    // fighter's solid of its own batch.
    const u32 batches[] = {0, 0, 0, 0, 1, 1, 1};
    for (std::size_t i = 0; i < polys.size(); ++i) {
        polys[i].flags = flags[i];
        polys[i].colour = colours[i];
        polys[i].batch = batches[i];
    }
    // Row 0: a shadow before a solid (no effect), two after it (the first wins).
    // Row 1: a fighter's shadow over a fighter's solid of its batch (skipped) and
    // over nothing; an owner-only line over the fighter leaves the fighter the
    // depth polygon, so the shadow skips the line's pixel too.
    const gpu3d_span spans[] = {{0, 0, 0, 1}, {1, 0, 0, 3}, {2, 0, 1, 3}, {3, 0, 1, 3},
                                {4, 1, 0, 1}, {5, 1, 1, 1}, {6, 1, 0, 3}};
    std::vector<u32> out(8, pixel_empty);
    ASSERT_TRUE(r.draw(polys.data(), polys.size(), spans, 7, 0, out.data(), 32, 4, 2, 0, 1, nullptr));
    EXPECT_EQ(out[0], 0x00804020u) << "the shadow came before the solid";
    // The owner 0x804020 halves to 0x402010 and the shadow 0x402010 to 0x201008. Their sum is
    // 0x603018, and the top byte 01 tags the pixel as shaded already. The white shadow that
    // follows adds nothing.
    EXPECT_EQ(out[1], 0x01603018u) << "the first shadow after the owner";
    EXPECT_EQ(out[4], 0x00204080u) << "a fighter's shadow skips a fighter of its batch";
    EXPECT_EQ(out[5], 0x00FF0000u) << "an owner-only line is no depth polygon";
    // With no owner there is nothing to blend yet, so the pixel holds the shadow's own half,
    // 0x202020 to 0x101010. The tag FD tells the resolve to add what lies under the 3D.
    EXPECT_EQ(out[6], 0xFD101010u) << "a shadow over nothing";
    const std::vector<u8> tex = gpu3d_reference::rgba(polys.data(), polys.size(), spans, 7, 0, 4, 2, 0, 1);
    EXPECT_EQ(tex[0 * 4 + 3], 0) << "drawn";
    EXPECT_EQ(tex[0 * 4 + 0], 0x80);
    // A halved channel reaches 127 at most and is stretched to a full byte for the texture: 16 *
    // 255 / 127 is about 32. Alpha 128 then stands for the half that the picture beneath still has
    // to supply.
    EXPECT_EQ(tex[6 * 4 + 0], 32) << "16 of 127 as a byte";
    EXPECT_EQ(tex[6 * 4 + 3], 128) << "a shadow over nothing";
}

// ---- Submission.

/// One quad submitted alone.
struct one_quad {
    // Add quads first, then call submit, which begins a frame and hands over the whole list as a
    // single flush. Tests that need several flushes in one frame, or altered caps, call
    // gpu3d_begin_frame and submit_gpu3d themselves.
    gpu3d_frame frame;
    raster_state raster;
    bitmap_rgb32 bm;
    quad_set quads;
    explicit one_quad(raster_mode mode, s32 w = 64, s32 h = 48) {
        raster.mode = mode;
        bm.allocate(w, h);
    }
    void submit(const rectangle& clip) {
        std::vector<quad_t*> list = quads.pointers();
        gpu3d_begin_frame(frame, bm);
        // A failed ASSERT leaves this function but not the test that called it, so the caller's
        // checks still run on whatever the frame holds.
        ASSERT_TRUE(submit_gpu3d(frame, raster, clip_view(clip), list.data(), static_cast<s32>(list.size()), 0));
    }
};

// A stored colour with bit 31 set is complemented first, and bit 24 of the result decides whether
// the quad is a shadow. 0xFF123456 becomes 0x00EDCBA9, a solid; 0xFE123456 becomes 0x01EDCBA9, a
// shadow. The fighter_shadow flag also needs bit 24 in the word as stored, so the second case goes
// without it.
TEST(Gpu3dSubmit, FlagsAndColourOfEachKindOfQuad) {
    using namespace gpu3d_flag;
    // The first switch is needed for gpu_spans and the second keeps shadows as blends. Without the
    // second a shadow becomes a checkerboard and loses bit 24 from its colour; the number is the
    // side of the checkerboard's squares. Squares of 2 pixels are cut into spans by the CPU, so
    // that polygon has owner_only in place of checker.
    constexpr raster_mode walk_1x{false, false, 1}, checker_2x{true, false, 2}, fixed_2x{false, true, 1};
    // The id decides the not_fighter flag: a quad with 0x001000 gets it, one with 0x080000 does
    // not.
    constexpr u32 fighter = 0x080000, stage = 0x001000;
    const struct {
        const char* what;
        raster_mode mode;
        u32 stored;
        u32 id;
        u32 flags;
        u32 colour;
    } cases[] = {
        {"solid", translucent_2x, 0x00123456, stage, not_fighter | gpu_spans, 0x00123456},
        {"a fighter's solid", translucent_2x, 0x00123456, fighter, gpu_spans, 0x00123456},
        {"a fighter's shadow under shadow depth", translucent_2x, 0x01123456, fighter,
         shadow | fighter_shadow | gpu_spans, 0x01123456},
        {"a fighter's solid stored with bits 24 and 31", translucent_2x, 0xFF123456, fighter, gpu_spans, 0x00EDCBA9},
        {"a shadow", translucent_2x, 0x01123456, stage, shadow | not_fighter | gpu_spans, 0x01123456},
        {"a fighter's shadow by the complement only", translucent_2x, 0xFE123456, fighter, shadow | gpu_spans,
         0x01EDCBA9},
        {"a checkerboard shadow at 1x", walk_1x, 0x01123456, stage, checker | not_fighter, 0x00123456},
        {"a fighter's checkerboard shadow at 1x", walk_1x, 0x01123456, fighter, checker, 0x00123456},
        {"a solid at 1x", walk_1x, 0x00123456, stage, not_fighter, 0x00123456},
        {"a checkerboard shadow of 2-pixel squares", checker_2x, 0x01123456, stage, owner_only | not_fighter,
         0x00123456},
        {"a translucent shadow of the fixed-point walk", fixed_2x, 0x01123456, fighter, shadow, 0x01123456},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        one_quad q(c.mode);
        q.quads.add({4, 4, 20, 6, 18, 20, 6, 18}, c.stored, c.id);
        q.submit({0, 63, 0, 47});
        ASSERT_EQ(q.frame.polys.size(), 1u);
        const gpu3d_poly& p = q.frame.polys[0];
        EXPECT_EQ(p.flags, c.flags);
        EXPECT_EQ(p.colour, c.colour);
        if (p.flags & gpu_spans) {
            // The vertices run from y = 4 to y = 20 and the bottom row is left out, giving rows 4
            // to 19: 16 of them. The spans of those rows are worked out later, so the CPU's list
            // has to stay empty or the quad would be drawn from both.
            EXPECT_EQ(p.first_row, 4);
            EXPECT_EQ(p.row_count, 16);
            EXPECT_EQ(q.frame.row_total, 16);
            EXPECT_TRUE(q.frame.spans.empty());
        } else {
            EXPECT_EQ(p.row_count, 0);
            EXPECT_FALSE(q.frame.spans.empty()) << "spans from the CPU";
        }
        // The resolve needs rows for blended shadows alone. A checkerboard writes plain colours,
        // so it must not widen the range.
        EXPECT_EQ(q.frame.shadow_rows.empty(), !(p.flags & shadow));
    }
}

// A quad whose corners fall on two integer points has no area to fill and is drawn as a line. The
// first one truncates to (2, 2), (10, 6), (10, 6), (2, 2), and the CPU cuts it into spans one
// pixel wide.
TEST(Gpu3dSubmit, LinesBecomeOnePixelSpansOfOwnerOnlyPolygons) {
    one_quad q(translucent_2x);
    q.quads.add({2, 2, 10.5f, 6.5f, 10.2f, 6.9f, 2.4f, 2.1f}, 0x00ABCDEF);  // two integer points
    q.quads.add({2, 10, 12, 10, 12.5f, 10.5f, 2.5f, 10.5f}, 0x01ABCDEF);    // a shadow line: checkered
    q.quads.add({-20, -20, -5, -8, -5, -8, -20, -20}, 0x00FFFFFF);          // wholly outside: nothing
    q.submit({0, 63, 0, 47});
    ASSERT_EQ(q.frame.polys.size(), 2u);
    EXPECT_EQ(q.frame.polys[0].flags, gpu3d_flag::owner_only);
    EXPECT_EQ(q.frame.polys[1].flags, gpu3d_flag::owner_only | gpu3d_flag::checker);
    EXPECT_EQ(q.frame.polys[1].colour, 0x00ABCDEFu) << "the shadow bit goes";
    for (const gpu3d_span& s : q.frame.spans) {
        EXPECT_EQ(s.x0, s.x1);
        if (s.poly == 1) {
            // On the shadow line's row 10 this keeps x = 2, 4, 6 and so on: a shadow line is
            // thinned to every second pixel in place of being blended.
            EXPECT_EQ((s.x0 ^ s.y) & 1, 0) << "a shadow line keeps pixels of even parity";
        }
    }
    // Rows are reserved for gpu_spans polygons, and there are none here.
    EXPECT_EQ(q.frame.row_total, 0);
}

TEST(Gpu3dSubmit, QuadsOutsideTheClipRowsAddNoPolygon) {
    one_quad q(translucent_2x);
    q.quads.add({4, 30, 20, 30, 20, 40, 4, 40}, 0x00FF0000);
    // Rectangles here are first x, last x, first y, last y, ends included. The clip stops at row
    // 20 and the quad starts at 30.
    q.submit({0, 63, 0, 20});
    EXPECT_TRUE(q.frame.polys.empty());
    // saved_quads has to hold the complete flush, whatever was converted: if the frame goes to the
    // CPU later, it is redrawn from this list.
    EXPECT_EQ(q.frame.saved_quads.size(), 1u) << "kept for the CPU all the same";
    EXPECT_EQ(q.frame.batches.size(), 1u);
}

// The second of three quads carries the bad vertex. Infinity and NaN are tried as well as large
// numbers because NaN compares false with everything, so a range test written the wrong way round
// would let it through.
TEST(Gpu3dSubmit, AVertexOutOfRangeSendsTheFrameToTheCpuWithEveryQuad) {
    for (const f32 bad : {1e7f, -1e7f, std::numeric_limits<f32>::infinity(), std::numeric_limits<f32>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        one_quad q(translucent_2x);
        q.quads.add({2, 2, 12, 2, 12, 12, 2, 12}, 0x00FF0000);
        q.quads.add({20, 2, bad, 2, 30, 12, 20, 12}, 0x0000FF00);
        q.quads.add({40, 2, 50, 2, 50, 12, 40, 12}, 0x000000FF);
        quad_set second(1);
        second.add({2, 30, 12, 30, 12, 40, 2, 40}, 0x00FFFF00);
        std::vector<quad_t*> a = q.quads.pointers(), b = second.pointers();
        gpu3d_begin_frame(q.frame, q.bm);
        // The submission still returns true: the frame goes on collecting quads and the switch to
        // the CPU waits until draw_gpu3d. A false here would mean the flush was not taken.
        ASSERT_TRUE(submit_gpu3d(q.frame, q.raster, clip_view({0, 63, 0, 47}), a.data(), 3, 0));
        ASSERT_TRUE(submit_gpu3d(q.frame, q.raster, clip_view({0, 63, 0, 47}), b.data(), 1, 0));
        EXPECT_TRUE(q.frame.out_of_range);
        // The first quad was converted before the bad vertex was met. After it, both the rest of
        // that flush and the next flush are just saved: 3 + 1 = 4 quads.
        EXPECT_EQ(q.frame.polys.size(), 1u) << "none converted after the vertex";
        EXPECT_EQ(q.frame.saved_quads.size(), 4u) << "every quad kept";
        // Drawn by the CPU.
        gpu3d_reference r;
        gpu3d_drawing d;
        d.renderer = &r;
        std::fill(q.bm.pixels.begin(), q.bm.pixels.end(), pixel_empty);
        // draw_gpu3d sees out_of_range, leaves the renderer alone and replays the saved quads
        // through the rasteriser. The picture was cleared just before so that what is compared
        // comes from this call.
        draw_gpu3d(d, q.frame, q.raster, q.bm, {});
        EXPECT_EQ(r.draws, 0);
        EXPECT_EQ(d.stats.cpu_redraws, 1u);
        EXPECT_FALSE(d.frame.by_gpu);
        bitmap_rgb32 cpu;
        cpu.allocate(64, 48);
        std::fill(cpu.pixels.begin(), cpu.pixels.end(), pixel_empty);
        raster_state st;
        st.mode = translucent_2x;
        // The two flushes are drawn separately and in the same order with one raster_state, as the
        // replay must do for the pictures to agree.
        raster_quads(st, cpu, clip_view({0, 63, 0, 47}), a.data(), 3);
        raster_quads(st, cpu, clip_view({0, 63, 0, 47}), b.data(), 1);
        EXPECT_EQ(first_difference(cpu, q.bm), "");
        // Pixel (45, 5) lies in the quad after the bad one and (5, 35) in the later flush, so
        // neither was lost with the conversion.
        EXPECT_EQ(q.bm.row(5)[45], 0x000000FFu);
        EXPECT_EQ(q.bm.row(35)[5], 0x00FFFF00u);
    }
}

TEST(Gpu3dSubmit, AFlushPastTheBoundsIsRefusedWhole) {
    one_quad q(translucent_2x);
    for (int i = 0; i < 6; ++i) q.quads.add({2, 2, 62, 2, 62, 46, 2, 46}, 0x00FF0000 + static_cast<u32>(i));
    std::vector<quad_t*> list = q.quads.pointers();
    gpu3d_begin_frame(q.frame, q.bm);
    // Each quad spans rows 2 to 45, 44 of them, with two slots a row: 88 slots. The first flush
    // takes 176 of the 264. The next asks for 352 more and is refused as a whole, although its
    // first quad alone would have fitted.
    q.frame.span_cap = 3 * 2 * 44;  // three quads' rows of slots
    ASSERT_TRUE(submit_gpu3d(q.frame, q.raster, clip_view({0, 63, 0, 47}), list.data(), 2, 0));
    const std::size_t polys = q.frame.polys.size();
    EXPECT_FALSE(submit_gpu3d(q.frame, q.raster, clip_view({0, 63, 0, 47}), list.data() + 2, 4, 0));
    // A refused flush must leave the polygons, batches and saved quads as they were. The caller
    // then draws it by the CPU itself, and a leftover quad would be drawn twice.
    EXPECT_EQ(q.frame.polys.size(), polys) << "the refused flush left nothing";
    EXPECT_EQ(q.frame.batches.size(), 1u);
    EXPECT_EQ(q.frame.saved_quads.size(), 2u);
    q.frame.quad_cap = 3;
    EXPECT_FALSE(submit_gpu3d(q.frame, q.raster, clip_view({0, 63, 0, 47}), list.data() + 2, 2, 0));
    // Handed to the CPU: what was kept is drawn at once, and the frame is closed.
    std::fill(q.bm.pixels.begin(), q.bm.pixels.end(), pixel_empty);
    // Both kept quads cover the same area, so (20, 20) shows the second one's colour, 0x00FF0001.
    // They have to be in the picture before the caller rasterises the refused flush on top.
    gpu3d_frame_to_cpu(q.frame, q.raster, q.bm);
    EXPECT_FALSE(q.frame.active);
    EXPECT_TRUE(q.frame.on_cpu);
    EXPECT_EQ(q.bm.row(20)[20], 0x00FF0001u);
    gpu3d_drawing d;
    gpu3d_reference r;
    d.renderer = &r;
    // The picture is already drawn, so this call counts the CPU redraw and leaves renderer and
    // pixels alone.
    draw_gpu3d(d, q.frame, q.raster, q.bm, {});
    EXPECT_EQ(d.stats.cpu_redraws, 1u);
    EXPECT_EQ(r.draws, 0);
    EXPECT_EQ(q.bm.row(20)[20], 0x00FF0001u);
}

// ---- Drawing, checks and fall-backs.

/// The reference, a few pixels off by at most 8.
struct off_by_little : gpu3d_reference {
    bool draw(const gpu3d_poly* polys, u64 pc, const gpu3d_span* spans, u64 sc, u64 slots, u32* out, u64 bytes,
              s32 w, s32 h, s32 y0, s32 y1, f64* ms) override {
        if (!gpu3d_reference::draw(polys, pc, spans, sc, slots, out, bytes, w, h, y0, y1, ms)) return false;
        int changed = 0;
        for (u64 i = 0; i < static_cast<u64>(w) * static_cast<u64>(h) && changed < 12; ++i)
            if ((out[i] & 0xFF) >= 16 && (out[i] >> 24) == 0) {
                // The amounts run from 3 to 8, twice over the 12 pixels, so none passes the
                // tolerance of 8. The test for at least 16 in the lowest channel prevents a borrow
                // from the channel above and keeps the pixel from turning black, which would count
                // as drawn on one side only.
                out[i] -= 3 + static_cast<u32>(changed % 6);
                ++changed;
            }
        return true;
    }
};

/// The reference with a wrong picture.
struct wrong : gpu3d_reference {
    bool draw(const gpu3d_poly* polys, u64 pc, const gpu3d_span* spans, u64 sc, u64 slots, u32* out, u64 bytes,
              s32 w, s32 h, s32 y0, s32 y1, f64* ms) override {
        if (!gpu3d_reference::draw(polys, pc, spans, sc, slots, out, bytes, w, h, y0, y1, ms)) return false;
        // Flipping the top bit of a channel moves it by 128, far beyond rounding, while the tag
        // byte stays the same.
        for (u64 i = 0; i < static_cast<u64>(w) * static_cast<u64>(h); ++i) out[i] ^= 0x00808080u;
        return true;
    }
};

/// A renderer whose pictures fail.
struct failing : gpu3d_reference {
    // Built with true, like the renderers of the texture tests, so that the texture path is tried
    // and can fail too. The counters show which path was attempted.
    failing() : gpu3d_reference(true) {}
    bool draw(const gpu3d_poly*, u64, const gpu3d_span*, u64, u64, u32*, u64, s32, s32, s32, s32, f64*) override {
        ++draws;
        return false;
    }
    bool draw_to_target(const gpu3d_poly*, u64, const gpu3d_span*, u64, u64, s32, s32, s32, s32, s32) override {
        ++target_draws;
        return false;
    }
};

/// Frames of the self-test scene (1140 quads, enough for a countdown check) through one renderer.
struct frame_rig {
    // The raster state, frame and drawing live across runs, so countdowns, statistics and the
    // alternation of targets carry on from one run to the next as they do in a game. Use a new rig
    // for a fresh start.
    static constexpr s32 w = 200, h = 150;
    raster_state raster;
    gpu3d_frame frame;
    gpu3d_drawing d;
    bitmap_rgb32 bm;
    std::vector<owned_quad> scene = self_test_scene(w, h);
    std::vector<quad_t*> list;
    // Tests of the texture path point ctx.target_3d here. A frame that went into a texture leaves
    // the target's number; -1 means the 3D is in bm.
    s32 target_3d = -1;
    gpu3d_frame_context ctx;

    explicit frame_rig(gpu3d& renderer, raster_mode mode = translucent_2x) {
        raster.mode = mode;
        d.renderer = &renderer;
        bm.allocate(w, h);
        // The list points to the quads held in scene, so scene must not grow or be replaced while
        // the rig is in use.
        for (owned_quad& q : scene) list.push_back(q.link());
    }
    /// A frame of the first n quads over an empty picture.
    void run(s32 n = 1140) {
        std::fill(bm.pixels.begin(), bm.pixels.end(), pixel_empty);
        gpu3d_begin_frame(frame, bm);
        // With n = 0 no flush is submitted at all, which gives a begun frame without polygons.
        if (n > 0) ASSERT_TRUE(submit_gpu3d(frame, raster, clip_view({0, w - 1, 0, h - 1}), list.data(), n, 0));
        draw_gpu3d(d, frame, raster, bm, ctx);
    }
    /// The CPU's picture of the same frame.
    bitmap_rgb32 cpu(s32 n = 1140) {
        bitmap_rgb32 out;
        out.allocate(w, h);
        std::fill(out.pixels.begin(), out.pixels.end(), pixel_empty);
        // A raster_state of its own keeps this drawing from touching the rig's stamps and shaded
        // rows, which some tests examine.
        raster_state st;
        st.mode = raster.mode;
        raster_quads(st, out, clip_view({0, w - 1, 0, h - 1}), list.data(), n);
        return out;
    }
};

TEST(Gpu3dDraw, APictureOffByRoundingKeepsTheGpu) {
    off_by_little r;
    frame_rig rig(r);
    rig.d.check_countdown = 3;
    const std::string log = logged([&] { rig.run(); });
    EXPECT_NE(log.find("gpu3d check: frame 0 200x150: 12 pixels differ (first at "), std::string::npos) << log;
    EXPECT_NE(log.find("the 3D on the GPU: 12 of 200 x 150 pixels differ by rounding (0 drawn on one only, 0 by more "
                       "than 8, colours by 8 at most): keeping the GPU\n"),
              std::string::npos)
        << log;
    // A check within the limits uses up one step of the countdown, from 3 to 2, even though the
    // pictures differed.
    EXPECT_EQ(rig.d.check_countdown, 2);
    EXPECT_EQ(rig.d.stats.checked, 1u);
    EXPECT_EQ(rig.d.stats.differed, 1u);
    EXPECT_EQ(rig.d.stats.failures, 0u);
    EXPECT_TRUE(rig.d.frame.by_gpu);
}

// All 30000 pixels are off by 128 a channel, so the limit for larger differences is passed. Giving
// up ends the countdown at once, and the CPU picture made for the check replaces the wrong one in
// the same frame.
TEST(Gpu3dDraw, AWrongPictureGivesUpAtTheFirstCheckAndShowsTheCpusPicture) {
    wrong r;
    frame_rig rig(r);
    rig.d.check_countdown = 3;
    const std::string log = logged([&] { rig.run(); });
    EXPECT_NE(log.find("the 3D on the GPU: its picture isn't the CPU's ("), std::string::npos) << log;
    EXPECT_NE(log.find("): the CPU's 3D from now on\n"), std::string::npos) << log;
    EXPECT_EQ(rig.d.stats.given_up, 1u);
    EXPECT_EQ(rig.d.stats.failures, 1u);
    EXPECT_EQ(rig.d.check_countdown, 0);
    EXPECT_EQ(first_difference(rig.cpu(), rig.bm), "") << "this frame shows the CPU's 3D";
}

TEST(Gpu3dDraw, TheCheckPassesTheCountdownAndLetsTheCpuBuffersGo) {
    gpu3d_reference r;
    frame_rig rig(r);
    rig.d.check_countdown = 1;
    std::string log = logged([&] { rig.run(); });
    EXPECT_NE(log.find("the 3D on the GPU: the game's pictures checked against the CPU's, pixel for pixel\n"),
              std::string::npos);
    EXPECT_NE(log.find("the 3D on the GPU: the CPU's drawing buffers let go ("), std::string::npos) << log;
    // At 0 no further countdown check is due, so the comparison picture and the rasteriser's
    // stamps are released. They have to be made again if the CPU is needed later.
    EXPECT_EQ(rig.d.check_countdown, 0);
    EXPECT_TRUE(rig.d.check_picture.pixels.empty());
    EXPECT_TRUE(rig.raster.stamps.empty());
    // Countdown checks only every 60th GPU frame and only for 200 polygons or more.
    rig.d.check_countdown = 2;
    // The first run was frame 0 and was checked. These are frames 1 to 59, and none is due; frame
    // 60 is due but has just 150 polygons. That check is not put off to the next frame but waits
    // for frame 120.
    for (int i = 0; i < 59; ++i) rig.run();
    EXPECT_EQ(rig.d.stats.checked, 1u);
    rig.run(150);
    EXPECT_EQ(rig.d.stats.checked, 1u) << "too few polygons";
    for (int i = 0; i < 59; ++i) rig.run();
    rig.run();
    EXPECT_EQ(rig.d.stats.checked, 2u);
    EXPECT_EQ(rig.d.check_countdown, 1);
}

// Of four frames, 0 and 2 are checked. A periodic check has no minimum of polygons, as 20 quads
// suffice here, and a wrong picture is counted and logged without giving up the GPU.
TEST(Gpu3dDraw, PeriodicChecksOnlyCount) {
    wrong r;
    frame_rig rig(r);
    rig.d.check_period = 2;
    const std::string log = logged([&] {
        for (int i = 0; i < 4; ++i) rig.run(20);
    });
    EXPECT_EQ(rig.d.stats.checked, 2u);
    EXPECT_EQ(rig.d.stats.differed, 2u);
    EXPECT_EQ(rig.d.stats.given_up, 0u);
    EXPECT_EQ(rig.d.stats.gpu_frames, 4u);
    EXPECT_NE(log.find("gpu3d check: frame 0 200x150: "), std::string::npos);
    EXPECT_EQ(log.find("the CPU's 3D from now on"), std::string::npos);
}

TEST(Gpu3dDraw, ChecksOfEveryPictureLeaveEveryOtherToTheTextures) {
    // Where the 3D can go into the renderer's texture, a check of every picture
    // takes every other one, and the pictures between take the players' path.
    gpu3d_reference r(true);
    frame_rig rig(r);
    rig.d.targets_allowed = true;
    rig.ctx.target_3d = &rig.target_3d;
    rig.d.check_period = 1;
    logged([&] {
        for (int i = 0; i < 6; ++i) rig.run(20);
    });
    // Six pictures alternate: three are checked in CPU memory and three go to a texture. A check
    // needs the pixels back, so without this the texture path would not run at all at a period of
    // 1.
    EXPECT_EQ(rig.d.stats.checked, 3u);
    EXPECT_EQ(rig.d.stats.texture_frames, 3u);
    EXPECT_EQ(rig.d.stats.differed, 0u);
    // Without the texture path every picture is checked.
    rig.d.targets_allowed = false;
    logged([&] {
        for (int i = 0; i < 4; ++i) rig.run(20);
    });
    EXPECT_EQ(rig.d.stats.checked, 7u);
    EXPECT_EQ(rig.d.stats.texture_frames, 3u);
}

TEST(Gpu3dDraw, TestDiffMakesPixelsDifferOnCountdownChecks) {
    gpu3d_reference r;
    {
        frame_rig rig(r);
        rig.d.check_countdown = 3;
        scoped_env diff("QK_GPU3D_TEST_DIFF", "-1");
        logged([&] { rig.run(); });
        // With -1 the whole picture is made to differ, which passes any share the limits allow.
        EXPECT_EQ(rig.d.stats.given_up, 1u) << "every pixel differs";
    }
    {
        frame_rig rig(r);
        rig.d.check_countdown = 3;
        scoped_env diff("QK_GPU3D_TEST_DIFF", "40");
        const std::string log = logged([&] { rig.run(); });
        // The 40 altered pixels count as drawn on one side only. The limit for 200 x 150 is far
        // higher, a twentieth or 1500, so the GPU is kept.
        EXPECT_NE(log.find("40 of 200 x 150 pixels differ by rounding (40 drawn on one only"), std::string::npos)
            << log;
        EXPECT_EQ(rig.d.stats.given_up, 0u);
    }
}

TEST(Gpu3dDraw, AFailedPictureIsDrawnByTheCpu) {
    failing r;
    frame_rig rig(r);
    const std::string log = logged([&] { rig.run(); });
    EXPECT_EQ(log, "the 3D on the GPU: a picture failed: drawn by the CPU\n");
    EXPECT_EQ(rig.d.stats.failures, 1u);
    // One failure costs one frame: it is redrawn by the CPU and not counted as a GPU frame, and
    // nothing is given up.
    EXPECT_EQ(rig.d.stats.cpu_redraws, 1u);
    EXPECT_EQ(rig.d.stats.gpu_frames, 0u);
    EXPECT_FALSE(rig.d.frame.by_gpu);
    EXPECT_EQ(first_difference(rig.cpu(), rig.bm), "");
}

// Each frame in a texture takes the other of two targets, so the one just drawn stays intact for
// the next frame. The tests below then take away the conditions one at a time.
TEST(Gpu3dDraw, TexturesTakeAlternatingTargetsUntilOneFails) {
    gpu3d_reference r(true);
    frame_rig rig(r);
    rig.d.targets_allowed = true;
    rig.ctx.target_3d = &rig.target_3d;
    rig.run();
    EXPECT_EQ(rig.target_3d, 0);
    EXPECT_EQ(r.last_target, 0);
    rig.run();
    EXPECT_EQ(rig.target_3d, 1);
    EXPECT_EQ(r.draws, 0) << "nothing came back to the CPU picture";
    EXPECT_EQ(rig.d.stats.texture_frames, 2u);
    EXPECT_EQ(rig.d.stats.gpu_frames, 2u);
    EXPECT_EQ(r.generation(), 1u) << "targets made once";
    // The 3D stays in the texture, so the CPU picture must remain empty: leftovers would be shown
    // on top of it.
    for (const u32 p : rig.bm.pixels) ASSERT_EQ(p, pixel_empty);
    // The frame's polygons, spans and slots survive draw_gpu3d, unlike saved_quads, so the
    // expected texture can be rebuilt from them. Target 1 took the second run.
    const std::vector<u8> expected = gpu3d_reference::rgba(rig.frame.polys.data(), rig.frame.polys.size(),
                                                           rig.frame.spans.data(), rig.frame.spans.size(),
                                                           rig.frame.slots(), frame_rig::w, frame_rig::h, 0, frame_rig::h - 1);
    EXPECT_TRUE(r.targets[1] == expected);
    // Edge smoothing on the CPU needs the 3D in the picture.
    rig.ctx.edge_smoothing = true;
    rig.run();
    EXPECT_EQ(r.draws, 1);
    // With the edges smoothed on the GPU as well, the pixels need not come back, and the third
    // texture frame follows.
    rig.ctx.gpu_edges = true;
    rig.run();
    EXPECT_EQ(rig.d.stats.texture_frames, 3u);
    // An empty frame draws nothing and still counts.
    rig.run(0);
    // Two texture frames, one that came back for edge smoothing, one more texture frame and the
    // empty one make five.
    EXPECT_EQ(rig.d.stats.gpu_frames, 5u);
    EXPECT_EQ(r.target_draws, 3);
    EXPECT_TRUE(rig.d.frame.by_gpu);

    failing f;
    frame_rig lost(f);
    lost.d.targets_allowed = true;
    lost.ctx.target_3d = &lost.target_3d;
    const std::string log = logged([&] { lost.run(); });
    EXPECT_NE(log.find("the 3D on the GPU: drawing into the renderer's texture failed: the pictures come back to the "
                       "CPU from now on\n"),
              std::string::npos);
    EXPECT_FALSE(lost.d.targets_allowed);
    // The failed target draw is followed by an ordinary draw in the same frame. Here that fails
    // too, so the rasteriser draws it.
    EXPECT_EQ(f.draws, 1) << "the same frame tried the CPU picture";
    logged([&] { lost.run(); });
    // Clearing targets_allowed is what makes the loss last: the second run goes straight to draw.
    EXPECT_EQ(f.target_draws, 1) << "the path is lost for good";
    EXPECT_EQ(lost.target_3d, -1);
}

TEST(Gpu3dDraw, ACheckFrameNeverGoesToATexture) {
    gpu3d_reference r(true);
    frame_rig rig(r);
    rig.d.targets_allowed = true;
    rig.ctx.target_3d = &rig.target_3d;
    rig.d.check_countdown = 3;
    logged([&] { rig.run(); });
    EXPECT_EQ(r.target_draws, 0);
    // The comparison reads pixels in CPU memory, so a check frame uses draw even where textures
    // are allowed.
    EXPECT_EQ(r.draws, 1);
    EXPECT_EQ(rig.d.stats.checked, 1u);
    EXPECT_EQ(rig.target_3d, -1);
    rig.run();
    EXPECT_EQ(r.target_draws, 1) << "the next frame is no check";
}

TEST(Gpu3dDraw, AnEmptyFrameCountsAsAGpuFrame) {
    gpu3d_reference r;
    frame_rig rig(r);
    rig.run(0);
    EXPECT_EQ(rig.d.stats.gpu_frames, 1u);
    EXPECT_EQ(r.draws, 0);
    EXPECT_TRUE(rig.d.frame.by_gpu);
    for (const u32 p : rig.bm.pixels) ASSERT_EQ(p, pixel_empty);
}

TEST(Gpu3dDraw, ShadowRowsReachTheResolve) {
    gpu3d_reference r;
    frame_rig rig(r);
    rig.run();
    // The drawing widens the raster state's shaded range to take in the frame's shadow rows. If a
    // row were left out, its tagged pixels would stay unresolved.
    EXPECT_LE(rig.raster.shaded_first, rig.frame.shadow_rows.first);
    EXPECT_GE(rig.raster.shaded_last, rig.frame.shadow_rows.last);
    EXPECT_FALSE(rig.frame.shadow_rows.empty());
    EXPECT_TRUE(rig.frame.saved_quads.empty()) << "emptied at the end";
}

TEST(Gpu3dDraw, LimitsWidenWhenThePlayerChoseTheGpu) {
    // The one_only limit is a twentieth of the pixels but not below 64: 1000 / 20 is 50, so 64
    // applies. For 496 * 384 = 190464 pixels it is 9523, and by_more is a hundredth, 1904. When
    // the player chose the GPU, one_only rises to a quarter, 47616, and by_more to a tenth.
    EXPECT_EQ(check_limits(1000, false).one_only, 64u);
    EXPECT_EQ(check_limits(1000, true).by_more, 100u);
    EXPECT_EQ(check_limits(496 * 384, false).one_only, 9523u);
    EXPECT_EQ(check_limits(496 * 384, false).by_more, 1904u);
    EXPECT_EQ(check_limits(496 * 384, true).one_only, 47616u);
    // Pair by pair: equal; tags differ; black against a colour; channels off by 8, 0 and 9; tags
    // differ. A difference of exactly 8 would still be rounding, so it is the 9 that puts the
    // fourth pair in by_more.
    const u32 a[] = {0x00102030, 0xFF000000, 0x00000000, 0x00102030, 0x01102030};
    const u32 b[] = {0x00102030, 0x00000000, 0x00010000, 0x00182039, 0x00102030};
    const picture_diff d = compare_pictures(a, b, 5);
    EXPECT_EQ(d.differing, 4u);
    EXPECT_EQ(d.one_only, 3u) << "tags differ, or one colour is black";
    EXPECT_EQ(d.by_more, 1u);
    EXPECT_EQ(d.largest, 9);
    EXPECT_EQ(d.first, 1u);
}

// ---- The self-test.

TEST(Gpu3dSelfTest, TheReferenceDrawsTheTestSceneAsTheCpu) {
    gpu3d_reference r;
    for (const scene_mode& m : {scene_modes()[1], scene_modes()[2], scene_modes()[0]}) {
        SCOPED_TRACE(m.name);
        display_state state;
        state.raster.mode = m.mode;
        gpu3d_drawing d;
        d.renderer = &r;
        d.check_countdown = 3;
        // The starting values cannot result from a good run, so the checks below prove that each
        // output was written.
        f64 cpu_ms = -1, gpu_ms = -1;
        u64 count = 99;
        EXPECT_TRUE(gpu3d_self_test(state, d, {}, 496 * m.scale, 384 * m.scale, 1, &cpu_ms, &gpu_ms, &count));
        EXPECT_EQ(count, 0u);
        EXPECT_GE(cpu_ms, 0);
        EXPECT_GE(gpu_ms, 0);
        // The self-test draws through the same drawing object as the game, so it has to put back
        // the statistics, countdown and frame result it touched.
        EXPECT_EQ(d.stats.gpu_frames, 0u) << "the test is not counted";
        EXPECT_EQ(d.check_countdown, 3);
        EXPECT_FALSE(d.frame.by_gpu);
    }
}

TEST(Gpu3dSelfTest, SceneAndCountsAreTheSameEachTime) {
    const std::vector<owned_quad> a = self_test_scene(992, 768), b = self_test_scene(992, 768);
    ASSERT_EQ(a.size(), 1140u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].quad.colour, b[i].quad.colour);
        for (int k = 0; k < 4; ++k) ASSERT_EQ(a[i].points[k].fx, b[i].points[k].fx);
    }
    // The first random quad and the first grid quad, worked out by hand.
    EXPECT_EQ(a[0].quad.colour, 0x01234567u & 0x7F7F7Fu);
    // The products are written out in the scene's own order, zero column included, because the
    // comparison is exact and f32 rounding depends on the order. The value is -198.4, and the
    // lower left corner lies another 79.36 to the left.
    const f32 x = 0.0f * 992.0f * 0.18f - 992.0f * 0.2f;
    EXPECT_EQ(a[60].points[0].fx, x);
    EXPECT_EQ(a[60].points[3].fx, x + 992.0f * 0.02f * -4.0f);
    EXPECT_EQ(a[60].points[3].sx, f32_to_s32(x + 992.0f * 0.02f * -4.0f));
    EXPECT_EQ(a[60].quad.colour, 0x405060u);
    EXPECT_EQ(a[124].quad.colour, 0x01202020u);
    EXPECT_EQ(a[124].quad.id, 0x90000u);
    EXPECT_EQ(a[139].quad.id, 0x90000u);
    off_by_little r;
    u64 first = 0, second = 0;
    // State and drawing are new for each round, so equal counts show that the result depends on
    // the scene and renderer alone. The 12 pixels are those off_by_little alters.
    for (u64* out : {&first, &second}) {
        display_state state;
        state.raster.mode = translucent_2x;
        gpu3d_drawing d;
        d.renderer = &r;
        ASSERT_TRUE(gpu3d_self_test(state, d, {}, 992, 768, 1, nullptr, nullptr, out));
    }
    EXPECT_EQ(first, 12u);
    EXPECT_EQ(second, first);
}

TEST(Gpu3dSelfTest, AFailingRendererGivesFalseAndLeavesTheStatistics) {
    failing r;
    display_state state;
    state.raster.mode = translucent_2x;
    // Odd values that the test scene would not leave by itself: the self-test must restore the
    // shaded rows even when the renderer fails, or the next resolve would work on the wrong range.
    state.raster.shaded_first = 7;
    state.raster.shaded_last = 9;
    gpu3d_drawing d;
    d.renderer = &r;
    u64 count = 5;
    logged([&] { EXPECT_FALSE(gpu3d_self_test(state, d, {}, 992, 768, 1, nullptr, nullptr, &count)); });
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(d.stats.failures, 0u);
    EXPECT_EQ(d.stats.cpu_redraws, 0u);
    EXPECT_EQ(d.stats.gpu_frames, 0u);
    EXPECT_EQ(d.frame.time_ms, 0);
    EXPECT_EQ(state.raster.shaded_first, 7);
    EXPECT_EQ(state.raster.shaded_last, 9);
    // A drawing without a renderer is answered with false as well, not with a crash.
    d.renderer = nullptr;
    EXPECT_FALSE(gpu3d_self_test(state, d, {}, 992, 768, 1, nullptr, nullptr, &count));
}

TEST(Gpu3dSelfTest, TestDiffCountsEveryPixel) {
    gpu3d_reference r;
    scoped_env diff("QK_GPU3D_TEST_DIFF", "-1");
    display_state state;
    state.raster.mode = translucent_2x;
    gpu3d_drawing d;
    d.renderer = &r;
    u64 count = 0;
    ASSERT_TRUE(gpu3d_self_test(state, d, {}, 992, 768, 1, nullptr, nullptr, &count));
    EXPECT_EQ(count, 992u * 768u);
    // The count returned to the caller is also kept by category in the drawing. All 761856 pixels
    // fall under one_only.
    EXPECT_EQ(d.self_test.one_only, 992u * 768u);
}

/// What the self-test scene puts at each pixel centre, read from the quads'
/// outlines alone: each quad holding the centre, in drawing order, a solid one
/// taking the pixel and a shadow halving what lies under it once. A centre
/// within a hair of an outline is left unjudged.
struct scene_expectation {
    // The order matters to the test below, which counts pixels in an array of five indexed by
    // these values. An unsure pixel can become certain again when a later solid quad clearly
    // covers it, but a later shadow leaves it unsure.
    enum class seen : u8 { nothing, solid, shaded, shadow_over_nothing, unsure };
    std::vector<seen> kind;
    std::vector<u32> colour;  ///< a solid's colour, or what a shadow fell on
    std::vector<u32> shadow;  ///< the shadow's colour

    scene_expectation(const std::vector<owned_quad>& scene, s32 w, s32 h)
        : kind(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), seen::nothing), colour(kind.size(), 0),
          shadow(kind.size(), 0) {
        constexpr double hair = 1.0 / 64;
        for (const owned_quad& q : scene) {
            // Every quad of the scene is a parallelogram with level top and bottom edges.
            const point_t &a = q.points[0], &b = q.points[1], &d = q.points[3];
            // Corners 0, 1 and 3 are enough for a parallelogram: width holds for each row, and
            // skew is how far the left side moves from top to bottom. With sloping tops these
            // formulas would not hold.
            const double top = a.fy, bottom = d.fy, width = static_cast<double>(b.fx) - a.fx;
            const double skew = static_cast<double>(d.fx) - a.fx;
            // The box is one pixel wider than the outline on each side and cut to the picture. It
            // just saves work, since the margin below decides.
            const s32 x0 = std::max(0, static_cast<s32>(std::floor(std::min<double>(a.fx, d.fx))) - 1);
            const s32 x1 = std::min(w - 1, static_cast<s32>(std::ceil(std::max<double>(b.fx, d.fx + width))) + 1);
            const s32 y0 = std::max(0, static_cast<s32>(std::floor(top)) - 1);
            const s32 y1 = std::min(h - 1, static_cast<s32>(std::ceil(bottom)) + 1);
            const bool is_shadow = (q.quad.colour & 0x01000000u) != 0;
            for (s32 y = y0; y <= y1; ++y) {
                // The left side at the height of this row's centres. For a quad from y = 10 to 20
                // with skew -4, row 14 has its centre at 14.5, 0.45 of the way down, and left
                // moves by -1.8.
                const double yc = y + 0.5, left = a.fx + skew * (yc - top) / (bottom - top);
                const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
                for (s32 x = x0; x <= x1; ++x) {
                    const double xc = x + 0.5;
                    // Distance to the nearest side, measured straight along x or y: positive
                    // inside, negative outside. Within 1/64 of zero, rounding in the rasteriser
                    // could decide either way.
                    const double margin = std::min({yc - top, bottom - yc, xc - left, left + width - xc});
                    if (margin < -hair) continue;
                    const std::size_t i = row + static_cast<std::size_t>(x);
                    if (margin <= hair) kind[i] = seen::unsure;
                    else if (!is_shadow) {
                        kind[i] = seen::solid;
                        colour[i] = q.quad.colour;
                    } else if (kind[i] == seen::nothing || kind[i] == seen::solid) {
                        // The scene's shadows come before the fighters' quads: they fall on the stage only.
                        kind[i] = kind[i] == seen::nothing ? seen::shadow_over_nothing : seen::shaded;
                        // A pixel already shaded does not get here, so the first shadow's colour
                        // stays and a second one does not darken it again.
                        shadow[i] = q.quad.colour;
                    }
                }
            }
        }
    }
    /// The resolved picture's pixel: a shadow's is half what lies under it plus half its own colour.
    u32 resolved(std::size_t i, u32 under) const {
        // Shifting the whole word moves each channel's lowest bit into the top of the channel
        // below; the mask removes it. Without it 0x000100 would give 0x80 in the lowest channel.
        // Two halves add up to 254 at most, so no channel carries.
        const auto half = [](u32 c) { return (c >> 1) & 0x7F7F7Fu; };
        switch (kind[i]) {
        case seen::nothing: return pixel_empty;
        case seen::solid: return colour[i];
        case seen::shaded: return half(colour[i]) + half(shadow[i]);
        case seen::shadow_over_nothing: return half(under) + half(shadow[i]);
        case seen::unsure: break;
        }
        return 0;
    }
};

TEST(Gpu3dSelfTest, TheCpuDrawsTheScenesQuadsWhereTheyLieAndResolvesItsShadows) {
    // The scene as the CPU draws it at 2x, the reference the GPU renderers are compared with.
    constexpr s32 w = 992, h = 768;
    const std::vector<owned_quad> scene = self_test_scene(w, h);
    // The copy is linked and drawn, and scene stays untouched for the expectation, which reads
    // just the outlines and colours.
    std::vector<owned_quad> copy = scene;
    std::vector<quad_t*> list;
    for (owned_quad& q : copy) list.push_back(q.link());
    bitmap_rgb32 bm;
    bm.allocate(w, h);
    std::fill(bm.pixels.begin(), bm.pixels.end(), pixel_empty);
    raster_state st;
    st.mode = translucent_2x;
    raster_quads(st, bm, clip_view({0, w - 1, 0, h - 1}), list.data(), static_cast<s32>(list.size()));
    // This has to follow the drawing: until then shadows over nothing are only tagged halves.
    // under_pattern supplies what lies beneath, and the loop below asks it for the same pixels.
    resolve_shadows(st, bm, {0, w - 1, 0, h - 1}, under_pattern, nullptr);
    const std::string png = write_png(bm, "gpu3d_self_test_scene_2x");

    const scene_expectation want(scene, w, h);
    using seen = scene_expectation::seen;
    std::array<std::size_t, 5> kinds{};
    std::size_t wrong = 0;
    std::string first;
    for (s32 y = 0; y < h; ++y)
        for (s32 x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
            ++kinds[static_cast<std::size_t>(want.kind[i])];
            if (want.kind[i] == seen::unsure) continue;
            const u32 expected = want.resolved(i, under_pattern(nullptr, x, y)), got = bm.row(y)[x];
            // The counter goes up on each mismatch, but it was 0 just once, so the text describes
            // the first wrong pixel in reading order.
            if (got != expected && wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): %08x, not %08x", x, y, got, expected);
                first = text;
            }
        }
    EXPECT_EQ(wrong, 0u) << "first at " << first << "; look at " << png;
    // The picture holds every kind of pixel, and nearly all of it is judged.
    EXPECT_GT(kinds[static_cast<std::size_t>(seen::nothing)], 50000u);
    // These minimums keep the test from passing on an empty or nearly unjudged scene. The last one
    // allows at most a fiftieth of the 761856 pixels, about 15200, to be unsure.
    EXPECT_GT(kinds[static_cast<std::size_t>(seen::solid)], 300000u);
    EXPECT_GT(kinds[static_cast<std::size_t>(seen::shaded)], 2000u);
    EXPECT_GT(kinds[static_cast<std::size_t>(seen::shadow_over_nothing)], 0u) << "in the grid's gaps";
    EXPECT_LT(kinds[static_cast<std::size_t>(seen::unsure)], bm.pixels.size() / 50);
}

} // namespace
