// The room link's STUN gathering and TURN relay client on the test's clock,
// against a STUN server and a relay the test plays on a loopback socket: it
// reads what the link sent from the recording socket layer and answers with
// messages built by our own encoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "net/digest.h"
#include "room_link_support.h"

using namespace qknet;
using namespace qknet_test;

namespace {

// The transaction id as a string, the form in which the link's pending and permission_asks maps
// are keyed, so a test can look a request up by the message it saw on the wire.
std::string id_of(const stun::Message& m) { return std::string(m.transaction_id.begin(), m.transaction_id.end()); }

/// The attribute types of a message, in order.
std::vector<u16> types_of(const stun::Message& m) {
    // The order is kept, so a test can also pin where an attribute stands. That matters for the
    // integrity, which covers only what comes before it.
    std::vector<u16> out;
    for (const stun::Attribute& a : m.attributes) out.push_back(a.type);
    return out;
}

/// A FINGERPRINT-like attribute after everything else, as a relay that adds one sends it.
bytes with_fingerprint(bytes message) {
    // Type, length 4 and four value bytes. The value is fixed and not computed from the message,
    // so the helper serves only as long as the link doesn't verify it.
    const bytes tail = {0x80, 0x28, 0x00, 0x04, 0xDE, 0xAD, 0xBE, 0xEF};
    message.insert(message.end(), tail.begin(), tail.end());
    // The header's length field counts the bytes after the header, big-endian in bytes 2 and 3.
    // Without the update the added attribute would lie outside the message. The integrity was
    // computed with a length that ends at the integrity itself, so a checker must not hash the new
    // length.
    const std::size_t length = message.size() - stun::header_size;
    message[2] = static_cast<u8>(length >> 8);
    message[3] = static_cast<u8>(length);
    return message;
}

constexpr const char* user = "alice";
constexpr const char* password = "s3cret";
constexpr const char* realm = "qk1.test";

// The realm is part of the key, so a challenge under another realm needs another key even though
// user and password stay the same.
std::vector<u8> key_for(const std::string& r) { return stun::long_term_key(user, r, password); }

/// A challenge to a request: the code, REALM unless empty, NONCE unless empty.
stun::Message challenge(const stun::Message& request, u16 type, int code, const std::string& r,
                        const std::string& nonce) {
    // Tests send this without a key, so it arrives unsigned. The link has to accept that for
    // errors, or no login could start.
    stun::Message m = answer_to(request, type);
    add_error(m, code);
    if (!r.empty()) add_text(m, stun::realm_attribute, r);
    if (!nonce.empty()) add_text(m, stun::nonce_attribute, nonce);
    return m;
}

/// A link asking a relay the test plays, with the relay's credentials.
struct RelayRig {
    // Declared before t and so destroyed after it: a link with a ready relay sends a last Refresh
    // as it goes, and this socket is still there to receive it.
    LoopbackSocket relay;
    TestLink t;

    RelayRig() {
        EXPECT_TRUE(relay.bound());
        t.link.set_relay(relay.address(), user, password);
    }

    /// The requests of the type sent to the relay from index first on.
    std::vector<SentMessage> sent(u16 type, std::size_t first = 0) const {
        // first is an index into everything the socket layer recorded, not into the requests
        // found. Tests take sockets.sent.size() as a mark before a step and pass it here to see
        // only what that step sent.
        return of_type(t.stun_since(first, relay.address()), type);
    }
    /// Sends the bytes from the relay and lets the link read them.
    void answer(const bytes& raw) {
        // The bytes travel over a real loopback socket and are read at the clock's present time.
        // The clock is not moved, so whatever the link sends during this call is its direct
        // reaction to the answer.
        relay.send(t.address(), raw);
        deliver(t.link);
    }
    // An empty key sends the message unsigned; any other key signs it.
    void answer(const stun::Message& m, const std::vector<u8>& key = {}) { answer(stun::encode(m, key)); }

    /// The first Allocate at time 0, challenged with 401: the signed Allocate that follows.
    SentMessage login() {
        // A test may have polled time 0 already. Polling it again sends nothing new, so there is
        // still exactly one Allocate.
        t.at(0);
        const std::vector<SentMessage> first = sent(stun::allocate_request);
        EXPECT_EQ(first.size(), 1u);
        // Marked before the challenge goes out, because the link reacts to this first one at once,
        // with the clock still at 0. Later fresh nonces wait for the retry.
        const std::size_t mark = t.sockets.sent.size();
        answer(challenge(first.at(0).message, stun::allocate_error, 401, realm, "nonce-1"));
        const std::vector<SentMessage> second = sent(stun::allocate_request, mark);
        EXPECT_EQ(second.size(), 1u);
        return second.at(0);
    }

    /// Logs in and answers the signed Allocate with a signed success; LIFETIME when not negative.
    void make_ready(long lifetime = -1, const std::string& relayed = "198.51.100.20:50000") {
        // The answer has to be signed because the Allocate from login was: an unsigned success to
        // a signed request is ignored and the relay would stay unready. The mapped address in it
        // also gives the link its public address, with no STUN server set.
        const SentMessage allocate = login();
        stun::Message ok = answer_to(allocate.message, stun::allocate_success);
        ok.add_address(stun::xor_relayed_address, endpoint_of(relayed));
        ok.add_address(stun::xor_mapped_address, endpoint_of("203.0.113.9:6000"));
        if (lifetime >= 0) ok.add_u32(stun::lifetime, static_cast<u32>(lifetime));
        answer(ok, key_for(realm));
        // This ASSERT leaves only make_ready, not the test that called it; the test goes on with a
        // failure recorded.
        ASSERT_EQ(t.link.relay_address(), relayed);
    }
};

} // namespace

