#include "core/looks/look_choice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "core/looks/build_look.h"
#include "core/looks/cast.h"
#include "core/looks/looks_random.h"
#include "core/looks/preset_looks.h"

namespace kestrel_looks {

namespace {

/// Only a named look's filter is this lenient with one fighter's share.
constexpr f32 dominance_limit = 0.6f;

/// What a build may change, put aside while the named looks are searched.
/// A build writes only inside the image's top (the record, the looks' area),
/// so only that part of the image is kept.
struct kept_looks {
    explicit kept_looks(const context& c) : s(c.state) {
        const u64 end = std::min<u64>(c.rom.size(), 0x1000000);
        if (end > rom_top_base) top.assign(c.rom.begin() + rom_top_base, c.rom.begin() + static_cast<std::ptrdiff_t>(end));
        each([](auto& kept, auto& live) { kept = live; });
    }
    void restore(const context& c) {
        if (!top.empty()) c.write(rom_top_base, top);
        each([](auto& kept, auto& live) { live = std::move(kept); });
    }
    /// Calls f(kept, live) for each member a build changes.
    template <class F> void each(F f) {
        f(names, s.look_names);
        f(lean_choice, s.look_lean_choice);
        f(outfit_shift, s.look_outfit_shift);
        f(outfit_theme, s.look_outfit_theme);
        f(moves_origin, s.look_moves_origin);
        f(kinds, s.look_kinds);
        f(specials, s.look_specials);
        f(row_tables, s.look_row_tables);
        f(random_state, s.look_random_state);
        f(mix, s.looks_mix);
        f(dominance, s.last_dominance);
        f(head_is_torso, s.last_head_is_torso);
    }

    looks_state& s;
    std::vector<u8> top;
    std::map<u32, std::string> names;
    std::map<u32, f32> lean_choice;
    std::map<u32, f32> outfit_shift;
    std::map<u32, s32> outfit_theme;
    std::map<u32, u32> moves_origin;
    std::map<u32, u8> kinds;
    std::map<u32, std::array<u8, 6>> specials;
    std::map<u32, u32> row_tables;
    u32 random_state = 0;
    bool mix = false;
    f32 dominance = 1.0f;
    bool head_is_torso = false;
};

/// Holds back the writer's notices to native code for a batch; the batch
/// must leave the image as it found it.
class quiet_writes {
public:
    explicit quiet_writes(rom_writer& w) : m_w(w) { m_w.hold_notices(true); }
    ~quiet_writes() { m_w.hold_notices(false); }
    quiet_writes(const quiet_writes&) = delete;
    quiet_writes& operator=(const quiet_writes&) = delete;

private:
    rom_writer& m_w;
};

/// Builds the look of a seed into the record, the running state kept, then new extras.
void build_seed(context& c, u32 record, u32 seed) {
    const u32 kept = c.state.look_random_state;
    set_looks_seed(c.state, seed);
    build_look(c, record);
    c.state.look_random_state = kept;
    reroll_look_extras(c, record);
}

} // namespace

bool set_look(context& c, int player, const std::string& text) {
    if (player < 0 || player > 1) return false;
    std::string t;
    for (char ch : text)
        if (ch != ' ') t += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    assigned_look& a = c.state.look_assignment[static_cast<std::size_t>(player)];
    if (t.empty()) {
        a = {mode_none, 0};
        return true;
    }
    if (t == "*") {
        a = {mode_random, 0};
        return true;
    }
    if (t[0] == '#') {
        // The leading digits; more than an int holds is no preset, never a wrapped one.
        int n = 0;
        const auto [end, error] = std::from_chars(t.data() + 1, t.data() + t.size(), n);
        if (error == std::errc::result_out_of_range) return false;
        if (n < 1 || n > 7) return false;
        a = {mode_preset, n};
        return true;
    }
    const std::map<std::string, s32>& list = look_list(c);
    const auto it = list.find(t);
    if (it == list.end()) return false;
    a = {mode_named, it->second};
    return true;
}

const std::map<std::string, s32>& look_list(context& c) {
    looks_state& s = c.state;
    if (s.named_looks_built) return s.named_looks;
    const cast_table& t = cast(c);
    if (!t.held.contains(orvek_second)) return s.named_looks;
    s.named_looks_built = true;

    kept_looks kept(c);
    {
        const quiet_writes quiet(c.writer);
        s.looks_mix = true;
        for (u32 seed = 1; seed <= named_look_seeds; ++seed) {
            s.look_random_state = seed;
            build_look(c, orvek_second);
            if (!s.switches.any_look.on() && (s.last_head_is_torso || s.last_dominance > dominance_limit)) continue;
            const auto name = s.look_names.find(orvek_second);
            // A build that made no name (too few fighters) names nothing.
            if (name == s.look_names.end() || name->second.empty()) continue;
            s.named_looks.try_emplace(name->second, static_cast<s32>(seed));
        }
        kept.restore(c);
    }
    return s.named_looks;
}

void named_look(context& c, u32 record) {
    if (!cast(c).held.contains(record)) return;
    const std::map<std::string, s32>& list = look_list(c);
    if (list.empty()) {
        build_look(c, record);
        return;
    }
    const u32 k = looks_random(c, static_cast<u32>(list.size()));
    const auto& [name, seed] = *std::next(list.begin(), static_cast<std::ptrdiff_t>(k));
    build_seed(c, record, static_cast<u32>(seed));
    if (c.state.switches.rand_log.on()) {
        const auto made = c.state.look_names.find(record);
        const std::string made_name = made == c.state.look_names.end() ? std::string() : made->second;
        if (made_name != name)
            std::fprintf(stderr, "NAMED %06x seed %u: %s, made %s\n", record, static_cast<u32>(seed), name.c_str(),
                         made_name.c_str());
    }
}

void set_record_look(context& c, u32 record, int mode, int value) {
    const cast_table& t = cast(c);
    const auto held = t.held.find(record);
    if (held == t.held.end()) return;
    looks_state& s = c.state;
    ++s.look_generations[record];
    s.record_assignments[record] = assigned_look{mode, mode >= mode_named ? value : 0};
    s.preset_names.erase(record);
    switch (mode) {
    case mode_none:
    case mode_preset:
        c.write(record, held->second);
        s.look_names.erase(record);
        s.look_lean_choice.erase(record);
        s.look_outfit_shift.erase(record);
        s.look_outfit_theme.erase(record);
        s.look_moves_origin.erase(record);
        s.look_kinds.erase(record);
        s.look_specials.erase(record);
        s.look_row_tables.erase(record);
        if (mode == mode_preset) apply_preset_look(c, record, value);
        break;
    case mode_random: named_look(c, record); break;
    default:
        // A seed of 0 would leave the source to the clock; it counts as 1, as everywhere.
        build_seed(c, record, static_cast<u32>(value));
        break;
    }
}

s32 outfit_theme_of(u32 c) {
    constexpr std::array<u32, 7> weights{6, 1, 1, 4, 4, 4, 3};
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (c < weights[i]) return static_cast<s32>(i);
        c -= weights[i];
    }
    return 7;
}

void reroll_look_extras(context& c, u32 record) {
    looks_state& s = c.state;
    ++s.look_generations[record];
    if (const auto it = s.look_lean_choice.find(record); it != s.look_lean_choice.end())
        it->second = static_cast<f32>(looks_random(c, 1000)) / 1000.0f;
    s.look_outfit_shift[record] = static_cast<f32>(looks_random(c, 1000)) / 1000.0f;
    s.look_outfit_theme[record] = outfit_theme_of(looks_random(c, 26));
}

} // namespace kestrel_looks
