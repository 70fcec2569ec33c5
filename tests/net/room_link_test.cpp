// The room link's socket, peer candidates, routes, sending and receiving,
// knocks, learning, the fixed path and the status text, over real loopback
// sockets; 127.0.0.2 and 127.0.0.3 (all of 127/8 answers on loopback) serve
// as strangers. The candidate lists are the tests' own, so nothing depends on
// the machine's addresses.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "room_link_support.h"

using namespace qknet;
using namespace qknet_test;

namespace {

bool has(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// A route that was never used has no entry in the map, so this hands back a static default count;
// tests can then compare got or knocks with 0 without checking for the entry. Keys are "d " plus
// the address for a direct route and "r " plus the address for one through this side's relay.
const RoomLink::RouteCount& count_of(const RoomLink& link, const std::string& key) {
    static const RoomLink::RouteCount none;
    const auto& counts = link.state().route_counts;
    const auto found = counts.find(key);
    return found == counts.end() ? none : found->second;
}

} // namespace

// Opening

TEST(RoomLinkOpen, FailuresGiveTheirTexts) {
    struct Row {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything; each gets
        // the sockets of its own row's link as the argument.
        void (*arrange)(FaultySockets&);
        u16 port;
        std::string text;
    };
    // The number of failing binds follows from the fallback to port 0. With port 0 asked for, one
    // failure ends it; with 40000 the first failure leads to a second try on port 0, so both must
    // fail before open gives up.
    const Row rows[] = {
        {"the network does not start", [](FaultySockets& s) { s.fail_start = true; }, 0,
         "Couldn't start the network (Winsock)."},
        {"no UDP socket of either family",
         [](FaultySockets& s) {
             // Both families have to fail, because a link that can't get an IPv6 socket goes on
             // with an IPv4 one.
             s.fail_ipv6 = true;
             s.fail_ipv4 = true;
         },
         0, "Couldn't open a UDP socket: error " + std::to_string(EAFNOSUPPORT)},
        {"port 0 cannot be bound", [](FaultySockets& s) { s.fail_binds = 1; }, 0,
         "Couldn't open a port: error " + std::to_string(EADDRINUSE)},
        {"neither the port nor port 0", [](FaultySockets& s) { s.fail_binds = 2; }, 40000,
         "Couldn't open a port: error " + std::to_string(EADDRINUSE)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Passing false leaves the link unopened, so the row's faults are in place before open
        // runs.
        TestLink t(false);
        row.arrange(t.sockets);
        std::string error;
        EXPECT_FALSE(t.link.open(row.port, error));
        EXPECT_EQ(error, row.text);
        EXPECT_EQ(t.link.local_port(), 0);
        // A link that failed to open counts as gathered, so a caller waiting for gathering to end
        // doesn't wait forever.
        EXPECT_TRUE(t.link.gathered());
    }
}

TEST(RoomLinkOpen, APortInUseFallsBackToAFreeOne) {
    TestLink first;
    // The first link stays open to the end of the test; its socket is what keeps the port taken.
    const u16 taken = first.link.local_port();
    ASSERT_NE(taken, 0);
    TestLink second(false);
    std::string error;
    ASSERT_TRUE(second.link.open(taken, error)) << error;
    EXPECT_NE(second.link.local_port(), 0);
    EXPECT_NE(second.link.local_port(), taken);
    EXPECT_EQ(second.sockets.closes, 1); // the socket that could not bind
    EXPECT_TRUE(second.link.state().dual_stack);
}

TEST(RoomLinkOpen, StartsTheNetworkOnceAndStopsItWhenDestroyed) {
    // Declared outside the inner block so that it outlives the link: the counters are read again
    // after the link's destructor has run.
    FaultySockets sockets;
    {
        RoomLink link(sockets);
        std::string error;
        ASSERT_TRUE(link.open(0, error));
        ASSERT_TRUE(link.open(0, error)); // a second open replaces the socket
        EXPECT_EQ(sockets.starts, 1);
        EXPECT_EQ(sockets.closes, 1);
    }
    // One close came from the second open and one from the destructor. The network is stopped
    // once, matching the single start, however many times the link was opened.
    EXPECT_EQ(sockets.closes, 2);
    EXPECT_EQ(sockets.stops, 1);
}

// The peer's candidates

TEST(RoomLinkPeer, KeepsEightCandidatesAndTheRelayedAddressAsANinth) {
    TestLink t;
    std::vector<std::string> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back("192.0.2." + std::to_string(i) + ":5000");
    t.link.set_peer(ten, "198.51.100.7:3478", false);
    const RoomLink::State& s = t.link.state();
    ASSERT_EQ(s.peer_candidates.size(), 9u);
    EXPECT_EQ(s.peer_candidates[7], "192.0.2.8:5000");
    EXPECT_EQ(s.peer_candidates[8], "198.51.100.7:3478");
    EXPECT_EQ(s.peer_relayed, "198.51.100.7:3478");
    EXPECT_TRUE(s.has_peer);
    EXPECT_FALSE(s.host_side);
}

TEST(RoomLinkPeer, DropsUnusableCandidatesWithoutCountingThem) {
    TestLink t(false);
    // Loopback has to be refused here, or the last three entries of the bad list would be usable
    // and take up places.
    t.link.set_loopback_ok(false);
    t.open();
    const std::vector<std::string> bad = {
        "",                     // empty
        "not an address",       // does not parse
        "192.0.2.1",            // no port
        "192.0.2.1:0",          // port 0
        "192.0.2.1:65536",      // port too large
        "224.0.0.1:5000",       // multicast
        "[ff02::1]:5000",       // IPv6 multicast
        "0.0.0.0:5000",         // any-address
        "127.0.0.1:5000",       // loopback without loopback_ok
        "[::1]:5000",           // the same
        "[::ffff:127.0.0.1]:5000", // mapped loopback reads as loopback
    };
    std::vector<std::string> given = bad;
    // Eleven unusable entries stand before these eight. If a dropped entry used up one of the
    // eight places, none of these would get in.
    for (int i = 1; i <= 8; ++i) given.push_back("192.0.2." + std::to_string(i) + ":7000");
    given.push_back("192.0.2.1:7000");               // a duplicate
    given.push_back("[::ffff:192.0.2.2]:7000");      // the same address in mapped form
    given.push_back("[2001:DB8:0:0:0:0:0:1]:9");     // a ninth usable one: no room
    // The relayed address is empty, which means the peer has none; it must add no ninth candidate
    // and leave peer_relayed empty.
    t.link.set_peer(given, "", true);
    const RoomLink::State& s = t.link.state();
    ASSERT_EQ(s.peer_candidates.size(), 8u);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(s.peer_candidates[i - 1], "192.0.2." + std::to_string(i) + ":7000");
    EXPECT_TRUE(s.peer_relayed.empty());
}

TEST(RoomLinkPeer, CandidatesAreMadeCanonical) {
    TestLink t;
    // Canonical form is what makes addresses comparable as text: the mapped IPv4 address becomes
    // plain dotted IPv4, and the IPv6 one is lower-cased and shortened. Without it one peer could
    // show up under two route keys.
    t.link.set_peer({"[::ffff:192.0.2.7]:3478", "[2001:DB8:0:0:0:0:0:1]:9"}, "[2001:db8::2]:10", false);
    const std::vector<std::string> expected = {"192.0.2.7:3478", "[2001:db8::1]:9", "[2001:db8::2]:10"};
    EXPECT_EQ(t.link.state().peer_candidates, expected);
}

TEST(RoomLinkPeer, IPv6CandidatesAreDroppedOnAnIPv4Socket) {
    TestLink t(false);
    // The fault must be set before open, since that is where the link settles on a dual-stack or
    // an IPv4 socket.
    t.sockets.fail_ipv6 = true;
    t.open();
    EXPECT_FALSE(t.link.state().dual_stack);
    // The relayed address goes through the same family check as the candidates, so an IPv6 one is
    // dropped too and doesn't linger in peer_relayed.
    t.link.set_peer({"[2001:db8::1]:9", "192.0.2.7:9"}, "[2001:db8::2]:9", false);
    EXPECT_EQ(t.link.state().peer_candidates, std::vector<std::string>{"192.0.2.7:9"});
    EXPECT_TRUE(t.link.state().peer_relayed.empty());
}

TEST(RoomLinkPeer, ARelayedAddressThatIsAlsoDirectIsNoRelay) {
    TestLink host;
    LoopbackSocket peer;
    // The same address is given as a direct candidate and as the relayed one. The direct entry
    // wins, so there is one candidate and peer_relayed stays empty.
    host.link.set_peer({peer.address()}, peer.address(), true);
    EXPECT_EQ(host.link.state().peer_candidates.size(), 1u);
    EXPECT_TRUE(host.link.state().peer_relayed.empty());
    peer.send(host.address(), qknp());
    ASSERT_EQ(deliver(host.link).size(), 1u);
    host.link.lock();
    EXPECT_TRUE(host.link.path_chosen());
    // The path can only count as relayed if its address equals peer_relayed, and that is empty
    // here.
    EXPECT_FALSE(host.link.via_relay());
    EXPECT_EQ(host.link.path_text(), "to " + peer.address());
}

TEST(RoomLinkPeer, APathToThePeersRelayedAddressRunsThroughARelay) {
    TestLink host;
    LoopbackSocket relayed, direct("127.0.0.2");
    host.link.set_peer({direct.address()}, relayed.address(), true);
    // Only the relayed address sends, so it is the last sender heard and the one lock will fix,
    // although a direct candidate was given as well.
    relayed.send(host.address(), qknp());
    ASSERT_EQ(deliver(host.link).size(), 1u);
    host.link.lock();
    // The relay here is the peer's, not this side's. The link sends plain datagrams to the relayed
    // address, so the path text says "to" and not "through this side's relay to", while via_relay
    // still reports a relay on the way.
    EXPECT_TRUE(host.link.via_relay());
    EXPECT_FALSE(host.link.relay_flag());
    EXPECT_EQ(host.link.path_text(), "to " + relayed.address());
}

// The hosting side

TEST(RoomLinkHost, SilentUntilHeardThenAnswersTheLastSenderAndAfterLockOnlyIt) {
    TestLink host;
    LoopbackSocket peer, other_port, stranger("127.0.0.2");
    host.link.set_peer({peer.address()}, "", true);
    // The mark is the number of datagrams sent so far; destinations_since then looks only at what
    // was sent after it.
    const std::size_t mark = host.sockets.sent.size();
    host.link.send("QKNP early", 10);
    EXPECT_EQ(host.sockets.sent.size(), mark) << "nothing goes out before the joiner is heard";

    // Before the path is fixed any netplay datagram passes: the session's token guards the rest.
    stranger.send(host.address(), qknp(12, 's'));
    EXPECT_EQ(deliver(host.link), std::vector<bytes>{qknp(12, 's')});
    // The host answers whoever it heard last, which at this point is the stranger, even though
    // that address was never a candidate.
    host.link.send("QKNP one", 8);
    EXPECT_EQ(host.destinations_since(mark).back(), stranger.address());

    peer.send(host.address(), qknp(12, 'p'));
    EXPECT_EQ(deliver(host.link), std::vector<bytes>{qknp(12, 'p')});
    // Having heard someone is not enough for a path: until lock the text stays "no way yet".
    EXPECT_EQ(host.link.path_text(), "no way yet");
    // Lock fixes the route of the last sender. The peer's datagram came after the stranger's, so
    // the peer gets the path; in the other order the stranger would have got it.
    host.link.lock();
    EXPECT_EQ(host.link.path_text(), "to " + peer.address());

    // Same address as the peer but another port. A fixed path is compared with its port, so this
    // one is refused just like the stranger.
    other_port.send(host.address(), qknp(12, 'o'));
    stranger.send(host.address(), qknp(12, 's'));
    peer.send(host.address(), qknp(12, 'q'));
    EXPECT_EQ(deliver(host.link), std::vector<bytes>{qknp(12, 'q')});
    const std::size_t before = host.sockets.sent.size();
    host.link.send("QKNP two", 8);
    EXPECT_EQ(host.destinations_since(before), std::vector<std::string>{peer.address()});
    // A datagram refused after lock is still counted on its sender's route, so the status text can
    // show that it came.
    EXPECT_EQ(count_of(host.link, "d " + other_port.address()).got, 1);
}

TEST(RoomLinkHost, KnocksEvery150msForThirtySecondsUntilThePathIsFixed) {
    TestLink host, joiner;
    host.link.set_peer({joiner.address()}, "", true);
    joiner.link.set_peer({host.address()}, "", false);
    int knocks = 0;
    std::size_t seen = 0;
    // The time is handed to the link, so 31 seconds pass without waiting. Steps of 50 ms are finer
    // than the 150 ms interval, which would expose knocks sent too early, and the last second
    // shows that they stop.
    for (double ms = 0; ms <= 31000; ms += 50) {
        host.at(ms);
        for (; seen < host.sockets.sent.size(); ++seen) {
            // A knock is QKNQ and four zero bytes. It differs from a netplay datagram in the
            // fourth letter, Q where netplay has P, and that keeps it from being taken for one.
            EXPECT_EQ(host.sockets.sent[seen].data, (std::vector<u8>{'Q', 'K', 'N', 'Q', 0, 0, 0, 0}));
            ++knocks;
        }
    }
    // 30000 / 150 = 200. The first goes out at 0 and the last at 199 * 150 = 29850; at 30000 the
    // time is up and none is sent.
    EXPECT_EQ(knocks, 200); // 0, 150, ... 29850
    // The joiner counts them on the route and hands none to its session.
    EXPECT_TRUE(wait_readable(joiner.link.state().socket));
    bytes out;
    while (joiner.link.receive(out)) ADD_FAILURE() << "a knock was delivered";
    // Only more than zero is asked for, not 200, because UDP doesn't promise that each knock
    // arrives.
    EXPECT_GT(count_of(joiner.link, "d " + host.address()).knocks, 0);
    EXPECT_EQ(count_of(joiner.link, "d " + host.address()).got, 0);
    EXPECT_EQ(joiner.link.state().unexpected_count, 0);

    TestLink fixed;
    LoopbackSocket peer;
    fixed.link.set_peer({peer.address()}, "", true);
    peer.send(fixed.address(), qknp());
    deliver(fixed.link);
    fixed.link.lock();
    const std::size_t mark = fixed.sockets.sent.size();
    // 1000 ms is well inside the thirty seconds, so the silence comes from the fixed path and not
    // from the time limit.
    fixed.at(1000);
    EXPECT_EQ(fixed.sockets.sent.size(), mark) << "no knocks once the path is fixed";
}

// The joining side

TEST(RoomLinkJoiner, SendsOnEveryRouteAndLearnsUpToFourNewPortsOfTheHost) {
    TestLink joiner;
    LoopbackSocket host, relayed("127.0.0.2");
    // The host and the relayed address sit on different loopback addresses. Learning goes by the
    // address without the port, so the two must differ for the test to tell them apart.
    joiner.link.set_peer({host.address()}, relayed.address(), false);
    std::vector<std::unique_ptr<LoopbackSocket>> ports;
    // One more port than can be learned, so that the fifth shows what happens at the limit.
    for (int i = 0; i < 5; ++i) ports.push_back(std::make_unique<LoopbackSocket>());
    for (auto& p : ports) {
        p->send(joiner.address(), qknp());
        EXPECT_EQ(deliver(joiner.link).size(), 1u);
    }
    const RoomLink::State& s = joiner.link.state();
    EXPECT_EQ(s.learned_count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(has(s.peer_candidates, ports[i]->address()));
    // The fifth port is past the limit of four: its datagram is delivered and counted, but the
    // link won't send to it.
    EXPECT_FALSE(has(s.peer_candidates, ports[4]->address()));
    EXPECT_EQ(count_of(joiner.link, "d " + ports[4]->address()).got, 1);

    // Another port of the relay's host is delivered but says nothing of the peer.
    LoopbackSocket relay_port("127.0.0.2");
    // A fresh link is needed, since the first has used up its four learned ports and would learn
    // nothing in any case.
    TestLink second;
    second.link.set_peer({host.address()}, relayed.address(), false);
    relay_port.send(second.address(), qknp());
    EXPECT_EQ(deliver(second.link).size(), 1u);
    EXPECT_EQ(second.link.state().learned_count, 0);

    // The joiner sends on the two given routes and the four learned ones.
    const std::size_t mark = joiner.sockets.sent.size();
    joiner.link.send("QKNP", 4);
    // The order matters too: host, relayed address, then the four learned ports as they were
    // heard, six destinations for one send.
    EXPECT_EQ(joiner.destinations_since(mark), std::vector<std::string>(s.peer_candidates.begin(),
                                                                         s.peer_candidates.end()));
}

TEST(RoomLinkJoiner, HearsOnlyThePeersHostsAndAfterLockOnlyItsRoute) {
    TestLink joiner;
    LoopbackSocket host, stranger("127.0.0.3");
    joiner.link.set_peer({host.address()}, "", false);
    stranger.send(joiner.address(), qknp());
    // Here the two sides differ. Before lock the hosting side delivers netplay datagrams from
    // anyone, while the joiner takes them only from addresses it was given.
    EXPECT_TRUE(deliver(joiner.link).empty());
    host.send(joiner.address(), qknp(20));
    EXPECT_EQ(deliver(joiner.link).size(), 1u);
    joiner.link.lock();
    EXPECT_EQ(joiner.link.path_text(), "to " + host.address());
    const std::size_t mark = joiner.sockets.sent.size();
    joiner.link.send("QKNP", 4);
    EXPECT_EQ(joiner.destinations_since(mark), std::vector<std::string>{host.address()});
}

TEST(RoomLinkJoiner, LockBeforeAnythingArrivedFixesNothing) {
    TestLink joiner;
    joiner.link.set_peer({"192.0.2.1:9"}, "", false);
    // Nothing has been heard from the candidate, so there is no last route to fix; lock leaves the
    // link as it was and may be called again later.
    joiner.link.lock();
    EXPECT_FALSE(joiner.link.path_chosen());
    EXPECT_EQ(joiner.link.path_text(), "no way yet");
}

TEST(RoomLinkJoiner, ForgetPeerEndsTheRoutingAndKeepsTheCounts) {
    TestLink joiner;
    LoopbackSocket host;
    joiner.link.set_peer({host.address()}, "", false);
    host.send(joiner.address(), qknp());
    deliver(joiner.link);
    joiner.link.lock();
    joiner.link.forget_peer();
    EXPECT_FALSE(joiner.link.path_chosen());
    EXPECT_TRUE(joiner.link.routes().empty());
    const std::size_t mark = joiner.sockets.sent.size();
    joiner.link.send("QKNP", 4);
    // With no peer there is no destination, so send does nothing; the socket itself stays open.
    EXPECT_EQ(joiner.sockets.sent.size(), mark);
    // The counts outlive the peer, so a status text made after the match can still say what
    // arrived.
    EXPECT_EQ(count_of(joiner.link, "d " + host.address()).got, 1);
}

// Through this side's relay

TEST(RoomLinkRelayOnly, OffersNothingDirectAndTakesOnlyWhatTheRelayCarries) {
    TestLink joiner;
    LoopbackSocket relay, host;
    joiner.link.set_relay_only(true);
    make_relay_ready(joiner, relay, "127.0.0.1:49999");
    EXPECT_TRUE(joiner.link.candidates().empty());
    // The private address gets no relay route, since a relay elsewhere couldn't reach it. The
    // loopback host is kept only because these links allow loopback.
    joiner.link.set_peer({host.address(), "10.0.0.7:5000"}, "", false);
    const std::vector<RoomLink::Route> routes = joiner.link.routes();
    ASSERT_EQ(routes.size(), 1u) << "relay routes only, none to a private address";
    // The second member of a Route says that it runs through this side's relay; it is what turns
    // the key from "d " into "r ".
    EXPECT_EQ(routes[0], (RoomLink::Route{host.address(), true}));

    // Sending wraps the datagram in a Send indication to the relay.
    const std::size_t mark = joiner.sockets.sent.size();
    joiner.link.send("QKNP hello", 10);
    const std::vector<SentMessage> sent = joiner.stun_since(mark);
    ASSERT_EQ(sent.size(), 1u);
    // On the wire the datagram goes to the relay's address. The host's address travels inside, in
    // XOR-PEER-ADDRESS, and tells the relay where to pass the data on.
    EXPECT_EQ(sent[0].to, relay.address());
    EXPECT_EQ(sent[0].message.type, stun::send_indication);
    stun::Endpoint peer;
    ASSERT_TRUE(sent[0].message.address(stun::xor_peer_address, peer));
    EXPECT_EQ(peer, endpoint_of(host.address()));
    ASSERT_TRUE(sent[0].message.find(stun::data_attribute));
    EXPECT_EQ(*sent[0].message.find(stun::data_attribute), bytes_of("QKNP hello"));
    // Indications get no answer in STUN and aren't authenticated, so a Send indication carries no
    // MESSAGE-INTEGRITY, unlike the requests that set up the relay.
    EXPECT_FALSE(sent[0].message.find(stun::message_integrity));

    // Straight from the host: counted, not delivered.
    host.send(joiner.address(), qknp());
    EXPECT_TRUE(deliver(joiner.link).empty());
    // The same host has two separate counts: "d " for what came straight and "r " for what the
    // relay brought. A datagram refused on the first leaves the second alone.
    EXPECT_EQ(count_of(joiner.link, "d " + host.address()).got, 1);

    // The same from the relay in a Data indication: delivered, on the relay route.
    stun::Message data;
    data.type = stun::data_indication;
    stun::new_transaction_id(data.transaction_id.data());
    data.add(stun::data_attribute, qknp(30).data(), 30);
    // The peer address inside the indication decides the route. The datagram's own sender is the
    // relay, which would say nothing about who sent the data.
    data.add_address(stun::xor_peer_address, endpoint_of(host.address()));
    relay.send(joiner.address(), stun::encode(data, {}));
    EXPECT_EQ(deliver(joiner.link), std::vector<bytes>{qknp(30)});
    EXPECT_EQ(count_of(joiner.link, "r " + host.address()).got, 1);
    joiner.link.lock();
    EXPECT_EQ(joiner.link.path_text(), "through this side's relay to " + host.address());
    EXPECT_TRUE(joiner.link.via_relay());

    // A Data indication from anyone but the relay is nothing.
    LoopbackSocket fake_relay("127.0.0.2");
    // Byte for byte the message that was just accepted; only the sender's address differs, and
    // that alone must be enough to refuse it. The count on the relay route stays at 1.
    fake_relay.send(joiner.address(), stun::encode(data, {}));
    EXPECT_TRUE(deliver(joiner.link).empty());
    EXPECT_EQ(count_of(joiner.link, "r " + host.address()).got, 1);
}

// Strangers, floods and receive errors

TEST(RoomLinkReceive, CountsUnexpectedSendersAndListsThreeOfThem) {
    TestLink joiner;
    LoopbackSocket host;
    joiner.link.set_peer({host.address()}, "", false);
    host.send(joiner.address(), "QKN"); // too short, even from the peer
    std::vector<std::unique_ptr<LoopbackSocket>> strangers;
    for (int i = 0; i < 4; ++i) strangers.push_back(std::make_unique<LoopbackSocket>("127.0.0.2"));
    for (auto& s : strangers) s->send(joiner.address(), qknp());
    // A second datagram from a sender already listed: it raises the count but adds no second entry
    // to the list.
    strangers[0]->send(joiner.address(), "something else");
    EXPECT_TRUE(deliver(joiner.link).empty());
    const RoomLink::State& s = joiner.link.state();
    // One short datagram from the host, four from the strangers and one more from the first
    // stranger make 6. The list keeps the first three different senders in order of arrival, so
    // the third and fourth strangers are only counted.
    EXPECT_EQ(s.unexpected_count, 6);
    const std::vector<std::string> listed = {host.address(), strangers[0]->address(), strangers[1]->address()};
    EXPECT_EQ(s.unexpected_senders, listed);
    EXPECT_EQ(joiner.link.gather_text(masked),
              "relay none; 6 from no one expected (<" + listed[0] + ">, <" + listed[1] + ">, <" + listed[2] + ">)");
}

TEST(RoomLinkReceive, OneCallReadsAtMost256Datagrams) {
    TestLink joiner;
    LoopbackSocket host, stranger("127.0.0.2");
    joiner.link.set_peer({host.address()}, "", false);
    // More than one call may read, all queued ahead of the single datagram the joiner wants.
    for (int i = 0; i < 300; ++i) stranger.send(joiner.address(), qknp());
    host.send(joiner.address(), qknp(8, 'g'));
    bytes out;
    ASSERT_TRUE(wait_readable(joiner.link.state().socket));
    // The call gives up after 256 refused datagrams although 44 more and the good one are waiting,
    // so false doesn't prove that the socket is empty. The limit keeps a flood from holding the
    // caller in one call.
    EXPECT_FALSE(joiner.link.receive(out));
    EXPECT_EQ(joiner.link.state().unexpected_count, 256);
    EXPECT_TRUE(joiner.link.receive(out));
    EXPECT_EQ(out, qknp(8, 'g'));
    EXPECT_EQ(joiner.link.state().unexpected_count, 300);
}

TEST(RoomLinkReceive, SkipsLostAndRefusedReadsAndStopsAtOtherErrors) {
    TestLink joiner;
    LoopbackSocket host;
    joiner.link.set_peer({host.address()}, "", false);
    host.send(joiner.address(), qknp(2048, 'b')); // the longest taken
    host.send(joiner.address(), qknp(2049, 'c')); // lost
    host.send(joiner.address(), qknp(9, 'd'));
    ASSERT_TRUE(wait_readable(joiner.link.state().socket));
    // The faults are used up one per read. The first two are skipped within the same call, the
    // third ends it with false, and the datagrams already queued are still there for the next
    // call.
    joiner.sockets.receive_faults = {ReceiveStatus::too_long, ReceiveStatus::refused, ReceiveStatus::failed};
    bytes out;
    EXPECT_FALSE(joiner.link.receive(out));
    ASSERT_TRUE(joiner.link.receive(out));
    EXPECT_EQ(out, qknp(2048, 'b'));
    // The 2049-byte datagram lies between the two good ones. It is skipped inside this call, so
    // the caller gets the next good one and never sees the loss.
    ASSERT_TRUE(joiner.link.receive(out));
    EXPECT_EQ(out, qknp(9, 'd'));
    EXPECT_FALSE(joiner.link.receive(out));
    // A link that was never opened has no socket; receive must return false instead of reading.
    RoomLink closed(joiner.sockets);
    EXPECT_FALSE(closed.receive(out));
}

TEST(RoomLinkReceive, WorksOnAnIPv4OnlySocket) {
    TestLink joiner(false);
    joiner.sockets.fail_ipv6 = true;
    joiner.open();
    LoopbackSocket host;
    joiner.link.set_peer({host.address()}, "", false);
    host.send(joiner.address(), qknp());
    EXPECT_EQ(deliver(joiner.link).size(), 1u);
    joiner.link.lock();
    // The address reads the same as on a dual-stack socket, so texts and route keys don't depend
    // on the socket's family.
    EXPECT_EQ(joiner.link.path_text(), "to " + host.address());
    joiner.link.send("QKNP back", 9);
    const std::optional<LoopbackSocket::Datagram> got = host.take();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data, bytes_of("QKNP back"));
}

// Status text and candidates

TEST(RoomLinkStatus, AFreshLinkSaysOnlyThatThereIsNoRelay) {
    TestLink t;
    EXPECT_EQ(t.link.gather_text(masked), "relay none");
    EXPECT_TRUE(t.link.gathered());
    RoomLink unopened;
    EXPECT_EQ(unopened.gather_text(masked), "relay none");
}

TEST(RoomLinkStatus, ListsEachRouteWithItsCountsAndFailures) {
    TestLink joiner;
    LoopbackSocket a, b;
    joiner.link.set_peer({a.address(), b.address()}, "", false);
    // One failing send hits the first datagram of the first round, the one to a. The round goes on
    // to b, and a failed send still counts as sent: a shows 2 with 1 failed.
    joiner.sockets.fail_sends = 1; // the first send, to a
    joiner.link.send("QKNP", 4);
    joiner.link.send("QKNP", 4);
    const bytes knock = {'Q', 'K', 'N', 'Q', 0, 0, 0, 0};
    a.send(joiner.address(), qknp());
    a.send(joiner.address(), knock);
    b.send(joiner.address(), knock);
    EXPECT_EQ(deliver(joiner.link).size(), 1u);
    std::map<std::string, std::string> parts = {
        {"d " + a.address(),
         "; to <" + a.address() + ">: sent 2 (1 failed, error " + std::to_string(EHOSTUNREACH) +
             "), got 1 and 1 knocks"},
        {"d " + b.address(), "; to <" + b.address() + ">: sent 2, got 0 and 1 knocks"},
    };
    std::string expected = "relay none";
    for (const auto& [key, text] : parts) expected += text; // in key order
    EXPECT_EQ(joiner.link.gather_text(masked), expected);
    // Without the caller's mask no address shows.
    EXPECT_EQ(joiner.link.gather_text({}).find(a.address()), std::string::npos);
}

TEST(RoomLinkCandidates, TheLocalAddressThenThePublicOneAndNoneWhenRelayOnly) {
    TestLink t;
    LoopbackSocket stun_server;
    t.link.set_stun(stun_server.address());
    // Setting the STUN server alone is not enough for this test; the poll gives the link its turn
    // to send the binding request.
    t.link.poll();
    const std::vector<SentMessage> asked = of_type(t.stun_since(0, stun_server.address()), stun::binding_request);
    ASSERT_EQ(asked.size(), 1u);
    // The answer is made from the request itself, because a STUN client matches answers to
    // requests by transaction id and ignores others.
    stun::Message seen = answer_to(asked[0].message, stun::binding_success);
    // An address from a range reserved for documentation, so it can't be one of this machine's own
    // and must have come from the answer.
    seen.add_address(stun::xor_mapped_address, endpoint_of("203.0.113.5:4000"));
    stun_server.send(t.address(), stun::encode(seen, {}));
    deliver(t.link);
    EXPECT_EQ(t.link.public_address(), "203.0.113.5:4000");
    const std::vector<std::string> offered = t.link.candidates();
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.back(), "203.0.113.5:4000");
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "203.0.113.5:4000"), 1);
    // A machine without a usable local address offers only the public one, so the local entry is
    // checked only when there is one.
    if (offered.size() == 2) {
        EXPECT_EQ(offered[0].substr(offered[0].rfind(':') + 1), std::to_string(t.link.local_port()));
    }
    // The public address is already known at this point, yet relay-only hides it: the mode is
    // applied when candidates are asked for.
    t.link.set_relay_only(true);
    EXPECT_TRUE(t.link.candidates().empty());
}
