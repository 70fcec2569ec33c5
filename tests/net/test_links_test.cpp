// The test links on a clock the test moves: LagLink's orderings, losses and
// spikes, DropLink's window, and SimWire's queues and counters.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "net/test_links.h"
#include "net_test_support.h"
#include "scoped_env.h"

using namespace qknet;
using qknet_test::bytes;
using qknet_test::bytes_of;
using qknet_test::ManualClock;
using qknet_test::RecordingLink;

namespace {

// Passes the length explicitly and leaves out the terminating null, so the datagram holds just the
// characters of the text and an empty string sends zero bytes.
void send_text(Link& link, const std::string& text) { link.send(text.data(), static_cast<int>(text.size())); }

// Turns each recorded datagram into a string, keeping their order, so a failed comparison prints
// readable names instead of byte values.
std::vector<std::string> texts(const std::vector<bytes>& sent) {
    std::vector<std::string> out;
    for (const bytes& b : sent) out.emplace_back(b.begin(), b.end());
    return out;
}

TEST(LagLink, RandomNumbersFollowTheLcgFromItsStartState) {
    RecordingLink inner;
    double now = 0;
    LagLink lag(&inner, 0, 0, 0, 0, 0, 0, ManualClock{&now});
    // A draw drops the low eight bits of the new state and divides the remaining 24 by 2^24, so it
    // lies in [0, 1). For the first state, 87628868 >> 8 is 342300, and 342300 / 16777216 is about
    // 0.0204.
    EXPECT_EQ(lag.random_state, 12345u);
    // 12345 x 1664525 + 1013904223 (mod 2^32) = 87628868, then 71072467, 2332836374.
    EXPECT_EQ(lag.next_random(), (87628868u >> 8) / 16777216.0);
    EXPECT_EQ(lag.next_random(), (71072467u >> 8) / 16777216.0);
    EXPECT_EQ(lag.next_random(), (2332836374u >> 8) / 16777216.0);
}

// With no delay, jitter or spike a datagram is due at the moment it is sent, and send itself
// releases what is due. No later receive is needed, and the queue ends up empty.
TEST(LagLink, NoDelayHandsTheDatagramOnWithinTheSend) {
    RecordingLink inner;
    double now = 5;
    LagLink lag(&inner, 0, 0, 0, 0, 0, 0, ManualClock{&now});
    send_text(lag, "a");
    ASSERT_EQ(inner.sent.size(), 1u);
    EXPECT_EQ(inner.sent[0], bytes_of("a"));
    EXPECT_TRUE(lag.queue.empty());
}

TEST(LagLink, DelayedDatagramsLeaveAtTheFirstCallWhenDueInSendingOrder) {
    RecordingLink inner;
    double now = 0;
    // The arguments after the inner link are delay, jitter, loss, spike period, spike delay and
    // spike length: the first two and the spike delay in milliseconds, the period and the spike
    // length in seconds. The clock reads now through a pointer, so assigning to now moves the
    // link's time.
    LagLink lag(&inner, 100, 0, 0, 0, 0, 0, ManualClock{&now});
    bytes out;
    send_text(lag, "first");
    now = 50;
    send_text(lag, "second");
    now = 99.999;
    // The return value only says whether something came in, and nothing ever does here. The call
    // matters for its side effect: receive also releases outgoing datagrams that have become due.
    EXPECT_FALSE(lag.receive(out));
    EXPECT_TRUE(inner.sent.empty());
    now = 100; // the first call at or after its due time releases it
    EXPECT_FALSE(lag.receive(out));
    EXPECT_EQ(texts(inner.sent), (std::vector<std::string>{"first"}));
    // At 149 ms "second", sent at 50, is still 1 ms short of its due time of 150, so this send
    // releases nothing. "third" becomes due at 249.
    now = 149;
    send_text(lag, "third");
    EXPECT_EQ(inner.sent.size(), 1u);
    now = 400; // all due at once: in the order they were sent
    EXPECT_FALSE(lag.receive(out));
    EXPECT_EQ(texts(inner.sent), (std::vector<std::string>{"first", "second", "third"}));
}

// Only the sending side is delayed: even with 500 ms set, a waiting datagram is received at time
// 0. The lock call goes straight through to the inner link.
TEST(LagLink, IncomingDatagramsAreNotDelayed) {
    RecordingLink inner;
    double now = 0;
    LagLink lag(&inner, 500, 0, 0, 0, 0, 0, ManualClock{&now});
    inner.incoming.push_back(bytes_of("in"));
    bytes out;
    EXPECT_TRUE(lag.receive(out));
    EXPECT_EQ(out, bytes_of("in"));
    lag.lock();
    EXPECT_EQ(inner.locks, 1);
}

TEST(LagLink, JitterLetsALaterDatagramOvertake) {
    RecordingLink inner;
    double now = 0;
    LagLink lag(&inner, 10, 200, 0, 0, 0, 0, ManualClock{&now});
    for (int i = 0; i < 40; ++i) {
        send_text(lag, std::to_string(i));
        now += 1;
    }
    // The last send is at 39 ms, so with 10 ms of delay and up to 200 of jitter the latest due
    // time is about 249 ms. At 1000 the single receive below releases all that is still queued.
    now = 1000;
    bytes out;
    lag.receive(out);
    const std::vector<std::string> order = texts(inner.sent);
    ASSERT_EQ(order.size(), 40u);
    bool overtaken = false;
    // Comparing neighbours is enough: a list in which no number is smaller than the one before it
    // is sorted, so any overtaking shows up as at least one such step down.
    for (std::size_t i = 1; i < order.size(); ++i) overtaken |= std::stoi(order[i]) < std::stoi(order[i - 1]);
    EXPECT_TRUE(overtaken);
    // Each left at the call that found it due: one call here, so order is by due time only
    // among those released together; every one of them is delivered once.
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), 40u);
}

