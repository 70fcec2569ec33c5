// Smooth motion in the program, on the boot program's moving variant: a
// square that steps every second frame and a backdrop edge that scrolls by
// three quarters of a pixel a frame, shown at a display rate of 120 Hz (each
// pass counts 1/120 s, a picture every pass). The pictures between frames put
// the square where the pass's fraction puts it and move the edge by half
// pixels; with the GPU putting the pictures together they are the CPU's; with
// smooth motion off every picture is a frame's own; and the redraws of a
// pause leave the game's memory as it would be without them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "core/media/png_check.h"
#include "core/romset/temp_folder.h"
#include "host/picture/gpu_compositor.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;

/// The square's x at the end of a frame, in game units: the program's own rule,
/// with the frame's vertical-blank count taken from a board run here.
struct square_track {
    s64 blanks_before = 0;  ///< the frame counter less the vertical-blank count
    square_track() {
        kestrel b(boot_program::regions(boot_program::moving_image()));
        b.reset();
        for (int i = 0; i < 8; ++i) b.run_frame();
        const u32 count = b.ram_b[0x100] | b.ram_b[0x101] << 8 | b.ram_b[0x102] << 16 | b.ram_b[0x103] << 24;
        blanks_before = static_cast<s64>(b.frame_counter) - count;
    }
    /// The square's x in the list of frame `frame`.
    f64 x(s64 frame) const { return static_cast<f64>(((frame + 1 - blanks_before) & 0xFE)) - 128; }
    /// A frame whose list differs from the frame before's: one that is captured.
    bool captured(s64 frame) const { return x(frame) != x(frame - 1); }
    /// The captured frames around scene time s: the last at or before it, the next after it.
    std::pair<s64, s64> captures_around(f64 s) const {
        s64 b = static_cast<s64>(std::floor(s));
        while (!captured(b)) --b;
        s64 d = b + 1;
        while (!captured(d)) ++d;
        return {b, d};
    }
    /// Where the blended captures put the square at scene time s, and the fraction of the way.
    std::pair<f64, f64> at_scene_time(f64 s) const {
        const auto [b, d] = captures_around(s);
        const f64 f = (s - static_cast<f64>(b)) / static_cast<f64>(d - b);
        return {x(b) + (x(d) - x(b)) * f, f};
    }
};

/// One line of the trace by its header's names.
struct trace_line {
    std::map<std::string, std::string> v;
    f64 num(const std::string& name) const { return std::stod(v.at(name)); }
    const std::string& text(const std::string& name) const { return v.at(name); }
};

std::vector<trace_line> read_trace(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names;
    std::istringstream h(line);
    for (std::string w; h >> w;)
        if (w != "#") names.push_back(w);
    std::vector<trace_line> lines;
    while (std::getline(in, line)) {
        if (line.starts_with("#")) continue;
        std::istringstream l(line);
        trace_line t;
        for (const std::string& n : names) l >> t.v[n];
        lines.push_back(t);
    }
    return lines;
}

