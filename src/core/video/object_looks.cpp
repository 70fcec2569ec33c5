// The looks' colour changes of a drawn polygon: HSV classes, the part
// entry's recolouring, the outfit themes, the skin matching, the build-up's
// phases and the two metal looks. All on the palette's 5-bit components,
// before the light.

#include "core/video/object_looks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrel_video {

namespace {

/// std::lround(x) clamped to 0..top, without the library call (the same
/// result for every float): NaN, anything below a half and anything past
/// 2^63 (where lround overflows to its most negative value) give 0; x + 0.5
/// is exact in double, so its floor rounds halves away from zero.
u32 round_clamped(f32 x, u32 top) {
    if (!(x >= 0.5f && x < 0x1p63f)) return 0;
    // Leaves early so the cast below only sees values under top: with top 31, both 30.5 and 1e20
    // give 31.
    if (x >= static_cast<f32>(top) - 0.5f) return top;
    return static_cast<u32>(static_cast<f64>(x) + 0.5);
}

u32 to5(f32 x) { return round_clamped(x * 31.0f, 31); }

/// Hue taken mod 1 into [0, 1).
f32 wrap_hue(f32 h) {
    h -= std::floor(h);
    // A tiny negative hue such as -1e-9 rounds to exactly 1 after the floor is taken off, and 1 is
    // the same hue as 0.
    return h >= 1.0f ? 0.0f : h;
}

/// Components from hue, value and chroma.
void from_chroma(f32 h, f32 v, f32 c, u32& r5, u32& g5, u32& b5) {
    // Hue 0.25 with value and chroma 1 gives hh 1.5, sextant 1 and x 0.5, so red 0.5, green 1,
    // blue 0, or 16, 31, 0 in 5 bits.
    const f32 hh = wrap_hue(h) * 6.0f;
    const int sextant = static_cast<int>(hh);
    // hh mod 2: hh lies in [0, 6], so taking 0, 2 or 4 off is exact.
    const f32 x = c * (1.0f - std::fabs(hh - 2.0f * static_cast<f32>(sextant / 2) - 1.0f));
    const f32 m = v - c;
    f32 r = 0, g = 0, b = 0;
    switch (sextant) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    // Also catches hh rounded up to 6, where x is 0 and the result is plain red.
    default: r = c, b = x; break;
    }
    r5 = to5(r + m);
    g5 = to5(g + m);
    b5 = to5(b + m);
}

bool skin_hue(f32 h) { return h > 0.015f && h < 0.13f; }

struct ramp_row {
    f32 t, r, g, b;
};
// t must rise strictly from 0 to 1, as gold_colour divides by the distance between neighbours.
constexpr std::array<ramp_row, 6> gold_ramp{{
    {0.00f, 0.20f, 0.09f, 0.01f},
    {0.30f, 0.55f, 0.30f, 0.04f},
    {0.58f, 0.91f, 0.72f, 0.19f},
    {0.80f, 1.00f, 0.88f, 0.42f},
    {0.93f, 1.00f, 0.96f, 0.74f},
    {1.00f, 1.00f, 0.99f, 0.93f},
}};

u32 byte_of(f32 x) { return round_clamped(std::clamp(x, 0.0f, 1.0f) * 255.0f, 255); }

} // namespace

hsv to_hsv(u32 r5, u32 g5, u32 b5) {
    const f32 r = static_cast<f32>(r5 & 0x1F) / 31.0f, g = static_cast<f32>(g5 & 0x1F) / 31.0f,
              b = static_cast<f32>(b5 & 0x1F) / 31.0f;
    const f32 mx = std::max({r, g, b}), mn = std::min({r, g, b});
    hsv out;
    out.v = mx;
    out.s = mx > 0 ? (mx - mn) / mx : 0.0f;
    const f32 d = mx - mn;
    // Greys and black have no hue and would divide by zero below.
    if (d <= 0) return out;
    f32 h;
    // Exact comparison works because mx is a copy of one of the three. Red 1, green 0, blue 0.5
    // gives -0.5 / 6, which wraps to about 0.917.
    if (mx == r) h = (g - b) / d;
    else if (mx == g) h = (b - r) / d + 2.0f;
    else h = (r - g) / d + 4.0f;
    out.h = wrap_hue(h / 6.0f);
    return out;
}

