// What makes the menus readable beyond fitting: headings smaller than rows in
// every language, key hints that keep each key with its word, pills that keep
// their padding when they wrap, lines that break where Japanese and Chinese
// allow, a version line that stands out from the panel, and hints and key caps
// that keep a readable size in small windows.
#include <RmlUi/Core/ElementText.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "host/menu/game_menu.h"
#include "host/menu/game_menu_private.h"
#include "host/menu/menu_walk.h"
#include "tr/language.h"
#include "tr/lookup.h"
#include "menu_rig.h"

namespace {

using menu_test::font_set;
using menu_test::label_row;
using menu_test::MenuTest;
using menu_test::plain_page;

class MenuReadability : public MenuTest {
protected:
    MenuReadability() : MenuTest(font_set::all) {}
    void TearDown() override {
        tr::set_language(0);
        MenuTest::TearDown();
    }

    void use_language(int language) {
        tr::set_language(language);
        menu->apply_language();
    }
    Rml::Element* in_menu(const char* id) { return element(menu->parts().menu_doc, id); }
    float dp() { return menu->parts().context->GetDensityIndependentPixelRatio(); }
};

using menu_test::language_index;

struct box {
    float left, top, right, bottom;
};
box box_of(Rml::Element* e) {
    const Rml::Vector2f at = e->GetAbsoluteOffset(Rml::BoxArea::Border);
    const Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Border);
    return {at.x, at.y, at.x + size.x, at.y + size.y};
}

/// One laid-out piece of text: its first character, its place and the element holding it.
struct piece {
    std::string text;
    float x, right, baseline;
    Rml::Element* parent;
};

/// Every laid-out line of text under root, in document order.
std::vector<piece> pieces_under(Rml::Element* root) {
    std::vector<piece> out;
    walk_elements(root, false, [&](Rml::Element* e) {
        auto* text = rmlui_dynamic_cast<Rml::ElementText*>(e);
        if (!text) return;
        const Rml::Vector2f at = text->GetAbsoluteOffset(Rml::BoxArea::Border);
        for (const Rml::ElementText::Line& line : text->GetLines())
            if (!line.text.empty())
                out.push_back({line.text, at.x + line.position.x, at.x + line.position.x + static_cast<float>(line.width),
                               at.y + line.position.y, text->GetParentNode()});
    });
    return out;
}

/// The lines as the eye sees them: the pieces joined by baseline, left to right.
std::vector<std::string> visual_lines(Rml::Element* root) {
    std::map<long, std::map<float, std::string>> lines;
    for (const piece& p : pieces_under(root)) lines[std::lround(p.baseline)][p.x] += p.text;
    std::vector<std::string> out;
    for (const auto& [baseline, parts] : lines) {
        std::string line;
        for (const auto& [x, text] : parts) line += text;
        out.push_back(line);
    }
    return out;
}

bool inside(Rml::Element* e, Rml::Element* ancestor) {
    for (; e; e = e->GetParentNode())
        if (e == ancestor) return true;
    return false;
}

bool in_class(Rml::Element* e, const char* name) {
    for (; e; e = e->GetParentNode())
        if (e->IsClassSet(name)) return true;
    return false;
}

