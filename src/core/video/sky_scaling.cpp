/*
 * Turns one registry picture into a panorama at the render scale and copies it into the frame.
 * sky_ready has a job run scale_sky_px on a copy of the entry and later swaps the result into
 * `scaled`; scale_sky does the same work at once on the row pool. Both record entry, scale and
 * version beside the pixels, and sky_picture can show a finished job's output before the swap.
 * Drawing comes after one of them has returned true: place_sky finds where the picture lies, then
 * draw_sky_rows copies it. While a job runs, job_pixels belongs to it, so whoever changes or
 * destroys that state waits first.
 */
#include "core/video/sky_scaling.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/common/usable_cores.h"
#include "core/video/video_layout.h"

namespace kestrel_video {

namespace {

// A picture is scaled to this many columns times s whatever its own width, so a host picture of
// another size still lines up with offsets counted in 1x columns.
constexpr s32 picture_columns = sky_columns * 8;  // 2048
/// The backdrop's map row 0 lies this many pixmap rows down tile map 2.
constexpr s32 map_top = sky_map_row * 8;

using clock = std::chrono::steady_clock;
u64 since(clock::time_point t) {
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - t).count());
}

// The remainder takes the sign of j, hence the second round: j = -1 with n = 2048 gives -1, then
// 2047. n must be above 0.
s32 wrap_index(s64 j, s32 n) { return static_cast<s32>(((j % n) + n) % n); }
// Indices outside the picture repeat its edge pixel. n must be at least 1, or the clamp's bounds
// would be reversed.
s32 clamp_index(s64 j, s32 n) { return static_cast<s32>(std::clamp<s64>(j, 0, n - 1)); }

/// A channel sum back to a byte: half added, truncated, clamped. (The
/// conversion truncates as std::trunc would; it is only reached between 0 and 255.)
u32 to_byte(f32 v) {
    const f32 t = v + 0.5f;
    return t <= 0.0f ? 0u : t >= 255.0f ? 255u : static_cast<u32>(t);
}

/// A pixel's channels as float lanes (red, green, blue, and a spare lane
/// that keeps each pixel's lanes a vector wide).
constexpr std::size_t lane_count = 4;
// The top byte of the pixel is dropped here, so whatever it holds has no part in the sums.
void to_lanes(u32 p, f32* out) {
    out[0] = static_cast<f32>((p >> 16) & 0xFF);
    out[1] = static_cast<f32>((p >> 8) & 0xFF);
    out[2] = static_cast<f32>(p & 0xFF);
    out[3] = 0;
}
/// sum += weight x lanes, lane by lane.
inline void add_lanes(f32* sum, f32 weight, const f32* lanes) {
    for (std::size_t c = 0; c < lane_count; ++c) sum[c] += weight * lanes[c];
}
u32 from_lanes(const f32* sum) { return to_byte(sum[0]) << 16 | to_byte(sum[1]) << 8 | to_byte(sum[2]); }

/// The soften weights: exp(k (k x -0.5) / 0.36) for k = -2..2, summing to 1.
std::array<f32, 5> soften_weights() {
    // Before the division the weights are 1 in the middle, about 0.249 beside it and 0.0039 at the
    // ends, 1.506 together. Divided by that they are about 0.664, 0.166 and 0.0026, so a plain
    // area keeps its brightness.
    std::array<f32, 5> w{};
    f32 sum = 0;
    for (s32 k = -2; k <= 2; ++k) {
        const f32 fk = static_cast<f32>(k);
        w[static_cast<std::size_t>(k + 2)] = std::exp(fk * (fk * -0.5f) / 0.36f);
        sum += w[static_cast<std::size_t>(k + 2)];
    }
    for (f32& v : w) v /= sum;
    return w;
}

// An exception_ptr can't be read directly, so it is thrown again here to reach its message;
// something not derived from std::exception gets a fixed text.
const char* what_of(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown error";
    }
}

void log_failure(const sky_art& entry, s32 s, const char* why) {
    std::fprintf(stderr, "couldn't scale the backdrop art of %s at scale %d (%s): the tile layer instead\n",
                 entry.name.c_str(), s, why);
}

} // namespace

