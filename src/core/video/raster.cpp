// The CPU polygon rasteriser. Every float operation is single precision and
// stands alone (the build forbids contraction), because the GPU's span pass
// repeats the floating-point fill and must agree with it pixel for pixel.
//
// Bounds: the clip is cut to the picture before anything is walked, so every
// span, stamp and line pixel lies inside it; rows above the clip are skipped
// in one step, not walked; a quad's edge walk turns its chains at most 16
// times; NaN or huge vertices reach only the clip's rows and columns.

#include "core/video/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/common/row_pool.h"

namespace kestrel_video {

namespace {

constexpr s32 no_rows_first = 0x40000000;
constexpr s32 no_rows_last = -1;
constexpr s64 stamp_limit = 0x7FFFFFFC;

/// Each worker's and the caller's own drawing state.
struct thread_state {
    s32 current = 0;              ///< index of the quad being drawn
    bool fighter_shadow = false;  ///< the quad being drawn is a fighter's shadow (stamping on)
    bool band = false;
    rectangle band_clip{};        ///< the whole clip, for lines
    s32 band_first = -0x40000000;
    s32 band_last = 0x40000000;
    s32 shaded_first = no_rows_first;
    s32 shaded_last = no_rows_last;
    std::vector<raster_span>* recorder = nullptr;
    u32 record_poly = 0;
};

thread_local thread_state t;

/// x + n x step with the wraparound of n single steps.
s64 wrap_advance(s64 x, s64 step, s64 n) {
    return static_cast<s64>(static_cast<u64>(x) + static_cast<u64>(step) * static_cast<u64>(n));
}

/// v - 1 as the x86 computes it (0x80000000 - 1 wraps to 0x7FFFFFFF).
s32 minus_one(s32 v) { return static_cast<s32>(static_cast<u32>(v) - 1u); }

bool serial_forced() {
    static const bool on = std::getenv("QK_SERIAL_POLYS") != nullptr;
    return on;
}


/// QK_WIREFRAME: 0 when off, else the outline colour.
u32 wireframe_colour() {
    static const u32 colour = [] {
        const char* text = std::getenv("QK_WIREFRAME");
        if (!text) return 0u;
        return static_cast<u32>(std::strtoul(text, nullptr, 16)) | 0xFF000000u;
    }();
    return colour;
}

struct pick_spot {
    bool parsed = false;
    s32 x = 0, y = 0, frame = 0;
};

/// QK_PICK "x,y,frame", parsed at each call until it parses once.
const pick_spot& pick() {
    static std::mutex lock;
    static pick_spot spot;
    std::lock_guard<std::mutex> guard(lock);
    if (!spot.parsed) {
        if (const char* text = std::getenv("QK_PICK")) {
            int x, y, f;
            if (std::sscanf(text, "%d,%d,%d", &x, &y, &f) == 3) spot = {true, x, y, f};
        }
    }
    return spot;
}

void join_shaded(s32 y) {
    t.shaded_first = std::min(t.shaded_first, y);
    t.shaded_last = std::max(t.shaded_last, y);
}

u32 darken(u32 pixel, u32 half) { return (((pixel >> 1) & 0x7F7F7Fu) + half) | tag_shaded; }

/// Writes one clipped span of row y (x0 > x1: empty) in the word's style.
void write_span(raster_state& st, bitmap_rgb32& bm, u32 word, s32 y, s32 x0, s32 x1) {
    const bool shadow = (word & 0x01000000u) != 0;
    const s32 k = st.mode.shadow_check_size;
    if (t.recorder) {
        if (!shadow || k <= 1) {
            t.recorder->push_back({t.record_poly, y, x0, x1});
            return;
        }
        for (s32 x = x0; x <= x1;) {
            const s32 end = std::min(x1, (x / k + 1) * k - 1);
            if (checker_on(x, y, k)) t.recorder->push_back({t.record_poly, y, x, end});
            x = end + 1;
        }
        return;
    }
    u32* row = bm.row(y);
    if (!shadow) {
        if (st.stamping) {
            const u32 stamp = static_cast<u32>(st.stamp_base + t.current + 1);
            u32* stamps = st.stamps.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bm.width);
            for (s32 x = x0; x <= x1; ++x) stamps[x] = stamp;
        }
        for (s32 x = x0; x <= x1; ++x) row[x] = word;
        return;
    }
    const u32 half = (word >> 1) & 0x7F7F7Fu;
    if (!st.mode.translucent_shadows) {
        const u32 colour = word & 0xFFFFFFu;
        for (s32 x = x0; x <= x1; ++x)
            if (checker_on(x, y, k)) row[x] = colour;
        return;
    }
    if (st.stamping && t.fighter_shadow) {
        // A fighter's shadow falls on the stage, not on a fighter drawn in this flush.
        const u32* stamps = st.stamps.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bm.width);
        const s64 count = static_cast<s64>(st.not_fighter.size());
        for (s32 x = x0; x <= x1; ++x) {
            const u32 p = row[x];
            if (p == pixel_empty) {
                row[x] = half | tag_shadow_over_empty;
                join_shaded(y);
                continue;
            }
            if ((p >> 24) & 1) continue;
            const s64 owner = static_cast<s64>(stamps[x]) - st.stamp_base - 1;
            if (owner >= 0 && owner < count && st.not_fighter[static_cast<std::size_t>(owner)] == 0) continue;
            row[x] = darken(p, half);
            join_shaded(y);
        }
        return;
    }
    join_shaded(y);
    for (s32 x = x0; x <= x1; ++x) {
        const u32 p = row[x];
        if (p == pixel_empty) row[x] = half | tag_shadow_over_empty;
        else if (!((p >> 24) & 1)) row[x] = darken(p, half);
    }
}