/// The runs on the CPU: SDL's software renderer, its window shown without
/// OpenGL, the 3D on the CPU from the start (where Auto settles on this
/// driver): nothing here examines the renderer's choice.
std::vector<std::string> on_the_cpu(std::vector<std::string> more = {}) {
    more.insert(more.begin(), {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0", qk1_process::cpu_3d});
    return more;
}

/// A run of the moving program at 120 Hz with a trace and the pictures of about 20 frames.
struct smooth_run {
    romset_test::temp_folder work{"qk_smooth"};
    fs::path roms = work.path() / "roms";
    fs::path caps = work.path() / "caps";
    fs::path trace = work.path() / "trace.txt";
    fs::path script = work.path() / "script.txt";
    qk1_process::result r;
    std::vector<trace_line> lines;    ///< the trace's lines of the captured pictures, in order
    std::vector<s64> frames;          ///< the board's frame counter at each captured picture
    std::vector<png_check::picture> pictures;

    explicit smooth_run(const std::string& settings) {
        boot_program::write_folder(roms, boot_program::moving_image());
        std::ofstream(roms / "settings.ini") << "scale = 2\nframe_limit = 0\nantialiasing = 1\n" << settings;
        std::ofstream(script) << "wait 40\nrec\nwait 20\nstop\nwait 200\n";
    }
    /// Runs the program; with `capture`, the script's range is captured and ends the run.
    void run(std::vector<std::string> env, bool capture = true) {
        env.insert(env.end(), {"SDL_AUDIO_DRIVER=dummy", "QK_HIDDEN=1", "QK_STEP_HZ=120", "QK_TRACE=" + trace.string()});
        if (capture) env.insert(env.end(), {"QK_SCRIPT=" + script.string(), "QK_CAPTURE=" + caps.string()});
        r = qk1_process::run(work.path(), {roms.string()}, env);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        if (!capture) return;
        // Capture n of frame k was made in a pass that showed a new picture at
        // frame k; the pass's trace line comes after the frame the game thread
        // may run during the present.
        std::istringstream out(r.output);
        for (std::string line; std::getline(out, line);) {
            int n = 0;
            long long k = 0;
            if (std::sscanf(line.c_str(), "CAP %d frame %lld", &n, &k) == 2) frames.push_back(k);
        }
        ASSERT_GE(frames.size(), 15u) << r.output;
        const std::vector<trace_line> all = read_trace(trace);
        std::size_t i = 0;
        while (i < all.size() && !(all[i].text("kind") == "N" && all[i].num("frame") == static_cast<f64>(frames[0])))
            ++i;
        for (std::size_t n = 0; n < frames.size(); ++n, ++i) {
            while (i < all.size() && all[i].text("kind") != "N") ++i;
            ASSERT_LT(i, all.size());
            const f64 frame = all[i].num("frame");
            ASSERT_TRUE(frame == static_cast<f64>(frames[n]) || frame == static_cast<f64>(frames[n] + 1))
                << "capture " << n << " of frame " << frames[n] << ", trace frame " << frame;
            lines.push_back(all[i]);
            char name[16];
            std::snprintf(name, sizeof name, "%05zu.png", n);
            pictures.push_back(png_check::read((caps / name).string()));
            ASSERT_TRUE(pictures.back().ok) << pictures.back().error;
        }
    }
    /// Extra columns a side at 2x in the picture.
    static s32 band(const png_check::picture& p) { return (p.width / 2 - 496) / 2 * 2; }
    /// The square's left edge (picture pixels) on its middle row, or -1.
    static s32 square_left(const png_check::picture& p) {
        const u32* row = p.pixels.data() + static_cast<std::size_t>(384) * static_cast<std::size_t>(p.width);
        for (s32 x = 0; x < p.width; ++x)
            if (row[x] == 0xFF0000) return x;
        return -1;
    }
    /// The backdrop's bright-to-dark edge (picture pixels) on a row above the square.
    static s32 backdrop_edge(const png_check::picture& p) {
        const u32* row = p.pixels.data() + static_cast<std::size_t>(100) * static_cast<std::size_t>(p.width);
        for (s32 x = band(p) + 300; x + 1 < p.width; ++x)
            if ((row[x] & 0xFF) > 0x60 && (row[x + 1] & 0xFF) < 0x60) return x + 1;
        return -1;
    }
};

/// The checks of a CPU run: the square where each picture's fraction puts
/// it, never going back and in more places than the lists; the backdrop edge
/// moving on by half pixels. The first pictures are kept to look at.
void check_cpu_run(const square_track& track, const smooth_run& run) {
    std::set<s32> edges, list_positions;
    s32 last_left = -1, last_edge = -1;
    bool half_pixels = false;
    std::vector<f64> offsets;
    for (std::size_t i = 0; i < run.pictures.size(); ++i) {
        SCOPED_TRACE(i);
        const png_check::picture& p = run.pictures[i];
        const trace_line& t = run.lines[i];
        const s32 left = smooth_run::square_left(p), edge = smooth_run::backdrop_edge(p);
        ASSERT_GE(left, 0);
        ASSERT_GE(edge, 0);
        EXPECT_GE(left, last_left) << "the square never goes back";
        // The lists change every second frame: the picture at moment m shows the scene of m - 2.
        const f64 m = t.num("now");
        const auto [x, f] = track.at_scene_time(m - 2);
        EXPECT_NEAR(t.num("alpha"), f, 2e-4) << "at moment " << m;
        offsets.push_back(left - 2 * x);
        EXPECT_GE(t.num("alpha"), 0);
        EXPECT_LE(t.num("alpha"), 1);
        // The edge moves on by whole picture pixels (half pixels of the board) at most two at a time.
        if (last_edge >= 0) {
            EXPECT_GE(edge, last_edge);
            EXPECT_LE(edge - last_edge, 2);
        }
        half_pixels = half_pixels || (edge - smooth_run::band(p)) % 2 != 0;
        edges.insert(left);
        list_positions.insert(static_cast<s32>(track.x(track.captures_around(m - 2).first)));
        last_left = left;
        last_edge = edge;
    }
    // Every picture within a pixel of where its fraction puts the square. (The
    // program's boot may count its blanks from another frame than the board
    // here: the square's place is taken from the pictures as one offset.)
    std::vector<f64> sorted = offsets;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const f64 offset = sorted[sorted.size() / 2];
    EXPECT_NEAR(offset, smooth_run::band(run.pictures[0]) + 2 * (248 - 20), 16);
    for (std::size_t i = 0; i < offsets.size(); ++i)
        EXPECT_NEAR(offsets[i], offset, 1.0) << "picture " << i << " at moment " << run.lines[i].text("now");
    EXPECT_GT(edges.size(), list_positions.size()) << "more positions than the lists had";
    EXPECT_TRUE(half_pixels) << "the backdrop stops between the register's whole pixels";
    const fs::path keep = fs::path(QK_HOST_PICTURES);
    fs::create_directories(keep);
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        char name[16];
        std::snprintf(name, sizeof name, "%05zu.png", n);
        fs::copy_file(run.caps / name, keep / ("smooth_cpu_" + std::string(name)), fs::copy_options::overwrite_existing);
    }
}

TEST(Qk1Smooth, InBetweenPicturesOnTheCpuAndPutTogetherOnTheGpuAtADisplayOf120Hz) {
    const square_track track;
    smooth_run cpu("smooth_motion = 1\n");
    cpu.run(on_the_cpu());
    ASSERT_FALSE(HasFailure());
    check_cpu_run(track, cpu);

    // The same run with the pictures put together on the GPU, each checked
    // against the CPU's redraw of its moment.
    smooth_run gpu("smooth_motion = 1\nrenderer_3d = 1\n");
    gpu.run({"SDL_RENDER_DRIVER", "SDL_GPU_DRIVER", "QK_GPU_CHECK=1"});
    ASSERT_FALSE(HasFailure());
    int checked = 0, differ = -1;
    const std::size_t at = gpu.r.output.find("gpu check: ");
    ASSERT_NE(at, std::string::npos) << gpu.r.output;
    ASSERT_EQ(std::sscanf(gpu.r.output.c_str() + at, "gpu check: %d pictures put together on the GPU checked, %d differ",
                          &checked, &differ), 2)
        << gpu.r.output;
    EXPECT_EQ(differ, 0);
    EXPECT_GE(checked, static_cast<int>(gpu.pictures.size()));
    ASSERT_EQ(gpu.pictures.size(), cpu.pictures.size());
    for (std::size_t i = 0; i < cpu.pictures.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gpu.lines[i].text("now"), cpu.lines[i].text("now"));
        ASSERT_EQ(gpu.pictures[i].pixels.size(), cpu.pictures[i].pixels.size());
        const picture_comparison d = compare_pictures(gpu.pictures[i].pixels.data(), cpu.pictures[i].pixels.data(),
                                                      cpu.pictures[i].pixels.size(), true);
        EXPECT_FALSE(d.bad) << d.differing << " differ, " << d.large << " by more than 8";
    }
}