/// The first code point of UTF-8 text, as its bytes.
std::string first_character(const std::string& text) {
    std::size_t n = 1;
    while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
    return text.substr(0, n);
}
/// The last code point of UTF-8 text, as its bytes.
std::string last_character(const std::string& text) {
    std::size_t at = text.size();
    while (at > 0 && (static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80) --at;
    return at > 0 ? text.substr(at - 1) : text;
}

bool is_katakana_character(const std::string& c) {
    // U+30A1 to U+30FA and U+30FC in UTF-8: E3 82 A1 .. E3 83 BA, E3 83 BC; code is U+30xx's low byte.
    if (c.size() != 3 || static_cast<unsigned char>(c[0]) != 0xE3) return false;
    const int code = (static_cast<unsigned char>(c[1]) & 0x3F) << 6 | (static_cast<unsigned char>(c[2]) & 0x3F);
    return (code >= 0xA1 && code <= 0xFA) || code == 0xFC;
}

/// Relative luminance of an sRGB colour.
double luminance(double r, double g, double b) {
    const auto linear = [](double c) {
        c /= 255;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

TEST_F(MenuReadability, HeadingsStaySmallerThanRowsInEveryLanguage) {
    menu_page p = plain_page("headings", 3);
    p.rows[0].heading = true;
    p.rows[0].info = true;
    p.rows[2].big = true;
    for (int language = 0; language < 13; ++language) {
        SCOPED_TRACE(tr::language_code(language));
        use_language(language);
        menu->open(menu_page(p));
        frame();
        const auto size = [&](int row) {
            return row_element(menu->parts().menu_doc, row)->GetComputedValues().font_size();
        };
        EXPECT_LT(size(0), size(1)) << "a heading";
        EXPECT_GT(size(2), size(1)) << "a big row";
        menu->close();
    }
}

TEST_F(MenuReadability, TheKeyHintsKeepEachKeyWithItsWordAndAGapUnderTheHelp) {
    std::string help;
    for (int i = 0; i < 4; ++i) help += "A line of help that fills the width of the panel with words. ";
    for (int language = 0; language < 13; ++language) {
        use_language(language);
        for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{800, 600}, std::pair{640, 360}}) {
            SCOPED_TRACE(std::string(tr::language_code(language)) + " " + std::to_string(w) + "x" + std::to_string(h));
            sdl->resize(w, h);
            menu_page p = plain_page("hints", 2);
            p.rows[0].help = help;
            menu->open(std::move(p));
            frame();
            Rml::Element* hint = in_menu("hint");
            const float left = hint->GetAbsoluteOffset(Rml::BoxArea::Content).x;
            // A word never begins a line: every line begins with a key.
            for (const piece& p : pieces_under(hint))
                if (!in_class(p.parent, "key") && p.text.find_first_not_of(" \xC2\xA0") != std::string::npos) {
                    EXPECT_GT(p.x, left + 1) << "\"" << p.text << "\" begins a line";
                }
            // A gap over the hints: the design's, or at least 2 dp in the smallest windows.
            EXPECT_GE(box_of(hint).top - box_of(in_menu("note")).bottom, (w == 1280 ? 6 : 2) * dp() - 0.5f);
            EXPECT_EQ(menu_test::joined(reports("hints")), "");
            menu->close();
        }
    }
}

TEST_F(MenuReadability, HintsKeyCapsAndTheVersionLineKeepElevenPixelsInSmallWindows) {
    menu->set_version("Ringfall Varedi 0.1.0 \u00b7 2026-12-15");
    for (const std::string code : {"en", "ko", "ru", "ja"}) {
        use_language(language_index(code));
        for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1024, 768}, std::pair{800, 600}, std::pair{640, 360}}) {
            SCOPED_TRACE(code + " " + std::to_string(w) + "x" + std::to_string(h));
            sdl->resize(w, h);
            menu->open(plain_page("sizes", 4));
            frame();
            for (const char* id : {"hint", "ver"})
                for (const piece& p : pieces_under(in_menu(id)))
                    EXPECT_GE(p.parent->GetComputedValues().font_size(), 11.0f - 0.01f) << id << " \"" << p.text << "\"";
            // The design's own size where the window is large enough.
            if (w == 1280) {
                EXPECT_FLOAT_EQ(in_menu("hint")->GetComputedValues().font_size(), 14.0f);
            }
            EXPECT_EQ(menu_test::joined(reports("sizes")), "");
            if (w == 800) sdl->keep("readable_" + code + "_800x600");
            menu->close();
        }
    }
}

TEST_F(MenuReadability, TheVersionLineStandsOutFromThePanelOverAnyPicture) {
    menu->set_version("Ringfall Varedi 0.1.0");
    menu->open(plain_page("version", 2));
    frame();
    const Rml::Colourb text = in_menu("ver")->GetComputedValues().color();
    const Rml::Colourb panel = in_menu("panel")->GetComputedValues().background_color();
    const Rml::Colourb shade = in_menu("shade")->GetComputedValues().background_color();
    const double text_l = luminance(text.red, text.green, text.blue);
    for (const double picture : {0.0, 255.0}) {
        // The shade over the game's picture, then the panel over both.
        const auto over = [](double top, double alpha, double under) { return top * alpha + under * (1 - alpha); };
        double c[3];
        const double s[3] = {double(shade.red), double(shade.green), double(shade.blue)};
        const double q[3] = {double(panel.red), double(panel.green), double(panel.blue)};
        for (int i = 0; i < 3; ++i) c[i] = over(q[i], panel.alpha / 255.0, over(s[i], shade.alpha / 255.0, picture));
        const double back_l = luminance(c[0], c[1], c[2]);
        EXPECT_GE((text_l + 0.05) / (back_l + 0.05), 4.5) << "over a picture of " << picture;
    }
}

