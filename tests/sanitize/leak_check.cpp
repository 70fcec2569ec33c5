// Leaks one allocation of its own on purpose, after SDL has loaded the
// graphics drivers (a window, a renderer and a GPU device): the sanitize
// build's check that LeakSanitizer, under tests/lsan.supp, still reports our
// leaks while it leaves the drivers' out (check_leaks.sh runs it).
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

namespace {

// Not inlined, so that the report names it.
[[gnu::noinline]] char* leak_check_allocation() {
    char* p = new char[4321];
    std::memset(p, 1, 4321);
    return p;
}

char* volatile kept = nullptr;

} // namespace

int main() {
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "leak_check: SDL_Init: %s\n", SDL_GetError());
        return 2;
    }
    SDL_Window* window = SDL_CreateWindow("leak check", 64, 64, 0);
    if (!window) {
        std::fprintf(stderr, "leak_check: SDL_CreateWindow: %s\n", SDL_GetError());
        return 2;
    }
    // SDL's GPU renderer and a GPU device of our own, each drawing a frame, as
    // the program does: the drivers keep allocations until exit that only
    // their modules' data point to (reported under unknown modules once
    // dlclose has unmapped them).
    SDL_Renderer* renderer = SDL_CreateRenderer(window, "gpu");
    if (!renderer) renderer = SDL_CreateRenderer(window, nullptr);
    std::printf("leak_check: renderer %s\n", renderer ? SDL_GetRendererName(renderer) : "none");
    if (renderer) {
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        SDL_DestroyRenderer(renderer);
    }
    SDL_GPUDevice* device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
    std::printf("leak_check: GPU device %s\n", device ? SDL_GetGPUDeviceDriver(device) : "none");
    if (device) {
        if (SDL_ClaimWindowForGPUDevice(device, window)) {
            SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
            SDL_GPUTexture* target = nullptr;
            if (commands) {
                SDL_WaitAndAcquireGPUSwapchainTexture(commands, window, &target, nullptr, nullptr);
                SDL_SubmitGPUCommandBuffer(commands);
            }
            SDL_WaitForGPUIdle(device);
            SDL_ReleaseWindowFromGPUDevice(device, window);
        }
        SDL_DestroyGPUDevice(device);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();

    kept = leak_check_allocation();
    kept = nullptr; // now unreachable: a leak of ours
    return 0;
}
