// The session's handshake: over the simulated wire with and without loss, over
// real UDP on loopback, the refusals, and the edge cases driven datagram by
// datagram through a recording link.

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "net/udp_link.h"
#include "session_harness.h"

using namespace qknet;
using namespace qknet_test;

namespace {

// The same size and seed give the same bytes on every run, so a test may build the blob again to
// compare, as the one with lost answers does. The u32 arithmetic wraps by definition, and a size
// of 0 gives an empty blob.
bytes blob_of(std::size_t size, u32 seed = 1) {
    bytes b(size);
    u32 x = seed;
    for (unsigned char& c : b) {
        x = x * 1103515245u + 12345u;
        // x >> 23 leaves nine bits and the cast keeps the lower eight, bits 23 to 30. The lowest
        // bits of such a generator repeat after very few steps, so they would make chunks that
        // look alike and hide a swapped one.
        c = static_cast<unsigned char>(x >> 23);
    }
    return b;
}

// Datagrams written by hand, field by field, as the other side would.

bytes answer(u64 token, const std::string& name, u32 size, u32 count, u64 id,
             std::optional<std::string> choice = std::nullopt) {
    // size and count go in as given and are never compared, so a test can write an answer that
    // contradicts itself, such as 3000 bytes in 4 chunks.
    bytes d = write_header(Message::answer, token);
    put_str8(d, name);
    put_u32(d, size);
    put_u32(d, count);
    put_u64(d, id);
    // No choice adds no byte at all, which is not the same as an empty text: that would still be
    // written, as a text of length 0.
    if (choice) put_str8(d, *choice);
    return d;
}

// Without a length, the chunk gets what a correct sender would put in it: for 2500 bytes, index 2
// starts at 2048 and carries 452. A given length overrides this, to write wrong chunks. An index
// past the end should come with a length, since the subtraction would wrap and min would then
// choose 1024.
bytes chunk(u64 token, u32 index, const bytes& blob, std::optional<u16> length = std::nullopt) {
    bytes d = write_header(Message::chunk, token);
    const std::size_t offset = std::size_t{index} * 1024;
    const u16 n = length ? *length : static_cast<u16>(std::min<std::size_t>(1024, blob.size() - offset));
    put_u32(d, index);
    put_u16(d, n);
    // Bytes asked for beyond the blob become 0, so a length of 453 on that last chunk carries 452
    // real bytes and one zero, and nothing is read out of range.
    for (std::size_t i = 0; i < n; ++i) d.push_back(offset + i < blob.size() ? blob[offset + i] : 0);
    return d;
}

bytes with_u64(Message type, u64 token, u64 value) {
    bytes d = write_header(type, token);
    put_u64(d, value);
    return d;
}

// received counts the chunks held from the start without a gap; it is not the index of the chunk
// that just came. The whole message is 13 + 4 + 8 = 25 bytes.
bytes chunk_ack(u64 token, u32 received, u64 id) {
    bytes d = write_header(Message::chunk_ack, token);
    put_u32(d, received);
    put_u64(d, id);
    return d;
}

/// An inputs message with n inputs from frame `first`, the budget byte optional.
bytes inputs_message(u64 token, u32 first, std::vector<u16> inputs, bool budget = true, u32 frame = 0) {
    // The fields must stay in this order and width, as there are no tags to tell them apart. With
    // n inputs the message is 50 + 2n bytes, and one more with the budget byte. The count is one
    // byte, so more than 255 inputs would be written with a wrong count.
    bytes d = write_header(Message::inputs, token);
    put_u32(d, 0);     // ack
    put_u32(d, frame); // frame
    put_u8(d, 0);      // advantage
    put_u8(d, 0);      // reserved
    put_u32(d, 1234);  // clock
    put_u32(d, 0);     // echo
    put_u16(d, 0);     // held
    put_u32(d, no_frame);
    put_u64(d, 0);
    put_u32(d, first);
    put_u8(d, static_cast<u8>(inputs.size()));
    for (u16 v : inputs) put_u16(d, v);
    if (budget) put_u8(d, 255);
    return d;
}

// Reads four bytes, lowest first. Each is widened to u32 before its shift, because a plain byte
// would become a signed int and 0x80 << 24 doesn't fit in one. The caller must know that at + 3 is
// inside the datagram; nothing checks it here.
u32 u32_at(const bytes& d, std::size_t at) {
    return u32{d[at]} | u32{d[at + 1]} << 8 | u32{d[at + 2]} << 16 | u32{d[at + 3]} << 24;
}
// The upper half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
u64 u64_at(const bytes& d, std::size_t at) { return u32_at(d, at) | u64{u32_at(d, at + 4)} << 32; }

/// A session on a recording link, driven by hand.
struct Lone {
    // The link and the game stand before the session because it works on them by reference:
    // members are destroyed in reverse order, so the session goes first.
    RecordingLink link;
    ToyGame game;
    std::unique_ptr<Session> session;
    std::vector<std::string> log;
    // Milliseconds, moved only by the test itself. This is what lets a test check a limit on both
    // sides of it, such as 299 and 300 ms.
    double now = 1000;

