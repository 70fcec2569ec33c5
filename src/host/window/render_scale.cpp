#include "host/window/render_scale.h"

#include <algorithm>

int drawing_scale(int s, int a, int picture_width, int board_scale) {
    s = std::max(s, 1);
    // The picture's width at 1x: 496 for 4:3, more with extra columns.
    const int w1 = std::max(picture_width / std::max(board_scale, 1), 1);
    const int f = std::max(std::min({a, 8 / s, 10576 / (s * w1)}), 1);
    return s * f;
}

int supersampling(int board_scale, int s) { return std::max(std::max(board_scale, 1) / std::max(s, 1), 1); }

int saved_render_scale(int board_scale, int s) {
    const int d = board_scale;
    return std::max(1, d / std::max(1, d / std::max(1, s)));
}
