#pragma once
// A test case of one player against the test lobby (one lobby per test
// process, its long polls short), with the online log captured and STUN
// pointed at a name that never resolves, so that gathering ends as soon as the
// relay is settled.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "lobby_server.h"
#include "online_rig.h"
#include "scoped_env.h"

namespace online_test {

inline qklobby_test::LobbyServer& lobby() {
    static qklobby_test::LobbyServer server([] {
        qklobby_test::LobbyServer::Options o;
        o.long_poll_ms = 200;
        return o;
    }());
    return server;
}

struct LobbyCase : testing::Test {
    scoped_env stun{"QK1_TEST_STUN", "stun.invalid:3478"};
    std::vector<std::string> log;
    std::mutex log_mutex;
    Player p;

    void SetUp() override {
        ASSERT_TRUE(lobby().running()) << lobby().error();
        lobby().reset();
        set_online_log_sink([this](const std::string& line) {
            const std::lock_guard lock(log_mutex);
            log.push_back(line);
        });
    }
    void TearDown() override {
        p.online.stop_all();
        set_online_log_sink({});
        EXPECT_TRUE(qklobby_test::eventually([] { return pending_farewells() == 0; }, 10000));
    }
    std::size_t requests(const std::string& path) { return qklobby_test::requests_to(lobby().log(), path).size(); }
    bool logged(const std::string& part) { return count_logged(part) > 0; }
    int count_logged(const std::string& part) {
        const std::lock_guard lock(log_mutex);
        int n = 0;
        for (const std::string& line : log) n += line.find(part) != std::string::npos;
        return n;
    }
    void clear_log() {
        const std::lock_guard lock(log_mutex);
        log.clear();
    }
};

}  // namespace online_test
