#include "core/video/edge_smooth.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Eight columns at a time where the CPU has AVX2: the functions that use it
// carry the target themselves and are called only after a run-time check.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QK_SMOOTH_AVX2 1
#include <immintrin.h>
#define QK_AVX2 __attribute__((target("avx2")))
#endif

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

/// The blend of a pixel from its cross's colours (0x00RRGGBB: centre, up,
/// down, left, right), their lumas and the lumas' range, once that range is
/// known to be at least 8192; false when it stays.
bool blend_lumas(u32 cc, u32 cu, u32 cd, u32 cl, u32 cr, s32 c, s32 u, s32 d, s32 l, s32 r, s32 range, u32& out) {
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

/// The blend of a pixel from its cross's colours; false when it stays.
bool blend(u32 cc, u32 cu, u32 cd, u32 cl, u32 cr, u32& out) {
    const s32 c = luma(cc), u = luma(cu), d = luma(cd), l = luma(cl), r = luma(cr);
    const s32 range = std::max(std::max(std::max(c, u), std::max(d, l)), r) -
                      std::min(std::min(std::min(c, u), std::min(d, l)), r);
    if (range < 8192) return false;
    return blend_lumas(cc, cu, cd, cl, cr, c, u, d, l, r, range, out);
}

/// A candidate for a blend: a pixel that differs from one of its four
/// neighbours (all 32 bits), unless all five carry the background tag. A
/// parts frame passes tag 0: a cross of empty pixels is flat anyway.
bool candidate_at(const u32* up, const u32* row, const u32* down, s32 x, u32 tag) {
    const u32 p = row[x];
    const bool differs = p != row[x - 1] || p != row[x + 1] || p != up[x] || p != down[x];
    const bool background = (p & row[x - 1] & row[x + 1] & up[x] & down[x] & tag) != 0;
    return differs && !background;
}

/// The candidates among columns x..x+3 (bit i for column x + i); the caller
/// keeps x - 1 and x + 4 within the row.
#if defined(__SSE2__)
u32 candidates4(const u32* up, const u32* row, const u32* down, s32 x, u32 tag) {
    const auto load = [](const u32* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i c = load(row + x), l = load(row + x - 1), r = load(row + x + 1), u = load(up + x),
                  d = load(down + x);
    const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(c, l), _mm_cmpeq_epi32(c, r)),
                                       _mm_and_si128(_mm_cmpeq_epi32(c, u), _mm_cmpeq_epi32(c, d)));
    const __m128i tags = _mm_and_si128(_mm_and_si128(_mm_and_si128(c, l), _mm_and_si128(r, u)),
                                       _mm_and_si128(d, _mm_set1_epi32(static_cast<int>(tag))));
    const __m128i drawn = _mm_cmpeq_epi32(tags, _mm_setzero_si128());
    return static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(same, drawn))));
}
#else
u32 candidates4(const u32* up, const u32* row, const u32* down, s32 x, u32 tag) {
    u32 bits = 0;
    for (s32 i = 0; i < 4; ++i) bits |= static_cast<u32>(candidate_at(up, row, down, x + i, tag)) << i;
    return bits;
}
#endif

#if defined(__SSE2__)
/// 77 R + 150 G + 29 B of four colours (their top bytes play no part).
__m128i lumas4(__m128i c) {
    const __m128i rb = _mm_madd_epi16(_mm_and_si128(c, _mm_set1_epi32(0x00FF00FF)), _mm_set1_epi32((77 << 16) | 29));
    const __m128i g = _mm_madd_epi16(_mm_srli_epi32(_mm_slli_epi32(c, 16), 24), _mm_set1_epi32(150));
    return _mm_add_epi32(rb, g);
}

__m128i abs4(__m128i v) {
    const __m128i sign = _mm_srai_epi32(v, 31);
    return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
}

/// Where a >= b, four signed lanes.
__m128i at_least4(__m128i a, __m128i b) { return _mm_xor_si128(_mm_cmpgt_epi32(b, a), _mm_set1_epi32(-1)); }

__m128i select4(__m128i where, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(where, yes), _mm_andnot_si128(where, no));
}

