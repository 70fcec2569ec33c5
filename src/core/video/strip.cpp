// Strips: polygons the game gives in viewport coordinates, each after the
// first sharing an edge with the one before; and the polygon colour rule
// (palette through the colour table's brightness levels).

#include <algorithm>

#include "core/video/display_list.h"

namespace kestrel_video {

namespace {

// The second corner's z is read at word 18 and fields lie two words apart, so the first entry
// starts at word 20.
constexpr u32 strip_header_words = 20;

/// A corner in viewport coordinates: no division, no projection.
void strip_corner(const view_t& view, point_t& p, f32 x, f32 y, f32 z) {
    p.x = x;
    p.y = y;
    p.z = z;
    p.xz = x;
    p.yz = y;
    p.fx = (x + static_cast<f32>(view.centre_x) + view.extra) * view.scale;
    // y counts up from the centre and picture rows count down: centre_y 200, y 50 and scale 2 give
    // row 300.
    p.fy = (static_cast<f32>(view.centre_y) - y) * view.scale;
    p.sx = f32_to_s32(p.fx);
    p.sy = f32_to_s32(p.fy);
}

// A type 2 entry ends after one corner (from word 6); the others add a depth at word 12 and a
// second corner from word 14.
u32 entry_words(u32 type) { return type == 2 ? 12 : 20; }

// Repeats the top three bits below the five, so 31 becomes 248 | 7 = 255 and 0 stays 0.
u32 widen5(u32 v) { return (v << 3) | (v >> 2); }

} // namespace

u32 polygon_colour(const list_memory& mem, u16 object_word, s32 level) {
    const u16 p = mem.palette[0x1000 + (object_word & 0x3FF)];
    return components_colour(mem, p & 0x1F, (p >> 5) & 0x1F, (p >> 10) & 0x1F, level);
}

u32 components_colour(const list_memory& mem, u32 r5, u32 g5, u32 b5, s32 level) {
    const u32 l = static_cast<u32>(std::clamp(level, 0, 63));
    r5 &= 0x1F;
    g5 &= 0x1F;
    b5 &= 0x1F;
    // Each component has its own 0x2000 entries, 256 per component value: green 3 at level 10
    // reads 0x230A.
    const u32 r = (mem.colour_table[(r5 << 8) | l] >> 3) & 0x1F;
    const u32 g = (mem.colour_table[0x2000 | (g5 << 8) | l] >> 3) & 0x1F;
    const u32 b = (mem.colour_table[0x4000 | (b5 << 8) | l] >> 3) & 0x1F;
    return widen5(r) << 16 | widen5(g) << 8 | widen5(b);
}

// Steps over the entries by their sizes alone. One type 2 entry and the closing type 0 give 20 +
// 12 + 2 = 34 words, and draw_strip must return the same length for the same list.
u32 skip_strip(const list_reader& list, u32 n) {
    u32 c = strip_header_words;  // the first control word, from n
    // Bound: one lap of the ring.
    while (c < display_state::ring_words && (list.word(n + c) & 3) != 0) c += entry_words(list.word(n + c) & 3);
    return c + 2;
}

u32 draw_strip(display_state& state, const list_memory& mem, u32 n) {
    const list_reader list{mem.list};
    scene_3d& scene = state.scene;
    const view_t& view = scene.view;
    u32 colour_address = list.dword(n + 2);
    point_t* first = scene.take_point();
    point_t* second = scene.take_point();
    // Once room is false it stays false, but the walk goes on, since the returned length must not
    // depend on free points or quads.
    bool room = first && second;
    if (room) {
        strip_corner(view, *first, list.real(n + 6), list.real(n + 8), list.real(n + 10));
        strip_corner(view, *second, list.real(n + 14), list.real(n + 16), list.real(n + 18));
    }
    u32 c = strip_header_words;
    for (; c < display_state::ring_words; ) {
        const u32 at = n + c;
        const u16 control = list.word(at);
        const u32 type = control & 3;
        if (type == 0) break;
        const u32 flags = control >> 8;
        // The high byte halved can reach 127, so it is capped: 0x50 gives 40, 0x80 gives 63.
        const s32 level = std::min(63, (list.word(at + 3) >> 8) >> 1);
        point_t* third = room ? scene.take_point() : nullptr;
        point_t* fourth = room ? scene.take_point() : nullptr;
        room = third && fourth;
        f32 depth;
        if (room) {
            strip_corner(view, *third, list.real(at + 6), list.real(at + 8), list.real(at + 10));
            if (type == 2) {
                *fourth = *third;
                depth = third->z;
            } else {
                depth = list.real(at + 12);
                strip_corner(view, *fourth, list.real(at + 14), list.real(at + 16), list.real(at + 18));
            }
        }
        // The step comes before the lookup and also for entries that draw nothing, so later
        // entries keep their place in the object table.
        if (flags & 0x10) ++colour_address;
        const u32 link = flags & 3;
        if (room && link != 0) {
            // The subtraction is unsigned: an address below 0x40000 wraps to a huge index and
            // fails the size test too.
            const u32 index = colour_address - 0x40000u;
            // Bound: an address outside the object table reads 0.
            const u16 object_word = index < scene.object_table.size() ? scene.object_table[index] : 0;
            u32 colour = polygon_colour(mem, object_word, level);
            bool keep = true;
            if (flags & 0x20) {
                if ((object_word & 0x3FF) == 0) colour = mem.background;
                colour |= 0x01000000u;
                // A shadow whose four corners fall on one pixel is dropped.
                keep = !(first->sx == second->sx && first->sx == third->sx && first->sx == fourth->sx &&
                         first->sy == second->sy && first->sy == third->sy && first->sy == fourth->sy);
            }
            if (keep) {
                if (quad_t* q = scene.take_quad()) {
                    // The outline runs second, first, third, fourth, so third joins first and
                    // fourth joins second; another order could cross the edges.
                    q->p = {second, first, third, fourth};
                    q->z = depth;
                    q->colour = colour;
                    q->id = 0;
                } else {
                    room = false;
                }
            }
        }
        // third and fourth can be null without room, so the call stays behind this test.
        if (room) link_points(link, first, second, third, fourth);
        c += entry_words(type);
    }
    return c + 2;
}

} // namespace kestrel_video
