// Pairing two captures' records and blending each pair's matrix. Pairs whose
// matrices hold a non-finite float are left out (drawn with their own
// matrix): the lists are game memory and may hold anything.

#include "core/motion/pairing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/motion/matrix_math.h"
#include "core/motion/ordering.h"

namespace kestrel_motion {

namespace {

/// Records looked at on each side for a key that does not match.
constexpr std::size_t mismatch_reach = 8;
/// Offsets tried between two runs of one model of unequal length.
constexpr std::size_t max_run_offset = 64;
/// Cosines: an axis turned by more than about 39.6 degrees jumped; beyond
/// about 25 degrees the rotation is blended as a rotation.
constexpr f32 jump_cosine = 0.77f;
constexpr f32 turn_cosine = 0.906f;

using mat3 = std::array<f32, 9>;  // rows: three triples

// Expansion along the first row. A matrix and its transpose share this value, so it does not
// matter whether the triples are read as rows or columns; a negative result marks mirrored axes.
f32 det3(const mat3& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

/// A well formed matrix: its triples' lengths multiply to more than 0 and its
/// determinant is more than half that.
bool well_formed(const mat3& m) {
    // The product of the lengths is the volume the triples would span at right angles, so the
    // ratio to the determinant ignores scale. Two triples 30 degrees apart with the third square
    // to both give sin 30 = 0.5, which is just not enough. A zero triple makes p 0 and fails as
    // well.
    const f32 p = std::sqrt(dot3(&m[0], &m[0])) * std::sqrt(dot3(&m[3], &m[3])) * std::sqrt(dot3(&m[6], &m[6]));
    return p > 0 && std::fabs(det3(m)) > 0.5f * p;
}

// The default value is the identity rotation, which to_quat returns when it can't normalise its
// result.
struct quat {
    f32 w = 1, x = 0, y = 0, z = 0;
};

/// The unit quaternion of the rotation whose columns are R's triples.
quat to_quat(const mat3& r) {
    // Column c holds triple c: element (row, column) = r[3 * column + row].
    const f32 m00 = r[0], m11 = r[4], m22 = r[8];
    const f32 m01 = r[3], m10 = r[1], m02 = r[6], m20 = r[2], m12 = r[7], m21 = r[5];
    const f32 t = m00 + m11 + m22;
    quat q;
    // The branch is picked by the largest of the trace and the diagonal terms, so s, four times
    // the largest component, stays well away from 0 as a divisor. A half turn about the first axis
    // has diagonal 1, -1, -1 and trace -1: the second branch gives s = 4 and x = 1.
    if (t >= m00 && t >= m11 && t >= m22) {
        const f32 s = std::sqrt(t + 1.0f) * 2.0f;
        q = {0.25f * s, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    } else if (m00 >= m11 && m00 >= m22) {
        const f32 s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {(m21 - m12) / s, 0.25f * s, (m01 + m10) / s, (m02 + m20) / s};
    } else if (m11 >= m22) {
        const f32 s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m02 - m20) / s, (m01 + m10) / s, 0.25f * s, (m12 + m21) / s};
    } else {
        const f32 s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m10 - m01) / s, (m02 + m20) / s, (m12 + m21) / s, 0.25f * s};
    }
    const f32 n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // Written as a negated test so that a NaN length also ends in the identity.
    if (!(n > 0) || !std::isfinite(n)) return {};
    return {q.w / n, q.x / n, q.y / n, q.z / n};
}

/// The rotation of q, its columns as triples.
mat3 from_quat(const quat& q) {
    // Expects a unit quaternion; any other length would scale and skew the triples.
    const f32 w = q.w, x = q.x, y = q.y, z = q.z;
    // Triple c is column c.
    return {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),
            2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
            2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y)};
}

mat3 axes_of(const matrix12& m) { return {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]}; }

/// Squared distance of two translations, differences in single precision, summed in double.
f64 step_squared(const matrix12& a, const matrix12& b) {
    f64 sum = 0;
    for (int k = 9; k < 12; ++k) {
        // A non-finite translation makes the sum infinite or NaN; align therefore compares costs
        // with nan_last instead of a plain less-than.
        const f32 d = a[static_cast<std::size_t>(k)] - b[static_cast<std::size_t>(k)];
        sum += static_cast<f64>(d) * d;
    }
    return sum;
}

