#pragma once
// What the picture of a pass keeps between passes: the picture budget, the
// scales at which GPU composition failed, the composition's verification and
// periodic check, the 1x fall-back, the FPS label's counters and the backdrop
// texture's upload.

#include <set>
#include <vector>

#include "core/common/types.h"
#include "core/video/gpu_parts.h"

struct pass_picture_state {
    u64 last_shown_frame = ~0ull;  ///< the board's frame counter at the last picture
    double budget = 0;             ///< pictures that may be made, at most 2
    u64 budget_ns = 0;             ///< when the budget was last topped up
    std::set<int> failed_scales;   ///< drawing scales at which GPU composition failed
    kestrel_video::gpu_parts parts;  ///< the host's picture parts
    int composed = 0;              ///< pictures composed on the GPU
    int check_stage = 0;           ///< 0..3: the next of the pictures base+1, +60, +600
    int check_base = 0;
    int check_failures = 0;        ///< differences that mattered, in a row
    bool verify = true;            ///< verification of the GPU composition on
    bool dumped = false;           ///< the first differing pair was written
    int gpu_check = 0;             ///< QK_GPU_CHECK's interval; 0 off
    u64 gpu_checked = 0;
    u64 gpu_differing = 0;
    bool cut = false;              ///< the 1x fall-back happened with a notice pending
    bool one_x_request = false;    ///< the GPU 3D watch asks for the 1x fall-back
    bool one_x = false;            ///< the 1x fall-back is in force
    bool paused_done = false;      ///< the first pass of a stretch standing still is done
    int fps_pictures = 0;          ///< pictures shown since the last label
    u64 fps_ns = 0;                ///< time of the last label
    std::vector<u32> read_back;    ///< the GPU's picture of a check
    std::vector<u32> cpu_picture;  ///< the CPU's, compared with it
};
