// Where the online service is, and which addresses may go without TLS.

#include <cstdlib>
#include <cstring>

#include "online/lobby_texts.h"
#include "online/online_settings.h"
#include "tr/lookup.h"

std::string lobby_url() {
    // There is no public service: without QK_LOBBY the address is "none", no lobby.
    const char* env = std::getenv("QK_LOBBY");
    std::string url = env && *env ? env : "none";
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

bool is_local_url(const char* text, std::size_t length) {
    static const char* const prefixes[] = {"http://127.0.0.1", "http://localhost", "http://[::1]"};
    for (const char* prefix : prefixes) {
        const std::size_t n = std::strlen(prefix);
        if (length < n || std::memcmp(text, prefix, n) != 0) continue;
        if (length == n || text[n] == ':' || text[n] == '/') return true;
    }
    return false;
}

bool room2_is_local_url(const std::string& text) { return is_local_url(text.data(), text.size()); }

std::string lobby_of(const OnlineSettings& s) { return s.lobby.empty() ? lobby_url() : s.lobby; }

tr::line lobby_refusal(const std::string& lobby) {
    // No service is built in: no address, or "none", is no lobby.
    if (lobby.empty() || lobby == "none") return tr::line(tr::NO_LOBBY);
    if (lobby.compare(0, 8, "https://") != 0 && !is_local_url(lobby.data(), lobby.size()))
        return tr::line(tr::LOBBY_NOT_HTTPS);
    return {};
}

std::string url_query_value(const std::string& value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}
