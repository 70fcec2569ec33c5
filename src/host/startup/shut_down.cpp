// Shut-down, in its fixed order.

#include <SDL3/SDL.h>

#include <cstdlib>

#include "host/controls/pads_standin.h"
#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "host/pages/page_context.h"
#include "host/seams/links_standin.h"
#include "host/seams/online_standin.h"

host_program::host_program() = default;

host_program::~host_program() {
    if (online) online->adapter.clear();
}

int host_program::shut_down() {
    // Recording, GPU objects.
    // TODO: recording and the GPU 3D renderer's totals.
    picture.reset();

    // Online activity; its hooks capture this record, which goes before
    // the static client does, so they are emptied here.
    // TODO: match sound: stop its thread.
    online->stop_all();
    online_wait(1500);
    online->adapter.clear();
    links::forget_pid(data_folder);
    // TODO: online: the memory set aside for a match; window geometry.

    // The saves, unless a test run asked for none. A stopped processor's
    // memory is left unsaved: the ROM set that stopped it may have garbled it.
    const char* save = std::getenv("QK_SAVE");
    if (quit_after < 0 || save) {
        // The arcade's coin setting as the game left it comes back at the next Arcade start.
        keep_arcade_coins();
        saver->stop();
        if (!core_stopped) write_game_saves(saves, *board, *saver);
        if (settings.changed) write_settings(settings, settings_path);
    }

    // 10-11. The menu's textures belong to the renderer: the menu goes first.
    close_pads(player_pads);
    menu.reset();
    renderer.reset();
    window.reset();
    SDL_Quit();
    worker.reset();

    // The saver drains when the shut-down did not stop it earlier; the board goes.
    saver->stop();
    saver.reset();
    board.reset();
    return exit_code;
}
