#pragma once
// The interface of a renderer that draws one frame's 3D on the GPU, and the two
// flat records the board hands it: polygons and spans. Both arrays go to the
// GPU byte for byte, so their layouts are fixed here and checked below.
//
// Whatever implements gpu3d must give, pixel for pixel, the CPU rasteriser's
// picture for the same quads. Per pixel (indices are positions in the polygon
// array, which is in drawing order):
//  - owner: the greatest index among non-shadow polygons with a span over the
//    pixel (a checkerboard polygon only where x and y have the same parity);
//  - depth: the same among those that are neither checkerboard nor owner-only;
//  - shade: the least index among shadow polygons over the pixel that come
//    after the owner and, for a fighter's shadow, do not meet a depth polygon
//    of their own batch that lacks the not-a-fighter flag.
// Into a CPU picture: owner only gives its colour word; owner and shade give
// ((O >> 1) & 0x7F7F7F) + ((S >> 1) & 0x7F7F7F) tagged 0x01; a shade alone
// over 0xFF000000 gives (S >> 1) & 0x7F7F7F tagged 0xFD, over any other pixel
// p the sum with ((p >> 1) & 0x7F7F7F) tagged 0x01. Into a texture (RGBA, 8
// bits a channel): nothing drawn is (0, 0, 0, 255), an owner its colour with
// alpha 0, a shade alone each channel of the half colour over 127, alpha 128.

#include <cstddef>
#include <type_traits>

#include "core/common/types.h"

struct SDL_GPUTexture;

/// One polygon of a frame, 72 bytes.
struct gpu3d_poly {
    f32 x[4] = {};          ///< float screen x of the four points, in the quad's order
    f32 y[4] = {};
    s32 clip_min_x = 0;
    s32 clip_max_x = 0;
    s32 clip_min_y = 0;
    s32 clip_max_y = 0;
    s32 first_row = 0;      ///< rows the GPU makes spans for (flag gpu_spans only)
    s32 row_count = 0;
    u32 first_slot = 0;     ///< its first span slot, counted from the end of the given spans
    u32 colour = 0;         ///< the word in use: already complemented when bit 31 was set
    u32 flags = 0;
    u32 batch = 0;          ///< the flush it came from within the frame
};

/// One span of a row, 16 bytes; x0 > x1 is empty.
struct gpu3d_span {
    u32 poly = 0;
    s32 y = 0;
    s32 x0 = 0;
    s32 x1 = 0;
};

static_assert(sizeof(gpu3d_poly) == 72);
static_assert(offsetof(gpu3d_poly, x) == 0);
static_assert(offsetof(gpu3d_poly, y) == 16);
static_assert(offsetof(gpu3d_poly, clip_min_x) == 32);
static_assert(offsetof(gpu3d_poly, clip_max_x) == 36);
static_assert(offsetof(gpu3d_poly, clip_min_y) == 40);
static_assert(offsetof(gpu3d_poly, clip_max_y) == 44);
static_assert(offsetof(gpu3d_poly, first_row) == 48);
static_assert(offsetof(gpu3d_poly, row_count) == 52);
static_assert(offsetof(gpu3d_poly, first_slot) == 56);
static_assert(offsetof(gpu3d_poly, colour) == 60);
static_assert(offsetof(gpu3d_poly, flags) == 64);
static_assert(offsetof(gpu3d_poly, batch) == 68);
static_assert(sizeof(gpu3d_span) == 16);
static_assert(offsetof(gpu3d_span, poly) == 0);
static_assert(offsetof(gpu3d_span, y) == 4);
static_assert(offsetof(gpu3d_span, x0) == 8);
static_assert(offsetof(gpu3d_span, x1) == 12);
static_assert(std::has_unique_object_representations_v<gpu3d_span>);

/// Flags of gpu3d_poly.
namespace gpu3d_flag {
inline constexpr u32 shadow = 0x01;          ///< translucent: shades pixels instead of owning them
inline constexpr u32 checker = 0x02;         ///< owns only pixels whose x and y have the same parity
inline constexpr u32 fighter_shadow = 0x04;  ///< skips pixels whose depth polygon is a fighter's of its batch
inline constexpr u32 not_fighter = 0x08;     ///< not part of a fighter's model
inline constexpr u32 gpu_spans = 0x10;       ///< spans made on the GPU from the float points
inline constexpr u32 owner_only = 0x20;      ///< takes pixels, never becomes a depth polygon
} // namespace gpu3d_flag

/// A renderer of one frame's 3D polygons. The slot order of the virtual
/// operations is part of the interface: keep it.
class gpu3d {
public:
    virtual ~gpu3d() = default;

    /// The renderer's name for logs and for the host's choice (at most 63 characters).
    virtual const char* name() const = 0;
    /// The device is a software rasteriser.
    virtual bool is_software() const { return false; }
    /// Draws into out (W x H pixels, pitch W, holding what lies under the 3D),
    /// changing only rows y0..y1 (clamped to the picture). Refuses W <= 0,
    /// H <= 0 and out_bytes < W x H x 4; no polygons, or y1 < y0, is success
    /// with nothing changed. ms, when given, gets the GPU time.
    virtual bool draw(const gpu3d_poly* polys, u64 poly_count, const gpu3d_span* spans, u64 span_count, u64 slots,
                      u32* out, u64 out_bytes, s32 w, s32 h, s32 y0, s32 y1, f64* ms) = 0;
    /// Makes n texture targets of W x H (nothing to do when they exist so).
    virtual bool make_targets(s32 /*w*/, s32 /*h*/, s32 /*n*/) { return false; }
    /// The i-th target texture, null when out of range.
    virtual SDL_GPUTexture* target(s32 /*i*/) const { return nullptr; }
    /// How many times the targets were made; wrappers of them remake on a change.
    virtual u64 generation() const { return 0; }
    /// Draws the whole picture into target i (W x H must be the targets' size);
    /// returns once submitted: the next use of that target waits for it.
    virtual bool draw_to_target(const gpu3d_poly* /*polys*/, u64 /*poly_count*/, const gpu3d_span* /*spans*/,
                                u64 /*span_count*/, u64 /*slots*/, s32 /*w*/, s32 /*h*/, s32 /*y0*/, s32 /*y1*/,
                                s32 /*i*/) {
        return false;
    }
    /// Lets the targets go (their pictures waited for); make_targets makes them again.
    virtual void release_targets() {}

    /// How many times the GPU work of one picture is recorded; below 1 counts as 1.
    s32 repeat = 1;
};
