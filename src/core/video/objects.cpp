// Model objects (display-list commands 1 and 0x41): the model's vertices
// placed by the current matrix and projected, polygons that face away
// dropped, each polygon's depth, light level and colour, and the clipper that
// cuts it into quads against the view's planes.
//
// Bounds (models are game data of any length): every model read gives 0 past
// the end of its memory, so a walk ends at a type-0 entry by the end of the
// memory at the latest (the ROM image's words, or polygon RAM's 4M words);
// an object stops where the point or quad pool is spent; a quad is cut into
// at most 2 pieces per plane.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "core/video/display_list.h"
#include "core/video/video_layout.h"

namespace kestrel_video {

namespace {

/// QK_ZIRAVEDS_ONLY: only fighters' models, without their shadows.
bool ziraveds_only() {
    static const bool on = std::getenv("QK_ZIRAVEDS_ONLY") != nullptr;
    return on;
}

/// QK_STAGE_ONLY: only models that are not fighters'.
bool stage_only() {
    static const bool on = std::getenv("QK_STAGE_ONLY") != nullptr;
    return on;
}

constexpr u32 fighter_bits = 0x00780000u;  // bits 19-22 of a model address: a fighter's model record
constexpr u32 ram_bit = 0x00800000u;
constexpr u32 address_mask = 0x007FFFFFu;
/// Models drawn with a colour of their own when their colour word is 0xFFFF.
constexpr u32 substitute_first = 0x380A36u, substitute_last = 0x381C2Du;

// Entry flag bits.
constexpr u32 shadow_bit = 1u << 13;
constexpr u32 two_sided_bit = 1u << 14;
// Colour word bits.
constexpr u32 full_bright_bit = 0x400u;
constexpr u32 shadow_colour_bit = 0x01000000u;

/// The object's chain for one vertex or normal: the looks' turn, the matrix,
/// and the free camera for objects it sees.
struct vertex_chain {
    const view_t& view;
    const display_state& state;
    f32 cos = 1.0f, sin = 0.0f;                 ///< a part entry's turn
    std::array<f32, 3> offset{};                ///< the neck fit's move of a head
    bool moved = false;

    void turn(f32& x, f32& z) const {
        if (sin == 0) return;
        const f32 tx = x * cos + z * sin;
        z = z * cos - x * sin;
        x = tx;
    }

    void place(point_t& p, f32 x, f32 y, f32 z) const {
        turn(x, z);
        if (moved) {
            x += offset[0];
            y += offset[1];
            z += offset[2];
        }
        p.x = x;
        p.y = y;
        p.z = z;
        transform_point(view, p);
        if (state.object_free_cam) {
            const std::array<f32, 12>& f = state.free_cam_transform;
            const f32 vx = p.x, vy = p.y, vz = p.z;
            p.x = f[0] * vx + f[1] * vy + f[2] * vz + f[9];
            p.y = f[3] * vx + f[4] * vy + f[5] * vz + f[10];
            p.z = f[6] * vx + f[7] * vy + f[8] * vz + f[11];
        }
        if (p.z > 0) {
            project_point(view, p);
        } else {
            p.xz = p.yz = 0;
            p.fx = p.fy = 0;
            p.sx = p.sy = 0;
        }
    }

