// The online menus rebuild a page and its whole screen string on every change
// (an action, a refresh while an activity runs, a key on a text page): the
// online page chosen from the client's state with its screen, the name page's
// screen with its on-screen keyboard, and the keyboards alone.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "host/menu/game_menu.h"
#include "online/lobby_texts.h"
#include "online/menus/browser.h"
#include "online/menus/room_order.h"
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

// The room browser is rebuilt each time the lobby's list changes and redrawn
// at every key: the page with its markup for a full list, the order alone,
// and the poll of a pass in which nothing changed (it builds no page).

/// n rooms of every kind, texts at their longest, half of them in play.
std::vector<Online::RoomRow> rooms(int n) {
    std::vector<Online::RoomRow> out;
    for (int i = 0; i < n; ++i) {
        Online::RoomRow r;
        const std::string k = std::to_string(i);
        r.names[0] = "WWWWWWW" + k;
        r.countries[0] = "DE";
        r.code = "K" + k;
        r.since = (i * 7919) % 1000;
        r.region = i % 3 ? "EU" : "AS";
        r.name = i % 4 ? "" : "WWWWWWWWWWWWWWWW";
        if (i % 2) {
            r.playing = 1;
            r.names[1] = "JJJJJJJ" + k;
            r.countries[1] = "FR";
            r.tally[0] = 12;
            r.tally[1] = 9;
            r.watchers = i % 17;
            r.watch = "W" + k;
        }
        out.push_back(r);
    }
    return out;
}

Client& with_rooms(int n) {
    tr::set_language(0);
    Client& c = client();
    set_state(c, 0);
    c.settings.lobby = "none";
    c.online.rooms = rooms(n);
    c.online.list_state = 1;
    c.online.you_country = "EU";
    c.online.watch_feature = 1;
    ++c.online.list_revision;
    online_menu::browser_state().reset();
    return c;
}

void BM_BrowserPageWithItsMarkup(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Client& c = with_rooms(n);
    for (auto _ : state) {
        menu_page p = online_menu::page(c.online, c.settings, c.menu, [] {});
        // A room in the middle of the list selected: the window scrolled to it.
        std::string screen = p.screen(n > 0 ? online_menu::row_first_room + n / 2 : 1, false);
        benchmark::DoNotOptimize(screen.data());
    }
}
BENCHMARK(BM_BrowserPageWithItsMarkup)->Arg(0)->Arg(7)->Arg(100)->ArgName("rooms");

void BM_BrowserMarkupAlone(benchmark::State& state) {
    Client& c = with_rooms(100);
    menu_page p = online_menu::page(c.online, c.settings, c.menu, [] {});
    int selected = online_menu::row_first_room;
    for (auto _ : state) {
        std::string screen = p.screen(selected, false);
        benchmark::DoNotOptimize(screen.data());
        selected = selected == online_menu::row_first_room + 99 ? online_menu::row_first_room : selected + 1;
    }
}
BENCHMARK(BM_BrowserMarkupAlone);

void BM_RoomOrder(benchmark::State& state) {
    const std::vector<Online::RoomRow> list = rooms(100);
    for (auto _ : state) {
        std::vector<Online::RoomRow> copy = list;
        online_menu::sort_rooms(copy, "EU");
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_RoomOrder);

/// A pass of the frame loop with the browser open and nothing new from the
/// lobby: the poll builds no page ("pages" counts the pages it built).
void BM_BrowserPollNothingChanged(benchmark::State& state) {
    Client& c = with_rooms(100);
    menu_page shown = online_menu::page(c.online, c.settings, c.menu, [] {});
    benchmark::DoNotOptimize(shown.rows.data());
    online_menu::browser_state().players_shown = c.online.players_online(c.settings);
    long pages = 0;
    const auto build = [&] {
        ++pages;
        return online_menu::page(c.online, c.settings, c.menu, [] {});
    };
    for (auto _ : state) benchmark::DoNotOptimize(online_menu::menu_poll(c.online, c.settings, c.menu, build));
    state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_BrowserPollNothingChanged);

}  // namespace bench_online_menus
}  // namespace
