// The documents as laid out: pages that do not fit, the note that shrinks,
// screen pages (their selection check, scroll containers and spatial moves),
// and the layout self-checks on pages made to fail them.
#include <gtest/gtest.h>

#include "host/menu/game_menu.h"
#include "host/menu/game_menu_private.h"
#include "tr/lookup.h"
#include "menu_rig.h"

namespace {

using menu_test::label_row;
using menu_test::MenuTest;
using menu_test::plain_page;

using MenuDocuments = MenuTest;

using menu_test::occurrences;

// Three openings of "Long list", one straight after a close and one after another page, must give
// two log lines, so neither a line per opening nor a single line for good would pass. page_fit is
// different: it speaks of the page open now and is empty again once a short page is up.
TEST_F(MenuDocuments, APageThatDoesNotFitIsReportedOncePerPage) {
    ::testing::internal::CaptureStderr();
    menu->open(plain_page("Long list", 30));
    // One step back from the first of the 30 rows wraps round to index 29, the row whose box is
    // measured below.
    menu->move(-1);  // to the last row: the rows scroll to show it
    frame();
    float l, t, r, b;
    ASSERT_TRUE(menu->row_box(29, l, t, r, b));
    EXPECT_LE(b, static_cast<float>(sdl->height)) << "the selected row scrolled into view";
    EXPECT_NE(menu->page_fit().find("the rows need "), std::string::npos) << menu->page_fit();
    menu->close();
    menu->open(plain_page("Long list", 30));
    menu->open(plain_page("Other long list", 30));
    menu->open(plain_page("Long list", 30));
    menu->open(plain_page("Short", 2));
    EXPECT_TRUE(menu->page_fit().empty());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(log, "menu: the page \"Long list\" doesn't fit: its rows scroll\n"), 2) << log;
    EXPECT_EQ(occurrences(log, "menu: the page \"Other long list\" doesn't fit: its rows scroll\n"), 1) << log;
}

// The help is 60 times 31 characters, 1860 in all, far more than the note holds even at the
// smallest size, so the shrinking stops at its floor and page_fit still has to report the help.
TEST_F(MenuDocuments, ALongHelpShrinksDownTo14DpInEveryLanguage) {
    std::string help;
    for (int i = 0; i < 60; ++i) help += "A long help text that goes on. ";
    menu_page p = plain_page("help", 2);
    p.rows[0].help = help;
    p.rows[1].help = "Short.";
    for (const int language : {0, 7}) {
        SCOPED_TRACE(language);
        tr::set_language(language);
        // A copy goes in, as the next language opens the same page again.
        menu->open(menu_page(p));
        Rml::Element* note = element(menu->parts().menu_doc, "note");
        // The unit helps to tell the two sizes apart: the shrunk one reads in px, the style
        // sheet's own in dp.
        const auto size = [&] { return note->GetLocalProperty("font-size")->ToString(); };
        // English too: its longest helps (the input delay's) need it.
        EXPECT_EQ(size(), "14px") << "four steps at most (1 dp is 1 pixel here)";
        EXPECT_NE(menu->page_fit().find("the help needs"), std::string::npos) << menu->page_fit();
        // Row 1 has the short help. The note element fetched above is read again after this move,
        // so a move has to keep the element and change just its text and size.
        menu->move(1);
        EXPECT_EQ(size(), "20dp") << "a short help takes the sheet's size again";
        menu->close();
    }
    // The language is shared state that outlives the test, so it goes back to 0 for whatever runs
    // next.
    tr::set_language(0);
}

