#include "host/picture/gpu_compositor.h"

picture_comparison compare_pictures(const u32*, const u32*, std::size_t, bool) { return {}; }

bool gpu_compositor::setup(SDL_Renderer*) { return SDL_SetError("the GPU compositor is not built yet"); }
bool gpu_compositor::setup_edges() { return SDL_SetError("the GPU compositor is not built yet"); }
bool gpu_compositor::compose(const kestrel_video::gpu_parts&, int, int, int) {
    return SDL_SetError("the GPU compositor is not built yet");
}
bool gpu_compositor::downscale(int, int, int) { return SDL_SetError("the GPU compositor is not built yet"); }
bool gpu_compositor::read_back(std::vector<u32>&) { return SDL_SetError("the GPU compositor is not built yet"); }
void gpu_compositor::release() {}
void gpu_compositor::destroy() {}
bool gpu_compositor::check(std::string& reason) {
    reason = "the GPU compositor is not built yet";
    return false;
}
bool gpu_compositor::gpu3d_textures(kestrel_video::gpu3d_drawing&, int, int) { return false; }
