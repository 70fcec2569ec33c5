/*
 * Builds the Settings page as a list of rows whose closures read and write the player's settings
 * directly. A row's value is worked out when asked for, so it follows the field, and on_change
 * runs after the field holds its new value. The closures keep pointers to the settings and the
 * menu, so both must outlive the page.
 */
#include "online/menus/settings_page.h"

#include <array>
#include <string>
#include <utility>

#include "host/menu/game_menu.h"
#include "online/menus/match_rows.h"
#include "online/menus/online_page.h"
#include "online/menus/ziraved_rows.h"
#include "online/online_settings.h"
#include "tr/lookup.h"

namespace online_menu {

namespace {

/// A row that flips one of the settings' on / off fields with either step.
menu_item flip_row(tr::text label, tr::text help, OnlineSettings& settings, u8 OnlineSettings::*field,
                   const std::function<void()>& on_change) {
    // The closures copy this pointer and the member pointer, not the field's value, so one
    // function serves each on / off field of type u8.
    OnlineSettings* s = &settings;
    menu_item r;
    r.label = tr::get(label);
    r.help = tr::get(help);
    r.value = [s, field] { return tr::get(s->*field ? tr::ON : tr::OFF); };
    // The step's direction is ignored, since either way leads to the other of two values.
    // on_change is called without a test and must hold a function.
    r.change = [s, field, on_change](int) {
        s->*field = s->*field ? 0 : 1;
        on_change();
    };
    return r;
}

/// Random's max ping, ms; 0 is any.
constexpr std::array<s32, 6> max_pings{0, 80, 100, 150, 200, 250};

menu_item max_ping_row(OnlineSettings& settings, const std::function<void()>& on_change) {
    OnlineSettings* s = &settings;
    menu_item r;
    r.label = tr::get(tr::OS_MAX_PING);
    r.help = tr::get(tr::OS_MAX_PING_HELP);
    r.value = [s] {
        return s->max_ping > 0 ? tr::format(tr::N_MS, {{"n", std::to_string(s->max_ping)}}) : tr::get(tr::ANY);
    };
    r.change = [s, on_change](int d) {
        // A value written by hand that the list lacks steps as if it were the first.
        std::size_t at = 0;
        for (std::size_t i = 0; i < max_pings.size(); ++i)
            if (max_pings[i] == s->max_ping) at = i;
        const std::size_t n = max_pings.size();
        // Steps with wrap-around. Adding n - 1 stands for one step back and keeps the unsigned sum
        // from going below zero: from index 0 a left step gives 5 % 6, which is 250 ms. A stored
        // 120 is not in the list and counts as index 0, so right gives 80.
        s->max_ping = max_pings[(at + (d >= 0 ? 1 : n - 1)) % n];
        on_change();
    };
    return r;
}

}  // namespace

menu_page settings_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change) {
    menu_page page;
    page.title = tr::get(tr::P_SETTINGS);
    page.rows.push_back(delay_row(online, settings, on_change));
    page.rows.push_back(connection_row(settings, on_change));
    page.rows.push_back(flip_row(tr::OS_HIDE_IP, tr::OS_HIDE_IP_HELP, settings, &OnlineSettings::hide_ip, on_change));
    page.rows.push_back(max_ping_row(settings, on_change));
    ziraved_rows(online, settings, menu, on_change, page.rows);
    page.rows.push_back(flip_row(tr::OS_CHIME, tr::OS_CHIME_HELP, settings, &OnlineSettings::chime, on_change));
    page.rows.push_back(
        flip_row(tr::QUICK_LISTED, tr::QUICK_LISTED_HELP, settings, &OnlineSettings::quick_listed, on_change));
    page.rows.push_back(row(tr::BACK, [m = &menu] { m->back(); }));
    return page;
}

}  // namespace online_menu
