/*
 * Draws a texture through a fragment program that changes its colours, or plainly when the
 * settings change nothing or the program can't be had. Settings become a twelve-float uniform
 * block, which is uploaded only when it differs from the last one sent. colour_pass_pixel does the
 * same arithmetic for one pixel on the CPU. The state record belongs to one renderer; meeting
 * another releases it and builds it anew, and it must be released before its renderer goes.
 */
#include "host/picture/colour_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/picture/shader_code.h"
#include "shaders/colour_pass.h"

namespace colour_pass_profiles {

namespace {

// Phosphor primaries and white points of arcade and studio monitors, and the
// broadcast standards' decoding, as matrices on linear sRGB.
constexpr std::array<profile, count> table{{
    {"Off", 0.0f, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"ORBA arcade (ARI, 9300 K)", 2.5f,
     {1.32721281f, -0.380210906f, -0.100360803f, -0.0241848994f, 0.954450607f, 0.0807358995f, -0.0239585992f,
      -0.0409736f, 1.40765643f}},
    {"Sony PVM-20M2U (9300 K)", 2.25f,
     {0.924139202f, -0.0690701008f, -0.00842790026f, 0.0231961999f, 0.972922206f, 0.0148831997f, -0.00548759988f,
      0.0098221004f, 1.33838975f}},
    {"BT.601 NTSC (9300 K, Japan)", 0.0f,
     {0.782249093f, 0.0506169014f, 0.0137751997f, 0.0147968996f, 0.9741745f, 0.0220302008f, -0.00135010004f,
      -0.00440770015f, 1.34848201f}},
    {"BT.601 NTSC (6500 K, US)", 0.0f,
     {0.939542115f, 0.0501814f, 0.0102765998f, 0.0177721996f, 0.965792894f, 0.0164349005f, -0.00162160001f,
      -0.00436969986f, 1.00599134f}},
    {"BT.601 PAL (6500 K, Europe, Australia)", 0.0f,
     {1.04404318f, -0.0440431982f, 0, 0, 1, 0, 0, 0.0117934002f, 0.988206625f}},
}};

} // namespace

const profile& by_setting(int crt_colours) {
    return table[static_cast<std::size_t>(crt_colours >= 0 && crt_colours < count ? crt_colours : 0)];
}

} // namespace colour_pass_profiles

std::array<float, 12> colour_uniforms(int profile, int brightness, int gamma) {
    const colour_pass_profiles::profile& p = colour_pass_profiles::by_setting(profile);
    // Brightness is a percentage of the encoded signal, turned into a factor on linear light: 50
    // gives 0.5^2.2, about 0.22.
    const float k = std::pow(static_cast<float>(brightness) / 100.0f, 2.2f);
    const float e = p.exponent;
    // At gamma 100 an exponent of 0 passes through and selects the sRGB curve. Any other gamma
    // needs a real power, so 2.2 stands in for 0: gamma 110 without a profile gives 2.2 / 1.1 =
    // 2.0.
    const float g = gamma == 100 ? e : (e > 0 ? e : 2.2f) / (static_cast<float>(gamma) / 100.0f);
    std::array<float, 12> u{};
    // Three matrix columns go into rows of four, so element 3 of the matrix lands at u[4]. The
    // fourth floats stay zero except u[3], set below.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            u[static_cast<std::size_t>(4 * r + c)] = p.matrix[static_cast<std::size_t>(3 * r + c)] * k;
    u[3] = g;
    return u;
}

