// The frame loop: one pass polls the events, runs the frames due, presents the
// board's picture, and checks the game's memory for saving. Steps of
// subsystems that are not built yet are left out where they stand.

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/v60/v60_cpu.h"
#include "host/controls/button_setup.h"
#include "host/controls/pad_assignment.h"
#include "host/controls/pad_mappings.h"
#include "host/freecam/free_cam_input.h"
#include "host/host_program.h"
#include "host/links/follow_host.h"
#include "host/menu/game_menu.h"
#include "host/startup/message_box.h"
#include "host/testrun/scripted_input.h"
#include "host/testrun/test_run.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/lookup.h"

void host_program::check_core() {
    if (loop.core_stopped || !board->cpu.m_stopped) return;
    char where[16];
    std::snprintf(where, sizeof where, "0x%06X", static_cast<unsigned>(board->cpu.m_reg[v60_pc]));
    // The board runs a watch's or a match's state, which came from outside: that
    // activity ends, and its end puts the player's own game back (and the board's
    // reset starts the processor again). The program and its saves stay.
    if (netplay.loop.online_board || online->phase == 3 || online->phase == 4) {
        online->game_stopped(where);
        return;
    }
    loop.core_stopped = true;
    const std::string text = tr::format(tr::CORE_STOPPED, {{"where", where}});
    std::fprintf(stderr, "%s\n", text.c_str());
    show_message_box(SDL_MESSAGEBOX_ERROR, text);
    // A stopped processor never starts again: the run ends and does not report success.
    loop.running = false;
    loop.exit_code = 1;
}

void host_program::check_saves() {
    // A match's or a watch's memory is never saved as the player's: theirs waits
    // aside until the match ends, and a crash meanwhile must leave their files be.
    if (switches.quit_after_set || loop.core_stopped || netplay.loop.online_board) return;
    // The game's memory, at most every 60 s and only when it changed.
    check_game_saves(saves, *board, *saver, loop.clock->now_ns());
}

bool host_program::run_inline_frame(bool fast) {
    if (!before_frame()) return false;
    board->run_frame();
    const bool go_on_running = after_frame(fast);
    check_core();
    return go_on_running && !loop.core_stopped;
}

bool host_program::paused() const {
    // An online match never waits for one side's pause.
    if (const int phase = online ? online->phase : 0; phase == 3 || phase == 4) return false;
    // Hosting or joining stands still once the match's game began: it waits for the connection.
    if (online && (online->phase == 1 || online->phase == 2) && online->match_game_started()) return true;
    // A member of a room stands still between the table's matches.
    return held_by_player() || (online && online->room2->member);
}

picture_steps_scene host_program::steps_scene() {
    return {*board, settings, picture, renderer, window, loop.hold, loop.pacing, loop.measures, *loop.clock,
            netplay.loop, menu.get(), data_folder, assets_folder, online ? online->phase : 0, paused(),
            held_by_player(), switches.hidden, loop.record_set, tests->recorder && tests->recorder->started(), loop.pass_counter};
}

event_scene host_program::events_scene() {
    return {settings,
            window,
            links,
            controls_view(),
            menu.get(),
            free_cam.get(),
            online.get(),
            loop.running,
            loop.key_paused,
            loop.menu_shown_at_pass_start,
            [this] { return pause.menu_shown(); },
            [this] { pause.open(); },
            [this] { game.restart(game_view(), true); },
            [this] { return window_scene(); },
            [this] {
                const u32* pixels = picture.pixels(*board, settings);
                const auto [w, h] = window_picture::size(*board, settings);
                shots.take(data_folder, pixels, w, h);
            },
            [this](bool device) {
                renderer.reset(device,
                               {*board, settings, picture, menu.get(), netplay.loop.hud.flags, loop.hold.active});
            }};
}

game_scene host_program::game_view() {
    return {*board, settings, code, assets_folder, picture, renderer.sdl.get(), loop.hold, loop.key_paused, menu.get(),
            pause.pages.get(), online ? online->phase : 0};
}

test_picture_scene host_program::test_scene() {
    return {*board, settings, picture, renderer.sdl.get(), switches, loop.pacing, paused()};
}

