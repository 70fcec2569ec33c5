// The 3D renderer's choice: the crash marker, the GPU 3D test against the CPU,
// Auto's rule, the one driver switch, and the Display rows that change them.

#include "host/render/renderer_choice.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "core/board/kestrel.h"
#include "core/gpu3d_sdlgpu/gpu3d_sdlgpu.h"
#include "host/files/settings_file.h"
#include "host/startup/start_switches.h"

namespace {

constexpr const char* setting_names[] = {"CPU", "GPU", "Auto"};

const char* setting_name(int renderer_3d) { return setting_names[renderer_3d >= 0 && renderer_3d <= 2 ? renderer_3d : 2]; }

bool starts_with(const char* text, std::string_view prefix) {
    return text && std::string_view(text).substr(0, prefix.size()) == prefix;
}

/// The marker's content, read to at most `limit` bytes; empty when it can't be read.
std::string read_marker(const std::string& path, std::size_t limit) {
    std::string content;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return content;
    content.resize(limit);
    const std::size_t got = std::fread(content.data(), 1, limit, f);
    // A folder of that name opens on some systems but reads nothing.
    if (std::ferror(f)) content.clear();
    else content.resize(got);
    std::fclose(f);
    return content;
}

std::unique_ptr<gpu3d> sdl_own_device(const char* driver) { return gpu3d_sdlgpu_create(driver); }
std::unique_ptr<gpu3d> sdl_on_device(SDL_GPUDevice* device) { return gpu3d_sdlgpu_on_device(device); }

/// The Auto decision or the player's GPU, once the test has passed this run.
void decide(const choice_context& x, const char* reason) {
    renderer_choice& c = x.c;
    if (x.settings.renderer_3d == 1) {
        c.g3.use_gpu = true;
        set_gpu3d_flags(x);
        std::fprintf(stderr, "3D renderer: the player's setting (%s): the %s\n", reason, "GPU");
        return;
    }
    // Auto: a GPU drawn on the CPU is slower than the CPU's own 3D.
    c.g3.use_gpu = !c.gpu_3d->is_software();
    // A finding, not the player's change: it goes out with the next write of the settings.
    remember_auto_3d(x.settings.auto_3d, x.settings.scale, x.settings.antialiasing, c.g3.use_gpu);
    std::fprintf(stderr, "3D renderer: Auto (%s) at %dx, antialiasing %d: the %s\n", reason, x.settings.scale,
                 x.settings.antialiasing, c.g3.use_gpu ? "GPU" : "CPU (its GPU is drawn on the CPU)");
    if (!c.g3.use_gpu) note_3d_on_cpu(c.notice, tr::CPU_WHY_NO_DRIVER, tr::CPU_TODO_INSTALL);
    set_gpu3d_flags(x);
}

/// The board lets go of the failing renderer, which is destroyed, and a renderer on
/// a device of the other driver takes its place; false when none could be made.
bool switch_driver(const choice_context& x, const char* driver, const char* shown) {
    renderer_choice& c = x.c;
    x.board.gpu3d_state.renderer = nullptr;
    x.board.gpu3d_state.targets_allowed = false;
    c.on_renderer_device = false;
    c.gpu_3d.reset();
    c.gpu_3d = c.makers.own_device(driver);
    std::fprintf(stderr, "the 3D on the GPU: trying %s instead: %s\n", shown, c.gpu_3d ? c.gpu_3d->name() : "none here");
    if (!c.gpu_3d) return false;
    give_board_gpu3d(x);
    return true;
}

} // namespace

gpu3d_makers sdl_gpu3d_makers() { return {sdl_own_device, sdl_on_device, has_hardware_adapter}; }

void note_3d_on_cpu(cpu_notice& n, tr::text why, tr::text todo) {
    // A player who named SDL's renderer has chosen where the picture is made.
    if (std::getenv("SDL_RENDER_DRIVER") || !n.text.empty()) return;
    n.why = tr::line(why);
    n.todo = tr::line(todo);
    n.text = tr::render_english(n.why);
    n.pending = true;
}

