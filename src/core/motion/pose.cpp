/*
 * Softens the moment when a player's move changes: the difference between the pose last shown and
 * the new one is stored as a correction per part and faded out over the following frames.
 * record_pose_models reads a player's model sets from the image, and fill_pose uses them to assign
 * a capture's records to two players and to link each part to a parent. start_transition then
 * compares two filled captures and stores corrections in each player's pose_transition, which
 * carries them from capture to capture. ease_poses applies them at a falling weight and writes
 * into the blend tables, so it has to run after those are filled. Corrections find their parts by
 * key, because record positions may differ between captures.
 */
#include "core/motion/pose.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/common/byte_order.h"

namespace kestrel_motion {

namespace {

constexpr u32 record_bytes = 374;
constexpr u32 head_block_bytes = 548;
constexpr u32 head_models_at = 64;
constexpr u32 head_models_max = 121;
constexpr f64 fade_frames = 12;

/// Row i, column j of the 3x3 part (the columns are the axis triples).
f32& at(matrix12& m, int i, int j) { return m[static_cast<std::size_t>(3 * j + i)]; }
f32 at(const matrix12& m, int i, int j) { return m[static_cast<std::size_t>(3 * j + i)]; }

// Binary search, so the set must be in ascending order; record_pose_models sorts models and heads
// for this.
bool contains(const std::vector<u32>& sorted, u32 v) { return std::binary_search(sorted.begin(), sorted.end(), v); }

// Reads past the end give 0, which model_of takes as no model. The 64-bit address keeps the sum
// from wrapping.
u32 le32_at(std::span<const u8> rom, u64 a) { return a + 4 <= rom.size() ? load_le32(rom.data() + a) : 0; }

/// The model a model pointer names: 0 for none, nullopt when its record lies outside the image.
std::optional<u32> model_of(std::span<const u8> rom, u32 pointer) {
    // Only values from 0x002D0000 to 0x002DFFFF count as model pointers. Other values are no
    // model, whereas a matching value whose 12 bytes run past the image is an error the caller can
    // tell apart.
    if ((pointer >> 16) != 0x002D) return 0;
    if (u64{pointer} + 12 > rom.size()) return std::nullopt;
    return le32_at(rom, u64{pointer} + 8) & 0x7FFFFF;
}

void sort_unique(std::vector<u32>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

f32 dist2(const matrix12& a, const matrix12& b) {
    const f32 x = a[9] - b[9], y = a[10] - b[10], z = a[11] - b[11];
    return x * x + y * y + z * z;
}

/// Each part's index in the transition by equal key; -1 without one.
std::vector<s32> match_keys(const std::vector<u64>& keys, const std::vector<u64>& from) {
    std::map<u64, s32> where;
    // emplace keeps the first index if a key occurs twice.
    for (std::size_t j = 0; j < from.size(); ++j) where.emplace(from[j], static_cast<s32>(j));
    std::vector<s32> out(keys.size(), -1);
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (const auto it = where.find(keys[i]); it != where.end()) out[i] = it->second;
    return out;
}

/// Hips-relative matrices of a player's parts; false when the hips can't be inverted.
bool relative_to_hips(const std::vector<matrix12>& world, const matrix12& hips, std::vector<matrix12>& out) {
    matrix12 inv;
    // Fails only on the hips matrix. On success the hips' own entry comes out as the identity, up
    // to rounding.
    if (!affine_inverse(hips, inv)) return false;
    out.resize(world.size());
    for (std::size_t i = 0; i < world.size(); ++i) out[i] = affine_product(inv, world[i]);
    return true;
}

// The absolute value treats a quaternion and its negative as one rotation, and the limit of 1
// keeps rounding from giving acos a value outside its range.
f32 angle_degrees(const correction& c) { return 2 * std::acos(std::min(std::fabs(c[0]), 1.0f)) * 57.3f; }

/// The first axis triple turned beyond the cosine 0.966 (about 15 degrees).
bool first_axis_turned(const matrix12& a, const matrix12& b) {
    if (zero3(a.data()) || zero3(b.data())) return false;
    return std::sqrt(dot3(a.data(), a.data()) * dot3(b.data(), b.data())) * 0.966f > dot3(a.data(), b.data());
}

/// More than three quarters of more than three compared non-player objects changed at once.
bool is_cut(const smooth_frame& previous, const smooth_frame& latest) {
    // Indices of the drawing records that neither player's pose lists.
    const auto others = [](const smooth_frame& c) {
        std::vector<u8> player(c.records.size(), 0);
        for (const pose_part& p : c.pose)
            for (const s32 r : p.parts)
                if (r >= 0 && static_cast<std::size_t>(r) < player.size()) player[static_cast<std::size_t>(r)] = 1;
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < c.records.size(); ++i)
            if (!player[i] && !c.records[i].models.empty()) out.push_back(i);
        return out;
    };
    const std::vector<std::size_t> a = others(previous), b = others(latest);
    int n = 0, changed = 0;
    // The remaining objects are compared by position in the two lists; a position whose keys
    // differ is not counted at all.
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        const smooth_record& u = previous.records[a[k]];
        const smooth_record& v = latest.records[b[k]];
        if (u.key() != v.key()) continue;
        ++n;
        const f32 z = std::max({1.0f, std::fabs(u.matrix[11]), std::fabs(v.matrix[11])});
        // The step limit scales with depth: the root of 0.0072 is about 0.085, so at depth 10 an
        // object has changed once it moves more than about 0.85.
        if (dist2(u.matrix, v.matrix) > 0.0072f * z * z || first_axis_turned(u.matrix, v.matrix)) ++changed;
    }
    // With 8 compared objects, 7 changed ones make a cut (24 < 28) and 6 do not (24 < 24).
    return n > 3 && 3 * n < 4 * changed;
}

} // namespace

