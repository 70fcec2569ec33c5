// The online menus rebuild a page and its whole screen string on every change
// (an action, a refresh while an activity runs, a key on a text page): the
// online page chosen from the client's state with its screen, the name page's
// screen with its on-screen keyboard, and the keyboards alone.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "host/menu/game_menu.h"
#include "online/lobby_texts.h"
#include "online/menus/name_pages.h"
#include "online/menus/online_page.h"
#include "online/menus/text_entry.h"
#include "online/online.h"
#include "tr/lookup.h"

namespace {
namespace bench_online_menus {

/// One client on the synthetic boot program's board, made once.
struct Client {
    kestrel board{boot_program::regions()};
    Online online{board, true};
    OnlineSettings settings;
    game_menu menu;
};

Client& client() {
    static Client* const c = new Client;
    return *c;
}

/// The client in a state: 0 idle (the room browser), 1 hosting by code, 2 a failed activity.
void set_state(Client& c, int state) {
    c.online.set_phase(state == 1 ? 1 : 0, state == 1 ? 3 : 0);
    c.online.via_lobby = state == 1;
    c.online.code = "KXQ4M7";
    c.online.status = state == 2 ? tr::line(tr::NO_LOBBY) : tr::line();
    c.settings.name = "ANN LEE";
}

void BM_OnlinePageWithItsScreen(benchmark::State& state) {
    tr::set_language(0);
    Client& c = client();
    set_state(c, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        menu_page p = online_menu::page(c.online, c.settings, c.menu, [] {});
        std::string screen = p.screen(p.first_selectable(), state.range(1) != 0);
        benchmark::DoNotOptimize(screen.data());
    }
}
BENCHMARK(BM_OnlinePageWithItsScreen)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"state", "pad"});

void BM_NamePageWithItsKeyboard(benchmark::State& state) {
    tr::set_language(0);
    Client& c = client();
    c.settings.name = "ANN LEE";
    for (auto _ : state) {
        menu_page p = online_menu::name_page(c.settings, c.menu, [] {}, nullptr);
        std::string screen = p.screen(5, true);
        benchmark::DoNotOptimize(screen.data());
    }
}
BENCHMARK(BM_NamePageWithItsKeyboard);

void BM_KeyboardMarkup(benchmark::State& state) {
    tr::set_language(0);
    const online_menu::entry_field& f = state.range(0) == 0   ? online_menu::name_field()
                                        : state.range(0) == 1 ? online_menu::code_field()
                                                              : online_menu::address_field();
    for (auto _ : state) {
        std::string m = online_menu::keyboard_markup(f.keys, f.per_row, 3, f.ok_key, f.kind);
        benchmark::DoNotOptimize(m.data());
    }
}
BENCHMARK(BM_KeyboardMarkup)->Arg(0)->Arg(1)->Arg(2)->ArgName("field");

}  // namespace bench_online_menus
}  // namespace
