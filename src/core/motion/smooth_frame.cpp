// Captures: the copy of a list, its hash and its matrix records, the motion
// between two captures and the shift of the slots.

#include "core/motion/smooth_frame.h"

#include <cmath>
#include <utility>

#include "core/motion/ordering.h"
#include "core/video/display_list.h"

namespace kestrel_motion {

smooth_record smooth_record::identity() {
    smooth_record r;
    r.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    return r;
}

void smooth_frame::clear() {
    list.clear();
    hash = 0;
    frame = -1;
    scroll = 0;
    records.clear();
    object_count = 0;
    motion = -1.0;
    motion_before = 0;
    stall = false;
    for (pose_part& p : pose) {
        p.move = 0;
        p.parts.clear();
        p.hips = p.head = p.torso = -1;
        p.head_flags.clear();
        p.on_head_flags.clear();
        p.parents.clear();
    }
}

f64 smooth_frame::motion_to(const smooth_frame& newer) const {
    if (records.size() != newer.records.size() || records.empty()) return -1.0;
    std::vector<f64> steps;
    steps.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const smooth_record& a = records[i];
        const smooth_record& b = newer.records[i];
        if (a.models.empty() != b.models.empty()) return -1.0;
        if (a.models.empty()) continue;
        if (a.models.front() != b.models.front()) return -1.0;
        const f64 dx = static_cast<f64>(b.matrix[9]) - a.matrix[9];
        const f64 dy = static_cast<f64>(b.matrix[10]) - a.matrix[10];
        const f64 dz = static_cast<f64>(b.matrix[11]) - a.matrix[11];
        steps.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    if (steps.empty()) return -1.0;
    return upper_median(steps);
}

u64 list_hash(std::span<const u16> list) {
    u64 h = list_hash_start;
    for (const u16 w : list) h = (h ^ w) * 0x100000001b3ull;
    return h;
}

void collect_records(smooth_frame& capture) {
    capture.records.clear();
    capture.object_count = 0;
    capture.records.push_back(smooth_record::identity());
    if (capture.list.size() < list_words) return;
    const kestrel_video::list_reader list{capture.list};
    std::array<f32, 3> light{};
    bool light_set = false;
    kestrel_video::walk_list(list, [&](u32 code, u32 n) {
        switch (code) {
        case 1:
        case 0x41:
            capture.records.back().models.push_back(list.dword(n + 4));
            ++capture.object_count;
            break;
        case 10:
            light = kestrel_video::light_vector(list.real(n + 2), list.real(n + 4), list.real(n + 6));
            light_set = true;
            break;
        case 11: {
            smooth_record& r = capture.records.emplace_back();
            for (u32 i = 0; i < 12; ++i) r.matrix[i] = list.real(n + 2 + 2 * i);
            r.light = light;
            r.light_known = light_set;
            break;
        }
        default: break;
        }
        return true;
    });
}

smooth_frame capture_list(std::span<const u16> list, s32 frame, u32 scroll) {
    smooth_frame c;
    c.list.assign(list.begin(), list.end());
    c.hash = list_hash(c.list);
    c.frame = frame;
    c.scroll = scroll;
    collect_records(c);
    return c;
}

bool is_stall(f64 d, f64 m, bool have_previous, bool evenly_spaced) {
    return d >= 0 && m > 0.01 && m < 0.3 && d < 0.05 * m && have_previous && evenly_spaced;
}

bool add_capture(smooth_frame& oldest, smooth_frame& previous, smooth_frame& latest, smooth_frame&& fresh) {
    if (!latest.empty() && fresh.hash == latest.hash) return false;
    const f64 d = latest.empty() ? -1.0 : latest.motion_to(fresh);
    const f64 m = latest.empty() ? -1.0 : latest.motion;
    const bool even = !latest.empty() && !previous.empty() &&
                      static_cast<s64>(fresh.frame) - latest.frame == static_cast<s64>(latest.frame) - previous.frame;
    fresh.motion = d;
    fresh.stall = is_stall(d, m, !previous.empty(), even);
    fresh.motion_before = fresh.stall ? m : 0;
    oldest = std::move(previous);
    previous = std::move(latest);
    latest = std::move(fresh);
    return true;
}

} // namespace kestrel_motion
