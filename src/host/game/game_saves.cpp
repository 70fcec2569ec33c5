/*
 * Carries the game's battery-backed RAM, EEPROM and ranking names between the board and three
 * files. Loading fills the board; a timed check then compares one hash over both memories with the
 * last one queued and hands changed data to the background saver; a final pass writes the files
 * directly. The game_saves record ties these together: its paths come from loading, which must run
 * first, and its noted revision and queued flag tell the final pass whether the names need
 * writing.
 */
#include "host/game/game_saves.h"

#include "core/board/io_board.h"
#include "core/board/kestrel.h"
#include "host/files/bg_saver.h"
#include "host/files/host_files.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/romset/host_paths.h"

namespace {

namespace fs = std::filesystem;

/// The board's own EEPROM copy inside the I/O area's shared bytes.
constexpr u32 eeprom_copy_at = 0x100;

constexpr u64 check_interval_ns = 60'000'000'000ull;

/// A save of the wrong size is not the player's memory as the game left it,
/// but it may be all they have: it goes aside under a free name
/// (PATH.bad, PATH.bad.2, ...) before the run's first save replaces it.
void keep_aside_if_wrong_size(const std::string& path, std::size_t size) {
    std::error_code ec;
    const fs::path file = make_path(path);
    if (!fs::is_regular_file(file, ec)) return;
    const std::uintmax_t held = fs::file_size(file, ec);
    // An empty file holds nothing worth keeping, so it stays where it is, as does one whose size
    // can't be read.
    if (ec || held == size || held == 0) return;
    std::string aside = path + ".bad";
    for (int n = 2; path_exists(aside) && n < 1000; ++n) aside = path + ".bad." + std::to_string(n);
    fs::rename(file, make_path(aside), ec);
    if (ec) {
        std::fprintf(stderr, "%s holds %ju bytes, not %zu, and couldn't be kept aside (%s): the next save replaces it\n",
                     path.c_str(), held, size, ec.message().c_str());
        return;
    }
    std::fprintf(stderr, "%s holds %ju bytes, not %zu: kept aside as %s; the game starts without it\n", path.c_str(),
                 held, size, aside.c_str());
}

} // namespace

u64 fnv_step(u64 h, std::span<const u8> bytes) {
    // The product wraps modulo 2^64. Because h carries all the state, hashing two spans in turn
    // equals hashing them joined.
    for (const u8 b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

std::array<u8, 128> eeprom_image(const kestrel& board) {
    std::array<u8, 128> out{};
    if (board.io) {
        for (std::size_t i = 0; i < 64; ++i) {
            // Low byte first: the word 0x1234 becomes the bytes 34 12, whatever the host's byte
            // order.
            out[2 * i] = static_cast<u8>(board.io->eeprom[i]);
            out[2 * i + 1] = static_cast<u8>(board.io->eeprom[i] >> 8);
        }
    } else {
        std::copy_n(board.io_shared.begin() + eeprom_copy_at, out.size(), out.begin());
    }
    return out;
}

void set_eeprom_image(kestrel& board, const std::array<u8, 128>& bytes) {
    if (board.io) {
        for (std::size_t i = 0; i < 64; ++i)
            board.io->eeprom[i] = static_cast<u16>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    } else {
        std::copy(bytes.begin(), bytes.end(), board.io_shared.begin() + eeprom_copy_at);
    }
}

u64 change_hash(const kestrel& board) {
    const std::array<u8, 128> eeprom = eeprom_image(board);
    return fnv_step(fnv_step(fnv_basis, board.ram_a), eeprom);
}

game_saves load_game_saves(kestrel& board, const std::string& data_folder) {
    game_saves saves;
    saves.nvram_path = data_folder + "/nvram.sav";
    saves.eeprom_path = data_folder + (board.io ? "/eeprom_93c46.sav" : "/eeprom.sav");
    saves.ranking_path = data_folder + "/ranking_names.txt";
    keep_aside_if_wrong_size(saves.nvram_path, board.ram_a.size());
    read_file_exact(saves.nvram_path, board.ram_a);
    // Starts from the board's own image, so that setting it back changes nothing when no file was
    // read.
    std::array<u8, 128> eeprom = eeprom_image(board);
    keep_aside_if_wrong_size(saves.eeprom_path, eeprom.size());
    read_file_exact(saves.eeprom_path, eeprom);
    set_eeprom_image(board, eeprom);
    // Noted before the names: what the file held is no change to write back.
    saves.ranking_noted = board.ranking_revision;
    if (std::vector<u8> text; read_whole_file(saves.ranking_path, text))
        board.load_ranking_names(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    return saves;
}

void check_game_saves(game_saves& saves, const kestrel& board, bg_saver& saver, u64 now_ns) {
    // The first call only starts the clock: reached at 5 s, it puts the first comparison at 65 s.
    if (saves.next_check_ns == 0) {
        saves.next_check_ns = now_ns + check_interval_ns;
        return;
    }
    if (now_ns < saves.next_check_ns) return;
    // Counted from now and not from the missed due time, so a long stall brings one check, not
    // several in a row.
    saves.next_check_ns = now_ns + check_interval_ns;
    const u64 h = change_hash(board);
    // A renamed ranking entry alone doesn't get past this: with both memories unchanged, the names
    // wait for a later change or the exit.
    if (h == saves.hash) return;
    const std::array<u8, 128> eeprom = eeprom_image(board);
    saver.put(saves.nvram_path, board.ram_a.data(), board.ram_a.size());
    saver.put(saves.eeprom_path, eeprom.data(), eeprom.size());
    if (board.ranking_revision != saves.ranking_noted) {
        const std::string names = board.ranking_names_text();
        saver.put(saves.ranking_path, reinterpret_cast<const u8*>(names.data()), names.size());
        saves.ranking_noted = board.ranking_revision;
        // Stays set for the rest of the run: ranking_noted now matches the board again, so only
        // this flag makes the exit write the names once more.
        saves.ranking_queued = true;
    }
    saves.hash = h;
}

void write_game_saves(const game_saves& saves, const kestrel& board, bg_saver& saver) {
    const std::array<u8, 128> eeprom = eeprom_image(board);
    // Both memories are written without asking the hash, which tells only what was queued.
    if (!write_file_atomic(saves.nvram_path, board.ram_a.data(), board.ram_a.size()))
        saver.report_failure(saves.nvram_path);
    if (!write_file_atomic(saves.eeprom_path, eeprom.data(), eeprom.size())) saver.report_failure(saves.eeprom_path);
    if (board.ranking_revision == saves.ranking_noted && !saves.ranking_queued) return;
    const std::string names = board.ranking_names_text();
    if (!write_file_atomic(saves.ranking_path, reinterpret_cast<const u8*>(names.data()), names.size()))
        saver.report_failure(saves.ranking_path);
}