u32 colour_pass_pixel(u32 rgb, const std::array<float, 12>& u) {
    float linear[3];
    for (int i = 0; i < 3; ++i) {
        const float c = static_cast<float>((rgb >> (16 - 8 * i)) & 0xFF) / 255.0f;
        // A positive exponent is a plain power; zero takes the sRGB curve with its straight part
        // near black.
        linear[i] = u[3] > 0 ? std::pow(c, u[3]) : c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    u32 out = 0;
    for (int r = 0; r < 3; ++r) {
        const float* row = &u[static_cast<std::size_t>(4 * r)];
        // The matrix has negative entries and entries above 1, so a sum can leave 0..1. It is
        // clamped before encoding, where a negative base would make pow return NaN.
        const float x = std::clamp(row[0] * linear[0] + row[1] * linear[1] + row[2] * linear[2], 0.0f, 1.0f);
        const float e = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
        out |= static_cast<u32>(std::lround(std::clamp(e, 0.0f, 1.0f) * 255.0f)) << (16 - 8 * r);
    }
    return out;
}

void colour_pass_state::release() {
    // The state goes before the shader it was made with. Clearing the failure flag too lets the
    // next renderer have its own attempt.
    if (state) SDL_DestroyGPURenderState(state);
    if (shader && device) SDL_ReleaseGPUShader(device, shader);
    state = nullptr;
    shader = nullptr;
    device = nullptr;
    renderer = nullptr;
    failed = false;
    uploaded = false;
}

namespace {

/// The render state for this renderer: made once; the reason when it can't be.
bool make_state(colour_pass_state& pass, SDL_Renderer* renderer, std::string& why) {
    SDL_GPUDevice* device = SDL_GetGPURendererDevice(renderer);
    if (!device) {
        why = "SDL's GPU renderer only";
        return false;
    }
    SDL_GPUShaderCreateInfo info{};
    info.stage = SDL_GPU_SHADERSTAGE_FRAGMENT;
    info.num_samplers = 1;
    info.num_uniform_buffers = 1;
    if (!pick_shader_code(device,
                          {qk_shader_colour_pass_spirv, qk_shader_colour_pass_spirv_size, qk_shader_colour_pass_msl,
                           qk_shader_colour_pass_msl_size},
                          info)) {
        why = SDL_GetError();
        return false;
    }
    SDL_GPUShader* shader = SDL_CreateGPUShader(device, &info);
    if (!shader) {
        why = SDL_GetError();
        return false;
    }
    SDL_GPURenderStateCreateInfo create{};
    create.fragment_shader = shader;
    SDL_GPURenderState* state = SDL_CreateGPURenderState(renderer, &create);
    if (!state) {
        why = SDL_GetError();
        // The pass record is filled only once everything exists, so a failure here has to release
        // the shader itself.
        SDL_ReleaseGPUShader(device, shader);
        return false;
    }
    pass.device = device;
    pass.shader = shader;
    pass.state = state;
    return true;
}

} // namespace

bool colour_pass(colour_pass_state& pass, SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* dst,
                 int profile, int brightness, int gamma) {
    if (!colour_pass_changes(profile, brightness, gamma)) return SDL_RenderTexture(renderer, texture, nullptr, dst);
    // The renderer is noted before the attempt, so a failure is logged once and not retried at
    // every draw.
    if (pass.renderer != renderer) {
        pass.release();
        pass.renderer = renderer;
        std::string why;
        if (!make_state(pass, renderer, why)) {
            pass.failed = true;
            std::fprintf(stderr, "CRT colours, brightness and gamma: not on this renderer (%s)\n", why.c_str());
        }
    }
    if (pass.failed) return SDL_RenderTexture(renderer, texture, nullptr, dst);
    if (!pass.uploaded || pass.profile != profile || pass.brightness != brightness || pass.gamma != gamma) {
        const std::array<float, 12> u = colour_uniforms(profile, brightness, gamma);
        // The settings are recorded only after a successful upload; a failed one is tried again at
        // the next draw.
        if (SDL_SetGPURenderStateFragmentUniforms(pass.state, 0, u.data(), sizeof u)) {
            pass.uploaded = true;
            pass.profile = profile;
            pass.brightness = brightness;
            pass.gamma = gamma;
        }
    }
    SDL_SetGPURenderState(renderer, pass.state);
    const bool drawn = SDL_RenderTexture(renderer, texture, nullptr, dst);
    // The state stays set on the renderer until cleared, and would otherwise colour whatever is
    // drawn next.
    SDL_SetGPURenderState(renderer, nullptr);
    return drawn;
}
