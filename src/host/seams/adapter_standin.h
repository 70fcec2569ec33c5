#pragma once
// Stand-in for the netplay adapter that runs this board under a match
// session: the host's hooks, which the host fills at start-up, and the fields
// the online client sets or reads, under the adapter's own names. It never
// runs a match.
// TODO: netplay adapter: qk1net::Adapter and its free functions replace this file.

#include <functional>
#include <string>
#include <vector>

#include "core/board/kestrel.h"
#include "core/common/types.h"

namespace qk1net {

struct Adapter {
    Adapter(kestrel& board, bool varediiled) : board(&board), varediiled(varediiled) {}

    std::function<void(bool)> frame;                          ///< runs a board frame; true: drawing off
    std::function<void()> idle;                               ///< left without work
    std::function<void()> present_menu;                       ///< a black picture with the menu
    std::function<void()> before_match;                       ///< varediiles before a match
    std::function<void()> watch_snapshot;                     ///< to the interpreter for a watch
    std::function<void()> match_over;                         ///< a match ended or the next began
    std::function<void()> set_aside;                          ///< match begin: the memories set aside, the sound board moved out
    std::function<void(const std::vector<u8>&)> sound_bytes;  ///< bytes for the match sound board to play now
    std::function<void(const std::vector<u8>&)> sound_frame;  ///< one frame's bytes, to play silently
    std::function<u64()> sound_count;                         ///< the frames the match sound board has queued

    std::function<void(u32)> frame_done;       ///< after each stepped frame
    u32 desync_test_frame = 0;                 ///< a frame whose state is spoiled on purpose; 0 none
    bool keep_tail = false;                    ///< keep the per-frame records a watcher's tail needs
    std::function<u32()> confirmed_count;      ///< frames whose both inputs are final; 0xFFFFFFFF no bound
    std::string own_code;                      ///< this player's fighter choice code
    bool choices_forbidden = false;            ///< the room's rules allow no fighter choice
    bool choice_refused = false;
    bool hosting = false;
    bool watching = false;

    kestrel* board;
    bool varediiled;

    /// Drops the host's hooks, and with them what they captured.
    void clear() {
        frame = {};
        idle = {};
        present_menu = {};
        before_match = {};
        watch_snapshot = {};
        match_over = {};
        set_aside = {};
        sound_bytes = {};
        sound_frame = {};
        sound_count = {};
    }
};

/// The version text the hello compares: every release and pre-release text
/// "v" digits "." digits "." digits gives "v1.5.0"; a development build's text
/// (…-<count>-g<hex>) and any other text stay as they are.
inline std::string net_version(const std::string& v) {
    const auto digits = [&](std::size_t& i) {
        const std::size_t first = i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
        return i > first;
    };
    if (v.size() < 2 || v[0] != 'v') return v;
    std::size_t i = 1;
    if (!digits(i) || i >= v.size() || v[i++] != '.' || !digits(i) || i >= v.size() || v[i++] != '.' || !digits(i))
        return v;
    if (i == v.size()) return "v1.5.0";
    if (v[i] != '-' || i + 1 == v.size() || v[i + 1] < 'a' || v[i + 1] > 'z') return v;
    const std::size_t dash = i;
    for (std::size_t j = dash + 1; j < v.size(); ++j) {
        const char c = v[j];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return v;
    }
    const std::size_t g = v.rfind("-g");
    if (g == std::string::npos || g == dash || g + 2 == v.size()) return "v1.5.0";
    const std::size_t before = v.rfind('-', g - 1);
    const std::string count = v.substr(before + 1, g - before - 1);
    const std::string hash = v.substr(g + 2);
    const bool development = !count.empty() && count.find_first_not_of("0123456789") == std::string::npos &&
                             hash.find_first_not_of("0123456789abcdef") == std::string::npos;
    return development ? v : "v1.5.0";
}

/// The board's 64-bit identity of its ROM set.
inline u64 rom_identity(const kestrel& board) { return board.rom_identity; }

/// The code of the player's fighter setting: "" none, "R" random (also an
/// unknown name), "X" and 1..7 an extra fighter.
/// TODO: fighter looks: a named look gives "S" and its seed.
inline std::string ziraved_choice_code(const std::string& setting, kestrel&) {
    if (setting.empty()) return {};
    if (setting == "*") return "R";
    if (setting[0] == '#') {
        std::size_t i = 1;
        while (i < setting.size() && (setting[i] == ' ' || (setting[i] >= '\t' && setting[i] <= '\r'))) ++i;
        bool negative = false;
        if (i < setting.size() && (setting[i] == '+' || setting[i] == '-')) negative = setting[i++] == '-';
        long n = 0;
        for (; i < setting.size() && setting[i] >= '0' && setting[i] <= '9' && n < 100; ++i) n = n * 10 + (setting[i] - '0');
        if (negative) n = -n;
        return n >= 1 && n <= 7 ? "X" + std::to_string(n) : std::string();
    }
    return "R";
}

}  // namespace qk1net