// The page draws just the rows listed in shown, which the test changes between refreshes. When the
// selected row is no longer drawn, the selection goes to the start row if that is drawn, else to
// the first drawn row that is not an info row, else it stays.
TEST_F(MenuDocuments, AScreenPageKeepsItsSelectionOnAShownRow) {
    std::vector<int> shown = {0, 1, 2, 3};
    int writes = 0;
    menu_page screen;
    screen.title = "grid";
    for (int i = 0; i < 4; ++i) screen.rows.push_back(label_row("cell"));
    screen.rows[0].info = true;
    screen.start_row = 2;
    // Both locals are captured by reference: a new shown list takes effect at the next refresh,
    // and writes counts how often the menu asks for the markup.
    screen.screen = [&](int selected, bool) {
        ++writes;
        std::string m;
        for (const int i : shown)
            m += "<div " + game_menu::row_attrs(i, selected, "") + " style=\"width: 100dp; height: 30dp;\">cell</div>";
        return m;
    };
    menu->open(plain_page("root", 1));
    menu->push(std::move(screen));
    EXPECT_EQ(menu->selected, 2);
    menu->select(3);
    shown = {0, 1, 2};
    writes = 0;
    menu->refresh();
    EXPECT_EQ(menu->selected, 2) << "the start row";
    // The first write still has row 3 selected and shows that it is gone; the second draws row 2
    // as selected.
    EXPECT_EQ(writes, 2) << "written again with the new selection";
    // Row 2 is both the selection and the start row, and neither is drawn now. Row 0 is passed
    // over as an info row, which leaves row 1.
    shown = {0, 1};
    menu->refresh();
    EXPECT_EQ(menu->selected, 1) << "the first shown row that is not an info row";
    shown = {};
    writes = 0;
    menu->refresh();
    EXPECT_EQ(menu->selected, 1) << "nothing shown: the selection stays";
    // With no new selection to draw, the markup is not asked for a second time.
    EXPECT_EQ(writes, 1);
}

TEST_F(MenuDocuments, SpatialMovesTakeTheNearestBestAlignedRow) {
    // 20 dp boxes at 1280 x 720 (1 dp is 1 pixel), at these places from row 0's.
    const struct cell {
        int x, y;
    } cells[] = {{0, 0}, {3, 0}, {100, 30}, {100, 10}, {100, -10}, {0, 100}};
    menu_page screen;
    screen.title = "spatial";
    for (std::size_t i = 0; i < std::size(cells); ++i) screen.rows.push_back(label_row("c"));
    screen.screen = [&](int selected, bool) {
        // The 40 added to each top below keeps row 4 inside the block: its -10 becomes 30, and row
        // 0 sits at 40.
        std::string m = "<div style=\"position: absolute; left: 300dp; top: 200dp;\">";
        for (std::size_t i = 0; i < std::size(cells); ++i)
            m += "<div " + game_menu::row_attrs(static_cast<int>(i), selected, "") +
                 " style=\"position: absolute; width: 20dp; height: 20dp; left: " + std::to_string(cells[i].x) +
                 "dp; top: " + std::to_string(cells[i].y + 40) + "dp;\"></div>";
        return m + "</div>";
    };
    menu->open(std::move(screen));
    frame();
    ASSERT_EQ(menu->selected, 0);
    // Right: row 1 is only 3 pixels on; rows 2 to 4 are as far ahead, and 3
    // and 4 are as well aligned as each other: the lower number wins.
    menu->move_spatial(1, 0);
    EXPECT_EQ(menu->selected, 3);
    menu->select(0);
    // Row 5 is 100 down and exactly in line, while row 3 is only 10 down but 100 off the line:
    // alignment outweighs distance.
    menu->move(1);  // down on a screen page is spatial
    EXPECT_EQ(menu->selected, 5);
    // From row 5, at 0, 100, row 2 is 100 on and 70 off the line. Rows 3 and 4 are as far on but
    // 90 and 110 off, and row 1 is 100 off.
    menu->change(1);  // a row without a change function moves right
    EXPECT_EQ(menu->selected, 2);
    // Rows 3 and 4 share row 2's left edge, so they don't count as further right.
    menu->move_spatial(1, 0);
    EXPECT_EQ(menu->selected, 2) << "nothing further right";
    menu->move_spatial(-1, 0);
    EXPECT_EQ(menu->selected, 1) << "left from row 2: row 1 is 97 on and 30 off the line, row 0 100 and 30, row 5 100 and 70";
}

