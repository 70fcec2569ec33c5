// The SDL GPU renderer's device, pipelines, texture targets and end.

#include "core/gpu3d_sdlgpu/gpu3d_sdlgpu.h"

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shaders/gpu3d_clear.h"
#include "shaders/gpu3d_pixels.h"
#include "shaders/gpu3d_rows.h"
#include "shaders/gpu3d_shadow.h"
#include "shaders/gpu3d_solid.h"
#include "shaders/gpu3d_target.h"

namespace {

/// The formats this build carries its programs in.
constexpr SDL_GPUShaderFormat carried_formats = SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_MSL;

/// One program in both formats, and what it binds.
struct program {
    const char* name;
    const unsigned char* spirv;
    std::size_t spirv_size;
    const unsigned char* msl;
    std::size_t msl_size;
    Uint32 readonly_buffers;
    Uint32 readwrite_buffers;
    Uint32 readwrite_textures;
    Uint32 threads_x;
    Uint32 threads_y;
};

// Fills the first four fields after the name, so its order must stay that of the struct: SPIR-V
// code and size, then Metal code and size.
#define QK_PROGRAM(NAME) qk_shader_gpu3d_##NAME##_spirv, qk_shader_gpu3d_##NAME##_spirv_size, \
                         qk_shader_gpu3d_##NAME##_msl, qk_shader_gpu3d_##NAME##_msl_size

// The order is fixed: set_up walks the first five entries in step with its slots and takes entry 5
// for the target program. The counts must agree with what the passes bind; rows, for example,
// reads three buffers and writes one.
const program programs[] = {
    {"clear", QK_PROGRAM(clear), 0, 3, 0, 64, 1},
    {"rows", QK_PROGRAM(rows), 3, 1, 0, 64, 1},
    {"solid", QK_PROGRAM(solid), 2, 2, 0, 64, 1},
    {"shadow", QK_PROGRAM(shadow), 4, 1, 0, 64, 1},
    {"pixels", QK_PROGRAM(pixels), 3, 2, 0, 8, 8},
    {"target", QK_PROGRAM(target), 3, 0, 1, 8, 8},
};

#undef QK_PROGRAM

// Returns null after printing SDL's reason; the caller decides whether the renderer can do without
// the program.
SDL_GPUComputePipeline* make_pipeline(SDL_GPUDevice* device, SDL_GPUShaderFormat format, const program& p) {
    SDL_GPUComputePipelineCreateInfo info{};
    const bool spirv = format == SDL_GPU_SHADERFORMAT_SPIRV;
    info.code = spirv ? p.spirv : p.msl;
    // The Metal source is text: SDL takes it without its ending zero.
    info.code_size = spirv ? p.spirv_size : p.msl_size - 1;
    // Metal does not allow a function called main, so the entry point has another name there.
    info.entrypoint = spirv ? "main" : "main0";
    info.format = format;
    info.num_readonly_storage_buffers = p.readonly_buffers;
    info.num_readwrite_storage_buffers = p.readwrite_buffers;
    info.num_readwrite_storage_textures = p.readwrite_textures;
    // The one uniform buffer is slot 0, which each pass fills before its dispatch.
    info.num_uniform_buffers = 1;
    info.threadcount_x = p.threads_x;
    info.threadcount_y = p.threads_y;
    info.threadcount_z = 1;
    SDL_GPUComputePipeline* pipeline = SDL_CreateGPUComputePipeline(device, &info);
    if (!pipeline) std::fprintf(stderr, "gpu3d sdl_gpu: %s: %s\n", p.name, SDL_GetError());
    return pipeline;
}

const char* format_name(SDL_GPUShaderFormat format) {
    switch (format) {
    case SDL_GPU_SHADERFORMAT_SPIRV: return "SPIR-V";
    case SDL_GPU_SHADERFORMAT_DXIL: return "DXIL";
    default: return "MSL";
    }
}

// Looks for a known word anywhere in the device name, with case counting: "llvmpipe (LLVM)"
// matches, "LLVMPIPE" does not.
bool software_device(const char* device_name) {
    for (const char* word : {"llvmpipe", "lavapipe", "softpipe", "SwiftShader", "Software", "Basic Render"})
        if (std::strstr(device_name, word)) return true;
    return false;
}

} // namespace

