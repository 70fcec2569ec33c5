// The GPU compositor on SDL's GPU renderer against the CPU's composition,
// edge smoothing and reduction of the same parts.

#include "host/picture/gpu_compositor.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/common/row_pool.h"
#include "core/media/png_writer.h"
#include "core/video/bitmap.h"
#include "core/video/edge_smooth.h"
#include "core/video/gpu3d.h"
#include "core/video/picture_parts.h"
#include "host/picture/picture_upload.h"

namespace {

using kestrel_video::gpu_parts;

class sdl_video : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
};
[[maybe_unused]] const auto* const video_env = ::testing::AddGlobalTestEnvironment(new sdl_video);

/// A hidden window with the renderer of that name.
struct window_rig {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    explicit window_rig(const char* name = "gpu") {
        window = SDL_CreateWindow("compositor test", 320, 240, SDL_WINDOW_HIDDEN);
        if (window) renderer = SDL_CreateRenderer(window, name);
    }
    ~window_rig() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }
    window_rig(const window_rig&) = delete;
    window_rig& operator=(const window_rig&) = delete;
};

/// Sets an environment variable for a scope.
class scoped_env {
public:
    scoped_env(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~scoped_env() {
        if (m_old) ::setenv(m_name, m_old->c_str(), 1);
        else ::unsetenv(m_name);
    }
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

/// A stand-in for the GPU 3D renderer: its targets are textures on the
/// renderer's device whose pixels the test uploads (RGBA: the 3D's colour with
/// alpha 0, alpha 255 where there is no 3D).
class fake_3d final : public gpu3d {
public:
    explicit fake_3d(SDL_GPUDevice* device) : m_device(device) {}
    ~fake_3d() override { drop(); }
    fake_3d(const fake_3d&) = delete;
    fake_3d& operator=(const fake_3d&) = delete;

    const char* name() const override { return "fake"; }
    bool draw(const gpu3d_poly*, u64, const gpu3d_span*, u64, u64, u32*, u64, s32, s32, s32, s32, f64*) override {
        return false;
    }
    bool make_targets(s32 w, s32 h, s32 n) override {
        if (refuse) return SDL_SetError("no targets here");
        if (static_cast<s32>(m_targets.size()) == n && m_w == w && m_h == h) return true;
        drop();
        for (s32 i = 0; i < n; ++i) {
            SDL_GPUTextureCreateInfo info{};
            info.type = SDL_GPU_TEXTURETYPE_2D;
            info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
            info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
            info.width = static_cast<Uint32>(w);
            info.height = static_cast<Uint32>(h);
            info.layer_count_or_depth = 1;
            info.num_levels = 1;
            SDL_GPUTexture* t = SDL_CreateGPUTexture(m_device, &info);
            if (!t) return false;
            m_targets.push_back(t);
        }
        m_w = w;
        m_h = h;
        ++m_generation;
        return true;
    }
    SDL_GPUTexture* target(s32 i) const override {
        return i >= 0 && i < static_cast<s32>(m_targets.size()) ? m_targets[static_cast<std::size_t>(i)] : nullptr;
    }
    u64 generation() const override { return m_generation; }

    /// The 3D of a picture (0x00RRGGBB drawn, pixel_empty not) into target i.
    bool fill(s32 i, const std::vector<u32>& picture) {
        const Uint32 bytes = static_cast<Uint32>(picture.size() * 4);
        SDL_GPUTransferBufferCreateInfo info{};
        info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
        info.size = bytes;
        SDL_GPUTransferBuffer* tb = SDL_CreateGPUTransferBuffer(m_device, &info);
        if (!tb) return false;
        u8* mapped = static_cast<u8*>(SDL_MapGPUTransferBuffer(m_device, tb, false));
        for (std::size_t k = 0; k < picture.size(); ++k) {
            const u32 p = picture[k];
            const bool none = p == pixel_empty;
            mapped[4 * k + 0] = none ? 0 : static_cast<u8>(p >> 16);
            mapped[4 * k + 1] = none ? 0 : static_cast<u8>(p >> 8);
            mapped[4 * k + 2] = none ? 0 : static_cast<u8>(p);
            mapped[4 * k + 3] = none ? 255 : 0;
        }
        SDL_UnmapGPUTransferBuffer(m_device, tb);
        SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(m_device);
        SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
        SDL_GPUTextureTransferInfo from{};
        from.transfer_buffer = tb;
        from.pixels_per_row = static_cast<Uint32>(m_w);
        from.rows_per_layer = static_cast<Uint32>(m_h);
        SDL_GPUTextureRegion to{};
        to.texture = target(i);
        to.w = static_cast<Uint32>(m_w);
        to.h = static_cast<Uint32>(m_h);
        to.d = 1;
        SDL_UploadToGPUTexture(copy, &from, &to, false);
        SDL_EndGPUCopyPass(copy);
        const bool ok = SDL_SubmitGPUCommandBuffer(cmd);
        SDL_ReleaseGPUTransferBuffer(m_device, tb);
        return ok;
    }

    bool refuse = false;

private:
    void drop() {
        for (SDL_GPUTexture* t : m_targets) SDL_ReleaseGPUTexture(m_device, t);
        m_targets.clear();
    }
    SDL_GPUDevice* m_device;
    std::vector<SDL_GPUTexture*> m_targets;
    s32 m_w = 0, m_h = 0;
    u64 m_generation = 0;
};

std::vector<u32> cpu_picture(const gpu_parts& parts, int w, int h) {
    std::vector<u32> out;
    kestrel_video::compose_cpu(parts, w, h, out, row_pool::instance());
    return out;
}

/// Writes a picture to look at under the test's pictures folder.
void save(const std::string& name, const std::vector<u32>& pixels, int w, int h) {
    std::filesystem::create_directories(QK_PICTURE_SHOTS);
    write_png(std::string(QK_PICTURE_SHOTS) + "/" + name + ".png", pixels.data(), w, h);
}

/// The pixels of a render-target texture.
std::vector<u32> read_texture(SDL_Renderer* r, SDL_Texture* t) {
    SDL_Texture* old = SDL_GetRenderTarget(r);
    SDL_SetRenderTarget(r, t);
    SDL_Surface* s = SDL_RenderReadPixels(r, nullptr);
    SDL_SetRenderTarget(r, old);
    std::vector<u32> out;
    if (!s) return out;
    SDL_Surface* c = SDL_ConvertSurface(s, SDL_PIXELFORMAT_XRGB8888);
    SDL_DestroySurface(s);
    for (int y = 0; y < c->h; ++y)
        for (int x = 0; x < c->w; ++x)
            out.push_back(reinterpret_cast<const u32*>(static_cast<const u8*>(c->pixels) + y * c->pitch)[x] &
                          0xFFFFFFu);
    SDL_DestroySurface(c);
    return out;
}

/// Random pictures and part lists from one seed.
struct scene_maker {
    std::mt19937 rng;
    explicit scene_maker(u32 seed) : rng(seed) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    f32 real(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); }
    u32 colour() { return static_cast<u32>(rng()) & 0xFFFFFFu; }

    /// A picture with about `empty` percent empty pixels, in runs as tiles leave them.
    std::vector<u32> picture(int w, int h, int empty) {
        std::vector<u32> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (u32& p : px) p = pick(0, 99) < empty ? pixel_empty : colour();
        return px;
    }
    /// Paints a random rectangle of the w x h picture with one colour and returns it.
    gpu_parts::rect paint(std::vector<u32>& px, int w, int h) {
        const int x0 = pick(0, w - 1), y0 = pick(0, h - 1);
        const int x1 = std::min(w, x0 + pick(1, w / 3)), y1 = std::min(h, y0 + pick(1, h / 3));
        const u32 c = pick(0, 3) == 0 ? pixel_empty : colour();
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) px[static_cast<std::size_t>(y) * w + x] = c;
        return {x0, y0, x1, y1};
    }
    /// A part list over a w x h picture from the layers in use; whole: integer
    /// rectangles at whole-pixel scales only.
    void parts(gpu_parts& out, int w, int h, bool whole) {
        out.parts.clear();
        kestrel_video::add_solid_part(out, 0, 0, static_cast<f32>(w), static_cast<f32>(h), colour());
        const int n = pick(6, 20);
        for (int k = 0; k < n; ++k) {
            const int kind = pick(0, 9);
            if (kind == 0) {
                const f32 x = whole ? static_cast<f32>(pick(-10, w)) : real(-10, static_cast<f32>(w));
                const f32 y = whole ? static_cast<f32>(pick(-10, h)) : real(-10, static_cast<f32>(h));
                const f32 sw = whole ? static_cast<f32>(pick(1, w / 2)) : real(0.5f, static_cast<f32>(w) / 2);
                const f32 sh = whole ? static_cast<f32>(pick(1, h / 2)) : real(0.5f, static_cast<f32>(h) / 2);
                kestrel_video::add_solid_part(out, x, y, sw, sh, colour());
            } else {
                int layer = pick(0, gpu_parts::layer_count - 1);
                while (!out.layers[static_cast<std::size_t>(layer)].pixels) layer = (layer + 1) % gpu_parts::layer_count;
                const gpu_parts::layer& l = out.layers[static_cast<std::size_t>(layer)];
                if (layer == gpu_parts::frame) {
                    kestrel_video::add_layer_rect(out, layer, 0, 0, static_cast<f32>(w), static_cast<f32>(h), 0, 0,
                                                  static_cast<f32>(w), static_cast<f32>(h));
                } else if (whole) {
                    const int scale = pick(1, 3);
                    const int sx = pick(0, l.width - 1), sy = pick(0, l.height - 1);
                    const int sw = pick(1, l.width - sx), sh = pick(1, l.height - sy);
                    kestrel_video::add_layer_rect(out, layer, static_cast<f32>(sx), static_cast<f32>(sy),
                                                  static_cast<f32>(sw), static_cast<f32>(sh),
                                                  static_cast<f32>(pick(-20, w - 10)), static_cast<f32>(pick(-20, h - 10)),
                                                  static_cast<f32>(sw * scale), static_cast<f32>(sh * scale));
                } else {
                    const f32 sx = real(0, static_cast<f32>(l.width) - 1), sy = real(0, static_cast<f32>(l.height) - 1);
                    const f32 sw = real(1, static_cast<f32>(l.width) - sx), sh = real(1, static_cast<f32>(l.height) - sy);
                    const f32 scale = real(0.75f, 3.5f);
                    kestrel_video::add_layer_rect(out, layer, sx, sy, sw, sh, real(-20, static_cast<f32>(w) - 10),
                                                  real(-20, static_cast<f32>(h) - 10), sw * scale, sh * scale);
                }
            }
            if (pick(0, 4) == 0) {
                out.parts.back().col_from = pick(-5, w / 2);
                out.parts.back().col_to = pick(w / 2, w + 5);
            }
        }
    }
};