/// blend_strength's rounding of 96 s^2 for two lanes of t (the same
/// operations in the same order, so the same bits); two ints in the low half.
__m128i strength2(__m128d num, __m128d range) {
    const __m128d t = _mm_div_pd(num, _mm_mul_pd(_mm_set1_pd(4.0), range));
    const __m128d s = _mm_mul_pd(_mm_mul_pd(t, t), _mm_sub_pd(_mm_set1_pd(3.0), _mm_mul_pd(_mm_set1_pd(2.0), t)));
    const __m128d x = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(96.0), s), s);
    const __m128i k = _mm_cvttpd_epi32(x);
    const __m128d up = _mm_cmpge_pd(_mm_sub_pd(x, _mm_cvtepi32_pd(k)), _mm_set1_pd(0.5));
    // The 64-bit masks to 32-bit lanes: -1 where x rounds up.
    const __m128i up32 = _mm_shuffle_epi32(_mm_castpd_si128(up), _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_sub_epi32(k, up32);
}

/// The blends of four crosses (colours of centre, up, down, left and right
/// at cross[0..4][i..i+3]), the rule of blend() four at a time: the new
/// colours in `out`, the bits of those that change returned. Lumas and their
/// sums are integers below 2^24, so the float range test is exact.
u32 blend4(const std::array<std::vector<u32>, 5>& cross, std::size_t i, u32 out[4]) {
    const auto load = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(cross[k].data() + i)); };
    const __m128i cc = load(0), cu = load(1), cd = load(2), cl = load(3), cr = load(4);
    const __m128i c = lumas4(cc), u = lumas4(cu), d = lumas4(cd), l = lumas4(cl), r = lumas4(cr);
    const __m128 fc = _mm_cvtepi32_ps(c), fu = _mm_cvtepi32_ps(u), fd = _mm_cvtepi32_ps(d),
                 fl = _mm_cvtepi32_ps(l), fr = _mm_cvtepi32_ps(r);
    const __m128 hi = _mm_max_ps(_mm_max_ps(_mm_max_ps(fc, fu), _mm_max_ps(fd, fl)), fr);
    const __m128 lo = _mm_min_ps(_mm_min_ps(_mm_min_ps(fc, fu), _mm_min_ps(fd, fl)), fr);
    const __m128i range = _mm_cvttps_epi32(_mm_sub_ps(hi, lo));
    const __m128i num = abs4(_mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(u, d), _mm_add_epi32(l, r)), _mm_slli_epi32(c, 2)));
    // No blend below a range of 8192, nor below t = 0.15 (as in blend_strength).
    const __m128i five_num = _mm_add_epi32(_mm_slli_epi32(num, 2), num);
    const __m128i three_range = _mm_add_epi32(_mm_slli_epi32(range, 1), range);
    const __m128i strong = _mm_andnot_si128(_mm_cmpgt_epi32(_mm_set1_epi32(8192), range),
                                            at_least4(five_num, three_range));
    u32 bits = static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(strong)));
    if (!bits) return 0;
    const __m128i k_lo = strength2(_mm_cvtepi32_pd(num), _mm_cvtepi32_pd(range));
    const __m128i k_hi =
        strength2(_mm_cvtepi32_pd(_mm_shuffle_epi32(num, _MM_SHUFFLE(1, 0, 3, 2))),
                  _mm_cvtepi32_pd(_mm_shuffle_epi32(range, _MM_SHUFFLE(1, 0, 3, 2))));
    __m128i k = _mm_unpacklo_epi64(k_lo, k_hi);
    k = select4(at_least4(num, _mm_slli_epi32(range, 2)), _mm_set1_epi32(96), k);
    bits &= ~static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(k, _mm_setzero_si128()))));
    if (!bits) return 0;
    // Across the stronger second difference; towards the neighbour further from the centre.
    const __m128i c2 = _mm_slli_epi32(c, 1);
    const __m128i across_ud = at_least4(abs4(_mm_sub_epi32(_mm_add_epi32(u, d), c2)),
                                        abs4(_mm_sub_epi32(_mm_add_epi32(l, r), c2)));
    const __m128i take_u = at_least4(abs4(_mm_sub_epi32(u, c)), abs4(_mm_sub_epi32(d, c)));
    const __m128i take_l = at_least4(abs4(_mm_sub_epi32(l, c)), abs4(_mm_sub_epi32(r, c)));
    const __m128i toward = select4(across_ud, select4(take_u, cu, cd), select4(take_l, cl, cr));
    // Per channel a + (((b - a) k + 128) >> 8) in 16-bit lanes: |(b - a) k| <= 255 x 96.
    const __m128i zero = _mm_setzero_si128();
    const __m128i k16 = _mm_packs_epi32(k, k);
    const __m128i kk = _mm_unpacklo_epi16(k16, k16);
    const auto channels = [&](__m128i a, __m128i b, __m128i kw) {
        const __m128i diff = _mm_sub_epi16(b, a);
        const __m128i step = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(diff, kw), _mm_set1_epi16(128)), 8);
        return _mm_add_epi16(a, step);
    };
    const __m128i lo16 = channels(_mm_unpacklo_epi8(cc, zero), _mm_unpacklo_epi8(toward, zero),
                                  _mm_unpacklo_epi32(kk, kk));
    const __m128i hi16 = channels(_mm_unpackhi_epi8(cc, zero), _mm_unpackhi_epi8(toward, zero),
                                  _mm_unpackhi_epi32(kk, kk));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo16, hi16));
    return bits;
}
#endif

