// The owner's page of a running room: listed, four of its rules, close the
// room. A change goes to the lobby at once and shows at once; the room's next
// state confirms or overrides it. The player's own saved settings stay.

#include <array>
#include <string>
#include <utility>

#include "host/menu/game_menu.h"
#include "online/menus/online_page.h"
#include "online/menus/room2_page.h"
#include "online/menus/room_view.h"
#include "online/menus/screen_blocks.h"
#include "online/online_settings.h"
#include "online/room2.h"
#include "tr/line.h"
#include "tr/lookup.h"

namespace online_menu {

namespace {

/// The steps of Players in the room; 0 is no limit.
constexpr std::array<int, 10> max_steps{0, 2, 3, 4, 5, 6, 8, 10, 12, 16};

Online::Room2* member_of(Online& online) { return online.room2 ? online.room2->member.get() : nullptr; }

/// The rules shown: the room's once a state carried them, else the player's own.
const RoomRules& current_rules(Online& online, const OnlineSettings& settings) {
    const Online::Room2* m = member_of(online);
    return m && m->rules_known ? m->rules : settings.rules;
}


/// The next step of max in a direction; a value between the steps counts as no limit.
int step_max(int max, int d) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < max_steps.size(); ++k)
        if (max_steps[k] == max) i = k;
    return max_steps[(i + (d >= 0 ? 1 : max_steps.size() - 1)) % max_steps.size()];
}

/// One rule row: its value from the rules shown, its change edits a copy of
/// them and sends the four with the player's other rules as they are.
menu_item rule_row(Online& online, OnlineSettings& settings, tr::text label, tr::text help,
                   std::string (*value)(const RoomRules&), void (*edit)(RoomRules&, int)) {
    menu_item row;
    row.label = tr::get(label);
    row.help = tr::get(help);
    row.value = [o = &online, s = &settings, value] { return value(current_rules(*o, *s)); };
    row.change = [o = &online, s = &settings, edit](int d) {
        const RoomRules& shown = current_rules(*o, *s);
        RoomRules ruled = shown;
        edit(ruled, d);
        OnlineSettings copy = *s;
        copy.rules.side = ruled.side;
        copy.rules.random = ruled.random;
        copy.rules.max = ruled.max;
        copy.rules.change = ruled.change;
        o->room2_rules(copy);
    };
    return row;
}

}  // namespace

menu_page room2_settings_page(Online& online, OnlineSettings& settings, game_menu& menu,
                              std::function<void()> on_change) {
    menu_page p;
    p.title = tr::get(tr::ROOM2_SETTINGS);

    menu_item listed;
    listed.label = tr::get(tr::LISTED_IN_ROOMS);
    listed.help = tr::get(tr::ROOM2_LISTED_HELP);
    listed.value = [o = &online] {
        const Online::Room2* m = member_of(*o);
        return on_off(m && m->listed);
    };
    listed.change = [o = &online](int) {
        Online::Room2* m = member_of(*o);
        if (!m) return;
        m->listed = !m->listed;
        tr::line status;
        o->room2_settings(m->room_name, m->listed, m->ready_ms, status);
    };
    p.rows.push_back(std::move(listed));

    p.rows.push_back(rule_row(
        online, settings, tr::ROOM2_RULE_SIDE, tr::ROOM2_RULE_SIDE_HELP,
        [](const RoomRules& r) { return on_off(r.side); }, [](RoomRules& r, int) { r.side = !r.side; }));
    p.rows.push_back(rule_row(
        online, settings, tr::ROOM2_RULE_RANDOM, tr::ROOM2_RULE_RANDOM_HELP,
        [](const RoomRules& r) { return on_off(r.random); }, [](RoomRules& r, int) { r.random = !r.random; }));
    p.rows.push_back(rule_row(
        online, settings, tr::ROOM2_RULE_MAX, tr::ROOM2_RULE_MAX_HELP,
        [](const RoomRules& r) { return r.max == 0 ? tr::get(tr::ROOM2_NO_LIMIT) : std::to_string(r.max); },
        [](RoomRules& r, int d) { r.max = step_max(r.max, d); }));
    p.rows.push_back(rule_row(
        online, settings, tr::ROOM2_RULE_CHANGE, tr::ROOM2_RULE_CHANGE_HELP,
        [](const RoomRules& r) { return on_off(r.change); }, [](RoomRules& r, int) { r.change = !r.change; }));

    menu_item close;
    close.label = tr::get(tr::ROOM2_CLOSE_ROOM);
    close.help = tr::get(tr::ROOM2_CLOSE_HELP);
    close.activate = [o = &online, s = &settings, m = &menu, on_change] {
        o->room2_close();
        back_to_online_page(*o, *s, *m, on_change);
    };
    p.rows.push_back(std::move(close));

    p.rows.push_back(row(tr::BACK, [m = &menu] { m->back(); }));
    return p;
}

}  // namespace online_menu