/// The floating-point fill: pixel centres inside the outline, on the float positions.
void fill_quad(raster_state& st, bitmap_rgb32& bm, const rectangle& clip, const quad_t& q, u32 word) {
    f32 px[4], py[4];
    for (int i = 0; i < 4; ++i) {
        px[i] = q.p[i]->fx;
        py[i] = q.p[i]->fy;
    }
    s32 first, last;
    fill_rows(clip, py, first, last);

    struct edge {
        f32 xa, ya, yb, dx, dy;
    };
    edge edges[4];
    int n_edges = 0;
    for (int i = 0; i < 4; ++i) {
        int a = i, b = (i + 1) & 3;
        if (py[a] == py[b]) continue;
        if (py[b] < py[a]) std::swap(a, b);
        edges[n_edges++] = {px[a], py[a], py[b], px[b] - px[a], py[b] - py[a]};
    }
    for (s32 y = first; y <= last; ++y) {
        const f32 yc = static_cast<f32>(y) + 0.5f;
        f32 cross[4];
        int n = 0;
        for (int e = 0; e < n_edges; ++e) {
            const edge& E = edges[e];
            if (E.ya <= yc && yc < E.yb) cross[n++] = ((yc - E.ya) * E.dx) / E.dy + E.xa;
        }
        if (n < 2) continue;
        for (int i = 1; i < n; ++i) {
            const f32 v = cross[i];
            int j = i - 1;
            while (j >= 0 && cross[j] > v) {
                cross[j + 1] = cross[j];
                --j;
            }
            cross[j + 1] = v;
        }
        for (int i = 0; i + 1 < n; i += 2) {
            const s32 x0 = std::max(clip.min_x, f32_to_s32(std::ceil(cross[i] - 0.5f)));
            const s32 x1 = std::min(clip.max_x, minus_one(f32_to_s32(std::ceil(cross[i + 1] - 0.5f))));
            if (x0 <= x1) write_span(st, bm, word, y, x0, x1);
        }
    }
}

