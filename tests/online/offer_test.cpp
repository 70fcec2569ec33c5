// The bodies that tell the lobby who this is and how to reach this player,
// compared as exact text: without a room link, with one, with one holding a
// relay on the TURN fixture, and a random match's candidates.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/board/boot_program.h"
#include "net/address_text.h"
#include "net/json.h"
#include "net/room_link.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "room_link_support.h"
#include "turn_server.h"

namespace {

/// The system's sockets, but the probe for this machine's address finds the
/// address the test chooses (or nothing), so no test depends on the network.
struct OfferProbeSockets : qknet_test::FaultySockets {
    std::string local;  ///< what the probe finds; empty: nothing
    // Handle of the socket last connected to port 53, or `invalid_socket` while there is none;
    // `local_name` answers for this handle alone.
    qknet::SocketHandle probe = qknet::invalid_socket;

    // Port 53 marks the probe. Its connect never reaches the base class, and with an empty `local`
    // it fails, which stands for a machine without an address. Any other port goes through as
    // usual.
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
        // The system may hand a closed handle's number out again; without this reset a later
        // socket could be given the probe's address.
        if (s == probe) probe = qknet::invalid_socket;
        FaultySockets::close(s);
    }
};

struct OfferJson : testing::Test {
    OfferProbeSockets sockets;  // outlives the object's room link
    kestrel board{boot_program::regions()};
    Online online{board, true};

    void SetUp() override {
        // The content number must come out as 16 lowercase hex digits with its leading zero kept,
        // as `identity` below spells it.
        online.identity = {"qk1", "v1.5.0", 0x0123456789ABCDEFull, "ANN", "R"};
    }
    /// Opens a room link for the object on the test's sockets.
    void open_link(const std::string& local) {
        // Set before the link exists, so that whenever it probes it finds this case's address.
        sockets.local = local;
        // When a test calls this again, the assignment destroys the previous link before the new
        // one is opened.
        online.room_link = std::make_unique<qknet::RoomLink>(sockets);
        online.room_link->set_loopback_ok(true);
        std::string error;
        ASSERT_TRUE(online.room_link->open(0, error)) << error;
    }
    // The port is known only after `open(0)`, so expected texts have to be built after
    // `open_link`.
    std::string port() { return std::to_string(online.room_link->local_port()); }
};

// Shared start of each body, without braces, so that a test can close it at once or go on with
// more fields.
const std::string identity = R"("game":"qk1","version":"v1.5.0","content":"0123456789abcdef")";

TEST_F(OfferJson, WithoutARoomLink) {
    EXPECT_EQ(game_json(online), "{" + identity + "}");
    EXPECT_EQ(offer_json(online, ""), "{" + identity + R"(,"name":"ANN","cands":[],"relay":"","watchable":true})");
    // The extra text goes in unchanged before the closing brace, so it has to bring its own
    // leading comma.
    EXPECT_EQ(offer_json(online, R"(,"want":"KXQ4M7","persist":true)"),
              "{" + identity + R"(,"name":"ANN","cands":[],"relay":"","watchable":true,"want":"KXQ4M7","persist":true})");
    online.random_match = 1;
    // `qm_listed` appears only for a random match, and comes before the extra text.
    EXPECT_EQ(offer_json(online, R"(,"ticket":"00ff")"),
              "{" + identity + R"(,"name":"ANN","cands":[],"relay":"","watchable":true,"qm_listed":true,"ticket":"00ff"})");
    // `random_match` is still 1 here: turning the listing off writes false, it doesn't drop the
    // field.
    online.settings.quick_listed = 0;
    EXPECT_EQ(offer_json(online, ""),
              "{" + identity + R"(,"name":"ANN","cands":[],"relay":"","watchable":true,"qm_listed":false})");
}

TEST_F(OfferJson, ANameOfAnyBytesReadsBackAsTheSameText) {
    // Quote, backslash, control bytes, DEL and a two-byte UTF-8 letter. The NUL is added as a char
    // because a string built from a literal would end at it.
    const std::string name = std::string("Q\"U\\O\x01T\x1f\nE\x7f\xc3\xa9") + '\0' + "Z";
    online.identity.name = name;
    qknet::json::Value v;
    // Parsed back instead of compared as text, so the test doesn't fix which escapes the writer
    // picks.
    ASSERT_TRUE(qknet::json::parse(offer_json(online, ""), v));
    EXPECT_EQ(v.get("name").string(), name);
    EXPECT_EQ(v.get("watchable").kind, qknet::json::kind_bool);
}

