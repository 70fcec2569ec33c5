// The least the page choice needs: title, status, buttons and footer.
// TODO: online menus: the watching steps, the players and the score.

#include "online/menus/watch_screens.h"

#include "online/menus/screen_blocks.h"
#include "online/online.h"
#include "online/shared_texts.h"
#include "tr/lookup.h"

namespace online_menu {

std::string watching_screen(const Online& online, int stop_row, int selected, bool pad) {
    return plain_screen("", tr::get(tr::WATCHING), "", watch_status_text(online), "",
                        {{stop_row, tr::get(tr::BUTTON_STOP)}}, tr::HINT_BACK_TO_GAME, selected, pad);
}

std::string watch_over_screen(const Online& online, int again_row, int back_row, const std::string& problem,
                              int selected, bool pad) {
    return plain_screen("", tr::get(tr::MATCH_OVER), "plain", tr::render(online.last_match.end_text), problem,
                        {{again_row, tr::get(tr::BUTTON_WATCH_AGAIN)}, {back_row, tr::get(tr::BUTTON_BACK)}},
                        tr::HINT_BACK, selected, pad);
}

}  // namespace online_menu
