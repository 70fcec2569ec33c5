// The menu's life: loading the UI library, the fonts and the three documents,
// the language's font fallback and body classes, the drawing of each frame in
// the 1280 x 720 design space, and the shut-down.

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "host/menu/game_menu.h"
#include "host/menu/game_menu_private.h"
#include "host/menu/menu_design.h"
#include "host/menu/page_markup.h"
#include "tr/language.h"
#include "tr/lookup.h"

namespace {

/// The UI library is one per process: the menu that started it, if any.
game_menu* library_owner = nullptr;

/// The menus' design space, in units that the style sheets call dp.
constexpr float design_w = 1280.0f, design_h = 720.0f;

// One font file and the properties it is registered under. The family must be spelled as in
// fallback_family_order(), which refers to faces by that name.
struct fallback_face {
    const char* file;
    const char* family;
    Rml::Style::FontStyle style;
    Rml::Style::FontWeight weight;
};

constexpr Rml::Style::FontStyle upright = Rml::Style::FontStyle::Normal;

/// The fallback faces, in the order they are loaded.
constexpr std::array<fallback_face, 11> fallback_faces = {{
    {"NotoSansKR-Medium.ttf", "Noto Sans KR", upright, Rml::Style::FontWeight(500)},
    {"NotoSansKR-Bold.ttf", "Noto Sans KR", upright, Rml::Style::FontWeight(700)},
    {"NotoSansJP-Medium.ttf", "Noto Sans JP", upright, Rml::Style::FontWeight(500)},
    {"NotoSansJP-Bold.ttf", "Noto Sans JP", upright, Rml::Style::FontWeight(700)},
    {"NotoSansSC-Medium.ttf", "Noto Sans SC", upright, Rml::Style::FontWeight(500)},
    {"NotoSansSC-Bold.ttf", "Noto Sans SC", upright, Rml::Style::FontWeight(700)},
    {"NotoSansTC-Medium.ttf", "Noto Sans TC", upright, Rml::Style::FontWeight(500)},
    {"NotoSansTC-Bold.ttf", "Noto Sans TC", upright, Rml::Style::FontWeight(700)},
    {"NotoSansCyr-Medium.ttf", "Noto Sans Cyr", upright, Rml::Style::FontWeight(500)},
    {"NotoSansCyr-SemiBold.ttf", "Noto Sans Cyr", upright, Rml::Style::FontWeight(600)},
    {"NotoSansCyr-BoldItalic.ttf", "Noto Sans Cyr", Rml::Style::FontStyle::Italic, Rml::Style::FontWeight(700)},
}};

} // namespace

// The order in which families are searched for a letter: languages 1 to 4 start with KR, JP, SC
// and TC, any other number with Cyr. Each list names all five families, so text in another script
// still finds a face.
std::vector<std::string> fallback_family_order(int language) {
    // Each CJK language takes its own letter forms first; a kanji drawn from a
    // Chinese face looks wrong to a Japanese reader.
    switch (language) {
    case 1: return {"Noto Sans KR", "Noto Sans JP", "Noto Sans SC", "Noto Sans TC", "Noto Sans Cyr"};
    case 2: return {"Noto Sans JP", "Noto Sans SC", "Noto Sans TC", "Noto Sans KR", "Noto Sans Cyr"};
    case 3: return {"Noto Sans SC", "Noto Sans TC", "Noto Sans JP", "Noto Sans KR", "Noto Sans Cyr"};
    case 4: return {"Noto Sans TC", "Noto Sans SC", "Noto Sans JP", "Noto Sans KR", "Noto Sans Cyr"};
    default: return {"Noto Sans Cyr", "Noto Sans JP", "Noto Sans KR", "Noto Sans SC", "Noto Sans TC"};
    }
}

// Output pixels for one dp: the smaller of the two scales, so the whole design fits. 1920 x 1080
// gives 1.5; 1280 x 960 gives min(1, 1.33) = 1. An empty size gives 1, which also keeps
// design_height() from dividing by zero.
float design_dp_ratio(int w, int h) {
    if (w <= 0 || h <= 0) return 1.0f;
    return std::min(static_cast<float>(w) / design_w, static_cast<float>(h) / design_h);
}

// The output's height in dp: 720 for 16:9 or wider, more for taller shapes, such as 960 for 1280 x
// 960.
float design_height(int w, int h) {
    if (w <= 0 || h <= 0) return design_h;
    return static_cast<float>(h) / design_dp_ratio(w, h);
}

// The library is shut here, while the interfaces it points to still exist; the members are
// destroyed only after this body.
game_menu::~game_menu() {
    shut_library();
    stack.clear();
    capture_hook = nullptr;
    capture_cancel = nullptr;
}

