// The room browser is rebuilt each time the lobby's list changes and redrawn
// at every key: the page with its markup for a full list, the order alone,
// and the poll of a pass in which nothing changed (it builds no page).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "host/menu/game_menu.h"
#include "online/menus/browser.h"
#include "online/menus/online_page.h"
#include "online/menus/room_order.h"
#include "online/online.h"
#include "tr/lookup.h"

namespace {
namespace bench_browser {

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
    c.settings.name = "ANN LEE";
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

}  // namespace bench_browser
}  // namespace
