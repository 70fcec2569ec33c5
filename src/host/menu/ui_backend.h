#pragma once
// The UI library's two platform interfaces on SDL: the system interface (time,
// cursors, clipboard, on-screen text input) on a window, and the render
// interface (geometry, textures, scissor) on an SDL renderer.
//
// The library hands out premultiplied colours and expects premultiplied
// blending. SDL's software renderer blends only straight alpha and culls
// triangles by their winding, so on it the colours are divided back out and
// every untextured triangle is turned to the same winding.

#include <SDL3/SDL.h>

#include <RmlUi/Core/RenderInterface.h>
#include <RmlUi/Core/SystemInterface.h>

#include <functional>
#include <memory>
#include <vector>

class SystemInterface_SDL : public Rml::SystemInterface {
public:
    /// The window must not be null.
    explicit SystemInterface_SDL(SDL_Window* window);
    ~SystemInterface_SDL() override;
    SystemInterface_SDL(const SystemInterface_SDL&) = delete;
    SystemInterface_SDL& operator=(const SystemInterface_SDL&) = delete;

    double GetElapsedTime() override;
    void SetMouseCursor(const Rml::String& cursor_name) override;
    void SetClipboardText(const Rml::String& text) override;
    void GetClipboardText(Rml::String& text) override;
    void ActivateKeyboard(Rml::Vector2f caret_position, float line_height) override;
    void DeactivateKeyboard() override;

private:
    SDL_Window* window = nullptr;
    // Any of them may be null when SDL can't make it.
    SDL_Cursor* cursor_default = nullptr;
    SDL_Cursor* cursor_move = nullptr;
    SDL_Cursor* cursor_pointer = nullptr;
    SDL_Cursor* cursor_resize = nullptr;
    SDL_Cursor* cursor_cross = nullptr;
    SDL_Cursor* cursor_text = nullptr;
    SDL_Cursor* cursor_unavailable = nullptr;
};

/// Lets an SDL texture go with its owner.
struct texture_deleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};

/// A compiled shape (ui_backend.cpp).
struct ui_geometry;

class RenderInterface_SDL : public Rml::RenderInterface {
public:
    explicit RenderInterface_SDL(SDL_Renderer* renderer);
    ~RenderInterface_SDL() override;
    RenderInterface_SDL(const RenderInterface_SDL&) = delete;
    RenderInterface_SDL& operator=(const RenderInterface_SDL&) = delete;

    Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> vertices,
                                                Rml::Span<const int> indices) override;
    void RenderGeometry(Rml::CompiledGeometryHandle handle, Rml::Vector2f translation,
                        Rml::TextureHandle texture) override;
    void ReleaseGeometry(Rml::CompiledGeometryHandle handle) override;
    Rml::TextureHandle LoadTexture(Rml::Vector2i& texture_dimensions, const Rml::String& source) override;
    Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> source, Rml::Vector2i source_dimensions) override;
    void ReleaseTexture(Rml::TextureHandle texture) override;
    void EnableScissorRegion(bool enable) override;
    void SetScissorRegion(Rml::Rectanglei region) override;

    /// Before a context renders: the whole target, the draw blend mode.
    void begin_frame();
    /// After a context rendered.
    void end_frame();

    /// True on SDL's software renderer: straight alpha and rewound triangles.
    bool is_software() const { return software; }
    /// The blend mode textures and draws use.
    SDL_BlendMode blend() const { return blend_mode; }

private:
    /// On the software renderer: a large untextured shape drawn from its kept
    /// pixels; false when it is to be drawn as triangles.
    bool draw_kept(ui_geometry& g, Rml::Vector2f translation);
    /// The shape's corners moved by the translation and back by (left, top), with SDL's colours, into vertices.
    void fill_vertices(const ui_geometry& g, Rml::Vector2f translation, float left, float top);

    SDL_Renderer* renderer = nullptr;
    SDL_BlendMode blend_mode = SDL_BLENDMODE_BLEND_PREMULTIPLIED;
    std::vector<int> rewound_indices;  ///< the software path's index list; grows, never shrinks
    bool software = false;
    SDL_Rect scissor_rect{};
    bool scissor_enabled = false;
    std::unique_ptr<SDL_Vertex[]> vertices;  ///< one draw's vertices; grows by half again when short
    std::size_t vertex_capacity = 0;
};

// The conversions the render interface makes, apart for the tests.

/// The colour SDL gets for a premultiplied vertex colour: as it is, or straight on the software renderer.
SDL_FColor ui_vertex_colour(Rml::ColourbPremultiplied colour, bool software);
/// Fills out with the index list, each triangle turned so that its signed area is not negative.
void rewind_triangles(const SDL_Vertex* vertices, const int* indices, int count, std::vector<int>& out);
/// A new w x h texture the renderer can draw into, cleared to transparent and
/// filled by fill with it as the target (the target before is restored after);
/// null when it can't be made or fill fails.
SDL_Texture* texture_drawn_by(SDL_Renderer* r, int w, int h, const std::function<bool()>& fill);
/// Premultiplied RGBA pixels to straight ones in place: a colour byte becomes
/// min(byte x 255 / alpha, 255), and 0 where alpha is 0.
void unpremultiply_pixels(Rml::byte* pixels, std::size_t count);
/// Straight RGBA pixels to premultiplied ones in place: byte x alpha / 255.
void premultiply_pixels(Rml::byte* pixels, std::size_t count);