/// A row's blends, their columns and new colours: room for one a column and
/// a vector more, the first `count` used.
struct row_blends {
    std::vector<s32> columns;
    std::vector<u32> colours;
    std::size_t count = 0;
    void add(s32 x, u32 colour) {
        columns[count] = x;
        colours[count++] = colour;
    }
};

/// A task's scratch, kept by its thread between calls: in a parts frame the
/// colours behind the 3D of three rows, looked up once each when first
/// needed; the blends of the row just done and of the row before it.
struct task_scratch {
    /// The colours behind the 3D: an entry holds for its slot's row while its
    /// stamp is the slot's, so a new row costs no clearing.
    std::array<std::vector<u32>, 3> under, under_stamp;
    std::array<s32, 3> under_row{-1, -1, -1};
    std::array<row_lookup, 3> under_parts;  ///< each slot's row of the parts, prepared for lookups
    std::array<u32, 3> slot_stamp{};
    u32 stamp = 0;
    row_blends done, current;
    /// A row's candidates: their columns and their crosses' colours (centre,
    /// up, down, left, right), with room past the end for whole vectors.
    std::vector<s32> columns;
    std::array<std::vector<u32>, 5> cross;

    void size_for(s32 w, bool parts) {
        const std::size_t n = static_cast<std::size_t>(w);
        columns.resize(n + 16);
        for (std::vector<u32>& c : cross) c.resize(n + 16);
        under_row = {-1, -1, -1};
        if (parts)
            for (std::size_t k = 0; k < 3; ++k) {
                under[k].resize(n);
                under_stamp[k].resize(n); // entries kept from before carry older stamps
            }
        for (row_blends* b : {&done, &current}) {
            b->columns.resize(n + 8);
            b->colours.resize(n + 8);
            b->count = 0;
        }
    }
    /// The colour behind the 3D at (x, y), looked up when not known yet.
    u32 under_at(const gpu_parts& parts, s32 x, s32 y) {
        const std::size_t slot = static_cast<std::size_t>(y % 3);
        if (under_row[slot] != y) {
            if (++stamp == 0) {
                // Once in four billion rows: no entry may carry a stamp still to come.
                for (std::vector<u32>& st : under_stamp) std::fill(st.begin(), st.end(), 0u);
                stamp = 1;
                under_row = {-1, -1, -1};
            }
            slot_stamp[slot] = stamp;
            under_row[slot] = y;
            under_parts[slot].prepare(parts, y, gpu_parts::frame);
        }
        const std::size_t i = static_cast<std::size_t>(x);
        if (under_stamp[slot][i] != slot_stamp[slot]) {
            under[slot][i] = under_parts[slot].at(x);
            under_stamp[slot][i] = slot_stamp[slot];
        }
        return under[slot][i];
    }
};

#if defined(QK_SMOOTH_AVX2)
/// For each mask of eight lanes, the lanes it selects in order, a byte each:
/// the permutation that packs them to the front.
constexpr std::array<u64, 256> packing_lanes = [] {
    std::array<u64, 256> table{};
    for (u32 mask = 0; mask < 256; ++mask) {
        int k = 0;
        for (u32 lane = 0; lane < 8; ++lane)
            if ((mask >> lane) & 1) table[mask] |= static_cast<u64>(lane) << (8 * k++);
    }
    return table;
}();

/// A row's candidates as they are gathered: their crosses' pixels (centre,
/// up, down, left, right) and their columns, eight lanes a store.
struct cross_lists {
    u32* pixel[5];
    s32* column;
};

