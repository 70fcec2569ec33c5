// Stand-ins for the fighter looks' board steps, until the looks land: the
// switch and the players' look assignments are kept, but nothing builds or
// writes a look, so the steps have nothing to do.

#include <cctype>

#include "core/board/kestrel.h"

void kestrel::looks_frame() {}

bool kestrel::select_screen_shown() { return false; }

void kestrel::patch_hud_tiles() {}

void kestrel::write_ziraved_names(const std::string* first, const std::string* second) {
    static_cast<void>(first);
    static_cast<void>(second);
}

void kestrel::track_ranking_names() {}

// TODO: fighter looks: their code patches. Until they land there are none to
// install, so the image never changes here.
bool kestrel::patch_looks_code(bool on, int slot) {
    static_cast<void>(on);
    static_cast<void>(slot);
    return false;
}

// TODO: fighter looks: the switches' work on the image and the players'
// records, the presets, and the named looks (none are listed until the looks
// can build them).
void kestrel::set_looks_enabled(bool on, bool mix, bool opponents) {
    looks_on = on;
    looks_mix = mix;
    opponent_looks = opponents;
    select_seen = false;
}

void kestrel::apply_param_preset(int n) { static_cast<void>(n); }

// Nothing builds the named looks yet, so the list stays empty.
const std::map<std::string, int>& kestrel::look_list() { return named_looks; }

void kestrel::looks_clear() {
    select_seen = false;
    select_frame = -1;
}

bool kestrel::set_look(int player, const std::string& text) {
    if (player < 0 || player > 1) return false;
    std::string t;
    for (const char c : text)
        if (c != ' ') t.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    assigned_look look;
    if (t == "*") {
        look.mode = kestrel_looks::mode_random;
    } else if (!t.empty() && t[0] == '#') {
        // The leading digits only: #3x is preset 3, # alone none.
        int n = 0;
        for (std::size_t i = 1; i < t.size() && t[i] >= '0' && t[i] <= '9' && n <= 7; ++i) n = n * 10 + (t[i] - '0');
        if (n < 1 || n > 7) return false;
        look = {kestrel_looks::mode_preset, n};
    } else if (!t.empty()) {
        const auto& named = look_list();
        const auto it = named.find(t);
        if (it == named.end()) return false;
        look = {kestrel_looks::mode_named, it->second};
    }
    look_assignment[static_cast<std::size_t>(player)] = look;
    return true;
}
