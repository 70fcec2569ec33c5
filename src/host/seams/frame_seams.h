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

// TODO: backdrop art: the backdrop the frame shows.

/// The backdrop identified in the last frame; -1 none.
inline int find_sky(const kestrel&) { return -1; }

// TODO: the picture of a pass: the 1x fall-back of the 3D on the CPU.

/// The 3D fell back to the CPU and is drawn at 1x for this run (the settings kept).
inline bool one_x_fallback() { return false; }

// TODO: render scale and picture shape: the render scale applied, and the
// window, the picture's aspect, its texture, title and logical size made anew.

inline void apply_render_scale(int scale) { static_cast<void>(scale); }
inline void apply_picture_shape(int shape) { static_cast<void>(shape); }

// TODO: window, scale and events: the pause menu's window operations. Until
// they land, each keeps the setting's part of its work and leaves the window
// as it is.

/// The window covers the screen as a borderless window.
inline bool borderless() { return false; }
/// Fullscreen on or off (the setting only).
inline void set_fullscreen(user_settings& s, bool on) {
    s.fullscreen = on;
    s.changed = true;
}
/// The window size stepped over Free and the sizes that fit the window's display, wrapping.
inline void step_window_size(user_settings& s, SDL_Window* window, int d) {
    SDL_Rect bounds{};
    int fit = 0;
    if (window && SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(window), &bounds))
        while (fit < 16 && (fit + 1) * 384 <= bounds.h && (fit + 1) * 512 <= bounds.w) ++fit;
    const int span = fit + 1;
    s.window_scale = ((s.window_scale + d) % span + span) % span;
    s.changed = true;
}
/// The renderer's V-Sync follows the setting.
inline void apply_vsync(bool on) { static_cast<void>(on); }
/// Over 0, 30, 60, 120, 144 and -1 (the screen's), wrapping; an odd value counts as -1.
inline void step_frame_limit(user_settings& s, int d) {
    static constexpr int limits[] = {0, 30, 60, 120, 144, -1};
    const int* at = std::find(std::begin(limits), std::end(limits), s.frame_limit);
    const int i = at == std::end(limits) ? 5 : static_cast<int>(at - std::begin(limits));
    s.frame_limit = limits[((i + d) % 6 + 6) % 6];
    s.changed = true;
    std::fprintf(stderr, "Display > Frame limit: %d (0 none, -1 the screen's)\n", s.frame_limit);
}
/// The still picture drawn again, so a change shows while the game stands still.
inline void redraw_paused(kestrel& board, bool& picture_changed) {
    // Until smooth motion keeps its captures, the frame is drawn as the
    // stand-in capture drew it.
    const bool captures = board.captures_on;
    board.captures_on = false;
    board.redraw();
    board.captures_on = captures;
    picture_changed = true;
}
/// The Screen page's status: there is no colour pass yet, so colours,
/// brightness and gamma away from neutral are not shown.
inline std::string colour_note(const user_settings& s) {
    const bool wanted = s.crt_colours != 0 || s.brightness != 100 || s.gamma != 100;
    return wanted ? tr::get(tr::D_NOT_WITH_RENDERER) : std::string();
}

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
inline void log_render_state(const char* reason) { static_cast<void>(reason); }

// TODO: backdrop art: its smoothing switch.

inline void set_sky_smooth(kestrel&, bool on) { static_cast<void>(on); }

// TODO: fighter looks: the named looks of the ROM set.

/// A seed that names a look; none until the looks are there.
inline bool is_look_name(kestrel&, const std::string& name) {
    static_cast<void>(name);
    return false;
}

} // namespace frame_seams
