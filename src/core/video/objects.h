#pragma once
// Models: the memory a model is read from (the polygon ROM image or polygon
// RAM, both as 32-bit words), the cache of each model's vertices, and the
// pieces of object building that others reuse (facing, the clipper).
//
// A model is game data of any length: every read goes through model_memory,
// which gives 0 past the end, so a walk that runs off the memory meets a
// type-0 entry there and ends.

#include <array>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/common/types.h"
#include "core/video/view.h"

namespace kestrel_video {

struct scene_3d;

/// Read-only 32-bit words of a model memory: the ROM image (bytes, little
/// endian) or polygon RAM (words). Words past the end read 0.
class model_memory {
public:
    model_memory() = default;
    static model_memory rom(std::span<const u8> bytes) {
        model_memory m;
        m.m_bytes = bytes;
        m.m_words = bytes.size() / 4;
        return m;
    }
    static model_memory ram(std::span<const u32> words) {
        model_memory m;
        m.m_ram = words;
        m.m_words = words.size();
        return m;
    }
    /// Words the memory holds.
    u64 size() const { return m_words; }
    u32 word(u64 i) const {
        if (i >= m_words) return 0;
        if (!m_ram.empty()) return m_ram[i];
        const u8* b = m_bytes.data() + 4 * i;
        return static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
               static_cast<u32>(b[3]) << 24;
    }
    f32 real(u64 i) const;

private:
    std::span<const u8> m_bytes;
    std::span<const u32> m_ram;
    u64 m_words = 0;
};

/// Model-space vertices (x, y, z triples) per model word address, made on
/// first use and kept for the board's life.
using model_cache = std::unordered_map<u32, std::vector<f32>>;

/// Words of a model's head (two vertices) and of each polygon entry.
inline constexpr u32 model_head_words = 6;
inline constexpr u32 model_entry_words = 10;
/// Entries the vertex cache reads of one model at most.
inline constexpr u32 model_points_entries = 4096;

/// The two points a polygon hands on to the next polygon of its model, by
/// its link (bits 8-9 of its flags): link 1 keeps the first and takes the
/// third as the second, link 3 takes the fourth as the first, and any other
/// hands on its own third and fourth. P is a point or a point's number.
template <typename P>
void link_points(u32 link, P& first, P& second, P third, P fourth) {
    switch (link) {
    case 1: second = third; break;
    case 3: first = fourth; break;
    default:
        first = third;
        second = fourth;
        break;
    }
}

// objects.cpp

/// The cached vertices of the model at address: the first two, then the third
/// and fourth of every entry up to the type-0 one (at most 4096 entries, only
/// what lies inside the memory).
const std::vector<f32>& model_points(model_cache& cache, const model_memory& memory, u32 address);
/// ((q - p) x (r - p)) . p on view-space positions; above 0 the polygon faces away.
f32 facing(const point_t& p, const point_t& q, const point_t& r);
/// Cuts the quad against the clip planes from first_plane to the last and
/// appends the pieces (the quad's z and colour, id 0) to the pending quads.
void clip_quad(scene_3d& scene, int first_plane, const quad_t& quad);

} // namespace kestrel_video
