#pragma once
// The picture shapes the player chooses among: the board's 4:3 picture, or
// wider pictures that draw extra columns at the sides.

#include <array>
#include <string>
#include <string_view>

/// The shapes by index: 0 fits the window, then the fixed shapes.
inline constexpr int picture_shape_count = 5;
inline constexpr std::array<const char*, picture_shape_count> picture_shape_names = {"auto", "4:3", "16:10", "16:9",
                                                                                     "21:9"};
/// Width over height by index; 0 for the shape that takes the window's.
inline constexpr std::array<float, picture_shape_count> picture_shape_aspects = {0.0f, 1.3333334f, 1.6f, 1.7777778f,
                                                                                 2.3703704f};
/// The aspect a fit-the-window picture starts with, and takes from a window of no height.
inline constexpr float fallback_aspect = 1.7777778f;

/// The shape's name; "auto" outside the table.
inline const char* picture_shape_name(int shape) {
    return shape >= 0 && shape < picture_shape_count ? picture_shape_names[static_cast<std::size_t>(shape)] : "auto";
}
/// The shape's aspect; 0 (take the window's) outside the table.
inline float picture_shape_aspect(int shape) {
    return shape >= 0 && shape < picture_shape_count ? picture_shape_aspects[static_cast<std::size_t>(shape)] : 0.0f;
}
/// The index of a shape name, -1 when none matches exactly.
inline int picture_shape_of(std::string_view name) {
    for (int s = 0; s < picture_shape_count; ++s)
        if (name == picture_shape_names[static_cast<std::size_t>(s)]) return s;
    return -1;
}

// picture_scale.cpp

/// The aspect of a shape; the window's for the shape that takes it, within
/// 4:3 .. 8.888889, 16:9 for a window of no height.
float picture_aspect_for(int shape, int window_w, int window_h);
/// "Ringfall  %dx  %s" with the scale and the shape's name.
std::string window_title(int scale, int shape);
