// Neck fit: a head from another fighter may float above the torso it is
// drawn on. While a list is drawn the torso's matrix and box are kept and the
// head's lowest point is measured in the torso's model space; the next list's
// start turns that into a gap, smoothed over frames, by which the head is
// moved down along the torso's up axis.
//
// Matrices are the view's: a point p goes to p . R + t, with R's rows m[0..8]
// and t = m[9..11].

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/common/env_switch.h"
#include "core/video/object_looks.h"

namespace kestrel_video {

namespace {

using mat3 = std::array<f32, 9>;
using vec3 = std::array<f32, 3>;

constexpr f32 singular = 1e-12f;
constexpr f32 reach = 0.165f;      // of the box's larger cross extent
constexpr f32 top_margin = 0.05f;  // of the torso's height
constexpr f32 wrong_match = 0.25f; // of the torso's height
// Share of the remaining difference taken per step: towards a gap of 1 the value goes 0.35, 0.58,
// 0.73.
constexpr f32 follow = 0.35f;

f32 determinant(const mat3& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Cofactors divided by the determinant. On failure out is left untouched, so callers must test the
// result.
bool invert(const mat3& m, mat3& out) {
    const f32 d = determinant(m);
    // Written as a negated comparison so that a determinant that is not a number is refused as
    // well.
    if (!(std::fabs(d) >= singular)) return false;
    const f32 k = 1.0f / d;
    out = {(m[4] * m[8] - m[5] * m[7]) * k, (m[2] * m[7] - m[1] * m[8]) * k, (m[1] * m[5] - m[2] * m[4]) * k,
           (m[5] * m[6] - m[3] * m[8]) * k, (m[0] * m[8] - m[2] * m[6]) * k, (m[2] * m[3] - m[0] * m[5]) * k,
           (m[3] * m[7] - m[4] * m[6]) * k, (m[1] * m[6] - m[0] * m[7]) * k, (m[0] * m[4] - m[1] * m[3]) * k};
    return true;
}

/// The row vector v times m.
vec3 times(const vec3& v, const mat3& m) {
    return {v[0] * m[0] + v[1] * m[3] + v[2] * m[6], v[0] * m[1] + v[1] * m[4] + v[2] * m[7],
            v[0] * m[2] + v[1] * m[5] + v[2] * m[8]};
}

// With row vectors, the result applies a first and then b.
mat3 product(const mat3& a, const mat3& b) {
    mat3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) out[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return out;
}

mat3 rows_of(const std::array<f32, 12>& m) { return {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]}; }

mat3 normalised(mat3 m) {
    for (int i = 0; i < 3; ++i) {
        const f32 l = std::sqrt(m[3 * i] * m[3 * i] + m[3 * i + 1] * m[3 * i + 1] + m[3 * i + 2] * m[3 * i + 2]);
        // A row of zero length stays zero instead of being divided by zero.
        if (l > 0)
            for (int j = 0; j < 3; ++j) m[3 * i + j] /= l;
    }
    return m;
}

/// The box's centre across the axis and the squared reach around it.
struct column {
    f32 c[3];
    f32 reach2;
    int axis;
    // Only the two cross axes count, so the column runs without end along its own axis; a point
    // exactly at the reach is inside.
    bool inside(const vec3& q) const {
        f32 d2 = 0;
        for (int j = 0; j < 3; ++j)
            if (j != axis) d2 += (q[j] - c[j]) * (q[j] - c[j]);
        return d2 <= reach2;
    }
};

column column_of(const std::array<f32, 6>& box, int axis) {
    column k{{(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2}, 0, axis};
    f32 cross = 0;
    for (int j = 0; j < 3; ++j)
        if (j != axis) cross = std::max(cross, box[j + 3] - box[j]);
    // A box 40 by 20 across the axis gives a reach of 0.165 * 40 = 6.6, kept squared as 43.56 to
    // spare inside a square root.
    k.reach2 = (reach * cross) * (reach * cross);
    return k;
}

} // namespace

// Keeps the torso's matrix, its inverse and its box in model space for the heads drawn later. A
// matrix that cannot be inverted leaves the previous torso in place.
void record_torso(neck_slot& slot, const std::array<f32, 12>& m, std::span<const f32> points, u32 record) {
    const mat3 rows = rows_of(m);
    mat3 inverse;
    if (!invert(rows, inverse)) return;
    slot.torso_rows = rows;
    slot.torso_inverse = inverse;
    slot.torso_translation = {m[9], m[10], m[11]};
    // Starts inside out, so the first point sets both ends of every axis.
    std::array<f32, 6> box{3.4e38f, 3.4e38f, 3.4e38f, -3.4e38f, -3.4e38f, -3.4e38f};
    for (std::size_t i = 0; i + 2 < points.size(); i += 3)
        for (std::size_t j = 0; j < 3; ++j) {
            box[j] = std::min(box[j], points[i + j]);
            box[j + 3] = std::max(box[j + 3], points[i + j]);
        }
    slot.torso_box = box;
    slot.torso_record = record;
    // Without a whole point the box is still inside out and must not be used.
    slot.torso_valid = points.size() >= 3;
}

// Does two separate things: unless fit is set it measures this head against the kept torso, and
// then it turns the gap found from earlier lists into an offset in the head's model space. It
// returns false, with out unset, when there is nothing to move.
bool head_offset(neck_slot& slot, bool fit, const std::array<f32, 12>& m, std::span<const f32> points,
                 const look_part& part, std::array<f32, 3>& out) {
    const mat3 head = rows_of(m);
    // Only the first head since the last neck_pass_start is kept for the log.
    if (!slot.head_logged) {
        slot.head_rows = normalised(head);
        slot.head_torso_rows = normalised(slot.torso_rows);
        slot.head_logged = true;
    }
    const vec3 t = slot.torso_translation;
    if (!fit) {
        // The head's origin seen from the torso. Its largest component picks the up axis and its
        // sign: {0.1, -2, 0.5} gives axis 1 pointing negative.
        const vec3 d = times({m[9] - t[0], m[10] - t[1], m[11] - t[2]}, slot.torso_inverse);
        int axis = 0;
        for (int j = 1; j < 3; ++j)
            if (std::fabs(d[j]) > std::fabs(d[axis])) axis = j;
        const f32 sign = d[axis] < 0 ? -1.0f : 1.0f;
        const column k = column_of(slot.torso_box, axis);
        bool found = false;
        f32 low = 0;
        for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
            f32 x = points[i], z = points[i + 2];
            if (part.sin != 0) {
                // The part's turn about y. The new x waits in tx because the line for z still
                // needs the old one.
                const f32 tx = x * part.cos + z * part.sin;
                z = z * part.cos - x * part.sin;
                x = tx;
            }
            const vec3 v = times({x, points[i + 1], z}, head);
            const vec3 q = times({v[0] + m[9] - t[0], v[1] + m[10] - t[1], v[2] + m[11] - t[2]}, slot.torso_inverse);
            if (!k.inside(q)) continue;
            // With the sign applied, larger values lie further from the torso on either direction
            // of the axis, so the smallest is the head's lowest point.
            const f32 s = sign * q[static_cast<std::size_t>(axis)];
            if (!found || s < low) low = s;
            found = true;
        }
        if (found) {
            // A head may come in several models, and the lowest point over all of them counts.
            // Heights along another axis or direction cannot be compared, so then the newer one
            // replaces the old.
            if (slot.head_measured && slot.axis == axis && slot.sign == sign) low = std::min(low, slot.head_low);
            slot.head_low = low;
            slot.axis = axis;
            slot.sign = sign;
            slot.head_measured = true;
        }
    }
    if (!(slot.gap > 0)) return false;
    mat3 head_inverse;
    if (!invert(head, head_inverse)) return false;
    vec3 o{};
    // Down the torso's axis by the gap, then into view space through the torso's rows and back
    // into the head's space. It is a direction, so no translation takes part.
    o[static_cast<std::size_t>(slot.axis)] = -slot.sign * slot.gap;
    out = times(times(o, slot.torso_rows), head_inverse);
    return true;
}

// Must run before the list is drawn: it uses up what record_torso and head_offset left from the
// previous list, then clears the head's marks for the new one.
void neck_pass_start(std::array<neck_slot, 2>& necks, const looks_hooks& hooks,
                     const std::array<std::span<const f32>, 2>& torso_points, u64 frame_counter) {
    for (std::size_t p = 0; p < 2; ++p) {
        neck_slot& s = necks[p];
        f32 a = 0;
        if (s.torso_valid && s.head_measured && hooks.neck_in_use[p]) {
            const std::size_t axis = static_cast<std::size_t>(s.axis);
            const column k = column_of(s.torso_box, s.axis);
            const std::span<const f32> pts = torso_points[p];
            bool found = false;
            f32 top = 0;
            for (std::size_t i = 0; i + 2 < pts.size(); i += 3) {
                const vec3 q{pts[i], pts[i + 1], pts[i + 2]};
                // The torso's top is taken in the same column the head was measured in, so
                // shoulders or arms outside it do not count.
                if (!k.inside(q)) continue;
                const f32 v = s.sign * q[axis];
                if (!found || v > top) top = v;
                found = true;
            }
            const f32 height = s.torso_box[axis + 3] - s.torso_box[axis];
            if (found) {
                // With the head's lowest point at 10.5, the top at 10 and a height of 8, the gap
                // is 10.5 - (10 - 0.4) = 0.9. An overlapping head gives 0.
                a = std::max(0.0f, s.head_low - (top - top_margin * height));
                // At a height of 8, anything above 2 is taken as a mismatch and not closed at all.
                if (a > wrong_match * height) a = 0;
            }
            if (env_defined("QK_NECKLOG") && a > 0)
                std::fprintf(stderr, "NECK pl%d gap %.3f (head %.3f top %.3f axis %d%c, torso height %.3f)\n",
                             static_cast<int>(p), static_cast<double>(a), static_cast<double>(s.head_low),
                             static_cast<double>(top), s.axis, s.sign < 0 ? '-' : '+', static_cast<double>(height));
        }
        // No gap and none measured stays none: the switch is looked up only when it matters.
        if (!hooks.redrawing && (a != 0 || s.gap != 0)) {
            s.gap = env_defined("QK_NO_NECK_FIT") ? 0.0f : s.gap + (a - s.gap) * follow;
            // Smoothing alone would only creep towards zero; the cut ends it, and the negated test
            // also clears a value that is not a number.
            if (!(s.gap >= 0.000001f)) s.gap = 0;
        }
        if (s.head_logged && env_defined("QK_HEADLOG")) {
            mat3 torso_inverse;
            // The head's rotation relative to the torso, free of scale; zeros are logged when the
            // torso's rows cannot be inverted.
            const mat3 relative = invert(s.head_torso_rows, torso_inverse)
                                      ? normalised(product(s.head_rows, torso_inverse))
                                      : mat3{};
            std::fprintf(stderr, "HEAD f%llu pl%d move %04x lean %.1f r", static_cast<unsigned long long>(frame_counter),
                         static_cast<int>(p), hooks.moves[p], static_cast<double>(hooks.lean[p]));
            for (const f32 v : relative) std::fprintf(stderr, " %.4f", static_cast<double>(v));
            std::fprintf(stderr, " v");
            for (const f32 v : s.head_rows) std::fprintf(stderr, " %.4f", static_cast<double>(v));
            std::fprintf(stderr, "\n");
        }
        s.head_logged = false;
        s.head_measured = false;
        // While the neck is in use the torso stays valid, even through a list that does not draw
        // it.
        if (!hooks.neck_in_use[p]) s.torso_valid = false;
    }
}

} // namespace kestrel_video