// Allocation

TEST(RoomLinkRelay, AnUnansweredAllocateGoesOutEightTimesWithOneIdThenTheRelayIsGivenUp) {
    RelayRig r;
    std::vector<double> times;
    // The tries go out at 0, 500 and so on up to 3500. The relay is given up at 4000, one more
    // spacing after the eighth, so the last try also gets its time to be answered.
    for (double ms = 0; ms <= 4000; ms += 100) {
        const std::size_t mark = r.t.sockets.sent.size();
        r.t.at(ms);
        if (!r.sent(stun::allocate_request, mark).empty()) times.push_back(ms);
        if (ms < 4000) {
            // relay_state as gather_text words it: 1 is "still asking", 2 is "ready" and 3 is
            // "failed".
            EXPECT_EQ(r.t.link.state().relay_state, 1) << ms;
            EXPECT_FALSE(r.t.link.gathered()) << ms;
        }
    }
    EXPECT_EQ(times, (std::vector<double>{0, 500, 1000, 1500, 2000, 2500, 3000, 3500}));
    const std::vector<SentMessage> all = r.sent(stun::allocate_request);
    for (const SentMessage& m : all) EXPECT_EQ(m.raw, all[0].raw) << "a resend is the same bytes";
    // REQUESTED-TRANSPORT for UDP and 600 s, unsigned while no challenge came.
    EXPECT_EQ(types_of(all[0].message), (std::vector<u16>{stun::requested_transport, stun::lifetime}));
    // The protocol number of UDP, 17, stands in the first byte; the other three are reserved and
    // zero.
    EXPECT_EQ(*all[0].message.find(stun::requested_transport), (bytes{0x11, 0, 0, 0}));
    EXPECT_EQ(lifetime_of(all[0].message), 600);
    EXPECT_EQ(r.t.link.state().relay_state, 3);
    EXPECT_TRUE(r.t.link.gathered());
    EXPECT_EQ(r.t.link.relay_address(), "");
    EXPECT_EQ(r.t.link.gather_text(masked), "relay failed; the relay didn't answer");
}

TEST(RoomLinkRelay, AChallengeIsAnsweredWithAnAllocateSignedUnderTheLongTermKey) {
    RelayRig r;
    r.t.at(0);
    const SentMessage first = r.sent(stun::allocate_request).at(0);
    // login polls time 0 once more and challenges the Allocate already taken as first, so the two
    // messages can be compared.
    const SentMessage signed_allocate = r.login();
    const stun::Message& m = signed_allocate.message;
    EXPECT_NE(id_of(m), id_of(first.message));
    // The integrity has to come last: it covers the attributes before it, and anything placed
    // behind it would go out unprotected.
    EXPECT_EQ(types_of(m), (std::vector<u16>{stun::requested_transport, stun::lifetime, stun::username_attribute,
                                             stun::realm_attribute, stun::nonce_attribute, stun::message_integrity}));
    EXPECT_EQ(m.text(stun::username_attribute), user);
    EXPECT_EQ(m.text(stun::realm_attribute), realm);
    EXPECT_EQ(m.text(stun::nonce_attribute), "nonce-1");
    // The key is MD5 of "user:realm:password".
    const std::string text = std::string(user) + ":" + realm + ":" + password;
    // The key is worked out here by hand and not with key_for, which would only compare
    // long_term_key with itself.
    std::vector<u8> md5(16);
    qknet::md5(reinterpret_cast<const u8*>(text.data()), text.size(), md5.data());
    EXPECT_TRUE(stun::check_integrity(signed_allocate.raw.data(), signed_allocate.raw.size(), md5));
    EXPECT_EQ(r.t.link.state().relay_state, 1);
}

