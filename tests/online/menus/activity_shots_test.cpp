// Every screen and page of following an activity, of its end, of the room
// code page and of the pause menu's match rows, laid out in the screen
// document in every language at two window sizes: no word of the UI
// library's log, no text past its box or the window, no text over text. The
// English, Japanese, German and Simplified Chinese pictures are kept for a
// person to look at.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../quiet_link.h"
#include "core/board/boot_program.h"
#include "online_fixture.h"
#include "menus_support.h"
#include "net/session.h"
#include "net/watch_player.h"
#include "online/menus/code_page.h"
#include "online/menus/match_rows.h"
#include "online/menus/online_page.h"
#include "online/menus/text_entry.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/language.h"
#include "tr/lookup.h"

namespace {

using menu_test::font_set;

// A fixture that puts the client into each state by writing its fields directly, so no match, room
// or lobby has to run for a screen to be drawn. Each page sets what it needs after afresh has
// wiped what the page before it left.
struct ActivityShots : menus_test::OnlineMenuTest {
    ActivityShots() : OnlineMenuTest(font_set::all) {}
    // The session is built on this link but held by online, which belongs to the base class. C++
    // destroys a derived class's members before its base's, so without the reset in TearDown the
    // link would go first and the session would be left with a dangling reference.
    online_test::QuietLink link;

