#pragma once
// Small vector helpers over a list's 3x4 matrices: three axis triples (floats
// 0..8), then the translation (floats 9..11).

#include <array>
#include <cmath>

#include "core/common/types.h"

namespace kestrel_motion {

using matrix12 = std::array<f32, 12>;

/// Every float of the matrix is a number.
inline bool finite_matrix(const matrix12& m) {
    for (const f32 v : m)
        if (!std::isfinite(v)) return false;
    return true;
}

inline f32 dot3(const f32* u, const f32* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

inline bool zero3(const f32* u) { return u[0] == 0 && u[1] == 0 && u[2] == 0; }

/// Some pair of axis triples, in order and skipping zero ones, turned beyond
/// the angle whose cosine is given: sqrt(|u|^2 |v|^2) x cosine > u . v.
inline bool axes_turned(const matrix12& a, const matrix12& b, f32 cosine) {
    for (int k = 0; k < 3; ++k) {
        const f32* u = a.data() + 3 * k;
        const f32* v = b.data() + 3 * k;
        if (zero3(u) || zero3(v)) continue;
        if (std::sqrt(dot3(u, u) * dot3(v, v)) * cosine > dot3(u, v)) return true;
    }
    return false;
}

} // namespace kestrel_motion
