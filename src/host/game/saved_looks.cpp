#include "host/game/saved_looks.h"

#include "core/board/kestrel.h"
#include "host/files/settings_file.h"

void apply_saved_looks(kestrel& board, user_settings& s) {
    for (int p = 0; p < 2; ++p) {
        std::string& text = p == 0 ? s.random_p1 : s.random_p2;
        std::string& name = p == 0 ? s.random_p1_name : s.random_p2_name;
        if (board.set_look(p, s.random_ziraved != 0 ? text : std::string())) continue;
        // A name that is no longer listed, or a bad preset: a random look instead.
        if (name == text) name.clear();
        text = "*";
        board.set_look(p, text);
        s.changed = true;
    }
}

void set_looks_switches(kestrel& board, const user_settings& s) {
    const bool on = s.random_ziraved > 0;
    board.set_looks_enabled(on, on, s.random_opponents);
    board.apply_param_preset(0);
}