    // log_fn is set once the session is built, so log.at(0) is the first line written after
    // construction. The lambda holds this, so a Lone has to stay where it was built.
    Lone(bool host, bytes blob = {}, Session::Tuning tuning = {}, PeerInfo info = peer_info("LONE")) {
        session = std::make_unique<Session>(link, game, info, tuning, host, std::move(blob));
        session->log_fn = [this](const std::string& line) { log.push_back(line); };
    }
    /// Slips the datagrams in and polls once at now.
    void feed(std::initializer_list<bytes> datagrams) {
        // All the datagrams are queued before the one poll, so they are handled in the order given
        // and at the same moment. That poll also runs the session's timers, so a feed can send
        // more than the replies to its datagrams.
        for (const bytes& d : datagrams) link.incoming.push_back(d);
        session->poll(now);
    }
    // Copies out the datagrams of one type, oldest first, from everything sent since link.sent was
    // last cleared. The counts are therefore running totals, and tests compare them with an
    // earlier count. Byte 4 is the type, after the four leading bytes; the size check keeps that
    // read in range.
    std::vector<bytes> sent_of(Message type) const {
        std::vector<bytes> out;
        for (const bytes& d : link.sent)
            if (d.size() >= 5 && d[4] == static_cast<u8>(type)) out.push_back(d);
        return out;
    }
    // Empties the session's queue, so a second call returns only the events that came after the
    // first.
    std::vector<Session::Event> events() {
        std::vector<Session::Event> out;
        Session::Event e;
        while (session->poll_event(e)) out.push_back(e);
        return out;
    }
};

// Over the wire

struct WireRow {
    std::size_t blob_size;
    double loss;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of WireRow.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const WireRow& row, std::ostream* out) { *out << row.blob_size << " bytes, loss " << row.loss; }

class HandshakeOverWire : public ::testing::TestWithParam<WireRow> {};

// Both games must begin exactly once from identical bytes, whatever the loss. Without loss the
// numbers of chunks and answers are pinned exactly; with loss they depend on what was dropped, so
// they only get bounds.
TEST_P(HandshakeOverWire, BothSidesBeginFromTheSameBlobAndPlay) {
    const WireRow row = GetParam();
    const bytes blob = blob_of(row.blob_size);
    SessionPair pair({30, 5, row.loss}, {30, 5, row.loss}, 4242, blob);
    ASSERT_TRUE(pair.run_until([&] { return pair.both_playing(); }, 14000))
        << "host state " << pair.host.session->state << ", joiner state " << pair.joiner.session->state;
    for (Side* s : {&pair.host, &pair.joiner}) {
        // An ASSERT, because the lines after the loop read events[0] and would go out of bounds on
        // an empty list.
        ASSERT_EQ(s->count(0), 1);
        EXPECT_EQ(s->events.size(), 1u);
        EXPECT_EQ(s->game.begins, 1);
        EXPECT_EQ(s->game.blob, blob);
        EXPECT_TRUE(s->session->game_begun);
        EXPECT_EQ(s->tap->locks, 1);
    }
    EXPECT_EQ(pair.host.events[0].text, "JOINY");
    EXPECT_EQ(pair.joiner.events[0].text, "HOSTY");
    // Rounds up to whole chunks: 0 bytes give 0, 1024 give 2047 / 1024 = 1, 1025 give 2, and 70000
    // give 69, the last one holding 368 bytes.
    const u32 chunks = static_cast<u32>((row.blob_size + 1023) / 1024);
    EXPECT_EQ(pair.joiner.session->chunk_count, chunks);
    EXPECT_EQ(pair.host.session->token, pair.joiner.session->token);
    const std::size_t chunks_sent = pair.host.tap->of_type(Message::chunk).size();
    // Among the lossy rows only the one of 69 chunks is expected to send some again: all 69
    // getting through at a loss of 0.2 is about a two in ten million chance. With one or two
    // chunks nothing need be lost, so those rows claim nothing here.
    if (row.loss == 0) {
        // The window slides with every acknowledgement: each chunk goes out once.
        EXPECT_EQ(chunks_sent, chunks);
        EXPECT_EQ(pair.host.tap->of_type(Message::answer).size(), 1u);
    } else if (chunks > 32) {
        EXPECT_GT(chunks_sent, chunks) << "lost chunks are sent again";
    }
    EXPECT_LE(pair.host.tap->of_type(Message::answer).size(), 10u);
}

// The sizes sit on the edges of the chunking: no chunk, exactly one, one and a single byte, and
// 69, which is more than the window of 32 so that it has to slide.
INSTANTIATE_TEST_SUITE_P(Blobs, HandshakeOverWire,
                         ::testing::Values(WireRow{0, 0}, WireRow{1024, 0}, WireRow{1025, 0}, WireRow{70000, 0},
                                           WireRow{0, 0.2}, WireRow{1024, 0.2}, WireRow{1025, 0.2},
                                           WireRow{70000, 0.2}),
                         [](const ::testing::TestParamInfo<WireRow>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ within the suite, so the loss appears as a word and not as
                             // 0.2.
                             return std::to_string(info.param.blob_size) + (info.param.loss > 0 ? "_lossy" : "_clean");
                         });

TEST(Handshake, OverUdpOnLoopback) {
    UdpLink host_link, joiner_link;
    std::string error;
    // Port 0 lets the system pick a free one, so runs side by side don't collide. The bind has to
    // come before the connect, which asks for the port that was picked.
    ASSERT_TRUE(host_link.bind(0, error)) << error;
    ASSERT_TRUE(joiner_link.connect("127.0.0.1", host_link.local_port(), error)) << error;
    const bytes blob = blob_of(70000, 9);
    ToyGame host_game, joiner_game;
    Session host(host_link, host_game, peer_info("HOSTY"), {}, true, blob);
    Session joiner(joiner_link, joiner_game, peer_info("JOINY"), {}, false, {});
    // A bounded wait on the real clock; nothing here depends on how long it takes.
    const double give_up = steady_clock_ms() + 20000;
    // The loop ends when both play, but also as soon as either side has ended (state 2), so a
    // failed handshake shows at once instead of after 20 seconds. The ASSERTs below then tell the
    // two outcomes apart.
    while ((host.state != 1 || joiner.state != 1) && host.state != 2 && joiner.state != 2 &&
           steady_clock_ms() < give_up) {
        host.poll(steady_clock_ms());
        joiner.poll(steady_clock_ms());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(host.state, 1);
    ASSERT_EQ(joiner.state, 1);
    EXPECT_EQ(joiner_game.blob, blob);
    EXPECT_EQ(host_game.blob, blob);
    EXPECT_TRUE(host_link.locked);
    EXPECT_EQ(host_link.peer_text(), "127.0.0.1");
}

// Refusals

// A joiner who doesn't fit is refused with the reason and ends with its text.
// A host that knows its guest's token (the lobby's) ends with its own; a host
// open to anyone (token 0) has checked no sender, so the refusal leaves it
// waiting, counted with its text for the owner.
TEST(Handshake, RefusalsEndTheJoinerAndAHostThatKnewItsGuest) {
    struct Row {
        const char* what;
        void (*change)(PeerInfo&);
        u8 reason;
        std::string host_text, joiner_text;
    };
    // Versions are compared exactly, case included. In the host's text the joiner's version has
    // been cleaned, since it came over the wire: "v1.5.0 (test)" loses its space and brackets and
    // reads v1.5.0test. The joiner's text shows that same version untouched, because there it is
    // its own.
    const Row rows[] = {
        {"another version", [](PeerInfo& p) { p.version = "v1.5.1"; }, 1,
         "Your opponent has v1.5.1, you have v1.5.0: you both need the same version.",
         "The host has v1.5.0, you have v1.5.1: you both need the same version."},
        {"a version differing in case", [](PeerInfo& p) { p.version = "V1.5.0"; }, 1,
         "Your opponent has V1.5.0, you have v1.5.0: you both need the same version.",
         "The host has v1.5.0, you have V1.5.0: you both need the same version."},
        {"a version shown cleaned", [](PeerInfo& p) { p.version = "v1.5.0 (test)"; }, 1,
         "Your opponent has v1.5.0test, you have v1.5.0: you both need the same version.",
         "The host has v1.5.0, you have v1.5.0 (test): you both need the same version."},
        {"another game", [](PeerInfo& p) { p.game_id = "qk2"; }, 2, "Your opponent is playing another game.",
         "The host is playing another game."},
        {"another ROM", [](PeerInfo& p) { p.rom_id ^= 1; }, 3,
         "Your game files (the ROM) aren't the same as your opponent's.",
         "Your game files (the ROM) aren't the same as the host's."},
    };
    for (const Row& row : rows) {
        for (const u64 token : {u64{0}, u64{0x5150}}) {
            SCOPED_TRACE(std::string(row.what) + (token ? ", the lobby's token" : ", open to anyone"));
            PeerInfo joiner_info = peer_info("JOINY");
            row.change(joiner_info);
            Session::Tuning tuning;
            // Both sides get the token. With 0x5150 the host knows whom it waits for; with 0 the
            // joiner draws a token of its own and the host would take the first hello that fits.
            tuning.token = token;
            SessionPair pair({}, {}, 1, blob_of(100), tuning, tuning, peer_info("HOSTY"), joiner_info);
            ASSERT_TRUE(pair.run_until([&] { return pair.joiner.session->state == 2; }, 2000));
            // Lets whatever is still on its way arrive, so that late hellos and refusals are in
            // the counts below.
            pair.run_for(500);
            EXPECT_EQ(pair.joiner.session->end_reason, 5);
            ASSERT_EQ(pair.joiner.events.size(), 1u);
            EXPECT_EQ(pair.joiner.events[0].text, row.joiner_text);
            const std::vector<bytes> refusals = pair.host.tap->of_type(Message::refusal);
            ASSERT_GE(refusals.size(), 2u);
            // The header is 13 bytes: four leading bytes, the type and the token from byte 5 on.
            // Byte 13 is therefore the first of the body, here the reason. The token must be the
            // joiner's even when the host has taken none itself.
            EXPECT_EQ(refusals[0][13], row.reason);
            EXPECT_EQ(u64_at(refusals[0], 5), pair.joiner.session->token);
            EXPECT_EQ(pair.host.game.begins + pair.joiner.game.begins, 0);
            if (token != 0) {
                // One hello gives two refusals, and a host that has ended answers no further ones.
                EXPECT_EQ(refusals.size(), 2u);
                EXPECT_EQ(pair.host.session->end_reason, 5);
                ASSERT_EQ(pair.host.events.size(), 1u);
                EXPECT_EQ(pair.host.events[0].kind, 3);
                EXPECT_EQ(pair.host.events[0].text, row.host_text);
                EXPECT_TRUE(pair.host.has_log("ended: " + row.host_text));
            } else {
                EXPECT_EQ(pair.host.session->state, 0);
                EXPECT_FALSE(pair.host.session->token_known);
                EXPECT_TRUE(pair.host.events.empty());
                // The joiner may have sent several hellos before a refusal reached it, so only the
                // ratio is fixed: two refusals for each hello counted.
                EXPECT_EQ(refusals.size(), 2 * pair.host.session->strangers_refused);
                EXPECT_EQ(pair.host.session->last_refusal, row.host_text);
            }
        }
    }
}

// A flood of strangers' wrong hellos costs the open host nothing it keeps:
// each is refused and counted, and the first hello that fits is taken.
TEST(Handshake, StrangersWrongHellosLeaveAnOpenHostWaitingForAPlayerWhoFits) {
    Lone host(true, blob_of(10));
    for (u64 i = 0; i < 2000; ++i) {
        HelloFields stranger;
        // Tokens run from 1000 to 2999, all different, so no hello passes for a repeat of an
        // earlier one, and none equals the 0x77 of the player who fits.
        stranger.token = 1000 + i;
        // The three kinds of misfit take turns. The last branch only sees i = 2, 5, 8 and so on,
        // never 0, so the XOR always changes the ROM id.
        if (i % 3 == 0) stranger.version = "v0." + std::to_string(i);
        else if (i % 3 == 1) stranger.game_id = "other";
        else stranger.rom_id ^= i;
        host.feed({hello(stranger)});
    }
    EXPECT_EQ(host.session->state, 0);
    EXPECT_EQ(host.session->strangers_refused, 2000u);
    EXPECT_EQ(host.sent_of(Message::refusal).size(), 4000u);
    EXPECT_EQ(host.session->last_refusal, "Your opponent is playing another game.");  // the last, 1999
    EXPECT_TRUE(host.events().empty());
    // Locking the link to a refused sender would shut out the player who comes later.
    EXPECT_EQ(host.link.locks, 0);
    HelloFields player;
    player.token = 0x77;
    host.feed({hello(player)});
    EXPECT_TRUE(host.session->token_known);
    EXPECT_EQ(host.session->token, 0x77u);
    EXPECT_EQ(host.session->peer_name, "JOINY");
    EXPECT_EQ(host.sent_of(Message::answer).size(), 1u);
    // From then on a stranger's hello, of another token, is not even read.
    HelloFields late;
    late.token = 0x78;
    late.version = "v9";
    // The version here is wrong as well, so the unchanged count below shows that the hello was
    // dropped on its token, before any comparison.
    EXPECT_FALSE(host.session->accept(hello(late)));
    EXPECT_EQ(host.session->strangers_refused, 2000u);
}

TEST(Handshake, RefusalByProtocolAndUnknownReasons) {
    Session::Tuning tuning;
    tuning.token = 77;
    Lone host(true, blob_of(10), tuning);
    HelloFields f;
    f.protocol = 3;
    host.feed({hello(f)});
    EXPECT_EQ(host.session->end_reason, 5);
    EXPECT_EQ(host.sent_of(Message::refusal).size(), 2u);
    // A different protocol is reported with reason 1, the same as a different version.
    EXPECT_EQ(host.sent_of(Message::refusal)[0][13], 1);

    Lone joiner(false);
    bytes refusal = write_header(Message::refusal, joiner.session->token);
    // 9 is none of the reasons the host was seen to give (1 to 3), and the joiner must still end,
    // with a general text.
    put_u8(refusal, 9);
    put_str8(refusal, "v9");
    bytes cut = write_header(Message::refusal, joiner.session->token);
    put_u8(cut, 1); // no version text: incomplete, dropped
    // The cut refusal has to go first: the complete one ends the session, and afterwards a dropped
    // datagram could not be told from one that was merely too late.
    joiner.feed({cut});
    EXPECT_EQ(joiner.session->state, 0);
    joiner.feed({refusal});
    EXPECT_EQ(joiner.session->end_reason, 5);
    EXPECT_EQ(joiner.events().at(0).text, "The host couldn't take you.");
}

// Tokens and names

TEST(Handshake, TokenZeroAdoptsTheFirstJoinerAndDropsASecond) {
    Lone host(true, blob_of(10));
    HelloFields first, second;
    first.token = 0xABCDEF;
    second.token = 0x123456;
    second.name = "OTHER";
    host.feed({hello(first)});
    EXPECT_TRUE(host.session->token_known);
    EXPECT_EQ(host.session->token, 0xABCDEFu);
    EXPECT_EQ(host.link.locks, 1);
    EXPECT_FALSE(host.session->accept(hello(second)));
    EXPECT_EQ(host.session->peer_name, "JOINY");
    // Anything else with a foreign token is dropped too.
    EXPECT_FALSE(host.session->accept(chunk_ack(0x123456, 0, host.session->settings_id)));
    EXPECT_TRUE(host.session->accept(hello(first)));

    // A joiner built with token 0 draws one.
    Lone joiner(false);
    EXPECT_TRUE(joiner.session->token_known);
    Lone joiner2(false);
    EXPECT_NE(joiner.session->token, joiner2.session->token);
}

TEST(Handshake, AConfiguredTokenPicksTheJoiner) {
    Session::Tuning tuning;
    tuning.token = 0x5150;
    Lone host(true, blob_of(10), tuning);
    HelloFields stranger;
    stranger.token = 0x5151;
    host.feed({hello(stranger)});
    // On a host, token_known means that a joiner has been taken, not that a token was configured.
    // A stranger's hello gets neither an answer nor a refusal here, unlike on a host open to
    // anyone.
    EXPECT_FALSE(host.session->token_known);
    EXPECT_TRUE(host.link.sent.empty());
    HelloFields mine;
    mine.token = 0x5150;
    host.feed({hello(mine)});
    EXPECT_TRUE(host.session->token_known);
    EXPECT_EQ(host.sent_of(Message::answer).size(), 1u);

    Lone joiner(false, {}, tuning);
    EXPECT_EQ(joiner.session->token, 0x5150u);
    SessionPair pair({}, {}, 3, blob_of(3000), tuning, tuning);
    EXPECT_TRUE(pair.run_until([&] { return pair.both_playing(); }, 3000));
}

TEST(Handshake, NamesAndChoicesAreCleanedOrGivenDefaults) {
    SessionPair pair({}, {}, 5, blob_of(10), {}, {}, peer_info(""), peer_info(""));
    ASSERT_TRUE(pair.run_until([&] { return pair.both_playing(); }, 3000));
    EXPECT_EQ(pair.host.events[0].text, "PLAYER 2");
    EXPECT_EQ(pair.joiner.events[0].text, "PLAYER 1");
    // Only names have a default; an empty choice reaches the game as an empty text.
    EXPECT_EQ(pair.host.game.peer_text, "");

    // Cleaned when built and again when received.
    SessionPair named({}, {}, 5, blob_of(10), {}, {}, peer_info("Host\tWith A Long Name", "S12\n"),
                      peer_info("Joiner\nName!!", std::string(40, 'c')));
    ASSERT_TRUE(named.run_until([&] { return named.both_playing(); }, 3000));
    // Unwanted characters go first, then the rest is cut to 10: the tab is dropped and "HostWith A
    // Long Name" ends after the A. A choice is cut to 32, so the 40 letters lose 8.
    EXPECT_EQ(named.host.session->own.name, "HostWith A");
    EXPECT_EQ(named.host.session->peer_name, "JoinerName");
    EXPECT_EQ(named.host.session->peer_choice, std::string(32, 'c'));
    EXPECT_EQ(named.host.game.peer_text, std::string(32, 'c'));
    EXPECT_EQ(named.joiner.session->peer_name, "HostWith A");
    EXPECT_EQ(named.joiner.session->peer_choice, "S12");
    EXPECT_EQ(named.joiner.game.peer_text, "S12");
    EXPECT_TRUE(named.host.has_log("a player's hello: JoinerName (" + std::string(32, 'c') + "); sending the settings"));
    EXPECT_TRUE(named.joiner.has_log("the host answered (HostWith A): its settings, 10 bytes"));
    EXPECT_TRUE(named.joiner.has_log("the host's settings all here: starting the game"));
    EXPECT_TRUE(named.host.has_log("the player's game is ready: starting this one"));
    EXPECT_TRUE(named.host.has_log("the match begins (input delay 2)"));

    // A name of raw bytes from the other side.
    Lone host(true, blob_of(10));
    HelloFields f;
    // Written by hand, so the sender's cleaning is bypassed and the host's own must do it. The
    // order matters: cutting to 10 before dropping the control characters would leave only
    // ABCDEFGH.
    f.name = "ABCDE\nFGH\tIJKLMN";
    f.choice = "R";
    host.feed({hello(f)});
    EXPECT_EQ(host.session->peer_name, "ABCDEFGHIJ");
    EXPECT_EQ(host.session->peer_choice, "R");
    EXPECT_EQ(host.log.at(0), "a player's hello: ABCDEFGHIJ (R); sending the settings");
}

// Settings transfer, driven by hand

TEST(Handshake, JoinerTakesChunksInAnyOrderAndAcknowledgesEach) {
    Lone joiner(false);
    const u64 t = joiner.session->token;
    const bytes blob = blob_of(2500);
    joiner.feed({answer(t, "HOSTY", 2500, 3, 0x77)});
    EXPECT_EQ(joiner.link.locks, 1);
    EXPECT_EQ(joiner.session->peer_name, "HOSTY");
    // Returns the count in the newest acknowledgement and checks that it names the settings id
    // from the answer. At least one must have been sent before the call.
    auto last_ack = [&] {
        const std::vector<bytes> acks = joiner.sent_of(Message::chunk_ack);
        EXPECT_EQ(acks.back().size(), 25u);
        EXPECT_EQ(u64_at(acks.back(), 17), 0x77u);
        return u32_at(acks.back(), 13);
    };
    EXPECT_EQ(last_ack(), 0u); // the first acknowledgement asks for the window
    struct Step {
        u32 index;
        u32 acked;
    };
    // Chunk 1 alone leaves the count at 0, as chunk 0 is missing; once that comes the count goes
    // straight to 2. Repeats are acknowledged too, since the host may be sending again only
    // because an acknowledgement was lost.
    for (const Step s : {Step{1, 0}, Step{1, 0}, Step{0, 2}, Step{0, 2}}) {
        const std::size_t acks = joiner.sent_of(Message::chunk_ack).size();
        joiner.feed({chunk(t, s.index, blob)});
        EXPECT_EQ(joiner.sent_of(Message::chunk_ack).size(), acks + 1) << "every chunk taken is acknowledged";
        EXPECT_EQ(last_ack(), s.acked);
        EXPECT_FALSE(joiner.session->game_begun);
    }
    // Dropped: a short last chunk, one past the size, a short middle one, one past the count.
    const std::size_t acks = joiner.sent_of(Message::chunk_ack).size();
    // The right length for chunk 2 is 2500 - 2048 = 452, so 451 and 453 miss it by one either way.
    // A middle chunk must hold 1024, and index 3 equals the count. None of them may be
    // acknowledged, or the host would move on past missing data.
    joiner.feed({chunk(t, 2, blob, 451), chunk(t, 2, blob, 453), chunk(t, 1, blob, 100), chunk(t, 3, blob, 1)});
    EXPECT_EQ(joiner.sent_of(Message::chunk_ack).size(), acks);
    // Here the length field says 452, which is right, but only 451 bytes follow it.
    bytes cut = chunk(t, 2, blob);
    cut.pop_back();
    joiner.feed({cut});
    EXPECT_FALSE(joiner.session->game_begun);
    joiner.feed({chunk(t, 2, blob)});
    EXPECT_TRUE(joiner.session->game_begun);
    EXPECT_EQ(joiner.game.blob, blob);
    EXPECT_EQ(joiner.sent_of(Message::ready).size(), 1u);
    EXPECT_EQ(u64_at(joiner.sent_of(Message::ready)[0], 13), 0x77u);
    EXPECT_EQ(joiner.sent_of(Message::ready)[0].size(), 21u);
    // A chunk after the game began is not taken.
    joiner.feed({chunk(t, 0, blob)});
    // The one acknowledgement more is for the chunk that completed the blob.
    EXPECT_EQ(joiner.sent_of(Message::chunk_ack).size(), acks + 1);
}

TEST(Handshake, JoinerIgnoresAnswersItCannotTake) {
    Session::Tuning tuning;
    tuning.settings_cap = 5000;
    Lone joiner(false, {}, tuning);
    const u64 t = joiner.session->token;
    bytes cut = answer(t, "HOSTY", 10, 1, 1);
    cut.pop_back();
    // Each answer has a single flaw. 5001 bytes do need 5 chunks, so only the cap of 5000 stops
    // the first; 3000 bytes need 3 chunks, not 4; 0 bytes need none; and the last one lacks a byte
    // of its settings id.
    joiner.feed({answer(t, "HOSTY", 5001, 5, 1), answer(t, "HOSTY", 3000, 4, 1), answer(t, "HOSTY", 0, 1, 1), cut});
    EXPECT_EQ(joiner.session->peer_name, "");
    EXPECT_EQ(joiner.link.locks, 0);
    // An answer for a blob of 0 bytes: the game begins at once, ready without any chunk.
    joiner.feed({answer(t, "", 0, 0, 5, std::string("X3"))});
    EXPECT_EQ(joiner.session->peer_name, "PLAYER 1");
    EXPECT_EQ(joiner.session->peer_choice, "X3");
    EXPECT_TRUE(joiner.session->game_begun);
    EXPECT_TRUE(joiner.sent_of(Message::chunk_ack).empty());
    EXPECT_EQ(joiner.sent_of(Message::ready).size(), 1u);
    // A second answer is not taken.
    joiner.feed({answer(t, "OTHER", 0, 0, 6)});
    // The id must stay that of the settings the game began with, as it is what the host checks in
    // the ready message.
    EXPECT_EQ(joiner.session->settings_id, 5u);
}

TEST(Handshake, HostResendsTenAnswersOnItsOwnThenAnswersHellosAFewASecond) {
    Lone host(true, blob_of(5000));
    host.feed({hello({})});
    EXPECT_EQ(host.sent_of(Message::answer).size(), 1u);
    host.feed({hello({})}); // within 100 ms of the last: no answer
    EXPECT_EQ(host.sent_of(Message::answer).size(), 1u);
    // Without hellos the host's own timer stops at ten answers.
    for (int i = 0; i < 100; ++i) host.session->poll(host.now += 50);
    // 100 polls of 50 ms are five seconds, far longer than the ten answers take, so this is the
    // limit itself and not the end of the loop.
    EXPECT_EQ(host.sent_of(Message::answer).size(), 10u);
    EXPECT_EQ(host.session->answers_sent, 10);
    // A joiner still asking (its answers were lost) is answered, at most every 250 ms.
    for (int i = 0; i < 20; ++i) {
        host.now += 100;
        host.feed({hello({})});
    }
    // The hellos come 100 ms apart and the first is answered at once, after the long silence. From
    // then on 250 ms have passed only at every third one: hellos 1, 4, 7, 10, 13, 16 and 19 make
    // seven answers.
    EXPECT_EQ(host.sent_of(Message::answer).size(), 10u + 7);
    // Silence again: no answer of the host's own.
    for (int i = 0; i < 40; ++i) host.session->poll(host.now += 50);
    EXPECT_EQ(host.sent_of(Message::answer).size(), 10u + 7);
    // The answer: name, size, chunk count, settings id; no choice text when empty; every one alike.
    const std::vector<bytes> answers = host.sent_of(Message::answer);
    const bytes& a = answers[0];
    // After the header come the length byte and the four letters of LONE, which puts the size at
    // 18, the chunk count at 22 and the id at 26. 5000 bytes need 5 chunks.
    EXPECT_EQ(a.size(), 13u + 1 + 4 + 4 + 4 + 8);
    EXPECT_EQ(u32_at(a, 18), 5000u);
    EXPECT_EQ(u32_at(a, 22), 5u);
    EXPECT_EQ(u64_at(a, 26), host.session->settings_id);
    for (const bytes& later : answers) EXPECT_EQ(later, a);
}

TEST(Handshake, BothPlayWhenTheHostsAnswersAreLostForMoreThanASecond) {
    SessionPair pair({}, {}, 5, blob_of(3000));
    // Everything the host sends is lost from the joiner's first hello to 1.6 s after it.
    pair.host.tap->drop_out = true;
    ASSERT_TRUE(pair.run_until([&] { return !pair.joiner.tap->of_type(Message::hello).empty(); }, 1000));
    pair.run_for(1600);
    EXPECT_GE(pair.host.session->answers_sent, 10); // the host's own resends were all spent meanwhile
    EXPECT_TRUE(pair.joiner.session->peer_name.empty());
    // The host no longer sends answers by itself, so the match can only start if it still replies
    // to the joiner's repeated hellos.
    pair.host.tap->drop_out = false;
    EXPECT_TRUE(pair.run_until([&] { return pair.both_playing(); }, 3000))
        << "host state " << pair.host.session->state << ", joiner state " << pair.joiner.session->state;
    EXPECT_EQ(pair.joiner.game.blob, blob_of(3000));
}

TEST(Handshake, HostSlidesTheChunkWindowOnAcknowledgements) {
    // Exactly 100 chunks, with indices 0 to 99; an acknowledgement of 100 means that all have
    // arrived.
    Lone host(true, blob_of(100 * 1024));
    host.feed({hello({})});
    const u64 t = host.session->token, id = host.session->settings_id;
    // Gives the chunks sent since the last call and then clears everything the link recorded, so
    // each check sees only what its own step caused.
    auto chunk_indices = [&] {
        std::vector<u32> out;
        for (const bytes& d : host.sent_of(Message::chunk)) out.push_back(u32_at(d, 13));
        host.link.sent.clear();
        return out;
    };
    auto range = [](u32 a, u32 b) {
        std::vector<u32> v;
        for (u32 i = a; i < b; ++i) v.push_back(i);
        return v;
    };
    host.feed({chunk_ack(t, 0, id + 1)}); // another settings id: ignored
    EXPECT_TRUE(chunk_indices().empty());
    host.feed({chunk_ack(t, 0, id)});
    EXPECT_EQ(chunk_indices(), range(0, 32));
    host.feed({chunk_ack(t, 1, id)});
    // The window is now 1 to 32, and of those only 32 has not been sent yet.
    EXPECT_EQ(chunk_indices(), range(32, 33));
    host.feed({chunk_ack(t, 1, id), chunk_ack(t, 101, id)}); // not ahead, or past the count
    EXPECT_TRUE(chunk_indices().empty());
    host.feed({chunk_ack(t, 40, id)});
    // Chunks 33 to 39 are never sent: the acknowledgement says that the joiner has them, so the
    // window begins at 40 rather than at the next unsent chunk.
    EXPECT_EQ(chunk_indices(), range(40, 72));
    host.now += 299;
    host.session->poll(host.now);
    EXPECT_TRUE(chunk_indices().empty());
    host.now += 1; // 300 ms without an acknowledgement: the window again
    host.session->poll(host.now);
    // Counted from the acknowledgement of 40. The whole window goes out again, as the host can't
    // tell which of its chunks were lost.
    EXPECT_EQ(chunk_indices(), range(40, 72));
    host.feed({chunk_ack(t, 100, id)});
    EXPECT_TRUE(chunk_indices().empty()) << "nothing is left to send";
    // The last chunk's length: 100 x 1024 = the blob, so chunk 99 is whole.
    host.feed({chunk_ack(t, 99, id)});
    // An acknowledgement overtaken by a later one must not move the window back, or chunk 99 would
    // be sent again.
    EXPECT_TRUE(chunk_indices().empty());
}

TEST(Handshake, HostStartsOnTheFirstReadyAndAnswersEachWithGo) {
    Lone host(true, blob_of(10));
    host.feed({hello({})});
    const u64 t = host.session->token, id = host.session->settings_id;
    host.feed({with_u64(Message::ready, t, id + 1)});
    EXPECT_FALSE(host.session->game_begun);
    host.feed({with_u64(Message::ready, t, id)});
    EXPECT_EQ(host.session->state, 1);
    EXPECT_EQ(host.game.begins, 1);
    EXPECT_EQ(host.game.saves, 9) << "every ring slot is filled at the start";
    // One zero for each frame of the input delay of 2, so the first real input belongs to frame 2.
    EXPECT_EQ(host.session->local_inputs, std::vector<u16>(2, 0));
    host.feed({write_header(Message::ready, t)}); // once acked, the body is not read
    // A repeated ready means that the go may have been lost, so it is answered again, but the game
    // must not begin a second time.
    EXPECT_EQ(host.sent_of(Message::go).size(), 2u);
    EXPECT_EQ(host.sent_of(Message::go)[0].size(), 13u);
    EXPECT_EQ(host.game.begins, 1);
    const std::vector<Session::Event> events = host.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 0);
    EXPECT_EQ(events[0].text, "JOINY");
}

TEST(Handshake, AnInputDelayTheOwnerWroteIsKeptInRangeAtTheStart) {
    struct Row {
        s32 written;
        std::size_t held; // delay entries the match starts with
    } const rows[] = {{-1, 0}, {-2147483647 - 1, 0}, {99, 15}, {4, 4}};
    // The delay is held to 0 to 15: -1 and the smallest s32 become 0, 99 becomes 15 and 4 stays.
    // The smallest s32 is written as a subtraction because 2147483648 itself doesn't fit in an
    // int.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        Lone host(true, blob_of(10));
        host.feed({hello({})});
        // Changed after the session was built and the hello taken, so only a check made when the
        // match starts can catch it.
        host.session->tuning.input_delay = row.written;
        host.feed({with_u64(Message::ready, host.session->token, host.session->settings_id)});
        ASSERT_EQ(host.session->state, 1);
        EXPECT_EQ(host.session->local_inputs.size(), row.held);
        EXPECT_TRUE(host.session->step(0));
    }
}

