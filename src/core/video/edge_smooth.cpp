#include "core/video/edge_smooth.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/video/picture_parts.h"

namespace kestrel_video {

namespace {

/// 77 R + 150 G + 29 B: 65280 for white.
s32 luma(u32 c) {
    return static_cast<s32>(77 * ((c >> 16) & 0xFF) + 150 * ((c >> 8) & 0xFF) + 29 * (c & 0xFF));
}

/// The blend's strength from the centre's distance to its neighbours' mean
/// (num = |u + d + l + r - 4c|) and the five lumas' range: round(96 s^2) with
/// t = min(1, num / (4 range)) and s = t^2 (3 - 2t), in double precision.
s32 blend_strength(s32 num, s32 range) {
    // Below t = 0.15, 96 s^2 stays under 0.36: no blend, and no division.
    if (5 * num < 3 * range) return 0;
    if (num >= 4 * range) return 96;
    // |(u + d + l + r) / 4 - c| / range: num / 4 is exact, so this is the same quotient.
    const f64 t = static_cast<f64>(num) / (4.0 * static_cast<f64>(range));
    const f64 s = t * t * (3.0 - 2.0 * t);
    const f64 x = 96.0 * s * s;
    // Halves away from zero; x is not negative and x - trunc(x) is exact.
    const s32 k = static_cast<s32>(x);
    return x - k >= 0.5 ? k + 1 : k;
}

/// The blend of a pixel from its colours (0x00RRGGBB: centre, up, down,
/// left, right); false when it stays.
bool blend(u32 cc, u32 cu, u32 cd, u32 cl, u32 cr, u32& out) {
    const s32 c = luma(cc), u = luma(cu), d = luma(cd), l = luma(cl), r = luma(cr);
    const s32 range = std::max(std::max(std::max(c, u), std::max(d, l)), r) -
                      std::min(std::min(std::min(c, u), std::min(d, l)), r);
    if (range < 8192) return false;
    const s32 k = blend_strength(std::abs(u + d + l + r - 4 * c), range);
    if (k == 0) return false;
    // Across the stronger second difference; towards the neighbour further from the centre.
    u32 toward;
    if (std::abs(u + d - 2 * c) >= std::abs(l + r - 2 * c)) toward = std::abs(u - c) >= std::abs(d - c) ? cu : cd;
    else toward = std::abs(l - c) >= std::abs(r - c) ? cl : cr;
    u32 result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const s32 a = static_cast<s32>((cc >> shift) & 0xFF);
        const s32 b = static_cast<s32>((toward >> shift) & 0xFF);
        result |= static_cast<u32>(a + (((b - a) * k + 128) >> 8)) << shift;
    }
    out = result;
    return true;
}

/// A colour not looked up yet (colours have a clear top byte).
constexpr u32 colour_unknown = 0xFFFFFFFFu;

/// A task's scratch: the candidate mask, and in a parts frame the colours
/// behind the 3D of three rows, looked up once each when first needed.
struct task_scratch {
    std::vector<u32> mask;
    std::array<std::vector<u32>, 3> under;
    std::array<s32, 3> under_row{-1, -1, -1};