// Parts 1 .. p - 1 on threads of their own, part 0 on the calling thread;
// an exception of a part is thrown again here, once all are joined.
void sky_job_parallel(s32 rows, const std::function<void(s32, s32)>& body) {
    const s32 threads = usable_cores();
    // 2 threads give 1 part, 6 give 3, and 8 or more give 4.
    const s32 p = threads < 4 ? 1 : std::min<s32>(4, threads / 2);
    const auto part = [&](s32 i) {
        // Each part ends where the next begins, so no row is missed or done twice: 10 rows in 4
        // parts split at 0, 2, 5, 7 and 10. The product is taken in 64 bits so that it can't
        // overflow.
        const s32 from = static_cast<s32>(static_cast<s64>(rows) * i / p);
        const s32 to = static_cast<s32>(static_cast<s64>(rows) * (i + 1) / p);
        // With fewer rows than parts some ranges are empty, and body is not called for those.
        if (from < to) body(from, to);
    };
    // One slot for each part, so the threads record their failures without a lock.
    std::vector<std::exception_ptr> failed(static_cast<std::size_t>(p));
    const auto run = [&](s32 i) {
        // An exception leaving a thread's function would end the program, so it is kept for the
        // calling thread.
        try {
            part(i);
        } catch (...) {
            failed[static_cast<std::size_t>(i)] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    s32 started = 1;
    try {
        // `started` moves on only after a thread exists. If the second of three helpers can't be
        // created it stays at 2, and parts 2 and 3 run below on the calling thread.
        for (; started < p; ++started) helpers.emplace_back(run, started);
    } catch (const std::system_error&) {
        // No thread to be had: the parts left run here.
    }
    run(0);
    for (s32 i = started; i < p; ++i) run(i);
    // The helpers use this function's locals by reference, so they are joined before anything is
    // thrown. If several parts failed, the lowest numbered one's exception is passed on.
    for (std::thread& t : helpers) t.join();
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
}

sky_scaling::~sky_scaling() {
    // Members are destroyed in reverse order, so job_pixels would go before the future and the job
    // would write to freed memory. wait() doesn't throw the job's exception, which get() would.
    if (job_done.valid()) job_done.wait();
}

void sky_scaling::drop_job() {
    // There is no way to cancel a job, so this blocks for the rest of its run; clearing job_pixels
    // earlier would pull the storage from under it.
    if (job_done.valid()) job_done.wait();
    job_done = {};
    job = {};
    job_pixels.clear();
}

// `art` is a registry index. An idle job has art -1, so a real index matches only a job that is
// still held. Clearing has_failed lets a scaling that failed with the old picture be tried again.
void sky_scaling::forget(s32 art) {
    if (job.art == art) drop_job();
    if (scaled_art == art) scaled_art = -1;
    if (failed.art == art) has_failed = false;
}

// Works along one axis; the caller combines two of these lists. `first` gets m + 1 offsets, so the
// taps of index i end where those of i + 1 begin. For the linear, cubic and area filters the
// weights of one index add up to 1, apart from rounding.
sky_taps resample_taps(s32 n, s32 m, bool wrap, sky_filter filter) {
    sky_taps out;
    out.first.reserve(static_cast<std::size_t>(std::max(m, 0)) + 1);
    out.first.push_back(0);
    // With no source or no destination all offsets are 0, so of(i) gives an empty span instead of
    // reading past the list.
    if (n < 1 || m < 1) {
        out.first.assign(static_cast<std::size_t>(std::max(m, 0)) + 1, 0);
        return out;
    }
    // Source pixels per destination pixel: 1/3 when enlarging three times, above 1 when shrinking.
    const double f = static_cast<double>(n) / m;
    const auto tap = [&](double weight, s64 j) {
        out.taps.push_back({static_cast<f32>(weight), wrap ? wrap_index(j, n) : clamp_index(j, n)});
    };
    for (s32 i = 0; i < m; ++i) {
        // The middle of the destination pixel in source coordinates. At f = 1/3, indices 0, 1 and
        // 2 have centres 0.17, 0.5 and 0.83, so nearest gives all three source pixel 0.
        const double centre = (i + 0.5) * f;
        if (filter == sky_filter::nearest) {
            tap(1.0, static_cast<s64>(std::floor(centre)));
        } else if (f <= 1.0) {
            // Source pixel j has its centre at j + 0.5, so the half is taken off to measure from
            // pixel centres. Doubling 2048 columns puts index 0 at x = -0.25: wrapped, that is
            // 0.25 of column 2047 and 0.75 of column 0.
            double x = centre - 0.5;
            if (filter == sky_filter::host) {
                // Without wrapping, x is held between the first and last pixel centres. At x = n -
                // 1 the second tap has weight 0 and its index is clamped back to n - 1.
                if (!wrap) x = std::clamp(x, 0.0, static_cast<double>(n - 1));
                const double j = std::floor(x), t = x - j;
                tap(1 - t, static_cast<s64>(j));
                tap(t, static_cast<s64>(j) + 1);
            } else {
                // Catmull-Rom, a = -0.5.
                const double j = std::floor(x), t = x - j;
                const s64 J = static_cast<s64>(j);
                // At t = 0.25 the four weights are -0.0703, 0.8672, 0.2266 and -0.0234, which add
                // up to 1. The negative ones can push a sum below 0 or above 255, so scale_sky_px
                // clamps before making bytes. Near an unwrapped edge several taps may name the
                // same pixel.
                tap(((-0.5 * t + 1) * t - 0.5) * t, J - 1);
                tap((1.5 * t - 2.5) * t * t + 1, J);
                tap(((2 - 1.5 * t) * t + 0.5) * t, J + 1);
                tap((0.5 * t - 0.5) * t * t, J + 2);
            }
        } else {
            // Area: each source pixel by the share of it the destination pixel covers.
            const double lo = i * f, hi = (i + 1) * f;
            // Shrinking 5 pixels to 2 gives f = 2.5: index 0 takes pixels 0, 1 and 2 with weights
            // 0.4, 0.4 and 0.2, and index 1 takes 2, 3 and 4 with 0.2, 0.4 and 0.4.
            for (s64 j = static_cast<s64>(std::trunc(lo)); j <= static_cast<s64>(std::ceil(hi)) - 1; ++j) {
                const double t = std::min(static_cast<double>(j + 1), hi) - std::max(static_cast<double>(j), lo);
                if (t > 0) tap(t / f, j);
            }
        }
        out.first.push_back(static_cast<u32>(out.taps.size()));
    }
    return out;
}

// Two passes, each rounding back to bytes. `fn` must return only when its whole range is done,
// since each pass reads what the one before wrote.
std::vector<u32> soften(const std::vector<u32>& pixels, s32 w, s32 h, const sky_parallel& fn) {
    const std::array<f32, 5> weight = soften_weights();
    const std::size_t width = static_cast<std::size_t>(std::max(w, 0));
    std::vector<u32> across(pixels.size(), 0), out(pixels.size(), 0);
    // A size below 1 or too few pixels gives a black picture with as many pixels as came in.
    if (w < 1 || h < 1 || pixels.size() < width * static_cast<std::size_t>(h)) return out;
    // Along the rows, which wrap round (the panorama's ends meet): each row
    // as lanes with two pixels of the other end on either side.
    fn(h, [&](s32 from, s32 to) {
        std::vector<f32> lanes(lane_count * (width + 4));
        for (s32 y = from; y < to; ++y) {
            const u32* src = pixels.data() + static_cast<std::size_t>(y) * width;
            // With w = 2048, x = -2 reads column 2046 and x = 2049 reads column 1. The padding
            // lets the sum below run without wrapping each index.
            for (s32 x = -2; x < w + 2; ++x) to_lanes(src[wrap_index(x, w)], lanes.data() + lane_count * static_cast<std::size_t>(x + 2));
            u32* dst = across.data() + static_cast<std::size_t>(y) * width;
            for (std::size_t x = 0; x < width; ++x) {
                std::array<f32, lane_count> sum{};
                // The padded row starts two pixels early, so entries x to x + 4 are the pixels x -
                // 2 to x + 2.
                for (std::size_t k = 0; k < 5; ++k) add_lanes(sum.data(), weight[k], lanes.data() + lane_count * (x + k));
                dst[x] = from_lanes(sum.data());
            }
        }
    });
    // Down the columns, clamped at the top and bottom.
    std::vector<f32> lanes(lane_count * width * static_cast<std::size_t>(h));
    // The whole picture becomes lanes before the next pass starts, because a range there also
    // reads up to two rows belonging to its neighbours.
    fn(h, [&](s32 from, s32 to) {
        for (std::size_t i = width * static_cast<std::size_t>(from); i < width * static_cast<std::size_t>(to); ++i)
            to_lanes(across[i], lanes.data() + lane_count * i);
    });
    fn(h, [&](s32 from, s32 to) {
        for (s32 y = from; y < to; ++y) {
            // The five source rows are chosen once per output row; for y = 0 they are rows 0, 0,
            // 0, 1 and 2.
            std::array<const f32*, 5> row{};
            for (s32 k = 0; k < 5; ++k)
                row[static_cast<std::size_t>(k)] = lanes.data() + lane_count * width * static_cast<std::size_t>(clamp_index(y + k - 2, h));
            u32* dst = out.data() + static_cast<std::size_t>(y) * width;
            for (std::size_t x = 0; x < width; ++x) {
                std::array<f32, lane_count> sum{};
                for (std::size_t k = 0; k < 5; ++k) add_lanes(sum.data(), weight[k], row[k] + lane_count * x);
                dst[x] = from_lanes(sum.data());
            }
        }
    });
    return out;
}

void scale_sky_px(const sky_art& entry, s32 s, bool smooth, std::vector<u32>& out, const sky_parallel& fn) {
    // Sizes in 64 bits: a picture beyond 2^31 pixels is refused, not wrapped.
    const u64 wide = u64{picture_columns} * static_cast<u64>(std::max(s, 0));
    const u64 high = 8 * static_cast<u64>(std::max(entry.rows, 0)) * static_cast<u64>(std::max(s, 0));
    // Both sides are checked before they are multiplied, so the product fits in 64 bits. The width
    // allows s up to 512; for 48 tile rows the pixel limit is reached first, with 52 accepted and
    // 53 refused. sky_ready and scale_sky catch the exception and log it.
    if (wide > (u64{1} << 20) || high > (u64{1} << 20) || wide * high > (u64{1} << 31))
        throw std::length_error("the scaled picture would be too large");
    const s32 width = static_cast<s32>(wide);
    const s32 height = static_cast<s32>(high);
    // The output has its full size before the source is checked, so an entry without a usable
    // picture gives a black one of the right size.
    out.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    const s32 sw = entry.width, sh = entry.height;
    if (width < 1 || height < 1 || sw < 1 || sh < 1 ||
        entry.pixels.size() < static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh))
        return;

    sky_filter filter = sky_filter::host;
    std::vector<u32> softened;
    const u32* source = entry.pixels.data();
    // `smooth` matters only for pictures rendered from tiles; a host picture keeps the linear or
    // area filter.
    if (entry.from_tiles) {
        filter = smooth ? sky_filter::cubic : sky_filter::nearest;
        if (smooth) {
            // Softening happens at the source's size, ahead of the enlargement. The result goes to
            // a buffer of its own that must live as long as `source`, and the entry's picture
            // stays as it was.
            softened = soften(entry.pixels, sw, sh, fn);
            source = softened.data();
        }
    }
    // Columns wrap because the panorama's ends meet; rows clamp because its top and bottom don't.
    const sky_taps columns = resample_taps(sw, width, true, filter);
    const sky_taps rows = resample_taps(sh, height, false, filter);
    if (filter == sky_filter::nearest) {
        // One tap of weight 1 each way: the sums give back the source pixel
        // itself (its top byte 0), so it is copied as it is.
        fn(height, [&](s32 from, s32 to) {
            for (s32 y = from; y < to; ++y) {
                // The nearest filter makes exactly one tap per index, so taps can be indexed by y
                // and x directly, without `first`.
                const u32* src = source + static_cast<std::size_t>(rows.taps[static_cast<std::size_t>(y)].source) * static_cast<std::size_t>(sw);
                u32* dst = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
                for (s32 x = 0; x < width; ++x) dst[x] = src[columns.taps[static_cast<std::size_t>(x)].source] & 0xFFFFFFu;
            }
        });
        return;
    }

    // Across: each source row to the output width, three float channels a
    // pixel (summed as lanes, kept without the spare lane).
    const std::size_t stride = 3 * static_cast<std::size_t>(width);
    // Every value is written before it is read: no need to clear it first.
    const std::unique_ptr<f32[]> across(new f32[static_cast<std::size_t>(sh) * stride]);
    // This pass is divided by source rows, the next by output rows. The sums stay floats in
    // between, so rounding and clamping happen once, at the end.
    fn(sh, [&](s32 from, s32 to) {
        std::vector<f32> lanes(lane_count * static_cast<std::size_t>(sw));
        for (s32 y = from; y < to; ++y) {
            const u32* src = source + static_cast<std::size_t>(y) * static_cast<std::size_t>(sw);
            for (s32 x = 0; x < sw; ++x) to_lanes(src[x], lanes.data() + lane_count * static_cast<std::size_t>(x));
            f32* dst = across.get() + static_cast<std::size_t>(y) * stride;
            // Taps are stored in order of destination column, so one pointer runs through the
            // whole list and only the end of each column's share is looked up.
            const sky_tap* tap = columns.taps.data();
            for (s32 x = 0; x < width; ++x) {
                f32 r = 0, g = 0, b = 0;
                for (const sky_tap* end = columns.taps.data() + columns.first[static_cast<std::size_t>(x) + 1]; tap < end; ++tap) {
                    const f32* p = lanes.data() + lane_count * static_cast<std::size_t>(tap->source);
                    r += tap->weight * p[0];
                    g += tap->weight * p[1];
                    b += tap->weight * p[2];
                }
                // This `out` is one pixel of the float buffer and hides the output vector of the
                // same name.
                f32* out = dst + 3 * static_cast<std::size_t>(x);
                out[0] = r;
                out[1] = g;
                out[2] = b;
            }
        }
    });
    // Down: each output row from its source rows, whole rows at a time.
    fn(height, [&](s32 from, s32 to) {
        std::vector<f32> sum(stride);
        std::vector<s32> bytes(stride);
        for (s32 y = from; y < to; ++y) {
            // The first tap sets the sums (0 + x is x), the others add to them.
            const std::span<const sky_tap> taps = rows.of(y);
            f32* __restrict acc = sum.data();
            // Gives the across-scaled source row that tap k reads.
            const auto row = [&](std::size_t k) {
                return static_cast<const f32*>(across.get() + static_cast<std::size_t>(taps[k].source) * stride);
            };
            if (taps.size() == 4) {
                // The common cubic case in one pass, added in the same order.
                const f32 w0 = taps[0].weight, w1 = taps[1].weight, w2 = taps[2].weight, w3 = taps[3].weight;
                // At the top and bottom clamping can make some of these the same row. They are
                // only read; acc, the one written, is a separate buffer.
                const f32 *__restrict a = row(0), *__restrict b = row(1), *__restrict c = row(2), *__restrict d = row(3);
                for (std::size_t i = 0; i < stride; ++i) acc[i] = w0 * a[i] + w1 * b[i] + w2 * c[i] + w3 * d[i];
            } else {
                for (std::size_t k = 0; k < taps.size(); ++k) {
                    const f32 w = taps[k].weight;
                    const f32* __restrict src = row(k);
                    if (k == 0)
                        for (std::size_t i = 0; i < stride; ++i) acc[i] = w * src[i];
                    else
                        for (std::size_t i = 0; i < stride; ++i) acc[i] += w * src[i];
                }
                // Without taps nothing above has set the sums, which would still hold the previous
                // row's.
                if (taps.empty()) std::fill(sum.begin(), sum.end(), 0.0f);
            }
            // To bytes a whole row at a time (as to_byte does each), then packed.
            for (std::size_t i = 0; i < stride; ++i)
                bytes[i] = static_cast<s32>(std::min(std::max(sum[i] + 0.5f, 0.0f), 255.0f));
            u32* dst = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            for (s32 x = 0; x < width; ++x) {
                const s32* b = bytes.data() + 3 * static_cast<std::size_t>(x);
                dst[x] = static_cast<u32>(b[0]) << 16 | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]);
            }
        }
    });
}