    /// A normal: the turn and the rows of matrix m (the view's by default) without the translation.
    std::array<f32, 3> normal(f32 x, f32 y, f32 z, const std::array<f32, 12>* matrix = nullptr) const {
        turn(x, z);
        const std::array<f32, 12>& m = matrix ? *matrix : view.matrix;
        return {x * m[0] + y * m[3] + z * m[6], x * m[1] + y * m[4] + z * m[7], x * m[2] + y * m[5] + z * m[8]};
    }
};

/// The brightness level 0..63 of a polygon with view-space normal n under light l and lighting entry e.
s32 light_level(const view_t& view, const std::array<f32, 3>& n, const std::array<f32, 3>& l, const light_entry& e) {
    const f32 length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const f32 nx = n[0] / length, ny = n[1] / length, nz = n[2] / length;
    const f32 d = nx * l[0] + ny * l[1] + nz * l[2];
    f32 specular = 0;
    if (view.lighting_on && e.power != 0 && e.specular > 0) {
        f32 r = 2.0f * d * nz - l[2];
        if (r > 0) {
            const int squarings = e.power >= 7 ? 3 : e.power >= 4 ? 2 : e.power >= 2 ? 1 : 0;
            for (int i = 0; i < squarings; ++i) r = r * r;
            specular = std::min(1.0f, r * e.specular);
        }
    }
    // A normal of length 0 makes d NaN; min(1, NaN) keeps the 1, so such a polygon is fully lit.
    const f32 lit = std::min(1.0f, std::max(d, 0.0f) * e.diffuse + e.ambient + specular);
    return std::clamp(f32_to_s32(lit * 255.0f) >> 2, 0, 63);
}

/// Each byte of the colour word from c0 toward c1 by f, rounded (halves away from zero).
u32 mix_colours(u32 c0, u32 c1, f32 f) {
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        const f32 a = static_cast<f32>((c0 >> shift) & 0xFF), b = static_cast<f32>((c1 >> shift) & 0xFF);
        out |= static_cast<u32>(std::round(a + (b - a) * f)) << shift;
    }
    return out;
}

/// The lighting-table entry of an entry's flags: bits 17-20, and bit 22 for 128.
u32 light_index(u32 flags) { return ((flags >> 17) & 0xF) | ((flags >> 15) & 0x80); }

f32 nearest(const std::array<point_t*, 4>& p) {
    f32 m = p[0]->z;
    for (int i = 1; i < 4; ++i)
        if (p[i]->z < m) m = p[i]->z;
    return m;
}

f32 farthest(const std::array<point_t*, 4>& p) {
    f32 m = p[0]->z;
    for (int i = 1; i < 4; ++i)
        if (p[i]->z > m) m = p[i]->z;
    return m;
}

/// One clip step: a new point where pq crosses plane k, or null when the pool is spent.
point_t* cut(scene_3d& scene, const clip_plane& plane, const point_t& p, const point_t& q) {
    point_t* out = scene.take_point();
    if (out) plane.intersect(scene.view, *out, p, q);
    return out;
}

void clip_from(scene_3d& scene, int k, const std::array<point_t*, 4>& p, f32 z, u32 colour) {
    if (k >= 5) {
        if (quad_t* q = scene.take_quad()) {
            q->p = p;
            q->z = z;
            q->colour = colour;
            q->id = 0;
        }
        return;
    }
    const clip_plane& plane = clip_planes()[static_cast<std::size_t>(k)];
    std::array<bool, 4> out{};
    int outside = 0;
    for (int i = 0; i < 4; ++i) outside += (out[i] = plane.outside(scene.view, *p[i])) ? 1 : 0;
    if (outside == 4) return;
    if (outside == 0) {
        clip_from(scene, k + 1, p, z, colour);
        return;
    }
    // W: the first outside corner that follows an inside one; Z before it is inside.
    int w = 0;
    while (!(out[w] && !out[(w + 3) & 3])) ++w;
    point_t* W = p[w];
    point_t* X = p[(w + 1) & 3];
    point_t* Y = p[(w + 2) & 3];
    point_t* Z = p[(w + 3) & 3];
    const bool x_out = out[(w + 1) & 3], y_out = out[(w + 2) & 3];
    if (!x_out && !y_out) {
        point_t* P = cut(scene, plane, *W, *X);
        point_t* Q = cut(scene, plane, *Z, *W);
        if (!P || !Q) return;
        clip_from(scene, k + 1, {P, X, Y, Z}, z, colour);
        clip_from(scene, k + 1, {Z, Q, P, P}, z, colour);
    } else if (x_out && !y_out) {
        point_t* P = cut(scene, plane, *X, *Y);
        point_t* Q = cut(scene, plane, *Z, *W);
        if (!P || !Q) return;
        clip_from(scene, k + 1, {P, Y, Z, Q}, z, colour);
    } else if (x_out) {
        point_t* P = cut(scene, plane, *Y, *Z);
        point_t* Q = cut(scene, plane, *Z, *W);
        if (!P || !Q) return;
        clip_from(scene, k + 1, {P, Z, Q, Q}, z, colour);
    } else {
        point_t* P = cut(scene, plane, *W, *X);
        point_t* Q = cut(scene, plane, *X, *Y);
        if (!P || !Q) return;
        clip_from(scene, k + 1, {P, X, Q, Q}, z, colour);
        point_t* R = cut(scene, plane, *Y, *Z);
        point_t* S = cut(scene, plane, *Z, *W);
        if (!R || !S) return;
        clip_from(scene, k + 1, {R, Z, S, S}, z, colour);
    }
}

} // namespace

