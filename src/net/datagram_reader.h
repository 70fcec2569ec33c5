#pragma once
// A link's reads of its socket: the datagrams waiting are taken in batches
// and handed out one at a time, so that a read which finds fewer than a
// batch tells the socket was left empty, with no read that finds nothing.

#include <array>
#include <cstddef>

#include "core/common/types.h"
#include "net/socket_layer.h"

namespace qknet {

/// The datagrams of a link's last read of its socket, handed out in order.
/// Its slots point into itself: it stays where it was made.
class DatagramReader {
public:
    /// The most datagrams one read takes.
    static constexpr std::size_t batch_size = 8;
    /// The longest datagram taken; a longer one is reported too long and lost.
    static constexpr std::size_t max_datagram = 2048;

    DatagramReader();
    DatagramReader(const DatagramReader&) = delete;
    DatagramReader& operator=(const DatagramReader&) = delete;

    /// A receive call begins: a read it makes is its own.
    void begin_call() { m_read_in_call = false; }
    /// The next datagram's slot (taken, too long or refused), reading the socket when the last
    /// read's are all handed out, unless this call's own read left the socket empty; null when
    /// nothing waits.
    const ReceiveSlot* next(SocketApi& sockets, SocketHandle socket);
    /// Every datagram of a read that found nothing behind them has been handed out.
    bool drained() const { return m_short && m_filled > 0 && m_next == m_filled; }

private:
    std::array<std::array<u8, max_datagram>, batch_size> m_buffers{};
    std::array<ReceiveSlot, batch_size> m_slots{};
    std::size_t m_filled = 0, m_next = 0;
    bool m_short = false;        // the last read found fewer than a batch
    bool m_read_in_call = false; // the current receive call has read the socket
};

} // namespace qknet
