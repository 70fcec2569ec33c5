#pragma once
// Random frames of 3D for the GPU tests: several flushes under different clips
// (some past the picture, empty or inverted), slanted, degenerate and huge but
// in-range quads, quads that collapse to two integer points or one, shadows
// and fighters' shadows, fighter and stage ids, colour words with bit 31, over
// an under-picture such as real frames give (nothing drawn, tile colours,
// pixels marked before the 3D). Each frame is drawn two ways: the rasteriser
// flush by flush, and the submission drawn by a gpu3d renderer.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "core/video/gpu3d_draw.h"
#include "core/video/gpu3d_submit.h"
#include "core/video/raster.h"
#include "gpu3d_reference.h"

namespace video_test {

using namespace kestrel_video;
using kestrel_video::quad_t;

/// The rasteriser's modes of the tested set-ups: every render scale with
/// translucent and checkerboard shadows, and the fixed-point walk kept at 2x.
struct scene_mode {
    const char* name;
    s32 scale;
    raster_mode mode;
};

inline const std::vector<scene_mode>& scene_modes() {
    static const std::vector<scene_mode> modes = {
        {"1x", 1, {false, false, 1}},
        {"2x translucent", 2, {true, true, 1}},
        {"2x checker", 2, {true, false, 2}},
        {"3x translucent", 3, {true, true, 1}},
        {"3x checker", 3, {true, false, 3}},
        {"4x translucent", 4, {true, true, 1}},
        {"4x checker", 4, {true, false, 4}},
        {"2x fixed-point translucent", 2, {false, true, 1}},
        {"2x fixed-point checker", 2, {false, false, 2}},
    };
    return modes;
}

/// One flush: its clip and its quads (farther first, as sorted).
struct scene_flush {
    rectangle clip;
    std::vector<quad_t*> quads;
};

/// A random frame of 3D: its flushes and the picture under them.
class random_scene {
public:
    /// game_like: colour words as the game makes them (no tag but the shadow
    /// bit; bit 31 only as 0xFE or 0xFF over the colour), else any tag.
    random_scene(u32 seed, s32 w, s32 h, bool game_like) : m_rng(seed), m_w(w), m_h(h), m_game_like(game_like) {
        under.allocate(w, h);
        make_under();
        const int flushes = 1 + pick(4);
        for (int i = 0; i < flushes; ++i) make_flush();
    }

    bitmap_rgb32 under;
    std::vector<scene_flush> flushes;

    /// The quads of all flushes.
    std::size_t quad_count() const {
        std::size_t n = 0;
        for (const scene_flush& f : flushes) n += f.quads.size();
        return n;
    }

private:
    int pick(int n) { return static_cast<int>(m_rng() % static_cast<u32>(n)); }
    f32 uni(f32 a, f32 b) { return a + (b - a) * static_cast<f32>(m_rng() >> 8) * 0x1p-24f; }
    /// Coordinates that often land on whole and half pixels, where the fill's ties are.
    f32 coord(f32 a, f32 b) {
        const f32 v = uni(a, b);
        switch (pick(4)) {
        case 0: return std::floor(v);
        case 1: return std::floor(v) + 0.5f;
        default: return v;
        }
    }

    void make_under() {
        // Blocks of nothing drawn, tile colours and marked tile colours.
        const s32 block = 4 + pick(12);
        for (s32 by = 0; by < m_h; by += block)
            for (s32 bx = 0; bx < m_w; bx += block) {
                const int kind = pick(3);
                const u32 colour = m_rng() & 0xFFFFFFu;
                const u32 p = kind == 0 ? pixel_empty : kind == 1 ? colour : (colour | tag_before_3d);
                for (s32 y = by; y < std::min(m_h, by + block); ++y)
                    for (s32 x = bx; x < std::min(m_w, bx + block); ++x) under.row(y)[x] = p;
            }
    }

    rectangle make_clip() {
        const s32 w = m_w, h = m_h;
        switch (pick(7)) {
        case 0:
        case 1: return {0, w - 1, 0, h - 1};
        case 2: return {-40, w + 40, -25, h + 60};  // past the picture
        case 3: {
            const s32 x0 = pick(w), y0 = pick(h);
            return {x0, x0 + pick(w), y0, y0 + pick(h)};
        }
        case 4: return {pick(w), pick(w) - w, 0, h - 1};  // inverted columns
        case 5: {
            const s32 y = pick(h);
            return {0, w - 1, y + 1 + pick(5), y};  // inverted rows
        }
        default: return {w + 5, w + 50, h / 4, h / 2};  // beside the picture
        }
    }

    u32 colour_word() {
        u32 c = m_rng() & 0xFFFFFFu;
        if (pick(4) == 0) c |= 0x01000000u;
        if (pick(6) == 0) {
            // Complemented: 0xFF gives a solid, 0xFE a shadow (the stored word of
            // a fighter's solid quad can have bits 24 and 31 both set).
            if (m_game_like) c = (c & 0xFFFFFFu) | (pick(2) ? 0xFF000000u : 0xFE000000u);
            else c = (c & 0xFFFFFFu) | (0x80000000u | (m_rng() & 0x7F000000u));
        } else if (!m_game_like && pick(5) == 0) {
            c |= m_rng() & 0x7E000000u;  // a tag of its own
        }
        return c;
    }

