/*
 * Averages f x f blocks of the frame bitmap and puts the result in a streaming texture.
 * upload_frame checks the sizes, then has reduce_picture write into the locked texture or into the
 * caller's buffer; at f 1 it passes on the bitmap's own pixels without a reduction. The pool
 * splits the work by rows of the output, and each row writes only its own part of it.
 */
#include "host/picture/picture_upload.h"

#include <algorithm>

void reduce_picture(const bitmap_rgb32& frame, int f, u32* out, std::size_t out_pitch, row_pool& pool) {
    f = std::max(f, 1);
    // The division rounds down, so leftover columns and rows are dropped: 641 wide at f 2 gives
    // 320, and the last column isn't read.
    const s32 w = frame.width / f, h = frame.height / f;
    if (w <= 0 || h <= 0) return;
    pool.run(
        h,
        [&](s32 from, s32 to) {
            for (s32 y = from; y < to; ++y) {
                u32* dst = out + static_cast<std::size_t>(y) * out_pitch;
                if (f == 1) {
                    const u32* src = frame.row(y);
                    for (s32 x = 0; x < w; ++x) dst[x] = src[x] & 0xFFFFFFu;
                    continue;
                }
                for (s32 x = 0; x < w; ++x) {
                    u32 r = 0, g = 0, b = 0;
                    for (int j = 0; j < f; ++j) {
                        const u32* src = frame.row(y * f + j) + static_cast<std::ptrdiff_t>(x) * f;
                        for (int i = 0; i < f; ++i) {
                            r += (src[i] >> 16) & 0xFF;
                            g += (src[i] >> 8) & 0xFF;
                            b += src[i] & 0xFF;
                        }
                    }
                    // Four channel values add up to at most 1020, and a shift by 2 brings that
                    // back to 255.
                    if (f == 2) {
                        r >>= 2, g >>= 2, b >>= 2;
                    } else if (f == 3) {
                        // Nine pixels: 7282 / 65536 is just above 1/9, so 9 x 255 gives 255 again.
                        r = (r * 7282) >> 16, g = (g * 7282) >> 16, b = (b * 7282) >> 16;
                    } else {
                        const u32 n = static_cast<u32>(f * f);
                        r /= n, g /= n, b /= n;
                    }
                    dst[x] = r << 16 | g << 8 | b;
                }
            }
        },
        1, false);
}

bool upload_frame(SDL_Texture* texture, const bitmap_rgb32& frame, int f, std::vector<u32>& buffer) {
    if (!texture || frame.width <= 0 || frame.height <= 0) return false;
    f = std::max(f, 1);
    const s32 w = frame.width / f, h = frame.height / f;
    if (w <= 0 || h <= 0) return false;
    // A texture of another size is remade before it is written.
    float tw = 0, th = 0;
    // False leaves the texture's old contents in place.
    if (!SDL_GetTextureSize(texture, &tw, &th) || static_cast<s32>(tw) != w || static_cast<s32>(th) != h) return false;
    if (f > 1) {
        void* locked = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &locked, &pitch)) {
            // SDL gives the pitch in bytes and may pad the rows, so the step is pitch / 4 pixels,
            // not w.
            reduce_picture(frame, f, static_cast<u32*>(locked), static_cast<std::size_t>(pitch) / 4,
                           row_pool::instance());
            SDL_UnlockTexture(texture);
            return true;
        }
        buffer.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        reduce_picture(frame, f, buffer.data(), static_cast<std::size_t>(w), row_pool::instance());
        return SDL_UpdateTexture(texture, nullptr, buffer.data(), w * 4);
    }
    // The pitch is the frame's width, so the bitmap's rows have to lie back to back.
    return SDL_UpdateTexture(texture, nullptr, frame.pixels.data(), frame.width * 4);
}
