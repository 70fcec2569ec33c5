/*
 * Starts a watch or a room entry from a link, then reopens the page whatever the outcome; a room
 * link without a name starts nothing and still returns true.
 */
#include "host/seams/links_standin.h"

#include "online/online.h"

namespace online_menu {

bool follow_link(Online& online, OnlineSettings& settings, game_menu&, std::function<void()>,
                 const std::string& kind, const std::string& code, const std::function<void()>& reopen,
                 tr::line& status) {
    bool result = true;
    if (kind == "watch") result = online.watch_begin(settings, code, status);
    else if (!settings.name.empty()) result = online.room2_enter(settings, code, status, false);
    reopen();
    return result;
}

}  // namespace online_menu