void from_hsv(f32 h, f32 s, f32 v, u32& r5, u32& g5, u32& b5) { from_chroma(h, v, s * v, r5, g5, b5); }

// The first rule that fits wins, so the order matters. With hue 0.08 and saturation 0.5, a value
// of 0.8 is kept while 0.4 falls through to outfit.
colour_class classify(const hsv& c) {
    // The exact opposite of skin_hue, limits included.
    const bool low = c.h <= 0.015f || c.h >= 0.13f;
    if ((c.s < 0.2f && low) || (!low && c.s <= 0.15f)) return colour_class::grey;
    if (c.h <= 0.015f && c.s > 0.9f) return colour_class::kept;
    if (!low && c.s > 0.15f && c.s < 0.75f && c.v > 0.45f) return colour_class::kept;
    if (!low && c.s > 0.9f && c.h < 0.04f) return colour_class::kept;
    return colour_class::outfit;
}

bool recolour(const look_part& part, u32& r5, u32& g5, u32& b5) {
    const hsv c = to_hsv(r5, g5, b5);
    // A saturation of zero or more recolours every colour and keeps only its scaled brightness. A
    // negative one picks the selective way below, by class.
    if (part.saturation >= 0) {
        from_hsv(part.hue, part.saturation, c.v * part.value_scale, r5, g5, b5);
        return true;
    }
    const colour_class k = classify(c);
    // Kept colours never change, and greys only up to a value of 0.55, so bright greys and whites
    // stay.
    if (k != colour_class::outfit && !(k == colour_class::grey && c.v <= 0.55f)) return false;
    // The lower limits make the new hue visible on pale or dark colours.
    from_hsv(part.hue, std::max(0.6f, c.s), std::max(0.3f, c.v), r5, g5, b5);
    return true;
}

void skin_stats::add(const hsv& c) {
    // Holds sums, not means; readers divide by count. Once full, the means stay fixed.
    if (count >= most) return;
    h += c.h;
    s += c.s;
    v += c.v;
    ++count;
}

void skin_sample(const hsv& c, skin_stats& look) {
    if (c.v <= 0.28f) return;
    const bool light = skin_hue(c.h) && c.s > 0.15f && c.s <= 0.6f;
    const bool deep = c.h >= 0.04f && c.h < 0.13f && c.s > 0.6f && c.s < 0.8f;
    if (light || deep) look.add(c);
}

bool skin_match(const skin_stats& look, skin_stats& model, bool add, u32& r5, u32& g5, u32& b5) {
    if (look.count == 0) return false;
    const hsv c = to_hsv(r5, g5, b5);
    if (!(c.v > 0.28f && skin_hue(c.h) && c.s > 0.15f && c.s < 0.8f)) return false;
    // Added before the mean is taken, so the first colour of a model is compared with itself.
    if (add) model.add(c);
    const auto n = static_cast<f64>(look.count);
    // A model with no samples yet (drawn only for the free camera) counts its colour as its mean.
    const f64 own = model.count > 0 ? model.v / static_cast<f64>(model.count) : f64{c.v};
    const f64 v = std::clamp(f64{c.v} + (look.v / n - own), 0.05, 1.0);
    from_hsv(static_cast<f32>(look.h / n), static_cast<f32>(look.s / n), static_cast<f32>(v), r5, g5, b5);
    return true;
}

void theme_histogram::begin(u32 look_generation, u64 f) {
    // Another look drops the old counts and median, which belong to different colours. Further
    // calls within the same frame and look change nothing.
    if (!started || generation != look_generation) {
        *this = theme_histogram{};
        generation = look_generation;
    } else if (frame != f) {
        // The finished frame's median: the first bin where half the count is reached.
        u64 total = 0;
        for (const u32 n : counts) total += n;
        // A frame that counted nothing keeps the earlier median.
        if (total > 0) {
            u64 seen = 0;
            for (std::size_t i = 0; i < bins; ++i) {
                seen += counts[i];
                // Counts of 3, 1 and 4 make 8: after the first bin 6 is too little, after the
                // second 8 is enough, so the median is bin 1.
                if (2 * seen >= total) {
                    median = static_cast<s32>(i);
                    break;
                }
            }
        }
        counts.fill(0);
    }
    started = true;
    frame = f;
}