TEST(Qk1Smooth, WithSmoothMotionOffEveryPictureIsAFramesOwn) {
    smooth_run whole("smooth_motion = 0\n");
    whole.run(on_the_cpu());
    ASSERT_FALSE(HasFailure());
    // The lists put the square 2 units (4 picture pixels) apart: a frame's own
    // picture has it at one of those places, never between.
    std::set<s32> lefts;
    const s32 first = smooth_run::square_left(whole.pictures[0]);
    for (std::size_t i = 0; i < whole.pictures.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& alpha = whole.lines[i].text("alpha");
        EXPECT_TRUE(alpha == "0.0000" || alpha == "1.0000") << alpha;
        const s32 left = smooth_run::square_left(whole.pictures[i]);
        EXPECT_EQ((left - first) % 4, 0) << left;
        lefts.insert(left);
    }
    EXPECT_GE(lefts.size(), 5u) << "the square moved";
}

/// The RAM log's lines of a run.
std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Qk1Smooth, RedrawsWhilePausedLeaveTheGamesMemoryAsItWas) {
    // A run without a pause, to pick a pass after whose picture the game
    // thread ran a frame: the redraws of a pause there swap the snapshot in.
    smooth_run plain("smooth_motion = 1\n");
    const fs::path plain_log = plain.work.path() / "ram_plain.txt";
    plain.run(on_the_cpu({"QK_TEST_RAM_LOG=" + plain_log.string(), "QK_QUIT_AFTER=200"}), false);
    ASSERT_FALSE(HasFailure());
    const std::vector<trace_line> all = read_trace(plain.trace);
    s64 pass = -1;
    for (const trace_line& t : all)
        if (t.text("kind") == "N" && t.num("pass") > 60 && t.num("frame") > t.num("now") + 1.0001) {
            pass = static_cast<s64>(t.num("pass"));
            break;
        }
    ASSERT_GT(pass, 0) << "no frame ran on the game thread after a picture";

    smooth_run paused("smooth_motion = 1\n");
    const fs::path paused_log = paused.work.path() / "ram_paused.txt";
    const std::string p = std::to_string(pass + 1);
    paused.run(on_the_cpu({"QK_TEST_RAM_LOG=" + paused_log.string(), "QK_QUIT_AFTER=200",
                "QK_EVENTS_AT=" + p + ":P," + std::to_string(pass + 3) + ":F5," + std::to_string(pass + 5) + ":F6," +
                    std::to_string(pass + 7) + ":P"}),
               false);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(paused.r.says("test: pass " + p + ": P\n")) << paused.r.output;
    const std::vector<std::string> a = lines_of(plain_log), b = lines_of(paused_log);
    ASSERT_GE(std::min(a.size(), b.size()), 3u);
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) EXPECT_EQ(a[i], b[i]) << "line " << i;
}

} // namespace
