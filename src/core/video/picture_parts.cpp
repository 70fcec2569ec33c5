#include "core/video/picture_parts.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kestrel_video {

namespace {

/// Rows of one band of the changed-rectangle search.
constexpr s32 band_rows = 32;
/// Two changed bands become one rectangle unless that adds more than this many pixels.
constexpr f64 merge_slack = 80000.0;

/// A layer a part may read: pixels, and a size and pitch that keep every read inside its rows.
const gpu_parts::layer* readable_layer(const gpu_parts& parts, s32 index) {
    if (index < 0 || index >= gpu_parts::layer_count) return nullptr;
    const gpu_parts::layer& l = parts.layers[static_cast<std::size_t>(index)];
    if (!l.pixels || l.width <= 0 || l.height <= 0 || l.pitch < l.width) return nullptr;
    return &l;
}

/// A part whose rectangles are numbers and whose destination has an area; any
/// other is skipped, so no conversion below ever sees NaN or infinity.
bool sane_part(const gpu_parts::part& p) {
    if (!std::isfinite(p.dst_x) || !std::isfinite(p.dst_y) || !std::isfinite(p.dst_w) || !std::isfinite(p.dst_h))
        return false;
    if (!(p.dst_w > 0) || !(p.dst_h > 0) || !std::isfinite(p.dst_x + p.dst_w) || !std::isfinite(p.dst_y + p.dst_h))
        return false;
    if (p.layer < 0) return true;
    return std::isfinite(p.src_x) && std::isfinite(p.src_y) && std::isfinite(p.src_w) && std::isfinite(p.src_h);
}

/// The source position along one axis for picture position `pos`, in single
/// precision with the quotient formed first; false outside [0, size).
bool source_at(f32 pos, f32 dst, f32 dst_size, f32 src, f32 src_size, s32 size, s32& out) {
    const f32 ratio = src_size / dst_size;
    const f32 u = std::floor((pos + 0.5f - dst) * ratio + src);
    if (!(u >= 0.0f) || !(u < static_cast<f32>(size))) return false;
    out = static_cast<s32>(u);
    return true;
}

/// Integer columns x in [0, limit) with from <= x (as floats); from must be finite.
s32 first_column_at(f32 from, s32 limit) {
    const f32 c = std::ceil(from);
    if (c <= 0.0f) return 0;
    if (c >= static_cast<f32>(limit)) return limit;
    return static_cast<s32>(c);
}

/// One composed row: each part paints the columns it covers, in list order.
void compose_row(const gpu_parts& parts, s32 y, s32 w, u32* out) {
    std::fill(out, out + w, 0u);
    const f32 yf = static_cast<f32>(y);
    for (const gpu_parts::part& p : parts.parts) {
        if (!sane_part(p)) continue;
        if (!(p.dst_y <= yf && yf < p.dst_y + p.dst_h)) continue;
        s32 from = std::max(first_column_at(p.dst_x, w), std::max(p.col_from, 0));
        s32 to = std::min(first_column_at(p.dst_x + p.dst_w, w), std::min(p.col_to, w));
        if (from >= to) continue;
        if (p.layer < 0) {
            std::fill(out + from, out + to, p.colour & 0xFFFFFFu);
            continue;
        }
        const gpu_parts::layer* l = readable_layer(parts, p.layer);
        s32 v = 0;
        if (!l || !source_at(yf, p.dst_y, p.dst_h, p.src_y, p.src_h, l->height, v)) continue;
        const u32* row = l->pixels + static_cast<s64>(v) * l->pitch;
        for (s32 x = from; x < to; ++x) {
            s32 u = 0;
            if (!source_at(static_cast<f32>(x), p.dst_x, p.dst_w, p.src_x, p.src_w, l->width, u)) continue;
            const u32 px = row[u];
            if (px != pixel_empty) out[x] = px & 0xFFFFFFu;
        }
    }
}

/// First column of [from, to) whose pixel is drawn, testing 8 at a time; to when none.
s32 first_drawn(const u32* row, s32 from, s32 to) {
    s32 x = from;
    for (; x + 8 <= to; x += 8) {
        u32 all = 0xFFFFFFFFu;
        for (int i = 0; i < 8; ++i) all &= row[x + i] == pixel_empty ? 0xFFFFFFFFu : 0u;
        if (!all) break;
    }
    while (x < to && row[x] == pixel_empty) ++x;
    return x;
}

/// One past the last drawn column of [from, to), from the right 8 at a time; from when none.
s32 end_drawn(const u32* row, s32 from, s32 to) {
    s32 x = to;
    for (; x - 8 >= from; x -= 8) {
        u32 all = 0xFFFFFFFFu;
        for (int i = 1; i <= 8; ++i) all &= row[x - i] == pixel_empty ? 0xFFFFFFFFu : 0u;
        if (!all) break;
    }
    while (x > from && row[x - 1] == pixel_empty) --x;
    return x;
}

/// A 64-bit hash of n pixels: four lanes of two pixels each, every lane
/// multiplied and rotated so that each bit reaches all the others.
u64 hash_pixels(const u32* p, s32 n) {
    constexpr u64 k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full;
    const auto round = [](u64 acc, u64 v) { return std::rotl(acc + v * k2, 31) * k1; };
    const auto pair = [p](s32 i) { return static_cast<u64>(p[i]) | static_cast<u64>(p[i + 1]) << 32; };
    u64 a = k1 + k2, b = k2, c = 0, d = 0 - k1;
    s32 i = 0;
    for (; i + 8 <= n; i += 8) {
        a = round(a, pair(i));
        b = round(b, pair(i + 2));
        c = round(c, pair(i + 4));
        d = round(d, pair(i + 6));
    }
    u64 h = std::rotl(a, 1) + std::rotl(b, 7) + std::rotl(c, 12) + std::rotl(d, 18);
    for (; i < n; ++i) h = round(h, p[i]);
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    return h;
}

f64 area(const gpu_parts::rect& r) {
    return static_cast<f64>(r.y1 - r.y0) * static_cast<f64>(r.x1 - r.x0);
}

} // namespace

