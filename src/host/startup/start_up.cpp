// Start-up, in its fixed order.

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/romset/rom_folder.h"
#include "core/sound/frame_sound.h"
#include "host/controls/pad_assignment.h"
#include "host/controls/pad_mappings.h"
#include "host/controls/test_stick.h"
#include "host/startup/data_folder.h"
#include "host/freecam/free_cam_control.h"
#include "host/files/host_files.h"
#include "host/game/board_setup.h"
#include "host/game/play_style.h"
#include "host/host_program.h"
#include "host/picture/background_pictures.h"
#include "host/startup/message_box.h"
#include "online/online.h"
#include "host/startup/power_throttling.h"
#include "host/startup/rom_set.h"
#include "host/startup/window_placement.h"
#include "host/testrun/test_run.h"
#include "host/testrun/test_script.h"
#include "host/files/paths.h"
#include "host/menu/game_menu.h"
#include "version/version.h"
#include "tr/system_language.h"

namespace {

/// Reads a ROM folder; a missing or unreadable required image ends the run.
int read_rom_folder(const std::string& folder, kestrel::regions& images) {
    rom_folder_result r = try_load_rom_folder(folder);
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    images = std::move(r.regions);
    return go_on;
}

} // namespace

int host_program::start_up(int argc, char** argv) {
    // Hidden runs, the first data folder, the command line.
    switches.read_first();
    if (switches.hidden) SDL_SetHint("SDL_MAC_BACKGROUND_APP", "1");
    data_folder = first_data_folder();
    if (const int code = parse_command_line(argc, argv, cmd, data_folder); code != go_on) return code;
    links.pending = cmd.pending_link;
    if (!switches.script.empty()) load_test_script(switches.script.c_str());

    // A data folder that holds the ROM images is read at once, without log,
    // banner or search.
    kestrel::regions images;
    switches.read_folders();
    if (path_exists(data_folder + "/maincpu.bin")) {
        if (const int code = read_rom_folder(data_folder, images); code != go_on) return code;
    } else {
        const char* portable = settle_data_folder(data_folder, user_folder, switches.data, switches.keep);
        if (links.hand_off(data_folder)) return 0;
        set_up_log(data_folder);
        write_banner(portable, data_folder);
        if (const std::string note = folder_argument_note(cmd, data_folder); !note.empty())
            std::fprintf(stderr, "%s\n", note.c_str());
        // The early settings: the language of the ROM search's texts and the ROM folder.
        user_settings early;
        read_settings(early, data_folder + "/settings.ini");
        tr::start_language(early.language, false);
        const std::string chosen = choose_rom_folder(cmd, switches.roms, early, data_folder);
        std::string dropped_link;
        if (!find_rom_set_on_sdl(data_folder, user_folder, chosen, switches.hidden, images, dropped_link))
            return switches.hidden ? 1 : 0;
        if (links.pending.empty()) links.dropped(dropped_link);
    }

    // A link for a copy already running, this copy's id, the link scheme.
    switches.read_run();
    if (links.start(data_folder, switches.hidden || switches.quit_after_set)) return 0;

    // The run's settings, its language, the update check, the command line laid over them.
    if (switches.handheld) {
        settings.fullscreen = 1;
        settings.picture_shape = 2;
    }
    settings_path = data_folder + "/settings.ini";
    read_settings(settings, settings_path);
    tr::start_language(settings.language, true);
    updates.start(settings, {switches.hidden || switches.quit_after_set, switches.update_url,
                             static_cast<s64>(std::time(nullptr)), SDL_GetTicks()});
    apply_command_line(cmd, settings);
    if (switches.renderer_3d) override_for_this_run(settings, start_override::renderer_3d, *switches.renderer_3d);
    game.pc_style = settings.arcade_mode == 0;
    window.state.shape = settings.picture_shape;
    sounds.chime = make_match_chime(images.sndcpu, images.pcm1, images.pcm2);

    // The board, its saves, the background saver, the change hash.
    board = make_board(std::move(images), settings, pass_pic);
    saves = load_game_saves(*board, data_folder);
    saver = std::make_unique<bg_saver>();
    saves.hash = change_hash(*board);
    // The game's native code, made from the image with its code patches.
    assets_folder = find_assets_folder();
    code.start(*board, settings, assets_folder, cmd.interpreter_only);
    // The player's backdrop and screen pictures: the data folder's replace the assets folder's.
    load_background_pictures(*board, assets_folder + "/backgrounds");
    load_background_pictures(*board, data_folder + "/backgrounds");
    set_fight_options(*board, settings);
    // The play style's patches change data, not code: the native code stays good.
    if (game.pc_style) board->apply_rom_patches();
    else board->undo_rom_patches();
    game.reset(game_view());
    // The game reads its options while it boots.
    if (set_style_options(*board, settings, game.pc_style, true)) game.reset(game_view());

    // The platform. Failures from here on save nothing.
    SDL_SetHint("SDL_FORCE_RAISEWINDOW", "1");
    switch_off_power_throttling();
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        fatal_error_box(tr::FAIL_VIDEO);
        return 1;
    }
    sdl_started = true;

    switches.read_platform();
    if (switches.vjoy_set) SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) std::fprintf(stderr, "no gamepads: %s\n", SDL_GetError());
    if (switches.attach_stick) attach_test_stick(controls);
    load_pad_mappings(data_folder, SDL_GetBasePath() ? SDL_GetBasePath() : "", settings.pad_mapping);
    give_stick_layouts(controls);
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) std::fprintf(stderr, "no sound: %s\n", SDL_GetError());

    if (!open_window()) return 1;
    SDL_HideCursor();
    if (!switches.hidden) SDL_RaiseWindow(window.sdl.get());

    // The renderer, the composition and the 3D, with the GPU's start-up test.
    if (!renderer.start({window.sdl.get(), settings, settings_path, data_folder, *board, picture})) return 1;
    switches.read_after_window();
    pass_pic.gpu_check = switches.gpu_check;
    window.start_picture(window_scene());

    open_audio();
    // The players' gamepads, before the first frame.
    assign_pads(controls_view());
    // The menus; the game runs without them when they can't load.
    menu = std::make_unique<game_menu>();
    if (!menu->load(window.sdl.get(), renderer.sdl.get(), assets_folder))
        std::fprintf(stderr, "menu: couldn't load assets/ui (the game runs without it)\n");
    menu->set_version(std::string("Ringfall Varedi ") + program_version + " \u00b7 " + build_date);
    // A link pasted into an online text field is followed as one dropped on the window.
    menu->link_pasted = [this](const std::string& link) { links.dropped(link); };
    start_free_cam();
    // Fullscreen as a borderless window (not a change of the settings), then the window's size setting.
    if (settings.fullscreen && !settings.fullscreen_exclusive) {
        const bool changed = settings.changed;
        geometry().set_fullscreen(true);
        settings.changed = changed;
    }
    geometry().fit_window_size();

    install_online_hooks();
    // The room membership's file, and the rooms' test switches.
    online->room2_file(data_folder + "/room2.txt");
    if (switches.room2_ready) online->room2_ready_env = *switches.room2_ready;
    if (switches.room2_regather_ms) online->room2_regather_ms = *switches.room2_regather_ms;
    if (switches.watch_over_ms) online->watch_over_ms = *switches.watch_over_ms;

    // The loop's switches and the game thread.
    switches.read_loop();
    worker = std::make_unique<game_thread>();
    switches.read_late();
    free_cam->set_test_events(switches.freecam);
    tests->start(switches, loop.clock->now_ns());
    loop.running = true;
    return go_on;
}