/// A frame's worth of layers: random sizes, some layers unused, the frame bitmap w x h.
struct layer_set {
    std::array<std::vector<u32>, gpu_parts::layer_count> pixels;

    void make(scene_maker& m, gpu_parts& parts, int w, int h) {
        for (int i = 0; i < gpu_parts::layer_count; ++i) {
            auto& px = pixels[static_cast<std::size_t>(i)];
            gpu_parts::layer& l = parts.layers[static_cast<std::size_t>(i)];
            if (i == gpu_parts::frame) {
                px = m.picture(w, h, 100);
                for (int k = 0; k < 8; ++k) m.paint(px, w, h);
                l = {px.data(), w, h, w, 0};
                continue;
            }
            if (i != 0 && m.pick(0, 3) == 0) {
                l = {};
                continue;
            }
            const int lw = m.pick(8, 160), lh = m.pick(8, 120);
            px = m.picture(lw, lh, m.pick(0, 60));
            l = {px.data(), lw, lh, lw, 1};
        }
        parts.full = true;
        parts.changed.clear();
    }
};

class GpuCompositor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(rig.renderer, nullptr) << SDL_GetError();
        ASSERT_TRUE(comp.setup(rig.renderer)) << SDL_GetError();
    }
    std::vector<u32> gpu_picture(const gpu_parts& parts, int w, int h, int scale_mode = 0) {
        std::vector<u32> out;
        EXPECT_TRUE(comp.compose(parts, w, h, scale_mode)) << SDL_GetError();
        EXPECT_TRUE(comp.read_back(out)) << SDL_GetError();
        return out;
    }

    window_rig rig;
    gpu_compositor comp;
};

} // namespace