u32 parts_pixel_lookup(const gpu_parts& parts, s32 x, s32 y, s32 stop) {
    u32 result = 0;
    const f32 xf = static_cast<f32>(x);
    const f32 yf = static_cast<f32>(y);
    for (const gpu_parts::part& p : parts.parts) {
        if (stop >= 0 && p.layer == stop) break;
        if (!(p.col_from <= x && x < p.col_to)) continue;
        if (!sane_part(p)) continue;
        if (!(p.dst_x <= xf && xf < p.dst_x + p.dst_w && p.dst_y <= yf && yf < p.dst_y + p.dst_h)) continue;
        if (p.layer < 0) {
            result = p.colour & 0xFFFFFFu;
            continue;
        }
        const gpu_parts::layer* l = readable_layer(parts, p.layer);
        if (!l) continue;
        s32 u = 0, v = 0;
        if (!source_at(xf, p.dst_x, p.dst_w, p.src_x, p.src_w, l->width, u)) continue;
        if (!source_at(yf, p.dst_y, p.dst_h, p.src_y, p.src_h, l->height, v)) continue;
        const u32 px = l->pixels[static_cast<s64>(v) * l->pitch + u];
        // Any tag but the empty pixel's counts as drawn.
        if (px != pixel_empty) result = px & 0xFFFFFFu;
    }
    return result;
}

