#include <cmath>

#include "core/cxu/cxu_ops_private.h"

namespace cxu_ops {

namespace {

constexpr double pi = 3.141592653589793;
// 2 pi / 65536: exact, a power-of-two scaling of pi.
constexpr double radians_per_unit = 2.0 * pi / 65536.0;

} // namespace

sin_cos angle_sin_cos(u32 word) {
    const s32 e = sext16(word);
    // The quadrant angles come out exact, so a quarter turn leaves no residue.
    switch (e) {
    case 0: return {0.0f, 1.0f};
    case -32768: return {0.0f, -1.0f};
    case 0x4000: return {1.0f, 0.0f};
    case -0x4000: return {-1.0f, 0.0f};
    default: break;
    }
    const double a = e * radians_per_unit;
    return {static_cast<f32>(std::sin(a)), static_cast<f32>(std::cos(a))};
}

u32 vector_angle(f32 x, f32 y) {
    if (y == 0.0f) return x >= 0.0f ? 0u : 0xFFFF8000u;
    if (x == 0.0f) return y >= 0.0f ? 0x4000u : 0xFFFFC000u;
    const double a = std::atan2(static_cast<double>(y), static_cast<double>(x)) * 32768.0 / pi;
    // The hardware conversion turns a NaN into 0x80000000; atan2 keeps the
    // rest within +-32768, so the cast is in range.
    const s32 units = std::isnan(a) ? INT32_MIN : static_cast<s32>(a);
    return static_cast<u32>(sext16(static_cast<u32>(units)));
}

} // namespace cxu_ops
