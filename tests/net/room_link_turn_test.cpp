// Room links against a real TURN server (coturn's turnserver) on loopback:
// each test gathers, exchanges candidates as the online service would, runs
// the toy game's handshake through the links and then a few hundred frames of
// inputs messages. Waits are bounded; nothing asserts how long anything took.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/session.h"
#include "room_link_support.h"
#include "session_harness.h"
#include "toy_game.h"
#include "turn_server.h"

using namespace qknet;
using namespace qknet_test;

namespace {

// The mask for failure messages: it returns the address unchanged, since without a mask
// gather_text shows no addresses and a failed run would be hard to read.
std::string shown(const std::string& address) { return address; }

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

std::string port_of(RoomLink& link) { return std::to_string(link.local_port()); }

/// A link as the online code makes it for a match on this machine.
std::unique_ptr<RoomLink> opened_link() {
    // The link is returned even if open failed, because an ASSERT can't be used in a function that
    // returns a value; the test then fails at its next steps.
    auto link = std::make_unique<RoomLink>();
    link->set_loopback_ok(true);
    std::string error;
    EXPECT_TRUE(link->open(0, error)) << error;
    return link;
}

/// Runs the links as the online code does before a session exists (receiving,
/// throwing away) until every one has gathered; false at the bound.
bool gather(std::initializer_list<RoomLink*> links) {
    // A generous bound against hanging, not a measure of speed.
    const double give_up = steady_clock_ms() + 20000;
    for (;;) {
        bool all = true;
        for (RoomLink* link : links) {
            bytes ignored;
            // Receiving is what moves gathering along, as the answers of the STUN and TURN server
            // come in on the same socket. Each link is drained before its state is read, so one
            // slow link doesn't hold up the others.
            while (link->receive(ignored)) {
            }
            all = all && link->gathered();
        }
        if (all) return true;
        if (steady_clock_ms() > give_up) return false;
        pause();
    }
}

/// The loopback candidates a link publishes in these tests.
std::vector<std::string> loopback_candidates(RoomLink& link) {
    std::vector<std::string> out = {"127.0.0.1:" + port_of(link)};
    // The IPv6 address is offered only where the machine has one; a test must therefore accept
    // either family as the path.
    if (ipv6_loopback_present()) out.push_back("[::1]:" + port_of(link));
    return out;
}

/// A host and a joiner session of the toy game over two room links.
struct TurnMatch {
    // Also the least number of datagrams each path must have received before settle and
    // expect_played are content.
    static constexpr int frames = 300;

    // Members are initialised in the order of declaration, so the games must stand before the
    // sessions that are handed them.
    ToyGame host_game, joiner_game;
    Session host, joiner;

    TurnMatch(RoomLink& host_link, RoomLink& joiner_link)
        : host(host_link, host_game, peer_info("HOSTY"), {}, true, start_blob()),
          joiner(joiner_link, joiner_game, peer_info("JOINY"), {}, false, {}) {}

    static bytes start_blob() {
        bytes blob(3000); // three chunks
        // A fixed pattern, so a later call gives the same bytes to compare with. Values wrap at
        // 256: index 36 gives 255 and index 37 gives 262 - 256 = 6.
        for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<u8>(i * 7 + 3);
        return blob;
    }

    void poll() {
        host.poll(steady_clock_ms());
        joiner.poll(steady_clock_ms());
    }

    /// The handshake, then each side's inputs message every frame; false when it did not get there.
    bool play() {
        const double give_up = steady_clock_ms() + 20000;
        // The handshake is done when both sessions reach state 1. State 2 on either side ends the
        // wait at once, since the loop needn't run to its bound for a match that can't start.
        while ((host.state != 1 || joiner.state != 1) && host.state != 2 && joiner.state != 2 &&
               steady_clock_ms() < give_up) {
            poll();
            pause();
        }
        if (host.state != 1 || joiner.state != 1) return false;
        for (int frame = 0; frame < frames; ++frame) {
            // Both sides send before either is polled. The pause sets the pace at about a
            // millisecond a frame, much faster than a real game.
            host.send_inputs();
            joiner.send_inputs();
            poll();
            pause();
        }
        return true;
    }

    /// Polls until both links got at least a frame's worth of datagrams on their paths (bounded).
    void settle(RoomLink& host_link, RoomLink& joiner_link) {
        // Datagrams may still be on their way when play returns, so the counts are given time to
        // reach the target; at the bound settle just returns and leaves the failure to the checks
        // after it.
        const double give_up = steady_clock_ms() + 10000;
        while ((path_got(host_link) < frames || path_got(joiner_link) < frames) && steady_clock_ms() < give_up) {
            poll();
            pause();
        }
    }

    /// Datagrams received on the link's fixed path.
    static int path_got(const RoomLink& link) {
        const RoomLink::State& s = link.state();
        const auto found = s.route_counts.find(s.fixed_route.key());
        // Before the path is fixed this is 0, whatever other routes have received. No test in this
        // file calls lock, so the path has to be fixed while the sessions run.
        return s.path_fixed && found != s.route_counts.end() ? found->second.got : 0;
    }

