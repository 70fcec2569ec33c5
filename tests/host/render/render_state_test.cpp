// The render-state texts: the 3D renderer's state in each situation, the
// render-state line, and the 3D statistics' report with an injected clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/board/board_fixture.h"
#include "host/files/settings_file.h"
#include "host/render/render_state.h"

namespace {

/// A renderer that is only there: the texts and the statistics never draw with it.
class idle_gpu3d final : public gpu3d {
public:
    const char* name() const override { return "vulkan (SPIR-V)"; }
    // Refuses without touching the pixels or the time; the fixture below writes the timings into
    // the board's statistics by hand, so no picture has to be drawn.
    bool draw(const gpu3d_poly*, u64, const gpu3d_span*, u64, u64, u32*, u64, s32, s32, s32, s32, f64*) override {
        return false;
    }
};

TEST(RendererText, EachStateOfTheChoice) {
    const struct {
        const char* why;
        bool renderer;
        int a;
        bool use_gpu, given_up, crashed, at_start;
        const char* text;
    } cases[] = {
        {"Auto on a hardware GPU", true, 2, true, false, false, false, "Auto (GPU)"},
        {"Auto on a software GPU", true, 2, false, false, false, false, "Auto (CPU)"},
        {"Auto after a failure in play", true, 2, false, true, false, false, "Auto (CPU for this run)"},
        {"GPU", true, 1, true, false, false, false, "GPU"},
        {"GPU given up", true, 1, false, true, false, false, "GPU (CPU for this run)"},
        {"CPU with a renderer", true, 0, false, false, false, false, "CPU"},
        {"crashed", false, 1, false, false, true, true, "CPU (GPU crashed: choose to retry)"},
        {"the CPU at start, then GPU chosen", false, 1, false, false, false, true, "GPU (from the next start)"},
        {"the CPU at start, Auto chosen", false, 2, false, false, false, true, "Auto (from the next start)"},
        {"the CPU at start and now", false, 0, false, false, false, true, "CPU (from the next start)"},
        {"no GPU 3D could start", false, 1, false, false, false, false, "GPU (CPU: the GPU won't start)"},
        {"Auto without a GPU 3D", false, 2, false, false, false, false, "Auto (CPU: the GPU won't start)"},
    };
    for (const auto& k : cases) {
        renderer_choice c;
        // Having a renderer object decides which group of texts applies. With setting 1 and no
        // renderer, at_start gives "GPU (from the next start)" and its absence "GPU (CPU: the GPU
        // won't start)"; a reported crash gives the text about retrying though at_start is set
        // too.
        if (k.renderer) c.gpu_3d = std::make_unique<idle_gpu3d>();
        c.g3.use_gpu = k.use_gpu;
        c.g3.given_up = k.given_up;
        c.crash_reported = k.crashed;
        c.cpu_3d_at_start = k.at_start;
        EXPECT_EQ(tr::render_english(renderer_3d_text(k.a, c)), k.text) << k.why;
    }
}

TEST(RenderStateLine, EveryFieldInItsPlace) {
    render_state_facts f;
    f.scale = 2;
    f.drawing_scale = 6;
    f.antialiasing = 3;
    f.shape = 3;
    f.renderer_3d = "Auto (CPU)";
    f.composed = true;
    f.renderer = "gpu";
    f.smooth_motion = true;
    f.vsync = 1;
    f.refresh = 59.94f;
    f.window_w = 1366;
    f.window_h = 768;
    EXPECT_EQ(render_state_line("the start", f),
              "render state (the start): 2x (drawn at 6x), antialiasing 3x, 16:9, the 3D: Auto (CPU), the 2D on the "
              "GPU (gpu), smooth pictures each refresh, governor none, vsync 1, screen 59.94 Hz, window 1366 x 768");
    const struct {
        int scale, drawing, aa, shape;
        const char* piece;
    } cases[] = {
        {2, 2, 0, 0, "antialiasing Low, fit,"},
        {2, 2, 1, 1, "antialiasing off, 4:3,"},
        {2, 4, 2, 0, "antialiasing 2x, fit,"},
        {1, 1, 2, 0, "antialiasing off, fit,"},  // no room for the supersampling
    };
    // The facts from above are changed in place: fields not set here stay, which is why the 2D's
    // part still ends in (gpu) although composed is now false.
    for (const auto& k : cases) {
        f.scale = k.scale;
        // The drawing scale decides together with the setting what is told: 4 over a scale of 2
        // reads 2x for setting 2, while 1 over 1 reads off for the same setting, as nothing larger
        // is drawn.
        f.drawing_scale = k.drawing;
        f.antialiasing = k.aa;
        f.shape = k.shape;
        f.composed = false;
        f.smooth_motion = false;
        const std::string line = render_state_line("r", f);
        EXPECT_NE(line.find(k.piece), std::string::npos) << line;
        EXPECT_NE(line.find("the 2D on the CPU (gpu), smooth pictures off (each frame's own)"), std::string::npos);
    }
}

struct StatsTest : ::testing::Test {
    board_test::clean_env env;
    std::unique_ptr<kestrel> owned = board_test::make_board();
    kestrel& b = *owned;
    user_settings s;
    renderer_choice c;
    stats_report r;
    choice_context x() { return {s, b, c}; }

