#pragma once
// The oracle of the GPU 3D: a CPU renderer of the per-pixel rule of gpu3d,
// written from the rule alone. It makes the spans of the polygons whose spans
// the GPU makes with its own copy of the rows arithmetic (not the rasteriser's
// fill), decides each pixel's owner, depth polygon and shade, and gives both
// outputs: the CPU picture of draw and the RGBA bytes of a target texture.
//
// With targets on it also stands in for a renderer that draws into textures:
// each target is a W x H x 4 byte picture.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/video/gpu3d.h"

namespace video_test {

class gpu3d_reference : public gpu3d {
public:
    explicit gpu3d_reference(bool with_targets = false) : m_with_targets(with_targets) {}

    const char* name() const override { return "reference"; }

    bool draw(const gpu3d_poly* polys, u64 poly_count, const gpu3d_span* spans, u64 span_count, u64 slots, u32* out,
              u64 out_bytes, s32 w, s32 h, s32 y0, s32 y1, f64* ms) override {
        ++draws;
        if (ms) *ms = 0;
        if (w <= 0 || h <= 0 || out_bytes < static_cast<u64>(w) * static_cast<u64>(h) * 4) return false;
        each_pixel(polys, poly_count, spans, span_count, slots, w, h, y0, y1, [&](std::size_t i, u32 owner, u32 shade) {
            out[i] = picture_pixel(polys, owner, shade, out[i]);
        });
        return true;
    }

    bool make_targets(s32 w, s32 h, s32 n) override {
        if (!m_with_targets || w <= 0 || h <= 0 || n <= 0) return false;
        if (w == m_width && h == m_height && static_cast<s32>(targets.size()) == n) return true;
        targets.assign(static_cast<std::size_t>(n), std::vector<u8>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0));
        m_width = w;
        m_height = h;
        ++m_generation;
        return true;
    }

    SDL_GPUTexture* target(s32 i) const override {
        // A token only: the board never looks inside.
        if (i < 0 || i >= static_cast<s32>(targets.size())) return nullptr;
        return reinterpret_cast<SDL_GPUTexture*>(const_cast<std::vector<u8>*>(&targets[static_cast<std::size_t>(i)]));
    }

    u64 generation() const override { return m_generation; }

    bool draw_to_target(const gpu3d_poly* polys, u64 poly_count, const gpu3d_span* spans, u64 span_count, u64 slots,
                        s32 w, s32 h, s32 y0, s32 y1, s32 i) override {
        ++target_draws;
        if (i < 0 || i >= static_cast<s32>(targets.size()) || w != m_width || h != m_height) return false;
        targets[static_cast<std::size_t>(i)] = rgba(polys, poly_count, spans, span_count, slots, w, h, y0, y1);
        last_target = i;
        return true;
    }

    /// The texture of a picture: 4 bytes a pixel (red, green, blue, alpha).
    static std::vector<u8> rgba(const gpu3d_poly* polys, u64 poly_count, const gpu3d_span* spans, u64 span_count,
                                u64 slots, s32 w, s32 h, s32 y0, s32 y1) {
        std::vector<u8> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
        for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
        each_pixel(polys, poly_count, spans, span_count, slots, w, h, y0, y1, [&](std::size_t i, u32 o, u32 s) {
            u8* px = &out[4 * i];
            if (o == 0 && s == none) return;
            u32 colour;
            if (s == none) colour = polys[o - 1].colour;
            else if (o != 0) colour = half(polys[o - 1].colour) + half(polys[s].colour);
            else {
                // A shade over nothing: the half colour stretched to the whole range.
                const u32 hc = half(polys[s].colour);
                for (int c = 0; c < 3; ++c) {
                    const u32 v = (hc >> (16 - 8 * c)) & 0xFF;
                    px[c] = static_cast<u8>(std::lround(std::min(1.0, v / 127.0) * 255.0));
                }
                px[3] = 128;
                return;
            }
            px[0] = static_cast<u8>(colour >> 16);
            px[1] = static_cast<u8>(colour >> 8);
            px[2] = static_cast<u8>(colour);
            px[3] = 0;
        });
        return out;
    }

    /// The spans of the polygons with gpu_spans, row by row, two slots a row
    /// in polygon order: an empty slot is {p, y, 1, 0}.
    static std::vector<gpu3d_span> gpu_made_spans(const gpu3d_poly* polys, u64 poly_count) {
        std::vector<gpu3d_span> out;
        for (u64 p = 0; p < poly_count; ++p) {
            const gpu3d_poly& g = polys[p];
            if (!(g.flags & gpu3d_flag::gpu_spans)) continue;
            for (s32 r = 0; r < g.row_count; ++r) {
                const s32 y = g.first_row + r;
                gpu3d_span slot[2] = {{static_cast<u32>(p), y, 1, 0}, {static_cast<u32>(p), y, 1, 0}};
                row_spans(g, static_cast<u32>(p), y, slot);
                out.push_back(slot[0]);
                out.push_back(slot[1]);
            }
        }
        return out;
    }

    std::vector<std::vector<u8>> targets;
    s32 last_target = -1;
    int draws = 0;
    int target_draws = 0;

private:
    static constexpr u32 none = 0xFFFFFFFFu;

    /// Rows first..last of a picture w wide.
    struct pixels_of {
        s32 w, first, last;
        std::vector<u32> owner;  ///< polygon index + 1, 0 none
        std::vector<u32> depth;  ///< the same
        std::vector<u32> shade;  ///< polygon index, none
        std::size_t index(s32 x, s32 y) const {
            return static_cast<std::size_t>(y - first) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
        }
    };

