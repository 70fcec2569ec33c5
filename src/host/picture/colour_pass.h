#pragma once
// The colour pass: the picture drawn through a small fragment program that
// decodes it to linear light, applies a CRT phosphor profile and brightness,
// and encodes it for the screen again. Only SDL's GPU renderer takes custom
// fragment programs; elsewhere the picture is drawn plainly.

#include <SDL3/SDL.h>

#include <array>

#include "core/common/types.h"

namespace colour_pass_profiles {

/// A CRT colour profile: its name, the decoding exponent (0: the sRGB curve)
/// and the matrix applied to linear RGB (rows).
struct profile {
    const char* name;
    float exponent;
    std::array<float, 9> matrix;
};

inline constexpr int count = 6;
/// The profiles by the setting crt_colours; a value outside 0..5 takes the first.
const profile& by_setting(int crt_colours);

} // namespace colour_pass_profiles

/// The fragment program's uniform block: three rows of four floats, the
/// matrix scaled by the brightness, the decoding exponent in row 1's fourth.
std::array<float, 12> colour_uniforms(int profile, int brightness, int gamma);

/// What the fragment program makes of one pixel (0x00RRGGBB) with these
/// uniforms, worked out on the CPU in single precision and rounded to 8 bits.
u32 colour_pass_pixel(u32 rgb, const std::array<float, 12>& uniforms);
/// The pass changes the picture with these settings (else it is drawn plainly).
inline bool colour_pass_changes(int profile, int brightness, int gamma) {
    return profile >= 1 || brightness != 100 || gamma != 100;
}

/// What the pass keeps for the renderer it was made for.
struct colour_pass_state {
    colour_pass_state() = default;
    ~colour_pass_state() { release(); }
    colour_pass_state(const colour_pass_state&) = delete;
    colour_pass_state& operator=(const colour_pass_state&) = delete;

    /// Destroys the GPU objects; before the renderer goes.
    void release();
    /// After a device reset: the settings are uploaded again at the next draw.
    void forget_settings() { uploaded = false; }

    SDL_Renderer* renderer = nullptr;  ///< the renderer the state was made for
    SDL_GPUDevice* device = nullptr;
    SDL_GPUShader* shader = nullptr;
    SDL_GPURenderState* state = nullptr;
    bool failed = false;  ///< no pass on this renderer
    bool uploaded = false;
    int profile = 0, brightness = 100, gamma = 100;  ///< the settings last uploaded
};

/// Draws the texture to dst (null: the whole target) through the colour pass,
/// or plainly when the settings change nothing or the renderer can't take it.
bool colour_pass(colour_pass_state& pass, SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* dst,
                 int profile, int brightness, int gamma);