// The box is 100 dp high and a row 20, so five whole rows show: at offset 0 these are rows 0 to 4,
// and row 5 is the first one marked as cut.
TEST_F(MenuDocuments, ScrollContainersShowTheSelectedRowByWholeRows) {
    menu_page screen;
    screen.title = "scrolling";
    for (int i = 0; i < 20; ++i) screen.rows.push_back(label_row("item"));
    std::string forced;
    screen.screen = [&](int selected, bool) {
        std::string m = "<div class=\"scrolls\"" + forced + " style=\"height: 100dp; overflow-y: hidden;\">";
        for (int i = 0; i < 20; ++i)
            m += "<div " + game_menu::row_attrs(i, selected, "") + " style=\"height: 20dp; line-height: 20dp;\">item " +
                 std::to_string(i) + "</div>";
        return m + "</div>";
    };
    menu->open(std::move(screen));
    frame();
    // Looked up again after each refresh, because a refresh writes the markup anew and an element
    // held from before may be gone.
    const auto box = [&] { return element(menu->parts().screen_doc, "screen")->GetChild(0); };
    Rml::Element* scroller = box();
    ASSERT_NE(scroller, nullptr);
    EXPECT_FLOAT_EQ(scroller->GetScrollTop(), 0);
    EXPECT_FALSE(scroller->IsClassSet("more-up"));
    EXPECT_TRUE(scroller->IsClassSet("more-down"));
    EXPECT_TRUE(scroller->GetChild(5)->IsClassSet("cut"));
    EXPECT_FALSE(scroller->GetChild(4)->IsClassSet("cut"));

    menu->select(9);
    menu->refresh();
    scroller = box();
    // Row 9 ends at 200, and 200 less the box's 100 gives the smallest offset that shows it whole.
    EXPECT_FLOAT_EQ(scroller->GetScrollTop(), 100) << "rows 5 to 9 in view";
    EXPECT_TRUE(scroller->IsClassSet("more-up"));
    EXPECT_TRUE(scroller->GetParentNode()->IsClassSet("more-up"));
    // Row 7 spans 140 to 160, inside the 100 to 200 in view, so nothing has to scroll.
    menu->select(7);
    menu->refresh();
    EXPECT_FLOAT_EQ(box()->GetScrollTop(), 100) << "a row in view leaves the offset, kept across rebuilds";

    // The number is found despite the leading space, the plus sign and the word after it: 3 rows
    // of 20 make 60.
    forced = " data-row=\" +3 rows\"";
    menu->refresh();
    EXPECT_FLOAT_EQ(box()->GetScrollTop(), 60) << "data-row: three rows down";
    forced = " data-row=\"junk\"";
    menu->refresh();
    // Text without a number counts as row 0. Row 7 is then out of view, so data-row takes
    // precedence over showing the selected row.
    EXPECT_FLOAT_EQ(box()->GetScrollTop(), 0);
    forced = "";
    menu->select(19);
    menu->refresh();
    scroller = box();
    // The 20 rows are 400 high, so 300 is the furthest offset and nothing is left below.
    EXPECT_FLOAT_EQ(scroller->GetScrollTop(), 300);
    EXPECT_FALSE(scroller->IsClassSet("more-down"));

    // Another page starts at the top.
    menu_page other = menu->stack.back();
    // The copy draws the same markup; the title is the one field that differs.
    other.title = "another";
    menu->select(0);
    menu->replace(std::move(other), 0);
    EXPECT_FLOAT_EQ(box()->GetScrollTop(), 0);
}

TEST_F(MenuDocuments, TheChecksDescribeWhatIsWrong) {
    // A label that starts with a space, a label far off the column, and one
    // too long for the panel, quoted at most 60 bytes without cutting a letter.
    menu_page p;
    p.title = "faulty";
    p.rows.push_back(label_row("Selected"));
    p.rows.push_back(label_row("\u00a0Spaced"));
    p.rows.push_back(label_row("Plain"));
    p.rows.push_back(label_row("\u3000Ideographic"));
    p.rows.push_back(label_row("Also plain"));
    std::string wide;
    for (int i = 0; i < 30; ++i) wide += "Ü-wide ";
    p.rows.push_back(label_row(wide));
    menu->open(std::move(p));
    // A row pushed off the others' column, as a bad style sheet would.
    element(menu->parts().menu_doc, "r1")->SetProperty("padding-left", "60dp");
    // The padding set on r1 moves its label only once the page is laid out again, so a frame has
    // to run before the positions are read.
    frame();
    const std::string misaligned = menu_test::joined(menu->misaligned());
    EXPECT_EQ(occurrences(misaligned, "\"\u00a0Spaced\" starts with a space"), 1) << misaligned;
    EXPECT_EQ(occurrences(misaligned, "\"\u3000Ideographic\" starts with a space"), 1) << misaligned;
    // The panel's left edge (56 dp), its border (4) and a row's padding (28, here 60).
    EXPECT_EQ(occurrences(misaligned, "\"\u00a0Spaced\" starts at 120, the rows at 88"), 1) << misaligned;
    // One hit in all: the ideographic row begins with a space but stands in the column, so the two
    // checks report independently, and the row with the no-break space gets both.
    EXPECT_EQ(occurrences(misaligned, " starts at "), 1) << misaligned;
    const std::vector<std::string> over = menu->overflow();
    ASSERT_FALSE(over.empty());
    const std::string& report = over.front();
    EXPECT_EQ(report.rfind("\"Ü-wide", 0), 0u) << report;
    // The search starts at 1 to skip the opening quote, so quote - 1 is the length in bytes of the
    // quoted text. Without a closing quote the value would be huge and fail the limit below.
    const std::size_t quote = report.find('"', 1);
    EXPECT_LE(quote - 1, 60u) << report;
    EXPECT_NE(report.find("\" past "), std::string::npos) << report;
    const std::string quoted = report.substr(1, quote - 1);
    // The first byte of a multi-byte letter has its top two bits set. Ü is C3 9C: a quote ending
    // in C3 has lost half the letter and fails, while one ending in 9C is whole and passes.
    EXPECT_NE(static_cast<unsigned char>(quoted.back()) & 0xC0, 0xC0u) << "no letter cut in half";

    // With the menu closed only the overlay is checked.
    menu->close();
    EXPECT_TRUE(menu->page_fit().empty());
    EXPECT_TRUE(menu->misaligned().empty());
    EXPECT_TRUE(menu->overflow().empty());
    EXPECT_TRUE(menu->clashes().empty());
    EXPECT_TRUE(menu->boxes("row").empty());
    EXPECT_TRUE(menu->class_text("row").empty());
}

