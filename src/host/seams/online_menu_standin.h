#pragma once
// Stand-in for the online menus: what the pause menu's pages and the online
// client use of them. The page is the online page's frame only (its title,
// the status line and Back); the text helpers are the menus' own.
// TODO: online menus: online_menu::page, the browser, and these helpers move
// there with the same behaviour.

#include <functional>
#include <string>
#include <vector>

#include "host/menu/game_menu.h"
#include "host/menu/menu_page.h"
#include "host/tr/line.h"
#include "host/tr/lookup.h"
#include "online/lobby_texts.h"
#include "online/online.h"

/// The display name of the game's extra fighter with this index (1 to 7: the
/// Cheats page's secret characters); empty outside them.
inline std::string ziraved_name_text(unsigned index) {
    static const char* const names[] = {"", "Oket", "Talv", "Wendov", "Ossin", "Ledra", "Fyor", "Vexel"};
    if (index >= 8) return {};
    // The early Orvek and the three Brevik brothers carry a note.
    if (index == 3) return tr::format(tr::C_SECRET_EARLY, {{"name", names[index]}});
    if (index >= 4 && index <= 6) return tr::format(tr::C_SECRET_BREVIK, {{"name", names[index]}});
    return names[index];
}

/// 1 to 64 hexadecimal digits and, when n is not 0, exactly n.
inline bool is_hex(const std::string& s, std::size_t n) {
    if (s.empty() || s.size() > 64 || (n != 0 && s.size() != n)) return false;
    return s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

/// is_hex under the name the rooms code uses.
inline bool room2_is_hex(const std::string& s, std::size_t n) { return is_hex(s, n); }

/// The text when it is exactly two capitals A-Z, else empty.
inline std::string country_code(const std::string& text) {
    const auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
    return text.size() == 2 && capital(text[0]) && capital(text[1]) ? text : std::string();
}

/// A code of six characters printed with a dash after the third; else empty.
inline std::string printed_code(const std::string& code) {
    return code.size() == 6 ? code.substr(0, 3) + "-" + code.substr(3) : std::string();
}

/// The room code in printed form (KXQ4M7 prints as KXQ-4M7).
inline std::string room_code_text(const Online& online) { return printed_code(online.code); }

/// The watch code in printed form.
inline std::string watch_code_text(const Online& online) { return printed_code(online.watch_code); }

/// An address for logs: IPv4's last number hidden, IPv6 past its first ten
/// characters; the port kept; "none" when empty.
inline std::string masked_address(const std::string& text) {
    if (text.empty()) return "none";
    if (text[0] == '[') {
        const std::size_t close = text.find(']');
        return text.substr(0, 10) + "...]" + (close == std::string::npos ? std::string() : text.substr(close + 1));
    }
    const std::size_t dot = text.rfind('.'), colon = text.rfind(':');
    if (dot == std::string::npos || colon == std::string::npos || colon < dot) return text;
    return text.substr(0, dot + 1) + "x" + text.substr(colon);
}

/// masked_address of each, joined by ", "; "none" when the list is empty.
inline std::string masked_address_list(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& a : list) out += (out.empty() ? "" : ", ") + masked_address(a);
    return out.empty() ? "none" : out;
}

/// masked_address_list under the name the rooms code uses.
inline std::string room2_masked_address_list(const std::vector<std::string>& list) {
    return masked_address_list(list);
}

/// The opponent's name: the session peer's, else the lobby's, else the other side's "PLAYER 1" or "PLAYER 2".
inline std::string opponent_name(const Online& online) {
    if (online.session && !online.session->peer_name.empty()) return online.session->peer_name;
    if (!online.peer_name.empty()) return online.peer_name;
    return online.side == 1 ? "PLAYER 2" : "PLAYER 1";
}

/// The name shown for side 0 (player 1) or 1: none without a session, this
/// player's own name on its side (0 when hosting), the opponent's on the other.
/// TODO: spectating: the watched match's names while watching.
inline std::string side_name(const Online& online, int side) {
    if (online.phase == 4 || !online.session) return {};
    const int own = online.side == 1 ? 0 : 1;
    return side == own ? clean_name(online.settings.name) : opponent_name(online);
}

/// The side's two-letter country: this player's or the opponent's.
/// TODO: spectating: the watched match's countries while watching.
inline std::string side_country(const Online& online, int side) {
    if (online.phase == 4) return {};
    const int own = online.side == 1 ? 0 : 1;
    return side == own ? online.own_country : online.peer_country;
}

/// The status line of the current activity.
inline std::string status_text(const Online& online) { return tr::render(online.status); }

/// The watching status line: empty unless watching.
/// TODO: spectating: the watcher's own line.
inline std::string watch_status_text(const Online&) { return {}; }

namespace online_menu {

/// The room browser's state the online client touches.
struct BrowserState {
    s32 list_revision = -1;  ///< the list revision the browser page was built from
    s32 players = -2;        ///< the players count shown
};

inline BrowserState& browser_state() {
    static BrowserState state;
    return state;
}

/// The online menu's top page: its title, the activity's status line and Back.
inline menu_page page(Online& online, OnlineSettings&, game_menu& menu, std::function<void()> done) {
    menu_page p;
    p.title = tr::get(tr::P_ONLINE);
    if (const std::string status = tr::render(online.status); !status.empty()) {
        menu_item line;
        line.label = status;
        line.info = true;
        line.key = "status";
        p.rows.push_back(std::move(line));
    }
    menu_item back;
    back.label = tr::get(tr::BACK);
    back.help = tr::get(tr::BACK_HELP);
    back.key = "back";
    back.activate = [&menu, done = std::move(done)] {
        menu.back();
        if (done) done();
    };
    p.rows.push_back(std::move(back));
    return p;
}

}  // namespace online_menu
