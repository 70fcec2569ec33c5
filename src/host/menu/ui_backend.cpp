#include "host/menu/ui_backend.h"

#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/FileInterface.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

/// A shape is worth keeping from this many pixels of its bounding box.
constexpr float kept_shape_pixels = 128 * 128;

struct surface_deleter {
    void operator()(SDL_Surface* s) const { SDL_DestroySurface(s); }
};
using surface_ptr = std::unique_ptr<SDL_Surface, surface_deleter>;

} // namespace

/// What a compiled geometry handle points to: the library keeps the lists alive until it releases the handle.
struct ui_geometry {
    Rml::Span<const Rml::Vertex> vertices;
    Rml::Span<const int> indices;
    /// On the software renderer, a large untextured shape drawn again where
    /// it was drawn last: its pixels, kept for the next draws (see RenderGeometry).
    std::unique_ptr<SDL_Texture, texture_deleter> drawn{};
    Rml::Vector2f drawn_at{};   ///< the translation of the kept pixels, or of the last draw
    bool drawn_before = false;  ///< drawn at least once, last at drawn_at
    bool small = false;         ///< too small to keep wherever it is drawn: never measured again
    SDL_FRect drawn_box{};      ///< where the kept pixels go
};

// ---- system interface ----

SystemInterface_SDL::SystemInterface_SDL(SDL_Window* w) : window(w) {
    RMLUI_ASSERTMSG(window, "Please provide a valid SDL window to the SDL system interface");
    cursor_default = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_DEFAULT);
    cursor_move = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_MOVE);
    cursor_pointer = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_POINTER);
    cursor_resize = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_NWSE_RESIZE);
    cursor_cross = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    cursor_text = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_TEXT);
    cursor_unavailable = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_NOT_ALLOWED);
}

SystemInterface_SDL::~SystemInterface_SDL() {
    for (SDL_Cursor* c : {cursor_default, cursor_move, cursor_pointer, cursor_resize, cursor_cross, cursor_text,
                          cursor_unavailable})
        if (c) SDL_DestroyCursor(c);
}

double SystemInterface_SDL::GetElapsedTime() {
    // The clock starts at the first question, once for the process.
    static const Uint64 start = SDL_GetPerformanceCounter();
    static const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    return static_cast<double>(SDL_GetPerformanceCounter() - start) / frequency;
}

void SystemInterface_SDL::SetMouseCursor(const Rml::String& name) {
    SDL_Cursor* cursor = nullptr;
    if (name.empty() || name == "arrow") cursor = cursor_default;
    else if (name == "move") cursor = cursor_move;
    else if (name == "text") cursor = cursor_text;
    else if (name == "cross") cursor = cursor_cross;
    else if (name == "resize") cursor = cursor_resize;
    else if (name == "pointer") cursor = cursor_pointer;
    else if (name == "unavailable") cursor = cursor_unavailable;
    else if (name.starts_with("rmlui-scroll")) cursor = cursor_move;
    else return;
    if (cursor) SDL_SetCursor(cursor);
}

void SystemInterface_SDL::SetClipboardText(const Rml::String& text) { SDL_SetClipboardText(text.c_str()); }

void SystemInterface_SDL::GetClipboardText(Rml::String& text) {
    char* clip = SDL_GetClipboardText();
    text = clip ? clip : "";
    SDL_free(clip);
}

void SystemInterface_SDL::ActivateKeyboard(Rml::Vector2f caret, float line_height) {
    const SDL_Rect area{static_cast<int>(caret.x), static_cast<int>(caret.y), 1, static_cast<int>(line_height)};
    SDL_SetTextInputArea(window, &area, 0);
    SDL_StartTextInput(window);
}

void SystemInterface_SDL::DeactivateKeyboard() { SDL_StopTextInput(window); }

// ---- conversions ----

SDL_FColor ui_vertex_colour(Rml::ColourbPremultiplied c, bool software) {
    const float a = static_cast<float>(c.alpha) / 255.0f;
    if (!software)
        return {static_cast<float>(c.red) / 255.0f, static_cast<float>(c.green) / 255.0f,
                static_cast<float>(c.blue) / 255.0f, a};
    const float k = c.alpha != 0 ? 1.0f / static_cast<float>(c.alpha) : 0.0f;
    return {static_cast<float>(c.red) * k, static_cast<float>(c.green) * k, static_cast<float>(c.blue) * k, a};
}

void rewind_triangles(const SDL_Vertex* v, const int* indices, int count, std::vector<int>& out) {
    if (out.size() < static_cast<std::size_t>(count)) out.resize(static_cast<std::size_t>(count));
    for (int t = 0; t + 2 < count; t += 3) {
        const int i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
        const SDL_FPoint p0 = v[i0].position, p1 = v[i1].position, p2 = v[i2].position;
        const float c = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
        out[static_cast<std::size_t>(t)] = i0;
        out[static_cast<std::size_t>(t) + 1] = c >= 0 ? i1 : i2;
        out[static_cast<std::size_t>(t) + 2] = c >= 0 ? i2 : i1;
    }
}

