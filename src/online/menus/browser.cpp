// The room browser's page: its rows, the selection it opens on, and the hook
// that moves through the chips and the rooms and refreshes the list.

#include "online/menus/browser.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <utility>

#include "host/menu/game_menu.h"
#include "online/menus/code_page.h"
#include "online/menus/create_room_page.h"
#include "online/menus/more_page.h"
#include "online/menus/name_pages.h"
#include "online/menus/online_page.h"
#include "online/menus/room_order.h"
#include "online/menus/room_view.h"
#include "online/lobby_texts.h"
#include "online/online_settings.h"
#include "tr/lookup.h"

namespace online_menu {

namespace {

/// The filter in force, 0..2 (the settings file clamps it; a stray value shows all).
int filter_of(const OnlineSettings& s) { return s.rooms_show >= 0 && s.rooms_show <= 2 ? s.rooms_show : 0; }

// With a window of 8, 20 rooms allow tops 0 to 12, and 5 rooms only 0. The inner max keeps the
// upper bound from going negative when the list is shorter than the window.
int clamp_top(int top, int n) { return std::clamp(top, 0, std::max(0, n - browser_window)); }


/// A start through the lobby refused before any page asks for a name or a
/// room's details: with no usable lobby the reason stands under the buttons.
bool refused_here(const OnlineSettings& s, const std::shared_ptr<std::string>& problem) {
    const tr::line refusal = lobby_refusal(lobby_of(s));
    // A negative id means there is no refusal, and the problem text is then left as it was.
    if (refusal.id < 0) return false;
    *problem = tr::render(refusal);
    return true;
}

/// A listed room taken: a room of the new kind is entered, any other watched when in play, else joined.
void take_room(const BrowserView& v, const Online::RoomRow& room) {
    room_act(*v.online, *v.settings, *v.menu, v.on_change, room, v.problem, room.room2 != 0);
}

}  // namespace

// One state for the whole program, kept across page rebuilds: the window's top, the remembered
// selection and the rooms already seen. browser_page and browser_event both change it, so a page
// built anew opens where the last one stood.
BrowserState& browser_state() {
    static BrowserState state;
    return state;
}

// Recognises a room again after the list was refreshed or sorted differently, when its index may
// have changed. Rows that agree in all three parts share one key.
std::string room_key(const Online::RoomRow& row) { return row.code + "|" + row.watch + "|" + row.names[0]; }

std::string room_title(const Online::RoomRow& row) {
    // Tested before the name, so a quick match entry shows its tag even if it carries a name.
    if (row.random) return tr::get(tr::QUICK_MATCH_TAG);
    if (!row.name.empty()) return row.name;
    return tr::format(tr::HOSTS_ROOM, {{"name", row.names[0]}});
}

std::vector<Online::RoomRow> shown_rooms(const std::vector<Online::RoomRow>& rows, int filter,
                                         const std::string& my_region) {
    std::vector<Online::RoomRow> out;
    out.reserve(rows.size());
    for (const Online::RoomRow& r : rows) {
        // Dropped under every filter. Of the rest, filter 1 keeps rooms not in play, 2 those in
        // play, and 0 both.
        if (r.older) continue;
        if ((filter == 1 && r.playing) || (filter == 2 && !r.playing)) continue;
        out.push_back(r);
    }
    sort_rooms(out, my_region);
    return out;
}

void browser_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
                  menu_page& page, std::shared_ptr<std::string> problem) {
    BrowserState& st = browser_state();
    auto view = std::make_shared<BrowserView>();
    view->online = &online;
    view->settings = &settings;
    view->menu = &menu;
    view->on_change = on_change;
    view->problem = problem;
    // The page works on this filtered, sorted copy. Rows and events use indexes into it, so they
    // keep meaning the same rooms until the page is built again.
    view->shown = shown_rooms(online.room_list(settings, false), filter_of(settings), online.you_country);
    const int n = static_cast<int>(view->shown.size());

    const s32 revision = static_cast<s32>(online.list_revision);
    st.page_revision = revision;
    // Each list revision is counted once; building the page again for a moved selection must not
    // look at the same rooms a second time.
    if (st.seen_revision != revision) {
        // The first list after start is what was there: nothing in it is new.
        const bool first_fill = st.seen_revision < 0 || st.seen.empty();
        for (const Online::RoomRow& r : view->shown)
            if (st.seen.insert(room_key(r)).second && !first_fill) ++st.new_rooms;
        st.seen_revision = revision;
    }

    int start = -1;
    if (n == 0) {
        st.sel_key.clear();
    } else if (!st.sel_key.empty()) {
        // The remembered room keeps its place on the screen: found at 12 with an offset of 3, the
        // top becomes 9. If it has left the list its key is forgotten and the start falls back to
        // a fixed row.
        int found = -1;
        for (int i = 0; i < n; ++i)
            if (room_key(view->shown[static_cast<std::size_t>(i)]) == st.sel_key) found = i;
        if (found >= 0) {
            st.top = clamp_top(found - st.sel_offset, n);
            start = found + row_first_room;
        } else {
            st.sel_key.clear();
        }
    }
    // Without a remembered room the page opens on the last fixed row used, held between the first
    // row and the last chip.
    if (start < 0) start = std::clamp(st.last_row, 0, static_cast<int>(row_playing));
    // Needed on the fallback path as well, where the old top may lie beyond a list that has become
    // shorter.
    st.top = clamp_top(st.top, n);

    Online* o = &online;
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    page.rows.reserve(static_cast<std::size_t>(row_first_room + n));
    // The order in which rows are added has to agree with the row_ constants, because
    // browser_event and the start row work with those numbers.
    page.rows.push_back(row(tr::P_YOUR_NAME, [s, m, on_change] { m->push(name_page(*s, *m, on_change, nullptr)); }));
    page.rows.push_back(row(tr::QUICK_MATCH, [o, s, m, on_change, problem] {
        if (refused_here(*s, problem)) return;
        with_name(*s, *m, on_change, [o, s, m, on_change, problem] {
            tr::line status;
            // Success rebuilds the menu. A refusal is written to the shared problem text and the
            // page stays.
            if (o->find_random(*s, status)) rebuild(*o, *s, *m, on_change);
            else *problem = tr::render(status);
        });
    }));
    page.rows.push_back(row(tr::P_CREATE_ROOM, [o, s, m, on_change, problem] {
        if (refused_here(*s, problem)) return;
        with_name(*s, *m, on_change, [o, s, m, on_change] { m->push(create_room_page(*o, *s, *m, on_change)); });
    }));
    page.rows.push_back(row(tr::P_ENTER_CODE, [o, s, m, on_change, problem] {
        if (refused_here(*s, problem)) return;
        with_name(*s, *m, on_change, [o, s, m, on_change] {
            menu_page code = code_page(*o, *s, *m, on_change);
            code.title = tr::get(tr::P_ENTER_CODE);
            m->push(std::move(code));
        });
    }));
    page.rows.push_back(row(tr::P_MORE, [o, s, m, on_change] { m->push(more_page(*o, *s, *m, on_change)); }));
    const tr::text chips[] = {tr::FILTER_ALL, tr::FILTER_OPEN, tr::FILTER_PLAYING};
    // Another filter gives another list, so the old window place and remembered room are dropped
    // before rebuilding. The choice is stored and reported first, since the rebuilt page reads the
    // filter from the settings.
    for (int f = 0; f < 3; ++f)
        page.rows.push_back(row(chips[f], [o, s, m, on_change, f] {
            s->rooms_show = f;
            on_change();
            BrowserState& state = browser_state();
            state.top = 0;
            state.sel_key.clear();
            rebuild(*o, *s, *m, on_change);
        }));
    for (int i = 0; i < n; ++i) {
        menu_item r;
        r.label = room_title(view->shown[static_cast<std::size_t>(i)]);
        // Holding the view keeps its list alive, so index i still names the room this row was made
        // for even after a newer list has arrived.
        r.activate = [view, i] { take_room(*view, view->shown[static_cast<std::size_t>(i)]); };
        page.rows.push_back(std::move(r));
    }
    page.start_row = start;
    page.screen = [view](int selected, bool pad) { return browser_markup(*view, selected, pad); };
    page.on_event = [view](const SDL_Event& e) { return browser_event(*view, e); };
    // The hints, the remembered row and the window follow the selection, also
    // when the menu's own navigation or the mouse moves it.
    page.rebuild_on_select = true;
}

