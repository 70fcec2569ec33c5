#pragma once
// The pause menu's pages below the root: Display (Picture, Quality, Screen),
// Sound, Game, Arcade, Controls and Cheats with its Fight switches. Each builder makes
// its page afresh from the host's state, which every page reaches through one
// record: references to what outlives the pages, and the host's operations
// that make a change visible (the window's, the renderer's, the restart).
// A row that changes a setting marks the settings changed; the host writes
// settings.ini when the menu closes.

#include <SDL3/SDL.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "core/common/types.h"
#include "host/controls/controls_host.h"
#include "host/menu/game_menu.h"

class kestrel;
struct user_settings;

/// A player's seed entry on the Cheats page; it outlives the page's rebuilds.
struct seed_entry {
    bool typing = false;   ///< the player is typing a seed
    bool pending = false;  ///< Seed chosen with no known seed: Random until one is typed
    std::string text;      ///< the letters typed so far, A to Z, at most 12
    std::string message;   ///< the line under the Seed row while typing; empty none
    int preset = 1;        ///< the secret character, 1 to 7
};

/// The game terms a restart depends on, compared byte for byte: the six game
/// options, ring size, Orvek slot, ring cheat, no time limit, the random
/// flags and a hash of the two fighter settings.
using match_terms_bytes = std::array<u8, 48>;

match_terms_bytes match_terms(const kestrel& board, const user_settings& settings);

/// The terms as the first opening of the Arcade or Cheats page found them;
/// compared when the menu has closed.
struct restart_baseline {
    match_terms_bytes value{};
    bool held = false;
};

/// Takes the baseline unless one is held.
void hold_restart_baseline(restart_baseline& baseline, const kestrel& board, const user_settings& settings);
/// After the menu closed: drops a held baseline; true when the terms differ now (the game must restart).
bool restart_due(restart_baseline& baseline, const kestrel& board, const user_settings& settings);

/// What the pages reach of the host. Built once for the run; every page sees
/// the current values when it is built.
struct page_context {
    game_menu& menu;
    user_settings& settings;
    kestrel& board;
    SDL_AudioStream*& audio;  ///< null while there is no sound output
    restart_baseline baseline{};  ///< shared by the Arcade and Cheats pages

    // Window and renderer state.
    std::function<bool()> borderless{};       ///< the window covers the screen as a borderless window
    std::function<int()> render_scale{};      ///< the render scale in effect
    std::function<bool()> gpu_draws_3d{};     ///< the GPU's 3D renderer exists and draws the 3D now
    std::function<float()> display_refresh{}; ///< the window's display's rate; not above 0 when unknown
    std::function<std::string()> colour_note{};  ///< the Screen page's status: empty, or why the colour pass is missing

    // The host's operations the rows call.
    std::function<void(int)> apply_scale{};
    std::function<void()> apply_picture_shape{};
    std::function<void(bool)> set_fullscreen{};
    std::function<void(int)> step_window_size{};
    std::function<void(bool)> apply_vsync{};
    std::function<void(int)> step_frame_limit{};
    std::function<void(int)> step_renderer_3d{};
    std::function<std::string()> renderer_3d_text{};
    std::function<void()> forget_gpu_crash{};
    std::function<void(const char*)> log_render_state{};
    std::function<void()> redraw_paused{};
    std::function<void(bool)> set_smooth_off{};
    std::function<void(bool)> set_sky_smooth{};
    std::function<void(int)> set_boss_colour{};
    std::function<void(u32)> publish_match_volumes{};  ///< music + 256 x effects, for the match sound thread
    std::function<void(bool)> restart_game{};          ///< keep_coins
    std::function<void()> switch_play_style{};         ///< the Game page's Play style row
    std::function<void()> request_service_menu{};      ///< the Arcade page's Service menu row
    std::function<void()> reopen_game_page{};          ///< rebuilds the stack down to the Game page
    std::function<menu_page()> root_page{};            ///< the root pause page, for the Game page's reopen
    std::function<void()> set_title{};                 ///< titles the menu by the online state
    std::function<bool(const std::string&)> is_look_name{};  ///< a seed that names a look
    std::function<controls_host()> controls{};         ///< the view the controls' operations work on
    bool* free_cam_switch = nullptr;                    ///< the switch the free camera follows on the next pass
    std::function<bool()> free_cam_locked{};            ///< an online match: the free camera is refused

    // The Cheats page's state across its rebuilds.
    std::array<std::shared_ptr<seed_entry>, 2> seeds{std::make_shared<seed_entry>(), std::make_shared<seed_entry>()};
    std::array<int, 2> ziraved_row{{-1, -1}};  ///< each player's fighter row in the page last built
    std::array<int, 2> sub_row{{-1, -1}};      ///< each player's sub row there; -1 none
};

// display_pages.cpp

menu_page display_page(page_context& c);
menu_page picture_page(page_context& c);
menu_page quality_page(page_context& c);
menu_page screen_page(page_context& c);

// sound_page.cpp

menu_page sound_page(page_context& c);

// game_pages.cpp

menu_page game_page(page_context& c);
/// The language row's change: the setting stepped, the menus in the new language, the stack rebuilt.
void step_language(page_context& c, int step);
/// The root page and the Game page shown again, as the player left them, in the current language.
void reopen_game_page(page_context& c);
menu_page arcade_page(page_context& c);
/// The root page's Arcade row: the restart baseline taken, the page pushed.
void open_arcade_page(page_context& c);

// controls_pages.cpp

menu_page controls_page(page_context& c);
/// A player's page (player 0 or 1).
menu_page player_controls_page(page_context& c, int player);
/// A player's keys (slot 0) or second keys (slot 1), or their button combinations.
menu_page keyboard_page(page_context& c, int player, int slot, bool combinations);
/// A player's pad buttons (slot 0) or second pad buttons (slot 1).
menu_page pad_buttons_page(page_context& c, int player, int slot);

// cheats_pages.cpp

menu_page cheats_page(page_context& c);
menu_page fight_switches_page(page_context& c);
/// The Cheats page built again in place of the top page, at a player's sub row or fighter row.
void reopen_cheats_page(page_context& c, int player, bool to_sub_row);
/// A player's fighter setting, the last seed used and the random flag kept together.
void set_ziraved_setting(page_context& c, int player, const std::string& text);
/// The ring the board should have: the cheat's Tiny or Huge, else the Ring size setting.
int ring_for_board(const user_settings& s);
