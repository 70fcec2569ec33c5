#pragma once
// The program's side of links: a link it was started with handed to a copy
// already running, or kept; this copy's claim on running.pid and the scheme
// registered; the links other copies hand over taken every 60 passes; a
// pending link followed once the menus are loaded; the claim given up at
// shut-down. Main thread only.

#include <functional>
#include <string>
#include <string_view>

#include "core/common/types.h"
#include "host/menu/online_menus.h"

class Online;
class game_menu;
struct OnlineSettings;

/// What following a link reaches of the program.
struct link_follow_host {
    Online& online;
    OnlineSettings& settings;  ///< the player's, saved with the settings
    game_menu& menu;
    std::function<void()> on_change;  ///< marks the settings for saving
    std::function<void()> prepare;    ///< the online side readied as opening the online page readies it
    std::function<void()> reopen;     ///< the pause menu opened afresh with the online page on top
    std::function<void()> raise;      ///< the game window to the front
    /// The online menus' follower; empty: every link refused.
    online_menus::follow_link_type follow_link;
};

class program_links {
public:
    /// The link this copy follows once its menus are loaded; empty when none.
    std::string pending;

    // program_links.cpp

    /// As soon as the data folder is known, before anything is written: true
    /// when the pending link went to a copy already running (the run ends).
    bool hand_off(const std::string& data_folder);
    /// Once the ROM set is found: true when the pending link went to a copy
    /// already running (logged; the run ends); else this copy claims
    /// running.pid and, outside test runs, registers the scheme.
    bool start(const std::string& data_folder, bool test_run);
    /// A text dropped on the window: a link becomes the pending link (its first 64 bytes).
    void dropped(std::string_view text);
    /// Each pass, numbered from 0: every 60th takes a link handed over; from
    /// pass 60 on, with the menus loaded, the pending link is followed (host
    /// is asked only then).
    void pass(u64 number, bool menus_loaded, const std::function<link_follow_host()>& host);
    /// Shut-down, after the online activity stopped: running.pid goes when it names this copy.
    void shut_down();

private:
    /// The pending link taken out and handled: logged when it is no link of
    /// this game, refused with a toast during a match, else followed.
    void follow(const link_follow_host& host);

    std::string m_folder;
};