void unpremultiply_pixels(Rml::byte* p, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        const unsigned a = p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = a == 0 ? 0 : static_cast<Rml::byte>(std::min(static_cast<unsigned>(p[k]) * 255u / a, 255u));
    }
}

void premultiply_pixels(Rml::byte* p, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, p += 4)
        for (int k = 0; k < 3; ++k) p[k] = static_cast<Rml::byte>(static_cast<unsigned>(p[k]) * p[3] / 255u);
}

// ---- render interface ----

RenderInterface_SDL::RenderInterface_SDL(SDL_Renderer* r) : renderer(r) {
    const char* name = SDL_GetRendererName(renderer);
    if (name && SDL_strcmp(name, "software") == 0) {
        software = true;
        blend_mode = SDL_BLENDMODE_BLEND;
    }
}

RenderInterface_SDL::~RenderInterface_SDL() = default;

void RenderInterface_SDL::begin_frame() {
    SDL_SetRenderViewport(renderer, nullptr);
    SDL_SetRenderDrawBlendMode(renderer, blend_mode);
}

void RenderInterface_SDL::end_frame() {}

Rml::CompiledGeometryHandle RenderInterface_SDL::CompileGeometry(Rml::Span<const Rml::Vertex> v,
                                                                 Rml::Span<const int> i) {
    return reinterpret_cast<Rml::CompiledGeometryHandle>(new ui_geometry{v, i});
}

void RenderInterface_SDL::ReleaseGeometry(Rml::CompiledGeometryHandle handle) {
    delete reinterpret_cast<ui_geometry*>(handle);
}

void RenderInterface_SDL::RenderGeometry(Rml::CompiledGeometryHandle handle, Rml::Vector2f translation,
                                         Rml::TextureHandle texture) {
    ui_geometry& g = *reinterpret_cast<ui_geometry*>(handle);
    if (software && !texture && draw_kept(g, translation)) return;
    const std::size_t n = g.vertices.size();
    const int m = static_cast<int>(g.indices.size());
    fill_vertices(g, translation, 0, 0);
    SDL_Texture* sdl_texture = reinterpret_cast<SDL_Texture*>(texture);
    const int* indices = g.indices.data();
    if (software && !sdl_texture && m >= 3) {
        rewind_triangles(vertices.get(), indices, m, rewound_indices);
        indices = rewound_indices.data();
    }
    SDL_RenderGeometry(renderer, sdl_texture, vertices.get(), static_cast<int>(n), indices, m);
}

void RenderInterface_SDL::fill_vertices(const ui_geometry& g, Rml::Vector2f translation, float left, float top) {
    const std::size_t n = g.vertices.size();
    if (vertex_capacity < n) {
        vertex_capacity = static_cast<std::size_t>(static_cast<double>(n) * 1.5);
        vertices.reset(new SDL_Vertex[vertex_capacity]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Rml::Vertex& in = g.vertices[i];
        SDL_Vertex& out = vertices[i];
        out.position = {in.position.x + translation.x - left, in.position.y + translation.y - top};
        out.tex_coord = {in.tex_coord.x, in.tex_coord.y};
        out.color = ui_vertex_colour(in.colour, software);
    }
}

SDL_Texture* texture_drawn_by(SDL_Renderer* r, int w, int h, const std::function<bool()>& fill) {
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!t) return nullptr;
    SDL_Texture* target = SDL_GetRenderTarget(r);
    if (!SDL_SetRenderTarget(r, t)) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    SDL_SetRenderDrawColor(r, 0, 0, 0, 0);
    SDL_RenderClear(r);
    const bool filled = fill();
    SDL_SetRenderTarget(r, target);
    if (!filled) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    SDL_SetTextureScaleMode(t, SDL_SCALEMODE_NEAREST);
    return t;
}