// Moves the window only as far as needed to show room i: with a window of 8 and top 0, room 10
// gives top 3. An index outside the list goes to the nearest end. The top is set before
// menu.select, because this page is rebuilt when the selection changes.
void select_room(game_menu& menu, int n, int i) {
    if (n <= 0) return;
    i = std::clamp(i, 0, n - 1);
    BrowserState& st = browser_state();
    if (i < st.top) st.top = i;
    else if (i > st.top + browser_window - 1) st.top = i - (browser_window - 1);
    menu.select(i + row_first_room);
}

// Turns key, pad and wheel events into one set of inputs, then acts by where the selection stands:
// a room, a button or a chip. True means the event was used up here; false reports it as not
// handled.
bool browser_event(const BrowserView& v, const SDL_Event& e) {
    enum class input { none, refresh, view, up, down, left, right, page_up, page_down, wheel };
    input in = input::none;
    if (e.type == SDL_EVENT_KEY_DOWN) {
        switch (e.key.scancode) {
        case SDL_SCANCODE_F5: in = input::refresh; break;
        case SDL_SCANCODE_TAB: in = input::view; break;
        case SDL_SCANCODE_UP: in = input::up; break;
        case SDL_SCANCODE_DOWN: in = input::down; break;
        case SDL_SCANCODE_LEFT: in = input::left; break;
        case SDL_SCANCODE_RIGHT: in = input::right; break;
        case SDL_SCANCODE_PAGEUP: in = input::page_up; break;
        case SDL_SCANCODE_PAGEDOWN: in = input::page_down; break;
        default: break;
        }
    } else if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        switch (e.gbutton.button) {
        case SDL_GAMEPAD_BUTTON_WEST: in = input::refresh; break;
        case SDL_GAMEPAD_BUTTON_NORTH: in = input::view; break;
        case SDL_GAMEPAD_BUTTON_DPAD_UP: in = input::up; break;
        case SDL_GAMEPAD_BUTTON_DPAD_DOWN: in = input::down; break;
        case SDL_GAMEPAD_BUTTON_DPAD_LEFT: in = input::left; break;
        case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: in = input::right; break;
        case SDL_GAMEPAD_BUTTON_LEFT_SHOULDER: in = input::page_up; break;
        case SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER: in = input::page_down; break;
        default: break;
        }
    } else if (e.type == SDL_EVENT_MOUSE_WHEEL) {
        in = input::wheel;
    }
    if (in == input::none) return false;

    game_menu& menu = *v.menu;
    BrowserState& st = browser_state();
    const int n = static_cast<int>(v.shown.size());
    const int s = menu.selected;
    // Negative on the fixed rows above the rooms, which is why on_room tests both ends before r is
    // used as an index.
    const int r = s - row_first_room;
    const bool on_room = r >= 0 && r < n;
    const bool on_button = s >= row_quick && s <= row_more;
    const bool on_chip = s >= row_all && s <= row_playing;

    switch (in) {
    case input::refresh:
        // The returned list is not used here; view.shown stays as it is until the page is built
        // again.
        v.online->room_list(*v.settings, true);
        return true;
    case input::view:
        if (on_room) menu.push(room_view(*v.online, *v.settings, menu, v.on_change, v.shown[static_cast<std::size_t>(r)]));
        else menu.push(name_page(*v.settings, menu, v.on_change, nullptr));
        return true;
    case input::up:
        // From the first room the selection goes to the chip of the filter in force, not to the
        // first chip, and the window returns to the top.
        if (on_room && r == 0) {
            st.top = 0;
            menu.select(row_all + filter_of(*v.settings));
        } else if (on_room) {
            select_room(menu, n, r - 1);
        } else if (on_chip) {
            menu.select(row_quick);
        } else {
            return false;
        }
        return true;
    case input::down:
        // On the last room select_room clamps r + 1, so the selection stays there. From a chip it
        // enters at the first room in the window, which need not be the first of the list.
        if (on_room) select_room(menu, n, r + 1);
        else if (on_chip && n > 0) select_room(menu, n, st.top);
        else return false;
        return true;
    case input::left:
    case input::right: {
        // Buttons and chips are separate groups: the selection stops at the ends of its own group
        // and does not wrap. On a room these inputs are not handled.
        const int d = in == input::left ? -1 : 1;
        if (on_button) menu.select(std::clamp(s + d, static_cast<int>(row_quick), static_cast<int>(row_more)));
        else if (on_chip) menu.select(std::clamp(s + d, static_cast<int>(row_all), static_cast<int>(row_playing)));
        else return false;
        return true;
    }
    case input::page_up:
    case input::page_down:
        if (n == 0) return false;
        // Off the rooms r is negative, so max starts from room 0: with a window of 8, page down
        // goes to room 8, or to the last room of a shorter list.
        select_room(menu, n, std::max(r, 0) + (in == input::page_up ? -browser_window : browser_window));
        return true;
    case input::wheel: {
        if (n == 0) return false;
        // With no room selected the wheel counts from the top of the window. It moves the
        // selection by three rooms, up for a positive y, and the window follows through
        // select_room.
        const int base = on_room ? r : st.top;
        select_room(menu, n, e.wheel.y > 0 ? base - 3 : base + 3);
        return true;
    }
    case input::none: break;
    }
    return false;
}

}  // namespace online_menu
