// Watch records: the start record and its JSON header, frames and relayed
// frames bodies, snapshots packed and unpacked, each reader against the
// format's bounds; the state hash against the desync check's; and the test
// lobby's own reader and writer (Python's struct and zlib) against ours.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "net/json.h"
#include "net/watch_records.h"
#include "python_reference.h"
#include "play_harness.h"

namespace {

namespace w = qknet::watch;
using bytes = std::vector<u8>;

// The header is filled by position, so the values must stay in the order the members are declared.
// The start bytes include 0 and 255, so a reader that stopped at a zero byte or mishandled the
// high bit would fail the comparisons.
w::Start sample_start() {
    w::Start s;
    s.match = 0x0123456789abcdefull;
    s.header = {"qk1", "v1.5.0", "00112233aabbccdd", "v1.5.0-3-gabc", "ANN", "BOB", "DE", "JP", true};
    s.start_bytes = {'Q', 'K', '1', 'B', 0, 1, 2, 255};
    return s;
}

// Builds n frames from frame `first`, with different values for the two players so that swapped
// words show up. The two hashes are added whatever n is, so a caller that wants an empty record
// must clear them itself.
w::Frames sample_frames(u32 first, u32 n) {
    w::Frames f;
    f.match = 0x1122334455667788ull;
    f.first = first;
    for (u32 i = 0; i < n; ++i) {
        // Two words go in for each frame, so frame i sits at inputs[2i] and inputs[2i + 1] and the
        // vector's size is twice the frame count.
        f.inputs.push_back(static_cast<u16>(0x100 + i));
        f.inputs.push_back(static_cast<u16>(0x3FF - i));
    }
    // The second hash is for the frame just past the last input: sample_frames(40, 6) holds inputs
    // for frames 40 to 45 and a hash at 46.
    f.hashes = {{first, 0xAAAABBBBCCCCDDDDull}, {first + n, 0x0102030405060708ull}};
    f.tally[0] = 1, f.tally[1] = 2, f.tally[2] = 3, f.tally[3] = 4;
    f.flags = w::flag_ended;
    return f;
}

/// A relayed frames record as the lobby makes one.
bytes relayed(const w::Frames& f, u32 held, u8 lobby_state = 0, u32 watchers = 5) {
    // The order of the calls below is the format, and the patches in
    // RelayedFramesAreReadWithinTheirBounds rest on it. The head takes 14 bytes and the fields up
    // to put_frames 18 more, so the frames part starts at byte 32. A field added or resized here
    // moves those offsets.
    w::Writer out;
    out.put_head(w::Kind::relayed, f.match);
    out.put_u8(lobby_state);
    out.put_u32(held);
    out.put_u32(watchers);
    for (const u8 t : f.tally) out.put_u8(t);
    out.put_u8(f.flags);
    out.put_u32(0xFFFFFFFF);
    w::put_frames(out, f);
    return out.bytes;
}

w::Snapshot sample_snapshot(std::size_t state_size, std::size_t tail_size) {
    w::Snapshot s;
    s.match = 77;
    s.frame = 1234;
    s.fingerprint = 0xFEEDF00D;
    s.state_hash = 0x5555AAAA5555AAAAull;
    // A fixed seed gives the same state on every run and platform, since the standard fixes the
    // sequence of mt19937.
    std::mt19937 random(7);
    // Half noise, half runs: deflate has work of both kinds.
    for (std::size_t i = 0; i < state_size; ++i) s.state.push_back(i % 512 < 256 ? static_cast<u8>(random()) : u8{9});
    for (std::size_t i = 0; i < tail_size; ++i) s.tail.push_back(static_cast<u8>(i * 7));
    return s;
}

// Overwrites four bytes in place, low byte first, so 0x01000001 is stored as 1, 0, 0, 1. It does
// not grow the vector: at + 4 must not pass its end.
void put_le32(bytes& b, std::size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<u8>(v >> (8 * i));
}

// Offsets of a snapshot record's fields.
constexpr std::size_t snap_frame = 14, snap_state = 30, snap_tail = 34, snap_packed = 38;

TEST(WatchRecords, TheStartRecordCarriesItsHeaderAndBytes) {
    w::Start s = sample_start();
    // The text is compared whole, so the order of the keys and the lack of spaces are part of what
    // is held fixed.
    EXPECT_EQ(w::header_json(s.header),
              R"({"game":"qk1","terms":"v1.5.0","content":"00112233aabbccdd","build":"v1.5.0-3-gabc",)"
              R"("p1":"ANN","p2":"BOB","c1":"DE","c2":"JP","snap":1})");
    // With snap false the key is left out altogether rather than written as 0, which is why the
    // text expected below ends after c2.
    s.header.snap = false;
    s.header.p1 = "A\"B\\C\x01";
    EXPECT_EQ(w::header_json(s.header).substr(w::header_json(s.header).find("\"p1\"")),
              R"("p1":"A\"B\\C\u0001","p2":"BOB","c1":"DE","c2":"JP"})");

