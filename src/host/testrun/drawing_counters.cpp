/*
 * Copies the drawing statistics kept on the board into a trace line's columns and then zeroes
 * them, so that the next call reports only newer work.
 */
#include "host/testrun/drawing_counters.h"

#include "core/board/kestrel.h"
#include "host/testrun/trace.h"

namespace {

// Caps at 2147483647, so a larger 64-bit count can't turn negative in the column.
int count(u64 n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n); }

} // namespace

void take_drawing_counters(kestrel& board, trace_values& v) {
    kestrel_video::frame_stats& f = board.video.stats;
    kestrel_video::sky_scaling& sky = board.sky.scaling;
    v.tiles_full = count(f.tile_refreshes);
    v.tiles_ms = trace_ms(f.refresh_ns);
    v.layers = count(f.layers_prepared);
    v.layers_ms = trace_ms(f.prepare_ns);
    v.sky_build = count(sky.tile_renders);
    v.sky_build_ms = trace_ms(sky.tile_render_ns);
    // Two counters share this column, so both have to be zeroed below.
    v.sky_scale = count(sky.jobs_taken + sky.sync_scalings);
    v.sky_scale_ms = trace_ms(sky.scaling_ns);
    v.padded = count(board.part_layers.padded_built);
    v.edge_ms = trace_ms(f.smooth_ns);
    f.tile_refreshes = f.layers_prepared = f.refresh_ns = f.prepare_ns = f.smooth_ns = 0;
    sky.tile_renders = sky.tile_render_ns = sky.jobs_taken = sky.sync_scalings = sky.scaling_ns = 0;
    board.part_layers.padded_built = 0;
}