    void expect_played(RoomLink& host_link, RoomLink& joiner_link) {
        settle(host_link, joiner_link);
        EXPECT_EQ(host.state, 1);
        EXPECT_EQ(joiner.state, 1);
        // Only the joiner's copy says anything: the blob starts at the host and has to arrive
        // whole through the link.
        EXPECT_EQ(joiner_game.blob, start_blob());
        EXPECT_TRUE(host.peer_seen);
        EXPECT_TRUE(joiner.peer_seen);
        EXPECT_GE(path_got(host_link), frames);
        EXPECT_GE(path_got(joiner_link), frames);
    }
};

bool one_of(const std::string& text, const std::string& prefix, const std::vector<std::string>& addresses) {
    for (const std::string& a : addresses)
        if (text == prefix + a) return true;
    return false;
}

} // namespace

TEST(RoomLinkTurn, TwoLinksReachEachOtherDirectlyAndTheServerShowsTheirAddresses) {
    TurnServer server;
    ASSERT_TRUE(server.running()) << server.error();
    const std::unique_ptr<RoomLink> a = opened_link(), b = opened_link();
    a->set_stun(server.address());
    b->set_stun(server.address());
    ASSERT_TRUE(gather({a.get(), b.get()}));
    // On loopback no address translation lies between link and server, so the address the server
    // sees is the link's own, with the same port.
    EXPECT_EQ(a->public_address(), "127.0.0.1:" + port_of(*a));
    EXPECT_EQ(b->public_address(), "127.0.0.1:" + port_of(*b));

    const std::vector<std::string> to_a = loopback_candidates(*a), to_b = loopback_candidates(*b);
    // The last argument names the hosting side. Exactly one link of a pair gets true, matching the
    // sessions that TurnMatch builds with the host first.
    a->set_peer(to_b, "", true);
    b->set_peer(to_a, "", false);
    TurnMatch match(*a, *b);
    ASSERT_TRUE(match.play()) << a->gather_text(shown) << " / " << b->gather_text(shown);
    match.expect_played(*a, *b);
    EXPECT_TRUE(one_of(a->path_text(), "to ", to_b)) << a->path_text();
    EXPECT_TRUE(one_of(b->path_text(), "to ", to_a)) << b->path_text();
    EXPECT_FALSE(a->via_relay());
    EXPECT_FALSE(b->via_relay());
}

TEST(RoomLinkTurn, TwoRelayOnlyLinksPlayThroughTheRelay) {
    TurnServer server;
    ASSERT_TRUE(server.running()) << server.error();
    const std::unique_ptr<RoomLink> a = opened_link(), b = opened_link();
    for (RoomLink* link : {a.get(), b.get()}) {
        // Set before gathering, so that the link has no direct address to offer at any point.
        link->set_relay_only(true);
        link->set_relay(server.address(), TurnServer::user, TurnServer::password);
    }
    ASSERT_TRUE(gather({a.get(), b.get()}));
    const std::string relayed_a = a->relay_address(), relayed_b = b->relay_address();
    ASSERT_FALSE(relayed_a.empty()) << a->gather_text(shown);
    ASSERT_FALSE(relayed_b.empty()) << b->gather_text(shown);
    EXPECT_TRUE(relayed_a.starts_with("127.0.0.1:"));
    EXPECT_TRUE(a->candidates().empty());

    // Each knows only the other's relayed address.
    a->set_peer({}, relayed_b, true);
    b->set_peer({}, relayed_a, false);
    TurnMatch match(*a, *b);
    ASSERT_TRUE(match.play()) << a->gather_text(shown) << " / " << b->gather_text(shown);
    match.expect_played(*a, *b);
    EXPECT_TRUE(a->via_relay());
    EXPECT_TRUE(b->via_relay());
    // Two relays are in the way: a sends through its own to the address b's relay holds for b, and
    // the text names both parts.
    EXPECT_EQ(a->path_text(), "through this side's relay to " + relayed_b);
    EXPECT_EQ(b->path_text(), "through this side's relay to " + relayed_a);
    const std::string status = a->gather_text(shown);
    EXPECT_TRUE(status.starts_with("relay ready")) << status;
    // A TURN relay passes data only from peers it has been given a permission for, so the status
    // must show one for b's relayed address.
    EXPECT_NE(status.find("; the relay let through " + relayed_b), std::string::npos) << status;
    EXPECT_NE(status.find("; through this side's relay to " + relayed_b + ": sent "), std::string::npos) << status;
    EXPECT_EQ(status.find(TurnServer::password), std::string::npos);
}