s32 histogram_bin(const hsv& c) {
    const s32 hue = std::clamp(static_cast<s32>(c.h * 16.0f), 0, 15);
    const s32 level = static_cast<s32>(round_clamped(c.v * 31.0f, 31));
    // Brightness weighs more than hue in the order, which is what makes the median split mostly
    // dark from light. Hue 0.3 at level 16 gives 4 + 16 * 16 = 260, and the highest bin is 511.
    return hue + 16 * level;
}

// Changes the components only when it returns true. d turns the hue in the themes that keep the h
// set below.
bool outfit_theme_colour(s32 theme, f32 d, u32& r5, u32& g5, u32& b5, theme_histogram* histogram, bool count) {
    const hsv c = to_hsv(r5, g5, b5);
    const bool outfit = classify(c) == colour_class::outfit && c.s > 0.28f && c.v > 0.12f;
    // Skin hues that are strongly saturated or dark count as clothing here, even where classify
    // does not call them outfit.
    const bool skin = skin_hue(c.h) && c.v > 0.12f && (c.s >= 0.75f || (c.s > 0.28f && c.s < 0.75f && c.v <= 0.45f));
    if (!outfit && !skin) return false;
    f32 h = wrap_hue(c.h + d), v = c.v, chroma = c.s * c.v;
    switch (theme) {
    case 1:
    case 2: {
        if (!histogram) return false;
        const s32 bin = histogram_bin(c);
        // Counted before the median test, so a look's first frame gathers its colours although
        // none is changed yet.
        if (count) ++histogram->counts[static_cast<std::size_t>(bin)];
        // The darker and lower-hued half of the look's colours: a colour in the median bin counts as below it.
        if (histogram->median < 0 || bin > histogram->median) return false;
        if (theme == 1) {
            h = c.h;
            v = 0.95f;
            chroma = c.s * v;
        } else {
            // A fixed light colour: a warm off-white.
            h = 0.11f;
            v = 0.95f;
            chroma = 0.12f * v;
        }
        break;
    }
    case 3:
        // Squeezes all hues into 0.47 to 0.77, keeping their order.
        h = wrap_hue(0.47f + 0.3f * c.h);
        chroma = std::max(0.6f, c.s) * v;
        break;
    case 4:
        // Squeezes the hues into a band across the wrap: 0.5 gives 1.055, so 0.055.
        h = wrap_hue(0.97f + 0.17f * c.h);
        v = std::max(0.45f, c.v);
        chroma = std::max(0.65f, c.s) * v;
        break;
    case 5:
        // Leaves only two hues, half a turn apart, both turned by d.
        h = wrap_hue((c.h < 0.5f ? 0.0f : 0.5f) + d);
        chroma = std::max(0.65f, c.s) * v;
        break;
    case 6:
        v = std::max(0.9f, c.v);
        // Chroma equal to the value means full saturation.
        chroma = v;
        break;
    case 7:
        v = std::max(0.85f, c.v);
        chroma = 0.32f * v;
        break;
    default:
        // Dark colours turned into this hue range are brightened: a value of 0.4 becomes 0.76.
        if (h > 0.07f && h < 0.28f && c.v < 0.7f) {
            v = 0.6f + 0.4f * c.v;
            chroma = std::max(0.7f, c.s) * v;
        }
        break;
    }
    from_chroma(h, v, chroma, r5, g5, b5);
    return true;
}

