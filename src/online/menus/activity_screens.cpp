// The least the page choice needs: title, status, buttons and footer.
// TODO: online menus: the steps, the codes in boxes and the sub lines of these screens.

#include "online/menus/activity_screens.h"

#include <SDL3/SDL_timer.h>

#include "host/menu/game_menu.h"
#include "online/menus/screen_blocks.h"
#include "online/menus/screen_texts.h"
#include "online/online.h"
#include "online/online_settings.h"
#include "online/shared_texts.h"
#include "tr/lookup.h"

namespace online_menu {

std::string quick_match_screen(const Online& online, int stop_row, int selected, bool pad) {
    const bool searching = online.poll_step == 1 || online.poll_step == 5;
    return plain_screen("", tr::get(searching ? tr::FINDING_OPPONENT : tr::OPPONENT_FOUND), "", status_text(online),
                        "", {{stop_row, tr::get(tr::BUTTON_STOP)}}, tr::HINT_SOLO_WAIT, selected, pad);
}

std::string room_code_screen(const Online& online, bool hosting, int copy_row, int stop_row, int selected, bool pad) {
    const std::string title = hosting ? tr::get(tr::YOUR_ROOM_CODE) + "  " + room_code_text(online)
                                      : tr::format(tr::JOINING_X, {{"what", room_code_text(online)}});
    const bool copied = copied_shown(online, SDL_GetTicks());
    return plain_screen("", title, copied ? "good" : "", copied ? tr::get(tr::COPIED) : status_text(online), "",
                        {{copy_row, tr::get(tr::BUTTON_COPY_CODE_CAPS)}, {stop_row, tr::get(tr::BUTTON_STOP)}},
                        hosting ? tr::HINT_SOLO_WAIT : tr::HINT_BACK_TO_GAME, selected, pad);
}

std::string address_screen(const Online& online, const OnlineSettings& settings, bool hosting, int stop_row,
                           int selected, bool pad) {
    const std::string title = hosting ? tr::get(tr::WAITING_FOR_A_PLAYER)
                                      : tr::format(tr::JOINING_X, {{"what", settings.address}});
    return plain_screen("", title, "", status_text(online), "", {{stop_row, tr::get(tr::BUTTON_STOP)}},
                        hosting ? tr::HINT_SOLO_WAIT : tr::HINT_BACK_TO_GAME, selected, pad);
}

std::string couldnt_connect_screen(const Online& online, const OnlineSettings&, int again_row, int back_row,
                                   const std::string& problem, int selected, bool pad) {
    return plain_screen("red", tr::get(tr::COULDNT_CONNECT), "plain", tr::render(online.status), problem,
                        {{again_row, tr::get(tr::BUTTON_TRY_AGAIN_CAPS)}, {back_row, tr::get(tr::BUTTON_BACK)}},
                        tr::HINT_BACK, selected, pad);
}

}  // namespace online_menu