QK_AVX2 inline __m256i load8(const u32* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
QK_AVX2 inline void store8(u32* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

/// The candidates among eight columns from their crosses' pixels (bit i for lane i).
template <bool plain>
QK_AVX2 inline u32 candidates8(__m256i c, __m256i u, __m256i d, __m256i l, __m256i r) {
    const __m256i same = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(c, l), _mm256_cmpeq_epi32(c, r)),
                                          _mm256_and_si256(_mm256_cmpeq_epi32(c, u), _mm256_cmpeq_epi32(c, d)));
    __m256i keep = _mm256_cmpeq_epi32(same, _mm256_setzero_si256());
    if constexpr (plain) {
        // A cross of background only is left alone.
        const __m256i tags = _mm256_and_si256(_mm256_and_si256(_mm256_and_si256(c, l), _mm256_and_si256(r, u)),
                                              _mm256_and_si256(d, _mm256_set1_epi32(static_cast<int>(tag_before_3d))));
        keep = _mm256_andnot_si256(same, _mm256_cmpeq_epi32(tags, _mm256_setzero_si256()));
    }
    return static_cast<u32>(_mm256_movemask_ps(_mm256_castsi256_ps(keep)));
}

/// Appends the crosses of the lanes in `bits` (columns x..x+7) at n: eight
/// lanes are stored whatever their number, the lists have room past the end.
QK_AVX2 inline void append8(__m256i c, __m256i u, __m256i d, __m256i l, __m256i r, s32 x, u32 bits,
                            const cross_lists& to, std::size_t& n) {
    const __m256i lanes =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&packing_lanes[bits])));
    store8(to.pixel[0] + n, _mm256_permutevar8x32_epi32(c, lanes));
    store8(to.pixel[1] + n, _mm256_permutevar8x32_epi32(u, lanes));
    store8(to.pixel[2] + n, _mm256_permutevar8x32_epi32(d, lanes));
    store8(to.pixel[3] + n, _mm256_permutevar8x32_epi32(l, lanes));
    store8(to.pixel[4] + n, _mm256_permutevar8x32_epi32(r, lanes));
    store8(reinterpret_cast<u32*>(to.column + n), _mm256_add_epi32(lanes, _mm256_set1_epi32(x)));
    n += static_cast<std::size_t>(std::popcount(bits));
}

/// 77 R + 150 G + 29 B of eight pixels (their top bytes play no part).
QK_AVX2 inline __m256i lumas8(__m256i c) {
    const __m256i rb = _mm256_madd_epi16(_mm256_and_si256(c, _mm256_set1_epi32(0x00FF00FF)),
                                         _mm256_set1_epi32((77 << 16) | 29));
    const __m256i g = _mm256_madd_epi16(_mm256_srli_epi32(_mm256_slli_epi32(c, 16), 24), _mm256_set1_epi32(150));
    return _mm256_add_epi32(rb, g);
}

/// blend_strength's rounding of 96 s^2 for four lanes (the same operations
/// in the same order, so the same bits).
QK_AVX2 inline __m128i strength4(__m128i num, __m128i range) {
    const __m256d t = _mm256_div_pd(_mm256_cvtepi32_pd(num),
                                    _mm256_mul_pd(_mm256_set1_pd(4.0), _mm256_cvtepi32_pd(range)));
    const __m256d s =
        _mm256_mul_pd(_mm256_mul_pd(t, t), _mm256_sub_pd(_mm256_set1_pd(3.0), _mm256_mul_pd(_mm256_set1_pd(2.0), t)));
    const __m256d x = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(96.0), s), s);
    const __m128i k = _mm256_cvttpd_epi32(x);
    const __m256d up = _mm256_cmp_pd(_mm256_sub_pd(x, _mm256_cvtepi32_pd(k)), _mm256_set1_pd(0.5), _CMP_GE_OQ);
    // The 64-bit masks to 32-bit lanes: -1 where x rounds up.
    const __m256i up32 =
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(up), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    return _mm_sub_epi32(k, _mm256_castsi256_si128(up32));
}

