#pragma once
// Memory the run time and the code generator take straight from the system:
// the coroutine's stack (reserved, not committed, with a guard page below it)
// and pages for generated code, which are writable while code is written and
// executable afterwards, never both at once.

#include <cstddef>

#include "core/common/types.h"

namespace rec {

/// A reserved block of stack: pages are only backed once touched.
class stack_block {
public:
    stack_block() = default;
    ~stack_block() { release(); }
    stack_block(const stack_block&) = delete;
    stack_block& operator=(const stack_block&) = delete;

    /// Makes the block exactly `size` bytes of zeros: reserves it when it is
    /// smaller, otherwise hands the pages back so that they read as zeros.
    /// Throws std::bad_alloc when the address space is not there.
    void make_zeroed(std::size_t size);
    /// Unmaps the block; size 0 afterwards.
    void release();

    u8* data() const { return m_base; }
    std::size_t size() const { return m_size; }
    u8* top() const { return m_base + m_size; }

private:
    u8* m_mapping = nullptr;  ///< the guard page, then the block
    std::size_t m_mapped = 0;
    u8* m_base = nullptr;
    std::size_t m_size = 0;
};

/// Pages for generated code.
class code_pages {
public:
    code_pages() = default;
    ~code_pages() { release(); }
    code_pages(const code_pages&) = delete;
    code_pages& operator=(const code_pages&) = delete;
    code_pages(code_pages&& other) noexcept { *this = static_cast<code_pages&&>(other); }
    code_pages& operator=(code_pages&& other) noexcept;

    /// Maps writable pages for at least `size` bytes; false when the system
    /// has none.
    bool map(std::size_t size);
    /// Turns the pages read-only and executable; false when the system refuses.
    bool seal();
    void release();

    u8* data() const { return m_base; }
    std::size_t size() const { return m_size; }

private:
    u8* m_base = nullptr;
    std::size_t m_size = 0;
};

/// Pages that take code while other code in them runs: the same memory seen
/// twice, once writable and once executable, so that neither view ever
/// changes its protection (which costs every core a flush of its address
/// translations).
class code_views {
public:
    code_views() = default;
    ~code_views() { release(); }
    code_views(const code_views&) = delete;
    code_views& operator=(const code_views&) = delete;
    code_views(code_views&& other) noexcept { *this = static_cast<code_views&&>(other); }
    code_views& operator=(code_views&& other) noexcept;

    /// Maps both views of at least `size` bytes; false when the system has
    /// no such memory.
    bool map(std::size_t size);
    void release();

    u8* writable() const { return m_write; }
    const u8* executable() const { return m_exec; }
    std::size_t size() const { return m_size; }

private:
    u8* m_write = nullptr;
    u8* m_exec = nullptr;
    std::size_t m_size = 0;
};

} // namespace rec
