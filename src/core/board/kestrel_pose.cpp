// The board's side of pose easing: each player's models from the character
// record the game names in work RAM, the transitions at each new capture and
// the eased joints in the blend tables. The algorithms live in core/motion.

#include <algorithm>

#include "core/board/kestrel.h"
#include "core/common/byte_order.h"

namespace {

/// RAM A: the player record's character record (u32) and move number (u16).
constexpr u32 record_word = 0x6B0;
constexpr u32 move_word = 0x6C8;
constexpr u32 player_stride = 0x1800;
/// RAM A must hold both player records.
constexpr std::size_t pose_ram_bytes = 7936;

} // namespace

kestrel_motion::pose_switches kestrel::pose_switches() {
    return {.head_pinned = head_pinned.on(), .head_on_torso = head_on_torso.on(), .log = pose_log.on(),
            .no_pose = no_pose.on()};
}

void kestrel::pose_data(smooth_frame& capture) {
    if (!looks_on || ram_a.size() < pose_ram_bytes) return;
    std::array<kestrel_motion::pose_models, 2> models;
    std::array<const kestrel_motion::pose_models*, 2> have{};
    std::array<u16, 2> moves{};
    const cast_table& known = cast();
    for (std::size_t p = 0; p < 2; ++p) {
        const u32 at = static_cast<u32>(p) * player_stride;
        moves[p] = load_le16(ram_a.data() + move_word + at);
        const u32 record = load_le32(ram_a.data() + record_word + at);
        if (!known.held.contains(record)) continue;
        if (!kestrel_motion::record_pose_models(maincpu, record, models[p])) continue;
        character_models(static_cast<int>(p), models[p].character);
        std::sort(models[p].character.begin(), models[p].character.end());
        models[p].character.erase(std::unique(models[p].character.begin(), models[p].character.end()),
                                  models[p].character.end());
        std::vector<u32>& set = models[p].models;
        set.insert(set.end(), models[p].character.begin(), models[p].character.end());
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        have[p] = &models[p];
    }
    kestrel_motion::fill_pose(capture, have, moves, pose_switches());
}

void kestrel::start_transition(const smooth_frame& previous, const smooth_frame& latest) {
    kestrel_motion::start_transition(pose_transitions, previous, latest, pose_switches());
}

void kestrel::ease_poses(const smooth_frame& latest) {
    const f64 previous = smooth_previous.empty() ? -1.0 : static_cast<f64>(smooth_previous.frame);
    kestrel_motion::ease_poses(pose_transitions, latest, picture_time, previous, pairing.tables, pose_switches());
}
