// The UDP link over real loopback sockets, with a socket layer that fails
// chosen operations where the system would not on demand.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include "net/socket_layer.h"
#include "net/udp_link.h"
#include "faulty_sockets.h"
#include "net_test_support.h"

using namespace qknet;
using qknet_test::bytes;
using qknet_test::bytes_of;
using qknet_test::FaultySockets;

namespace {

/// A plain socket of the test's own, bound to one loopback address, that talks to a link's port.
class Prober {
public:
    // Port 0 lets the system choose, so two probers on the same address have different ports. The
    // checks are expectations because gtest's fatal assertions return from the function and cannot
    // be used in a constructor.
    Prober(AddressFamily family, const std::string& ip) : m_family(family) {
        SocketApi& s = system_sockets();
        m_socket = s.open_udp(family);
        EXPECT_NE(m_socket, invalid_socket);
        std::array<u8, 16> bytes{};
        EXPECT_TRUE(ip_from_text(family, ip, bytes));
        // The address is parsed into 16 bytes for either family; an IPv4 address occupies the
        // first four.
        std::array<u8, 4> four{};
        std::copy_n(bytes.begin(), 4, four.begin());
        m_bound = s.bind(m_socket, family == AddressFamily::ipv4 ? SocketAddress::ipv4(four, 0)
                                                                : SocketAddress::ipv6(bytes, 0));
        // Without this, take() would hang whenever no datagram is waiting, and several tests check
        // exactly that case.
        s.set_non_blocking(m_socket);
    }
    ~Prober() { system_sockets().close(m_socket); }
    // The destructor closes the handle, so a copy would close it a second time.
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

    bool bound() const { return m_bound; }
    SocketHandle handle() const { return m_socket; }

    void send(u16 port, const bytes& data) {
        const SocketAddress to = m_family == AddressFamily::ipv4 ? SocketAddress::ipv4({127, 0, 0, 1}, port)
                                                                 : SocketAddress::ipv6(loopback6(), port);
        ASSERT_TRUE(system_sockets().send_to(m_socket, data, to));
    }
    /// What is waiting now (loopback delivers within the sender's call).
    std::optional<bytes> take() {
        u8 buffer[4096];
        SocketAddress from;
        const Received r = system_sockets().receive_from(m_socket, buffer, from);
        // An empty socket, a read error and a datagram too long for the buffer all come back as no
        // datagram.
        if (r.status != ReceiveStatus::taken) return std::nullopt;
        return bytes(buffer, buffer + r.length);
    }

