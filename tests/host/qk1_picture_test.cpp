// The pictures of the program as a process: a board drawn larger for
// antialiasing and shown reduced, Low antialiasing's smoothed edges, the
// colour pass on SDL's GPU renderer against its formula, and the screen
// filter's lines and mask.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/board/board_fixture.h"
#include "core/board/boot_program.h"
#include "core/media/png_check.h"
#include "colour_formula.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;

/// A working folder with the boot program's ROM folder and its settings.
struct picture_run {
    romset_test::temp_folder work{"qk_picture"};
    fs::path roms = work.path() / "roms";
    png_check::picture board, window;

    picture_run(const std::string& settings, const std::vector<std::string>& env_more, const char* keep_as) {
        boot_program::write_folder(roms);
        romset_test::write_file(roms / "settings.ini", {settings.begin(), settings.end()});
        std::vector<std::string> env = qk1_process::quiet_env();
        env.insert(env.end(), {"QK_STEP_HZ=57.52416014726185", "QK_QUIT_AFTER=4", "QK_WINDOW=1024x768"});
        env.insert(env.end(), env_more.begin(), env_more.end());
        const qk1_process::result r = qk1_process::run(work.path(), {roms.string()}, env);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        board = png_check::read((work.path() / "build/host_last.png").string());
        window = png_check::read((work.path() / "build/host_window.png").string());
        EXPECT_TRUE(board.ok) << board.error;
        EXPECT_TRUE(window.ok) << window.error << "\n" << r.output;
        // Kept for looking at.
        fs::create_directories(QK_HOST_PICTURES);
        fs::copy_file(work.path() / "build/host_window.png", fs::path(QK_HOST_PICTURES) / keep_as,
                      fs::copy_options::overwrite_existing);
        fs::copy_file(work.path() / "build/host_last.png", fs::path(QK_HOST_PICTURES) / ("board_" + std::string(keep_as)),
                      fs::copy_options::overwrite_existing);
    }
    u32 board_at(int x, int y) const { return board.pixels[static_cast<std::size_t>(y * board.width + x)]; }
    u32 window_at(int x, int y) const { return window.pixels[static_cast<std::size_t>(y * window.width + x)]; }
    /// The window pixel that shows board pixel (x, y): 496 columns spread over a 4:3 picture at 2x.
    std::pair<int, int> window_of(int x, int y) const {
        return {static_cast<int>((x + 0.5) * 1024.0 / 496.0), static_cast<int>((y + 0.5) * 2.0)};
    }
};

int channel(u32 c, int i) { return static_cast<int>((c >> (16 - 8 * i)) & 0xFF); }

/// The boot program's board started as the program starts it (4:3, drawn at
/// the scale), its picture after the frames as the program's screenshot takes it.
bitmap_rgb32 board_picture_after(const fs::path& folder, int frames, int scale, bool smoothing) {
    ::testing::internal::CaptureStderr();
    kestrel b(load_rom_folder(folder.string()));
    ::testing::internal::GetCapturedStderr();
    b.make_sound_board();
    b.set_scale(scale);
    b.video.edge_smoothing = smoothing;
    b.enable_captures(true);
    b.set_aspect(4.0f / 3.0f);
    b.reset();
    std::memset(b.ram_b.data() + 0x17F0, 0, 4);
    for (int f = 0; f < 900 && !b.boot_flag(); ++f) b.run_frame();
    for (int f = 0; f < frames; ++f) b.run_frame();
    if (b.redraw_needed) b.redraw();
    return b.frame_bitmap;
}

/// The 3x reduction written out: each pixel the nine under it, summed per
/// channel and scaled by 7282 / 65536.
std::vector<u32> reduced_by_3(const bitmap_rgb32& big) {
    const int w = big.width / 3, h = big.height / 3;
    std::vector<u32> out(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            u32 sum[3] = {};
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += static_cast<u32>(channel(big.row(3 * y + j)[3 * x + i], c));
            out[static_cast<std::size_t>(y * w + x)] =
                (sum[0] * 7282 >> 16) << 16 | (sum[1] * 7282 >> 16) << 8 | (sum[2] * 7282 >> 16);
        }
    return out;
}

/// How many pixels of a picture differ from the bitmap's, tags dropped.
std::size_t differing(const png_check::picture& shown, const bitmap_rgb32& bm) {
    if (shown.width != bm.width || shown.height != bm.height) return SIZE_MAX;
    std::size_t n = 0;
    for (std::size_t i = 0; i < bm.pixels.size(); ++i) n += (shown.pixels[i] & 0xFFFFFF) != (bm.pixels[i] & 0xFFFFFF);
    return n;
}

