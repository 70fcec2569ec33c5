#include "core/video/edge_smooth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/video/picture_parts.h"

namespace kestrel_video {

namespace {

s32 luma(u32 c) {
    return 77 * static_cast<s32>((c >> 16) & 0xFF) + 150 * static_cast<s32>((c >> 8) & 0xFF) +
           29 * static_cast<s32>(c & 0xFF);
}

/// The candidate mask of one row: pixels that differ from a neighbour, less
/// (in a plain frame) those whose whole cross is background.
void mark_candidates(const u32* up, const u32* row, const u32* down, s32 width, bool plain, u8* mask) {
    const u32 background_tag = plain ? tag_before_3d : 0u;
    for (s32 x = 1; x < width - 1; ++x) {
        const u32 p = row[x];
        const bool differs = (p != row[x - 1]) | (p != row[x + 1]) | (p != up[x]) | (p != down[x]);
        const bool background = ((p & row[x - 1] & row[x + 1] & up[x] & down[x]) & background_tag) != 0;
        mask[x] = static_cast<u8>(differs & !background);
    }
}

/// One task: the marked pixels of rows [from, to), their blends into the list.
void smooth_rows(const bitmap_rgb32& bm, const gpu_parts* parts, s32 from, s32 to, std::vector<smooth_change>& out) {
    const s32 w = bm.width;
    thread_local std::vector<u8> mask;
    mask.assign(static_cast<std::size_t>(w) + 8, 0);
    u8* m = mask.data();
    const bool plain = parts == nullptr;
    for (s32 y = from; y < to; ++y) {
        const u32* up = bm.row(y - 1);
        const u32* row = bm.row(y);
        const u32* down = bm.row(y + 1);
        mark_candidates(up, row, down, w, plain, m);
        for (s32 x0 = 0; x0 < w; x0 += 8) {
            u64 bits;
            std::memcpy(&bits, m + x0, 8);
            if (bits == 0) continue;
            for (s32 x = x0; x < x0 + 8 && x < w - 1; ++x) {
                if (!m[x]) continue;
                const u32 px[5] = {row[x], up[x], down[x], row[x - 1], row[x + 1]};
                static constexpr s32 dx[5] = {0, 0, 0, -1, 1};
                static constexpr s32 dy[5] = {0, -1, 1, 0, 0};
                std::array<u32, 5> colours;
                bool all_empty = true;
                for (int i = 0; i < 5; ++i) {
                    if (parts && px[i] == pixel_empty) {
                        colours[static_cast<std::size_t>(i)] =
                            parts_pixel_lookup(*parts, x + dx[i], y + dy[i], gpu_parts::frame);
                    } else {
                        colours[static_cast<std::size_t>(i)] = px[i] & 0xFFFFFFu;
                        all_empty = false;
                    }
                }
                if (parts && all_empty) continue;
                u32 colour;
                if (smooth_pixel(colours, colour))
                    out.push_back({static_cast<u32>(y) * static_cast<u32>(w) + static_cast<u32>(x), colour});
            }
        }
    }
}

} // namespace

bool smooth_pixel(const std::array<u32, 5>& colours, u32& out) {
    const s32 c = luma(colours[0]);
    const s32 u = luma(colours[1]), d = luma(colours[2]), l = luma(colours[3]), r = luma(colours[4]);
    const s32 range = std::max({c, u, d, l, r}) - std::min({c, u, d, l, r});
    if (range < 8192) return false;
    const f64 t = std::min(1.0, std::fabs(static_cast<f64>(u + d + l + r) * 0.25 - c) / range);
    const f64 s = t * t * (3.0 - 2.0 * t);
    const s32 k = static_cast<s32>(std::lround(96.0 * s * s));
    if (k == 0) return false;
    // Across the stronger second difference; towards the neighbour further from the centre.
    int pick;
    if (std::abs(u + d - 2 * c) >= std::abs(l + r - 2 * c)) pick = std::abs(u - c) >= std::abs(d - c) ? 1 : 2;
    else pick = std::abs(l - c) >= std::abs(r - c) ? 3 : 4;
    const u32 centre = colours[0], toward = colours[static_cast<std::size_t>(pick)];
    u32 result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const s32 a = static_cast<s32>((centre >> shift) & 0xFF);
        const s32 b = static_cast<s32>((toward >> shift) & 0xFF);
        const s32 v = a + (((b - a) * k + 128) >> 8);
        result |= static_cast<u32>(v) << shift;
    }
    out = result;
    return true;
}

void edge_smooth(edge_smooth_state& state, bitmap_rgb32& bm, const gpu_parts* parts, const row_range& dirty_rows,
                 row_pool& pool) {
    const s32 w = bm.width, h = bm.height;
    s32 first = 0, last = h - 1;
    if (parts) {
        if (dirty_rows.last < dirty_rows.first) return;
        first = std::max(dirty_rows.first - 1, 0);
        last = std::min(dirty_rows.last + 1, h - 1);
    }
    for (std::vector<smooth_change>& list : state.changes) list.clear();
    if (w >= 3 && h >= 3 && first <= last) {
        constexpr s32 tasks = edge_smooth_state::tasks;
        const s32 per_task = (last - first + tasks) / tasks;
        // Row 0 and the last row have no rows on both sides: never changed.
        const s32 lo = std::max(first, 1), hi = std::min(last, h - 2);
        pool.run(
            tasks,
            [&](s32 a, s32 b) {
                for (s32 t = a; t < b; ++t) {
                    const s32 from = std::max(first + t * per_task, lo);
                    const s32 to = std::min(first + (t + 1) * per_task, hi + 1);
                    if (from < to) smooth_rows(bm, parts, from, to, state.changes[static_cast<std::size_t>(t)]);
                }
            },
            4, true);
    }
    if (!parts) {
        // The background mark has done its work.
        pool.run(
            h,
            [&bm](s32 a, s32 b) {
                for (s32 y = a; y < b; ++y) {
                    u32* row = bm.row(y);
                    for (s32 x = 0; x < bm.width; ++x) row[x] &= 0xFFFFFFu;
                }
            },
            1, false);
    }
    // No blend read another's result: the lists go in afterwards, in task order.
    u32* pixels = bm.pixels.data();
    for (const std::vector<smooth_change>& list : state.changes)
        for (const smooth_change& c : list) pixels[c.index] = c.colour;
}

} // namespace kestrel_video
