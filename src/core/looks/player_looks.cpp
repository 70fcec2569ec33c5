/*
 * Decides which look each player's record carries and keeps the per-frame data that depends on it.
 * apply_looks saves the looks worth keeping, puts the held record bytes back and then writes the
 * wanted looks, so its steps depend on their order. build_players watches the players' record
 * pointers and, when one changes, lists the new record's models and schedules their build.
 * set_leans makes the per-model tilt and tint entries from the same records and merges both
 * players' lists. All of them share looks_state, whose maps are keyed by record address.
 */
#include "core/looks/player_looks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/looks/cast.h"
#include "core/looks/code_patches.h"
#include "core/looks/held_values.h"
#include "core/looks/look_choice.h"
#include "core/looks/object_tasks.h"
#include "core/looks/preset_looks.h"
#include "core/looks/reference_models.h"
#include "core/looks/rom_tables.h"

namespace kestrel_looks {

namespace {

constexpr u32 any_play_guard = 0x7504;  ///< work RAM must be larger to read both status bytes
constexpr u32 two_player_guard = 0x7600;
constexpr u32 player_guard = 0x1EFF;    ///< work RAM must be larger to hold both players' records
constexpr u32 move_word = 0x06C8;       ///< u16: the player's current move id
constexpr s64 build_lapse = 100;
constexpr u64 departed_frames = 12;
constexpr s64 build_delay_frames = 8;
constexpr s32 previous_lean_frames = 4;
constexpr f32 lean_follow = 0.35f;
constexpr f32 no_tilt = 0.0001f;
constexpr f32 degrees_to_radians = 0.017453292f;
constexpr u32 head_list = 0x40;   ///< a head record's model words start here
// This is 0x40 bytes before the list plus 121 words of 4 bytes: 64 + 484 = 548, or 0x224.
constexpr u32 whole_head_size = 0x224;
constexpr u32 torso_part = 0x12;

// Offsets of model words within a character record. The order goes into the build list, and count
// says how many offsets are valid, as the fourth group has just one.
struct model_part_group {
    s32 order;
    u32 offsets[2];
    int count;
};
constexpr model_part_group model_part_groups[] = {
    {0, {0x3E, 0x4A}, 2}, {1, {0x3A, 0x46}, 2}, {2, {0x36, 0x42}, 2}, {3, {0x32, 0}, 1},
    {4, {0x12, 0x0E}, 2}, {5, {0x1A, 0x26}, 2}, {6, {0x1E, 0x2A}, 2},
};
constexpr u32 single_words[] = {0x22, 0x2E, 0x76, 0x7A, 0x7E};

constexpr f32 tint_rows[6][3] = {
    {0.0f, 0.0f, 1.0f}, {0.13f, 0.55f, 1.0f}, {0.08f, 0.6f, 0.85f},
    {0.04f, 0.65f, 0.9f}, {0.6f, 0.35f, 1.0f}, {0.6f, 0.08f, 0.6f},
};

/// The tint row of a lean choice: floor(6 x choice), at most the last row;
/// row 0 below 0 and for NaN. Worked out in floats, so that no choice (a
/// state's infinity among them) makes an index past the table.
int tint_row(f32 choice) {
    // A choice of 0.5 gives row 3; a choice of 1.0 gives 6 and is held at the last row, 5.
    const f32 row = std::floor(6.0f * choice);
    constexpr f32 last = static_cast<f32>(std::size(tint_rows) - 1);
    return row >= 0.0f ? static_cast<int>(std::min(row, last)) : 0;
}

bool is_model_word(u32 w) { return area_of(w) == 0x002D; }

/// The model address of a model record word; 0 when it is none or lies outside the image.
u32 model_of(const context& c, u32 w) { return is_model_word(w) ? look_record_link(c.rom, w) : 0; }

/// Calls f(model) for a head record's model words: at most 121, up to the first word that is none.
template <typename F> void for_head_models(const context& c, u32 head, F&& f) {
    for (u32 i = 0; i < head_words; ++i) {
        const u32 m = model_of(c, c.rom_le32(u64{head} + head_list + 4 * i));
        if (m == 0) return;
        f(m);
    }
}

bool whole_head(const context& c, u32 head) { return area_of(head) == 0x00FD && c.holds(head, whole_head_size); }

template <typename T> std::optional<T> find_in(const std::map<u32, T>& m, u32 r) {
    const auto it = m.find(r);
    return it == m.end() ? std::nullopt : std::optional<T>(it->second);
}
// An empty value removes the entry, so that restoring a look also restores the absence of a
// setting.
template <typename T> void put_in(std::map<u32, T>& m, u32 r, const std::optional<T>& v) {
    if (v) m[r] = *v;
    else m.erase(r);
}

s64 build_delay(looks_state& s) {
    // The environment is read once and the result kept; an unset variable and text without a
    // leading number both give 0.
    if (!s.switches.build_delay) {
        const char* text = std::getenv("QK_BUILD_DELAY");
        s.switches.build_delay = text ? std::strtoll(text, nullptr, 10) : 0;
    }
    return *s.switches.build_delay;
}

/// The record the look of player p keeps when it may be kept; 0 otherwise.
u32 kept_player_record(const context& c, int p) {
    const looks_state& s = c.state;
    const u32 r = player_look_record(c, p);
    if (r == 0 || !ram_holds(c, status_byte + status_stride * static_cast<u32>(p), 1)) return 0;
    // A look is kept only for a player who has chosen, and only if the record still carries what
    // the player wants now.
    if ((player_status(c, p) & has_chosen_bit) == 0) return 0;
    if (ram8(c, choice_byte + player_stride * static_cast<u32>(p)) % 9 != 0) return 0;
    const auto it = s.record_assignments.find(r);
    const assigned_look& want = s.look_assignment[static_cast<std::size_t>(p)];
    if (it == s.record_assignments.end() || it->second.mode != want.mode) return 0;
    // Below mode_named the mode alone decides, so a different value doesn't drop the look; from
    // mode_named on the value must match too.
    if (want.mode >= mode_named && it->second.value != want.value) return 0;
    return r;
}

struct kept_look {
    assigned_look assignment;
    saved_look look;
};

} // namespace

u8 player_status(const context& c, int p) { return ram8(c, status_byte + status_stride * static_cast<u32>(p)); }

u32 player_record(const context& c, int p) { return ram32(c, player_record_word + player_stride * static_cast<u32>(p)); }

u32 player_look_record(const context& c, int p) {
    const looks_state& s = c.state;
    const auto i = static_cast<std::size_t>(p);
    const auto o = static_cast<std::size_t>(1 - p);
    if (!s.looks_on || s.look_assignment[i].mode == mode_none || (player_status(c, p) & takes_part_bit) == 0) return 0;
    // The two records are shared out between the players. One who has chosen keeps the record
    // noted for them; otherwise a player takes whichever record the other's choice leaves free.
    if (s.player_look_records[i] != 0 && (player_status(c, p) & has_chosen_bit) != 0) return s.player_look_records[i];
    if (s.player_look_records[o] != 0 && (player_status(c, 1 - p) & has_chosen_bit) != 0)
        return s.player_look_records[o] == orvek_second ? orvek_first : orvek_second;
    // With no choice made yet, player 1 gets orvek_first if player 0 takes part; in the other
    // cases the answer is orvek_second.
    return p == 1 && (player_status(c, 0) & takes_part_bit) != 0 ? orvek_first : orvek_second;
}

saved_look save_look(const context& c, u32 record) {
    const looks_state& s = c.state;
    saved_look l;
    // For a record outside the image the bytes stay as saved_look sets them, while the name and
    // settings are still looked up.
    if (c.holds(record, record_size)) std::copy_n(c.rom.begin() + record, record_size, l.bytes.begin());
    if (const auto n = s.look_names.find(record); n != s.look_names.end()) l.name = n->second;
    l.lean_choice = find_in(s.look_lean_choice, record);
    l.outfit_shift = find_in(s.look_outfit_shift, record);
    l.outfit_theme = find_in(s.look_outfit_theme, record);
    l.moves_origin = find_in(s.look_moves_origin, record);
    l.row_table = find_in(s.look_row_tables, record);
    l.kind = find_in(s.look_kinds, record);
    l.specials = find_in(s.look_specials, record);
    return l;
}

namespace {

void restore_look_data(looks_state& s, u32 record, const saved_look& l) {
    put_in(s.look_lean_choice, record, l.lean_choice);
    put_in(s.look_outfit_shift, record, l.outfit_shift);
    put_in(s.look_outfit_theme, record, l.outfit_theme);
    put_in(s.look_moves_origin, record, l.moves_origin);
    put_in(s.look_row_tables, record, l.row_table);
    put_in(s.look_kinds, record, l.kind);
    put_in(s.look_specials, record, l.specials);
}

} // namespace

void restore_look(context& c, u32 record, const saved_look& look) {
    c.write(record, look.bytes);
    // An empty name leaves the current entry alone, whereas the settings below are erased when the
    // saved look has none.
    if (!look.name.empty()) c.state.look_names[record] = look.name;
    restore_look_data(c.state, record, look);
}

void apply_looks(context& c, const std::function<void()>& rebuild_opponents) {
    looks_state& s = c.state;
    const cast_table& t = cast(c);
    // Looks to carry over are copied here first, since the held bytes written back and the maps
    // cleared below would destroy them.
    std::map<u32, kept_look> kept;
    const auto keep = [&](u32 r) {
        const auto a = s.record_assignments.find(r);
        kept[r] = kept_look{a == s.record_assignments.end() ? assigned_look{} : a->second, save_look(c, r)};
    };
    if (s.looks_applied) {
        // When looks have just been switched off nothing is kept, but the held bytes are still
        // written back.
        if (s.looks_on) {
            for (int p = 0; p < 2; ++p)
                if (const u32 r = kept_player_record(c, p); r != 0) keep(r);
            if (s.opponent_looks && s.run_tracking) {
                for (const u32 r : s.met_records) {
                    if (!t.held.contains(r) || !s.look_names.contains(r)) continue;
                    // The two player records go to the opponent archive instead, because a kept
                    // entry for them is put back further down as a player's look.
                    if (r == orvek_first || r == orvek_second) s.opponent_archive[r] = save_look(c, r);
                    else keep(r);
                }
            }
        }
        // Starts from the held bytes each time, so that a new look is not written on top of the
        // previous one.
        for (const auto& [r, bytes] : t.held) c.write(r, bytes);
    }
    s.looks_applied = false;
    s.look_names.clear();
    s.preset_names.clear();
    s.look_moves_origin.clear();
    s.look_kinds.clear();
    s.look_specials.clear();
    s.look_row_tables.clear();
    s.held_values.clear();
    s.record_assignments.clear();
    // The state has been cleared by now, so an empty catalogue leaves no looks applied.
    if (t.records.empty()) return;  // no catalogue: nothing to put back or write
    const auto write_tables = [&] {
        write_model_records(c);
        write_slot_tables(c);
    };
    if (!s.looks_on) {
        write_tables();
        if (s.param_preset > 0) write_hook_data(c, s.preset_records[0]);
        return;
    }
    s.looks_applied = true;
    // Opponents' looks return at once; the two player records follow in the loop below, which also
    // has to settle their assignment.
    for (const auto& [r, k] : kept)
        if (r != orvek_first && r != orvek_second) restore_look(c, r, k.look);
    const bool someone_plays =
        c.ram_a.size() > two_player_guard && ((player_status(c, 0) | player_status(c, 1)) & takes_part_bit) != 0;
    // Each of the two records ends up in one of four ways: its kept look, the look of the player
    // it belongs to, a default while nobody plays, or no look.
    for (const u32 r : {orvek_second, orvek_first}) {
        if (const auto k = kept.find(r); k != kept.end()) {
            c.write(r, k->second.look.bytes);
            s.record_assignments[r] = k->second.assignment;
            if (!k->second.look.name.empty()) s.look_names[r] = k->second.look.name;
            if (k->second.assignment.mode == mode_preset) apply_preset_look(c, r, k->second.assignment.value);
            // Comes after apply_preset_look so that the saved settings win over any the preset
            // leaves for this record, and settings the look didn't have are erased.
            restore_look_data(s, r, k->second.look);
            continue;
        }
        int from = -1;
        // Player 1 is asked first, so if both players resolve to the same record it takes player
        // 1's assignment.
        if (r == player_look_record(c, 1)) from = 1;
        else if (r == player_look_record(c, 0)) from = 0;
        if (from >= 0) {
            const assigned_look& a = s.look_assignment[static_cast<std::size_t>(from)];
            set_record_look(c, r, a.mode, a.value);
        } else if (!someone_plays) {
            // While nobody plays, orvek_second shows player 0's assignment and orvek_first player
            // 1's, matching the records they get when both join without having chosen.
            const assigned_look& a = s.look_assignment[r == orvek_second ? 0 : 1];
            set_record_look(c, r, a.mode, a.mode == mode_none ? 0 : a.value);
        } else {
            // Someone plays but neither player's look uses this record, so it goes back to
            // carrying none.
            set_record_look(c, r, mode_none, 0);
        }
    }
    s.opponents_pending = s.opponent_looks;
    // At character select the rebuild is left out; opponents_pending, set just above, still notes
    // that opponents are wanted.
    if (s.opponent_looks && !s.applying_at_select && rebuild_opponents) rebuild_opponents();
    write_tables();
    hold_if_booting(c);
    if (s.param_preset > 0) write_hook_data(c, s.preset_records[0]);
}

void build_players(context& c, bool at_select) {
    looks_state& s = c.state;
    if (c.ram_a.size() <= player_guard) return;
    const bool any = c.ram_a.size() > any_play_guard && ((player_status(c, 0) | player_status(c, 1)) & takes_part_bit) != 0;
    // True on the first call after character select. It makes both records count as new, so the
    // models listed there without a build are gone through again, this time with one.
    const bool reset = !at_select && s.last_at_select;
    s.last_at_select = at_select;
    std::vector<u32> listed;
    for (int p = 0; p < 2; ++p) {
        const auto i = static_cast<std::size_t>(p);
        player_build& b = s.player_builds[i];
        const u32 v = player_record(c, p);
        if (reset) b.record = 0;
        // A build set for frame 1008 is dropped with its model list from frame 1109 on, the first
        // that lies more than 100 frames later.
        if (b.build_frame >= 0 && static_cast<s64>(c.frame_counter) - b.build_frame > build_lapse) {
            b.build_frame = -1;
            b.build_models.clear();
        }
        // The rest of the loop runs only when the player's record pointer has changed.
        if (v == b.record) continue;
        // The outgoing look is remembered for 12 more frames. Its models have to be copied before
        // look_models is cleared below. After a reset there is no outgoing look, as the record was
        // just set to 0.
        if (b.record != 0 && !reset) {
            departed_look& d = s.departed_looks[i];
            d.record = b.record;
            d.last_frame = c.frame_counter + departed_frames;
            d.models = s.look_models[i];
            d.outfit_shift = find_in(s.look_outfit_shift, b.record).value_or(-1.0f);
            d.outfit_theme = find_in(s.look_outfit_theme, b.record).value_or(0);
            d.generation = find_in(s.look_generations, b.record).value_or(0);
        }
        const auto name = s.look_names.find(v);
        if (area_of(v) == 0x00FD && s.switches.rand_log.on())
            std::fprintf(stderr, "BLOCK pl%d %06x %s frame %llu\n", p, v,
                         name == s.look_names.end() ? "-" : name->second.c_str(),
                         static_cast<unsigned long long>(c.frame_counter));
        // Set before the area test, so a pointer elsewhere is also noted once and not worked on
        // again each frame.
        b.record = v;
        b.build_frame = -1;
        b.build_models.clear();
        s.look_models[i].clear();
        if (area_of(v) != 0x00FD) continue;
        const bool build = !s.switches.no_build.on() && any && name != s.look_names.end();
        // Takes a model word and reports whether it was one; just the head loop uses the answer,
        // to stop at the end of its list. The first order given to a model stays, so a part listed
        // again as part of the head keeps its earlier place.
        const auto add = [&](u32 w, s32 order) {
            const u32 m = model_of(c, w);
            if (m == 0) return false;
            s.look_models[i].insert(m);
            if (build) b.build_models.try_emplace(m, build_model{order, model_polygon_count(c, w)});
            return true;
        };
        for (const model_part_group& g : model_part_groups)
            for (int k = 0; k < g.count; ++k) add(c.rom_le32(u64{v} + g.offsets[k]), g.order);
        // Unlike the head's list, these lists are read to their full length, and words that name
        // no model are passed over.
        for (const u32 o : list_pointers) {
            const u32 list = c.rom_le32(u64{v} + o);
            if (area_of(list) != 0x00FD) continue;
            for (u32 k = 0; k < list_words; ++k) add(c.rom_le32(u64{list} + 4 * k), 7);
        }
        for (const u32 o : single_words) add(c.rom_le32(u64{v} + o), 7);
        const u32 head = c.rom_le32(u64{v} + head_pointer);
        if (area_of(head) == 0x00FD || area_of(head) == 0x00F8)
            for (u32 k = 0; k < head_words; ++k)
                if (!add(c.rom_le32(u64{head} + head_list + 4 * k), 8)) break;
        add(c.rom_le32(u64{v} + head_model), 8);
        listed.clear();
        character_models(c, p, listed);
        for (const u32 m : listed) {
            if (m == 0) continue;
            s.look_models[i].insert(m);
            // These are model addresses already, not record words, so the polygon count comes from
            // model_polygons.
            if (build) b.build_models.try_emplace(m, build_model{8, model_polygons(c, m)});
        }
        // At character select the models are listed but no build is timed; the reset on leaving it
        // brings the record back here.
        if (!build || at_select) continue;
        // During a tracked run an opponent's record is built the first time it appears and not
        // again. Players who take part are built at every change.
        if (c.ram_a.size() > two_player_guard && (player_status(c, p) & takes_part_bit) == 0 && s.run_tracking) {
            if (s.built_records.contains(v)) continue;
            s.built_records.insert(v);
        }
        // With no delay set, a change on frame 1000 gives 1008.
        b.build_frame = static_cast<s64>(c.frame_counter) + build_delay(s) + build_delay_frames;
        if (s.switches.rand_log.on())
            std::fprintf(stderr, "BUILD pl%d %06x frame %llu: %zu models\n", p, v,
                         static_cast<unsigned long long>(c.frame_counter), b.build_models.size());
    }
}

namespace {

// The arguments follow part_entry's order. A cosine of 1 and a sine of 0 mean no tilt, and -1 in a
// stands for no lean choice.
lean_entry entry(u32 m, f32 cos, f32 sin, f32 a, f32 b, f32 cc, s32 posed, u8 body, s32 shown) {
    return lean_entry{m, part_entry{cos, sin, a, b, cc, posed, body, shown}};
}

/// The entries made at character select for the record under player p's cursor.
std::vector<lean_entry> select_leans(context& c, int p) {
    looks_state& s = c.state;
    std::vector<lean_entry> l;
    const u8 cursor = ram8(c, cursor_byte + status_stride * static_cast<u32>(p));
    // The cursor covers nine positions, 0 to 8. The byte found for it is an index into the record
    // list, which is checked in turn before use.
    if (!ram_holds(c, cursor_byte + status_stride * static_cast<u32>(p), 1) || cursor > 8) return l;
    const u64 at = u64{p == 0 ? select_row_first : select_row_second} + cursor;
    if (!c.holds(at, 1)) return l;
    const u8 n = c.rom_byte(at);
    if (n >= record_list_count) return l;
    const u32 r = c.stock_le32(u64{record_list} + 4u * n);
    std::optional<f32> choice;
    // Under the two player records the choice comes from the record this player's look is written
    // to, which need not be the one under the cursor.
    if (r == orvek_first || r == orvek_second) {
        const u32 r2 = player_look_record(c, p);
        if (r2 != 0 && s.look_names.contains(r2)) choice = s.look_lean_choice[r2];
    } else if (s.look_names.contains(r)) {
        choice = find_in(s.look_lean_choice, r);
    }
    const f32 a = choice.value_or(-1.0f);
    const u32 head = c.rom_le32(u64{r} + head_pointer);
    // The head gets entries even without a choice; the body's models below need one.
    if (whole_head(c, head)) for_head_models(c, head, [&](u32 m) { l.push_back(entry(m, 1, 0, a, -1, 1, -1, 0, p)); });
    if (const auto list = s.model_lists.find(r); list != s.model_lists.end() && choice)
        for (const u32 m : list->second) l.push_back(entry(m, 1, 0, *choice, -1, 1, -1, 1, p));
    return l;
}

/// The entries for player p's record during play.
std::vector<lean_entry> play_leans(context& c, int p) {
    looks_state& s = c.state;
    const cast_table& t = cast(c);
    const auto i = static_cast<std::size_t>(p);
    std::vector<lean_entry> l;
    const u32 r = player_record(c, p);
    const u32 base = r == orvek_first ? orvek_first : orvek_second;
    const u32 head = c.rom_le32(u64{r} + head_pointer);
    const u32 base_head = held_word(t, base, head_pointer);
    s.torso_model[i] = model_of(c, c.rom_le32(u64{r} + torso_part));
    const bool carries = s.look_names.contains(r) && t.held.contains(r);
    std::vector<u32> listed;
    if (carries && whole_head(c, head)) {
        // The tilt starts from the lean of the record the head came from, found by comparing head
        // pointers in the held bytes. If several share the head the first one counts, and if none
        // does the lean is 0.
        f32 lean_h = 0.0f;
        for (const auto& [q, bytes] : t.held)
            if (held_word(t, q, head_pointer) == head) {
                lean_h = record_lean(s, q);
                break;
            }
        const u16 move = static_cast<u16>(ram32(c, move_word + player_stride * static_cast<u32>(p)) & 0xFFFF);
        // NaN in the table stands for the base record's own lean. A move that isn't listed leaves
        // body_lean at its last value, unless the record is new and there is no last value to
        // keep.
        if (const auto m = t.lean_by_move.find(move); m != t.lean_by_move.end())
            s.body_lean[i] = std::isnan(m->second) ? record_lean(s, base) : m->second;
        else if (r != s.lean_record[i])
            s.body_lean[i] = record_lean(s, base);
        f32 d;
        if (s.switches.lean_by_move.on() && s.looks_mix) {
            d = lean_h - s.body_lean[i];
            if (std::isnan(d)) d = 0.0f;
        } else {
            d = head == base_head && !s.looks_mix ? 0.0f : lean_h - record_lean(s, base);
        }
        // Moves 35 percent of the way at each call, so going from 0 to 10 gives 3.5, then 5.775. A
        // new record skips this and takes its value at once.
        if (r == s.lean_record[i]) d = s.lean_delta[i] + (d - s.lean_delta[i]) * lean_follow;
        s.lean_delta[i] = d;
        const f32 tilt = d * degrees_to_radians;
        f32 cs = std::cos(tilt);
        f32 sn = std::sin(tilt);
        const std::optional<f32> choice = find_in(s.look_lean_choice, r);
        const f32 a = choice.value_or(-1.0f);
        const bool none = std::fabs(tilt) < no_tilt;
        if (choice && none) {
            cs = 1.0f;
            sn = 0.0f;
        }
        // With a choice of 0 or more, entries are made even without a tilt, since they carry the
        // choice. Otherwise a tilt below 0.0001 radians makes none.
        const bool empty = choice ? a < 0 && (none || sn == 0.0f) : none || sn == 0.0f;
        if (!empty) {
            for_head_models(c, head, [&](u32 m) { l.push_back(entry(m, cs, sn, a, -1, 1, p, 0, -1)); });
            // The body's models get the choice too, but no tilt.
            if (a >= 0) {
                character_models(c, p, listed);
                for (const u32 m : listed) l.push_back(entry(m, 1, 0, a, -1, 1, p, 1, -1));
            }
        }
    } else if (carries && (head == 0 || area_of(head) == 0x00F8) && base_head != 0) {
        // Here the head is the single model at head_model, and the three lean values carry a tint
        // row instead; a missing choice counts as 0 and so uses row 0.
        const int row = tint_row(find_in(s.look_lean_choice, r).value_or(0.0f));
        if (const u32 m = model_of(c, c.rom_le32(u64{r} + head_model)); m != 0)
            l.push_back(entry(m, 1, 0, tint_rows[row][0], tint_rows[row][1], tint_rows[row][2], p, 0, -1));
    } else if (r != 0 && !carries) {
        if (whole_head(c, head)) {
            for_head_models(c, head, [&](u32 m) { l.push_back(entry(m, 1, 0, -1, -1, 1, -1, 0, -1)); });
        } else if (head == 0) {
            if (const u32 m = model_of(c, c.rom_le32(u64{r} + head_model)); m != 0)
                l.push_back(entry(m, 1, 0, -1, -1, 1, -1, 0, -1));
        }
        character_models(c, p, listed);
        for (const u32 m : listed) l.push_back(entry(m, 1, 0, -1, -1, 1, -1, 0, -1));
    }
    // This has to stay last: the tests above compare r with the record of the previous call to
    // tell a new record from a continuing one. lean_list still holds the previous call's entries
    // here, and they become the previous list.
    if (r != s.lean_record[i]) {
        s.previous_lean_list[i] = std::move(s.lean_list[i]);
        s.lean_countdown[i] = previous_lean_frames;
        s.lean_record[i] = r;
    }
    return l;
}

} // namespace

void set_leans(context& c) {
    looks_state& s = c.state;
    s.lean_entries.clear();
    s.lean_entries_shared.clear();
    s.torso_model = {};
    if (!s.looks_on || c.ram_a.size() < player_guard + 1) return;
    for (int p = 0; p < 2; ++p) {
        const auto i = static_cast<std::size_t>(p);
        if (s.select_seen) {
            s.lean_list[i] = select_leans(c, p);
            // Ends any overlap with a previous list, which applies only during play.
            s.lean_countdown[i] = 0;
        } else {
            // play_leans may move the current lean_list into previous_lean_list, so the new list
            // is stored after it returns.
            std::vector<lean_entry> l = play_leans(c, p);
            s.lean_list[i] = std::move(l);
        }
    }
    std::array<std::unordered_map<u32, part_entry>, 2> merged;
    for (std::size_t p = 0; p < 2; ++p) {
        // Within the current list the first entry for a model wins.
        for (const lean_entry& e : s.lean_list[p]) merged[p].try_emplace(e.model, e.value);
        // After a change of record the old entries override the new ones for four calls, the one
        // that noticed the change included, as the countdown starts at 4 and drops by one each
        // time.
        if (s.lean_countdown[p] > 0) {
            --s.lean_countdown[p];
            for (const lean_entry& e : s.previous_lean_list[p]) merged[p][e.model] = e.value;
        }
    }
    s.lean_entries = std::move(merged[0]);
    // Where both players use the same model, player 0's entry stays in lean_entries and player 1's
    // goes to the shared map. Player 1's other models join lean_entries directly.
    for (const auto& [m, e] : merged[1]) {
        if (s.lean_entries.contains(m)) s.lean_entries_shared[m] = e;
        else s.lean_entries.emplace(m, e);
    }
}

} // namespace kestrel_looks