// An empty row gives 0.
u32 row_colour(std::span<const u32> row) {
    // Ordered by value: of two colours met as often, the smaller wins.
    std::map<u32, u32> counts;
    for (const u32 p : row) ++counts[p];
    u32 best = 0, most = 0;
    // The map goes up in value, and only a strictly larger count replaces the best so far: the row
    // 5, 3, 5, 3 gives 3.
    for (const auto& [colour, n] : counts)
        if (n > most) {
            best = colour;
            most = n;
        }
    return best;
}

sky_parallel pool_parallel(row_pool& pool) {
    // The returned function refers to the pool, which must outlive it.
    return [&pool](s32 rows, const std::function<void(s32, s32)>& body) {
        pool.run(rows, [&body](s32 from, s32 to) { body(from, to); }, 4, false);
    };
}

// On a frame it goes through these steps: keep the picture already there, refuse a scaling known
// to fail, drop a job for something else, start a job, and take its result once due. False means
// there is nothing to draw yet at this entry and scale.
bool sky_ready(sky_scaling& k, const std::vector<sky_art>& registry, s32 art, s32 s, u64 frame, bool wait) {
    // Only entry and scale are compared. A change of `smooth` or of the entry's picture has no
    // effect here until scaled_art is -1, which forget() sets.
    if (k.scaled_art == art && k.scaled_scale == s) return true;
    const sky_art& entry = registry[static_cast<std::size_t>(art)];
    // A host picture has version 0 whatever its pixels, so replacing one doesn't change the
    // identity; forget() is what drops its old job or failure.
    const sky_scaling::job_identity want{art, s, k.smooth, entry.from_tiles ? entry.drawn_stamp : 0};
    if (k.has_failed && k.failed == want) return false;
    // The running job can't be reused for another identity, and dropping it blocks until it has
    // finished.
    if (k.job_running() && !(k.job == want)) k.drop_job();
    if (!k.job_running()) {
        k.job = want;
        k.job_start_frame = frame;
        // The version is fixed at the start, so sky_picture reports the same number for these
        // pixels as shown_version has after the swap.
        k.job_version = ++k.version;
        if (std::getenv("QK_DBG_SKY"))
            std::fprintf(stderr, "DBG sky job frame %llu art %p s %d smooth %d version %llx\n",
                         static_cast<unsigned long long>(frame), static_cast<const void*>(&entry), s,
                         k.smooth ? 1 : 0, static_cast<unsigned long long>(k.job_version));
        // The job scales a copy of its own; nothing else touches job_pixels until it is done.
        sky_art copy;
        // These five fields are the ones scale_sky_px reads; one it came to need would have to be
        // copied here too.
        copy.rows = entry.rows;
        copy.width = entry.width;
        copy.height = entry.height;
        copy.from_tiles = entry.from_tiles;
        copy.pixels = entry.pixels;
        k.job_pixels.clear();
        std::vector<u32>* out = &k.job_pixels;
        const bool smooth = k.smooth;
        try {
            // launch::async gives the job a thread of its own; a deferred one would run inside the
            // wait below, on the frame's time. The result is shared because sky_picture may call
            // get() before this function does, and a plain future allows that once.
            k.job_done = std::async(std::launch::async, [copy = std::move(copy), s, smooth, out] {
                             const auto t = clock::now();
                             scale_sky_px(copy, s, smooth, *out, sky_job_parallel);
                             return since(t);
                         }).share();
        } catch (const std::system_error& e) {
            log_failure(entry, s, e.what());
            k.failed = want;
            k.has_failed = true;
            k.job = {};
            return false;
        }
    }
    // The frame waits for the job only after 10 frames, or while the host redraws.
    if (!wait && frame < k.job_start_frame + 10) return false;
    k.job_done.wait();
    u64 ns = 0;
    try {
        // get() throws again whatever the job threw.
        ns = k.job_done.get();
    } catch (...) {
        log_failure(entry, s, what_of(std::current_exception()));
        // Remembering the identity keeps later frames from starting and logging the same failing
        // job again.
        k.failed = want;
        k.has_failed = true;
        k.drop_job();
        return false;
    }
    k.scaling_ns += ns;
    ++k.jobs_taken;
    // The swap moves no pixels, so a pointer handed out by sky_picture stays good and now points
    // into `scaled`.
    k.scaled.swap(k.job_pixels);
    std::vector<u32>().swap(k.job_pixels);  // the previous picture's storage goes
    k.scaled_art = art;
    k.scaled_scale = s;
    // The edge colours belong to the previous picture and are taken again at the next draw.
    k.edges_known = false;
    k.shown_version = k.job_version;
    // An empty future marks the state as having no job, which job_running() and sky_picture go by.
    k.job_done = {};
    k.job = {};
    return true;
}

