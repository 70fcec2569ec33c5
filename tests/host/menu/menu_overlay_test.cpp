// The overlay: the toast's clock on the menu's clock, the notice that stops
// it, the banner's key cap and classes, the note of full-screen pages in place
// of the overlay's toast and card, and the spinner drawn over the card.
#include <gtest/gtest.h>

#include "host/menu/game_menu.h"
#include "host/menu/game_menu_private.h"
#include "menu_rig.h"

namespace {

using menu_test::label_row;
using menu_test::MenuTest;
using menu_test::plain_page;

// Drives the menu's toast, notice and banner with a clock that the tests move by hand, and checks
// what the overlay document and a page's own note then show. While a toast's clock runs,
// toast_until holds its end in milliseconds; while the clock is stopped, toast_until is 0 and
// toast_left keeps the rest in seconds. A toast's end is worked out by a frame and not by the call
// that shows it, so the timings start with after(1), a frame that arms the clock. Texts reach the
// documents at once, without a frame in between.
class MenuOverlay : public MenuTest {
protected:
    Rml::Element* overlay(const char* id) { return element(menu->parts().overlay_doc, id); }
    Rml::Element* screen(const char* id) { return element(menu->parts().screen_doc, id); }
    /// Whether an overlay element's visibility is "visible".
    bool visible(const char* id) {
        Rml::Element* e = overlay(id);
        // A null element, or one that does not define the property itself, counts as hidden, so a
        // check for hidden also passes when the id is wrong.
        const Rml::Property* p = e ? e->GetLocalProperty("visibility") : nullptr;
        return p && p->ToString() == "visible";
    }
    /// A frame some milliseconds later.
    void after(u64 ms) {
        // The time moves first, so the frame already sees the new time; after(0) draws again at an
        // unchanged time.
        now += ms;
        frame();
    }
};

TEST_F(MenuOverlay, AToastRunsItsTimeWithTheMenuClosed) {
    menu->toast("Saved <b>&amp;", 3.0);
    EXPECT_TRUE(visible("toast"));
    // The text is escaped, not parsed: even the ampersand that begins an entity is escaped again,
    // so the player reads the entity's characters as they were given.
    EXPECT_EQ(overlay("toast")->GetInnerRML(), "<span>Saved &lt;b&gt;&amp;amp;</span>") << "shown literally";
    after(1);
    // The full 3000 ms count from this first frame, not from the call a millisecond earlier. The
    // toast is still up at 2999 ms and goes on the frame that reaches the end exactly.
    EXPECT_EQ(menu->toast_until, now + 3000);
    after(2999);
    EXPECT_EQ(menu->toast_text, "Saved <b>&amp;");
    after(1);
    EXPECT_TRUE(menu->toast_text.empty());
    EXPECT_FALSE(visible("toast"));
    EXPECT_EQ(overlay("toast")->GetInnerRML(), "");
}

TEST_F(MenuOverlay, AnOpenMenuKeepsTheToastUpWithItsClockStopped) {
    menu->toast("Hello", 3.0);
    after(1);
    after(1000);  // 2 s left
    menu->open(plain_page("root", 2));
    // Opening the menu stops the clock in the call itself, with no frame needed: 3000 - 1000 ms
    // leaves 2.0 s.
    EXPECT_EQ(menu->toast_until, 0u);
    EXPECT_NEAR(menu->toast_left, 2.0, 0.001);
    after(60000);
    EXPECT_EQ(menu->toast_text, "Hello");
    EXPECT_TRUE(visible("toast"));
    menu->close();
    // This frame arms the clock again with the 2000 ms that were left, so 1999 ms later the toast
    // is still up and one more millisecond ends it.
    after(1);
    after(1999);
    EXPECT_EQ(menu->toast_text, "Hello");
    after(1);
    EXPECT_TRUE(menu->toast_text.empty());

    // An overdue toast goes when the menu opens.
    menu->toast("Late", 1.0);
    after(1);
    // The time passes without a frame, so nothing has yet removed the toast when the menu opens;
    // open has to notice by itself that the end has passed.
    now += 5000;
    menu->open(plain_page("root", 1));
    EXPECT_TRUE(menu->toast_text.empty());
}

TEST_F(MenuOverlay, ANoticeHidesTheToastAndStopsItsClock) {
    menu->toast("Waiting toast", 4.0);
    after(1);
    after(1000);  // 3 s left
    menu->notice("Connection lost", "Holding the match", "");
    after(1);
    EXPECT_FALSE(visible("toast"));
    EXPECT_TRUE(visible("notice"));
    EXPECT_TRUE(overlay("banner")->IsClassSet("low"));
    // Unlike opening the menu, a notice stops the clock on the next frame, so the millisecond of
    // after(1) is still used up: 3000 - 1 = 2999 ms. The tolerance is narrow enough to tell this
    // from 3.0.
    EXPECT_NEAR(menu->toast_left, 2.999, 0.0005);
    after(100000);
    EXPECT_EQ(menu->toast_text, "Waiting toast");

    // Three empty texts remove the card; the toast runs its full remaining time.
    menu->notice("", "", "");
    EXPECT_FALSE(visible("notice"));
    EXPECT_FALSE(overlay("banner")->IsClassSet("low"));
    EXPECT_TRUE(visible("toast"));
    // The clock is armed again with 2999 ms here, so the toast outlives the next 2998 ms and ends
    // on the millisecond after.
    after(1);
    after(2998);
    EXPECT_FALSE(menu->toast_text.empty());
    after(1);
    EXPECT_TRUE(menu->toast_text.empty());
}

TEST_F(MenuOverlay, AToastPastItsTimeWhenStoppedComesBackForAMoment) {
    menu->toast("Brief", 1.0);
    after(1);
    now += 3000;  // overdue, but no frame ran
    menu->notice("Notice", "", "");
    after(0);
    // The toast is 2000 ms overdue, yet the rest is kept at 0.01 s and not below zero. A toast
    // given zero or negative seconds stays up, as the next test shows, so the rest has to remain
    // positive for the toast to end. Those 0.01 s become the 10 ms checked below.
    EXPECT_NEAR(menu->toast_left, 0.01, 1e-9);
    menu->notice("", "", "");
    after(0);
    EXPECT_EQ(menu->toast_until, now + 10);
    after(10);
    EXPECT_TRUE(menu->toast_text.empty());
}

TEST_F(MenuOverlay, AToastOfNoTimeStaysUntilTheNextToast) {
    for (const double seconds : {0.0, -2.0}) {
        menu->toast("Forever", seconds);
        after(1);
        after(1000000);
        EXPECT_EQ(menu->toast_text, "Forever");
        EXPECT_TRUE(visible("toast"));
        // An empty text takes the toast down at once, whatever time comes with it; this also
        // clears the way for the second round of the loop.
        menu->toast("", 4.0);
        EXPECT_FALSE(visible("toast"));
    }
}

TEST_F(MenuOverlay, RepeatedNoticesAndBannersWriteOnce) {
    menu->notice("Title", "Sub", "Small");
    EXPECT_EQ(overlay("notice")->GetInnerRML(),
              "<div class=\"card\"><div class=\"spin\" /><div class=\"title\">Title</div><div class=\"sub\">Sub</div>"
              "<div class=\"small\">Small</div></div>");
    // Written behind the menu's back: a repeat must not write it again.
    overlay("notice")->SetInnerRML("<div>marker</div>");
    // The marker survives only if neither a call with the same three texts nor the frames between
    // them rebuild the card. A rebuild would start the spinner's element afresh each time.
    for (int i = 0; i < 5; ++i) {
        menu->notice("Title", "Sub", "Small");
        after(16);
    }
    EXPECT_EQ(overlay("notice")->GetInnerRML(), "<div>marker</div>");

    menu->banner("Press", "to join", "+");
    const std::string cap = overlay("banner")->GetInnerRML();
    // A cap of "+" gets the extra class sign, while the letter "A" below does not. The later
    // search covers the whole banner, so its words must not contain "sign" either.
    EXPECT_NE(cap.find("class=\"k sign\""), std::string::npos) << cap;
    overlay("banner")->SetInnerRML("<div>marker</div>");
    menu->banner("Press", "to join", "+");
    EXPECT_EQ(overlay("banner")->GetInnerRML(), "<div>marker</div>");
    // One changed argument is enough to write the banner again, which also replaces the marker.
    menu->banner("Press", "to join", "A");
    EXPECT_EQ(overlay("banner")->GetInnerRML().find("sign"), std::string::npos);
    EXPECT_TRUE(visible("banner"));
    menu->banner("", "", "");
    EXPECT_FALSE(visible("banner"));
}

TEST_F(MenuOverlay, AnInlinePageShowsToastsAndNoticesInItsOwnNote) {
    menu_page inline_page;
    inline_page.title = "online";
    inline_page.inline_notices = true;
    inline_page.rows.push_back(label_row("a"));
    inline_page.screen = [](int selected, bool) { return "<div " + game_menu::row_attrs(0, selected, "") + ">a</div>"; };
    menu->open(plain_page("root", 1));
    // The page is moved into the menu, so its flag and rows have to be set before this call.
    menu->push(std::move(inline_page));
    frame();
    const auto note = [&] { return screen("pagenote")->GetInnerRML(); };
    const auto help_shown = [&] {
        const Rml::Property* p = screen("pagehelp")->GetLocalProperty("display");
        // Without a display property of its own the help counts as shown; only an explicit "none"
        // hides it.
        return !p || p->ToString() != "none";
    };
    EXPECT_EQ(note(), "");
    EXPECT_TRUE(help_shown());

    menu->toast("Copied", 4.0);
    menu->notice("T", "S", "third line");
    frame();
    sdl->keep("overlay_inline_page");
    // With both a toast and a notice set, the toast has the note to itself; the notice follows
    // once the toast is cleared.
    EXPECT_EQ(note(), "<span>Copied</span>");
    EXPECT_TRUE(screen("pagenote")->IsClassSet("on"));
    EXPECT_FALSE(screen("pagenote")->IsClassSet("notice"));
    EXPECT_FALSE(help_shown());
    EXPECT_FALSE(visible("toast"));
    EXPECT_FALSE(visible("notice"));
    EXPECT_EQ(menu->toast_until, 0u) << "the toast's clock waits for the notice";

    menu->toast("", 4.0);
    // The note joins title and sub with a colon and leaves out the third text. With an empty sub
    // the colon goes as well, as the next notice shows.
    EXPECT_EQ(note(), "<span>T: S</span>");
    EXPECT_TRUE(screen("pagenote")->IsClassSet("notice"));
    menu->notice("T", "", "x");
    EXPECT_EQ(note(), "<span>T</span>");
    menu->notice("", "", "");
    EXPECT_EQ(note(), "");
    EXPECT_FALSE(screen("pagenote")->IsClassSet("on"));
    EXPECT_FALSE(screen("pagenote")->IsClassSet("notice"));
    EXPECT_TRUE(help_shown());

    // On an inline page the toast's clock runs.
    menu->toast("Runs", 1.0);
    // With no notice left to hold it, the toast's clock is armed here and ends 1000 ms later
    // although the menu is open, because this page sets inline_notices.
    after(1);
    after(1000);
    EXPECT_TRUE(menu->toast_text.empty());
}

TEST_F(MenuOverlay, TheSpinnerTurnsOverTheCard) {
    const auto gold = [&] {
        int n = 0;
        // Counts strongly red and green pixels with little blue. The pixels are ARGB, so red sits
        // in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
        for (const u32 c : sdl->pixels()) n += (c >> 16 & 0xFF) > 200 && (c >> 8 & 0xFF) > 170 && (c & 0xFF) < 120;
        return n;
    };
    frame();
    // The count before the notice is the baseline, so gold that is drawn anyway cannot satisfy the
    // check below.
    const int without = gold();
    menu->notice("Starting", "", "");
    frame();
    const std::vector<u32> first = sdl->pixels();
    sdl->keep("overlay_notice");
    EXPECT_GT(gold(), without + 200) << "the ring and the card's gold";
    now += 250;
    frame();
    // Only the clock has changed between the two pictures, so any difference comes from what moves
    // with time.
    EXPECT_NE(sdl->pixels(), first) << "a quarter second later the ring has turned";
    // Not over an open menu's full-screen page, whatever its clock does.
    menu_page full;
    full.title = "online";
    full.rows.push_back(label_row("a"));
    full.screen = [](int, bool) { return std::string("<div>a</div>"); };
    menu->open(std::move(full));
    frame();
    EXPECT_FALSE(visible("notice"));
}

TEST_F(MenuOverlay, AFullScreenPageShowsTheToastInItsNoteWithTheClockStopped) {
    // A page that fills the window with its buttons and key hints, and a help of its own in the strip.
    const auto full = [] {
        // This page leaves inline_notices unset; that is why the toast's clock stays stopped here,
        // while it runs on the inline page above. A new page is built for each push, since push
        // takes it over.
        menu_page p;
        p.title = "create";
        p.rows.push_back(label_row("a"));
        p.screen = [](int selected, bool) {
            return "<div " + game_menu::row_attrs(0, selected, "") + ">a</div><div id=\"pagehelp\">its help</div>";
        };
        return p;
    };
    const auto note = [&] { return screen("pagenote")->GetInnerRML(); };
    const auto helps_shown = [&] {
        Rml::ElementList helps;
        // Two elements carry the id pagehelp, the document's and the one the page draws, so a
        // lookup that returns one element would miss the other.
        menu->parts().screen_doc->QuerySelectorAll(helps, "#pagehelp");
        int n = 0;
        for (Rml::Element* e : helps) {
            const Rml::Property* p = e->GetLocalProperty("display");
            n += !p || p->ToString() != "none";
        }
        return n;
    };
    menu->toast("Hello", 3.0);
    after(1);
    after(1000);  // 2 s left
    menu->open(plain_page("root", 1));
    frame();
    EXPECT_TRUE(visible("toast")) << "beside the pause menu's panel";
    menu->push(full());
    after(16);
    sdl->keep("overlay_full_screen_page");
    EXPECT_FALSE(visible("toast"));
    EXPECT_EQ(note(), "<span>Hello</span>");
    EXPECT_EQ(helps_shown(), 0) << "the document's help and the page's own give way";
    after(60000);
    EXPECT_EQ(menu->toast_text, "Hello") << "the clock stays stopped on this page";
    // The 2.0 s left when the menu opened are unchanged by the push and by a minute on this page.
    EXPECT_NEAR(menu->toast_left, 2.0, 0.001);

    // A notice's title and sub go into the note too; the rows page shows its card again.
    menu->toast("", 4.0);
    menu->notice("Starting", "the match", "small");
    frame();
    EXPECT_FALSE(visible("notice"));
    EXPECT_EQ(note(), "<span>Starting: the match</span>");
    EXPECT_TRUE(screen("pagenote")->IsClassSet("notice"));
    menu->back();
    frame();
    // Going back to the rows page moves the same notice from the note to the card, without another
    // call to notice.
    EXPECT_TRUE(visible("notice"));
    menu->notice("", "", "");
    menu->push(full());
    frame();
    EXPECT_EQ(note(), "");
    EXPECT_EQ(helps_shown(), 2) << "nothing to note: both helps back";
}

} // namespace
