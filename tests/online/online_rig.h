#pragma once
// What the online client's tests share: a socket layer whose probe for this
// machine's address finds what the test says (nothing by default, so no test
// offers or knocks at the machine's LAN address), and a player: a board of the
// synthetic boot program with its Online object on those sockets, a clock the
// test moves and a lookup that knows numeric addresses only.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/board/boot_program.h"
#include "faulty_sockets.h"
#include "net/address_text.h"
#include "net/udp_link.h"
#include "online/lobby_texts.h"
#include "online/online.h"

namespace online_test {

/// The steady clock in milliseconds.
inline double wall_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct ProbeSockets : qknet_test::FaultySockets {
    std::string local;  ///< what the probe finds; empty: nothing
    qknet::SocketHandle probe = qknet::invalid_socket;

    bool connect(qknet::SocketHandle s, const qknet::SocketAddress& a) override {
        if (a.port() == 53) {
            probe = s;
            return !local.empty();
        }
        return FaultySockets::connect(s, a);
    }
    bool local_name(qknet::SocketHandle s, qknet::SocketAddress& out) override {
        if (s == probe) return qknet::parse_socket_address(local + ":1", false, out);
        return FaultySockets::local_name(s, out);
    }
    void close(qknet::SocketHandle s) override {
        if (s == probe) probe = qknet::invalid_socket;
        FaultySockets::close(s);
    }
};

/// A host name lookup that knows numeric addresses only: no test asks DNS.
inline std::string numeric_only(const std::string& host, u16 port) {
    return qknet::normal_address_text(host.find(':') != std::string::npos ? "[" + host + "]:" + std::to_string(port)
                                                                            : host + ":" + std::to_string(port));
}

/// A UDP port of this machine free a moment ago: bound and let go again. Take
/// it just before the start that binds it, so that the tests running beside
/// this one are not given it in between.
inline u16 free_udp_port() {
    qknet::UdpLink probe;
    std::string error;
    EXPECT_TRUE(probe.bind(0, error)) << error;
    return probe.local_port();
}

/// One player: a board, its online client on the test's sockets and clock.
struct Player {
    ProbeSockets sockets;  // outlives the client's links
    double now = 1000;     ///< the client's clock and its frame time, in ms
    kestrel board;
    Online online;

    /// varediiled: the game as native code.
    explicit Player(const std::vector<u8>& image = boot_program::main_image(), bool varediiled = true)
        : board(boot_program::regions(image)), online(board, varediiled) {
        online.sockets = &sockets;
        online.clock = [this] { return now; };
        online.resolve = numeric_only;
        online.now_ms = now;
    }
    /// Moves both clocks to t.
    void at(double t) {
        now = t;
        online.now_ms = t;
    }
    /// The player's settings for a lobby.
    static OnlineSettings settings_for(const std::string& lobby, const std::string& name = "ANN") {
        OnlineSettings s;
        s.lobby = lobby;
        s.name = name;
        return s;
    }
};

}  // namespace online_test