gpu3d_sdlgpu::gpu3d_sdlgpu(SDL_GPUDevice* device, bool owned) : m_device(device), m_owned(owned) {}

// The GPU may still be drawing into a target, so the fences come first. The device goes last,
// since each release before it needs the device. The null tests matter because a set_up that
// failed halfway leaves some pipelines unmade.
gpu3d_sdlgpu::~gpu3d_sdlgpu() {
    wait_for_targets();
    for (SDL_GPUComputePipeline* p : {m_clear, m_rows, m_solid, m_shadow, m_pixels, m_target})
        if (p) SDL_ReleaseGPUComputePipeline(m_device, p);
    for (SDL_GPUTexture* t : m_targets)
        if (t) SDL_ReleaseGPUTexture(m_device, t);
    for (gpu_buffer* b : {&m_polys, &m_spans, &m_jobpoly, &m_jobbase, &m_owner, &m_depth, &m_shade, &m_res, &m_kind})
        if (b->buffer) SDL_ReleaseGPUBuffer(m_device, b->buffer);
    for (transfer_buffer* b : {&m_upload, &m_download})
        if (b->buffer) SDL_ReleaseGPUTransferBuffer(m_device, b->buffer);
    // A borrowed device stays alive for the host's renderer.
    if (m_owned) SDL_DestroyGPUDevice(m_device);
}

// Must succeed before the renderer is used. On failure it cleans up nothing itself: the creating
// function drops the object, and the destructor releases the pipelines already made.
bool gpu3d_sdlgpu::set_up() {
    const auto start = std::chrono::steady_clock::now();
    const SDL_GPUShaderFormat offered = SDL_GetGPUShaderFormats(m_device);
    const char* driver = SDL_GetGPUDeviceDriver(m_device);
    if (!driver) driver = "?";
    // No DXIL is carried: a device that takes only DXIL has nothing to run.
    if (offered & SDL_GPU_SHADERFORMAT_SPIRV) m_format = SDL_GPU_SHADERFORMAT_SPIRV;
    else if (offered & SDL_GPU_SHADERFORMAT_MSL) m_format = SDL_GPU_SHADERFORMAT_MSL;
    else {
        std::fprintf(stderr, "gpu3d sdl_gpu: %s takes none of SPIR-V, DXIL or MSL\n", driver);
        return false;
    }
    // In the order of the first five entries of programs.
    SDL_GPUComputePipeline** slots[] = {&m_clear, &m_rows, &m_solid, &m_shadow, &m_pixels};
    bool all = true;
    // Goes on after a failure, so that one run reports each program that cannot be made.
    for (std::size_t i = 0; i < 5; ++i) {
        *slots[i] = make_pipeline(m_device, m_format, programs[i]);
        all = all && *slots[i];
    }
    if (!all) return false;
    // Texture targets are of use only on the host's own device, and only if RGBA8 textures can be
    // both sampled and written by compute there. If this pipeline is missing, set_up still
    // succeeds; make_targets then returns false and drawing into the CPU picture goes on working.
    if (!m_owned && SDL_GPUTextureSupportsFormat(m_device, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, SDL_GPU_TEXTURETYPE_2D,
                                                 SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COMPUTE_STORAGE_WRITE))
        m_target = make_pipeline(m_device, m_format, programs[5]);

    std::snprintf(m_name, sizeof m_name, "%s (%s)", driver, format_name(m_format));
    const char* device_name = SDL_GetStringProperty(SDL_GetGPUDeviceProperties(m_device), SDL_PROP_GPU_DEVICE_NAME_STRING, "?");
    m_software = software_device(device_name);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "gpu3d sdl_gpu: %s on %s, its pipelines ready in %.0f ms\n", m_name, device_name, took.count());
    return true;
}

