// The markup the menu writes, read as text: escaping, row kinds, arrows,
// status lines, the breadcrumb, the key hints, the notice card and the banner.
#include <gtest/gtest.h>

#include "host/menu/game_menu.h"
#include "host/menu/menu_design.h"
#include "host/menu/page_markup.h"
#include "tr/language.h"
#include "tr/lookup.h"
#include "menu_rig.h"

namespace {

using menu_test::label_row;

// An ampersand is escaped even where it already begins an entity, so escaping text twice shows the
// entity's letters on screen. Quotes pass unchanged, which suits text between tags.
TEST(PageMarkup, EscapeTouchesOnlyAmpersandsAndAngleBrackets) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"<b>&amp;", "&lt;b&gt;&amp;amp;"},
        {"\"quotes\" and 'apostrophes'", "\"quotes\" and 'apostrophes'"},
        {"Ünïcödé · 日本語", "Ünïcödé · 日本語"},
        {"a&b<c>d", "a&amp;b&lt;c&gt;d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_markup(c.in), c.out) << c.in;
        // The menu's static function must give the same result as the free one.
        EXPECT_EQ(game_menu::escape(c.in), c.out) << c.in;
    }
    // key_span escapes the key's name itself, so callers hand it plain text.
    EXPECT_EQ(key_span("<Esc>"), "<span class=\"key\">&lt;Esc&gt;</span>");
}

// In a run of spaces all but the last become no-break ones: three spaces give two no-break and one
// plain. The no-break ones keep the width, since plain spaces would be folded into one, and the
// plain one at the end leaves a place for the line to break. Escaping is done in the same call, so
// the text must come in unescaped.
TEST(PageMarkup, RunsOfSpacesStayAsWideAndALineStillBreaksInThem) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"one space", "one space"},
        {"Hosting   room AB", "Hosting&nbsp;&nbsp; room AB"},
        {"and  !  .  -", "and&nbsp; !&nbsp; .&nbsp; -"},
        {"  lead and trail   ", "&nbsp; lead and trail&nbsp;&nbsp; "},
        {"<a>  &", "&lt;a&gt;&nbsp; &amp;"},
        // Line breaks are the text's own, left for the element to show.
        {"line\n  two", "line\n&nbsp; two"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(spaced_markup(c.in), c.out) << c.in;
}

// The ids count the page's rows, not the lines drawn: a status line follows its row without an id,
// so the row after it still gets the next number. A menu that finds rows by id depends on this.
TEST(PageMarkup, RowsCarryTheirKindsInOrderValuesArrowsAndStatusLines) {
    menu_page page;
    menu_item heading = label_row("Head");
    heading.info = true;
    heading.heading = true;
    page.rows.push_back(heading);
    menu_item changing = label_row("Size \"big\"");
    changing.value = [] { return std::string("<2x & more>"); };
    changing.change = [](int) {};
    changing.sub = true;
    changing.big = true;
    page.rows.push_back(changing);
    // A value without a change function is shown without arrows, as there is nothing to step.
    menu_item fixed = label_row("Fixed");
    fixed.value = [] { return std::string("v"); };
    fixed.status = [] { return std::string("Not with this <renderer>"); };
    page.rows.push_back(fixed);
    menu_item good = label_row("Good");
    good.status = [] { return std::string("fine"); };
    // Without status_good a status line is shown as an error, as for the fixed row above.
    good.status_good = [] { return true; };
    page.rows.push_back(good);
    menu_item quiet = label_row("Quiet");
    // An empty status text gives no line at all, not an empty one.
    quiet.status = [] { return std::string(); };
    page.rows.push_back(quiet);

    const std::string expected =
        "<div class=\"row info heading\" id=\"r0\"><span class=\"label\">Head</span></div>"
        "<div class=\"row sub big selected\" id=\"r1\"><span class=\"label\">Size \"big\"</span>"
        "<span class=\"value\"><span class=\"arrow back\">&lt;&nbsp;&nbsp;</span>&lt;2x &amp; more&gt;"
        "<span class=\"arrow\">&nbsp;&nbsp;&gt;</span></span></div>"
        "<div class=\"row\" id=\"r2\"><span class=\"label\">Fixed</span><span class=\"value\">v</span></div>"
        "<div class=\"row info error\"><span class=\"label\">Not with this &lt;renderer&gt;</span></div>"
        "<div class=\"row\" id=\"r3\"><span class=\"label\">Good</span></div>"
        "<div class=\"row info good\"><span class=\"label\">fine</span></div>"
        "<div class=\"row\" id=\"r4\"><span class=\"label\">Quiet</span></div>";
    // The second argument is the selected row and the third the row being captured, with -1 for
    // none.
    EXPECT_EQ(rows_markup(page, 1, -1), expected);

    // A capture on a changing row takes its arrows; the other rows keep theirs.
    EXPECT_EQ(rows_markup(page, 1, 1).find("arrow"), std::string::npos);
    // On the first page only row 1 has arrows, so a search there cannot show that the other rows
    // keep theirs. Two changing rows can.
    menu_page two;
    two.rows = {changing, changing};
    const std::string markup = rows_markup(two, 0, 0);
    // The markup is cut at the second row's id: what stands before it holds all of row 0, and what
    // follows holds the value and arrows of row 1.
    const std::size_t second = markup.find("id=\"r1\"");
    EXPECT_EQ(markup.substr(0, second).find("arrow"), std::string::npos) << markup;
    EXPECT_NE(markup.substr(second).find("arrow back"), std::string::npos) << markup;
}