TEST(Qk1Picture, AntialiasingThreeDrawsAtSixTimesAndShowsTheReduction) {
    // The 3D on the CPU from the start: the picture is checked against the CPU's.
    picture_run run("scale = 2\nantialiasing = 3\npicture_shape = 1\n", {qk1_process::cpu_3d},
                    "antialiasing_3x.png");
    ASSERT_TRUE(run.board.ok);
    ASSERT_EQ(run.board.width, 992);
    ASSERT_EQ(run.board.height, 768);
    const bitmap_rgb32 big = board_picture_after(run.roms, 4, 6, false);
    ASSERT_EQ(big.width, 2976);
    const std::vector<u32> want = reduced_by_3(big);
    std::size_t wrong = 0, blended = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        wrong += (run.board.pixels[i] & 0xFFFFFF) != want[i];
        // An edge pixel is a mix of the 6x picture's pixels under it.
        const std::size_t x = i % 992, y = i / 992;
        const u32 corner = big.row(static_cast<s32>(3 * y))[3 * x] & 0xFFFFFF;
        blended += want[i] != corner && want[i] != (big.row(static_cast<s32>(3 * y + 2))[3 * x + 2] & 0xFFFFFF);
    }
    EXPECT_EQ(wrong, 0u) << "look at " << QK_HOST_PICTURES << "/antialiasing_3x.png";
    EXPECT_GT(blended, 100u) << "the scene's edges are reduced from larger drawing";
}

TEST(Qk1Picture, LowAntialiasingSmoothsTheEdgesOfThe3D) {
    picture_run run("scale = 2\nantialiasing = 0\npicture_shape = 1\n", {qk1_process::cpu_3d},
                    "antialiasing_low.png");
    ASSERT_TRUE(run.board.ok);
    ASSERT_EQ(run.board.width, 992);
    EXPECT_EQ(differing(run.board, board_picture_after(run.roms, 4, 2, true)), 0u);
    const std::size_t smoothed = differing(run.board, board_picture_after(run.roms, 4, 2, false));
    EXPECT_GT(smoothed, 100u);
    EXPECT_LT(smoothed, 992u * 768u / 10) << "only edges change";
}

TEST(Qk1Picture, TheColourPassOnTheGpuRendererFollowsItsFormula) {
    picture_run run("crt_colours = 1\ngamma = 90\nscale = 1\npicture_shape = 1\n", {"SDL_RENDER_DRIVER=gpu"}, "colour_pass.png");
    ASSERT_TRUE(run.window.ok && run.board.ok);
    ASSERT_EQ(run.window.width, 1024);
    // Flat areas of the boot program's scene: the red and the green quad, the background.
    for (const auto& [bx, by] : {std::pair{128, 192}, std::pair{368, 192}, std::pair{20, 20}}) {
        const u32 source = run.board_at(bx, by);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(channel(run.board_at(bx + 3, by + 3), c), channel(source, c));
        const std::array<double, 3> want = colour_formula::expected_colour(source, 1, 100, 90);
        const auto [wx, wy] = run.window_of(bx, by);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const u32 got = run.window_at(wx + dx, wy + dy);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(channel(got, c), want[static_cast<std::size_t>(c)], 2.0)
                        << "board (" << bx << ", " << by << ") " << std::hex << source << " shown as " << got;
            }
    }
    // The profile changes the picture: the green quad is not its board colour.
    const auto [gx, gy] = run.window_of(368, 192);
    EXPECT_NE(run.window_at(gx, gy), run.board_at(368, 192));
}

TEST(Qk1Picture, TheScreenFilterShowsLinesAndAMask) {
    // SDL's software renderer multiplies once; the GPU renderer takes the doubled blend.
    for (const std::string driver : {"software", "gpu"}) {
        SCOPED_TRACE(driver);
        // On the GPU renderer the 3D stays Auto's, as it would reach that renderer.
        std::vector<std::string> env{"SDL_RENDER_DRIVER=" + driver};
        if (driver == "software") env.push_back(qk1_process::cpu_3d);
        picture_run run("screen_filter = 2\nscale = 1\npicture_shape = 1\n", env,
                        ("screen_filter_" + driver + ".png").c_str());
        ASSERT_TRUE(run.window.ok && run.board.ok);
        ASSERT_EQ(run.window.height, 768);
        // Inside the red quad (full red, which the doubled blend may saturate
        // where the pattern is bright): a column that lights red and one that does not.
        const auto [wx, wy] = run.window_of(128, 192);
        const int even = wy & ~1;
        const int lit = wx - wx % 3, unlit = lit + 1;
        // At 768 rows a presented row pair is one arcade row: the first darker than the second.
        EXPECT_LT(channel(run.window_at(unlit, even), 0), channel(run.window_at(unlit, even + 1), 0));
        EXPECT_NEAR(channel(run.window_at(unlit, even), 0), channel(run.window_at(unlit, even + 2), 0), 1);
        // The grille: the red column brighter in red than its two neighbours.
        EXPECT_GT(channel(run.window_at(lit, even), 0), channel(run.window_at(unlit, even), 0));
        EXPECT_NEAR(channel(run.window_at(unlit, even), 0), channel(run.window_at(unlit + 1, even), 0), 1);
        // The board's own picture is not filtered.
        EXPECT_EQ(run.board_at(128, 192), run.board_at(129, 193));
    }
}

} // namespace
