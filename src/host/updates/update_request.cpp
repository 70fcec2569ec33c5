#include "host/updates/update_request.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "host/updates/release_answer.h"
#include "host/updates/release_service.h"
#include "net/http/http.h"

namespace update_check {

namespace {

/// Redirects followed before the last one is taken as the answer.
constexpr int max_redirects = 10;

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/// The note of a request the client could not complete. Its network failures
/// end in "(error N)", N the numbers of the service's older clients, which the
/// log has always shown.
std::string failure_note(const std::string& error) {
    const std::size_t at = error.rfind("(error ");
    if (at != std::string::npos && error.ends_with(")")) return "couldn't connect " + error.substr(at);
    // Closed by this side: the program is quitting.
    if (error == "quitting") return "couldn't connect (error 12017)";
    if (error.starts_with("a bad address")) return "a bad address";
    return "Windows' HTTP couldn't start";
}

/// Where a Location field leads from the address it answered; empty when
/// it can't be made out.
std::string resolve(const std::string& from, const std::string& location) {
    // A scheme is letters before a ':' that comes ahead of any '/', '?' or '#'.
    const std::size_t colon = location.find(':'), stop = location.find_first_of("/?#");
    if (colon != std::string::npos && colon < stop) {
        std::string scheme = location.substr(0, colon);
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme != "https" && scheme != "http") return {};
        return scheme + location.substr(colon);
    }
    std::string host, path;
    u16 port = 0;
    bool secure = false;
    if (location.empty() || !qknet::http::crack_url(from, host, port, secure, path)) return {};
    const std::string scheme = secure ? "https:" : "http:";
    if (location.starts_with("//")) return scheme + location;
    std::string origin = scheme + "//" + host;
    if (port != (secure ? 443 : 80)) origin.append(":").append(std::to_string(port));
    if (location[0] == '/') return origin + location;
    // A relative path, beside the path answered.
    path = path.substr(0, path.find('?'));
    return origin + path.substr(0, path.rfind('/') + 1) + location;
}

http_answer web_get(const std::string& url, const std::string& user_agent, int timeout_ms,
                    const std::atomic<bool>* cancel) {
    http_answer out;
    std::string at = url;
    {
        std::string host, path;
        u16 port = 0;
        bool secure = false;
        if (!qknet::http::crack_url(at, host, port, secure, path)) {
            out.note = "a bad address";
            return out;
        }
    }
    for (int hop = 0;; ++hop) {
        out = http_answer{};
        bool too_long = false;
        const qknet::http::ChunkFunction take = [&](const char* data, std::size_t size) {
            if (cancel && cancel->load()) return false;
            if (out.body.size() + size > max_answer) {
                too_long = true;
                return false;
            }
            out.body.append(data, size);
            return true;
        };
        qknet::http::GetHead head{user_agent, "application/vnd.github+json", {}};
        const qknet::http::Answer a = qknet::http::stream(at, take, timeout_ms, timeout_ms, head);
        if (a.status == 0) {
            out.note = failure_note(a.error);
            return out;
        }
        out.status = a.status;
        if (too_long) {
            out.status = 0;
            out.note = "the answer too long";
            return out;
        }
        if (!is_redirect(a.status) || hop == max_redirects || (cancel && cancel->load())) return out;
        // Never from https down to plain http: such a redirect is the answer as it came.
        const std::string next = resolve(at, head.location);
        std::string host, path;
        u16 port = 0;
        bool secure = false;
        if (next.empty() || (at.starts_with("https://") && !next.starts_with("https://")) ||
            !qknet::http::crack_url(next, host, port, secure, path))
            return out;
        at = next;
    }
}

} // namespace

std::string api_url(const std::string& repository, const std::string& build_version) {
    version v;
    const bool pre_release = parse_version(build_version, v) && kind_start(v.suffix) != std::string::npos;
    return std::string("https://") + api_host + "/repos/" + account + "/" + repository +
           (pre_release ? "/releases?per_page=10" : "/releases/latest");
}

http_answer http_get(const std::string& url, const std::string& user_agent, int timeout_ms,
                     const std::atomic<bool>* cancel) {
    // Exact letters: "HTTPS://..." names a file, as it always has.
    if (url.size() < 7) return read_file(url);
    if (url.starts_with("file://")) return read_file(url.substr(7));
    if (url.starts_with("http://") || (url.size() > 7 && url.starts_with("https://")))
        return web_get(url, user_agent, timeout_ms, cancel);
    return read_file(url);
}

http_answer read_file(const std::string& path) {
    http_answer out;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        out.note = "couldn't read " + path;
        return out;
    }
    // Whole blocks: the last one may carry the body a little past the bound.
    char block[16384];
    while (out.body.size() < max_answer) {
        const std::size_t n = std::fread(block, 1, sizeof block, f.get());
        if (n == 0) break;
        out.body.append(block, n);
    }
    out.status = 200;
    return out;
}

} // namespace update_check
