#include "online/shared_texts.h"

#include "net/session.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "tr/line.h"

namespace {

/// A code of six characters printed with a dash after the third; else empty.
std::string printed_code(const std::string& code) {
    return code.size() == 6 ? code.substr(0, 3) + "-" + code.substr(3) : std::string();
}

}  // namespace

std::string country_code(const std::string& text) {
    const auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
    return text.size() == 2 && capital(text[0]) && capital(text[1]) ? text : std::string();
}

std::string room_code_text(const Online& online) { return printed_code(online.code); }

std::string watch_code_text(const Online& online) { return printed_code(online.watch_code); }

std::string masked_address(const std::string& text) {
    if (text.empty()) return "none";
    if (text[0] == '[') {
        const std::size_t close = text.find(']');
        return text.substr(0, 10) + "...]" + (close == std::string::npos ? std::string() : text.substr(close + 1));
    }
    const std::size_t dot = text.rfind('.'), colon = text.rfind(':');
    if (dot == std::string::npos || colon == std::string::npos || colon < dot) return text;
    return text.substr(0, dot + 1) + "x" + text.substr(colon);
}

std::string masked_address_list(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& a : list) out += (out.empty() ? "" : ", ") + masked_address(a);
    return out.empty() ? "none" : out;
}

std::string room2_masked_address_list(const std::vector<std::string>& list) { return masked_address_list(list); }

std::string opponent_name(const Online& online) {
    if (online.session && !online.session->peer_name.empty()) return online.session->peer_name;
    if (!online.peer_name.empty()) return online.peer_name;
    return online.side == 1 ? "PLAYER 2" : "PLAYER 1";
}

std::string side_name(const Online& online, int side) {
    // A watcher shows the watched match's players.
    if (online.phase == 4) return clean_name(side == 0 ? online.watch_header.p1 : online.watch_header.p2);
    if (!online.session) return {};
    const int own = online.side == 1 ? 0 : 1;
    return side == own ? clean_name(online.settings.name) : opponent_name(online);
}

std::string side_country(const Online& online, int side) {
    if (online.phase == 4) return country_code(side == 0 ? online.watch_header.c1 : online.watch_header.c2);
    const int own = online.side == 1 ? 0 : 1;
    return side == own ? online.own_country : online.peer_country;
}

std::string status_text(const Online& online) { return tr::render(online.status); }

// TODO: spectating: the watcher's own line.
std::string watch_status_text(const Online&) { return {}; }
