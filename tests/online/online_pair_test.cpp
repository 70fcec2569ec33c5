// Two players in one process, each on its own board, meeting through the test
// lobby, which hands out the TURN fixture as relay (and STUN server): by room
// code, by room code without the room's WebSocket, by quick match, with
// hidden addresses, and by address with no lobby at all. Each ends with the
// other's addresses on its room link and one netplay datagram each way.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lobby_server.h"
#include "net/json.h"
#include "net/room_link.h"
#include "net/udp_link.h"
#include "online_rig.h"
#include "scoped_env.h"
#include "turn_server.h"

namespace {

using namespace online_test;
using qklobby_test::LobbyServer;
using Clock = std::chrono::steady_clock;

// Runs two complete clients against one lobby and one TURN server that the cases share, and checks
// that they meet. A case starts a host and a guest, and run_until polls both on the wall clock
// until each has a session. The offers the lobby logged are then compared with what each room link
// holds, and datagrams sends one message each way. Log lines are collected throughout, and
// TearDown searches them for keys and relay credentials, so a case has to put its keys in secrets.
qknet_test::TurnServer& turn() {
    static qknet_test::TurnServer server;
    return server;
}

// Built at first use from options made by a lambda called on the spot. The lambda calls turn(), so
// the TURN server is finished first and, as statics are destroyed in reverse order, outlives the
// lobby.
LobbyServer& pair_lobby() {
    static LobbyServer server([] {
        LobbyServer::Options o;
        o.turn = turn().address();
        o.turn_user = qknet_test::TurnServer::user;
        o.turn_credential = qknet_test::TurnServer::password;
        o.long_poll_ms = 1000;
        return o;
    }());
    return server;
}

struct OnlinePair : testing::Test {
    std::unique_ptr<scoped_env> stun;
    std::vector<std::string> log;
    // Guards log, since a line may come from a thread other than the test's.
    std::mutex log_mutex;
    Player a, b;

