/*
 * Builds the markup of the screens shown while a quick match, a room by code or a game by address
 * is being set up, and of the one shown when an activity failed. Each renderer reads the client's
 * state, turns it into a list of progress steps, and joins title, sub line, steps, status and
 * buttons between screen_open and screen_close. On the running screens poll_step or the opponent's
 * name tells how far things are, and match_game_started() moves CONNECT to done and FIGHT to now.
 * Nothing is kept between drawings, so a change in the client shows at the next one.
 */
#include "online/menus/activity_screens.h"

#include <SDL3/SDL_timer.h>

#include <cstdio>

#include "host/menu/game_menu.h"
#include "online/lobby_texts.h"
#include "online/menus/activity_parts.h"
#include "online/menus/screen_blocks.h"
#include "online/menus/screen_texts.h"
#include "online/menus/text_entry.h"
#include "online/online.h"
#include "online/online_settings.h"
#include "online/shared_texts.h"
#include "tr/lookup.h"

namespace online_menu {

namespace {

// The label is looked up while the steps are built, so every drawing asks for the text again.
step st(tr::text label, int state) { return {tr::get(label), state}; }

/// The port of hosting by address is told only when it is not the usual one.
constexpr u32 usual_port = 7700;

/// The four steps of an activity by code or a quick match: first, second, CONNECT, FIGHT.
std::vector<step> four_steps(tr::text first, tr::text second, int a, int b, int c, int d) {
    return {st(first, a), st(second, b), st(tr::STEP_CONNECT, c), st(tr::STEP_FIGHT, d)};
}

/// FIGHT: now once the game started, else waiting.
int fight_state(bool started) { return started ? step_now : step_waiting; }

/// The STOP button alone.
std::string stop_buttons(int stop_row, int selected) {
    return div("btns", button(stop_row, selected, tr::get(tr::BUTTON_STOP)));
}

/// The four steps of a failure by the step it failed at: at 6 CONNECT bad after two done; at 3 the
/// first done and the second as given; else the first bad.
std::vector<step> failed_steps(int failed, tr::text first, tr::text second, int second_at_3) {
    // At 3 the callers differ: rooms pass step_bad, which marks the second step as the failed one,
    // while a quick match passes step_done and shows two done steps followed by two waiting.
    if (failed == 6) return four_steps(first, second, step_done, step_done, step_bad, step_waiting);
    if (failed == 3) return four_steps(first, second, step_done, second_at_3, step_waiting, step_waiting);
    return four_steps(first, second, step_bad, step_waiting, step_waiting, step_waiting);
}

/// The couldn't-connect screen's sub line and steps, by the activity and the step it failed at.
std::string failed_sub(const Online& online, const OnlineSettings& settings, std::vector<step>& steps) {
    // Returns plain text that the caller escapes, and replaces steps in every branch. A kind
    // without a case of its own gets the text and steps of hosting by address.
    const int f = online.failed_step;
    switch (online.kind) {
    case 1:
    case 7:
        steps = failed_steps(f, tr::STEP_ROOM_OPEN, tr::STEP_OPPONENT, step_bad);
        return tr::get(tr::COULDNT_OPEN_ROOM);
    case 2:
    case 8: {
        // The code was known: the room is what was not found, unless it failed connecting.
        steps = failed_steps(f == 6 ? 6 : 3, tr::STEP_CODE, tr::STEP_ROOM_FOUND, step_bad);
        // Kind 8 shows its own room code in printed form. If that is empty, or for kind 2, the
        // text comes from room_code_text.
        const std::string room2 = online.kind == 8 ? printed_code(online.room2_code) : std::string();
        const std::string code = room2.empty() ? room_code_text(online) : room2;
        const std::string name = named_opponent(online);
        if (name.empty()) return tr::format(tr::TO_ROOM, {{"code", code}});
        return tr::format(tr::TO_NAMES_ROOM, {{"name", name}, {"code", code}});
    }
    case 4:
        steps = {st(tr::STEP_CONNECT, step_bad), st(tr::STEP_FIGHT, step_waiting)};
        return tr::format(tr::TO_ADDRESS, {{"address", settings.address}});
    case 5:
        steps = failed_steps(f, tr::STEP_SEARCH, tr::STEP_FOUND, step_done);
        return tr::get(tr::FINDING_RANDOM);
    case 6:
        steps = {st(tr::STEP_FIND, step_bad), st(tr::STEP_START, step_waiting), st(tr::STEP_CATCH_UP, step_waiting),
                 st(tr::STEP_WATCH, step_waiting)};
        return tr::get(tr::WATCHING_A_MATCH);
    default:
        steps = {st(tr::STEP_CONNECT, step_bad), st(tr::STEP_FIGHT, step_waiting)};
        return tr::get(tr::HOSTING_BY_ADDRESS);
    }
}

}  // namespace

std::string esc(const std::string& text) { return game_menu::escape(text); }

std::string esc(tr::text id) { return game_menu::escape(tr::get(id)); }

// inner goes in as it is, since it may hold nested elements; plain text has to pass through esc
// first.
std::string div(const char* classes, const std::string& inner) {
    return std::string("<div class=\"") + classes + "\">" + inner + "</div>";
}

std::string steps_at(const std::vector<step>& steps) { return div("stepsat", steps_markup(steps)); }

// The first closing tag ends the column and the last one the screen, matching the two elements
// screen_open opens. The footer thus stands in the screen but outside the column.
std::string screen_close(bool pad, tr::text back_hint) {
    return "</div>" + footer(pad, {{"A", "Enter", tr::line(tr::HINT_SELECT)}, {"B", "Esc", tr::line(back_hint)}}) +
           "</div>";
}

std::string result_markup(int p1, int p2) {
    // The sum is tested, so 0 and 0 give VS while 1 and 0 already give a score. The bytes in the
    // next line are an en dash in UTF-8.
    if (p1 + p2 <= 0) return "<div class=\"vs\">VS</div>";
    return div("score", std::to_string(p1) + " \xE2\x80\x93 " + std::to_string(p2));
}

std::string minutes_text(int seconds) {
    // Clamped first, because dividing a negative count would put minus signs into the text.
    // Minutes are not turned into hours: 125 gives 2:05 and 3600 gives 60:00.
    if (seconds < 0) seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

std::string quick_match_screen(const Online& online, int stop_row, int selected, bool pad) {
    const bool started = online.match_game_started();
    // Steps 1 and 5 count as searching; any other value shows the opponent as found.
    const bool searching = online.poll_step == 1 || online.poll_step == 5;
    std::string out = screen_open;
    std::vector<step> steps;
    if (searching) {
        // The non-breaking space gives the sub line some content while there is no opponent to
        // name. It is markup and must not go through esc.
        out += div("title", esc(tr::get(tr::FINDING_OPPONENT))) + div("sub", "&nbsp;");
        steps = four_steps(tr::STEP_SEARCH, tr::STEP_FOUND, step_now, step_waiting,
                           started ? step_done : step_waiting, fight_state(started));
    } else {
        const std::string name = named_opponent(online);
        // The flag is finished markup and stays outside esc; the name, or the general text when
        // there is none, goes through it.
        out += div("title", esc(tr::get(tr::OPPONENT_FOUND))) +
               div("sub", flag_markup(online.peer_country, "flag") +
                              esc(name.empty() ? tr::get(tr::YOUR_OPPONENT) : name));
        steps = four_steps(tr::STEP_SEARCH, tr::STEP_FOUND, step_done, step_done, started ? step_done : step_now,
                           fight_state(started));
    }
    out += steps_at(steps) + div("status", esc(status_text(online))) + stop_buttons(stop_row, selected);
    if (online.watch_feature) out += div("note quiet", esc(tr::get(tr::QUICK_WATCHABLE)));
    return out + screen_close(pad, tr::HINT_SOLO_WAIT);
}

// Reads SDL's millisecond clock here, so the overload that draws depends on its arguments alone
// and can be called for a chosen time.
std::string room_code_screen(const Online& online, bool hosting, int copy_row, int stop_row, int selected, bool pad) {
    return room_code_screen(online, hosting, copy_row, stop_row, selected, pad, SDL_GetTicks());
}

std::string room_code_screen(const Online& online, bool hosting, int copy_row, int stop_row, int selected, bool pad,
                             u64 now_ms) {
    const bool started = online.match_game_started();
    const int poll = online.poll_step;
    std::string out = screen_open;
    if (hosting) {
        out += div("title", esc(tr::get(tr::YOUR_ROOM_CODE)));
        if (!online.listed_as.empty())
            out += div("sub", esc(tr::format(tr::LISTED_AS, {{"room", online.listed_as}})));
        std::string letters = room_code_text(online);
        // Drops the fourth character, so that a seven-character text such as ABC-DEF fills the six
        // boxes as ABCDEF. An empty text is skipped because erase throws when the position lies
        // past the end.
        if (!letters.empty()) letters.erase(3, 1);
        out += "<div style=\"margin-top: 28dp\">" + letter_boxes(letters, 6, "big", false, true, "") + "</div>";
        // Poll step 3 gives done, now, waiting; step 6 gives done, done, now; any other gives now,
        // waiting, waiting. Once the game has started CONNECT is done whatever the poll step.
        const int open = poll == 6 || poll == 3 ? step_done : step_now;
        const int opponent = poll == 6 ? step_done : poll == 3 ? step_now : step_waiting;
        const int connect = started ? step_done : poll == 6 ? step_now : step_waiting;
        out += steps_at(four_steps(tr::STEP_ROOM_OPEN, tr::STEP_OPPONENT, open, opponent, connect,
                                   fight_state(started)));
        // One status line is shown: COPIED goes before the trouble text, and the trouble text
        // before the ordinary status. The trouble comes back by itself when the copied mark runs
        // out.
        const std::string trouble = tr::render(online.status2);
        if (copied_shown(online, now_ms)) out += div("status good", esc(tr::get(tr::COPIED)));
        else if (!trouble.empty()) out += div("status bad", esc(trouble));
        else out += div("status", esc(status_text(online)));
    } else {
        const std::string name = named_opponent(online);
        const std::string sub = name.empty() ? std::string("&nbsp;")
                                             : flag_markup(online.peer_country, "flag") +
                                                   esc(tr::format(tr::NAMES_ROOM, {{"name", name}}));
        out += div("title", esc(tr::format(tr::JOINING_X, {{"what", room_code_text(online)}}))) + div("sub", sub);
        const int connect = started ? step_done : poll == 6 ? step_now : step_waiting;
        // Joining begins with a code in hand, so the first step is done from the start. The room
        // counts as found at poll step 6, when CONNECT becomes the current step.
        out += steps_at(four_steps(tr::STEP_CODE, tr::STEP_ROOM_FOUND, step_done, poll == 6 ? step_done : step_now,
                                   connect, fight_state(started)));
        // Escaped before the span is added; the other way round the span's tags would show as
        // text. The extra line appears only while connecting, before the game starts.
        std::string status = esc(status_text(online));
        if (poll == 6 && !started)
            status += "<span class=\"why\">" + esc(tr::get(tr::DIRECT_THEN_RELAY)) + "</span>";
        out += div("status", status);
    }
    // The row numbers come from the page; button compares them with the selection, so they have to
    // match the rows the page really has.
    out += div("btns", button(copy_row, selected, tr::get(tr::BUTTON_COPY_CODE_CAPS)) +
                           button(stop_row, selected, tr::get(tr::BUTTON_STOP)));
    return out + screen_close(pad, hosting ? tr::HINT_SOLO_WAIT : tr::HINT_BACK_TO_GAME);
}

std::string address_screen(const Online& online, const OnlineSettings& settings, bool hosting, int stop_row,
                           int selected, bool pad) {
    const bool started = online.match_game_started();
    std::string out = screen_open;
    std::vector<step> steps;
    if (hosting) {
        // This text stays when there is no local address, and no port is added to it. With an
        // address, port 7700 is left out while 7701 adds ":7701".
        std::string shown = tr::get(tr::NO_NETWORK);
        if (!online.local_address.empty()) {
            shown = online.local_address;
            if (online.udp_port != usual_port) shown += ":" + std::to_string(online.udp_port);
        }
        // By address there is no poll step to go by: a known opponent's name is what moves
        // OPPONENT to done and CONNECT to now.
        const bool named = !named_opponent(online).empty();
        out += div("title", esc(tr::get(tr::WAITING_FOR_A_PLAYER))) + div("sub", esc(tr::get(tr::ADDR_HOST_SUB))) +
               div("address", esc(shown));
        steps = {st(tr::STEP_OPPONENT, named ? step_done : step_now),
                 st(tr::STEP_CONNECT, started ? step_done : named ? step_now : step_waiting),
                 st(tr::STEP_FIGHT, fight_state(started))};
    } else {
        out += div("title", esc(tr::format(tr::JOINING_X, {{"what", settings.address}}))) +
               div("sub", esc(tr::get(tr::BY_ADDRESS)));
        steps = {st(tr::STEP_CONNECT, started ? step_done : step_now), st(tr::STEP_FIGHT, fight_state(started))};
    }
    out += steps_at(steps) + div("status", esc(status_text(online))) + stop_buttons(stop_row, selected);
    return out + screen_close(pad, hosting ? tr::HINT_SOLO_WAIT : tr::HINT_BACK_TO_GAME);
}

std::string couldnt_connect_screen(const Online& online, const OnlineSettings& settings, int again_row, int back_row,
                                   const std::string& problem, int selected, bool pad) {
    std::vector<step> steps;
    // Called in a statement of its own because it also fills steps. Inside the expression below,
    // steps_at could be evaluated first and draw an empty list.
    const std::string sub = failed_sub(online, settings, steps);
    std::string out = std::string(screen_open) + div("title red", esc(tr::get(tr::COULDNT_CONNECT))) +
                      div("sub", esc(sub)) + steps_at(steps) +
                      div("status plain", esc(tr::render(online.status)));
    // This is the refusal of the latest try again. The reason the activity failed stays in the
    // status line above it.
    if (!problem.empty()) out += div("problem", esc(problem));
    out += div("btns", button(again_row, selected, tr::get(tr::BUTTON_TRY_AGAIN_CAPS)) +
                           button(back_row, selected, tr::get(tr::BUTTON_BACK)));
    return out + screen_close(pad, tr::HINT_BACK);
}

}  // namespace online_menu
