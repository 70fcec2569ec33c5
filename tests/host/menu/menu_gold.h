#pragma once
// The menu's gold in a picture: the selected row's bar and the title.

#include <algorithm>
#include <cstddef>

#include "core/common/types.h"

namespace menu_test {

/// Pixels of the menu's gold in [x0, x1) x [y0, y1) of a w x h picture of 0x??RRGGBB.
inline int gold_pixels(const u32* pixels, int w, int h, int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) {
            const u32 c = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
            const int r = static_cast<int>(c >> 16 & 0xFF), g = static_cast<int>(c >> 8 & 0xFF), b = static_cast<int>(c & 0xFF);
            n += r > 220 && g > 190 && g < 225 && b < 110;
        }
    return n;
}

/// Gold in the root page's second row (Display) and, at its left, in its first (Resume): the panel is at
/// the left of the 1280 x 720 design space, its rows 82 below its top at 12, each 36 high.
struct root_rows_gold {
    int display = 0, resume = 0;
    int display_needed = 0, resume_allowed = 0;  ///< a bar across the panel; less than a bar's stub
};

inline root_rows_gold root_rows(const u32* pixels, int w, int h) {
    const double dp = std::min(w / 1280.0, h / 720.0);
    const auto at = [dp](double v) { return static_cast<int>(v * dp); };
    const int panel_x0 = at(60), panel_x1 = at(650);
    const int rows_top = at(12 + 82);
    root_rows_gold g;
    g.display = gold_pixels(pixels, w, h, panel_x0, panel_x1, rows_top + at(36) + at(6), rows_top + at(72) - at(6));
    g.resume = gold_pixels(pixels, w, h, panel_x0 + at(40), panel_x1, rows_top + at(6), rows_top + at(36) - at(6));
    g.display_needed = at(500) * at(20);
    g.resume_allowed = at(40) * at(20);
    return g;
}

} // namespace menu_test