// The root never appears. The pages between it and the top use their crumb, or their title when
// the crumb is empty, and the top page always uses its title. So Root, Display (Disp) and Picture
// (Pic) read as Disp and Picture. Each name is escaped.
TEST(PageMarkup, TheBreadcrumbLeavesTheRootOutAndUsesShortNamesBelowTheTop) {
    const auto page = [](const char* title, const char* crumb) {
        menu_page p;
        p.title = title;
        p.crumb = crumb;
        return p;
    };
    const struct {
        const char* name;
        std::vector<menu_page> stack;
        const char* crumb;
    } cases[] = {
        {"root only", {page("Root", "")}, ""},
        {"two pages: the top's title, even with a crumb", {page("Root", ""), page("Display", "Disp")}, "Display"},
        {"three pages", {page("Root", "R"), page("Display", "Disp"), page("Picture", "Pic")}, "Disp  /  Picture"},
        {"a middle page without a crumb", {page("Root", ""), page("A & B", ""), page("<C>", "")},
         "A &amp; B  /  &lt;C&gt;"},
    };
    for (const auto& c : cases) EXPECT_EQ(breadcrumb_markup(c.stack), c.crumb) << c.name;
}

// The language is one setting for the whole program, so the test goes back to 0 at its end;
// otherwise later tests that expect English text would fail.
TEST(PageMarkup, TheHintBarReadsInTheCurrentLanguage) {
    tr::set_language(0);
    // Each key with its word in one box, a space between boxes only.
    EXPECT_EQ(hint_markup(),
              "<span class=\"pair\"><span class=\"key\">Arrows</span>&nbsp;/&nbsp;<span class=\"key\">D-pad</span>"
              "&nbsp;choose</span> <span class=\"pair\"><span class=\"key\">Left Right</span>&nbsp;change</span> "
              "<span class=\"pair\"><span class=\"key\">Enter</span>&nbsp;/&nbsp;<span class=\"key\">A</span>"
              "&nbsp;select</span> <span class=\"pair\"><span class=\"key\">Esc</span>&nbsp;/&nbsp;"
              "<span class=\"key\">B</span>&nbsp;back</span> ");
    tr::set_language(2);
    // The translated word is escaped before the search, because the bar holds it in that form.
    EXPECT_NE(hint_markup().find(escape_markup(tr::get(tr::HINT_CHOOSE))), std::string::npos);
    tr::set_language(0);
}

/// The language index of a code.
using menu_test::language_index;