    s = sample_start();
    const bytes record = w::start_record(s);
    ASSERT_GE(record.size(), 20u);
    // Magic, then kind 1, then version 1. The length 6 is given so that both strings are compared
    // over exactly the six leading bytes.
    EXPECT_EQ(std::string(record.begin(), record.begin() + 6), std::string("QKW1\x01\x01", 6));
    w::Start back;
    ASSERT_TRUE(w::read_start(record, back));
    EXPECT_EQ(back.match, s.match);
    EXPECT_EQ(back.start_bytes, s.start_bytes);
    // Both headers are compared through their JSON, which covers all the keys at once, snap among
    // them.
    EXPECT_EQ(w::header_json(back.header), w::header_json(s.header));
    // Bytes after the start bytes are not looked at.
    bytes longer = record;
    longer.push_back(0xEE);
    EXPECT_TRUE(w::read_start(longer, back));
}

TEST(WatchRecords, TheHeaderKeepsPrintableTextsWithinTheirLimits) {
    // A name is filtered first and cut to 10 characters after, so dropped bytes do not use up the
    // limit. Only the number 1 turns snap on; true, "1" and 2 leave it off without refusing the
    // header. A p1 that is not a string counts as absent, but game must still hold something after
    // filtering.
    const struct {
        const char* json;
        bool ok;
        const char* p1;
        bool snap;
    } rows[] = {
        {R"({"game":"qk1","p1":"ABCDEFGHIJKL"})", true, "ABCDEFGHIJ", false},
        // The bytes of a non-ASCII letter are dropped before counting.
        {"{\"game\":\"qk1\",\"p1\":\"J\xc3\xbcrgenXYZWVU\"}", true, "JrgenXYZWV", false},
        {R"({"game":"qk1","p1":"a\tb\u0007c"})", true, "abc", false},
        {R"({"game":"qk1","snap":1})", true, "", true},
        {R"({"game":"qk1","snap":1.0})", true, "", true},
        {R"({"game":"qk1","snap":true})", true, "", false},
        {R"({"game":"qk1","snap":"1"})", true, "", false},
        {R"({"game":"qk1","snap":2})", true, "", false},
        {R"({"game":"qk1","p1":5})", true, "", false},
        {R"({"terms":"v1"})", false, "", false},
        {R"({"game":""})", false, "", false},
        {"{\"game\":\"\xc3\xa9\"}", false, "", false},
        {R"(["game","qk1"])", false, "", false},
        {R"({"game":"qk1")", false, "", false},
        // Keys of a later build are passed over, nested within the reader's caps.
        {R"({"game":"qk1","more":{"a":[1,2,{"b":3}]}})", true, "", false},
        {R"({"game":"qk1","more":[[[[[[[[1]]]]]]]]})", false, "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        // A new header for each row, so a name or snap flag from the row before cannot pass for a
        // value just read.
        w::Header h;
        EXPECT_EQ(w::read_header_json(row.json, h), row.ok);
        // For a refused header only the return value is checked; nothing is expected of what h
        // then holds.
        if (!row.ok) continue;
        EXPECT_EQ(h.p1, row.p1);
        EXPECT_EQ(h.snap, row.snap);
    }
    w::Header h;
    // Each text is longer than its limit, apart from c2, and is cut rather than refused: game to
    // 16 characters, terms to 64, content to 32 and a country to 2. The one-letter c2 shows that a
    // short text stays as it is.
    ASSERT_TRUE(w::read_header_json(R"({"game":"12345678901234567890","terms":")" + std::string(70, 't') +
                                        R"(","content":")" + std::string(40, 'c') + R"(","c1":"DEU","c2":"J"})",
                                    h));
    EXPECT_EQ(h.game, "1234567890123456");
    EXPECT_EQ(h.terms, std::string(64, 't'));
    EXPECT_EQ(h.content, std::string(32, 'c'));
    EXPECT_EQ(h.c1, "DE");
    EXPECT_EQ(h.c2, "J");
}