// Polygons change in order of their index, in four waves: white from first on, grey four frames
// behind, white again from second on, normal four frames behind that. The tests run from the
// earliest wave to the latest, and the first one that has not reached i decides.
build_phase phase_of(const object_look& l, s64 i) {
    const s64 f = l.frames, t1 = l.first, t2 = l.second, n = std::max(1, l.polygons);
    // With 160 polygons and 16 steps, 1 is reached at once, 81 after 8 frames and all after 16.
    // Each use tests for a negative since beforehand.
    const auto shown = [&](s64 since, s64 steps) { return std::min(n, since * n / steps + 1); };
    if (f < t1 || i >= shown(f - t1, 16)) return build_phase::hidden;
    if (f - 4 < t1 || i >= shown(f - 4 - t1, 16)) return build_phase::white;
    if (f < t2 || i >= shown(f - t2, 10)) return build_phase::grey;
    if (f - 4 < t2 || i >= shown(f - 4 - t2, 10)) return build_phase::white;
    return build_phase::normal;
}

void phase_colour(build_phase p, u32& r5, u32& g5, u32& b5) {
    if (p == build_phase::white) {
        r5 = g5 = b5 = 31;
    } else if (p == build_phase::grey) {
        // The weights add up to 100, so dividing by 200 halves the brightness: black gives 9 and
        // white 15 + 9 = 24.
        const u32 g = (30 * r5 + 59 * g5 + 11 * b5) / 200 + 9;
        r5 = g5 = b5 = g;
    }
}

void silver_components(u32& r5, u32& g5, u32& b5) {
    // Squeezes the brightest component into 0.8 to 1, so even black turns into a light metal: 23,
    // 24, 25.
    const f32 m = static_cast<f32>(std::max({r5, g5, b5})) / 31.0f * 0.2f + 0.8f;
    r5 = round_clamped(m * 0.93f * 31.0f, 31);
    g5 = round_clamped(m * 0.96f * 31.0f, 31);
    b5 = round_clamped(m * 31.0f, 31);
}

// The same squeeze without a tint: black gives 25, full brightness 31.
u32 gold_grey(u32 r5, u32 g5, u32 b5) {
    const f32 m = static_cast<f32>(std::max({r5, g5, b5})) / 31.0f * 0.2f + 0.8f;
    return round_clamped(m * 31.0f, 31);
}

u32 gold_colour(u32 colour) {
    // Reads only the lowest byte as the grey level and raises the contrast around the middle: 128
    // gives about 0.553, 0 is cut to 0 and 255 to 1.
    const f32 t = std::clamp((static_cast<f32>(colour & 0xFF) / 255.0f - 0.5f) * 1.6f + 0.55f, 0.0f, 1.0f);
    std::size_t k = 1;
    while (k + 1 < gold_ramp.size() && t > gold_ramp[k].t) ++k;
    const ramp_row& a = gold_ramp[k - 1];
    const ramp_row& b = gold_ramp[k];
    // For 0.553 the rows at 0.30 and 0.58 are mixed with u about 0.9.
    const f32 u = (t - a.t) / (b.t - a.t);
    const u32 rgb = byte_of(a.r + (b.r - a.r) * u) << 16 | byte_of(a.g + (b.g - a.g) * u) << 8 |
                    byte_of(a.b + (b.b - a.b) * u);
    return (colour & 0xFF000000u) | rgb;
}

outfit_switches outfit_switches_from(const char* outfit, const char* theme) {
    outfit_switches sw;
    const auto number = [](const char* text, f32& out) {
        if (!text || !*text) return false;
        char* end = nullptr;
        const f32 v = std::strtof(text, &end);
        // The whole text must be one finite number; otherwise out keeps its value and the switch
        // counts as not given.
        if (end == text || *end != '\0' || !std::isfinite(v)) return false;
        out = v;
        return true;
    };
    if (outfit && std::string_view(outfit) == "off") sw.off = true;
    else sw.has_shift = number(outfit, sw.shift);
    f32 t = 0;
    if (number(theme, t)) {
        sw.has_theme = true;
        // The fraction is dropped, so "3.7" selects theme 3.
        sw.theme = static_cast<s32>(t);
    }
    return sw;
}

bool outfit_of(const outfit_switches& sw, const object_look& l, f32& shift, s32& theme) {
    // A look with a negative shift has no outfit change, and a shift from the switch cannot turn
    // one on.
    if (sw.off || l.outfit_shift < 0) return false;
    shift = sw.has_shift ? sw.shift : l.outfit_shift;
    theme = sw.has_theme ? sw.theme : l.outfit_theme;
    return shift >= 0;
}

} // namespace kestrel_video