// Leaves a running job and the record of failures alone, so a scaling that fails here is tried
// again on the next call.
bool scale_sky(sky_scaling& k, const sky_art& entry, s32 art, s32 s, row_pool& pool) {
    // Cleared before the work, since `scaled` is overwritten even when the scaling then fails.
    k.edges_known = false;
    const auto t = clock::now();
    try {
        scale_sky_px(entry, s, k.smooth, k.scaled, pool_parallel(pool));
    } catch (const std::exception& e) {
        log_failure(entry, s, e.what());
        // A scaling that threw may leave a partly written picture, so its storage is released and
        // scaled_art says there is none.
        std::vector<u32>().swap(k.scaled);
        k.scaled_art = -1;
        return false;
    }
    k.scaling_ns += since(t);
    ++k.sync_scalings;
    k.scaled_art = art;
    k.scaled_scale = s;
    k.shown_version = ++k.version;
    return true;
}

// One row is enough to place the whole picture: the first screen row whose centre pixel comes from
// the panorama's part of tile map 2 ties a picture row to a screen row. `out` is left untouched
// when none is found.
bool place_sky(const sky_target& at, s32 rows, f32 dx, f32 dy, sky_placement& out) {
    const bitmap_rgb32& b = *at.backdrop;
    const s32 column = at.extra + centre_column;
    if (column < 0 || column >= b.width) return false;
    const s32 picture_rows = 8 * rows;
    for (s32 n = 0; n < std::min(screen_rows, b.height); ++n) {
        const std::size_t i = static_cast<std::size_t>(n) * static_cast<std::size_t>(b.width) + static_cast<std::size_t>(column);
        if (i >= at.source.size()) break;
        const u32 sample = at.source[i];
        // A source index holds the tile map number from bit 18 up and the pixel row in the nine
        // bits from bit 9.
        if (sample == 0xFFFFFFFFu || (sample >> 18) != 2) continue;
        // Pixel row 100 of the tile map is picture row 52; rows above the panorama come out
        // negative and are passed over.
        const s32 m = static_cast<s32>((sample >> 9) & 0x1FF) - map_top;
        if (m < 0 || m >= picture_rows) continue;
        const s32 s = at.scale;
        const s32 width = picture_columns * s;
        // The 0.001 absorbs float error: a product of 2.0000002 would otherwise round up to 3. The
        // floor for oy has the same margin the other way.
        const s32 ox = static_cast<s32>(std::ceil(dx * static_cast<f32>(s) - 0.001f));
        out.anchor_row = n;
        out.picture_row = m;
        out.oy = static_cast<s32>(std::floor(static_cast<f32>(s) * dy + 0.001f));
        // Frame column 0 lies `extra` columns left of screen column 0. With offset 10, extra 64, s
        // = 4 and no shift, that is -216, wrapped to 7976 of 8192.
        out.x0 = wrap_index(static_cast<s64>(at.offset - at.extra) * s + ox, width);
        // With s = 4, n = 20, m = 12 and oy = 0 this is -32: frame row 80 shows scaled row 48, and
        // frame rows 0 to 31 lie above the picture.
        out.y0 = s * (m - n) + out.oy;
        return true;
    }
    return false;
}

