// The online pass's steps at a pass's start and the starts of pass 60 (the
// command line's and the test switches'), and the online page as the pause
// menu's Online row opens it.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/files/settings_file.h"
#include "host/menu/game_menu.h"
#include "host/menu/online_menus.h"
#include "host/online/online_play.h"
#include "host/startup/command_line.h"
#include "tr/line.h"
#include "online/lobby_texts.h"
#include "online/online.h"

namespace {

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

}  // namespace

void online_play::pass_steps(const online_scene& x, u64 pass) {
    this->pass(x, pass);
    story(x);
    if (pass < 60) return;

    // The command line's start, once, at the first pass numbered 60 or more.
    if (!loop.command_line_done) {
        loop.command_line_done = true;
        if (x.cmd.host || !x.cmd.join_text.empty()) {
            OnlineSettings s = x.settings.online;
            if (s.name.empty()) s.name = "PLAYER";
            if (x.cmd.port != 0) s.port = x.cmd.port;
            tr::line status;
            bool ok = false;
            if (x.cmd.host) {
                ok = x.online->host_address(s, status);
                if (ok) std::fprintf(stderr, "online: hosting by address from the command line\n");
                else std::fprintf(stderr, "online: --host: %s\n", tr::render_english(status).c_str());
            } else {
                s.address = clean_address(x.cmd.join_text);
                ok = x.online->join_address(s, status);
                if (ok) std::fprintf(stderr, "online: joining %s from the command line\n", masked_text(s.address).c_str());
                else std::fprintf(stderr, "online: --join: %s\n", tr::render_english(status).c_str());
            }
            if (!ok && x.online->status.id < 0 && x.online->status.text.empty()) x.online->status = status;
            if (x.menu && x.menu->loaded()) open_page(x);
        }
    }

    // The test starts, read once, at pass 60.
    if (!loop.tests_read) {
        loop.tests_read = true;
        loop.test_watch_code = env_or_empty("QK1_WATCH_CODE");
        loop.test_random = env_or_empty("QK1_RANDOM");
        loop.test_join_code = env_or_empty("QK1_JOIN_CODE");
        loop.test_host_room = env_or_empty("QK1_HOST_ROOM");
        loop.test_host_public = !env_or_empty("QK1_HOST_PUBLIC").empty();
        loop.test_room2_enter = env_or_empty("QK1_ROOM2_ENTER");
        loop.test_room2_create = std::getenv("QK1_ROOM2_CREATE") != nullptr;
        loop.test_room2_rule_change = std::getenv("QK1_ROOM2_RULE_CHANGE") != nullptr;
    }
    if (pass != 60) return;
    const online_loop_state& t = loop;
    if (!t.test_watch_code.empty() || !t.test_random.empty() || !t.test_join_code.empty() ||
        !t.test_host_room.empty()) {
        OnlineSettings s = x.settings.online;
        if (t.test_host_public) s.room_listed = 2;
        tr::line status;
        bool ok = false;
        if (!t.test_watch_code.empty()) {
            // As a link does: this build's identity written as opening the online page writes it.
            if (x.menu) (void)page(x);
            ok = x.online->watch_begin(s, t.test_watch_code, status);
        } else if (!t.test_random.empty()) ok = x.online->find_random(s, status);
        else if (!t.test_join_code.empty()) ok = x.online->join_code(s, t.test_join_code, status, false);
        else ok = x.online->host_code(s, status, std::string());
        if (!ok) std::fprintf(stderr, "online: (test) %s\n", tr::render_english(status).c_str());
    }
    if (!t.test_room2_enter.empty() || t.test_room2_create) {
        OnlineSettings s = x.settings.online;
        if (t.test_host_public) s.room_listed = 2;
        if (t.test_room2_rule_change) s.rules.change = true;
        // As a link does: this build's identity written as opening the online page writes it.
        if (x.menu) (void)page(x);
        tr::line status;
        const bool ok = !t.test_room2_enter.empty() ? x.online->room2_enter(s, t.test_room2_enter, status, false)
                                                    : x.online->room2_create(s, status);
        if (!ok) std::fprintf(stderr, "online: (test) %s\n", tr::render_english(status).c_str());
    }
}

menu_page online_play::page(const online_scene& x) {
    // The pages change the player's online settings; the host writes them at its next chance.
    if (!x.pages.page) return {};
    return x.pages.page(*x.online, loop.menu_first_done, *x.board, x.settings.online, x.settings.random_p1_name,
                        *x.menu, [settings = &x.settings] { settings->changed = true; });
}

void online_play::open_page(const online_scene& x) {
    if (!x.menu || !x.menu->loaded()) return;
    if (x.menu->shown) x.menu->close();
    x.open_pause_menu();
    x.menu->select(x.online_row);
    x.menu->push(page(x));
}