bool host_program::open_window() {
    const window_request request =
        plan_window(switches.window, sdl_primary_usable(), settings, sdl_displays());
    window.state.fixed_size = request.fixed_size;
    if (!request.line.empty()) std::fputs(request.line.c_str(), stderr);
    window.sdl.reset(create_window(request, window_create_flags(request, settings, switches.hidden)));
    if (!window.sdl) {
        fatal_error_box(tr::FAIL_WINDOW);
        return false;
    }
    return true;
}

void host_program::open_audio() {
    const SDL_AudioSpec format{SDL_AUDIO_S16LE, sound_out_channels, sound_out_rate};
    audio = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &format, nullptr, nullptr);
    board->video.hide_hud = !settings.hud;
    if (!audio) {
        std::fprintf(stderr, "no audio: %s\n", SDL_GetError());
        return;
    }
    SDL_SetAudioStreamGain(audio, switches.hidden ? 0.0f : static_cast<float>(settings.volume) / 100.0f);
    board->set_volumes(static_cast<float>(settings.music_volume) / 100.0f,
                       static_cast<float>(settings.effects_volume) / 100.0f);
    SDL_ResumeAudioStreamDevice(audio);
}

void host_program::start_free_cam() {
    free_cam = std::make_unique<free_cam_control>(free_cam_host{
        *board, loop.pacing.frames_done, loop.pass_counter, loop.key_paused, loop.running, picture.changed, input_states,
        switches.hidden,
        [this] { return pause.menu_shown(); }, [this] { return online ? online->phase : 0; },
        [this](const std::string& text, double seconds) {
            if (menu) menu->toast(text, seconds);
        },
        [this] { redraw_paused(); }});
    if (switches.freecam_path.empty()) return;
    auto path = std::make_unique<free_cam_path>();
    if (!path->load(switches.freecam_path)) {
        std::fprintf(stderr, "(test) the free camera's path: %s\n", path->error.c_str());
        return;
    }
    std::fprintf(stderr, "(test) the free camera's path: %zu keys, %zu orbits, %zu events\n", path->keys.size(),
                 path->orbits.size(), path->events.size());
    free_cam->set_path(std::move(path));
}

void host_program::install_online_hooks() {
    if (!online) online = std::make_unique<Online>(*board, !code.interpreting);
    qk1net::Adapter& a = online->adapter;
    a.frame_runner = [this](bool replaying) { online_frame(replaying); };
    a.before_state = [] {};
    // While a match's board boots: the window answers and a showing versus card stays up.
    a.boot_tick = [this] {
        if (menu) vs_boot_progress(*menu, renderer.sdl.get());
        else SDL_PumpEvents();
    };
    a.code_changed = [this] { online->adapter.varediiled = code.for_match(*board, assets_folder); };
    a.leave_varediiled = [this] { code.watch_from_snapshot(*board); };
    online->match_over = [this] { code.end_snapshot_watch(*board); };
    // The hooks that feed the match sound board and read its state.
    sounds.install(a);
    // Match begin; the board is an online match's from its first match's start on.
    a.sound_start = [this] {
        netplay.loop.online_board = true;
        match_begin();
    };
}

int run_program(int argc, char** argv, online_menus online_pages) {
    host_program p;
    p.online_pages = std::move(online_pages);
    if (const int code = p.start_up(argc, argv); code != go_on) {
        // Taken down as a failed start: the saver drains, nothing else is saved.
        if (p.saver) p.saver->stop();
        p.menu.reset();
        p.renderer.release_gpu(p.board.get(), p.picture, p.pass_pic);
        p.picture.texture.reset();
        p.renderer.sdl.reset();
        p.window.sdl.reset();
        if (p.sdl_started) SDL_Quit();
        return code;
    }
    p.frame_loop();
    return p.shut_down();
}
