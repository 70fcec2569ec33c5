#pragma once
// The players of the program's room tests: each a folder of its own with the
// ROM files and the player's name in settings.ini; what the lobby and their
// logs say of their room.

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "lobby_server.h"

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

/// The watch code the lobby's room states name (a test's one room); empty before the first state on a room socket.
inline std::string watch_code_in(const qklobby_test::LobbyServer& lobby) {
    static const std::regex named(R"re("watch"\s*:\s*"([A-Z0-9]{6})")re");
    for (const qknet::json::Value& e : lobby.log().items) {
        if (e.get("ws").string() != "/v2/room/ws" || e.get("dir").string() != "out") continue;
        std::smatch m;
        const std::string data = e.get("data").string();
        if (std::regex_search(data, m, named)) return m[1];
    }
    return {};
}

/// The owner key a member's room2.txt in its data folder keeps; empty when it keeps none.
inline std::string owner_key(const std::filesystem::path& data) {
    std::ifstream file(data / "room2.txt");
    std::string code, mid, mkey, key;
    file >> code >> mid >> mkey >> key;
    return key == "-" ? std::string() : key;
}

/// The parts of a log that begin at a line holding the marker, each up to the next such line.
inline std::vector<std::string> parts_from(const std::string& output, const std::string& marker) {
    std::vector<std::string> parts;
    for (std::size_t at = output.find(marker); at != std::string::npos;) {
        const std::size_t line = output.rfind('\n', at);
        const std::size_t begin = line == std::string::npos ? 0 : line + 1;
        const std::size_t next = output.find(marker, at + marker.size());
        const std::size_t next_line = next == std::string::npos ? std::string::npos : output.rfind('\n', next);
        parts.push_back(output.substr(begin, next_line == std::string::npos ? std::string::npos : next_line + 1 - begin));
        at = next;
    }
    return parts;
}

/// The room as the last summary of a run's log shows it: the room, the table and the line, without this player's part.
inline std::string last_room_seen(const std::string& output) {
    static const std::regex line(R"(online: Rooms 2: (room [^\n]*); this player [^\n]*\n)");
    std::string last;
    for (std::sregex_iterator i(output.begin(), output.end(), line), end; i != end; ++i) last = (*i)[1];
    return last;
}

}  // namespace room_players