    void size_for(s32 w, bool parts) {
        // Each row writes columns 1 to w - 2; the columns around them stay 0.
        mask.resize(static_cast<std::size_t>(w) + 4);
        mask[0] = 0;
        std::fill(mask.begin() + std::max(w - 1, 1), mask.end(), 0u);
        under_row = {-1, -1, -1};
        if (parts)
            for (std::vector<u32>& u : under) u.resize(static_cast<std::size_t>(w));
    }
    /// The row of colours behind the 3D for picture row y, emptied when it was another row's.
    u32* under_of(s32 y) {
        const std::size_t slot = static_cast<std::size_t>(y % 3);
        if (under_row[slot] != y) {
            std::fill(under[slot].begin(), under[slot].end(), colour_unknown);
            under_row[slot] = y;
        }
        return under[slot].data();
    }
};

/// One task: the blends of rows [from, to) into the list. In a plain frame
/// it also clears the background mark of the rows only it reads, once it has
/// read them for the last time; `cleared` notes those rows.
void smooth_rows(bitmap_rgb32& bm, const gpu_parts* parts, s32 from, s32 to, std::vector<smooth_change>& out,
                 u8* cleared) {
    const s32 w = bm.width;
    thread_local task_scratch scratch;
    const bool plain = parts == nullptr;
    scratch.size_for(w, !plain);
    u32* m = scratch.mask.data();
    // A plain frame's background carries bit 30: a cross of background only is left alone.
    const u32 background_tag = plain ? tag_before_3d : 0u;
    for (s32 y = from; y < to; ++y) {
        if (plain && y - 2 > from && y - 2 < to - 1) {
            // Row y - 2 was read for the last time by row y - 1. Neighbouring
            // tasks read only this task's first and last rows.
            u32* done = bm.row(y - 2);
            for (s32 x = 0; x < w; ++x) done[x] &= 0xFFFFFFu;
            cleared[y - 2] = 1;
        }
        const u32* up = bm.row(y - 1);
        const u32* row = bm.row(y);
        const u32* down = bm.row(y + 1);
        // Candidates: pixels that differ from a neighbour (all 32 bits).
        u32 any = 0;
        for (s32 x = 1; x < w - 1; ++x) {
            const u32 p = row[x];
            const u32 differs = (p != row[x - 1]) | (p != row[x + 1]) | (p != up[x]) | (p != down[x]);
            const u32 background = ((p & row[x - 1] & row[x + 1] & up[x] & down[x]) & background_tag) != 0;
            m[x] = differs & (background ^ 1);
            any |= m[x];
        }
        if (!any) continue;
        u32* under[3] = {nullptr, nullptr, nullptr};
        if (!plain) {
            under[0] = scratch.under_of(y - 1);
            under[1] = scratch.under_of(y);
            under[2] = scratch.under_of(y + 1);
        }
        // A pixel's colour; an empty one of a parts frame shows what lies behind the 3D.
        const auto colour_at = [&](const u32* pixels, int k, s32 x) {
            const u32 p = pixels[x];
            if (plain || p != pixel_empty) return p & 0xFFFFFFu;
            u32& c = under[k][x];
            if (c == colour_unknown) c = parts_pixel_lookup(*parts, x, y + k - 1, gpu_parts::frame);
            return c;
        };
        for (s32 x0 = 0; x0 < w; x0 += 2) {
            u64 pair;
            std::memcpy(&pair, m + x0, 8);
            // Mask words are 0 or 1: the low word is column x0, the high one x0 + 1.
            for (; pair; pair &= pair - 1) {
                const s32 x = x0 + (std::countr_zero(pair) >> 5);
                u32 colour;
                if (blend(colour_at(row, 1, x), colour_at(up, 0, x), colour_at(down, 2, x), colour_at(row, 1, x - 1),
                          colour_at(row, 1, x + 1), colour))
                    out.push_back({static_cast<u32>(y) * static_cast<u32>(w) + static_cast<u32>(x), colour});
            }
        }
    }
}

} // namespace

bool smooth_pixel(const std::array<u32, 5>& colours, u32& out) {
    return blend(colours[0] & 0xFFFFFFu, colours[1] & 0xFFFFFFu, colours[2] & 0xFFFFFFu, colours[3] & 0xFFFFFFu,
                 colours[4] & 0xFFFFFFu, out);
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
    state.cleared.assign(static_cast<std::size_t>(std::max(h, 0)), 0);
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
                    if (from < to)
                        smooth_rows(bm, parts, from, to, state.changes[static_cast<std::size_t>(t)],
                                    state.cleared.data());
                }
            },
            4, true);
    }
    if (!parts) {
        // The background mark has done its work: off the rows the tasks left.
        const u8* cleared = state.cleared.data();
        pool.run(
            h,
            [&bm, cleared](s32 a, s32 b) {
                for (s32 y = a; y < b; ++y) {
                    if (cleared[y]) continue;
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
