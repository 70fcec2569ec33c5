#pragma once
// What the window's picture keeps besides its texture: the colour pass, the
// screen filter's overlay, the reduced picture and the fences of the pictures
// still on the GPU.

#include <vector>

#include "core/common/types.h"
#include "host/picture/colour_pass.h"
#include "host/picture/frames_in_flight.h"
#include "host/picture/screen_filter.h"

struct picture_output {
    colour_pass_state colour;
    screen_filter_state filter;
    std::vector<u32> reduced;  ///< the picture at the render scale, for screenshots or an unlockable texture
    frames_in_flight frames;   ///< at most two pictures of GPU work behind the present

    /// The GPU objects go before the renderer does.
    void release() {
        frames.release();
        colour.release();
        filter.release();
    }
};
