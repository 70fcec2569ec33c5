// The footer bar, the progress line and the buttons: their exact markup, the
// hints left out per input mode, the connectors and the escaping.

#include <gtest/gtest.h>

#include "menus_support.h"
#include "host/menu/menu_hud.h"
#include "online/menus/screen_blocks.h"
#include "online/menus/screen_texts.h"
#include "tr/lookup.h"

namespace {

using namespace online_menu;

// The expected strings hold English words such as "select" and "back", so language 0 is set before
// each test. A language left set by another test in the same process would change them.
struct ScreenBlocks : testing::Test {
    void SetUp() override { tr::set_language(0); }
};

TEST_F(ScreenBlocks, TheFooterShowsTheHintsOfTheInputMode) {
    // Three hints cover the three cases: A/Enter has a label for both modes, Esc has an empty pad
    // label, and Y has a null key label. Empty and null mean the same: no hint in that mode.
    const auto bar = [](bool pad) {
        return footer(pad, {{"A", "Enter", tr::line(tr::HINT_SELECT)},
                            {"", "Esc", tr::line(tr::HINT_BACK)},
                            {"Y", nullptr, tr::line(tr::HINT_DELETE)}});
    };
    // The Esc hint is dropped whole, its text included, so A and Y stand side by side with no gap.
    EXPECT_EQ(bar(true),
              "<div class=\"foot\"><div class=\"hint\"><div class=\"key\">A</div><div>select</div></div>"
              "<div class=\"hint\"><div class=\"key\">Y</div><div>delete</div></div></div>");
    EXPECT_EQ(bar(false),
              "<div class=\"foot\"><div class=\"hint\"><div class=\"key\">Enter</div><div>select</div></div>"
              "<div class=\"hint\"><div class=\"key\">Esc</div><div>back</div></div></div>");
    // With its one hint left out, the bar still yields its outer element, the same markup as for
    // an empty list.
    EXPECT_EQ(footer(true, {{nullptr, "Esc", tr::line(tr::HINT_BACK)}}), "<div class=\"foot\"></div>");
    EXPECT_EQ(footer(false, {}), "<div class=\"foot\"></div>");
    // The key's label and the text are escaped.
    EXPECT_EQ(footer(false, {{nullptr, "<&>", tr::line::from_text("a \"b\" <c>")}}),
              "<div class=\"foot\"><div class=\"hint\"><div class=\"key\">&lt;&amp;&gt;</div>"
              "<div>a \"b\" &lt;c&gt;</div></div></div>");
}

TEST_F(ScreenBlocks, TheProgressLineJoinsItsStepsByState) {
    EXPECT_EQ(steps_markup({{"CODE", step_done}, {"ROOM FOUND", step_now}, {"CONNECT", step_waiting}}),
              "<div class=\"steps\">"
              "<div class=\"st done\"><div class=\"dot\"><img src=\"check.bmp\"/></div><div class=\"lbl\">CODE</div></div>"
              "<div class=\"ln done\"></div>"
              "<div class=\"st now\"><div class=\"dot\"><div class=\"pip\"></div></div><div class=\"lbl\">ROOM FOUND</div></div>"
              "<div class=\"ln\"></div>"
              "<div class=\"st\"><div class=\"dot\"></div><div class=\"lbl\">CONNECT</div></div>"
              "</div>");
    EXPECT_EQ(steps_markup({}), "<div class=\"steps\"></div>");
    // The failed step's dot holds the two UTF-8 bytes of the multiplication sign as text, where a
    // done step has an image. A single step has no connector.
    EXPECT_EQ(steps_markup({{"FIND", step_bad}}),
              "<div class=\"steps\"><div class=\"st bad\"><div class=\"dot\">\xC3\x97</div><div class=\"lbl\">FIND</div>"
              "</div></div>");
    EXPECT_EQ(steps_markup({{"<b>&\"q\"", step_waiting}}),
              "<div class=\"steps\"><div class=\"st\"><div class=\"dot\"></div><div class=\"lbl\">&lt;b&gt;&amp;\"q\"</div>"
              "</div></div>");
}

TEST_F(ScreenBlocks, ConnectorsFollowTheStepBefore) {
    // n steps give n - 1 connectors, each "ln done" exactly after a done step.
    const std::vector<step> steps = {{"A", step_done}, {"B", step_bad}, {"C", step_done}, {"D", step_now}};
    // A and C are done, so the connectors after them are "ln done"; the one after B is plain,
    // since a failed step does not count as done. D is last and has none.
    const std::string m = steps_markup(steps);
    std::size_t lines = 0, done = 0;
    // The pattern stops before the closing quote, so it finds both "ln" and "ln done", but not the
    // "lbl" labels.
    for (std::size_t at = m.find("<div class=\"ln"); at != std::string::npos; at = m.find("<div class=\"ln", at + 1)) {
        ++lines;
        // 21 is the length of the compared tag; it must change with the tag's text.
        if (m.compare(at, 21, "<div class=\"ln done\">") == 0) ++done;
    }
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(menus_test::xml_problem(m), "");
}

TEST_F(ScreenBlocks, AButtonIsTheRowsElement) {
    // The arguments are the button's own row, the selected row and the label. The id comes from
    // the own row, "selected" from the two being equal.
    EXPECT_EQ(button(2, 2, "STOP"), "<div class=\"row btn selected\" id=\"r2\">STOP</div>");
    EXPECT_EQ(button(2, 0, "A&B"), "<div class=\"row btn\" id=\"r2\">A&amp;B</div>");
    // Row -1 means no button. It equals the selection here, yet nothing is drawn, so the negative
    // row is what decides.
    EXPECT_EQ(button(-1, -1, "STOP"), "");
}

TEST_F(ScreenBlocks, RunsOfSpacesAreKept) {
    // The first space of a run stays a plain one and the second becomes &nbsp;, while a single
    // space is left alone. The spacing must not undo the escaping of the rest.
    EXPECT_EQ(spaced_text("a  !  <b>"), "a &nbsp;! &nbsp;&lt;b&gt;");
    EXPECT_EQ(spaced_text("one two"), "one two");
}

}  // namespace

namespace {

TEST(FlagMarkup, EveryCodeOfTheAtlasInEitherCaseAndNothingElse) {
    int listed = 0;
    // Codes are two letters with one character between them, hence steps of three. Testing i + 1
    // accepts a last code without a separator after it.
    for (std::size_t i = 0; i + 1 < flag_codes.size(); i += 3) {
        const std::string code(flag_codes.substr(i, 2));
        std::string upper = code;
        // This shift is right for a to z only, so it relies on the listed codes being lower case.
        for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
        const std::string img = "<img class=\"flag big\" sprite=\"flag-" + code + "\"/>";
        EXPECT_EQ(online_menu::flag_markup(code, "flag big"), img);
        EXPECT_EQ(online_menu::flag_markup(upper, "flag big"), img);
        ++listed;
    }
    // The count keeps the loop from passing on an empty or shortened list; it must be raised when
    // a flag is added.
    EXPECT_EQ(listed, 257);
    // Wrong lengths, an unlisted pair, markup characters, a line end and a digit all give no
    // image, so such a code cannot reach the sprite attribute.
    for (const char* none : {"", "D", "DEU", "ZZ", "<a", "\"x", "d\n", "1A"})
        EXPECT_EQ(online_menu::flag_markup(none, "flag"), "") << none;
}

}  // namespace