/// The first pass: each newer record's partner in the older capture by the
/// order of their keys, runs of one model matched at their least-cost offset.
s32 align(const smooth_frame& older, const smooth_frame& newer, std::vector<s32>& match, std::vector<u8>& shifted) {
    // Expects match filled with -1 and shifted with 0, one entry per newer record. Newer records
    // that are skipped, or left when the older list ends, keep their -1.
    const std::vector<smooth_record>& a = older.records;
    const std::vector<smooth_record>& b = newer.records;
    const std::size_t na = a.size(), nb = b.size();
    s32 shifted_count = 0;
    std::size_t i = 0, j = 0;
    while (i < na && j < nb) {
        const u32 ka = a[i].key(), kb = b[j].key();
        // Records with key 0 pair one by one and are not gathered into a run, so no offset search
        // is made for them.
        if (ka == kb && ka == 0) {
            match[j++] = static_cast<s32>(i++);
            continue;
        }
        if (ka == kb) {
            std::size_t p = 1, q = 1;
            while (i + p < na && a[i + p].key() == ka) ++p;
            while (j + q < nb && b[j + q].key() == kb) ++q;
            if (p == q) {
                for (std::size_t m = 0; m < p; ++m) match[j + m] = static_cast<s32>(i + m);
            } else {
                // The whole newer run is marked, even if offset 0 wins below, so that fit_pairs
                // can tell these uncertain pairs from the rest.
                std::fill(shifted.begin() + static_cast<std::ptrdiff_t>(j),
                          shifted.begin() + static_cast<std::ptrdiff_t>(j + q), u8{1});
                const std::size_t s = std::min(p, q);
                // The shorter run slides along the longer one. With 5 older and 3 newer records,
                // offsets 0 to 2 are tried and each sums the cost of 3 pairs.
                const std::size_t last = std::min(p > q ? p - q : q - p, max_run_offset);
                std::size_t best = 0;
                f64 best_cost = std::numeric_limits<f64>::quiet_NaN();
                for (std::size_t o = 0; o <= last; ++o) {
                    f64 cost = 0;
                    for (std::size_t m = 0; m < s; ++m) {
                        const std::size_t ai = q < p ? i + o + m : i + m;
                        const std::size_t bj = q < p ? j + m : j + o + m;
                        cost += step_squared(a[ai].matrix, b[bj].matrix);
                    }
                    // Offset 0 seeds the search. Later offsets must be strictly cheaper, so a tie
                    // keeps the smaller offset, and a number replaces a NaN cost but not the other
                    // way round.
                    if (o == 0 || nan_last(cost, best_cost)) {
                        best = o;
                        best_cost = cost;
                    }
                }
                for (std::size_t m = 0; m < s; ++m) {
                    if (q < p) match[j + m] = static_cast<s32>(i + best + m);
                    else match[j + best + m] = static_cast<s32>(i + m);
                }
                if (best != 0) shifted_count += static_cast<s32>(s);
            }
            i += p;
            j += q;
            continue;
        }
        // Keys differ: an object new in the newer list, or one gone from the older.
        std::size_t da = 0, db = 0;
        // da is how many older records to skip to reach the newer key, db how many newer records
        // to skip to reach the older key; 0 means not found within reach.
        for (std::size_t k = 1; k <= mismatch_reach && i + k < na; ++k)
            if (a[i + k].key() == kb) {
                da = k;
                break;
            }
        for (std::size_t k = 1; k <= mismatch_reach && j + k < nb; ++k)
            if (b[j + k].key() == ka) {
                db = k;
                break;
            }
        // The shorter skip wins and a tie skips older records. With older keys A C D and newer
        // keys A B C D, the walk stops at C against B, finds db = 1, leaves B unmatched and goes
        // on with C against C.
        if (db != 0 && (da == 0 || db < da)) {
            j += db;
        } else if (da != 0) {
            i += da;
        } else {
            // Neither key turns up nearby, so the two are paired by position although their keys
            // differ.
            match[j++] = static_cast<s32>(i++);
        }
    }
    return shifted_count;
}

} // namespace

void blend_tables::reset(std::size_t n) {
    matrix.assign(n, {});
    valid.assign(n, 0);
    from.assign(n, {});
    to.assign(n, {});
    light.assign(n, {});
}

std::array<f32, 9> polar_rotation(const std::array<f32, 9>& start) {
    // Each step averages the matrix with its inverse transpose, which pulls every stretch factor
    // towards 1: 2 becomes 1.25, then 1.025, then about 1.0003. The sign of the determinant
    // survives, so mirrored axes stay mirrored.
    mat3 m = start;
    for (int step = 0; step < 20; ++step) {
        const f32 d = det3(m);
        // Stops on a nearly singular or NaN determinant before dividing by it; the matrix reached
        // so far is returned.
        if (!(std::fabs(d) >= 1e-12f)) break;
        // M^-T: the cofactors over the determinant; row i is the cross product of the other two rows.
        const mat3 c{m[4] * m[8] - m[5] * m[7], m[5] * m[6] - m[3] * m[8], m[3] * m[7] - m[4] * m[6],
                     m[7] * m[2] - m[8] * m[1], m[8] * m[0] - m[6] * m[2], m[6] * m[1] - m[7] * m[0],
                     m[1] * m[5] - m[2] * m[4], m[2] * m[3] - m[0] * m[5], m[0] * m[4] - m[1] * m[3]};
        for (std::size_t k = 0; k < 9; ++k) m[k] = 0.5f * (m[k] + c[k] / d);
    }
    return m;
}