void row_lookup::prepare(const gpu_parts& parts, s32 y, s32 stop) {
    m_entries.clear();
    const f32 yf = static_cast<f32>(y);
    for (const gpu_parts::part& p : parts.parts) {
        if (stop >= 0 && p.layer == stop) break;
        if (!sane_part(p)) continue;
        if (!(p.dst_y <= yf && yf < p.dst_y + p.dst_h)) continue;
        if (p.layer < 0) {
            m_entries.push_back({&p, nullptr, 0});
            continue;
        }
        const gpu_parts::layer* l = readable_layer(parts, p.layer);
        s32 v = 0;
        if (!l || !source_at(yf, p.dst_y, p.dst_h, p.src_y, p.src_h, l->height, v)) continue;
        m_entries.push_back({&p, l->pixels + static_cast<s64>(v) * l->pitch, l->width});
    }
}

u32 row_lookup::at(s32 x) const {
    u32 result = 0;
    const f32 xf = static_cast<f32>(x);
    for (const entry& e : m_entries) {
        const gpu_parts::part& p = *e.part;
        if (!(p.col_from <= x && x < p.col_to)) continue;
        if (!(p.dst_x <= xf && xf < p.dst_x + p.dst_w)) continue;
        if (!e.pixels) {
            result = p.colour & 0xFFFFFFu;
            continue;
        }
        s32 u = 0;
        if (!source_at(xf, p.dst_x, p.dst_w, p.src_x, p.src_w, e.width, u)) continue;
        const u32 px = e.pixels[u];
        if (px != pixel_empty) result = px & 0xFFFFFFu;
    }
    return result;
}

void compose_cpu(const gpu_parts& parts, s32 w, s32 h, std::vector<u32>& out, row_pool& pool) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    out.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (w == 0 || h == 0) return;
    u32* pixels = out.data();
    pool.run(
        h,
        [&](s32 from, s32 to) {
            for (s32 y = from; y < to; ++y) compose_row(parts, y, w, pixels + static_cast<std::size_t>(y) * w);
        },
        1, false);
}

void clear_parts(gpu_parts& parts) {
    parts.parts.clear();
    parts.changed.clear();
    parts.full = false;
    parts.target_3d = -1;
    parts.smooth_3d = false;
    for (gpu_parts::layer& l : parts.layers) l.pixels = nullptr;
}

void add_solid_part(gpu_parts& parts, f32 x, f32 y, f32 w, f32 h, u32 colour) {
    gpu_parts::part p;
    p.layer = -1;
    p.dst_x = x;
    p.dst_y = y;
    p.dst_w = w;
    p.dst_h = h;
    p.colour = colour & 0xFFFFFFu;
    parts.parts.push_back(p);
}

void add_layer_rect(gpu_parts& parts, s32 layer, f32 sx, f32 sy, f32 sw, f32 sh, f32 dx, f32 dy, f32 dw, f32 dh) {
    gpu_parts::part p;
    p.layer = layer;
    p.src_x = sx;
    p.src_y = sy;
    p.src_w = sw;
    p.src_h = sh;
    p.dst_x = dx;
    p.dst_y = dy;
    p.dst_w = dw;
    p.dst_h = dh;
    parts.parts.push_back(p);
}

void parts_begin(parts_frame_state& state, gpu_parts& parts, row_range& dirty_rows, bitmap_rgb32& frame,
                 u32 background, row_pool& pool) {
    const s32 w = frame.width, h = frame.height;
    if (state.reset || state.row_spans.size() != static_cast<std::size_t>(std::max(h, 0))) {
        pool.run(
            h,
            [&frame](s32 from, s32 to) {
                for (s32 y = from; y < to; ++y) std::fill(frame.row(y), frame.row(y) + frame.width, pixel_empty);
            },
            1, false);
        state.row_spans.assign(static_cast<std::size_t>(std::max(h, 0)), row_span{0, w});
        parts.full = true;
        state.unshown_full = true;
    } else {
        // Only what the last frame drew.
        pool.run(
            h,
            [&](s32 from, s32 to) {
                for (s32 y = from; y < to; ++y) {
                    const row_span s = state.row_spans[static_cast<std::size_t>(y)];
                    const s32 a = std::max(s.from, 0), b = std::min(s.to, w);
                    if (a < b) std::fill(frame.row(y) + a, frame.row(y) + b, pixel_empty);
                }
            },
            1, false);
        parts.full = state.unshown_full;
    }
    dirty_rows = row_range{};
    gpu_parts::layer& l = parts.layers[gpu_parts::frame];
    l.pixels = frame.pixels.data();
    l.width = w;
    l.height = h;
    l.pitch = w;
    l.generation = 0;
    add_solid_part(parts, 0, 0, static_cast<f32>(w), static_cast<f32>(h), background);
}

