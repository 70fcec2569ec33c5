/*
 * Turns the record of the last finished match into the markup of its closing screen. The blocks
 * are joined from top to bottom, and plain texts are escaped as they enter the markup. The caller
 * decides which rows exist and passes their indexes, so the buttons drawn here have to match the
 * rows it added. The client and the settings are read, not changed.
 */
#include "online/menus/match_over_screen.h"

#include "host/menu/game_menu.h"
#include "online/menus/activity_parts.h"
#include "online/menus/screen_blocks.h"
#include "online/menus/screen_texts.h"
#include "online/online.h"
#include "online/online_settings.h"
#include "online/shared_texts.h"
#include "tr/lookup.h"

namespace online_menu {

namespace {

/// One figure: the value element's classes, the value as markup, the label.
std::string figure(const char* value_classes, const std::string& value, tr::text label) {
    return div("stat", div(value_classes, value) + div("l", esc(tr::get(label))));
}

/// What Play again will do: keep or join the room, wait or join at the address; with or without the name.
std::string again_note(const Online::LastMatch& m, const OnlineSettings& settings) {
    const std::string& name = m.opponent;
    // An empty opponent name picks the ANON texts, which take no name, so no sentence is left with
    // a gap in it.
    const bool anon = name.empty();
    const bool hosted = m.side == 1;
    if (m.via_lobby) {
        if (hosted) return anon ? tr::get(tr::AGAIN_KEEPS_CODE_ANON) : tr::format(tr::AGAIN_KEEPS_CODE, {{"name", name}});
        const std::string code = printed_code(m.code);
        return anon ? tr::format(tr::AGAIN_JOINS_ROOM_ANON, {{"code", code}})
                    : tr::format(tr::AGAIN_JOINS_ROOM, {{"code", code}, {"name", name}});
    }
    // Without the lobby there is no code to name: the host waits again, and the other side joins
    // the address now in the settings, not one kept with the match.
    if (hosted) return anon ? tr::get(tr::AGAIN_WAITS_ANON) : tr::format(tr::AGAIN_WAITS, {{"name", name}});
    return anon ? tr::format(tr::AGAIN_JOINS_ADDRESS_ANON, {{"address", settings.address}})
                : tr::format(tr::AGAIN_JOINS_ADDRESS, {{"address", settings.address}, {"name", name}});
}

}  // namespace

std::string match_over_screen(const Online& online, const OnlineSettings& settings, int again_row, int other_row,
                              int back_row, const std::string& problem, int selected, bool pad) {
    const Online::LastMatch& m = online.last_match;
    // The end reason 1: the opponent's game stopped answering.
    const bool lost = m.reason == 1;
    const bool hosted = m.side == 1;
    std::string out = std::string(screen_open) +
                      div(lost ? "title red" : "title", esc(tr::get(lost ? tr::CONNECTION_LOST : tr::MATCH_OVER)));

    // Player 1 (the host) stands left with the flag before the name.
    const std::string opponent = esc(m.opponent.empty() ? std::string("?") : m.opponent);
    // Both names are escaped before the flags are joined to them, because the joined string is
    // markup and can't be escaped afterwards.
    const std::string own = esc(settings.name);
    const std::string left = flag_markup(m.countries[0], "flag") + (hosted ? own : opponent);
    const std::string right = (hosted ? opponent : own) + flag_markup(m.countries[1], "flag");
    out += div("mini", div(hosted ? "n me" : "n", left) + result_markup(m.match_info[0], m.match_info[1]) +
                           div(hosted ? "n" : "n me", right));
    out += div("sub", esc(tr::render(m.end_text)));

    // After a lost connection the ping figure is the same number under the label for the last
    // ping.
    out += div("stats", figure("v", minutes_text(m.seconds), tr::STAT_PLAYED) +
                            figure("v", esc(tr::format(tr::N_MS, {{"n", std::to_string(m.ping_ms)}})),
                                   lost ? tr::STAT_LAST_PING : tr::STAT_PING) +
                            (m.relayed ? figure("v relay", esc(tr::get(tr::CELL_RELAY)), tr::STAT_CONNECTION)
                                       : figure("v good", esc(tr::get(tr::CELL_DIRECT)), tr::STAT_CONNECTION)));
    if (!problem.empty()) out += div("problem", esc(problem));
    out += div("btns", button(again_row, selected, tr::get(tr::BUTTON_PLAY_AGAIN_CAPS)) +
                           button(other_row, selected, tr::get(tr::BUTTON_NEW_OPPONENT_CAPS)) +
                           button(back_row, selected, tr::get(tr::BUTTON_BACK)));
    std::string note = again_note(m, settings);
    // The finished note becomes the "then" part of the longer text, so escaping waits until both
    // are joined; doing it earlier would escape the note twice.
    if (lost) note = tr::format(tr::USUALLY_WIFI, {{"then", note}});
    out += div("note", esc(note));
    return out + screen_close(pad, tr::HINT_PLAY_SOLO);
}

}  // namespace online_menu
