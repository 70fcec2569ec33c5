/*
 * Builds the surroundings the menu tests run in: a folder of linked assets, a hidden SDL window
 * with a texture to draw into, and a menu loaded from both. The fixture's SetUp creates them in
 * that order and TearDown takes them down in reverse, since the menu uses the window and renderer
 * it was loaded with. Tests then feed the menu SDL events, draw frames at a time they set
 * themselves, and read back pixels, laid-out text or the menu's own layout reports. Small builders
 * at the end make rows and pages to open.
 */
#include "menu_rig.h"

#include <algorithm>
#include <fstream>

#include <RmlUi/Core/ElementText.h>

#include "tr/lookup.h"

namespace menu_test {

// Any set gets the seven Latin, Cyrillic and monospace files; font_set::all adds four languages in
// two weights, such as NotoSansKR-Medium.ttf, which makes fifteen.
std::vector<std::string> font_files(font_set set) {
    std::vector<std::string> files = {"BarlowCondensed-Medium.ttf",  "BarlowCondensed-SemiBold.ttf",
                                      "BarlowCondensed-BoldItalic.ttf", "NotoSansCyr-Medium.ttf",
                                      "NotoSansCyr-SemiBold.ttf",    "NotoSansCyr-BoldItalic.ttf",
                                      "JetBrainsMono-SemiBold.ttf"};
    if (set == font_set::all)
        for (const char* lang : {"KR", "JP", "SC", "TC"})
            for (const char* weight : {"Medium", "Bold"})
                files.push_back(std::string("NotoSans") + lang + "-" + weight + ".ttf");
    return files;
}

// Links the build's assets into a folder of the test's own, so a test can replace or drop single
// files. All entries of ui are linked, but only the fonts asked for.
assets_folder::assets_folder(const std::vector<std::string>& fonts) {
    const fs::path root = m_folder.path();
    fs::create_directories(root / "fonts");
    fs::create_directories(root / "ui");
    for (const fs::directory_entry& e : fs::directory_iterator(build_assets() / "ui"))
        fs::create_symlink(e.path(), root / "ui" / e.path().filename());
    for (const std::string& f : fonts) fs::create_symlink(build_assets() / "fonts" / f, root / "fonts" / f);
}

void assets_folder::write(const std::string& relative, const std::string& bytes) const {
    const fs::path p = m_folder.path() / relative;
    // The entry is usually a link into the build's assets, and opening it for writing would
    // overwrite the file behind it. Removing the link first makes the new file local to this test;
    // removing a name that does not exist does no harm.
    fs::remove(p);
    std::ofstream(p, std::ios::binary) << bytes;
}

void assets_folder::remove(const std::string& relative) const { fs::remove(m_folder.path() / relative); }

sdl_rig::sdl_rig(const char* driver, int w, int h) {
    if (!SDL_Init(SDL_INIT_VIDEO)) throw std::runtime_error(SDL_GetError());
    // The window's size does not matter to the tests: drawing goes to a texture of w by h, which
    // resize creates.
    window = SDL_CreateWindow("menu test", 640, 360, SDL_WINDOW_HIDDEN);
    if (!window) throw std::runtime_error(SDL_GetError());
    renderer = SDL_CreateRenderer(window, driver);
    if (!renderer) throw std::runtime_error(std::string(driver) + ": " + SDL_GetError());
    resize(w, h);
}

sdl_rig::~sdl_rig() {
    // SDL objects go in the reverse order of their making: the texture belongs to the renderer and
    // the renderer to the window.
    if (target) SDL_DestroyTexture(target);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

void sdl_rig::resize(int w, int h) {
    // The old texture is taken off as the target before it is destroyed. A width or height of zero
    // leaves no texture, and the renderer then draws to the window itself.
    SDL_SetRenderTarget(renderer, nullptr);
    if (target) SDL_DestroyTexture(target);
    target = nullptr;
    width = w;
    height = h;
    if (w > 0 && h > 0) {
        target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        SDL_SetRenderTarget(renderer, target);
    }
}

std::vector<u32> sdl_rig::pixels() const {
    std::vector<u32> out;
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    if (!shot) return out;
    SDL_Surface* argb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888);
    SDL_DestroySurface(shot);
    if (!argb) return out;
    out.resize(static_cast<std::size_t>(argb->w) * static_cast<std::size_t>(argb->h));
    // Rows are copied one by one because a surface's pitch may exceed its width. With 3 pixels a
    // row and a pitch of 16 bytes, row 1 is read from byte 16 but lands at index 3 of the result.
    // A failed read gives an empty vector.
    for (int y = 0; y < argb->h; ++y)
        std::copy_n(reinterpret_cast<const u32*>(static_cast<const u8*>(argb->pixels) + static_cast<std::size_t>(y) * argb->pitch),
                    argb->w, out.begin() + static_cast<std::ptrdiff_t>(y) * argb->w);
    SDL_DestroySurface(argb);
    return out;
}

void sdl_rig::keep(const std::string& name) const {
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    // A picture that cannot be read is skipped without failing the test; the files are for looking
    // at, not for checks.
    if (!shot) return;
    fs::create_directories(QK_MENU_SHOTS);
    SDL_SavePNG(shot, (fs::path(QK_MENU_SHOTS) / (name + ".png")).c_str());
    SDL_DestroySurface(shot);
}

void MenuTest::SetUp() {
    tr::set_language(0);
    assets = std::make_unique<assets_folder>(m_fonts);
    sdl = std::make_unique<sdl_rig>();
    menu = std::make_unique<game_menu>();
    // The hooks are set before load, so the menu runs on the test's clock and button state from
    // its first frame on.
    menu->now_ms = [this] { return now; };
    menu->left_button_down = [this] { return button; };
    ASSERT_TRUE(menu->load(sdl->window, sdl->renderer, assets->path()));
    frame();
}

void MenuTest::TearDown() {
    // The menu goes first, while the renderer and the asset folder it was loaded with still exist.
    menu.reset();
    sdl.reset();
    assets.reset();
    tr::set_language(0);
}

void MenuTest::frame() {
    // Clearing to opaque black removes the last frame, so pixels read afterwards show this frame
    // alone.
    SDL_SetRenderDrawColor(sdl->renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl->renderer);
    menu->render(true);
}

bool MenuTest::send(const SDL_Event& e) { return menu->handle_event(e); }

bool MenuTest::key(SDL_Scancode code, bool repeat) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = code;
    // The key is looked up for the scancode without modifiers. Only the press is sent; no release
    // follows.
    e.key.key = SDL_GetKeyFromScancode(code, SDL_KMOD_NONE, true);
    e.key.down = true;
    e.key.repeat = repeat;
    return send(e);
}