f32 model_memory::real(u64 i) const { return std::bit_cast<f32>(word(i)); }

const std::vector<f32>& model_points(model_cache& cache, const model_memory& memory, u32 address) {
    const auto found = cache.find(address);
    if (found != cache.end()) return found->second;
    std::vector<f32> points;
    const u64 base = address;
    const u64 end = memory.size();
    const auto add = [&](u64 at) {
        for (u64 i = 0; i < 3; ++i) points.push_back(memory.real(at + i));
    };
    if (base + 3 <= end) add(base);
    if (base + model_head_words <= end) add(base + 3);
    for (u32 k = 0; k < model_points_entries; ++k) {
        const u64 e = base + model_head_words + static_cast<u64>(k) * model_entry_words;
        if (e + model_entry_words > end || (memory.word(e) & 3) == 0) break;
        add(e + 4);
        add(e + 7);
    }
    return cache.emplace(address, std::move(points)).first->second;
}

f32 facing(const point_t& p, const point_t& q, const point_t& r) {
    const f32 ux = q.x - p.x, uy = q.y - p.y, uz = q.z - p.z;
    const f32 vx = r.x - p.x, vy = r.y - p.y, vz = r.z - p.z;
    const f32 nx = uy * vz - uz * vy;
    const f32 ny = uz * vx - ux * vz;
    const f32 nz = ux * vy - uy * vx;
    return nx * p.x + ny * p.y + nz * p.z;
}

void clip_quad(scene_3d& scene, int first_plane, const quad_t& quad) {
    clip_from(scene, first_plane, quad.p, quad.z, quad.colour);
}

