// The GPU compositor on SDL's GPU renderer against the CPU's composition,
// edge smoothing and reduction of the same parts.

#include "host/picture/gpu_compositor.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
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
#include "scoped_env.h"

namespace {

using kestrel_video::gpu_parts;

class sdl_video : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
};
// The variable exists only so that the registration runs before main. GoogleTest takes ownership
// of the environment and calls its SetUp once ahead of the tests.
[[maybe_unused]] const auto* const video_env = ::testing::AddGlobalTestEnvironment(new sdl_video);

/// A hidden window with the renderer of that name.
struct window_rig {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    // A failure leaves null pointers instead of stopping, so users assert on the renderer. The
    // name picks SDL's render driver: "gpu" for the compositor, "software" where a refusal is
    // wanted.
    explicit window_rig(const char* name = "gpu") {
        window = SDL_CreateWindow("compositor test", 320, 240, SDL_WINDOW_HIDDEN);
        if (window) renderer = SDL_CreateRenderer(window, name);
    }
    ~window_rig() {
        // The renderer goes before the window it draws to.
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }
    window_rig(const window_rig&) = delete;
    window_rig& operator=(const window_rig&) = delete;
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
    // Never draws: tests put the 3D into the targets through fill() instead.
    bool draw(const gpu3d_poly*, u64, const gpu3d_span*, u64, u64, u32*, u64, s32, s32, s32, s32, f64*) override {
        return false;
    }
    // Keeps the targets if size and count are unchanged. Otherwise it drops them all, makes new
    // ones and raises the generation, which is how a holder of the old texture pointers learns
    // that they are stale.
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
    // An index below 0 or past the last target gives null, not a read outside the vector.
    SDL_GPUTexture* target(s32 i) const override {
        return i >= 0 && i < static_cast<s32>(m_targets.size()) ? m_targets[static_cast<std::size_t>(i)] : nullptr;
    }
    u64 generation() const override { return m_generation; }

    /// The 3D of a picture (0x00RRGGBB drawn, pixel_empty not) into target i.
    bool fill(s32 i, const std::vector<u32>& picture) {
        // The picture must have exactly the targets' width times height, since the copy below
        // takes m_w by m_h pixels from this buffer. make_targets() has to come first, for it sets
        // those sizes.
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
            // A shade alone (tagged 0xFD, its half colour below): each channel over 127, alpha 128.
            const bool shade = (p >> 24) == 0xFD;
            for (int c = 0; c < 3; ++c) {
                const u32 v = (p >> (16 - 8 * c)) & 0xFF;
                // Bytes go in as R, G, B, for c = 0 to 2. A shade's channel is doubled to fit half
                // coverage: 0x40 is 64, and 64 / 127 * 255 rounds to 129, which at alpha 128
                // counts for about 64 again.
                mapped[4 * k + static_cast<std::size_t>(c)] =
                    none ? 0 : shade ? static_cast<u8>(std::lround(std::min(1.0, v / 127.0) * 255.0)) : static_cast<u8>(v);
            }
            // Alpha is the share of the background that stays: 255 keeps it whole, 0 hides it, 128
            // leaves about half under a shade.
            mapped[4 * k + 3] = none ? 255 : shade ? 128 : 0;
        }
        // The buffer has to be unmapped before the copy pass reads from it.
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
        // Releasing right after the submit is allowed: SDL holds the buffer until the GPU has
        // finished with it.
        SDL_ReleaseGPUTransferBuffer(m_device, tb);
        return ok;
    }

    bool refuse = false;

private:
    void drop() {
        for (SDL_GPUTexture* t : m_targets) SDL_ReleaseGPUTexture(m_device, t);
        m_targets.clear();
    }
    // Borrowed from the SDL renderer, so this object must be gone before that renderer is
    // destroyed. The tests keep it as a local, which ends before the fixture's rig.
    SDL_GPUDevice* m_device;
    std::vector<SDL_GPUTexture*> m_targets;
    s32 m_w = 0, m_h = 0;
    u64 m_generation = 0;
};

/// The stand-in on the renderer's device, as the board's drawing holds it.
struct fake_3d_rig {
    fake_3d renderer;
    kestrel_video::gpu3d_drawing drawing;
    explicit fake_3d_rig(SDL_Renderer* r) : renderer(SDL_GetGPURendererDevice(r)) {
        // The drawing points at the member beside it, so the two have to stay together in one
        // object that does not move.
        drawing.renderer = &renderer;
        drawing.targets_allowed = true;
    }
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
    // The caller's render target is put back after the read, so a test can go on composing as if
    // nothing had been read.
    SDL_Texture* old = SDL_GetRenderTarget(r);
    SDL_SetRenderTarget(r, t);
    SDL_Surface* s = SDL_RenderReadPixels(r, nullptr);
    SDL_SetRenderTarget(r, old);
    std::vector<u32> out;
    // An empty result makes the caller's size comparison fail, so a failed read is not taken for a
    // picture.
    if (!s) return out;
    SDL_Surface* c = SDL_ConvertSurface(s, SDL_PIXELFORMAT_XRGB8888);
    SDL_DestroySurface(s);
    // Rows are stepped by the pitch, as a surface may pad them. The mask removes the unused top
    // byte, which the CPU's pictures do not share.
    for (int y = 0; y < c->h; ++y)
        for (int x = 0; x < c->w; ++x)
            out.push_back(reinterpret_cast<const u32*>(static_cast<const u8*>(c->pixels) + y * c->pitch)[x] &
                          0xFFFFFFu);
    SDL_DestroySurface(c);
    return out;
}

