#pragma once
// The program's run: the records of the concerns, the start-up and shut-down
// orders, the frame loop that calls each concern once a pass, and the views of
// the run that hand each concern what it works on. One record, living in the
// program's entry function.

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/board/kestrel.h"
#include "host/files/bg_saver.h"
#include "host/files/screenshots.h"
#include "host/startup/command_line.h"
#include "host/controls/controls_host.h"
#include "host/controls/read_controls.h"
#include "host/frame/events.h"
#include "host/game/game_restarts.h"
#include "host/game/game_saves.h"
#include "host/game/native_code.h"
#include "host/game/match_memories.h"
#include "host/links/program_links.h"
#include "host/online/online_play.h"
#include "host/menu/online_menus.h"
#include "host/pages/pause_wiring.h"
#include "host/frame/game_thread.h"
#include "host/frame/loop_state.h"
#include "host/files/settings_file.h"
#include "host/picture/window_picture.h"
#include "host/render/pass_picture.h"
#include "host/render/program_renderer.h"
#include "host/sound/online_sounds.h"
#include "host/startup/start_switches.h"
#include "host/updates/update_notice.h"
#include "host/window/sdl_ptr.h"
#include "host/window/program_window.h"

class Online;
class free_cam_control;
class test_run;
struct test_picture_scene;
class game_menu;

/// A start-up step's answer: go on, or end the program with this exit code.
inline constexpr int go_on = -1;

struct host_program {
    host_program();
    /// Also on an unwinding run: the online client's hooks into this record go first.
    ~host_program();
    host_program(const host_program&) = delete;
    host_program& operator=(const host_program&) = delete;

    // Start-up and shut-down (startup/start_up.cpp, startup/shut_down.cpp).

    /// Start-up in its fixed order; go_on, or the exit code of an early end
    /// (what was made is taken down by the record's destruction).
    int start_up(int argc, char** argv);
    /// The window from the test size, the saved placement or the screen; false (FAIL_WINDOW's box shown) when it can't be made.
    bool open_window();
    /// The audio stream the loop feeds, its gain and the board's volumes; the HUD switch with it.
    void open_audio();
    /// The online client, with the host's hooks in its netplay adapter.
    void install_online_hooks();
    void start_free_cam();
    /// The adapter's begin hook: the memories set aside, the board's sound
    /// board moved to the match sound holder (restarted while watching),
    /// the ranking names emptied, the service requests and the pause dropped
    /// (sound/match_hooks.cpp).
    void match_begin();
    /// Shut-down in its fixed order; the exit code.
    int shut_down();

    // The frame loop and its steps (frame/frame_loop.cpp, frame/frame_steps.cpp,
    // frame/online_frames.cpp).

    /// Passes until running is cleared or the QK_QUIT_AFTER pass is reached.
    void frame_loop();
    /// Before each frame outside online play: the controls into the board,
    /// their hotkeys, the cheats; false when no frame may run now (the menu is open).
    bool before_frame();
    /// After each frame: counts it, keeps the hold, writes the RAM log, moves
    /// its sound on (fast: Tab's frames, not heard); false ends this run of frames.
    bool after_frame(bool fast);
    /// The controls' read: the board's three input bytes, and the hotkey action.
    int read_controls_now();
    /// The board's frame inline, wrapped in the steps before and after it.
    bool run_inline_frame(bool fast);
    /// This pass's frames due in Online phases 3 and 4, through Online::step.
    void run_online_frames(int due);
    /// The netplay adapter's frame hook: one board frame, undrawn when replaying.
    void online_frame(bool replaying);
    /// After an online step that ran frames: a replay restarts smooth motion once.
    void online_step_done();
    /// Called after every board frame: a stopped processor ends the run, or
    /// the watch or match whose state it ran.
    void check_core();
    /// Once a pass: the player's game memory queued for saving when due and
    /// changed; never while a match has the board (the player's is set aside).
    void check_saves();
    /// The machine stands still this pass: no frame runs.
    bool paused() const;
    /// The player holds the machine still: the P key's pause or the open menu.
    bool held_by_player() const { return loop.key_paused || pause.menu_shown(); }
    /// While the machine stands still by the P key or the menu: the current
    /// frame drawn again, so a setting's effect shows.
    void redraw_paused();

    // The views: what each concern works on, made of the run as it stands
    // (the out-of-line ones in frame/frame_loop.cpp and frame/online_frames.cpp).