TEST(LagLink, LossLosesTheSameDatagramsOnEveryRun) {
    // Each run builds its own link, and every link starts from the same random state, so the draws
    // repeat exactly. The bounds below are wide around the 100 of 200 expected at a loss of 0.5,
    // and a repeatable result cannot wander out of them from run to run.
    auto run = [] {
        RecordingLink inner;
        double now = 0;
        LagLink lag(&inner, 0, 0, 0.5, 0, 0, 0, ManualClock{&now});
        for (int i = 0; i < 200; ++i) send_text(lag, std::to_string(i));
        return texts(inner.sent);
    };
    const std::vector<std::string> first = run();
    EXPECT_EQ(run(), first);
    EXPECT_GT(first.size(), 70u);
    EXPECT_LT(first.size(), 130u);
    // The first draw is 0.0204...: below 0.5, so datagram 0 is lost.
    EXPECT_NE(first.front(), "0");
}

TEST(LagLink, SpikesHitDatagramsSentInTheLastSecondsOfEachPeriod) {
    struct Row {
        double sent_at_s;
        bool spiked;
    };
    // With a period of 10 s and a length of 2 s, a datagram is spiked when its time within the
    // period is 8 s or more. 28.5 s is 8.5 s into the third period and is spiked; 17.9 is 7.9 s
    // into the second and is not; 20.001 has just begun a new period.
    const Row rows[] = {{0.5, false}, {7.999, false}, {8.0, true},  {9.999, true},  {10.0, false},
                        {17.9, false}, {18.0, true},  {19.5, true},  {20.001, false}, {28.5, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sent_at_s);
        RecordingLink inner;
        double now = 1000; // the link is made at 1000 ms: spikes count from there
        LagLink lag(&inner, 0, 0, 0, 10, 700, 2, ManualClock{&now});
        now = 1000 + row.sent_at_s * 1000;
        send_text(lag, "x");
        // Delay and jitter are zero, so an unspiked datagram reaches the inner link within the
        // send, and one still missing there can only be waiting out its spike.
        EXPECT_EQ(inner.sent.empty(), row.spiked);
        if (row.spiked) {
            // An assertion rather than an expectation, because the next line indexes the queue and
            // must not run when it is empty.
            ASSERT_EQ(lag.queue.size(), 1u);
            EXPECT_EQ(lag.queue[0].due_ms, now + 700);
        }
    }
}