    static std::array<u8, 16> loopback6() {
        std::array<u8, 16> a{};
        // The IPv6 loopback address ::1 is fifteen zero bytes followed by a one.
        a[15] = 1;
        return a;
    }

private:
    AddressFamily m_family;
    SocketHandle m_socket = invalid_socket;
    bool m_bound = false;
};

/// Reads the link until a datagram comes, within a generous bound; loopback is normally immediate.
std::optional<bytes> receive_soon(Link& link) {
    bytes out;
    // 2000 tries with a sleep of at least 1 ms after each give a bound of two seconds or more, and
    // a link that stays silent fails the test instead of hanging it.
    for (int i = 0; i < 2000; ++i) {
        if (link.receive(out)) return out;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

// Being able to bind a socket to ::1 is taken as proof that the address exists on this machine.
bool ipv6_loopback_works() {
    Prober p(AddressFamily::ipv6, "::1");
    return p.bound();
}

using qknet_test::qknp;

/// A host bound to port 0 and a joiner connected to it exchange datagrams both ways.
void exchange(UdpLink& host, UdpLink& joiner) {
    // The joiner has to speak first: the host knows no peer until a datagram beginning with QKNP
    // arrives, and only then has it somewhere to send its answer. The lengths 10 and 6 leave out
    // the terminating null.
    joiner.send("QKNP hello", 10);
    const std::optional<bytes> got = receive_soon(host);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, bytes_of("QKNP hello"));
    host.lock();
    EXPECT_TRUE(host.locked);
    host.send("answer", 6);
    const std::optional<bytes> back = receive_soon(joiner);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bytes_of("answer"));
}

TEST(UdpLink, HostAndJoinerExchangeOverIpv4Loopback) {
    UdpLink host, joiner;
    std::string error;
    ASSERT_TRUE(host.bind(0, error)) << error;
    const u16 port = host.local_port();
    ASSERT_NE(port, 0);
    // A host starts unlocked with no peer, while a joiner is locked as soon as connect succeeds,
    // since the caller named its peer.
    EXPECT_FALSE(host.locked);
    EXPECT_EQ(host.peer_text(), "");
    ASSERT_TRUE(joiner.connect("127.0.0.1", port, error)) << error;
    EXPECT_TRUE(joiner.locked);
    EXPECT_EQ(joiner.peer_text(), "127.0.0.1");
    exchange(host, joiner);
    EXPECT_EQ(host.peer_text(), "127.0.0.1");
}

TEST(UdpLink, HostAndJoinerExchangeOverIpv6Loopback) {
    if (!ipv6_loopback_works()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    UdpLink host, joiner;
    std::string error;
    ASSERT_TRUE(host.bind(0, error)) << error;
    ASSERT_TRUE(joiner.connect("::1", host.local_port(), error)) << error;
    EXPECT_EQ(joiner.peer_text(), "::1");
    exchange(host, joiner);
    EXPECT_EQ(host.peer_text(), "::1");
}

TEST(UdpLink, ConnectsToLocalhost) {
    UdpLink host, joiner;
    std::string error;
    ASSERT_TRUE(host.bind(0, error)) << error;
    ASSERT_TRUE(joiner.connect("localhost", host.local_port(), error)) << error;
    exchange(host, joiner);
}

TEST(UdpLink, DualStackJoinerKeepsAnIpv4HostInMappedForm) {
    // No fault is switched on; the wrapper is used only because it records the address of the last
    // send.
    FaultySockets sockets;
    UdpLink host, joiner(sockets);
    std::string error;
    ASSERT_TRUE(host.bind(0, error)) << error;
    ASSERT_TRUE(joiner.connect("127.0.0.1", host.local_port(), error)) << error;
    joiner.send("QKNP", 4);
    ASSERT_TRUE(sockets.last_sent_to);
    // The joiner's socket is an IPv6 one, so it has to address the IPv4 host as ::ffff:127.0.0.1.
    // The 28 bytes are the size of an IPv6 socket address; an IPv4 one has 16.
    EXPECT_EQ(sockets.last_sent_to->family(), AddressFamily::ipv6);
    EXPECT_TRUE(sockets.last_sent_to->is_v4_mapped());
    EXPECT_EQ(sockets.last_sent_to->length, 28);
    EXPECT_EQ(sockets.last_sent_to->port(), host.local_port());
}

TEST(UdpLink, Ipv4OnlySocketsExchangeAndCompareIpv4Addresses) {
    FaultySockets host_sockets, joiner_sockets;
    // With IPv6 sockets refused, both links fall back to IPv4 ones. The switches must be set
    // before bind and connect, which open the sockets.
    host_sockets.fail_ipv6 = joiner_sockets.fail_ipv6 = true;
    UdpLink host(host_sockets), joiner(joiner_sockets);
    std::string error;
    ASSERT_TRUE(host.bind(0, error)) << error;
    ASSERT_TRUE(joiner.connect("127.0.0.1", host.local_port(), error)) << error;
    exchange(host, joiner);
    ASSERT_TRUE(joiner_sockets.last_sent_to);
    EXPECT_EQ(joiner_sockets.last_sent_to->family(), AddressFamily::ipv4);
    EXPECT_EQ(host.peer_text(), "127.0.0.1");
    EXPECT_EQ(joiner.peer_text(), "127.0.0.1");
    // An IPv4-only socket resolves IPv4 addresses only.
    UdpLink v4(joiner_sockets);
    EXPECT_FALSE(v4.connect("::1", 5000, error));
    EXPECT_EQ(error, "Couldn't find ::1.");
}

TEST(UdpLink, OpeningAndNamingFailuresGiveTheirTexts) {
    struct Row {
        const char* what;
        // A plain function pointer is enough because the lambdas in the rows capture nothing.
        void (*fault)(FaultySockets&);
        bool joining;
        std::string error;
    };
    // Both families have to fail in the second row, since a link that cannot have an IPv6 socket
    // goes on with IPv4. The error number in the text is that of an unsupported address family.
    const Row rows[] = {
        {"the network does not start", [](FaultySockets& s) { s.fail_start = true; }, false,
         "Couldn't start the network (Winsock)."},
        {"no socket of either family", [](FaultySockets& s) { s.fail_ipv6 = s.fail_ipv4 = true; }, true,
         "Couldn't open a UDP socket: error " + std::to_string(EAFNOSUPPORT)},
        {"the host is not found", [](FaultySockets& s) { s.fail_resolve = true; }, true,
         "Couldn't find nowhere.example."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FaultySockets sockets;
        // Applied before the link is used, so the fault already holds when the network is started
        // and the socket opened.
        row.fault(sockets);
        UdpLink link(sockets);
        std::string error;
        EXPECT_FALSE(row.joining ? link.connect("nowhere.example", 4000, error) : link.bind(4000, error));
        EXPECT_EQ(error, row.error);
        // A failed connect must not leave the link locked to a peer it never reached.
        EXPECT_FALSE(link.locked);
    }
}

TEST(UdpLink, TwoLinksOnOnePortGiveThePortText) {
    UdpLink first, second;
    std::string error;
    // The first link takes whatever port the system gives and stays open, so the second attempt on
    // that number is certain to collide.
    ASSERT_TRUE(first.bind(0, error)) << error;
    const u16 port = first.local_port();
    EXPECT_FALSE(second.bind(port, error));
    EXPECT_EQ(error, "Couldn't use port " + std::to_string(port) + " (another program may have it): error " +
                         std::to_string(EADDRINUSE));
    // Nothing but the first link has the port: no address reuse options.
    EXPECT_EQ(EADDRINUSE, 98);
}

TEST(UdpLink, ClosesAndStopsWhatItOpened) {
    FaultySockets sockets;
    {
        // A link that was never bound or connected has no socket: its port is 0, sending does
        // nothing and receiving finds nothing. It must not start the network or close anything
        // either.
        UdpLink unopened(sockets);
        EXPECT_EQ(unopened.local_port(), 0);
        unopened.send("QKNP", 4);
        bytes out;
        EXPECT_FALSE(unopened.receive(out));
    }
    EXPECT_EQ(sockets.starts, 0);
    EXPECT_EQ(sockets.closes, 0);
    {
        UdpLink link(sockets);
        std::string error;
        ASSERT_TRUE(link.bind(0, error));
    }
    // One bind starts the network once, and the destructor balances it with one stop and one
    // close. The inner block is there so that the link is gone before the counters are read.
    EXPECT_EQ(sockets.starts, 1);
    EXPECT_EQ(sockets.stops, 1);
    EXPECT_EQ(sockets.closes, 1);
}

// The link's edge cases on loopback: a host link and three senders of the
// test's own, 127.0.0.1 (0), 127.0.0.2 (1: Linux answers all of 127.0.0.0/8)
// and 127.0.0.1 on another port (2).
enum class Op { send, take, none, reply, lock, locked, peer_text };
// One action or check of an edge case. Which fields count depends on op: who and data for a send,
// data for a take, who for a reply, flag for the expected lock state and text for the expected
// peer text.
struct Step {
    Op op;
    int who = 0;     // the sender (send, reply; -1: nothing goes out)
    bytes data = {}; // sent or expected
    int times = 1;
    bool flag = false;
    std::string text = {};
};
// The repeat count lets one step stand for a flood, as with the 150 datagrams from one stranger.
Step send(int who, bytes data, int times = 1) { return {Op::send, who, std::move(data), times}; }
Step send(int who, const char* text) { return send(who, bytes_of(text)); }
Step take(bytes data) { return {Op::take, 0, std::move(data)}; }
Step take(const char* text) { return take(bytes_of(text)); }
Step none() { return {Op::none}; }
Step reply(int who) { return {Op::reply, who}; }
Step lock() { return {Op::lock}; }
Step locked(bool on) { return {Op::locked, 0, {}, 1, on}; }
Step peer_text(std::string text) { return {Op::peer_text, 0, {}, 1, false, std::move(text)}; }

struct EdgeCase {
    const char* name;
    std::vector<Step> steps;
};

/// Twenty netplay datagrams from sender 0, more than a read's batch, taken in order, then nothing.
std::vector<Step> more_than_a_batch() {
    // Begins on the empty socket, so the first check also covers a read that finds nothing.
    std::vector<Step> steps{none()};
    for (int i = 0; i < 20; ++i) steps.push_back(send(0, bytes_of("QKNP " + std::to_string(i))));
    for (int i = 0; i < 20; ++i) steps.push_back(take(bytes_of("QKNP " + std::to_string(i))));
    steps.push_back(none());
    return steps;
}

// Before lock, only datagrams beginning with QKNP are taken, and each makes its sender the peer.
// After lock any content passes, even an empty datagram, but the sender's address and port must
// both match. In the last case the first call gives up after 256 of the 300 strangers; the second
// passes over the other 44 and takes "good".
const EdgeCase edge_cases[] = {
    {"an empty socket gives nothing; more datagrams than a batch come in order", more_than_a_batch()},
    {"a stranger's and another port's datagram among the peer's are passed over",
     {send(0, "QKNP"), take("QKNP"), lock(), send(0, "a"), send(1, "stranger"), send(2, "other port"), send(0, "b"),
      take("a"), take("b"), none()}},
    {"oversize datagrams among good ones are lost, the rest taken",
     {send(0, "QKNP1"), send(0, qknp(2049)), send(0, "QKNP2"), send(0, qknp(9000)), take("QKNP1"), take("QKNP2"),
      none()}},
    {"a datagram queued before lock is checked against the lock when taken",
     {send(0, "QKNP"), send(1, "QKNP from 2"), take("QKNP"), lock(), none(), locked(true), peer_text("127.0.0.1")}},
    {"2048 bytes are taken, 2049 lost without ending the call",
     {send(0, qknp(2049)), send(0, qknp(2048)), take(qknp(2048)), none()}},
    {"short and foreign datagrams teach nothing before lock",
     {send(0, "QKN"), send(0, "HELLO"), none(), reply(-1), lock(), locked(false), peer_text("")}},
    {"two senders move the learned peer in turn; lock fixes the last",
     {send(0, "QKNP1"), take("QKNP1"), reply(0), send(1, "QKNP2"), take("QKNP2"), reply(1), send(0, "QKNP3"),
      send(1, "QKNP4"), take("QKNP3"), take("QKNP4"), lock(), locked(true), peer_text("127.0.0.2"),
      send(0, "QKNP5"), none(), send(1, "free"), take("free"), reply(1)}},
    {"after lock another port of the peer's address is ignored, an empty datagram taken",
     {send(0, "QKNP"), take("QKNP"), lock(), send(2, "QKNP other port"), none(), send(0, ""), take(""),
      send(0, "anything"), take("anything")}},
    {"an IPv4 peer is learned, compared and shown as IPv4",
     {send(0, "QKNP"), take("QKNP"), lock(), locked(true), peer_text("127.0.0.1"), send(0, "Z"), take("Z"),
      reply(0)}},
    {"lock with nothing learned stays unlocked",
     {lock(), locked(false), peer_text(""), send(0, "QKNP"), take("QKNP"), lock(), locked(true)}},
    {"300 strangers' datagrams: one call stops after 256, the next reaches the good one",
     {send(0, "QKNP"), take("QKNP"), lock(), send(1, bytes_of("QKNP stranger"), 150),
      send(2, bytes_of("noise"), 150), send(0, "good"), none(), take("good")}},
};

// Plays one case on a fresh link. A failed assertion returns from this function alone, so the
// cases after it still run; the traces name the case and the step.
void run_edge_case(const EdgeCase& c, bool dual_stack, bool one_at_a_time = false) {
    SCOPED_TRACE(c.name);
    FaultySockets sockets;
    // Set before bind, which opens the socket and settles its family.
    sockets.fail_ipv6 = !dual_stack;
    sockets.one_at_a_time = one_at_a_time;
    UdpLink host(sockets);
    std::string error;
    ASSERT_TRUE(host.bind(0, error)) << error;
    const u16 port = host.local_port();
    // Senders 0 and 2 share an address and differ only in the port the system gave them, while
    // sender 1 differs in its address.
    Prober senders[3] = {{AddressFamily::ipv4, "127.0.0.1"}, {AddressFamily::ipv4, "127.0.0.2"},
                         {AddressFamily::ipv4, "127.0.0.1"}};
    for (Prober& p : senders) ASSERT_TRUE(p.bound());
    // Numbers the replies so that each text is unique and an earlier reply cannot pass for the
    // current one.
    int replies = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        bytes out;
        switch (s.op) {
        case Op::send:
            for (int n = 0; n < s.times; ++n) senders[s.who].send(port, s.data);
            break;
        case Op::take:
            ASSERT_TRUE(host.receive(out));
            EXPECT_EQ(out, s.data);
            break;
        case Op::none: EXPECT_FALSE(host.receive(out)); break;
        case Op::reply: {
            // The counter is compared as well as the sockets: with who at -1 no send may reach the
            // socket layer at all, not merely fail to arrive.
            const int sends = sockets.sends;
            const std::string text = "reply " + std::to_string(++replies);
            host.send(text.data(), static_cast<int>(text.size()));
            EXPECT_EQ(sockets.sends, sends + (s.who >= 0 ? 1 : 0));
            // All three senders are read, so a reply to the wrong one is noticed and none is left
            // over for a later step. With who at -1 no index matches, and every sender must be
            // empty.
            for (int who = 0; who < 3; ++who) {
                const std::optional<bytes> got = senders[who].take();
                if (who == s.who) {
                    ASSERT_TRUE(got) << "sender " << who;
                    EXPECT_EQ(*got, bytes_of(text));
                } else {
                    EXPECT_FALSE(got) << "sender " << who;
                }
            }
            break;
        }
        case Op::lock: host.lock(); break;
        case Op::locked: EXPECT_EQ(host.locked, s.flag); break;
        case Op::peer_text: EXPECT_EQ(host.peer_text(), s.text); break;
        }
    }
}

TEST(UdpLink, EdgeCasesOnDualStackSocket) {
    // On this socket the IPv4 senders appear as mapped IPv6 addresses, yet the same steps must
    // hold and the peer text must still be a dotted quad.
    for (const EdgeCase& c : edge_cases) run_edge_case(c, true);
}

TEST(UdpLink, EdgeCasesOnIpv4OnlySocket) {
    for (const EdgeCase& c : edge_cases) run_edge_case(c, false);
}

TEST(UdpLink, EdgeCasesReadingOneDatagramAtATime) {
    // Repeats the dual-stack run without the system's batch read, so both ways of reading must
    // behave alike.
    for (const EdgeCase& c : edge_cases) run_edge_case(c, true, true);
}

// drained tells a reader that the call found nothing else waiting, so it may stop without a read that finds nothing.
TEST(UdpLink, DrainedOnlyOnceTheLastWaitingDatagramIsTaken) {
    struct Row {
        const char* what;
        int good;                  // netplay datagrams from the peer
        bool stranger_last;        // then one from a stranger
        std::vector<bool> drained; // after each datagram taken
        // For ten datagrams the count is 3: a full batch, a short one with the rest, and the empty
        // read of the final call.
        int batch_reads;           // reads of the socket for all of them and the empty call after
    };
    // drained turns true only after the last datagram of a read that came back short; a full batch
    // cannot tell whether more is waiting. In the last row it stays false, because the stranger's
    // datagram was read along with the others and has not yet been looked at.
    const Row rows[] = {
        {"one", 1, false, {true}, 2},
        {"three in one read", 3, false, {false, false, true}, 2},
        {"ten: a full batch, then a short one", 10, false, {false, false, false, false, false, false, false, false, false, true}, 3},
        {"a stranger behind the last one", 2, true, {false, false}, 2},
    };
    for (const bool one_at_a_time : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (one_at_a_time ? ", a read a datagram" : ", batches"));
            FaultySockets sockets;
            sockets.one_at_a_time = one_at_a_time;
            UdpLink host(sockets);
            std::string error;
            ASSERT_TRUE(host.bind(0, error)) << error;
            Prober peer(AddressFamily::ipv4, "127.0.0.1"), stranger(AddressFamily::ipv4, "127.0.0.2");
            // Teaches the host its peer so that it can be locked; without the lock the stranger's
            // QKNP datagram would be taken too.
            peer.send(host.local_port(), bytes_of("QKNP hello"));
            bytes out;
            ASSERT_TRUE(receive_soon(host));
            host.lock();
            // Forgets the reads made while the peer was being learned, so only those for the row's
            // own datagrams count.
            sockets.batch_reads = 0;
            // Everything is sent before the first receive, so the datagrams are waiting together
            // and the number of reads is predictable.
            for (int i = 0; i < row.good; ++i) peer.send(host.local_port(), bytes_of("QKNP " + std::to_string(i)));
            if (row.stranger_last) stranger.send(host.local_port(), bytes_of("QKNP stranger"));
            for (int i = 0; i < row.good; ++i) {
                ASSERT_TRUE(host.receive(out));
                EXPECT_EQ(out, bytes_of("QKNP " + std::to_string(i)));
                EXPECT_EQ(host.drained(), row.drained[static_cast<std::size_t>(i)]) << "after datagram " << i;
            }
            EXPECT_FALSE(host.receive(out));
            // As many batch reads either way: the portable one reads until nothing is left.
            EXPECT_EQ(sockets.batch_reads, row.batch_reads);
        }
    }
}

