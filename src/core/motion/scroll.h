#pragma once
// The layer scroll of each emulated frame: the scroll registers and the exact
// position behind them, kept per frame for in-between pictures, and the
// position at a display time between samples.

#include <array>

#include "core/common/types.h"

namespace kestrel_motion {

/// One frame's scroll sample.
struct scroll_sample {
    s32 frame = -1;           ///< the frame it belongs to (low 32 bits); used only when it matches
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

/// The game's camera words in RAM B (X0, Y0, X1, Y1 at 0x508004..0x50800A).
struct camera_words {
    u16 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

/// What the camera words give for one selection: the two registers and the exact position.
struct camera_position {
    u16 x_register = 0;
    u16 y_register = 0;
    f32 exact_x = 0;
    f32 exact_y = 0;
};

/// Which axis of a sample.
enum class scroll_axis : u8 { x, y };

// scroll.cpp

/// The registers and exact position the camera words give for a selection
/// (0 or 1), in the game's 16-bit arithmetic.
camera_position camera_scroll(const camera_words& c, bool selection);
/// The position on an axis at display time t, relative to sample L (the last
/// emulated frame): between two samples along their step, beyond the last
/// along the step the camera's next position or the last step gives, when
/// such a step is plausible.
f64 scroll_at(const scroll_ring& ring, s64 last, f64 t, scroll_axis axis);
/// The registers of a sample lie within the tolerance (layer pixels, wrapped)
/// of the camera words' position.
bool camera_scroll_near(const scroll_sample& sample, s32 tolerance);
/// x - w x the nearest integer to x / w (halves away from zero).
f64 wrap_scroll(f64 x, f64 w);

} // namespace kestrel_motion
