// Backdrop scaling: the resampling taps of each filter against hand-worked
// tables, wrap and clamp, the softening, whole pictures at scale 1 and shrunk
// by area, the edge colours, and the scaling job: when its result is taken,
// what an exception in it does, and that the same picture comes of any split.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>

#include "core/common/row_pool.h"
#include "core/video/sky_scaling.h"
#include "sky_support.h"

namespace {

using namespace kestrel_video;

struct tap_row {
    std::vector<std::pair<double, s32>> taps;  ///< (weight, source)
};

void expect_taps(const sky_taps& got, const std::vector<tap_row>& want, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(got.first.size(), want.size() + 1);
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::span<const sky_tap> t = got.of(static_cast<s32>(i));
        ASSERT_EQ(t.size(), want[i].taps.size()) << "destination " << i;
        for (std::size_t k = 0; k < t.size(); ++k) {
            EXPECT_NEAR(t[k].weight, want[i].taps[k].first, 1e-6) << "destination " << i << " tap " << k;
            EXPECT_EQ(t[k].source, want[i].taps[k].second) << "destination " << i << " tap " << k;
        }
    }
}

TEST(SkyTaps, EachFilterAgainstHandWorkedTables) {
    // Nearest: one tap at floor((i + 0.5) n / m), enlarging and shrinking alike.
    expect_taps(resample_taps(2, 4, false, sky_filter::nearest), {{{{1, 0}}}, {{{1, 0}}}, {{{1, 1}}}, {{{1, 1}}}},
                "nearest 2 to 4");
    expect_taps(resample_taps(5, 2, true, sky_filter::nearest), {{{{1, 1}}}, {{{1, 3}}}}, "nearest 5 to 2");
    // Linear for host pictures: x = (i + 0.5) / 2 - 0.5 = -0.25, 0.25, 0.75, 1.25.
    expect_taps(resample_taps(2, 4, false, sky_filter::host),
                {{{{1, 0}, {0, 1}}}, {{{0.75, 0}, {0.25, 1}}}, {{{0.25, 0}, {0.75, 1}}}, {{{1, 1}, {0, 1}}}},
                "linear, clamped: x kept within 0 .. n - 1");
    expect_taps(resample_taps(2, 4, true, sky_filter::host),
                {{{{0.25, 1}, {0.75, 0}}}, {{{0.75, 0}, {0.25, 1}}}, {{{0.25, 0}, {0.75, 1}}}, {{{0.75, 1}, {0.25, 0}}}},
                "linear, wrapped: the ends blend into each other");
    // Catmull-Rom at t = 0.75 (x = -0.25): -0.0234375, 0.2265625, 0.8671875, -0.0703125.
    expect_taps(resample_taps(2, 4, true, sky_filter::cubic),
                {{{{-0.0234375, 0}, {0.2265625, 1}, {0.8671875, 0}, {-0.0703125, 1}}},
                 {{{-0.0703125, 1}, {0.8671875, 0}, {0.2265625, 1}, {-0.0234375, 0}}},
                 {{{-0.0234375, 1}, {0.2265625, 0}, {0.8671875, 1}, {-0.0703125, 0}}},
                 {{{-0.0703125, 0}, {0.8671875, 1}, {0.2265625, 0}, {-0.0234375, 1}}}},
                "cubic, wrapped");
    expect_taps(resample_taps(2, 4, false, sky_filter::cubic),
                {{{{-0.0234375, 0}, {0.2265625, 0}, {0.8671875, 0}, {-0.0703125, 1}}},
                 {{{-0.0703125, 0}, {0.8671875, 0}, {0.2265625, 1}, {-0.0234375, 1}}},
                 {{{-0.0234375, 0}, {0.2265625, 0}, {0.8671875, 1}, {-0.0703125, 1}}},
                 {{{-0.0703125, 0}, {0.8671875, 1}, {0.2265625, 1}, {-0.0234375, 1}}}},
                "cubic, clamped");
    // Shrinking by area: 4 to 2 halves, 3 to 2 thirds.
    expect_taps(resample_taps(4, 2, false, sky_filter::host), {{{{0.5, 0}, {0.5, 1}}}, {{{0.5, 2}, {0.5, 3}}}},
                "area 4 to 2");
    expect_taps(resample_taps(3, 2, false, sky_filter::cubic),
                {{{{2.0 / 3, 0}, {1.0 / 3, 1}}}, {{{1.0 / 3, 1}, {2.0 / 3, 2}}}}, "area 3 to 2");
    // The same size: nearest is the pixel itself, cubic at t = 0 too.
    expect_taps(resample_taps(3, 3, true, sky_filter::nearest), {{{{1, 0}}}, {{{1, 1}}}, {{{1, 2}}}}, "nearest 1:1");
    const sky_taps same = resample_taps(3, 3, true, sky_filter::cubic);
    for (s32 i = 0; i < 3; ++i) {
        const std::span<const sky_tap> t = same.of(i);
        ASSERT_EQ(t.size(), 4u);
        EXPECT_EQ(t[1].weight, 1.0f);
        EXPECT_EQ(t[1].source, i);
        EXPECT_EQ(t[0].weight + t[2].weight + t[3].weight, 0.0f);
    }
    // Nothing to read or nothing to make.
    EXPECT_TRUE(resample_taps(0, 3, true, sky_filter::host).taps.empty());
    EXPECT_EQ(resample_taps(3, 0, true, sky_filter::host).first.size(), 1u);
}

