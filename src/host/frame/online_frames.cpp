// Online play in the frame loop: the online pass at each pass's start, the
// starts of pass 60 (the command line's and the test switches'), and the
// frames of an online match or a watch, run through the online client instead
// of the board's own frame runner.

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "host/pages/root_page.h"
#include "host/online/online_pass.h"
#include "tr/line.h"
#include "netgame/ports.h"
#include "online/lobby_texts.h"
#include "online/online.h"

namespace {

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

}  // namespace

void host_program::online_pass_steps(u64 pass) {
    online_pass(*this, pass);
    online_story();
    if (pass < 60) return;

    // The command line's start, once, at the first pass numbered 60 or more.
    if (!online_loop.command_line_done) {
        online_loop.command_line_done = true;
        if (cmd.host || !cmd.join_text.empty()) {
            OnlineSettings s = settings.online;
            if (s.name.empty()) s.name = "PLAYER";
            if (cmd.port != 0) s.port = cmd.port;
            tr::line status;
            bool ok = false;
            if (cmd.host) {
                ok = online->host_address(s, status);
                if (ok) std::fprintf(stderr, "online: hosting by address from the command line\n");
                else std::fprintf(stderr, "online: --host: %s\n", tr::render_english(status).c_str());
            } else {
                s.address = clean_address(cmd.join_text);
                ok = online->join_address(s, status);
                if (ok) std::fprintf(stderr, "online: joining %s from the command line\n", masked_text(s.address).c_str());
                else std::fprintf(stderr, "online: --join: %s\n", tr::render_english(status).c_str());
            }
            if (!ok && online->status.id < 0 && online->status.text.empty()) online->status = status;
            if (menu && menu->loaded()) open_online_page();
        }
    }

    // The test starts, read once, at pass 60.
    if (!online_loop.tests_read) {
        online_loop.tests_read = true;
        online_loop.test_watch_code = env_or_empty("QK1_WATCH_CODE");
        online_loop.test_random = env_or_empty("QK1_RANDOM");
        online_loop.test_join_code = env_or_empty("QK1_JOIN_CODE");
        online_loop.test_host_room = env_or_empty("QK1_HOST_ROOM");
        online_loop.test_host_public = !env_or_empty("QK1_HOST_PUBLIC").empty();
        online_loop.test_room2_enter = env_or_empty("QK1_ROOM2_ENTER");
        online_loop.test_room2_create = std::getenv("QK1_ROOM2_CREATE") != nullptr;
        online_loop.test_room2_rule_change = std::getenv("QK1_ROOM2_RULE_CHANGE") != nullptr;
    }
    if (pass != 60) return;
    const online_loop_state& t = online_loop;
    if (!t.test_watch_code.empty() || !t.test_random.empty() || !t.test_join_code.empty() ||
        !t.test_host_room.empty()) {
        OnlineSettings s = settings.online;
        if (t.test_host_public) s.room_listed = 2;
        tr::line status;
        bool ok = false;
        if (!t.test_watch_code.empty()) {
            // As a link does: this build's identity written as opening the online page writes it.
            if (menu) (void)online_page();
            ok = online->watch_begin(s, t.test_watch_code, status);
        } else if (!t.test_random.empty()) ok = online->find_random(s, status);
        else if (!t.test_join_code.empty()) ok = online->join_code(s, t.test_join_code, status, false);
        else ok = online->host_code(s, status, std::string());
        if (!ok) std::fprintf(stderr, "online: (test) %s\n", tr::render_english(status).c_str());
    }
    if (!t.test_room2_enter.empty() || t.test_room2_create) {
        OnlineSettings s = settings.online;
        if (t.test_host_public) s.room_listed = 2;
        if (t.test_room2_rule_change) s.rules.change = true;
        // As a link does: this build's identity written as opening the online page writes it.
        if (menu) (void)online_page();
        tr::line status;
        const bool ok = !t.test_room2_enter.empty() ? online->room2_enter(s, t.test_room2_enter, status, false)
                                                    : online->room2_create(s, status);
        if (!ok) std::fprintf(stderr, "online: (test) %s\n", tr::render_english(status).c_str());
    }
}

void host_program::run_online_frames(int due) {
    for (int i = 0; i < due && running; ++i) {
        if (online->phase != 3 && online->phase != 4) break;
        // The controls are read for the word; the board's bytes come from the adapter.
        const std::array<u8, 4> saved = board->input_ports;
        const int action = read_controls_now();
        const std::array<u8, 4> read = board->input_ports;
        board->input_ports = saved;
        u16 word = 0;
        if (!menu_shown())
            word = static_cast<u16>(qk1net::input_from_ports(read[0], read[1], 0) |
                                    qk1net::input_from_ports(read[0], read[2], 1) | online_loop.held_bits);
        word = online_loop.room2_tests.bot_word(word, *online, (clock->now_ns() - loop_start_ns) / 1000000);
        online->poll(static_cast<double>(clock->now_ns()) / 1000000.0);
        if (action == hotkey_pause_menu) open_pause_menu();
        if (!online->step(word)) {
            // A short Start or coin press waits for the next step.
            online_loop.held_bits = word & 0x300;
            // No frame shown is not no frame run: a watch catching up runs many unseen,
            // and a stop among them must be told before the watch reads it as out of step.
            check_core();
            break;
        }
        online_loop.held_bits = 0;
        online_step_done();
        const bool go_on = after_frame(false);
        check_core();
        if (!go_on || core_stopped) break;
    }
}

menu_page host_program::online_page() {
    // The pages change the player's online settings; the host writes them at its next chance.
    if (!online_pages.page) return {};
    return online_pages.page(*online, online_loop.menu_first_done, *board, settings.online, settings.random_p1_name,
                             *menu, [this] { settings.changed = true; });
}

void host_program::open_online_page() {
    if (!menu || !menu->loaded()) return;
    if (menu->shown) menu->close();
    open_pause_menu();
    menu->select(pause.online_row);
    menu->push(online_page());
}