TEST_F(OfferJson, WithARoomLinkARandomMatchDropsLocalAddresses) {
    struct Case {
        std::string local;
        bool local_form;
    };
    const Case cases[] = {
        {"10.1.2.3", true},      {"172.16.0.1", true},  {"172.31.255.9", true}, {"192.168.0.7", true},
        {"169.254.3.4", true},   {"172.32.0.1", false}, {"172.15.0.1", false},  {"192.169.0.1", false},
        {"203.0.113.45", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        open_link(c.local);
        const std::string cand = "\"" + c.local + ":" + port() + "\"";
        // The previous pass left this at 1.
        online.random_match = 0;
        EXPECT_EQ(offer_json(online, ""),
                  "{" + identity + R"(,"name":"ANN","cands":[)" + cand + R"(],"relay":"","watchable":true})");
        online.random_match = 1;
        EXPECT_EQ(offer_json(online, ""), "{" + identity + R"(,"name":"ANN","cands":[)" +
                                              (c.local_form ? "" : cand) +
                                              R"(],"relay":"","watchable":true,"qm_listed":true})");
    }
    // No local address found: no candidate.
    open_link("");
    EXPECT_TRUE(online.room_link->candidates().empty());
}

TEST_F(OfferJson, PublicIpv6StaysAndUniqueOrLinkLocalGoes) {
    struct Case {
        std::string seen;
        bool local_form;
    };
    // Unique local addresses are fc00::/7, which takes in both fc and fd; fe80:: is link-local.
    const Case cases[] = {
        {"[2001:db8::7]:4000", false}, {"[fd12::5]:4000", true}, {"[fc00::1]:4000", true},
        {"[fe80::1]:4000", true},      {"[2a00:1450::1]:4000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seen);
        // With no local address, the one the STUN answer reports is the only candidate.
        open_link("");
        // The public address, as a STUN server of the test's sees it.
        qknet_test::LoopbackSocket stun_server;
        online.room_link->set_stun(stun_server.address());
        // Polling sends the binding request that is then picked out of the sockets' record.
        online.room_link->poll();
        const auto asked = qknet_test::of_type(qknet_test::stun_sent(sockets, 0, stun_server.address()),
                                               qknet::stun::binding_request);
        ASSERT_FALSE(asked.empty());
        // STUN matches an answer to its request by transaction ID, so the answer is built from the
        // last request sent.
        qknet::stun::Message seen = qknet_test::answer_to(asked.back().message, qknet::stun::binding_success);
        seen.add_address(qknet::stun::xor_mapped_address, qknet_test::endpoint_of(c.seen));
        stun_server.send("127.0.0.1:" + port(), qknet::stun::encode(seen, {}));
        qknet_test::deliver(*online.room_link);
        // The link keeps even a local-form address as a candidate; it is left out only when the
        // offer is written.
        ASSERT_EQ(online.room_link->candidates(), std::vector<std::string>{c.seen});
        online.random_match = 1;
        EXPECT_EQ(offer_json(online, ""), "{" + identity + R"(,"name":"ANN","cands":[)" +
                                              (c.local_form ? "" : "\"" + c.seen + "\"") +
                                              R"(],"relay":"","watchable":true,"qm_listed":true})");
        // `sockets` outlives this pass's link, so its record is emptied for the next pass to find
        // only its own requests.
        sockets.sent.clear();
    }
}

TEST_F(OfferJson, WithARelay) {
    qknet_test::TurnServer turn;
    ASSERT_TRUE(turn.running()) << turn.error();
    open_link("192.168.5.6");
    online.room_link->set_relay(turn.address(), qknet_test::TurnServer::user, qknet_test::TurnServer::password);
    // Getting a relay address takes exchanges with the server, so the link is polled until it has
    // one, for at most 10 seconds.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<u8> out;
    while (online.room_link->relay_address().empty() && std::chrono::steady_clock::now() < give_up) {
        online.room_link->poll();
        while (online.room_link->receive(out)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string relay = online.room_link->relay_address();
    ASSERT_FALSE(relay.empty()) << online.room_link->gather_text(masked_text);
    const std::vector<std::string> cands = online.room_link->candidates();
    ASSERT_FALSE(cands.empty());
    // Only the first candidate is fixed; others may follow, so the expected list is written from
    // what the link reports.
    EXPECT_EQ(cands[0], "192.168.5.6:" + port());
    EXPECT_EQ(offer_json(online, ""), "{" + identity + R"(,"name":"ANN","cands":)" +
                                          qknet::json::write_string_list(cands) + R"(,"relay":)" +
                                          qknet::json::quote(relay) + R"(,"watchable":true})");
    // Relay only: no candidate, the relay stays.
    online.room_link->set_relay_only(true);
    EXPECT_EQ(offer_json(online, ""),
              "{" + identity + R"(,"name":"ANN","cands":[],"relay":)" + qknet::json::quote(relay) +
                  R"(,"watchable":true})");
}

}  // namespace
