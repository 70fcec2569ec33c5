// The program's memory behind a window that shows nothing, on SDL's GPU
// renderer over Mesa's software Vulkan: the resident size over a few thousand
// passes of a hidden window, with the 3D on the CPU and on the GPU, and over a
// window minimised as a window manager minimises it. Each run's size after a
// warm-up must stay flat: work queued for a window with no swap chain to wait
// for grew without bound.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/board/boot_program.h"
#include "core/romset/temp_folder.h"
#include "qk1_process.h"
#include "window_manager_stand_in.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// One run of the program in a folder of its own, its output in a file, its
/// resident size sampled while it runs.
struct memory_run {
    const char* what;
    romset_test::temp_folder work{"qk_memory"};
    fs::path roms = work.path() / "roms";
    fs::path log = work.path() / "run.log";
    pid_t pid = -1;
    int exit_code = -1;
    std::vector<double> samples;  ///< resident MB, in order
    std::vector<std::uintmax_t> traced;  ///< the trace's size at each sample: passes so far
    std::size_t warm = 0;         ///< samples before this one are the warm-up's

    memory_run(const char* w, const std::string& settings) : what(w) {
        boot_program::write_folder(roms);
        std::ofstream(roms / "settings.ini") << settings;
    }
    /// The window is small: the work that queues is the picture's, drawn at its
    /// scale, and a larger window only makes each pass longer.
    void start(int passes, bool hidden) {
        std::vector<std::string> env{"SDL_AUDIO_DRIVER=dummy", "SDL_RENDER_DRIVER=gpu", "SDL_GPU_DRIVER",
                                     qk1_process::step_hz, "QK_QUIT_AFTER=" + std::to_string(passes),
                                     "QK_WINDOW=320x240", "QK_TRACE=" + (work.path() / "trace.txt").string(),
                                     qk1_process::small_quarantine()};
        env.push_back(hidden ? "QK_HIDDEN=1" : "QK_HIDDEN");
        // A hidden window's passes are spaced by this rate alone.
        env.push_back("QK_HZ=2000");
        pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            qk1_process::exec_child(work.path(), env, QK1_PROGRAM, {roms.string()});
        }
    }
    /// One sample while it runs; false once it has exited.
    bool sample() {
        if (pid < 0) return false;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (WIFEXITED(status)) exit_code = WEXITSTATUS(status);
            pid = -1;
            // Samples after the last pass are the shut-down's, which lets memory go.
            while (!traced.empty() && traced.back() == traced_now()) {
                traced.pop_back();
                samples.pop_back();
            }
            return false;
        }
        std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
        long pages = 0, resident = 0;
        // An exited process not yet waited for reads as 0.
        if (statm >> pages >> resident && resident > 0) {
            samples.push_back(static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0);
            traced.push_back(traced_now());
        }
        return true;
    }
    std::uintmax_t traced_now() const {
        std::error_code ec;
        const std::uintmax_t n = fs::file_size(work.path() / "trace.txt", ec);
        return ec ? 0 : n;
    }
    std::string output() const {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    /// Growth after the warm-up: the last samples' median over the largest
    /// size of the warm-up (its first third, or from the mark), in MB.
    double growth() const {
        const std::size_t from = warm;
        if (samples.size() < from + 12) return -1000;
        const std::size_t third = from + (samples.size() - from) / 3;
        const double warmed = *std::max_element(samples.begin() + static_cast<std::ptrdiff_t>(from),
                                                samples.begin() + static_cast<std::ptrdiff_t>(third));
        std::vector<double> last(samples.end() - 5, samples.end());
        std::sort(last.begin(), last.end());
        return last[2] - warmed;
    }
    /// The trace's pass kinds (its tenth column) of the last n passes.
    std::string last_kinds(std::size_t n) const {
        std::ifstream in(work.path() / "trace.txt");
        std::string kinds;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 10 && fields >> field; ++i) {
            }
            if (field.size() == 1) kinds += field;
        }
        return kinds.substr(kinds.size() > n ? kinds.size() - n : 0);
    }
};

/// Samples the run until it has exited; a window to minimise is minimised once
/// the loop runs, and its size is judged from then on. True when it was
/// minimised (or none was asked).
bool sample_to_end(memory_run& r, bool minimise) {
    bool minimised = !minimise;
    for (bool running = true; running;) {
        std::this_thread::sleep_for(200ms);
        running = r.sample();
        if (!minimised && r.pid > 0 && r.output().find("render state (the start)") != std::string::npos) {
            std::this_thread::sleep_for(1s);
            minimised = minimise_window_of(r.pid);
            r.warm = r.samples.size();
        }
    }
    return minimised;
}

/// The run ended well on the GPU renderer and its size stayed flat after the warm-up.
void expect_flat(const memory_run& r) {
    SCOPED_TRACE(r.what);
    const std::string out = r.output();
    EXPECT_EQ(r.exit_code, 0) << out;
    EXPECT_NE(out.find("pictures put together on the GPU (renderer: gpu)\n"), std::string::npos) << out;
    const double grown = r.growth();
    std::string sizes;
    for (std::size_t i = 0; i < r.samples.size(); i += std::max<std::size_t>(1, r.samples.size() / 20))
        sizes += std::to_string(static_cast<int>(r.samples[i])) + " ";
    std::printf("[ memory ] %s: %zu samples, %.1f MB after the warm-up, grown by %.1f MB (%s)\n", r.what,
                r.samples.size(), r.samples.empty() ? 0.0 : r.samples.back(), grown, sizes.c_str());
    EXPECT_GT(grown, -1000) << "enough samples: " << r.samples.size();
    EXPECT_LT(grown, 32) << "resident MB: " << sizes;
}

// Drawn at 2x, the GPU's share of a pass is large enough that unbounded it
// falls behind. With no fence behind the presents, these 2000 passes grew by
// 75 MB after the warm-up alone, and by 44 MB beside two other runs in a
// larger window: fewer would not tell that growth from the 32 MB a flat run
// may wander.
TEST(Qk1GpuMemory, FlatBehindAHiddenWindowWithThe3dOnTheCpu) {
    memory_run hidden("hidden, the 3D on the CPU", "scale = 2\nrenderer_3d = 0\nantialiasing = 1\n");
    hidden.start(2000, true);
    sample_to_end(hidden, false);
    expect_flat(hidden);
}

// The 3D on the GPU waits for its own pictures, at 1x here.
TEST(Qk1GpuMemory, FlatBehindAHiddenWindowWithThe3dOnTheGpu) {
    memory_run hidden("hidden, the 3D on the GPU", "scale = 1\nrenderer_3d = 1\nantialiasing = 1\n");
    hidden.start(2000, true);
    sample_to_end(hidden, false);
    expect_flat(hidden);
    EXPECT_NE(hidden.output().find("the 3D on the GPU: on the renderer's device, straight into its textures\n"),
              std::string::npos);
}

TEST(Qk1GpuMemory, FlatBehindAMinimisedWindow) {
    memory_run minimised("minimised, the 3D on the CPU", "scale = 2\nrenderer_3d = 0\nantialiasing = 1\n");
    minimised.start(1000, false);
    EXPECT_TRUE(sample_to_end(minimised, true)) << "the program's window was found and minimised";
    expect_flat(minimised);
    // A minimised window makes no pictures: the passes after the stand-in's work are still.
    const std::string kinds = minimised.last_kinds(200);
    EXPECT_EQ(kinds.find_first_not_of('S'), std::string::npos) << kinds;
}

} // namespace
