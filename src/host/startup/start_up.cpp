// Start-up, in its fixed order. Steps of subsystems that are not built yet are
// left out where they stand, each with its TODO.

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/romset/rom_folder.h"
#include "core/sound/frame_sound.h"
#include "host/controls/pads_standin.h"
#include "host/startup/data_folder.h"
#include "host/files/host_files.h"
#include "host/host_program.h"
#include "host/picture/background_pictures.h"
#include "host/seams/links_standin.h"
#include "host/startup/message_box.h"
#include "host/seams/online_standin.h"
#include "host/startup/rom_set.h"
#include "host/files/paths.h"

namespace {

/// The online client: built on the first pass through its step, destroyed at process exit.
Online& online_client(kestrel& board, bool varediiled) {
    static Online online(board, varediiled);
    return online;
}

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

/// The window's first size: 1366 x 768, scaled down to 90 % of the usable area.
void first_window_size(int& w, int& h) {
    w = 1366;
    h = 768;
    SDL_Rect usable{};
    if (!SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable) || usable.w <= 0 || usable.h <= 0) return;
    const float f = std::min({0.9f * static_cast<float>(usable.w) / 1366.0f,
                              0.9f * static_cast<float>(usable.h) / 768.0f, 1.0f});
    w = static_cast<int>(static_cast<float>(w) * f);
    h = static_cast<int>(static_cast<float>(h) * f);
}

} // namespace

