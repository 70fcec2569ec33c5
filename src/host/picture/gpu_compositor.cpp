/*
 * Puts a picture together on the GPU from a list of parts: solid rectangles and stretched pieces
 * of layers, drawn in order into an output texture. compose checks sizes, remakes textures when
 * the picture's size changes, uploads the layers whose content is new, then draws the parts, with
 * an optional edge pass over everything up to the 3D. The result can be reduced or read back.
 * setup comes first, setup_edges after it when edges are to be smoothed, and gpu3d_textures before
 * a compose that takes the 3D from a GPU target. check compares the outcome with the CPU's
 * composition.
 */
#include "host/picture/gpu_compositor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common/row_pool.h"
#include "core/video/bitmap.h"
#include "core/video/picture_parts.h"
#include "host/picture/shader_code.h"
#include "shaders/edge_pass.h"

using kestrel_video::gpu_parts;

// Compares colour only; the top byte is ignored. A pixel's difference is that of its worst
// channel. With tolerant set, differences up to 2 aren't counted at all; those above 8 are also
// counted as large.
picture_comparison compare_pictures(const u32* a, const u32* b, std::size_t count, bool tolerant) {
    picture_comparison c;
    for (std::size_t i = 0; i < count; ++i) {
        const u32 x = a[i], y = b[i];
        if (((x ^ y) & 0xFFFFFFu) == 0) continue;
        int d = 0;
        for (int shift = 0; shift < 24; shift += 8)
            d = std::max(d, std::abs(static_cast<int>((x >> shift) & 0xFF) - static_cast<int>((y >> shift) & 0xFF)));
        if (d <= 2 && tolerant) continue;
        ++c.differing;
        c.largest = std::max(c.largest, d);
        if (d > 8) ++c.large;
    }
    const s64 n = static_cast<s64>(count);
    // One percent of the pixels may differ largely, but small pictures get a fixed allowance of
    // 64. At 6500 pixels the percentage gives 65, so the two rules meet there; 252 x 144 allows
    // 362.
    c.bad = n < 6500 ? c.large > 64 : c.large > n / 100;
    return c;
}

namespace {

/// One linear filtering pass from sw x sh to dw x dh, sampled at the pixel
/// centres with the edges clamped, each channel rounded to 8 bits.
void resample_linear(const u32* src, int sw, int sh, int dw, int dh, std::vector<u32>& out) {
    struct tap {
        int a, b;
        float f;  ///< b's share
    };
    const auto taps = [](int from, int to) {
        std::vector<tap> t(static_cast<std::size_t>(to));
        for (int i = 0; i < to; ++i) {
            // Maps the centre of target pixel i into source pixels. From 4 to 2, i = 0 gives 0.5:
            // pixels 0 and 1 in equal shares.
            const float u = (static_cast<float>(i) + 0.5f) * static_cast<float>(from) / static_cast<float>(to) - 0.5f;
            // Floor, not truncation: when enlarging, the first u can be -0.25, which must give -1
            // and a share of 0.75. Both neighbours then clamp to pixel 0, so the edge repeats.
            const float lo = std::floor(u);
            const int a = static_cast<int>(lo);
            t[static_cast<std::size_t>(i)] = {std::clamp(a, 0, from - 1), std::clamp(a + 1, 0, from - 1), u - lo};
        }
        return t;
    };
    const std::vector<tap> tx = taps(sw, dw), ty = taps(sh, dh);
    out.resize(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh));
    for (int y = 0; y < dh; ++y) {
        const tap& v = ty[static_cast<std::size_t>(y)];
        const u32* r0 = src + static_cast<std::size_t>(v.a) * static_cast<std::size_t>(sw);
        const u32* r1 = src + static_cast<std::size_t>(v.b) * static_cast<std::size_t>(sw);
        for (int x = 0; x < dw; ++x) {
            const tap& t = tx[static_cast<std::size_t>(x)];
            u32 pixel = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const auto c = [&](const u32* row, int i) { return static_cast<float>((row[i] >> shift) & 0xFF); };
                // Mixes along the row in the upper and lower source rows, then between the two.
                // Rounding happens once per channel, at the end.
                const float top = c(r0, t.a) + (c(r0, t.b) - c(r0, t.a)) * t.f;
                const float bottom = c(r1, t.a) + (c(r1, t.b) - c(r1, t.a)) * t.f;
                pixel |= static_cast<u32>(std::lround(top + (bottom - top) * v.f)) << shift;
            }
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(dw) + static_cast<std::size_t>(x)] = pixel;
        }
    }
}

/// A destination that covers some area with finite numbers; anything else is
/// skipped, as the CPU's composition skips it.
bool drawable(const gpu_parts::part& p) {
    const auto finite = [](f32 v) { return std::isfinite(v); };
    if (!finite(p.dst_x) || !finite(p.dst_y) || !finite(p.dst_w) || !finite(p.dst_h)) return false;
    if (!(p.dst_w > 0) || !(p.dst_h > 0)) return false;
    // A negative layer marks a solid rectangle, which has no source to test.
    return p.layer < 0 || (finite(p.src_x) && finite(p.src_y) && finite(p.src_w) && finite(p.src_h));
}

/// How far parts are moved right and down, in picture pixels (see draw_parts).
constexpr f32 edge_shift = 31.0f / 64.0f;

