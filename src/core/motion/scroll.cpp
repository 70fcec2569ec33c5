// Sub-pixel scrolling: the game's camera words turned into registers the way
// the game turns them (all differences 16 bits wide), and the position of a
// layer between the frames' samples.

#include "core/motion/scroll.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrel_motion {

namespace {

/// Steps of at most this many pixels are always followed; steps up to the
/// long limit only when they keep to the step before within the short one.
constexpr f64 short_step = 24;
constexpr f64 long_step = 160;

/// An arithmetic shift right by one of a 16-bit difference.
u16 half_of(u16 difference) { return static_cast<u16>(static_cast<s16>(difference) >> 1); }

struct axis_view {
    const scroll_ring& ring;
    s64 last;
    scroll_axis axis;

    f64 width() const { return axis == scroll_axis::x ? 512.0 : 1024.0; }
    const scroll_sample& at(s64 k) const { return ring[static_cast<std::size_t>(k & 15)]; }
    bool usable(s64 k) const { return k >= 0 && k >= last - 15 && at(k).frame == static_cast<s32>(static_cast<u32>(k)); }
    f64 position(s64 k) const { return axis == scroll_axis::x ? at(k).x : at(k).y; }
    f64 next(s64 k) const { return axis == scroll_axis::x ? at(k).next_x : at(k).next_y; }
    /// Sample k's position against sample L's, on the axis's circle.
    f64 value(s64 k) const { return wrap_scroll(position(k) - position(last), width()); }
    /// A step is followed when short, or when not too long and like the step before.
    static bool plausible(f64 step, bool before_known, f64 before) {
        return std::fabs(step) <= short_step ||
               (before_known && std::fabs(step) <= long_step && std::fabs(step - before) <= short_step);
    }
};

} // namespace

f64 wrap_scroll(f64 x, f64 w) { return x - w * std::round(x / w); }

camera_position camera_scroll(const camera_words& c, bool selection) {
    const u16 h = half_of(static_cast<u16>(c.y0 - c.y1));
    u16 x, yb, s;
    if (selection) {
        x = static_cast<u16>(c.x0 - half_of(static_cast<u16>(c.x0 - c.x1)));
        yb = static_cast<u16>(c.y0 - h);
        s = static_cast<u16>(c.y1 + yb);
    } else {
        x = c.x0;
        yb = c.y0;
        s = static_cast<u16>(c.y0 + c.y1 + ((c.y0 - c.y1) & 1) + h);
    }
    camera_position p;
    p.x_register = static_cast<u16>((x >> 5) & 0x3FF);
    p.y_register = static_cast<u16>((yb & 0xE000) | (((s >> 1) + 33) & 0x3FF));
    p.exact_x = static_cast<f32>((x >> 5) & 0x1FF) + static_cast<f32>(x & 0x1F) / 32.0f;
    p.exact_y = static_cast<f32>(p.y_register & 0x3FF) + static_cast<f32>(s & 1) / 2.0f;
    return p;
}

f64 scroll_at(const scroll_ring& ring, s64 last, f64 t, scroll_axis axis) {
    const axis_view v{ring, last, axis};
    if (!(t >= -1e18 && t <= 1e18)) return 0;  // no display time at all
    const s64 d = std::min(last, static_cast<s64>(std::floor(t)));
    if (d < 0 || !v.usable(d)) return 0;
    const f64 r = v.value(d);
    const f64 a = t - static_cast<f64>(d);
    if (a <= 0) return r;
    const bool e_known = d > 0 && v.usable(d - 1);
    const f64 e = e_known ? v.value(d - 1) : 0;
    if (d == last) {
        const scroll_sample& s = v.at(last);
        if (s.next_known) {
            // The camera's position for the other selection: the next frame's, as far as it is plausible.
            const f64 n = wrap_scroll(v.next(last) - v.position(last), v.width());
            return axis_view::plausible(n, e_known, r - e) ? std::min(1.0, a) * n : 0;
        }
        if (!e_known) return r;
        const f64 o = r - e;
        const bool steady = std::fabs(o) <= short_step ||
                            (d != 1 && v.usable(d - 2) && std::fabs(o) <= long_step &&
                             std::fabs(o - (v.value(d - 1) - v.value(d - 2))) <= short_step);
        return steady ? r + o * std::min(1.0, a) : r;
    }
    if (!v.usable(d + 1)) return r;
    const f64 step = v.value(d + 1) - r;
    return axis_view::plausible(step, e_known, r - e) ? r + step * a : r;
}

bool camera_scroll_near(const scroll_sample& sample, s32 tolerance) {
    const s64 x_register = sample.registers & 0xFFFF, y_register = sample.registers >> 16;
    const auto wrapped = [](s64 v, s64 w) { return ((v + w / 2) % w + w) % w - w / 2; };
    const s64 wx = wrapped(sample.camera_x - x_register, 512);
    const s64 wy = wrapped(sample.camera_y - y_register, 1024);
    return std::llabs(wx) <= tolerance && std::llabs(wy) <= tolerance;
}

} // namespace kestrel_motion
