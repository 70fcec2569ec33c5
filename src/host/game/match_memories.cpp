#include "host/game/match_memories.h"

#include "host/game/game_saves.h"

#include <algorithm>

void match_memories::take(kestrel& board) {
    if (!set_aside) {
        ram_a = board.ram_a;
        eeprom = eeprom_image(board);
        ranking_names = board.ranking_names;
        set_aside = true;
    }
    // A match names nobody in the player's ranking.
    for (std::string& name : board.ranking_names) name.clear();
}

void match_memories::put_back(kestrel& board) {
    if (!set_aside) return;
    // The EEPROM copy goes into the real I/O board, so it must be back first.
    board.park_io_board(false);
    // Copied in place: the processor's direct pages point into RAM A.
    if (ram_a.size() == board.ram_a.size()) std::copy(ram_a.begin(), ram_a.end(), board.ram_a.begin());
    set_eeprom_image(board, eeprom);
    board.ranking_names = ranking_names;
    set_aside = false;
}
