// The test lobby's countries: one country for every client, or countries by
// arrival for clients on one loopback address (the first to ask or register
// gets the first country, the next the second, later ones the last).

#include <gtest/gtest.h>

#include <string>

#include "lobby_server.h"

namespace {

using qklobby_test::LobbyServer;

std::string offer(const std::string& name, const std::string& cand, const std::string& more = "") {
    return R"({"game":"qk1","version":"v1","content":"c1","name":")" + name + R"(","cands":[")" + cand +
           R"("],"relay":"")" + more + "}";
}

qknet::json::Value post(const LobbyServer& lobby, const std::string& path, const std::string& body) {
    int status = 0;
    qknet::json::Value v;
    const std::string text = lobby.control("POST", path, body, &status);
    EXPECT_EQ(status, 200) << path << ": " << text;
    EXPECT_TRUE(qknet::json::parse(text, v)) << text;
    return v;
}

/// Two clients, one after the other: each asks for its relay, then one hosts and the other joins.
struct seen_countries {
    std::string host_turn, guest_turn, host_sees_guest, guest_sees_host, listed_p1, listed_p2, third_turn;
};

seen_countries meet(const LobbyServer& lobby, const std::string& host_name, const std::string& guest_name) {
    seen_countries s;
    const std::string game = R"({"game":"qk1","version":"v1","content":"c1"})";
    s.host_turn = post(lobby, "/v1/turn", game).get("country").string();
    const qknet::json::Value room = post(lobby, "/v1/host", offer(host_name, "127.0.0.1:4001"));
    s.guest_turn = post(lobby, "/v1/turn", game).get("country").string();
    const std::string code = room.get("code").string();
    s.guest_sees_host =
        post(lobby, "/v1/join", offer(guest_name, "127.0.0.1:4002", R"(,"code":")" + code + "\""))
            .get("country")
            .string();
    s.host_sees_guest =
        post(lobby, "/v1/wait", R"({"code":")" + code + R"(","key":")" + room.get("key").string() + "\"}")
            .get("guest")
            .get("country")
            .string();
    qknet::json::Value list;
    EXPECT_TRUE(qknet::json::parse(lobby.control("GET", "/v1/online"), list));
    s.listed_p1 = list.get("rooms").items.at(0).get("p1").get("country").string();
    s.listed_p2 = list.get("rooms").items.at(0).get("p2").get("country").string();
    s.third_turn = post(lobby, "/v1/turn", game).get("country").string();
    return s;
}

TEST(TestLobby, CountriesGoByArrivalAndEveryoneElseIsSeenInOne) {
    {
        LobbyServer::Options o;
        o.countries = "DE,JP";
        LobbyServer lobby(o);
        ASSERT_TRUE(lobby.running()) << lobby.error();
        // Both named alike: the addresses still tell them apart.
        const seen_countries s = meet(lobby, "PLAYER", "PLAYER");
        EXPECT_EQ(s.host_turn, "DE");
        EXPECT_EQ(s.guest_turn, "JP");
        EXPECT_EQ(s.guest_sees_host, "DE");
        EXPECT_EQ(s.host_sees_guest, "JP");
        EXPECT_EQ(s.listed_p1, "DE");
        EXPECT_EQ(s.listed_p2, "JP");
        EXPECT_EQ(s.third_turn, "JP") << "past the list's end: its last";
        // A reset starts the arrivals again.
        lobby.reset();
        const seen_countries again = meet(lobby, "ANN", "BOB");
        EXPECT_EQ(again.host_turn, "DE");
        EXPECT_EQ(again.host_sees_guest, "JP");
        EXPECT_EQ(again.guest_sees_host, "DE");
    }
    {
        LobbyServer::Options o;
        o.country = "FR";
        LobbyServer lobby(o);
        ASSERT_TRUE(lobby.running()) << lobby.error();
        const seen_countries s = meet(lobby, "ANN", "BOB");
        for (const std::string& c : {s.host_turn, s.guest_turn, s.guest_sees_host, s.host_sees_guest, s.listed_p1,
                                     s.listed_p2, s.third_turn})
            EXPECT_EQ(c, "FR");
    }
}

}  // namespace
