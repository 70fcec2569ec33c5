#pragma once
// The layer scroll of each emulated frame: the scroll registers and the exact
// position behind them, kept per frame for in-between pictures.

#include <array>

#include "core/common/types.h"

namespace kestrel_motion {

/// One frame's scroll sample.
struct scroll_sample {
    s32 frame = -1;           ///< the frame it belongs to; used only when it matches
    u32 registers = 0;        ///< the x register (low half), the y register (high half)
    f32 x = 0;                ///< (x register & 0x1FF) + x remainder
    f32 y = 0;                ///< (y register & 0x3FF) + y remainder
    f32 next_x = 0;           ///< the camera's exact position for the other selection, when known
    f32 next_y = 0;
    bool next_known = false;
    s32 camera_x = 0;         ///< (X0 >> 5) & 0x1FF
    s32 camera_y = 0;         ///< (Y0 + 33) & 0x3FF
};

/// Samples by frame number modulo 16.
using scroll_ring = std::array<scroll_sample, 16>;

} // namespace kestrel_motion