// Undoes load() in reverse and can run after a load that stopped halfway or never began, since
// each stage is guarded by what was reached.
void game_menu::shut_library() {
    if (p->context) {
        // The documents go with the context; the listener must not outlive its registration.
        for (Rml::ElementDocument* doc : {p->menu_doc, p->screen_doc}) {
            if (!doc) continue;
            doc->RemoveEventListener(Rml::EventId::Mouseover, &p->listener);
            doc->RemoveEventListener(Rml::EventId::Click, &p->listener);
        }
        Rml::RemoveContext("menu");
    }
    if (p->library_started) {
        // Also when loading stopped before the context: the library holds the interfaces until then.
        Rml::Shutdown();
        // Lets another menu load from now on.
        library_owner = nullptr;
    }
    // The documents were destroyed with the context, so their pointers are cleared too; loaded()
    // then answers false.
    p->context = nullptr;
    p->menu_doc = p->overlay_doc = p->screen_doc = nullptr;
    p->library_started = false;
    p->mono_font = false;
    p->vs_backdrop.reset();
}

// Fails if another menu owns the library, or if the library, a Barlow face, the context or
// menu.rml can't be had. A missing fallback face, mono font or overlay is tolerated. After a
// failure, what was built stays until the next load() or the destructor.
bool game_menu::load(SDL_Window* window, SDL_Renderer* renderer, const std::string& assets) {
    if (library_owner && library_owner != this) {
        std::fprintf(stderr, "menu: the UI library already runs another menu\n");
        return false;
    }
    // A second load starts afresh: the library lets go of the old interfaces before they go.
    shut_library();
    p->window = window;
    p->renderer = renderer;
    p->system = std::make_unique<SystemInterface_SDL>(window);
    p->render = std::make_unique<RenderInterface_SDL>(renderer);
    p->fonts = std::make_unique<menu_fonts::FontEngineInterfaceDefault>();
    // The interfaces must be set before Initialise(), which starts using them.
    Rml::SetSystemInterface(p->system.get());
    Rml::SetRenderInterface(p->render.get());
    Rml::SetFontEngineInterface(p->fonts.get());
    if (!Rml::Initialise()) return false;
    // Set at once, so that a failure further down still leads to Shutdown() later.
    p->library_started = true;
    library_owner = this;

    const std::string fonts = assets + "/fonts/";
    for (const char* face : {"BarlowCondensed-Medium.ttf", "BarlowCondensed-SemiBold.ttf", "BarlowCondensed-BoldItalic.ttf"})
        if (!Rml::LoadFontFace(fonts + face)) return false;
    // A missing face costs only its letters, so it is reported and loading goes on.
    for (const fallback_face& face : fallback_faces)
        if (!p->fonts->load_font_file(fonts + face.file, face.family, face.style, face.weight, true))
            std::fprintf(stderr, "menu: %s isn't there: its language's letters not drawn\n", face.file);
    p->mono_font = p->fonts->load_font_file(fonts + "JetBrainsMono-SemiBold.ttf", "JetBrains Mono", upright,
                                            Rml::Style::FontWeight::Auto, false);

    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    // The size stays 0 x 0 if the query fails; the context then starts at 1 x 1, and render() sets
    // the real size.
    p->context = Rml::CreateContext("menu", Rml::Vector2i(std::max(w, 1), std::max(h, 1)), p->render.get());
    if (!p->context) return false;
    if (SDL_GetCurrentRenderOutputSize(renderer, &w, &h) && w > 0 && h > 0) {
        p->context->SetDimensions(Rml::Vector2i(w, h));
        p->context->SetDensityIndependentPixelRatio(design_dp_ratio(w, h));
    }

    p->menu_doc = p->context->LoadDocument(assets + "/ui/menu.rml");
    if (!p->menu_doc) return false;
    if (Rml::Element* title = element(p->menu_doc, "title")) title->SetInnerRML(escape(tr::get(tr::TITLE_PAUSED)));

    p->overlay_doc = p->context->LoadDocument(assets + "/ui/overlay.rml");
    if (p->overlay_doc) {
        add_flag_sprites(p->overlay_doc, assets);
        p->overlay_doc->Show();
        // The overlay document itself stays shown; these parts start hidden until there is
        // something to show.
        for (const char* id : {"notice", "vs", "banner"})
            if (Rml::Element* e = element(p->overlay_doc, id)) e->SetProperty("visibility", "hidden");
        // Without the mono font the connection panel uses a face whose loading was required above.
        if (!p->mono_font)
            if (Rml::Element* net = element(p->overlay_doc, "net")) net->SetProperty("font-family", "Barlow Condensed");
    }
    p->screen_doc = p->context->LoadDocument(assets + "/ui/screen.rml");
    add_flag_sprites(p->screen_doc, assets);

    // The owner is set before registration, because ProcessEvent() dereferences it. The overlay
    // gets no listener, so the pointer selects nothing there.
    p->listener.owner = this;
    for (Rml::ElementDocument* doc : {p->menu_doc, p->screen_doc}) {
        if (!doc) continue;
        doc->AddEventListener(Rml::EventId::Mouseover, &p->listener);
        doc->AddEventListener(Rml::EventId::Click, &p->listener);
    }
    // A connected pad sets the starting mode; after that the last device used decides.
    pad_mode = SDL_HasGamepad();
    apply_language();
    return true;
}