// An unset and an empty variable both mean no link at all. Any other text yields a link, even one
// from which no number can be read, such as "lots".
TEST(LagLink, FromEnvironment) {
    RecordingLink inner;
    double now = 0;
    {
        scoped_env unset("QK3_NET_LAG", nullptr);
        EXPECT_EQ(LagLink::from_env(&inner, ManualClock{&now}), nullptr);
    }
    {
        scoped_env empty("QK3_NET_LAG", "");
        EXPECT_EQ(LagLink::from_env(&inner, ManualClock{&now}), nullptr);
    }
    struct Row {
        const char* text;
        double values[6];
        // Null where the row checks only the parsed numbers and not the description.
        const char* description;
    };
    // Fields are read from left to right and those not reached stay 0. A field that is no number
    // ends the reading, so "50,x,3" loses its 3 as well. Infinities and NaN do parse: they become
    // 0 and reading goes on, which is why 10 and 2 survive in that row. Negative and oversized
    // values are kept as written, as with a delay of -5 or a loss of 2.
    const Row rows[] = {
        {"80,10,0.05,10,400,1.5", {80, 10, 0.05, 10, 400, 1.5},
         "(test) packets sent 80 ms late, jitter 10, 5% lost; every 10 s 400 ms for 1.5 s"},
        {"120", {120, 0, 0, 0, 0, 0}, "(test) packets sent 120 ms late, jitter 0, 0% lost; every 0 s 0 ms for 0.0 s"},
        {"50,x,3", {50, 0, 0, 0, 0, 0}, nullptr},
        {"lots", {0, 0, 0, 0, 0, 0}, nullptr},
        {"nan,inf,-inf,10,infinity,2", {0, 0, 0, 10, 0, 2}, nullptr},
        {"-5,0,2", {-5, 0, 2, 0, 0, 0}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        scoped_env env("QK3_NET_LAG", row.text);
        // A start time other than zero shows that the link takes it from the clock when it is
        // made; spikes are counted from that moment.
        now = 42;
        const std::unique_ptr<LagLink> lag = LagLink::from_env(&inner, ManualClock{&now});
        ASSERT_NE(lag, nullptr);
        EXPECT_EQ(lag->inner, &inner);
        const double got[6] = {lag->delay_ms,       lag->jitter_ms,      lag->loss,
                               lag->spike_period_s, lag->spike_delay_ms, lag->spike_length_s};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], row.values[i]) << "value " << i;
        EXPECT_EQ(lag->start_ms, 42);
        EXPECT_EQ(lag->random_state, 12345u);
        if (row.description) {
            EXPECT_EQ(lag->describe(), row.description);
        }
    }
}

// Destroying the link does not flush its queue, so a datagram that was not yet due is lost. The
// inner link is not owned: here it lives on the stack, outlasts the LagLink and still sends
// afterwards.
TEST(LagLink, DiscardsWhatIsQueuedAndLeavesTheInnerLink) {
    RecordingLink inner;
    double now = 0;
    {
        LagLink lag(&inner, 100, 0, 0, 0, 0, 0, ManualClock{&now});
        send_text(lag, "late");
    }
    EXPECT_TRUE(inner.sent.empty());
    send_text(inner, "still usable");
    EXPECT_EQ(inner.sent.size(), 1u);
}

TEST(DropLink, DropsBothWaysInsideTheWindowOnly) {
    RecordingLink inner;
    double now = 0;
    DropLink drop(&inner, 1000, 3000, ManualClock{&now});
    struct Row {
        double at;
        bool passes;
    };
    // The window includes its start and excludes its end: 1000 is already dropped, 3000 passes
    // again.
    const Row rows[] = {{999.9, true}, {1000, false}, {2999.9, false}, {3000, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at);
        now = row.at;
        // The inner link is shared by all rows, so what an earlier row sent is cleared, and the
        // incoming list is replaced further down.
        inner.sent.clear();
        send_text(drop, "out");
        EXPECT_EQ(inner.sent.size(), row.passes ? 1u : 0u);
        // Two datagrams tell the cases apart: a passing receive takes one and leaves one, while a
        // receive inside the window empties the list in one call and still returns false.
        inner.incoming = {bytes_of("a"), bytes_of("b")};
        bytes out;
        EXPECT_EQ(drop.receive(out), row.passes);
        // Inside the window every arriving datagram is read and thrown away.
        EXPECT_EQ(inner.incoming.size(), row.passes ? 1u : 0u);
        if (row.passes) {
            EXPECT_EQ(out, bytes_of("a"));
        }
    }
    drop.lock();
    EXPECT_EQ(inner.locks, 1);
}

TEST(SimWire, DeliversEachDirectionAfterItsDelay) {
    // Each direction has its delay, jitter and loss, first from end a to end b, then back; the
    // last argument seeds the random numbers. An end receives what the other end sent.
    SimWire wire({20, 0, 0}, {50, 0, 0}, 1);
    send_text(wire.end_a(), "to b");
    send_text(wire.end_b(), "to a");
    bytes out;
    wire.clock_ms = 19.999;
    EXPECT_FALSE(wire.end_b().receive(out));
    wire.clock_ms = 20; // a due time equal to the clock is received
    ASSERT_TRUE(wire.end_b().receive(out));
    EXPECT_EQ(out, bytes_of("to b"));
    // The directions keep separate due times: at 20 ms the datagram for end a still has 30 ms to
    // go.
    EXPECT_FALSE(wire.end_a().receive(out));
    wire.clock_ms = 50;
    ASSERT_TRUE(wire.end_a().receive(out));
    EXPECT_EQ(out, bytes_of("to a"));
    EXPECT_FALSE(wire.end_b().receive(out));
    EXPECT_EQ(wire.sent, 2u);
    EXPECT_EQ(wire.dropped, 0u);
}