/// A layer with pixels that a texture can be made of.
bool in_use(const gpu_parts::layer& l) {
    // The pitch counts pixels here, not bytes, so it can't be less than the width.
    return l.pixels && l.width > 0 && l.height > 0 && l.pitch >= l.width;
}

/// The edge program in the first format the device takes.
SDL_GPUShader* make_edge_shader(SDL_GPUDevice* device) {
    SDL_GPUShaderCreateInfo info{};
    info.stage = SDL_GPU_SHADERSTAGE_FRAGMENT;
    // The first sampler is the texture being drawn, which SDL binds itself; the second is the 3D's
    // target, bound by edge_state_for.
    info.num_samplers = 2;
    if (!pick_shader_code(device,
                          {qk_shader_edge_pass_spirv, qk_shader_edge_pass_spirv_size, qk_shader_edge_pass_msl,
                           qk_shader_edge_pass_msl_size},
                          info))
        return nullptr;
    return SDL_CreateGPUShader(device, &info);
}

// Takes the pointer by reference and nulls it, so calling it again on the same member does
// nothing.
void destroy_texture(SDL_Texture*& t) {
    if (t) SDL_DestroyTexture(t);
    t = nullptr;
}

/// Puts the renderer's target, draw colour and draw blend back when the scope
/// ends: what the frame loop draws next (the menus) finds them as it left them.
class target_guard {
public:
    explicit target_guard(SDL_Renderer* r) : m_renderer(r), m_target(SDL_GetRenderTarget(r)) {
        SDL_GetRenderDrawColor(r, &m_colour[0], &m_colour[1], &m_colour[2], &m_colour[3]);
        SDL_GetRenderDrawBlendMode(r, &m_blend);
    }
    ~target_guard() {
        // Each render target has its own clip rectangle, so the clip is lifted from the
        // compositor's target before the earlier one comes back.
        SDL_SetRenderClipRect(m_renderer, nullptr);
        SDL_SetRenderTarget(m_renderer, m_target);
        SDL_SetRenderDrawColor(m_renderer, m_colour[0], m_colour[1], m_colour[2], m_colour[3]);
        SDL_SetRenderDrawBlendMode(m_renderer, m_blend);
    }
    target_guard(const target_guard&) = delete;
    target_guard& operator=(const target_guard&) = delete;

private:
    SDL_Renderer* m_renderer;
    SDL_Texture* m_target;
    Uint8 m_colour[4] = {0, 0, 0, 0};
    SDL_BlendMode m_blend = SDL_BLENDMODE_NONE;
};

/// A render-target texture of w x h, no blending.
SDL_Texture* make_target(SDL_Renderer* r, int w, int h, SDL_ScaleMode scale) {
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    // A target that can't take its modes is destroyed, and the null left by destroy_texture is
    // what the caller gets.
    if (t && (!SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE) || !SDL_SetTextureScaleMode(t, scale))) destroy_texture(t);
    return t;
}

} // namespace

void reduce_as_compositor(const u32* pixels, int w, int h, int factor, int rw, int rh, std::vector<u32>& out) {
    // One linear sample at a third of the size falls exactly on the middle pixel (u = 3i + 1) and
    // ignores its neighbours. Going by way of double the final size, 300 to 200 to 100, weighs the
    // three pixels 0.375, 0.25 and 0.375. downscale takes the same two steps.
    if (factor == 3) {
        std::vector<u32> between;
        resample_linear(pixels, w, h, 2 * rw, 2 * rh, between);
        resample_linear(between.data(), 2 * rw, 2 * rh, rw, rh, out);
        return;
    }
    resample_linear(pixels, w, h, rw, rh, out);
}

// Takes the renderer and its limits and makes no texture yet. It refuses the software renderer,
// which would gain nothing from this path.
bool gpu_compositor::setup(SDL_Renderer* renderer) {
    const char* name = renderer ? SDL_GetRendererName(renderer) : nullptr;
    if (!name) return SDL_SetError("no renderer");
    if (std::strcmp(name, SDL_SOFTWARE_RENDERER) == 0) return SDL_SetError("the software renderer draws on the CPU");
    m_renderer = renderer;
    // Without the property the limit is 0, and compose checks sizes only against a positive limit.
    m_max_size = static_cast<int>(
        SDL_GetNumberProperty(SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0));
    if (const char* v = std::getenv("QK_GPU_MAX"); v && *v) {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        // Taken only when the whole value is a number. 0 or a negative one switches the size check
        // off; large ones stop at 2^30.
        if (end != v && *end == '\0') m_max_size = static_cast<int>(std::clamp(n, -1L, 1L << 30));
    }
    // Colour: the source where its alpha is 0, what lies below where it is 1
    // (the empty pixel 0xFF000000); the output's alpha stays as it is.
    m_blend = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDFACTOR_SRC_ALPHA,
                                         SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE,
                                         SDL_BLENDOPERATION_ADD);
    return true;
}