pause_scene host_program::pause_wiring_scene() {
    return {.menu = menu,
            .settings = settings,
            .settings_path = settings_path,
            .quit_after_set = switches.quit_after_set,
            .board = board,
            .audio = audio,
            .online = online,
            .online_pages = online_pages,
            .free_cam = free_cam,
            .window = window,
            .renderer = renderer,
            .picture = picture,
            .input_states = input_states,
            .running = loop.running,
            .match_running = netplay.match_running,
            .key_paused = loop.key_paused,
            .window_scene = [this] { return window_scene(); },
            .geometry = [this] { return geometry(); },
            .controls = [this] { return controls_view(); },
            .online_page = [this] { return netplay.page(netplay_scene()); },
            .log_render_state = [this](const char* reason) { log_render_state(reason); },
            .redraw_paused = [this] { redraw_paused(); },
            .restart_game = [this](bool keep_coins) { game.restart(game_view(), keep_coins); },
            .switch_play_style = [this] { game.switch_play_style(game_view()); }};
}

void host_program::redraw_paused() {
    if (held_by_player()) picture.redraw(*board);
}

void host_program::frame_loop() {
    const pacing_switches& pace = switches.pacing;
    loop.pacing.start(pace, loop.clock->now_ns());
    pass_spacing spacing(pace.hidden, pace.hz);
    std::optional<simulated_display> test_screen;
    if (pace.test_screen_hz > 0) test_screen.emplace(pace.test_screen_hz);
    loop.no_game_thread = no_game_thread_switch();
    loop.record_set = switches.record.has_value();
    const int quit_after = switches.quit_after;
    while (loop.running) {
        // The first pass: the loop's start and the render state it starts with.
        if (loop.pass_counter == 0) {
            loop.loop_start_ns = loop.clock->now_ns();
            log_render_state("the start");
        }
        netplay.pass_steps(netplay_scene(), loop.pass_counter);
        links.pass(loop.pass_counter, menu && menu->loaded(), [this] { return follow_host_of(*this); });

        // The pass counter; a test run ends at its pass.
        const u64 pass = loop.pass_counter++;
        loop.pass_start_ns = loop.clock->now_ns();
        if (quit_after >= 0 && pass >= static_cast<u64>(quit_after)) {
            SDL_CreateDirectory("build");
            const auto [w, h] = window_picture::size(*board, settings);
            tests->files.write("build/host_last.png", picture.pixels(*board, settings), w, h);
            break;
        }
        // Scripted input.
        scripted_input(switches, pass, {window.sdl.get(), audio, loop.pacing.last_pass_ns, controls});

        // The window work the last pass asked for, then the events: the menu
        // first, what it leaves to the host's own handling.
        const event_scene events = events_scene();
        before_events(events);
        handle_events(events);
        button_setup_step(controls_view());
        // The free camera's switch and input.
        if (free_cam) {
            const bool relative = free_cam->pass(read_free_cam_input(window.sdl.get(), player_pads));
            if (SDL_GetWindowRelativeMouseMode(window.sdl.get()) != relative)
                SDL_SetWindowRelativeMouseMode(window.sdl.get(), relative);
        }
        // The release check's result and its toast; what they change is written at once, menu closed.
        if (updates.pass(settings, {SDL_GetTicks(), menu.get(), pause.online_under_way()}) &&
            !pause.menu_shown() && !switches.quit_after_set) {
            settings.scale = pass_pic.render_scale_to_save(*board, settings);
            settings.picture_shape = window.state.shape;
            if (write_settings(settings, settings_path)) settings.changed = false;
        }
        pause.pause_audio_for_menu();
        if (loop.menu_shown_at_pass_start && !pause.menu_shown()) pause.menu_closed();

        // Pacing, then the frames due, inline.
        const bool online_play = online->phase == 3 || online->phase == 4;
        int due = 0;
        if (paused()) {
            loop.pacing.paused(loop.clock->now_ns());
        } else {
            pass_facts facts;
            facts.captures_on = board->capture_drawing;
            facts.window_shown =
                (SDL_GetWindowFlags(window.sdl.get()) & (SDL_WINDOW_OCCLUDED | SDL_WINDOW_MINIMIZED)) == 0;
            facts.online_play = online_play;
            if (online_play && online->session) facts.frame_advantage = online->session->advantage;
            facts.tab_held = loop.tab_held;
            facts.sound_queued = audio ? SDL_GetAudioStreamQueued(audio) : -1;
            const frames_due_result r = loop.pacing.frames_due(loop.clock->now_ns(), facts);
            if (r.clear_sound && audio && !sounds.match_playing()) SDL_ClearAudioStream(audio);
            due = r.due;
            pass_pic.set_parts_flag(scene());
        }
        // A recording runs the frames its video needs.
        tests->record_frames_due(due, test_scene());
        const u64 frames_from = loop.clock->now_ns();
        const u64 frames_before = loop.pacing.frames_done;
        if (online_play) {
            run_online_frames(due);
        } else {
            for (int i = 0; i < due; ++i)
                if (!run_inline_frame(loop.tab_held)) break;
        }
        loop.pacing.frames_ran();
        pass_pic.kind = 'S';
        test_load_wait(*loop.clock, switches.test_load, loop.loop_start_ns,
                       static_cast<int>(loop.pacing.frames_done - frames_before), settings.scale);
        loop.measures.emu_ns = loop.clock->now_ns() - frames_from;
        const u64 backdrop_from = loop.clock->now_ns();
        pass_pic.upload_backdrop(scene(), loop.measures);
        const u64 backdrop_ns = loop.clock->now_ns() - backdrop_from;

        // The display's rate, at most once a second.
        if (const u64 now = loop.clock->now_ns(); loop.pacing.display_look_due(now)) {
            std::optional<double> refresh;
            if (const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window.sdl.get())))
                refresh = mode->refresh_rate;
            int vsync = 0;
            SDL_GetRenderVSync(renderer.sdl.get(), &vsync);
            loop.pacing.look_at_display(now, refresh, vsync != 0, settings.frame_limit);
        }

        // The picture, the menus over it.
        const u64 picture_from = loop.clock->now_ns();
        pass_pic.draw_picture(steps_scene(), loop.pacing.frames_done != frames_before);
        loop.measures.shown = pass_pic.kind == 'F' || pass_pic.kind == 'N' || pass_pic.kind == 'W';
        loop.measures.picture_end_ns = loop.clock->now_ns();
        loop.measures.upload_ns = loop.measures.picture_end_ns - picture_from + backdrop_ns;

        // The recording's picture, captures and shots, the test window's
        // resize and log line, then the window's picture of a test run.
        if (!tests->pass_pictures(test_scene(), pass, loop.measures.shown)) loop.running = false;
        test_window_steps(switches, pass, window.sdl.get(), settings.window_scale, board->video.aspect);
        tests->window_shot(test_scene(), pass, netplay.loop, online.get(), loop.clock->now_ns() / 1000000);

        // One more frame runs on the game thread during the present.
        post_facts post;
        post.no_game_thread = loop.no_game_thread;
        post.record_set = loop.record_set;
        post.running = loop.running;
        post.captures_on = board->capture_drawing;
        post.key_paused = loop.key_paused;
        post.menu_shown = pause.menu_shown();
        post.hold_active = loop.hold.active;
        post.online_phase = online->phase;
        post.online_board = netplay.loop.online_board;
        post.tab_held = loop.tab_held;
        post.due = loop.pacing.schedule - static_cast<double>(loop.pacing.frames_done);
        post.sound_queued = audio ? SDL_GetAudioStreamQueued(audio) : -1;
        bool posted = false;
        u64 posted_at = 0;
        if (!loop.core_stopped && may_post_frame(post) && before_frame()) {
            kestrel& b = *board;
            posted_at = loop.clock->now_ns();
            worker->post([&b] { b.run_frame(); });
            posted = true;
        }

        // Present, then the posted frame is waited for.
        const u64 before_present = loop.clock->now_ns();
        SDL_RenderPresent(renderer.sdl.get());
        picture.output.frames.presented(renderer.sdl.get());
        if (test_screen) test_screen->presented(*loop.clock);
        loop.pacing.presented(before_present, loop.clock->now_ns());
        tests->count_long_pass(loop.clock->now_ns() - loop.pass_start_ns, loop.pacing.effective_rate, due,
                               pass_pic.kind);
        if (posted) {
            worker->wait();
            loop.measures.thread_ns = loop.clock->now_ns() - posted_at;
            loop.measures.posted = true;
            after_frame(false);
            check_core();
        }
        if (tests->trace.is_open()) {
            trace_facts t;
            t.pass = pass;
            t.since_start_ns = loop.pass_start_ns - loop.loop_start_ns;
            t.due = due;
            t.present_ns = loop.clock->now_ns() - loop.measures.picture_end_ns;
            t.kind = pass_pic.kind;
            t.stopped = held_by_player();
            t.hold_active = loop.hold.active;
            tests->trace_pass(t, loop.measures, *board);
        }

        // Pass spacing.
        spacing.space(*loop.clock);
        if (!pace.hidden) {
            SDL_Window* w = window.sdl.get();
            loop.keyboard.pass(pass, w && SDL_GetKeyboardFocus() == w, [w] { SDL_RaiseWindow(w); });
        }

        check_saves();
        report_facts r;
        r.now_ns = loop.clock->now_ns();
        r.passes = loop.pass_counter;
        r.scale = settings.scale;
        r.show_title = settings.frame_timings || switches.perf;
        if (const std::string title = tests->report(r, loop.measures); !title.empty())
            SDL_SetWindowTitle(window.sdl.get(), title.c_str());
    }
}
