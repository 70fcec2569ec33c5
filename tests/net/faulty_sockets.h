#pragma once
// The system's sockets with single operations made to fail where the system
// would not fail on demand, and counts of what was asked.

#include <cerrno>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/socket_layer.h"

namespace qknet_test {

using qknet::AddressFamily;
using qknet::invalid_socket;
using qknet::Received;
using qknet::ReceiveStatus;
using qknet::SocketAddress;
using qknet::SocketHandle;

/// The system's sockets with single operations made to fail, and counts of what was asked.
struct FaultySockets : qknet::SocketApi {
    qknet::SocketApi& real = qknet::system_sockets();
    bool fail_start = false, fail_ipv6 = false, fail_ipv4 = false, fail_resolve = false, fail_connect = false;
    int fail_binds = 0;                       // so many binds fail next
    int fail_sends = 0;                       // so many sends fail next
    int lose_permissions = 0;                 // so many CreatePermission requests vanish on the way, unnoticed
    std::deque<ReceiveStatus> receive_faults; // returned, in order, before real reads
    bool one_at_a_time = false;               // batch reads go the portable way, a read a datagram
    int batch_reads = 0;
    int starts = 0, stops = 0, closes = 0, sends = 0, resolves = 0;
    std::optional<SocketAddress> last_sent_to;
    /// Every datagram handed to send_to, refused ones included, with its destination.
    struct Sent {
        std::vector<u8> data;
        SocketAddress to;
    };
    std::vector<Sent> sent;
    int injected_error = 0; // the last failure was ours: last_error gives this

    bool start() override {
        ++starts;
        return fail_start ? inject(EPERM, false) : real.start();
    }
    void stop() override {
        ++stops;
        real.stop();
    }
    SocketHandle open_udp(AddressFamily family) override {
        if ((family == AddressFamily::ipv6 && fail_ipv6) || (family == AddressFamily::ipv4 && fail_ipv4))
            return inject(EAFNOSUPPORT, invalid_socket);
        return pass(real.open_udp(family));
    }
    bool set_ipv6_only(SocketHandle s, bool on) override { return pass(real.set_ipv6_only(s, on)); }
    bool set_buffer_sizes(SocketHandle s, int n) override { return pass(real.set_buffer_sizes(s, n)); }
    bool set_non_blocking(SocketHandle s) override { return pass(real.set_non_blocking(s)); }
    bool bind(SocketHandle s, const SocketAddress& a) override {
        if (fail_binds > 0) {
            --fail_binds;
            return inject(EADDRINUSE, false);
        }
        return pass(real.bind(s, a));
    }
    bool connect(SocketHandle s, const SocketAddress& a) override {
        return fail_connect ? inject(ENETUNREACH, false) : pass(real.connect(s, a));
    }
    bool local_name(SocketHandle s, SocketAddress& out) override { return pass(real.local_name(s, out)); }
    bool resolve(const std::string& host, const std::string& service, AddressFamily family,
                 std::vector<SocketAddress>& out) override {
        ++resolves;
        return fail_resolve ? inject(0, false) : pass(real.resolve(host, service, family, out));
    }
    bool send_to(SocketHandle s, std::span<const u8> data, const SocketAddress& to) override {
        ++sends;
        last_sent_to = to;
        sent.push_back({{data.begin(), data.end()}, to});
        if (fail_sends > 0) {
            --fail_sends;
            return inject(EHOSTUNREACH, false);
        }
        if (lose_permissions > 0 && data.size() >= 2 && data[0] == 0x00 && data[1] == 0x08) {
            --lose_permissions;
            return pass(true);
        }
        return pass(real.send_to(s, data, to));
    }
    Received receive_from(SocketHandle s, std::span<u8> buffer, SocketAddress& from) override {
        if (!receive_faults.empty()) {
            const ReceiveStatus status = receive_faults.front();
            receive_faults.pop_front();
            return {status, 0};
        }
        return pass(real.receive_from(s, buffer, from));
    }
    std::size_t receive_batch(SocketHandle s, std::span<qknet::ReceiveSlot> slots) override {
        ++batch_reads;
        // Faults come through the single reads.
        if (one_at_a_time || !receive_faults.empty()) return SocketApi::receive_batch(s, slots);
        return pass(real.receive_batch(s, slots));
    }
    void close(SocketHandle s) override {
        ++closes;
        real.close(s);
    }
    int last_error() const override { return injected_error ? injected_error : real.last_error(); }

private:
    template <class T> T inject(int code, T result) {
        injected_error = code;
        return result;
    }
    template <class T> T pass(T result) {
        injected_error = 0;
        return result;
    }
};

} // namespace qknet_test
