// Online play in the frame loop: the frames of an online match or a watch,
// run through the online client instead of the board's own frame runner.

#include "host/host_program.h"
#include "host/pages/page_context.h"
#include "netgame/ports.h"
#include "online/online.h"

void host_program::run_online_frames(int due) {
    for (int i = 0; i < due && loop.running; ++i) {
        if (online->phase != 3 && online->phase != 4) break;
        // The controls are read for the word; the board's bytes come from the adapter.
        const std::array<u8, 4> saved = board->input_ports;
        const int action = read_controls_now();
        const std::array<u8, 4> read = board->input_ports;
        board->input_ports = saved;
        u16 word = 0;
        if (!pause.menu_shown())
            word = static_cast<u16>(qk1net::input_from_ports(read[0], read[1], 0) |
                                    qk1net::input_from_ports(read[0], read[2], 1) | netplay.loop.held_bits);
        word = netplay.loop.room2_tests.bot_word(word, *online, (loop.clock->now_ns() - loop.loop_start_ns) / 1000000);
        online->poll(static_cast<double>(loop.clock->now_ns()) / 1000000.0);
        if (action == hotkey_pause_menu) act_on_hotkey(events_scene(), action);
        if (!online->step(word)) {
            // A short Start or coin press waits for the next step.
            netplay.loop.held_bits = word & 0x300;
            // No frame shown is not no frame run: a watch catching up runs many unseen,
            // and a stop among them must be told before the watch reads it as out of step.
            check_core();
            break;
        }
        netplay.loop.held_bits = 0;
        online_step_done();
        const bool go_on = after_frame(false);
        check_core();
        if (!go_on || loop.core_stopped) break;
    }
}

online_scene host_program::netplay_scene() {
    return {online.get(),
            menu.get(),
            board.get(),
            settings,
            cmd,
            online_pages,
            sounds,
            audio,
            loop.record_set,
            *loop.clock,
            loop.pacing,
            window.sdl.get(),
            controls_view(),
            match_set_aside,
            code,
            game.pc_style,
            pause.online_row,
            pause.audio_paused_for_menu,
            [this] { return pause.menu_shown(); },
            [this] { pause.open(); },
            [this] { game.restart(game_view(), true); },
            [this] {
                if (pause.pages) pause.pages->baseline.held = false;
            }};
}