/// The fixed-point edge walk on the integer positions, x in 16.16.
void walk_quad(raster_state& st, bitmap_rgb32& bm, const rectangle& clip, const quad_t& q, u32 word) {
    s64 X[4];
    s32 Y[4];
    for (int i = 0; i < 4; ++i) {
        X[i] = q.p[i]->sx;
        Y[i] = q.p[i]->sy;
    }
    const auto span = [&](s32 row, s64 a, s64 b) {
        const s32 x0 = static_cast<s32>(std::max<s64>(a, clip.min_x));
        const s32 x1 = static_cast<s32>(std::min<s64>(b, clip.max_x));
        write_span(st, bm, word, row, x0, x1);
    };
    int top = 0;
    s32 bottom = Y[0];
    for (int i = 1; i < 4; ++i) {
        if (Y[i] < Y[top]) top = i;
        bottom = std::max(bottom, Y[i]);
    }
    if (Y[top] == bottom) {
        if (bottom < clip.min_y || bottom > clip.max_y) return;
        span(bottom, std::min({X[0], X[1], X[2], X[3]}), std::max({X[0], X[1], X[2], X[3]}));
        return;
    }
    if (clip.max_y < Y[top] || clip.min_y >= bottom) return;
    const s32 last = std::min(bottom, clip.max_y);

    struct chain {
        int step, cur, next;
        s64 x, slope;
    };
    const auto turn = [&](chain& c, s32 row) {
        c.cur = c.next;
        c.x = X[c.cur] * 65536;
        c.next = (c.cur + c.step) & 3;
        for (int k = 0; k < 3 && Y[c.next] == row; ++k) {
            c.cur = c.next;
            c.x = X[c.cur] * 65536;
            c.next = (c.cur + c.step) & 3;
        }
        const s64 dy = static_cast<s64>(Y[c.next]) - Y[c.cur];
        c.slope = dy == 0 ? 0 : ((X[c.next] - X[c.cur]) * 65536) / dy;
    };
    chain dec{3, top, top, 0, 0}, inc{1, top, top, 0, 0};
    s32 row = Y[top];
    turn(dec, row);
    turn(inc, row);

    for (int guard = 0; row < last && guard < 16; ++guard) {
        const s32 end = std::min(Y[dec.next], Y[inc.next]);
        if (end > row) {
            const bool dec_left = dec.x < inc.x || (dec.x == inc.x && dec.slope < inc.slope);
            chain& L = dec_left ? dec : inc;
            chain& R = dec_left ? inc : dec;
            if (row < clip.min_y) {
                const s32 to = std::min(end, clip.min_y);
                L.x = wrap_advance(L.x, L.slope, static_cast<s64>(to) - row);
                R.x = wrap_advance(R.x, R.slope, static_cast<s64>(to) - row);
                row = to;
            }
            for (; row < end; ++row) {
                if (row > clip.max_y) return;
                span(row, L.x >> 16, R.x >> 16);
                L.x = wrap_advance(L.x, L.slope, 1);
                R.x = wrap_advance(R.x, R.slope, 1);
            }
        }
        if (Y[dec.next] <= row) turn(dec, row);
        if (Y[inc.next] <= row) turn(inc, row);
    }
    if (row == last && row >= clip.min_y && row <= clip.max_y) {
        const s64 a = dec.x >> 16, b = inc.x >> 16;
        if (a <= b) span(row, a, b);
    }
}

/// Liang-Barsky, then Bresenham's walk; nothing while the span recorder is installed.
void draw_line(const raster_state& st, bitmap_rgb32& bm, const rectangle& clip, s32 ax, s32 ay, s32 bx, s32 by,
               u32 colour, bool checker) {
    if (t.recorder) return;
    s64 sx, sy, ex, ey;
    if (!clip_line(clip, ax, ay, bx, by, sx, sy, ex, ey)) return;
    const s32 k = st.mode.shadow_check_size;
    walk_line(sx, sy, ex, ey, [&](s64 x, s64 y) {
        if (x >= 0 && x < bm.width && y >= 0 && y < bm.height && y >= t.band_first && y <= t.band_last &&
            (!checker || checker_on(static_cast<s32>(x), static_cast<s32>(y), k)))
            bm.row(static_cast<s32>(y))[x] = colour;
    });
}

/// The view's clip cut to the picture.
rectangle picture_clip(const view_t& view, const bitmap_rgb32& bm) {
    return {std::max(view.clip_min_x, 0), std::min(view.clip_max_x, bm.width - 1), std::max(view.clip_min_y, 0),
            std::min(view.clip_max_y, bm.height - 1)};
}