bool marker_is_ours(const renderer_choice& c) {
    return SDL_GetPathInfo(c.marker.c_str(), nullptr) && read_marker(c.marker, c.identity.size() + 1) == c.identity;
}

bool gpu_start_crashed(renderer_choice& c) {
    if (!SDL_GetPathInfo(c.marker.c_str(), nullptr)) return false;
    // A longer file is another build's: one byte more than the identity tells.
    const std::string content = read_marker(c.marker, c.identity.size() + 1);
    if (content == c.identity) {
        note_3d_on_cpu(c.notice, tr::CPU_WHY_CLOSED, tr::CPU_TODO_RETRY);
        return true;
    }
    std::fprintf(stderr, "the GPU: %s closed while starting it: this build tries it again\n",
                 content.empty() ? "an older build" : content.c_str());
    return false;
}

void write_marker(renderer_choice& c) {
    c.marker_written = true;
    std::FILE* f = std::fopen(c.marker.c_str(), "wb");
    if (!f) return;
    const bool written = std::fwrite(c.identity.data(), 1, c.identity.size(), f) == c.identity.size() &&
                         std::fflush(f) == 0;
    // On the disk before the driver is touched: a killed process leaves it behind.
#ifdef _WIN32
    if (written) _commit(_fileno(f));
#else
    if (written) fsync(fileno(f));
#endif
    std::fclose(f);
}

void remember_auto_3d(std::string& auto_3d, int scale, int antialiasing, bool gpu) {
    const std::string key = std::to_string(scale) + "x" + std::to_string(antialiasing) + ":";
    std::string kept;
    std::size_t from = 0;
    while (from <= auto_3d.size() && !auto_3d.empty()) {
        std::size_t to = auto_3d.find(',', from);
        if (to == std::string::npos) to = auto_3d.size();
        const std::string entry = auto_3d.substr(from, to - from);
        if (entry.compare(0, key.size(), key) != 0) kept += (kept.empty() ? "" : ",") + entry;
        from = to + 1;
    }
    auto_3d = kept + (kept.empty() ? "" : ",") + key + (gpu ? "g" : "c");
}

void set_gpu3d_flags(const choice_context& x) {
    x.board.gpu3d_on = x.c.gpu_3d && x.c.g3.use_gpu && !x.c.g3.given_up;
    x.board.gpu3d_chosen = x.settings.renderer_3d == 1;
}

void choose_3d_renderer(const choice_context& x, const char* reason) {
    if (x.c.gpu_3d && !x.c.g3.given_up) {
        test_gpu_3d(x, reason);
        return;
    }
    x.c.g3.use_gpu = false;
    set_gpu3d_flags(x);
    std::fprintf(stderr, "3D renderer: %s (%s): the CPU (no GPU 3D here)\n", setting_name(x.settings.renderer_3d),
                 reason);
}