TEST(RoomLinkRelay, TheAnswerToTheSignedAllocateDecidesTheLogin) {
    struct Row {
        const char* what;
        int code;
        std::string realm, nonce;
        int relay_state;         // afterwards
        std::string note;        // the one note, or none
        std::string asked_realm; // the realm a new Allocate carries at its retry; empty: no new Allocate
    };
    // A second 401 under the same realm, or with no realm, means that the key itself was refused,
    // so asking again is useless. Another realm gives another key and earns one more try. A 438
    // complains only about the nonce, so the login goes on, under the known realm if none is
    // named. A 401 without a nonce leaves nothing to sign with and is reported by its code.
    const Row rows[] = {
        {"401 under the same realm", 401, realm, "nonce-2", 3, "the relay refused the login", ""},
        {"401 without a realm", 401, "", "nonce-2", 3, "the relay refused the login", ""},
        {"401 under another realm", 401, "other.realm", "nonce-2", 1, "", "other.realm"},
        {"438 with a fresh nonce", 438, "", "nonce-2", 1, "", realm},
        {"438 with realm and nonce", 438, realm, "nonce-2", 1, "", realm},
        {"401 without a nonce", 401, realm, "", 3, "the relay refused this side: 401", ""},
        {"another error", 486, "", "", 3, "the relay refused this side: 486", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new rig for each row, since most rows leave the link in a state from which it can't
        // start over.
        RelayRig r;
        const SentMessage signed_allocate = r.login();
        const std::size_t mark = r.t.sockets.sent.size();
        r.answer(challenge(signed_allocate.message, stun::allocate_error, row.code, row.realm, row.nonce));
        EXPECT_EQ(r.t.link.state().relay_state, row.relay_state);
        // Nothing goes out at the answer: a new Allocate waits for the retry, 500 ms after the last.
        EXPECT_TRUE(r.sent(stun::allocate_request, mark).empty());
        // The signed Allocate went out at 0, so its retry falls due at 500, and one millisecond
        // earlier nothing may have been sent.
        r.t.at(499);
        EXPECT_TRUE(r.sent(stun::allocate_request, mark).empty());
        r.t.at(500);
        const std::vector<SentMessage> again = r.sent(stun::allocate_request, mark);
        if (row.asked_realm.empty()) {
            EXPECT_TRUE(again.empty());
            EXPECT_TRUE(r.t.link.gathered());
        } else {
            ASSERT_EQ(again.size(), 1u);
            EXPECT_EQ(again[0].message.text(stun::realm_attribute), row.asked_realm);
            EXPECT_EQ(again[0].message.text(stun::nonce_attribute), row.nonce);
            // Checked with the key of the realm asked for: under "other.realm" a request still
            // signed with the old key would fail here.
            EXPECT_TRUE(stun::check_integrity(again[0].raw.data(), again[0].raw.size(), key_for(row.asked_realm)));
            EXPECT_NE(id_of(again[0].message), id_of(signed_allocate.message));
        }
        EXPECT_EQ(r.t.link.gather_text(masked), std::string("relay ") +
                                                    (row.relay_state == 3 ? "failed" : "still asking") +
                                                    (row.note.empty() ? "" : "; " + row.note));
    }
}

// A relay that answers every signed request with a fresh nonce never lets it
// through: the request goes out again at its retry, never at the answer, and
// the second fresh nonce in a row ends it.
TEST(RoomLinkRelay, TwoFreshNoncesInARowEndTheRequest) {
    struct Row {
        const char* what;
        u16 request, error;
        double first_at;  // when the first request goes out
        double retry_ms;  // its retry's spacing
        int relay_state;  // after the second fresh nonce
        std::string note;
    };
    // The Refresh row starts at 30000 because make_ready(60) gives a lifetime of 60 s and the
    // refresh goes out at half of it. CreatePermission ends in state 2: a refused permission
    // closes the way to one address, not the allocation.
    const Row rows[] = {
        {"Allocate", stun::allocate_request, stun::allocate_error, 0, 500, 3, "the relay refused this side: 438"},
        {"Refresh", stun::refresh_request, stun::refresh_error, 30000, 20000, 3, "the relay refused to keep it: 438"},
        {"CreatePermission", stun::create_permission_request, stun::create_permission_error, 0, 500, 2,
         "the relay refused <192.0.2.7:5000>: 438"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RelayRig r;
        const std::size_t start = r.t.sockets.sent.size();
        if (row.request == stun::allocate_request) {
            r.login();
        } else {
            r.make_ready(60);
            if (row.request == stun::create_permission_request) r.t.link.set_peer({"192.0.2.7:5000"}, "", false);
        }
        const double t0 = r.t.link.state().relay_state == 1 ? 0 : row.first_at;
        r.t.at(t0);
        std::size_t mark = r.t.sockets.sent.size();
        // Counted from before the login, so for Allocate the list holds the unsigned request too.
        // back() picks the newest, the signed one that is still waiting for its answer.
        std::vector<SentMessage> asked = r.sent(row.request, start);
        ASSERT_FALSE(asked.empty());
        // The first fresh nonce: nothing at once, the new nonce at the retry.
        r.answer(challenge(asked.back().message, row.error, 438, "", "fresh-1"));
        EXPECT_TRUE(r.sent(row.request, mark).empty());
        r.t.at(t0 + row.retry_ms);
        asked = r.sent(row.request, mark);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].message.text(stun::nonce_attribute), "fresh-1");
        // The second in a row: the end, and no more of them.
        mark = r.t.sockets.sent.size();
        r.answer(challenge(asked[0].message, row.error, 438, "", "fresh-2"));
        EXPECT_EQ(r.t.link.state().relay_state, row.relay_state);
        EXPECT_NE(r.t.link.gather_text(masked).find(row.note), std::string::npos) << r.t.link.gather_text(masked);
        // Polls on in half spacings up to ten retries, so that a resend still planned would come
        // up. For CreatePermission that ends at 5000 ms, long before a regular renewal could be
        // mistaken for a resend.
        for (double ms = t0 + row.retry_ms; ms <= t0 + 10 * row.retry_ms; ms += row.retry_ms / 2) r.t.at(ms);
        EXPECT_TRUE(r.sent(row.request, mark).empty());
    }
}

TEST(RoomLinkRelay, AnAllocateChallengedWithoutANonceIsRefused) {
    RelayRig r;
    r.t.at(0);
    // Even the first, unsigned Allocate can't be followed up without a nonce, so this 401 ends the
    // login instead of starting it.
    r.answer(challenge(r.sent(stun::allocate_request).at(0).message, stun::allocate_error, 401, realm, ""));
    EXPECT_EQ(r.t.link.gather_text(masked), "relay failed; the relay refused this side: 401");
}

