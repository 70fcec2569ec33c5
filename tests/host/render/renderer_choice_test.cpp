// The renderer choice: the crash marker, Auto's findings, the notice's first
// reason, the GPU 3D test and decision with fake renderers (failing, drawing
// nothing, named for either driver) and Mesa's software Vulkan, the driver
// switch, and the two Display rows.

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/board/board_fixture.h"
#include "core/gpu3d_sdlgpu/gpu3d_sdlgpu.h"
#include "host/files/settings_file.h"
#include "host/render/render_state.h"
#include "host/render/renderer_choice.h"
#include "tr/line.h"
#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;

class sdl_video : public ::testing::Environment {
public:
    // Runs once before the tests; a failed assertion here keeps googletest from running any of
    // them, instead of letting each fail on a missing video system.
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
};
::testing::Environment* const sdl = ::testing::AddGlobalTestEnvironment(new sdl_video);

/// A GPU 3D renderer that either refuses every picture or draws nothing into it.
class fake_gpu3d final : public gpu3d {
public:
    fake_gpu3d(const char* name, bool draws) : m_name(name), m_draws(draws) {}
    const char* name() const override { return m_name.c_str(); }
    // A refusal and a success that leaves the pixels alone are told apart by the start's test: the
    // first ends in CPU_WHY_TEST_FAILED, the second, compared with the CPU's picture, in
    // CPU_WHY_WRONG.
    bool draw(const gpu3d_poly*, u64, const gpu3d_span*, u64, u64, u32*, u64, s32, s32, s32, s32, f64* ms) override {
        if (ms) *ms = 0;
        return m_draws;
    }

private:
    std::string m_name;
    bool m_draws;
};