namespace {

/// What the looks do to one object: its part entry, what they say of it, and the metal looks.
struct object_changes {
    bool any = false;
    bool has_part = false;
    look_part part;
    object_look look;
    bool outfit = false;
    f32 outfit_shift = 0;
    s32 outfit_theme = 0;
    bool silver = false;
    bool gold = false;
    theme_histogram* histogram = nullptr;  ///< themes 1 and 2: the look's
    skin_stats* look_skin = nullptr;       ///< skin matching: the look's skin
    skin_stats* model_skin = nullptr;      ///< ... and the model's own, without a part hue
    bool count = false;                    ///< this draw adds to the histogram and the skins
};

/// The looks' hooks for the model at address: the part entry chosen, the
/// torso kept, the head's neck offset, the build-up, outfit and metal looks.
object_changes looks_of(display_state& state, const model_memory& memory, u32 address, vertex_chain& chain,
                        u64 frame) {
    object_changes out;
    object_looks_state& ls = state.looks;
    const looks_hooks& h = ls.hooks;
    if (!h.on || !h.entries || !h.object) return out;
    const view_t& view = state.scene.view;
    const std::array<f32, 12>& m = view.matrix;
    const std::array<f32, 3> at{m[9], m[10], m[11]};
    const bool right = (view.left + view.right) / 2 >= 248.0f;
    object_looks_state::model_draws& counted = ls.draws[address];
    if (counted.list != ls.lists) {
        counted.list = ls.lists;
        counted.entries = counted.reference = 0;
    }
    const s32 draws = counted.entries++;

    look_part first, second;
    const int n = h.entries(h.context, address, first, second);
    if (n >= 1) {
        out.has_part = true;
        out.part = first;
        if (n >= 2) {
            bool use_second;
            if (h.side) {
                use_second = right;
            } else if (!ls.necks[0].torso_valid || !ls.necks[1].torso_valid) {
                use_second = draws == 1;
            } else {
                const auto d2 = [&](const std::array<f32, 3>& t) {
                    return (at[0] - t[0]) * (at[0] - t[0]) + (at[1] - t[1]) * (at[1] - t[1]) +
                           (at[2] - t[2]) * (at[2] - t[2]);
                };
                use_second = d2(ls.necks[1].torso_translation) < d2(ls.necks[0].torso_translation);
            }
            if (use_second) out.part = second;
        }
        if (h.side && out.part.side >= 0 && out.part.side != (right ? 1 : 0)) out.has_part = false;
    }

    // The players' torsos; one record both use is player 0's first, player 1's after.
    for (int p = 0; p < 2; ++p) {
        if (h.torso_models[static_cast<std::size_t>(p)] != address) continue;
        const bool both = h.torso_models[0] == h.torso_models[1];
        if (both && (p == 0) != (draws == 0)) continue;
        record_torso(ls.necks[static_cast<std::size_t>(p)], m, model_points(state.models, memory, address), address);
    }

    if (out.has_part) {
        chain.cos = out.part.cos;
        chain.sin = out.part.sin;
        const s32 slot = out.part.neck_slot;
        if ((slot == 0 || slot == 1) && ls.necks[static_cast<std::size_t>(slot)].torso_valid)
            chain.moved = head_offset(ls.necks[static_cast<std::size_t>(slot)], out.part.fit != 0, m,
                                      model_points(state.models, memory, address), out.part, chain.offset);
    }

    h.object(h.context, address, at, out.look);
    const object_look& l = out.look;
    const bool part_hue = out.has_part && out.part.hue >= 0;
    if (!part_hue) out.outfit = outfit_of(ls.outfit, l, out.outfit_shift, out.outfit_theme);
    // What is kept per look: a departed look keeps its own, a changed look starts over.
    const u64 look_key = u64{l.look_generation} << 32 | l.look_key;
    // Counted once per frame: not again by redraws, in-between pictures or the free camera.
    out.count = !h.redrawing && !state.object_free_cam;
    if (out.outfit && (out.outfit_theme == 1 || out.outfit_theme == 2) && l.look_key != 0) {
        out.histogram = &ls.histograms[look_key];
        out.histogram->begin(l.look_generation, frame);
    }
    if (!ls.skin_off && l.look_key != 0) {
        out.look_skin = &ls.look_skins[look_key];
        if (!part_hue) out.model_skin = &counted.skin;
    }
    out.silver = l.silver && h.skin_colour >= 0;
    out.gold = out.silver && (h.mode == 2 || (h.mode == 1 && l.owner == 1));
    if (!out.gold && l.reference && h.reference_bits != 0) {
        const s32 seen = counted.reference++;
        int player;
        if (h.reference_bits == 3 || (out.has_part && out.part.neck_slot >= 0)) player = seen == 0 ? 0 : 1;
        else player = (h.reference_bits & 1) ? 0 : 1;
        out.gold = (h.reference_bits >> player & 1) != 0 && (h.mode == 2 || player == 1);
    }
    out.any = out.has_part || l.building || out.outfit || out.silver || out.gold || out.look_skin;
    return out;
}

} // namespace

