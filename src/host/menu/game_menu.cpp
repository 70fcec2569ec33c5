// The page stack and the row operations. Row functions are copied before they
// are called: a row may replace, pop or close the very page that holds it.

#include "host/menu/game_menu.h"

#include <SDL3/SDL.h>

#include <optional>

#include "host/menu/game_menu_private.h"

int menu_page::first_selectable() const {
    const int n = static_cast<int>(rows.size());
    if (start_row >= 0 && start_row < n && !rows[static_cast<std::size_t>(start_row)].info) return start_row;
    for (int i = 0; i < n; ++i)
        if (!rows[static_cast<std::size_t>(i)].info) return i;
    // With no selectable row the result is still 0, even for an empty page, so a user of the index
    // must check it against the rows.
    return 0;
}

game_menu::game_menu()
    : now_ms([] { return static_cast<u64>(SDL_GetTicks()); }),
      left_button_down([] { return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0; }),
      p(std::make_unique<impl>()) {}

namespace {

/// The selected row of the top page, or null.
menu_item* selected_row(game_menu& m) {
    if (m.stack.empty()) return nullptr;
    std::vector<menu_item>& rows = m.stack.back().rows;
    // The cast turns a negative selection into a huge number, so one comparison rejects both ends
    // of the range.
    if (static_cast<unsigned>(m.selected) >= rows.size()) return nullptr;
    return &rows[static_cast<std::size_t>(m.selected)];
}

} // namespace

void game_menu::cancel_capture() {
    // Both members are emptied before the callback runs: a callback that closes the menu comes
    // back here and finds nothing to call twice, and one that starts a new capture keeps it.
    capture_hook = nullptr;
    std::function<void()> cancel = std::move(capture_cancel);
    capture_cancel = nullptr;
    if (cancel) cancel();
}

void game_menu::open(menu_page&& page) {
    // The toast's clock stops while the menu is open; an overdue toast goes.
    if (const u64 now = now_ms(); toast_until != 0 && now >= toast_until) toast("", 4.0);
    else settle_toast_clock(now);
    if (!p->menu_doc) return;
    stack.clear();
    stack.push_back(std::move(page));
    saved_rows.clear();
    selected = stack.back().first_selectable();
    shown = true;
    refresh();
    if (p->overlay_doc) p->overlay_doc->PullToFront();
    SDL_ShowCursor();
}

void game_menu::push(menu_page&& page) {
    // Saved before the selection is overwritten; back takes it off again when this page is popped.
    saved_rows.push_back(selected);
    stack.push_back(std::move(page));
    selected = stack.back().first_selectable();
    refresh();
}

void game_menu::back() {
    cancel_capture();
    // The stack is measured after the cancel callback has run, since that callback may have
    // changed it.
    if (stack.size() <= 1) {
        close();
        return;
    }
    stack.pop_back();
    if (!saved_rows.empty()) {
        selected = saved_rows.back();
        saved_rows.pop_back();
    }
    refresh();
}

void game_menu::close() {
    if (!p->menu_doc) return;
    // Comes before the stack is cleared, so the cancel callback still finds the pages in place.
    cancel_capture();
    p->menu_doc->Hide();
    if (p->screen_doc) p->screen_doc->Hide();
    shown = false;
    stack.clear();
    update_text_input();
    SDL_HideCursor();
}

void game_menu::replace(menu_page&& page, int row) {
    if (stack.empty()) return;
    const std::vector<menu_item>& old_rows = stack.back().rows;
    if (row < 0 && static_cast<unsigned>(selected) < old_rows.size()) {
        // The key is a reference into the old page, so the search must end before the new page is
        // moved over it. With row 2 selected and its key found at row 4 of the new page, the
        // selection becomes 4; the first match wins, and an empty key matches nothing.
        const std::string& key = old_rows[static_cast<std::size_t>(selected)].key;
        if (!key.empty())
            for (std::size_t i = 0; i < page.rows.size(); ++i)
                if (page.rows[i].key == key && !page.rows[i].info) {
                    row = static_cast<int>(i);
                    break;
                }
    }
    stack.back() = std::move(page);
    const std::vector<menu_item>& rows = stack.back().rows;
    // Catches an explicit row that is out of range or an info row, as well as a key that was not
    // found.
    if (row < 0 || row >= static_cast<int>(rows.size()) || rows[static_cast<std::size_t>(row)].info)
        row = stack.back().first_selectable();
    selected = row;
    if (shown) refresh();
}

