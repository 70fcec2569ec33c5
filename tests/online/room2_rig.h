#pragma once
// What the rooms tests share: a player with a membership made by hand (no
// lobby: its requests go to a port nobody listens on), the online log
// captured, and room states written as JSON text.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "net/json.h"
#include "online/lobby_texts.h"
#include "online/room2.h"
#include "online_rig.h"

namespace online_test {

/// Captures the online log for the test's lifetime.
struct LogCapture {
    std::vector<std::string> lines;
    std::mutex mutex;

    LogCapture() {
        set_online_log_sink([this](const std::string& line) {
            const std::lock_guard lock(mutex);
            lines.push_back(line);
        });
    }
    ~LogCapture() { set_online_log_sink({}); }
    int count(const std::string& part) {
        const std::lock_guard lock(mutex);
        int n = 0;
        for (const std::string& line : lines) n += line.find(part) != std::string::npos;
        return n;
    }
    bool has(const std::string& part) { return count(part) > 0; }
    void clear() {
        const std::lock_guard lock(mutex);
        lines.clear();
    }
    std::string text() {
        const std::lock_guard lock(mutex);
        std::string out;
        for (const std::string& line : lines) out += line;
        return out;
    }
};

/// A room state read from JSON text; a test fails when the text is not an object.
inline Room2State room_state(const std::string& json) {
    qknet::json::Value v;
    Room2State s;
    EXPECT_TRUE(qknet::json::parse(json, v) && read_room2_state(v, s)) << json;
    return s;
}

/// A player that is a member of room KXQ4M7 (id "a1", stage 2), its lobby
/// a closed port.
struct Room2Member : testing::Test {
    LogCapture log;
    Player p;

    void SetUp() override { make_member(); }
    void TearDown() override { p.online.room2->member.reset(); }

    Online::Room2& m() { return *p.online.room2->member; }
    void make_member() {
        p.online.lobby = "http://127.0.0.1:9";
        auto member = std::make_unique<Online::Room2>();
        member->code = "KXQ4M7";
        member->mid = "a1";
        member->mkey = std::string(32, 'b');
        member->stage = 2;
        p.online.code = "KXQ4M7";
        p.online.room2->member = std::move(member);
    }
    /// Applies a state sent at t (the order check first); whether it was applied.
    bool apply(const std::string& json, double sent = -1) {
        return p.online.room2_in_order(room_state(json), sent < 0 ? p.now : sent);
    }
    /// The names of the pending ops, in order.
    std::string pending() {
        std::string out;
        for (const Room2PendingOp& e : m().pending) out += (out.empty() ? "" : ",") + e.op;
        return out;
    }
};

}  // namespace online_test