/// Random pictures and part lists from one seed.
struct scene_maker {
    // One generator feeds every choice, so an added or reordered pick changes everything drawn
    // after it. A seed repeats its scene with the same standard library, but the distributions may
    // give other values with another one.
    std::mt19937 rng;
    explicit scene_maker(u32 seed) : rng(seed) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    f32 real(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); }
    u32 colour() { return static_cast<u32>(rng()) & 0xFFFFFFu; }

    /// A picture with about `empty` percent empty pixels, in runs as tiles leave them.
    std::vector<u32> picture(int w, int h, int empty) {
        std::vector<u32> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        // The draw is from 0 to 99, so 100 gives a wholly empty picture and 0 one without empty
        // pixels.
        for (u32& p : px) p = pick(0, 99) < empty ? pixel_empty : colour();
        return px;
    }
    /// Paints a random rectangle of the w x h picture with one colour and returns it.
    gpu_parts::rect paint(std::vector<u32>& px, int w, int h) {
        const int x0 = pick(0, w - 1), y0 = pick(0, h - 1);
        // x1 and y1 are exclusive and cut at the picture's edge. For a width of 160 a rectangle is
        // 1 to 53 pixels wide. The picture must be at least 3 pixels each way, or w / 3 would fall
        // below the lower bound of 1.
        const int x1 = std::min(w, x0 + pick(1, w / 3)), y1 = std::min(h, y0 + pick(1, h / 3));
        // About one rectangle in four erases instead of painting, so changed areas also cover
        // pixels that become empty.
        const u32 c = pick(0, 3) == 0 ? pixel_empty : colour();
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) px[static_cast<std::size_t>(y) * w + x] = c;
        return {x0, y0, x1, y1};
    }
    /// A part list over a w x h picture from the layers in use; whole: integer
    /// rectangles at whole-pixel scales only.
    void parts(gpu_parts& out, int w, int h, bool whole) {
        out.parts.clear();
        // A full-size solid first gives every pixel a defined colour, whatever the random parts
        // leave uncovered.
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
                // An unused layer has null pixels, so the search moves on to the next, wrapping
                // round. It ends because layer_set always fills layer 0 and the frame.
                int layer = pick(0, gpu_parts::layer_count - 1);
                while (!out.layers[static_cast<std::size_t>(layer)].pixels) layer = (layer + 1) % gpu_parts::layer_count;
                const gpu_parts::layer& l = out.layers[static_cast<std::size_t>(layer)];
                if (layer == gpu_parts::frame) {
                    // The frame bitmap is drawn one to one over the whole picture, never scaled or
                    // moved like the other layers.
                    kestrel_video::add_layer_rect(out, layer, 0, 0, static_cast<f32>(w), static_cast<f32>(h), 0, 0,
                                                  static_cast<f32>(w), static_cast<f32>(h));
                } else if (whole) {
                    const int scale = pick(1, 3);
                    const int sx = pick(0, l.width - 1), sy = pick(0, l.height - 1);
                    const int sw = pick(1, l.width - sx), sh = pick(1, l.height - sy);
                    // Positions from -20 up to 10 short of the far edge let parts hang over the
                    // borders, which puts the clipping to the test as well.
                    kestrel_video::add_layer_rect(out, layer, static_cast<f32>(sx), static_cast<f32>(sy),
                                                  static_cast<f32>(sw), static_cast<f32>(sh),
                                                  static_cast<f32>(pick(-20, w - 10)), static_cast<f32>(pick(-20, h - 10)),
                                                  static_cast<f32>(sw * scale), static_cast<f32>(sh * scale));
                } else {
                    const f32 sx = real(0, static_cast<f32>(l.width) - 1), sy = real(0, static_cast<f32>(l.height) - 1);
                    const f32 sw = real(1, static_cast<f32>(l.width) - sx), sh = real(1, static_cast<f32>(l.height) - sy);
                    // Shrinks as well as enlarges, at fractional positions, where the GPU and the
                    // CPU may pick a different source pixel along an edge.
                    const f32 scale = real(0.75f, 3.5f);
                    kestrel_video::add_layer_rect(out, layer, sx, sy, sw, sh, real(-20, static_cast<f32>(w) - 10),
                                                  real(-20, static_cast<f32>(h) - 10), sw * scale, sh * scale);
                }
            }
            // About one part in five is limited to a range of columns. The ends may lie up to 5
            // outside the picture, and both may be w / 2.
            if (pick(0, 4) == 0) {
                out.parts.back().col_from = pick(-5, w / 2);
                out.parts.back().col_to = pick(w / 2, w + 5);
            }
        }
    }
};

/// A frame's worth of layers: random sizes, some layers unused, the frame bitmap w x h.
struct layer_set {
    // Owns the pixels that parts.layers points to. The set must outlive the part list, and a
    // vector must not be resized after make().
    std::array<std::vector<u32>, gpu_parts::layer_count> pixels;

