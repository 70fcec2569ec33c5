// Start-up's renderer: SDL's GPU renderer (Vulkan first where that is the
// rule), the compositor and its self-check, the GPU 3D renderer, all behind
// the crash marker; the render-state line; the GPU objects' release and the
// renderer's resets.

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/gpu3d_sdlgpu/gpu3d_sdlgpu.h"
#include "core/board/kestrel.h"
#include "host/files/settings_file.h"
#include "host/menu/game_menu.h"
#include "host/online/player_flags.h"
#include "host/picture/gpu_compositor.h"
#include "host/picture/window_picture.h"
#include "host/render/pass_picture.h"
#include "host/render/program_renderer.h"
#include "host/render/render_state.h"
#include "host/startup/message_box.h"
#include "host/startup/start_switches.h"
#include "version/version.h"

namespace {

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// Gives "?" for a null renderer or when SDL has no name to give, so callers can print or compare
// the result without a null check.
const char* renderer_name(SDL_Renderer* r) {
    const char* name = r ? SDL_GetRendererName(r) : nullptr;
    return name ? name : "?";
}

// Compares with the same name that gpu_renderer_on asks SDL for. A null renderer reads as "?" and
// so counts as not GPU.
bool is_gpu_renderer(SDL_Renderer* r) { return std::string_view(renderer_name(r)) == "gpu"; }

/// SDL's GPU renderer with the driver hint for this one call (null: no hint).
SDL_Renderer* gpu_renderer_on(SDL_Window* window, const char* driver) {
    // The hint is process-wide, so it is reset right after the call; left in place it would also
    // steer GPU devices made later, such as the 3D's own one. With a null driver nothing is
    // touched and an SDL_GPU_DRIVER from the environment still decides.
    if (driver) SDL_SetHint(SDL_HINT_GPU_DRIVER, driver);
    SDL_Renderer* r = SDL_CreateRenderer(window, "gpu");
    if (driver) SDL_ResetHint(SDL_HINT_GPU_DRIVER);
    return r;
}

} // namespace