// SDL's software renderer fills each triangle into a scratch surface of its
// bounding box, pixel by pixel where its corners differ in colour, and blends
// that onto the target: a window-wide gradient or dimmed backdrop cost several
// milliseconds every pass, though it is the same picture each time. Such a
// shape, drawn a second time where it was drawn last, is filled once into a
// texture the same way (its triangles written, not blended, over transparent
// pixels, as into the scratch surfaces) and that texture blended from then on:
// the same blend of the same pixels, once instead of once a triangle. The
// renderer places a corner at the whole pixel it falls in, so moving every
// corner by whole pixels moves the filled pixels by as much.
bool RenderInterface_SDL::draw_kept(ui_geometry& g, Rml::Vector2f translation) {
    if (g.drawn && g.drawn_at == translation) {
        return SDL_RenderTexture(renderer, g.drawn.get(), nullptr, &g.drawn_box);
    }
    const bool again = g.drawn_before && g.drawn_at == translation;
    g.drawn_before = true;
    g.drawn_at = translation;
    g.drawn.reset();
    const std::size_t n = g.vertices.size();
    const int m = static_cast<int>(g.indices.size());
    if (!again || g.small || n < 3 || m < 3) return false;
    float left = 0, top = 0, right = 0, bottom = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float x = g.vertices[i].position.x + translation.x, y = g.vertices[i].position.y + translation.y;
        // Below zero the renderer's whole pixel is not the one below (it truncates).
        if (!(x >= 0 && y >= 0 && x < 16384 && y < 16384)) return false;
        left = i == 0 ? x : std::min(left, x);
        top = i == 0 ? y : std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
    const int x0 = static_cast<int>(left), y0 = static_cast<int>(top);
    const int w = static_cast<int>(right) - x0 + 1, h = static_cast<int>(bottom) - y0 + 1;
    if (static_cast<float>(w) * static_cast<float>(h) < kept_shape_pixels) {
        g.small = true;
        return false;
    }

    // Whole pixels off a coordinate at or above them: the subtraction is exact.
    fill_vertices(g, translation, static_cast<float>(x0), static_cast<float>(y0));
    rewind_triangles(vertices.get(), g.indices.data(), m, rewound_indices);
    SDL_Texture* t = texture_drawn_by(renderer, w, h, [&] {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        const bool filled =
            SDL_RenderGeometry(renderer, nullptr, vertices.get(), static_cast<int>(n), rewound_indices.data(), m);
        SDL_SetRenderDrawBlendMode(renderer, blend_mode);
        return filled;
    });
    if (!t) return false;
    SDL_SetTextureBlendMode(t, blend_mode);
    g.drawn.reset(t);
    g.drawn_box = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(w), static_cast<float>(h)};
    return SDL_RenderTexture(renderer, t, nullptr, &g.drawn_box);
}

void RenderInterface_SDL::EnableScissorRegion(bool enable) {
    SDL_SetRenderClipRect(renderer, enable ? &scissor_rect : nullptr);
    scissor_enabled = enable;
}

void RenderInterface_SDL::SetScissorRegion(Rml::Rectanglei region) {
    scissor_rect = {region.Left(), region.Top(), region.Width(), region.Height()};
    if (scissor_enabled) SDL_SetRenderClipRect(renderer, &scissor_rect);
}

Rml::TextureHandle RenderInterface_SDL::LoadTexture(Rml::Vector2i& dimensions, const Rml::String& source) {
    Rml::FileInterface* files = Rml::GetFileInterface();
    const Rml::FileHandle file = files->Open(source);
    if (!file) return {};
    files->Seek(file, 0, SEEK_END);
    const std::size_t size = files->Tell(file);
    files->Seek(file, 0, SEEK_SET);
    std::vector<Rml::byte> bytes(size);
    const std::size_t read = files->Read(bytes.data(), size, file);
    files->Close(file);
    if (read != size) return {};

    surface_ptr surface(SDL_LoadSurface_IO(SDL_IOFromConstMem(bytes.data(), bytes.size()), true));
    if (!surface) return {};
    dimensions = {surface->w, surface->h};
    if (surface->format != SDL_PIXELFORMAT_ABGR8888 && surface->format != SDL_PIXELFORMAT_ARGB8888) {
        surface.reset(SDL_ConvertSurface(surface.get(), SDL_PIXELFORMAT_ABGR8888));
        if (!surface) return {};
    }
    if (!software && SDL_LockSurface(surface.get())) {
        // Both formats keep alpha in the fourth byte of a pixel.
        for (int y = 0; y < surface->h; ++y)
            premultiply_pixels(static_cast<Rml::byte*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch,
                               static_cast<std::size_t>(surface->w));
        SDL_UnlockSurface(surface.get());
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface.get());
    if (texture) SDL_SetTextureBlendMode(texture, blend_mode);
    return reinterpret_cast<Rml::TextureHandle>(texture);
}

Rml::TextureHandle RenderInterface_SDL::GenerateTexture(Rml::Span<const Rml::byte> source, Rml::Vector2i dim) {
    // The library checks this only in its debug builds; a short buffer must not be read past.
    if (dim.x <= 0 || dim.y <= 0) return {};
    if (!source.data() || source.size() != static_cast<std::size_t>(dim.x) * static_cast<std::size_t>(dim.y) * 4) {
        std::fprintf(stderr, "menu: a texture of %d x %d pixels came with %zu bytes: not made\n", dim.x, dim.y,
                     source.size());
        return {};
    }
    std::vector<Rml::byte> straight;
    const Rml::byte* pixels = source.data();
    if (software) {
        straight.assign(source.begin(), source.end());
        unpremultiply_pixels(straight.data(), straight.size() / 4);
        pixels = straight.data();
    }
    surface_ptr surface(SDL_CreateSurfaceFrom(dim.x, dim.y, SDL_PIXELFORMAT_ABGR8888, const_cast<Rml::byte*>(pixels),
                                              dim.x * 4));
    if (!surface) return {};
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface.get());
    if (texture) SDL_SetTextureBlendMode(texture, blend_mode);
    return reinterpret_cast<Rml::TextureHandle>(texture);
}

void RenderInterface_SDL::ReleaseTexture(Rml::TextureHandle texture) {
    SDL_DestroyTexture(reinterpret_cast<SDL_Texture*>(texture));
}
