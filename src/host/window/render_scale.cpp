#include "host/window/render_scale.h"

#include <algorithm>

int drawing_scale(int s, int a, int picture_width, int board_scale) {
    s = std::max(s, 1);
    // The picture's width at 1x: 496 for 4:3, more with extra columns.
    const int w1 = std::max(picture_width / std::max(board_scale, 1), 1);
    const int f = std::max(std::min({a, 8 / s, widest_drawn / (s * w1)}), 1);
    return s * f;
}

float widest_aspect(int s, int texture_limit) {
    const int limit = texture_limit > 0 ? std::min(texture_limit, widest_drawn) : widest_drawn;
    // The board draws 2 x (extra + 248) pixels a row at 1x, and a picture of
    // aspect a has a x 372 of them: the widest whole number of extra columns,
    // a hair inside so that the board's rounding keeps to it.
    const int extra = limit / std::max(s, 1) / 2 - 248;
    return (2.0f * static_cast<float>(std::max(extra, 0)) + 496.0f - 0.25f) / 372.0f;
}

int supersampling(int board_scale, int s) { return std::max(std::max(board_scale, 1) / std::max(s, 1), 1); }

int saved_render_scale(int board_scale, int s) {
    const int d = board_scale;
    return std::max(1, d / std::max(1, d / std::max(1, s)));
}
