#pragma once
// What the update check's tests share: the transport tests' lobby of the
// process (HTTPS trusting its CA), its log's requests, and release answers as
// files.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "core/romset/temp_folder.h"
#include "net/http/http_test_support.h"

namespace updates_test {

using qklobby_test::LobbyServer;
using Port = LobbyServer::Port;
using qklobby_test::eventually;
using qknet_http_test::lobby;

/// The check's user agent.
inline const std::string agent = "QK1Varedi/v1.9.0 (update check)";
/// The start of the project's release pages, to which a tag is added.
inline const std::string page = "https://github.com/qk1-varedi/qk1-varedi/releases/tag/";
/// A time of the tests' "now", seconds since 1970.
inline constexpr s64 now = 1'800'000'000;

/// Cases against the lobby, as the transport's own: a fresh log, nothing
/// left in flight; addresses on the HTTPS port unless told.
class LobbyTest : public qknet_http_test::LobbyTest {
protected:
    static std::string url(const std::string& path, Port port = Port::https) { return lobby().url(port) + path; }
};

/// The values of a header in a logged request or an echo, the name in lower case.
inline std::vector<std::string> header_values(const qknet::json::Value& request, const std::string& name) {
    std::vector<std::string> values;
    for (const qknet::json::Value& pair : request.get("headers").items) {
        std::string key = pair.items.size() == 2 ? pair.items[0].string() : "";
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key == name) values.push_back(pair.items[1].string());
    }
    return values;
}

/// Writes the text as a file of the folder; its path.
inline std::string write_text(const romset_test::temp_folder& folder, const std::string& name,
                              const std::string& text) {
    const std::string path = folder / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

/// The service's answer for one release of the project.
inline std::string release_json(const std::string& tag) {
    return R"({"tag_name":")" + tag + R"(","html_url":"https://github.com/qk1-varedi/qk1-varedi/releases/tag/)" + tag +
           R"(","draft":false,"prerelease":false})";
}

}  // namespace updates_test