void test_gpu_3d(const choice_context& x, const char* reason) {
    renderer_choice& c = x.c;
    const int a = x.settings.renderer_3d;
    if (a == 0) {
        c.g3.use_gpu = false;
        set_gpu3d_flags(x);
        std::fprintf(stderr, "3D renderer: the player's setting (%s): the %s\n", reason, "CPU");
        return;
    }
    if (c.g3.tested) {
        decide(x, reason);
        return;
    }
    kestrel& b = x.board;
    for (;;) {
        c.g3.tested = true;
        b.gpu3d_chosen = a == 1;
        const long long P = static_cast<long long>(b.frame_bitmap.width) * b.frame_bitmap.height;
        u64 count = 0;
        b.gpu3d_state.self_test = {};
        const bool ran = b.gpu3d_self_test(1, nullptr, nullptr, &count);
        const kestrel_video::picture_diff& diff = b.gpu3d_state.self_test;
        const long long D = ran ? static_cast<long long>(count) : -1;
        const long long O = static_cast<long long>(diff.one_only), B = static_cast<long long>(diff.by_more);
        const kestrel_video::gpu3d_limits limits = kestrel_video::check_limits(static_cast<u64>(P), a == 1);
        const char* name = c.gpu_3d->name();
        if (ran && D >= 0 && static_cast<u64>(O) <= limits.one_only && static_cast<u64>(B) <= limits.by_more) {
            if (D > 0)
                std::fprintf(stderr,
                             "the 3D on the GPU (%s): its test picture: %lld of %lld pixels differ by rounding (%lld "
                             "drawn on one only, %lld by more than %d, colours by %d at most): keeping the GPU\n",
                             name, D, P, O, B, kestrel_video::rounding_limit, diff.largest);
            else
                std::fprintf(stderr, "the 3D on the GPU (%s): its test picture is the CPU's, pixel for pixel\n", name);
            c.g3.failures_seen = b.gpu3d_state.stats.failures;
            decide(x, reason);
            return;
        }
        if (D < 1)
            std::fprintf(stderr, "the 3D on the GPU (%s): its test picture failed\n", name);
        else
            std::fprintf(stderr,
                         "the 3D on the GPU (%s): its test picture isn't the CPU's (%lld of %lld pixels differ, %lld "
                         "drawn on one only, %lld by more than %d)\n",
                         name, D, P, O, B, kestrel_video::rounding_limit);
        // One switch to the other driver, on the first pass and only when SDL was not told which.
        bool switched = false;
        if (!std::getenv("SDL_GPU_DRIVER") && c.pass == 0) {
            if (starts_with(name, "direct3d12")) switched = switch_driver(x, "vulkan", "Vulkan");
            else if (starts_with(name, "vulkan") && c.vulkan_first)
                switched = switch_driver(x, "direct3d12", "Direct3D 12");
        }
        if (switched) {
            c.g3.tested = false;
            ++c.pass;
            continue;
        }
        c.g3.use_gpu = false;
        c.g3.given_up = true;
        set_gpu3d_flags(x);
        std::fprintf(stderr, "the 3D on the GPU: the CPU for this run\n");
        note_3d_on_cpu(c.notice, D > 0 ? tr::CPU_WHY_WRONG : tr::CPU_WHY_TEST_FAILED, tr::CPU_TODO_UPDATE);
        return;
    }
}

void give_board_gpu3d(const choice_context& x) {
    renderer_choice& c = x.c;
    kestrel_video::gpu3d_drawing& d = x.board.gpu3d_state;
    if (const char* v = std::getenv("GPU3D_REPEAT")) c.gpu_3d->repeat = std::max(1, switch_int(v));
    d.renderer = c.gpu_3d.get();
    d.targets_allowed = c.on_renderer_device && !std::getenv("QK_G3_NO_TARGET");
    if (d.targets_allowed) std::fprintf(stderr, "the 3D on the GPU: on the renderer's device, straight into its textures\n");
    if (const char* v = std::getenv("QK_GPU3D_CHECK")) d.check_period = std::max(0, switch_int(v));
    d.check_countdown = std::getenv("QK_G3_NO_VERIFY") ? 0 : 3;
}

bool renderer_3d_row_changed(const choice_context& x, int d) {
    renderer_choice& c = x.c;
    SDL_RemovePath(c.marker.c_str());
    const bool crash_was_reported = c.crash_reported;
    c.crash_reported = false;
    const auto step = [&] {
        x.settings.renderer_3d = ((x.settings.renderer_3d + d) % 3 + 3) % 3;
        x.settings.changed = true;
    };
    if (c.gpu_3d) {
        step();
        choose_3d_renderer(x, "chosen");
        return true;
    }
    // Without a GPU 3D this run the change counts from the next start; after a
    // crash the first press only clears the report, the marker being gone.
    if (c.cpu_3d_at_start && crash_was_reported) return false;
    step();
    c.cpu_3d_at_start = true;
    return false;
}

void forget_gpu_crash(renderer_choice& c) {
    SDL_RemovePath(c.marker.c_str());
    c.crash_reported = false;
}