// The system's batch read itself: order, senders, lengths, oversize datagrams, an empty socket.
TEST(SocketLayer, ABatchReadTakesWhatIsWaitingUpToItsSlots) {
    SocketApi& api = system_sockets();
    Prober reader(AddressFamily::ipv4, "127.0.0.1"), near(AddressFamily::ipv4, "127.0.0.1"),
        far(AddressFamily::ipv4, "127.0.0.2");
    SocketAddress local;
    ASSERT_TRUE(api.local_name(reader.handle(), local));
    const u16 port = local.port();
    std::vector<std::array<u8, 64>> buffers(20);
    std::vector<ReceiveSlot> slots(20);
    // A slot only refers to its 64-byte buffer, so the buffers must outlive the slots and must not
    // be moved.
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i].buffer = buffers[i];

    EXPECT_EQ(api.receive_batch(reader.handle(), slots), 0u) << "an empty socket";
    // Datagram i has i + 1 bytes of value i, and every third comes from the far sender: number 5
    // is six bytes of 5 from 127.0.0.2. A mix-up of order, length or sender therefore shows.
    for (int i = 0; i < 19; ++i) (i % 3 == 2 ? far : near).send(port, bytes(static_cast<std::size_t>(i + 1), u8(i)));
    near.send(port, bytes(65, 0xEE)); // longer than its slot
    near.send(port, bytes_of("tail"));

    // Takes the slot and the datagram number separately, because the second read starts again at
    // slot 0 with datagram 17.
    const auto check = [&](std::size_t slot, std::size_t i) {
        SCOPED_TRACE("datagram " + std::to_string(i));
        ASSERT_EQ(slots[slot].result.status, ReceiveStatus::taken);
        EXPECT_EQ(slots[slot].result.length, i + 1);
        // Index i is the last byte of a datagram of i + 1 bytes, so this also shows that it was
        // copied to its end.
        EXPECT_EQ(slots[slot].buffer[i], u8(i));
        EXPECT_EQ(ip_text(AddressFamily::ipv4, slots[slot].from.ip()), i % 3 == 2 ? "127.0.0.2" : "127.0.0.1");
    };
    // 17 slots, more than the system's own batch of calls, while 21 datagrams wait.
    EXPECT_EQ(api.receive_batch(reader.handle(), std::span(slots).first(17)), 17u);
    for (std::size_t i = 0; i < 17; ++i) check(i, i);
    // Twenty slots are offered and four filled: datagrams 17 and 18, the oversize one and the
    // tail. The oversize datagram uses up a slot and is counted, with its status telling that it
    // was too long.
    EXPECT_EQ(api.receive_batch(reader.handle(), slots), 4u);
    check(0, 17);
    check(1, 18);
    EXPECT_EQ(slots[2].result.status, ReceiveStatus::too_long);
    EXPECT_EQ(slots[3].result.status, ReceiveStatus::taken);
    // Only the first four bytes are compared; the rest of the buffer may hold what the earlier
    // read left there.
    EXPECT_EQ(bytes(slots[3].buffer.begin(), slots[3].buffer.begin() + 4), bytes_of("tail"));
    EXPECT_EQ(api.receive_batch(reader.handle(), slots), 0u) << "emptied";
}

