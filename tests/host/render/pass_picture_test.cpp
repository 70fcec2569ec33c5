// Start-up's renderer choice on a live window (Vulkan first when a hardware
// adapter is said to be there, the driver repair after a crash on Vulkan) and
// the picture of a pass put together on the GPU, released by a reset of the
// renderer and put together anew.

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "core/romset/temp_folder.h"
#include "host/picture/gpu_compositor.h"
#include "version/version.h"
#include "host/window_host.h"
#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;

bool hardware_here() { return true; }

struct live_choice {
    scoped_env render_driver{"SDL_RENDER_DRIVER", nullptr};
    scoped_env gpu_driver{"SDL_GPU_DRIVER", nullptr};
    romset_test::temp_folder data{"qk_pass_picture"};
    window_host w;
    host_program& h = w.host;

    explicit live_choice(int scale = 2, int antialiasing = 1)
        : w([&](user_settings& s) {
              s.scale = scale;
              s.renderer_3d = 1;
              s.antialiasing = antialiasing;
          }) {
        h.data_folder = data.path().string();
        h.settings_path = (data.path() / "settings.ini").string();
    }
    ~live_choice() {
        // The GPU objects go before the renderer the window's fixture takes down.
        release_gpu();
        h.picture.output.release();
    }
    void release_gpu() { h.renderer.release_gpu(h.board.get(), h.picture, h.pass_pic); }
    /// Start-up's choice again from nothing, as said to run on a hardware adapter.
    std::string choose() {
        release_gpu();
        h.picture.output.release();
        h.picture.texture.reset();
        h.renderer.sdl.reset();
        h.renderer.choice = {};
        h.renderer.choice.makers.hardware_adapter = hardware_here;
        std::string log = stderr_of([&] {
            EXPECT_TRUE(h.renderer.start(
                {h.window.sdl.get(), h.settings, h.settings_path, h.data_folder, *h.board, h.picture}));
        });
        h.window.start_picture(h.window_scene());
        return log;
    }
    fs::path marker() const { return data.path() / "gpu-start.crashed"; }
    /// One pass's frame and picture.
    void pass() {
        h.pass_pic.set_parts_flag(h.scene());
        h.board->run_frame();
        ++h.loop.pacing.frames_done;
        h.pass_pic.draw_picture(h.steps_scene(), true);
    }
};

