/*
 * Builds the page on which a player sets up a room and creates it. The rows edit a shared working
 * copy of the rules, while the listing choice goes straight to the settings. The create action
 * writes the rules back, reports the change and then asks for the room; success returns to a
 * rebuilt online page, and a refusal leaves its text for the screen. The screen draws from a copy
 * of the rows and keeps the rule list's scroll place between draws.
 */
#include "online/menus/create_room_page.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "host/menu/game_menu.h"
#include "online/menus/name_pages.h"
#include "online/menus/online_page.h"
#include "online/menus/screen_blocks.h"
#include "online/online.h"
#include "online/online_settings.h"
#include "tr/lookup.h"

namespace online_menu {

namespace {

/// The rules being edited; they reach the settings only through CREATE.
struct RulesNow {
    bool change = false;
    bool side = false;
    bool random = false;
    // Zero means no limit.
    int max = 0;
};


// One row serves any of the flags, the member pointer saying which. Both closures share ownership
// of the rules, so these live as long as a row does. The step's direction is ignored: left and
// right both flip the flag.
menu_item flag_rule(tr::text label, tr::text help, std::shared_ptr<RulesNow> rules, bool RulesNow::*field) {
    menu_item r;
    r.label = tr::get(label);
    r.help = tr::get(help);
    r.value = [rules, field] { return on_off((*rules).*field); };
    r.change = [rules, field](int) { (*rules).*field = !((*rules).*field); };
    return r;
}

}  // namespace

// Steps through the table and wraps at both ends. A value that is not in the table counts as the
// first entry, so a step forward gives the second and a step back the last. Adding count - 1
// instead of subtracting 1 keeps the index from going negative. A step of 0 goes forward.
int step_room_max(int value, int step) {
    constexpr int count = static_cast<int>(std::size(room_max_steps));
    int at = 0;
    for (int i = 0; i < count; ++i)
        if (room_max_steps[i] == value) at = i;
    at = step >= 0 ? (at + 1) % count : (at + count - 1) % count;
    return room_max_steps[at];
}

menu_page create_room_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change) {
    menu_page page;
    page.title = tr::get(tr::P_CREATE_ROOM);
    Online* o = &online;
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    // Leaving the page without creating drops this copy, and the settings keep their old rules.
    auto rules = std::make_shared<RulesNow>();
    rules->change = settings.rules.change;
    rules->side = settings.rules.side;
    rules->random = settings.rules.random;
    rules->max = settings.rules.max;
    auto problem = std::make_shared<std::string>();
    // Held by pointer because the screen's closure cannot change its own captures, yet the scroll
    // place has to last from one draw to the next.
    auto offset = std::make_shared<int>(0);

    menu_item name;
    name.label = tr::get(tr::ROOM_NAME_FIELD);
    name.help = tr::get(tr::CREATE_ROOM_NOTE);
    name.value = [s] { return default_room_name(*s); };
    name.change = [](int) {};
    name.activate = [s, m, on_change] { m->push(room_name_page(*s, *m, on_change)); };
    page.rows.push_back(std::move(name));

    // Stays -1 when the row is left out, which is in the list state the browser reports as rooms
    // off. The screen tests for it before drawing the row.
    int listed_row = -1;
    if (online.list_state != 3) {
        menu_item listed;
        listed.label = tr::get(tr::LISTED_IN_ROOMS);
        listed.help = tr::get(tr::CREATE_ROOM_NOTE);
        listed.value = [s] { return on_off(s->room_listed > 0); };
        listed.change = [s, on_change](int) {
            // Only 0 and 2 are written: any other stored value goes to 0 first, and the next
            // change makes it 2.
            s->room_listed = s->room_listed == 0 ? 2 : 0;
            on_change();
        };
        listed_row = static_cast<int>(page.rows.size());
        page.rows.push_back(std::move(listed));
    }

    // The rules must stay together between this row and the create row, since the screen takes
    // that whole range as its scrolling list. With the listed row they are rows 2 to 5, without it
    // 1 to 4.
    const int first_rule = static_cast<int>(page.rows.size());
    page.rows.push_back(flag_rule(tr::ROOM2_RULE_SIDE, tr::ROOM2_RULE_SIDE_HELP, rules, &RulesNow::side));
    page.rows.push_back(flag_rule(tr::ROOM2_RULE_RANDOM, tr::ROOM2_RULE_RANDOM_HELP, rules, &RulesNow::random));
    menu_item max;
    max.label = tr::get(tr::ROOM2_RULE_MAX);
    max.help = tr::get(tr::ROOM2_RULE_MAX_HELP);
    max.value = [rules] { return rules->max == 0 ? tr::get(tr::ROOM2_NO_LIMIT) : std::to_string(rules->max); };
    max.change = [rules](int d) { rules->max = step_room_max(rules->max, d); };
    page.rows.push_back(std::move(max));
    page.rows.push_back(flag_rule(tr::ROOM2_RULE_CHANGE, tr::ROOM2_RULE_CHANGE_HELP, rules, &RulesNow::change));

    const int create_row = static_cast<int>(page.rows.size());
    // The selection starts on the create row, so one press makes a room with the rules as they
    // stand.
    page.start_row = create_row;
    menu_item create;
    create.label = tr::get(tr::BUTTON_CREATE);
    create.help = tr::get(tr::CREATE_ROOM_NOTE);
    create.activate = [o, s, m, on_change, rules, problem] {
        // The default name becomes the stored one, so the room gets the name its row was showing.
        if (s->room_name.empty()) s->room_name = default_room_name(*s);
        s->rules.change = rules->change;
        s->rules.side = rules->side;
        s->rules.random = rules->random;
        s->rules.max = rules->max;
        // Runs before the request, so a refused room still leaves the chosen rules in the
        // settings.
        on_change();
        tr::line status;
        const OnlineSettings copy = *s;
        if (o->room2_create(copy, status)) {
            m->back();
            rebuild(*o, *s, *m, on_change);
        } else {
            *problem = tr::render(status);
        }
    };
    page.rows.push_back(std::move(create));

    page.on_event = back_hook(*m);
    // The rows are copied here, so this must come after the last row is added. The copied closures
    // still point to the same rules and settings, and so give current values.
    page.screen = [s, problem, rows = page.rows, listed_row, first_rule, create_row, offset](int selected, bool pad) {
        return create_room_screen(*s, *problem, rows, listed_row, first_rule, create_row, *offset, selected, pad);
    };
    // The help strip, the footer and the scroll place all depend on the selected row, so each move
    // needs fresh markup.
    page.rebuild_on_select = true;
    return page;
}

