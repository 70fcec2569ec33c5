#pragma once
// The CPU picture on its way to the screen: the frame bitmap, drawn larger
// for antialiasing 2x or 3x, reduced by that factor into the picture texture,
// and the same reduced picture for screenshots.

#include <SDL3/SDL.h>

#include <cstddef>
#include <vector>

#include "core/common/row_pool.h"
#include "core/common/types.h"
#include "core/video/bitmap.h"

/// Reduces the frame by f into out (frame.width / f x frame.height / f pixels,
/// out_pitch pixels a row), each pixel the average of the f x f block under it;
/// the top byte is 0. Rows on the pool.
void reduce_picture(const bitmap_rgb32& frame, int f, u32* out, std::size_t out_pitch, row_pool& pool);

/// Writes the frame into the picture texture, reduced by f: straight into the
/// locked texture when it can be locked, else through `buffer`.
bool upload_frame(SDL_Texture* texture, const bitmap_rgb32& frame, int f, std::vector<u32>& buffer);
