#pragma once
// The word queues between the V60's FIFO port and the coprocessor.

#include <cstddef>
#include <functional>
#include <vector>

#include "core/common/types.h"

class state_reader;
class state_writer;

/// A queue of 32-bit words with an optional on-push function. Neither
/// direction has a size limit: the ring doubles when full and is then reused,
/// so steady traffic allocates nothing.
class cxu_fifo {
public:
    // cxu_fifo.cpp

    /// Appends a word at the back, then runs the on-push function when one is set.
    void push(u32 word);
    /// Takes the front word off; an empty queue gives 0 and stays as it is.
    u32 pop();
    /// The front word, left in place; 0 when empty.
    u32 peek() const;
    /// Empties the queue (the on-push function stays).
    void clear();
    /// Installs the function run after every push; an empty function removes it.
    void set_on_push(std::function<void()> on_push) { m_on_push = std::move(on_push); }

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    /// The word at position i from the front (i below size()).
    u32 at(std::size_t i) const { return m_ring[(m_head + i) & (m_ring.size() - 1)]; }

    /// The words as a 64-bit count, then the words from front to back.
    void save(state_writer& w) const;
    /// Reads what save wrote, replacing the words without running the on-push
    /// function. A count larger than the bytes left fails the reader before
    /// anything is allocated; on failure the queue is unchanged.
    void load(state_reader& r);

    /// Set by the port when a result read finds the queue empty; not saved.
    bool empty_read = false;

private:
    void append(u32 word);

    std::vector<u32> m_ring; // size 0 or a power of two
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    std::function<void()> m_on_push;
};