TEST(WatchRecords, AStartRecordPastABoundIsRefused) {
    w::Start big = sample_start();
    big.header.build = std::string(5000, 'b');
    const bytes cut = w::start_record(big);
    // Bytes 14 and 15, right after the head, hold the header's length with the low byte first: 0
    // and 16 give 16 << 8 = 4096. The shift binds tighter than the bitwise or, so no brackets are
    // needed.
    EXPECT_EQ(cut[14] | cut[15] << 8, 4096);  // the header kept to its first 4096 bytes...
    w::Start out;
    // The cut falls inside the 5000 letters of build, so the string and the object are never
    // closed.
    EXPECT_FALSE(w::read_start(cut, out));  // ...no longer reads as JSON

    w::Start s = sample_start();
    // The limit itself is accepted and one byte more is not. The writer still makes a record of
    // the longer one; it is the reader that refuses it.
    s.start_bytes.assign(w::max_start_bytes, 0x5A);
    EXPECT_TRUE(w::read_start(w::start_record(s), out));
    s.start_bytes.push_back(0);
    EXPECT_FALSE(w::read_start(w::start_record(s), out));

    s = sample_start();
    // Zero is no valid match id. As with the length above, start_record writes it and read_start
    // turns it down.
    s.match = 0;
    EXPECT_FALSE(w::read_start(w::start_record(s), out));

    const bytes good = w::start_record(sample_start());
    // Each shorter length is tried, from the empty record to the one lacking just its last byte,
    // so a missing bounds check at any field would show here.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(w::read_start(std::span<const u8>(good.data(), n), out)) << "cut to " << n;
    for (const std::size_t at : {0, 3, 4, 5}) {
        bytes bad = good;
        // Flipping the lowest bit spoils a magic byte or turns version 1 into 0. For the kind, 1 ^
        // 3 = 2 gives a kind that exists, so the refusal is not merely of an unknown one.
        bad[at] ^= at == 4 ? 3 : 1;  // magic, kind 1 -> 2, version
        EXPECT_FALSE(w::read_start(bad, out)) << "byte " << at;
    }
}

TEST(WatchRecords, AFramesRecordIsLaidOutByteByByte) {
    w::Frames f;
    f.match = 0x0807060504030201ull;
    f.first = 0x10;
    // Five words make 5 / 2 = 2 whole frames, so the count written is 2 and 0x0909 appears nowhere
    // in the expected bytes.
    f.inputs = {0x0102, 0x0304, 0x0506, 0x0708, 0x0909};  // the odd last word is not a frame
    f.hashes = {{0x20, 0x1112131415161718ull}};
    f.tally[0] = 9;
    f.tally[3] = 200;
    f.flags = 1;
    const bytes expected = {'Q', 'K', 'W', '1', 2, 1, 1, 2, 3, 4, 5, 6, 7, 8,  // head
                            0x10, 0, 0, 0, 2, 0, 0, 0,                           // first frame, 2 frames
                            0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07,      // the pairs
                            1, 0, 0x20, 0, 0, 0, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,
                            9, 0, 0, 200, 1};
    EXPECT_EQ(w::frames_record(f), expected);
}

