// The fraction and scene centre of an in-between picture.

#include "core/motion/between.h"

#include <algorithm>

namespace kestrel_motion {

// Captures at frames 10 and 12 give step 2, so r = 13 yields (13 - 2 - 10) / 2 = 0.5 and r = 14
// reaches 1.
f64 between_fraction(f64 r, const smooth_frame& previous, const smooth_frame& latest) {
    if (previous.empty() || latest.empty()) return 1.0;
    const s64 b = previous.frame, d = latest.frame;
    if (d <= b) return 1.0;
    const s64 spacing = d - b;
    // Captures one frame apart still lag two frames: with 10 and 11, r = 12.5 gives 0.5.
    const s64 step = spacing == 1 ? 2 : spacing;
    const f64 f = (r - static_cast<f64>(step) - static_cast<f64>(b)) / static_cast<f64>(spacing);
    return f > 0 ? std::min(f, 1.0) : 0.0;
}

std::array<f32, 3> scene_centre(const smooth_frame& drawn, const blend_tables& tables, bool blended) {
    std::array<f64, 3> sum{};
    s64 n = 0;
    for (std::size_t i = 0; i < drawn.records.size(); ++i) {
        const smooth_record& r = drawn.records[i];
        if (r.models.empty()) continue;
        // Tables and records are matched by index; a record past the end of the valid entries
        // falls back to its own matrix.
        const bool use_blend = blended && i < tables.valid.size() && tables.valid[i] != 0;
        const std::array<f32, 12>& m = use_blend ? tables.matrix[i] : r.matrix;
        for (std::size_t k = 0; k < 3; ++k) sum[k] += m[9 + k];
        ++n;
    }
    if (n == 0) return {0, 0, 0};
    return {static_cast<f32>(sum[0] / static_cast<f64>(n)), static_cast<f32>(sum[1] / static_cast<f64>(n)),
            static_cast<f32>(sum[2] / static_cast<f64>(n))};
}

} // namespace kestrel_motion
