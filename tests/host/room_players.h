#pragma once
// The players of the program's room tests: each a folder of its own with the
// ROM files and the player's name in settings.ini.

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "core/board/boot_program.h"

namespace room_players {

/// root/name: its data folder with the ROM files (the game's options at their defaults) and the name in settings.ini;
/// with match, a program whose every session plays one match to player 1's win.
inline std::filesystem::path folder(const std::filesystem::path& root, const std::string& name, bool match = false) {
    const std::filesystem::path f = root / name;
    boot_program::extras more;
    more.default_options = true;
    more.match = match;
    boot_program::write_folder(f / "data", boot_program::main_image(0x1000000, more));
    std::ofstream(f / "data" / "settings.ini") << "online_name = " << name << "\n";
    return f;
}

/// The code of the room a program's log says it created, without its dash; empty before that line.
inline std::string created_code(const std::string& output) {
    static const std::regex created(R"(online: Rooms 2: created room ([A-Z0-9]{3})-([A-Z0-9]{3}) )");
    std::smatch m;
    return std::regex_search(output, m, created) ? std::string(m[1]) + std::string(m[2]) : std::string();
}

/// The room as the last summary of a run's log shows it: the room, the table and the line, without this player's part.
inline std::string last_room_seen(const std::string& output) {
    static const std::regex line(R"(online: Rooms 2: (room [^\n]*); this player [^\n]*\n)");
    std::string last;
    for (std::sregex_iterator i(output.begin(), output.end(), line), end; i != end; ++i) last = (*i)[1];
    return last;
}

}  // namespace room_players
