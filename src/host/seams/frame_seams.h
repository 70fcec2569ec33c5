#pragma once
// What the steps around a board frame need of subsystems that are not built
// yet, one small function each, so that each drops in where it stands.

#include "core/board/kestrel.h"

namespace frame_seams {

// TODO: smooth motion: the capture's quad count, the newest capture, the
// restart of the captures and the frame's own picture at its moment.

/// Quads in the board's capture of the last frame; 0 when it made none.
inline int capture_count(const kestrel&) { return 0; }
/// The board frame of the newest capture; negative when there is none.
inline s64 newest_capture(const kestrel&) { return -1; }
/// Smooth motion forgets its captures, so it blends nothing across a cut.
inline void smooth_restart(kestrel&) {}
/// Draws the last frame's own picture for the display time given.
inline void draw_between(kestrel&, u64 display_time) { static_cast<void>(display_time); }

// TODO: the picture of a pass: the 1x fall-back of the 3D on the CPU.

/// The 3D fell back to the CPU and is drawn at 1x for this run (the settings kept).
inline bool one_x_fallback() { return false; }

// TODO: render scale and picture shape: the render scale applied, and the
// window, the picture's aspect, its texture, title and logical size made anew.

inline void apply_render_scale(int scale) { static_cast<void>(scale); }
inline void apply_picture_shape(int shape) { static_cast<void>(shape); }

} // namespace frame_seams
