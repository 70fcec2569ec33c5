// The picture of the synthetic boot program at render scale 4 on SDL's GPU
// renderer (needs a display and a Vulkan device, e.g. xvfb-run on Mesa's
// software driver): put together from its parts by the GPU compositor, against
// the whole CPU picture uploaded. One iteration is one frame's picture made
// and presented; the board's frame and drawing are outside the timing. The
// counter upload_share is the pixels uploaded per picture after the first, as
// a share of the picture's pixels.

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <memory>
#include <vector>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "host/picture/gpu_compositor.h"
#include "host/picture/picture_upload.h"

namespace {
namespace bench_gpu_compositor {

constexpr int scale = 4;

/// A hidden window with SDL's GPU renderer, and the board at 4x past its boot code.
struct picture_rig {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<kestrel> board = std::make_unique<kestrel>(boot_program::regions());

    picture_rig() {
        if (!SDL_Init(SDL_INIT_VIDEO)) return;
        window = SDL_CreateWindow("compositor bench", 496 * scale / 2, 384 * scale / 2, SDL_WINDOW_HIDDEN);
        if (window) renderer = SDL_CreateRenderer(window, "gpu");
        board->set_scale(scale);
        board->enable_captures(true);
        board->reset();
        board->run_frame();
    }
    ~picture_rig() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }
    picture_rig(const picture_rig&) = delete;
    picture_rig& operator=(const picture_rig&) = delete;

    int width() const { return board->frame_bitmap.width; }
    int height() const { return board->frame_bitmap.height; }
    bool present(SDL_Texture* t) {
        return SDL_RenderTexture(renderer, t, nullptr, nullptr) && SDL_RenderPresent(renderer);
    }
};

/// Composes one picture per iteration: `next` makes the parts outside the timing.
template <class Next>
void compose_pictures(benchmark::State& state, picture_rig& rig, Next next) {
    gpu_compositor comp;
    if (!rig.renderer || !comp.setup(rig.renderer)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    // The first picture uploads everything.
    const kestrel::gpu_parts* parts = next();
    if (!parts || !comp.compose(*parts, rig.width(), rig.height(), 1)) {
        state.SkipWithError("the first picture couldn't be put together");
        return;
    }
    const u64 first = comp.stats().pixels_uploaded;
    u64 pictures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        parts = next();
        state.ResumeTiming();
        if (!parts || !comp.compose(*parts, rig.width(), rig.height(), 1) || !rig.present(comp.output())) {
            state.SkipWithError("a picture couldn't be put together");
            return;
        }
        ++pictures;
    }
    const double pixels = static_cast<double>(rig.width()) * rig.height();
    state.counters["upload_share"] =
        static_cast<double>(comp.stats().pixels_uploaded - first) / (static_cast<double>(pictures) * pixels);
    state.counters["first_share"] = static_cast<double>(first) / pixels;
}

/// As the frame loop runs it: each frame's capture fills the board's own
/// parts, then the pass draws the picture it shows into the host's.
void compositor_frame_parts_4x(benchmark::State& state) {
    picture_rig rig;
    rig.board->parts_flag = true;
    kestrel::gpu_parts parts;
    compose_pictures(state, rig, [&]() -> const kestrel::gpu_parts* {
        rig.board->run_frame();
        const double t = static_cast<double>(rig.board->frame_counter) - 1;
        return rig.board->draw_parts(t, &parts, true) == 1 ? &parts : nullptr;
    });
}
BENCHMARK(compositor_frame_parts_4x)->Iterations(600)->Unit(benchmark::kMillisecond);

/// The same picture drawn again as parts without a frame between (a redraw).
void compositor_redrawn_parts_4x(benchmark::State& state) {
    picture_rig rig;
    kestrel::gpu_parts parts;
    compose_pictures(state, rig, [&]() -> const kestrel::gpu_parts* {
        const double t = static_cast<double>(rig.board->frame_counter);
        return rig.board->draw_parts(t, &parts, true) == 1 ? &parts : nullptr;
    });
}
BENCHMARK(compositor_redrawn_parts_4x)->Iterations(600)->Unit(benchmark::kMillisecond);

void compositor_whole_upload_4x(benchmark::State& state) {
    picture_rig rig;
    if (!rig.renderer) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Texture* texture = SDL_CreateTexture(rig.renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             rig.width(), rig.height());
    std::vector<u32> buffer;
    for (auto _ : state) {
        state.PauseTiming();
        rig.board->run_frame();
        rig.board->redraw();
        state.ResumeTiming();
        if (!upload_frame(texture, rig.board->frame_bitmap, 1, buffer) || !rig.present(texture)) {
            state.SkipWithError("the picture couldn't be uploaded");
            break;
        }
    }
    SDL_DestroyTexture(texture);
}
BENCHMARK(compositor_whole_upload_4x)->Iterations(600)->Unit(benchmark::kMillisecond);

} // namespace bench_gpu_compositor
} // namespace