// A negative start is what marks the transition as absent for rebuild and ease_poses. world, keys
// and joint are parallel arrays and are emptied together.
void pose_transition::clear() {
    world.clear();
    keys.clear();
    joint.clear();
    root = identity_correction;
    start = -1;
    rebuild = 0;
}

// The result applies b first, then a. The first three columns are directions and are only turned;
// the fourth is a position and also takes a's translation.
matrix12 affine_product(const matrix12& a, const matrix12& b) {
    matrix12 r{};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i) {
            const f32* v = b.data() + 3 * k;
            f32 s = at(a, i, 0) * v[0] + at(a, i, 1) * v[1] + at(a, i, 2) * v[2];
            if (k == 3) s += a[static_cast<std::size_t>(9 + i)];
            r[static_cast<std::size_t>(3 * k + i)] = s;
        }
    return r;
}

// Works in double and writes out only on success, so a failed call leaves it as it was and out may
// be the same object as m.
bool affine_inverse(const matrix12& m, matrix12& out) {
    if (!finite_matrix(m)) return false;
    const f64 a = at(m, 0, 0), b = at(m, 0, 1), c = at(m, 0, 2);
    const f64 d = at(m, 1, 0), e = at(m, 1, 1), f = at(m, 1, 2);
    const f64 g = at(m, 2, 0), h = at(m, 2, 1), i = at(m, 2, 2);
    const f64 det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // The negated comparison also turns away a NaN determinant.
    if (!(std::fabs(det) >= 1e-12)) return false;
    const f64 inv[3][3] = {{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
                           {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
                           {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
    matrix12 r{};
    for (int row = 0; row < 3; ++row) {
        f64 t = 0;
        for (int col = 0; col < 3; ++col) {
            at(r, row, col) = static_cast<f32>(inv[row][col]);
            t += inv[row][col] * m[static_cast<std::size_t>(9 + col)];
        }
        // The inverse translation is the old one taken through the inverse axes and negated: scale
        // 2 with translation 4 gives scale 0.5 with translation -2.
        r[static_cast<std::size_t>(9 + row)] = static_cast<f32>(-t);
    }
    // Checked again after narrowing, since a small determinant can push entries beyond single
    // precision.
    if (!finite_matrix(r)) return false;
    out = r;
    return true;
}

// The part a of the way from no change to the whole correction: a = 0 gives the identity matrix, a
// = 1 the full rotation and offset. The offset in c[4..6] scales linearly.
matrix12 slerp(const correction& c, f32 a) {
    f32 w = c[0], x = c[1], y = c[2], z = c[3];
    // w is the dot product with the identity, so making it positive picks the shorter way round.
    if (w < 0) {
        w = -w;
        x = -x;
        y = -y;
        z = -z;
    }
    f32 qw, qx, qy, qz;
    // Close to the identity sin(theta) nears 0, so linear weights replace the division.
    if (w > 0.9999999f) {
        qw = (1 - a) + a * w;
        qx = a * x;
        qy = a * y;
        qz = a * z;
    } else {
        const f32 theta = std::acos(w);
        const f32 s = std::sin(theta);
        // The identity has only a w component, so k0 enters qw alone. For a 60 degree turn at a =
        // 0.5, theta is 30 degrees, both factors are about 0.518 and qw is about 0.966, the cosine
        // of 15 degrees: a 30 degree turn.
        const f32 k0 = std::sin((1 - a) * theta) / s;
        const f32 k1 = std::sin(a * theta) / s;
        qw = k0 + k1 * w;
        qx = k1 * x;
        qy = k1 * y;
        qz = k1 * z;
    }
    matrix12 m{};
    at(m, 0, 0) = 1 - 2 * (qy * qy + qz * qz);
    at(m, 0, 1) = 2 * (qx * qy - qw * qz);
    at(m, 0, 2) = 2 * (qx * qz + qw * qy);
    at(m, 1, 0) = 2 * (qx * qy + qw * qz);
    at(m, 1, 1) = 1 - 2 * (qx * qx + qz * qz);
    at(m, 1, 2) = 2 * (qy * qz - qw * qx);
    at(m, 2, 0) = 2 * (qx * qz - qw * qy);
    at(m, 2, 1) = 2 * (qy * qz + qw * qx);
    at(m, 2, 2) = 1 - 2 * (qx * qx + qy * qy);
    m[9] = a * c[4];
    m[10] = a * c[5];
    m[11] = a * c[6];
    return m;
}

// Expects axes that form a rotation. In each branch the four terms are the quaternion times one
// common factor, which the normalising at the end removes; the identity gives w = 4 and n = 4.
correction correction_of(const matrix12& m) {
    const f32 m00 = at(m, 0, 0), m11 = at(m, 1, 1), m22 = at(m, 2, 2);
    const f32 trace = m00 + m11 + m22;
    f32 w, x, y, z;
    // From the largest of the trace and the diagonal terms, for precision.
    if (trace >= m00 && trace >= m11 && trace >= m22) {
        w = 1 + trace;
        x = at(m, 2, 1) - at(m, 1, 2);
        y = at(m, 0, 2) - at(m, 2, 0);
        z = at(m, 1, 0) - at(m, 0, 1);
    } else if (m00 >= m11 && m00 >= m22) {
        w = at(m, 2, 1) - at(m, 1, 2);
        x = 1 + m00 - m11 - m22;
        y = at(m, 0, 1) + at(m, 1, 0);
        z = at(m, 0, 2) + at(m, 2, 0);
    } else if (m11 >= m22) {
        w = at(m, 0, 2) - at(m, 2, 0);
        x = at(m, 0, 1) + at(m, 1, 0);
        y = 1 + m11 - m00 - m22;
        z = at(m, 1, 2) + at(m, 2, 1);
    } else {
        w = at(m, 1, 0) - at(m, 0, 1);
        x = at(m, 0, 2) + at(m, 2, 0);
        y = at(m, 1, 2) + at(m, 2, 1);
        z = 1 + m22 - m00 - m11;
    }
    const f32 n = std::sqrt(w * w + x * x + y * y + z * z);
    // Without a usable length the rotation becomes the identity, but the translation is kept.
    if (!(n > 0) || !std::isfinite(n)) return {1, 0, 0, 0, m[9], m[10], m[11]};
    return {w / n, x / n, y / n, z / n, m[9], m[10], m[11]};
}

// Gives each part a key that survives reordering: the record's key word above, and in the low 8
// bits how many earlier parts had the same word. Words A, B, A become A:0, B:0, A:1, so the second
// A of one capture meets the second A of the other. The count fits for 256 equal parts.
std::vector<u64> part_keys(const smooth_frame& capture, int player) {
    const pose_part& pose = capture.pose[static_cast<std::size_t>(player)];
    std::vector<u64> keys;
    std::map<u32, u64> seen;
    for (const s32 r : pose.parts) {
        const u32 word = r >= 0 && static_cast<std::size_t>(r) < capture.records.size()
                             ? capture.records[static_cast<std::size_t>(r)].key()
                             : 0;
        keys.push_back(u64{word} << 8 | seen[word]++);
    }
    return keys;
}

// On false, out may already hold some unsorted models, so a caller has to go by the result.
bool record_pose_models(std::span<const u8> rom, u32 record, pose_models& out) {
    out = {};
    if (u64{record} + record_bytes > rom.size()) return false;
    const std::span<const u8> r = rom.subspan(record, record_bytes);
    const auto field = [&](u32 offset) { return load_le32(r.data() + offset); };
    // Tries each byte offset, aligned or not, up to 370. One value that looks like a model pointer
    // but leads outside the image rejects the whole record.
    for (u32 o = 0; o + 4 <= record_bytes; ++o) {
        const std::optional<u32> m = model_of(rom, field(o));
        if (!m) return false;
        if (*m != 0) out.models.push_back(*m);
    }
    const u32 head_block = field(114);
    // The block must lie wholly inside the image; 64 + 121 * 4 = 548, so the list of heads ends
    // exactly at its end.
    const bool has_block = (head_block >> 16) == 0x00FD && u64{head_block} + head_block_bytes <= rom.size();
    if (has_block) {
        for (u32 k = 0; k < head_models_max; ++k) {
            const std::optional<u32> m = model_of(rom, le32_at(rom, u64{head_block} + head_models_at + 4 * k));
            // The first entry that names no model ends the list.
            if (!m || *m == 0) break;
            out.models.push_back(*m);
            out.heads.push_back(*m);
        }
    } else if (const std::optional<u32> m = model_of(rom, field(22)); m && *m != 0) {
        // Not added to models here, because the scan above has already met this field.
        out.heads.push_back(*m);
    }
    // An out-of-image pointer would have ended the scan above, so 0 here means that the field
    // holds no model pointer.
    out.torso = model_of(rom, field(18)).value_or(0);
    out.hips = model_of(rom, field(50)).value_or(0);
    // fill_pose hangs role 1 from the torso and role 4 from the hips, and each other role from the
    // one numbered just below it. The table supplies 1, 2, 4, 5 and 6 for two sets of fields; role
    // 3 comes from the lists below.
    static constexpr std::array<std::pair<u32, s32>, 10> role_fields{{{26, 1}, {30, 2}, {54, 4}, {58, 5}, {62, 6},
                                                                       {38, 1}, {42, 2}, {66, 4}, {70, 5}, {74, 6}}};
    std::vector<std::pair<u32, s32>> roles;
    for (const auto& [offset, role] : role_fields)
        if (const std::optional<u32> m = model_of(rom, field(offset)); m && *m != 0) roles.emplace_back(*m, role);
    for (const u32 list_field : {94u, 98u}) {
        const u32 list = field(list_field);
        // Only a list that lies within the record.
        if (list < record || u64{list} + 32 * 4 > u64{record} + record_bytes) continue;
        for (u32 k = 0; k < 32; ++k)
            if (const std::optional<u32> m = model_of(rom, le32_at(rom, u64{list} + 4 * k)); m && *m != 0)
                roles.emplace_back(*m, 3);
    }
    for (const auto& [m, role] : roles) out.roles.emplace(m, role);  // the first role seen stays
    sort_unique(out.models);
    sort_unique(out.heads);
    return true;
}

// Expects up to two players; a null entry in models leaves that player with an empty pose that
// carries only its move.
void fill_pose(smooth_frame& capture, const std::array<const pose_models*, 2>& models, const std::array<u16, 2>& moves,
               const pose_switches& sw) {
    const std::vector<smooth_record>& recs = capture.records;
    const auto draws = [&](std::size_t r, u32 model) {
        return std::find(recs[r].models.begin(), recs[r].models.end(), model) != recs[r].models.end();
    };
    const auto in_set = [&](std::size_t r, const std::vector<u32>& set) {
        return std::any_of(recs[r].models.begin(), recs[r].models.end(), [&](u32 w) { return contains(set, w); });
    };
    // The hips records.
    std::array<s64, 2> hips_record{-1, -1};
    for (int p = 0; p < 2; ++p) {
        if (!models[static_cast<std::size_t>(p)]) continue;
        // The first record drawing the hips model is taken, but player 1 may not take player 0's.
        // If both use the same model, drawn in records 3 and 9, player 0 gets 3 and player 1 gets
        // 9.
        for (std::size_t r = 0; r < recs.size(); ++r)
            if (static_cast<s64>(r) != hips_record[0] && draws(r, models[static_cast<std::size_t>(p)]->hips)) {
                hips_record[static_cast<std::size_t>(p)] = static_cast<s64>(r);
                break;
            }
    }
    for (int p = 0; p < 2; ++p) {
        capture.pose[static_cast<std::size_t>(p)] = {};
        capture.pose[static_cast<std::size_t>(p)].move = moves[static_cast<std::size_t>(p)];
    }
    // The owners of the records with objects.
    for (std::size_t r = 0; r < recs.size(); ++r) {
        if (recs[r].models.empty()) continue;
        // A player whose hips were not found claims nothing, since there would be no point to
        // measure from or build on.
        std::array<bool, 2> claims{};
        for (std::size_t p = 0; p < 2; ++p)
            claims[p] = models[p] && hips_record[p] >= 0 && (static_cast<s64>(r) == hips_record[p] || in_set(r, models[p]->models));
        // A hips record belongs to its own player whatever else claims it. Any other record that
        // both claim, as when they share models, goes to the nearer hips, and to player 0 at equal
        // distance.
        int owner = -1;
        if (static_cast<s64>(r) == hips_record[0]) owner = 0;
        else if (static_cast<s64>(r) == hips_record[1]) owner = 1;
        else if (claims[0] && claims[1])
            owner = dist2(recs[r].matrix, recs[static_cast<std::size_t>(hips_record[1])].matrix) <
                            dist2(recs[r].matrix, recs[static_cast<std::size_t>(hips_record[0])].matrix)
                        ? 1
                        : 0;
        else if (claims[0]) owner = 0;
        else if (claims[1]) owner = 1;
        if (owner < 0) continue;
        const pose_models& m = *models[static_cast<std::size_t>(owner)];
        pose_part& pose = capture.pose[static_cast<std::size_t>(owner)];
        const bool head = in_set(r, m.heads);
        const bool on_head = !head && in_set(r, m.character);
        // An index into pose.parts, not into the records; head, torso, hips and parents all use
        // this numbering. Parts keep the order of the capture's records.
        const s32 at_part = static_cast<s32>(pose.parts.size());
        if (head && pose.head < 0) pose.head = at_part;
        if (pose.torso < 0 && recs[r].key() == m.torso) pose.torso = at_part;
        if (static_cast<s64>(r) == hips_record[static_cast<std::size_t>(owner)]) pose.hips = at_part;
        pose.parts.push_back(static_cast<s32>(r));
        pose.head_flags.push_back(head ? 1 : 0);
        pose.on_head_flags.push_back(on_head ? 1 : 0);
    }
    // Roles, then parents.
    for (int p = 0; p < 2; ++p) {
        pose_part& pose = capture.pose[static_cast<std::size_t>(p)];
        if (!models[static_cast<std::size_t>(p)]) continue;
        const pose_models& m = *models[static_cast<std::size_t>(p)];
        const std::size_t n = pose.parts.size();
        std::vector<s32> role(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const s32 is = static_cast<s32>(i);
            // These parts keep role 0 and so are not linked by the role rules below.
            if (is == pose.hips || is == pose.torso || pose.head_flags[i] || pose.on_head_flags[i]) continue;
            for (const u32 w : recs[static_cast<std::size_t>(pose.parts[i])].models)
                if (const auto it = m.roles.find(w); it != m.roles.end()) {
                    role[i] = it->second;
                    break;
                }
            // A part without a role directly after a role 2 part becomes role 3 and so hangs from
            // that part.
            if (role[i] == 0 && i > 0 && role[i - 1] == 2) role[i] = 3;
        }
        // Every parent chosen below has a lower index than its child, because pose_chain builds
        // the parts in one forward pass.
        pose.parents.assign(n, -1);
        for (std::size_t i = 0; i < n; ++i) {
            const s32 is = static_cast<s32>(i);
            // With a pinned head no parent is set here; rebuild gives the head parts the torso's
            // correction instead.
            if (!sw.head_pinned) {
                if (pose.head_flags[i] && pose.torso >= 0 && is > pose.torso) pose.parents[i] = pose.torso;
                if (pose.on_head_flags[i])
                    for (s32 k = is - 1; k >= 0; --k)
                        if (pose.head_flags[static_cast<std::size_t>(k)]) {
                            pose.parents[i] = k;
                            break;
                        }
            }
            switch (role[i]) {
            case 0: break;
            case 1: pose.parents[i] = pose.torso >= 0 && pose.torso < is ? pose.torso : -1; break;
            case 4: pose.parents[i] = pose.hips >= 0 && pose.hips < is ? pose.hips : -1; break;
            default:
                pose.parents[i] = -1;
                // Searching backwards finds the nearest part of the role below: with roles 1, 2,
                // 3, 1, 2 the last part hangs from the fourth, not the first.
                for (s32 k = is - 1; k >= 0; --k)
                    if (role[static_cast<std::size_t>(k)] == role[i] - 1) {
                        pose.parents[i] = k;
                        break;
                    }
                break;
            }
        }
    }
}

// Applies the stored corrections at weight x to hips-relative matrices. index gives each part's
// place in the transition, or -1 for none. A part with a parent is rebuilt on the parent's
// corrected matrix, so a change high in the chain carries down to the parts below.
std::vector<matrix12> pose_chain(const std::vector<matrix12>& world, const std::vector<s32>& parents,
                                 const std::vector<s32>& index, const pose_transition& t, f32 x,
                                 const std::vector<u8>& head_flags, const pose_switches& sw) {
    const std::size_t n = world.size();
    std::vector<matrix12> out(n);
    // The power 1.5 makes a head's correction fade sooner: at x = 0.25 its weight is 0.125.
    const f32 head_weight = x * std::sqrt(x);
    for (std::size_t i = 0; i < n; ++i) {
        const s32 k = i < parents.size() ? parents[i] : -1;
        const s32 c = i < index.size() ? index[i] : -1;
        const bool head = i < head_flags.size() && head_flags[i];
        const bool has_world = c >= 0 && static_cast<std::size_t>(c) < t.world.size();
        const bool has_joint = c >= 0 && static_cast<std::size_t>(c) < t.joint.size();
        if (head && has_world && !sw.head_on_torso) {
            // Corrected where it is, not carried by its parent.
            out[i] = affine_product(slerp(t.world[static_cast<std::size_t>(c)], head_weight), world[i]);
            continue;
        }
        matrix12 inv;
        // The parent must come earlier, as its output is used below. The local matrix is taken
        // from the uncorrected world, which keeps the parent's correction from being counted
        // twice.
        if (k >= 0 && static_cast<std::size_t>(k) < i && affine_inverse(world[static_cast<std::size_t>(k)], inv)) {
            matrix12 local = affine_product(inv, world[i]);
            if (has_joint) {
                const matrix12 j = slerp(t.joint[static_cast<std::size_t>(c)], head ? head_weight : x);
                matrix12 turned = affine_product(j, local);
                // The joint's rotation turns the axes only. Its offset is added to the local
                // position without turning it, matching how rebuild measures the offset.
                for (int a = 0; a < 3; ++a) turned[static_cast<std::size_t>(9 + a)] = local[static_cast<std::size_t>(9 + a)] + j[static_cast<std::size_t>(9 + a)];
                local = turned;
            }
            out[i] = affine_product(out[static_cast<std::size_t>(k)], local);
        } else {
            // Without a usable parent the part takes its correction relative to the hips, or stays
            // as it is.
            out[i] = has_world ? affine_product(slerp(t.world[static_cast<std::size_t>(c)], x), world[i]) : world[i];
        }
    }
    return out;
}

// The weight falls as a square and clamps at both ends: for start 100 it is 1 up to 100, 0.25 at
// 106 and 0 from 112 on.
f64 ease_weight(f64 time, f64 start) {
    const f64 u = 1 - std::min(1.0, std::max(0.0, (time - start) / fade_frames));
    return u * u;
}

namespace {

// Does not check the part indices; callers run pose_fits first.
std::vector<matrix12> part_matrices(const smooth_frame& c, const pose_part& pose) {
    std::vector<matrix12> out;
    for (const s32 r : pose.parts) out.push_back(c.records[static_cast<std::size_t>(r)].matrix);
    return out;
}

/// Whether the pose's positions all lie in the capture (a capture from a loaded or odd state may not).
bool pose_fits(const smooth_frame& c, const pose_part& pose) {
    const std::size_t n = pose.parts.size();
    if (pose.parents.size() != n || pose.head_flags.size() != n || pose.on_head_flags.size() != n) return false;
    // Hips are required, because every matrix of a pose is taken relative to them.
    if (pose.hips < 0 || static_cast<std::size_t>(pose.hips) >= n) return false;
    return std::all_of(pose.parts.begin(), pose.parts.end(),
                       [&](s32 r) { return r >= 0 && static_cast<std::size_t>(r) < c.records.size(); });
}

bool rebuild(pose_transition& t, const smooth_frame& previous, const smooth_frame& latest, int p,
             const pose_switches& sw) {
    const pose_part& pp = previous.pose[static_cast<std::size_t>(p)];
    const pose_part& lp = latest.pose[static_cast<std::size_t>(p)];
    // 1. What the old transition still showed at the previous capture.
    const bool old_ok = t.start >= 0 && t.world.size() == t.keys.size() && t.joint.size() == t.keys.size();
    // The weight the old transition had at the previous capture. Taking it over lets a change that
    // arrives in the middle of a fade start from what was really shown, with no snap.
    const f32 w = old_ok ? static_cast<f32>(ease_weight(previous.frame, t.start)) : 0.0f;
    // 2. The pose last shown, relative to the hips.
    const matrix12 prev_hips = previous.records[static_cast<std::size_t>(pp.parts[static_cast<std::size_t>(pp.hips)])].matrix;
    std::vector<matrix12> prev_rel;
    if (!relative_to_hips(part_matrices(previous, pp), prev_hips, prev_rel)) return false;
    const std::vector<u64> prev_keys = part_keys(previous, p);
    // At weight 0 every index is -1, so the old corrections have no effect and the shown pose is
    // the previous capture's own.
    std::vector<s32> index = w > 0 ? match_keys(prev_keys, t.keys) : std::vector<s32>(prev_keys.size(), -1);
    const std::vector<matrix12> shown = pose_chain(prev_rel, pp.parents, index, t, w, pp.head_flags, sw);
    const matrix12 shown_hips = w > 0 ? affine_product(prev_hips, slerp(t.root, w)) : prev_hips;
    // 3. Each latest part's correction back to the shown pose.
    const matrix12 latest_hips = latest.records[static_cast<std::size_t>(lp.parts[static_cast<std::size_t>(lp.hips)])].matrix;
    std::vector<matrix12> latest_rel;
    if (!relative_to_hips(part_matrices(latest, lp), latest_hips, latest_rel)) return false;
    const std::vector<u64> keys = part_keys(latest, p);
    const std::vector<s32> shown_of = match_keys(keys, prev_keys);
    const std::size_t n = keys.size();
    std::vector<correction> world(n, identity_correction), joint(n, identity_correction);
    const auto local = [](const std::vector<matrix12>& m, s32 parent, std::size_t i, matrix12& out) {
        matrix12 inv;
        if (!affine_inverse(m[static_cast<std::size_t>(parent)], inv)) return false;
        out = affine_product(inv, m[i]);
        return true;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const s32 j = shown_of[i];
        // A part with no counterpart in the previous capture keeps the identity correction.
        if (j < 0) continue;
        matrix12 inv;
        if (!affine_inverse(latest_rel[i], inv)) return false;
        // Shown times the inverse of latest: applied in full, it takes the latest matrix back to
        // the shown one.
        world[i] = correction_of(affine_product(shown[static_cast<std::size_t>(j)], inv));
        const s32 pi = lp.parents[i];
        const s32 pj = pp.parents[static_cast<std::size_t>(j)];
        // A joint correction only makes sense between the same two parts, so both captures must
        // link this part to a parent with the same key.
        if (pi < 0 || pj < 0 || keys[static_cast<std::size_t>(pi)] != prev_keys[static_cast<std::size_t>(pj)]) continue;
        matrix12 shown_local, latest_local, latest_local_inv;
        if (!local(shown, pj, static_cast<std::size_t>(j), shown_local) || !local(latest_rel, pi, i, latest_local) ||
            !affine_inverse(latest_local, latest_local_inv))
            return false;
        correction c = correction_of(affine_product(shown_local, latest_local_inv));
        // Replaces the product's translation with the plain difference of the local positions,
        // since pose_chain adds it unturned: shown at 5 and latest at 3 store 2.
        for (int a = 0; a < 3; ++a)
            c[static_cast<std::size_t>(4 + a)] = shown_local[static_cast<std::size_t>(9 + a)] - latest_local[static_cast<std::size_t>(9 + a)];
        joint[i] = c;
    }
    // 4. A pinned head follows the torso.
    if (sw.head_pinned && lp.torso >= 0 && static_cast<std::size_t>(lp.torso) < n)
        for (std::size_t i = 0; i < n; ++i)
            if (lp.head_flags[i] || lp.on_head_flags[i]) world[i] = world[static_cast<std::size_t>(lp.torso)];
    // 5. The hips' own correction.
    matrix12 latest_hips_inv;
    if (!affine_inverse(latest_hips, latest_hips_inv)) return false;
    // The old transition is overwritten only from here on, after its values were read for the
    // shown pose. The root correction is multiplied on the right of the hips, as ease_poses does.
    t.root = correction_of(affine_product(latest_hips_inv, shown_hips));
    t.world = std::move(world);
    t.joint = std::move(joint);
    t.keys = keys;
    // Counting from the previous capture makes the weight exactly 1 there, so the fade begins at
    // the pose that was on screen.
    t.start = previous.frame;
    if (sw.log) {
        f32 most = 0;
        for (const correction& c : t.world) most = std::max(most, angle_degrees(c));
        int heads = 0;
        for (const u8 h : lp.head_flags) heads += h;
        std::fprintf(stderr, "POSE %d pl %d move %x->%x n %d torso %d heads %d max %.0f deg, hips %.0f deg\n",
                     latest.frame, p, pp.move, lp.move, static_cast<int>(n), lp.torso, heads, most,
                     angle_degrees(t.root));
    }
    return true;
}

} // namespace

// Prints each part's hips-relative position and the w of its rotation, skipping a player whose
// pose is incomplete or whose hips can't be inverted.
void joint_log(const smooth_frame& capture) {
    for (int p = 0; p < 2; ++p) {
        const pose_part& pose = capture.pose[static_cast<std::size_t>(p)];
        if (!pose_fits(capture, pose)) continue;
        std::vector<matrix12> rel;
        if (!relative_to_hips(part_matrices(capture, pose),
                              capture.records[static_cast<std::size_t>(pose.parts[static_cast<std::size_t>(pose.hips)])].matrix,
                              rel))
            continue;
        std::fprintf(stderr, "PARTS %d pl %d move %x", capture.frame, p, pose.move);
        for (std::size_t i = 0; i < rel.size(); ++i)
            std::fprintf(stderr, " %02x:%.3f,%.3f,%.3f,%.3f", static_cast<unsigned>(pose.parts[i]), rel[i][9], rel[i][10],
                         rel[i][11], correction_of(rel[i])[0]);
        std::fprintf(stderr, "\n");
    }
}

void start_transition(std::array<pose_transition, 2>& t, const smooth_frame& previous, const smooth_frame& latest,
                      const pose_switches& sw) {
    // After a scene cut the old pose has no bearing on the new one, so both players start afresh.
    if (is_cut(previous, latest)) {
        t[0].clear();
        t[1].clear();
        return;
    }
    for (int p = 0; p < 2; ++p) {
        pose_transition& tp = t[static_cast<std::size_t>(p)];
        const pose_part& pp = previous.pose[static_cast<std::size_t>(p)];
        const pose_part& lp = latest.pose[static_cast<std::size_t>(p)];
        // A different hips key means that the player's model has changed, and corrections between
        // the two would be meaningless.
        if (!pose_fits(previous, pp) || !pose_fits(latest, lp) ||
            previous.records[static_cast<std::size_t>(pp.parts[static_cast<std::size_t>(pp.hips)])].key() !=
                latest.records[static_cast<std::size_t>(lp.parts[static_cast<std::size_t>(lp.hips)])].key()) {
            tp.clear();
            continue;
        }
        if (pp.move == lp.move) {
            // A change of move rebuilds at once and leaves one more rebuild for the next capture.
            // With moves 5, 7, 7, 7 the corrections are made at the first and second 7, and the
            // third lets them fade.
            if (tp.rebuild < 1) continue;
            --tp.rebuild;
        } else {
            tp.rebuild = 1;
        }
        // A hips or parent matrix that can't be inverted: no transition, as with lost hips.
        if (!rebuild(tp, previous, latest, p, sw)) tp.clear();
    }
}

// Needs tables sized for latest and already filled by the pairing. Players without a transition
// are left as the pairing drew them.
void ease_poses(const std::array<pose_transition, 2>& t, const smooth_frame& latest, f64 picture_time,
                f64 previous_frame, blend_tables& tables, const pose_switches& sw) {
    if (sw.no_pose) return;
    for (int p = 0; p < 2; ++p) {
        const pose_transition& tp = t[static_cast<std::size_t>(p)];
        const pose_part& lp = latest.pose[static_cast<std::size_t>(p)];
        if (tp.start < 0 || lp.parts.empty() || tp.world.size() != tp.keys.size() || tp.joint.size() != tp.keys.size())
            continue;
        if (!pose_fits(latest, lp)) continue;
        const f32 e = static_cast<f32>(ease_weight(picture_time, tp.start));
        // When the transition starts at the capture this picture blends from, the tables hold a
        // mix of the old and new pose. The latest capture's own matrices are used then, because
        // the correction already contains the old pose.
        const bool from_previous = tp.start == previous_frame;
        // At weight 0 there is normally nothing to do, but in the from_previous case the mixed
        // matrices still have to be replaced.
        if (!(e > 0) && !from_previous) continue;
        // 2. The matrices the records would be drawn with.
        std::vector<matrix12> world;
        for (const s32 r : lp.parts) {
            const std::size_t ru = static_cast<std::size_t>(r);
            const bool blended = !from_previous && ru < tables.valid.size() && ru < tables.matrix.size() && tables.valid[ru];
            world.push_back(blended ? tables.matrix[ru] : latest.records[ru].matrix);
        }
        const matrix12 hips = world[static_cast<std::size_t>(lp.hips)];
        std::vector<matrix12> rel;
        if (!relative_to_hips(world, hips, rel)) continue;
        // The parts are eased relative to the hips and then placed on the eased hips, so the root
        // correction moves the whole figure.
        const matrix12 hips_eased = affine_product(hips, slerp(tp.root, e));
        // 3. The corrections by key.
        const std::vector<s32> index = match_keys(part_keys(latest, p), tp.keys);
        const std::vector<matrix12> eased = pose_chain(rel, lp.parents, index, tp, e, lp.head_flags, sw);
        // 4. Into the blend tables.
        for (std::size_t i = 0; i < lp.parts.size(); ++i) {
            const std::size_t r = static_cast<std::size_t>(lp.parts[i]);
            const smooth_record& rec = latest.records[r];
            if (rec.models.empty() || r >= tables.valid.size() || r >= tables.matrix.size() || r >= tables.from.size() ||
                r >= tables.to.size() || r >= tables.light.size())
                continue;
            // A part with neither a correction nor a parent keeps what the tables held.
            if (index[i] < 0 && lp.parents[i] < 0) continue;
            const matrix12 m = affine_product(hips_eased, eased[i]);
            if (!finite_matrix(m)) continue;
            // Tested before valid is set: an entry the pairing filled keeps its older light, and
            // only a new one takes the latest record's.
            if (!tables.valid[r]) tables.light[r] = {rec.light[0], rec.light[1], rec.light[2], rec.light_known ? 1.0f : 0.0f};
            // from and to both take the eased matrix, so no step between the two captures is left
            // for this record.
            tables.matrix[r] = tables.from[r] = tables.to[r] = m;
            tables.valid[r] = 1;
        }
    }
}

} // namespace kestrel_motion
