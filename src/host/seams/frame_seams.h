#pragma once
// What the steps around a board frame need of subsystems that are not built
// yet, one small function each, so that each drops in where it stands.

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/board/kestrel.h"
#include "host/files/settings_file.h"
#include "host/tr/lookup.h"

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
// composition check, the 3D renderer's choice and targets and the
// render-state line. Until they land every picture and all the 3D are the
// CPU's.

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

// TODO: renderer choice: the 3D renderer's step, text, crash record and state line.

/// The 3D renderer setting stepped, wrapping over CPU, GPU and Auto; it applies from the next start.
inline void step_renderer_3d(user_settings& s, int d) {
    s.renderer_3d = ((s.renderer_3d + d) % 3 + 3) % 3;
    s.changed = true;
}
inline std::string renderer_3d_text(const user_settings& s) {
    static constexpr tr::text names[] = {tr::R3D_CPU, tr::R3D_GPU, tr::LANG_AUTO};
    return tr::get(names[std::clamp(s.renderer_3d, 0, 2)]);
}
inline void forget_gpu_crash() {}

// TODO: fighter looks: the named looks of the ROM set.

/// A seed that names a look; none until the looks are there.
inline bool is_look_name(kestrel&, const std::string& name) {
    static_cast<void>(name);
    return false;
}

} // namespace frame_seams