TEST_F(MenuReadability, WrappedPillsKeepTheirPaddingOnEveryLine) {
    const std::string text = "A message long enough to take two lines or three in the pill that shows it to the player";
    // The toast.
    menu->toast(text, 6);
    frame();
    Rml::Element* toast = element(menu->parts().overlay_doc, "toast")->GetFirstChild();
    ASSERT_TRUE(toast);
    const box pill = box_of(toast);
    const std::vector<piece> lines = pieces_under(toast);
    ASSERT_GE(visual_lines(toast).size(), 2u);
    for (const piece& l : lines) {
        EXPECT_GE(l.x, pill.left + 20 * dp()) << l.text;
        EXPECT_LE(l.right, pill.right - 20 * dp()) << l.text;
        EXPECT_LE(l.baseline, pill.bottom) << l.text;
    }
    sdl->keep("readable_toast");
    menu->toast("", 4);
    // A capture's prompt in the help's place.
    menu->open(plain_page("capture", 2));
    menu->capture(text + " " + text, [](const SDL_Event&) { return false; }, [] {});
    frame();
    Rml::Element* cap = in_menu("note")->GetFirstChild();
    ASSERT_TRUE(cap && cap->IsClassSet("key"));
    const box key = box_of(cap);
    ASSERT_GE(visual_lines(cap).size(), 2u);
    for (const piece& l : pieces_under(cap)) {
        EXPECT_GE(l.x, key.left + 4 * dp()) << l.text;
        EXPECT_LE(l.right, key.right - 4 * dp()) << l.text;
        EXPECT_LE(l.baseline, key.bottom) << l.text;
    }
    menu->close();
}

TEST_F(MenuReadability, JapaneseHelpBreaksItsLinesWhereJapaneseAllows) {
    // Every help text in the help's box, at the window sizes whose rounding differs.
    use_language(language_index("ja"));
    std::vector<std::string> helps;
    for (std::size_t id = 0; id < tr::message_count; ++id)
        if (std::string(tr::key_names[id]).ends_with("_HELP"))
            helps.push_back(tr::lookup(static_cast<tr::text>(id), language_index("ja")));
    ASSERT_GT(helps.size(), 50u);
    const std::vector<std::string> never_first = {"、", "。", "，", "．", "・", "：", "；", "？", "！", "ー",
                                                  "）", "」", "』", "】", "ぁ", "ぃ", "ぅ", "ぇ", "ぉ", "っ",
                                                  "ゃ", "ゅ", "ょ", "ァ", "ィ", "ゥ", "ェ", "ォ", "ッ", "ャ",
                                                  "ュ", "ョ", "々", ")", ",", "."};
    int wrapped = 0;
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1024, 768}}) {
        sdl->resize(w, h);
        for (const std::string& help : helps) {
            SCOPED_TRACE(std::to_string(w) + ": " + help);
            menu_page p = plain_page("help", 1);
            p.rows[0].help = help;
            menu->open(std::move(p));
            frame();
            const std::vector<std::string> lines = visual_lines(in_menu("note"));
            wrapped += lines.size() > 1;
            for (std::size_t i = 1; i < lines.size(); ++i) {
                const std::string first = first_character(lines[i]);
                for (const std::string& mark : never_first) EXPECT_NE(first, mark) << "line " << i << ": " << lines[i];
                // A word of katakana split over two lines.
                EXPECT_FALSE(is_katakana_character(last_character(lines[i - 1])) && is_katakana_character(first))
                    << lines[i - 1] << " | " << lines[i];
            }
            menu->close();
        }
    }
    EXPECT_GT(wrapped, 20) << "the test saw few wrapped lines";
}

} // namespace