TEST(RoomLinkRelay, GivesUpSixSecondsAfterTheFirstAllocateOnceGatheringIsFourSecondsOld) {
    RelayRig r;
    double failed_at = -1;
    // The steps are whole numbers, which a double holds exactly, so the == comparisons below do
    // hit 3400 and 5800.
    for (double ms = 0; ms <= 7000 && failed_at < 0; ms += 100) {
        r.t.at(ms);
        // Fresh nonces keep the Allocate going past its eight tries.
        if (ms == 3400 || ms == 5800) {
            // Left alone, the Allocate would run out of its eight tries at 4000 ms. Each challenge
            // brings the count back to 4, which leaves room for further tries, so what ends the
            // Allocate here is the time limit and not the count.
            r.answer(challenge(r.sent(stun::allocate_request).back().message, stun::allocate_error, 438, "",
                               "nonce-" + std::to_string(ms)));
            EXPECT_EQ(r.t.link.state().allocate_tries, 4) << "at most four tries are taken back";
        }
        if (r.t.link.state().relay_state == 3) failed_at = ms;
    }
    // At exactly 6000 ms the relay is still being asked; the limit has to be passed, and the next
    // step of the loop is 6100.
    EXPECT_EQ(failed_at, 6100);
    EXPECT_EQ(r.t.link.gather_text(masked), "relay failed; the relay didn't answer in time");
}

TEST(RoomLinkRelay, AnAllocateSuccessWithoutARelayedAddressFails) {
    RelayRig r;
    const SentMessage allocate = r.login();
    // Signed and answering the right request, so the missing relayed address is the only thing
    // wrong. It ends the relay without a note of its own.
    stun::Message ok = answer_to(allocate.message, stun::allocate_success);
    ok.add_u32(stun::lifetime, 600);
    r.answer(ok, key_for(realm));
    EXPECT_EQ(r.t.link.state().relay_state, 3);
    EXPECT_EQ(r.t.link.relay_address(), "");
    EXPECT_TRUE(r.t.link.gathered());
    EXPECT_EQ(r.t.link.gather_text(masked), "relay failed");
}

TEST(RoomLinkRelay, ARepeatedAllocateSuccessIsIgnored) {
    RelayRig r;
    // The LIFETIME of 30 s is raised to the link's least of 60, which is why 60 is expected
    // further down.
    r.make_ready(30, "198.51.100.20:50000");
    EXPECT_EQ(r.t.link.public_address(), "203.0.113.9:6000");
    EXPECT_EQ(r.t.link.gather_text(masked), "relay ready");
    EXPECT_TRUE(r.t.link.gathered());
    const double refresh_at = r.t.link.state().next_refresh_ms;
    // The same answer again, with other values: the Allocate is no longer pending.
    const SentMessage allocate = r.sent(stun::allocate_request).back();
    stun::Message again = answer_to(allocate.message, stun::allocate_success);
    again.add_address(stun::xor_relayed_address, endpoint_of("198.51.100.21:1"));
    again.add_u32(stun::lifetime, 3600);
    // The clock is moved without a poll. Had the repeated answer been taken, the next refresh
    // would be worked out from 500 ms and 3600 s and would no longer equal refresh_at.
    r.t.now = 500;
    r.answer(again, key_for(realm));
    EXPECT_EQ(r.t.link.relay_address(), "198.51.100.20:50000");
    EXPECT_EQ(r.t.link.state().lifetime_s, 60);
    EXPECT_EQ(r.t.link.state().next_refresh_ms, refresh_at);
}

// Keeping the allocation

TEST(RoomLinkRelay, TheLifetimeSetsWhenTheFirstRefreshGoesOut) {
    struct Row {
        long lifetime; // -1: no LIFETIME in the answer
        double kept_s;
    };
    // A lifetime of 30 is raised to 60, a missing one counts as 600, and 1200 is kept as it is.
    for (const Row row : {Row{30, 60}, Row{-1, 600}, Row{1200, 1200}}) {
        SCOPED_TRACE(row.lifetime);
        RelayRig r;
        r.t.at(0);
        // The relay answers the first, unsigned Allocate with a success, as one that wants no
        // login does. The request carried no signature, so the answer needs none either.
        stun::Message ok = answer_to(r.sent(stun::allocate_request).at(0).message, stun::allocate_success);
        ok.add_address(stun::xor_relayed_address, endpoint_of("198.51.100.20:50000"));
        if (row.lifetime >= 0) ok.add_u32(stun::lifetime, static_cast<u32>(row.lifetime));
        // The answer comes a second after the request, which tells the two apart as the start of
        // the lifetime: for 60 s the refresh is due at 31000, not 30000.
        r.t.now = 1000;
        r.answer(ok);
        ASSERT_EQ(r.t.link.state().relay_state, 2);
        EXPECT_EQ(r.t.link.state().lifetime_s, row.kept_s);
        // Half the lifetime in milliseconds: 60 s gives 60 * 500 = 30000.
        const double half_ms = row.kept_s * 500;
        const std::size_t mark = r.t.sockets.sent.size();
        r.t.at(1000 + half_ms - 1);
        EXPECT_TRUE(r.t.stun_since(mark).empty());
        r.t.at(1000 + half_ms);
        const std::vector<SentMessage> refreshes = r.sent(stun::refresh_request, mark);
        ASSERT_EQ(refreshes.size(), 1u);
        // The Refresh asks for the lifetime the link keeps, so after an answer of 30 it asks for
        // 60.
        EXPECT_EQ(lifetime_of(refreshes[0].message), static_cast<long>(row.kept_s));
    }
}

