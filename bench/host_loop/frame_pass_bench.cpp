// The frame loop's own cost per pass, without the board's frame: the P key's
// pause holds the machine, so a pass polls the events, asks the pacing, keeps
// the picture as it stands, draws the window and presents it. Each iteration
// enters the loop with a quit event queued, which ends it after one whole
// pass. The loop's clock is one that never waits. Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <memory>
#include <stdexcept>

#include "core/board/boot_program.h"
#include "host/files/bg_saver.h"
#include "host/frame/game_thread.h"
#include "host/frame/pass_clock.h"
#include "host/game/board_setup.h"
#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "online/menus/menus_for_host.h"
#include "online/online.h"
#include "tr/lookup.h"

namespace {
namespace bench_frame_pass {

/// Time that moves only by the loop's own sleeps, so that no pass waits.
struct still_clock final : pass_clock {
    u64 t = 5'000'000'000;
    u64 now_ns() override { return t; }
    void sleep_ns(u64 ns) override { t += ns; }
};

/// SDL's video for the run: the host's record takes its window and renderer down first.
struct video_up {
    video_up() {
        if (!SDL_Init(SDL_INIT_VIDEO)) throw std::runtime_error(SDL_GetError());
    }
    ~video_up() { SDL_Quit(); }
};

void BM_FramePassStandingStill(benchmark::State& state) {
    video_up video;
    tr::set_language(0);
    still_clock clock;
    host_program host;
    host.window.state.shape = host.settings.picture_shape;
    host.board = make_board(boot_program::regions(), host.settings, host.pass_pic);
    host.window.sdl.reset(SDL_CreateWindow("frame pass bench", 640, 480, SDL_WINDOW_HIDDEN));
    if (host.window.sdl) host.renderer.sdl.reset(SDL_CreateRenderer(host.window.sdl.get(), "software"));
    if (!host.renderer.sdl) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    host.window.start_picture(host.window_scene());
    host.loop.clock = &clock;
    host.saver = std::make_unique<bg_saver>();
    host.worker = std::make_unique<game_thread>();
    host.online = std::make_unique<Online>(*host.board, false);
    host.online_pages = menus_for_host();
    host.menu = std::make_unique<game_menu>();
    if (!host.menu->load(host.window.sdl.get(), host.renderer.sdl.get(), QK_MENU_ASSETS)) {
        state.SkipWithError("the menus didn't load");
        return;
    }
    host.switches.pacing.hidden = true;
    host.loop.key_paused = true;
    // The first pass logs the render state and uploads the picture once.
    const auto one_pass = [&host] {
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
        host.loop.running = true;
        host.frame_loop();
    };
    one_pass();
    for (auto _ : state) {
        one_pass();
        benchmark::DoNotOptimize(host.loop.pass_counter);
    }
    if (host.board->frame_counter != 0) state.SkipWithError("a board frame ran");
    host.saver->stop();
}
BENCHMARK(BM_FramePassStandingStill)->Unit(benchmark::kMicrosecond);

} // namespace bench_frame_pass
}  // namespace
