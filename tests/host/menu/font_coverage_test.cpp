// Every letter of every language's table has a glyph: in Barlow Condensed,
// or in the face the language falls back to first (its own CJK face, else
// the Cyrillic one), as the fonts' character maps say (FreeType).
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "host/menu/menu_design.h"
#include "tr/language.h"
#include "tr/lookup.h"
#include "menu_rig.h"

namespace {

/// The code points of a UTF-8 text; a broken sequence gives 0xFFFD.
std::vector<char32_t> code_points(const std::string& s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int n = b < 0x80 ? 1 : b >> 5 == 6 ? 2 : b >> 4 == 14 ? 3 : b >> 3 == 30 ? 4 : 0;
        if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        out.push_back(c);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

class font_maps {
public:
    font_maps() { EXPECT_EQ(FT_Init_FreeType(&m_library), 0); }
    ~font_maps() {
        for (auto& [name, face] : m_faces) FT_Done_Face(face);
        FT_Done_FreeType(m_library);
    }
    /// Whether the file of the build's fonts maps the code point to a glyph.
    bool has(const std::string& file, char32_t c) {
        FT_Face& face = m_faces[file];
        if (!face) {
            const std::string path = (menu_test::build_assets() / "fonts" / file).string();
            EXPECT_EQ(FT_New_Face(m_library, path.c_str(), 0, &face), 0) << path;
            if (!face) return false;
        }
        return FT_Get_Char_Index(face, c) != 0;
    }

private:
    FT_Library m_library = nullptr;
    std::map<std::string, FT_Face> m_faces;
};

/// The file of a fallback family's medium face.
std::string medium_file(const std::string& family) {
    std::string code = family.substr(family.rfind(' ') + 1);
    return "NotoSans" + code + "-Medium.ttf";
}

TEST(FontCoverage, EveryLetterOfEveryLanguageHasAGlyph) {
    font_maps fonts;
    // The maps are read: the condensed face has no Cyrillic, the Korean one has Hangul.
    ASSERT_FALSE(fonts.has("BarlowCondensed-Medium.ttf", U'Д'));
    ASSERT_TRUE(fonts.has("NotoSansCyr-Medium.ttf", U'Д'));
    ASSERT_TRUE(fonts.has("NotoSansKR-Medium.ttf", U'한'));
    for (int language = 0; language < 13; ++language) {
        const std::string first = medium_file(fallback_family_order(language)[0]);
        std::set<char32_t> missing;
        for (std::size_t id = 0; id < tr::message_count; ++id)
            for (const char32_t c : code_points(tr::lookup(static_cast<tr::text>(id), language))) {
                if (c < 0x20 || c == 0xFFFD) {
                    EXPECT_NE(c, 0xFFFD) << "broken UTF-8 in " << tr::key_names[id];
                    continue;
                }
                if (!fonts.has("BarlowCondensed-Medium.ttf", c) && !fonts.has(first, c)) missing.insert(c);
            }
        std::string list;
        for (const char32_t c : missing) list += " U+" + std::to_string(static_cast<unsigned>(c));
        EXPECT_TRUE(missing.empty()) << tr::language_code(language) << " has no glyph for" << list;
    }
}

TEST(FontCoverage, TheBoldAndItalicFacesCoverWhatTheMediumOnesDo) {
    // A title (bold italic) or a selected row (semibold) must not lose letters.
    font_maps fonts;
    for (char32_t c = 0x20; c < 0x250; ++c) {
        if (!fonts.has("BarlowCondensed-Medium.ttf", c)) continue;
        EXPECT_TRUE(fonts.has("BarlowCondensed-SemiBold.ttf", c)) << static_cast<unsigned>(c);
        EXPECT_TRUE(fonts.has("BarlowCondensed-BoldItalic.ttf", c)) << static_cast<unsigned>(c);
    }
    for (char32_t c = 0x400; c < 0x460; ++c) {
        ASSERT_TRUE(fonts.has("NotoSansCyr-Medium.ttf", c)) << static_cast<unsigned>(c);
        EXPECT_TRUE(fonts.has("NotoSansCyr-SemiBold.ttf", c)) << static_cast<unsigned>(c);
        EXPECT_TRUE(fonts.has("NotoSansCyr-BoldItalic.ttf", c)) << static_cast<unsigned>(c);
    }
    for (const char* lang : {"KR", "JP", "SC", "TC"})
        for (const char32_t c : {U'直', U'한', U'あ', U'国', U'國'})
            EXPECT_EQ(fonts.has(std::string("NotoSans") + lang + "-Medium.ttf", c),
                      fonts.has(std::string("NotoSans") + lang + "-Bold.ttf", c))
                << lang << " " << static_cast<unsigned>(c);
}

} // namespace
