// The host's online pass, once per frame in an online match where nothing
// changes (aim: well below 50 us): the session connected on a wire nobody
// answers, both players in the game, the versus card over, the connection
// panel on. The session's clock stands still (so the link is never given
// up); the menu's clock moves a frame per pass, so the panel is filled
// again every 250 ms as in play. Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "core/board/boot_program.h"
#include "core/rec/runtime.h"
#include "host/fake_clock.h"
#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "host/online/online_play.h"
#include "tr/lookup.h"
#include "net/session.h"
#include "net/test_links.h"
#include "online/menus/menus_for_host.h"
#include "online/online.h"

namespace {
namespace bench_online_pass {

/// A hidden window with SDL's software renderer.
struct hidden_window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    hidden_window() {
        if (!SDL_Init(SDL_INIT_VIDEO)) throw std::runtime_error(SDL_GetError());
        window = SDL_CreateWindow("online pass bench", 1280, 720, SDL_WINDOW_HIDDEN);
        renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
        if (!renderer) throw std::runtime_error(SDL_GetError());
    }
    ~hidden_window() {
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

void BM_OnlinePassInAQuietMatch(benchmark::State& state) {
    hidden_window out;
    tr::set_language(0);
    fake_clock clock;
    qknet::SimWire wire{{}, {}, 1};
    u64 menu_now = 100000;
    host_program host;
    host.board = std::make_unique<kestrel>(boot_program::regions());
    host.code.interpreting = true;
    host.loop.clock = &clock;
    host.online = std::make_unique<Online>(*host.board, false);
    host.online_pages = menus_for_host();
    host.menu = std::make_unique<game_menu>();
    host.menu->now_ms = [&menu_now] { return menu_now; };
    host.netplay.loop.hud.chime = [](float) {};
    if (!host.menu->load(out.window, out.renderer, QK_MENU_ASSETS)) {
        state.SkipWithError("the menus didn't load");
        return;
    }
    Online& o = *host.online;
    o.side = 1;
    o.session = std::make_unique<qknet::Session>(wire.end_a(), o.adapter, qknet::PeerInfo{}, qknet::Session::Tuning{},
                                                 true, std::vector<unsigned char>{});
    o.session->peer_name = "BOB";
    o.session->ping_ms = 42;
    o.settings.name = "ann";
    o.own_country = "DE";
    o.peer_country = "JP";
    host.settings.online.connection = 2;
    // The match begins (its log lines go to stderr once), the card runs out,
    // both players join: after a second of passes nothing changes any more.
    o.phase = 3;
    o.notices.push_back({0, tr::line::from_text("PLAYING ANN vs BOB")});
    o.live_rounds.stable_bits = 3;
    u64 pass = 1;
    const online_scene scene = host.netplay_scene();
    host.netplay.pass(scene, pass++);
    menu_now += 4000;
    for (int i = 0; i < 60; ++i, menu_now += 16) host.netplay.pass(scene, pass++);
    if (!host.netplay.loop.hud.net_ok || o.session->interrupted) state.SkipWithError("the match is not on");
    const std::string net_key = host.menu->net_key;
    for (auto _ : state) {
        host.netplay.pass(scene, pass++);
        menu_now += 16;
    }
    if (host.menu->net_key != net_key) state.SkipWithError("the panel changed");
    state.counters["frame_share_%"] = benchmark::Counter(
        17.38e-3 / 100, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    o.session.reset();
    host.online.reset();
    rec::detach(host.board->cpu);
}
BENCHMARK(BM_OnlinePassInAQuietMatch)->Unit(benchmark::kMicrosecond);

} // namespace bench_online_pass
}  // namespace
