/*
 * Logs the requested 3D renderer and the reason for it, with any index outside 0..2 printed as
 * Auto; nothing is switched here.
 */
#include "host/seams/frame_seams.h"

#include <cstdio>

namespace frame_seams {

void choose_3d_renderer(int renderer_3d, const char* reason) {
    static constexpr const char* names[] = {"CPU", "GPU", "Auto"};
    const char* name = renderer_3d >= 0 && renderer_3d <= 2 ? names[renderer_3d] : "Auto";
    std::fprintf(stderr, "3D renderer: %s (%s): the CPU (no GPU 3D here)\n", name, reason);
}

} // namespace frame_seams
