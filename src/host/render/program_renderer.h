#pragma once
// The program's renderer: SDL's renderer that presents the picture, the
// choice made at start of it, of the composition and of the 3D's renderer,
// and the 3D's timings; started once behind the crash marker and its GPU
// objects released at the end.

#include <SDL3/SDL.h>

#include <memory>
#include <string>

#include "host/render/render_state.h"
#include "host/render/renderer_choice.h"
#include "host/window/sdl_ptr.h"

class game_menu;
class kestrel;
class pass_picture;
class window_picture;
struct player_flags;
struct user_settings;

/// What the renderer's start works on.
struct renderer_start_scene {
    SDL_Window* window;
    user_settings& settings;
    const std::string& settings_path;  ///< where a changed graphics driver is written at once
    const std::string& data_folder;    ///< the crash marker's folder
    kestrel& board;
    window_picture& picture;
};

/// What a reset of the renderer's targets or device touches besides the renderer.
struct renderer_reset_scene {
    kestrel& board;
    user_settings& settings;
    window_picture& picture;
    game_menu* menu;                        ///< its textures; null before it is made
    std::unique_ptr<player_flags>& flags;   ///< the online HUD's flags
    bool hold_active;                       ///< the picture uploaded as the hold draws it
};

class program_renderer {
public:
    sdl_ptr<SDL_Renderer> sdl;  ///< null until the start makes it
    renderer_choice choice;     ///< the renderer, composition and GPU 3D chosen at start
    stats_report stats_3d;      ///< the 3D's timings between their reports

    // renderer_start.cpp

    /// Start-up's renderer, composition and GPU 3D, behind the crash marker;
    /// false (FAIL_GRAPHICS shown) when no renderer at all could be made.
    bool start(const renderer_start_scene& x);
    /// The GPU 3D's textures on the renderer's device go, and the 3D draws no more into them this
    /// run; after a reset of that device (reset) the log says so.
    void release_3d_targets(kestrel& board, window_picture& picture, bool reset);
    /// The renderer's targets (or its whole device) were reset: everything on it made
    /// anew when next needed, the 3D back through the CPU, the picture uploaded again.
    void reset(bool device, const renderer_reset_scene& x);
    /// The GPU objects go: the compositor, the 3D's textures and renderer, with the GPU totals
    /// (board null: a start that ended before the board was built made none).
    void release_gpu(kestrel* board, window_picture& picture, const pass_picture& pass);
};
