#pragma once
// Fixtures of the smooth-motion tests: captures made of records directly (a
// translation and a model word each), lists of matrix records with objects,
// and turns.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "core/motion/pairing.h"
#include "core/motion/smooth_frame.h"
#include "video_support.h"

namespace motion_test {

using namespace kestrel_motion;
using video_test::list_builder;
using matrix = std::array<f32, 12>;

/// Identity axes with a translation.
inline matrix at(f32 x, f32 y, f32 z) { return {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z}; }

/// Axes turned by `degrees` about y, with a translation.
inline matrix turned_y(f64 degrees, f32 x = 0, f32 y = 0, f32 z = 10) {
    const f64 r = degrees * std::numbers::pi / 180.0;
    const f32 c = static_cast<f32>(std::cos(r)), s = static_cast<f32>(std::sin(r));
    return {c, 0, -s, 0, 1, 0, s, 0, c, x, y, z};
}

/// One record: its matrix and the model words under it (none: no objects).
struct record_spec {
    matrix m;
    std::vector<u32> models;
};

/// A capture of records (record 0 added first, without objects); its list is
/// a token so that it counts as a capture.
inline smooth_frame capture_of(s32 frame, std::initializer_list<record_spec> records) {
    smooth_frame c;
    c.list.assign(list_words, 0);
    c.frame = frame;
    c.records.push_back(smooth_record::identity());
    for (const record_spec& r : records) {
        smooth_record& out = c.records.emplace_back();
        out.matrix = r.m;
        out.models = r.models;
        c.object_count += static_cast<s32>(r.models.size());
    }
    c.hash = static_cast<u64>(frame) * 0x9E3779B97F4A7C15ull;  // distinct per frame
    return c;
}

/// A capture whose records are given as a vector (for generated scenes).
inline smooth_frame capture_of(s32 frame, const std::vector<record_spec>& records) {
    smooth_frame c = capture_of(frame, {});
    for (const record_spec& r : records) {
        smooth_record& out = c.records.emplace_back();
        out.matrix = r.m;
        out.models = r.models;
        c.object_count += static_cast<s32>(r.models.size());
    }
    return c;
}

/// Twenty positions, not all in one plane, spread in front of the eye.
inline std::vector<std::array<f32, 3>> scattered(int n = 20) {
    std::vector<std::array<f32, 3>> p;
    for (int i = 0; i < n; ++i)
        p.push_back({static_cast<f32>((i * 37) % 23) - 11.0f, static_cast<f32>((i * 11) % 13) - 6.0f,
                     20.0f + static_cast<f32>((i * 7) % 17)});
    return p;
}

/// Length of an axis triple.
inline f32 axis_length(const matrix& m, int k) {
    return std::sqrt(m[3 * k] * m[3 * k] + m[3 * k + 1] * m[3 * k + 1] + m[3 * k + 2] * m[3 * k + 2]);
}

/// The turn about y of an axis-0 triple, in degrees.
inline f64 yaw_of(const matrix& m) { return std::atan2(-m[2], m[0]) * 180.0 / std::numbers::pi; }

} // namespace motion_test
