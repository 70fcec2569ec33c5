#pragma once
// How the picture is being made, told to the player and the log: the 3D
// renderer's state text (the Display row's value), the render-state line
// written when something changes, and the 3D timings reported every 10 s
// while a GPU 3D renderer exists, which also notice a GPU 3D failing in play.

#include <string>

#include "core/common/types.h"
#include "host/render/renderer_choice.h"
#include "tr/line.h"

class kestrel;
class pass_picture;
struct SDL_Renderer;
struct SDL_Window;
struct user_settings;

// render_state.cpp

/// The 3D renderer's state for the setting renderer_3d (0 CPU, 1 GPU, 2 Auto).
tr::line renderer_3d_text(int renderer_3d, const renderer_choice& c);

/// What the render-state line tells, gathered by the host.
struct render_state_facts {
    int scale = 1;            ///< the render scale setting
    int drawing_scale = 1;    ///< the board's
    int antialiasing = 0;     ///< the setting: 0 Low, else by the supersampling
    int shape = 0;
    std::string renderer_3d;  ///< renderer_3d_text in English
    bool composed = false;    ///< the 2D is put together on the GPU at this drawing scale
    std::string renderer;     ///< SDL's renderer name, "?" when none
    bool smooth_motion = false;
    int vsync = 0;
    float refresh = 0;
    int window_w = 0;
    int window_h = 0;
};
/// "render state (REASON): ..." without a line end.
std::string render_state_line(const char* reason, const render_state_facts& f);

/// What the render-state line is gathered from.
struct render_scene {
    const kestrel& board;
    const user_settings& settings;
    const renderer_choice& render;
    const pass_picture& pass;
    SDL_Renderer* renderer;  ///< null when none
    SDL_Window* window;      ///< null when none
    int shape;               ///< the picture shape in use
};

// renderer_start.cpp

/// The render-state line with its reason, to the log.
void log_render_state(const char* reason, const render_scene& x);

/// The 3D timings kept between reports.
struct stats_report {
    bool started = false;
    u64 start_ns = 0;
    double sum_ms[2] = {};  ///< CPU, GPU
    int count[2] = {};
    double record_ms = 0;   ///< the GPU pictures' submission
    double on_gpu_ms = 0;   ///< and drawing
    u64 texture_frames = 0; ///< the board's count at the last report
};
/// One picture's 3D, counted; every 10 s a line. A GPU 3D failure seen in play
/// gives the 3D up for the run: true when the 1x fall-back is asked for.
bool report_3d_stats(stats_report& r, const choice_context& x, u64 now_ns);