TEST(RoomLinkRelay, AnUnansweredRefreshIsRepeatedAndAnAnsweredOneWaitsHalfTheLifetime) {
    RelayRig r;
    r.make_ready(30); // refresh every 30 s
    std::size_t mark = r.t.sockets.sent.size();
    r.t.at(30000);
    std::vector<SentMessage> refresh = r.sent(stun::refresh_request, mark);
    ASSERT_EQ(refresh.size(), 1u);
    // Signed, as every request after the login.
    EXPECT_TRUE(stun::check_integrity(refresh[0].raw.data(), refresh[0].raw.size(), key_for(realm)));
    // An unanswered Refresh is repeated after 20 s, so with the first at 30000 the second is due
    // at 50000 and not a millisecond before.
    r.t.at(49999);
    EXPECT_EQ(r.sent(stun::refresh_request, mark).size(), 1u);
    r.t.at(50000);
    refresh = r.sent(stun::refresh_request, mark);
    ASSERT_EQ(refresh.size(), 2u);
    // This success names no LIFETIME, and the 60 s already kept go on: the next Refresh falls due
    // 30 s after the answer, at 80000.
    r.answer(answer_to(refresh[1].message, stun::refresh_success), key_for(realm));
    mark = r.t.sockets.sent.size();
    r.t.at(79999);
    EXPECT_TRUE(r.sent(stun::refresh_request, mark).empty());
    r.t.at(80000);
    EXPECT_EQ(r.sent(stun::refresh_request, mark).size(), 1u);
}

TEST(RoomLinkRelay, AStaleNonceOnARefreshIsAnsweredAtTheRefreshRetry) {
    RelayRig r;
    r.make_ready(30);
    const std::size_t mark = r.t.sockets.sent.size();
    r.t.at(30000);
    r.answer(challenge(r.sent(stun::refresh_request, mark).at(0).message, stun::refresh_error, 438, "", "nonce-9"));
    EXPECT_EQ(r.sent(stun::refresh_request, mark).size(), 1u) << "nothing at the answer";
    r.t.at(50000);
    const std::vector<SentMessage> again = r.sent(stun::refresh_request, mark);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].message.text(stun::nonce_attribute), "nonce-9");
    EXPECT_EQ(lifetime_of(again[1].message), 60);
    EXPECT_EQ(r.t.link.state().relay_state, 2);
    // Its success counts the fresh nonces afresh.
    r.answer(answer_to(again[1].message, stun::refresh_success), key_for(realm));
    // Two fresh nonces in a row end the relay. Without this reset a second stale nonce much later
    // in a long match would count as the second in a row.
    EXPECT_EQ(r.t.link.state().refresh_challenges, 0);
}

TEST(RoomLinkRelay, ARefusedRefreshEndsTheRelay) {
    RelayRig r;
    r.make_ready(30);
    const std::size_t mark = r.t.sockets.sent.size();
    r.t.at(30000);
    stun::Message refused = answer_to(r.sent(stun::refresh_request, mark).at(0).message, stun::refresh_error);
    add_error(refused, 437);
    // Sent unsigned, and it still counts: errors are heard without integrity, successes to signed
    // requests are not.
    r.answer(refused);
    EXPECT_EQ(r.t.link.state().relay_state, 3);
    EXPECT_EQ(r.t.link.relay_address(), "");
    EXPECT_EQ(r.t.link.gather_text(masked), "relay failed; the relay refused to keep it: 437");
}

// Permissions

TEST(RoomLinkRelay, OnePermissionPerPublicCandidateOfThePeerAndNotesForTheAnswers) {
    RelayRig r;
    r.make_ready();
    const std::size_t mark = r.t.sockets.sent.size();
    // The private IPv4 ranges and the fd00 address get no permission, since the relay couldn't
    // reach the peer there. The public address given separately is asked for after the candidates.
    // The requests go out within this call, without a poll.
    r.t.link.set_peer({"192.0.2.7:5000", "10.1.2.3:5000", "192.168.1.4:5000", "172.16.0.9:5000", "[fd00::1]:5000",
                       "[2001:db8::1]:9"},
                      "198.51.100.30:7000", false);
    const std::vector<SentMessage> asks = r.sent(stun::create_permission_request, mark);
    const std::vector<std::string> expected = {"192.0.2.7:5000", "[2001:db8::1]:9", "198.51.100.30:7000"};
    ASSERT_EQ(asks.size(), expected.size());
    for (std::size_t i = 0; i < asks.size(); ++i) {
        stun::Endpoint peer;
        ASSERT_TRUE(asks[i].message.address(stun::xor_peer_address, peer));
        stun::Endpoint wanted = endpoint_of(expected[i]);
        wanted.port = 0; // a permission is for the host
        EXPECT_EQ(peer, wanted);
        EXPECT_TRUE(stun::check_integrity(asks[i].raw.data(), asks[i].raw.size(), key_for(realm)));
    }
    // The answers are told apart by transaction id alone, so each note names the address its own
    // request was for.
    r.answer(answer_to(asks[0].message, stun::create_permission_success), key_for(realm));
    stun::Message refused = answer_to(asks[1].message, stun::create_permission_error);
    add_error(refused, 403);
    r.answer(refused);
    r.answer(answer_to(asks[2].message, stun::create_permission_success), key_for(realm));
    // One refused permission leaves the relay ready, since the peer may still come through from
    // another address.
    EXPECT_EQ(r.t.link.state().relay_state, 2);
    EXPECT_EQ(r.t.link.gather_text(masked), "relay ready; the relay let through <192.0.2.7:5000>; the relay refused "
                                            "<[2001:db8::1]:9>: 403; the relay let through <198.51.100.30:7000>");

    // Again every 240 s; a stale nonce asks again for the same address at its retry.
    const std::size_t later = r.t.sockets.sent.size();
    // Exactly 240 s after the answers nothing is due yet; the renewal goes out one millisecond
    // later. The first Refresh, at half of 600 s, lies beyond both times.
    r.t.at(240000);
    EXPECT_TRUE(r.sent(stun::create_permission_request, later).empty());
    r.t.at(240001);
    const std::vector<SentMessage> renewed = r.sent(stun::create_permission_request, later);
    // All three again, the address refused with 403 included.
    ASSERT_EQ(renewed.size(), 3u);
    r.answer(answer_to(renewed[0].message, stun::create_permission_success), key_for(realm));
    r.answer(answer_to(renewed[1].message, stun::create_permission_success), key_for(realm));
    r.answer(challenge(renewed[2].message, stun::create_permission_error, 438, "", "nonce-5"));
    EXPECT_EQ(r.sent(stun::create_permission_request, later).size(), 3u);
    // 500 ms after the renewal at 240001. Only the challenged address is asked again, the other
    // two having been answered, so the total rises from three to four.
    r.t.at(240501);
    const std::vector<SentMessage> retried = r.sent(stun::create_permission_request, later);
    ASSERT_EQ(retried.size(), 4u);
    EXPECT_EQ(retried[3].message.text(stun::nonce_attribute), "nonce-5");
    EXPECT_EQ(r.t.link.state().permission_asks.at(id_of(retried[3].message)), "198.51.100.30:7000");
}