sky_parallel serial() {
    return [](s32 rows, const std::function<void(s32, s32)>& body) { body(0, rows); };
}

TEST(SkySoften, AGaussianThatWrapsAcrossAndClampsDown) {
    // A white pixel at the left end of a black 8 x 1 row: 0.6638 x 255 stays,
    // 0.1655 x 255 spreads one pixel each way (across the wrap), 0.0026 x 255 two.
    std::vector<u32> row(8, 0);
    row[0] = 0xFFFFFF;
    const std::vector<u32> out = soften(row, 8, 1, serial());
    EXPECT_EQ(out, (std::vector<u32>{0xA9A9A9, 0x2A2A2A, 0x010101, 0, 0, 0, 0x010101, 0x2A2A2A}));
    // Down a column the rows clamp: a white top row stays nearly white.
    std::vector<u32> column(4, 0);
    column[0] = 0xFF0000;
    const std::vector<u32> down = soften(column, 1, 4, serial());
    EXPECT_EQ(down, (std::vector<u32>{0xD40000, 0x2B0000, 0x010000, 0}));
    // A uniform picture stays uniform and loses its tag bytes.
    const std::vector<u32> flat(12, 0x7F123456);
    EXPECT_EQ(soften(flat, 4, 3, serial()), std::vector<u32>(12, 0x123456));
}