    void make(scene_maker& m, gpu_parts& parts, int w, int h) {
        for (int i = 0; i < gpu_parts::layer_count; ++i) {
            auto& px = pixels[static_cast<std::size_t>(i)];
            gpu_parts::layer& l = parts.layers[static_cast<std::size_t>(i)];
            if (i == gpu_parts::frame) {
                // The frame starts wholly empty and gets eight rectangles. Its generation stays 0,
                // since its changes are announced through full and changed instead.
                px = m.picture(w, h, 100);
                for (int k = 0; k < 8; ++k) m.paint(px, w, h);
                l = {px.data(), w, h, w, 0};
                continue;
            }
            // Any layer but the first and the frame is left out about one time in four, with null
            // pixels.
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
    // Without a working GPU render driver the assertion fails the test; it is not skipped.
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

    // Declared before the compositor, so it is destroyed after it and the renderer still exists
    // while the compositor lets go of its textures.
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
    // The rows fit a limit on large differences of 64 pixels or one percent, whichever is more:
    // 5000 pixels allow 64 and not 65, 100000 allow 1000 and not 1001. The last two show
    // tolerance: 40 pixels off by 2 are left out of the count when it is on and added, 3 + 40 =
    // 43, when it is off.
    const row rows[] = {
        {5000, 64, 0, true, 64, false},     {5000, 65, 0, true, 65, true},
        {100000, 1000, 0, true, 1000, false}, {100000, 1001, 0, true, 1001, true},
        {5000, 3, 40, true, 3, false},      {5000, 3, 40, false, 43, false},
    };
    for (const row& r : rows) {
        std::vector<u32> a(r.pixels, 0x00808080u), b = a;
        // Green goes from 0x80 to 0x91, a difference of 17, which is the expected largest.
        for (int i = 0; i < r.large; ++i) b[static_cast<std::size_t>(i)] = 0x00809180u;
        // Filled from the end, so these pixels never overlap the large ones at the start and the
        // two counts add up.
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
        // Even seeds use whole pixels and must match exactly; odd ones use fractions and need only
        // stay within the limit on large differences.
        const bool whole = seed % 2 == 0;
        SCOPED_TRACE(testing::Message() << "seed " << seed << (whole ? ", whole pixels" : ", fractional"));
        scene_maker m(seed);
        const int w = m.pick(120, 400), h = m.pick(90, 300);
        gpu_parts parts;
        layer_set layers;
        layers.make(m, parts, w, h);
        m.parts(parts, w, h, whole);
        // The first round uploads everything, the second changes pixels under the same part list,
        // and the third changes pixels and the list. Textures kept from one round to the next are
        // thus tested too.
        for (int frame = 0; frame < 3; ++frame) {
            if (frame > 0) {
                // The frame bitmap changes only in its listed rectangles; one layer gets new pixels.
                parts.full = false;
                parts.changed.clear();
                for (int k = m.pick(0, 4); k > 0; --k)
                    parts.changed.push_back(m.paint(layers.pixels[gpu_parts::frame], w, h));
                const int i = m.pick(0, gpu_parts::layer_count - 1);
                gpu_parts::layer& l = parts.layers[static_cast<std::size_t>(i)];
                // The pick may hit the frame or an unused layer; then no layer changes in this
                // round.
                if (i != gpu_parts::frame && l.pixels) {
                    // The pixel and the generation change together. With the old number the
                    // compositor would go on showing the texture it has, while the CPU reads the
                    // new pixel.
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

TEST_F(GpuCompositor, UploadsOnlyWhatChanged) {
    scene_maker m(77);
    constexpr int w = 160, h = 120;
    std::vector<u32> back = m.picture(40, 30, 20), frame = m.picture(w, h, 100);
    gpu_parts parts;
    parts.layers[0] = {back.data(), 40, 30, 40, 1};
    parts.layers[gpu_parts::frame] = {frame.data(), w, h, w, 0};
    parts.full = true;
    kestrel_video::add_layer_rect(parts, 0, 0, 0, 40, 30, 0, 0, w, h);
    kestrel_video::add_layer_rect(parts, gpu_parts::frame, 0, 0, w, h, 0, 0, w, h);
    const auto uploaded = [&] { return comp.stats().pixels_uploaded; };

    // The renderer's own state comes back as it was.
    SDL_SetRenderDrawColor(rig.renderer, 1, 2, 3, 4);
    SDL_SetRenderDrawBlendMode(rig.renderer, SDL_BLENDMODE_ADD);
    gpu_picture(parts, w, h);
    Uint8 colour[4] = {};
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawColor(rig.renderer, &colour[0], &colour[1], &colour[2], &colour[3]);
    SDL_GetRenderDrawBlendMode(rig.renderer, &blend);
    EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 1 + 2 + 3 + 4);
    EXPECT_EQ(blend, SDL_BLENDMODE_ADD);
    EXPECT_EQ(SDL_GetRenderTarget(rig.renderer), nullptr);
    // The first picture uploads both layers whole: 40 * 30 + 160 * 120 = 1200 + 19200 = 20400
    // pixels. The counter runs on through the test, so later checks add to it.
    EXPECT_EQ(uploaded(), 40u * 30 + w * h);
    const u64 made = comp.stats().textures_made;

    // Nothing changed: no layer and no part of the frame bitmap goes up again.
    parts.full = false;
    gpu_picture(parts, w, h);
    EXPECT_EQ(uploaded(), 40u * 30 + w * h);

    // The frame bitmap in its changed rectangles only, the rest kept from before.
    const u64 before = uploaded();
    // The second rectangle reaches past the corner: from (150, 115) to (180, 140) in a 160 x 120
    // frame, only 10 x 5 = 50 pixels lie inside and may count as uploaded.
    parts.changed = {m.paint(frame, w, h), {w - 10, h - 5, w + 20, h + 20}};
    std::fill(frame.begin(), frame.begin() + w * 3, 0x00FF8000u);  // not listed: must not show
    std::vector<u32> expected_frame = frame;
    // Those three rows were empty at the last upload, and the GPU must still show them so, except
    // where the painted rectangle brings up their new pixels.
    std::fill(expected_frame.begin(), expected_frame.begin() + w * 3, pixel_empty);
    const gpu_parts::rect& r = parts.changed[0];
    EXPECT_EQ(uploaded(), before);
    std::vector<u32> gpu = gpu_picture(parts, w, h);
    EXPECT_EQ(uploaded(), before + static_cast<u64>((r.x1 - r.x0) * (r.y1 - r.y0)) + 10 * 5);
    gpu_parts reference = parts;
    // Rows 0..2 were never uploaded; the painted rectangle may overlap them.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x)
            if (!(x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1)) expected_frame[static_cast<std::size_t>(y) * w + x] =
                pixel_empty;
            else expected_frame[static_cast<std::size_t>(y) * w + x] = frame[static_cast<std::size_t>(y) * w + x];
    // The CPU gets a frame bitmap holding just what was uploaded, since it would otherwise read
    // the unlisted rows directly.
    reference.layers[gpu_parts::frame].pixels = expected_frame.data();
    EXPECT_EQ(gpu, cpu_picture(reference, w, h));

    // A new generation of a layer: that layer, whole.
    parts.changed.clear();
    back[5] = 0x00123456u;
    // Without rectangles for this layer, one changed pixel sends all 1200 again, but into the
    // texture it already has: textures_made stays the same.
    parts.layers[0].generation = 2;
    gpu = gpu_picture(parts, w, h);
    EXPECT_EQ(uploaded(), before + static_cast<u64>((r.x1 - r.x0) * (r.y1 - r.y0)) + 10 * 5 + 40 * 30);
    EXPECT_EQ(comp.stats().textures_made, made);
    // The layer is enlarged 160 / 40 = 4 times, so its pixel 5 starts at x = 20 in the top row.
    // The frame must be empty there, which depends on where seed 77 puts the painted rectangle;
    // another seed can break this check.
    EXPECT_EQ(gpu[5 * 4], 0x00123456u);

    // After a release everything is made and uploaded again.
    comp.release();
    EXPECT_EQ(comp.output(), nullptr);
    // The counters are not reset by a release, so a new starting point is taken. The whole frame
    // must go up again although full is still false, because its texture is gone.
    const u64 again = uploaded();
    gpu_picture(parts, w, h);
    EXPECT_EQ(uploaded(), again + 40u * 30 + w * h);
    EXPECT_GT(comp.stats().textures_made, made);
}

TEST_F(GpuCompositor, FilledSpareIsSwappedInInsteadOfUploaded) {
    scene_maker m(5);
    constexpr int w = 128, h = 96;
    std::vector<u32> art = m.picture(64, 48, 30), next = m.picture(64, 48, 30);
    gpu_parts parts;
    parts.layers[gpu_parts::backdrop_art] = {art.data(), 64, 48, 64, 3};
    kestrel_video::add_solid_part(parts, 0, 0, w, h, 0x203040);
    kestrel_video::add_layer_rect(parts, gpu_parts::backdrop_art, 0, 0, 64, 48, 0, 0, w, h);
    gpu_picture(parts, w, h);
    const u64 uploaded = comp.stats().pixels_uploaded;

    // The frame loop fills the spare with the next backdrop, in two steps.
    gpu_compositor::spare_texture& spare = comp.spare();
    // The spare will be drawn as the layer's own texture after the swap, so it is given the
    // layer's size, the compositor's blend mode and nearest scaling here.
    spare.texture = SDL_CreateTexture(rig.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 64, 48);
    ASSERT_NE(spare.texture, nullptr);
    SDL_SetTextureBlendMode(spare.texture, comp.blend_mode());
    SDL_SetTextureScaleMode(spare.texture, SDL_SCALEMODE_NEAREST);
    spare.width = 64;
    spare.height = 48;
    spare.generation = 4;
    const SDL_Rect top{0, 0, 64, 24}, bottom{0, 24, 64, 24};
    ASSERT_TRUE(SDL_UpdateTexture(spare.texture, &top, next.data(), 64 * 4));
    // rows tells how much of the spare is filled. At 24 of 48 it must not be used, even though its
    // generation already matches the layer's.
    spare.rows = 24;
    parts.layers[gpu_parts::backdrop_art] = {next.data(), 64, 48, 64, 4};

    // Half filled: the layer goes up as usual.
    std::vector<u32> gpu = gpu_picture(parts, w, h);
    // The usual upload adds the full 64 * 48 = 3072 pixels.
    EXPECT_EQ(comp.stats().pixels_uploaded, uploaded + 64 * 48);
    EXPECT_EQ(gpu, cpu_picture(parts, w, h));

    // Filled, with a generation the layer texture doesn't show yet: swapped, no upload.
    ASSERT_TRUE(SDL_UpdateTexture(spare.texture, &bottom, next.data() + 24 * 64, 64 * 4));
    spare.rows = 48;
    // The upload above already brought the layer to generation 4, so both sides move to 5; with
    // the number unchanged there would be nothing to swap for.
    spare.generation = 5;
    parts.layers[gpu_parts::backdrop_art].generation = 5;
    gpu = gpu_picture(parts, w, h);
    // The total is the same as after the first upload, yet the picture matches: the new pixels
    // came with the spare.
    EXPECT_EQ(comp.stats().pixels_uploaded, uploaded + 64 * 48);
    EXPECT_EQ(gpu, cpu_picture(parts, w, h));
    EXPECT_EQ(spare.rows, 0);  // the old texture came back to be filled again
}

TEST_F(GpuCompositor, SizesBeyondTheGpuFailBeforeDrawing) {
    std::vector<u32> wide(300 * 20, 0x00445566u), frame(252 * 201, pixel_empty);
    {
        // Set before setup(), which has to find it; it lowers the limit so that small pictures can
        // be refused.
        scoped_env max("QK_GPU_MAX", "200");
        gpu_compositor small;
        ASSERT_TRUE(small.setup(rig.renderer));
        EXPECT_EQ(small.max_size(), 200);
        gpu_parts parts;
        parts.layers[gpu_parts::backdrop_art] = {wide.data(), 300, 20, 300, 1};
        kestrel_video::add_layer_rect(parts, gpu_parts::backdrop_art, 0, 0, 300, 20, 0, 0, 100, 20);
        // The layer's own size decides: 300 is over 200 even though the part covers just 100 x 20
        // of the picture.
        EXPECT_FALSE(small.compose(parts, 100, 100, 0));
        EXPECT_STREQ(SDL_GetError(), "a 300x20 part is larger than this GPU's 200");
        EXPECT_EQ(small.output(), nullptr);
        // The sizes are checked before any work, so a refusal leaves no texture and no upload
        // behind.
        EXPECT_EQ(small.stats().textures_made, 0u);
        EXPECT_EQ(small.stats().pixels_uploaded, 0u);

        gpu_parts picture;
        picture.layers[gpu_parts::frame] = {frame.data(), 150, 201, 150, 0};
        // Height counts as width does, and the frame layer is checked although no part draws it.
        EXPECT_FALSE(small.compose(picture, 150, 201, 0));
        EXPECT_STREQ(SDL_GetError(), "a 150x201 part is larger than this GPU's 200");
        // With the frame layer gone, what is left over the limit is the picture itself, which has
        // a message of its own.
        picture.layers[gpu_parts::frame] = {};
        EXPECT_FALSE(small.compose(picture, 201, 150, 0));
        EXPECT_STREQ(SDL_GetError(), "a 201x150 picture is larger than this GPU's 200");

        std::string why;
        // The self-check composes a 300 x 20 part of its own, so under this limit it fails and
        // passes the reason on.
        EXPECT_FALSE(small.check(why));
        EXPECT_EQ(why, "couldn't put the picture together (a 300x20 part is larger than this GPU's 200)");
    }
    {
        // No limit of our own: the device's refusal ends the compose with its error.
        scoped_env max("QK_GPU_MAX", "0");
        gpu_compositor open;
        ASSERT_TRUE(open.setup(rig.renderer));
        std::vector<u32> huge(20000, 0x00FF0000u);
        gpu_parts parts;
        // A row of 20000 pixels relies on the device taking no texture that wide.
        parts.layers[0] = {huge.data(), 20000, 1, 20000, 1};
        kestrel_video::add_layer_rect(parts, 0, 0, 0, 20000, 1, 0, 0, 64, 64);
        // Clears the errors of the earlier cases, so the text checked below comes from this
        // compose.
        SDL_ClearError();
        EXPECT_FALSE(open.compose(parts, 64, 64, 0));
        EXPECT_STRNE(SDL_GetError(), "");
        // The next picture that fits is put together as usual.
        parts.layers[0] = {huge.data(), 64, 1, 64, 2};
        parts.parts[0].src_w = 64;
        std::vector<u32> out;
        EXPECT_TRUE(open.compose(parts, 64, 64, 0)) << SDL_GetError();
        EXPECT_TRUE(open.read_back(out));
        EXPECT_EQ(out[64 * 64 - 1], 0x00FF0000u);
    }
}

TEST_F(GpuCompositor, SetupRefusals) {
    window_rig software("software");
    ASSERT_NE(software.renderer, nullptr);
    gpu_compositor on_cpu;
    EXPECT_FALSE(on_cpu.setup(software.renderer));
    gpu_compositor none;
    EXPECT_FALSE(none.setup(nullptr));
    {
        scoped_env off("QK_CPU_EDGE", "1");
        // The variable turns the edge pass off for this call. The same call succeeds once it is
        // gone, so a refusal is not remembered.
        EXPECT_FALSE(comp.setup_edges());
    }
    EXPECT_TRUE(comp.setup_edges()) << SDL_GetError();
    EXPECT_TRUE(comp.edges_ready());
    comp.destroy();
    EXPECT_FALSE(comp.edges_ready());

    // Nothing to reduce or read before a picture; no reduction by 1.
    std::vector<u32> out;
    EXPECT_FALSE(comp.read_back(out));
    EXPECT_FALSE(comp.downscale(2, 10, 10));
    std::vector<u32> px(16, 0);
    gpu_parts parts;
    parts.layers[0] = {px.data(), 4, 4, 4, 1};
    // The last argument sets the output's scale mode: 1 gives linear. The variable read into
    // starts as nearest, so an unanswered query would fail the check.
    ASSERT_TRUE(comp.compose(parts, 8, 8, 1));
    SDL_ScaleMode mode = SDL_SCALEMODE_NEAREST;
    SDL_GetTextureScaleMode(comp.output(), &mode);
    EXPECT_EQ(mode, SDL_SCALEMODE_LINEAR);
    EXPECT_FALSE(comp.downscale(1, 8, 8));
}

TEST_F(GpuCompositor, ReductionMatchesTheCpus) {
    for (const int factor : {2, 3}) {
        SCOPED_TRACE(testing::Message() << "factor " << factor);
        // As the board draws a supersampled picture: the tiles enlarged by the
        // factor, the 3D at the full size.
        scene_maker m(static_cast<u32>(40 + factor));
        const int w = 100, h = 72, big_w = w * factor, big_h = h * factor;
        // The tiles stay at 100 x 72 and are enlarged when drawn, while the 3D has its full 200 x
        // 144 or 300 x 216 pixels, so there is detail finer than a reduced pixel.
        std::vector<u32> tiles = m.picture(w, h, 0), three_d = m.picture(big_w, big_h, 100);
        for (int k = 0; k < 12; ++k) m.paint(three_d, big_w, big_h);
        gpu_parts parts;
        parts.layers[gpu_parts::back_merged] = {tiles.data(), w, h, w, 1};
        parts.layers[gpu_parts::frame] = {three_d.data(), big_w, big_h, big_w, 0};
        parts.full = true;
        const f32 bw = static_cast<f32>(big_w), bh = static_cast<f32>(big_h);
        kestrel_video::add_layer_rect(parts, gpu_parts::back_merged, 0, 0, w, h, 0, 0, bw, bh);
        kestrel_video::add_layer_rect(parts, gpu_parts::frame, 0, 0, bw, bh, 0, 0, bw, bh);
        const std::vector<u32> cpu = cpu_picture(parts, big_w, big_h);
        ASSERT_TRUE(comp.compose(parts, big_w, big_h, 0)) << SDL_GetError();
        ASSERT_TRUE(comp.downscale(factor, w, h)) << SDL_GetError();
        const std::vector<u32> gpu = read_texture(rig.renderer, comp.reduced());
        bitmap_rgb32 frame;
        frame.allocate(big_w, big_h);
        std::copy(cpu.begin(), cpu.end(), frame.pixels.begin());
        std::vector<u32> reduced(static_cast<std::size_t>(w) * h);
        reduce_picture(frame, factor, reduced.data(), static_cast<std::size_t>(w), row_pool::instance());
        ASSERT_EQ(gpu.size(), reduced.size());
        const picture_comparison c = compare_pictures(reduced.data(), gpu.data(), reduced.size(), true);
        // Two linear halvings are no 3 x 3 average, but close to it.
        if (factor == 2) {
            // At factor 2 a linear sample in the middle of four pixels is their average, so both
            // ways agree except for the rounding that the tolerant comparison leaves out.
            EXPECT_EQ(c.differing, 0);
        }
        EXPECT_FALSE(c.bad) << c.differing << " differ, " << c.large << " large";
        // The compositor's filter worked out on the CPU gives its picture but for rounding, pixel for pixel.
        std::vector<u32> model;
        reduce_as_compositor(cpu.data(), big_w, big_h, factor, w, h, model);
        const picture_comparison exact = compare_pictures(model.data(), gpu.data(), model.size(), true);
        EXPECT_EQ(exact.differing, 0) << "by " << exact.largest << " at most";
        if (factor == 3) {
            // Makes sure that the scene tells the two filters apart; otherwise the match with the
            // model above would say no more than the match with the plain average.
            EXPECT_GT(c.differing, 0) << "a picture with edges, where the filters differ";
        }
        // The output keeps its own scale mode.
        SDL_ScaleMode mode = SDL_SCALEMODE_LINEAR;
        SDL_GetTextureScaleMode(comp.output(), &mode);
        EXPECT_EQ(mode, SDL_SCALEMODE_NEAREST);
        save("reduced_" + std::to_string(factor) + "_gpu", gpu, w, h);
        save("reduced_" + std::to_string(factor) + "_cpu", reduced, w, h);
    }
}

namespace {

/// Background layers and a 3D picture over them, for the edge pass.
struct edge_scene {
    static constexpr int w = 200, h = 140;
    std::vector<u32> back, front, three_d;
    // Points into the three vectors beside it. A copy of the scene would still refer to the
    // original's pixels, so tests copy only the part list and keep the scene alive.
    gpu_parts parts;

    explicit edge_scene(u32 seed, bool with_3d_part = true) {
        scene_maker m(seed);
        // Broad bands of colour behind, so that the 3D's edges meet real contrast.
        back.resize(50 * 35);
        // Bands are 10 by 7 layer pixels, 40 by 28 in the picture after the fourfold enlargement.
        // At x = 10, y = 0 the sum is 1 + 0, odd, so the light colour is used.
        for (int y = 0; y < 35; ++y)
            for (int x = 0; x < 50; ++x) back[static_cast<std::size_t>(y) * 50 + x] = (x / 10 + y / 7) % 2 ? 0x00E0E0E0u : 0x00202080u;
        // 97 percent empty, so a few front pixels lie over the 3D and the rest let its edges
        // through.
        front = m.picture(50, 35, 97);
        three_d.assign(static_cast<std::size_t>(w) * h, pixel_empty);
        // A disc, a slanted bar and a few boxes: edges at every angle.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                u32& p = three_d[static_cast<std::size_t>(y) * w + x];
                if ((x - 70) * (x - 70) + (y - 60) * (y - 60) < 40 * 40) p = 0x00F03010u;
                // The bar is 11 pixels wide around x = 120 + (y - 70) / 2, so at y = 90 its middle
                // is at 130. It is written after the disc and wins where they meet.
                if (std::abs((x - 120) - (y - 70) / 2) < 6 && y > 10 && y < 130) p = 0x0010F060u;
            }
        for (int k = 0; k < 5; ++k) m.paint(three_d, w, h);
        // Each scene's own generation: a compositor that showed another scene uploads this one.
        parts.layers[gpu_parts::back_merged] = {back.data(), 50, 35, 50, seed};
        parts.layers[gpu_parts::front_merged] = {front.data(), 50, 35, 50, seed};
        parts.layers[gpu_parts::frame] = {three_d.data(), w, h, w, 0};
        parts.full = true;
        kestrel_video::add_solid_part(parts, 0, 0, w, h, 0x000000);
        kestrel_video::add_layer_rect(parts, gpu_parts::back_merged, 0, 0, 50, 35, 0, 0, w, h);
        if (with_3d_part) kestrel_video::add_layer_rect(parts, gpu_parts::frame, 0, 0, w, h, 0, 0, w, h);
        kestrel_video::add_layer_rect(parts, gpu_parts::front_merged, 0, 0, 50, 35, 0, 0, w, h);
    }

    /// The CPU's way: the 3D in the frame bitmap, smoothed there, then composed.
    std::vector<u32> cpu_smoothed() const {
        // Smooths a copy, so three_d stays sharp for the upload to the GPU. The copied part list
        // is pointed at this bitmap, which must live until cpu_picture() has read it.
        bitmap_rgb32 bm;
        bm.allocate(w, h);
        std::copy(three_d.begin(), three_d.end(), bm.pixels.begin());
        gpu_parts p = parts;
        p.layers[gpu_parts::frame].pixels = bm.pixels.data();
        kestrel_video::edge_smooth_state state;
        row_range rows;
        // Marks rows 0 to 139, the whole picture, for smoothing.
        rows.widen(0, h - 1);
        kestrel_video::edge_smooth(state, bm, &p, rows, row_pool::instance());
        return cpu_picture(p, w, h);
    }
};

} // namespace

TEST_F(GpuCompositor, EdgePassSmoothsLikeTheCpu) {
    ASSERT_TRUE(comp.setup_edges()) << SDL_GetError();
    fake_3d_rig three(rig.renderer);
    fake_3d& renderer = three.renderer;
    kestrel_video::gpu3d_drawing& drawing = three.drawing;
    for (const u32 seed : {3u, 8u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        edge_scene scene(seed);
        ASSERT_TRUE(comp.gpu3d_textures(drawing, scene.w, scene.h));
        // Seed 3 uses target 1 and seed 8 target 0, so both targets get their turn.
        const int target = static_cast<int>(seed % 2);
        ASSERT_TRUE(renderer.fill(target, scene.three_d));
        gpu_parts parts = scene.parts;
        parts.target_3d = target;
        parts.smooth_3d = true;
        const std::vector<u32> gpu = gpu_picture(parts, scene.w, scene.h);
        const std::vector<u32> cpu = scene.cpu_smoothed();
        const picture_comparison c = compare_pictures(cpu.data(), gpu.data(), cpu.size(), false);
        // The comparison is not tolerant, so the smoothed pictures must agree in every pixel.
        EXPECT_EQ(c.differing, 0) << "largest " << c.largest;
        // Smoothing changed something: the pass ran.
        parts.smooth_3d = false;
        const std::vector<u32> sharp = gpu_picture(parts, scene.w, scene.h);
        EXPECT_NE(sharp, gpu);
        // The GPU reads the 3D from the target and the CPU from the frame bitmap; unsmoothed, the
        // two must be identical.
        EXPECT_EQ(sharp, cpu_picture(scene.parts, scene.w, scene.h));
        save("edges_" + std::to_string(seed) + "_gpu", gpu, scene.w, scene.h);
        save("edges_" + std::to_string(seed) + "_cpu", cpu, scene.w, scene.h);
        save("edges_" + std::to_string(seed) + "_sharp", sharp, scene.w, scene.h);
    }
}

TEST_F(GpuCompositor, EdgePassRunsAfterAListWithoutThe3D) {
    ASSERT_TRUE(comp.setup_edges()) << SDL_GetError();
    fake_3d_rig three(rig.renderer);
    fake_3d& renderer = three.renderer;
    kestrel_video::gpu3d_drawing& drawing = three.drawing;
    // The list has no part for the frame, so the plain picture shows no 3D at all, although the
    // target holds it and smoothing is on.
    edge_scene scene(3, false);
    ASSERT_TRUE(comp.gpu3d_textures(drawing, scene.w, scene.h));
    ASSERT_TRUE(renderer.fill(0, scene.three_d));
    gpu_parts parts = scene.parts;
    parts.target_3d = 0;
    parts.smooth_3d = true;
    const std::vector<u32> smoothed = gpu_picture(parts, scene.w, scene.h);
    const std::vector<u32> plain = cpu_picture(parts, scene.w, scene.h);
    // Only pixels at or beside the 3D may change, and some do.
    std::size_t changed = 0;
    for (int y = 0; y < scene.h; ++y)
        for (int x = 0; x < scene.w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * scene.w + x;
            if (smoothed[i] == plain[i]) continue;
            ++changed;
            bool near = false;
            // The pixel itself and its four direct neighbours, kept inside the picture by the
            // clamp. A pixel that changed away from the 3D fails here.
            for (const auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int nx = std::clamp(x + dx, 0, scene.w - 1), ny = std::clamp(y + dy, 0, scene.h - 1);
                near = near || scene.three_d[static_cast<std::size_t>(ny) * scene.w + nx] != pixel_empty;
            }
            EXPECT_TRUE(near) << x << "," << y;
        }
    // Without this the test would pass if the pass had never run.
    EXPECT_GT(changed, 0u);
    // No 3D anywhere: the pass copies.
    renderer.fill(0, std::vector<u32>(scene.three_d.size(), pixel_empty));
    EXPECT_EQ(gpu_picture(parts, scene.w, scene.h), plain);
}

TEST_F(GpuCompositor, TargetsFollowTheGpu3dRenderer) {
    fake_3d_rig three(rig.renderer);
    fake_3d& renderer = three.renderer;
    kestrel_video::gpu3d_drawing& drawing = three.drawing;
    // Nothing to do while the board doesn't draw into targets.
    drawing.targets_allowed = false;
    EXPECT_TRUE(comp.gpu3d_textures(drawing, 64, 48));
    EXPECT_EQ(comp.stats().textures_made, 0u);
    drawing.targets_allowed = true;
    EXPECT_TRUE(comp.gpu3d_textures(drawing, 64, 48));
    // One texture for each of the two targets. The count grows by 2 with each new wrapping and
    // stays put when nothing changed.
    EXPECT_EQ(comp.stats().textures_made, 2u);
    EXPECT_TRUE(comp.gpu3d_textures(drawing, 64, 48));
    EXPECT_EQ(comp.stats().textures_made, 2u);
    // Another size, or targets the renderer made anew: wrapped again.
    EXPECT_TRUE(comp.gpu3d_textures(drawing, 80, 48));
    EXPECT_EQ(comp.stats().textures_made, 4u);
    ASSERT_TRUE(renderer.make_targets(80, 48, 3));
    EXPECT_TRUE(comp.gpu3d_textures(drawing, 80, 48));
    EXPECT_EQ(comp.stats().textures_made, 6u);

    // The 3D drawn from its target over the layers.
    std::vector<u32> three_d(80 * 48, pixel_empty), back(80 * 48, 0x00336699u);
    for (int x = 10; x < 30; ++x) three_d[static_cast<std::size_t>(20) * 80 + x] = 0x00FFEE00u;
    ASSERT_TRUE(renderer.fill(1, three_d));
    gpu_parts parts;
    parts.layers[0] = {back.data(), 80, 48, 80, 1};
    parts.layers[gpu_parts::frame] = {three_d.data(), 80, 48, 80, 0};
    parts.full = true;
    kestrel_video::add_layer_rect(parts, 0, 0, 0, 80, 48, 0, 0, 80, 48);
    kestrel_video::add_layer_rect(parts, gpu_parts::frame, 0, 0, 80, 48, 0, 0, 80, 48);
    // The target holds the same 3D as the frame bitmap, so the CPU's picture can serve as the
    // reference.
    parts.target_3d = 1;
    EXPECT_EQ(gpu_picture(parts, 80, 48), cpu_picture(parts, 80, 48));

    // A shadow over nothing: the texture's 8 bits may round it by 1 against the CPU's resolve.
    for (int x = 40; x < 60; ++x) three_d[static_cast<std::size_t>(30) * 80 + x] = 0xFD402010u;
    ASSERT_TRUE(renderer.fill(1, three_d));
    const std::vector<u32> shaded = gpu_picture(parts, 80, 48);
    // Half the background plus the shade's colour. Shifting 0x336699 gives 0x19B34C; the mask
    // clears the bit that red passed into green, leaving 0x19334C, and adding 0x402010 gives
    // 0x59535C.
    const u32 resolved = ((0x00336699u >> 1) & 0x7F7F7Fu) + 0x402010u;
    for (int x = 40; x < 60; ++x) {
        const u32 p = shaded[static_cast<std::size_t>(30) * 80 + x];
        for (int c = 0; c < 24; c += 8)
            EXPECT_LE(std::abs(static_cast<int>((p >> c) & 0xFF) - static_cast<int>((resolved >> c) & 0xFF)), 1)
                << std::hex << p << " against " << resolved;
    }
    // The compositor wrapped targets 0 and 1 only, so 2 has no texture and the compose fails with
    // a message.
    parts.target_3d = 2;
    EXPECT_FALSE(comp.compose(parts, 80, 48, 0));
    EXPECT_STREQ(SDL_GetError(), "no texture for the GPU's 3D");

    // A renderer that can't make them: logged, and the board draws to the CPU from now on.
    renderer.refuse = true;
    testing::internal::CaptureStderr();
    // 96 is a new width, so the compositor has to ask for targets and meets the refusal.
    EXPECT_FALSE(comp.gpu3d_textures(drawing, 96, 48));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "the 3D on the GPU: no 96x48 textures on the renderer for it (no targets here): its pictures come "
                   "back to the CPU from now on\n");
    EXPECT_FALSE(drawing.targets_allowed);
    parts.target_3d = 0;
    // The textures of the earlier size are no longer used after the failure, so even target 0 is
    // refused.
    EXPECT_FALSE(comp.compose(parts, 80, 48, 0));
    EXPECT_STREQ(SDL_GetError(), "no texture for the GPU's 3D");
}