    void TearDown() override {
        online.session.reset();  // before the link it talks through
        OnlineMenuTest::TearDown();
    }
    /// The client as a test left it before the next page: nothing running, nothing remembered.
    void afresh() {
        // Fields not cleared here, such as peer_name, kind, failed_step and watch_header, have to
        // be set by the page that depends on them.
        online.set_phase(0, 0);
        online.session.reset();
        online.watch_player.reset();
        online.status.clear();
        online.status2.clear();
        online.last_match = Online::LastMatch{};
        online.random_match = online.via_lobby = 0;
        // room_leave_question puts a member here. Left in place, it would turn the plain leave
        // question of the next round into the one about leaving the room.
        online.room2->member.reset();
    }
    // Gives the client a session with a named peer. The name, the begun flag and the ping are
    // written straight into it, as no peer is there to supply them.
    void session(const char* peer, bool started) {
        online.session = std::make_unique<qknet::Session>(link, online.adapter, qknet::PeerInfo{},
                                                          qknet::Session::Tuning{}, true, std::vector<unsigned char>{});
        online.session->peer_name = peer;
        online.session->game_begun = started;
        online.session->ping_ms = 148.0;
    }
    menu_page online_page() { return online_menu::page(online, settings, *menu, [] {}); }
};

TEST_F(ActivityShots, EveryScreenFitsInEveryLanguage) {
    // The longest names and codes the fields allow.
    const std::string long_name = "WWWWWWWWWW";
    // M and W are among the widest Latin capitals, so ten of them take more width than an ordinary
    // name of the same length.
    settings.name = "MMMMMMMMMM";
    settings.address = "[2001:db8:85a3:1234:5678:9abc:def0:1]:65535";
    online.code = "KXQ4M7";
    online.watch_code = "QX7KMP";
    online.identity.game_id.clear();  // every start is refused: the problem lines show
    // One screen to lay out. make runs anew for every language, size and input mode, so it must
    // set up its whole state each time and not count on an earlier run.
    struct Page {
        const char* name;
        std::function<menu_page()> make;
        // True for a page that looks different with a pad: it is then laid out with the pad in
        // every language and size, not just once.
        bool pad_differs = false;
    };
    const std::vector<Page> pages = {
        {"quick", [&] {
             online.set_phase(2, 6), online.random_match = online.via_lobby = 1;
             online.peer_name = long_name, online.peer_country = "JP", online.watch_feature = 1;
             return online_page();
         }},
        {"hosting", [&] {
             online.set_phase(1, 3), online.via_lobby = 1, online.listed_as = "WWWWWWWWWWWWWWWW";
             return online_page();
         }},
        {"joining", [&] {
             online.set_phase(2, 6), online.via_lobby = 1, online.peer_name = long_name, online.peer_country = "DE";
             return online_page();
         }},
        {"address_host", [&] {
             online.set_phase(1, 0), online.local_address = "192.168.100.200", online.udp_port = 65535;
             return online_page();
         }},
        {"address_join", [&] { online.set_phase(2, 0); return online_page(); }},
        {"couldnt", [&] {
             online.status = tr::line(tr::LOBBY_ROOM_FULL, {{"code", tr::line::from_text("KXQ-4M7")}});
             online.kind = 2, online.failed_step = 6, online.peer_name = long_name;
             menu_page p = online_page();
             p.rows[0].activate();  // Try again: refused, its text shown
             return p;
         }},
        {"watching", [&] {
             online.set_phase(4, 0);
             online.watch_header.p1 = long_name, online.watch_header.p2 = long_name;
             online.watch_header.c1 = "BR", online.watch_header.c2 = "KR";
             online.watch_player = std::make_unique<qknet::watch::Player>(online.adapter, qknet::watch::Timing{});
             online.watch_player->state = 2;
             return online_page();
         }},
        {"watch_over", [&] {
             Online::LastMatch& m = online.last_match;
             m.valid = m.room_flag = 1, m.room_text = "QX7KMP";
             m.room_names[0] = m.room_names[1] = long_name, m.countries[0] = "FR", m.countries[1] = "US";
             // The match lengths used on these pages differ in magnitude: 125 seconds is 2 min 5
             // s, 754 is 12 min 34 s and 59 stays under a minute.
             m.match_info[0] = 3, m.match_info[1] = 1, m.seconds = 125;
             m.end_text = tr::line(tr::WATCH_BETWEEN);
             menu_page p = online_page();
             p.rows[0].activate();  // WATCH AGAIN: refused, its text shown
             return p;
         }},
        {"match_over", [&] {
             Online::LastMatch& m = online.last_match;
             m.valid = m.random = m.via_lobby = m.relayed = 1, m.side = 1, m.opponent = long_name;
             m.countries[0] = "GB", m.countries[1] = "IT", m.match_info[0] = 2, m.match_info[1] = 3;
             m.seconds = 754, m.ping_ms = 148, m.code = "KXQ4M7";
             m.end_text = tr::line::from_text(long_name + " left the match.");
             return online_page();
         }},
        {"connection_lost", [&] {
             Online::LastMatch& m = online.last_match;
             // Unlike match_over, this leaves random and relayed at their defaults and takes side
             // 0, so the two pages cover both sides of a match.
             m.valid = m.via_lobby = 1, m.reason = 1, m.side = 0, m.opponent = long_name, m.seconds = 59;
             m.ping_ms = 999, m.code = "KXQ4M7";
             m.end_text = tr::line::from_text("The other game stopped answering.");
             menu_page p = online_page();
             p.rows[0].activate();  // Play again: refused, its text shown over the match kept
             return p;
         }},
        {"code", [&] {
             menu_page p = online_menu::code_page(online, settings, *menu, [] {});
             p.on_event(menus_test::text_event("KXQ"));
             p.on_event(menus_test::key_event(SDL_SCANCODE_RETURN, SDLK_RETURN));  // too short: the problem line
             return p;
         }, true},
        {"match_rows", [&] {
             online.set_phase(3, 6);
             session("WWWWWWWWWW", true);
             menu_page p;
             // The loop below compares this title to decide how the page is shown, so the two
             // strings must stay the same.
             p.title = "Paused";
             p.rows.push_back(menu_test::label_row("Resume"));
             online_menu::match_rows(online, settings, *menu, [] {}, p.rows);
             return p;
         }},
        {"leave_question", [&] {
             online.set_phase(3, 6);
             std::vector<menu_item> rows;
             online_menu::match_rows(online, settings, *menu, [] {}, rows);
             rows.back().activate();  // Leave the match: the question pushed
             // The question is moved off the stack before back() drops its emptied place. Calling
             // back() first would remove the page that is to be returned. The loop then pushes it
             // like any other page.
             menu_page p = std::move(menu->stack.back());
             menu->back();
             return p;
         }},
        {"room_leave_question", [&] {
             // Set before the rows are built and the last one activated, so that the question
             // pushed is the one for a player in a room.
             online.room2->member = std::make_unique<Online::Room2>();  // leaving leaves the room too
             online.set_phase(3, 6);
             std::vector<menu_item> rows;
             online_menu::match_rows(online, settings, *menu, [] {}, rows);
             rows.back().activate();
             menu_page p = std::move(menu->stack.back());
             menu->back();
             return p;
         }},
    };
    // Problems are gathered across all layouts and checked once at the end, so one run lists every
    // page that fails.
    std::vector<std::string> found;
    every_language({{1280, 720}, {800, 600}}, [&](const std::string& code, int w, int h) {
        for (const Page& page : pages)
            for (const bool pad : {false, true}) {
                // A language and size normally gets 15 layouts: 14 pages with keys, plus the code
                // page with the pad. English at 1280 wide gets 28, each page both ways.
                if (pad && !page.pad_differs && !(w == 1280 && code == "en")) continue;
                afresh();
                // The page is built inside this callback, after afresh, so the state make sets is
                // still there when the page is laid out.
                const auto open = [&] {
                    menu_page built = page.make();
                    // The pause page takes the place of the page on top, while the others are
                    // pushed over it.
                    if (built.title == "Paused") menu->replace(std::move(built), -1);
                    else menu->push(std::move(built));
                };
                lay_out(open, where_of(code, w, h, page.name) + (pad ? " pad" : " keys"), pad, found);
                // Kept before the menu closes, while the page is still up. The code page in
                // Japanese at 800x600 with the pad becomes activity_code_ja_800x600_pad; at 1280
                // wide the size is left out of the name.
                if (code == "en" || code == "ja" || code == "de" || code == "zh-Hans")
                    sdl->keep("activity_" + std::string(page.name) + "_" + code + (w == 800 ? "_800x600" : "") +
                              (pad ? "_pad" : ""));
                menu->close();
            }
    });
    EXPECT_TRUE(found.empty()) << menu_test::joined(found);
}

}  // namespace
