#pragma once
// The menu's private part: the UI library's objects, shared by the menu's
// files (and reached by its tests through game_menu::parts).

#include <SDL3/SDL.h>

#include <RmlUi/Core.h>

#include <memory>
#include <string>
#include <vector>

#include "host/menu/font_engine/FontEngineInterfaceDefault.h"
#include "host/menu/game_menu.h"
#include "host/menu/ui_backend.h"

/// Mouse-over and click events of the menu and screen documents, reported to the menu.
class menu_listener : public Rml::EventListener {
public:
    void ProcessEvent(Rml::Event& event) override;

    game_menu* owner = nullptr;
};

struct game_menu::impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<SystemInterface_SDL> system;
    std::unique_ptr<RenderInterface_SDL> render;
    Rml::Context* context = nullptr;              ///< "menu"; null until loaded
    Rml::ElementDocument* menu_doc = nullptr;     ///< null: the menus are off
    Rml::ElementDocument* overlay_doc = nullptr;
    bool mono_font = false;                       ///< the overlay's monospaced face loaded
    Rml::ElementDocument* screen_doc = nullptr;
    menu_listener listener;

    /// The font engine the library uses while it runs; it outlives the library's shut-down.
    std::unique_ptr<menu_fonts::FontEngineInterfaceDefault> fonts;
    /// Rml::Initialise succeeded for this menu: Rml::Shutdown is owed.
    bool library_started = false;
    /// The title of the last page reported as not fitting.
    std::string unfit_title;
    /// The spinner's geometry, kept for the run so drawing allocates nothing.
    std::vector<SDL_Vertex> spinner_vertices;
    std::vector<int> spinner_indices;
    /// The versus backdrop's disc, kept likewise.
    std::vector<SDL_Vertex> badge_vertices;
    std::vector<int> badge_indices;
    /// The versus backdrop drawn once for the output's size, on SDL's software renderer (menu_hud.cpp).
    std::unique_ptr<SDL_Texture, texture_deleter> vs_backdrop;
    int vs_backdrop_w = 0, vs_backdrop_h = 0;

    /// The document a page is written into: the screen document for a screen page when it is loaded.
    Rml::ElementDocument* page_doc(const menu_page* top) const {
        return top && top->screen && screen_doc ? screen_doc : menu_doc;
    }
};

/// The element by id in a document; null for a missing document or element.
inline Rml::Element* element(Rml::ElementDocument* doc, const std::string& id) {
    return doc ? doc->GetElementById(id) : nullptr;
}

/// The element standing for a row: "r" and the row's number.
inline Rml::Element* row_element(Rml::ElementDocument* doc, int row) {
    std::string id = "r";
    id += std::to_string(row);
    return element(doc, id);
}