void parts_end(parts_frame_state& state, gpu_parts& parts, const row_range& dirty_rows, bitmap_rgb32& frame,
               bool edge_smoothing, row_pool& pool) {
    const s32 w = frame.width, h = frame.height;
    const std::size_t rows = static_cast<std::size_t>(std::max(h, 0));
    if (state.row_spans.size() != rows || state.rows_shown.size() != rows) {
        // A frame begun at another size, or shown at none yet: nothing of it can be trusted.
        state.row_spans.assign(rows, row_span{0, w});
        state.rows_shown.assign(rows, row_span{});
        parts.full = true;
        state.unshown_full = true;
    }
    // Edge smoothing writes one row beyond the 3D's on each side; a pixel
    // written there must be recorded, or the next frame would never clear it.
    const s32 reach = edge_smoothing ? 1 : 0;
    const s32 first = std::max(dirty_rows.first - reach, 0);
    const s32 last = std::min(dirty_rows.last == -1 ? -1 : dirty_rows.last + reach, h - 1);
    const s32 bands = (h + band_rows - 1) / band_rows;
    std::vector<gpu_parts::rect> found(static_cast<std::size_t>(std::max(bands, 0)));
    pool.run(
        bands,
        [&](s32 from, s32 to) {
            for (s32 k = from; k < to; ++k) {
                gpu_parts::rect band{w, band_rows * k, 0, std::min(h, band_rows * k + band_rows)};
                for (s32 y = band.y0; y < band.y1; ++y) {
                    const std::size_t i = static_cast<std::size_t>(y);
                    const row_span& shown = state.rows_shown[i];
                    row_span now;
                    if (y >= first && y <= last) {
                        const u32* row = frame.row(y);
                        const s32 a = first_drawn(row, 0, w);
                        if (a < w) {
                            now.from = a;
                            now.to = end_drawn(row, a, w);
                            // Pixels are compared only where the columns stayed:
                            // a row whose columns moved has changed anyway.
                            now.hashed = now.same_columns(shown);
                            if (now.hashed) now.hash = hash_pixels(row + a, now.to - a);
                        }
                    }
                    state.row_spans[i] = now;
                    // The host holds the shown frame's row: only a row that
                    // differs from it is uploaded, over both rows' columns.
                    if (now.same(shown)) continue;
                    for (const row_span& s : {shown, now}) {
                        if (s.from >= s.to) continue;
                        band.x0 = std::min(band.x0, std::max(s.from, 0));
                        band.x1 = std::max(band.x1, std::min(s.to, w));
                    }
                }
                found[static_cast<std::size_t>(k)] = band;
            }
        },
        1, false);
    if (!parts.full) {
        for (const gpu_parts::rect& band : found) {
            if (band.x0 >= band.x1) continue;
            if (parts.changed.empty()) {
                parts.changed.push_back(band);
                continue;
            }
            gpu_parts::rect& r = parts.changed.back();
            const gpu_parts::rect u{std::min(r.x0, band.x0), r.y0, std::max(r.x1, band.x1), band.y1};
            if (area(band) + merge_slack + area(r) + merge_slack >= area(u) + merge_slack) r = u;
            else parts.changed.push_back(band);
        }
    }
    state.reset = false;
}

void parts_shown(parts_frame_state& state) {
    state.rows_shown = state.row_spans;
    state.unshown_full = false;
}

} // namespace kestrel_video
