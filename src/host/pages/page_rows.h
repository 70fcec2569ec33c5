#pragma once
// The pieces the pause menu's pages are made of: a row from its texts and
// functions, the On/Off value, and a row that opens a page.

#include <functional>
#include <initializer_list>
#include <string>

#include "host/menu/game_menu.h"
#include "tr/lookup.h"

namespace page_rows {

/// A row with a label, a help and, when given, an activate function.
inline menu_item row(tr::text label, tr::text help, std::function<void()> activate = nullptr) {
    menu_item r;
    r.label = tr::get(label);
    r.help = tr::get(help);
    r.activate = std::move(activate);
    return r;
}

/// A row whose value steps; without an activate, Enter steps it by +1.
inline menu_item value_row(tr::text label, tr::text help, std::function<std::string()> value,
                           std::function<void(int)> change) {
    menu_item r = row(label, help);
    r.value = std::move(value);
    r.change = std::move(change);
    return r;
}

inline std::string on_off(bool on) { return tr::get(on ? tr::ON : tr::OFF); }

/// The text of one of a list of choices; a value outside the list counts as its nearest end.
inline std::string choice_text(std::initializer_list<tr::text> names, int value) {
    const int last = static_cast<int>(names.size()) - 1;
    return tr::get(names.begin()[value < 0 ? 0 : value > last ? last : value]);
}

/// A value stepped with wrap-around over 0 .. n - 1.
inline int wrapped(int value, int n) { return (value % n + n) % n; }

/// An empty page with its title.
inline menu_page titled_page(tr::text title) {
    menu_page page;
    page.title = tr::get(title);
    return page;
}

/// A row that builds its page when activated and pushes it.
inline menu_item page_row(game_menu& menu, tr::text label, tr::text help, std::function<menu_page()> build) {
    return row(label, help, [&menu, build = std::move(build)] { menu.push(build()); });
}

} // namespace page_rows
