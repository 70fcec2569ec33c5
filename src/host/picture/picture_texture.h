#pragma once
// The picture texture the board's frame is uploaded into.

#include <SDL3/SDL.h>

// picture_texture.cpp

/// A streaming ARGB8888 texture of the size.
SDL_Texture* create_picture_texture(SDL_Renderer* renderer, int w, int h);