bool sky_edge_colours(sky_scaling& k, const sky_art& entry, s32 s) {
    const s32 width = picture_columns * s;
    const s32 height = 8 * entry.rows * s;
    // The size is the only check made here; that the pixels are this entry's is up to the caller.
    if (height < 1 || k.scaled.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return false;
    // Counting a row's colours is done once per picture, so code that writes `scaled` must clear
    // edges_known.
    if (!k.edges_known) {
        k.top = row_colour({k.scaled.data(), static_cast<std::size_t>(width)});
        k.bottom = row_colour({k.scaled.data() + static_cast<std::size_t>(height - 1) * width, static_cast<std::size_t>(width)});
        k.edges_known = true;
    }
    return true;
}

void draw_sky_rows(sky_scaling& k, const sky_art& entry, bitmap_rgb32& bitmap, const sky_target& at,
                   const sky_placement& p, row_pool& pool) {
    const s32 s = at.scale;
    const s32 width = picture_columns * s;
    const s32 height = 8 * entry.rows * s;
    // This also fills in top and bottom before the pool starts, so the workers only read them.
    if (!sky_edge_colours(k, entry, s)) return;
    const bitmap_rgb32& layer = *at.backdrop;
    // Used below as an index without a check; place_sky has refused a target whose centre column
    // is outside the layer.
    const s32 centre = at.extra + centre_column;
    const s32 frame_rows = std::min(bitmap.height, screen_rows * s);
    const s32 fw = bitmap.width;
    pool.run(
        frame_rows,
        [&](s32 from, s32 to) {
            for (s32 i = from; i < to; ++i) {
                // The 1x layer row behind frame row i: with s = 4 and oy = 2, row 7 is 9 / 4, so
                // layer row 2. The clamp keeps a shift from leading outside the layer.
                const s32 r = std::clamp(static_cast<s32>(std::floor(static_cast<double>(i + p.oy) / s)), 0,
                                         std::min(screen_rows, layer.height) - 1);
                // Where the layer's centre pixel is empty, the frame row keeps what it has, unless
                // the camera is free.
                if (!at.free_camera && layer.row(r)[centre] == pixel_empty) continue;
                u32* dst = bitmap.row(i);
                const s32 c = i + p.y0;
                if (c < 0 || c >= height) {
                    std::fill(dst, dst + fw, c < 0 ? k.top : k.bottom);
                    continue;
                }
                const u32* src = k.scaled.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(width);
                // Copies in runs up to the picture's right end, then goes on from column 0. With
                // width 8192, x0 = 7976 and a frame of 1920, that is 216 pixels and then 1704. x0
                // must lie within the width, as place_sky leaves it.
                for (s32 j = 0, x = p.x0; j < fw;) {
                    const s32 n = std::min(fw - j, width - x);
                    std::copy(src + x, src + x + n, dst + j);
                    j += n;
                    x = 0;
                }
            }
        },
        4, false);
}

// Takes nothing over: the job stays for sky_ready to collect, and the pointer given out is into
// the state's own storage, so it ends with drop_job or a later scaling.
bool sky_picture(const sky_scaling& k, sky_layer& out) {
    // A wait of zero only asks whether the job is finished, so this doesn't hold up the frame.
    if (!k.job_done.valid() || k.job_done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    try {
        // Called just to learn whether the job threw; the failure is logged when sky_ready takes
        // the job.
        k.job_done.get();
    } catch (...) {
        return false;  // a job that threw left no picture
    }
    const s32 width = picture_columns * k.job.scale;
    if (width < 1 || k.job_pixels.size() < static_cast<std::size_t>(width)) return false;
    // Rows are stored without gaps, so the pitch equals the width and the height follows from the
    // pixel count.
    out = {k.job_pixels.data(), width, static_cast<s32>(k.job_pixels.size() / static_cast<std::size_t>(width)), width,
           k.job_version};
    return true;
}

} // namespace kestrel_video
