#pragma once
// The picture of a pass and what it keeps between passes: the picture budget,
// the scales at which GPU composition failed, the composition's verification
// and periodic check against the CPU, the 1x fall-back, the FPS label's
// counters and the backdrop texture's upload; and the pass's picture steps:
// whether a new picture is due, the picture made, the 1x fall-back taken and
// the window drawn. The run's board, settings, window picture and renderer
// choice come with each call, and for the steps what they read of the loop.

#include <set>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "core/video/gpu_parts.h"

class game_menu;
class kestrel;
class program_renderer;
class program_window;
class window_picture;
struct SDL_Renderer;
struct frame_pacing;
struct hold_record;
struct online_loop_state;
struct pass_clock;
struct pass_measures;
struct renderer_choice;
struct user_settings;

/// What the pass's picture works on.
struct picture_scene {
    kestrel& board;
    const user_settings& settings;
    window_picture& picture;
    renderer_choice& render;
    SDL_Renderer* renderer;
    bool hold_active;  ///< the hold draws each frame's own picture
};

/// What the pass's picture steps read of the loop beside the pass's picture.
struct picture_steps_scene {
    kestrel& board;
    user_settings& settings;         ///< the 3D's timings are reported through the renderer choice's context
    window_picture& picture;
    program_renderer& renderer;      ///< SDL's renderer, the choice and the 3D's timings
    program_window& window;          ///< whether it is shown; its title after the 1x fall-back
    hold_record& hold;               ///< the 1x fall-back ends a hold
    const frame_pacing& pacing;      ///< the frame limit, the display's rate and the frames' schedule
    pass_measures& measures;         ///< the picture's moment
    pass_clock& clock;               ///< the budget's time, the 3D's timings and the FPS label
    online_loop_state& online_loop;  ///< a watch still catching up; the players' flags
    game_menu* menu;                 ///< drawn over the picture; null before it is made
    const std::string& data_folder;  ///< where a composition differing from the CPU's is written
    const std::string& assets_folder;  ///< the players' flags
    int online_phase;                ///< the online client's phase (0 without one): 3 and 4 are online play
    bool stopped;                    ///< the machine stands still this pass
    bool held_by_player;             ///< the P key's pause or the open menu: the 1x fall-back redraws the frame
    bool hidden;                     ///< QK_HIDDEN: a hidden window, which vsync does not pace
    bool record_set;                 ///< QK_RECORD: a picture by the recording's turn
    bool recording_started;          ///< the recording began: a picture every pass
    u64 passes;                      ///< the loop's pass counter, this pass counted

    /// What the pass's picture works on, with the hold as it stands now.
    picture_scene pictures() const;
};

class pass_picture {
public:
    u64 last_shown_frame = ~0ull;  ///< the board's frame counter at the last picture
    double budget = 0;             ///< pictures that may be made, at most 2
    u64 budget_ns = 0;             ///< when the budget was last topped up
    std::set<int> failed_scales;   ///< drawing scales at which GPU composition failed
    kestrel_video::gpu_parts parts;  ///< the host's picture parts
    int composed = 0;              ///< pictures composed on the GPU
    int check_stage = 0;           ///< 0..3: the next of the pictures base+1, +60, +600
    int check_base = 0;
    int check_failures = 0;        ///< differences that mattered, in a row
    bool verify = true;            ///< verification of the GPU composition on
    bool dumped = false;           ///< the first differing pair was written
    int gpu_check = 0;             ///< QK_GPU_CHECK's interval; 0 off
    u64 gpu_checked = 0;
    u64 gpu_differing = 0;
    bool cut = false;              ///< the 1x fall-back happened with a notice pending
    bool one_x_request = false;    ///< the GPU 3D watch asks for the 1x fall-back
    bool one_x = false;            ///< the 1x fall-back is in force
    bool paused_done = false;      ///< the first pass of a stretch standing still is done
    int fps_pictures = 0;          ///< pictures shown since the last label
    u64 fps_ns = 0;                ///< time of the last label
    std::vector<u32> read_back;    ///< the GPU's picture of a check
    std::vector<u32> cpu_picture;  ///< the CPU's, compared with it
    /// What this pass did with the picture: S still, F the frame's own, N new,
    /// C captures drew nothing new, W drawn whole; the trace adds H and X.
    char kind = 'S';

    // pass_picture.cpp

    /// The board's drawing scale for the render scale and antialiasing (1 under the 1x fall-back).
    int wanted_drawing_scale(const kestrel& board, const user_settings& s) const;
    /// The render scale shut-down saves: the one drawn, or the player's own under the 1x fall-back.
    int render_scale_to_save(const kestrel& board, const user_settings& s) const;
    /// The GPU compositor puts this drawing scale's pictures together.
    bool composing(const picture_scene& x) const;
    /// The composition's verification starts again at the next picture.
    void restart_gpu_check();
    /// After the frames: a slice of the scaled backdrop into the compositor's spare texture.
    void upload_backdrop(const picture_scene& x, pass_measures& m);
    /// The parts of the picture at moment m put together on the GPU
    /// and checked; its kind: C nothing new drawn, W drawn whole on the CPU,
    /// N new (drawn on the CPU from now on at this scale when the GPU failed).
    char compose(const picture_scene& x, double m, const std::string& data_folder);
    /// After the picture: a pending CPU notice as a toast; during online play only the
    /// toast shown is cleared, and the notice waits.
    void show_cpu_notice(const picture_scene& x, int online_phase, game_menu* menu);
    /// After the picture: the FPS label every 0.5 s.
    void update_fps_label(u64 now_ns, bool show_fps, game_menu* menu);

    // pass_picture_steps.cpp

    /// The pass's picture (make_pass_picture), then the window drawn (draw_window).
    void draw_picture(const picture_steps_scene& x, bool frames_ran = false);
    /// Before the frames: captured frames fill the board's parts while composing.
    void set_parts_flag(const picture_scene& x);
    /// Whether a new picture is due this pass (the budget topped up first).
    bool picture_due(const picture_steps_scene& x, bool frames_ran);
    /// The picture of the pass, with its kind.
    void make_pass_picture(const picture_steps_scene& x, bool frames_ran);
    /// The 1x fall-back when the GPU 3D watch asked for it.
    void one_x_fallback_step(const picture_steps_scene& x);
    /// The window drawn: black, the picture through the colour pass, the players' flags, the screen filter.
    void draw_window(const picture_steps_scene& x);

private:
    /// The composed picture number checked against the CPU's at that moment;
    /// the first pair that differs is written into the data folder.
    void check_composition(const picture_scene& x, int number, double moment, const std::string& data_folder);
    /// GPU composition ends for the run.
    void composition_off(const picture_scene& x);

    // gpu_check.cpp

    /// QK_GPU_CHECK's stages after the composed picture number: its reduction
    /// and its colour pass against the CPU's; true when one differs.
    bool check_after_composition(const picture_scene& x, int number, double moment);
};