// With arrows the value is plain text and is escaped here; without them it goes in as markup, so
// the caller must have escaped it, as the name row does. A row outside the list gets an empty
// label.
std::string create_room_row(const std::vector<menu_item>& rows, int selected, int row, const std::string& value,
                            bool arrows, const std::string& classes) {
    const std::string& label = row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row)].label
                                                                               : std::string();
    std::string out = "<div " + game_menu::row_attrs(row, selected, classes) + "><div class=\"cl\">" +
                      game_menu::escape(label) + "</div><div class=\"cv\">";
    if (arrows)
        out += "<span class=\"arrow back\">\xE2\x80\xB9&nbsp;&nbsp;</span>" + game_menu::escape(value) +
               "<span class=\"arrow\">&nbsp;&nbsp;\xE2\x80\xBA</span>";
    else
        out += value;
    return out + "</div></div>";
}

// n is the number of rules hidden on that side. With none hidden the div is still written, only
// empty and without "on".
std::string fold_block(const std::string& direction, int n, tr::text text) {
    if (n < 1) return "<div class=\"crmore " + direction + "\"></div>";
    return "<div class=\"crmore " + direction + " on\"><div class=\"chev\"></div><div class=\"crmt\">" +
           game_menu::escape(tr::format(text, {{"n", std::to_string(n)}})) + "</div></div>";
}