TEST(Handshake, JoinerStartsOnGoOrOnTheFirstInputsMessage) {
    for (const bool by_go : {true, false}) {
        SCOPED_TRACE(by_go ? "go" : "inputs");
        Lone joiner(false);
        const u64 t = joiner.session->token;
        // Neither starts a joiner whose game has not begun.
        joiner.feed({write_header(Message::go, t), inputs_message(t, 0, {1})});
        EXPECT_EQ(joiner.session->state, 0);
        joiner.feed({answer(t, "HOSTY", 0, 0, 5)});
        ASSERT_TRUE(joiner.session->game_begun);
        // The go may be lost, and a peer that sends inputs is already playing, so its first inputs
        // message has to start the joiner as well.
        joiner.feed({by_go ? write_header(Message::go, t) : inputs_message(t, 0, {1, 2})});
        EXPECT_EQ(joiner.session->state, 1);
        // Only an inputs message counts as having seen the peer; a go does not.
        EXPECT_TRUE(joiner.session->peer_seen == !by_go);
        const std::vector<Session::Event> events = joiner.events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].text, "HOSTY");
    }
}

TEST(Handshake, ASideWhoseGameCannotBeginSaysGoodbye) {
    // The other side ends at once instead of waiting out its connect limit.
    for (const bool on_host : {false, true}) {
        SCOPED_TRACE(on_host ? "host" : "joiner");
        SessionPair pair({}, {}, 8, blob_of(3000));
        Side& failing = on_host ? pair.host : pair.joiner;
        Side& other = on_host ? pair.joiner : pair.host;
        failing.game.refuse_begin = true;
        ASSERT_TRUE(pair.run_until([&] { return pair.both_ended(); }, 2000));
        EXPECT_EQ(failing.session->end_reason, 5);
        EXPECT_EQ(failing.events.back().text,
                  on_host ? "The game couldn't start." : "The game couldn't start from the host's settings.");
        // Nothing acknowledges a goodbye, so it is sent three times to get past a loss.
        EXPECT_EQ(failing.tap->of_type(Message::goodbye).size(), 3u);
        // This holds in both runs: a failing joiner never says it is ready, and a failing host
        // gets the ready but must not send a go for a game it could not begin.
        EXPECT_TRUE(pair.host.tap->of_type(Message::go).empty());
        EXPECT_EQ(other.session->end_reason, 2);
        EXPECT_EQ(other.events.back().text, "Your opponent left the match.");
    }
}

