#pragma once
// The game's non-volatile memory in the data folder: the battery-backed work
// RAM (nvram.sav), the 128-byte EEPROM image (eeprom_93c46.sav for the I/O
// board's, eeprom.sav for the board's own copy) and the names that go with
// the ranking table (ranking_names.txt). Loaded at start, queued to the
// background saver when they changed, written once more at exit.

#include <array>
#include <span>
#include <string>

#include "core/common/types.h"

class kestrel;
class bg_saver;

/// The files and what was last queued.
struct game_saves {
    std::string nvram_path;
    std::string eeprom_path;
    std::string ranking_path;
    u64 hash = 0;           ///< change hash as last queued (or taken at start)
    u64 next_check_ns = 0;  ///< 0 until the loop first reaches its check
    u64 ranking_noted = 0;  ///< the board's ranking revision as last noted
    bool ranking_queued = false;  ///< the names went to the saver during the run
};

// game_saves.cpp

/// The EEPROM image as the file holds it: the I/O board's words low byte
/// first, or the board's own copy (already high byte first) as it stands.
std::array<u8, 128> eeprom_image(const kestrel& board);
void set_eeprom_image(kestrel& board, const std::array<u8, 128>& bytes);

/// The offset basis of the host's FNV-1a 64 hashes (not the published one).
inline constexpr u64 fnv_basis = 0x14650FB0739D0383ull;
/// FNV-1a 64 of the bytes, one at a time, going on from h.
u64 fnv_step(u64 h, std::span<const u8> bytes);

/// FNV-1a 64 (the project's offset basis) over RAM A, then the EEPROM image.
u64 change_hash(const kestrel& board);

/// Chooses the paths in the data folder and fills RAM A and the EEPROM image
/// from files of exactly the right size; other files leave the board's own.
/// The ranking names are read from their text, as much of it as makes sense.
game_saves load_game_saves(kestrel& board, const std::string& data_folder);

/// The loop's check, at most every 60 s: queues both files when the hash
/// moved, and the ranking names with them when the board renamed an entry.
void check_game_saves(game_saves& saves, const kestrel& board, bg_saver& saver, u64 now_ns);

/// The last writes at exit, on the calling thread, after the saver stopped:
/// both memories, and the ranking names when they changed during the run;
/// a failure is logged through the saver, once per file and run.
void write_game_saves(const game_saves& saves, const kestrel& board, bg_saver& saver);