TEST(WatchRecords, RelayedFramesAreReadWithinTheirBounds) {
    // Three limits are tested on both sides: 2048 frames in one record, 500000 frames held, and
    // 500000 as the end of the record's own frames. For the last, 499999 + 1 = 500000 passes while
    // 499999 + 2 = 500001 does not.
    const struct {
        const char* what;
        u32 first, n, held;
        bool ok;
    } rows[] = {
        {"a plain record", 100, 30, 130, true},
        {"no frames and no hashes", 0, 0, 0, true},
        {"2048 frames", 0, 2048, 2048, true},
        {"2049 frames", 0, 2049, 2049, false},
        {"held 500000", 499000, 10, 500000, true},
        {"held 500001", 499000, 10, 500001, false},
        {"up to frame 500000", 499999, 1, 500000, true},
        {"past frame 500000", 499999, 2, 500000, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        w::Frames f = sample_frames(row.first, row.n);
        // sample_frames adds two hashes even for zero frames; clearing them makes this row the
        // smallest record there is.
        if (row.n == 0) f.hashes.clear();
        w::RelayedFrames out;
        ASSERT_EQ(w::read_frames(relayed(f, row.held, 2, 9), out), row.ok);
        if (!row.ok) continue;
        EXPECT_EQ(out.match, f.match);
        EXPECT_EQ(out.frames.match, f.match);
        EXPECT_EQ(out.lobby_state, 2);
        EXPECT_EQ(out.held, row.held);
        EXPECT_EQ(out.watchers, 9u);
        EXPECT_EQ(out.frames.first, f.first);
        EXPECT_EQ(out.frames.inputs, f.inputs);
        ASSERT_EQ(out.frames.hashes.size(), f.hashes.size());
        for (std::size_t i = 0; i < f.hashes.size(); ++i) {
            EXPECT_EQ(out.frames.hashes[i].frame, f.hashes[i].frame);
            EXPECT_EQ(out.frames.hashes[i].hash, f.hashes[i].hash);
        }
        EXPECT_EQ(std::vector<u8>(out.frames.tally, out.frames.tally + 4), std::vector<u8>({1, 2, 3, 4}));
        EXPECT_EQ(out.frames.flags, 1);
    }

    const bytes good = relayed(sample_frames(5, 3), 8);
    w::RelayedFrames out;
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(w::read_frames(std::span<const u8>(good.data(), n), out)) << "cut to " << n;
    // Counts that announce more than the record holds.
    bytes more_frames = good, more_hashes = good;
    // The frames part starts at byte 32 with the first frame's number, so its count is at 36. It
    // now claims 100 frames, or 400 bytes of inputs, where 3 frames gave 12.
    put_le32(more_frames, 36, 100);
    // The hash count follows the 32 bytes before the frames part, 8 bytes of first frame and
    // count, and 3 frames of 4 bytes: byte 52. Three hashes would need 36 bytes, but only the 24
    // of two are there.
    more_hashes[32 + 8 + 12] = 3;
    EXPECT_FALSE(w::read_frames(more_frames, out));
    EXPECT_FALSE(w::read_frames(more_hashes, out));
    // A host's frames record is not a relayed one.
    EXPECT_FALSE(w::read_frames(w::frames_record(sample_frames(5, 3)), out));
}

TEST(WatchRecords, ASnapshotPacksAndUnpacksExactly) {
    // The last two cases leave out the tail and then the state, so either part may be empty. Only
    // the first pair spells out its type; the other braces take it from there.
    for (const auto& [state, tail] : {std::pair<std::size_t, std::size_t>{300000, 2000}, {5000, 0}, {0, 700}}) {
        SCOPED_TRACE(std::to_string(state) + " + " + std::to_string(tail));
        const w::Snapshot s = sample_snapshot(state, tail);
        const bytes record = w::pack_snapshot(s, 1);
        ASSERT_FALSE(record.empty());
        EXPECT_EQ(record[4], 5);
        w::Snapshot back;
        // The last two arguments are the smallest and largest state size the caller accepts.
        ASSERT_TRUE(w::unpack_snapshot(record, back, 0, w::max_state_bytes));
        EXPECT_EQ(back.match, s.match);
        EXPECT_EQ(back.frame, s.frame);
        EXPECT_EQ(back.fingerprint, s.fingerprint);
        EXPECT_EQ(back.state_hash, s.state_hash);
        // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of both vectors,
        // up to 300000 bytes each.
        EXPECT_TRUE(back.state == s.state);
        EXPECT_TRUE(back.tail == s.tail);
    }
}

TEST(WatchRecords, ASnapshotPastABoundOrWithAStreamOutOfPlaceIsRefused) {
    const w::Snapshot s = sample_snapshot(20000, 100);
    const bytes good = w::pack_snapshot(s, 1);
    ASSERT_FALSE(good.empty());
    // Each call changes one field in a fresh copy of the good record, so a row tests a single
    // fault.
    const auto patched = [&](std::size_t at, u32 value) {
        bytes b = good;
        put_le32(b, at, value);
        return b;
    };
    bytes longer = good, shorter = good;
    longer.push_back(0);
    shorter.pop_back();
    bytes cut_stream = good;  // the packed length told the truth about a stream cut short
    cut_stream.resize(cut_stream.size() - 10);
    // The stream starts at byte 42, after the packed length at 38. With that length corrected, the
    // record's size is consistent and only unpacking can reveal that the stream stops early.
    put_le32(cut_stream, snap_packed, static_cast<u32>(cut_stream.size() - 42));
    bytes wrong_kind = good;
    wrong_kind[4] = 2;
    // Where a row passes ~u64{0} as the maximum, the caller's limit cannot be what refuses the
    // record. The 48 MiB row is also under the format's 64 MiB, so it must fail because so short a
    // record cannot hold that much.
    const struct {
        const char* what;
        bytes record;
        u64 min, max;
    } rows[] = {
        {"a byte after the stream", longer, 0, w::max_state_bytes},
        {"a byte of the stream missing", shorter, 0, w::max_state_bytes},
        {"a stream that ends early", cut_stream, 0, w::max_state_bytes},
        {"frame 500001", patched(snap_frame, 500001), 0, w::max_state_bytes},
        {"a state one byte longer than the stream gives", patched(snap_state, 20001), 0, w::max_state_bytes},
        {"a state one byte shorter than the stream gives", patched(snap_state, 19999), 0, w::max_state_bytes},
        {"a state over 64 MiB in a short record", patched(snap_state, 0x4000001), 0, ~u64{0}},
        {"48 MiB of state from a short record", patched(snap_state, 0x3000000), 0, ~u64{0}},
        {"a tail over 1 MiB", patched(snap_tail, 0x100001), 0, w::max_state_bytes},
        {"a packed length over 16 MiB", patched(snap_packed, 0x1000001), 0, w::max_state_bytes},
        {"a state shorter than this build takes", good, 20001, w::max_state_bytes},
        {"a state longer than this build takes", good, 0, 19999},
        {"another kind", wrong_kind, 0, w::max_state_bytes},
    };
    for (const auto& row : rows) {
        w::Snapshot out;
        EXPECT_FALSE(w::unpack_snapshot(row.record, out, row.min, row.max)) << row.what;
    }
    w::Snapshot out;
    // Both ends of the range are inclusive: a state of 20000 bytes passes when 20000 is the
    // minimum and the maximum.
    EXPECT_TRUE(w::unpack_snapshot(good, out, 20000, 20000));
    // These cuts cover the 42 bytes before the stream and its first 18 bytes.
    for (std::size_t n = 0; n < 60; ++n)
        EXPECT_FALSE(w::unpack_snapshot(std::span<const u8>(good.data(), n), out, 0, w::max_state_bytes)) << n;

    w::Snapshot big = sample_snapshot(0, 0);
    // The packer reports a refusal by returning an empty vector. One byte over the limit gives
    // that, and after pop_back the state of exactly max_state_bytes is packed.
    big.state.assign(w::max_state_bytes + 1, 0);
    EXPECT_TRUE(w::pack_snapshot(big, 1).empty());
    big.state.pop_back();
    EXPECT_FALSE(w::pack_snapshot(big, 1).empty());
    w::Snapshot long_tail = sample_snapshot(10, w::max_tail_bytes + 1), no_match = sample_snapshot(10, 10);
    // Unlike start_record, pack_snapshot itself refuses a zero match id.
    no_match.match = 0;
    EXPECT_TRUE(w::pack_snapshot(long_tail, 1).empty());
    EXPECT_TRUE(w::pack_snapshot(no_match, 1).empty());
}

TEST(WatchRecords, TheStateHashIsTheDesyncChecks) {
    qknet_test::Match match({}, {}, 2, 3);
    // Both sides skip the same first 16 bytes, and the same 16 is passed to state_hash below. The
    // three must agree or the hashes cover different bytes.
    match.host.game.unhashed = 16;
    match.joiner.game.unhashed = 16;
    ASSERT_TRUE(match.handshake());
    ASSERT_TRUE(match.play(400));
    const auto& hashes = match.host.session->own_hashes;
    // Without a minimum, a match that recorded no hashes would let the loop below pass without
    // comparing anything.
    ASSERT_GE(hashes.size(), 3u);
    for (const auto& [frame, hash] : hashes) {
        // Frame 0 has no frame before it, so there is no saved state to look up.
        if (frame == 0) continue;
        // The state saved at a frame is the one left by the frame before.
        EXPECT_EQ(w::state_hash(match.host.game.after_frame.at(frame - 1), 16), hash) << "frame " << frame;
    }
    const bytes three = {1, 2, 3};
    EXPECT_EQ(w::state_hash(three, 99), w::state_hash({}, 0));  // a prefix past the end hashes nothing
}

TEST(WatchRecords, RandomIdsAreNeverZero) {
    std::vector<u64> ids;
    for (int i = 0; i < 1000; ++i) ids.push_back(w::random_id());
    for (const u64 id : ids) EXPECT_NE(id, 0u);
    // Sorting puts equal ids side by side, which std::unique needs to find them. Among 1000 evenly
    // spread 64-bit values a chance repeat is about 3 in 10^14, so a failure here means a poor
    // source.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

// ---------------------------------------------------------------------------
// The test lobby's reader and writer, written from the format alone.

/// The lines watch_records.py prints for the arguments, with a record written to a file of its own first.
struct PythonRecords {
    std::vector<std::filesystem::path> files;
    // The error_code form of remove does not throw on a file that is already gone or cannot be
    // deleted, which matters in a destructor.
    ~PythonRecords() {
        std::error_code ec;
        for (const auto& f : files) std::filesystem::remove(f, ec);
    }
    std::string file_of(const bytes& b) {
        files.push_back(net_test::temp_file("qk_watch"));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to another process.
        std::ofstream(files.back(), std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                            static_cast<std::streamsize>(b.size()));
        return files.back().string();
    }
    /// What the lobby's reader makes of a record.
    qknet::json::Value read(const bytes& record) {
        const std::vector<std::string> lines = net_test::python_lines(QK_WATCH_RECORDS_PY, {"read", file_of(record)});
        qknet::json::Value v;
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed read is
        // recorded and the test goes on with whatever v holds. The size is tested before lines[0]
        // is touched, and the message guards against an empty list as well.
        EXPECT_TRUE(lines.size() == 1 && qknet::json::parse(lines[0], v)) << (lines.empty() ? "" : lines[0]);
        return v;
    }
};

std::string hex(const std::vector<u8>& b) { return net_test::hex(b.data(), b.size()); }

TEST(WatchRecords, TheLobbysReaderAgreesWithTheWriters) {
    PythonRecords py;
    const w::Start s = sample_start();
    const qknet::json::Value start = py.read(w::start_record(s));
    EXPECT_EQ(start.get("kind").number, 1);
    // The 64-bit values come back as hex text, since a JSON number held as a double is exact only
    // up to 2^53. The 32-bit fingerprint further down fits and stays a number.
    EXPECT_EQ(start.get("match").string(), "0123456789abcdef");
    EXPECT_EQ(start.get("start").string(), hex(s.start_bytes));
    EXPECT_EQ(start.get("header").get("p2").string(), "BOB");
    EXPECT_EQ(start.get("header").get("snap").number, 1);

    const w::Frames f = sample_frames(40, 6);
    const qknet::json::Value frames = py.read(w::frames_record(f));
    EXPECT_EQ(frames.get("kind").number, 2);
    EXPECT_EQ(frames.get("match").string(), "1122334455667788");
    EXPECT_EQ(frames.get("first").number, 40);
    ASSERT_EQ(frames.get("inputs").items.size(), f.inputs.size());
    for (std::size_t i = 0; i < f.inputs.size(); ++i) EXPECT_EQ(frames.get("inputs").items[i].number, f.inputs[i]);
    ASSERT_EQ(frames.get("hashes").items.size(), 2u);
    // The second hash belongs to frame 40 + 6 = 46.
    EXPECT_EQ(frames.get("hashes").items[1].items[0].number, 46);
    EXPECT_EQ(frames.get("hashes").items[1].items[1].string(), "0102030405060708");
    EXPECT_EQ(frames.get("tally").items.size(), 4u);
    EXPECT_EQ(frames.get("tally").items[3].number, 4);
    EXPECT_EQ(frames.get("flags").number, 1);

    const w::Snapshot snap = sample_snapshot(70000, 333);
    const qknet::json::Value unpacked = py.read(w::pack_snapshot(snap, 1));
    EXPECT_EQ(unpacked.get("kind").number, 5);
    EXPECT_EQ(unpacked.get("frame").number, 1234);
    EXPECT_EQ(unpacked.get("fingerprint").number, 0xFEEDF00D);
    EXPECT_EQ(unpacked.get("state_hash").string(), "5555aaaa5555aaaa");
    EXPECT_TRUE(unpacked.get("state").string() == hex(snap.state));
    EXPECT_EQ(unpacked.get("tail").string(), hex(snap.tail));

    // What either side refuses, the other refuses too.
    bytes longer = w::pack_snapshot(snap, 1);
    longer.push_back(0);
    w::Snapshot ignored;
    EXPECT_FALSE(w::unpack_snapshot(longer, ignored, 0, w::max_state_bytes));
    // The script reports a refusal as a text under "refused" rather than by failing, so read still
    // gets its one line of JSON.
    EXPECT_NE(py.read(longer).get("refused").string(), "");
    bytes cut = w::start_record(s);
    cut.pop_back();
    EXPECT_NE(py.read(cut).get("refused").string(), "");
}

TEST(WatchRecords, TheLobbysRelayedRecordsRead) {
    PythonRecords py;
    const w::Frames f = sample_frames(1000, 50);
    const std::string out = net_test::temp_file("qk_watch").string();
    // The script writes this file, not file_of, so it has to be put on the list by hand to be
    // removed at the end.
    py.files.emplace_back(out);
    // The printed lines are ignored. If the script fails to write a usable record, read_frames
    // below refuses what is found.
    net_test::python_lines(QK_WATCH_RECORDS_PY, {"relay", py.file_of(w::frames_record(f)), out});
    std::ifstream in(out, std::ios::binary);
    // The extra brackets around the first iterator keep this from being parsed as the declaration
    // of a function.
    const bytes record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    w::RelayedFrames r;
    ASSERT_TRUE(w::read_frames(record, r));
    EXPECT_EQ(r.match, f.match);
    // The state 2 and the 3 watchers come from the script, as a host's record has neither. Held is
    // 1000 + 50 = 1050, the end of the frames sent.
    EXPECT_EQ(r.lobby_state, 2);
    EXPECT_EQ(r.held, 1050u);
    EXPECT_EQ(r.watchers, 3u);
    EXPECT_EQ(r.frames.first, 1000u);
    EXPECT_EQ(r.frames.inputs, f.inputs);
    ASSERT_EQ(r.frames.hashes.size(), 2u);
    EXPECT_EQ(r.frames.hashes[1].hash, f.hashes[1].hash);
    EXPECT_EQ(r.frames.flags, f.flags);
}

TEST(WatchRecords, TheLobbysStateHashAgrees) {
    PythonRecords py;
    std::mt19937 random(11);
    std::string lines;
    std::vector<std::string> expected;
    // The sizes include the empty state and both neighbours of 32.
    for (const std::size_t size : {0, 5, 31, 32, 33, 1000, 4099}) {
        bytes state(size);
        for (u8& b : state) b = static_cast<u8>(random());
        // The prefix 5000 is past the end of every state here, and 7 is past the two smallest, so
        // the rule that such a prefix hashes nothing is checked on the script's side too.
        for (const u64 prefix : {u64{0}, u64{7}, u64{5000}}) {
            // One line for each case, so a single run of the script answers all 21. The answers
            // are matched by position, and both lists must be filled in the same order.
            lines += std::to_string(prefix) + " " + hex(state) + "\n";
            // Sixteen hex digits and the closing zero. The fixed width also lets the comparison
            // below take the last 16 characters of the labelled text.
            char h[17];
            std::snprintf(h, sizeof h, "%016llx", static_cast<unsigned long long>(w::state_hash(state, prefix)));
            expected.push_back(std::to_string(size) + " bytes past " + std::to_string(prefix) + ": " + h);
        }
    }
    const std::vector<std::string> got =
        net_test::python_lines(QK_WATCH_RECORDS_PY, {"hash", py.file_of(bytes(lines.begin(), lines.end()))});
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(expected[i].substr(expected[i].size() - 16), got[i]) << expected[i];
}

}  // namespace