    u32 object_id() {
        switch (pick(5)) {
        case 0: return 0;
        case 1: return 0x001000u + (m_rng() & 0xFFFu);                  // stage
        case 2: return 0x080000u | (m_rng() & 0x7FFFFu);                // a fighter
        case 3: return (0x080000u << pick(4)) | (m_rng() & 0x7FFFFu);   // another fighter bit
        default: return 0x800000u | (m_rng() & 0x07FFFu);               // polygon RAM, no fighter bit
        }
    }

    point_t point(f32 x, f32 y) {
        point_t p{};
        p.fx = x;
        p.fy = y;
        p.sx = f32_to_s32(x);
        p.sy = f32_to_s32(y);
        p.z = 1;
        return p;
    }

    void make_quad(scene_flush& flush) {
        const f32 w = static_cast<f32>(m_w), h = static_cast<f32>(m_h);
        std::array<point_t, 4> pts;
        switch (pick(9)) {
        case 0:
        case 1: {  // an ordinary quad around a centre
            const f32 cx = coord(-0.2f * w, 1.2f * w), cy = coord(-0.2f * h, 1.2f * h), r = uni(1, 0.4f * w);
            for (int i = 0; i < 4; ++i) pts[i] = point(cx + coord(-r, r), cy + coord(-r, r));
            break;
        }
        case 2: {  // slanted and thin
            const f32 x = coord(0, w), y = coord(0, h), dx = uni(-w, w), dy = uni(-h, h), t = uni(0.2f, 4);
            pts = {point(x, y), point(x + dx, y + dy), point(x + dx + t, y + dy + t * 0.5f), point(x + t, y + t * 0.5f)};
            break;
        }
        case 3: {  // a triangle (the last point repeated), a bow-tie or no area at all
            const f32 x = coord(0, w), y = coord(0, h), s = uni(2, 0.3f * w);
            switch (pick(3)) {
            case 0: pts = {point(x, y), point(x + s, y + s * 0.3f), point(x + 0.2f * s, y + s), point(x + 0.2f * s, y + s)}; break;
            case 1: pts = {point(x, y), point(x + s, y), point(x, y + s), point(x + s, y + s)}; break;
            default: pts = {point(x, y), point(x + s, y + s), point(x + 2 * s, y + 2 * s), point(x + s * 0.5f, y + s * 0.5f)}; break;
            }
            break;
        }
        case 4: {  // huge, but within the GPU's range
            const f32 big = uni(1e4f, 9.9e6f);
            const f32 x = coord(0, w), y = coord(0, h);
            pts = {point(x - big, y - uni(0, big)), point(x + uni(0, big), y - big * 0.7f),
                   point(x + big * 0.9f, y + uni(0, big)), point(x - uni(0, big), y + big)};
            break;
        }
        case 5: {  // collapses to two integer points: a line
            const s32 ax = pick(m_w + 20) - 10, ay = pick(m_h + 20) - 10;
            const s32 bx = ax + pick(2 * m_w) - m_w, by = ay + pick(2 * m_h) - m_h;
            const auto in = [&](s32 v) { return static_cast<f32>(v) + uni(0, 0.9f); };
            if (ax == bx && ay == by) return make_quad(flush);
            pts = {point(in(ax), in(ay)), point(in(bx), in(by)), point(in(bx), in(by)), point(in(ax), in(ay))};
            break;
        }
        case 6: {  // collapses to one integer point
            const f32 x = static_cast<f32>(pick(m_w)), y = static_cast<f32>(pick(m_h));
            for (int i = 0; i < 4; ++i) pts[i] = point(x + uni(0, 0.99f), y + uni(0, 0.99f));
            break;
        }
        case 7: {  // tiny
            const f32 x = coord(0, w), y = coord(0, h);
            for (int i = 0; i < 4; ++i) pts[i] = point(x + uni(0, 2), y + uni(0, 2));
            break;
        }
        default: {  // a large axis-aligned quad, as stage floors and walls are
            const f32 x = coord(-0.1f * w, 0.6f * w), y = coord(-0.1f * h, 0.6f * h);
            const f32 x1 = x + coord(4, 0.8f * w), y1 = y + coord(4, 0.8f * h);
            pts = {point(x, y), point(x1, y), point(x1, y1), point(x, y1)};
            break;
        }
        }
        for (point_t& p : pts) m_points.push_back(p);
        quad_t q{};
        for (int i = 0; i < 4; ++i) q.p[static_cast<std::size_t>(i)] = &m_points[m_points.size() - 4 + static_cast<std::size_t>(i)];
        q.colour = colour_word();
        q.id = object_id();
        m_quads.push_back(q);
        flush.quads.push_back(&m_quads.back());
    }

