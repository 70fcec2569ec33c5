#pragma once
// The 3D on the GPU through SDL's GPU interface: six compute programs turn a
// frame's polygons and spans into owner, depth and shade indices per pixel and
// from those into the picture, which comes back into the CPU picture or stays
// in a texture target on the device of the host's renderer.
//
// The build carries the programs as SPIR-V and as Metal source; no compiler for
// DXIL exists on the build system, so the device is asked for those two formats
// only. The Metal source is made and embedded but cannot be compiled or run here.

#include <memory>
#include <vector>

#include "core/common/types.h"
#include "core/video/gpu3d.h"

struct SDL_GPUDevice;
struct SDL_GPUComputePipeline;
struct SDL_GPUBuffer;
struct SDL_GPUTransferBuffer;
struct SDL_GPUFence;
struct SDL_GPUCommandBuffer;

class gpu3d_sdlgpu final : public gpu3d {
public:
    ~gpu3d_sdlgpu() override;
    gpu3d_sdlgpu(const gpu3d_sdlgpu&) = delete;
    gpu3d_sdlgpu& operator=(const gpu3d_sdlgpu&) = delete;

    const char* name() const override { return m_name; }
    bool is_software() const override { return m_software; }
    bool draw(const gpu3d_poly* polys, u64 poly_count, const gpu3d_span* spans, u64 span_count, u64 slots, u32* out,
              u64 out_bytes, s32 w, s32 h, s32 y0, s32 y1, f64* ms) override;
    bool make_targets(s32 w, s32 h, s32 n) override;
    SDL_GPUTexture* target(s32 i) const override;
    u64 generation() const override { return m_generation; }
    bool draw_to_target(const gpu3d_poly* polys, u64 poly_count, const gpu3d_span* spans, u64 span_count, u64 slots,
                        s32 w, s32 h, s32 y0, s32 y1, s32 i) override;
    void release_targets() override;

    /// The common body: into the CPU picture out (target -1) or into target i.
    bool run(const gpu3d_poly* polys, u64 poly_count, const gpu3d_span* spans, u64 span_count, u64 slots, u32* out,
             s32 w, s32 h, s32 y0, s32 y1, f64* ms, s32 target);
    SDL_GPUDevice* device() const { return m_device; }

private:
    friend std::unique_ptr<gpu3d_sdlgpu> gpu3d_sdlgpu_create(const char* driver);
    friend std::unique_ptr<gpu3d_sdlgpu> gpu3d_sdlgpu_on_device(SDL_GPUDevice* device);

    /// A buffer kept between pictures, grown by half again when too small.
    struct gpu_buffer {
        SDL_GPUBuffer* buffer = nullptr;
        u64 capacity = 0;
    };
    struct transfer_buffer {
        SDL_GPUTransferBuffer* buffer = nullptr;
        u64 capacity = 0;
    };

    gpu3d_sdlgpu(SDL_GPUDevice* device, bool owned);
    bool set_up();
    bool fit(gpu_buffer& b, u64 needed, u32 usage);
    bool fit(transfer_buffer& b, u64 needed, bool upload);
    void wait_for_targets();
    /// The compute passes of one picture, recorded repeat times.
    void record(SDL_GPUCommandBuffer* cmd, u64 poly_count, u64 span_count, u64 slots, u64 rows_total, bool shadows,
                s32 w, s32 h, s32 y0, u64 rows, bool cpu_picture);

    SDL_GPUDevice* m_device = nullptr;
    bool m_owned = false;
    char m_name[64] = "sdl_gpu";
    bool m_software = false;
    u32 m_format = 0;  ///< the shader format of the pipelines
    SDL_GPUComputePipeline* m_clear = nullptr;
    SDL_GPUComputePipeline* m_rows = nullptr;
    SDL_GPUComputePipeline* m_solid = nullptr;
    SDL_GPUComputePipeline* m_shadow = nullptr;
    SDL_GPUComputePipeline* m_pixels = nullptr;
    SDL_GPUComputePipeline* m_target = nullptr;
    std::vector<SDL_GPUTexture*> m_targets;
    s32 m_target_w = 0;
    s32 m_target_h = 0;
    u64 m_generation = 0;
    std::vector<SDL_GPUFence*> m_fences;  ///< per target, the picture still in flight
    gpu_buffer m_polys, m_spans, m_jobpoly, m_jobbase, m_owner, m_depth, m_shade, m_res, m_kind;
    transfer_buffer m_upload, m_download;
    std::vector<u32> m_job_poly;  ///< per picture: the polygons whose spans the GPU makes
    std::vector<u32> m_job_base;  ///< and the rows before each
};

// gpu3d_sdlgpu.cpp

/// A renderer on a device of its own (null: SDL chooses the driver); null when
/// no device or no pipelines could be made. Never has texture targets.
std::unique_ptr<gpu3d_sdlgpu> gpu3d_sdlgpu_create(const char* driver);
/// A renderer on the host renderer's device, which it does not own; it can draw
/// into texture targets when the device takes them. Null for a null device.
std::unique_ptr<gpu3d_sdlgpu> gpu3d_sdlgpu_on_device(SDL_GPUDevice* device);
/// Whether the computer has a hardware graphics adapter (asked before any device exists).
bool has_hardware_adapter();

/// Merges the downloaded rows of a CPU picture into out (W pixels a row) from
/// row y0 on, rows in parallel on the worker pool: res holds a colour a pixel,
/// kind a word a group of four pixels, byte k for pixel 4g + k: 1 copies the
/// colour, 2 shades what lies below (a shadow over nothing), 0 leaves it.
void gpu3d_merge_rows(const u32* res, const u32* kind, u32* out, s32 w, s32 y0, u64 rows);

/// A buffer's size in bytes must fit SDL's 32 bits.
inline constexpr u64 gpu3d_max_buffer_bytes = 0xFFFFFFFFull;