bool game_menu::loaded() const { return p->menu_doc != nullptr; }

// Applies the current language to fonts, body classes and hints, then rebuilds an open page. Call
// it again after the language changes.
void game_menu::apply_language() {
    if (!p->context) return;
    p->fonts->set_fallback_family_order(fallback_family_order(tr::language()));
    const std::string classes = tr::body_class();
    // SetClassNames() replaces the whole class list, so a class added to a body elsewhere is lost
    // here.
    for (Rml::ElementDocument* doc : {p->menu_doc, p->overlay_doc, p->screen_doc})
        if (doc) doc->SetClassNames(classes);
    if (Rml::Element* hint = element(p->menu_doc, "hint")) hint->SetInnerRML(hint_markup());
    // Drops the glyphs made under the old fallback order; they are generated again when next
    // needed.
    Rml::ReleaseFontResources();
    refresh_if_open();
}

// Runs once a frame, even with the menu closed, because the overlay lives in the same context.
// With draw false the clocks, rebuilds and layout still run, but nothing is painted.
void game_menu::render(bool show_fps, bool draw) {
    const u64 now = now_ms();
    bool due = false;
    // rebuild_at is a time in milliseconds, 0 for none. When it falls due it also absorbs
    // select_rebuild, so both together cost one rebuild. With the menu closed, a due request is
    // simply dropped.
    if (rebuild_at != 0 && now >= rebuild_at) {
        rebuild_at = 0;
        select_rebuild = false;
        due = true;
    } else {
        due = select_rebuild;
        select_rebuild = false;
    }
    if (due && shown && !stack.empty()) refresh();
    if (!p->context) return;

    vs_expire(now);
    run_toast_clock(now);
    sync_overlay(false);
    net_follow_menu();
    if (Rml::Element* fps = element(p->overlay_doc, "fps"))
        fps->SetProperty("visibility", show_fps && !shown && !fps_text.empty() ? "visible" : "hidden");

    // The menus are drawn in real output pixels, not the picture's logical size.
    SDL_Renderer* r = p->renderer;
    // The game's logical presentation is saved here and restored at the end; a return in between
    // would leave the game's picture at the wrong scale.
    int logical_w = 0, logical_h = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_GetRenderLogicalPresentation(r, &logical_w, &logical_h, &mode);
    SDL_SetRenderLogicalPresentation(r, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    int w = 0, h = 0;
    // Asked after the logical presentation is off, since SDL adjusts this size by it.
    SDL_GetCurrentRenderOutputSize(r, &w, &h);
    if (w > 0 && h > 0) {
        // Compared before SetDimensions() overwrites the old size.
        const bool resized = p->context->GetDimensions() != Rml::Vector2i(w, h);
        p->context->SetDimensions(Rml::Vector2i(w, h));
        p->context->SetDensityIndependentPixelRatio(design_dp_ratio(w, h));
        // The help was fitted to the old size: the key hints above it take other room now.
        if (resized && shown && !stack.empty()) show_note();
    }
    // Some screen pages are built for a certain height. This follows the new dimensions, which
    // layout_height() reads, and precedes Update(), so the rebuilt page is laid out in the same
    // frame.
    if (shown && !stack.empty() && stack.back().screen && stack.back().rebuild_on_height &&
        std::lround(layout_height()) != screen_height)
        refresh();
    p->context->Update();

    vs_follow_menu();
    if (draw) {
        if (vs_until != 0 && !shown) draw_vs_badge(w, h);
        p->render->begin_frame();
        p->context->Render();
        p->render->end_frame();
        // Drawn after the context, so it lies on top. A key of two bare line breaks, or an open
        // screen page, means no spinner.
        if (notice_key != "\n\n" && !screen_page()) draw_spinner();
    }
    SDL_SetRenderLogicalPresentation(r, logical_w, logical_h, mode);
}

// The current height in dp, or the design's 720 before there is a context.
float game_menu::layout_height() const {
    if (!p->context) return design_h;
    const Rml::Vector2i size = p->context->GetDimensions();
    return design_height(size.x, size.y);
}

// The text is escaped because it is set as markup: a "<" in it is shown, not parsed. A new load()
// puts the paused title back.
void game_menu::set_title(const std::string& text) {
    if (Rml::Element* e = element(p->menu_doc, "title")) e->SetInnerRML(escape(text));
}

void game_menu::set_version(const std::string& text) {
    if (Rml::Element* e = element(p->menu_doc, "ver")) e->SetInnerRML(escape(text));
}

SDL_Window* game_menu::window() const { return p->window; }

void game_menu::release_textures() {
    // The menu document stands for a running library here; without one there are no textures to
    // release.
    if (p->menu_doc) Rml::ReleaseTextures();
}
