// The scene fit. Pairs whose matrices hold a non-finite float take no part:
// one of them would spoil every mean.

#include "core/motion/scene_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/motion/matrix_math.h"
#include "core/motion/ordering.h"

namespace kestrel_motion {

namespace {

using vec3 = std::array<f64, 3>;
using mat3d = std::array<std::array<f64, 3>, 3>;

// A fit needs eight usable pairs to start, and each pass must still have four after outliers are
// dropped; below either count fit_pairs gives up and changes nothing.
constexpr std::size_t min_pairs = 8;
constexpr std::size_t min_kept = 4;
constexpr int fit_passes = 3;
constexpr int polar_steps = 30;

vec3 translation(const matrix12& m) { return {m[9], m[10], m[11]}; }

f64 length(const vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Not "apply": std::apply would win overload resolution by ADL on std::array
// wherever <tuple> is reachable.
vec3 mul(const mat3d& r, const vec3& p) {
    vec3 out{};
    for (std::size_t k = 0; k < 3; ++k) out[k] = r[k][0] * p[0] + r[k][1] * p[1] + r[k][2] * p[2];
    return out;
}

f64 det(const mat3d& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Skipped records leave gaps, so an index into the pair list is not a record index; j leads back
// to match, shifted and pair_residual.
struct fit_pair {
    std::size_t j = 0;  ///< the newer record
    vec3 p{}, q{};      ///< older and newer position
};

/// The residual of p against q under the fitted motion, relative to depth.
f64 residual(const mat3d& r, const vec3& t, const vec3& p, const vec3& q) {
    const vec3 rp = mul(r, p);
    const vec3 d{rp[0] + t[0] - q[0], rp[1] + t[1] - q[1], rp[2] + t[2] - q[2]};
    // Dividing by the larger depth makes near and far misses comparable: a miss of 0.5 at depth 50
    // gives 0.01. The floor of 1 keeps depths near zero from blowing the quotient up.
    return length(d) / std::max({1.0, std::fabs(p[2]), std::fabs(q[2])});
}

/// Pairs whose three axis triples agree after the fitted rotation, the
/// triples read as consecutive floats (stride 1) or as every third (stride 3).
s32 agreeing(const mat3d& r, const std::vector<fit_pair>& pairs, const smooth_frame& older,
             const smooth_frame& newer, const std::vector<s32>& match, int stride) {
    s32 count = 0;
    for (const fit_pair& pr : pairs) {
        const matrix12& a = older.records[static_cast<std::size_t>(match[pr.j])].matrix;
        const matrix12& b = newer.records[pr.j].matrix;
        bool all = true;
        for (int k = 0; k < 3 && all; ++k) {
            const auto at = [&](const matrix12& m, int e) {
                // For k = 1, stride 1 reads elements 3, 4, 5 and stride 3 reads 1, 4, 7, so the
                // 3x3 part is tried both by rows and by columns.
                return static_cast<f64>(m[static_cast<std::size_t>(stride == 1 ? 3 * k + e : k + 3 * e)]);
            };
            const vec3 u = mul(r, {at(a, 0), at(a, 1), at(a, 2)});
            const vec3 v{at(b, 0), at(b, 1), at(b, 2)};
            const f64 lu = length(u), lv = length(v);
            // Only direction counts, as the lengths are divided out. A cosine above 0.985 allows
            // about 10 degrees of difference, and a triple of zero length fails before the
            // division.
            all = lu > 0 && lv > 0 && (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (lu * lv) > 0.985;
        }
        if (all) ++count;
    }
    return count;
}

} // namespace

// Resetting the entries clears their written flags, so no old fit can serve as a reference. The
// verdicts and residuals are left as they are.
void fit_state::forget_history() {
    fit_history.fill({});
    next = 0;
}

s32 fit_pairs(fit_state& fit, const smooth_frame& older, const smooth_frame& newer, std::vector<s32>& match,
              const std::vector<u8>& shifted) {
    std::vector<fit_pair> pairs;
    for (std::size_t j = 0; j < newer.records.size(); ++j) {
        // Any negative match is skipped, both the plain unpaired -1 and the -2 set at the end of
        // this function.
        if (match[j] < 0 || newer.records[j].models.empty()) continue;
        const matrix12& a = older.records[static_cast<std::size_t>(match[j])].matrix;
        const matrix12& b = newer.records[j].matrix;
        if (!finite_matrix(a) || !finite_matrix(b)) continue;
        pairs.push_back({j, translation(a), translation(b)});
    }
    const std::size_t n = pairs.size();
    if (n < min_pairs) return 0;

    std::vector<u8> kept(n, 1);
    std::vector<f64> e(n), sorted;
    mat3d r{};
    vec3 t{};
    // Each pass fits a rotation and translation to the kept pairs, then measures every pair
    // against that motion. A pair dropped in one pass can therefore return in the next.
    for (int pass = 0; pass < fit_passes; ++pass) {
        std::size_t k = 0;
        vec3 mp{}, mq{};
        for (std::size_t i = 0; i < n; ++i) {
            if (!kept[i]) continue;
            ++k;
            for (std::size_t c = 0; c < 3; ++c) {
                mp[c] += pairs[i].p[c];
                mq[c] += pairs[i].q[c];
            }
        }
        if (k < min_kept) return 0;
        for (std::size_t c = 0; c < 3; ++c) {
            mp[c] /= static_cast<f64>(k);
            mq[c] /= static_cast<f64>(k);
        }
        // The sum of newer times older offsets from the means. With q on the rows, the polar
        // factor turns older positions into newer ones; swapping p and q would yield the inverse
        // rotation.
        mat3d h{};
        for (std::size_t i = 0; i < n; ++i) {
            if (!kept[i]) continue;
            for (std::size_t x = 0; x < 3; ++x)
                for (std::size_t y = 0; y < 3; ++y) h[x][y] += (pairs[i].q[x] - mq[x]) * (pairs[i].p[y] - mp[y]);
        }
        // The rotation closest to h: its polar factor.
        r = h;
        for (int step = 0; step < polar_steps; ++step) {
            const f64 d = det(r);
            // Positions lying on one plane or line make the determinant vanish and leave no
            // inverse to iterate with. The negated comparison also catches a NaN.
            if (!(std::fabs(d) >= 1e-30)) return 0;
            // The cofactor matrix; divided by the determinant it is the inverse transpose.
            // Averaging r with it repeatedly drives r towards an orthogonal matrix, where the two
            // are equal.
            const mat3d c{{{r[1][1] * r[2][2] - r[1][2] * r[2][1], r[1][2] * r[2][0] - r[1][0] * r[2][2],
                            r[1][0] * r[2][1] - r[1][1] * r[2][0]},
                           {r[2][1] * r[0][2] - r[2][2] * r[0][1], r[2][2] * r[0][0] - r[2][0] * r[0][2],
                            r[2][0] * r[0][1] - r[2][1] * r[0][0]},
                           {r[0][1] * r[1][2] - r[0][2] * r[1][1], r[0][2] * r[1][0] - r[0][0] * r[1][2],
                            r[0][0] * r[1][1] - r[0][1] * r[1][0]}}};
            for (std::size_t x = 0; x < 3; ++x)
                for (std::size_t y = 0; y < 3; ++y) r[x][y] = 0.5 * (r[x][y] + c[x][y] / d);
        }
        // The translation that carries the turned older mean exactly onto the newer mean.
        const vec3 rm = mul(r, mp);
        t = {mq[0] - rm[0], mq[1] - rm[1], mq[2] - rm[2]};
        for (std::size_t i = 0; i < n; ++i) e[i] = residual(r, t, pairs[i].p, pairs[i].q);
        // The median works on a copy because e must stay in pair order for the lines below and the
        // re-pairing.
        sorted = e;
        // A median of 0.004 gives a limit of 0.012, while 0.0005 would give 0.0015 and is raised
        // to 0.002, so a nearly perfect fit does not discard pairs over tiny differences.
        const f64 limit = std::max(0.002, 3 * upper_median(sorted));
        for (std::size_t i = 0; i < n; ++i) kept[i] = e[i] <= limit ? 1 : 0;
    }

    // The fit's summary over the pairs kept.
    const f64 angle =
        std::acos(std::clamp((r[0][0] + r[1][1] + r[2][2] - 1) / 2, -1.0, 1.0)) * (180.0 / std::numbers::pi);
    vec3 mean{};
    f64 travelled = 0, depth = 0;
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!kept[i]) continue;
        ++k;
        const vec3 step{pairs[i].q[0] - pairs[i].p[0], pairs[i].q[1] - pairs[i].p[1], pairs[i].q[2] - pairs[i].p[2]};
        for (std::size_t c = 0; c < 3; ++c) mean[c] += step[c];
        travelled += length(step);
        depth += std::max(1.0, std::fabs(pairs[i].p[2]));
    }
    if (k > 0)
        for (f64& c : mean) c /= static_cast<f64>(k);
    // Ten pairs that each move 2 at depth 40 give 20 / 400 = 0.05. Each kept pair adds at least 1
    // to the depth, so zero means that none was kept.
    const f64 spread = depth != 0 ? travelled / depth : 0;

    // History: the entry of this newer frame again (an extrapolating pairing's), else the next.
    s32 slot = -1;
    // Fitting the same newer frame again overwrites its entry without advancing next, so repeated
    // pairings do not push older fits out of the ring.
    for (std::size_t h = 0; h < fit.fit_history.size(); ++h)
        if (fit.fit_history[h].written && fit.fit_history[h].newer_frame == newer.frame) slot = static_cast<s32>(h);
    if (slot < 0) {
        slot = static_cast<s32>(fit.next);
        fit.next = (fit.next + 1) % fit.fit_history.size();
    }
    fit.fit_history[static_cast<std::size_t>(slot)] = {older.frame, newer.frame, mean, angle, spread, true};

    // The reference: the latest fit of a newer frame up to four frames before the older capture.
    const fit_entry* ref = nullptr;
    for (const fit_entry& h : fit.fit_history) {
        const s64 m = h.newer_frame;
        // With older frame 100 and newer frame 102, entries whose newer frame is 96 to 100 qualify
        // and the highest wins. The entry just stored is in the array too, but its frame equals
        // newer.frame and is refused.
        if (!h.written || m < static_cast<s64>(older.frame) - 4 || m > older.frame || m >= newer.frame) continue;
        if (!ref || m > ref->newer_frame) ref = &h;
    }
    bool consistent = false, busy_ref = false;
    if (ref) {
        const vec3 d{mean[0] - ref->displacement[0], mean[1] - ref->displacement[1], mean[2] - ref->displacement[2]};
        // A mean step of 10 against 7 in the same direction differs by 3, below half of 10, and
        // passes. A reference angle of 1 degree admits angles below 5. Two zero steps do not count
        // as consistent, since the comparison is strict.
        consistent = length(d) < 0.5 * std::max(length(mean), length(ref->displacement)) &&
                     angle < 2 * ref->angle + 3;
        busy_ref = ref->spread > 0.03;
    }

    // The two verdicts are never both true, but both can be false: a small motion without a
    // reference is neither a cut nor trusted.
    bool cut = false, trusted = false;
    if (angle <= 5) {
        if (spread > 0.25) {
            cut = true;
        } else if (!ref) {
            cut = spread > 0.085;
        } else if (spread > 0.085) {
            cut = !consistent && !busy_ref;
            trusted = !cut;
        } else {
            trusted = true;
        }
    } else {
        // For larger angles the objects' own axes are asked whether they turned with the fitted
        // rotation; the better of the two layouts counts. The majority is taken over all n pairs,
        // dropped ones included, so 10 pairs need 6.
        const s32 agree = std::max(agreeing(r, pairs, older, newer, match, 1), agreeing(r, pairs, older, newer, match, 3));
        const bool trusted0 = ref != nullptr;
        const bool most_agree = 2 * static_cast<std::size_t>(agree) > n;
        if (angle > 15) {
            if (most_agree) {
                cut = true;
            } else {
                cut = spread > 0.25;
                trusted = !cut && trusted0;
            }
        } else if (spread > 0.25) {
            cut = true;
        } else if (spread > 0.085 && !consistent && !busy_ref) {
            cut = most_agree;
            trusted = !cut && trusted0;
        } else {
            trusted = trusted0;
        }
    }
    fit.fit_cut = cut;
    fit.fit_trusted = trusted;
    // Dropped pairs get their residual too. The vector must already have a slot per newer record,
    // and the re-pairing below does not rewrite these values.
    for (std::size_t i = 0; i < n; ++i) fit.pair_residual[pairs[i].j] = static_cast<f32>(e[i]);

    // Re-pairing inside runs of one model whose alignment was a guess.
    s32 changed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = pairs[i].j;
        // Only pairs that fit badly and come from a marked run are reconsidered; the fitted motion
        // stays fixed meanwhile.
        if (!(e[i] > 0.02) || !shifted[j]) continue;
        const u32 key = newer.records[j].key();
        s32 best = -1;
        f64 best_e = 0;
        for (std::size_t ai = 0; ai < older.records.size(); ++ai) {
            const smooth_record& candidate = older.records[ai];
            if (static_cast<s32>(ai) == match[j] || candidate.key() != key || !finite_matrix(candidate.matrix))
                continue;
            const f64 ce = residual(r, t, translation(candidate.matrix), pairs[i].q);
            if (best < 0 || ce < best_e) {
                best = static_cast<s32>(ai);
                best_e = ce;
            }
        }
        // The replacement must be good in itself and at least four times better: a residual of
        // 0.03 requires less than 0.0075, and one of 0.08 requires less than 0.01.
        if (best >= 0 && best_e < std::min(0.01, e[i] / 4)) {
            match[j] = best;
            ++changed;
            continue;
        }
        if (e[i] > 0.06) {
            const auto same = std::count_if(newer.records.begin(), newer.records.end(),
                                            [key](const smooth_record& rec) { return rec.key() == key; });
            // Without a better partner, a residual above 0.06 drops the pair only if more than two
            // newer records share the key; with one or two the pair stays.
            if (same > 2) {
                match[j] = -2;
                ++changed;
            }
        }
    }
    return changed;
}

} // namespace kestrel_motion