/// The rule of blend() for eight gathered crosses at i..i+7: the new colours
/// in `out`, the bits of those that change returned. No branch: what follows
/// a blend need not wait for its long chain of operations to be known.
QK_AVX2 inline u32 blend8(const cross_lists& in, std::size_t i, __m256i& out) {
    const __m256i cc = load8(in.pixel[0] + i), cu = load8(in.pixel[1] + i), cd = load8(in.pixel[2] + i),
                  cl = load8(in.pixel[3] + i), cr = load8(in.pixel[4] + i);
    const __m256i c = lumas8(cc), u = lumas8(cu), d = lumas8(cd), l = lumas8(cl), r = lumas8(cr);
    const __m256i hi = _mm256_max_epi32(_mm256_max_epi32(_mm256_max_epi32(c, u), _mm256_max_epi32(d, l)), r);
    const __m256i lo = _mm256_min_epi32(_mm256_min_epi32(_mm256_min_epi32(c, u), _mm256_min_epi32(d, l)), r);
    const __m256i range = _mm256_sub_epi32(hi, lo);
    const __m256i num = _mm256_abs_epi32(
        _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(u, d), _mm256_add_epi32(l, r)), _mm256_slli_epi32(c, 2)));
    // No blend below a range of 8192, nor below t = 0.15 (as in blend_strength).
    const __m256i five_num = _mm256_add_epi32(_mm256_slli_epi32(num, 2), num);
    const __m256i three_range = _mm256_add_epi32(_mm256_slli_epi32(range, 1), range);
    const __m256i weak = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(8192), range),
                                         _mm256_cmpgt_epi32(three_range, five_num));
    u32 bits = ~static_cast<u32>(_mm256_movemask_ps(_mm256_castsi256_ps(weak))) & 0xFFu;
    const __m128i k_lo = strength4(_mm256_castsi256_si128(num), _mm256_castsi256_si128(range));
    const __m128i k_hi = strength4(_mm256_extracti128_si256(num, 1), _mm256_extracti128_si256(range, 1));
    const __m256i k = _mm256_blendv_epi8(_mm256_set1_epi32(96),
                                         _mm256_inserti128_si256(_mm256_castsi128_si256(k_lo), k_hi, 1),
                                         _mm256_cmpgt_epi32(_mm256_slli_epi32(range, 2), num));
    bits &= ~static_cast<u32>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(k, _mm256_setzero_si256()))));
    // Across the stronger second difference; towards the neighbour further from the centre.
    const __m256i c2 = _mm256_slli_epi32(c, 1);
    const __m256i across_lr = _mm256_cmpgt_epi32(_mm256_abs_epi32(_mm256_sub_epi32(_mm256_add_epi32(l, r), c2)),
                                                 _mm256_abs_epi32(_mm256_sub_epi32(_mm256_add_epi32(u, d), c2)));
    const __m256i take_d = _mm256_cmpgt_epi32(_mm256_abs_epi32(_mm256_sub_epi32(d, c)),
                                              _mm256_abs_epi32(_mm256_sub_epi32(u, c)));
    const __m256i take_r = _mm256_cmpgt_epi32(_mm256_abs_epi32(_mm256_sub_epi32(r, c)),
                                              _mm256_abs_epi32(_mm256_sub_epi32(l, c)));
    const __m256i toward =
        _mm256_blendv_epi8(_mm256_blendv_epi8(cu, cd, take_d), _mm256_blendv_epi8(cl, cr, take_r), across_lr);
    // Per channel a + (((b - a) k + 128) >> 8) in 16-bit lanes, k in both halves of its pixel's lane.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i kk = _mm256_or_si256(k, _mm256_slli_epi32(k, 16));
    const __m256i lo16_a = _mm256_unpacklo_epi8(cc, zero), hi16_a = _mm256_unpackhi_epi8(cc, zero);
    const __m256i lo16_step = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(toward, zero), lo16_a),
                                            _mm256_unpacklo_epi32(kk, kk)),
                         _mm256_set1_epi16(128)),
        8);
    const __m256i hi16_step = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(toward, zero), hi16_a),
                                            _mm256_unpackhi_epi32(kk, kk)),
                         _mm256_set1_epi16(128)),
        8);
    const __m256i blended = _mm256_packus_epi16(_mm256_add_epi16(lo16_a, lo16_step), _mm256_add_epi16(hi16_a, hi16_step));
    out = _mm256_and_si256(blended, _mm256_set1_epi32(0x00FFFFFF));
    return bits;
}

