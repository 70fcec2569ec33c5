#include "host/controls/pad_assignment.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "host/controls/controls_host.h"
#include "host/controls/controls_menu.h"
#include "host/controls/pad_mappings.h"
#include "tr/lookup.h"

namespace {

/// SDL's gamepads as listed now, with each one's GUID text and whether a player took it.
struct pad_list {
    std::vector<SDL_JoystickID> ids;
    std::vector<std::string> guids;
    std::vector<bool> taken;

    pad_list() {
        int n = 0;
        SDL_JoystickID* list = SDL_GetGamepads(&n);
        for (int i = 0; i < n; ++i) {
            char text[64] = {};
            SDL_GUIDToString(SDL_GetGamepadGUIDForID(list[i]), text, sizeof text);
            ids.push_back(list[i]);
            guids.emplace_back(text);
        }
        SDL_free(list);
        taken.assign(ids.size(), false);
    }

    /// Opens the first entry not taken that the test accepts; an entry that
    /// fails to open is taken all the same, and the scan goes on.
    template <typename Accept>
    SDL_Gamepad* open_first(Accept accept) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (taken[i] || !accept(guids[i])) continue;
            taken[i] = true;
            if (SDL_Gamepad* g = SDL_OpenGamepad(ids[i])) return g;
        }
        return nullptr;
    }
};

/// What tells an open pad from others: its kind, serial and path.
pad_identity identity_of(SDL_Gamepad* g) {
    if (!g) return {};
    const char* serial = SDL_GetGamepadSerial(g);
    const char* path = SDL_GetGamepadPath(g);
    return {gamepad_guid_text(g), serial ? serial : "", path ? path : ""};
}

/// The pad is the player's from now on.
void hold(const controls_host& h, std::size_t p, const pad_identity& who) {
    h.state.held[p] = who;
    h.state.awaited[p] = {};
    if (who.guid.empty()) return;
    for (const pad_identity& k : h.state.known)
        if (k.same(who)) return;
    h.state.known.push_back(who);
}

/// The players' pads as they stand are theirs now: nobody waits.
void hold_pads(const controls_host& h) {
    for (std::size_t p = 0; p < 2; ++p) hold(h, p, identity_of(h.pads[p]));
}

/// Any free pad: real gamepads first, then the joysticks that only have a generated layout.
SDL_Gamepad* take_free_pad(pad_list& list, const controls_state& state) {
    const auto generated = [&state](const std::string& g) { return state.stick_layout_guids.count(g) != 0; };
    if (SDL_Gamepad* g = list.open_first([&](const std::string& guid) { return !generated(guid); })) return g;
    return list.open_first(generated);
}

} // namespace

bool pad_identity::same(const pad_identity& o) const {
    if (guid.empty() || guid != o.guid) return false;
    if (!serial.empty() && !o.serial.empty()) return serial == o.serial;
    if (!path.empty() && !o.path.empty()) return path == o.path;
    return true;
}

void close_pads(pad_pair& pads) {
    for (SDL_Gamepad*& g : pads) {
        if (g) SDL_CloseGamepad(g);
        g = nullptr;
    }
}

void assign_pads(const controls_host& h) {
    close_pads(h.pads);
    give_stick_layouts(h.state);
    pad_list list;
    // Pass 0 gives chosen kinds, pass 1 the "auto" players, pass 2 the players whose kind is not here.
    for (int pass = 0; pass < 3; ++pass) {
        for (int p = 0; p < 2; ++p) {
            if (h.pads[0] && h.pads[1]) break;
            if (h.pads[p]) continue;
            const std::string& id = h.bindings(p).pad_id;
            if (id == "none") continue;
            if (id == "auto") {
                if (pass >= 1) h.pads[p] = take_free_pad(list, h.state);
            } else if (pass == 0) {
                h.pads[p] = list.open_first([&id](const std::string& guid) { return guid == id; });
            } else if (pass == 2) {
                h.pads[p] = take_free_pad(list, h.state);
            }
        }
    }
    if (h.state.pads_swapped && h.pads[0] && h.pads[1]) std::swap(h.pads[0], h.pads[1]);
    hold_pads(h);
    for (int p = 0; p < 2; ++p) {
        if (!h.pads[p]) continue;
        const char* name = SDL_GetGamepadName(h.pads[p]);
        std::fprintf(stderr, "player %d: %s\n", p + 1, name ? name : "");
    }
    if (!h.pads[0] && !h.pads[1]) {
        int sticks = 0;
        SDL_free(SDL_GetJoysticks(&sticks));
        std::fprintf(stderr, "pads: none (%zu gamepads, %d joysticks seen)\n", list.ids.size(), sticks);
    }
}

void pad_disconnected(const controls_host& h, SDL_JoystickID id) {
    bool changed = false;
    for (std::size_t p = 0; p < 2; ++p) {
        SDL_Gamepad*& pad = h.pads[p];
        if (!pad || (SDL_GetGamepadID(pad) != id && SDL_GamepadConnected(pad))) continue;
        const char* name = SDL_GetGamepadName(pad);
        std::fprintf(stderr, "player %d: %s unplugged: waiting for it\n", static_cast<int>(p) + 1, name ? name : "");
        h.state.awaited[p] = h.state.held[p];
        h.state.held[p] = {};
        SDL_CloseGamepad(pad);
        pad = nullptr;
        changed = true;
    }
    if (changed) controls_refresh(h);
}

