// A link's batched reads of its socket.

#include "net/datagram_reader.h"

namespace qknet {

DatagramReader::DatagramReader() {
    for (std::size_t i = 0; i < batch_size; ++i) m_slots[i].buffer = m_buffers[i];
}

const ReceiveSlot* DatagramReader::next(SocketApi& sockets, SocketHandle socket) {
    if (m_next == m_filled) {
        // A short batch read within this call already showed the socket empty, so another read
        // would find nothing; a full batch of 8 leaves that open and the socket is read again.
        if (m_read_in_call && m_short) return nullptr;
        m_filled = sockets.receive_batch(socket, m_slots);
        m_next = 0;
        m_short = m_filled < batch_size;
        m_read_in_call = true;
        if (m_filled == 0) return nullptr;
    }
    return &m_slots[m_next++];
}

} // namespace qknet
