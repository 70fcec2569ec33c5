// The program's own checks of its GPU pictures at the larger render scales,
// on Mesa's software Vulkan with the validation layer: 3x to 6x at one shape
// each, 6x in a 32:9 window, every composed picture compared with the CPU's
// (after its reduction and colour pass too) and the 3D checked every other
// picture while the rest go through the renderer's textures. Nothing may
// differ, and the layer must find nothing to say.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/media/png_check.h"
#include "core/romset/temp_folder.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;

struct scale_case {
    int scale;
    int drawn;             ///< the drawing scale the board takes
    const char* settings;  ///< the rest of settings.ini: the shape, antialiasing, colours
    const char* window;
    const char* keep_as;
};

std::ostream& operator<<(std::ostream& out, const scale_case& c) { return out << c.scale << "x: " << c.settings; }

class Qk1GpuCheck : public ::testing::TestWithParam<scale_case> {};

TEST_P(Qk1GpuCheck, NothingDiffersAndTheValidationLayerIsSilent) {
    const scale_case& c = GetParam();
    romset_test::temp_folder work{"qk_gpu_check"};
    const fs::path roms = work.path() / "roms";
    boot_program::extras shadows;
    shadows.shadow_strip = true;
    boot_program::write_folder(roms, boot_program::main_image(0x1000000, shadows));
    std::ofstream(roms / "settings.ini") << "scale = " << c.scale << "\nrenderer_3d = 1\n" << c.settings;
    const qk1_process::result r = qk1_process::run(
        work.path(), {roms.string()},
        {"SDL_AUDIO_DRIVER=dummy", "QK_HIDDEN=1", "SDL_RENDER_DRIVER", "SDL_GPU_DRIVER", qk1_process::step_hz,
         "QK_QUIT_AFTER=5", std::string("QK_WINDOW=") + c.window, "QK_GPU_CHECK=1", "QK_GPU3D_CHECK=1",
         "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation", qk1_process::small_quarantine()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string drawn = "render state (the start): " + std::to_string(c.scale) + "x (drawn at " +
                              std::to_string(c.drawn) + "x)";
    EXPECT_TRUE(r.says(drawn)) << r.output;
    EXPECT_TRUE(r.says("the 3D on the GPU: on the renderer's device, straight into its textures\n")) << r.output;
    EXPECT_TRUE(r.says(" checked against the CPU's, 0 differ;")) << r.output;
    EXPECT_TRUE(r.says(" of the GPU's pictures straight into the renderer's texture\n")) << "the players' path, checked "
                                                                                           "after composition";
    EXPECT_TRUE(r.says(" pictures put together on the GPU checked, 0 differ\n")) << r.output;
    EXPECT_FALSE(r.says("gpu check: 0 pictures")) << r.output;
    EXPECT_FALSE(r.says("gpu check: picture ")) << r.output;
    EXPECT_FALSE(r.says("pictures drawn on the CPU")) << r.output;
    EXPECT_FALSE(r.says("Validation Error")) << r.output;
    EXPECT_FALSE(r.says("VUID-")) << r.output;

    const png_check::picture window = png_check::read((work.path() / "build/host_window.png").string());
    EXPECT_TRUE(window.ok) << window.error;
    fs::create_directories(QK_HOST_PICTURES);
    fs::copy_file(work.path() / "build/host_window.png", fs::path(QK_HOST_PICTURES) / c.keep_as,
                  fs::copy_options::overwrite_existing);
}

INSTANTIATE_TEST_SUITE_P(
    LargerScales, Qk1GpuCheck,
    ::testing::Values(
        // 4:3 drawn at 6x for 2x antialiasing and reduced, through a CRT profile.
        scale_case{3, 6, "picture_shape = 1\nantialiasing = 2\ncrt_colours = 1\n", "1024x768", "gpu_check_3x.png"},
        // 16:10 with Low antialiasing: the 3D's edges smoothed on the GPU.
        scale_case{4, 4, "picture_shape = 2\nantialiasing = 0\n", "1024x768", "gpu_check_4x.png"},
        // 21:9, no room for 3x antialiasing at 5x, dimmed.
        scale_case{5, 5, "picture_shape = 4\nantialiasing = 3\nbrightness = 80\n", "1024x768", "gpu_check_5x.png"},
        // The window's own shape, 32:9, at 6x, with another gamma.
        scale_case{6, 6, "picture_shape = 0\nantialiasing = 1\ngamma = 90\n", "1600x450", "gpu_check_6x.png"}),
    [](const ::testing::TestParamInfo<scale_case>& info) { return std::to_string(info.param.scale) + "x"; });

} // namespace