/// What the switch's maker was asked for, and what it gives.
struct switch_log {
    // Static, as fake_own is a plain function with no object to keep its record in. It outlives a
    // test, so the fixture's constructor clears it and the driver table clears it again for each
    // row.
    static inline std::string asked;
    static inline bool give = false;
};
std::unique_ptr<gpu3d> fake_own(const char* driver) {
    // Each request adds its name and a semicolon, so a driver asked for twice would read
    // vulkan;vulkan; and fail the comparison.
    switch_log::asked += driver ? driver : "(SDL's)";
    switch_log::asked += ";";
    if (!switch_log::give) return nullptr;
    // The renderer handed out refuses every picture, so a switch that gets one fails its test
    // again; its name, such as vulkan (fake), shows in the log.
    return std::make_unique<fake_gpu3d>(std::string(driver ? driver : "vulkan").append(" (fake)").c_str(), false);
}
std::unique_ptr<gpu3d> no_device(SDL_GPUDevice*) { return nullptr; }
bool no_adapter() { return false; }

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ChoiceTest : ::testing::Test {
    board_test::clean_env env;
    scoped_env render_driver{"SDL_RENDER_DRIVER", nullptr};
    scoped_env gpu_driver{"SDL_GPU_DRIVER", nullptr};
    scoped_env test_diff{"QK_GPU3D_TEST_DIFF", nullptr};
    std::unique_ptr<kestrel> owned = board_test::make_board();
    kestrel& b = *owned;
    user_settings s;
    renderer_choice c;
    // The process number keeps test programs running at the same time out of each other's marker.
    fs::path folder = fs::temp_directory_path() / ("qk_choice_" + std::to_string(::getpid()));

    ChoiceTest() {
        b.set_scale(1);
        fs::create_directories(folder);
        c.marker = (folder / "gpu-start.crashed").string();
        c.identity = "v1.9.0 Nov 29 2026 0123abcd";
        c.makers = {fake_own, no_device, no_adapter};
        switch_log::asked.clear();
        switch_log::give = false;
    }
    ~ChoiceTest() override { fs::remove_all(folder); }
    choice_context x() { return {s, b, c}; }
    /// The choice with a renderer of this name that refuses (or draws nothing).
    void with_fake(const char* name, bool draws) {
        // Assigning destroys the renderer before it, so the board is handed the new one straight
        // after and isn't left with the old pointer.
        c.gpu_3d = std::make_unique<fake_gpu3d>(name, draws);
        give_board_gpu3d(x());
    }
    std::string choose(const char* reason = "the start") {
        ::testing::internal::CaptureStderr();
        choose_3d_renderer(x(), reason);
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST(AutoFindings, AnEntryReplacesItsScaleAndAntialiasingAtTheEnd) {
    // An entry is the scale, an x, the antialiasing and g for the GPU or c for the CPU. In the
    // fourth row 2x1:c is taken out of the middle with its comma and 2x1:g goes to the end, the
    // others keeping their order.
    const struct {
        const char* before;
        int scale, aa;
        bool gpu;
        const char* after;
    } cases[] = {
        {"", 2, 1, false, "2x1:c"},
        {"2x1:g", 2, 1, false, "2x1:c"},
        {"2x1:g,3x2:g", 2, 1, false, "3x2:g,2x1:c"},
        {"3x2:g,2x1:c,4x0:g", 2, 1, true, "3x2:g,4x0:g,2x1:g"},
        {"12x1:g", 2, 1, true, "12x1:g,2x1:g"},  // another scale that merely ends alike
        {"2x10:c", 2, 1, true, "2x10:c,2x1:g"},
    };
    for (const auto& k : cases) {
        std::string a = k.before;
        // The text is edited in place. Whole entries must match: 2x10:c begins like 2x1 and has to
        // stay when 2x1 is replaced.
        remember_auto_3d(a, k.scale, k.aa, k.gpu);
        EXPECT_EQ(a, k.after) << k.before;
    }
}

TEST(CpuNotice, TheFirstReasonWinsAndANamedRendererGetsNone) {
    scoped_env render_driver("SDL_RENDER_DRIVER", nullptr);
    cpu_notice n;
    note_3d_on_cpu(n, tr::CPU_WHY_CLOSED, tr::CPU_TODO_RETRY);
    note_3d_on_cpu(n, tr::CPU_WHY_WRONG, tr::CPU_TODO_UPDATE);
    EXPECT_TRUE(n.pending);
    EXPECT_EQ(n.text, "the graphics driver closed the game the last time the GPU started");
    EXPECT_EQ(n.todo.id, static_cast<int>(tr::CPU_TODO_RETRY));

    scoped_env named("SDL_RENDER_DRIVER", "software");
    cpu_notice none;
    note_3d_on_cpu(none, tr::CPU_WHY_WRONG, tr::CPU_TODO_UPDATE);
    EXPECT_FALSE(none.pending);
    EXPECT_TRUE(none.text.empty());
}

TEST_F(ChoiceTest, TheMarkerIsThisBuildsOnlyWhenItHoldsExactlyItsIdentity) {
    const struct {
        const char* why;
        std::string content;
        bool folder;
        bool crashed;
        const char* logged;
    } cases[] = {
        {"this build", c.identity, false, true, ""},
        {"another build", "v1.8.0 Oct 1 2026 ffffffff", false, false, "the GPU: v1.8.0 Oct 1 2026 ffffffff closed"},
        {"empty", "", false, false, "the GPU: an older build closed while starting it: this build tries it again"},
        {"one byte longer", c.identity + "x", false, false, "closed while starting it"},
        {"a line end after it", c.identity + "\n", false, false, "closed while starting it"},
        {"a folder of that name", "", true, false, "an older build"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        fs::remove_all(c.marker);
        if (k.folder) fs::create_directory(c.marker);
        else std::ofstream(c.marker, std::ios::binary) << k.content;
        // The first reason stays in a notice, so without this the one from the first row would
        // still be pending in the rows that expect none.
        c.notice = {};
        ::testing::internal::CaptureStderr();
        // The content must equal the identity to the byte: an added x or line end makes it another
        // build's marker, which is logged but isn't taken for a crash, so the GPU is tried again.
        EXPECT_EQ(gpu_start_crashed(c), k.crashed);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find(k.logged), std::string::npos);
        EXPECT_EQ(c.notice.pending, k.crashed);
        if (k.crashed) {
            EXPECT_EQ(c.notice.why.id, static_cast<int>(tr::CPU_WHY_CLOSED));
        }
    }
    fs::remove_all(c.marker);
    EXPECT_FALSE(gpu_start_crashed(c)) << "no marker";
}

TEST_F(ChoiceTest, TheMarkerHoldsTheIdentityWithoutALineEndAndItsFailuresAreIgnored) {
    write_marker(c);
    EXPECT_TRUE(c.marker_written);
    // The counterpart of the table above: gpu_start_crashed turns down a marker with a line end,
    // so one written that way would not be recognised at the next start.
    EXPECT_EQ(slurp(c.marker), c.identity);

    renderer_choice nowhere;
    // The folder called missing is not created, so the file can't be opened for writing;
    // write_marker neither throws nor shows it in marker_written.
    nowhere.marker = (folder / "missing" / "gpu-start.crashed").string();
    nowhere.identity = c.identity;
    write_marker(nowhere);
    EXPECT_TRUE(nowhere.marker_written) << "the GPU is tried all the same";
    EXPECT_FALSE(gpu_start_crashed(nowhere));
}

TEST_F(ChoiceTest, WithoutAGpu3dRendererTheChoiceIsTheCpusWithItsLine) {
    s.renderer_3d = 0;
    EXPECT_EQ(choose(), "3D renderer: CPU (the start): the CPU (no GPU 3D here)\n");
    s.renderer_3d = 2;
    EXPECT_EQ(choose("chosen"), "3D renderer: Auto (chosen): the CPU (no GPU 3D here)\n");
    EXPECT_FALSE(b.gpu3d_on);
    EXPECT_FALSE(b.gpu3d_chosen);
}

TEST_F(ChoiceTest, AFailedTestGivesTheGpuUpWithTheReasonOfTheFailure) {
    const struct {
        const char* why;
        const char* name;
        bool draws;
        bool vulkan_first;
        const char* driver_env;
        bool give;
        // The drivers the switch is expected to ask for. A failing Direct3D 12 asks for Vulkan, a
        // failing Vulkan asks for Direct3D 12 when Vulkan was put first, and a driver set in
        // SDL_GPU_DRIVER stops the switch even with give true.
        const char* asked;
        tr::text notice;
        const char* logged;
    } cases[] = {
        {"refused: no comparison", "vulkan (SPIR-V)", false, false, nullptr, false, "", tr::CPU_WHY_TEST_FAILED,
         "its test picture failed"},
        {"drew nothing: wrong", "vulkan (SPIR-V)", true, false, nullptr, false, "", tr::CPU_WHY_WRONG,
         "its test picture isn't the CPU's"},
        {"Vulkan first tries Direct3D 12, which is not here", "vulkan (SPIR-V)", false, true, nullptr, false,
         "direct3d12;", tr::CPU_WHY_TEST_FAILED, "trying Direct3D 12 instead: none here"},
        {"Direct3D 12 tries Vulkan once, which fails too", "direct3d12 (DXIL)", false, false, nullptr, true,
         "vulkan;", tr::CPU_WHY_TEST_FAILED, "trying Vulkan instead: vulkan (fake)"},
        {"a driver SDL was told goes straight to the CPU", "direct3d12 (DXIL)", false, true, "direct3d12", true, "",
         tr::CPU_WHY_TEST_FAILED, "its test picture failed"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        scoped_env driver("SDL_GPU_DRIVER", k.driver_env);
        // Drops the renderer, the notice and given_up of the row before; the marker and the fake
        // makers go with them and must be set again before the choice runs.
        c = {};
        c.marker = (folder / "gpu-start.crashed").string();
        c.makers = {fake_own, no_device, no_adapter};
        c.vulkan_first = k.vulkan_first;
        switch_log::asked.clear();
        switch_log::give = k.give;
        s.renderer_3d = 1;
        with_fake(k.name, k.draws);
        const std::string log = choose();
        EXPECT_NE(log.find(k.logged), std::string::npos) << log;
        EXPECT_NE(log.find("the 3D on the GPU: the CPU for this run\n"), std::string::npos) << log;
        EXPECT_EQ(switch_log::asked, k.asked);
        EXPECT_TRUE(c.g3.given_up);
        EXPECT_FALSE(c.g3.use_gpu);
        EXPECT_FALSE(b.gpu3d_on);
        EXPECT_TRUE(b.gpu3d_chosen) << "the player named the GPU";
        EXPECT_EQ(c.notice.why.id, static_cast<int>(k.notice));
        EXPECT_EQ(c.notice.todo.id, static_cast<int>(tr::CPU_TODO_UPDATE));
        // Given up for the run: a later choice does not test again.
        const std::string later = choose("a new scale or antialiasing");
        EXPECT_EQ(later.find("test picture"), std::string::npos);
        EXPECT_NE(later.find("the CPU (no GPU 3D here)"), std::string::npos);
    }
}

TEST_F(ChoiceTest, MesasSoftwareVulkanPassesTheTestAndAutoSendsItsWorkToTheCpu) {
    c.gpu_3d = gpu3d_sdlgpu_create(nullptr);
    ASSERT_TRUE(c.gpu_3d) << "Mesa's software Vulkan under the virtual display";
    give_board_gpu3d(x());
    s.renderer_3d = 2;
    s.scale = 2;
    s.antialiasing = 1;
    std::string log = choose();
    EXPECT_NE(log.find("its test picture is the CPU's, pixel for pixel"), std::string::npos) << log;
    EXPECT_NE(log.find("3D renderer: Auto (the start) at 2x, antialiasing 1: the CPU (its GPU is drawn on the CPU)"),
              std::string::npos)
        << log;
    // A passed test makes the renderer usable, but Auto still turns it down here, as its device
    // works on the CPU. The GPU is not given up by this, which is why setting 1 can take it up
    // below.
    EXPECT_FALSE(c.g3.use_gpu);
    EXPECT_FALSE(b.gpu3d_on);
    EXPECT_EQ(s.auto_3d, "2x1:c");
    EXPECT_FALSE(s.changed) << "a finding does not rewrite the player's file by itself";
    EXPECT_EQ(c.notice.why.id, static_cast<int>(tr::CPU_WHY_NO_DRIVER));
    EXPECT_EQ(c.notice.todo.id, static_cast<int>(tr::CPU_TODO_INSTALL));
    EXPECT_EQ(tr::render_english(renderer_3d_text(s.renderer_3d, c)), "Auto (CPU)");

    // The player names the GPU: no second test, the GPU at once.
    s.renderer_3d = 1;
    log = choose("chosen");
    // The whole log is compared, so a second test picture would show as an extra line and fail
    // here.
    EXPECT_EQ(log, "3D renderer: the player's setting (chosen): the GPU\n");
    EXPECT_TRUE(b.gpu3d_on);
    EXPECT_TRUE(b.gpu3d_chosen);

    // A failure seen in play while the GPU draws: the CPU for this run, once.
    stats_report r;
    // The failure is raised by hand in the board's count; report_3d_stats finds more than the
    // choice has seen, gives the GPU up and turns the board's 3D off.
    ++b.gpu3d_state.stats.failures;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(report_3d_stats(r, x(), 1));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "3D renderer: the GPU failed: the CPU for this run\n");
    EXPECT_TRUE(c.g3.given_up);
    EXPECT_FALSE(b.gpu3d_on);
    EXPECT_EQ(tr::render_english(renderer_3d_text(s.renderer_3d, c)), "GPU (CPU for this run)");
    // The board holds a plain pointer to the renderer c owns, so both are cleared together before
    // the fixture goes.
    c.gpu_3d.reset();
    b.gpu3d_state.renderer = nullptr;
}

TEST_F(ChoiceTest, AnInjectedDifferenceFailsTheTestAsWrong) {
    // The fixture unsets this variable for the other tests. With it set, the same kind of renderer
    // that passed above gives a picture that differs, which counts as wrong, not as refused.
    scoped_env diff("QK_GPU3D_TEST_DIFF", "-1");
    c.gpu_3d = gpu3d_sdlgpu_create(nullptr);
    ASSERT_TRUE(c.gpu_3d);
    give_board_gpu3d(x());
    s.renderer_3d = 1;
    const std::string log = choose();
    EXPECT_NE(log.find("its test picture isn't the CPU's"), std::string::npos) << log;
    EXPECT_TRUE(c.g3.given_up);
    EXPECT_EQ(c.notice.why.id, static_cast<int>(tr::CPU_WHY_WRONG));
    c.gpu_3d.reset();
    b.gpu3d_state.renderer = nullptr;
}

TEST_F(ChoiceTest, TheRendererRowAppliesNowWithARendererElseFromTheNextStart) {
    // With a renderer this run: the setting wraps and the choice runs again.
    with_fake("vulkan (SPIR-V)", false);
    c.g3.tested = true;
    s.renderer_3d = 2;
    // The temporary stream closes at the end of this statement, so the marker is on disk before
    // the row is changed.
    std::ofstream(c.marker) << c.identity;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(renderer_3d_row_changed(x(), +1));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "3D renderer: the player's setting (chosen): the CPU\n");
    EXPECT_EQ(s.renderer_3d, 0);
    EXPECT_TRUE(s.changed);
    EXPECT_FALSE(fs::exists(c.marker)) << "the row removes the marker";
    EXPECT_EQ(tr::render_english(renderer_3d_text(s.renderer_3d, c)), "CPU");
    c.gpu_3d.reset();
    b.gpu3d_state.renderer = nullptr;

    // No renderer after a crash: the first press only clears the report.
    s = {};
    s.renderer_3d = 1;
    c.cpu_3d_at_start = c.crash_reported = true;
    EXPECT_EQ(tr::render_english(renderer_3d_text(s.renderer_3d, c)), "CPU (GPU crashed: choose to retry)");
    // The press is used up on the report: the setting stays 1 and isn't marked as changed. The
    // same press again takes it from 1 to 0. Both return false, as there is no renderer to switch
    // now.
    EXPECT_FALSE(renderer_3d_row_changed(x(), -1));
    EXPECT_EQ(s.renderer_3d, 1);
    EXPECT_FALSE(s.changed);
    EXPECT_EQ(tr::render_english(renderer_3d_text(s.renderer_3d, c)), "GPU (from the next start)");
    EXPECT_FALSE(renderer_3d_row_changed(x(), -1));
    EXPECT_EQ(s.renderer_3d, 0);
    EXPECT_TRUE(s.changed);

    // A start with the CPU, then the player choosing the GPU.
    renderer_choice cpu_start;
    cpu_start.marker = c.marker;
    // No crash was reported here, so the first press already moves the setting, from 0 to 1.
    cpu_start.cpu_3d_at_start = true;
    user_settings t;
    t.renderer_3d = 0;
    EXPECT_FALSE(renderer_3d_row_changed({t, b, cpu_start}, +1));
    EXPECT_EQ(tr::render_english(renderer_3d_text(t.renderer_3d, cpu_start)), "GPU (from the next start)");

    // The driver row's part: the marker and the report go.
    std::ofstream(c.marker) << c.identity;
    c.crash_reported = true;
    // Both must go: the file would make the next start of this build count as crashed, and the
    // flag would keep the row's text on the crash.
    forget_gpu_crash(c);
    EXPECT_FALSE(fs::exists(c.marker));
    EXPECT_FALSE(c.crash_reported);
}

} // namespace