    void make_flush() {
        scene_flush flush;
        flush.clip = make_clip();
        const int n = 1 + pick(40);
        for (int i = 0; i < n; ++i) make_quad(flush);
        flushes.push_back(std::move(flush));
    }

    std::mt19937 m_rng;
    s32 m_w, m_h;
    bool m_game_like;
    std::deque<point_t> m_points;  // deques: the quads point into them
    std::deque<quad_t> m_quads;
};

/// A view with only a clip, as raster_quads and the submission read it.
inline view_t clip_view(const rectangle& clip) {
    view_t v{};
    v.clip_min_x = clip.min_x;
    v.clip_max_x = clip.max_x;
    v.clip_min_y = clip.min_y;
    v.clip_max_y = clip.max_y;
    return v;
}

/// The scene drawn by the rasteriser flush by flush.
inline void draw_on_cpu(const random_scene& scene, raster_state& raster, bitmap_rgb32& bm) {
    for (const scene_flush& f : scene.flushes)
        raster_quads(raster, bm, clip_view(f.clip), f.quads.data(), static_cast<s32>(f.quads.size()));
}

/// The scene submitted flush by flush into an opened GPU frame; false when a flush was refused.
inline bool submit_scene(const random_scene& scene, raster_state& raster, gpu3d_frame& frame, bitmap_rgb32& bm) {
    gpu3d_begin_frame(frame, bm);
    for (const scene_flush& f : scene.flushes)
        if (!submit_gpu3d(frame, raster, clip_view(f.clip), f.quads.data(), static_cast<s32>(f.quads.size()), 0))
            return false;
    return true;
}

/// The first pixel where two pictures differ, as a message; empty when equal.
inline std::string first_difference(const bitmap_rgb32& cpu, const bitmap_rgb32& gpu) {
    for (s32 y = 0; y < cpu.height; ++y)
        for (s32 x = 0; x < cpu.width; ++x)
            if (cpu.row(y)[x] != gpu.row(y)[x]) {
                char text[96];
                std::snprintf(text, sizeof text, "at %d,%d: cpu %08x gpu %08x", x, y, cpu.row(y)[x], gpu.row(y)[x]);
                return text;
            }
    return {};
}

/// The colour the layers under the 3D give, for the shadow resolve.
inline u32 under_pattern(const void*, s32 x, s32 y) { return static_cast<u32>(x * 0x030507 + y * 0x0B0D11) & 0xFFFFFFu; }

/// Every non-empty span lies inside the picture.
inline std::string span_outside(const std::vector<gpu3d_span>& spans, s32 w, s32 h) {
    for (const gpu3d_span& s : spans)
        if (s.x0 <= s.x1 && (s.x0 < 0 || s.x1 >= w || s.y < 0 || s.y >= h))
            return "span {" + std::to_string(s.poly) + ", " + std::to_string(s.y) + ", " + std::to_string(s.x0) + ", " +
                   std::to_string(s.x1) + "}";
    return {};
}

struct scene_pictures {
    bitmap_rgb32 cpu, gpu;
    raster_state cpu_raster, gpu_raster;
    gpu3d_frame frame;
    gpu3d_drawing drawing;
};

/// Draws a scene both ways, the second through the renderer; returns the
/// failure, empty when both agree (after the shadow resolve too when asked).
inline std::string draw_both_ways(const random_scene& scene, const scene_mode& mode, gpu3d& renderer, scene_pictures& p,
                           bool resolve) {
    p.cpu = scene.under;
    p.gpu = scene.under;
    p.cpu_raster.mode = p.gpu_raster.mode = mode.mode;
    draw_on_cpu(scene, p.cpu_raster, p.cpu);
    if (!submit_scene(scene, p.gpu_raster, p.frame, p.gpu)) return "a flush was refused";
    if (std::string out = span_outside(p.frame.spans, p.gpu.width, p.gpu.height); !out.empty())
        return "a given " + out + " lies outside the picture";
    const std::vector<gpu3d_span> made = gpu3d_reference::gpu_made_spans(p.frame.polys.data(), p.frame.polys.size());
    if (std::string out = span_outside(made, p.gpu.width, p.gpu.height); !out.empty())
        return "a GPU-made " + out + " lies outside the picture";
    p.drawing.renderer = &renderer;
    draw_gpu3d(p.drawing, p.frame, p.gpu_raster, p.gpu, {});
    if (!p.drawing.frame.by_gpu) return "the GPU did not draw it";
    if (std::string diff = first_difference(p.cpu, p.gpu); !diff.empty()) return "pictures differ " + diff;
    if (!resolve) return {};
    const rectangle all{0, p.cpu.width - 1, 0, p.cpu.height - 1};
    resolve_shadows(p.cpu_raster, p.cpu, all, under_pattern, nullptr);
    resolve_shadows(p.gpu_raster, p.gpu, all, under_pattern, nullptr);
    if (std::string diff = first_difference(p.cpu, p.gpu); !diff.empty()) return "resolved pictures differ " + diff;
    return {};
}

} // namespace video_test
