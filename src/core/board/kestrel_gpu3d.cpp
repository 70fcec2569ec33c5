// The board's side of the 3D on the GPU: its frame, drawing, checks and self-test
// over the board's 3D state. The work itself lives in core/video.

#include "core/board/kestrel.h"
#include "core/video/gpu3d_self_test.h"

namespace {

kestrel_video::gpu3d_frame_context frame_context(const kestrel& b) {
    kestrel_video::gpu3d_frame_context ctx;
    // TODO: picture parts: ctx.target_3d = parts ? &parts->target_3d : nullptr, once the board holds the parts it fills.
    ctx.target_3d = nullptr;
    ctx.edge_smoothing = b.video.edge_smoothing;
    ctx.gpu_edges = b.gpu_edges;
    ctx.chosen = b.gpu3d_chosen;
    ctx.frame_counter = b.frame_counter;
    return ctx;
}

} // namespace

void kestrel::gpu3d_begin_frame(bitmap_rgb32& bitmap) { kestrel_video::gpu3d_begin_frame(video3d.gpu, bitmap); }

void kestrel::redraw_gpu3d_on_cpu(bitmap_rgb32& bitmap) {
    kestrel_video::redraw_gpu3d_on_cpu(video3d.gpu, video3d.raster, bitmap);
}

void kestrel::draw_gpu3d(bitmap_rgb32& bitmap) {
    kestrel_video::draw_gpu3d(gpu3d_state, video3d.gpu, video3d.raster, bitmap, frame_context(*this));
}

void kestrel::release_cpu_3d() { kestrel_video::release_cpu_3d(gpu3d_state, video3d.raster); }

bool kestrel::gpu3d_self_test(int repetitions, double* cpu_ms, double* gpu_ms, u64* count) {
    const bool on = gpu3d_on;
    video3d.raster.frame_counter = frame_counter;
    const bool ok = kestrel_video::gpu3d_self_test(video3d, gpu3d_state, frame_context(*this), frame_bitmap.width,
                                                   frame_bitmap.height, repetitions, cpu_ms, gpu_ms, count);
    gpu3d_on = on;
    return ok;
}
