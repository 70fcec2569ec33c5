#pragma once
// Fixtures of the video tests: quads from screen positions, display lists
// written word by word, picture hashes, and PNG pictures for looking at what
// a test drew.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <deque>
#include <vector>

#include "core/media/png_writer.h"
#include "core/video/bitmap.h"
#include "core/video/display_list.h"
#include "core/video/raster.h"
#include "core/video/scene_3d.h"

namespace video_test {

using namespace kestrel_video;
using kestrel_video::quad_t;  // the C library has a quad_t of its own

/// FNV-1a 64 over the pixels: a golden picture's fingerprint.
inline u64 picture_hash(const bitmap_rgb32& bm) {
    u64 h = 0xCBF29CE484222325ull;
    for (const u32 p : bm.pixels)
        for (int i = 0; i < 4; ++i) h = (h ^ ((p >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    return h;
}

/// Writes the picture as an 8-bit RGB PNG (the tag byte dropped) under the pictures folder.
/// The reruns of the same tests under other pool settings leave the pictures alone.
inline std::string write_png(const bitmap_rgb32& bm, const std::string& name) {
    const std::string path = std::string(QK_VIDEO_PICTURES) + "/" + name + ".png";
    if (std::getenv("QK_TEST_NO_PICTURES")) return path;
    std::filesystem::create_directories(QK_VIDEO_PICTURES);
    ::write_png(path, bm.pixels.data(), bm.width, bm.height);
    return path;
}

/// Pixels of a picture that is not a bitmap (a composition), written as write_png does.
inline std::string write_pixels_png(const std::vector<u32>& pixels, s32 w, s32 h, const std::string& name) {
    bitmap_rgb32 bm;
    bm.allocate(w, h);
    std::copy(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(std::min(pixels.size(), bm.pixels.size())),
              bm.pixels.begin());
    return write_png(bm, name);
}

/// Where two pictures of one width differ: the count and the first position; empty when alike.
inline std::string picture_differences(const std::vector<u32>& a, const std::vector<u32>& b, s32 width) {
    if (a.size() != b.size()) return "sizes differ";
    std::size_t count = 0, first = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && count++ == 0) first = i;
    if (count == 0) return "";
    char text[160];
    std::snprintf(text, sizeof text, "%zu pixels differ, first at (%d, %d): %06x against %06x", count,
                  static_cast<int>(first % static_cast<std::size_t>(width)),
                  static_cast<int>(first / static_cast<std::size_t>(width)), a[first], b[first]);
    return text;
}

/// Runs f with stderr captured; returns the text.
template <class F>
std::string logged(F&& f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
}

/// Quads made from screen positions at 1x, scaled for the picture; owns its points.
class quad_set {
public:
    explicit quad_set(f32 scale = 1.0f) : m_scale(scale) {}
    /// A quad from four 1x positions (x, y pairs).
    quad_t& add(std::initializer_list<f32> xy, u32 colour, u32 id = 0, f32 z = 0) {
        const f32* v = xy.begin();
        quad_t q{};
        for (int i = 0; i < 4; ++i) {
            point_t p{};
            p.fx = v[2 * i] * m_scale;
            p.fy = v[2 * i + 1] * m_scale;
            p.sx = f32_to_s32(p.fx);
            p.sy = f32_to_s32(p.fy);
            p.z = z;
            m_points.push_back(p);
            q.p[i] = &m_points.back();
        }
        q.colour = colour;
        q.id = id;
        q.z = z;
        m_quads.push_back(q);
        return m_quads.back();
    }
    std::vector<quad_t*> pointers() {
        std::vector<quad_t*> out;
        for (quad_t& q : m_quads) out.push_back(&q);
        return out;
    }
    void clear() {
        m_points.clear();
        m_quads.clear();
    }

private:
    f32 m_scale;
    std::deque<point_t> m_points;  // deques: the quads point into them
    std::deque<quad_t> m_quads;
};

/// A view whose clip is the whole picture.
inline view_t full_view(const bitmap_rgb32& bm) {
    view_t v{};
    v.clip_min_x = 0;
    v.clip_min_y = 0;
    v.clip_max_x = bm.width - 1;
    v.clip_max_y = bm.height - 1;
    return v;
}

/// The rasteriser modes of a render scale, as the board's scale setting picks them.
inline raster_mode mode_for(s32 scale, bool arcade_shadows) {
    if (scale < 2) return {false, false, 1};
    return arcade_shadows ? raster_mode{true, false, scale} : raster_mode{true, true, 1};
}

/// A display list written word by word into a 32K-word ring.
struct list_builder {
    std::vector<u16> words = std::vector<u16>(display_state::ring_words, 0);
    u32 at = 0;

    list_builder& word(u16 w) {
        words[at++ & 0x7FFF] = w;
        return *this;
    }
    list_builder& dword(u32 v) { return word(static_cast<u16>(v)).word(static_cast<u16>(v >> 16)); }
    list_builder& real(f32 v) { return dword(std::bit_cast<u32>(v)); }
    /// Command 3 in the game's terms (y upwards, 422 is the flip).
    list_builder& viewport(s32 cx, s32 cy, s32 x0, s32 ya, s32 x1, s32 yb) {
        dword(3).dword(0);
        for (const s32 v : {cx, cy, x0, ya, x1, yb}) dword(static_cast<u32>(v) & 0xFFFF);
        return *this;
    }
    /// The whole 496 x 384 screen, centre (248, 192) in picture terms.
    list_builder& full_viewport() { return viewport(248, 230, 0, 39, 495, 422); }
    /// Command 4: object-table words from V60 address 0x40000 + index.
    list_builder& object_words(u32 index, std::initializer_list<u16> values) {
        dword(4).dword(0x40000 + index).dword(static_cast<u32>(values.size()) - 1);
        for (const u16 v : values) dword(v);
        return *this;
    }
    /// Command 2 header: colour address and the first edge (viewport coordinates).
    list_builder& strip(u32 colour_index, f32 x1, f32 y1, f32 x2, f32 y2, f32 z = 1.0f) {
        dword(2).dword(0x40000 + colour_index).dword(0).real(x1).real(y1).real(z).dword(0).real(x2).real(y2).real(z);
        return *this;
    }
    /// A type-1 or type-3 strip entry: flags (link mode, colour step, shadow) and two corners.
    list_builder& entry4(u8 flags, u8 brightness, f32 x3, f32 y3, f32 x4, f32 y4, f32 depth = 1.0f, u8 type = 1) {
        word(static_cast<u16>(flags << 8 | type)).word(0).word(0).word(static_cast<u16>(brightness << 8)).word(0).word(0);
        real(x3).real(y3).real(depth).real(depth).real(x4).real(y4).real(depth);
        return *this;
    }
    /// A type-2 entry: one corner (a triangle).
    list_builder& entry3(u8 flags, u8 brightness, f32 x3, f32 y3, f32 depth = 1.0f) {
        word(static_cast<u16>(flags << 8 | 2)).word(0).word(0).word(static_cast<u16>(brightness << 8)).word(0).word(0);
        real(x3).real(y3).real(depth);
        return *this;
    }
    list_builder& strip_end() { return word(0).word(0); }
    /// Command 5: polygon RAM words from V60 address 0x800000 + index.
    list_builder& polygon_words(u32 index, const std::vector<u32>& values) {
        dword(5).dword(0x800000 + index).dword(static_cast<u32>(values.size()));
        for (const u32 v : values) dword(v);
        return *this;
    }
    /// Command 6: lighting entries from first (ambient, diffuse, specular 0..255 and power).
    list_builder& lighting(u32 first, u8 ambient, u8 diffuse, u8 specular = 0, u8 power = 0) {
        return dword(6).dword(first).dword(1).dword(static_cast<u32>(power) << 24 | static_cast<u32>(specular) << 16 |
                                                    static_cast<u32>(ambient) << 8 | diffuse);
    }
    list_builder& lighting_switch(bool on) { return dword(7).word(on ? 1 : 0).word(0); }
    /// Command 9: the projection scale (the view keeps 4 x these).
    list_builder& projection(f32 sx, f32 sy) { return dword(9).real(sx).real(sy); }
    list_builder& light(f32 x, f32 y, f32 z) { return dword(10).real(x).real(y).real(z); }
    /// Command 11: rows of three (the images of x, y, z), then the translation.
    list_builder& matrix(const std::array<f32, 12>& m) {
        dword(11);
        for (const f32 v : m) real(v);
        return *this;
    }
    /// Command 1 (pass 0) or 0x41 (pass 1): a model with colours at object index a.
    list_builder& object(u32 colour_index, u32 model, u32 count = 0, u32 code = 1) {
        return dword(code).dword(0x40000 + colour_index).dword(model).dword(count);
    }
    list_builder& end() { return dword(0xFFFF); }
};

/// Palette and colour table that give each colour number's 5-bit components at full level.
struct colour_memory {
    std::vector<u16> palette = std::vector<u16>(0x2000, 0);
    std::vector<u16> colour_table = std::vector<u16>(0x6000, 0);

    colour_memory() {
        // Identity at every level: component v at level L gives v (bits 3-7).
        for (u32 bank = 0; bank < 3; ++bank)
            for (u32 v = 0; v < 32; ++v)
                for (u32 l = 0; l < 64; ++l) colour_table[bank * 0x2000 + (v << 8 | l)] = static_cast<u16>(v << 3);
    }
    /// Colour number c as 5-bit red, green, blue.
    void set(u32 c, u32 r5, u32 g5, u32 b5) { palette[0x1000 + c] = static_cast<u16>(r5 | g5 << 5 | b5 << 10); }
    list_memory memory(const std::vector<u16>& list, u32 background = 0) const {
        return {list, palette, colour_table, background, {}, 0};
    }
};

/// A model in the word format: two vertices, then 10-word entries.
struct model_words {
    using vec3 = std::array<f32, 3>;
    std::vector<u32> w;
    model_words(vec3 v0, vec3 v1) {
        put(v0);
        put(v1);
    }
    void put(vec3 v) {
        for (const f32 c : v) w.push_back(std::bit_cast<u32>(c));
    }
    model_words& entry(u32 f, vec3 normal, vec3 v3, vec3 v4 = {}) {
        w.push_back(f);
        put(normal);
        put(v3);
        put(v4);
        return *this;
    }
    /// A quad (a, b, c, d) of its own: a hidden entry sets the edge, the next draws.
    model_words& face(u32 f, vec3 normal, vec3 a, vec3 b, vec3 c, vec3 d) {
        entry(0xC01, {}, b, a);  // type 1, link 0, depth mode 3: sets the edge, draws nothing
        return entry(f, normal, c, d);
    }
    model_words& end() {
        w.push_back(0);
        return *this;
    }
    std::vector<u8> bytes() const {
        std::vector<u8> out(w.size() * 4);
        std::memcpy(out.data(), w.data(), out.size());
        return out;
    }
};

} // namespace video_test
