// The menus' cost: a frame's drawing at 1920 x 1080 on SDL's software renderer
// with the menu open and closed, and closed with an online match's versus
// card or connection panel showing (against the board's 17.38 ms frame), loading
// the menus with every font (time and resident memory), and the switch from
// English to Japanese up to the first picture drawn. Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "host/files/settings_file.h"
#include "host/menu/game_menu.h"
#include "host/menu/menu_hud.h"
#include "host/pages/root_page.h"
#include "tr/lookup.h"

namespace {
namespace bench_menu {

/// SDL's software renderer drawing into a 1920 x 1080 target.
struct software_output {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* target = nullptr;

    software_output() {
        if (!SDL_Init(SDL_INIT_VIDEO)) throw std::runtime_error(SDL_GetError());
        window = SDL_CreateWindow("menu bench", 640, 360, SDL_WINDOW_HIDDEN);
        renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
        if (!renderer) throw std::runtime_error(SDL_GetError());
        target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 1920, 1080);
        SDL_SetRenderTarget(renderer, target);
    }
    ~software_output() {
        SDL_DestroyTexture(target);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
    void clear() const {
        SDL_SetRenderDrawColor(renderer, 20, 60, 120, 255);
        SDL_RenderClear(renderer);
    }
};

/// Resident memory of the process, in bytes.
double resident_bytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0;
}

/// The root pause page open on Display, as the player sees it after Escape and Down.
struct open_root {
    user_settings settings;
    bool running = true, match = false;
    int phase = 0, online_row = 5;
    pause_menu_host host;
    explicit open_root(game_menu& menu) : host{menu, settings, running, match, phase, online_row} {
        open_pause_menu(host);
        menu.move(1);
    }
};

/// The menus loaded in English on the software output, open on the root page.
struct loaded_menu {
    software_output out;
    game_menu menu;
    std::unique_ptr<open_root> root;
    explicit loaded_menu(benchmark::State& state) {
        tr::set_language(0);
        if (menu.load(out.window, out.renderer, QK_MENU_ASSETS)) root = std::make_unique<open_root>(menu);
        else state.SkipWithError("the menus didn't load");
    }
};

/// Frames drawn, and the time per frame as a share of the board's frame: seconds / (17.38 ms / 100).
void render_frames(benchmark::State& state, const software_output& out, game_menu& menu) {
    for (auto _ : state) {
        out.clear();
        menu.render(true);
    }
    state.counters["frame_share_%"] = benchmark::Counter(
        17.38e-3 / 100, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void menu_render(benchmark::State& state, bool open) {
    loaded_menu loaded(state);
    if (!loaded.root) return;
    const software_output& out = loaded.out;
    game_menu& menu = loaded.menu;
    if (!open) menu.close();
    render_frames(state, out, menu);
}

void BM_MenuRender1080pOpen(benchmark::State& state) { menu_render(state, true); }
void BM_MenuRender1080pClosed(benchmark::State& state) { menu_render(state, false); }
BENCHMARK(BM_MenuRender1080pOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuRender1080pClosed)->Unit(benchmark::kMillisecond);

/// A match's card and panel: long enough names, two flags, the second row.
vs_info match_card() {
    vs_info card;
    card.left_plate = "PLAYER 1 · HOST";
    card.left_name = "ANNEMARIE";
    card.right_plate = "PLAYER 2";
    card.right_name = "BOB";
    card.line = "Connected directly · 42 ms";
    card.sub = "Both press Start";
    card.left_country = "DE";
    card.right_country = "JP";
    card.left_ziraved = "RANDOM";
    return card;
}
net_stats match_panel() {
    net_stats stats;
    stats.name = "BOB";
    stats.ping = 42;
    stats.delay = 2;
    stats.rollbacks = 3;
    stats.details = true;
    stats.jitter = 4.5;
    stats.rollback_avg = 1.5;
    stats.ahead = 0.5;
    stats.frame = 3.2;
    stats.watchers = 0;
    return stats;
}

/// The menu closed over a match: the versus card (at its full opacity, the
/// menu's clock held in the middle of it) or the connection panel.
void hud_render(benchmark::State& state, bool card) {
    loaded_menu loaded(state);
    if (!loaded.root) return;
    const software_output& out = loaded.out;
    game_menu& menu = loaded.menu;
    menu.close();
    const u64 now = 100000;
    menu.now_ms = [now] { return now; };
    if (card) {
        menu.vs(match_card(), 3.5);
        menu.now_ms = [now] { return now + 1000; };
    } else {
        menu.set_net_stats(match_panel());
    }
    render_frames(state, out, menu);
    if (card && menu.vs_until == 0) state.SkipWithError("the card didn't show");
}
void BM_MenuRender1080pVsCard(benchmark::State& state) { hud_render(state, true); }
void BM_MenuRender1080pNetPanel(benchmark::State& state) { hud_render(state, false); }
BENCHMARK(BM_MenuRender1080pVsCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuRender1080pNetPanel)->Unit(benchmark::kMillisecond);

/// The panel's refresh with the record unchanged: the markup made and
/// compared, the document left alone.
void BM_SetNetStatsUnchanged(benchmark::State& state) {
    loaded_menu loaded(state);
    if (!loaded.root) return;
    game_menu& menu = loaded.menu;
    menu.close();
    const net_stats stats = match_panel();
    menu.set_net_stats(stats);
    const std::string key = menu.net_key;
    for (auto _ : state) menu.set_net_stats(stats);
    if (menu.net_key != key) state.SkipWithError("the panel changed");
}
BENCHMARK(BM_SetNetStatsUnchanged)->Unit(benchmark::kMicrosecond);

// Run it alone (--benchmark_filter=MenuLoad) for the first load of a process,
// as the program's start-up does it; later loads find the heap grown already.
void BM_MenuLoadAllFonts(benchmark::State& state) {
    software_output out;
    double grown = 0;
    for (auto _ : state) {
        const double before = resident_bytes();
        auto menu = std::make_unique<game_menu>();
        if (!menu->load(out.window, out.renderer, QK_MENU_ASSETS)) state.SkipWithError("the menus didn't load");
        grown = std::max(grown, resident_bytes() - before);
        state.PauseTiming();
        menu.reset();
        state.ResumeTiming();
    }
    state.counters["resident_MB"] = grown / 1e6;
}
BENCHMARK(BM_MenuLoadAllFonts)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MenuEnglishToJapanese(benchmark::State& state) {
    loaded_menu loaded(state);
    if (!loaded.root) return;
    const software_output& out = loaded.out;
    game_menu& menu = loaded.menu;
    for (auto _ : state) {
        state.PauseTiming();
        tr::set_language(0);
        menu.apply_language();
        out.clear();
        menu.render(true);
        state.ResumeTiming();
        tr::set_language(2);
        menu.apply_language();
        out.clear();
        menu.render(true);
    }
    tr::set_language(0);
}
BENCHMARK(BM_MenuEnglishToJapanese)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace bench_menu
} // namespace
