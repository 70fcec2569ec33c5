#pragma once
// Pictures of 32-bit pixels and inclusive rectangles.
//
// A pixel is 0x00RRGGBB with a tag in the top byte: 0xFF000000 exactly is
// "nothing drawn", 0xFD a translucent shadow over nothing (not yet resolved),
// 0x01 a pixel a shadow darkened, bit 30 a pixel that was there before the 3D
// (only while edge smoothing is on).

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/common/types.h"

/// Pixel storage: 16 KiB aligned, the block rounded up to a multiple of 16 KiB.
template <class T>
struct picture_allocator {
    using value_type = T;
    static constexpr std::size_t block = 16384;

    picture_allocator() = default;
    template <class U>
    picture_allocator(const picture_allocator<U>&) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = ((n * sizeof(T) + block - 1) / block) * block;
        void* p = std::aligned_alloc(block, bytes == 0 ? block : bytes);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    template <class U>
    bool operator==(const picture_allocator<U>&) const { return true; }
};

/// A picture of 32-bit pixels, row after row (row y starts at pixel y x width).
struct bitmap_rgb32 {
    s32 width = 0;
    s32 height = 0;
    std::vector<u32, picture_allocator<u32>> pixels;

    /// Reallocates the picture, every pixel zero.
    void allocate(s32 w, s32 h) {
        width = w;
        height = h;
        pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    }
    u32* row(s32 y) { return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }
    const u32* row(s32 y) const { return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }
};

/// An inclusive pixel rectangle.
struct rectangle {
    s32 min_x = 0;
    s32 max_x = 0;
    s32 min_y = 0;
    s32 max_y = 0;
};

/// Rows [first, last] of a picture; empty while last < first.
struct row_range {
    s32 first = 0x40000000;
    s32 last = -1;
    bool empty() const { return first > last; }
    /// Takes rows [from, to] in as well.
    void widen(s32 from, s32 to) {
        if (from > to) return;
        if (from < first) first = from;
        if (to > last) last = to;
    }
};

/// Pixel tags.
inline constexpr u32 pixel_empty = 0xFF000000u;
inline constexpr u32 tag_before_3d = 0x40000000u;
inline constexpr u32 tag_shadow_over_empty = 0xFD000000u;
inline constexpr u32 tag_shaded = 0x01000000u;
