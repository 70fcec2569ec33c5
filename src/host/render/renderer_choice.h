#pragma once
// Which SDL renderer presents the picture, whether the picture parts are put
// together on the GPU, and whether the 3D is drawn by the GPU: decided once at
// start behind a marker file (a graphics driver may kill the process while
// the GPU starts), the GPU 3D tested against the CPU, the first reason the 3D
// or the picture went to the CPU kept as a notice for the player.

#include <memory>
#include <string>

#include "core/common/types.h"
#include "tr/line.h"

class gpu3d;
class kestrel;
struct SDL_GPUDevice;
struct user_settings;

/// The host's state of the GPU 3D.
struct gpu3d_choice {
    bool use_gpu = false;    ///< the 3D is drawn by the GPU 3D renderer now
    bool given_up = false;   ///< given up for the rest of the run
    u64 failures_seen = 0;   ///< the board's GPU 3D failures when the test last passed
    bool tested = false;     ///< the test ran for the current GPU 3D renderer
};

/// Why the 3D or the picture runs on the CPU: the first reason of the run.
struct cpu_notice {
    tr::line why;
    tr::line todo;
    std::string text;      ///< why in English; empty: no notice yet
    bool pending = false;  ///< the frame loop shows it
};

/// How the choice makes GPU 3D renderers and asks about the adapter; tests put fakes in.
struct gpu3d_makers {
    /// A renderer on a device of its own (null driver: SDL's choice); null when none.
    std::unique_ptr<gpu3d> (*own_device)(const char* driver);
    /// A renderer on the SDL renderer's device; null when none.
    std::unique_ptr<gpu3d> (*on_device)(SDL_GPUDevice* device);
    /// The computer has a hardware graphics adapter.
    bool (*hardware_adapter)();
};

/// SDL's GPU 3D renderer and the adapter query.
gpu3d_makers sdl_gpu3d_makers();

struct renderer_choice {
    gpu3d_choice g3;
    cpu_notice notice;
    std::unique_ptr<gpu3d> gpu_3d;  ///< the GPU 3D renderer; the board holds a plain pointer to it
    std::string marker;             ///< the crash marker's path
    std::string identity;           ///< this build's identity, the marker's content
    gpu3d_makers makers = sdl_gpu3d_makers();
    bool marker_written = false;
    bool vulkan_first = false;
    bool on_vulkan = false;            ///< SDL's GPU renderer was made on Vulkan first
    bool composed_on_gpu = false;
    bool on_renderer_device = false;   ///< the GPU 3D shares the SDL renderer's device
    bool crash_reported = false;
    bool cpu_3d_at_start = false;
    int pass = 0;                      ///< the test's driver switches so far
};

// renderer_choice.cpp

/// Records the notice unless SDL_RENDER_DRIVER is set or one is recorded (the first reason wins).
void note_3d_on_cpu(cpu_notice& n, tr::text why, tr::text todo);
/// The marker exists and holds exactly this build's identity (read to one byte more).
bool marker_is_ours(const renderer_choice& c);
/// The crash check of the marker at c.marker: true (with its notice) when this
/// build's start was killed; another build's or an empty marker is logged.
bool gpu_start_crashed(renderer_choice& c);
/// Writes this build's identity into the marker; failures are ignored.
void write_marker(renderer_choice& c);
/// Adds or replaces the entry "SxA:g" or "SxA:c" of the Auto findings.
void remember_auto_3d(std::string& auto_3d, int scale, int antialiasing, bool gpu);

/// What the choice works on: the run's settings, the board and the choice's state.
struct choice_context {
    user_settings& settings;
    kestrel& board;
    renderer_choice& c;
};

/// The board's flags from the choice: the 3D through the GPU renderer, and the player's naming of the GPU.
void set_gpu3d_flags(const choice_context& x);
/// The choice with a reason: the test and decision when a GPU 3D renderer
/// exists and was not given up, else the CPU with its line.
void choose_3d_renderer(const choice_context& x, const char* reason);
/// The GPU 3D test and decision, with the driver switch and the fall-back to the CPU.
void test_gpu_3d(const choice_context& x, const char* reason);
/// The board takes the renderer with the switches' repeat, target and check settings.
void give_board_gpu3d(const choice_context& x);

/// The Display row "3D renderer" moved by d (the caller hides the toast):
/// true when the choice ran again at once, so that a paused picture is drawn
/// again and the render state logged; otherwise the change is for the next start.
bool renderer_3d_row_changed(const choice_context& x, int d);
/// The Display row "Graphics driver" changed the setting (from the next start):
/// the marker removed and a crash report forgotten; the toast is to be hidden.
void forget_gpu_crash(renderer_choice& c);
