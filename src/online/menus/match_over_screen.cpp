// The least the page choice needs: title, status, buttons and footer.
// TODO: online menus: the players, the score and the match's figures.

#include "online/menus/match_over_screen.h"

#include "online/menus/screen_blocks.h"
#include "online/online.h"
#include "tr/lookup.h"

namespace online_menu {

std::string match_over_screen(const Online& online, const OnlineSettings&, int again_row, int other_row,
                              int back_row, const std::string& problem, int selected, bool pad) {
    const Online::LastMatch& m = online.last_match;
    // The end reason 1: the opponent's game stopped answering.
    const bool lost = m.reason == 1;
    return plain_screen(lost ? "red" : "", tr::get(lost ? tr::CONNECTION_LOST : tr::MATCH_OVER), "plain",
                        tr::render(m.end_text), problem,
                        {{again_row, tr::get(tr::BUTTON_PLAY_AGAIN_CAPS)},
                         {other_row, tr::get(tr::BUTTON_NEW_OPPONENT_CAPS)},
                         {back_row, tr::get(tr::BUTTON_BACK)}},
                        tr::HINT_BACK, selected, pad);
}

}  // namespace online_menu
