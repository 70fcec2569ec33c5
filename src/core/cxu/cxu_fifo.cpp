/*
 * Keeps the words in a power-of-two ring, so positions wrap with a mask. A push appends and then
 * runs the callback, while load appends without it.
 */
#include "core/cxu/cxu_fifo.h"

#include "core/common/state_io.h"

void cxu_fifo::append(u32 word) {
    if (m_count == m_ring.size()) {
        std::vector<u32> bigger(m_ring.empty() ? 64 : m_ring.size() * 2);
        // Copying through at() unwraps the words into order from index 0, so the head must restart
        // at 0.
        for (std::size_t i = 0; i < m_count; ++i) bigger[i] = at(i);
        m_ring = std::move(bigger);
        m_head = 0;
    }
    m_ring[(m_head + m_count) & (m_ring.size() - 1)] = word;
    ++m_count;
}

void cxu_fifo::push(u32 word) {
    append(word);
    if (m_on_push) m_on_push();
}

u32 cxu_fifo::pop() {
    if (m_count == 0) return 0;
    const u32 word = m_ring[m_head];
    m_head = (m_head + 1) & (m_ring.size() - 1);
    --m_count;
    return word;
}

u32 cxu_fifo::peek() const { return m_count == 0 ? 0 : m_ring[m_head]; }

void cxu_fifo::clear() {
    m_head = 0;
    m_count = 0;
}

void cxu_fifo::save(state_writer& w) const {
    w.put_u64(m_count);
    for (std::size_t i = 0; i < m_count; ++i) w.put_u32(at(i));
}

void cxu_fifo::load(state_reader& r) {
    u64 count = 0;
    if (!r.get_u64(count)) return;
    // Dividing the bytes left avoids the overflow that count * 4 could have.
    if (count > r.left() / 4) {
        r.fail();
        return;
    }
    clear();
    for (u64 i = 0; i < count; ++i) {
        u32 word = 0;
        r.get_u32(word); // cannot fail: the bytes were counted above
        append(word);
    }
}
