#pragma once
// What the host reaches of the online menus, which sit above it: the page the
// pause menu's Online row opens, its rebuilds while idle, the pause menu's
// online rows and the link follower. The program's entry fills it from the
// online menus at start-up; left empty, there is no online page, no online
// row, and a link is refused. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "host/menu/menu_page.h"
#include "tr/line.h"

class Online;
class game_menu;
class kestrel;
struct OnlineSettings;

/// The online menus' entries as the host calls them; on_change marks the
/// player's settings for saving.
struct online_menus {
    /// The online page, each time the Online row opens it: first_done tells
    /// (and is set) whether this build's identity was logged; look_name names the looks.
    std::function<menu_page(Online&, bool& first_done, kestrel&, OnlineSettings&, const std::string& look_name,
                            game_menu&, std::function<void()> on_change)>
        page;
    /// While idle with the online page on top: rebuilt through build when the
    /// lobby's list changed, redrawn when its count did; true when rebuilt.
    std::function<bool(Online&, const OnlineSettings&, game_menu&, const std::function<menu_page()>& build)> poll;
    /// The root page's online rows for the client's phase and membership, appended to rows.
    std::function<void(Online&, OnlineSettings&, game_menu&, std::function<void()> on_change,
                       std::vector<menu_item>& rows)>
        match_rows;
    /// A link's activity started (kind "watch" or "join", a code), the menu
    /// left on the online page through reopen; false with status when refused.
    using follow_link_type =
        std::function<bool(Online&, OnlineSettings&, game_menu&, std::function<void()> on_change,
                           const std::string& kind, const std::string& code, const std::function<void()>& reopen,
                           tr::line& status)>;
    follow_link_type follow_link;
};
