// Loading the menus: the failure table, a second load, the shut-down after a
// load that stopped early, and the language switch with its glyph choice.
#include <gtest/gtest.h>

#include <fstream>

#include "host/menu/game_menu.h"
#include "host/menu/game_menu_private.h"
#include "host/pages/root_page.h"
#include "tr/language.h"
#include "tr/lookup.h"
#include "menu_rig.h"

namespace {

using menu_test::assets_folder;
using menu_test::font_files;
using menu_test::font_set;
using menu_test::label_row;
using menu_test::plain_page;
using menu_test::sdl_rig;

// What is left once the menu is gone: whether it loaded, and everything written to stderr from the
// load to the end of its shut-down.
struct load_result {
    bool loaded = false;
    std::string log;
};

/// Loads a menu from the folder, opens a page, draws a frame and takes the menu down.
load_result load_and_use(const assets_folder& assets) {
    // Declared outside the inner block so that the window and the renderer outlive the menu that
    // draws with them.
    sdl_rig sdl;
    load_result r;
    ::testing::internal::CaptureStderr();
    {
        // The block ends the menu's life before the log is read, so lines written while it shuts
        // down are captured too.
        game_menu m;
        const bool ok = m.load(sdl.window, sdl.renderer, assets.path());
        r.loaded = ok && m.loaded();
        EXPECT_EQ(ok, m.loaded());
        // These calls run after a failed load as well: a menu that didn't load must take open,
        // toast, render and close without harm and simply not be shown.
        m.open(plain_page("root", 3));
        EXPECT_EQ(m.shown, r.loaded);
        m.toast("toast", 2);
        m.render(true);
        m.close();
    }
    r.log = ::testing::internal::GetCapturedStderr();
    return r;
}

using menu_test::occurrences;

/// The first bytes of one of the build's faces.
std::string cut_face(const std::string& file, std::size_t bytes) {
    // Reads the build's own face and not the test folder's copy, so the bytes are intact up to the
    // cut. Binary mode keeps them unchanged.
    std::ifstream in(menu_test::build_assets() / "fonts" / file, std::ios::binary);
    std::string data(bytes, '\0');
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    // Cut to what was really read: asking for 4096 bytes of a 1000-byte file gives 1000, and a
    // file that can't be opened gives an empty text.
    return data.substr(0, static_cast<std::size_t>(in.gcount()));
}

TEST(MenuLoad, TheFailureTable) {
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas can't capture anything; the folder to spoil
        // comes in as the argument.
        void (*spoil)(const assets_folder&);
        // False for a missing or damaged Barlow face and for a missing menu.rml. The other
        // documents, the style sheet, the Cyrillic faces and the monospaced face can go, and even
        // a menu.rml that is cut short or isn't markup still counts as loaded.
        bool loads;
        const char* log;   ///< a text of the log
        // The counts also show the order of loading. A bad Barlow face gives 0, as the load stops
        // before the missing CJK faces are reported; a missing menu.rml gives 8, as the documents
        // come after the faces.
        int log_count;     ///< how many times it is there (the latin set lacks the eight CJK faces)
    } cases[] = {
        {"all there", [](const assets_folder&) {}, true, "isn't there", 8},
        {"Barlow SemiBold missing", [](const assets_folder& a) { a.remove("fonts/BarlowCondensed-SemiBold.ttf"); },
         false, "isn't there", 0},
        {"Barlow Medium not a font", [](const assets_folder& a) { a.write("fonts/BarlowCondensed-Medium.ttf", "not a font"); },
         false, "isn't there", 0},
        {"Barlow BoldItalic cut short",
         [](const assets_folder& a) { a.write("fonts/BarlowCondensed-BoldItalic.ttf", std::string("\0\1\0\0\0\x10", 6)); },
         false, "isn't there", 0},
        {"Barlow SemiBold cut short: tables that point past the end",
         [](const assets_folder& a) {
             // Unlike the two cases above, this file begins with real font data, so the load has
             // to notice the damage further in.
             a.write("fonts/BarlowCondensed-SemiBold.ttf", cut_face("BarlowCondensed-SemiBold.ttf", 150000));
         },
         false, "isn't there", 0},
        {"the Cyrillic faces missing",
         [](const assets_folder& a) {
             // Three files go, and the text looked for ends at the hyphen they have in common, so
             // it is found three times, once per face.
             for (const char* f : {"NotoSansCyr-Medium.ttf", "NotoSansCyr-SemiBold.ttf", "NotoSansCyr-BoldItalic.ttf"})
                 a.remove(std::string("fonts/") + f);
         },
         true, "menu: NotoSansCyr-", 3},
        {"a Cyrillic face damaged", [](const assets_folder& a) { a.write("fonts/NotoSansCyr-SemiBold.ttf", "garbage"); }, true,
         "menu: NotoSansCyr-SemiBold.ttf isn't there: its language's letters not drawn", 1},
        {"the monospaced face missing", [](const assets_folder& a) { a.remove("fonts/JetBrainsMono-SemiBold.ttf"); }, true,
         "JetBrains", 0},
        {"menu.rml missing", [](const assets_folder& a) { a.remove("ui/menu.rml"); }, false, "isn't there", 8},
        {"overlay.rml missing", [](const assets_folder& a) { a.remove("ui/overlay.rml"); }, true, "isn't there", 8},
        {"screen.rml missing", [](const assets_folder& a) { a.remove("ui/screen.rml"); }, true, "isn't there", 8},
        {"menu.rml cut short", [](const assets_folder& a) { a.write("ui/menu.rml", "<rml><head><link type=\"text/rcss\" hr"); },
         true, "isn't there", 8},
        {"menu.rml not markup", [](const assets_folder& a) { a.write("ui/menu.rml", std::string("\xff\xfe\0\x01<<>>&&;", 10)); },
         true, "isn't there", 8},
        {"a style sheet missing", [](const assets_folder& a) { a.remove("ui/menu.rcss"); }, true, "isn't there", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that what one case spoils doesn't reach the next.
        assets_folder assets(font_set::latin);
        c.spoil(assets);
        const load_result r = load_and_use(assets);
        EXPECT_EQ(r.loaded, c.loads) << r.log;
        EXPECT_EQ(occurrences(r.log, c.log), c.log_count) << r.log;
    }
}

TEST(MenuLoad, AFallbackFaceCutShortIsLeftOutOrDrawnWithWhatItHolds) {
    // The first bytes of the Cyrillic face. Cut within its first tables the
    // library refuses it and the menu goes on without its letters; cut later it
    // loads, with tables that point past the end, and the drawing of Russian
    // texts reads them.
    const struct {
        std::size_t bytes;
        bool refused;
    } cases[] = {{64, true}, {4096, true}, {40000, false}, {150000, false}};
    // Cyrillic and accented Latin letters stand in one row, so the row's text needs more than one
    // kind of letter drawn.
    const std::string label = "Продолжить ÀÉÎ ąęł";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        assets_folder assets(font_set::latin);
        assets.write("fonts/NotoSansCyr-Medium.ttf", cut_face("NotoSansCyr-Medium.ttf", c.bytes));
        sdl_rig sdl;
        // The results are copied out here because the menu must be gone before the log is read,
        // and the checks come after that.
        bool loaded = false, shown = false;
        std::string laid_out;
        ::testing::internal::CaptureStderr();
        {
            game_menu m;
            loaded = m.load(sdl.window, sdl.renderer, assets.path());
            if (loaded) {
                tr::set_language(8);
                m.apply_language();
                m.open(plain_page("Страница", 3));
                // The label is changed directly on the open page's row; refresh is what carries it
                // into the document.
                m.stack[0].rows[1].label = label;
                m.refresh();
                m.render(true);
                shown = m.shown;
                // Read after render, when the row has been laid out, and while the menu and its
                // document still exist.
                laid_out = menu_test::laid_out_text(row_element(m.parts().menu_doc, 1));
                // The language belongs to the whole process and not to the menu, so it is put back
                // for the tests that follow.
                tr::set_language(0);
            }
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(loaded) << log;
        EXPECT_TRUE(shown);
        // This holds for the refused faces too: letters without a face may go undrawn, but they
        // stay in the text.
        EXPECT_EQ(laid_out, label) << "the row's text laid out whole";
        EXPECT_EQ(occurrences(log, "menu: NotoSansCyr-Medium.ttf isn't there: its language's letters not drawn\n"),
                  c.refused ? 1 : 0)
            << log;
    }
}

TEST(MenuLoad, WithoutTheKoreanFacesTwoLinesAndTheMenusStillOpen) {
    // Six of the eight CJK faces are added to the latin set, which leaves out just the two Korean
    // ones.
    std::vector<std::string> fonts = font_files(font_set::latin);
    for (const char* f : {"NotoSansJP-Medium.ttf", "NotoSansJP-Bold.ttf", "NotoSansSC-Medium.ttf", "NotoSansSC-Bold.ttf",
                          "NotoSansTC-Medium.ttf", "NotoSansTC-Bold.ttf"})
        fonts.push_back(f);
    // The folder is a temporary, which lives until this whole statement ends, so its files are
    // there for as long as load_and_use runs.
    const load_result r = load_and_use(assets_folder(fonts));
    EXPECT_TRUE(r.loaded);
    // A total of two, with the two exact lines checked below, shows that no other face was
    // reported.
    EXPECT_EQ(occurrences(r.log, "isn't there"), 2) << r.log;
    EXPECT_EQ(occurrences(r.log, "menu: NotoSansKR-Medium.ttf isn't there: its language's letters not drawn\n"), 1) << r.log;
    EXPECT_EQ(occurrences(r.log, "menu: NotoSansKR-Bold.ttf isn't there: its language's letters not drawn\n"), 1) << r.log;
}

TEST(MenuLoad, PartsMissingFromTheDocumentsAreSkipped) {
    sdl_rig sdl;
    // Without overlay and screen documents: toasts do nothing, screen pages show their rows.
    {
        assets_folder assets(font_set::latin);
        assets.remove("ui/overlay.rml");
        assets.remove("ui/screen.rml");
        game_menu m;
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(m.load(sdl.window, sdl.renderer, assets.path()));
        ::testing::internal::GetCapturedStderr();
        m.toast("nothing", 3);
        // Without an overlay document the text isn't even stored, so no toast is left waiting.
        EXPECT_TRUE(m.toast_text.empty());
        m.notice("n", "", "");
        // The "n" just passed is not in the key: the notice was not taken up.
        EXPECT_EQ(m.notice_key, "\n\n");
        menu_page screen;
        screen.title = "screen";
        screen.rows = {label_row("first"), label_row("second")};
        // The returned markup would show if the page were drawn as a screen. Without the screen
        // document the menu uses the rows instead, which the checks below find.
        screen.screen = [](int, bool) { return std::string("<div>never</div>"); };
        m.open(std::move(screen));
        float l, t, r, b;
        EXPECT_TRUE(m.row_box(1, l, t, r, b)) << "drawn as a list page";
        EXPECT_EQ(m.class_text("row selected"), "first");
        m.render(true);
    }
    // A menu document without its elements: writes are skipped.
    {
        assets_folder assets(font_set::latin);
        // Well-formed, so it loads, but it has none of the elements the menu looks up by id or
        // class.
        assets.write("ui/menu.rml", "<rml><head></head><body><div>bare</div></body></rml>");
        game_menu m;
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(m.load(sdl.window, sdl.renderer, assets.path()));
        ::testing::internal::GetCapturedStderr();
        m.set_title("t");
        m.set_version("v");
        m.open(plain_page("root", 3));
        m.move(1);
        m.change(1);
        m.render(true);
        EXPECT_TRUE(m.page_fit().empty());
        EXPECT_TRUE(m.misaligned().empty());
        // The selection is the menu's own state: move took it from row 0 to row 1 although there
        // was no element to show it.
        EXPECT_EQ(m.selected, 1);
    }
}

TEST(MenuLoad, ASecondLoadStartsAfreshAndOneMenuHoldsTheLibrary) {
    sdl_rig sdl;
    assets_folder assets(font_set::latin);
    ::testing::internal::CaptureStderr();
    game_menu m;
    ASSERT_TRUE(m.load(sdl.window, sdl.renderer, assets.path()));
    m.open(plain_page("root", 2));
    m.render(true);
    m.close();
    // Loading again on the same object has to let go of the library first and then start it anew,
    // while the page opened before the load is already closed.
    ASSERT_TRUE(m.load(sdl.window, sdl.renderer, assets.path())) << "the old interfaces went after the library let go";
    m.open(plain_page("root", 2));
    m.render(true);
    EXPECT_TRUE(m.shown);
    {
        game_menu other;
        // RmlUi keeps its state once per process, so while m holds it a second menu is refused.
        // The block then destroys that menu, which must not shut the library down under m.
        EXPECT_FALSE(other.load(sdl.window, sdl.renderer, assets.path()));
        EXPECT_FALSE(other.loaded());
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("menu: the UI library already runs another menu"), std::string::npos) << log;
    m.render(true);  // the refused menu took nothing of this one's
    EXPECT_TRUE(m.shown);
}

TEST(MenuLoad, ALoadThatStoppedEarlyStillShutsTheLibraryDown) {
    sdl_rig sdl;
    ::testing::internal::CaptureStderr();
    {
        assets_folder broken(font_set::latin);
        // Stops the load at the faces, before any document is read.
        broken.remove("fonts/BarlowCondensed-Medium.ttf");
        game_menu m;
        EXPECT_FALSE(m.load(sdl.window, sdl.renderer, broken.path()));
        m.render(true);
        // With nothing loaded the height still has a usable value, 720, rather than zero.
        EXPECT_FLOAT_EQ(m.layout_height(), 720);
    }
    {
        assets_folder no_menu(font_set::latin);
        // Stops the load later than the case above: the faces are in and a context exists, but
        // there is no document in it.
        no_menu.remove("ui/menu.rml");
        game_menu m;
        EXPECT_FALSE(m.load(sdl.window, sdl.renderer, no_menu.path()));
        m.render(true);  // the empty context is drawn
        EXPECT_FALSE(m.loaded());
    }
    // Both shut the library down: a new menu starts it again.
    assets_folder good(font_set::latin);
    game_menu m;
    EXPECT_TRUE(m.load(sdl.window, sdl.renderer, good.path()));
    ::testing::internal::GetCapturedStderr();
}

using MenuLoaded = menu_test::MenuTest;

TEST_F(MenuLoaded, TitleAndVersionAreEscaped) {
    game_menu& m = *menu;
    EXPECT_EQ(element(m.parts().menu_doc, "title")->GetInnerRML(), "PAUSED");
    m.set_title("<WATCH> & see");
    m.set_version("Ringfall Varedi v1.9.0 \u00b7 Nov 29 2026");
    // GetInnerRML gives markup, so an escaped title reads back with entities. Unescaped, <WATCH>
    // would have been parsed as an element and its text lost from the title.
    EXPECT_EQ(element(m.parts().menu_doc, "title")->GetInnerRML(), "&lt;WATCH&gt; &amp; see");
    m.open(plain_page("root", 1));
    EXPECT_EQ(m.class_text("row selected"), "row 0");
    EXPECT_EQ(m.window(), sdl->window);
}

TEST(MenuLoad, TheLanguageSwitchRedrawsWithTheLanguagesOwnGlyphs) {
    // 直 is drawn differently in Japanese and in Chinese: the JP face must win in Japanese.
    const auto draw = [](const std::vector<std::string>& fonts, int language, const char* name) {
        sdl_rig sdl;
        assets_folder assets(fonts);
        // Loading and opening happen in language 0, so that the change below is a real switch on
        // an open page and not a load in the new language.
        tr::set_language(0);
        ::testing::internal::CaptureStderr();
        game_menu m;
        EXPECT_TRUE(m.load(sdl.window, sdl.renderer, assets.path()));
        ::testing::internal::GetCapturedStderr();
        m.open(plain_page("root", 1));
        m.stack[0].rows[0].label = "直直直";
        m.refresh();
        tr::set_language(language);
        m.apply_language();
        for (Rml::ElementDocument* doc : {m.parts().menu_doc, m.parts().overlay_doc, m.parts().screen_doc})
            EXPECT_EQ(doc->GetClassNames(), tr::body_class());
        // Clearing first means the pixels compared later come from this one frame.
        SDL_RenderClear(sdl.renderer);
        m.render(false);
        sdl.keep(name);
        EXPECT_NE(element(m.parts().menu_doc, "hint")->GetInnerRML().find(tr::get(tr::HINT_CHOOSE)), std::string::npos)
            << "the hint bar in the new language";
        float l, t, r, b;
        EXPECT_TRUE(m.row_box(0, l, t, r, b));
        std::vector<u32> all = sdl.pixels(), row;
        for (int y = static_cast<int>(t); y < static_cast<int>(b); ++y)
            for (int x = static_cast<int>(l); x < static_cast<int>(l) + 160; ++x)
                row.push_back(all[static_cast<std::size_t>(y) * 1280 + static_cast<std::size_t>(x)]);
        tr::set_language(0);
        return row;
    };
    std::vector<std::string> all_fonts = font_files(font_set::all);
    // The two reduced sets hold a single CJK family each, so there the three characters can come
    // from no other CJK face.
    std::vector<std::string> jp_only = font_files(font_set::latin);
    jp_only.insert(jp_only.end(), {"NotoSansJP-Medium.ttf", "NotoSansJP-Bold.ttf"});
    std::vector<std::string> sc_only = font_files(font_set::latin);
    sc_only.insert(sc_only.end(), {"NotoSansSC-Medium.ttf", "NotoSansSC-Bold.ttf"});
    const std::vector<u32> japanese = draw(all_fonts, 2, "glyph_ja");
    const std::vector<u32> chinese = draw(all_fonts, 3, "glyph_zh");
    // Same pixels as with the JP faces alone means that, with all the faces loaded, Japanese took
    // its glyphs from JP. The next line does the same for Chinese.
    EXPECT_EQ(japanese, draw(jp_only, 2, "glyph_ja_face"));
    EXPECT_EQ(chinese, draw(sc_only, 3, "glyph_zh_face"));
    // Guards the two checks above: had both languages drawn the same glyph, or none, they could
    // have passed without showing a choice.
    EXPECT_NE(japanese, chinese);
}

TEST_F(MenuLoaded, AScreenPageThatDependsOnTheHeightIsRebuiltWhenItChanges) {
    game_menu& m = *menu;
    std::vector<int> heights;
    menu_page screen;
    screen.title = "tall";
    screen.rows.push_back(label_row("a"));
    screen.rebuild_on_height = true;
    // The page's builder notes the layout height on each call, so the length of heights counts the
    // builds.
    screen.screen = [&](int selected, bool) {
        heights.push_back(static_cast<int>(m.layout_height()));
        return "<div " + game_menu::row_attrs(0, selected, "") + ">a</div>";
    };
    m.open(std::move(screen));
    m.render(true);
    // Taken after the first render and not assumed to be 1, so the test doesn't depend on how
    // often opening a page builds it.
    const std::size_t builds = heights.size();
    m.render(true);
    EXPECT_EQ(heights.size(), builds) << "no rebuild while the height stays";
    sdl->resize(1024, 768);
    m.render(true);
    EXPECT_EQ(heights.size(), builds + 1);
    // At this size 1024 pixels stand for 1280 layout units, so the height is 768 * 1280 / 1024 =
    // 960, up from 720 in the 1280x720 window.
    EXPECT_EQ(heights.back(), 960);
    EXPECT_EQ(m.screen_height, 960);
}

} // namespace