TEST(RendererStart, VulkanFirstOnAHardwareAdapterAndDirect3d12AfterACrashOnIt) {
    live_choice x;
    std::string log = x.choose();
    EXPECT_NE(log.find("SDL's gpu renderer: Vulkan (Windows, first): started\n"), std::string::npos) << log;
    EXPECT_TRUE(x.h.renderer.choice.on_vulkan);
    EXPECT_NE(log.find("pictures put together on the GPU (renderer: gpu)\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(x.marker()));

    // The last start died on Vulkan with this build: Direct3D 12 first from now on, at once.
    std::ofstream(x.marker(), std::ios::binary) << build_identity();
    log = x.choose();
    EXPECT_NE(log.find("the GPU: the last start closed while starting it on Vulkan: Direct3D 12 first from now on "
                       "(Display > Graphics driver)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(x.h.settings.graphics, 1);
    EXPECT_NE(std::ifstream(x.h.settings_path).good(), false) << "written at once";
    EXPECT_FALSE(x.h.renderer.choice.vulkan_first);
    EXPECT_EQ(log.find("Vulkan (Windows, first)"), std::string::npos);
    EXPECT_NE(log.find("pictures put together on the GPU (renderer: gpu)\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(x.marker()));
}

TEST(PassPicture, ComposedOnTheGpuThenAnewAfterTheRendererWasReset) {
    live_choice x;
    x.choose();
    host_program& h = x.h;
    ASSERT_TRUE(h.picture.compositor);
    ASSERT_TRUE(h.board->capture_drawing);
    for (int i = 0; i < 3; ++i) x.pass();
    EXPECT_EQ(h.pass_pic.kind, 'N');
    EXPECT_TRUE(h.picture.composed);
    EXPECT_GT(h.pass_pic.composed, 0);
    EXPECT_NE(h.picture.compositor->output(), nullptr);

    for (const SDL_EventType reset : {SDL_EVENT_RENDER_TARGETS_RESET, SDL_EVENT_RENDER_DEVICE_RESET}) {
        SDL_Event e{};
        e.type = reset;
        handle_event(h.events_scene(), e);
        EXPECT_FALSE(h.picture.composed) << reset;
        EXPECT_EQ(h.picture.compositor->output(), nullptr) << "released";
        const int before = h.pass_pic.composed;
        x.pass();
        EXPECT_EQ(h.pass_pic.kind, 'N');
        EXPECT_TRUE(h.picture.composed) << "composed anew";
        EXPECT_EQ(h.pass_pic.composed, before + 1);
    }

    // A picture the GPU can't hold at this scale: the CPU draws it from then on, with its notice.
    h.picture.compositor.reset();
    h.picture.compositor = std::make_unique<gpu_compositor>();
    {
        scoped_env small("QK_GPU_MAX", "64");
        ASSERT_TRUE(h.picture.compositor->setup(h.renderer.sdl.get()));
    }
    const std::string log = stderr_of([&] { x.pass(); });
    EXPECT_NE(log.find("pictures drawn on the CPU at 2x: the GPU couldn't put them together ("), std::string::npos)
        << log;
    EXPECT_EQ(h.pass_pic.failed_scales.count(h.board->video.scale), 1u);
    EXPECT_FALSE(h.picture.composed);
    EXPECT_EQ(h.renderer.choice.notice.why.id, static_cast<int>(tr::CPU_WHY_COMPOSE_SIZE));
    EXPECT_EQ(h.renderer.choice.notice.todo.id, static_cast<int>(tr::CPU_TODO_LOWER_SCALE));
    x.pass();
    EXPECT_EQ(h.pass_pic.kind, 'N');
    EXPECT_FALSE(h.board->parts_flag) << "this scale draws on the CPU";
    EXPECT_FALSE(h.picture.composed);
}

/// The window's pixels as they stand, XRGB.
std::vector<u32> window_pixels(host_program& h) {
    std::vector<u32> px;
    const sdl_ptr<SDL_Surface> s = read_render_output(h.renderer.sdl.get(), SDL_PIXELFORMAT_XRGB8888);
    if (!s) return px;
    for (int y = 0; y < s->h; ++y) {
        const u32* row = reinterpret_cast<const u32*>(static_cast<const u8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w; ++x) px.push_back(row[x] & 0xFFFFFFu);
    }
    return px;
}

/// A reset as the host meets it: the render targets (or, for a whole device,
/// every texture the loop holds) marked and filled with a colour the game
/// never shows, covering what lies below; a device loses the colour pass's
/// settings too.
struct dropped_device {
    static constexpr const char* mark = "qk.test.dropped";
    static constexpr u32 poison = 0x00FF00FFu;  ///< magenta, alpha 0, in either byte order
    std::vector<SDL_Texture*> textures;

    dropped_device(host_program& h, bool whole) {
        textures = h.picture.compositor->textures();
        for (SDL_Texture* t : {h.picture.texture.get(), h.picture.output.filter.texture})
            if (t) textures.push_back(t);
        const auto is_target = [](SDL_Texture* t) {
            return SDL_GetNumberProperty(SDL_GetTextureProperties(t), SDL_PROP_TEXTURE_ACCESS_NUMBER, 0) ==
                   SDL_TEXTUREACCESS_TARGET;
        };
        if (!whole) std::erase_if(textures, [&](SDL_Texture* t) { return !is_target(t); });
        SDL_Renderer* r = h.renderer.sdl.get();
        SDL_Texture* target = SDL_GetRenderTarget(r);
        for (SDL_Texture* t : textures) {
            SDL_SetBooleanProperty(SDL_GetTextureProperties(t), mark, true);
            if (is_target(t)) {
                SDL_SetRenderTarget(r, t);
                SDL_SetRenderDrawColor(r, 255, 0, 255, 0);
                SDL_RenderClear(r);
            } else {
                const std::vector<u32> fill(static_cast<std::size_t>(t->w) * static_cast<std::size_t>(t->h), poison);
                SDL_UpdateTexture(t, nullptr, fill.data(), t->w * 4);
            }
        }
        SDL_SetRenderTarget(r, target);
        if (whole && h.picture.output.colour.state) {
            const std::array<float, 12> nothing{};
            SDL_SetGPURenderStateFragmentUniforms(h.picture.output.colour.state, 0, nothing.data(), sizeof nothing);
        }
    }
    /// The textures from before the reset that are still alive (a new texture at an old address has no mark).
    int still_held() const {
        int n = 0;
        for (SDL_Texture* t : textures) n += SDL_GetBooleanProperty(SDL_GetTextureProperties(t), mark, false);
        return n;
    }
};

/// Pixels of the poison's colour.
std::size_t poisoned(const std::vector<u32>& px) {
    return static_cast<std::size_t>(std::count_if(px.begin(), px.end(), [](u32 p) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        return r > 200 && b > 200 && g < 60;
    }));
}

TEST(PassPicture, TheBackdropUploadCountsTheTexturesItMakesAndThePixelsItSends) {
    live_choice x;
    x.choose();
    host_program& h = x.h;
    ASSERT_TRUE(h.pass_pic.composing(h.scene()));
    kestrel_video::sky_scaling& k = h.board->sky.scaling;
    // A finished scaling of the backdrop art: 2048 columns a scale, rows x scale rows.
    const auto offer = [&](int scale, int rows, u64 version) {
        k.drop_job();
        k.job.scale = scale;
        k.job_version = version;
        k.job_pixels.assign(static_cast<std::size_t>(2048 * scale) * static_cast<std::size_t>(rows), 0x203040u);
        std::promise<u64> done;
        done.set_value(0);
        k.job_done = done.get_future().share();
    };
    const auto pass = [&] {
        h.loop.measures = {};
        h.pass_pic.upload_backdrop(h.scene(), h.loop.measures);
        return std::make_pair(h.loop.measures.backdrop_textures, h.loop.measures.backdrop_pixels);
    };
    struct step {
        const char* what;
        int scale, rows;  ///< a new picture offered first; 0 keeps the last
        u64 version;
        int textures;
        u64 pixels;
    };
    const step steps[] = {
        {"a first picture: its texture, all of it in one pass", 1, 16, 1, 1, 2048 * 16},
        {"all uploaded: nothing more", 0, 0, 0, 0, 0},
        {"a new picture of that size: the same texture from row 0", 1, 16, 2, 0, 2048 * 16},
        {"a larger one: a new texture, 768 rows a pass", 2, 1000, 3, 1, 4096 * 768},
        {"the rest of it", 0, 0, 0, 0, 4096 * (1000 - 768)},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.scale > 0) offer(s.scale, s.rows, s.version);
        const auto [textures, pixels] = pass();
        EXPECT_EQ(textures, s.textures);
        EXPECT_EQ(pixels, s.pixels);
    }
    k.drop_job();
}

TEST(PassPicture, ADeviceResetLeavesNothingOldDrawnOrSampled) {
    live_choice x;
    host_program& h = x.h;
    h.settings.crt_colours = 1;
    h.settings.screen_filter = 1;
    x.choose();
    ASSERT_TRUE(h.picture.compositor && h.renderer.choice.gpu_3d);
    ASSERT_TRUE(h.board->gpu3d_state.targets_allowed);
    for (int i = 0; i < 3; ++i) x.pass();
    ASSERT_GT(h.board->gpu3d_state.stats.texture_frames, 0u) << "the 3D went straight into the renderer's textures";
    ASSERT_TRUE(h.picture.output.filter.texture && h.picture.output.colour.state);

    // The machine stands still: the same picture before and after.
    h.loop.key_paused = true;
    h.pass_pic.draw_picture(h.steps_scene(), false);
    const std::vector<u32> before = window_pixels(h);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(poisoned(before), 0u);
    const auto same_as_before = [&](const char* when) {
        const std::vector<u32> now = window_pixels(h);
        ASSERT_EQ(now.size(), before.size()) << when;
        EXPECT_EQ(poisoned(now), 0u) << when << ": an old texture was drawn";
        const picture_comparison d = compare_pictures(before.data(), now.data(), now.size(), true);
        EXPECT_EQ(d.differing, 0) << when << ": by " << d.largest << " at most";
    };

    // The render targets' contents lost: the picture keeps its 3D.
    {
        dropped_device targets(h, false);
        ASSERT_GE(targets.textures.size(), 1u) << "the composed picture";
        SDL_Event e{};
        e.type = SDL_EVENT_RENDER_TARGETS_RESET;
        handle_event(h.events_scene(), e);
        h.pass_pic.draw_picture(h.steps_scene(), false);
        same_as_before("after the targets' reset");
    }

    for (int i = 0; i < 2; ++i) {
        h.loop.key_paused = false;
        x.pass();
    }
    h.loop.key_paused = true;
    h.pass_pic.draw_picture(h.steps_scene(), false);
    ASSERT_EQ(window_pixels(h), before) << "the same frame's picture again";

    // The whole device: everything from before goes, the 3D comes back to the CPU.
    const u64 texture_frames = h.board->gpu3d_state.stats.texture_frames;
    dropped_device device(h, true);
    ASSERT_GE(device.textures.size(), 5u) << "the picture, the overlay, the output, a layer, the 3D's two";
    SDL_Event e{};
    e.type = SDL_EVENT_RENDER_DEVICE_RESET;
    const std::string log = stderr_of([&] { handle_event(h.events_scene(), e); });
    EXPECT_NE(log.find("the 3D on the GPU: the renderer's device was reset: its pictures come back to the CPU from now "
                       "on\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(device.still_held(), 0) << "every texture made again";
    EXPECT_FALSE(h.board->gpu3d_state.targets_allowed);
    EXPECT_EQ(h.renderer.choice.gpu_3d->target(0), nullptr) << "the 3D's own textures released";
    h.pass_pic.draw_picture(h.steps_scene(), false);
    same_as_before("after the device's reset, standing still");

    // Running again: composed on the GPU, the 3D through the CPU picture, nothing of the old device shown.
    h.loop.key_paused = false;
    for (int i = 0; i < 3; ++i) x.pass();
    EXPECT_EQ(h.pass_pic.kind, 'N');
    EXPECT_TRUE(h.picture.composed);
    EXPECT_EQ(h.board->gpu3d_state.stats.texture_frames, texture_frames) << "no more into the renderer's textures";
    EXPECT_EQ(device.still_held(), 0);
    EXPECT_EQ(poisoned(window_pixels(h)), 0u);
    EXPECT_EQ(h.renderer.choice.gpu_3d->target(0), nullptr) << "not made again";
}

TEST(PassPicture, TheGpu3dFailingInPlayDrawsAt1xForTheRunWithTheCutNotice) {
    const std::string fell_back = "the 3D on the CPU: drawn at 1x without antialiasing for this run (the settings kept)\n";
    const struct {
        const char* why;
        int scale, antialiasing;
        bool falls_back;
    } cases[] = {
        {"2x", 2, 1, true},
        {"1x with Low antialiasing", 1, 0, true},
        {"1x without antialiasing: nothing to cut", 1, 1, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        live_choice x(k.scale, k.antialiasing);
        x.choose();
        host_program& h = x.h;
        ASSERT_TRUE(h.renderer.choice.gpu_3d);
        x.pass();
        ASSERT_FALSE(h.renderer.choice.notice.pending);
        EXPECT_EQ(h.board->video.edge_smoothing, k.antialiasing == 0);

        // The watch finds a GPU 3D failure in play: the CPU for the run, and the 1x fall-back in the same pass.
        ++h.board->gpu3d_state.stats.failures;
        const std::string log = stderr_of([&] { x.pass(); });
        EXPECT_NE(log.find("3D renderer: the GPU failed: the CPU for this run\n"), std::string::npos) << log;
        EXPECT_EQ(log.find(fell_back) != std::string::npos, k.falls_back) << log;
        EXPECT_EQ(h.board->video.scale, 1);
        EXPECT_FALSE(h.board->video.edge_smoothing);
        EXPECT_EQ(h.pass_pic.one_x, k.falls_back);
        EXPECT_EQ(h.pass_pic.one_x_request, !k.falls_back) << "a request with nothing to cut stays";
        EXPECT_EQ(h.settings.scale, k.scale) << "the settings kept";
        EXPECT_EQ(h.settings.antialiasing, k.antialiasing);
        EXPECT_EQ(h.pass_pic.render_scale_to_save(*h.board, h.settings), k.scale) << "the saved scale is the player's";

        // The pending notice is shown in the same pass, cut when the fall-back happened.
        const std::string notice = "the notice: The 3D is on the CPU: the GPU's 3D stopped working. The next start tries "
                                   "the GPU again.";
        const std::string cut = " Drawn at 1x without antialiasing for this run, as the CPU can keep up (Display's "
                                "settings are kept).";
        EXPECT_NE(log.find(notice + (k.falls_back ? cut : "") + "\n"), std::string::npos) << log;
        EXPECT_FALSE(h.renderer.choice.notice.pending);
        if (k.falls_back) {
            EXPECT_LT(log.find(fell_back), log.find("the notice: ")) << "logged in this order";
        }

        // Passes after it stay at 1x, and nothing is logged again.
        const std::string later = stderr_of([&] { x.pass(); });
        EXPECT_EQ(later.find(fell_back), std::string::npos) << later;
        EXPECT_EQ(later.find("the notice:"), std::string::npos) << later;
        EXPECT_EQ(h.board->video.scale, 1);
        const auto [tw, th] = x.w.texture_size();
        EXPECT_EQ(tw, h.board->frame_bitmap.width);
        EXPECT_EQ(th, h.board->frame_bitmap.height);
    }
}

} // namespace