// Runs in a fixed order: marker check, SDL renderer, composition, GPU 3D renderer, then the 3D
// choice. The marker lies on the disk from before the first driver call until the choice is made,
// so a process killed anywhere between leaves it for the next start to find. Returns false only
// when no SDL renderer could be made, after showing the error box.
bool program_renderer::start(const renderer_start_scene& x) {
    renderer_choice& c = choice;
    user_settings& settings = x.settings;
    const choice_context context{settings, x.board, c};
    c.marker = x.data_folder + "/gpu-start.crashed";
    c.identity = build_identity();
    const bool no_gpu_driver_named = !env_set("SDL_GPU_DRIVER");
    const bool hardware = c.makers.hardware_adapter();
    // A start killed on Vulkan with this build: Direct3D 12 first from now on.
    if (settings.renderer_3d != 0 && no_gpu_driver_named && settings.graphics == 0 && hardware && marker_is_ours(c)) {
        std::fprintf(stderr, "the GPU: the last start closed while starting it on Vulkan: Direct3D 12 first from now "
                             "on (Display > Graphics driver)\n");
        // Saved before any driver is touched, so the decision outlasts another kill. With graphics
        // now 1, vulkan_first below comes out false, and with the marker gone gpu_start_crashed
        // doesn't rule the GPU out: this same start tries the GPU again without Vulkan first.
        settings.graphics = 1;
        write_settings(settings, x.settings_path);
        SDL_RemovePath(c.marker.c_str());
    }
    // Vulkan first where no driver is named, the setting leaves it to us and there is a hardware adapter.
    c.vulkan_first = no_gpu_driver_named && settings.graphics == 0 && hardware;
    // SDL's GPU renderer, unless something rules it out.
    SDL_Window* w = x.window;
    // gpu_start_crashed stands last because it records a notice and logs; it runs only when
    // nothing else has ruled the GPU renderer out. If it reports a crash, no marker is written
    // here, and the GPU 3D part further down finds the same marker and stays on the CPU too.
    if (settings.renderer_3d != 0 && !env_set("SDL_RENDER_DRIVER") && !env_set("QK_NO_GPU_RENDERER") &&
        !gpu_start_crashed(c)) {
        write_marker(c);
        if (c.vulkan_first) {
            sdl.reset(gpu_renderer_on(w, "vulkan"));
            std::fprintf(stderr, "SDL's gpu renderer: Vulkan (Windows, first): %s\n",
                         sdl ? "started" : SDL_GetError());
            // Decides later whether a failed composition check is worth a second try on Direct3D
            // 12.
            c.on_vulkan = sdl != nullptr;
        }
        // Reached when Vulkan wasn't to be first or failed; without a hint SDL picks the driver
        // itself.
        if (!sdl) {
            sdl.reset(gpu_renderer_on(w, nullptr));
            if (!sdl)
                std::fprintf(stderr, "SDL's gpu renderer: %s (SDL's usual renderer instead)\n", SDL_GetError());
        }
    }
    // SDL's usual renderer when the GPU renderer is ruled out or failed.
    if (!sdl) sdl.reset(SDL_CreateRenderer(w, nullptr));
    if (!sdl) {
        fatal_error_box(tr::FAIL_GRAPHICS);
        return false;
    }
    // V-Sync as the settings ask.
    if (!SDL_SetRenderVSync(sdl.get(), settings.vsync ? 1 : 0))
        std::fprintf(stderr, "vsync %s: not taken (%s)\n", settings.vsync ? "on" : "off", SDL_GetError());
    // Composition on the GPU, with its self-check.
    const bool cpu_2d = env_set("QK_CPU_2D");
    // Why composition isn't on the GPU, for the log lines below. The check fills it in, and it is
    // cleared before each new attempt so that an old reason isn't printed for a new renderer.
    std::string reason;
    const auto set_up_composition = [&] {
        std::unique_ptr<gpu_compositor>& compositor = x.picture.compositor;
        compositor = std::make_unique<gpu_compositor>();
        if (!compositor->setup(sdl.get())) reason = "this renderer can't";
        else c.composed_on_gpu = compositor->check(reason);
        // Keeps the rule that a compositor exists exactly when composed_on_gpu is true; the edge
        // setup below uses the pointer on the strength of that flag alone.
        if (!c.composed_on_gpu) compositor.reset();
    };
    if (cpu_2d) reason = "QK_CPU_2D";
    else set_up_composition();
    // A GPU renderer that can't compose exactly is replaced.
    const auto replace = [&](SDL_Renderer* next) {
        // The compositor goes first because it was set up on the renderer destroyed next. A null
        // `next` falls back to SDL's usual renderer, and false means that failed as well. V-Sync
        // and composition belong to a renderer, so both are set up again.
        x.picture.compositor.reset();
        sdl.reset();
        sdl.reset(next ? next : SDL_CreateRenderer(w, nullptr));
        if (!sdl) return false;
        SDL_SetRenderVSync(sdl.get(), settings.vsync ? 1 : 0);
        reason.clear();
        set_up_composition();
        return true;
    };
    // Only SDL's GPU renderer is swapped for this reason. Any other renderer is kept and the
    // pictures are drawn on the CPU.
    if (!c.composed_on_gpu && is_gpu_renderer(sdl.get()) && !cpu_2d) {
        if (c.on_vulkan) {
            std::fprintf(stderr, "SDL's gpu renderer on Vulkan can't put pictures together exactly (%s): trying it on "
                                 "Direct3D 12\n", reason.c_str());
            x.picture.compositor.reset();
            // Released here and not left to replace: its argument is evaluated before its body
            // runs, and SDL refuses a second renderer for a window that still has one.
            sdl.reset();
            if (!replace(gpu_renderer_on(w, "direct3d12"))) {
                fatal_error_box(tr::FAIL_GRAPHICS);
                return false;
            }
        }
        // Asked again because the Direct3D 12 try may have changed the answer. A start can thus go
        // from Vulkan to Direct3D 12 to SDL's usual renderer, each step taken only if the one
        // before couldn't compose.
        if (!c.composed_on_gpu && is_gpu_renderer(sdl.get())) {
            std::fprintf(stderr, "SDL's gpu renderer can't put pictures together exactly (%s): SDL's usual renderer "
                                 "instead\n", reason.c_str());
            x.picture.compositor.reset();
            sdl.reset();
            if (!replace(SDL_CreateRenderer(w, nullptr))) {
                fatal_error_box(tr::FAIL_GRAPHICS);
                return false;
            }
        }
    }
    // Where the pictures are put together, said once.
    if (c.composed_on_gpu) {
        std::fprintf(stderr, "pictures put together on the GPU (renderer: %s)\n", renderer_name(sdl.get()));
        // The board leaves the edges to the GPU only if this setup succeeds; otherwise gpu_edges
        // isn't set here.
        if (x.picture.compositor->setup_edges()) {
            x.board.gpu_edges = true;
            std::fprintf(stderr, "Low antialiasing's edges smoothed on the GPU\n");
        }
    } else {
        // No notice when the player chose the CPU or QK_CPU_2D asked for it. An earlier notice,
        // such as the crash's, stays, since the first reason wins.
        if (settings.renderer_3d != 0 && !cpu_2d) note_3d_on_cpu(c.notice, tr::CPU_WHY_COMPOSE, tr::CPU_TODO_UPDATE);
        std::fprintf(stderr, "pictures drawn on the CPU (renderer: %s; %s)\n", renderer_name(sdl.get()),
                     reason.c_str());
    }
    // The GPU 3D.
    if (settings.renderer_3d == 0) {
        c.cpu_3d_at_start = true;
        std::fprintf(stderr, "the 3D on the CPU (the setting): the GPU's from the next start if chosen\n");
    } else {
        bool blocked = false;
        // The marker is still unwritten if the GPU renderer was ruled out above, by an environment
        // switch or by a crash. The GPU 3D starts a driver too, so it needs the same check and
        // marker of its own.
        if (!c.marker_written) {
            if (gpu_start_crashed(c)) {
                std::fprintf(stderr, "the 3D on the CPU: the last start closed while starting the GPU's (%s; a new "
                                     "build tries it again)\n", c.marker.c_str());
                // cpu_3d_at_start together with crash_reported makes the first press on the "3D
                // renderer" row only clear the report. The marker stays on the disk, so this build
                // keeps to the CPU at later starts until it is removed.
                c.crash_reported = c.cpu_3d_at_start = true;
                blocked = true;
            } else {
                write_marker(c);
            }
        }
        if (!blocked) {
            const auto start = std::chrono::steady_clock::now();
            // Sharing the renderer's device lets the 3D go straight into its textures. If that
            // isn't possible, a device of its own is tried, on Vulkan where that goes first, then
            // on SDL's choice.
            if (c.composed_on_gpu && is_gpu_renderer(sdl.get()) && !env_set("QK_G3_OWN_DEVICE")) {
                c.gpu_3d = c.makers.on_device(SDL_GetGPURendererDevice(sdl.get()));
                c.on_renderer_device = c.gpu_3d != nullptr;
            }
            if (!c.gpu_3d && c.vulkan_first) c.gpu_3d = c.makers.own_device("vulkan");
            if (!c.gpu_3d) c.gpu_3d = c.makers.own_device(nullptr);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            std::fprintf(stderr, "the 3D on the GPU: %s (%.0f ms to start)\n",
                         c.gpu_3d ? c.gpu_3d->name() : "none here (the CPU's 3D)", took.count());
            if (!c.gpu_3d) note_3d_on_cpu(c.notice, tr::CPU_WHY_3D_NOT_HERE, tr::CPU_TODO_UPDATE);
            else give_board_gpu3d(context);
        }
    }
    // The 3D renderer chosen; a start that got this far leaves no crash marker.
    choose_3d_renderer(context, "the start");
    // Removed only after choose_3d_renderer, whose test picture also runs the driver. A marker
    // this start didn't write is left alone, or a blocked start would lift its own block.
    if (c.marker_written) SDL_RemovePath(c.marker.c_str());
    return true;
}