// In Japanese and Chinese the text is cut into spans, and a line may break only between two of
// them. Punctuation that must not begin a line joins the piece before it, and an opening bracket
// joins the piece after it. English and Korean have spaces to break at, so their text gets no
// spans. Escaping works piece by piece, which keeps an entity from being split.
TEST(PageMarkup, JapaneseAndChineseTextBreaksOnlyWhereALineMay) {
    const struct {
        const char* language;
        std::string text, markup;
    } cases[] = {
        // Spaces break English; the text is only escaped.
        {"en", "A <b> & c.", "A &lt;b&gt; &amp; c."},
        // Runs of spaces keep their width in every language.
        {"en", "Enter play it   Esc cancel", "Enter play it&nbsp;&nbsp; Esc cancel"},
        {"ja", "決定   Esc", "<span class=\"w\">決</span><span class=\"w\">定&nbsp;&nbsp; Esc</span>"},
        {"ko", "시드를 입력", "시드를 입력"},
        // A word of kana stays whole; no line starts with "、" or "。" or a small kana.
        {"ja", "シードを入力、ください。",
         "<span class=\"w\">シード</span><span class=\"w\">を</span><span class=\"w\">入</span><span class=\"w\">力、</span><span class=\"w\">ください。</span>"},
        {"ja", "「ゲーム」でジャンプ", "<span class=\"w\">「ゲーム」</span><span class=\"w\">で</span><span class=\"w\">ジャンプ</span>"},
        // Latin words and numbers inside stay whole; a break may fall at their ends.
        {"ja", "GPUで3D", "<span class=\"w\">GPU</span><span class=\"w\">で</span><span class=\"w\">3D</span>"},
        // Chinese breaks between any two characters but before closing punctuation.
        {"zh-Hans", "选择（A）。好", "<span class=\"w\">选</span><span class=\"w\">择</span><span class=\"w\">（A）。</span><span class=\"w\">好</span>"},
        {"zh-Hant", "<確認>", "<span class=\"w\">&lt;</span><span class=\"w\">確</span><span class=\"w\">認</span><span class=\"w\">&gt;</span>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // wrapping_markup takes only the text and reads the language from the current setting, so
        // this must come before the call. A code that language_index does not know would run the
        // case in English.
        tr::set_language(language_index(c.language));
        EXPECT_EQ(wrapping_markup(c.text), c.markup);
    }
    tr::set_language(0);
}

// The title decides whether there is anything to show: with an empty title both functions return
// an empty string, whatever the other parts hold. An empty part below the title leaves out its
// element, so no blank line takes up room.
TEST(PageMarkup, NoticeCardsAndBannersKeepTheirParts) {
    EXPECT_EQ(notice_markup("", "sub", "small"), "");
    EXPECT_EQ(notice_markup("T<", "", ""),
              "<div class=\"card\"><div class=\"spin\"></div><div class=\"title\">T&lt;</div></div>");
    EXPECT_EQ(notice_markup("T", "S", "s"),
              "<div class=\"card\"><div class=\"spin\"></div><div class=\"title\">T</div>"
              "<div class=\"sub\">S</div><div class=\"small\">s</div></div>");
    const struct {
        const char* key;
        const char* cap;
    } keys[] = {
        {"", ""},
        {"+", "<span class=\"button\"><span class=\"k sign\">+</span></span>"},
        {"A", "<span class=\"button\"><span class=\"k\">A</span></span>"},
        {"5", "<span class=\"button\"><span class=\"k\">5</span></span>"},
        {"<", "<span class=\"button\"><span class=\"k sign\">&lt;</span></span>"},
        {"++", "<span class=\"button\"><span class=\"k\">++</span></span>"},
        {"Ü", "<span class=\"button\"><span class=\"k\">Ü</span></span>"},
    };
    // The key's cap sits inside the title element, after the text. A single mark such as + or <
    // gets the extra sign class; letters, digits and longer names do not. Ü is two bytes in UTF-8
    // and must still be treated as a letter.
    for (const auto& k : keys)
        EXPECT_EQ(banner_markup("Press", "", k.key), std::string("<div class=\"in\"><div class=\"title\">Press") + k.cap +
                                                        "</div></div>")
            << k.key;
    EXPECT_EQ(banner_markup("", "sub", "A"), "");
    EXPECT_EQ(banner_markup("T", "S&", ""), "<div class=\"in\"><div class=\"title\">T</div><div class=\"sub\">S&amp;</div></div>");
}

// The arguments are the row's index, the selected index and extra classes. The id always follows
// the index, the selected class appears only when the two numbers are equal, and an empty third
// argument adds no stray space.
TEST(PageMarkup, RowAttributesFollowTheTemplate) {
    EXPECT_EQ(game_menu::row_attrs(3, 3, ""), "class=\"row selected\" id=\"r3\"");
    EXPECT_EQ(game_menu::row_attrs(12, 3, "card wide"), "class=\"row card wide\" id=\"r12\"");
    EXPECT_EQ(game_menu::row_attrs(0, -1, "x"), "class=\"row x\" id=\"r0\"");
}

// A start row counts only if it exists and is not an info row; otherwise the search starts from
// the top. The answer 0 is also given for a page with no rows or only info rows, so it does not
// prove that row 0 exists or can be selected.
TEST(MenuPage, FirstSelectableSkipsInfoRowsAndBadStartRows) {
    const auto page = [](std::vector<bool> info, int start) {
        menu_page p;
        for (const bool i : info) {
            menu_item r;
            r.info = i;
            p.rows.push_back(r);
        }
        p.start_row = start;
        return p;
    };
    const struct {
        const char* name;
        menu_page page;
        int first;
    } cases[] = {
        {"no rows", page({}, -1), 0},
        {"all info", page({true, true}, -1), 0},
        {"first is info", page({true, false, false}, -1), 1},
        {"a valid start row", page({false, false, false}, 2), 2},
        {"a start row on an info row", page({true, false, true}, 2), 1},
        {"a start row past the end", page({false, false}, 5), 0},
        {"a negative start row", page({true, false}, -3), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.page.first_selectable(), c.first) << c.name;
}

// The ratio is the smaller of width / 1280 and height / 720, and the layout height is the output's
// height divided by it. For 1920 x 1200 that is the smaller of 1.5 and 1.67, so 1.5, and 1200 /
// 1.5 = 800. A width or height of zero or less gives 1 and 720, which avoids a division by zero.
TEST(MenuDesign, ThePixelRatioAndLayoutHeightFollowTheOutput) {
    const struct {
        int w, h;
        float ratio, height;
    } cases[] = {
        {1920, 1080, 1.5f, 720}, {1920, 1200, 1.5f, 800}, {2560, 1080, 1.5f, 720}, {1280, 720, 1, 720},
        {1024, 768, 0.8f, 960},  {640, 360, 0.5f, 720},   {0, 0, 1, 720},           {-5, 300, 1, 720},
        {300, 0, 1, 720},        {1, 1, 1 / 1280.0f, 1280},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(design_dp_ratio(c.w, c.h), c.ratio) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(design_height(c.w, c.h), c.height) << c.w << "x" << c.h;
    }
}

// Japanese and Chinese share code points for characters they draw differently, and the first face
// that has the character decides its shape. So each of these languages needs its own face in
// front.
TEST(MenuDesign, EachLanguageTriesItsOwnFacesFirst) {
    const std::vector<std::string> other = {"Noto Sans Cyr", "Noto Sans JP", "Noto Sans KR", "Noto Sans SC", "Noto Sans TC"};
    EXPECT_EQ(fallback_family_order(0), other);
    EXPECT_EQ(fallback_family_order(8), other);
    // There are 13 languages, 0 to 12, so 13 is past the end and gets the default order.
    EXPECT_EQ(fallback_family_order(13), other);
    EXPECT_EQ(fallback_family_order(1)[0], "Noto Sans KR");
    // For these languages the Cyrillic face moves from first to last; the other families stay in
    // the list, so their characters can still be found.
    EXPECT_EQ(fallback_family_order(2), (std::vector<std::string>{"Noto Sans JP", "Noto Sans SC", "Noto Sans TC",
                                                                  "Noto Sans KR", "Noto Sans Cyr"}));
    EXPECT_EQ(fallback_family_order(3)[0], "Noto Sans SC");
    EXPECT_EQ(fallback_family_order(4), (std::vector<std::string>{"Noto Sans TC", "Noto Sans SC", "Noto Sans JP",
                                                                  "Noto Sans KR", "Noto Sans Cyr"}));
}

} // namespace
