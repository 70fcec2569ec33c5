// The stages after the composition that QK_GPU_CHECK compares with the CPU's
// as well, since the players see the picture through them: the reduced
// picture of 2x and 3x antialiasing, against the compositor's own filter
// worked out on the CPU, and the colour pass's output, against its formula.

#include <SDL3/SDL.h>

#include <array>
#include <cstdio>
#include <vector>

#include "core/board/kestrel.h"
#include "host/files/settings_file.h"
#include "host/picture/colour_pass.h"
#include "host/picture/gpu_compositor.h"
#include "host/picture/window_picture.h"
#include "host/render/pass_picture.h"

namespace {

/// The colour pass's output of a texture of w x h drawn 1:1 into a target of
/// its own, XRGB; empty when it can't be had or the pass doesn't run here.
std::vector<u32> colour_pass_output(SDL_Renderer* r, colour_pass_state& pass, SDL_Texture* texture, int w, int h,
                                    int profile, int brightness, int gamma) {
    std::vector<u32> out;
    SDL_Texture* target = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!target) return out;
    SDL_Texture* was = SDL_GetRenderTarget(r);
    SDL_Surface* read = nullptr;
    if (SDL_SetTextureBlendMode(target, SDL_BLENDMODE_NONE) && SDL_SetRenderTarget(r, target) &&
        colour_pass(pass, r, texture, nullptr, profile, brightness, gamma) && !pass.failed)
        read = SDL_RenderReadPixels(r, nullptr);
    SDL_SetRenderTarget(r, was);
    SDL_DestroyTexture(target);
    SDL_Surface* plain = read ? SDL_ConvertSurface(read, SDL_PIXELFORMAT_XRGB8888) : nullptr;
    SDL_DestroySurface(read);
    if (!plain) return out;
    if (plain->w == w && plain->h == h) {
        out.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            const u32* row = reinterpret_cast<const u32*>(static_cast<const u8*>(plain->pixels) + y * plain->pitch);
            for (int x = 0; x < w; ++x) out[static_cast<std::size_t>(y) * w + x] = row[x] & 0xFFFFFFu;
        }
    }
    SDL_DestroySurface(plain);
    return out;
}

} // namespace

bool pass_picture::check_after_composition(const picture_scene& x, int number, double moment) {
    const pass_picture& p = *this;
    bool differs = false;
    const auto report = [&](const char* stage, long long differing) {
        if (differing == 0) return;
        differs = true;
        std::fprintf(stderr, "gpu check: picture %d, %s: %lld pixels differ (frame %llu, moment %.4f)\n", number, stage,
                     differing, static_cast<unsigned long long>(x.board.frame_counter), moment);
    };
    const int f = window_picture::factor(x.board, x.settings);
    const auto [w, h] = window_picture::size(x.board, x.settings);
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<u32> reduced;
    const std::vector<u32>* shown = &p.read_back;
    gpu_compositor& compositor = *x.picture.compositor;
    SDL_Texture* shown_texture = compositor.output();
    if (f >= 2) {
        std::vector<u32> cpu;
        reduce_as_compositor(p.cpu_picture.data(), x.board.frame_bitmap.width, x.board.frame_bitmap.height, f, w, h, cpu);
        const bool read = compositor.reduced() && compositor.read_back_reduced(reduced) && reduced.size() == n;
        report("reduced", read ? compare_pictures(cpu.data(), reduced.data(), n, true).differing : -1);
        if (!read) return differs;
        shown = &reduced;
        shown_texture = compositor.reduced();
    }
    const int profile = x.settings.crt_colours, brightness = x.settings.brightness, gamma = x.settings.gamma;
    colour_pass_state& colour = x.picture.output.colour;
    if (colour_pass_changes(profile, brightness, gamma) && !colour.failed) {
        const std::vector<u32> gpu =
            colour_pass_output(x.renderer, colour, shown_texture, w, h, profile, brightness, gamma);
        // A pass that can't run here draws the picture plainly: nothing to compare.
        if (!colour.failed) {
            std::vector<u32> cpu(n);
            const std::array<float, 12> u = colour_uniforms(profile, brightness, gamma);
            for (std::size_t i = 0; i < n && i < shown->size(); ++i) cpu[i] = colour_pass_pixel((*shown)[i], u);
            report("through the colour pass",
                   gpu.size() == n && shown->size() == n ? compare_pictures(cpu.data(), gpu.data(), n, true).differing
                                                         : -1);
        }
    }
    return differs;
}
