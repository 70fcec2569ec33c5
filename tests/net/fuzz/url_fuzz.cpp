// libFuzzer target over the splitting of the online service's URLs: whatever
// the bytes, an accepted URL gives a host and a path that cannot start a
// header or leave the machine over plain HTTP, and a port in 1..65535.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/http/http.h"
#include "net/http/transfer.h"

namespace {

bool printable(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    std::string host, path;
    u16 port = 0;
    bool secure = false;
    if (!qknet::http::crack_url(url, host, port, secure, path)) return 0;
    if (host.empty() || host.size() > 255 || !printable(host) || !printable(path)) __builtin_trap();
    if (host.find_first_of("@/?#") != std::string::npos || path.empty() || path[0] != '/') __builtin_trap();
    if (port == 0) __builtin_trap();
    if (!secure && !qknet::http::is_loopback_host(host)) __builtin_trap();
    // Splitting is stable: the parts put together split the same.
    std::string host2, path2;
    u16 port2 = 0;
    bool secure2 = false;
    const std::string again = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
    if (!qknet::http::crack_url(again, host2, port2, secure2, path2) || host2 != host || port2 != port ||
        secure2 != secure || path2 != path)
        __builtin_trap();
    return 0;
}
