#pragma once
// What the tests of the activity screens share: a client on the boot program's
// board, a session whose fields a test sets, and readers of a screen's
// progress line and buttons.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../quiet_link.h"
#include "core/board/boot_program.h"
#include "net/session.h"
#include "online/online.h"
#include "tr/lookup.h"

namespace menus_test {

struct ClientFixture : testing::Test {
    online_test::QuietLink link;  // outlives the session
    kestrel board{boot_program::regions()};
    Online online{board, true};
    OnlineSettings settings;

    void SetUp() override { tr::set_language(0); }
    void TearDown() override { tr::set_language(0); }
    /// A session with the peer's name; started: its game has begun.
    qknet::Session& give_session(const std::string& peer, bool started = false) {
        online.session = std::make_unique<qknet::Session>(link, online.adapter, qknet::PeerInfo{},
                                                          qknet::Session::Tuning{}, true, std::vector<unsigned char>{});
        online.session->peer_name = peer;
        online.session->game_begun = started;
        return *online.session;
    }
};

/// The progress line as "LABEL:state" words joined by spaces (state: waiting, now, done, bad).
inline std::string steps_of(const std::string& markup) {
    static const std::regex step(R"re(<div class="st( now| done| bad)?"><div class="dot">.*?</div><div class="lbl">(.*?)</div>)re");
    std::string out;
    for (auto it = std::sregex_iterator(markup.begin(), markup.end(), step); it != std::sregex_iterator(); ++it) {
        const std::string s = (*it)[1].str();
        out += (out.empty() ? "" : " ") + (*it)[2].str() + ":" + (s.empty() ? "waiting" : s.substr(1));
    }
    return out;
}

/// The buttons as "row:label" words joined by " | ", a "*" after the selected one's row.
inline std::string buttons_of(const std::string& markup) {
    static const std::regex button(R"re(<div class="row btn( selected)?" id="r(\d+)">(.*?)</div>)re");
    std::string out;
    for (auto it = std::sregex_iterator(markup.begin(), markup.end(), button); it != std::sregex_iterator(); ++it)
        out += (out.empty() ? "" : " | ") + (*it)[2].str() + ((*it)[1].matched ? "*" : "") + ":" + (*it)[3].str();
    return out;
}

/// The inner text of the first element of these exact classes; "(none)" when there is none.
inline std::string element(const std::string& markup, const std::string& classes) {
    const std::string open = "<div class=\"" + classes + "\">";
    const std::size_t at = markup.find(open);
    if (at == std::string::npos) return "(none)";
    // Inner elements are followed to their own ends.
    std::size_t i = at + open.size();
    int depth = 1;
    while (i < markup.size()) {
        if (markup.compare(i, 5, "<div ") == 0 || markup.compare(i, 5, "<div>") == 0) ++depth;
        else if (markup.compare(i, 6, "</div>") == 0 && --depth == 0) break;
        ++i;
    }
    return markup.substr(at + open.size(), i - at - open.size());
}

}  // namespace menus_test
