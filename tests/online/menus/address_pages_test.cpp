// Playing by address: the address page's rows, the port's bounds, hosting and
// its refusal, the name step, the join page's field, its refusals (typed and
// pasted), a join that starts, and the join screen.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "menus_support.h"
#include "online_fixture.h"
#include "online/menus/address_pages.h"
#include "online/menus/more_page.h"
#include "online/menus/online_page.h"
#include "online/menus/text_entry.h"
#include "net/udp_link.h"
#include "tr/lookup.h"

namespace {

using menus_test::key_event;
using menus_test::pad_event;
using menus_test::text_event;

struct AddressPages : menus_test::OnlineMenuTest {
    /// The pause menu, the online page, More and the address page, as the player gets there.
    void SetUp() override {
        OnlineMenuTest::SetUp();
        settings.name = "ANN";
        menu->open(menu_test::plain_page("Pause", 3));
        menu->push(online_menu::page(online, settings, *menu, counted()));
        menu->push(online_menu::more_page(online, settings, *menu, counted()));
        press(0);
    }
    std::string screen(bool pad = false) const { return top().screen(menu->selected, pad); }
    std::string host_status() const { return menu->stack[3].rows[0].status(); }
    /// The join page over the address page.
    void open_join() {
        press(1);
        ASSERT_EQ(top().title, "Join by address");
    }
    /// The join page's field as shown.
    std::string field() const {
        const std::string s = screen();
        const std::string start = "<div class=\"address entry\">";
        const std::size_t at = s.find(start) + start.size();
        return s.substr(at, s.find("<span class=\"caret\"></span></div>", at) - at);
    }
    /// The problem line under the field; empty none.
    std::string problem() const {
        const std::string s = screen();
        const std::size_t at = s.find("<div class=\"problem\">");
        if (at == std::string::npos) return {};
        return s.substr(at + 21, s.find("</div>", at) - at - 21);
    }
    /// Backspace until the field is empty.
    void clear_field() {
        for (int i = 0; i < 64; ++i) send(key_event(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
    }
    /// A free UDP port of this machine now.
    u16 free_port() {
        qknet::UdpLink probe(*online.sockets);
        std::string error;
        EXPECT_TRUE(probe.bind(0, error)) << error;
        return probe.local_port();
    }
};

TEST_F(AddressPages, TheAddressPageAndItsPort) {
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pause", "Online", "More", "Play by address"}));
    const menu_page& p = top();
    EXPECT_EQ(p.note, tr::get(tr::ADDR_PAGE_NOTE));
    EXPECT_FALSE(p.screen || p.on_event || p.text_input);
    ASSERT_EQ(p.rows.size(), 4u);
    const char* labels[] = {"Host by address", "Join by address", "Port", "Back"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(p.rows[i].label, labels[i]);
        EXPECT_EQ(p.rows[i].key, "");
    }
    EXPECT_EQ(p.rows[3].help, "") << "Back has no help line";
    EXPECT_EQ(menu->selected, 0);
    EXPECT_EQ(host_status(), "");

    // The port steps by one within 1024..65535; every step reports a change, even one that stays put.
    struct Case {
        s32 from;
        int step;
        const char* shown;
    };
    const Case cases[] = {{7700, +1, "7701"}, {7700, -1, "7699"}, {1024, -1, "1024"}, {1025, -1, "1024"},
                          {65535, +1, "65535"}, {65534, +1, "65535"}, {80, +1, "1024"}, {70000, -1, "65535"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        settings.port = c.from;
        changes = 0;
        menu->select(2);
        menu->change(c.step);
        EXPECT_EQ(top().rows[2].value(), c.shown);
        EXPECT_EQ(changes, 1);
    }

    // Back returns to More with its selection, then to the online page.
    press(3);
    EXPECT_EQ(top().title, "More");
    EXPECT_EQ(menu->selected, 0);
    press(2);
    EXPECT_EQ(top().title, "Online");
}

TEST_F(AddressPages, HostingStartsOnThePortAndTheOnlinePageFollows) {
    settings.port = free_port();
    press(0);
    EXPECT_EQ(online.phase, 1);
    EXPECT_EQ(online.udp_port, static_cast<u32>(settings.port));
    // The address page is gone and the online page, showing the hosting screen, stands in More's place.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pause", "Online", "Online"}));
    EXPECT_NE(screen().find(tr::get(tr::WAITING_FOR_A_PLAYER)), std::string::npos);
}

TEST_F(AddressPages, ARefusedHostingShowsWhyUnderTheHostRow) {
    // Another program holds the port.
    qknet::UdpLink holder(*online.sockets);
    std::string error;
    ASSERT_TRUE(holder.bind(0, error)) << error;
    settings.port = holder.local_port();
    press(0);
    EXPECT_EQ(online.phase, 0);
    EXPECT_EQ(top().title, "Play by address") << "the page stays";
    const std::string why = host_status();
    EXPECT_NE(why.find(std::to_string(settings.port)), std::string::npos) << why;
    // A page opened again starts without it.
    menu->back();
    press(0);
    EXPECT_EQ(host_status(), "");
}

TEST_F(AddressPages, WithoutANameTheNamePageComesFirst) {
    settings.name.clear();
    settings.port = free_port();
    // Escape on the name page: nothing starts, back on the address page.
    press(0);
    ASSERT_EQ(top().title, "Your name");
    send(key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_EQ(top().title, "Play by address");
    EXPECT_EQ(online.phase, 0);
    // Saving a name starts hosting at once.
    press(0);
    send(text_event("bo"));
    send(key_event(SDL_SCANCODE_RETURN, SDLK_RETURN));
    EXPECT_EQ(settings.name, "BO");
    EXPECT_EQ(online.phase, 1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pause", "Online", "Online"}));

    // Joining asks for the name too, then shows the join page.
    online.stop_all();
    menu->replace(online_menu::more_page(online, settings, *menu, counted()), 0);
    press(0);
    settings.name.clear();
    press(1);
    ASSERT_EQ(top().title, "Your name");
    send(text_event("cy"));
    send(key_event(SDL_SCANCODE_RETURN, SDLK_RETURN));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pause", "Online", "More", "Play by address", "Join by address"}));
}

TEST_F(AddressPages, TheJoinPageShowsTheSavedAddressUpperCase) {
    struct Case {
        const char* saved;
        const char* shown;
    };
    const Case cases[] = {{"192.168.1.20:7701", "192.168.1.20:7701"}, {"host.lan", "HOST.LAN"}, {"", ""},
                          {"[fe80::1]:7700", "[FE80::1]:7700"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        settings.address = c.saved;
        open_join();
        EXPECT_EQ(field(), c.shown);
        menu->back();
    }
    open_join();
    const menu_page& p = top();
    ASSERT_EQ(p.rows.size(), 43u);
    EXPECT_EQ(p.rows[0].label, "0");
    EXPECT_EQ(p.rows[40].label, "]");
    EXPECT_EQ(p.rows[41].label, "DELETE");
    EXPECT_EQ(p.rows[42].label, "OK");
    EXPECT_EQ(p.start_row, 0);
    EXPECT_TRUE(p.text_input);
    // Esc keeps nothing of what was typed.
    send(text_event("10.0.0.9"));
    send(key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_EQ(top().title, "Play by address");
    EXPECT_EQ(settings.address, "[fe80::1]:7700");
    EXPECT_EQ(changes, 0);
}

TEST_F(AddressPages, WhatOkRefusesTypedOrPastedAndNoLinkIsMade) {
    struct Case {
        const char* input;
        bool pasted;
        const char* shown;   // the field after the input
        const char* stored;  // settings.address after OK; "-": unchanged
        tr::text why;
    };
    const std::string long_host(70, '9');
    const Case cases[] = {
        {"", false, "", "-", tr::ADDR_TYPE},
        {"  / ?", false, "", "-", tr::ADDR_TYPE},
        {"\xc3\xa9\xe6\x97\xa5", true, "", "-", tr::ADDR_TYPE},
        {":7700", false, ":7700", ":7700", tr::ADDR_TYPE_FIRST},
        {"[]", false, "[]", "[]", tr::ADDR_TYPE_FIRST},
        {"[]:7700", true, "[]:7700", "[]:7700", tr::ADDR_TYPE_FIRST},
        {"[", false, "[", "[", tr::ADDR_NO_BRACKET},
        {"[::1", true, "[::1", "[::1", tr::ADDR_NO_BRACKET},
        {"127.0.0.1:0", false, "127.0.0.1:0", "127.0.0.1:0", tr::ADDR_BAD_PORT},
        {"127.0.0.1:70000", true, "127.0.0.1:70000", "127.0.0.1:70000", tr::ADDR_BAD_PORT},
        {"127.0.0.1:", false, "127.0.0.1:", "127.0.0.1:", tr::ADDR_BAD_PORT},
        {" 127.0.0.1 : 0 ", true, "127.0.0.1:0", "127.0.0.1:0", tr::ADDR_BAD_PORT},
        {"[::1]:0", false, "[::1]:0", "[::1]:0", tr::ADDR_BAD_PORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        settings.address = "old";
        changes = 0;
        open_join();
        clear_field();
        if (c.pasted) {
            ASSERT_TRUE(SDL_SetClipboardText(c.input));
            send(key_event(SDL_SCANCODE_V, SDLK_V, SDL_KMOD_LCTRL));
        } else {
            send(text_event(c.input));
        }
        EXPECT_EQ(field(), c.shown);
        send(key_event(SDL_SCANCODE_RETURN, SDLK_RETURN));
        EXPECT_EQ(problem(), tr::get(c.why));
        EXPECT_EQ(top().title, "Join by address") << "the page stays";
        EXPECT_EQ(field(), c.shown) << "the text stays as typed";
        EXPECT_EQ(settings.address, std::string(*c.stored == '-' ? "old" : c.stored));
        EXPECT_EQ(changes, *c.stored == '-' ? 0 : 1);
        EXPECT_EQ(online.phase, 0);
        EXPECT_FALSE(online.udp_link) << "no link to anything";
        menu->back();
    }

    // 65 characters and more: the field keeps 64.
    settings.address.clear();
    open_join();
    ASSERT_TRUE(SDL_SetClipboardText((long_host + ":7700").c_str()));
    send(key_event(SDL_SCANCODE_V, SDLK_V, SDL_KMOD_LCTRL));
    EXPECT_EQ(field(), long_host.substr(0, 64));
}

TEST_F(AddressPages, AFailedJoinKeepsTheTextAndTheLineGoesWithAnyEdit) {
    settings.address = "";
    open_join();
    send(key_event(SDL_SCANCODE_RETURN, SDLK_RETURN));
    EXPECT_EQ(problem(), "Type the host's address.");
    // DELETE, Backspace and typing each clear the line.
    const std::function<void()> edits[] = {
        [&] { press(41); },
        [&] { send(key_event(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)); },
        [&] { send(text_event("1")); },
        [&] { press(1); },
    };
    for (const auto& edit : edits) {
        send(key_event(SDL_SCANCODE_RETURN, SDLK_RETURN));
        const std::string before = field();
        if (before.empty()) {
            EXPECT_NE(problem(), "");
        }
        edit();
        EXPECT_EQ(problem(), "");
        clear_field();
    }
    // A pasted link: its scheme's letters stay and its slashes go, so the field shows what is tried, a name
    // nobody knows. The network's answer; the text and the saved address kept; OK again tries again.
    ASSERT_TRUE(SDL_SetClipboardText("https://no-such-host:7700/x"));
    send(key_event(SDL_SCANCODE_V, SDLK_V, SDL_KMOD_LCTRL));
    EXPECT_EQ(field(), "HTTPS:NO-SUCH-HOST:7700X");
    send(key_event(SDL_SCANCODE_RETURN, SDLK_RETURN));
    EXPECT_EQ(problem(), "Couldn't find https:no-such-host:7700x.");
    EXPECT_EQ(online.phase, 0);
    EXPECT_FALSE(online.udp_link);
    EXPECT_EQ(field(), "HTTPS:NO-SUCH-HOST:7700X");
    EXPECT_EQ(settings.address, "https:no-such-host:7700x");
    clear_field();
    const u16 port = free_port();
    send(text_event(("localhost:" + std::to_string(port)).c_str()));
    press(42);
    EXPECT_EQ(settings.address, "localhost:" + std::to_string(port)) << "stored lower case";
    EXPECT_EQ(online.phase, 2);
    EXPECT_EQ(online.kind, 4);
    // Both address pages closed; the online page follows the join in More's place.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pause", "Online", "Online"}));
}

TEST_F(AddressPages, TheJoinScreen) {
    settings.address = "10.0.0.2";
    open_join();
    // Keys: the hint lines, no keyboard, the keys footer.
    std::string s = screen(false);
    EXPECT_EQ(menus_test::xml_problem(s), "");
    EXPECT_NE(s.find("<div class=\"title\">JOIN BY ADDRESS</div>"), std::string::npos);
    EXPECT_NE(s.find("Just type it"), std::string::npos);
    EXPECT_NE(s.find("Numbers, dots, a name, :port"), std::string::npos);
    EXPECT_EQ(s.find("id=\"r0\""), std::string::npos);
    EXPECT_NE(s.find(tr::get(tr::HINT_JOIN)), std::string::npos);
    // A pad: the on-screen keyboard in rows of 14, DELETE and OK, every key reachable.
    s = screen(true);
    EXPECT_EQ(menus_test::xml_problem(s), "");
    EXPECT_EQ(s.find("Just type it"), std::string::npos);
    EXPECT_NE(s.find(online_menu::keyboard_markup(online_menu::address_keys, 14, menu->selected, true, "name")),
              std::string::npos);
    for (int row = 0; row <= 42; ++row)
        EXPECT_NE(s.find("id=\"r" + std::to_string(row) + "\""), std::string::npos) << row;
    // Keys typed on the keyboard: "7" then "A" (shown upper case).
    press(7);
    press(12);
    EXPECT_EQ(field(), "10.0.0.27A");
    // Nothing saved: the field and its caret are there before anything is typed.
    menu->back();
    settings.address.clear();
    open_join();
    for (const bool pad : {false, true})
        EXPECT_NE(screen(pad).find("<div class=\"address entry\"><span class=\"caret\"></span></div>"),
                  std::string::npos);
}

}  // namespace
