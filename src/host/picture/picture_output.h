#pragma once
// What the window's picture keeps besides its texture: the colour pass, the
// screen filter's overlay and the reduced picture.

#include <vector>

#include "core/common/types.h"
#include "host/picture/colour_pass.h"
#include "host/picture/screen_filter.h"

struct picture_output {
    colour_pass_state colour;
    screen_filter_state filter;
    std::vector<u32> reduced;  ///< the picture at the render scale, for screenshots or an unlockable texture

    /// The GPU objects go before the renderer does.
    void release() {
        colour.release();
        filter.release();
    }
};
