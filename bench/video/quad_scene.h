#pragma once
// The fixed random scene of the rasteriser's benchmarks: 5,000 quads over the
// 496 x 384 screen at a render scale, one in ten a shadow.

#include <deque>
#include <random>
#include <vector>

#include "core/video/bitmap.h"
#include "core/video/raster.h"
#include "core/video/view.h"

namespace bench_video {

using namespace kestrel_video;
using kestrel_video::quad_t;

struct quad_scene {
    std::deque<point_t> points;
    std::vector<quad_t> quads;
    std::vector<quad_t*> list;
    bitmap_rgb32 picture;  ///< the screen at the scale
    view_t view{};         ///< clipped to the whole picture
    raster_mode mode;      ///< the scale's modes, translucent shadows

    explicit quad_scene(s32 scale) {
        picture.allocate(496 * scale, 384 * scale);
        view.clip_max_x = picture.width - 1;
        view.clip_max_y = picture.height - 1;
        mode = scale < 2 ? raster_mode{false, false, 1} : raster_mode{true, true, 1};
        std::mt19937 rng(42);
        std::uniform_real_distribution<f32> cx(0, 496), cy(0, 384), size(4, 40);
        std::uniform_int_distribution<u32> colour(0, 0xFFFFFF);
        quads.resize(5000);
        for (quad_t& q : quads) {
            const f32 x = cx(rng), y = cy(rng), w = size(rng), h = size(rng);
            const f32 xy[8] = {x, y, x + w, y + h * 0.2f, x + w * 0.8f, y + h, x - w * 0.1f, y + h * 0.9f};
            for (int i = 0; i < 4; ++i) {
                point_t p{};
                p.fx = xy[2 * i] * static_cast<f32>(scale);
                p.fy = xy[2 * i + 1] * static_cast<f32>(scale);
                p.sx = f32_to_s32(p.fx);
                p.sy = f32_to_s32(p.fy);
                points.push_back(p);
                q.p[static_cast<std::size_t>(i)] = &points.back();
            }
            q.colour = colour(rng) | ((rng() % 10 == 0) ? 0x01000000u : 0u);
            list.push_back(&q);
        }
    }
};

} // namespace bench_video
