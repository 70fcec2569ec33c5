// Start-up's renderer choice on a live window (Vulkan first when a hardware
// adapter is said to be there, the driver repair after a crash on Vulkan) and
// the picture of a pass put together on the GPU, released by a reset of the
// renderer and put together anew.

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/romset/temp_folder.h"
#include "host/picture/gpu_compositor.h"
#include "host/startup/version.h"
#include "host/window_host.h"
#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;

bool hardware_here() { return true; }

struct live_choice {
    scoped_env render_driver{"SDL_RENDER_DRIVER", nullptr};
    scoped_env gpu_driver{"SDL_GPU_DRIVER", nullptr};
    romset_test::temp_folder data{"qk_pass_picture"};
    window_host w{[](user_settings& s) {
        s.scale = 2;
        s.renderer_3d = 1;
        s.antialiasing = 1;
    }};
    host_program& h = w.host;

    live_choice() {
        h.data_folder = data.path().string();
        h.settings_path = (data.path() / "settings.ini").string();
    }
    ~live_choice() {
        // The GPU objects go before the renderer the window's fixture takes down.
        h.release_gpu();
    }
    /// Start-up's choice again from nothing, as said to run on a hardware adapter.
    std::string choose() {
        h.release_gpu();
        h.picture.reset();
        h.renderer.reset();
        h.render = {};
        h.render.makers.hardware_adapter = hardware_here;
        std::string log = stderr_of([&] { EXPECT_TRUE(h.choose_renderer()); });
        h.start_picture();
        return log;
    }
    fs::path marker() const { return data.path() / "gpu-start.crashed"; }
    /// One pass's frame and picture.
    void pass() {
        h.set_parts_flag();
        h.board->run_frame();
        ++h.pacing.frames_done;
        h.draw_picture(true);
    }
};

TEST(RendererStart, VulkanFirstOnAHardwareAdapterAndDirect3d12AfterACrashOnIt) {
    live_choice x;
    std::string log = x.choose();
    EXPECT_NE(log.find("SDL's gpu renderer: Vulkan (Windows, first): started\n"), std::string::npos) << log;
    EXPECT_TRUE(x.h.render.on_vulkan);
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
    EXPECT_FALSE(x.h.render.vulkan_first);
    EXPECT_EQ(log.find("Vulkan (Windows, first)"), std::string::npos);
    EXPECT_NE(log.find("pictures put together on the GPU (renderer: gpu)\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(x.marker()));
}

TEST(PassPicture, ComposedOnTheGpuThenAnewAfterTheRendererWasReset) {
    live_choice x;
    x.choose();
    host_program& h = x.h;
    ASSERT_TRUE(h.compositor);
    ASSERT_TRUE(h.board->captures_on);
    for (int i = 0; i < 3; ++i) x.pass();
    EXPECT_EQ(h.kind, 'N');
    EXPECT_TRUE(h.composed_texture);
    EXPECT_GT(h.pass_pic.composed, 0);
    EXPECT_NE(h.compositor->output(), nullptr);

    for (const SDL_EventType reset : {SDL_EVENT_RENDER_TARGETS_RESET, SDL_EVENT_RENDER_DEVICE_RESET}) {
        SDL_Event e{};
        e.type = reset;
        h.handle_event(e);
        EXPECT_FALSE(h.composed_texture) << reset;
        EXPECT_EQ(h.compositor->output(), nullptr) << "released";
        const int before = h.pass_pic.composed;
        x.pass();
        EXPECT_EQ(h.kind, 'N');
        EXPECT_TRUE(h.composed_texture) << "composed anew";
        EXPECT_EQ(h.pass_pic.composed, before + 1);
    }

    // A picture the GPU can't hold at this scale: the CPU draws it from then on, with its notice.
    h.compositor.reset();
    h.compositor = std::make_unique<gpu_compositor>();
    {
        scoped_env small("QK_GPU_MAX", "64");
        ASSERT_TRUE(h.compositor->setup(h.renderer.get()));
    }
    const std::string log = stderr_of([&] { x.pass(); });
    EXPECT_NE(log.find("pictures drawn on the CPU at 2x: the GPU couldn't put them together ("), std::string::npos)
        << log;
    EXPECT_EQ(h.pass_pic.failed_scales.count(h.board->video.scale), 1u);
    EXPECT_FALSE(h.composed_texture);
    EXPECT_EQ(h.render.notice.why.id, static_cast<int>(tr::CPU_WHY_COMPOSE_SIZE));
    EXPECT_EQ(h.render.notice.todo.id, static_cast<int>(tr::CPU_TODO_LOWER_SCALE));
    x.pass();
    EXPECT_EQ(h.kind, 'N');
    EXPECT_FALSE(h.board->parts_flag) << "this scale draws on the CPU";
    EXPECT_FALSE(h.composed_texture);
}

} // namespace
