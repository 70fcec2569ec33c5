// What the socket layer says the same way on every system.

#include "net/socket_layer.h"

namespace qknet {

// The code is read at the time of the call, so call this right after the failure, before another
// socket operation can replace it.
std::string socket_error_text(const SocketApi& api) {
    return "error " + std::to_string(api.last_error());
}

std::size_t SocketApi::receive_batch(SocketHandle socket, std::span<ReceiveSlot> slots) {
    std::size_t filled = 0;
    for (; filled < slots.size(); ++filled) {
        ReceiveSlot& slot = slots[filled];
        slot.from = SocketAddress{};
        slot.result = receive_from(socket, slot.buffer, slot.from);
        // A too_long or refused read still counts as a filled slot and the loop goes on. The slot
        // that stops the loop has its result written too, but lies past the returned count.
        if (slot.result.status == ReceiveStatus::would_block || slot.result.status == ReceiveStatus::failed) break;
    }
    return filled;
}

bool open_link_socket(SocketApi& api, bool& started, SocketHandle& socket, bool& dual_stack, std::string& error) {
    static constexpr int buffer_bytes = 262144;
    if (!started) {
        if (!api.start()) {
            error = "Couldn't start the network (Winsock).";
            return false;
        }
        // Set only once start succeeded, so a failed start is tried again on the next call and a
        // started network is not started twice.
        started = true;
    }
    socket = api.open_udp(AddressFamily::ipv6);
    dual_stack = socket != invalid_socket;
    if (dual_stack) {
        api.set_ipv6_only(socket, false);
    } else {
        socket = api.open_udp(AddressFamily::ipv4);
        if (socket == invalid_socket) {
            error = "Couldn't open a UDP socket: " + socket_error_text(api);
            return false;
        }
    }
    // A system that grants smaller buffers still gives a working socket.
    api.set_buffer_sizes(socket, buffer_bytes);
    api.set_non_blocking(socket);
    return true;
}

} // namespace qknet
