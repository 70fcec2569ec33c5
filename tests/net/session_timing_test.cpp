// The session's timers on the simulated clock: silence, the lost connection,
// the connect limit, the receive loop's bound, the first hello, and leaving.

#include <gtest/gtest.h>

#include "session_harness.h"

using namespace qknet;
using namespace qknet_test;

namespace {

// Checks when Session changes state as time passes, with every clock value supplied by the test.
// SessionPair runs a host and a joiner over a simulated wire, while the tests that need exact
// limits poll a single Session on a RecordingLink and queue its incoming datagrams by hand. A
// session goes from state 0 (handshake) to 1 (playing) to 2 (ended), and end_reason tells the
// endings apart: 1 for leaving, 2 for the peer's goodbye, 3 for silence, 6 for the connect limit.
// Among the collected events, count(1) counts interruptions and count(2) recoveries.
bytes small_blob() { return bytes(300, 7); }

/// A pair that has finished its handshake on a clean wire.
struct Playing : SessionPair {
    // The check here is an EXPECT because gtest's ASSERT macros return from the function, which a
    // constructor doesn't allow. A failed handshake is therefore reported, but the test body still
    // runs.
    Playing() : SessionPair({}, {}, 11, small_blob()) {
        EXPECT_TRUE(run_until([this] { return both_playing(); }, 3000));
    }
};

TEST(SessionTiming, SilenceInterruptsThenLosesTheConnection) {
    Playing pair;
    pair.run_for(500);
    EXPECT_EQ(pair.host.events.size(), 1u);
    // The keep-alive: playing sessions send at least every 50 ms without any frames.
    const std::size_t sent = pair.host.tap->of_type(Message::inputs).size();
    pair.run_for(500);
    // At one send per 50 ms, 500 ms hold ten sends; asking for nine allows for where the
    // interval's edges fall.
    EXPECT_GE(pair.host.tap->of_type(Message::inputs).size(), sent + 9);

    pair.wire.cut = true;
    const double cut_at = pair.now;
    pair.run_until([&] { return pair.now >= cut_at + 1500; }, 2000);
    for (Side* s : {&pair.host, &pair.joiner}) {
        EXPECT_EQ(s->count(1), 1);
        EXPECT_EQ(s->events.back().text, "Connection interrupted");
        EXPECT_TRUE(s->session->interrupted);
        // The peer was last heard at most 30 ms after the cut, so 6500 to 6530 ms of the 8000 ms
        // limit remain, and the countdown rounds up to 7.
        EXPECT_EQ(s->session->seconds_until_lost(), 7);
    }
    // Traffic that returns before the 8000 ms limit resumes the match: one event of type 2 with an
    // empty text, and a countdown back at 0.
    pair.wire.cut = false;
    pair.run_for(100);
    for (Side* s : {&pair.host, &pair.joiner}) {
        EXPECT_EQ(s->count(2), 1);
        EXPECT_EQ(s->events.back().text, "");
        EXPECT_FALSE(s->session->interrupted);
        EXPECT_EQ(s->session->seconds_until_lost(), 0);
    }
    pair.wire.cut = true;
    const double second_cut = pair.now;
    // The last datagram in flight lands up to 30 ms after the cut.
    pair.run_until([&] { return pair.both_ended(); }, 9000);
    EXPECT_GT(pair.now, second_cut + 8000);
    // The limit runs from the last datagram heard, not from the cut, hence the 30 ms; the three
    // steps allow for the end being noticed only when a poll comes round.
    EXPECT_LT(pair.now, second_cut + 8000 + 30 + 3 * pair.step_ms);
    for (Side* s : {&pair.host, &pair.joiner}) {
        EXPECT_EQ(s->session->end_reason, 3);
        // The second cut adds an interruption before the loss, but no recovery, so count(2) stays
        // at 1.
        EXPECT_EQ(s->count(1), 2);
        EXPECT_EQ(s->count(2), 1);
        EXPECT_EQ(s->events.back().text, "The connection to your opponent was lost.");
    }
    // After the end nothing is read or sent.
    const std::size_t out = pair.host.tap->sent.size();
    pair.wire.cut = false;
    pair.run_for(200);
    EXPECT_EQ(pair.host.tap->sent.size(), out);
}

TEST(SessionTiming, LostExactlyAfterTheLimit) {
    RecordingLink link;
    ToyGame game;
    Session joiner(link, game, peer_info("J"), {}, false, {});
    joiner.poll(10);
    // The host's half of the handshake is written by hand. Both messages carry the joiner's own
    // token, and with the answer queued ahead of the go, one poll takes the joiner from state 0 to
    // 1.
    bytes answer = write_header(Message::answer, joiner.token);
    put_str8(answer, "H");
    put_u32(answer, 0);
    put_u32(answer, 0);
    put_u64(answer, 1);
    link.incoming = {answer, write_header(Message::go, joiner.token)};
    joiner.poll(20);
    ASSERT_EQ(joiner.state, 1);
    joiner.poll(20); // the timers restart once the game has begun
    joiner.poll(20 + 1000); // not more than the limit: not yet interrupted
    EXPECT_FALSE(joiner.interrupted);
    // The comparison is strict: 1000 ms of silence is still fine, 1000.5 is an interruption. The
    // 6999.5 ms then left show as 7.
    joiner.poll(20 + 1000.5);
    EXPECT_TRUE(joiner.interrupted);
    EXPECT_EQ(joiner.seconds_until_lost(), 7);
    joiner.poll(20 + 7999.5);
    EXPECT_EQ(joiner.seconds_until_lost(), 1);
    // At exactly 8000 ms the countdown already reads 0 but the match is still on; it ends only
    // once the limit is exceeded.
    joiner.poll(20 + 8000);
    EXPECT_EQ(joiner.state, 1);
    EXPECT_EQ(joiner.seconds_until_lost(), 0);
    joiner.poll(20 + 8001);
    EXPECT_EQ(joiner.end_reason, 3);
}

TEST(SessionTiming, AWrongTokenDoesNotBringTheConnectionBack) {
    Playing pair;
    pair.wire.cut = true;
    pair.run_for(1500);
    ASSERT_TRUE(pair.host.session->interrupted);
    // Only datagrams with the session's token count as a sign of life. This one has a genuine
    // header and type, but a token that is off by one.
    bytes foreign = write_header(Message::inputs, pair.host.session->token + 1);
    foreign.resize(60, 0);
    pair.host.tap->injected.push_back(foreign);
    pair.host.tap->injected.push_back(bytes_of("garbage, not netplay"));
    pair.run_for(100);
    EXPECT_TRUE(pair.host.session->interrupted);
    EXPECT_EQ(pair.host.count(2), 0);
    bytes right = write_header(Message::goodbye, pair.host.session->token);
    // Byte 4 holds the message type. Left as a goodbye, the datagram would end the match instead
    // of showing that the connection is back.
    right[4] = 7; // a go: out of place on the host, but a sign of life
    pair.host.tap->injected.push_back(right);
    // The wire is still cut, so only the injected datagram can have lifted the interruption.
    pair.run_for(10);
    EXPECT_FALSE(pair.host.session->interrupted);
    EXPECT_EQ(pair.host.count(2), 1);
}

TEST(SessionTiming, OnePollReadsAtMost64Datagrams) {
    RecordingLink link;
    ToyGame game;
    Session host(link, game, peer_info("H"), {}, true, small_blob());
    for (int i = 0; i < 100; ++i) link.incoming.push_back(bytes_of("QKNP but nothing of ours"));
    host.poll(5);
    // Datagrams that turn out to be useless count towards the bound too: 100 - 64 = 36 stay queued
    // for the next poll, and none are dropped.
    EXPECT_EQ(link.incoming.size(), 36u);
    host.poll(6);
    EXPECT_TRUE(link.incoming.empty());
}

TEST(SessionTiming, APollStopsReadingWhenTheLinkSaysNothingIsLeft) {
    struct Row {
        bool tells_drained;
        int queued;
        int receives; // the link's receive calls in one poll
    };
    // Without the drained hint, a poll learns that the queue is empty only from a receive that
    // brings nothing, so 5 datagrams take 6 calls. With the hint the extra call is saved. An empty
    // queue costs one call either way, since the hint comes with a receive.
    const Row rows[] = {{false, 5, 6}, {true, 5, 5}, {true, 1, 1}, {true, 0, 1}, {false, 0, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "drained told " << row.tells_drained << ", " << row.queued << " queued");
        RecordingLink link;
        link.tells_drained = row.tells_drained;
        ToyGame game;
        Session host(link, game, peer_info("H"), {}, true, small_blob());
        for (int i = 0; i < row.queued; ++i) link.incoming.push_back(bytes_of("QKNP but nothing of ours"));
        host.poll(5);
        EXPECT_EQ(link.receives, row.receives);
        EXPECT_TRUE(link.incoming.empty());
    }
}

TEST(SessionTiming, LeavingSendsThreeGoodbyes) {
    struct Row {
        u8 reason;
        std::size_t size;
    };
    // Reason 0 is sent as no reason byte at all, giving 13 bytes; any other reason here is
    // appended as a 14th byte. The receiver reads a missing byte as 0.
    for (const Row row : {Row{0, 13}, Row{2, 14}, Row{1, 14}}) {
        SCOPED_TRACE(int(row.reason));
        Playing pair;
        pair.joiner.session->leave(row.reason);
        EXPECT_EQ(pair.joiner.session->end_reason, 1);
        // leave() sets end_reason at once, but its event is collected only by the next poll, so
        // the list still holds just the event from the start of the match.
        EXPECT_EQ(pair.joiner.events.size(), 1u);
        pair.joiner.poll(pair.now);
        EXPECT_EQ(pair.joiner.events.back().text, "You left the match.");
        const std::vector<bytes> goodbyes = pair.joiner.tap->of_type(Message::goodbye);
        ASSERT_EQ(goodbyes.size(), 3u);
        for (const bytes& g : goodbyes) {
            EXPECT_EQ(g.size(), row.size);
            if (row.size == 14) {
                EXPECT_EQ(g.back(), row.reason);
            }
        }
        ASSERT_TRUE(pair.run_until([&] { return pair.host.session->state == 2; }, 200));
        EXPECT_EQ(pair.host.session->end_reason, 2);
        EXPECT_EQ(pair.host.session->peer_goodbye_reason, row.reason);
        EXPECT_EQ(pair.host.events.back().text, "Your opponent left the match.");
        // A second leave, or one after the end, sends nothing more.
        pair.joiner.session->leave(1);
        pair.host.session->leave(1);
        EXPECT_EQ(pair.joiner.tap->of_type(Message::goodbye).size(), 3u);
        EXPECT_TRUE(pair.host.tap->of_type(Message::goodbye).empty());
    }
}

TEST(SessionTiming, AGoodbyeDuringTheHandshakeEndsIt) {
    SessionPair pair({}, {}, 2, small_blob());
    // The host fills in peer_name when it takes the joiner's hello, so from here it has someone to
    // send a goodbye to. The state check below makes sure the handshake hasn't finished meanwhile.
    pair.run_until([&] { return !pair.host.session->peer_name.empty(); }, 1000);
    ASSERT_EQ(pair.host.session->state, 0);
    pair.host.session->leave(0);
    ASSERT_TRUE(pair.run_until([&] { return pair.joiner.session->state == 2; }, 500));
    EXPECT_EQ(pair.joiner.session->end_reason, 2);
    EXPECT_EQ(pair.joiner.session->peer_goodbye_reason, 0);
}

TEST(SessionTiming, TheConnectLimitEndsEachRole) {
    // A joiner that never hears a host.
    {
        RecordingLink link;
        ToyGame game;
        Session joiner(link, game, peer_info("J"), {}, false, {});
        // The joiner's limit runs from its first poll, not from construction: 1000 + 15000 = 16000
        // is still within it, and 16000.5 is past it.
        joiner.poll(1000);
        joiner.poll(16000);
        EXPECT_EQ(joiner.state, 0);
        joiner.poll(16000.5);
        EXPECT_EQ(joiner.end_reason, 6);
        Session::Event e;
        ASSERT_TRUE(joiner.poll_event(e));
        EXPECT_EQ(e.text, "Couldn't reach the host: check the address, and that the host's game is waiting.");
    }
    // A host that took a hello and then hears nothing; before any hello it waits for ever.
    {
        RecordingLink link;
        ToyGame game;
        Session host(link, game, peer_info("H"), {}, true, small_blob());
        host.poll(1);
        host.poll(100000);
        EXPECT_EQ(host.state, 0);
        link.incoming.push_back(hello({}));
        // The host's 15000 ms start with the hello it takes here, so it may last until 215000
        // however long it waited before.
        host.poll(200000);
        ASSERT_EQ(host.peer_name, "JOINY");
        host.poll(215000);
        EXPECT_EQ(host.state, 0);
        host.poll(215001);
        EXPECT_EQ(host.end_reason, 6);
        Session::Event e;
        ASSERT_TRUE(host.poll_event(e));
        EXPECT_EQ(e.text, "Your opponent couldn't finish connecting.");
    }
    // The limit is the tuning's.
    {
        Session::Tuning tuning;
        tuning.connect_limit_ms = 25000;
        RecordingLink link;
        ToyGame game;
        Session joiner(link, game, peer_info("J"), tuning, false, {});
        joiner.poll(0);
        // 20000 ms would already be past the default limit of 15000.
        joiner.poll(20000);
        EXPECT_EQ(joiner.state, 0);
        joiner.poll(25001);
        EXPECT_EQ(joiner.end_reason, 6);
    }
}

TEST(SessionTiming, TheFirstHelloLeavesAtOnceOrAfter100Ms) {
    {
        RecordingLink link;
        ToyGame game;
        Session joiner(link, game, peer_info("J"), {}, false, {});
        joiner.poll(0);
        // The start time is kept above zero even when the clock reads 0.
        EXPECT_GT(joiner.connect_start_ms, 0);
        EXPECT_TRUE(link.sent.empty());
        // With a clock that starts at 0, the first hello is due at 100 ms and repeats every 100
        // ms. A clock already at 5000, as in the second block, is past that point, so the hello
        // leaves on the first poll.
        joiner.poll(99.9);
        EXPECT_TRUE(link.sent.empty());
        joiner.poll(100);
        ASSERT_EQ(link.sent.size(), 1u);
        EXPECT_EQ(link.sent[0][4], 1);
        joiner.poll(199);
        EXPECT_EQ(link.sent.size(), 1u);
        joiner.poll(200);
        EXPECT_EQ(link.sent.size(), 2u);
    }
    {
        RecordingLink link;
        ToyGame game;
        Session joiner(link, game, peer_info("J"), {}, false, {});
        joiner.poll(5000);
        EXPECT_EQ(link.sent.size(), 1u);
        EXPECT_EQ(joiner.last_send_ms, 5000);
        EXPECT_EQ(joiner.last_handshake_send_ms, 5000);
    }
}

TEST(SessionTiming, NothingIsLoggedWithoutALogFunction) {
    SessionPair pair({}, {}, 2, small_blob());
    // The joiner keeps its log function and is the one that leaves, so the host goes through both
    // the handshake and an ending with nowhere to log.
    pair.host.session->log_fn = nullptr;
    ASSERT_TRUE(pair.run_until([&] { return pair.both_playing(); }, 2000));
    pair.joiner.session->leave(0);
    pair.run_for(100);
    EXPECT_TRUE(pair.host.log.empty());
    EXPECT_TRUE(pair.joiner.has_log("ended: You left the match."));
    EXPECT_EQ(pair.host.session->end_reason, 2);
}

} // namespace
