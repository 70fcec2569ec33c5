#pragma once
// Online play on this host: the frame loop's online record (the starts made
// once, the held bits, the match on screen, the test story) and the online
// work at a pass's start (the client's pass, its notices, the plates, the
// overlay, the end of a match, the starts of pass 60, the test story), with
// the online page's opening. What it needs of the rest of the run comes in an
// online_scene with each call. Main thread only.

#include <SDL3/SDL.h>

#include <functional>

#include "core/common/types.h"
#include "host/controls/controls_host.h"
#include "host/frame/online_loop.h"
#include "host/menu/menu_page.h"

class Online;
class kestrel;
class game_menu;
class native_code;
struct command_line;
struct frame_pacing;
struct match_memories;
struct online_menus;
struct online_sounds;
struct pass_clock;
struct user_settings;

/// What the online work reaches of the run: the client, the menu, the board,
/// the settings and the sounds, the clock and the pacing, and the other
/// concerns' actions it starts.
struct online_scene {
    Online* online;
    game_menu* menu;
    kestrel* board;
    user_settings& settings;
    const command_line& cmd;
    const online_menus& pages;  ///< the online menus' entries
    online_sounds& sounds;
    SDL_AudioStream* audio;     ///< null: no sound
    bool record_set;            ///< a recording: the chime is silent
    pass_clock& clock;
    frame_pacing& pacing;
    SDL_Window* window;
    controls_host controls;     ///< the Start prompt's control name
    match_memories& match_set_aside;
    native_code& code;
    const bool& pc_style;
    int& online_row;             ///< the root page's Online row
    bool& audio_paused_for_menu;
    std::function<bool()> menu_shown;
    std::function<void()> open_pause_menu;
    /// The game restarted, an Arcade coin setting kept.
    std::function<void()> restart_game;
    /// The held buttons the closing menu would re-arm forgotten: a match's start closes it.
    std::function<void()> forget_menu_baseline;
};

class online_play {
public:
    online_loop_state loop;      ///< the frame loop's online starts, held bits and the match on screen
    bool match_running = false;  ///< a netplay match runs on this machine

    /// At a pass's start: the online pass, the test story, then the starts of
    /// pass 60 (the command line's, the test switches').
    void pass_steps(const online_scene& x, u64 pass);
    /// One pass's online work (only while the online client exists); pass is
    /// the host's pass counter.
    void pass(const online_scene& x, u64 pass);
    /// The overlay's steps of the pass: the Start prompt, the banner, the
    /// notice card, the connection line and the online page; now on the menu's clock.
    void overlay(const online_scene& x, u64 now);
    /// The online match or watch is over: the board, its sound and the overlay
    /// back for playing alone, the game restarted, and the online page opened
    /// when a match was on screen or the board was a match's.
    void match_over(const online_scene& x);
    /// A room's match is over for this member: only the presentation ends; the
    /// board keeps the match's set-up for the room's next match.
    void room2_match_over(const online_scene& x);
    /// The online page as the pause menu's Online row opens it.
    menu_page page(const online_scene& x);
    /// The menu on the root page with the online page pushed over it.
    void open_page(const online_scene& x);
    /// QK1_TEST_STORY_AT: the entries whose time has come, acted on.
    void story(const online_scene& x);
};