void log_render_state(const char* reason, const render_scene& x) {
    render_state_facts f;
    f.scale = x.settings.scale;
    f.drawing_scale = x.board.video.scale;
    f.antialiasing = x.settings.antialiasing;
    f.shape = x.shape;
    f.renderer_3d = tr::render_english(renderer_3d_text(x.settings.renderer_3d, x.render));
    // Composition can work in general and still have failed at one scale, so the scale being drawn
    // is looked up among the failed ones.
    f.composed = x.render.composed_on_gpu && x.pass.failed_scales.count(x.board.video.scale) == 0;
    f.renderer = renderer_name(x.renderer);
    f.smooth_motion = x.settings.smooth_motion;
    if (x.renderer) SDL_GetRenderVSync(x.renderer, &f.vsync);
    if (x.window)
        if (const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(x.window)))
            f.refresh = mode->refresh_rate;
    if (x.window) SDL_GetWindowSizeInPixels(x.window, &f.window_w, &f.window_h);
    std::fprintf(stderr, "%s\n", render_state_line(reason, f).c_str());
}

// `reset` only decides whether the log line is printed. The 3D renderer itself lives on, but with
// targets_allowed off its pictures go through the CPU again.
void program_renderer::release_3d_targets(kestrel& board, window_picture& picture, bool reset) {
    kestrel_video::gpu3d_drawing& d = board.gpu3d_state;
    if (reset && d.renderer && d.targets_allowed)
        std::fprintf(stderr,
                     "the 3D on the GPU: the renderer's device was reset: its pictures come back to the CPU from now "
                     "on\n");
    // The wrapping textures go before the textures they wrap.
    picture.release_compositor();
    if (choice.gpu_3d) choice.gpu_3d->release_targets();
    d.targets_allowed = false;
}