// Short and malformed datagrams

TEST(Handshake, ShortAndMalformedDatagramsAreDropped) {
    Lone host(true, blob_of(10));
    bytes twelve = write_header(Message::hello, 1);
    twelve.pop_back();
    // The types in use are 1 to 9, so 0 and 10 are the nearest values outside at either end.
    bytes type0 = write_header(Message::hello, 1), type10 = type0;
    type0[4] = 0;
    type10[4] = 10;
    EXPECT_FALSE(host.session->accept(twelve));
    EXPECT_FALSE(host.session->accept(type0));
    EXPECT_FALSE(host.session->accept(type10));
    bytes foreign = hello({});
    foreign[3] = 'X';
    EXPECT_FALSE(host.session->accept(foreign));
    HelloFields no_delay;
    no_delay.with_delay = false;
    // accept looks at the header, which is in order; the missing field is noticed only later. The
    // next line matters more: an incomplete hello must not make the host adopt its token.
    EXPECT_TRUE(host.session->accept(hello(no_delay))) << "taken, its handler then drops it";
    EXPECT_FALSE(host.session->token_known);
    HelloFields cut_choice;
    // The choice is optional, so a damaged one counts as none and the hello is still taken. A
    // missing delay, as above, drops the whole hello.
    bytes d = hello(cut_choice);
    d.push_back(5);
    d.push_back('a'); // a choice text of 5 bytes cut short
    host.now += 1;
    host.feed({d});
    EXPECT_TRUE(host.session->token_known);
    EXPECT_EQ(host.session->peer_choice, "");
    EXPECT_EQ(host.sent_of(Message::answer).size(), 1u);
}

TEST(Handshake, InputsMessagesMustCarryTheirInputs) {
    Lone joiner(false);
    const u64 t = joiner.session->token;
    // Both go in with one feed and are handled in order: the answer for 0 bytes begins the game,
    // so the go right behind it finds a joiner that can start.
    joiner.feed({answer(t, "HOSTY", 0, 0, 5), write_header(Message::go, t)});
    ASSERT_EQ(joiner.session->state, 1);
    // Leaving out the budget byte puts the inputs at the very end, so the byte removed next is
    // half of the last input and not the optional one.
    bytes short_inputs = inputs_message(t, 0, {1, 2, 3}, false);
    short_inputs.pop_back(); // n = 3 with 5 bytes of inputs
    joiner.feed({short_inputs});
    EXPECT_FALSE(joiner.session->peer_seen);
    joiner.feed({inputs_message(t, 0, {}, false)}); // n = 0 and no budget byte: complete
    EXPECT_TRUE(joiner.session->peer_seen);
    EXPECT_EQ(joiner.session->peer_clock, 1234u);
    EXPECT_EQ(joiner.session->last_inputs_at_ms, joiner.now);
}

} // namespace
