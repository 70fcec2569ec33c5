/*
 * Turns a room membership into menu rows and the markup drawn over them. room2_page picks the rows
 * and notes their indexes in a room2_rows, which its screen callback hands to room2_screen, so a
 * button is drawn under the number of the row it triggers. room2_screen joins a left column
 * (title, chip, table, buttons) and a right one (line, watchers, note) from small string builders
 * that read the same Room2. Until in_room holds, both functions fall back to an entering view
 * whose one row leaves the room.
 */
#include "online/menus/room2_page.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "host/menu/game_menu.h"
#include "online/menus/activity_parts.h"
#include "online/menus/room_view.h"
#include "online/menus/screen_blocks.h"
#include "online/menus/screen_texts.h"
#include "online/room2.h"
#include "online/shared_texts.h"
#include "tr/line.h"
#include "tr/lookup.h"

namespace online_menu {

namespace {

// Null both without a room2 and without a member in it, so callers test the result. The member
// stays owned by online.room2: row actions keep the Online and ask again instead of storing this
// pointer.
const Online::Room2* member_of(const Online& online) { return online.room2 ? online.room2->member.get() : nullptr; }

/// In the room: the lobby gave the code and its first state was applied.
bool in_room(const Online::Room2* m) { return m && !m->code.empty() && m->state_applied; }


// Fills in the number first and escapes afterwards, so the result goes straight into markup and
// must not be escaped again.
std::string esc_n(tr::text id, int n) { return esc(tr::format(id, {{"n", std::to_string(n)}})); }

/// This member's situation: called to the table, seated, watching, or its place in line.
std::string chip(const Online::Room2& m, int called_left) {
    // Tested first because a called member can still have a place in line, and the call must win
    // over the line chip. Zero left still counts as called; a negative value means no call.
    if (called_left >= 0)
        return "<div class=\"r2chip turn\">" + esc(tr::get(tr::ROOM2_CHIP_YOUR_TURN)) + "  \u00b7  " +
               esc_n(tr::ROOM2_GET_READY_N, called_left) + "</div>";
    // Place 0 is the table and places from 1 up count the line, so the entry at index v of m.line
    // has place v + 1.
    if (m.place == 0) return "<div class=\"r2chip\">" + esc(tr::get(tr::ROOM2_CHIP_TABLE)) + "</div>";
    if (m.watcher) return "<div class=\"r2chip watch\">" + esc(tr::get(tr::ROOM2_CHIP_WATCHING)) + "</div>";
    if (m.place > 0)
        return std::string("<div class=\"r2chip ") + (m.ready_shown ? "ready" : "away") + "\">" +
               esc_n(m.ready_shown ? tr::ROOM2_CHIP_LINE_READY : tr::ROOM2_CHIP_LINE_AWAY, m.place) + "</div>";
    // Reached with a negative place and no watcher flag: no chip is drawn.
    return {};
}

// Draws the present seats; seat 0 pairs with holder "a" and seat 1 with holder "b", which decides
// where the streak may appear.
std::string table_card(const Online::Room2& m) {
    std::string out = "<div class=\"r2card\"><div class=\"ph\">" + esc(tr::get(tr::ROOM2_TABLE)) + "</div>";
    const bool a = m.seat_present[0], b = m.seat_present[1];
    if (a) out += room2_seat(m, m.seats[0], m.holder == "a");
    if (a && b) out += "<div class=\"r2vs\">VS</div>";
    if (b) out += room2_seat(m, m.seats[1], m.holder == "b");
    if (!a && !b) out += "<div class=\"r2seat\"><div class=\"r2sn\">\u2014</div></div>";
    // With anyone in line, they play first: "the first one to join" would be wrong.
    const bool first_plays = m.place == 0 && m.line.empty();
    // A waiting text stands here as long as a seat is free. Seated at place 0 with an empty line,
    // the member reads ROOM2_FIRST_PLAYS; with one entry in line it is ROOM2_WAITING.
    if (!(a && b))
        out += "<div class=\"pq r2wait\">" + esc(tr::get(first_plays ? tr::ROOM2_FIRST_PLAYS : tr::ROOM2_WAITING)) +
               "</div>";
    return out + "</div>";
}

/// The line's head and its rows, as many as the layout height fits.
std::string line_list(const Online::Room2& m, float height) {
    const int n = static_cast<int>(m.line.size());
    std::string out = "<div class=\"r2lh\"><div>" + esc(tr::get(tr::ROOM2_LINE)) + "</div>";
    if (n > 0) {
        int ready = 0;
        for (const Room2Entry& e : m.line) ready += e.ready ? 1 : 0;
        out += "<div class=\"r2lc\">" + esc(std::to_string(n) + "  \u00b7  " + tr::format(tr::ROOM2_N_READY, {{"n", std::to_string(ready)}})) +
               "</div>";
    }
    out += "</div><div class=\"r2list\">";
    if (n == 0) out += "<div class=\"r2row r2empty\"><div>" + esc(tr::get(tr::ROOM2_LINE_EMPTY)) + "</div></div>";
    // Index of the entry that gets the NEXT tag. A running check decides it when its place is in
    // range: check_place 3 of 5 gives index 2, even if entry 0 is ready. Otherwise it is the first
    // ready entry, and -1, matching no row, when nobody is ready.
    int next = -1;
    if (m.check_running && m.check_place >= 1 && m.check_place <= n) {
        next = m.check_place - 1;
    } else {
        for (int i = 0; i < n && next < 0; ++i)
            if (m.line[static_cast<std::size_t>(i)].ready) next = i;
    }
    // The values are zero-based indexes into the line, except that a negative one stands for a run
    // of hidden entries: -4 prints the "more" row with 4.
    for (const int v : room2_line_rows(n, m.place, room2_line_fit(height))) {
        if (v < 0) {
            out += "<div class=\"r2row r2more\"><div>" + esc_n(tr::ROOM2_MORE_N, -v) + "</div></div>";
            continue;
        }
        // Keeps the lookup below inside the line, whatever indexes the row picker returns.
        if (v >= n) continue;
        const Room2Entry& e = m.line[static_cast<std::size_t>(v)];
        const bool me = v + 1 == m.place;
        std::string flag = flag_markup(e.country, "flag r2f");
        // An empty box takes the flag's place, so a row has the same cells with or without a
        // country.
        if (flag.empty()) flag = "<div class=\"r2nf\"></div>";
        out += std::string("<div class=\"r2row") + (me ? " me" : "") + (e.ready ? "" : " away") + "\"><div class=\"r2n\">" +
               std::to_string(v + 1) + "</div>" + flag + "<div class=\"r2nm\">" + esc(e.name) + "</div>";
        if (me) out += "<div class=\"r2t you\">" + esc(tr::get(tr::ROOM2_TAG_YOU)) + "</div>";
        if (v == next) out += "<div class=\"r2t next\">" + esc(tr::get(tr::ROOM2_TAG_NEXT)) + "</div>";
        out += std::string("<div class=\"r2t ") + (e.ready ? "ready" : "away") + "\">" +
               esc(tr::get(e.ready ? tr::ROOM2_TAG_READY : tr::ROOM2_TAG_AWAY)) + "</div></div>";
    }
    return out + "</div>";
}

}  // namespace

// The streak is kept by the room and not by the seat, so the caller must say whether this is the
// holder's side. A streak of 0 adds no line.
std::string room2_seat(const Online::Room2& room, const Room2Entry& seat, bool holder_side) {
    std::string out = "<div class=\"r2seat\">" + flag_markup(seat.country, "flag r2f") + "<div class=\"r2sn\">" +
                      esc(seat.name) + "</div>";
    if (holder_side && room.streak > 0) out += "<div class=\"r2st\">" + esc(room2_wins_text(room.streak)) + "</div>";
    return out + "</div>";
}

std::string room2_screen(const Online& online, const game_menu& menu, bool called_now, const room2_rows& rows,
                         int selected, bool pad) {
    const Online::Room2* m = member_of(online);
    // The callback outlives the state it was built from: if the membership has ended by this
    // redraw, an empty screen is drawn.
    if (!m) return "<div class=\"scr\"></div>";
    const std::string code = room_code_text(online);
    // Falls back from the room's name to its code, then to a fixed text while neither is known.
    // Below, a title of 13 bytes or more gets the "long" class, one of 12 does not.
    const std::string title = !m->room_name.empty() ? m->room_name : !code.empty() ? code : tr::get(tr::ROOM_OPEN);
    std::string out = std::string("<div class=\"scr\"><div class=\"r2room\"><div class=\"r2cols\"><div class=\"r2left\">") +
                      "<div class=\"r2title" + (title.size() >= 13 ? " long" : "") + "\">" + esc(title) +
                      "</div><div class=\"r2code\">" +
                      (code.empty() ? std::string("&nbsp;") : esc(tr::format(tr::ROOM2_CODE, {{"code", code}}))) +
                      "</div>";
    const bool inside = in_room(m);
    if (inside)
        out += chip(*m, online.room2_ready_left()) + table_card(*m);
    else
        out += "<div class=\"r2status\">" + esc(tr::get(tr::ROOM2_ENTERING)) + "</div>";
    out += "<div class=\"r2btns\">";
    // The ready state is read at this redraw, so the label follows a change without new rows; the
    // call comes from build time, because it decided which rows exist.
    const tr::text ready_label = called_now        ? tr::BUTTON_READY_NOW
                                 : m->ready_shown ? tr::BUTTON_READY_ON
                                                  : tr::BUTTON_READY_OFF;
    // Same order as the add calls in room2_page, so moving through the row numbers follows the
    // buttons as drawn. Keep the two in step when adding a row.
    const std::pair<int, tr::text> buttons[] = {
        {rows.ready, ready_label},
        {rows.skip, tr::BUTTON_NOT_NOW},
        {rows.join, tr::BUTTON_JOIN_LINE},
        {rows.watch, tr::BUTTON_WATCH},
        {rows.leave_line, tr::BUTTON_LEAVE_LINE},
        {rows.copy, tr::BUTTON_COPY_CODE_CAPS},
        {rows.settings, tr::BUTTON_ROOM_SETTINGS},
        {rows.leave, tr::BUTTON_LEAVE_ROOM},
    };
    for (const auto& [row, label] : buttons) out += button(row, selected, tr::get(label));
    out += "</div></div><div class=\"r2right\">";
    // The branches close different depths: here the right column, the columns and the room, three
    // in all; the other branch also closes the foot it opened. The outermost div stays open for
    // the footer.
    if (!inside) {
        out += "</div></div></div>";
    } else {
        out += line_list(*m, menu.layout_height());
        if (m->watchers > 0) out += "<div class=\"r2watch\">" + esc_n(tr::N_WATCHING, m->watchers) + "</div>";
        out += "<div class=\"r2foot\">";
        // The two notes share the id "pagehelp", so at most one is written; the copy confirmation
        // goes before the ready note while it lasts. now_ms may be unset and is tested before the
        // call.
        if (menu.now_ms && copied_shown(online, menu.now_ms()))
            out += "<div id=\"pagehelp\" class=\"r2help good\">" + esc(tr::get(tr::COPIED)) + "</div>";
        else if (rows.ready >= 0)
            out += "<div id=\"pagehelp\" class=\"r2help\">" + esc(tr::get(tr::ROOM2_READY_NOTE)) + "</div>";
        out += "</div></div></div></div>";
    }
    out += footer(pad, {{"A", "Enter", tr::line(tr::HINT_SELECT)}, {"B", "Esc", tr::line(tr::HINT_CLOSE_MENU)}});
    return out + "</div>";
}

menu_page room2_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change) {
    menu_page p;
    p.title = tr::get(tr::P_ONLINE);
    p.inline_notices = true;
    p.rebuild_on_height = true;
    room2_rows rows;
    // Every row but WATCH, COPY CODE and ROOM SETTINGS shows the online page again afterwards.
    const auto add = [&](int& index, const char* key, tr::text label, std::function<void(Online&)> act) {
        // Taken before the push, so it is the new row's own index. A seated owner who is not
        // called gets ready 0, copy 1, settings 2, leave 3.
        index = static_cast<int>(p.rows.size());
        menu_item row;
        row.key = key;
        row.label = tr::get(label);
        // Runs after this function has returned, so it holds pointers and copies and none of the
        // builder's locals. The action comes before the rebuild, which must see the state it
        // changed.
        row.activate = [o = &online, s = &settings, m = &menu, on_change, act = std::move(act)] {
            act(*o);
            back_to_online_page(*o, *s, *m, on_change);
        };
        p.rows.push_back(std::move(row));
    };
    // For actions that a return to the online page would undo or disturb: it would, for one, go
    // back past the settings page just pushed.
    const auto add_plain = [&](int& index, const char* key, tr::text label, std::function<void()> act) {
        index = static_cast<int>(p.rows.size());
        menu_item row;
        row.key = key;
        row.label = tr::get(label);
        row.activate = std::move(act);
        p.rows.push_back(std::move(row));
    };
    const Online::Room2* m = member_of(online);
    // Sampled once, so the rows and called_now agree for the life of the page, even if the
    // countdown ends meanwhile.
    const bool called = online.room2_ready_left() >= 0;
    bool called_now = false;
    if (in_room(m)) {
        const bool owner = !m->owner_key.empty();
        if (called) {
            called_now = true;
            add(rows.ready, "r2.ready", tr::BUTTON_READY_NOW, [](Online& o) { o.room2_press_start(); });
            add(rows.skip, "r2.notnow", tr::BUTTON_NOT_NOW, [g = &menu](Online& o) {
                o.room2_set_ready(false, "");
                g->toast(tr::get(tr::ROOM2_AWAY_SAID), 6);
            });
        } else if (!m->watcher) {
            // Flips the ready state found at the press, not the one the page was built with.
            // Without a membership nothing is sent, and the page is still rebuilt.
            add(rows.ready, "r2.ready", m->ready_shown ? tr::BUTTON_READY_ON : tr::BUTTON_READY_OFF, [](Online& o) {
                if (const Online::Room2* now = member_of(o)) o.room2_set_ready(!now->ready_shown, "");
            });
        }
        if (m->watcher) add(rows.join, "r2.join", tr::BUTTON_JOIN_LINE, [](Online& o) { o.room2_line(true); });
        // Offered to watchers and members in line, and just while both seats are taken. The action
        // closes the menu instead of rebuilding it.
        if ((m->watcher || m->place > 0) && online.phase != 4 && m->seat_present[0] && m->seat_present[1])
            add_plain(rows.watch, "r2.watch", tr::BUTTON_WATCH, [o = &online, g = &menu] {
                o->room2_watch(true);
                g->close();
            });
        if (m->place > 0)
            add(rows.leave_line, "r2.leaveline", tr::BUTTON_LEAVE_LINE, [](Online& o) { o.room2_line(false); });
        // Excludes LEAVE THE LINE, which needs a place above 0: an owner at place 2 gets that row
        // and no COPY CODE, an owner at the table the reverse.
        if (owner && m->place <= 0)
            add_plain(rows.copy, "r2.copy", tr::BUTTON_COPY_CODE,
                      [o = &online, g = &menu] { copy_room_code(*o, *g, true); });
        if (owner)
            add_plain(rows.settings, "r2.settings", tr::BUTTON_ROOM_SETTINGS, [o = &online, s = &settings, g = &menu, on_change] {
                g->push(room2_settings_page(*o, *s, *g, on_change));
            });
    }
    // While entering LEAVE ROOM is the only row, selected because it is alone, not
    // chosen: without a key the rebuild once the room is in starts on READY or JOIN
    // THE LINE, and the Enter that entered, pressed again, does not leave.
    add(rows.leave, in_room(m) ? "r2.leave" : "", tr::BUTTON_LEAVE_ROOM, [](Online& o) { o.room2_leave(false); });
    // LEAVE ROOM is on the page in both states, so the last fallback is a valid index.
    p.start_row = rows.ready >= 0 ? rows.ready : rows.join >= 0 ? rows.join : rows.leave;
    // Copies rows, so it must come after the last add; captured earlier, the indexes would still
    // be -1.
    p.screen = [o = &online, g = &menu, called_now, rows](int selected, bool pad) {
        return room2_screen(*o, *g, called_now, rows, selected, pad);
    };
    // Used in place of back_hook because leaving this page closes the whole menu, not one page.
    // Backspace is not taken here, and key repeats are ignored, so a held Escape does not count
    // again.
    p.on_event = [g = &menu](const SDL_Event& e) {
        const bool esc_key = e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat && e.key.scancode == SDL_SCANCODE_ESCAPE;
        const bool east = e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && e.gbutton.button == SDL_GAMEPAD_BUTTON_EAST;
        if (!esc_key && !east) return false;
        g->close();
        return true;
    };
    return p;
}

}  // namespace online_menu