/// An entry with a picture of its own.
sky_art picture(s32 w, s32 h, s32 rows, bool from_tiles, const std::function<u32(s32, s32)>& pixel) {
    sky_art a;
    a.rows = rows;
    a.width = w;
    a.height = h;
    a.from_tiles = from_tiles;
    a.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (s32 y = 0; y < h; ++y)
        for (s32 x = 0; x < w; ++x) a.pixels[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = pixel(x, y);
    return a;
}

u32 noise(s32 x, s32 y) { return static_cast<u32>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF; }

TEST(SkyScale, ScaleOneFromTilesIsACopyOrOnlySoftened) {
    const sky_art a = picture(2048, 24, 3, true, noise);
    std::vector<u32> out;
    scale_sky_px(a, 1, false, out, serial());
    EXPECT_EQ(out, a.pixels) << "filter 1, one tap of weight 1";
    scale_sky_px(a, 1, true, out, serial());
    EXPECT_EQ(out, soften(a.pixels, 2048, 24, serial())) << "filter 2 at t = 0: only softened";
}

TEST(SkyScale, PixelsEnlargeToBlocksAndHostPicturesShrinkByArea) {
    const sky_art tiles = picture(2048, 16, 2, true, noise);
    std::vector<u32> out;
    scale_sky_px(tiles, 3, false, out, serial());
    ASSERT_EQ(out.size(), 6144u * 48);
    for (s32 y = 0; y < 48; y += 5)
        for (s32 x = 0; x < 6144; x += 7) ASSERT_EQ(out[static_cast<std::size_t>(y) * 6144 + static_cast<std::size_t>(x)], noise(x / 3, y / 3));

    // 4096 x 512 at scale 1 for 47 rows: halved across, 512 to 376 down, by area.
    const sky_art host = picture(4096, 512, 47, false, [](s32 x, s32 y) { return static_cast<u32>(((x / 2) % 256) << 16 | (y % 2 ? 0xFF : 0)); });
    scale_sky_px(host, 1, false, out, serial());
    ASSERT_EQ(out.size(), 2048u * 376);
    EXPECT_EQ(out[5] >> 16, 5u) << "two source pixels of red 5";
    // Alternate rows of blue 0 and 255: every output row mixes both, about half and half in all.
    double blue = 0;
    for (const u32 p : out) {
        ASSERT_GT(p & 0xFF, 0u);
        ASSERT_LT(p & 0xFF, 255u);
        blue += p & 0xFF;
    }
    EXPECT_NEAR(blue / static_cast<double>(out.size()), 127.5, 1.0);
}

TEST(SkyScale, TheEndsWrapAcrossButNotDown) {
    // A picture whose first column and first row are white, the rest black, doubled.
    const sky_art a = picture(2048, 16, 2, false, [](s32 x, s32 y) { return x == 0 || y == 0 ? 0xFFFFFFu : 0u; });
    std::vector<u32> out;
    scale_sky_px(a, 2, false, out, serial());
    const auto at = [&](s32 x, s32 y) { return out[static_cast<std::size_t>(y) * 4096 + static_cast<std::size_t>(x)] & 0xFF; };
    EXPECT_GT(at(4095, 20), 0u) << "the right end blends into the white left end";
    EXPECT_EQ(at(4000, 20), 0u);
    EXPECT_EQ(at(100, 31), 0u) << "the bottom row doesn't take the white top row";
    EXPECT_EQ(at(100, 0), 255u);
}

TEST(SkyScale, TheSameBitsWhateverTheSplit) {
    const sky_art a = picture(2048, 40, 5, true, noise);
    std::vector<u32> one, many;
    scale_sky_px(a, 2, true, one, serial());
    row_pool pool(5);
    scale_sky_px(a, 2, true, many, pool_parallel(pool));
    EXPECT_EQ(one, many);
}

TEST(SkyScale, RowColourTakesTheCommonestAndTheSmallerOfTwoAsCommon) {
    const std::vector<u32> row{7, 3, 7, 3, 9};
    EXPECT_EQ(row_colour(row), 3u);
    EXPECT_EQ(row_colour(std::vector<u32>{5, 9, 9}), 9u);
    EXPECT_EQ(row_colour(std::vector<u32>{}), 0u);
}

/// A registry of one entry with a host picture.
std::vector<sky_art> one_entry(s32 rows = 4) {
    std::vector<sky_art> r(1);
    r[0] = picture(64, 8 * rows, rows, false, noise);
    r[0].name = "lake_mountain";
    return r;
}

TEST(SkyJob, TheResultIsTakenTenFramesOnOrAtOnceWhileTheHostWaits) {
    const std::vector<sky_art> r = one_entry();
    sky_scaling k;
    EXPECT_FALSE(sky_ready(k, r, 0, 2, 100, false)) << "the job starts";
    EXPECT_TRUE(k.job_running());
    EXPECT_EQ(k.job_version, 1u);
    for (u64 frame = 101; frame < 110; ++frame) EXPECT_FALSE(sky_ready(k, r, 0, 2, frame, false)) << frame;
    EXPECT_TRUE(sky_ready(k, r, 0, 2, 110, false)) << "ten frames on, it is waited for";
    EXPECT_FALSE(k.job_running());
    EXPECT_EQ(k.scaled_art, 0);
    EXPECT_EQ(k.scaled_scale, 2);
    EXPECT_EQ(k.shown_version, 1u);
    EXPECT_EQ(k.jobs_taken, 1u);
    std::vector<u32> want;
    scale_sky_px(r[0], 2, false, want, serial());
    EXPECT_EQ(k.scaled, want);
    EXPECT_TRUE(sky_ready(k, r, 0, 2, 111, false)) << "ready while nothing changed";

    // Another scale: a new job; the host's wait takes it in the same call.
    EXPECT_TRUE(sky_ready(k, r, 0, 3, 112, true));
    EXPECT_EQ(k.scaled_scale, 3);
    EXPECT_EQ(k.jobs_taken, 2u);
    // The smoothing switch starts another for the same entry, and a job for
    // something else is dropped when the entry changes.
    k.smooth = true;
    k.scaled_art = -1;
    EXPECT_FALSE(sky_ready(k, r, 0, 3, 113, false));
    EXPECT_TRUE(k.job.smooth);
    k.smooth = false;
    EXPECT_FALSE(sky_ready(k, r, 0, 3, 114, false));
    EXPECT_FALSE(k.job.smooth) << "the smooth job's result was dropped";
    EXPECT_EQ(k.jobs_taken, 2u);
}

TEST(SkyJob, AFinishedJobsPictureIsHandedToTheComposition) {
    const std::vector<sky_art> r = one_entry(3);
    sky_scaling k;
    sky_layer layer;
    EXPECT_FALSE(sky_picture(k, layer)) << "no job";
    EXPECT_FALSE(sky_ready(k, r, 0, 2, 0, false));
    k.job_done.wait();
    ASSERT_TRUE(sky_picture(k, layer));
    EXPECT_EQ(layer.width, 4096);
    EXPECT_EQ(layer.height, 48);
    EXPECT_EQ(layer.pitch, 4096);
    EXPECT_EQ(layer.version, k.job_version);
    EXPECT_EQ(layer.pixels, k.job_pixels.data());
}

TEST(SkyJob, AJobThatThrowsShowsTheTileLayerUntilSomethingChanges) {
    // A picture too large to make: the job throws, the frame logs it once.
    const std::vector<sky_art> r = one_entry(48);
    sky_scaling k;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sky_ready(k, r, 0, 100000, 0, true));
    EXPECT_FALSE(sky_ready(k, r, 0, 100000, 1, true));
    EXPECT_FALSE(sky_ready(k, r, 0, 100000, 50, true));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("couldn't scale the backdrop art of lake_mountain at scale 100000"), 0u) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
    EXPECT_FALSE(k.job_running()) << "not tried again";
    EXPECT_EQ(k.jobs_taken, 0u);
    // Another scale is another try.
    EXPECT_TRUE(sky_ready(k, r, 0, 1, 51, true));
}

TEST(SkyJob, DestroyingTheScalingWaitsForItsJob) {
    const std::vector<sky_art> r = one_entry(48);
    std::shared_future<u64> done;
    {
        sky_scaling k;
        EXPECT_FALSE(sky_ready(k, r, 0, 3, 0, false));
        ASSERT_TRUE(k.job_running());
        done = k.job_done;
    }  // the job writes into k's vector until it is done: this waits
    EXPECT_TRUE(done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) << "the job was over before k went";
}

} // namespace