// Without a lost device only the compositor is released and the picture uploaded again. With one,
// everything made on the old device goes first, then the picture's textures are remade, and the
// upload comes last because it needs them.
void program_renderer::reset(bool device, const renderer_reset_scene& x) {
    x.picture.release_compositor();
    if (device) {
        // Nothing made on the old device is drawn or sampled again: what the
        // loop keeps there is made anew when next needed.
        x.picture.output.frames.release();
        x.picture.output.colour.forget_settings();
        x.picture.output.filter.release();
        if (x.menu) x.menu->release_textures();
        x.flags.reset();
        release_3d_targets(x.board, x.picture, true);
        x.picture.remake(sdl.get(), x.board, x.settings);
    }
    x.picture.upload(x.board, x.settings, x.hold_active);
}

void program_renderer::release_gpu(kestrel* board, window_picture& picture, const pass_picture& pass) {
    if (!board) {
        // A start that ended before the board was built made no GPU objects.
        picture.compositor.reset();
        choice.gpu_3d.reset();
        return;
    }
    // The statistics live in the board, so they are printed while it is still at hand.
    kestrel_video::gpu3d_drawing& d = board->gpu3d_state;
    if (choice.gpu_3d) {
        const kestrel_video::gpu3d_stats& s = d.stats;
        std::fprintf(stderr,
                     "the 3D at the end: %llu pictures drawn by the GPU, %llu checked against the CPU's, %llu differ; "
                     "%llu drawn by the CPU instead, %llu GPU errors\n",
                     static_cast<unsigned long long>(s.gpu_frames), static_cast<unsigned long long>(s.checked),
                     static_cast<unsigned long long>(s.differed), static_cast<unsigned long long>(s.cpu_redraws),
                     static_cast<unsigned long long>(s.failures));
        if (s.texture_frames > 0)
            std::fprintf(stderr, "the 3D at the end: %llu of the GPU's pictures straight into the renderer's texture\n",
                         static_cast<unsigned long long>(s.texture_frames));
    }
    release_3d_targets(*board, picture, false);
    // The board holds only a plain pointer, so it is cleared and the GPU 3D switched off before
    // the renderer is destroyed; the other order would leave it dangling.
    d.renderer = nullptr;
    board->gpu3d_on = false;
    choice.gpu_3d.reset();
    if (pass.gpu_check > 0)
        std::fprintf(stderr, "gpu check: %d pictures put together on the GPU checked, %d differ\n",
                     static_cast<int>(pass.gpu_checked), static_cast<int>(pass.gpu_differing));
    if (picture.compositor) picture.compositor->destroy();
    picture.compositor.reset();
    picture.composed = false;
}