void draw_clipped(raster_state& st, bitmap_rgb32& bm, const rectangle& clip, const quad_t& q) {
    if (const u32 wire = wireframe_colour()) {
        if (!fighter_quad(q)) return;
        if ((q.colour & 0x01000000u) && !(q.colour & 0x80000000u)) return;
        const rectangle& line_clip = t.band ? t.band_clip : clip;
        for (int i = 0; i < 4; ++i) {
            const point_t& a = *q.p[i];
            const point_t& b = *q.p[(i + 1) & 3];
            if (a.sx != b.sx || a.sy != b.sy) draw_line(st, bm, line_clip, a.sx, a.sy, b.sx, b.sy, wire, false);
        }
        return;
    }
    const u32 word = (q.colour & 0x80000000u) ? ~q.colour : q.colour;
    if (const point_t* second = line_end(q)) {
        const rectangle& line_clip = t.band ? t.band_clip : clip;
        draw_line(st, bm, line_clip, q.p[0]->sx, q.p[0]->sy, second->sx, second->sy, word & ~0x01000000u,
                  (word & 0x01000000u) != 0);
        return;
    }
    if (st.mode.own_rasteriser) fill_quad(st, bm, clip, q, word);
    else walk_quad(st, bm, clip, q, word);
}

bool is_fighter_shadow(const raster_state& st, const quad_t& q) {
    return st.stamping && (q.colour & 0x01000000u) && fighter_quad(q);
}

void merge_shaded(raster_state& st) {
    st.shaded_first = std::min(st.shaded_first, t.shaded_first);
    st.shaded_last = std::max(st.shaded_last, t.shaded_last);
}

} // namespace

bool shadow_depth_on(const raster_mode& mode) {
    static const bool off = std::getenv("QK_NO_SHADOW_DEPTH") != nullptr;
    return mode.own_rasteriser && mode.translucent_shadows && !off;
}

void fill_rows(const rectangle& clip, const f32 (&y)[4], s32& first, s32& last) {
    f32 ymin = y[0], ymax = y[0];
    for (int i = 1; i < 4; ++i) {
        if (y[i] < ymin) ymin = y[i];
        if (y[i] > ymax) ymax = y[i];
    }
    first = std::max(clip.min_y, f32_to_s32(std::ceil(ymin - 0.5f)));
    last = std::min(clip.max_y, minus_one(f32_to_s32(std::ceil(ymax - 0.5f))));
}

void set_span_recorder(std::vector<raster_span>* spans, u32 poly) {
    t.recorder = spans;
    t.record_poly = poly;
}

void record_quad_spans(raster_state& state, s32 w, s32 h, const view_t& view, const quad_t& quad,
                       std::vector<raster_span>& spans, u32 poly) {
    // A picture of the size without pixels: the recorder writes none.
    bitmap_rgb32 shape;
    shape.width = w;
    shape.height = h;
    set_span_recorder(&spans, poly);
    draw_quad(state, shape, view, quad);
    set_span_recorder(nullptr, 0);
}

const point_t* line_end(const quad_t& q) {
    const point_t& p0 = *q.p[0];
    const point_t* second = nullptr;
    for (int i = 1; i < 4; ++i) {
        const point_t& p = *q.p[i];
        if (p.sx == p0.sx && p.sy == p0.sy) continue;
        if (!second) second = &p;
        else if (p.sx != second->sx || p.sy != second->sy) return nullptr;
    }
    return second;
}

bool clip_line(const rectangle& clip, s32 ax, s32 ay, s32 bx, s32 by, s64& sx, s64& sy, s64& ex, s64& ey) {
    const double x0 = ax, y0 = ay;
    const double dx = static_cast<double>(bx) - x0, dy = static_cast<double>(by) - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - clip.min_x, clip.max_x - x0, y0 - clip.min_y, clip.max_y - y0};
    double t0 = 0, t1 = 1;
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
    }
    if (t0 > t1) return false;
    sx = ax;
    sy = ay;
    ex = bx;
    ey = by;
    if (t1 < 1) {
        ex = std::lround(x0 + t1 * dx);
        ey = std::lround(y0 + t1 * dy);
    }
    if (t0 > 0) {
        sx = std::lround(x0 + t0 * dx);
        sy = std::lround(y0 + t0 * dy);
    }
    return true;
}

void draw_quad(raster_state& state, bitmap_rgb32& bitmap, const view_t& view, const quad_t& quad) {
    const rectangle clip = picture_clip(view, bitmap);
    if (clip.min_x > clip.max_x || clip.min_y > clip.max_y) return;
    draw_clipped(state, bitmap, clip, quad);
}