    static u32 half(u32 c) { return (c >> 1) & 0x7F7F7Fu; }

    /// f(index in the picture, owner, shade) for each pixel of rows y0..y1 (cut to the picture).
    template <class F>
    static void each_pixel(const gpu3d_poly* polys, u64 poly_count, const gpu3d_span* spans, u64 span_count,
                           u64 slots, s32 w, s32 h, s32 y0, s32 y1, F&& f) {
        y0 = std::max(y0, 0);
        y1 = std::min(y1, h - 1);
        if (poly_count == 0 || y1 < y0) return;
        const pixels_of p = resolve(polys, poly_count, spans, span_count, slots, w, y0, y1);
        for (s32 y = y0; y <= y1; ++y)
            for (s32 x = 0; x < w; ++x) {
                const std::size_t i = p.index(x, y);
                f(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x), p.owner[i],
                  p.shade[i]);
            }
    }

    /// Truncation; 0x80000000 for magnitudes of 2^31 and more (and not-a-number).
    static s32 to_int(f32 v) {
        if (!(v > -2147483648.0f && v < 2147483648.0f)) return static_cast<s32>(0x80000000u);
        return static_cast<s32>(v);
    }

    /// One row of a polygon: the crossings of the pixel centre's line with the
    /// four edges, sorted, paired into at most two spans.
    static void row_spans(const gpu3d_poly& g, u32 p, s32 y, gpu3d_span (&slot)[2]) {
        const f32 yc = static_cast<f32>(y) + 0.5f;
        f32 c[4];
        int n = 0;
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) & 3;
            f32 xa = g.x[i], ya = g.y[i], xb = g.x[j], yb = g.y[j];
            if (ya > yb) {
                std::swap(xa, xb);
                std::swap(ya, yb);
            }
            if (ya == yb || yc < ya || yc >= yb) continue;
            const f32 up = yc - ya;
            const f32 run = xb - xa;
            const f32 rise = yb - ya;
            const f32 product = up * run;
            const f32 share = product / rise;
            c[n++] = xa + share;
        }
        if (n < 2) return;
        for (int i = 1; i < n; ++i)
            for (int k = i; k > 0 && c[k] < c[k - 1]; --k) std::swap(c[k], c[k - 1]);
        for (int k = 0; k + 1 < n; k += 2) {
            const s32 left = to_int(std::ceil(c[k] - 0.5f));
            const s32 right = static_cast<s32>(static_cast<u32>(to_int(std::ceil(c[k + 1] - 0.5f))) - 1u);
            slot[k / 2] = {p, y, std::max(g.clip_min_x, left), std::min(g.clip_max_x, right)};
        }
    }

    /// Owner, depth polygon and shade of every pixel of rows y0..y1 from all the spans.
    static pixels_of resolve(const gpu3d_poly* polys, u64 poly_count, const gpu3d_span* spans, u64 span_count,
                             u64 slots, s32 w, s32 y0, s32 y1) {
        std::vector<gpu3d_span> all(spans, spans + span_count);
        const std::vector<gpu3d_span> made = gpu_made_spans(polys, poly_count);
        if (made.size() != slots) std::abort();  // the submission hands out two slots a row
        all.insert(all.end(), made.begin(), made.end());
        const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(y1 - y0 + 1);
        pixels_of p{w, y0, y1, std::vector<u32>(n, 0), std::vector<u32>(n, 0), std::vector<u32>(n, none)};
        const auto each_pixel = [&](const gpu3d_span& s, auto&& f) {
            if (s.x0 > s.x1 || s.y < y0 || s.y > y1) return;
            for (s32 x = s.x0; x <= s.x1; ++x) f(p.index(x, s.y), x);
        };
        for (const gpu3d_span& s : all) {
            const gpu3d_poly& g = polys[s.poly];
            if (g.flags & gpu3d_flag::shadow) continue;
            const bool checker = (g.flags & gpu3d_flag::checker) != 0;
            const bool depth = !checker && !(g.flags & gpu3d_flag::owner_only);
            each_pixel(s, [&](std::size_t i, s32 x) {
                if (checker && ((x ^ s.y) & 1)) return;
                p.owner[i] = std::max(p.owner[i], s.poly + 1);
                if (depth) p.depth[i] = std::max(p.depth[i], s.poly + 1);
            });
        }
        for (const gpu3d_span& s : all) {
            const gpu3d_poly& g = polys[s.poly];
            if (!(g.flags & gpu3d_flag::shadow)) continue;
            each_pixel(s, [&](std::size_t i, s32) {
                if (p.owner[i] != 0 && p.owner[i] - 1 > s.poly) return;
                if (g.flags & gpu3d_flag::fighter_shadow) {
                    const u32 d = p.depth[i];
                    if (d != 0 && polys[d - 1].batch == g.batch && !(polys[d - 1].flags & gpu3d_flag::not_fighter))
                        return;
                }
                p.shade[i] = std::min(p.shade[i], s.poly);
            });
        }
        return p;
    }

    static u32 picture_pixel(const gpu3d_poly* polys, u32 owner, u32 shade, u32 old) {
        if (shade == none) return owner ? polys[owner - 1].colour : old;
        const u32 h = half(polys[shade].colour);
        if (owner) return (half(polys[owner - 1].colour) + h) | 0x01000000u;
        if (old == 0xFF000000u) return h | 0xFD000000u;
        return (h + half(old)) | 0x01000000u;
    }

    bool m_with_targets;
    s32 m_width = 0;
    s32 m_height = 0;
    u64 m_generation = 0;
};

} // namespace video_test
