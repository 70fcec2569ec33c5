// The renderer choice in the program itself, on Mesa's software Vulkan under
// the virtual display: the GPU chosen (the picture put together on the GPU,
// the 3D straight into the renderer's textures, both checked against the
// CPU, with the boot program's shadow strip over the 3D and over nothing), Auto's choice of the CPU on a software device, SDL's named renderer,
// the crash marker of this and another build, a GPU too small for the
// pictures, a failed 3D test, and the game's memory untouched by the GPU.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/media/png_check.h"
#include "core/romset/temp_folder.h"
#include "host/picture/gpu_compositor.h"
#include "version/version.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;

// A missing or unreadable file gives an empty string rather than an error, so a caller that
// compares two files must also check that one of them holds something.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// A run of the boot program's folder with its settings, on SDL's own choice of renderer.
struct render_run {
    // The order of the members matters: roms is built from work and marker from roms, and members
    // are initialised as they are declared.
    romset_test::temp_folder work{"qk_render"};
    fs::path roms = work.path() / "roms";
    fs::path marker = roms / "gpu-start.crashed";
    qk1_process::result r;
    png_check::picture window;

    // The ROM folder is written first because the settings file is opened inside it. The stream is
    // a temporary, closed at the end of its statement, so the file is complete before run() starts
    // the program.
    explicit render_run(const std::string& settings, const boot_program::extras& program = {}) {
        boot_program::write_folder(roms, boot_program::main_image(0x1000000, program));
        std::ofstream(roms / "settings.ini") << settings;
    }
    // Runs the program and keeps its result and last window picture in r and window, which a
    // second call would overwrite. The checks here are EXPECTs, so after a failed run the caller
    // still goes on to its own checks.
    void run(const std::vector<std::string>& more, int passes = 40, const char* keep_as = nullptr) {
        // The bare names SDL_RENDER_DRIVER and SDL_GPU_DRIVER unset whatever the test's own
        // environment holds. quiet_env() is not used here because it names the software renderer,
        // which would take the choice under test away.
        std::vector<std::string> env{"SDL_AUDIO_DRIVER=dummy", "QK_HIDDEN=1", "SDL_RENDER_DRIVER", "SDL_GPU_DRIVER",
                                     qk1_process::step_hz, "QK_QUIT_AFTER=" + std::to_string(passes),
                                     "QK_WINDOW=1024x768", qk1_process::small_quarantine()};
        // The caller's switches go last because exec_child applies the list in order: a later
        // SDL_RENDER_DRIVER=software sets again what the bare name has just unset.
        env.insert(env.end(), more.begin(), more.end());
        r = qk1_process::run(work.path(), {roms.string()}, env);
        // A program ended by a signal reports -1 here, so a crash in the graphics driver fails
        // this check too.
        EXPECT_EQ(r.exit_code, 0) << r.output;
        window = png_check::read((work.path() / "build/host_window.png").string());
        EXPECT_TRUE(window.ok) << window.error << "\n" << r.output;
        // The picture is copied to a folder outside the run's own. A picture kept by an earlier
        // run is overwritten; without that option copy_file would throw when the name exists.
        if (keep_as) {
            fs::create_directories(QK_HOST_PICTURES);
            fs::copy_file(work.path() / "build/host_window.png", fs::path(QK_HOST_PICTURES) / keep_as,
                          fs::copy_options::overwrite_existing);
        }
    }
    bool says(const std::string& text) const { return r.says(text); }
};

/// The boot program with its shadow strip over the 3D and over nothing.
boot_program::extras shadow_strip() {
    boot_program::extras e;
    e.shadow_strip = true;
    return e;
}

// The numbers of renderer_3d, as the log lines expected below show: 0 is the CPU, 1 the GPU, 2
// Auto. For antialiasing, 1 is off and 0 is the level called Low.
const std::string gpu_at_2x = "scale = 2\nrenderer_3d = 1\nantialiasing = 1\nsmooth_motion = 1\n";

