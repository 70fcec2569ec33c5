// The JSON bodies that tell the lobby which game this is and how to reach
// this player, and the tests of address texts they use.

#include <array>
#include <cstdio>

#include "net/json.h"
#include "net/room_link.h"
#include "online/lobby_texts.h"
#include "online/online.h"

namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// The first four numbers of "%u.%u.%u.%u" as scanf reads them (blanks and a
/// sign before each, modulo 2^32), without scanf's undefined overflow; the
/// count read.
int read_dotted(const std::string& text, std::array<u32, 4>& out) {
    std::size_t i = 0;
    for (int n = 0; n < 4; ++n) {
        if (n != 0) {
            if (i >= text.size() || text[i] != '.') return n;
            ++i;
        }
        while (i < text.size() && is_blank(text[i])) ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        const std::size_t first = i;
        u64 value = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            value = std::min<u64>(value * 10 + static_cast<u64>(text[i] - '0'), 0xFFFFFFFFu);
        if (i == first) return n;
        out[n] = negative ? static_cast<u32>(0 - value) : static_cast<u32>(value);
    }
    return 4;
}

bool private_numbers(const std::array<u32, 4>& v) {
    return v[0] == 10 || (v[0] == 192 && v[1] == 168) || (v[0] == 172 && v[1] >= 16 && v[1] <= 31) ||
           (v[0] == 169 && v[1] == 254);
}

/// A candidate a random opponent must not be given: a private IPv4 address or
/// a unique-local or link-local IPv6 one.
bool is_local_candidate(const std::string& text) {
    if (text.size() > 3 && text[0] == '[' && (text[1] == 'f' || text[1] == 'F') &&
        std::string_view("cdeCDE").find(text[2]) != std::string_view::npos)
        return true;
    // Digits only here: "four unsigned decimal numbers", nothing before them.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    std::array<u32, 4> v{};
    return read_dotted(text, v) == 4 && private_numbers(v);
}

void identity_members(std::string& out, const Online& online) {
    out += "\"game\":" + qknet::json::quote(online.identity.game_id);
    out += ",\"version\":" + qknet::json::quote(online.identity.version);
    out += ",\"content\":" + qknet::json::quote(hex64(online.identity.rom_id));
}

}  // namespace

std::string hex64(u64 value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

bool is_private_ipv4(const std::string& text) {
    std::array<u32, 4> v{};
    return read_dotted(text, v) == 4 && private_numbers(v);
}

std::string game_json(const Online& online) {
    std::string out = "{";
    identity_members(out, online);
    return out + "}";
}

std::string offer_json(const Online& online, const std::string& extra) {
    std::vector<std::string> candidates;
    std::string relay;
    if (online.room_link) {
        candidates = online.room_link->candidates();
        relay = online.room_link->relay_address();
    }
    if (online.random_match) std::erase_if(candidates, is_local_candidate);
    std::string out = "{";
    identity_members(out, online);
    out += ",\"name\":" + qknet::json::quote(online.identity.name);
    out += ",\"cands\":" + qknet::json::write_string_list(candidates);
    out += ",\"relay\":" + qknet::json::quote(relay);
    out += ",\"watchable\":true";
    if (online.random_match) out += online.settings.quick_listed ? ",\"qm_listed\":true" : ",\"qm_listed\":false";
    out += extra;
    return out + "}";
}
