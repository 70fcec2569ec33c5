// The screen of the match that ended or whose connection was lost: the
// headline, who stood on which side, the result, the figures of the match,
// the buttons and what Play again will do.

#include <gtest/gtest.h>

#include <string>

#include "activity_support.h"
#include "menus_support.h"
#include "online/menus/match_over_screen.h"

namespace {

using menus_test::buttons_of;
using menus_test::element;

// Draws the match over screen straight from the client's last match and the settings, with no menu
// open, and picks elements out of the markup by class. SetUp fills what the tests share; a test
// then sets the side, names, score and connection and calls screen(), which reads them at that
// moment. Index 0 of the countries and of the score is the left cell and index 1 the right; the
// side decides which of them is the player's own.
struct MatchOver : menus_test::ClientFixture {
    // A reference into the client, so what a test writes here is what the screen reads.
    Online::LastMatch& m = online.last_match;
    void SetUp() override {
        ClientFixture::SetUp();
        m.valid = 1;
        m.end_text = tr::line::from_text("MIRA left the match.");
        m.countries[0] = "DE";
        m.countries[1] = "JP";
        settings.name = "ANN";
    }
    // The arguments are row indexes, with PLAY AGAIN fixed at 0. Passing -1 for the other row
    // leaves NEW OPPONENT out, and the caller then gives BACK the index 1.
    std::string screen(int other = 1, int back = 2, const std::string& problem = "") {
        const std::string s = online_menu::match_over_screen(online, settings, 0, other, back, problem, 0, false);
        EXPECT_EQ(menus_test::xml_problem(s), "") << s;
        return s;
    }
};

TEST_F(MatchOver, ASidesCellsResultAndFigures) {
    m.side = 1;  // hosted: player 1, on the left
    m.opponent = "MIRA";
    m.match_info[0] = 2;
    m.match_info[1] = 3;
    // 75 seconds show as 1:15. The 5 seconds further down show as 0:05, the seconds padded to two
    // digits.
    m.seconds = 75;
    m.ping_ms = 42;
    std::string s = screen();
    EXPECT_EQ(element(s, "title"), "MATCH OVER");
    // The flags stand on the outer edges: before the name on the left, after it on the right. The
    // country code is lowered for the sprite's name.
    EXPECT_EQ(element(s, "mini"), "<div class=\"n me\"><img class=\"flag\" sprite=\"flag-de\"/>ANN</div>"
                                  "<div class=\"score\">2 \xE2\x80\x93 3</div>"
                                  "<div class=\"n\">MIRA<img class=\"flag\" sprite=\"flag-jp\"/></div>");
    EXPECT_EQ(element(s, "sub"), "MIRA left the match.");
    EXPECT_EQ(element(s, "stats"), "<div class=\"stat\"><div class=\"v\">1:15</div><div class=\"l\">PLAYED</div></div>"
                                   "<div class=\"stat\"><div class=\"v\">42 ms</div><div class=\"l\">PING</div></div>"
                                   "<div class=\"stat\"><div class=\"v good\">DIRECT</div><div class=\"l\">CONNECTION</div></div>");
    EXPECT_EQ(buttons_of(s), "0*:PLAY AGAIN | 1:NEW OPPONENT | 2:BACK");
    EXPECT_NE(s.find(">Esc</div><div>play solo<"), std::string::npos);

    // A joiner: its own cell on the right, the flag after the name; nobody won a round: VS.
    m.side = 0;
    // A score of 0 to 0 is replaced by VS. An empty opponent's name shows as a question mark.
    m.match_info[0] = m.match_info[1] = 0;
    m.opponent.clear();
    m.seconds = 5;
    m.relayed = 1;
    settings.name = "A<B";
    s = screen(-1, 1, "Couldn't <reach> the lobby.");
    // The countries stay with their sides when the player changes side: the own name is now next
    // to JP, where it was next to DE before.
    EXPECT_EQ(element(s, "mini"), "<div class=\"n\"><img class=\"flag\" sprite=\"flag-de\"/>?</div>"
                                  "<div class=\"vs\">VS</div>"
                                  "<div class=\"n me\">A&lt;B<img class=\"flag\" sprite=\"flag-jp\"/></div>");
    EXPECT_NE(element(s, "stats").find("<div class=\"v\">0:05</div>"), std::string::npos);
    EXPECT_NE(element(s, "stats").find("<div class=\"v relay\">RELAY</div>"), std::string::npos);
    EXPECT_EQ(buttons_of(s), "0*:PLAY AGAIN | 1:BACK");
    EXPECT_EQ(element(s, "problem"), "Couldn't &lt;reach&gt; the lobby.");
}

TEST_F(MatchOver, ALostConnection) {
    m.reason = 1;
    m.side = 1;
    m.via_lobby = 1;
    m.opponent = "MIRA";
    const std::string s = screen();
    EXPECT_EQ(element(s, "title red"), "CONNECTION LOST");
    // The lookup takes the whole class attribute, so the red headline isn't found under plain
    // "title". This shows that there is no second headline.
    EXPECT_EQ(element(s, "title"), "(none)");
    EXPECT_NE(element(s, "stats").find("<div class=\"l\">LAST PING</div>"), std::string::npos);
    // A lost connection puts its likely cause in front of the same note that WhatPlayAgainWillDo
    // checks on its own.
    EXPECT_EQ(element(s, "note"),
              "Usually a Wi-Fi drop or a game closed. Play again keeps your room code: MIRA joins it again");
}

TEST_F(MatchOver, WhatPlayAgainWillDo) {
    settings.address = "10.0.0.2:7700";
    struct Case {
        bool lobby, hosted;
        const char* opponent;
        const char* code;
        const char* note;
    };
    // Through the lobby the note speaks of the room code, otherwise of the address. The host waits
    // and the joiner joins, and "your opponent" stands in for an empty name. The dash splits a
    // code of six characters; one of five gives no text at all.
    const Case cases[] = {
        {true, true, "MIRA", "KXQ4M7", "Play again keeps your room code: MIRA joins it again"},
        {true, true, "", "KXQ4M7", "Play again keeps your room code: your opponent joins it again"},
        {true, false, "MIRA", "KXQ4M7", "Play again joins KXQ-4M7 as soon as MIRA opens it"},
        {true, false, "", "KXQ4M7", "Play again joins KXQ-4M7 as soon as your opponent opens it"},
        {true, false, "MIRA", "KXQ4M", "Play again joins  as soon as MIRA opens it"},
        {false, true, "MIRA", "", "Play again waits for MIRA on the same address"},
        {false, true, "", "", "Play again waits for your opponent on the same address"},
        {false, false, "MIRA", "", "Play again joins 10.0.0.2:7700 again: MIRA hosts first"},
        {false, false, "", "", "Play again joins 10.0.0.2:7700 again: your opponent hosts first"},
    };
    for (const Case& c : cases) {
        m.via_lobby = c.lobby;
        // Side 1 is the host and side 0 the joiner, as in the tests above.
        m.side = c.hosted ? 1 : 0;
        m.opponent = c.opponent;
        m.code = c.code;
        EXPECT_EQ(element(screen(), "note"), c.note);
    }
}

}  // namespace
