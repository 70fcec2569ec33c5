/*
 * Builds the two watching screens as markup strings: one for a watch in progress, one for a
 * watched match that is over. Both only read the Online object, so a screen shows the state at the
 * moment of the call and has to be built again to show a change. Translated texts and player names
 * pass through esc before they are joined with flags and other markup.
 */
#include "online/menus/watch_screens.h"

#include "host/menu/game_menu.h"
#include "net/watch_player.h"
#include "online/menus/activity_parts.h"
#include "online/menus/screen_blocks.h"
#include "online/menus/screen_texts.h"
#include "online/online.h"
#include "online/shared_texts.h"
#include "tr/lookup.h"

namespace online_menu {

namespace {

/// How far watching got: 0 finding the match, 1 starting, 2 catching up, 3 watching.
int watch_step(const Online& online) {
    if (!online.watch_player) return 0;
    const s32 state = online.watch_player->state;
    // Any state other than 0 and 1 counts as started, and from there watch_caught_up alone decides
    // between catching up and watching.
    if (state == 0 || state == 1) return 1;
    return online.watch_caught_up ? 3 : 2;
}

}  // namespace

std::string watching_screen(const Online& online, int stop_row, int selected, bool pad) {
    const int k = watch_step(online);
    const std::string first = side_name(online, 0), second = side_name(online, 1);
    // sub holds finished markup, so the names are escaped one by one below and the placeholder
    // space is not escaped at all. Only the first name decides whether the placeholder gives way.
    std::string sub = "&nbsp;";
    if (!first.empty())
        sub = tr::fill(esc(tr::get(tr::P1_VS_P2)),
                       {{"p1", flag_markup(side_country(online, 0), "flag") + esc(first)},
                        {"p2", esc(second) + flag_markup(side_country(online, 1), "flag r")}});
    // With k = 2, steps 0 and 1 are done, 2 is current and 3 waits. The last step can be current
    // but never done, as k stops at 3.
    const auto state = [k](int i) { return i < k ? step_done : i == k ? step_now : step_waiting; };
    const std::vector<step> steps = {{tr::get(tr::STEP_FIND), state(0)},
                                     {tr::get(tr::STEP_START), state(1)},
                                     {tr::get(tr::STEP_CATCH_UP), state(2)},
                                     {tr::get(tr::STEP_WATCH), state(3)}};
    std::string out = std::string(screen_open) +
                      div("title", esc(tr::format(tr::WATCHING_CODE, {{"code", watch_code_text(online)}}))) +
                      div("sub", sub) + steps_at(steps) + div("status", esc(watch_status_text(online))) +
                      div("btns", button(stop_row, selected, tr::get(tr::BUTTON_STOP)));
    return out + screen_close(pad, tr::HINT_CLOSE_MENU);
}

std::string watch_over_screen(const Online& online, int again_row, int back_row, const std::string& problem,
                              int selected, bool pad) {
    const Online::LastMatch& m = online.last_match;
    const std::string watched = tr::format(tr::WATCHED_FOR, {{"time", minutes_text(m.seconds)}});
    // The watched time is nested inside this line as plain text, and the whole is escaped once
    // when it goes into the sub block.
    const std::string line =
        tr::format(tr::WATCH_OVER_WHY, {{"why", tr::render(m.end_text)}, {"watched", watched}});
    std::string out = std::string(screen_open) + div("title", esc(tr::get(tr::MATCH_OVER))) +
                      div("mini", div("n", flag_markup(m.countries[0], "flag") + esc(m.room_names[0])) +
                                      result_markup(m.match_info[0], m.match_info[1]) +
                                      div("n", esc(m.room_names[1]) + flag_markup(m.countries[1], "flag"))) +
                      div("sub", esc(line));
    if (!problem.empty()) out += div("problem", esc(problem));
    out += div("btns", button(again_row, selected, tr::get(tr::BUTTON_WATCH_AGAIN)) +
                           button(back_row, selected, tr::get(tr::BUTTON_BACK)));
    out += div("note", esc(tr::get(tr::WATCH_AGAIN_NOTE)));
    return out + screen_close(pad, tr::HINT_PLAY_SOLO);
}

}  // namespace online_menu