void game_menu::select(int row) {
    if (stack.empty()) return;
    const menu_page& top = stack.back();
    if (row < 0 || row >= static_cast<int>(top.rows.size()) || top.rows[static_cast<std::size_t>(row)].info ||
        row == selected)
        return;
    // Only the "selected" class moves from the old element to the new one, so the document keeps
    // its elements; a row without an element is passed over.
    Rml::ElementDocument* doc = p->page_doc(&top);
    if (Rml::Element* old = row_element(doc, selected))
        old->SetClass("selected", false);
    selected = row;
    if (Rml::Element* now = row_element(doc, row))
        now->SetClass("selected", true);
    if (!top.screen) {
        scroll_to_selected();
        show_note();
    } else if (top.rebuild_on_select) {
        // Only a flag is set, so the rebuild comes with a later frame and not inside this call.
        select_rebuild = true;
    }
}

void game_menu::move(int d) {
    if (stack.empty()) return;
    const menu_page& top = stack.back();
    if (top.screen) {
        move_spatial(0, d);
        return;
    }
    const int n = static_cast<int>(top.rows.size());
    if (n == 0) return;
    int r = selected;
    for (int i = 0; i < n; ++i) {
        // The remainder keeps its sign in C++, so n is added before the second one: with n = 5, r
        // = 0 and d = -1, -1 becomes 4. After n steps the search is back where it began, and a
        // page of info rows leaves the selection alone.
        r = ((r + d) % n + n) % n;
        if (!top.rows[static_cast<std::size_t>(r)].info) {
            select(r);
            return;
        }
    }
}

void game_menu::change(int d) {
    menu_item* row = selected_row(*this);
    if (!row) return;
    if (std::function<void(int)> step = row->change) {
        step(d);
        // The step may have replaced or closed the page, so row must not be touched from here on.
        if (shown) refresh();
    } else if (stack.back().screen) {
        move_spatial(d, 0);
    }
}

namespace {

/// The selected row's value text; nothing when the row is gone.
std::optional<std::string> value_text(game_menu& m) {
    const menu_item* row = selected_row(m);
    if (!row) return std::nullopt;
    // A row without a value function gives an empty text, which stays distinct from the nullopt of
    // a missing row.
    return row->value ? row->value() : std::string();
}

} // namespace

void game_menu::change_wrap(int d) {
    const std::optional<std::string> before = value_text(*this);
    change(d);
    if (value_text(*this) != before) return;
    // At the end of its range: run back to the other end (a value that never
    // repeats stops after 64 steps).
    for (int i = 0; i < 64; ++i) {
        const std::optional<std::string> v = value_text(*this);
        if (!v) return;
        // Steps the opposite way until the text stops changing. For a range of 0 to 3 standing at
        // 3 with d = +1, the first change does nothing, then the loop goes 2, 1, 0 and returns
        // when one more step leaves 0.
        change(-d);
        if (value_text(*this) == v) return;
    }
}

void game_menu::activate() {
    menu_item* row = selected_row(*this);
    if (!row) return;
    if (std::function<void()> act = row->activate) {
        act();
        if (shown) refresh();
    } else if (row->change) {
        change(+1);
    }
}

void game_menu::clear_row() {
    menu_item* row = selected_row(*this);
    if (!row) return;
    if (std::function<void()> clear = row->clear) clear();
    if (shown) refresh();
}

void game_menu::capture(std::string prompt, std::function<bool(const SDL_Event&)> hook,
                        std::function<void()> on_cancel) {
    capture_prompt = std::move(prompt);
    capture_hook = std::move(hook);
    capture_cancel = std::move(on_cancel);
    show_note();
}

void game_menu::end_capture() {
    // The hook marks a running capture; without one there is no prompt to take down and no need
    // for a rebuild.
    if (!capture_hook) return;
    capture_hook = nullptr;
    capture_cancel = nullptr;
    if (shown) refresh();
}

void game_menu::refresh() {
    // A rebuild between press and release would take away the pressed element, and the click would
    // be lost with it. The refresh is therefore only noted while the button is really down; if it
    // is already up, the stale flag is dropped and the rebuild goes ahead.
    if (click_held) {
        if (left_button_down()) {
            refresh_pending = true;
            return;
        }
        click_held = false;
    }
    refresh_pending = false;
    if (stack.empty()) return;
    rebuild();
    // The pointer has not moved: the mouse-over this causes selects nothing.
    if (mouse_seen && p->context) p->context->ProcessMouseMove(mouse_x, mouse_y, 0);
}

void game_menu::refresh_if_open() {
    if (shown) refresh();
}

void game_menu::rebuild_by(u64 at_ms) {
    // 0 means no request. With 500 pending, a call with 300 moves the rebuild to 300, and a call
    // with 800 changes nothing.
    if (rebuild_at == 0 || rebuild_at > at_ms) rebuild_at = at_ms;
}