void pad_connected(const controls_host& h, SDL_JoystickID id) {
    for (SDL_Gamepad* pad : h.pads)
        if (pad && SDL_GetGamepadID(pad) == id) return;
    const auto wants_one = [&h](std::size_t p) { return !h.pads[p] && h.bindings(static_cast<int>(p)).pad_id != "none"; };
    if (!wants_one(0) && !wants_one(1)) return;
    SDL_Gamepad* pad = SDL_OpenGamepad(id);
    if (!pad) return;
    const pad_identity who = identity_of(pad);
    const bool known = std::any_of(h.state.known.begin(), h.state.known.end(),
                                   [&who](const pad_identity& k) { return k.same(who); });
    // Its own player first, then one who chose its kind, then the first without a
    // pad who waits for none; a player who waits for another takes only a pad
    // never had this run, so that a pad coming back finds no stranger in its place.
    const auto takes = [&](int rule, std::size_t p) {
        switch (rule) {
        case 0: return h.state.awaited[p].same(who);
        case 1: return h.bindings(static_cast<int>(p)).pad_id == who.guid;
        case 2: return h.state.awaited[p].guid.empty();
        default: return !known;
        }
    };
    int taker = -1;
    for (int rule = 0; rule < 4 && taker < 0; ++rule)
        for (std::size_t p = 0; p < 2 && taker < 0; ++p)
            if (wants_one(p) && takes(rule, p)) taker = static_cast<int>(p);
    if (taker < 0) {
        SDL_CloseGamepad(pad);
        return;
    }
    const std::size_t p = static_cast<std::size_t>(taker);
    h.pads[p] = pad;
    hold(h, p, who);
    const char* name = SDL_GetGamepadName(pad);
    std::fprintf(stderr, "player %d: %s\n", taker + 1, name ? name : "");
    controls_refresh(h);
}

void choose_pad(const controls_host& h, int player, int step) {
    std::vector<std::string> choices{"auto"};
    const pad_list list;
    choices.insert(choices.end(), list.guids.begin(), list.guids.end());
    choices.emplace_back("none");
    const int n = static_cast<int>(choices.size());
    std::string& id = h.bindings(player).pad_id;
    int i = 0;
    for (int k = 0; k < n; ++k)
        if (choices[static_cast<std::size_t>(k)] == id) {
            i = k;
            break;
        }
    // Wraps both ways: C++'s remainder keeps the dividend's sign.
    id = choices[static_cast<std::size_t>((n + (i + step) % n) % n)];
    // One kind of pad is one player's choice.
    std::string& other = h.bindings(1 - player).pad_id;
    if (id != "auto" && id != "none" && other == id) other = "auto";
    h.settings_changed = true;
    assign_pads(h);
}

void swap_pads(const controls_host& h) {
    const std::string t1 = h.pads[0] ? gamepad_guid_text(h.pads[0]) : "none";
    const std::string t2 = h.pads[1] ? gamepad_guid_text(h.pads[1]) : "none";
    if (t1 == t2) {
        // Two pads of one kind: the settings can't tell them apart, so the run remembers.
        h.state.pads_swapped = !h.state.pads_swapped;
        std::swap(h.pads[0], h.pads[1]);
        std::swap(h.state.held[0], h.state.held[1]);
        return;
    }
    h.bindings(0).pad_id = t2;
    h.bindings(1).pad_id = t1;
    h.settings_changed = true;
    assign_pads(h);
}

void reset_player_controls(const controls_host& h, int player) {
    const int other = 1 - player;
    if (SDL_Gamepad* pad = h.pads[static_cast<std::size_t>(player)]) {
        const std::string g = gamepad_guid_text(pad);
        SDL_Gamepad* other_pad = h.pads[static_cast<std::size_t>(other)];
        // SDL keeps the mapping it holds until the next start either way.
        if (other_pad && gamepad_guid_text(other_pad) == g) controls_toast(h, tr::get(tr::CTL_RESET_SAME_KIND));
        else if (forget_pad_mappings(h.pad_mapping, g)) controls_toast(h, tr::get(tr::CTL_RESET_FORGOTTEN));
    }
    player_bindings& b = h.bindings(player);
    b = default_bindings(player);
    // A key drives one slot of both players together.
    player_bindings& o = h.bindings(other);
    for (const s32 k : b.key) {
        if (k == key_none) continue;
        for (s32& x : o.key)
            if (x == k) x = key_none;
        for (s32& x : o.key2)
            if (x == k) x = key_none;
    }
    h.settings_changed = true;
    assign_pads(h);
}

std::string pad_choice_text(const controls_host& h, int player) {
    SDL_Gamepad* pad = h.pads[static_cast<std::size_t>(player & 1)];
    const std::string& id = h.bindings(player).pad_id;
    if (id == "none") return tr::get(tr::CTL_NONE);
    const char* sdl_name = pad ? SDL_GetGamepadName(pad) : nullptr;
    const std::string name = sdl_name && *sdl_name ? sdl_name : tr::get(tr::CTL_GAMEPAD);
    if (id == "auto") return pad ? tr::format(tr::CTL_ANY_PAD, {{"pad", name}}) : tr::get(tr::CTL_ANY_PAD_NONE);
    return pad ? name : tr::get(tr::CTL_CHOSEN_PAD_GONE);
}