bool gpu_compositor::setup_edges() {
    // Asking again after success costs nothing. The members are set only once both the shader and
    // the sampler exist, so after a failure the next call starts afresh.
    if (m_edge_shader) return true;
    if (std::getenv("QK_CPU_EDGE")) return SDL_SetError("QK_CPU_EDGE: the edges are smoothed on the CPU");
    const char* name = m_renderer ? SDL_GetRendererName(m_renderer) : nullptr;
    if (!name || std::strcmp(name, SDL_GPU_RENDERER) != 0) return SDL_SetError("SDL's GPU renderer only");
    SDL_GPUDevice* device = SDL_GetGPURendererDevice(m_renderer);
    if (!device) return false;
    SDL_GPUShader* shader = make_edge_shader(device);
    if (!shader) return false;
    SDL_GPUSamplerCreateInfo info{};
    info.min_filter = SDL_GPU_FILTER_NEAREST;
    info.mag_filter = SDL_GPU_FILTER_NEAREST;
    info.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
    info.address_mode_u = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    info.address_mode_v = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    info.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    SDL_GPUSampler* sampler = SDL_CreateGPUSampler(device, &info);
    if (!sampler) {
        // The shader isn't in a member yet, so destroy wouldn't find it.
        SDL_ReleaseGPUShader(device, shader);
        return false;
    }
    m_device = device;
    m_edge_shader = shader;
    m_edge_sampler = sampler;
    return true;
}

// The textures that exist right now, still owned by the compositor: the pointers are good only
// until the next call that remakes, swaps or releases one.
std::vector<SDL_Texture*> gpu_compositor::textures() const {
    std::vector<SDL_Texture*> all{m_output, m_spare.texture, m_edge_picture, m_reduced, m_reduce_between};
    for (const layer_texture& l : m_layers) all.push_back(l.texture);
    all.insert(all.end(), m_targets.begin(), m_targets.end());
    std::erase(all, nullptr);
    return all;
}

void gpu_compositor::release_targets() {
    // The edge pass's states sample the targets' textures.
    for (edge_state& e : m_edge_states) {
        if (e.state) SDL_DestroyGPURenderState(e.state);
        e = {};
    }
    for (SDL_Texture*& t : m_targets) destroy_texture(t);
    // Together with the null textures this makes gpu3d_textures build the targets again at its
    // next call.
    m_targets_generation = 0;
    m_targets_w = m_targets_h = 0;
}

void gpu_compositor::release() {
    release_pictures();
    release_targets();
}

// Drops what depends on the picture, but keeps the 3D's targets, the edge states and the edge
// shader. compose relies on that when only the picture's size changes.
void gpu_compositor::release_pictures() {
    destroy_texture(m_output);
    m_output_w = m_output_h = 0;
    for (layer_texture& l : m_layers) {
        destroy_texture(l.texture);
        // Forgets size and generation with the texture, so the next upload makes the layer anew in
        // full.
        l = {};
    }
    destroy_texture(m_spare.texture);
    m_spare = {};
    destroy_texture(m_edge_picture);
    m_edge_picture_w = m_edge_picture_h = 0;
    destroy_texture(m_reduced);
    destroy_texture(m_reduce_between);
    m_reduced_w = m_reduced_h = 0;
}

void gpu_compositor::destroy() {
    // The edge states go first, as they were made with the shader and sampler released below. Call
    // this while the renderer and its device still exist.
    release();
    if (m_device) {
        if (m_edge_shader) SDL_ReleaseGPUShader(m_device, m_edge_shader);
        if (m_edge_sampler) SDL_ReleaseGPUSampler(m_device, m_edge_sampler);
    }
    m_edge_shader = nullptr;
    m_edge_sampler = nullptr;
    m_device = nullptr;
}

