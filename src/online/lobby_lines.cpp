// The numbers of a match session, and the lobby's refusals as lines a player
// reads.

#include <algorithm>

#include "tr/lookup.h"
#include "net/http/http.h"
#include "net/json.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "online/online_settings.h"

// Turns the player's settings into a session's timing numbers, a failed lobby answer into a line
// to show, and the current phase into a reason to refuse a link. The functions are independent of
// each other and change no state.
qknet::Session::Tuning online_tuning(const OnlineSettings& settings) {
    qknet::Session::Tuning t;
    // A negative delay selects 2; otherwise 0 stays 0 and 15 becomes 10.
    t.input_delay = settings.delay < 0 ? 2 : std::min(settings.delay, 10);
    t.rollback_window = 7;
    t.check_interval = 120;
    // About 17.38 ms a frame.
    t.frame_ms = 1000.0 / 57.52416;
    t.interrupted_after_ms = 1000.0;
    t.lost_after_ms = 8000.0;
    t.connect_limit_ms = 15000.0;
    t.settings_cap = 0x400000;
    t.custom_skip_threshold = true;
    t.token = 0;
    t.skip_threshold = 2.5;
    return t;
}

tr::line lobby_error_line(const qknet::http::Answer& answer, const std::string& code, const std::string& mine) {
    if (answer.status == 0) return tr::line(tr::ONLINE_DOWN);
    qknet::json::Value body;
    std::string word;
    // An unreadable body leaves word empty, which falls through to the general line with the
    // status number.
    if (parse_answer(answer.body.data(), answer.body.size(), body)) word = body.get("error").string();
    // The lobby's words only choose among fixed lines; its one free text, the
    // host's version, is filtered and cut.
    if (word == "no_room") return tr::line(tr::LOBBY_NO_ROOM, {{"code", tr::line::from_text(code)}});
    if (word == "full") return tr::line(tr::LOBBY_ROOM_FULL, {{"code", tr::line::from_text(code)}});
    if (word == "version") {
        std::string theirs;
        // Only ASCII survives, so the cut to 40 below can't split a character; "1.4 (b)" becomes
        // "1.4b".
        for (const char c : body.get("host_version").string()) {
            const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                              c == '-' || c == '.' || c == '_';
            if (kept) theirs += c;
        }
        // Nothing left after filtering, or no version sent: the line names only this player's
        // version.
        if (theirs.empty()) return tr::line(tr::LOBBY_HOST_OTHER_VERSION, {{"mine", tr::line::from_text(mine)}});
        return tr::line(tr::LOBBY_HOST_VERSION,
                        {{"theirs", tr::line::from_text(theirs.substr(0, 40))}, {"mine", tr::line::from_text(mine)}});
    }
    if (word == "rom") return tr::line(tr::LOBBY_HOST_OTHER_ROM);
    if (word == "game") return tr::line(tr::LOBBY_OTHER_GAME);
    if (word == "busy") return tr::line(tr::LOBBY_BUSY);
    return tr::line(tr::LOBBY_PROBLEM, {{"status", tr::line::from_text(std::to_string(answer.status))}});
}

tr::line room2_lobby_error_line(const qknet::http::Answer& answer, const std::string& code, const std::string& mine) {
    return lobby_error_line(answer, code, mine);
}

// An empty line means no refusal; phases 0 and 4 (watching) get one, so a link may interrupt a
// watch but not a match or its preparation.
tr::line Online::link_refusal() const {
    if (phase == 1 || phase == 2 || phase == 3) return tr::line(tr::LINK_FINISH_FIRST);
    return {};
}