TEST(SimWire, EqualDueTimesKeepTheirSendingOrderAndJitterSorts) {
    // The five datagrams from end a share the due time 10, so only a queue that inserts behind
    // equal entries gives "01234". The jitter of up to 300 ms on the way back spreads the other
    // thirty.
    SimWire wire({10, 0, 0}, {10, 300, 0}, 7);
    for (int i = 0; i < 5; ++i) send_text(wire.end_a(), std::to_string(i));
    for (int i = 0; i < 30; ++i) send_text(wire.end_b(), std::to_string(i));
    wire.clock_ms = 1000;
    bytes out;
    std::string order;
    while (wire.end_b().receive(out)) order += std::string(out.begin(), out.end());
    EXPECT_EQ(order, "01234");
    // Looks at the queue towards end a before it is drained below. It is kept sorted by due time,
    // so a receive need only look at the front; -1 lies below every due time.
    double last = -1;
    for (const SimWire::InFlight& f : wire.queues[1]) {
        EXPECT_GE(f.due_ms, last);
        last = f.due_ms;
    }
    int received = 0;
    bool reordered = false;
    int previous = -1;
    while (wire.end_a().receive(out)) {
        const int n = std::stoi(std::string(out.begin(), out.end()));
        reordered |= n < previous;
        previous = n;
        ++received;
    }
    EXPECT_EQ(received, 30);
    EXPECT_TRUE(reordered);
}

TEST(SimWire, CutDropsEverySendAndCountsIt) {
    SimWire wire({}, {}, 3);
    wire.cut = true;
    for (int i = 0; i < 4; ++i) send_text(wire.end_a(), "x");
    send_text(wire.end_b(), "y");
    // A dropped datagram counts as sent too: four from end a and one from end b make 5 in both
    // counters.
    EXPECT_EQ(wire.sent, 5u);
    EXPECT_EQ(wire.dropped, 5u);
    // Far beyond any delay, so an empty receive means that the datagrams are gone and not merely
    // late. Ending the cut later does not bring them back either.
    wire.clock_ms = 1e9;
    bytes out;
    EXPECT_FALSE(wire.end_a().receive(out));
    EXPECT_FALSE(wire.end_b().receive(out));
    wire.cut = false;
    send_text(wire.end_a(), "z");
    wire.clock_ms += 30; // the default delay
    EXPECT_TRUE(wire.end_b().receive(out));
}

TEST(SimWire, OneSeedGivesOneLossPattern) {
    // Writes one character per send, '1' for kept and '0' for lost, told apart by whether the
    // dropped counter moved. With no delay a kept datagram is due at once, so it is received
    // before the next send.
    auto pattern = [](u32 seed) {
        SimWire wire({0, 0, 0.3}, {0, 0, 0}, seed);
        std::string kept;
        bytes out;
        for (int i = 0; i < 100; ++i) {
            const u64 before = wire.dropped;
            send_text(wire.end_a(), "x");
            kept += wire.dropped == before ? '1' : '0';
            if (wire.dropped == before) {
                EXPECT_TRUE(wire.end_b().receive(out));
            }
        }
        return kept;
    };
    const std::string first = pattern(99);
    EXPECT_EQ(pattern(99), first);
    EXPECT_NE(pattern(100), first);
    const auto lost = std::count(first.begin(), first.end(), '0');
    // About 30 of 100 losses are expected, with a standard deviation of roughly 4.6, so the bounds
    // lie more than three deviations away on both sides. The seed is fixed, so the count is the
    // same on every run.
    EXPECT_GT(lost, 15);
    EXPECT_LT(lost, 45);
}

TEST(SimWire, UniformNumbersComeFromTwoGeneratorOutputs) {
    SimWire wire({}, {}, 5489);
    std::mt19937 reference(5489);
    for (int i = 0; i < 1000; ++i) {
        // The order matters: the first generator output becomes the low 32 bits and the second the
        // high ones. Declarators in one declaration are initialised from left to right, so low is
        // drawn first.
        const u64 low = reference(), high = reference();
        // The shift binds tighter than the or, giving a 64-bit number that is scaled by 2^-64. A
        // double holds only 53 significant bits, so a number close to 2^64 rounds up and gives
        // exactly 1.0, which uniform must not return.
        const double expected = static_cast<double>(low | high << 32) * 0x1p-64;
        const double v = wire.uniform();
        ASSERT_LT(v, 1.0);
        if (expected < 1.0) ASSERT_EQ(v, expected);
        else break; // a redraw: the reference would have to draw again too
    }
}

} // namespace
