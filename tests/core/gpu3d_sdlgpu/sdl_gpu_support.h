#pragma once
// Fixtures of the SDL GPU renderer's tests: SDL's video for the process (the
// tests run on Mesa's software Vulkan under a virtual display; a missing device
// fails them), a hidden window with SDL's "gpu" renderer, reading a texture
// back.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/types.h"
#include "core/video/video_support.h"

namespace sdl_gpu_test {

/// SDL's video subsystem for the whole test process. No SDL_Quit: the
/// libraries SDL and the Vulkan loader opened stay until the process ends, so
/// the sanitizers can tell their memory from ours by library name.
class sdl_video : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
};

/// A hidden window and SDL's GPU renderer on it.
struct gpu_window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;

    gpu_window() {
        window = SDL_CreateWindow("gpu3d test", 320, 240, SDL_WINDOW_HIDDEN);
        if (window) renderer = SDL_CreateRenderer(window, "gpu");
    }
    ~gpu_window() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }
    gpu_window(const gpu_window&) = delete;
    gpu_window& operator=(const gpu_window&) = delete;
    SDL_GPUDevice* device() const { return renderer ? SDL_GetGPURendererDevice(renderer) : nullptr; }
};

/// The bytes of an RGBA texture of w x h, row after row.
inline std::vector<u8> read_texture(SDL_GPUDevice* device, SDL_GPUTexture* texture, s32 w, s32 h) {
    const Uint32 bytes = static_cast<Uint32>(w * h * 4);
    SDL_GPUTransferBufferCreateInfo info{};
    info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
    info.size = bytes;
    SDL_GPUTransferBuffer* tb = SDL_CreateGPUTransferBuffer(device, &info);
    std::vector<u8> out;
    if (!tb) return out;
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    SDL_GPUTextureRegion from{};
    from.texture = texture;
    from.w = static_cast<Uint32>(w);
    from.h = static_cast<Uint32>(h);
    from.d = 1;
    SDL_GPUTextureTransferInfo to{};
    to.transfer_buffer = tb;
    to.pixels_per_row = static_cast<Uint32>(w);
    to.rows_per_layer = static_cast<Uint32>(h);
    SDL_DownloadFromGPUTexture(copy, &from, &to);
    SDL_EndGPUCopyPass(copy);
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    if (fence) {
        SDL_WaitForGPUFences(device, true, &fence, 1);
        SDL_ReleaseGPUFence(device, fence);
        const u8* mapped = static_cast<const u8*>(SDL_MapGPUTransferBuffer(device, tb, false));
        if (mapped) out.assign(mapped, mapped + bytes);
        SDL_UnmapGPUTransferBuffer(device, tb);
    }
    SDL_ReleaseGPUTransferBuffer(device, tb);
    return out;
}

using video_test::logged;

} // namespace sdl_gpu_test
