/*
 * Matches a program's embedded forms, in a fixed order, against the formats the device reports,
 * and fills in the first match.
 */
#include "host/picture/shader_code.h"

bool pick_shader_code(SDL_GPUDevice* device, const shader_code& code, SDL_GPUShaderCreateInfo& info) {
    struct form {
        SDL_GPUShaderFormat format;
        const unsigned char* code;
        std::size_t size;
        const char* entry;
    };
    const form forms[] = {{SDL_GPU_SHADERFORMAT_SPIRV, code.spirv, code.spirv_size, "main"},
                          {SDL_GPU_SHADERFORMAT_MSL, code.msl, code.msl_size, "main0"}};
    const SDL_GPUShaderFormat formats = SDL_GetGPUShaderFormats(device);
    for (const form& f : forms) {
        if (!(formats & f.format)) continue;
        info.format = f.format;
        // Only the pointer is stored, so the embedded bytes must outlive the shader's creation.
        info.code = f.code;
        info.code_size = f.size;
        info.entrypoint = f.entry;
        return true;
    }
    // SDL_SetError returns false, so this line also gives the result.
    return SDL_SetError("no shader format this device takes");
}