// Ten lines of 20 dp fill 200 in a box of 60, which is normal for a scrolling container and must
// not be reported. The text in #tight must be, so a check that finds nothing at all can't pass.
TEST_F(MenuDocuments, NothingInsideAScrollingContainerIsPastWhatHoldsIt) {
    menu_page screen;
    screen.title = "scrolled";
    screen.rows.push_back(label_row("x"));
    screen.screen = [](int selected, bool) {
        std::string m = "<div id=\"holder\" style=\"width: 200dp; height: 60dp; overflow: hidden;\">"
                        "<div class=\"scrolls\" style=\"height: 60dp;\">";
        for (int i = 0; i < 10; ++i) m += "<div style=\"height: 20dp;\">scrolled line</div>";
        // Without wrapping the text stays on one line and runs out of its 40 dp; the report names
        // the element it leaves by id.
        m += "</div></div><div id=\"tight\" style=\"width: 40dp; white-space: nowrap;\"><span>far too wide a text for forty</span></div>";
        return m + "<div " + game_menu::row_attrs(0, selected, "") + ">x</div>";
    };
    menu->open(std::move(screen));
    frame();
    const std::string reports = menu_test::joined(menu->overflow());
    EXPECT_EQ(reports.find("scrolled line"), std::string::npos) << reports;
    EXPECT_NE(reports.find("\"far too wide a text for forty\" past #tight."), std::string::npos) << reports;
    EXPECT_EQ(menu->class_text("row selected"), "x");
}

// Text b starts 4 right of and 2 below text a, so they overlap. The patch covers 400 to 500 across
// and 90 to 130 down, and text c starts at 380, 100 and runs in under it.
TEST_F(MenuDocuments, OverlappingTextsAndBoxesAreClashes) {
    menu_page screen;
    screen.title = "clash";
    screen.rows.push_back(label_row("x"));
    screen.screen = [](int selected, bool) {
        return std::string("<div id=\"a\" style=\"position: absolute; left: 100dp; top: 100dp;\">First words</div>"
                           "<div id=\"b\" style=\"position: absolute; left: 104dp; top: 102dp;\">Second words</div>"
                           "<div id=\"box\" class=\"patch\" style=\"position: absolute; left: 400dp; top: 90dp; width: 100dp; "
                           "height: 40dp; background-color: #ff0000;\"></div>"
                           "<div id=\"c\" style=\"position: absolute; left: 380dp; top: 100dp;\">Under the patch</div>") +
               "<div " + game_menu::row_attrs(0, selected, "") + ">x</div>";
    };
    menu->open(std::move(screen));
    frame();
    const std::string reports = menu_test::joined(menu->clashes());
    EXPECT_NE(reports.find("\"Second words\" over \"First words\""), std::string::npos) << reports;
    // A box has no words to quote, so it is named by id and class. It is reported as over the text
    // although the text comes after it in the markup.
    EXPECT_NE(reports.find("#box.patch over \"Under the patch\""), std::string::npos) << reports;
}

} // namespace
