#pragma once
// What the steps around a board frame need of subsystems that are not built
// yet, one small function each, so that each drops in where it stands.

#include "core/board/kestrel.h"

namespace frame_seams {

// TODO: smooth motion: the capture's quad count, the newest capture and the
// restart of the captures.

/// Quads in the board's capture of the last frame; 0 when it made none.
inline int capture_count(const kestrel&) { return 0; }
/// The board frame of the newest capture; negative when there is none.
inline s64 newest_capture(const kestrel&) { return -1; }
/// Smooth motion forgets its captures, so it blends nothing across a cut.
inline void smooth_restart(kestrel&) {}

// TODO: the picture of a pass: the 1x fall-back of the 3D on the CPU.

/// The 3D fell back to the CPU and is drawn at 1x for this run (the settings kept).
inline bool one_x_fallback() { return false; }

// TODO: renderer choice and GPU compositor: the compositor's objects, its
// composition check, the 3D renderer's choice and targets, the render-state
// line and the colour pass. Until they land every picture and all the 3D are
// the CPU's.

/// The GPU compositor lets go of its textures (a new picture size or a device reset).
inline void release_compositor() {}
/// The GPU composition check starts again at the next picture.
inline void restart_gpu_check() {}
/// The two textures the GPU 3D draws into are destroyed.
inline void release_3d_targets() {}
/// The 3D renderer is chosen again; without a GPU 3D renderer the 3D stays
/// on the CPU, with its line (frame_seams.cpp).
void choose_3d_renderer(int renderer_3d, const char* reason);
/// The render-state line, with its reason.
inline void log_render_state(const char* reason) { static_cast<void>(reason); }
/// The colour pass cannot run on this renderer.
inline bool colour_pass_off() { return false; }

} // namespace frame_seams