    /// One picture's 3D at now (s), drawn by the GPU or the CPU; the log it wrote.
    std::string picture(double now_s, bool gpu, double ms) {
        auto& st = b.video.stats;
        st.gpu_used = gpu;
        // One of the two times is set to 0 for each picture, or the value of the picture before
        // would stay in the board's statistics and could be summed again.
        st.gpu_3d_ms = gpu ? ms : 0;
        st.cpu_3d_ms = gpu ? 0 : ms;
        b.gpu3d_state.frame.submit_ms = gpu ? 1.0 : 0;
        b.gpu3d_state.frame.gpu_ms = gpu ? 2.0 : 0;
        ::testing::internal::CaptureStderr();
        // The clock is handed in as whole nanoseconds, so ten seconds pass without waiting: 110
        // becomes 110,000,000,000.
        report_3d_stats(r, x(), static_cast<u64>(now_s * 1e9));
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(StatsTest, ALineEveryTenSecondsOfCountedPictures) {
    c.gpu_3d = std::make_unique<idle_gpu3d>();
    c.g3.use_gpu = true;
    s.renderer_3d = 1;
    EXPECT_EQ(picture(100, true, 4), "") << "the first counted picture starts the clock";
    EXPECT_EQ(picture(101, false, 0.01), "") << "an empty 3D is not counted";
    EXPECT_EQ(picture(105, false, 6), "");
    // 9.9 s after the first counted picture at 100: still short of ten, so the sums go on.
    EXPECT_EQ(picture(109.9, true, 2), "");
    b.gpu3d_state.stats.texture_frames = 7;
    b.gpu3d_state.stats.checked = 3;
    b.gpu3d_state.stats.differed = 1;
    // Ten seconds are full. The GPU's pictures took 4, 2 and 3 ms, and 9 over 3 is 3.00; the CPU's
    // one took 6, with the 0.01 ms one left out. Recording stays at 1.00 because it is averaged
    // over the GPU's three pictures, not over all four.
    EXPECT_EQ(picture(110, true, 3),
              "the 3D: GPU, the GPU 3.00 ms a picture (3), the CPU 6.00 ms a picture (1) [GPU: recording 1.00 ms, on "
              "the GPU 2.00 ms], 7 straight into the renderer's texture (not waited for), checked 3, 1 differ\n");
    // The sums start again; only the growth of the texture count is told.
    EXPECT_EQ(picture(115, true, 1), "");
    // The count runs on in the board: 9 less the 7 already told gives 2, while checked and differ
    // are told as they stand, 3 and 1. The pictures at 115 and 120 make the (2), with the ten
    // seconds counted from the line at 110.
    b.gpu3d_state.stats.texture_frames = 9;
    EXPECT_EQ(picture(120, true, 1),
              "the 3D: GPU, the GPU 1.00 ms a picture (2) [GPU: recording 1.00 ms, on the GPU 2.00 ms], 2 straight "
              "into the renderer's texture (not waited for), checked 3, 1 differ\n");
}

TEST_F(StatsTest, NothingWithoutAGpu3dAndAFailureAlreadyGivenUpIsQuiet) {
    // Times 0 to 29 s pass ten seconds twice with 5 ms a picture, so the silence comes from the
    // missing renderer.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(picture(i, false, 5), "");

    c.gpu_3d = std::make_unique<idle_gpu3d>();
    c.g3.given_up = true;
    b.gpu3d_state.stats.failures = 2;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(report_3d_stats(r, x(), 1));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Quiet, but noted: the failures count as seen although no line, notice or fall-back follows,
    // as the choice was already given up.
    EXPECT_EQ(c.g3.failures_seen, 2u);
    EXPECT_FALSE(c.notice.pending);

    // A failure while the GPU drew, after the checks gave up: wrong; otherwise stopped.
    for (const bool checks_gave_up : {true, false}) {
        // c is given up already and would stay quiet, so each round takes a choice that still
        // draws on the GPU and hasn't seen the failures.
        renderer_choice fresh;
        fresh.gpu_3d = std::make_unique<idle_gpu3d>();
        fresh.g3.use_gpu = true;
        b.gpu3d_state.stats.given_up = checks_gave_up ? 1 : 0;
        b.gpu3d_state.stats.failures = 3;
        ::testing::internal::CaptureStderr();
        // The context is built around fresh instead of x(), so the notice lands in this round's
        // choice.
        EXPECT_TRUE(report_3d_stats(r, {s, b, fresh}, 1)) << "the 1x fall-back is asked for";
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(fresh.notice.why.id, static_cast<int>(checks_gave_up ? tr::CPU_WHY_WRONG : tr::CPU_WHY_STOPPED));
        EXPECT_EQ(fresh.notice.todo.id,
                  static_cast<int>(checks_gave_up ? tr::CPU_TODO_UPDATE : tr::CPU_TODO_NEXT_START));
    }
}

} // namespace
