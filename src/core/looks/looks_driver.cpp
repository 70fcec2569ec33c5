/*
 * Runs the looks' work for each frame and answers what the drawing side asks about a model.
 * looks_frame is the hub: on the select screen it applies the looks on the first frame and keeps
 * Orvek's records matched to the players' choices; elsewhere it does a pending opponent rebuild
 * and takes back looks whose player has gone. Steps that change records call write_tables
 * afterwards. For drawing, record_owner settles which player a model belongs to, and
 * describe_model combines that with the per-player values drawing_facts stored beforehand.
 */
#include "core/looks/looks_driver.h"

#include <cstdio>
#include <vector>

#include "core/looks/cast.h"
#include "core/looks/held_values.h"
#include "core/looks/look_choice.h"
#include "core/looks/object_tasks.h"
#include "core/looks/player_looks.h"
#include "core/looks/preset_looks.h"
#include "core/looks/rom_tables.h"
#include "core/looks/code_patches.h"
#include "core/looks/reference_models.h"

namespace kestrel_looks {

namespace {

constexpr u32 last_character = 0x11;
constexpr u32 last_cursor = 8;
constexpr u32 last_list_index = 25;
constexpr u32 tile_scan = 0x3E00;
constexpr u32 tile_row = 64;

constexpr u8 bit7 = 0x80;

u64 choice_at(int p) { return choice_byte + u64{player_stride} * static_cast<u32>(p); }

// Asks for all the bits at once: has_chosen_bit | bit7 fails when just one of them is set.
bool has(u8 status, u8 bits) { return (status & bits) == bits; }

/// The character record list's entry of character number ch through a select row; 0 none.
u32 listed_record(const context& c, u32 row, u32 ch) {
    // Two lookups: the row's byte for ch is an index, and the index picks a u32 from record_list,
    // so a byte of 3 reads at record_list + 12. An out-of-range character or index gives 0, which
    // callers take as no record.
    if (ch > last_character) return 0;
    const u8 i = c.rom_byte(u64{row} + ch);
    return i <= last_list_index ? c.rom_le32(u64{record_list} + 4u * i) : 0;
}

void write_tables(context& c) {
    write_model_records(c);
    write_slot_tables(c);
}

// Gathers one preset number for each side that has a look record or a fighter under its cursor,
// and writes a row other than 0 only when the numbers agree: 3 and 3 write 3, 3 and 5 write 0, and
// no numbers at all write 0.
void choose_preset_row(context& c) {
    std::vector<int> counted;
    for (int t = 0; t < 2; ++t) {
        if (const u32 r = player_look_record(c, t)) {
            if (const int v = record_preset(c, r); v >= 0) counted.push_back(v);
            continue;
        }
        const u8 slot = ram8(c, cursor_byte + u64{status_stride} * static_cast<u32>(t));
        // ram8 gives 0 past the end of RAM, which would pass for slot 0, so ram_holds is asked as
        // well.
        if (!(player_status(c, t) & takes_part_bit) || !ram_holds(c, cursor_byte + u64{status_stride} * static_cast<u32>(t), 1) ||
            slot > last_cursor)
            continue;
        const u32 record = listed_record(c, t == 0 ? select_row_first : select_row_second, slot);
        if (record == 0) continue;
        counted.push_back(is_orvek(record) ? 0 : record_preset(c, record));
    }
    int row = counted.empty() ? 0 : counted.front();
    for (const int v : counted)
        if (v != row) row = 0;
    // Numbers taken from a cursor's record are not filtered for negatives as look records' are, so
    // a negative one can get this far and counts as 0.
    write_preset_row(c, row > 0 ? row : 0);
}

// Keeps the run's state in step with who is playing, then gives a fresh named look to a record
// that a side has just left. A run starts on the first frame with a player in it and ends after
// more than idle_limit frames without one, counted off the select screen.
void track_opponents(context& c, bool sel) {
    looks_state& s = c.state;
    const std::array<u32, 2> cur{player_record(c, 0), player_record(c, 1)};
    const bool plays0 = (player_status(c, 0) & takes_part_bit) != 0, plays1 = (player_status(c, 1) & takes_part_bit) != 0;
    if (plays0 || plays1) {
        // The flag is set after this call because forget_boot_state turns it off.
        if (!s.run_tracking) forget_boot_state(s);
        s.run_tracking = true;
        s.idle_frames = 0;
        // With exactly one side playing, the other side's record is the opponent. Once it is in
        // met_records, record_in_use reports it for the rest of the run, so it is not given
        // another look midway.
        if (!sel && plays0 != plays1) {
            const u32 other = plays0 ? cur[1] : cur[0];
            if (area_of(other) == 0x00FD) s.met_records.insert(other);
        }
    } else if (!sel && s.run_tracking && ++s.idle_frames > idle_limit) {
        forget_boot_state(s);
    }
    for (std::size_t p = 0; p < 2; ++p) {
        if (cur[p] == s.last_player_records[p]) continue;
        const u32 left = s.last_player_records[p];
        // Stored before the tests below, so a departure is looked at once: one passed over because
        // a run is tracked is not taken up again when the run ends.
        s.last_player_records[p] = cur[p];
        // Only a catalogued record of the game's, left by nobody's current fighter.
        if (left == 0 || is_orvek(left) || !cast(c).held.contains(left) || record_in_use(c, left) ||
            left == cur[1 - p] || sel || s.run_tracking)
            continue;
        named_look(c, left);
        write_tables(c);
        // The new look may have put its own moves-table word into the record, so during boot the
        // word has to be held back again.
        hold_if_booting(c);
    }
}

void common_steps(context& c, bool sel, const frame_steps& steps) {
    set_leans(c);
    patch_object_tasks(c);
    if (steps.names) steps.names();
    build_players(c, sel);
    if (c.state.opponent_looks) track_opponents(c, sel);
}

// Frees Orvek's records from a player's look once neither side's current fighter is that record
// and no player still taking part has it as their look record.
void give_back_gone(context& c) {
    looks_state& s = c.state;
    const std::array<u32, 2> cur{player_record(c, 0), player_record(c, 1)};
    for (const u32 r : orvek_records) {
        const auto it = s.record_assignments.find(r);
        if (it == s.record_assignments.end() || it->second.mode == mode_none) continue;
        bool kept = r == cur[0] || r == cur[1];
        for (int p = 0; p < 2; ++p)
            kept = kept || (s.player_look_records[static_cast<std::size_t>(p)] == r && (player_status(c, p) & takes_part_bit));
        if (kept) continue;
        if (s.switches.rand_log.on())
            std::fprintf(stderr, "GONE %06x back to Orvek's own, frame %llu\n", r,
                         static_cast<unsigned long long>(c.frame_counter));
        set_record_look(c, r, mode_none, 0);
        // The restore above noted mode_none in record_assignments. Calling named_look directly
        // leaves that note alone, so the next frame does not take this opponent look for a
        // player's and give it back again.
        if (s.opponent_looks) named_look(c, r);
        write_tables(c);
    }
}

} // namespace

// Recognises the screen by three tiles: 0xB080, 0xB081 right after it, and 0xB087 one row of 64
// further on. A pair at 100 and 101 needs the third at 164. The scan stops at 0x3E00 tiles, but
// the third may lie beyond that as long as the RAM holds it; an empty span gives false.
bool select_screen_shown(std::span<const u16> tile_ram) {
    const std::size_t n = std::min<std::size_t>(tile_ram.size(), tile_scan);
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (tile_ram[i] == 0xB080 && tile_ram[i + 1] == 0xB081 && i + tile_row < tile_ram.size() &&
            tile_ram[i + tile_row] == 0xB087)
            return true;
    return false;
}

// Works in three passes whose order matters: first each Orvek record gets the look its owner asked
// for, then a player with a look has their choice byte pointed at that record, and last a player
// without one is moved off the record the other player's look occupies.
void pick_character(context& c) {
    looks_state& s = c.state;
    const std::array<u32, 2> r{player_look_record(c, 0), player_look_record(c, 1)};
    bool applied = false;
    for (const u32 R : orvek_records) {
        // A record both players point at goes to player 1; -1 means that neither does.
        const int owner = R == r[0] && R == r[1] ? 1 : R == r[0] ? 0 : R == r[1] ? 1 : -1;
        assigned_look want{};
        if (owner >= 0) {
            want = s.look_assignment[static_cast<std::size_t>(owner)];
            if (want.mode <= mode_random) want.value = 0;
        }
        const auto it = s.record_assignments.find(R);
        // Skipping a record that is already as wanted is more than a saving: this runs on every
        // select-screen frame, and applying mode_random again would roll a new look each time.
        if (it != s.record_assignments.end() && it->second.mode == want.mode &&
            (want.mode <= mode_random || it->second.value == want.value))
            continue;
        if (owner >= 0) {
            set_record_look(c, R, want.mode, want.value);
            applied = true;
            continue;
        }
        if (it == s.record_assignments.end()) continue;
        bool still = false;
        // A record without an owner this frame keeps its look while a player it was noted for
        // still has has_chosen_bit set.
        for (int p = 0; p < 2; ++p)
            still = still || (s.player_look_records[static_cast<std::size_t>(p)] == R && (player_status(c, p) & has_chosen_bit));
        if (still) continue;
        set_record_look(c, R, mode_none, 0);
        applied = true;
    }
    if (applied) write_tables(c);
    for (int p = 0; p < 2; ++p) {
        const std::size_t i = static_cast<std::size_t>(p);
        if (r[i] == 0 || !has(player_status(c, p), has_chosen_bit | bit7)) continue;
        s.player_look_records[i] = r[i];
        if (!ram_holds(c, choice_at(p), 1)) continue;
        const u8 old = c.ram_a[choice_at(p)];
        // Character 0 goes with orvek_second and 9 with orvek_first. Only these two values are
        // exchanged, so a choice of another character stays as it is.
        const u8 need = r[i] == orvek_second ? 0 : 9;
        if ((old == 0 || old == 9) && old != need) {
            c.ram_a[choice_at(p)] = need;
            if (s.switches.rand_log.on()) std::fprintf(stderr, "PICK pl%d character %d -> %d\n", p, old, need);
        }
    }
    for (int p = 0; p < 2; ++p) {
        const std::size_t i = static_cast<std::size_t>(p);
        const u32 other = r[1 - i];
        if (r[i] != 0 || s.look_assignment[i].mode != mode_none || other == 0 ||
            !has(player_status(c, p), takes_part_bit | has_chosen_bit | bit7) || !ram_holds(c, choice_at(p), 1))
            continue;
        const u8 old = c.ram_a[choice_at(p)];
        // This player has no look but chose the character whose record carries the other's. 9 -
        // old turns 0 into 9 and 9 into 0, which moves them to the other Orvek record.
        if ((old == 0 && other == orvek_second) || (old == 9 && other == orvek_first)) {
            c.ram_a[choice_at(p)] = static_cast<u8>(9 - old);
            if (s.switches.rand_log.on())
                std::fprintf(stderr, "PICK pl%d (normal) character %d -> %d\n", p, old, 9 - old);
        }
    }
}

// Tells callers that a record must keep its present look. Zero entries in the two lists are empty
// slots and match nothing. Orvek's records are left out of the met-opponent test, since
// rebuild_opponent_looks brings theirs back from opponent_archive instead.
bool record_in_use(const context& c, u32 record) {
    const looks_state& s = c.state;
    for (const u32 r : s.preset_records)
        if (r != 0 && r == record) return true;
    for (const u32 r : s.player_records)
        if (r != 0 && r == record) return true;
    if (s.run_tracking && s.met_records.contains(record) && !is_orvek(record)) return true;
    if (s.looks_on)
        for (const assigned_look& a : s.look_assignment)
            if (a.mode == mode_preset && is_preset_source(a.value, record)) return true;
    return false;
}

void rebuild_opponent_looks(context& c) {
    looks_state& s = c.state;
    s.opponents_pending = false;
    // Comes before the rebuilding, because record_in_use reads player_records to spare the
    // fighters the players have chosen. A side that has not chosen keeps its earlier entry.
    for (int p = 0; p < 2; ++p) {
        if (!(player_status(c, p) & has_chosen_bit) || !ram_holds(c, choice_at(p), 1)) continue;
        const u8 ch = c.ram_a[choice_at(p)];
        if (ch > last_character) continue;
        s.player_records[static_cast<std::size_t>(p)] = listed_record(c, select_row_first, ch);
    }
    const std::vector<u32> records = cast(c).records;
    for (const u32 r : records)
        if (!is_orvek(r) && !record_in_use(c, r)) named_look(c, r);
    // Orvek's records are handled only while somebody plays, and those the players use are passed
    // over. Within a tracked run an archived look is put back, so that opponent looks the same as
    // before; otherwise a new one is drawn.
    if ((player_status(c, 0) & takes_part_bit) || (player_status(c, 1) & takes_part_bit)) {
        for (const u32 R : orvek_records) {
            if (record_in_use(c, R) || R == player_look_record(c, 0) || R == player_look_record(c, 1)) continue;
            const auto kept = s.opponent_archive.find(R);
            if (s.run_tracking && kept != s.opponent_archive.end()) {
                const saved_look look = kept->second;
                restore_look(c, R, look);
            } else {
                named_look(c, R);
            }
        }
    }
    write_tables(c);
}

void looks_frame(context& c, bool sel, const frame_steps& steps) {
    looks_state& s = c.state;
    if (sel) {
        // True on the first select-screen frame only. The flag around apply_looks is up for just
        // that call, and the opponents' rebuild is handed over as a callback for apply_looks to
        // use.
        if (!s.select_seen) {
            s.applying_at_select = true;
            apply_looks(c, [&c] { rebuild_opponent_looks(c); });
            s.applying_at_select = false;
            s.select_frame = static_cast<s64>(c.frame_counter);
        }
        pick_character(c);
        if (s.param_preset == 0) choose_preset_row(c);
        if (steps.hud_tiles) steps.hud_tiles();
        common_steps(c, true, steps);
    } else {
        if (s.select_seen && s.opponents_pending) rebuild_opponent_looks(c);
        common_steps(c, false, steps);
        if ((player_status(c, 0) & takes_part_bit) || (player_status(c, 1) & takes_part_bit)) give_back_gone(c);
        s.select_frame = -1;
    }
    // Set last, since both branches above need the previous frame's value to notice the screen
    // coming or going.
    s.select_seen = sel;
    update_kind_bytes(c);
}

// Gives the player whose look contains the model, or -1 for neither. When both contain it, the
// nearer drawing position decides, with a bias towards last_owner so that a shared model does not
// flicker between two players standing close together.
int record_owner(looks_state& s, u32 model, const std::array<f32, 3>& at) {
    const auto d2 = [&](int p) {
        const std::array<f32, 3>& q = s.drawing_records[static_cast<std::size_t>(p)].position;
        const f32 x = at[0] - q[0], y = at[1] - q[1], z = at[2] - q[2];
        return x * x + y * y + z * z;
    };
    int result = -1;
    int count = 0;
    for (int p = 0; p < 2; ++p) {
        if (!s.look_models[static_cast<std::size_t>(p)].contains(model)) continue;
        if (++count == 1) {
            result = p;
            continue;
        }
        // Without both positions there is nothing to compare, and player 0, found first, stays the
        // owner.
        if (!s.drawing_records[0].valid || !s.drawing_records[1].valid) continue;
        if (d2(p) < d2(result)) result = p;
        // The owner changes only when the other player is more than twice as near.
        if (s.last_owner == 0 || s.last_owner == 1)
            if (4.0f * d2(1 - s.last_owner) >= d2(s.last_owner)) result = s.last_owner;
    }
    // Only a model held by one player or by neither updates last_owner; a shared one just reads
    // it. The answer for a shared model therefore depends on the models asked about before it.
    if (count <= 1) s.last_owner = result;
    return result;
}

namespace {

/// The build-up timing of a model of player p's look.
bool owner_build_timing(const looks_state& s, u64 frame_counter, int p, u32 model, build_progress& out) {
    if (p < 0) return false;
    const player_build& b = s.player_builds[static_cast<std::size_t>(p)];
    if (b.build_frame < 0) return false;
    const auto it = b.build_models.find(model);
    if (it == b.build_models.end()) return false;
    // Each model's two times are staggered by its order: order 3 gives first = 18 and second = 76,
    // to be set against the frames since the build began.
    out.frames = static_cast<s64>(frame_counter) - b.build_frame;
    out.first = 6 * it->second.order;
    out.second = 2 * it->second.order + 70;
    // Keeps the count at 1 or more, even for a model recorded with no polygons.
    out.polygons = it->second.polygons > 0 ? it->second.polygons : 1;
    return true;
}

} // namespace

bool build_timing(looks_state& s, u64 frame_counter, u32 model, const std::array<f32, 3>& at, build_progress& out) {
    return owner_build_timing(s, frame_counter, record_owner(s, model, at), model, out);
}

// Bit p is set when player p's record matches the reference record in four words, so two matching
// players give 3. Records with a look name or a preset name are passed over.
u8 reference_bits(const context& c) {
    const looks_state& s = c.state;
    if (c.ram_a.size() <= 0x1EFF) return 0;
    u8 bits = 0;
    for (int p = 0; p < 2; ++p) {
        const u32 r = player_record(c, p);
        if (area_of(r) != 0x00FD || !c.holds(r, record_size)) continue;
        if (s.look_names.contains(r) || s.preset_names.contains(r)) continue;
        bool same = true;
        // The player's words come from the image as it is now and the reference's from the game's
        // own bytes, so a look written over the reference record does not disturb the comparison.
        for (const u32 offset : {18u, 22u, 26u, 54u})
            same = same && c.rom_le32(u64{r} + offset) == c.stock_le32(u64{reference_record} + offset);
        if (same) bits |= static_cast<u8>(1u << p);
    }
    return bits;
}

void drawing_facts(context& c) {
    looks_state& s = c.state;
    for (std::size_t p = 0; p < 2; ++p) {
        const u32 r = s.player_builds[p].record;
        s.plays_reference_look[p] = s.looks_on && record_preset(c, r) == 7;
        looks_state::drawing_look& d = s.drawing_looks[p];
        // Cleared first, so a record without an outfit shift does not inherit the values of the
        // one drawn before it.
        d = {};
        d.record = r;
        if (const auto f = s.look_outfit_shift.find(r); f != s.look_outfit_shift.end()) {
            d.outfit_shift = f->second;
            const auto t = s.look_outfit_theme.find(r);
            d.outfit_theme = t == s.look_outfit_theme.end() ? 0 : t->second;
        }
        if (const auto g = s.look_generations.find(r); g != s.look_generations.end()) d.generation = g->second;
    }
}

void describe_model(looks_state& s, u64 frame_counter, u32 model, const std::array<f32, 3>& at, drawn_model& out) {
    out = {};
    out.reference = s.reference_models.contains(model);
    const int p = record_owner(s, model, at);
    out.owner = p;
    if (p >= 0) {
        const auto i = static_cast<std::size_t>(p);
        const looks_state::drawing_look& d = s.drawing_looks[i];
        out.outfit_shift = d.outfit_shift;
        out.outfit_theme = d.outfit_theme;
        out.look_record = d.record;
        out.look_generation = d.generation;
        out.silver = s.plays_reference_look[i];
        // The owner as just found: asking record_owner again would give the same player.
        out.building = owner_build_timing(s, frame_counter, p, model, out.progress);
        return;
    }
    // Reached only when neither player owns the model. A departed look still describes its models
    // up to and including last_frame, and the first entry that matches wins.
    for (const departed_look& d : s.departed_looks)
        if (d.record != 0 && frame_counter <= d.last_frame && d.models.contains(model)) {
            // A negative shift means the departed look had none, and the defaults set at the top
            // stay.
            if (d.outfit_shift >= 0) {
                out.outfit_shift = d.outfit_shift;
                out.outfit_theme = d.outfit_theme;
            }
            out.look_record = d.record;
            out.look_generation = d.generation;
            return;
        }
}

} // namespace kestrel_looks
