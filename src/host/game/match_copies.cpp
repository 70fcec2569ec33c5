#include "host/game/match_copies.h"

#include <algorithm>

#include "core/board/kestrel.h"
#include "host/game/game_saves.h"

void match_copies::keep(const kestrel& board) {
    if (kept) return;
    ram_a = board.ram_a;
    eeprom = eeprom_image(board);
    ranking_names = board.ranking_names_text();
    kept = true;
}

void match_copies::restore(kestrel& board) {
    if (!kept) return;
    // The EEPROM image belongs to the real I/O board, when there is one.
    board.park_io_board(false);
    std::copy_n(ram_a.begin(), std::min(ram_a.size(), board.ram_a.size()), board.ram_a.begin());
    set_eeprom_image(board, eeprom);
    board.load_ranking_names(ranking_names);
    kept = false;
}
