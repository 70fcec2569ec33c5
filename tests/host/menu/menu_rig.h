#pragma once
// A live menu for the tests: SDL's software renderer on a hidden window,
// drawing into a target of a chosen size (so the menus' design space does not
// depend on the window manager), the menu loaded from an assets folder made
// of the build's documents and a chosen set of its fonts, and a clock and a
// mouse button the test sets.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/romset/temp_folder.h"
#include "host/menu/game_menu.h"
#include "tr/language.h"

namespace Rml {
class Element;
class ElementText;
}

namespace menu_test {

namespace fs = std::filesystem;

/// The build's assets folder beside the program.
inline fs::path build_assets() { return fs::path(QK_MENU_ASSETS); }

/// Which fonts an assets folder gets.
enum class font_set {
    all,    ///< every face the menus load
    latin,  ///< Barlow Condensed, the Cyrillic faces and the monospaced one: quick to load
};

/// The file names of a font set.
std::vector<std::string> font_files(font_set set);

/// An assets folder of links to the build's documents and the named fonts.
class assets_folder {
public:
    explicit assets_folder(const std::vector<std::string>& fonts);
    explicit assets_folder(font_set set) : assets_folder(font_files(set)) {}
    std::string path() const { return m_folder.path().string(); }
    /// Replaces one of the folder's files with these bytes.
    void write(const std::string& relative, const std::string& bytes) const;
    /// Removes one of the folder's files.
    void remove(const std::string& relative) const;

private:
    romset_test::temp_folder m_folder{"qk_menu_assets"};
};

/// SDL, a hidden window and a renderer drawing into a w x h target.
class sdl_rig {
public:
    explicit sdl_rig(const char* driver = "software", int w = 1280, int h = 720);
    ~sdl_rig();
    sdl_rig(const sdl_rig&) = delete;
    sdl_rig& operator=(const sdl_rig&) = delete;

    /// A new target size; 0 x 0 draws to the window itself.
    void resize(int w, int h);
    /// The target's pixels as 0xAARRGGBB.
    std::vector<u32> pixels() const;
    /// Keeps the target's picture as build/menu_shots/<name>.png for a person to look at.
    void keep(const std::string& name) const;

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* target = nullptr;
    int width = 0, height = 0;
};

/// A menu loaded on a software rig, with the test's clock and mouse button.
class MenuTest : public ::testing::Test {
protected:
    explicit MenuTest(font_set fonts = font_set::latin) : m_fonts(fonts) {}
    void SetUp() override;
    void TearDown() override;

    /// One frame of the menu's drawing (menu and overlay) over a black picture.
    void frame();
    /// A key press (or its repeat) through the menu's event handling; the menu's answer.
    bool key(SDL_Scancode code, bool repeat = false);
    /// Any event through the menu's event handling.
    bool send(const SDL_Event& e);
    /// A left click at a point of the output.
    void click(float x, float y);
    /// A left click in the middle of row `row` as laid out now.
    void click_row(int row);
    /// Every report of the four layout checks for what is shown now, each with where it was found:
    /// the menus laid out as a frame would, without drawing it.
    std::vector<std::string> reports(const std::string& where);

    std::unique_ptr<assets_folder> assets;
    std::unique_ptr<sdl_rig> sdl;
    std::unique_ptr<game_menu> menu;
    u64 now = 1000;        ///< the menu's clock, ms
    bool button = false;   ///< the left button as SDL would report it

private:
    font_set m_fonts;
};

/// The lines, one after another, each ended by a line feed.
std::string joined(const std::vector<std::string>& lines);
/// Every text element under e, in document order.
std::vector<Rml::ElementText*> text_elements(Rml::Element* e);
/// The text under e as the layout made its lines (white space folded where
/// the style folds it), the lines joined in document order.
std::string laid_out_text(Rml::Element* e);
/// The spaces, plain or no-break, right after the first `word` in text; empty
/// when the word is missing or no space follows it.
std::string gap_after(const std::string& text, const std::string& word);
/// How many spaces a gap holds.
int space_count(const std::string& gap);
/// A row that only has a label.
menu_item label_row(const std::string& label);
/// A row with a value that steps through [lo, hi] and clamps, on the given int.
menu_item clamped_row(const std::string& label, int& value, int lo, int hi);
/// A page titled `title` with plain rows labelled r0, r1, ...
menu_page plain_page(const std::string& title, int rows);

/// How many times what stands in the text, overlaps counted.
inline int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

/// The index of the language with the code; 0 (the first) for an unknown code.
inline int language_index(const std::string& code) {
    for (int i = 0; i < 13; ++i)
        if (code == tr::language_code(i)) return i;
    return 0;
}

} // namespace menu_test