// offset is both read and written: it brings in the last scroll place and leaves with the one
// drawn.
std::string create_room_screen(const OnlineSettings& settings, const std::string& problem,
                               const std::vector<menu_item>& rows, int listed_row, int first_rule, int create_row,
                               int& offset, int selected, bool pad) {
    const auto value_of = [&rows](int row) {
        const menu_item& r = rows[static_cast<std::size_t>(row)];
        return r.value ? r.value() : std::string();
    };
    std::string out = "<div class=\"scr\"><div class=\"title crtitle\">" +
                      game_menu::escape(tr::get(tr::CREATE_ROOM_TITLE)) + "</div><div class=\"crcol\">";
    out += create_room_row(rows, selected, 0,
                           "<span class=\"fbox\">" + game_menu::escape(default_room_name(settings)) + "</span>", false,
                           listed_row >= 0 ? "crow" : "crow last");
    if (listed_row >= 0) out += create_room_row(rows, selected, listed_row, value_of(listed_row), true, "crow last");

    const int n = create_row - first_rule;
    const int shown = std::min(n, 6);
    if (selected >= first_rule && selected < create_row) {
        const int k = selected - first_rule;
        // Scrolls by the least that shows rule k. With eight rules, six shown and offset 0,
        // selecting rule 7 gives offset 2; going up to rule 1 then gives 1.
        offset = std::min(std::max(offset, k - shown + 1), k);
    }
    // Holds the offset in range even when the selection is outside the rules; if they all fit it
    // is 0.
    offset = std::clamp(offset, 0, std::max(0, n - shown));
    const bool folds = n > 6;
    // The height covers only the shown rules, 44dp each, so four take 176dp. All rules are written
    // into the list, and data-row names the one that should stand at its top.
    out += "<div class=\"crbox\">" + (folds ? fold_block("up", offset, tr::CREATE_MORE_ABOVE) : std::string()) +
           "<div class=\"crlist scrolls\" data-row=\"" + std::to_string(offset) + "\" style=\"height: " +
           std::to_string(shown * 44) + "dp;\">";
    for (int row = first_rule; row < create_row; ++row) out += create_room_row(rows, selected, row, value_of(row), true, "crow");
    out += "</div>" + (folds ? fold_block("down", n - shown - offset, tr::CREATE_MORE_BELOW) : std::string()) + "</div>";

    std::string strip;
    // The create and listed rows get texts of their own. Other rows show their help, with the
    // index clamped so that a stray selection still finds a row.
    if (selected == create_row)
        strip = tr::format(tr::CREATE_RULES_LATER, {{"settings", tr::get(tr::BUTTON_ROOM_SETTINGS)}});
    else if (selected == listed_row && listed_row >= 0)
        strip = tr::get(settings.room_listed > 0 ? tr::LISTED_ON : tr::LISTED_OFF) + ". " + tr::get(tr::CREATE_ROOM_NOTE);
    else
        strip = rows[static_cast<std::size_t>(std::clamp(selected, 0, create_row))].help;
    out += "<div class=\"crstrip\"><div>" + game_menu::escape(strip) + "</div></div>";
    if (!problem.empty()) out += "<div class=\"problem crproblem\">" + game_menu::escape(problem) + "</div>";

    std::string foot;
    if (selected == 0)
        foot = footer(pad, {{"A", "Enter", tr::line(tr::HINT_CHANGE_NAME)}, {"B", "Esc", tr::line(tr::HINT_BACK)}});
    else if (selected == create_row)
        foot = footer(pad, {{"A", "Enter", tr::line(tr::HINT_CREATE)}, {"B", "Esc", tr::line(tr::HINT_BACK)}});
    else
        foot = footer(pad, {{"\xE2\x80\xB9 \xE2\x80\xBA", "\xE2\x80\xB9 \xE2\x80\xBA", tr::line(tr::HINT_CHANGE)},
                            {"B", "Esc", tr::line(tr::HINT_BACK)}});
    // Swaps the footer's opening tag for one with another class: everything before its first '>'
    // is dropped and the rest kept. The footer must therefore begin with a div whose attributes
    // can go; without any '>' substr would throw.
    out += "</div><div class=\"crbar\"><div class=\"foot crfoot\"" + foot.substr(foot.find('>')) + "<div " +
           game_menu::row_attrs(create_row, selected, "btn crgo") + ">" +
           game_menu::escape(tr::get(tr::BUTTON_CREATE)) + "</div></div>";
    return out + "</div>";
}

}  // namespace online_menu