// Brings each layer's texture up to date by the cheapest way that applies: swap in the prepared
// spare, send the changed rectangles of the frame, skip an unchanged generation, or upload the
// whole layer. A failure ends the loop, and the layers already done keep their new content.
bool gpu_compositor::upload_layers(const gpu_parts& parts) {
    for (int i = 0; i < gpu_parts::layer_count; ++i) {
        const gpu_parts::layer& l = parts.layers[static_cast<std::size_t>(i)];
        if (!in_use(l)) continue;
        layer_texture& t = m_layers[static_cast<std::size_t>(i)];
        const bool frame = i == gpu_parts::frame;
        // Kept signed on the texture's side, so that a negative number can stand for no known
        // content.
        const s64 generation = static_cast<s64>(l.generation);
        // The layer's pitch is in pixels of four bytes; SDL wants bytes.
        const int pitch_bytes = static_cast<int>(l.pitch * 4);
        const u64 pixels = static_cast<u64>(l.width) * static_cast<u64>(l.height);
        // A backdrop filled ahead of time is swapped in instead of uploaded.
        if (!frame && m_spare.texture && m_spare.generation == l.generation && m_spare.rows >= m_spare.height &&
            m_spare.width == l.width && m_spare.height == l.height && t.generation != generation) {
            // The layer's former texture becomes the spare, ready to be filled again. No pixels
            // are sent, so the upload count stays as it is.
            std::swap(t.texture, m_spare.texture);
            std::swap(t.width, m_spare.width);
            std::swap(t.height, m_spare.height);
            // No row counts as filled any more, which keeps this old picture from being swapped
            // back in as a finished one.
            m_spare.rows = 0;
            // The spare's generation is unsigned, so a negative one is stored as 0.
            m_spare.generation = t.generation < 0 ? 0 : static_cast<u64>(t.generation);
            t.generation = generation;
            continue;
        }
        if (t.texture && t.width == l.width && t.height == l.height) {
            // The frame is judged by its full flag and changed rectangles, never by its
            // generation. With full unset, whatever lies outside the rectangles stays as last
            // uploaded.
            if (frame && !parts.full) {
                for (const gpu_parts::rect& r : parts.changed) {
                    // Rectangles are half open and cut to the layer: {63, 72, 126, 144} sends 63 x
                    // 72 pixels. One that lies wholly outside is skipped.
                    const int x0 = std::max(r.x0, 0), y0 = std::max(r.y0, 0);
                    const int x1 = std::min(r.x1, l.width), y1 = std::min(r.y1, l.height);
                    if (x0 >= x1 || y0 >= y1) continue;
                    const SDL_Rect area{x0, y0, x1 - x0, y1 - y0};
                    if (!SDL_UpdateTexture(t.texture, &area, l.pixels + y0 * l.pitch + x0, pitch_bytes)) return false;
                    m_stats.pixels_uploaded += static_cast<u64>(area.w) * static_cast<u64>(area.h);
                    // The copy mirrors just what was sent, packed at the layer's width without its
                    // pitch, so it equals the texture even where the bitmap has moved on.
                    if (m_keep_frame_copy)
                        for (int y = y0; y < y1; ++y)
                            std::copy(l.pixels + y * l.pitch + x0, l.pixels + y * l.pitch + x1,
                                      m_frame_copy.begin() + static_cast<std::ptrdiff_t>(y) * l.width + x0);
                }
                continue;
            }
            // A layer other than the frame with the same size and generation is already on the
            // GPU. Whoever changes its pixels must change the generation, or the old picture
            // stays.
            if (!frame && t.generation == generation) continue;
        } else {
            // A missing texture or a new size comes here. The frame then falls through to a full
            // upload even when only rectangles were marked as changed.
            destroy_texture(t.texture);
            t = {};
            t.texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, l.width,
                                          l.height);
            if (!t.texture) return false;
            ++m_stats.textures_made;
            if (!SDL_SetTextureBlendMode(t.texture, m_blend) ||
                !SDL_SetTextureScaleMode(t.texture, SDL_SCALEMODE_NEAREST)) {
                destroy_texture(t.texture);
                return false;
            }
            t.width = l.width;
            t.height = l.height;
        }
        if (!SDL_UpdateTexture(t.texture, nullptr, l.pixels, pitch_bytes)) return false;
        m_stats.pixels_uploaded += pixels;
        // Set only after the upload succeeded, so a failed one is repeated at the next picture.
        t.generation = generation;
        if (frame && m_keep_frame_copy) {
            m_frame_copy.resize(pixels);
            for (int y = 0; y < l.height; ++y)
                std::copy(l.pixels + y * l.pitch, l.pixels + y * l.pitch + l.width,
                          m_frame_copy.begin() + static_cast<std::ptrdiff_t>(y) * l.width);
        }
    }
    return true;
}

// Returns the render state that lets the edge program read the given 3D target. A state's texture
// binding is fixed when it is made, so each target has its own and it is kept between pictures.
SDL_GPURenderState* gpu_compositor::edge_state_for(int target) {
    edge_state& e = m_edge_states[static_cast<std::size_t>(target)];
    SDL_Texture* wrapped = m_targets[static_cast<std::size_t>(target)];
    SDL_GPUTexture* gpu = wrapped ? static_cast<SDL_GPUTexture*>(SDL_GetPointerProperty(
                                        SDL_GetTextureProperties(wrapped), SDL_PROP_TEXTURE_GPU_TEXTURE_POINTER, nullptr))
                                  : nullptr;
    if (!gpu) {
        SDL_SetError("the edge pass's render state: no texture for the GPU's 3D");
        return nullptr;
    }
    // Reused only while the GPU texture behind the target is the same; after a change the old
    // state would still sample the former one.
    if (e.state && e.target == gpu) return e.state;
    if (e.state) SDL_DestroyGPURenderState(e.state);
    e = {};
    SDL_GPUTextureSamplerBinding binding{};
    binding.texture = gpu;
    binding.sampler = m_edge_sampler;
    SDL_GPURenderStateCreateInfo info{};
    info.fragment_shader = m_edge_shader;
    info.num_sampler_bindings = 1;
    info.sampler_bindings = &binding;
    e.state = SDL_CreateGPURenderState(m_renderer, &info);
    if (!e.state) {
        SDL_SetError("the edge pass's render state: %s", SDL_GetError());
        return nullptr;
    }
    e.target = gpu;
    return e.state;
}

// Returns false with SDL's error set when the picture can't be made. The size checks come before
// any texture is released, so a refusal there leaves the last output as it was.
bool gpu_compositor::compose(const gpu_parts& parts, int w, int h, int scale_mode) {
    if (!m_renderer) return SDL_SetError("the compositor has no renderer");
    if (w <= 0 || h <= 0) return SDL_SetError("a %dx%d picture has no pixels", w, h);
    if (m_max_size > 0) {
        // Layers count even if no part uses them, because upload_layers makes a texture for each
        // one that has pixels.
        for (const gpu_parts::layer& l : parts.layers)
            if (l.pixels && (l.width > m_max_size || l.height > m_max_size))
                return SDL_SetError("a %dx%d part is larger than this GPU's %d", l.width, l.height, m_max_size);
        if (w > m_max_size || h > m_max_size)
            return SDL_SetError("a %dx%d picture is larger than this GPU's %d", w, h, m_max_size);
    }
    if (!m_output || m_output_w != w || m_output_h != h) {
        // The 3D's targets follow the GPU 3D renderer (gpu3d_textures), not the picture.
        release_pictures();
        m_output = make_target(m_renderer, w, h, SDL_SCALEMODE_NEAREST);
        if (!m_output) return false;
        ++m_stats.textures_made;
        m_output_w = w;
        m_output_h = h;
    }
    // Only affects how the finished output is drawn later; 1 means linear, any other value
    // nearest.
    if (!SDL_SetTextureScaleMode(m_output, scale_mode == 1 ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST))
        return false;
    // Uploads come before drawing, as the parts take their pixels from these textures.
    if (!upload_layers(parts)) return false;
    return draw_parts(parts, w, h);
}

