#pragma once
// A pass's times and facts as the loop's steps measure them, for the trace
// and the statistics; the statistics clear them after each pass.

#include "core/common/types.h"

/// This pass's times and facts.
struct pass_measures {
    u64 emu_ns = 0, draw_ns = 0, compose_ns = 0, upload_ns = 0;
    u64 picture_end_ns = 0;  ///< the end of the picture step
    u64 thread_ns = 0;       ///< the game thread's frame, from its post to the end of the wait
    int backdrop_textures = 0;  ///< backdrop textures made
    u64 backdrop_pixels = 0;    ///< backdrop pixels uploaded
    bool shown = false;      ///< a picture was uploaded
    bool posted = false;     ///< a frame ran on the game thread during the present
    double moment = -1;      ///< the picture's moment in frames; -1 none
};
