#pragma once
// Backdrop art at the render scale: the picture of the backdrop on screen,
// enlarged to 2048 x s by 8 x rows x s (softened and enlarged smoothly, or
// pixel by pixel, for pictures rendered from tiles; linear or area-averaged
// for the host's). Scaling a whole panorama takes longer than a frame, so it
// runs as a job on threads of its own while the tile layer is shown, and the
// frame takes its result once it is due. Then the scaled picture is drawn row
// by row in place of layer 4, with the rows above and below it in its edge
// colours.

#include <functional>
#include <future>
#include <span>
#include <string>
#include <vector>

#include "core/common/row_pool.h"
#include "core/common/types.h"
#include "core/video/bitmap.h"
#include "core/video/sky_registry.h"

namespace kestrel_video {

/// One tap of a resampling filter: a weight and the source pixel it reads.
struct sky_tap {
    f32 weight = 0;
    s32 source = 0;
};

/// The taps of each destination index: taps[first[i]] .. taps[first[i + 1]].
struct sky_taps {
    std::vector<u32> first;
    std::vector<sky_tap> taps;
    std::span<const sky_tap> of(s32 i) const {
        return {taps.data() + first[static_cast<std::size_t>(i)],
                first[static_cast<std::size_t>(i) + 1] - first[static_cast<std::size_t>(i)]};
    }
};

/// The filters: host pictures (linear, area when shrinking), pictures rendered
/// from tiles as they are (nearest) or smoothed (Catmull-Rom, area when shrinking).
enum class sky_filter : u8 { host = 0, nearest = 1, cubic = 2 };

/// A parallel-for: runs body(from, to) over ranges covering [0, rows).
using sky_parallel = std::function<void(s32 rows, const std::function<void(s32, s32)>& body)>;

/// What the backdrop scaling keeps between frames (indices into the registry, -1 none).
struct sky_scaling {
    bool smooth = false;              ///< soften and enlarge smoothly the pictures rendered from tiles
    std::vector<u32> scaled;          ///< the picture drawn: 2048 x s by 8 x rows x s
    s32 scaled_art = -1;              ///< the entry it was made from; -1 makes it again
    s32 scaled_scale = 0;
    u64 version = 0;                  ///< raised at every job start and synchronous scaling
    u64 shown_version = 0;            ///< the version in `scaled`

    // The job: what it scales, its future (elapsed nanoseconds) and its output.
    struct job_identity {
        s32 art = -1;
        s32 scale = 0;
        bool smooth = false;
        u64 version = 0;  ///< the entry's drawn stamp when rendered from tiles, else 0
        bool operator==(const job_identity&) const = default;
    };
    job_identity job;
    u64 job_start_frame = 0;
    u64 job_version = 0;
    std::shared_future<u64> job_done;
    std::vector<u32> job_pixels;  ///< written by the job until it is finished
    /// A job that threw: that identity shows the tile layer until something changes.
    job_identity failed;
    bool has_failed = false;

    // The edge colours of `scaled` and what they were taken for.
    u32 top = 0;
    u32 bottom = 0;
    bool edges_known = false;

    // Statistics for the trace.
    u64 tile_renders = 0;
    u64 tile_render_ns = 0;
    u64 jobs_taken = 0;
    u64 sync_scalings = 0;
    u64 scaling_ns = 0;  ///< job time and synchronous time together

    sky_scaling() = default;
    sky_scaling(const sky_scaling&) = delete;
    sky_scaling& operator=(const sky_scaling&) = delete;
    /// Waits for a running job: it writes job_pixels.
    ~sky_scaling();

    bool job_running() const { return job_done.valid(); }
    /// Waits for the job and drops it, its result and any exception.
    void drop_job();
    /// The scaled picture and a job of the entry are of no use any more (its picture changed).
    void forget(s32 art);
};

/// The board's backdrop art: the registry, the lock and the scaling.
struct backdrop_art {
    std::vector<sky_art> registry;
    sky_lock lock;
    sky_scaling scaling;
};

/// A finished job's picture, for the GPU composition.
struct sky_layer {
    const u32* pixels = nullptr;
    s32 width = 0;
    s32 height = 0;
    s32 pitch = 0;
    u64 version = 0;
};

/// Where and how draw_sky puts the backdrop.
struct sky_target {
    const bitmap_rgb32* backdrop = nullptr;  ///< layer 4 drawn opaque at 1x, with extra columns
    std::span<const u32> source;             ///< its source index per pixel
    s32 extra = 0;
    s32 scale = 1;
    s32 offset = 0;                          ///< the lock's picture column at screen column 0
    bool free_camera = false;                ///< rows the layer left empty are drawn too
};

// sky_scaling.cpp

/// Resampling taps from n source to m destination pixels; source indices
/// wrapped (horizontally) or clamped (vertically).
sky_taps resample_taps(s32 n, s32 m, bool wrap, sky_filter filter);
/// A separable 5-tap Gaussian; rows wrap, columns clamp.
std::vector<u32> soften(const std::vector<u32>& pixels, s32 w, s32 h, const sky_parallel& fn);
/// Scales the entry's picture to the render scale s into out (2048 s x 8 rows s).
void scale_sky_px(const sky_art& entry, s32 s, bool smooth, std::vector<u32>& out, const sky_parallel& fn);
/// The value met most often in a row; of two as frequent the smaller.
u32 row_colour(std::span<const u32> row);
/// The worker pool's parallel-for.
sky_parallel pool_parallel(row_pool& pool);
/// The scaling job's parallel-for: the rows in p parts (1 with fewer than 4
/// hardware threads, else min(4, threads / 2)), on threads of the job's own.
void sky_job_parallel(s32 rows, const std::function<void(s32, s32)>& body);

/// The scaled picture of the entry at scale s is ready; otherwise starts or
/// polls the job and takes its result once due (10 frames after its start,
/// or at once while `wait` is set). An exception of the job is logged once
/// and that scaling is not tried again until something changes.
bool sky_ready(sky_scaling& k, const std::vector<sky_art>& registry, s32 art, s32 s, u64 frame, bool wait);
/// Scales the entry synchronously on the pool; false (logged) when that fails.
bool scale_sky(sky_scaling& k, const sky_art& entry, s32 art, s32 s, row_pool& pool);
/// Where the scaled picture lies in the frame.
struct sky_placement {
    s32 anchor_row = 0;  ///< n: the first screen row showing the backdrop's map
    s32 picture_row = 0; ///< m: the picture row (1x) shown there
    s32 x0 = 0;          ///< the scaled picture's column at frame column 0
    s32 y0 = 0;          ///< its row at frame row 0
    s32 oy = 0;          ///< the frame rows' sub-pixel shift
};
/// Places an entry of `rows` tile rows by the backdrop layer's source at the
/// screen's centre column; false when no row of it shows the map.
bool place_sky(const sky_target& at, s32 rows, f32 dx, f32 dy, sky_placement& out);
/// The scaled picture's edge colours (the commonest of its first and last
/// rows), taken once per picture; false when it is not the entry's whole
/// picture at scale s.
bool sky_edge_colours(sky_scaling& k, const sky_art& entry, s32 s);
/// Draws the scaled picture (which must be the entry's at the target's scale)
/// into the frame's rows, on the pool.
void draw_sky_rows(sky_scaling& k, const sky_art& entry, bitmap_rgb32& bitmap, const sky_target& at,
                   const sky_placement& p, row_pool& pool);
/// The finished job's output; false when there is no finished job or no whole row.
bool sky_picture(const sky_scaling& k, sky_layer& out);

} // namespace kestrel_video