int host_program::start_up(int argc, char** argv) {
    // Hidden runs, the first data folder, the command line.
    hidden = std::getenv("QK_HIDDEN") != nullptr;
    if (hidden) SDL_SetHint("SDL_MAC_BACKGROUND_APP", "1");
    data_folder = first_data_folder();
    if (const int code = parse_command_line(argc, argv, cmd, data_folder); code != go_on) return code;
    // TODO: test script: QK_SCRIPT.

    // A data folder that holds the ROM images is read at once, without log,
    // banner or search.
    kestrel::regions images;
    if (path_exists(data_folder + "/maincpu.bin")) {
        if (const int code = read_rom_folder(data_folder, images); code != go_on) return code;
    } else {
        // 6-13.
        const char* portable = settle_data_folder(data_folder, user_folder);
        if (!cmd.pending_link.empty() && links::hand_off(data_folder, cmd.pending_link)) return 0;
        set_up_log(data_folder);
        write_banner(portable, data_folder);
        user_settings early;
        read_settings(early, data_folder + "/settings.ini");
        // TODO: translations: the menus' language from the early settings.
        const std::string chosen = choose_rom_folder(cmd, early, data_folder);
        std::string dropped_link;
        if (!find_rom_set_on_sdl(data_folder, user_folder, chosen, hidden, images, dropped_link))
            return hidden ? 1 : 0;
        if (cmd.pending_link.empty()) cmd.pending_link = dropped_link;
    }

    // 14-16.
    if (!cmd.pending_link.empty() && links::hand_off(data_folder, cmd.pending_link)) {
        std::fprintf(stderr, "links: handed %s to the copy running\n", cmd.pending_link.c_str());
        return 0;
    }
    links::write_pid(data_folder);

    // The run's settings with the command line laid over them.
    if (std::getenv("SteamDeck")) {
        settings.fullscreen = 1;
        settings.picture_shape = 2;
    }
    settings_path = data_folder + "/settings.ini";
    read_settings(settings, settings_path);
    // TODO: translations and update check.
    if (cmd.scale != 0) {
        const int v = std::clamp(cmd.scale, 1, 6);
        settings.scale_override = {true, settings.scale, v};
        settings.scale = v;
    }
    if (cmd.picture_shape != -1) {
        settings.picture_shape_override = {true, settings.picture_shape, cmd.picture_shape};
        settings.picture_shape = cmd.picture_shape;
    }
    if (cmd.fullscreen != -1) {
        settings.fullscreen_override = {true, settings.fullscreen, cmd.fullscreen};
        settings.fullscreen = cmd.fullscreen;
    }
    if (cmd.arcade) settings.arcade_mode = 1;
    // TODO: sound board: the match-found chime.

    // The board, its saves, the background saver, the change hash.
    board = std::make_unique<kestrel>(std::move(images));
    board->make_sound_board();
    board->enable_captures(true);
    board->set_sky_smooth(settings.background_filter);
    saves = load_game_saves(*board, data_folder);
    saver = std::make_unique<bg_saver>();
    saves.hash = change_hash(*board);
    // The game's native code, made from the image with its code patches.
    assets_folder = find_assets_folder();
    start_varediiled();
    // The player's backdrop and screen pictures: the data folder's replace the assets folder's.
    load_background_pictures(*board, assets_folder + "/backgrounds");
    load_background_pictures(*board, data_folder + "/backgrounds");
    // TODO: fight and looks settings: the ring size, the unmasked fighter, the saved looks.
    // The play style's patches change data, not code: the native code stays good.
    pc_style = settings.arcade_mode == 0;
    if (pc_style) board->apply_rom_patches();
    else board->undo_rom_patches();
    reset_board();
    // The game reads its options while it boots.
    if (set_style_options(true)) reset_board();

    // The platform. Failures from here on save nothing.
    SDL_SetHint("SDL_FORCE_RAISEWINDOW", "1");
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        fatal_error_box(tr::FAIL_VIDEO);
        return 1;
    }
    sdl_started = true;

    // 36.
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) std::fprintf(stderr, "no gamepads: %s\n", SDL_GetError());
    // TODO: controls: the test stick, the pad mappings and stick layouts.
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) std::fprintf(stderr, "no sound: %s\n", SDL_GetError());

    // The window.
    int w = 0, h = 0;
    first_window_size(w, h);
    if (const char* size = std::getenv("QK_WINDOW")) {
        int ww = 0, wh = 0;
        if (std::sscanf(size, "%dx%d", &ww, &wh) == 2) w = ww, h = wh;
    }
    // TODO: window geometry: the saved placement.
    SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
    if (settings.fullscreen && settings.fullscreen_exclusive) flags |= SDL_WINDOW_FULLSCREEN;
    if (hidden) flags |= SDL_WINDOW_HIDDEN;
    const SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, "Ringfall");
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, w);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, h);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, static_cast<Sint64>(flags));
    window.reset(SDL_CreateWindowWithProperties(props));
    SDL_DestroyProperties(props);
    if (!window) {
        fatal_error_box(tr::FAIL_WINDOW);
        return 1;
    }
    SDL_HideCursor();
    if (!hidden) SDL_RaiseWindow(window.get());

    // SDL's usual renderer.
    // TODO: renderer choice: the GPU renderer, the 3D choice and the start-up test.
    renderer.reset(SDL_CreateRenderer(window.get(), nullptr));
    if (!renderer) {
        fatal_error_box(tr::FAIL_GRAPHICS);
        return 1;
    }
    // TODO: render scale and picture shape: the picture at the board's own size.

    // The audio stream the loop feeds.
    const SDL_AudioSpec format{SDL_AUDIO_S16LE, sound_out_channels, sound_out_rate};
    audio = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &format, nullptr, nullptr);
    if (audio) {
        SDL_SetAudioStreamGain(audio, hidden ? 0.0f : static_cast<float>(settings.volume) / 100.0f);
        board->set_volumes(static_cast<float>(settings.music_volume) / 100.0f,
                           static_cast<float>(settings.effects_volume) / 100.0f);
        SDL_ResumeAudioStreamDevice(audio);
    } else {
        std::fprintf(stderr, "no audio: %s\n", SDL_GetError());
    }
    // The players' gamepads, before the first frame.
    assign_pads(player_pads, settings.p1.pad_id, settings.p2.pad_id);
    // TODO: menus, free camera, fullscreen and window fit.

    // The online client and the host's hooks in its adapter.
    online = &online_client(*board, !interpreting);
    online->adapter.frame = [this](bool replaying) { online_frame(replaying); };
    online->adapter.idle = [] {};
    online->adapter.before_match = [this] { varediile_for_match(); };
    online->adapter.watch_snapshot = [this] { watch_from_snapshot(); };
    online->adapter.match_over = [this] { end_snapshot_watch(); };
    // TODO: menus and match sound: the other hooks.

    // The loop's switches and the game thread.
    if (const char* v = std::getenv("QK_QUIT_AFTER")) {
        quit_after_set = true;
        quit_after = std::atoi(v);
    }
    worker = std::make_unique<game_thread>();
    running = true;
    return go_on;
}

int run_program(int argc, char** argv) {
    host_program p;
    if (const int code = p.start_up(argc, argv); code != go_on) {
        // Taken down as a failed start: the saver drains, nothing else is saved.
        if (p.saver) p.saver->stop();
        p.picture.reset();
        p.renderer.reset();
        p.window.reset();
        if (p.sdl_started) SDL_Quit();
        return code;
    }
    p.frame_loop();
    return p.shut_down();
}