void looks_pass_start(display_state& state, const list_memory& mem) {
    object_looks_state& ls = state.looks;
    ++ls.lists;
    if (!ls.outfit_read) {
        ls.outfit = outfit_switches_from(std::getenv("QK_OUTFIT"), std::getenv("QK_OUTFIT_THEME"));
        ls.outfit_read = true;
    }
    if (!ls.skin_read) {
        const char* skin = std::getenv("QK_SKIN_MATCH");
        ls.skin_off = skin && std::string_view(skin) == "off";
        ls.skin_read = true;
    }
    std::array<std::span<const f32>, 2> torso_points;
    for (std::size_t p = 0; p < 2; ++p) {
        const auto found = state.models.find(ls.necks[p].torso_record);
        if (found != state.models.end()) torso_points[p] = found->second;
    }
    neck_pass_start(ls.necks, ls.hooks, torso_points, mem.frame_counter);
}

model_memory model_memory_of(const display_state& state, const list_memory& mem, u32 b) {
    if (b & ram_bit) {
        const zeroed_array<u32>& ram = state.scene.polygon_ram;
        return model_memory::ram({ram.data(), ram.size()});
    }
    return model_memory::rom(mem.polygon_rom);
}

void build_object(display_state& state, const list_memory& mem, u32 a, u32 b, u32 c, f32& depth) {
    const bool fighter = (b & fighter_bits) != 0;
    if (ziraveds_only() && !fighter) return;
    if (stage_only() && fighter) return;
    dump_model(state, mem, a, b, c);
    if (a == 0xFFFFFFFFu || c > 0xFFFFFF) return;

    scene_3d& scene = state.scene;
    const view_t& view = scene.view;
    model_memory memory;
    s32 substitute = -1;
    if (b >= substitute_first && b <= substitute_last && !stage_only()) {
        memory = model_memory::rom(mem.polygon_rom);
        substitute = a == 0x94000 ? 0x372 : a == 0x94040 ? 0x373 : -1;
    } else {
        memory = model_memory_of(state, mem, b);
    }
    const u64 address = b & address_mask;

    vertex_chain chain{view, state};
    const object_changes looks = looks_of(state, memory, static_cast<u32>(address), chain, mem.frame_counter);

    point_t* first = scene.take_point();
    point_t* second = scene.take_point();
    if (!first || !second) return;
    chain.place(*first, memory.real(address), memory.real(address + 1), memory.real(address + 2));
    chain.place(*second, memory.real(address + 3), memory.real(address + 4), memory.real(address + 5));

    const int first_plane = state.object_free_cam ? 0 : 1;
    const smooth_draw& smooth = state.smooth;
    const bool relight = smooth.current_from && smooth.current_to && smooth.current_light && smooth.blend_fraction < 1.0f;
    const bool odd_frame = (mem.frame_counter & 1) != 0;
    u32 colour_address = a;
    for (u64 k = 0; c == 0 || k < c; ++k) {
        const u64 e = address + model_head_words + k * model_entry_words;
        const u32 flags = memory.word(e);
        const u32 type = flags & 3;
        if (type == 0) break;
        if (flags & colour_step_bit) ++colour_address;
        point_t* third = scene.take_point();
        point_t* fourth = scene.take_point();
        if (!third || !fourth) return;
        chain.place(*third, memory.real(e + 4), memory.real(e + 5), memory.real(e + 6));
        if (type == 2) *fourth = *third;
        else chain.place(*fourth, memory.real(e + 7), memory.real(e + 8), memory.real(e + 9));

        const u32 link = (flags >> 8) & 3;
        // Only a positive triple product faces away: a NaN one (an infinite
        // vertex) is drawn and sets the remembered depth.
        const build_phase phase = looks.look.building ? phase_of(looks.look, static_cast<s64>(k)) : build_phase::normal;
        const bool shown = link != 0 && phase != build_phase::hidden &&
                           ((flags & two_sided_bit) || !(facing(*second, *first, *third) > 0));
        if (shown) {
            const std::array<point_t*, 4> corners{second, first, third, fourth};
            f32 z = 0;
            switch ((flags >> 10) & 3) {
            case 0: z = depth; break;
            case 1: depth = z = nearest(corners); break;
            case 2: depth = z = farthest(corners); break;
            default: z = 0; break;
            }

            const u32 index = colour_address - object_table_base;
            u32 w = index < scene.object_table.size() ? scene.object_table[index] : 0;
            u16 p;
            if (w == 0xFFFF && substitute >= 0) {
                p = mem.palette[0x1000 + static_cast<u32>(substitute)];
                w = 0xFC00;
            } else {
                p = mem.palette[0x1000 + (w & 0x3FF)];
            }
            u32 r5 = p & 0x1F, g5 = (p >> 5) & 0x1F, b5 = (p >> 10) & 0x1F;
            // The game's blinking colours: on odd frames the components turn round.
            if ((w & 0xC00) == 0x400 && odd_frame) {
                const u32 red = r5;
                r5 = g5;
                g5 = b5;
                b5 = red;
            }
            const bool shadow = (flags & shadow_bit) != 0;
            const bool gold = looks.gold && !shadow;
            if (looks.any) {
                if (looks.has_part && looks.part.hue >= 0) {
                    if (looks.look_skin && looks.count) {
                        // Only a colour the recolouring keeps is the look's skin.
                        const hsv before = to_hsv(r5, g5, b5);
                        if (!recolour(looks.part, r5, g5, b5)) skin_sample(before, *looks.look_skin);
                    } else {
                        recolour(looks.part, r5, g5, b5);
                    }
                } else {
                    if (looks.outfit)
                        outfit_theme_colour(looks.outfit_theme, looks.outfit_shift, r5, g5, b5, looks.histogram,
                                            looks.count);
                    if (looks.model_skin) skin_match(*looks.look_skin, *looks.model_skin, looks.count, r5, g5, b5);
                }
                if (gold) r5 = g5 = b5 = gold_grey(r5, g5, b5);
                else if (looks.silver) silver_components(r5, g5, b5);
                phase_colour(phase, r5, g5, b5);
            }
            const light_entry& entry =
                view.lighting[looks.silver ? static_cast<u32>(state.looks.hooks.skin_colour) & 0xFF : light_index(flags)];
            const f32 nx = memory.real(e + 1), ny = memory.real(e + 2), nz = memory.real(e + 3);
            u32 colour;
            if (w & full_bright_bit) {
                colour = components_colour(mem, r5, g5, b5, 63);
            } else if (relight) {
                // Shaded between the older capture's turn and light and the newer capture's turn.
                const std::array<f32, 4>& older_light = *smooth.current_light;
                const std::array<f32, 3> l0 =
                    older_light[3] == 1.0f ? std::array<f32, 3>{older_light[0], older_light[1], older_light[2]}
                                           : view.light;
                const s32 level0 = light_level(view, chain.normal(nx, ny, nz, smooth.current_from), l0, entry);
                const s32 level1 = light_level(view, chain.normal(nx, ny, nz, smooth.current_to), view.light, entry);
                colour = mix_colours(components_colour(mem, r5, g5, b5, level0),
                                     components_colour(mem, r5, g5, b5, level1), smooth.blend_fraction);
            } else {
                colour = components_colour(mem, r5, g5, b5,
                                           light_level(view, chain.normal(nx, ny, nz), view.light, entry));
            }
            if (gold) colour = gold_colour(colour);
            if (shadow) colour |= shadow_colour_bit;
            if (!(shadow && ziraveds_only())) {
                quad_t quad{};
                quad.p = corners;
                quad.z = z;
                quad.colour = colour;
                clip_quad(scene, first_plane, quad);
            }
        }

        link_points(link, first, second, third, fourth);
    }
}

} // namespace kestrel_video
