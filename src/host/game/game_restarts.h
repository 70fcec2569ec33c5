#pragma once
// The game's resets and restarts: the board's reset as start-up and the menus
// do it, the restart with the patches and looks laid in again, and the swap
// between the Arcade and PC play styles. The style the last reset used is
// this record's; what a restart touches besides the board comes per call.

#include <SDL3/SDL.h>

#include <string>

class kestrel;
class game_menu;
struct hold_record;
class native_code;
class window_picture;
struct page_context;
struct user_settings;

/// What a reset or restart of the game works on besides the board.
struct game_scene {
    kestrel& board;
    user_settings& settings;
    native_code& code;
    const std::string& assets_folder;
    window_picture& picture;
    SDL_Renderer* renderer;  ///< cleared at once on a restart; null without a window
    hold_record& hold;       ///< a reset begins a hold of smooth motion
    bool& key_paused;        ///< a restart ends the P key's pause
    game_menu* menu;         ///< closed by a restart
    page_context* pages;     ///< the pages' pending terms, settled by a restart; null before the menu's first use
    int online_phase;        ///< an online match's board is never restarted
};

class game_restarts {
public:
    /// The PC style: the opposite of arcade_mode, as the last reset used it.
    bool pc_style = false;

    /// The board's reset: native code attached again, the boot marker
    /// cleared, the PC style's unseen boot, a hold begun.
    void reset(const game_scene& g) const;
    /// Restarts the game: the patches again, native code again when they
    /// changed the image, then the reset. keep_coins: an Arcade coin setting
    /// the game holds is kept in arcade_coins first.
    void restart(const game_scene& g, bool keep_coins) const;
    /// The Game page's "Play style" row: Arcade and PC style swap.
    void switch_play_style(const game_scene& g);
};