TEST(ComparePictures, CountsByTheLargestChannelAndJudgesBySize) {
    struct row {
        std::size_t pixels;
        int large;   // pixels differing by 9 in green
        int small;   // pixels differing by 2 in blue
        bool tolerant;
        s64 differing;
        bool bad;
    };
    const row rows[] = {
        {5000, 64, 0, true, 64, false},     {5000, 65, 0, true, 65, true},
        {100000, 1000, 0, true, 1000, false}, {100000, 1001, 0, true, 1001, true},
        {5000, 3, 40, true, 3, false},      {5000, 3, 40, false, 43, false},
    };
    for (const row& r : rows) {
        std::vector<u32> a(r.pixels, 0x00808080u), b = a;
        for (int i = 0; i < r.large; ++i) b[static_cast<std::size_t>(i)] = 0x00809180u;
        for (int i = 0; i < r.small; ++i) b[r.pixels - 1 - static_cast<std::size_t>(i)] = 0x00808082u;
        // The top byte is no colour.
        a[r.pixels / 2] |= 0xFF000000u;
        const picture_comparison c = compare_pictures(a.data(), b.data(), r.pixels, r.tolerant);
        SCOPED_TRACE(testing::Message() << r.pixels << " pixels, " << r.large << " large");
        EXPECT_EQ(c.differing, r.differing);
        EXPECT_EQ(c.large, r.large);
        EXPECT_EQ(c.largest, r.large ? 17 : 0);
        EXPECT_EQ(c.bad, r.bad);
    }
    // A difference of 3 is no rounding, and below 9 not large.
    const u32 x = 0x000000FF, y = 0x000000FC;
    const picture_comparison c = compare_pictures(&x, &y, 1, true);
    EXPECT_EQ(c.differing, 1);
    EXPECT_EQ(c.large, 0);
    EXPECT_EQ(c.largest, 3);
}