TEST(RoomLinkTurn, ARelayOnlyJoinerAndADirectHostMeetAtTheJoinersRelayedAddress) {
    TurnServer server;
    ASSERT_TRUE(server.running()) << server.error();
    const std::unique_ptr<RoomLink> host = opened_link(), joiner = opened_link();
    joiner->set_relay_only(true);
    joiner->set_relay(server.address(), TurnServer::user, TurnServer::password);
    ASSERT_TRUE(gather({host.get(), joiner.get()}));
    const std::string relayed = joiner->relay_address();
    ASSERT_FALSE(relayed.empty()) << joiner->gather_text(shown);

    // The relay-only joiner offers no candidates, so its relayed address is the only thing the
    // host has to send to.
    host->set_peer(joiner->candidates(), relayed, true);
    joiner->set_peer({"127.0.0.1:" + port_of(*host)}, host->relay_address(), false);
    TurnMatch match(*host, *joiner);
    ASSERT_TRUE(match.play()) << host->gather_text(shown) << " / " << joiner->gather_text(shown);
    match.expect_played(*host, *joiner);
    // One path seen from both ends. The host sends plain datagrams to an address that happens to
    // be a relay's, while the joiner wraps its own, yet both report via_relay.
    EXPECT_EQ(host->path_text(), "to " + relayed);
    EXPECT_TRUE(host->via_relay());
    EXPECT_EQ(joiner->path_text(), "through this side's relay to 127.0.0.1:" + port_of(*host));
    EXPECT_TRUE(joiner->via_relay());
}

TEST(RoomLinkTurn, AWrongPasswordEndsInARefusedLogin) {
    TurnServer server;
    ASSERT_TRUE(server.running()) << server.error();
    const std::unique_ptr<RoomLink> link = opened_link();
    link->set_relay(server.address(), TurnServer::user, "not-the-password");
    // A refused login also ends gathering. Otherwise the wait would run to its bound and a match
    // that could do without the relay would be held up.
    ASSERT_TRUE(gather({link.get()}));
    EXPECT_TRUE(link->gathered());
    EXPECT_EQ(link->relay_address(), "");
    const std::string status = link->gather_text(shown);
    EXPECT_TRUE(status.starts_with("relay failed")) << status;
    EXPECT_NE(status.find("the relay refused the login"), std::string::npos) << status;
    EXPECT_EQ(status.find("not-the-password"), std::string::npos);
}

TEST(RoomLinkTurn, ALostPermissionIsAskedAgainAndTheRelayedRouteCarriesDatagramsWithinASecond) {
    TurnServer server;
    ASSERT_TRUE(server.running()) << server.error();
    // Each side's first CreatePermission is lost on the way to the relay.
    FaultySockets lossy_a, lossy_b;
    // Each counter is the number of CreatePermission requests still to be swallowed. The sockets
    // are declared before the links, so they outlive them.
    lossy_a.lose_permissions = lossy_b.lose_permissions = 1;
    RoomLink a(lossy_a), b(lossy_b);
    std::string error;
    for (RoomLink* link : {&a, &b}) {
        link->set_loopback_ok(true);
        ASSERT_TRUE(link->open(0, error)) << error;
        link->set_relay_only(true);
        link->set_relay(server.address(), TurnServer::user, TurnServer::password);
    }
    ASSERT_TRUE(gather({&a, &b}));
    const std::string relayed_a = a.relay_address(), relayed_b = b.relay_address();
    ASSERT_FALSE(relayed_a.empty()) << a.gather_text(shown);
    ASSERT_FALSE(relayed_b.empty()) << b.gather_text(shown);

    a.set_peer({}, relayed_b, true);
    b.set_peer({}, relayed_a, false);
    // Nothing has been polled since set_peer, so both counters at 0 show that set_peer itself asks
    // for the permission, and that both first requests are now lost.
    EXPECT_EQ(lossy_a.lose_permissions + lossy_b.lose_permissions, 0);
    TurnMatch match(a, b);
    // Unlike path_got, this looks at the relay route by its key and doesn't need the path to be
    // fixed, which may not have happened yet.
    const auto got_through_relay = [](const RoomLink& link, const std::string& to) {
        const auto found = link.state().route_counts.find(RoomLink::Route{to, true}.key());
        return found == link.state().route_counts.end() ? 0 : found->second.got;
    };
    // Here the bound is part of what is tested: data can only get through within the second if the
    // lost request is repeated soon.
    const double until = steady_clock_ms() + 1000;
    while ((got_through_relay(a, relayed_b) == 0 || got_through_relay(b, relayed_a) == 0) &&
           steady_clock_ms() < until) {
        // Polling the sessions drives their handshake, and its datagrams are the traffic that is
        // being counted.
        match.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(got_through_relay(a, relayed_b), 0) << a.gather_text(shown);
    EXPECT_GT(got_through_relay(b, relayed_a), 0) << b.gather_text(shown);
    // The same match goes on: play takes up the handshake wherever the loop above left it.
    ASSERT_TRUE(match.play()) << a.gather_text(shown) << " / " << b.gather_text(shown);
    match.expect_played(a, b);
}