void raster_quads(raster_state& st, bitmap_rgb32& bm, const view_t& view, quad_t* const* quads, s32 n) {
    n = std::max(n, 0);
    const pick_spot& spot = pick();
    const bool picking = spot.parsed && static_cast<u64>(static_cast<s64>(spot.frame)) == st.frame_counter &&
                         spot.x >= 0 && spot.x < bm.width && spot.y >= 0 && spot.y < bm.height;

    if (shadow_depth_on(st.mode)) {
        const std::size_t pixels = static_cast<std::size_t>(bm.width) * static_cast<std::size_t>(bm.height);
        if (bm.width == st.stamp_width && pixels <= st.stamps.size() &&
            static_cast<s64>(st.stamp_base) + st.previous_count + n <= stamp_limit) {
            st.stamp_base = st.stamp_base + st.previous_count + 1;
        } else {
            st.stamps.assign(std::max(pixels, st.stamps.size()), 0);
            st.stamp_width = bm.width;
            st.stamp_base = 0;
        }
        st.previous_count = n;
        st.not_fighter.resize(static_cast<std::size_t>(n));
        for (s32 i = 0; i < n; ++i) st.not_fighter[static_cast<std::size_t>(i)] = fighter_quad(*quads[i]) ? 0 : 1;
        st.stamping = true;
    }

    const rectangle clip = picture_clip(view, bm);
    t.shaded_first = no_rows_first;
    t.shaded_last = no_rows_last;

    if (st.mode.own_rasteriser && !picking && !serial_forced() && n >= 1 && clip.min_y <= clip.max_y &&
        clip.min_x <= clip.max_x) {
        std::mutex merge_lock;
        row_pool::instance().run(
            clip.max_y - clip.min_y + 1,
            [&](s32 from, s32 to) {
                rectangle band = clip;
                band.min_y = clip.min_y + from;
                band.max_y = clip.min_y + to - 1;
                t.band = true;
                t.band_clip = clip;
                t.band_first = band.min_y;
                t.band_last = band.max_y;
                t.shaded_first = no_rows_first;
                t.shaded_last = no_rows_last;
                for (s32 i = 0; i < n; ++i) {
                    t.current = i;
                    t.fighter_shadow = is_fighter_shadow(st, *quads[i]);
                    draw_clipped(st, bm, band, *quads[i]);
                }
                t.band = false;
                t.fighter_shadow = false;
                t.band_first = -0x40000000;
                t.band_last = 0x40000000;
                std::lock_guard<std::mutex> guard(merge_lock);
                merge_shaded(st);
            },
            4, false);
    } else if (clip.min_x <= clip.max_x && clip.min_y <= clip.max_y) {
        for (s32 i = 0; i < n; ++i) {
            const quad_t& q = *quads[i];
            t.current = i;
            t.fighter_shadow = is_fighter_shadow(st, q);
            const u32 before = picking ? bm.row(spot.y)[spot.x] : 0;
            draw_clipped(st, bm, clip, q);
            if (picking && bm.row(spot.y)[spot.x] != before) {
                std::fprintf(stderr, "pick: quad %d/%d obj %06x col %06x z %.2f:", i, n, q.id, q.colour & 0xFFFFFFu,
                             static_cast<double>(q.z));
                for (const point_t* p : q.p) std::fprintf(stderr, " (%d,%d z%.2f)", p->sx, p->sy, static_cast<double>(p->z));
                std::fprintf(stderr, "\n");
            }
        }
    }
    merge_shaded(st);
    st.stamping = false;
    t.fighter_shadow = false;
}

void resolve_shadows(raster_state& st, bitmap_rgb32& bm, const rectangle& rect, under_colour under, const void* ctx) {
    const s32 first = std::max({rect.min_y, st.shaded_first, 0});
    const s32 last = std::min({rect.max_y, st.shaded_last, bm.height - 1});
    st.shaded_first = no_rows_first;
    st.shaded_last = no_rows_last;
    const s32 x0 = std::max(rect.min_x, 0), x1 = std::min(rect.max_x, bm.width - 1);
    for (s32 y = first; y <= last; ++y) {
        u32* row = bm.row(y);
        for (s32 x = x0; x <= x1; ++x) {
            const u32 p = row[x];
            if (p == pixel_empty) continue;
            if ((p >> 24) == 0xFD) {
                const u32 below = under ? under(ctx, x, y) : 0;
                row[x] = ((below >> 1) & 0x7F7F7Fu) + (p & 0x7F7F7Fu);
            } else {
                row[x] = p & 0x40FFFFFFu;
            }
        }
    }
}

} // namespace kestrel_video
