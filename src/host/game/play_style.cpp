// The play styles' game options, kept in the game's EEPROM image: Arcade plays
// the player's coin setting, PC style plays free; the language and, on the
// first start, the rounds between players are set once.

#include "host/game/play_style.h"

#include <cstdio>

#include "core/board/kestrel.h"
#include "host/files/settings_file.h"

void keep_arcade_coins(const kestrel& board, user_settings& s, bool pc_style) {
    const int coins = board.coin_setting();
    if (pc_style || coins < 0 || coins == s.arcade_coins) return;
    s.arcade_coins = coins;
    s.changed = true;
}

bool set_style_options(kestrel& board, user_settings& settings, bool pc_style, bool first_start) {
    using option = kestrel::game_assignment;
    bool changed = false;
    const int coins = board.coin_setting();
    if (coins >= 0 && pc_style) {
        if (coins != kestrel::free_play && coins != settings.arcade_coins) {
            settings.arcade_coins = coins;
            settings.changed = true;
        }
        changed |= board.set_coin_setting(kestrel::free_play);
    } else if (coins >= 0) {
        // Free play found without a kept Arcade setting means no coin setting of the player's.
        const int arcade = settings.arcade_coins >= 0 ? settings.arcade_coins
                           : coins == kestrel::free_play ? 0
                                                         : coins;
        changed |= board.set_coin_setting(arcade);
    }
    // Once only, so that the player's later choice stands.
    if (!settings.english_set && board.assignment(option::language) >= 0) {
        settings.english_set = 1;
        settings.changed = true;
        changed |= board.set_assignment(option::language, 1);
    }
    if (first_start && !settings.vs_rounds_3 && board.assignment(option::rounds_vs) >= 0) {
        settings.vs_rounds_set = 1;
        settings.vs_rounds_3 = 1;
        settings.changed = true;
        if (board.assignment(option::rounds_vs) == 2) {
            std::fprintf(stderr, "settings: Rounds to win (vs player) 2 (the board's own) to 3, once\n");
            changed |= board.set_assignment(option::rounds_vs, 3);
        }
    }
    return changed;
}
