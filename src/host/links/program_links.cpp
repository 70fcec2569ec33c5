/*
 * Holds at most one pending link and sends it either to a copy already running or into this copy's
 * online side. Starting tries the hand-over first and claims running.pid only when that fails;
 * after that, each pass may pick up a newer link or follow the pending one.
 */
#include "host/links/program_links.h"

#include <cstdio>

#include "core/common/links.h"
#include "host/links/scheme.h"
#include "host/links/single_instance.h"
#include "host/menu/game_menu.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "tr/line.h"

bool program_links::hand_off(const std::string& data_folder) {
    return !pending.empty() && links::hand_off(data_folder, pending);
}

bool program_links::start(const std::string& data_folder, bool test_run) {
    m_folder = data_folder;
    if (hand_off(data_folder)) {
        std::fprintf(stderr, "links: handed %s to the copy running\n", log_safe(pending, 200).c_str());
        return true;
    }
    // While another live copy holds running.pid this changes nothing, and this copy runs on
    // without the claim.
    links::write_pid(data_folder);
    // Test runs leave the player's desktop as it was.
    if (!test_run)
        if (const std::string report = links::register_scheme(); !report.empty())
            std::fprintf(stderr, "%s\n", report.c_str());
    return false;
}

void program_links::dropped(std::string_view text) {
    // Cutting can't make a long text valid: the longest link that parses has 30 bytes.
    if (links::is_link(text)) pending = std::string(text.substr(0, links::max_link));
}

void program_links::pass(u64 number, bool menus_loaded, const std::function<link_follow_host()>& host) {
    // A record that never started has no data folder: its files would land in the working folder.
    if (m_folder.empty()) return;
    // Pass 0 polls too. The link lands in a local first, because take_link may overwrite its
    // argument even when it returns false, and pending must survive that.
    if (number % 60 == 0)
        if (std::string handed; links::take_link(m_folder, handed)) pending = std::move(handed);
    if (number >= 60 && menus_loaded && !pending.empty()) follow(host());
}

void program_links::shut_down() {
    if (!m_folder.empty()) links::forget_pid(m_folder);
}

void program_links::follow(const link_follow_host& host) {
    // Emptied before any check, so a refused or failed link is not tried again on the next pass.
    const std::string link = std::move(pending);
    pending.clear();
    links::target t;
    if (!links::parse(link, t)) {
        std::fprintf(stderr, "links: not a link this game takes: %s\n", log_safe(masked_text(link).substr(0, 40), 200).c_str());
        return;
    }
    if (const tr::line refusal = host.online.link_refusal(); refusal.id >= 0 || !refusal.text.empty()) {
        host.menu.toast(tr::render(refusal), 4.0);
        std::fprintf(stderr, "links: %s %s: not now (%s)\n", t.kind.c_str(), t.code.c_str(),
                     tr::render_english(refusal).c_str());
        return;
    }
    host.prepare();
    tr::line status;
    // Without a follower, ok is false and status stays as constructed; the window is still raised
    // below.
    const bool ok = host.follow_link && host.follow_link(host.online, host.settings, host.menu, host.on_change, t.kind,
                                                         t.code, host.reopen, status);
    const std::string why = ok ? std::string() : ": " + log_safe(tr::render_english(status), 1000);
    const char* name_first = ok && t.kind != "watch" && host.settings.name.empty() ? " (a name asked for first)" : "";
    std::fprintf(stderr, "links: %s %s%s%s\n", t.kind.c_str(), t.code.c_str(), why.c_str(), name_first);
    host.raise();
}
