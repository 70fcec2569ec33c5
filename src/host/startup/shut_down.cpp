// Shut-down, in its fixed order.

#include <SDL3/SDL.h>

#include <cstdlib>

#include "host/controls/pad_assignment.h"
#include "host/freecam/free_cam_control.h"
#include "host/game/play_style.h"
#include "host/host_program.h"
#include "host/picture/gpu_compositor.h"
#include "host/menu/game_menu.h"
#include "host/testrun/test_run.h"
#include "online/online.h"

host_program::host_program() : tests(std::make_unique<test_run>()) {}

host_program::~host_program() = default;

int host_program::shut_down() {
    // Recording, GPU objects: video.mp4 is complete and sound.wav sized before the program exits.
    if (!tests->finish() && loop.exit_code == 0) loop.exit_code = 1;
    renderer.release_gpu(board.get(), picture, pass_pic);
    picture.texture.reset();
    picture.output.release();

    // Online activity: stopped, the farewells and transfers in flight let go.
    if (sounds.match) sounds.match->stop();
    online->stop_all();
    online_wait(1500);
    links.shut_down();
    sounds.chime_out.reset();
    // A match's memory is never the player's: theirs goes back before anything is saved.
    match_set_aside.put_back(*board);
    geometry().save_window_geometry();

    // The saves, unless a test run asked for none. A stopped processor's
    // memory is left unsaved: the ROM set that stopped it may have garbled it.
    if (switches.saves_at_exit()) {
        // The arcade's coin setting as the game left it comes back at the next Arcade start.
        keep_arcade_coins(*board, settings, game.pc_style);
        saver->stop();
        if (!loop.core_stopped) write_game_saves(saves, *board, *saver);
        if (settings.changed) {
            // The scale actually drawn, and the shape in use.
            settings.scale = pass_pic.render_scale_to_save(*board, settings);
            settings.picture_shape = window.state.shape;
            write_settings(settings, settings_path);
        }
    }

    // The pads, the menu and SDL go; the menu's textures belong to the renderer, so the menu goes first.
    close_pads(player_pads);
    menu.reset();
    netplay.loop.hud.flags.reset();
    renderer.sdl.reset();
    window.sdl.reset();
    SDL_Quit();
    worker.reset();

    // The saver drains when the shut-down did not stop it earlier; the board goes.
    saver->stop();
    saver.reset();
    // The online client goes before the board its adapter runs.
    online.reset();
    board.reset();
    updates.stop();
    return loop.exit_code;
}