TEST(RoomLinkRelay, AnUnansweredPermissionIsResentEvery500msUntilAnsweredOrGivenUp) {
    RelayRig r;
    r.make_ready();
    const std::size_t mark = r.t.sockets.sent.size();
    r.t.link.set_peer({"192.0.2.7:5000"}, "198.51.100.30:7000", false);
    const std::vector<SentMessage> first = r.sent(stun::create_permission_request, mark);
    ASSERT_EQ(first.size(), 2u);
    // Both go out again as they stand, 500 ms apart; nothing before.
    r.t.at(499);
    EXPECT_EQ(r.sent(stun::create_permission_request, mark).size(), 2u);
    r.t.at(500);
    std::vector<SentMessage> sent = r.sent(stun::create_permission_request, mark);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2].raw, first[0].raw);
    EXPECT_EQ(sent[3].raw, first[1].raw);
    // An answer to the copy ends the first address's resends; an unsigned one does not count.
    r.answer(answer_to(first[1].message, stun::create_permission_success));
    r.answer(answer_to(first[0].message, stun::create_permission_success), key_for(realm));
    for (double ms = 1000; ms <= 4000; ms += 500) r.t.at(ms);
    sent = r.sent(stun::create_permission_request, mark);
    // Two for the answered address, at 0 and 500, and eight for the other, from 0 to 3500: ten in
    // all. The poll at 4000 adds none. From index 3 on they are all copies of the second address's
    // request.
    ASSERT_EQ(sent.size(), 2u + 1 + 7);
    for (std::size_t i = 3; i < sent.size(); ++i) EXPECT_EQ(sent[i].raw, first[1].raw) << i;
    // Eight in all, then one note; the relay stays ready.
    r.t.at(4500);
    EXPECT_EQ(r.sent(stun::create_permission_request, mark).size(), sent.size());
    EXPECT_EQ(r.t.link.gather_text(masked),
              "relay ready; the relay let through <192.0.2.7:5000>; the relay didn't answer for <198.51.100.30:7000>");
    // Giving up lasts until the regular renewal; nothing goes out in between.
    r.t.at(60000);
    EXPECT_EQ(r.sent(stun::create_permission_request, mark).size(), sent.size());

    // The renewal is resent alike, long before a permission of 300 s lapses.
    const std::size_t later = r.t.sockets.sent.size();
    // The last success came at 500, so 240 s later is 240500, and the renewal has to wait for the
    // millisecond after it.
    r.t.at(240500);
    EXPECT_TRUE(r.sent(stun::create_permission_request, later).empty()); // 240 s after the last success
    r.t.at(240501);
    r.t.at(241001);
    const std::vector<SentMessage> renewed = r.sent(stun::create_permission_request, later);
    // Two renewals at 240501 and their two copies at 241001. The address that never answered is
    // asked again along with the other.
    ASSERT_EQ(renewed.size(), 4u);
    EXPECT_EQ(renewed[2].raw, renewed[0].raw);
    // A stale nonce on a copy asks anew with a new id at the retry, and the resends follow the new one.
    r.answer(challenge(renewed[2].message, stun::create_permission_error, 438, "", "nonce-7"));
    std::vector<SentMessage> after = r.sent(stun::create_permission_request, later);
    ASSERT_EQ(after.size(), 4u);
    // Two go out at this retry: the request made anew with the fresh nonce and the copy for the
    // other address. Their order is not fixed, so the new one is looked up by its nonce.
    r.t.at(241501);
    after = r.sent(stun::create_permission_request, later);
    ASSERT_EQ(after.size(), 6u);
    const auto renewed_one = std::find_if(after.begin() + 4, after.end(), [&](const SentMessage& m) {
        return m.message.text(stun::nonce_attribute) == "nonce-7";
    });
    ASSERT_NE(renewed_one, after.end());
    EXPECT_NE(id_of(renewed_one->message), id_of(renewed[0].message));
    const bytes renewed_raw = renewed_one->raw;
    r.t.at(242001);
    after = r.sent(stun::create_permission_request, later);
    ASSERT_EQ(after.size(), 8u);
    EXPECT_EQ(std::count_if(after.begin() + 6, after.end(), [&](const SentMessage& m) { return m.raw == renewed_raw; }),
              1);
    // A new peer, or none, ends them.
    r.t.link.forget_peer();
    const std::size_t gone = r.t.sockets.sent.size();
    // Well past the next resends, so an ask that had outlived forget_peer would show up here.
    r.t.at(250000);
    EXPECT_TRUE(r.sent(stun::create_permission_request, gone).empty());
}

