#pragma once
// The test lobby shared by one test process, and small helpers of the
// transport's tests.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "lobby_server.h"
#include "net/http/http.h"

namespace qknet_http_test {

using qklobby_test::LobbyServer;
using Port = LobbyServer::Port;
using Clock = std::chrono::steady_clock;
using qklobby_test::eventually;
using qklobby_test::ms_since;

/// The process's lobby, started on first use; HTTPS trusts its CA.
inline LobbyServer& lobby() {
    static LobbyServer server;
    static const bool trusted = server.running() && qknet::http::set_ca_file(server.ca_file());
    static_cast<void>(trusted);
    return server;
}

/// Cases against the lobby: each starts with a fresh log and ends with nothing in flight.
class LobbyTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lobby().running()) << lobby().error();
        lobby().reset();
    }
    void TearDown() override { EXPECT_EQ(qknet::http::in_flight(), 0); }

    static std::string url(const std::string& path, Port port = Port::http) { return lobby().url(port) + path; }
};

/// "0123456789" repeated to n bytes: what the lobby's byte routes send.
inline std::string pattern(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + i % 10));
    return s;
}

/// "couldn't reach the online service (error N)".
inline std::string reach_error(int number) {
    return "couldn't reach the online service (error " + std::to_string(number) + ")";
}

}  // namespace qknet_http_test
