// libFuzzer target over what a room link receives: datagrams from the relay,
// the STUN server, the peer's addresses and strangers, in any order, on a
// clock the input moves, through a socket layer held in memory. A datagram
// may carry the transaction id of the link's last request, so answers reach
// the relay client's handling. Whatever arrives, the link's lists stay within
// their bounds and only netplay datagrams reach the caller.
//
// Input: one byte of switches, then records of
//   sender (low 3 bits; 0x80: copy the last request's id in; 0x40: the caller
//   sends and locks afterwards), clock step in 20 ms, u16 length, the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "net/address_text.h"
#include "net/room_link.h"

namespace {

using namespace qknet;

class MemorySockets final : public SocketApi {
public:
    struct Datagram {
        SocketAddress from;
        std::vector<u8> bytes;
    };
    std::deque<Datagram> incoming;
    std::vector<u8> last_request; // the last STUN request the link sent

    bool start() override { return true; }
    void stop() override {}
    SocketHandle open_udp(AddressFamily) override { return 3; }
    bool set_ipv6_only(SocketHandle, bool) override { return true; }
    bool set_buffer_sizes(SocketHandle, int) override { return true; }
    bool set_non_blocking(SocketHandle) override { return true; }
    bool bind(SocketHandle, const SocketAddress&) override { return true; }
    bool connect(SocketHandle, const SocketAddress&) override { return false; }
    bool local_name(SocketHandle, SocketAddress& out) override {
        out = SocketAddress::any(AddressFamily::ipv6, 40000);
        return true;
    }
    bool resolve(const std::string&, const std::string&, AddressFamily, std::vector<SocketAddress>&) override {
        return false;
    }
    bool send_to(SocketHandle, std::span<const u8> data, const SocketAddress&) override {
        if (data.size() >= 20 && data[0] == 0 && (data[1] & 0x10) == 0) last_request.assign(data.begin(), data.end());
        return true;
    }
    Received receive_from(SocketHandle, std::span<u8> buffer, SocketAddress& from) override {
        if (incoming.empty()) return {ReceiveStatus::would_block, 0};
        Datagram d = std::move(incoming.front());
        incoming.pop_front();
        from = d.from;
        if (d.bytes.size() > buffer.size()) return {ReceiveStatus::too_long, 0};
        std::copy(d.bytes.begin(), d.bytes.end(), buffer.begin());
        return {ReceiveStatus::taken, d.bytes.size()};
    }
    void close(SocketHandle) override {}
    int last_error() const override { return 0; }
};

SocketAddress address(const char* text) {
    SocketAddress a;
    parse_socket_address(text, true, a);
    return a;
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char* senders[8] = {"203.0.113.1:3478", "203.0.113.2:3478", "192.0.2.7:5000",
                                     "192.0.2.7:5001",   "192.0.2.99:5000",  "[2001:db8::7]:5000",
                                     "198.51.100.9:6000", "[2001:db8::99]:1"};
    MemorySockets sockets;
    double now = 0;
    {
        RoomLink link(sockets, [&now] { return now; });
        const u8 switches = data[0];
        link.set_loopback_ok(switches & 1);
        std::string error;
        check(link.open(0, error));
        link.set_relay_only(switches & 2);
        link.set_stun(senders[1]);
        link.set_relay(senders[0], "user", "pass");
        link.set_peer({senders[2], senders[5], "10.0.0.3:7"}, senders[6], switches & 4);

        std::size_t at = 1;
        while (at + 4 <= size) {
            const u8 who = data[at];
            now += data[at + 1] * 20.0;
            const std::size_t length = std::min<std::size_t>(data[at + 2] << 8 | data[at + 3], size - at - 4);
            std::vector<u8> bytes(data + at + 4, data + at + 4 + length);
            at += 4 + length;
            if ((who & 0x80) && bytes.size() >= 20 && sockets.last_request.size() >= 20)
                std::copy_n(sockets.last_request.begin() + 8, 12, bytes.begin() + 8);
            sockets.incoming.push_back({address(senders[who & 7]), std::move(bytes)});

            std::vector<unsigned char> out;
            for (int calls = 0; calls < 4 && link.receive(out); ++calls)
                check(out.size() >= 4 && out.size() <= 2048 && out[0] == 'Q' && out[1] == 'K' && out[2] == 'N' &&
                      out[3] == 'P');
            if (who & 0x40) {
                link.send("QKNP", 4);
                link.lock();
            }

            const RoomLink::State& s = link.state();
            check(s.pending.size() <= RoomLink::max_pending);
            check(s.permission_asks.size() <= RoomLink::max_pending);
            check(s.notes.size() <= RoomLink::max_notes);
            check(s.unexpected_senders.size() <= RoomLink::max_unexpected_senders);
            check(s.learned_count <= RoomLink::max_learned);
            check(s.peer_candidates.size() <= RoomLink::max_peer_candidates + 1 + RoomLink::max_learned);
            check(s.relay_state >= 0 && s.relay_state <= 3);
            check(s.lifetime_s >= 60);
            check(link.gather_text([](const std::string& a) { return a; }).starts_with("relay "));
        }
    }
    return 0;
}
