#pragma once
// The colour pass's arithmetic on the CPU, in double precision: what the
// fragment program should give a colour, for comparing the GPU's pictures.

#include <algorithm>
#include <array>
#include <cmath>

#include "core/common/types.h"
#include "host/picture/colour_pass.h"

namespace colour_formula {

/// The three 8-bit channels (R, G, B, as reals) that 0x00RRGGBB becomes.
inline std::array<double, 3> expected_colour(u32 rgb, int profile, int brightness, int gamma) {
    const std::array<float, 12> u = colour_uniforms(profile, brightness, gamma);
    double lin[3];
    for (int i = 0; i < 3; ++i) {
        const double c = ((rgb >> (16 - 8 * i)) & 0xFF) / 255.0;
        lin[i] = u[3] > 0 ? std::pow(c, u[3]) : c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    std::array<double, 3> out{};
    for (int r = 0; r < 3; ++r) {
        double x = 0;
        for (int c = 0; c < 3; ++c) x += u[static_cast<std::size_t>(4 * r + c)] * lin[c];
        x = std::clamp(x, 0.0, 1.0);
        out[static_cast<std::size_t>(r)] = 255.0 * (x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055);
    }
    return out;
}

} // namespace colour_formula