    /// The renderer choice.
    choice_context choice() { return {settings, *board, renderer.choice}; }
    /// The render-state line with its reason.
    void log_render_state(const char* reason) {
        ::log_render_state(reason, {*board, settings, renderer.choice, pass_pic, renderer.sdl.get(), window.sdl.get(),
                                    window.state.shape});
    }
    /// The pass's picture.
    picture_scene scene() { return {*board, settings, picture, renderer.choice, renderer.sdl.get(), loop.hold.active}; }
    /// What the pass's picture steps read of this pass.
    picture_steps_scene steps_scene();
    /// A change of the picture's scale or shape.
    scale_scene window_scene() {
        return {*board, settings, picture, pass_pic, renderer.choice, renderer.sdl.get(), loop.hold,
                held_by_player()};
    }
    /// The window operations on the program's window.
    window_geometry geometry() {
        return window.geometry(settings, [this] { window.picture_follows_window(window_scene()); });
    }
    /// The controls' operations.
    controls_host controls_view() {
        return {controls, player_pads, {&settings.p1, &settings.p2}, settings.pad_mapping, settings.changed, &controls_menu_ops};
    }
    /// A reset or restart of the game.
    game_scene game_view();
    /// What the events' route reads and writes.
    event_scene events_scene();
    /// What the pause menu's wiring reaches, once for the run.
    pause_scene pause_wiring_scene();
    /// What the online pass reaches.
    online_scene netplay_scene();
    /// What the test run's picture steps read of this pass.
    test_picture_scene test_scene();

    // The records. The record's destruction takes them down last first: the
    // online client before the board, the menu before the renderer.

    start_switches switches;
    std::string data_folder;
    std::string user_folder;
    command_line cmd;
    user_settings settings;
    std::string settings_path;
    std::unique_ptr<kestrel> board;
    std::string assets_folder;
    native_code code;  ///< the game's native code or the interpreter
    game_restarts game;  ///< the play style the last reset used, the resets and restarts
    game_saves saves;
    screenshots shots;  ///< F12's
    match_memories match_set_aside;  ///< the player's memories while a match has the board
    update_check::notice updates;  ///< the release check and its toast
    program_links links;  ///< the pending link, the hand-offs, running.pid
    online_menus online_pages;  ///< the online menus' entries, filled by the program's entry
    std::unique_ptr<bg_saver> saver;
    bool sdl_started = false;
    program_window window;  ///< the window, its state, and the picture's scale, shape and title on it
    program_renderer renderer;  ///< SDL's renderer, the choice made at start and the 3D's timings
    window_picture picture;  ///< the picture's texture, the GPU compositor and the window's drawing
    pass_picture pass_pic;  ///< the pass's picture: its budget, the composition's checks, the 1x fall-back
    SDL_AudioStream* audio = nullptr;  ///< SDL_Quit takes it down
    /// The online client; declared after the board, so that it goes first:
    /// its adapter's end touches the board.
    std::unique_ptr<Online> online;
    std::unique_ptr<free_cam_control> free_cam;  ///< made with the menu; steers the board's free eye
    online_play netplay;  ///< the online pass and overlay, the online page, the loop's online record
    online_sounds sounds;              ///< the match-found chime and the match sound board
    std::unique_ptr<game_thread> worker;
    pad_pair player_pads{};  ///< opened and closed only by the pad assignment (pad_assignment.h)
    controls_state controls;  ///< the gamepads' memory, the test stick and the set-up wizard
    std::array<player_input_state, 2> input_states{};
    std::unique_ptr<game_menu> menu;  ///< made after the renderer; taken down before it
    controls_menu controls_menu_ops = menu_operations(menu);  ///< the captures and toasts of the controls
    pause_menu_wiring pause{pause_wiring_scene()};  ///< the pause menu's pages, its Online row, the audio held for it
    loop_state loop;  ///< the frame loop's own state
    /// The test run's trace, statistics, recording and pictures; made with the record.
    std::unique_ptr<test_run> tests;
};

/// Raised when the game leaves its attract loop: the PC style restarts it
/// after that frame (frame_steps.cpp).
extern std::atomic<bool> restart_request;

/// The whole run with the online menus' entries; its result is the process's exit code.
int run_program(int argc, char** argv, online_menus online_pages);