bool blend_rotation(const std::array<f32, 12>& older, const std::array<f32, 12>& newer, f64 a,
                    std::array<f32, 12>& out) {
    // Every false return comes before out is touched, which is why pair_objects can ignore the
    // result and keep its linear blend.
    if (!axes_turned(older, newer, turn_cosine)) return false;
    const mat3 ma = axes_of(older), mb = axes_of(newer);
    if (!well_formed(ma) || !well_formed(mb)) return false;
    mat3 ra = polar_rotation(ma), rb = polar_rotation(mb);
    const f32 da = det3(ra), db = det3(rb);
    if (da * db <= 0) {
        // Mirrored against each other: no rotation leads from one to the other.
        const mat3& whole = a < 0.5 ? ma : mb;
        // Only floats 0..8 are replaced; the translation already blended into out stays.
        std::copy(whole.begin(), whole.end(), out.begin());
        return true;
    }
    // Both are mirrored here, and a quaternion can't hold a mirroring. Negating the third triple
    // of each makes them proper rotations, and the stretches computed next from the negated
    // triples take up the sign, so the final product is mirrored again.
    if (da < 0) {
        for (std::size_t k = 6; k < 9; ++k) {
            ra[k] = -ra[k];
            rb[k] = -rb[k];
        }
    }
    mat3 sa{}, sb{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < 3; ++k) {
            // Each triple measured along the axes of its rotation: the stretch S with M = S R,
            // holding scale, shear and any mirroring.
            sa[3 * i + k] = dot3(&ma[3 * i], &ra[3 * k]);
            sb[3 * i + k] = dot3(&mb[3 * i], &rb[3 * k]);
        }
    const quat qa = to_quat(ra);
    quat qb = to_quat(rb);
    const f32 t = static_cast<f32>(a);
    f32 c = qa.w * qb.w + qa.x * qb.x + qa.y * qb.y + qa.z * qb.z;
    // A quaternion and its negative are the same rotation; the sign with the positive dot product
    // gives the shorter way round.
    if (c < 0) {
        qb = {-qb.w, -qb.x, -qb.y, -qb.z};
        c = -c;
    }
    quat q;
    // For nearly equal rotations sin(theta) goes to 0 and the division below would break down, so
    // plain linear weights are used.
    if (c > 0.9999999f) {
        q = {qa.w * (1 - t) + qb.w * t, qa.x * (1 - t) + qb.x * t, qa.y * (1 - t) + qb.y * t,
             qa.z * (1 - t) + qb.z * t};
    } else {
        // theta is half the angle turned. For a quarter turn it is 45 degrees, and at t = 0.5 both
        // weights are sin 22.5 / sin 45, about 0.541, which gives the rotation by 45 degrees.
        const f32 theta = std::acos(c);
        const f32 s = std::sin(theta);
        const f32 wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
        q = {qa.w * wa + qb.w * wb, qa.x * wa + qb.x * wb, qa.y * wa + qb.y * wb, qa.z * wa + qb.z * wb};
    }
    const mat3 r = from_quat(q);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t e = 0; e < 3; ++e) {
            f32 v = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                // The stretch is blended entry by entry and multiplied back onto the blended
                // rotation, the reverse of the split above.
                const f32 s = sa[3 * i + k] + (sb[3 * i + k] - sa[3 * i + k]) * t;
                v += s * r[3 * k + e];
            }
            out[3 * i + e] = v;
        }
    return true;
}

