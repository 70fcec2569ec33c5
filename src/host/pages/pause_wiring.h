#pragma once
// The pause menu's wiring: the records its root page and the pages below it
// reach, built from what the run gives it once, and what the loop does around
// an open menu (the audio standing still, the closing's re-arm and writes).

#include <SDL3/SDL.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "host/controls/controls_host.h"
#include "host/controls/read_controls.h"
#include "host/menu/online_menus.h"
#include "host/window/program_window.h"

class Online;
class free_cam_control;
class game_menu;
class kestrel;
class program_renderer;
class window_picture;
struct menu_page;
struct page_context;
struct pause_menu_host;
struct user_settings;

/// What the pause menu's rows reach of the run: its records, which outlive
/// the wiring (the pointers among them filled as start-up makes them), and
/// the run's operations the rows call.
struct pause_scene {
    std::unique_ptr<game_menu>& menu;  ///< null before the renderer is made
    user_settings& settings;
    const std::string& settings_path;
    const bool& quit_after_set;  ///< a test run: settings.ini is left as it was
    std::unique_ptr<kestrel>& board;
    SDL_AudioStream*& audio;  ///< null while there is no sound output
    std::unique_ptr<Online>& online;
    const online_menus& online_pages;
    std::unique_ptr<free_cam_control>& free_cam;
    program_window& window;
    program_renderer& renderer;
    window_picture& picture;
    std::array<player_input_state, 2>& input_states;
    bool& running;              ///< the frame loop runs while set; Quit clears it
    const bool& match_running;  ///< a netplay match runs on this machine
    bool& key_paused;           ///< the P key's pause

    std::function<scale_scene()> window_scene{};     ///< what a change of the picture's scale or shape works on
    std::function<window_geometry()> geometry{};     ///< the window operations on the program's window
    std::function<controls_host()> controls{};       ///< the view the controls' operations work on
    std::function<menu_page()> online_page{};        ///< the page the Online row opens
    std::function<void(const char*)> log_render_state{};
    std::function<void()> redraw_paused{};           ///< the current frame drawn again while the player holds the machine
    std::function<void(bool)> restart_game{};        ///< keep_coins
    std::function<void()> switch_play_style{};       ///< Arcade and PC style swap
};

class pause_menu_wiring {
public:
    explicit pause_menu_wiring(pause_scene scene);
    ~pause_menu_wiring();
    // The pages' operations hold this record.
    pause_menu_wiring(const pause_menu_wiring&) = delete;
    pause_menu_wiring& operator=(const pause_menu_wiring&) = delete;

    /// The menu is open: the machine stands still.
    bool menu_shown() const;
    /// Titles the pause menu and opens it on its root page.
    void open();
    /// What the root page reaches.
    pause_menu_host menu_host();
    /// Online play under way: an activity, a room's membership (waiting in its
    /// line too) or a match holding the board; the release notice waits then.
    bool online_under_way() const;
    /// The pages' record, made on first use.
    page_context& page_host();
    /// Each pass: the audio device stands still while the menu is open
    /// (not in an online match or while watching).
    void pause_audio_for_menu();
    /// The pass after the menu closed: held buttons re-armed, changed settings written.
    void menu_closed();

    int online_row = 5;                   ///< the root page's Online row
    std::unique_ptr<page_context> pages;  ///< what the pause menu's pages reach; made with their first use
    bool audio_paused_for_menu = false;

private:
    pause_scene m_scene;
};