/// smooth_row eight columns at a time: the candidates' crosses are packed
/// straight from the rows, in a parts frame their empty pixels then take the
/// colours behind the 3D, and eight crosses are blended at once. With
/// clear_up (plain frames) the row above loses its background tag on the way,
/// read for the last time.
template <bool plain>
QK_AVX2 void smooth_row_avx2(bitmap_rgb32& bm, const gpu_parts* parts, s32 y, bool clear_up, task_scratch& scratch,
                             row_blends& out) {
    const s32 w = bm.width;
    u32* const up_out = bm.row(y - 1);
    const u32* up = up_out;
    const u32* row = bm.row(y);
    const u32* down = bm.row(y + 1);
    const cross_lists lists{{scratch.cross[0].data(), scratch.cross[1].data(), scratch.cross[2].data(),
                             scratch.cross[3].data(), scratch.cross[4].data()},
                            scratch.columns.data()};
    const __m256i colour_bits = _mm256_set1_epi32(0xFFFFFF);
    std::size_t n = 0;
    s32 x = 1;
    // Sixteen columns a branch, as in smooth_row.
    for (; x + 16 <= w - 1; x += 16) {
        const __m256i c0 = load8(row + x), u0 = load8(up + x), d0 = load8(down + x), l0 = load8(row + x - 1),
                      r0 = load8(row + x + 1);
        const __m256i c1 = load8(row + x + 8), u1 = load8(up + x + 8), d1 = load8(down + x + 8),
                      l1 = load8(row + x + 7), r1 = load8(row + x + 9);
        const u32 b0 = candidates8<plain>(c0, u0, d0, l0, r0), b1 = candidates8<plain>(c1, u1, d1, l1, r1);
        if (clear_up) {
            store8(up_out + x, _mm256_and_si256(u0, colour_bits));
            store8(up_out + x + 8, _mm256_and_si256(u1, colour_bits));
        }
        if (b0 | b1) {
            append8(c0, u0, d0, l0, r0, x, b0, lists, n);
            append8(c1, u1, d1, l1, r1, x + 8, b1, lists, n);
        }
    }
    if (x + 8 <= w - 1) {
        const __m256i c = load8(row + x), u = load8(up + x), d = load8(down + x), l = load8(row + x - 1),
                      r = load8(row + x + 1);
        if (const u32 b = candidates8<plain>(c, u, d, l, r)) append8(c, u, d, l, r, x, b, lists, n);
        if (clear_up) store8(up_out + x, _mm256_and_si256(u, colour_bits));
        x += 8;
    }
    for (; x < w - 1; ++x) {
        if (candidate_at(up, row, down, x, plain ? tag_before_3d : 0u)) {
            lists.pixel[0][n] = row[x];
            lists.pixel[1][n] = up[x];
            lists.pixel[2][n] = down[x];
            lists.pixel[3][n] = row[x - 1];
            lists.pixel[4][n] = row[x + 1];
            lists.column[n] = x;
            ++n;
        }
        if (clear_up) up_out[x] &= 0xFFFFFFu;
    }
    if (clear_up) {
        up_out[0] &= 0xFFFFFFu;
        up_out[w - 1] &= 0xFFFFFFu;
    }
    // Black crosses round the last group: a range of 0 never blends.
    for (std::size_t i = n; i % 8; ++i)
        for (u32* p : lists.pixel) p[i] = 0;
    if constexpr (!plain) {
        // Empty pixels show what lies behind the 3D.
        const __m256i empty = _mm256_set1_epi32(static_cast<int>(pixel_empty));
        for (std::size_t i = 0; i < n; i += 8) {
            __m256i any = _mm256_cmpeq_epi32(load8(lists.pixel[0] + i), empty);
            for (int k = 1; k < 5; ++k) any = _mm256_or_si256(any, _mm256_cmpeq_epi32(load8(lists.pixel[k] + i), empty));
            for (u32 lanes = static_cast<u32>(_mm256_movemask_ps(_mm256_castsi256_ps(any))); lanes; lanes &= lanes - 1) {
                const std::size_t j = i + static_cast<std::size_t>(std::countr_zero(lanes));
                const s32 cx = lists.column[j];
                static constexpr s32 dx[5] = {0, 0, 0, -1, 1}, dy[5] = {0, -1, 1, 0, 0};
                for (int k = 0; k < 5; ++k)
                    if (lists.pixel[k][j] == pixel_empty)
                        lists.pixel[k][j] = scratch.under_at(*parts, cx + dx[k], y + dy[k]);
            }
        }
    }
    // The blends packed to the front as the crosses were, with no branch on the results.
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; i += 8) {
        __m256i colours;
        const u32 bits = blend8(lists, i, colours);
        const __m256i lanes =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&packing_lanes[bits])));
        store8(out.colours.data() + count, _mm256_permutevar8x32_epi32(colours, lanes));
        store8(reinterpret_cast<u32*>(out.columns.data() + count),
               _mm256_permutevar8x32_epi32(load8(reinterpret_cast<const u32*>(lists.column + i)), lanes));
        count += static_cast<std::size_t>(std::popcount(bits));
    }
    out.count = count;
}

