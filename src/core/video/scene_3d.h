#pragma once
// The 3D memories and pools the display lists fill: polygon RAM, the object
// table, the point and quad pools of the current flush and the sort's pointer
// list. Made once; each flush hands the pools back whole.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "core/common/types.h"
#include "core/video/view.h"

namespace kestrel_video {

/// A fixed array of zero bytes, from pages the system hands out lazily, so
/// that a board's large pools cost memory only where a flush touches them.
template <class T>
class zeroed_array {
public:
    zeroed_array() = default;
    explicit zeroed_array(std::size_t n) : m_size(n) {
        void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
        if (!p) throw std::bad_alloc();
        m_data.reset(static_cast<T*>(p));
    }
    T* data() { return m_data.get(); }
    const T* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    T& operator[](std::size_t i) { return m_data.get()[i]; }
    const T& operator[](std::size_t i) const { return m_data.get()[i]; }

private:
    struct release {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, release> m_data;
    std::size_t m_size = 0;
};

struct scene_3d {
    static constexpr std::size_t polygon_ram_words = 0x400000;  ///< 16 MiB of 32-bit words
    static constexpr std::size_t object_table_words = 0xC0000;  ///< 0x180000 bytes
    static constexpr std::size_t point_pool_size = 2000000;
    static constexpr std::size_t quad_pool_size = 1000000;

    view_t view;
    zeroed_array<u32> polygon_ram;
    zeroed_array<u16> object_table;
    zeroed_array<point_t> points;
    std::size_t point_cursor = 0;
    zeroed_array<quad_t> quads;
    std::size_t quad_end = 0;  ///< quads of the current flush: [0, quad_end)
    zeroed_array<quad_t*> sorted;

    // scene_3d.cpp

    /// Everything made anew and zero; the view's scale 1.
    void init();
    /// The next free point, or null when the pool is spent (the flush drops what does not fit).
    point_t* take_point();
    /// The next free quad, or null when the pool is spent.
    quad_t* take_quad();
    /// Hands both pools back (at a flush).
    void empty_pools();
};

} // namespace kestrel_video