void MenuTest::click(float x, float y) {
    SDL_Event e{};
    // The pointer moves to the place before the press, as a real mouse would. The fixture's own
    // button flag, which the menu reads through left_button_down, is not changed here.
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.x = x;
    e.motion.y = y;
    send(e);
    e = {};
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = true;
    e.button.x = x;
    e.button.y = y;
    send(e);
    e.type = SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.down = false;
    send(e);
}

void MenuTest::click_row(int row) {
    float l = 0, t = 0, r = 0, b = 0;
    // A row without a box fails the test and ends this helper, but the calling test goes on.
    ASSERT_TRUE(menu->row_box(row, l, t, r, b)) << "row " << row;
    click((l + r) / 2, (t + b) / 2);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

std::vector<std::string> MenuTest::reports(const std::string& where) {
    // The layout is drawn anew before it is measured, so the reports describe the current page. An
    // empty result means that none of the four checks complained.
    menu->render(true, false);
    std::vector<std::string> out;
    if (const std::string fit = menu->page_fit(); !fit.empty()) out.push_back(where + ": page_fit: " + fit);
    for (const std::string& r : menu->overflow()) out.push_back(where + ": overflow: " + r);
    for (const std::string& r : menu->clashes()) out.push_back(where + ": clashes: " + r);
    for (const std::string& r : menu->misaligned()) out.push_back(where + ": misaligned: " + r);
    return out;
}

std::vector<Rml::ElementText*> text_elements(Rml::Element* e) {
    std::vector<Rml::ElementText*> out;
    if (!e) return out;
    if (auto* t = dynamic_cast<Rml::ElementText*>(e)) out.push_back(t);
    // Walks the children depth first, so the texts come in document order; a null element gives an
    // empty list.
    for (int i = 0; i < e->GetNumChildren(); ++i)
        for (Rml::ElementText* t : text_elements(e->GetChild(i))) out.push_back(t);
    return out;
}

std::string laid_out_text(Rml::Element* e) {
    std::string out;
    for (Rml::ElementText* t : text_elements(e))
        for (const Rml::ElementText::Line& line : t->GetLines()) out += line.text;
    return out;
}

namespace {
const std::string no_break_space = "\u00a0";
}

std::string gap_after(const std::string& text, const std::string& word) {
    const std::size_t at = text.find(word);
    // An absent word and a word with no space after it both give an empty string. For "Esc", two
    // spaces and "Back", the result is the two spaces. At the end of the text the comparisons see
    // an empty rest, match nothing and end the loop.
    if (at == std::string::npos) return {};
    const std::size_t from = at + word.size();
    std::size_t end = from;
    for (;;) {
        if (text.compare(end, 1, " ") == 0) end += 1;
        else if (text.compare(end, no_break_space.size(), no_break_space) == 0) end += no_break_space.size();
        else return text.substr(from, end - from);
    }
}

int space_count(const std::string& gap) {
    int n = 0;
    // A no-break space is two bytes in UTF-8 and counts once: space, no-break space, space is four
    // bytes, visited at 0, 1 and 3, and gives 3. The gap should hold only these two characters, as
    // gap_after returns it.
    for (std::size_t i = 0; i < gap.size(); i += gap.compare(i, no_break_space.size(), no_break_space) == 0 ? 2 : 1) ++n;
    return n;
}

menu_item label_row(const std::string& label) {
    menu_item r;
    r.label = label;
    return r;
}

menu_item clamped_row(const std::string& label, int& value, int lo, int hi) {
    menu_item r;
    r.label = label;
    // Both functions hold a reference, so the integer must outlive the row. Steps stop at the
    // ends: from 9 with limits 0 and 10, a change of 5 gives 10.
    r.value = [&value] { return std::to_string(value); };
    r.change = [&value, lo, hi](int d) { value = std::clamp(value + d, lo, hi); };
    return r;
}

menu_page plain_page(const std::string& title, int rows) {
    menu_page p;
    p.title = title;
    // Labels count from 0, so "row 1" is the row with index 1.
    for (int i = 0; i < rows; ++i) p.rows.push_back(label_row(std::string("row ").append(std::to_string(i))));
    return p;
}

} // namespace menu_test