/// True when the CPU and the system can run the AVX2 forms.
bool cpu_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
bool cpu_has_avx2() { return false; }
#endif

/// The rows of task t: [from, to), within the rows looked at; empty past the end.
struct task_rows {
    s32 from, to;
};
task_rows rows_of_task(s32 t, s32 first, s32 last, s32 per_task) {
    return {std::min(first + t * per_task, last + 1), std::min(first + (t + 1) * per_task, last + 1)};
}

/// The blends of row y into `out`: the candidates are gathered with their
/// crosses' colours first, then blended four at a time.
template <bool plain>
void smooth_row(bitmap_rgb32& bm, const gpu_parts* parts, s32 y, task_scratch& scratch, row_blends& out) {
    const s32 w = bm.width;
    const u32* up = bm.row(y - 1);
    const u32* row = bm.row(y);
    const u32* down = bm.row(y + 1);
    // A pixel's colour; an empty one of a parts frame shows what lies behind the 3D.
    const auto colour_at = [&](const u32* pixels, int k, s32 x) {
        const u32 p = pixels[x];
        if (plain || p != pixel_empty) return p & 0xFFFFFFu;
        return scratch.under_at(*parts, x, y + k - 1);
    };
    std::size_t n = 0;
    const auto gather = [&](s32 x) {
        scratch.columns[n] = x;
        scratch.cross[0][n] = colour_at(row, 1, x);
        scratch.cross[1][n] = colour_at(up, 0, x);
        scratch.cross[2][n] = colour_at(down, 2, x);
        scratch.cross[3][n] = colour_at(row, 1, x - 1);
        scratch.cross[4][n] = colour_at(row, 1, x + 1);
        ++n;
    };
    // A plain frame's background carries the tag: a cross of background only is left alone.
    constexpr u32 tag = plain ? tag_before_3d : 0u;
    // Columns 1 to w - 2, four at a time while the right neighbour of the fourth is in the row.
    s32 x = 1;
    // Sixteen columns a branch: fewer mispredicted jumps where candidates come scattered.
    for (; x + 16 <= w - 1; x += 16) {
        u32 bits = candidates4(up, row, down, x, tag) | candidates4(up, row, down, x + 4, tag) << 4 |
                   candidates4(up, row, down, x + 8, tag) << 8 | candidates4(up, row, down, x + 12, tag) << 12;
        for (; bits; bits &= bits - 1) gather(x + std::countr_zero(bits));
    }
    for (; x + 4 <= w - 1; x += 4)
        for (u32 bits = candidates4(up, row, down, x, tag); bits; bits &= bits - 1) gather(x + std::countr_zero(bits));
    for (; x < w - 1; ++x)
        if (candidate_at(up, row, down, x, tag)) gather(x);
    const std::array<std::vector<u32>, 5>& cross = scratch.cross;
#if defined(__SSE2__)
    // Black crosses round the last group: a range of 0 never blends.
    for (std::size_t i = n; i % 4; ++i)
        for (std::vector<u32>& c : scratch.cross) c[i] = 0;
    for (std::size_t i = 0; i < n; i += 4) {
        u32 colours[4];
        for (u32 bits = blend4(cross, i, colours); bits; bits &= bits - 1) {
            const int b = std::countr_zero(bits);
            out.add(scratch.columns[i + static_cast<std::size_t>(b)], colours[b]);
        }
    }
#else
    for (std::size_t i = 0; i < n; ++i) {
        u32 colour;
        if (blend(cross[0][i], cross[1][i], cross[2][i], cross[3][i], cross[4][i], colour))
            out.add(scratch.columns[i], colour);
    }
#endif
}