bool gpu_compositor::draw_parts(const gpu_parts& parts, int w, int h) {
    // Restores the renderer's state on every return below, the failing ones included.
    target_guard guard(m_renderer);
    SDL_GPURenderState* edges = nullptr;
    // Edges are smoothed only when the 3D comes from one of the two GPU targets and setup_edges
    // has succeeded. Otherwise edges stays null and all parts go straight into the output.
    if (parts.smooth_3d && (parts.target_3d == 0 || parts.target_3d == 1) && m_edge_shader) {
        // The picture below the edge pass needs its own texture, since a target can't be read
        // while it is drawn to. It is kept while the size stays the same.
        if (!m_edge_picture || m_edge_picture_w != w || m_edge_picture_h != h) {
            destroy_texture(m_edge_picture);
            m_edge_picture = make_target(m_renderer, w, h, SDL_SCALEMODE_NEAREST);
            if (!m_edge_picture) return false;
            ++m_stats.textures_made;
            m_edge_picture_w = w;
            m_edge_picture_h = h;
        }
        edges = edge_state_for(parts.target_3d);
        if (!edges) return false;
    }
    // The parts up to the 3D go under the edge pass, the rest straight into the output.
    const auto begin = [&](SDL_Texture* target) {
        // Starts from opaque black with no clip, so areas that no part covers come out black and
        // not as the previous picture.
        return SDL_SetRenderTarget(m_renderer, target) && SDL_SetRenderClipRect(m_renderer, nullptr) &&
               SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE) &&
               SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255) && SDL_RenderClear(m_renderer);
    };
    const auto edge_pass = [&] {
        if (!SDL_SetRenderTarget(m_renderer, m_output) || !SDL_SetRenderClipRect(m_renderer, nullptr)) return false;
        SDL_SetGPURenderState(m_renderer, edges);
        // Covers the whole output, which therefore needs no clearing first; the edge picture has
        // no blending and replaces what was there.
        const bool drawn = SDL_RenderTexture(m_renderer, m_edge_picture, nullptr, nullptr);
        SDL_SetGPURenderState(m_renderer, nullptr);
        // Marks the pass as done: the loop won't run it again, and later parts land in the output
        // unsmoothed.
        edges = nullptr;
        return drawn;
    };
    if (!begin(edges ? m_edge_picture : m_output)) return false;
    bool seen_3d = false;
    for (const gpu_parts::part& p : parts.parts) {
        // Runs at the first part after the 3D that isn't the frame layer. With the order backdrop,
        // frame, frame, overlay, both frame parts are under the pass and the overlay is above it.
        if (edges && seen_3d && p.layer != gpu_parts::frame && !edge_pass()) return false;
        seen_3d = seen_3d || p.layer == gpu_parts::frame;
        if (!drawable(p)) continue;
        SDL_Texture* texture = nullptr;
        if (p.layer >= 0) {
            if (p.layer >= gpu_parts::layer_count) continue;
            // A negative target means the frame was uploaded as a bitmap like any other layer.
            // Otherwise the frame's pixels are already on the GPU, and a missing target fails the
            // picture instead of showing it without its 3D.
            if (p.layer == gpu_parts::frame && parts.target_3d >= 0) {
                texture = parts.target_3d <= 1 ? m_targets[static_cast<std::size_t>(parts.target_3d)] : nullptr;
                if (!texture) return SDL_SetError("no texture for the GPU's 3D");
            } else {
                texture = m_layers[static_cast<std::size_t>(p.layer)].texture;
                if (!texture) continue;
            }
        }
        // Columns are half open: 30 to 222 gives a clip of 192 columns from 30. A part that spans
        // the full width lifts the clip left by the one before.
        if (p.col_from > 0 || p.col_to < w) {
            const int from = std::max(p.col_from, 0), to = std::min(p.col_to, w);
            if (from >= to) continue;
            const SDL_Rect clip{from, 0, to - from, h};
            if (!SDL_SetRenderClipRect(m_renderer, &clip)) return false;
        } else if (!SDL_SetRenderClipRect(m_renderer, nullptr)) {
            return false;
        }
        // The CPU covers column x when dst_x <= x, the rasteriser when the
        // pixel's centre x + 0.5 is inside: moving both rectangles by just
        // under half a pixel covers the CPU's columns and rows and samples the
        // source where the CPU does, at fractional edges too. (Just under, so
        // that whole-pixel edges never rest on a pixel centre.)
        const SDL_FRect dst{p.dst_x + edge_shift, p.dst_y + edge_shift, p.dst_w, p.dst_h};
        // With the shift, a left edge at 10.25 moves to 10.73 and the first centre inside is
        // column 11's, as on the CPU; an edge at 10 moves to 10.48 and still covers column 10.
        // Solid parts replace what lies below and have no source to shift.
        if (!texture) {
            if (!SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE) ||
                !SDL_SetRenderDrawColor(m_renderer, static_cast<Uint8>(p.colour >> 16), static_cast<Uint8>(p.colour >> 8),
                                        static_cast<Uint8>(p.colour), 255) ||
                !SDL_RenderFillRect(m_renderer, &dst))
                return false;
            continue;
        }
        // The source moves by the same share of its own scale, so each target pixel still reads
        // the spot it would read without the shift. For 64 source pixels over 192, that is 0.484 /
        // 3, about 0.16. drawable has already ruled out a zero width or height.
        const SDL_FRect src{p.src_x + edge_shift * (p.src_w / p.dst_w), p.src_y + edge_shift * (p.src_h / p.dst_h),
                            p.src_w, p.src_h};
        if (!SDL_RenderTexture(m_renderer, texture, &src, &dst)) return false;
    }
    // Reached with the pass still pending when nothing follows the 3D, or when no part was 3D.
    // Without it the output would never receive the picture.
    if (edges && !edge_pass()) return false;
    return true;
}