    void SetUp() override {
        ASSERT_TRUE(turn().running()) << turn().error();
        ASSERT_TRUE(pair_lobby().running()) << pair_lobby().error();
        // The lobby outlives each case, so requests and scripted answers from an earlier one have
        // to go. ByAddressWithNoLobby depends on this when it expects an empty request log.
        pair_lobby().reset();
        // Set after both players are built but before any start. It is held by pointer because the
        // server's address is known only at run time, and it is declared before the players so
        // that it is destroyed after them.
        stun = std::make_unique<scoped_env>("QK1_TEST_STUN", turn().address().c_str());
        set_online_log_sink([this](const std::string& line) {
            const std::lock_guard lock(log_mutex);
            log.push_back(line);
        });
    }
    void TearDown() override {
        // Both clients stop while the sink is still in place, so lines logged by the stop are
        // searched too. The sink is removed next because it captures this fixture, which is about
        // to go.
        a.online.stop_all();
        b.online.stop_all();
        set_online_log_sink({});
        // Nothing secret was ever logged.
        const std::lock_guard lock(log_mutex);
        for (const std::string& line : log) {
            // Empty entries are skipped because find returns 0 for an empty string, which would
            // make each log line look like a leak.
            for (const std::string& secret : secrets)
                if (!secret.empty()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
            EXPECT_EQ(line.find(qknet_test::TurnServer::user), std::string::npos) << line;
            EXPECT_EQ(line.find(qknet_test::TurnServer::password), std::string::npos) << line;
        }
    }

    /// Steps both players' room polls on the wall clock until done() or the bound.
    bool run_until(const std::function<bool()>& done, int limit_ms = 20000) {
        const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(limit_ms);
        // The condition is tested before the time, so one that already holds succeeds whatever the
        // limit.
        while (!done()) {
            if (Clock::now() >= give_up) return false;
            for (Player* p : {&a, &b}) {
                // The players' own clocks stand still unless moved. Here they follow real time,
                // because the lobby and the relay answer in real time.
                p->at(wall_ms());
                p->online.room_poll();
                p->online.peek_answer();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool began(const Player& p) const { return p.online.session != nullptr; }
    bool logged(const std::string& part) {
        // Takes log_mutex, which is not recursive, so a caller must not already hold it.
        const std::lock_guard lock(log_mutex);
        for (const std::string& line : log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    /// The offer the lobby received on path (the last one).
    qknet::json::Value offer(const std::string& path) {
        qknet::json::Value body;
        // Each logged request carries its body as JSON text, hence the second parse. With no
        // request on the path the caller gets a default value.
        const std::vector<qknet::json::Value> got = qklobby_test::requests_to(pair_lobby().log(), path);
        if (!got.empty()) qknet::json::parse(got.back().get("body").string(), body);
        return body;
    }
    /// The link holds the peer's candidates and relay as the lobby received them.
    static void holds(const Online& o, const qknet::json::Value& their_offer) {
        const qknet::RoomLink::State& s = o.room_link->state();
        // Both sides are put through normal_address_text so that different spellings of one
        // address compare equal. Order counts as well: two candidates and a relay must give three
        // entries with the relay last, and the relay again in peer_relayed.
        std::vector<std::string> expected;
        for (const std::string& c : their_offer.get("cands").strings()) expected.push_back(qknet::normal_address_text(c));
        const std::string relay = their_offer.get("relay").string();
        // The relayed address comes last among the candidates.
        if (!relay.empty()) expected.push_back(qknet::normal_address_text(relay));
        EXPECT_EQ(s.peer_candidates, expected);
        EXPECT_EQ(s.peer_relayed, relay.empty() ? std::string() : qknet::normal_address_text(relay));
    }
    /// One netplay datagram each way over the room links, the joiner's first.
    void datagrams(Online& host, Online& guest) {
        const std::string hello = "QKNP from the guest", answer = "QKNP from the host";
        const auto exchange = [&](Online& from, Online& to, const std::string& text) {
            std::vector<u8> out;
            const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
            // UDP may lose a datagram, so the text is sent again after each round of 20 reads 5 ms
            // apart, about every 100 ms for up to 10 s. Running out of time returns an empty
            // string, which fails the comparison.
            while (Clock::now() < give_up) {
                from.room_link->send(text.data(), static_cast<int>(text.size()));
                for (int i = 0; i < 20; ++i) {
                    if (to.room_link->receive(out)) return std::string(out.begin(), out.end());
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            return std::string();
        };
        EXPECT_EQ(exchange(guest, host, hello), hello);
        // The answer is read from the guest's link, so repeats of the greeting still queued at the
        // host cannot be mistaken for it.
        EXPECT_EQ(exchange(host, guest, answer), answer);
    }

    // Left empty, as in ByAddressWithNoLobby, the search still covers the TURN user name and
    // password.
    std::vector<std::string> secrets;  ///< keys seen in this case, checked against the log
};

TEST_F(OnlinePair, ByRoomCode) {
    tr::line line;
    ASSERT_TRUE(a.online.host_code(Player::settings_for(pair_lobby().url(), "ANN"), line, "")) << tr::render_english(line);
    // The guest needs the room code, which the host has only once the lobby has answered. At step
    // 3 the room is open and waiting.
    ASSERT_TRUE(run_until([&] { return a.online.poll_step == 3; })) << tr::render_english(a.online.status);
    ASSERT_TRUE(b.online.join_code(Player::settings_for(pair_lobby().url(), "BOB"), a.online.code, line, false));
    // Step 6 is where the host arrives once its guest has come.
    ASSERT_TRUE(run_until([&] { return began(a) && began(b) && a.online.poll_step == 6; }))
        << tr::render_english(a.online.status) << " / " << tr::render_english(b.online.status);
    secrets = {a.online.room_key, a.online.watch_key};
    EXPECT_EQ(a.online.side, 1);
    EXPECT_EQ(b.online.side, 0);
    // A new client's token is 0, so without this check two unset tokens would pass as equal on the
    // next line.
    EXPECT_NE(a.online.token, 0u);
    EXPECT_EQ(a.online.token, b.online.token);
    EXPECT_EQ(a.online.peer_name, "BOB");
    EXPECT_EQ(b.online.peer_name, "ANN");
    EXPECT_EQ(b.online.code, a.online.code);
    EXPECT_TRUE(logged("a player joined the room (BOB)"));
    // The guest came over the room's WebSocket.
    EXPECT_TRUE(qklobby_test::requests_to(pair_lobby().log(), "/v1/wait").empty());
    // The offers are crossed: the host's link must hold what the guest sent to /v1/join, and the
    // guest's link what the host sent to /v1/host.
    holds(a.online, offer("/v1/join"));
    holds(b.online, offer("/v1/host"));
    datagrams(a.online, b.online);
}

TEST_F(OnlinePair, ByRoomCodeWithoutTheRoomsWebSocket) {
    // Scripted before hosting starts so that the first attempt at the room's WebSocket is already
    // refused. The -1 keeps the refusal in force for later attempts.
    pair_lobby().script("/v1/room/ws", 404, "{\"error\":\"no_room\"}", 0, -1);
    tr::line line;
    ASSERT_TRUE(a.online.host_code(Player::settings_for(pair_lobby().url(), "ANN"), line, ""));
    // Also waits for room_ws_off, so the guest joins only after the host has gone over to HTTPS.
    ASSERT_TRUE(run_until([&] { return a.online.poll_step == 3 && a.online.room_ws_off; }));
    EXPECT_TRUE(logged("no WebSocket to the room (the lobby said 404): waiting over HTTPS"));
    ASSERT_TRUE(b.online.join_code(Player::settings_for(pair_lobby().url(), "BOB"), a.online.code, line, false));
    ASSERT_TRUE(run_until([&] { return began(a) && began(b) && a.online.poll_step == 6; }));
    secrets = {a.online.room_key, a.online.watch_key};
    // The reverse of the check in ByRoomCode, where /v1/wait had to stay unused.
    EXPECT_FALSE(qklobby_test::requests_to(pair_lobby().log(), "/v1/wait").empty());
    EXPECT_EQ(a.online.token, b.online.token);
    holds(a.online, offer("/v1/join"));
    holds(b.online, offer("/v1/host"));
    datagrams(a.online, b.online);
}

TEST_F(OnlinePair, QuickMatch) {
    tr::line line;
    ASSERT_TRUE(a.online.find_random(Player::settings_for(pair_lobby().url(), "ANN"), line));
    ASSERT_TRUE(b.online.find_random(Player::settings_for(pair_lobby().url(), "BOB"), line));
    ASSERT_TRUE(run_until([&] { return began(a) && began(b) && (a.online.poll_step == 6 || b.online.poll_step == 6); }));
    // Either player may be made host, so the roles are read from side. If neither had side 1, b
    // would be picked here and the ASSERT below would stop the case.
    Player& host = a.online.side == 1 ? a : b;
    Player& guest = a.online.side == 1 ? b : a;
    ASSERT_EQ(host.online.side, 1);
    EXPECT_EQ(host.online.phase, 1);
    EXPECT_EQ(guest.online.side, 0);
    // The host gets its guest over HTTPS (quick matches always wait that way).
    ASSERT_TRUE(run_until([&] { return host.online.poll_step == 6; }));
    secrets = {host.online.room_key};
    EXPECT_EQ(host.online.token, guest.online.token);
    for (const qknet::json::Value& r : qklobby_test::requests_to(pair_lobby().log(), "/v1/random")) {
        qknet::json::Value body;
        ASSERT_TRUE(qknet::json::parse(r.get("body").string(), body));
        // Checks that the field is sent as a boolean; either value passes.
        EXPECT_EQ(body.get("qm_listed").kind, qknet::json::kind_bool);
    }
    datagrams(host.online, guest.online);
}

TEST_F(OnlinePair, HiddenAddressesGoThroughTheRelay) {
    OnlineSettings sa = Player::settings_for(pair_lobby().url(), "ANN"), sb = Player::settings_for(pair_lobby().url(), "BOB");
    sa.hide_ip = sb.hide_ip = 1;
    tr::line line;
    ASSERT_TRUE(a.online.host_code(sa, line, ""));
    ASSERT_TRUE(run_until([&] { return a.online.poll_step == 3; })) << tr::render_english(a.online.status);
    ASSERT_TRUE(b.online.join_code(sb, a.online.code, line, false));
    ASSERT_TRUE(run_until([&] { return began(a) && began(b) && a.online.poll_step == 6; }));
    secrets = {a.online.room_key, a.online.watch_key};
    for (const char* path : {"/v1/host", "/v1/join"}) {
        const qknet::json::Value o = offer(path);
        // The kind is checked apart from the emptiness, so a hidden address must still send the
        // field as an array.
        EXPECT_EQ(o.get("cands").kind, qknet::json::kind_array) << path;
        EXPECT_TRUE(o.get("cands").items.empty()) << path;
        EXPECT_EQ(qknet::address_host(o.get("relay").string()), "127.0.0.1") << path;
    }
    // Neither side was given a direct candidate, so the relayed addresses are what the links have
    // to reach each other.
    datagrams(a.online, b.online);
}

TEST_F(OnlinePair, ByAddressWithNoLobby) {
    // Unsets the variable for this case, so that an empty lobby setting cannot be filled from the
    // environment.
    const scoped_env none("QK_LOBBY", nullptr);
    OnlineSettings sa = Player::settings_for("", "ANN");
    sa.port = free_udp_port();
    tr::line line;
    ASSERT_TRUE(a.online.host_address(sa, line)) << tr::render_english(line);
    EXPECT_EQ(a.online.phase, 1);
    OnlineSettings sb = Player::settings_for("", "BOB");
    // Uses the port the host's link really bound, read back from the link.
    sb.address = "127.0.0.1:" + std::to_string(a.online.udp_link->local_port());
    ASSERT_TRUE(b.online.join_address(sb, line)) << tr::render_english(line);
    EXPECT_EQ(b.online.phase, 2);
    EXPECT_EQ(b.online.peer_address, sb.address);
    // The lobby starts say there is none, and nothing reaches a lobby.
    Player c;
    // Two ways of having no lobby, an empty setting with the variable unset and the word none,
    // must both be refused with NO_LOBBY.
    EXPECT_FALSE(c.online.host_code(Player::settings_for("", "C"), line, ""));
    EXPECT_EQ(line.id, tr::NO_LOBBY);
    EXPECT_FALSE(c.online.peek_code(Player::settings_for("none", "C"), "KXQ4M7", line));
    EXPECT_EQ(line.id, tr::NO_LOBBY);
    EXPECT_TRUE(pair_lobby().log().items.empty());
}

}  // namespace