TEST(UdpLink, ReceiveErrorsSkipOrEndTheCall) {
    struct Row {
        const char* what;
        std::vector<ReceiveStatus> faults;
        bool first_call; // the first receive finds the waiting datagram
    };
    using enum ReceiveStatus;
    // One call makes at most 256 reads, skipped ones included. After 255 faults the 256th read
    // still gets the datagram; after 256 the call ends empty-handed although the datagram is
    // waiting.
    const Row rows[] = {
        {"refused and too long are skipped", {refused, too_long, refused}, true},
        {"would block ends the call", {would_block}, false},
        {"another error ends the call", {failed}, false},
        {"skips then an error", {refused, failed}, false},
        {"256 skipped reads end the call", std::vector<ReceiveStatus>(256, refused), false},
        {"255 skipped reads leave room for the datagram", std::vector<ReceiveStatus>(255, too_long), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FaultySockets sockets;
        UdpLink host(sockets);
        std::string error;
        ASSERT_TRUE(host.bind(0, error)) << error;
        Prober joiner(AddressFamily::ipv4, "127.0.0.1");
        joiner.send(host.local_port(), bytes_of("QKNP"));
        // The faults are handed out before the real socket is read, so the datagram sent above
        // stays in the system's queue until they are used up.
        sockets.receive_faults.assign(row.faults.begin(), row.faults.end());
        bytes out;
        EXPECT_EQ(host.receive(out), row.first_call);
        // The first call has used up all the faults in these rows, so the second reads the real
        // socket and finds the datagram.
        if (!row.first_call) {
            EXPECT_TRUE(host.receive(out)) << "the link stays usable";
        }
        EXPECT_EQ(out, bytes_of("QKNP"));
    }
}

TEST(UdpLink, LocalIpv4IsEmptyOrADottedQuad) {
    const std::string text = local_ipv4();
    // A machine without a route to the outside may give an empty text, so only a non-empty one is
    // checked.
    if (!text.empty()) {
        u8 ip[4];
        EXPECT_TRUE(ip_from_text(AddressFamily::ipv4, text, ip)) << text;
        EXPECT_NE(text, "0.0.0.0");
    }
    // No route to the outside: empty, and the network started is stopped again.
    FaultySockets no_route;
    no_route.fail_connect = true;
    EXPECT_EQ(local_ipv4(no_route), "");
    EXPECT_EQ(no_route.starts, no_route.stops);
    // The socket is opened before the connect that fails, so it has to be closed on this path too.
    EXPECT_EQ(no_route.closes, 1);
    FaultySockets no_socket;
    no_socket.fail_ipv4 = true;
    EXPECT_EQ(local_ipv4(no_socket), "");
    // Compared with each other and not with a fixed number: what matters is that every start is
    // matched by a stop.
    EXPECT_EQ(no_socket.starts, no_socket.stops);
}

TEST(SocketLayer, AddressesAndTheirTexts) {
    const SocketAddress v4 = SocketAddress::ipv4({192, 0, 2, 7}, 3478);
    EXPECT_EQ(v4.family(), AddressFamily::ipv4);
    EXPECT_EQ(v4.port(), 3478);
    EXPECT_EQ(ip_text(AddressFamily::ipv4, v4.ip()), "192.0.2.7");
    EXPECT_FALSE(v4.is_v4_mapped());
    const SocketAddress mapped = SocketAddress::v4_mapped({192, 0, 2, 7}, 9);
    EXPECT_EQ(mapped.family(), AddressFamily::ipv6);
    // A mapped address is a full IPv6 socket address of 28 bytes, and its text keeps the IPv4 part
    // in dotted form.
    EXPECT_EQ(mapped.length, 28);
    EXPECT_TRUE(mapped.is_v4_mapped());
    EXPECT_EQ(ip_text(AddressFamily::ipv6, mapped.ip()), "::ffff:192.0.2.7");
    u8 six[16];
    ASSERT_TRUE(ip_from_text(AddressFamily::ipv6, "2001:DB8:0:0:0:0:0:1", six));
    // The text comes back in the short form, with lower-case digits and the run of zero groups
    // written as a double colon, so it can differ from what was parsed.
    EXPECT_EQ(ip_text(AddressFamily::ipv6, six), "2001:db8::1");
    // 256 does not fit into one byte of an address, so the text is refused.
    EXPECT_FALSE(ip_from_text(AddressFamily::ipv4, "256.1.1.1", six));
    // A default address belongs to no family, and its bytes are an empty range instead of zeros
    // that would read as 0.0.0.0.
    EXPECT_EQ(SocketAddress{}.family(), AddressFamily::unspecified);
    EXPECT_TRUE(SocketAddress{}.ip().empty());
}

} // namespace