// Reduces the output into m_reduced at w x h. The factor only chooses between one filtering step
// and two; the size comes from the caller. Needs a composed picture.
bool gpu_compositor::downscale(int factor, int w, int h) {
    if (factor < 2) return SDL_SetError("a reduction by %d", factor);
    if (!m_output) return SDL_SetError("no picture to reduce");
    if (w <= 0 || h <= 0) return SDL_SetError("a %dx%d picture has no pixels", w, h);
    if (!m_reduced || m_reduced_w != w || m_reduced_h != h) {
        destroy_texture(m_reduced);
        // The in-between texture is twice the reduced size, so it goes whenever that size changes
        // and is made again only for a factor of 3.
        destroy_texture(m_reduce_between);
        m_reduced_w = m_reduced_h = 0;
        m_reduced = make_target(m_renderer, w, h, SDL_SCALEMODE_LINEAR);
        if (!m_reduced) return false;
        ++m_stats.textures_made;
        m_reduced_w = w;
        m_reduced_h = h;
    }
    if (factor == 3 && !m_reduce_between) {
        m_reduce_between = make_target(m_renderer, 2 * w, 2 * h, SDL_SCALEMODE_LINEAR);
        if (!m_reduce_between) return false;
        ++m_stats.textures_made;
    }
    SDL_ScaleMode mode = SDL_SCALEMODE_NEAREST;
    // Filtering needs the output to be linear for a moment. The mode compose gave it is remembered
    // and put back below, even when a step fails.
    SDL_GetTextureScaleMode(m_output, &mode);
    target_guard guard(m_renderer);
    bool done = SDL_SetTextureScaleMode(m_output, SDL_SCALEMODE_LINEAR);
    // The same two steps as reduce_as_compositor: to double the final size, then to half of that.
    if (done && factor == 3)
        done = SDL_SetRenderTarget(m_renderer, m_reduce_between) &&
               SDL_RenderTexture(m_renderer, m_output, nullptr, nullptr) &&
               SDL_SetRenderTarget(m_renderer, m_reduced) &&
               SDL_RenderTexture(m_renderer, m_reduce_between, nullptr, nullptr);
    else if (done)
        done = SDL_SetRenderTarget(m_renderer, m_reduced) && SDL_RenderTexture(m_renderer, m_output, nullptr, nullptr);
    SDL_SetTextureScaleMode(m_output, mode);
    return done;
}

bool gpu_compositor::read_back(std::vector<u32>& out) {
    if (!m_output) return SDL_SetError("no picture to read back");
    return read_target(m_output, m_output_w, m_output_h, out);
}

bool gpu_compositor::read_back_reduced(std::vector<u32>& out) {
    if (!m_reduced) return SDL_SetError("no reduced picture to read back");
    return read_target(m_reduced, m_reduced_w, m_reduced_h, out);
}

// Copies a target into packed 0x00RRGGBB pixels. The vector is changed only when the size is as
// expected.
bool gpu_compositor::read_target(SDL_Texture* texture, int w, int h, std::vector<u32>& out) {
    SDL_Surface* surface = nullptr;
    {
        // The inner scope gives the renderer its target back as soon as the pixels are fetched,
        // before any of the checks below can return.
        target_guard guard(m_renderer);
        if (!SDL_SetRenderTarget(m_renderer, texture)) return false;
        surface = SDL_RenderReadPixels(m_renderer, nullptr);
    }
    if (!surface) return false;
    SDL_Surface* plain = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_XRGB8888);
    SDL_DestroySurface(surface);
    if (!plain) return false;
    bool ok = plain->w == w && plain->h == h;
    if (ok) {
        out.resize(static_cast<std::size_t>(plain->w) * static_cast<std::size_t>(plain->h));
        for (int y = 0; y < plain->h; ++y) {
            // The surface's pitch is in bytes and may exceed four per pixel, so each row is found
            // by it. The unused top byte is masked off.
            const u32* row = reinterpret_cast<const u32*>(static_cast<const u8*>(plain->pixels) + y * plain->pitch);
            for (int x = 0; x < plain->w; ++x) out[static_cast<std::size_t>(y) * plain->w + x] = row[x] & 0xFFFFFFu;
        }
    } else {
        SDL_SetError("the picture read back is %dx%d, not %dx%d", plain->w, plain->h, w, h);
    }
    SDL_DestroySurface(plain);
    return ok;
}

