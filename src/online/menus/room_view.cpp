/*
 * Shows one listed room and carries out what the player picks for it. room_view copies the row
 * into its callbacks, so the page keeps to the room as it was opened even if the lobby's list
 * moves. Its rows call room_act, which opens the code page, starts watching or goes on to
 * join_room. Success ends in back_to_online_page; a failure is written to the shared problem
 * string, which the screen reads at its next redraw. The room2 field tells the two kinds of room
 * apart and selects the calls and panes.
 */
#include "online/menus/room_view.h"

#include <utility>

#include "host/menu/game_menu.h"
#include "online/menus/browser.h"
#include "online/menus/code_page.h"
#include "online/menus/name_pages.h"
#include "online/menus/online_page.h"
#include "online/menus/screen_blocks.h"
#include "online/menus/screen_texts.h"
#include "online/online_settings.h"
#include "online/room2.h"
#include "online/shared_texts.h"
#include "tr/line.h"
#include "tr/lookup.h"

namespace online_menu {

namespace {

/// The code a room is acted on by: its room code, else its watch code.
const std::string& room_code(const Online::RoomRow& room) { return room.code.empty() ? room.watch : room.code; }

/// Joins a listed room, or enters a room of the new kind, under the player's name.
void join_room(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
               const Online::RoomRow& room, std::shared_ptr<std::string> problem) {
    // The callback takes copies of the code and the kind instead of the room reference, so it does
    // not depend on the list row still existing when with_name runs it.
    with_name(settings, menu, on_change,
              [o = &online, s = &settings, m = &menu, on_change, code = room_code(room), room2 = room.room2 != 0,
               problem] {
                  tr::line status;
                  // The kind selects the call. Either one returns false on failure, and the text
                  // left in status then becomes the page's problem.
                  const bool started = room2 ? o->room2_enter(*s, code, status, false)
                                             : o->join_code(*s, code, status, false);
                  if (started)
                      back_to_online_page(*o, *s, *m, on_change);
                  else
                      *problem = tr::render(status);
              });
}

/// The table of a listed room of the old kind: who plays (with the tally) or who waits.
std::string table_pane(const Online::RoomRow& room) {
    // The name is player text and gets escaped; flag_markup already returns markup and is added as
    // it is.
    const std::string p1 = flag_markup(room.countries[0], "flag") + game_menu::escape(room.names[0]);
    // An open room has one player to show, so the second name and the tally are read just for a
    // room in play. A tally of 2 and 1 is printed as "2 – 1" between the names.
    if (!room.playing)
        return "<div class=\"ph\">" + game_menu::escape(tr::get(tr::ROOM_OPEN)) + "</div><div class=\"pvs\">" + p1 +
               "</div><div class=\"pq\">" + game_menu::escape(tr::get(tr::WAITING_FOR_PLAYER)) + "</div>";
    return "<div class=\"ph\">" + game_menu::escape(tr::get(tr::ROOM_PLAYING)) + "</div><div class=\"pvs\">" + p1 +
           "<span class=\"psc\">" + std::to_string(room.tally[0]) + " \u2013 " + std::to_string(room.tally[1]) +
           "</span>" + game_menu::escape(room.names[1]) + flag_markup(room.countries[1], "flag r") +
           "</div><div class=\"pq\">" +
           game_menu::escape(tr::format(tr::N_WATCHING, {{"n", std::to_string(room.watchers)}})) + "</div>";
}

/// The table and the line of a listed room of the new kind.
std::string room2_panes(const Online::RoomRow& room) {
    // Starts inside the pane its caller opened, then closes it, adds the line's pane and closes
    // the surrounding "panes" div too. The caller must not close them again.
    std::string out = "<div class=\"ph\">" + game_menu::escape(tr::get(tr::ROOM2_TABLE)) + "</div><div class=\"pvs\">" +
                      flag_markup(room.countries[0], "flag") +
                      game_menu::escape(room.names[0].empty() ? std::string("\u2014") : room.names[0]);
    if (!room.names[1].empty())
        out += "<span class=\"psc\">VS</span>" + game_menu::escape(room.names[1]) +
               flag_markup(room.countries[1], "flag r");
    // One text fits, picked in this order: a running streak, a free second seat, the watcher
    // count. A streak of 3 is shown even while the second seat is empty.
    const std::string table = room.streak > 0          ? room2_streak_text(room.streak)
                              : room.names[1].empty() ? tr::get(tr::ROOM2_WAITING)
                                                      : tr::format(tr::N_WATCHING, {{"n", std::to_string(room.watchers)}});
    const std::string line = room.line > 0 ? tr::format(tr::N_WAITING_TO_PLAY, {{"n", std::to_string(room.line)}})
                                           : tr::get(tr::NOBODY_WAITING);
    return out + "</div><div class=\"pq\">" + game_menu::escape(table) + "</div></div><div class=\"pane\"><div class=\"ph\">" +
           game_menu::escape(tr::get(tr::ROOM2_LINE)) + "</div><div class=\"pq\">" + game_menu::escape(line) +
           "</div></div></div>";
}

/// The room view's screen: a copy of the row, the rows' numbers (-1 absent) and the problem text.
std::string room_view_screen(const Online::RoomRow& room, int watch, int join, int back, const std::string& problem,
                             int selected, bool pad) {
    const std::string code = shown_room_code(room_code(room));
    std::string out = "<div class=\"scr\"><div class=\"col\"><div class=\"title\">" +
                      game_menu::escape(room_title(room)) + "</div><div class=\"sub small\">";
    // The random test comes first and so also covers a random room of the new kind. For the hosted
    // text the template is escaped before it is filled, because the flag put into it is markup;
    // name and code are escaped on their own.
    if (room.random)
        out += game_menu::escape(tr::format(tr::ROOM_QUICK_SUB, {{"code", code}}));
    else if (room.room2)
        out += game_menu::escape(tr::format(tr::ROOM2_CODE, {{"code", code}}));
    else
        out += tr::fill(game_menu::escape(tr::get(tr::ROOM_HOSTED_BY)),
                        {{"flag", flag_markup(room.countries[0], "flag s hb")},
                         {"name", game_menu::escape(room.names[0])},
                         {"code", game_menu::escape(code)}});
    out += "</div><div class=\"panes\"><div class=\"pane\">";
    if (room.room2) {
        out += room2_panes(room);
    } else {
        out += table_pane(room);
        // table_pane leaves its pane open. A random room closes it below and has no second pane;
        // the others close it here and open the one that tells what comes next.
        if (!room.random) {
            const std::string next =
                !room.playing  ? tr::get(tr::JOIN_AND_PLAY)
                : room.line > 0 ? tr::format(tr::N_WAITING_TO_PLAY, {{"n", std::to_string(room.line)}})
                                : tr::get(tr::NOBODY_WAITING);
            out += "</div><div class=\"pane\"><div class=\"ph\">" + game_menu::escape(tr::get(tr::ROOM_NEXT)) +
                   "</div><div class=\"pq\">" + game_menu::escape(next) + "</div>";
        }
        out += "</div></div>";
    }
    if (!problem.empty()) out += "<div class=\"problem\">" + game_menu::escape(problem) + "</div>";
    out += "<div class=\"btns\">";
    out += button(watch, selected, tr::get(tr::BUTTON_WATCH));
    // PLAY NEXT is for an old-kind room in play, where joining means waiting for a turn; a
    // new-kind room says JOIN in either state.
    out += button(join, selected,
                  tr::get(room.playing && !room.room2 ? tr::BUTTON_PLAY_NEXT : tr::BUTTON_JOIN));
    out += button(back, selected, tr::get(tr::BUTTON_BACK));
    out += "</div></div>";
    out += footer(pad, {{"A", "Enter", tr::line(tr::HINT_SELECT)}, {"B", "Esc", tr::line(tr::HINT_BACK)}});
    return out + "</div>";
}

}  // namespace

// Gives a dash when the code has no printed form, so the texts around it never show a gap.
std::string shown_room_code(const std::string& code) {
    const std::string printed = printed_code(code);
    return printed.empty() ? std::string("\u2014") : printed;
}

void back_to_online_page(Online& online, OnlineSettings& settings, game_menu& menu,
                         const std::function<void()>& on_change) {
    // Pages are recognised by their translated title, so the online page must carry exactly this
    // text. A stack of pause, online, room loses the room page and rebuild replaces the online
    // one. The size test keeps one page, since rebuild needs a top page to replace.
    const std::string online_title = tr::get(tr::P_ONLINE);
    while (menu.stack.size() > 1 && menu.stack.back().title != online_title) menu.back();
    rebuild(online, settings, menu, on_change);
}

void room_act(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
              const Online::RoomRow& room, std::shared_ptr<std::string> problem, bool join) {
    // Tested before anything else, because both watching and joining need a code to send.
    if (room_code(room).empty()) {
        // A row without any code: the player types it.
        with_name(settings, menu, on_change, [o = &online, s = &settings, m = &menu, on_change] {
            m->push(code_page(*o, *s, *m, on_change));
        });
        return;
    }
    // Watching needs a match in play; asked to watch an open room, this goes on to join it.
    if (!join && room.playing) {
        if (online.watch_feature) {
            // A new-kind room without a watch code skips this block and is entered below. An
            // old-kind room without one is watched by its room code.
            if (!(room.room2 && room.watch.empty())) {
                // Watching asks for no name.
                const std::string& code = !room.room2 && room.watch.empty() ? room.code : room.watch;
                tr::line status;
                if (online.watch_begin(settings, code, status))
                    back_to_online_page(online, settings, menu, on_change);
                else
                    *problem = tr::render(status);
                return;
            }
        } else if (room.random || room.code.empty()) {
            *problem = tr::get(tr::WATCH_OFF);
            return;
        }
    }
    join_room(online, settings, menu, std::move(on_change), room, std::move(problem));
}

menu_page room_view(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
                    const Online::RoomRow& room) {
    menu_page p;
    p.title = tr::get(tr::P_ROOM);
    // Shared by the row actions and the screen: an action writes the text, and the screen, holding
    // the same string, shows it.
    auto problem = std::make_shared<std::string>();
    int watch = -1, join = -1;
    // The outer lambda refers to locals and is used just while building; the one it returns copies
    // the room and the choice, as it runs later.
    const auto act = [&](bool joining) {
        return [o = &online, s = &settings, m = &menu, on_change, room, problem, joining] {
            room_act(*o, *s, *m, on_change, room, problem, joining);
        };
    };
    // A new-kind room gets no WATCH row here; its JOIN row is the way in.
    if (room.playing && online.watch_feature && !room.room2) {
        watch = static_cast<int>(p.rows.size());
        p.rows.push_back(row(tr::BUTTON_WATCH, act(false)));
    }
    // An old-kind room in play with watching on gets watch 0, join 1, back 2 and starts on 0. A
    // random room that cannot be watched keeps Back alone, at 0.
    if (!room.random) {
        join = static_cast<int>(p.rows.size());
        p.rows.push_back(row(tr::BUTTON_JOIN, act(true)));
    }
    const int back = static_cast<int>(p.rows.size());
    p.rows.push_back(row(tr::BACK, [m = &menu] { m->back(); }));
    p.start_row = watch >= 0 ? watch : join >= 0 ? join : back;
    // The indexes are copied, so this must follow the last push; problem is a shared pointer, so
    // text written later still reaches the screen.
    p.screen = [room, watch, join, back, problem](int selected, bool pad) {
        return room_view_screen(room, watch, join, back, *problem, selected, pad);
    };
    p.on_event = back_hook(menu);
    return p;
}

}  // namespace online_menu