TEST(RoomLinkRelay, WaitingRequestsAndPermissionAsksAreHeldAt64) {
    RelayRig r;
    r.make_ready(30);
    // Eight candidates; the public address passed to set_peer makes the ninth ask, which is why
    // the bound below is nine.size() + 1.
    std::vector<std::string> nine;
    for (int i = 1; i <= 8; ++i) nine.push_back("192.0.2." + std::to_string(i) + ":5000");
    r.t.link.set_peer(nine, "198.51.100.30:7000", false);
    double ms = 0;
    std::size_t most = 0;
    for (int round = 0; round < 10; ++round) {
        // Thirteen steps of 20 s and the extra millisecond make 260 s a round, enough to pass the
        // 240 s renewal. Nothing is ever answered, so the ten rounds bring about 130 Refreshes,
        // far more than may wait at a time.
        for (int step = 0; step < 13; ++step) {
            r.t.at(ms += 20000); // a Refresh each step
            most = std::max(most, r.t.link.state().pending.size());
        }
        r.t.at(ms += 1);
        EXPECT_LE(r.t.link.state().pending.size(), RoomLink::max_pending);
        // An unanswered permission ask is forgotten after its last copy: they never pile up.
        EXPECT_LE(r.t.link.state().permission_asks.size(), nine.size() + 1);
    }
    // Equality and not just "at most": it shows that the load really reached the bound, so the
    // checks in the loop were put to the test.
    EXPECT_EQ(most, RoomLink::max_pending);
}

// Which answers count