/// The two windows' pictures compared as the compositor's periodic check does,
/// above the toasts' place at the bottom (a notice differs between the runs).
picture_comparison compared(const png_check::picture& a, const png_check::picture& b) {
    // A failed EXPECT doesn't return, so the sizes are tested again below before the pixels are
    // read. Two shapes with equal pixel counts still fail here by width and height.
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    // With different pixel counts there is nothing to compare side by side: the result is marked
    // bad, so that the caller's check fails as well.
    if (a.pixels.size() != b.pixels.size()) return {-1, -1, 0, true};
    // The top 630 rows are compared: for a picture 1024 wide and 768 high that is 645,120 pixels,
    // leaving out the lowest 138 rows. The smaller of this and the picture's size keeps a shorter
    // picture from being read past its end.
    const std::size_t above_toasts = static_cast<std::size_t>(a.width) * 630;
    return compare_pictures(a.pixels.data(), b.pixels.data(), std::min(above_toasts, a.pixels.size()), true);
}

// Each row runs the same settings and program twice, once with the picture put together on the GPU
// and once with QK_CPU_2D. Both count one frame a pass for 5 passes, so their last window pictures
// show the same moment.
TEST(RendererChoiceRun, TheGpuChosenPutsThePictureAndThe3dTogetherOnTheGpuAsTheCpuDoes) {
    const struct {
        const char* why;
        const char* antialiasing;
        const char* keep_as;
    } cases[] = {
        {"Low", "0", "render_gpu_low.png"},
        {"off", "1", "render_gpu_off.png"},
        {"2x", "2", "render_gpu_2x.png"},
        {"3x", "3", "render_gpu_3x.png"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        const std::string settings = std::string("scale = 2\nrenderer_3d = 1\nantialiasing = ") + k.antialiasing + "\n";
        render_run gpu(settings, shadow_strip());
        // Every picture is checked against the CPU's, a costly redraw at 3x antialiasing:
        // a few passes draw the whole picture and reach the periodic checks.
        gpu.run({"QK_GPU3D_CHECK=1", "QK_GPU_CHECK=1"}, 5, k.keep_as);
        EXPECT_TRUE(gpu.says("pictures put together on the GPU (renderer: gpu)\n")) << gpu.r.output;
        EXPECT_TRUE(gpu.says("the 3D on the GPU: on the renderer's device, straight into its textures\n"));
        EXPECT_TRUE(gpu.says("its test picture is the CPU's, pixel for pixel\n"));
        EXPECT_TRUE(gpu.says("3D renderer: the player's setting (the start): the GPU\n"));
        EXPECT_TRUE(gpu.says("render state (the start): 2x"));
        // The comma before the 0 ties the match to the whole number: "10 differ" doesn't contain
        // ", 0 differ". How many pictures were checked is left open.
        EXPECT_TRUE(gpu.says(" checked against the CPU's, 0 differ;")) << gpu.r.output;
        EXPECT_TRUE(gpu.says(" pictures put together on the GPU checked, 0 differ\n")) << gpu.r.output;
        EXPECT_FALSE(gpu.says("the notice:"));
        EXPECT_FALSE(fs::exists(gpu.marker)) << "the start got through";

        render_run cpu(settings, shadow_strip());
        // The joined name is a temporary that lives until the end of this statement, which covers
        // the whole run; a pointer to it must not be kept longer.
        cpu.run({"QK_CPU_2D=1"}, 5, (std::string("cpu_") + k.keep_as).c_str());
        EXPECT_TRUE(cpu.says("pictures drawn on the CPU (renderer: gpu; QK_CPU_2D)\n")) << cpu.r.output;
        const picture_comparison d = compared(gpu.window, cpu.window);
        EXPECT_FALSE(d.bad) << d.differing << " differ, " << d.large << " by more than 8";
        // The numbers are printed on a pass too, so that a drift still within the comparison's
        // tolerance can be seen.
        std::printf("[ window ] %s: GPU against QK_CPU_2D: %lld differ, %lld by more than 8, largest %d\n", k.why,
                    static_cast<long long>(d.differing), static_cast<long long>(d.large), d.largest);
    }
}

/// How a window's picture differs from the CPU's, pixel by pixel.
struct exact_difference {
    long long differing = 0;
    // A part of differing, never more than it: the pixels whose difference rounding doesn't
    // excuse.
    long long beyond_rounding = 0;  ///< more than 1 in a channel, or not a shadow over nothing
    int largest = 0;
};

/// Above the toasts' place. The strip over nothing is dark red (red at most
/// half, no green or blue): only there may the texture's 8 bits round by 1.
exact_difference exactly(const png_check::picture& gpu, const png_check::picture& cpu) {
    exact_difference d;
    EXPECT_EQ(gpu.pixels.size(), cpu.pixels.size());
    // The sizes are only EXPECTed to match, so the loop is held to the shorter picture as well as
    // to the 630 rows.
    const std::size_t n = std::min({gpu.pixels.size(), cpu.pixels.size(), static_cast<std::size_t>(gpu.width) * 630});
    for (std::size_t i = 0; i < n; ++i) {
        // The top byte is masked off, so a difference there alone doesn't count. Of the rest, red
        // is in bits 16 to 23, with green and blue below.
        const u32 a = gpu.pixels[i] & 0xFFFFFFu, b = cpu.pixels[i] & 0xFFFFFFu;
        if (a == b) continue;
        ++d.differing;
        int most = 0;
        // Takes the largest difference of the three channels. They are made signed before
        // subtracting, since an unsigned difference below zero would wrap to a huge number.
        for (int c = 0; c < 24; c += 8)
            most = std::max(most, std::abs(static_cast<int>((a >> c) & 0xFF) - static_cast<int>((b >> c) & 0xFF)));
        d.largest = std::max(d.largest, most);
        // Judged by the CPU's pixel, the reference. CPU 0x3F0000 against GPU 0x400000 is 1 off in
        // a dark red and passes as rounding; CPU 0x900000 against GPU 0x8F0000 is also 1 off, but
        // 0x90 is above 0x80, so it counts as beyond rounding.
        const bool over_nothing = (b & 0xFFFFu) == 0 && (b >> 16) <= 0x80;
        if (most > 1 || !over_nothing) ++d.beyond_rounding;
    }
    return d;
}

// Stricter than compared(): outside the dark red of the strip over nothing, a single pixel that is
// off by 1 fails the test.
TEST(RendererChoiceRun, TheShadowsInTheRenderersTexturesAreTheCpusButForRounding) {
    render_run gpu(gpu_at_2x, shadow_strip());
    gpu.run({"QK_GPU_CHECK=1"}, 10, "render_gpu_textures.png");
    EXPECT_TRUE(gpu.says("the 3D on the GPU: on the renderer's device, straight into its textures\n")) << gpu.r.output;
    // This and the next check belong together: the next one matches any count, even 0, and this
    // one rules the 0 out.
    EXPECT_FALSE(gpu.says("the 3D at the end: 0 of the GPU's pictures straight into the renderer's texture"));
    EXPECT_TRUE(gpu.says("of the GPU's pictures straight into the renderer's texture\n")) << gpu.r.output;
    EXPECT_TRUE(gpu.says(" pictures put together on the GPU checked, 0 differ\n")) << gpu.r.output;

    render_run cpu(gpu_at_2x, shadow_strip());
    cpu.run({"QK_CPU_2D=1"}, 10, "cpu_render_gpu_textures.png");
    const exact_difference d = exactly(gpu.window, cpu.window);
    EXPECT_EQ(d.beyond_rounding, 0) << d.differing << " differ, by " << d.largest << " at most";
    std::printf("[ shadows ] the 3D in the renderer's textures against QK_CPU_2D: %lld pixels differ, by %d at most\n",
                d.differing, d.largest);
}

// With a device of its own the 3D can't go straight into the renderer's textures. The test wants
// that line absent while the pictures are still put together on the GPU and the 3D still matches
// the CPU's.
TEST(RendererChoiceRun, TheGpu3dOnItsOwnDeviceDrawsTheSame) {
    render_run own(gpu_at_2x);
    own.run({"QK_G3_OWN_DEVICE=1", "QK_GPU3D_CHECK=1"});
    EXPECT_TRUE(own.says("pictures put together on the GPU (renderer: gpu)\n")) << own.r.output;
    EXPECT_FALSE(own.says("straight into its textures"));
    EXPECT_TRUE(own.says(" checked against the CPU's, 0 differ;")) << own.r.output;
}

TEST(RendererChoiceRun, AutoOnASoftwareDeviceSendsThe3dToTheCpuAndRemembersIt) {
    render_run run("scale = 2\nrenderer_3d = 2\nantialiasing = 1\n");
    // QK_SAVE lets this run write its files. Without it a test run leaves the settings alone
    // anyway, and the last check of this test would prove nothing.
    run.run({"QK_SAVE=1"});
    EXPECT_TRUE(run.says("3D renderer: Auto (the start) at 2x, antialiasing 1: the CPU (its GPU is drawn on the CPU)\n"))
        << run.r.output;
    EXPECT_TRUE(run.says("the notice: The 3D is on the CPU: this computer has no graphics driver for its GPU, so the "
                         "CPU's own 3D is faster here. Installing the graphics card's driver puts it on the GPU.\n"));
    // says() would also pass if the notice came again and again; count_lines() wants exactly one
    // whole line of it.
    EXPECT_EQ(run.r.count_lines("the notice: The 3D is on the CPU: this computer has no graphics driver for its GPU, "
                                "so the CPU's own 3D is faster here. Installing the graphics card's driver puts it on "
                                "the GPU."),
              1);
    // A finding alone does not rewrite the player's file.
    EXPECT_EQ(slurp(run.roms / "settings.ini"), "scale = 2\nrenderer_3d = 2\nantialiasing = 1\n");
}

TEST(RendererChoiceRun, ANamedRendererOrTheCpuSetting) {
    render_run named(gpu_at_2x);
    // This entry follows the bare SDL_RENDER_DRIVER in the list and so wins over it.
    named.run({"SDL_RENDER_DRIVER=software"});
    EXPECT_TRUE(named.says("pictures drawn on the CPU (renderer: software; this renderer can't)\n")) << named.r.output;
    EXPECT_FALSE(named.says("the notice:"));
    EXPECT_TRUE(named.says("the 3D on the GPU: vulkan")) << "made on its own device";
    EXPECT_TRUE(named.says("3D renderer: the player's setting (the start): the GPU\n"));

    render_run cpu("scale = 2\nrenderer_3d = 0\n");
    cpu.run({});
    EXPECT_TRUE(cpu.says("the 3D on the CPU (the setting): the GPU's from the next start if chosen\n")) << cpu.r.output;
    EXPECT_TRUE(cpu.says("3D renderer: CPU (the start): the CPU (no GPU 3D here)\n"));
    // The CPU setting must keep the GPU from being started at all, not just from being used, so
    // its start-up lines have to be absent.
    EXPECT_FALSE(cpu.says("SDL's gpu renderer"));
    EXPECT_FALSE(cpu.says("gpu3d sdl_gpu:")) << "no GPU 3D";
}

// The marker's text decides: with this build's identity the GPU is not started and the marker
// stays; with another text, or none, the GPU is tried and the marker is gone after a good start.
TEST(RendererChoiceRun, TheCrashMarkerOfThisBuildBlocksTheGpuAndAnothersIsTriedAgain) {
    // The program is built from the same source as this test: the same identity.
    const std::string identity = build_identity();

    render_run crashed(gpu_at_2x);
    // The marker is planted before the run, as if an earlier start had ended while the GPU was
    // starting. It must hold the identity and nothing more, since it is compared whole after the
    // run.
    std::ofstream(crashed.marker, std::ios::binary) << identity;
    crashed.run({});
    EXPECT_FALSE(crashed.says("SDL's gpu renderer")) << crashed.r.output;
    EXPECT_FALSE(crashed.says("gpu3d sdl_gpu:"));
    EXPECT_TRUE(crashed.says("the 3D on the CPU: the last start closed while starting the GPU's ("));
    EXPECT_TRUE(crashed.says("the notice: The 3D is on the CPU: the graphics driver closed the game the last time the "
                             "GPU started. Press left or right on Display > Quality > 3D renderer to try it again from "
                             "the next start.\n"));
    EXPECT_EQ(slurp(crashed.marker), identity) << "kept until the player retries";

    // Two markers that are not this build's: one naming another build, and one without text, which
    // the log calls "an older build".
    for (const std::string other : {std::string("v0.1 Jan 1 2020 00000000"), std::string()}) {
        render_run retried(gpu_at_2x);
        std::ofstream(retried.marker, std::ios::binary) << other;
        retried.run({}, 10);
        EXPECT_TRUE(retried.says("the GPU: " + (other.empty() ? std::string("an older build") : other) +
                                 " closed while starting it: this build tries it again\n"))
            << retried.r.output;
        EXPECT_TRUE(retried.says("pictures put together on the GPU (renderer: gpu)\n"));
        EXPECT_FALSE(fs::exists(retried.marker));
    }
}

// Two limits reach two different fallbacks. At 200 the renderer is turned down at the start; at
// 400 it starts on the GPU, and the pictures at 2x then go to the CPU during the run.
TEST(RendererChoiceRun, AGpuTooSmallForThePicturesLeavesThemToTheCpu) {
    render_run tiny(gpu_at_2x);
    tiny.run({"QK_GPU_MAX=200"});
    EXPECT_TRUE(tiny.says("SDL's gpu renderer can't put pictures together exactly (")) << tiny.r.output;
    EXPECT_TRUE(tiny.says("pictures drawn on the CPU (renderer: "));
    EXPECT_TRUE(tiny.says("the notice: The 3D is on the CPU: the GPU couldn't put the pictures together."));

    render_run small(gpu_at_2x);
    small.run({"QK_GPU_MAX=400"}, 40, "render_gpu_max_400.png");
    EXPECT_TRUE(small.says("pictures put together on the GPU (renderer: gpu)\n")) << small.r.output;
    EXPECT_TRUE(small.says("pictures drawn on the CPU at 2x: the GPU couldn't put them together ("));
    EXPECT_TRUE(small.says("the notice: The 3D is on the CPU: the GPU couldn't put the pictures together at this "
                           "size. A lower Display > Quality > Render scale puts it back on the GPU.\n"));
    // The reference for the run that changed over: the same settings and the same default of 40
    // passes, so a picture lost or left stale in the change would show in the comparison.
    render_run cpu(gpu_at_2x);
    cpu.run({"QK_CPU_2D=1"});
    const picture_comparison d = compared(small.window, cpu.window);
    EXPECT_FALSE(d.bad) << "no picture goes missing: " << d.differing << " differ";
}

TEST(RendererChoiceRun, AFailedTestPutsThe3dOnTheCpuForTheRun) {
    render_run run(gpu_at_2x);
    // This switch makes the start's test picture count as different, so the fallback can be tested
    // on a GPU that draws correctly.
    run.run({"QK_GPU3D_TEST_DIFF=-1"}, 10);
    EXPECT_TRUE(run.says("its test picture isn't the CPU's")) << run.r.output;
    EXPECT_TRUE(run.says("the 3D on the GPU: the CPU for this run\n"));
    EXPECT_TRUE(run.says("the notice: The 3D is on the CPU: the GPU drew the 3D wrongly here."));
}

TEST(RendererChoiceRun, TheGpuNeverTouchesTheGamesMemory) {
    // The two settings differ only in renderer_3d, so a difference between the logs points to the
    // renderer.
    render_run gpu(gpu_at_2x), cpu("scale = 2\nrenderer_3d = 0\nantialiasing = 1\nsmooth_motion = 1\n");
    // The log's name is relative, and each program runs in its own working folder, so the two runs
    // don't write over each other's file.
    gpu.run({"QK_TEST_RAM_LOG=ram.log"}, 200);
    cpu.run({"QK_TEST_RAM_LOG=ram.log", "QK_CPU_2D=1"}, 200);
    const std::string a = slurp(gpu.work.path() / "ram.log"), b = slurp(cpu.work.path() / "ram.log");
    // Without this check two runs that wrote no log would pass, since slurp() gives an empty
    // string for both.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
}

} // namespace
