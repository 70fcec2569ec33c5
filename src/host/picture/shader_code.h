#pragma once
// The host's fragment programs come as SPIR-V and as Metal source (no DXIL is
// built here); a device takes one format, so the first it takes is used.

#include <SDL3/SDL.h>

#include <cstddef>

/// One program's embedded forms.
struct shader_code {
    const unsigned char* spirv;
    std::size_t spirv_size;
    const unsigned char* msl;
    std::size_t msl_size;
};

/// Fills the format, code and entry point of info with the first form the
/// device takes, SPIR-V first; false with SDL's error when it takes neither.
bool pick_shader_code(SDL_GPUDevice* device, const shader_code& code, SDL_GPUShaderCreateInfo& info);