TEST(RoomLinkRelay, AnswersToSignedRequestsMustCarryTheirIntegrity) {
    struct Row {
        const char* what;
        bool error;       // an Allocate error (486) instead of a success
        int sign;         // 0 unsigned, 1 under the right key, 2 under a wrong key
        bool fingerprint; // a FINGERPRINT after the integrity
        int relay_state;  // afterwards
    };
    // A success changes what the link relies on, so it needs the right signature. An error may
    // come unsigned, because a relay can't sign before a login and refusals arrive that way, but
    // one with a wrong signature is dropped. The unheard rows stay in state 1.
    const Row rows[] = {
        {"a success without integrity is unheard", false, 0, false, 1},
        {"a success signed with another key is unheard", false, 2, false, 1},
        {"a signed success counts", false, 1, false, 2},
        {"a signed success with a FINGERPRINT after it counts", false, 1, true, 2},
        {"an error signed with another key is unheard", true, 2, false, 1},
        {"an error without integrity counts", true, 0, false, 3},
        {"a signed error counts", true, 1, false, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RelayRig r;
        const SentMessage signed_allocate = r.login();
        stun::Message reply =
            answer_to(signed_allocate.message, row.error ? stun::allocate_error : stun::allocate_success);
        if (row.error) add_error(reply, 486);
        else reply.add_address(stun::xor_relayed_address, endpoint_of("198.51.100.20:50000"));
        // The wrong key is a real long-term key made with the realm "x", so the integrity is well
        // formed and only fails the check.
        const std::vector<u8> key = row.sign == 0 ? std::vector<u8>() : key_for(row.sign == 1 ? realm : "x");
        bytes raw = stun::encode(reply, key);
        // Appended after signing, so the integrity doesn't cover it and the header's length has
        // grown since.
        if (row.fingerprint) raw = with_fingerprint(raw);
        r.answer(raw);
        EXPECT_EQ(r.t.link.state().relay_state, row.relay_state);
        if (row.relay_state == 1) {
            // Still pending: the next resend is the same signed Allocate.
            EXPECT_TRUE(r.t.link.state().pending.contains(id_of(signed_allocate.message)));
            const std::size_t mark = r.t.sockets.sent.size();
            r.t.at(500);
            const std::vector<SentMessage> resent = r.sent(stun::allocate_request, mark);
            ASSERT_EQ(resent.size(), 1u);
            EXPECT_EQ(resent[0].raw, signed_allocate.raw);
        }
    }
}

TEST(RoomLinkRelay, ALifetimeAppendedAfterTheIntegrityIsNotRead) {
    RelayRig r;
    const SentMessage allocate = r.login();
    stun::Message ok = answer_to(allocate.message, stun::allocate_success);
    ok.add_address(stun::xor_relayed_address, endpoint_of("198.51.100.20:50000"));
    bytes raw = stun::encode(ok, key_for(realm));
    const bytes appended = {0x00, 0x0D, 0x00, 0x04, 0x00, 0x00, 0x0E, 0x10}; // LIFETIME 3600
    raw.insert(raw.end(), appended.begin(), appended.end());
    // One byte is enough for the length here: 12 for the address, 24 for the integrity and 8 for
    // the appended attribute make 44.
    raw[3] = static_cast<u8>(raw.size() - stun::header_size);
    r.answer(raw);
    ASSERT_EQ(r.t.link.state().relay_state, 2);
    // The signed part names no lifetime, so the link falls back to 600. A 3600 here would mean
    // that it had read bytes the signature doesn't cover.
    EXPECT_EQ(r.t.link.state().lifetime_s, 600);
}

TEST(RoomLinkRelay, AnswersFromStrangersAndToOldRequestsAreIgnored) {
    RelayRig r;
    r.t.at(0);
    const SentMessage first = r.sent(stun::allocate_request).at(0);
    stun::Message ok = answer_to(first.message, stun::allocate_success);
    ok.add_address(stun::xor_relayed_address, endpoint_of("198.51.100.20:50000"));
    // Same message, same transaction id, another source address. The relay itself could send this
    // unsigned success and be believed, since the first Allocate was unsigned too, so only the
    // sender makes the difference.
    LoopbackSocket stranger("127.0.0.2");
    stranger.send(r.t.address(), stun::encode(ok, {}));
    deliver(r.t.link);
    EXPECT_EQ(r.t.link.state().relay_state, 1);
    // After the challenge the first Allocate's success is no longer awaited.
    r.answer(challenge(first.message, stun::allocate_error, 401, realm, "nonce-1"));
    // The same bytes now come from the relay, but the challenge has retired that transaction id
    // and the signed Allocate waits under a new one.
    r.answer(ok);
    EXPECT_EQ(r.t.link.state().relay_state, 1);
    EXPECT_EQ(r.t.link.state().unexpected_count, 0);
}

// Giving the allocation back

TEST(RoomLinkRelayEnd, DestroyingALinkWithAReadyRelaySendsOneRefreshOfLifetimeZero) {
    for (const bool ready : {true, false}) {
        SCOPED_TRACE(ready ? "ready" : "still asking");
        FaultySockets sockets;
        LoopbackSocket relay;
        double now = 0;
        // Held by a pointer and not through TestLink, so the link can be destroyed while the
        // socket layer and its record live on to be looked at.
        auto link = std::make_unique<RoomLink>(sockets, ManualClock{&now});
        std::string error;
        ASSERT_TRUE(link->open(0, error));
        link->set_relay(relay.address(), "alice", "s3cret");
        link->poll();
        if (ready) {
            const SentMessage allocate = of_type(stun_sent(sockets), stun::allocate_request).at(0);
            stun::Message ok = answer_to(allocate.message, stun::allocate_success);
            ok.add_address(stun::xor_relayed_address, endpoint_of("198.51.100.20:50000"));
            relay.send(loopback_address(*link), stun::encode(ok, {}));
            deliver(*link);
            ASSERT_EQ(link->relay_address(), "198.51.100.20:50000");
        }
        const std::size_t mark = sockets.sent.size();
        // The destructor is the step under test: what it sends lands behind the mark.
        link.reset();
        const std::vector<SentMessage> last = stun_sent(sockets, mark);
        if (ready) {
            ASSERT_EQ(last.size(), 1u);
            EXPECT_EQ(last[0].message.type, stun::refresh_request);
            EXPECT_EQ(last[0].to, relay.address());
            // A lifetime of zero asks the relay to free the allocation now instead of holding it
            // until it runs out.
            EXPECT_EQ(lifetime_of(last[0].message), 0);
        } else {
            // While the Allocate is still unanswered there is no allocation to give back.
            EXPECT_TRUE(last.empty());
        }
        EXPECT_EQ(sockets.stops, 1);
    }
}

// The STUN server

TEST(RoomLinkStun, AtMostTwelveBindingRequests250msApart) {
    TestLink t;
    LoopbackSocket server;
    t.link.set_stun(server.address());
    EXPECT_FALSE(t.link.gathered());
    std::vector<double> times;
    for (double ms = 0; ms <= 5000; ms += 50) {
        const std::size_t mark = t.sockets.sent.size();
        t.at(ms);
        for (const SentMessage& m : t.stun_since(mark, server.address())) {
            EXPECT_EQ(m.message.type, stun::binding_request);
            // A Binding request is the bare header, with no attributes.
            EXPECT_EQ(m.raw.size(), stun::header_size);
            times.push_back(ms);
        }
        // Twelve tries 250 ms apart, the last at 2750. Gathering counts as done one spacing later,
        // at 12 * 250 = 3000, even though no address was found.
        EXPECT_EQ(t.link.gathered(), ms >= 3000) << ms;
    }
    std::vector<double> expected;
    for (int i = 0; i < 12; ++i) expected.push_back(i * 250.0);
    EXPECT_EQ(times, expected);
    EXPECT_EQ(t.link.public_address(), "");
}

TEST(RoomLinkStun, TheServersAnswerGivesThePublicAddress) {
    struct Row {
        const char* what;
        bool from_stranger;
        bool unknown_id;
        bool xor_mapped, mapped;
        std::string public_address;
    };
    const Row rows[] = {
        {"XOR-MAPPED-ADDRESS", false, false, true, false, "203.0.113.5:4000"},
        {"XOR-MAPPED-ADDRESS first", false, false, true, true, "203.0.113.5:4000"},
        {"MAPPED-ADDRESS alone", false, false, false, true, "192.0.2.44:55"},
        {"from someone else", true, false, true, false, ""},
        {"to no request", false, true, true, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestLink t;
        LoopbackSocket server, stranger("127.0.0.2");
        t.link.set_stun(server.address());
        t.at(0);
        stun::Message request = t.stun_since(0, server.address()).at(0).message;
        // The request is a local copy; a new id in it makes the answer below match nothing the
        // link sent.
        if (row.unknown_id) stun::new_transaction_id(request.transaction_id.data());
        stun::Message seen = answer_to(request, stun::binding_success);
        if (row.xor_mapped) seen.add_address(stun::xor_mapped_address, endpoint_of("203.0.113.5:4000"));
        if (row.mapped) {
            const bytes mapped = {0, 1, 0, 55, 192, 0, 2, 44};
            seen.add(stun::mapped_address, mapped.data(), mapped.size());
        }
        (row.from_stranger ? stranger : server).send(t.address(), stun::encode(seen, {}));
        // deliver hands nothing on in any row, so the ignored answers don't surface as datagrams
        // either.
        EXPECT_TRUE(deliver(t.link).empty());
        EXPECT_EQ(t.link.public_address(), row.public_address);
        EXPECT_EQ(t.link.gathered(), !row.public_address.empty());
    }
}
