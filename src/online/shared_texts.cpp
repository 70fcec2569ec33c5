#include "online/shared_texts.h"

#include <algorithm>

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

std::string watch_status_text(const Online& online) {
    if (online.phase != 4) return {};
    const qknet::watch::Player* p = online.watch_player.get();
    if (!p) {
        if (online.watch_match != 0) return tr::render(tr::line(tr::WATCH_GETTING));
        return tr::render(tr::line(tr::WATCH_LOOKING, {{"code", tr::line::from_text(watch_code_text(online))}}));
    }
    if (online.watch_stalled()) return tr::render(tr::line(tr::WATCH_BETWEEN));
    if (p->state == qknet::watch::Player::dry) return tr::render(tr::line(tr::WATCH_BUFFERING));
    if (p->state == qknet::watch::Player::filling) {
        // The frames to catch up since the catch-up began, and how many of them ran.
        const double target = static_cast<double>(std::max(p->held, p->received())) - online.catchup_frame;
        if (target <= 0) return tr::render(tr::line(tr::WATCH_STARTING));
        const double played = static_cast<double>(p->next) - online.catchup_frame;
        const int pct = static_cast<int>(std::min(100.0, std::max(0.0, played * 100 / target)));
        return tr::render(tr::line(tr::WATCH_CATCHING_UP, {{"pct", tr::line::from_text(std::to_string(pct))}}));
    }
    if (p->state == qknet::watch::Player::made || p->state == qknet::watch::Player::loaded)
        return tr::render(tr::line(tr::WATCH_STARTING));
    return tr::render(tr::line(tr::WATCH_ON));
}