void pair_objects(pair_state& state, const smooth_frame& older, const smooth_frame& newer, f64 a,
                  const pair_options& options) {
    const std::vector<smooth_record>& b = newer.records;
    const std::size_t nb = b.size();
    blend_tables& t = state.tables;
    t.reset(nb);
    state.cut = false;
    // At 1 or beyond without draw_previous, or with nothing to pair from, all entries stay
    // invalid.
    if ((a >= 1 && !options.draw_previous) || older.records.empty()) return;

    std::vector<s32>& match = state.match;
    std::vector<u8>& shifted = state.shifted;
    std::vector<u8>& jumped = state.jumped;
    match.assign(nb, -1);
    shifted.assign(nb, 0);
    jumped.assign(nb, 0);
    const s32 shifted_count = align(older, newer, match, shifted);

    fit_state& fit = state.fit;
    fit.fit_cut = fit.fit_trusted = false;
    // -1 stands for no measurement and can't pass the 0.3 test in the cut decision.
    fit.pair_residual.assign(nb, -1.0f);
    // Has to follow align, whose matches and shifted marks it receives.
    const s32 repaired = fit_pairs(fit, older, newer, match, shifted);
    if (options.log && !options.redrawing && shifted_count + repaired != 0)
        std::fprintf(stderr, "P frame %d repaired %d\n", newer.frame, shifted_count + repaired);

    s32 paired = 0, missing = 0, jumps = 0;
    for (std::size_t j = 0; j < nb; ++j) {
        const s32 m = match[j];
        // align does not write -2, so it can only come from fit_pairs; such a record is left
        // unblended without counting as missing.
        if (m == -2) continue;
        if (m < 0) {
            if (!b[j].models.empty()) ++missing;
            continue;
        }
        if (b[j].models.empty()) continue;
        const matrix12& from = older.records[static_cast<std::size_t>(m)].matrix;
        const matrix12& to = b[j].matrix;
        if (!finite_matrix(from) || !finite_matrix(to)) continue;
        ++paired;
        // The allowed step grows with the depth in float 11: 0.09 s^2 is a distance of 0.3 s, so 3
        // units at depth 10 and never less than 0.3.
        const f32 s = std::max({1.0f, std::fabs(from[11]), std::fabs(to[11])});
        f32 d2 = 0;
        for (std::size_t k = 9; k < 12; ++k) {
            const f32 d = to[k] - from[k];
            d2 += d * d;
        }
        if (d2 > 0.09f * s * s || axes_turned(from, to, jump_cosine)) {
            // A jumped pair is still blended; the mark only feeds the cut decision and keeps the
            // pair out of the mean step.
            ++jumps;
            jumped[j] = 1;
        }
        matrix12& out = t.matrix[j];
        for (std::size_t k = 0; k < 12; ++k)
            out[k] = static_cast<f32>(static_cast<f64>(from[k]) + static_cast<f64>(to[k] - from[k]) * a);
        if (!options.no_turn_blend) blend_rotation(from, to, a, out);
        const smooth_record& ra = older.records[static_cast<std::size_t>(m)];
        t.from[j] = from;
        t.to[j] = to;
        t.light[j] = {ra.light[0], ra.light[1], ra.light[2], ra.light_known ? 1.0f : 0.0f};
        t.valid[j] = 1;
    }

    bool cut;
    if (fit.fit_trusted) {
        s32 far = 0;
        for (std::size_t j = 0; j < nb; ++j)
            if (t.valid[j] && fit.pair_residual[j] > 0.3f) ++far;
        // More than half is needed: of 10 pairs, 5 far ones do not cut and 6 do.
        cut = 2 * far > paired;
    } else {
        cut = 2 * jumps > paired;
    }
    // More than one missing record for every eight pairs also cuts: with 80 pairs, 11 missing but
    // not 10. Without any pair, one missing record is enough.
    if (!cut) cut = 8 * missing > paired;
    if (!cut) cut = fit.fit_cut;
    state.cut = cut;

    if (a > 1 && !cut) {
        // Extrapolation: the whole scene moves on by the mean step of the records that did not jump.
        std::array<f64, 3> sum{};
        s32 c = 0;
        for (std::size_t j = 0; j < nb; ++j) {
            if (!t.valid[j] || jumped[j]) continue;
            for (std::size_t k = 0; k < 3; ++k) sum[k] += static_cast<f64>(t.to[j][9 + k]) - t.from[j][9 + k];
            ++c;
        }
        // With a = 1.5, half the mean step is added. If every pair jumped, the sum is 0 and the
        // divisor 1, so the newer positions stand.
        const f64 scale = (a - 1) / std::max(c, 1);
        for (std::size_t j = 0; j < nb; ++j) {
            if (!t.valid[j]) continue;
            // Replaces the blend made above, rotation included: beyond the newer capture only the
            // translation moves on.
            t.matrix[j] = t.to[j];
            for (std::size_t k = 0; k < 3; ++k)
                t.matrix[j][9 + k] = static_cast<f32>(static_cast<f64>(t.to[j][9 + k]) + sum[k] * scale);
        }
    }
    // Comes before the counting below, so after a cut every drawing record counts as unmatched.
    if (cut) std::fill(t.valid.begin(), t.valid.end(), u8{0});

    state.count_jumped = jumps;
    if (options.log && (missing != 0 || jumps != 0))
        std::fprintf(stderr, "M jumps %d missing %d paired %d slots %zu/%zu\n", jumps, missing, paired,
                     older.records.size(), nb);
    for (std::size_t j = 0; j < nb; ++j) {
        if (b[j].models.empty()) continue;
        if (t.valid[j]) ++state.count_blended;
        else ++state.count_unmatched;
    }
}

} // namespace kestrel_motion