// Makes two renderer textures that stand for the 3D renderer's own targets, so its pictures
// needn't pass through the CPU. True also when there is nothing to do; false only in the call that
// fails.
bool gpu_compositor::gpu3d_textures(kestrel_video::gpu3d_drawing& drawing, int w, int h) {
    gpu3d* g = drawing.renderer;
    if (!g || !drawing.targets_allowed) return true;
    // The generation is compared as well as the size, since the 3D renderer may have made new
    // targets of the same size.
    if (m_targets[0] && m_targets[1] && m_targets_w == w && m_targets_h == h &&
        m_targets_generation == g->generation())
        return true;
    // The old textures and the edge states that sample them are gone before the 3D renderer makes
    // its new targets.
    release_targets();
    const auto fail = [&](const char* why) {
        // Printed before the release below, because the reason may be SDL's own error text, which
        // further SDL calls can overwrite.
        std::fprintf(stderr,
                     "the 3D on the GPU: no %dx%d textures on the renderer for it (%s): its pictures come back to "
                     "the CPU from now on\n",
                     w, h, why);
        release_targets();
        // Lasting: later calls return at the top, so the message appears once and the attempt
        // isn't repeated for each picture.
        drawing.targets_allowed = false;
        return false;
    };
    if (!m_renderer) return fail("no renderer");
    if (!g->make_targets(w, h, 2)) return fail(SDL_GetError());
    for (int i = 0; i < 2; ++i) {
        SDL_GPUTexture* target = g->target(i);
        if (!target) return fail("the renderer has no such target");
        const SDL_PropertiesID props = SDL_CreateProperties();
        SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_FORMAT_NUMBER, SDL_PIXELFORMAT_ABGR8888);
        SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_ACCESS_NUMBER, SDL_TEXTUREACCESS_STATIC);
        SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_WIDTH_NUMBER, w);
        SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_HEIGHT_NUMBER, h);
        // SDL wraps the existing GPU texture instead of making its own, so no pixels are copied.
        SDL_SetPointerProperty(props, SDL_PROP_TEXTURE_CREATE_GPU_TEXTURE_POINTER, target);
        SDL_Texture* t = SDL_CreateTextureWithProperties(m_renderer, props);
        SDL_DestroyProperties(props);
        if (!t) return fail(SDL_GetError());
        // Stored before the modes are set, so that a failure there still finds it and releases it.
        m_targets[static_cast<std::size_t>(i)] = t;
        ++m_stats.textures_made;
        if (!SDL_SetTextureBlendMode(t, m_blend) || !SDL_SetTextureScaleMode(t, SDL_SCALEMODE_NEAREST))
            return fail(SDL_GetError());
    }
    // Read after make_targets, so that it describes the targets just wrapped.
    m_targets_generation = g->generation();
    m_targets_w = w;
    m_targets_h = h;
    return true;
}

