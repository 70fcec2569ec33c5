// The frame loop: one pass polls the events, runs the frames due, presents the
// board's picture, and checks the game's memory for saving. Steps of
// subsystems that are not built yet are left out where they stand.

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/v60/v60_cpu.h"
#include "host/controls/pads_standin.h"
#include "host/frame_steps_standin.h"
#include "host/host_program.h"
#include "host/host_texts.h"
#include "host/message_box.h"
#include "host/online_standin.h"
#include "host/png_writer.h"

void host_program::check_core() {
    if (core_stopped || !board->cpu.m_stopped) return;
    core_stopped = true;
    char where[16];
    std::snprintf(where, sizeof where, "0x%06X", static_cast<unsigned>(board->cpu.m_reg[v60_pc]));
    const std::string text = host_message(host_text::core_stopped, where);
    std::fprintf(stderr, "%s\n", text.c_str());
    show_message_box(SDL_MESSAGEBOX_ERROR, text);
    // A stopped processor never starts again: the run ends and does not report success.
    running = false;
    exit_code = 1;
}

bool host_program::run_inline_frame() {
    if (!start_frame()) return false;
    board->run_frame();
    const bool go_on_running = after_frame(*board, pacing, audio, false);
    check_core();
    return go_on_running && !core_stopped;
}

void host_program::frame_loop() {
    pacing.start(SDL_GetTicksNS());
    // TODO: game thread: QK_NO_GAME_THREAD, read once.
    const bool no_game_thread = std::getenv("QK_NO_GAME_THREAD") != nullptr;
    while (running) {
        // 1.
        if (pass_counter == 0) loop_start_ns = SDL_GetTicksNS();
        // TODO: online play, links and the online pass.

        // The pass counter; a test run ends at its pass.
        const u64 pass = pass_counter++;
        pass_start_ns = SDL_GetTicksNS();
        if (quit_after >= 0 && pass >= static_cast<u64>(quit_after)) {
            SDL_CreateDirectory("build");
            write_png("build/host_last.png", board->frame_bitmap.pixels.data(), board->frame_bitmap.width,
                      board->frame_bitmap.height);
            break;
        }
        // TODO: scripted input and deferred window work.

        // Events.
        // TODO: events and hotkeys: the menus, window changes, devices.
        for (SDL_Event e; SDL_PollEvent(&e);) {
            if (e.type == SDL_EVENT_QUIT) running = false;
            if (e.type == SDL_EVENT_GAMEPAD_ADDED || e.type == SDL_EVENT_GAMEPAD_REMOVED)
                assign_pads(player_pads, settings.p1.pad_id, settings.p2.pad_id);
        }
        // TODO: pads, free camera, update check, settings saves.

        // The frames due, inline.
        const int due = pacing.frames_due(SDL_GetTicksNS());
        for (int i = 0; i < due; ++i)
            if (!run_inline_frame()) break;
        pacing.frames_ran();

        // The picture.
        draw_picture();

        // The window's picture in the last pass of a test run.
        if (quit_after > 0 && pass == static_cast<u64>(quit_after - 1)) {
            SDL_CreateDirectory("build");
            write_window_png("build/host_window.png");
        }

        // One more frame runs on the game thread during the present.
        bool posted = false;
        if (!no_game_thread && running && board->captures_on && online->phase != 3 && online->phase != 4 &&
            pacing.schedule - static_cast<double>(pacing.frames_done) >= 0.5 &&
            (!audio || SDL_GetAudioStreamQueued(audio) <= 56712) && start_frame()) {
            kestrel& b = *board;
            worker->post([&b] { b.run_frame(); });
            posted = true;
        }

        // Present, then the posted frame is waited for.
        SDL_RenderPresent(renderer.get());
        if (posted) {
            worker->wait();
            after_frame(*board, pacing, audio, false);
            check_core();
        }

        // Pass spacing.
        pacing.space_pass();
        // TODO: keyboard focus check.

        // The game's memory, at most every 60 s and only when it changed.
        if (!quit_after_set && !core_stopped) check_game_saves(saves, *board, *saver, SDL_GetTicksNS());
        // TODO: trace and statistics.
    }
}
