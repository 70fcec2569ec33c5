// The room browser's screen: the header with the name chip and the action
// buttons, the filter chips and the count, a window of ten rooms with its
// scroll bar or the empty list's notice, the notes and the footer. Every
// selectable element is its page row's element ("r" + row). The class names
// are a contract with /ui/screen.rml.

#include <algorithm>
#include <string>

#include "host/menu/game_menu.h"
#include "online/menus/activity_parts.h"
#include "online/menus/browser.h"
#include "online/menus/screen_blocks.h"
#include "online/menus/screen_texts.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "online/online_settings.h"
#include "tr/lookup.h"

namespace online_menu {

namespace {


/// A count as the table draws it: lobby counts are bounded, whatever arrives.
std::string count_text(s32 v, s32 hi) { return std::to_string(std::clamp(v, 0, hi)); }

// A playing room can be watched only when the online side has the feature and the row is not a
// room2 row; in each other case the room reads as one to join. The row's last cell and the
// footer's first hint both ask here, so they agree.
bool offers_watch(const Online& online, const Online::RoomRow& r) {
    return r.playing && online.watch_feature && !r.room2;
}

// Appends one room's cells. row is the page row, not the place in the shown list. A random room
// gets the quick match tag and a dash for its host, but once it is playing the status cell still
// names both players.
void room_row(std::string& out, const Online& online, const Online::RoomRow& r, int row, int selected) {
    out += "<div " + game_menu::row_attrs(row, selected, "brow") + "><div class=\"c1\">";
    if (r.random) out += "<span class=\"qm\">" + esc(tr::QUICK_MATCH_TAG) + "</span>";
    else out += esc(cut_title(room_title(r)));
    out += "</div><div class=\"c2\">";
    if (r.random) out += "<span class=\"nohost\">\xE2\x80\x94</span>";
    else out += flag_markup(r.countries[0], "flag s") + esc(r.names[0]);
    out += "</div><div class=\"c3\">";
    if (r.playing) {
        // Each tally is clamped to 0..99 before it is drawn, so 120 shows as 99 and -1 as 0.
        out += "<span class=\"mark\">\xE2\x97\x8F</span><span class=\"pn\">" + flag_markup(r.countries[0], "flag s") +
               esc(r.names[0]) + "</span><span class=\"sc\">" + count_text(r.tally[0], 99) + "\xE2\x80\x93" +
               count_text(r.tally[1], 99) + "</span><span class=\"pn\">" + flag_markup(r.countries[1], "flag s") +
               esc(r.names[1]) + "</span>";
    } else {
        out += "<span class=\"mark open\">\xE2\x97\x8B</span><span class=\"wt\">" + esc(tr::ROW_OPEN) + "</span>";
    }
    out += "</div><div class=\"c5\">";
    // The test is on the clamped text, so a negative count leaves the cell empty just as zero
    // does.
    if (const std::string w = count_text(r.watchers, 10000000); w != "0") out += w;
    out += "</div><div class=\"c7\">" + esc(offers_watch(online, r) ? tr::ROW_WATCH : tr::ROW_JOIN) + "</div></div>";
}

/// The empty list's icon, title and second line, chosen by the list's state.
void empty_notice(std::string& out, Online& online, const OnlineSettings& settings, int filter) {
    tr::text title = tr::NO_ROOMS;
    tr::text second = tr::NO_ROOMS_MORE;
    bool bad = false;
    bool has_second = true;
    // The order of the cases matters: a refusal wins over any list state, and the filter is blamed
    // only after the list states have been ruled out.
    if (const tr::line refusal = lobby_refusal(lobby_of(settings)); refusal.id >= 0) {
        // Without a lobby the list is never asked for: what to do says more than "looking".
        title = refusal.id == tr::NO_LOBBY ? tr::NO_LOBBY_SET : static_cast<tr::text>(refusal.id);
        second = tr::NO_LOBBY_HOW;
        // A lobby that is merely not set is drawn plainly; any other refusal gets the "bad" look.
        bad = refusal.id != tr::NO_LOBBY;
    } else if (online.list_state <= 0) {
        title = tr::LOOKING_FOR_ROOMS;
        has_second = false;
    } else if (online.list_state == 2) {
        title = tr::ONLINE_UNREACHABLE;
        second = tr::ONLINE_UNREACHABLE_MORE;
        bad = true;
    } else if (online.list_state == 3) {
        title = tr::ROOMS_OFF;
        second = tr::ROOMS_OFF_MORE;
    } else if (filter != 0 && !online.room_list(settings, false).empty()) {
        // The page is empty while the list itself has rows, so the text points to the chip that
        // shows them all. With filter 0, or a list with no rows, the texts set at the top stand.
        title = filter == 1 ? tr::NO_OPEN_ROOMS : tr::NO_MATCHES_LISTED;
        second = tr::ALL_SHOWS_EVERY_ROOM;
    }
    const std::string suffix = bad ? " bad" : "";
    out += "<div class=\"bicon" + suffix +
           "\"><div style=\"top: 9dp;\"></div><div style=\"top: 19dp; right: 22dp;\"></div></div><div class=\"bempty" +
           suffix + "\">" + esc(title) + "</div>";
    if (has_second) out += "<div class=\"bempty2\">" + esc(second) + "</div>";
}

}  // namespace

// Sizes are bytes, not characters. Sixteen bytes stay whole; 17 plain letters become 15 and the
// ellipsis. Nine two-byte characters are 18 bytes: byte 15 is the second half of the eighth, so
// the cut goes back to 14 and seven characters stay.
std::string cut_title(const std::string& title) {
    if (title.size() <= 16) return title;
    std::size_t cut = 15;
    // Never half a character: back to the start of the one the cut falls in.
    while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
    return title.substr(0, cut) + "\xE2\x80\xA6";
}

std::string filter_chip(int row, int selected, tr::text text, bool on) {
    return "<div " + game_menu::row_attrs(row, selected, on ? "bf on" : "bf") + ">" + esc(text) + "</div>";
}

// Besides building the markup this writes the shared browser state, so the window moves as a
// result of drawing. The view's online and settings must be set, since both are dereferenced at
// once; its problem may be null.
std::string browser_markup(const BrowserView& v, int selected, bool pad) {
    Online& online = *v.online;
    const OnlineSettings& settings = *v.settings;
    BrowserState& st = browser_state();
    const int n = static_cast<int>(v.shown.size());
    // A stored filter outside 0..2 counts as 0, so exactly one chip is drawn as on.
    const int filter = settings.rooms_show >= 0 && settings.rooms_show <= 2 ? settings.rooms_show : 0;

    // The window and the remembered selection follow the selection.
    st.top = std::clamp(st.top, 0, std::max(0, n - browser_window));
    // Negative on the fixed rows, and n or more when the selection lies past a list that shrank.
    // on_room rules out both, and every use of r as an index depends on it.
    const int r = selected - row_first_room;
    const bool on_room = r >= 0 && r < n;
    if (!on_room) {
        st.sel_key.clear();
        st.last_row = selected;
    } else {
        // Moves the window by the least that shows the room: with top 0, room 12 gives top 3,
        // which draws rooms 3 to 12.
        if (r < st.top) st.top = r;
        else if (r > st.top + browser_window - 1) st.top = r - (browser_window - 1);
        st.sel_key = room_key(v.shown[static_cast<std::size_t>(r)]);
        // Taken after the window has moved, so the offset stays within 0..9.
        st.sel_offset = r - st.top;
    }
    // With the window at the head, the new rooms count as seen. This has to follow the window's
    // move, or the count would be judged by the old place.
    if (st.top == 0) st.new_rooms = 0;

    const s32 players = online.players_online(settings);
    std::string out;
    out.reserve(4096 + 1024 * static_cast<std::size_t>(std::min(n, browser_window)));

    // Header.
    out += "<div class=\"scr\"><div class=\"bhead\"><div class=\"btitle\">" + esc(tr::ONLINE) +
           "</div><div class=\"bgame\">" + esc(tr::GAME_QK1) + "</div><div " +
           game_menu::row_attrs(row_name, selected, "chip bchip") + ">";
    if (!settings.name.empty())
        out += "<div class=\"who\">" + esc(tr::PLAYING_AS) + "</div>" + flag_markup(online.own_country, "flag") +
               "<div class=\"me\">" + esc(settings.name) + "</div>";
    else
        out += "<div class=\"me\">" + esc(tr::SET_YOUR_NAME) + "</div>";
    out += "</div></div><div class=\"bacts\"><div " + game_menu::row_attrs(row_quick, selected, "ab") + ">" +
           esc(tr::QUICK_MATCH);
    if (players > 0)
        out += "<span class=\"abs\"><span class=\"live\"></span>" +
               esc(tr::format(tr::N_ONLINE, {{"n", std::to_string(players)}})) + "</span>";
    out += "</div><div " + game_menu::row_attrs(row_create, selected, "ab") + ">" + esc(tr::CREATE_ROOM) +
           "</div><div " + game_menu::row_attrs(row_code, selected, "ab") + ">" + esc(tr::ENTER_CODE) +
           "</div><div class=\"abgap\"></div><div " + game_menu::row_attrs(row_more, selected, "ab abmore") + ">" +
           esc(tr::MORE) + "</div></div>";

    // Filters and the count.
    out += "<div class=\"bfilt\">" + filter_chip(row_all, selected, tr::FILTER_ALL, filter == 0) +
           filter_chip(row_open, selected, tr::FILTER_OPEN, filter == 1) +
           filter_chip(row_playing, selected, tr::FILTER_PLAYING, filter == 2) + "<div class=\"bcount\">";
    // The range counts from 1: with 23 rooms and top 3 it reads 4 to 13 of 23. A list that fits
    // the window gets a plain count, and an empty one gets none because the notice below speaks
    // for it.
    if (n > browser_window)
        out += esc(tr::format(tr::ROWS_RANGE, {{"from", std::to_string(st.top + 1)},
                                               {"to", std::to_string(std::min(n, st.top + browser_window))},
                                               {"n", std::to_string(n)}}));
    else if (n == 1)
        out += esc(tr::ONE_ROOM);
    else if (n > 1)
        out += esc(tr::format(tr::N_ROOMS, {{"n", std::to_string(n)}}));
    if (st.new_rooms > 0 && st.top > 0)
        out += "<span class=\"bnewc\">" + esc(tr::format(tr::N_NEW_ABOVE, {{"n", std::to_string(st.new_rooms)}})) +
               "</span>";
    out += "</div></div>";

    // The table.
    out += "<div class=\"blist\"><div class=\"bcols\"><div class=\"c1\">" + esc(tr::COL_ROOM) +
           "</div><div class=\"c2\">" + esc(tr::COL_HOST) + "</div><div class=\"c3\">" + esc(tr::COL_STATUS) +
           "</div><div class=\"c5\">" + esc(tr::COL_WATCHING) + "</div><div class=\"c7\"></div></div>";
    if (n == 0) empty_notice(out, online, settings, filter);
    // The element keeps its page row wherever the window stands: room 3 is row 11 even when it is
    // drawn first.
    for (int i = st.top; i < n && i < st.top + browser_window; ++i)
        room_row(out, online, v.shown[static_cast<std::size_t>(i)], row_first_room + i, selected);
    out += "</div>";

    if (n > browser_window) {
        // The thumb's share of the 404dp track is ten rooms out of n, hence 4040 / n, but at least
        // 24dp so that a long list keeps a visible thumb: 200 rooms would give 20.
        const long long h = std::max(24, 4040 / n);
        // The travel left over is spread over the possible tops. With 20 rooms the thumb is 202dp;
        // top 10 puts it at 426, so it ends at 628, the track's own end. The enclosing test keeps
        // the divisor above zero.
        const long long y = 224 + (404 - h) * st.top / (n - browser_window);
        out += "<div class=\"bsb\" style=\"top: 224dp; height: 404dp;\"></div><div class=\"bsbt\" style=\"top: " +
               std::to_string(y) + "dp; height: " + std::to_string(h) + "dp;\"></div>";
    }

    // The page's help: a toast or notice shown in the strip takes its place.
    if (online.watch_feature) out += "<div id=\"pagehelp\" class=\"bnote\">" + esc(tr::BROWSER_NOTE) + "</div>";
    if (v.problem && !v.problem->empty()) out += "<div class=\"bproblem\">" + esc(*v.problem) + "</div>";

    const bool room_hints = on_room;
    // The room is looked up only after room_hints has been tested, because r is no valid index on
    // a fixed row.
    const tr::text first = !room_hints                                         ? tr::HINT_SELECT
                           : offers_watch(online, v.shown[static_cast<std::size_t>(r)]) ? tr::HINT_WATCH
                                                                                         : tr::HINT_JOIN;
    out += footer(pad, {{"A", "Enter", tr::line(first)},
                        {"Y", "Tab", tr::line(room_hints ? tr::HINT_ROOM : tr::HINT_NAME)},
                        {"LB/RB", "PgUp/PgDn", tr::line(tr::HINT_PAGE)},
                        {"B", "Esc", tr::line(tr::HINT_BACK)}});
    return out + "</div>";
}

}  // namespace online_menu
