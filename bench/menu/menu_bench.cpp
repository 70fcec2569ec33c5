// The menus' cost: a frame's drawing at 1920 x 1080 on SDL's software renderer
// with the menu open and closed (against the board's 17.38 ms frame), loading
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
#include "host/pages/root_page.h"
#include "host/tr/lookup.h"

namespace {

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

void menu_render(benchmark::State& state, bool open) {
    loaded_menu loaded(state);
    if (!loaded.root) return;
    const software_output& out = loaded.out;
    game_menu& menu = loaded.menu;
    if (!open) menu.close();
    for (auto _ : state) {
        out.clear();
        menu.render(true);
    }
    // The time per frame as a share of the board's frame: seconds / (17.38 ms / 100).
    state.counters["frame_share_%"] = benchmark::Counter(
        17.38e-3 / 100, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MenuRender1080pOpen(benchmark::State& state) { menu_render(state, true); }
void BM_MenuRender1080pClosed(benchmark::State& state) { menu_render(state, false); }
BENCHMARK(BM_MenuRender1080pOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuRender1080pClosed)->Unit(benchmark::kMillisecond);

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

} // namespace
