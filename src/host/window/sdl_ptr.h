#pragma once
// SDL's objects owned by unique pointers that destroy them with SDL's own calls.

#include <SDL3/SDL.h>

#include <memory>

struct sdl_deleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
    void operator()(SDL_Surface* s) const { SDL_DestroySurface(s); }
};
template <typename T>
using sdl_ptr = std::unique_ptr<T, sdl_deleter>;