/// One task: rows [from, to). A row's blends go in once the task no longer
/// reads it: the rows inside the task straight into the bitmap (a plain frame
/// also loses their background tag there), the first and last rows, which
/// the neighbouring tasks read, into the task's list.
void smooth_rows(bitmap_rgb32& bm, const gpu_parts* parts, s32 from, s32 to, bool wide,
                 std::vector<smooth_change>& task_list) {
    const s32 w = bm.width;
    thread_local task_scratch scratch;
    scratch.size_for(w, parts != nullptr);
    // The lists sit side by side in the state: filled through a copy of the
    // task's own, its neighbours' threads never share a cache line with it.
    std::vector<smooth_change> out;
    out.swap(task_list);
    const auto to_list = [&](s32 y) {
        const row_blends& d = scratch.done;
        for (std::size_t i = 0; i < d.count; ++i)
            out.push_back({static_cast<u32>(y) * static_cast<u32>(w) + static_cast<u32>(d.columns[i]), d.colours[i]});
    };
    for (s32 y = from; y < to; ++y) {
        scratch.current.count = 0;
        // Row y - 1 is read for the last time now; only this task reads it when it is not the first.
        const bool own_up = y - 1 > from;
        bool up_cleared = false;
#if defined(QK_SMOOTH_AVX2)
        if (wide) {
            if (parts) smooth_row_avx2<false>(bm, parts, y, false, scratch, scratch.current);
            else smooth_row_avx2<true>(bm, parts, y, own_up, scratch, scratch.current);
            up_cleared = true;
        } else
#endif
            if (parts) smooth_row<false>(bm, parts, y, scratch, scratch.current);
            else smooth_row<true>(bm, parts, y, scratch, scratch.current);
        if (y - 1 == from) to_list(y - 1);
        else if (own_up) {
            u32* done = bm.row(y - 1);
            if (!parts && !up_cleared)
                for (s32 x = 0; x < w; ++x) done[x] &= 0xFFFFFFu;
            const row_blends& d = scratch.done;
            for (std::size_t i = 0; i < d.count; ++i) done[d.columns[i]] = d.colours[i];
        }
        std::swap(scratch.done, scratch.current);
    }
    if (from < to) to_list(to - 1);
    out.swap(task_list);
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
    if (first > last) return;
    constexpr s32 tasks = edge_smooth_state::tasks;
    const s32 per_task = (last - first + tasks) / tasks;
    // Row 0 and the last row have no rows on both sides: never changed.
    const s32 lo = std::max(first, 1), hi = std::min(last, h - 2);
    const bool smooth = w >= 3 && h >= 3;
    const bool wide = state.wide_vectors && cpu_has_avx2();
    const auto inner = [&](s32 t) {
        const task_rows r = rows_of_task(t, first, last, per_task);
        return task_rows{std::max(r.from, lo), std::min(r.to, hi + 1)};
    };
    // A task's shared rows (its first and last, and row 0 or the last row
    // where it has them) are read by its neighbours too: they are written once
    // the task and both neighbours are done, by whichever of them finishes
    // last, so one pool run does it all. The changes never read each other's
    // results, so the order the tasks finish in does not matter.
    std::array<std::atomic<s32>, tasks> readers;
    for (s32 t = 0; t < tasks; ++t)
        readers[static_cast<std::size_t>(t)].store(1 + (t > 0) + (t < tasks - 1), std::memory_order_relaxed);
    const auto write_shared_rows = [&](s32 t) {
        if (!parts) {
            // In a plain frame the background tag comes off every row the task left it on.
            const task_rows all = rows_of_task(t, first, last, per_task);
            const task_rows r = smooth ? inner(t) : task_rows{0, 0};
            for (s32 y = all.from; y < all.to; ++y) {
                if (y > r.from && y < r.to - 1) continue;
                u32* row = bm.row(y);
                const s32 width = w; // a local the stores can't alias
                for (s32 x = 0; x < width; ++x) row[x] &= 0xFFFFFFu;
            }
        }
        u32* pixels = bm.pixels.data();
        for (const smooth_change& c : state.changes[static_cast<std::size_t>(t)]) pixels[c.index] = c.colour;
    };
    pool.run(
        tasks,
        [&](s32 a, s32 b) {
            for (s32 t = a; t < b; ++t) {
                const task_rows r = inner(t);
                if (smooth && r.from < r.to)
                    smooth_rows(bm, parts, r.from, r.to, wide, state.changes[static_cast<std::size_t>(t)]);
                for (s32 n = std::max(t - 1, 0); n <= std::min(t + 1, tasks - 1); ++n)
                    if (readers[static_cast<std::size_t>(n)].fetch_sub(1, std::memory_order_acq_rel) == 1)
                        write_shared_rows(n);
            }
        },
        tasks, true);
}

} // namespace kestrel_video
