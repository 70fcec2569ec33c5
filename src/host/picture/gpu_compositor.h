#pragma once
// The GPU compositor: a picture's parts put together on the renderer's GPU
// with SDL's 2D renderer. One texture per layer picture, uploaded only when
// its generation moved (the frame bitmap only in its changed rectangles), then
// one textured or filled rectangle per part into an output texture the size of
// the picture. It also reduces a supersampled picture, smooths the 3D's edges
// with a fragment program, wraps the GPU 3D's target textures so that the 3D
// never comes back to the CPU, and checks itself against the CPU's
// composition. Main thread only; every failure returns false with SDL's error
// set, and the caller draws on the CPU.

#include <SDL3/SDL.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "core/video/gpu3d_draw.h"
#include "core/video/gpu_parts.h"

/// How two pictures differ (`compare_pictures`).
struct picture_comparison {
    s64 differing = 0;  ///< pixels counted as differing
    s64 large = 0;      ///< of those, by more than 8 in a channel
    int largest = 0;    ///< the largest channel difference counted
    bool bad = false;   ///< the difference matters
};

/// Compares count pixels of two pictures on their low 24 bits. A pixel whose
/// largest channel difference d is above 2 differs (above 8 it is large);
/// without `tolerant` a d of 1 or 2 counts too. Bad: more than 64 large below
/// 6500 pixels, else more than one in a hundred of the pixels.
picture_comparison compare_pictures(const u32* a, const u32* b, std::size_t count, bool tolerant);

/// What the compositor's reduction gives, worked out on the CPU: a picture of
/// w x h reduced to rw x rh by linear filtering, by way of twice the reduced
/// size for factor 3, each pass rounded to 8 bits as a texture holds it.
void reduce_as_compositor(const u32* pixels, int w, int h, int factor, int rw, int rh, std::vector<u32>& out);

class gpu_compositor {
public:
    /// A texture the frame loop fills ahead of time over several passes (the
    /// backdrop art); once full it is swapped with the layer texture of the
    /// same generation instead of uploading. The compositor owns the texture.
    struct spare_texture {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        int rows = 0;  ///< rows filled so far
        u64 generation = 0;
    };

    struct statistics {
        u64 textures_made = 0;
        u64 pixels_uploaded = 0;
    };

    gpu_compositor() = default;
    ~gpu_compositor() { destroy(); }
    gpu_compositor(const gpu_compositor&) = delete;
    gpu_compositor& operator=(const gpu_compositor&) = delete;

    /// Takes the renderer: false when it has no name or is "software". Reads
    /// the largest texture side (QK_GPU_MAX replaces it) and makes the blend.
    bool setup(SDL_Renderer* renderer);
    /// Prepares the GPU edge pass: false with QK_CPU_EDGE set, on a renderer
    /// other than SDL's GPU renderer, or when the program or sampler can't be made.
    bool setup_edges();
    /// Composes the parts into the output texture of w x h; scale_mode is the
    /// output's scale mode (0 nearest, 1 linear).
    bool compose(const kestrel_video::gpu_parts& parts, int w, int h, int scale_mode);
    /// Reduces the output by factor 2 or 3 into the reduced texture of w x h.
    bool downscale(int factor, int w, int h);
    /// The output's pixels as XRGB8888 (top byte 0), its width x height.
    bool read_back(std::vector<u32>& out);
    /// The reduced picture's pixels likewise; false when there is none.
    bool read_back_reduced(std::vector<u32>& out);
    /// Destroys every texture and render state (the edge program and sampler
    /// stay); every layer counts as not uploaded.
    void release();
    /// release, and the edge program and sampler too (shut-down).
    void destroy();
    /// The start-up self-check against the CPU's composition; false with the
    /// reason when the GPU's picture differs by more than rounding.
    bool check(std::string& reason);
    /// Keeps the wrapped 3D targets in step with the GPU 3D renderer (each
    /// frame, before drawing): w x h is the frame's size. On failure it logs,
    /// stops the board drawing into targets for the run and returns false.
    bool gpu3d_textures(kestrel_video::gpu3d_drawing& drawing, int w, int h);

    SDL_Renderer* renderer() const { return m_renderer; }
    /// The composed picture and its size; null before the first compose.
    SDL_Texture* output() const { return m_output; }
    int output_width() const { return m_output_w; }
    int output_height() const { return m_output_h; }
    /// The reduced picture of the last downscale; null when none.
    SDL_Texture* reduced() const { return m_reduced; }
    /// The blend mode of the layer textures (and of the spare).
    SDL_BlendMode blend_mode() const { return m_blend; }
    /// The largest texture side; 0 or less: no limit.
    int max_size() const { return m_max_size; }
    /// The edge pass is ready.
    bool edges_ready() const { return m_edge_shader != nullptr; }
    spare_texture& spare() { return m_spare; }
    /// Every texture it holds now (outputs, layers, the spare, the wrapped 3D targets).
    std::vector<SDL_Texture*> textures() const;
    const statistics& stats() const { return m_stats; }

private:
    struct layer_texture {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        s64 generation = -1;  ///< the generation shown; -1 none
    };
    struct edge_state {
        SDL_GPURenderState* state = nullptr;
        SDL_GPUTexture* target = nullptr;  ///< the 3D target it samples
    };

    bool upload_layers(const kestrel_video::gpu_parts& parts);
    bool read_target(SDL_Texture* texture, int w, int h, std::vector<u32>& out);
    bool draw_parts(const kestrel_video::gpu_parts& parts, int w, int h);
    SDL_GPURenderState* edge_state_for(int target);
    /// The textures of the picture: all but the 3D's targets and their edge states.
    void release_pictures();
    void release_targets();

    SDL_Renderer* m_renderer = nullptr;
    int m_max_size = 0;
    SDL_BlendMode m_blend = SDL_BLENDMODE_INVALID;
    SDL_Texture* m_output = nullptr;
    int m_output_w = 0;
    int m_output_h = 0;
    std::array<layer_texture, kestrel_video::gpu_parts::layer_count> m_layers{};
    spare_texture m_spare;
    std::array<SDL_Texture*, 2> m_targets{};
    u64 m_targets_generation = 0;
    int m_targets_w = 0;
    int m_targets_h = 0;
    SDL_GPUDevice* m_device = nullptr;  ///< the device of the edge program
    SDL_GPUShader* m_edge_shader = nullptr;
    SDL_GPUSampler* m_edge_sampler = nullptr;
    SDL_Texture* m_edge_picture = nullptr;  ///< the picture under the edge pass
    int m_edge_picture_w = 0;
    int m_edge_picture_h = 0;
    std::array<edge_state, 2> m_edge_states{};
    SDL_Texture* m_reduced = nullptr;
    int m_reduced_w = 0;
    int m_reduced_h = 0;
    SDL_Texture* m_reduce_between = nullptr;  ///< 3x: twice the reduced size
    bool m_keep_frame_copy = false;  ///< while checking: keep m_frame_copy
    std::vector<u32> m_frame_copy;   ///< the frame bitmap as last uploaded
    statistics m_stats;
};