namespace {

/// The self-check's pictures: two generators stepping one state.
struct check_random {
    // A fixed start, and both generators advance it, so the pictures are the same in every run but
    // depend on the order of the calls.
    u32 s = 12345;
    u32 a() {
        s = s * 389569705u + 1196435762u;
        // The shift leaves 24 bits and a zero top byte, which the layer blend treats as fully
        // covering.
        return s >> 8;
    }
    u32 b() {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    /// A layer of w x h whose pixels are empty with `percent` chance.
    void holes(std::vector<u32>& px, int w, int h, u32 percent) {
        px.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        // A pixel that isn't empty takes a second number for its colour, so the choice and the
        // colour are separate draws.
        for (u32& p : px) p = b() % 100 < percent ? pixel_empty : b();
    }
    void rectangles(std::vector<u32>& px, int w, int h, int n) {
        for (int i = 0; i < n; ++i) {
            const int x0 = static_cast<int>(b() % static_cast<u32>(w));
            const int y0 = static_cast<int>(b() % static_cast<u32>(h));
            // Sizes run from 1 to 60 across and 1 to 40 down, then are cut at the right and bottom
            // edges, so no rectangle is empty.
            const int x1 = std::min(w, x0 + 1 + static_cast<int>(b() % 60));
            const int y1 = std::min(h, y0 + 1 + static_cast<int>(b() % 40));
            const u32 colour = b();
            for (int y = y0; y < y1; ++y)
                std::fill(px.begin() + y * w + x0, px.begin() + y * w + x1, colour);
        }
    }
};

void set_layer(gpu_parts& parts, int i, const std::vector<u32>& px, int w, int h, u64 generation) {
    // Stores a pointer into the vector, which must outlive the parts and not be resized. The pitch
    // equals the width.
    parts.layers[static_cast<std::size_t>(i)] = {px.data(), w, h, w, generation};
}

} // namespace

// Draws a made-up picture twice, whole and then with partial changes, and compares each with the
// CPU's composition. On failure the reason says which step went wrong. It releases all textures
// before and after, the 3D's targets included.
bool gpu_compositor::check(std::string& reason) {
    constexpr int w = 252, h = 144;
    check_random rnd;
    std::vector<u32> l0(84 * 48), l1, l4, l5, l6(300 * 20), l7(static_cast<std::size_t>(w) * h);
    for (u32& p : l0) p = rnd.a();
    rnd.holes(l1, 128, 112, 40);
    rnd.holes(l4, 64, 48, 50);
    rnd.holes(l5, 64, 48, 80);
    for (u32& p : l6) p = rnd.a();
    for (u32& p : l7) {
        // The value is dropped, but the step moves the state on; without it the rectangles drawn
        // next would be different ones.
        rnd.b();
        p = pixel_empty;
    }
    rnd.rectangles(l7, w, h, 12);

    gpu_parts parts;
    set_layer(parts, 0, l0, 84, 48, 1);
    set_layer(parts, 1, l1, 128, 112, 1);
    set_layer(parts, 4, l4, 64, 48, 1);
    set_layer(parts, 5, l5, 64, 48, 1);
    set_layer(parts, 6, l6, 300, 20, 1);
    set_layer(parts, gpu_parts::frame, l7, w, h, 0);
    parts.full = true;
    const auto solid = [&](f32 x, f32 y, f32 sw, f32 sh, u32 colour) {
        kestrel_video::add_solid_part(parts, x, y, sw, sh, colour);
    };
    const auto layer = [&](int i, f32 sx, f32 sy, f32 sw, f32 sh, f32 dx, f32 dy, f32 dw, f32 dh) {
        kestrel_video::add_layer_rect(parts, i, sx, sy, sw, sh, dx, dy, dw, dh);
    };
    solid(0, 0, w, h, 0x123456);
    layer(0, 0, 0, 84, 48, 0, 0, w, h);
    layer(1, 32, 32, 66, 48, 0, 0, w, h);
    // Enlarged three times and placed partly outside the picture, then limited to columns 30 to
    // 222, so clipping is tested on both counts.
    layer(1, 0, 0, 128, 112, -73, -101, 384, 336);
    parts.parts.back().col_from = 30;
    parts.parts.back().col_to = 222;
    // Twenty single-row strips, each shifted: strip 8 takes row 8 from column 56 % 50 = 6 and
    // lands at (24, 33).
    for (int k = 0; k < 20; ++k)
        layer(6, static_cast<f32>(k * 7 % 50), static_cast<f32>(k), 126, 1, static_cast<f32>(3 * k),
              static_cast<f32>(3 * k + 9), 126, 1);
    layer(4, 0, 0, 64, 48, 30, 0, 192, 144);
    layer(gpu_parts::frame, 0, 0, w, h, 0, 0, w, h);
    layer(5, 0, 0, 64, 48, 30, 0, 192, 144);
    solid(0, 0, 30, h, 0);
    solid(222, 0, 30, h, 0);

    // Textures from earlier pictures could match a size and generation used here and would be
    // taken as already uploaded.
    release();
    m_keep_frame_copy = true;
    std::vector<u32> gpu, cpu;
    bool passed = true;
    for (int pass = 0; pass < 2 && passed; ++pass) {
        if (pass == 1) {
            // Rectangles are drawn anywhere in the frame, but only two areas are declared as
            // changed. The GPU keeps old pixels elsewhere.
            rnd.rectangles(l7, w, h, 6);
            parts.full = false;
            parts.changed = {{0, 0, 252, 48}, {63, 72, 126, 144}};
            for (u32& p : l4) {
                if ((rnd.b() & 3) == 0) p = rnd.b();
            }
            // The new generation makes the altered layer upload again, while the other backdrops
            // still match at 1 and are skipped.
            parts.layers[4].generation = 2;
        }
        if (!compose(parts, w, h, 0)) {
            reason = std::string("couldn't put the picture together (") + SDL_GetError() + ")";
            passed = false;
            break;
        }
        if (!read_back(gpu)) {
            reason = std::string("couldn't read the picture back (") + SDL_GetError() + ")";
            passed = false;
            break;
        }
        // The CPU sees the frame bitmap as the GPU got it.
        gpu_parts reference = parts;
        // The bitmap itself now holds rectangles the GPU was never sent; comparing against it
        // would report differences that are no fault of the drawing.
        reference.layers[gpu_parts::frame].pixels = m_frame_copy.data();
        kestrel_video::compose_cpu(reference, w, h, cpu, row_pool::instance());
        std::size_t differing = 0, large = 0;
        for (std::size_t i = 0; i < cpu.size(); ++i) {
            const u32 x = cpu[i], y = gpu[i];
            if (((x ^ y) & 0xFFFFFFu) == 0) continue;
            ++differing;
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(static_cast<int>((x >> shift) & 0xFF) - static_cast<int>((y >> shift) & 0xFF)) > 8) {
                    ++large;
                    // One channel over the limit is enough, and the pixel is counted once.
                    break;
                }
        }
        // Up to 64 of the 36288 pixels may be off by more than 8 in a channel, and smaller
        // differences are only logged.
        if (large > 64) {
            reason = std::to_string(large) + " of " + std::to_string(cpu.size()) +
                     " pixels differ from the CPU's by more than rounding";
            passed = false;
        } else if (differing > 0) {
            std::fprintf(stderr,
                         "pictures put together on the GPU: %zu of %zu pixels differ from the CPU's by rounding (%zu "
                         "by more than %d, up to %zu kept): kept\n",
                         differing, cpu.size(), large, 8, std::size_t{64});
        }
    }
    m_keep_frame_copy = false;
    m_frame_copy = {};
    // The check's layers must not remain: a real layer with the same size and generation would be
    // skipped and show the test picture.
    release();
    return passed;
}