std::unique_ptr<gpu3d_sdlgpu> gpu3d_sdlgpu_create(const char* driver) {
    // The mere presence of GPU3D_VALIDATE turns on SDL's debug mode, whatever its value.
    SDL_GPUDevice* device = SDL_CreateGPUDevice(carried_formats, std::getenv("GPU3D_VALIDATE") != nullptr, driver);
    if (!device) {
        std::fprintf(stderr, "gpu3d sdl_gpu: no device: %s\n", SDL_GetError());
        return nullptr;
    }
    // The constructor is private and open to this friend only, which std::make_unique is not.
    std::unique_ptr<gpu3d_sdlgpu> r(new gpu3d_sdlgpu(device, true));
    if (!r->set_up()) return nullptr;
    return r;
}

std::unique_ptr<gpu3d_sdlgpu> gpu3d_sdlgpu_on_device(SDL_GPUDevice* device) {
    if (!device) return nullptr;
    // Not owned, so a failed set_up destroys the renderer but leaves the host's device alone.
    std::unique_ptr<gpu3d_sdlgpu> r(new gpu3d_sdlgpu(device, false));
    if (!r->set_up()) return nullptr;
    return r;
}

bool has_hardware_adapter() {
    // The answer comes from DXGI's list of adapters, which only Windows has;
    // without it the driver choice is left to SDL.
    // TODO: Windows: list the DXGI adapters (a hardware one: not a software adapter, vendor not 0x1414).
    return false;
}

// Blocks until the pictures in flight are done. Each fence is released and set to null, so a
// second call does nothing; the vector keeps its length, one entry a target.
void gpu3d_sdlgpu::wait_for_targets() {
    for (SDL_GPUFence*& f : m_fences) {
        if (!f) continue;
        SDL_WaitForGPUFences(m_device, true, &f, 1);
        SDL_ReleaseGPUFence(m_device, f);
        f = nullptr;
    }
}

void gpu3d_sdlgpu::release_targets() {
    wait_for_targets();
    for (SDL_GPUTexture* t : m_targets) SDL_ReleaseGPUTexture(m_device, t);
    m_targets.clear();
    m_fences.clear();
    // A size of zero keeps the early return in make_targets from matching a set that is gone.
    m_target_w = m_target_h = 0;
}

// Asking again for the same size and count keeps the textures and the generation. Any other valid
// request releases the old set first, so pointers from target() die here.
bool gpu3d_sdlgpu::make_targets(s32 w, s32 h, s32 n) {
    if (!m_target || w <= 0 || h <= 0 || n <= 0) return false;
    if (w == m_target_w && h == m_target_h && static_cast<s32>(m_targets.size()) == n) return true;
    release_targets();
    for (s32 i = 0; i < n; ++i) {
        SDL_GPUTextureCreateInfo info{};
        info.type = SDL_GPU_TEXTURETYPE_2D;
        info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COMPUTE_STORAGE_WRITE;
        info.width = static_cast<Uint32>(w);
        info.height = static_cast<Uint32>(h);
        info.layer_count_or_depth = 1;
        info.num_levels = 1;
        SDL_GPUTexture* t = SDL_CreateGPUTexture(m_device, &info);
        if (!t) {
            std::fprintf(stderr, "gpu3d sdl_gpu: a %dx%d target: %s\n", w, h, SDL_GetError());
            // The textures made so far stay in m_targets, but the size is still zero: the next
            // make_targets cannot take the early return and releases them before it starts again.
            return false;
        }
        m_targets.push_back(t);
    }
    m_fences.assign(static_cast<std::size_t>(n), nullptr);
    // Moves on only when a whole new set exists, so a holder of older texture pointers can tell
    // that they were replaced.
    ++m_generation;
    m_target_w = w;
    m_target_h = h;
    return true;
}

SDL_GPUTexture* gpu3d_sdlgpu::target(s32 i) const {
    if (i < 0 || i >= static_cast<s32>(m_targets.size())) return nullptr;
    return m_targets[static_cast<std::size_t>(i)];
}