TEST_F(GpuCompositor, SelfCheckPassesAndLeavesNothingBehind) {
    std::string why;
    EXPECT_TRUE(comp.check(why)) << why;
    EXPECT_EQ(comp.output(), nullptr);
    // A second compositor's self-check passes as well: nothing is left over.
    EXPECT_TRUE(comp.check(why)) << why;
}

TEST_F(GpuCompositor, RandomPartListsMatchTheCpu) {
    for (u32 seed = 1; seed <= 24; ++seed) {
        const bool whole = seed % 2 == 0;
        SCOPED_TRACE(testing::Message() << "seed " << seed << (whole ? ", whole pixels" : ", fractional"));
        scene_maker m(seed);
        const int w = m.pick(120, 400), h = m.pick(90, 300);
        gpu_parts parts;
        layer_set layers;
        layers.make(m, parts, w, h);
        m.parts(parts, w, h, whole);
        for (int frame = 0; frame < 3; ++frame) {
            if (frame > 0) {
                // The frame bitmap changes only in its listed rectangles; one layer gets new pixels.
                parts.full = false;
                parts.changed.clear();
                for (int k = m.pick(0, 4); k > 0; --k)
                    parts.changed.push_back(m.paint(layers.pixels[gpu_parts::frame], w, h));
                const int i = m.pick(0, gpu_parts::layer_count - 1);
                gpu_parts::layer& l = parts.layers[static_cast<std::size_t>(i)];
                if (i != gpu_parts::frame && l.pixels) {
                    layers.pixels[static_cast<std::size_t>(i)][0] ^= 0x00FFFFFFu;
                    ++l.generation;
                }
                if (frame == 2) m.parts(parts, w, h, whole);
            }
            const std::vector<u32> gpu = gpu_picture(parts, w, h);
            const std::vector<u32> cpu = cpu_picture(parts, w, h);
            ASSERT_EQ(gpu.size(), cpu.size());
            const picture_comparison c = compare_pictures(cpu.data(), gpu.data(), cpu.size(), false);
            if (whole) EXPECT_EQ(c.differing, 0) << "frame " << frame;
            else EXPECT_FALSE(c.bad) << "frame " << frame << ": " << c.differing << " differ, " << c.large << " large";
            if (seed <= 2 && frame == 2) {
                save("random_" + std::to_string(seed) + "_gpu", gpu, w, h);
                save("random_" + std::to_string(seed) + "_cpu", cpu, w, h);
            }
        }
    }
}
