// The byte layouts the adapter sends and takes: the start blob, its watchers'
// wrap and the snapshot tail, each read within its bytes and refused as a
// whole when any check fails; the stack area's clearing; the test rounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/byte_order.h"
#include "netgame/blobs.h"

namespace {

using bytes = std::vector<u8>;
using namespace qk1net;

// The high byte of the index is mixed in so that neighbouring 256-byte pages differ: index 0x0002
// holds 0x02 while 0x0102 holds 0x03. A plain counting pattern would look the same after a copy
// shifted by a whole page.
bytes ram_pattern() {
    bytes ram(blob_ram_size);
    for (std::size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<u8>(i ^ (i >> 8));
    return ram;
}

// The numbers are written out on purpose, so a moved field fails here even if writer and reader
// move together. The magic takes bytes 0-3, the RAM 4-65539, six 16-bit assignments 65540-65551,
// the seed 65552-65555, the code's length 65556, and the code follows.
TEST(AdapterBlobs, TheStartBlobHoldsItsFieldsAtTheirOffsets) {
    const bytes ram = ram_pattern();
    const std::string long_code(40, 'S');
    const bytes blob = make_start_blob(ram, {2, 3, 0xFFFF, 1, 0, 1}, 0xA1B2C3D4, long_code);
    ASSERT_EQ(blob.size(), 65557u + 32) << "the code is cut to 32 bytes";
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "QK1B");
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), blob.begin() + 4));
    EXPECT_EQ(load_le16(&blob[65540]), 2u);
    // Assignments are two bytes each, low byte first, so the third is at 65540 + 2 * 2 and the
    // sixth at 65540 + 5 * 2 = 65550.
    EXPECT_EQ(load_le16(&blob[65544]), 0xFFFFu);
    EXPECT_EQ(load_le16(&blob[65550]), 1u);
    EXPECT_EQ(load_le32(&blob[65552]), 0xA1B2C3D4u);
    EXPECT_EQ(blob[65556], 32u);

    start_fields f;
    ASSERT_TRUE(read_start_blob(blob, f));
    EXPECT_EQ(f.seed, 0xA1B2C3D4u);
    EXPECT_EQ(f.assignments, (std::array<u16, 6>{2, 3, 0xFFFF, 1, 0, 1}));
    EXPECT_EQ(f.code, std::string(32, 'S'));
    EXPECT_TRUE(std::equal(f.ram.begin(), f.ram.end(), ram.begin()));
}

TEST(AdapterBlobs, ABlobWhoseLengthOrMagicIsWrongIsRefused) {
    const bytes good = make_start_blob(ram_pattern(), {}, 1, "X3");
    // The length byte must agree with the blob's size. With the code X3 the blob is 65557 + 2 =
    // 65559 bytes, while a length byte of 3 calls for 65560 and one of 1 for 65558.
    const struct {
        const char* what;
        std::size_t length;  ///< of good, cut or padded with 'X'
        std::size_t poke_at = 0;
        u8 poke = 0;
        bool ok = false;
    } cases[] = {
        {"whole", good.size(), 0, 'Q', true},
        {"empty", 0},
        {"only the length byte's offset", 65556},
        {"the length byte and no code", 65557},
        {"a byte short", good.size() - 1},
        {"a byte over", good.size() + 1},
        {"the length byte says 3", good.size(), 65556, 3},
        {"the length byte says 1", good.size(), 65556, 1},
        {"magic", good.size(), 0, 'q'},
        {"magic's last byte", good.size(), 3, 'W'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes blob = good;
        blob.resize(c.length, 'X');
        // The bound keeps the empty row from writing: its poke_at of 0 is not below a size of 0.
        // The whole row writes the Q that is already there, so it stays valid.
        if (c.poke_at < blob.size()) blob[c.poke_at] = c.poke;
        start_fields f;
        EXPECT_EQ(read_start_blob(blob, f), c.ok);
    }
    start_fields f;
    EXPECT_TRUE(read_start_blob(make_start_blob(ram_pattern(), {}, 0, ""), f)) << "no code: 65557 bytes";
    EXPECT_EQ(f.code, "");
}

// A wrap is the blob, the second text, one length byte for that text and the magic QK1W, so it is
// read from its end backwards. The fixed part is 65557 + 5 = 65562 bytes; the two codes add the
// rest.
TEST(AdapterBlobs, AWrapCarriesTheSecondCodeAndUnwrapsOnlyWhenEveryCheckHolds) {
    const bytes blob = make_start_blob(ram_pattern(), {}, 5, "X3");
    const bytes wrapped = wrap_start(blob, "S77");
    ASSERT_EQ(wrapped.size(), 65562u + 2 + 3);
    EXPECT_EQ(std::string(wrapped.end() - 4, wrapped.end()), "QK1W");
    bytes out;
    std::array<std::string, 2> texts;
    ASSERT_TRUE(unwrap_start(wrapped, out, texts));
    EXPECT_EQ(out, blob);
    // The first text comes from the code inside the blob, the second from the wrap itself.
    EXPECT_EQ(texts[0], "X3");
    EXPECT_EQ(texts[1], "S77");
    EXPECT_EQ(wrap_start(blob, std::string(40, 'R')).size(), blob.size() + 32 + 5) << "cut to 32 bytes";
    ASSERT_TRUE(unwrap_start(wrap_start(blob, ""), out, texts));
    EXPECT_EQ(texts[1], "");

    // Counts from the end, where 1 is the last byte of the magic and 5 the text's length byte. A
    // length of 4 in place of 3 leaves the blob a byte short, and 2 leaves it a byte long; either
    // way the blob's own length byte disagrees.
    const auto poked = [&](std::size_t from_end, u8 v) {
        bytes w = wrapped;
        w[w.size() - from_end] = v;
        return w;
    };
    bytes long_text = wrap_start(blob, std::string(32, 'R'));
    long_text[long_text.size() - 5] = 33;
    bytes other_blob = wrapped;
    other_blob.insert(other_blob.begin() + 65557, 'Z');  // the blob's own length byte no longer fits
    const struct {
        const char* what;
        bytes w;
    } refused[] = {
        {"empty", {}},
        {"65561 bytes", bytes(65561, 0)},
        {"magic", poked(1, 'X')},
        {"text length 33", long_text},
        {"text length past the blob", poked(5, 4)},
        {"text length shorter", poked(5, 2)},
        {"the blob's length byte disagrees", other_blob},
        {"a blob of 65557 bytes with a code length", [&] {
             // With both codes empty, the blob's length byte is at 65556 and the wrap's at 65557.
             // Setting the first to 1 makes the blob claim a byte that belongs to the wrap, so the
             // reader must hold the blob to its own end.
             bytes w = wrap_start(make_start_blob(ram_pattern(), {}, 5, ""), "");
             w[65556] = 1;
             return w;
         }()},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // The outputs start with known contents, because a refused wrap must leave the caller's
        // blob and first text as they were.
        bytes untouched{1, 2, 3};
        std::array<std::string, 2> kept{"a", "b"};
        EXPECT_FALSE(unwrap_start(c.w, untouched, kept));
        EXPECT_EQ(untouched, (bytes{1, 2, 3}));
        EXPECT_EQ(kept[0], "a");
    }
}

TEST(AdapterBlobs, TailsWriteAndReadBack) {
    snapshot_tail t;
    t.first = 90;
    t.records = {{0x90, 0x3C, 0x7F}, {}, bytes(70000, 0x11)};
    t.status = 0x90;
    t.partial = {0x90, 0x3C};
    // The buffer starts with stale bytes to show that the writer replaces the contents instead of
    // appending; the magic is then expected at 0.
    bytes out{9, 9};
    write_tail_bytes(t, out);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "QK1T");
    EXPECT_EQ(load_le32(&out[4]), 90u);
    EXPECT_EQ(load_le32(&out[8]), 3u);
    // A 12-byte header, then each record behind a two-byte length (2 + 3, 2 + 0, 2 + 65535), then
    // the status byte, the partial's length byte and its two bytes.
    EXPECT_EQ(out.size(), 12u + 5 + 2 + 2 + 65535 + 2 + 2) << "a record is cut to 65535 bytes";

    snapshot_tail back;
    // A tail belongs to the frame after its last record: first 90 with three records fits frame
    // 93. The empty record counts as a frame too.
    ASSERT_TRUE(read_tail(out, 93, back));
    EXPECT_EQ(back.first, 90u);
    ASSERT_EQ(back.records.size(), 3u);
    EXPECT_EQ(back.records[0], t.records[0]);
    EXPECT_EQ(back.records[2].size(), 65535u);
    EXPECT_EQ(back.status, 0x90);
    EXPECT_EQ(back.partial, t.partial);

    // A partial longer than 255 bytes is cut; a status outside 0x80..0xEF reads as 0.
    snapshot_tail odd;
    odd.first = 7;
    odd.status = 0xF0;
    odd.partial = bytes(300, 5);
    write_tail_bytes(odd, out);
    ASSERT_TRUE(read_tail(out, 7, back));
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.partial.size(), 255u);
    EXPECT_TRUE(back.records.empty());
}

// The good tail starts at frame 10 with two records, so it fits frame 12. Its records start at 12
// and 17, the status is at 22, the partial's length at 23 and its one byte at 24. The cuts and
// changed bytes below follow from these offsets.
TEST(AdapterBlobs, ATailThatIsNotForTheFrameOrDoesNotFitIsRefused) {
    snapshot_tail t;
    t.first = 10;
    t.records = {{0x90, 1, 2}, {0x80, 1, 0}};
    t.status = 0x80;
    t.partial = {0x80};
    bytes good;
    write_tail_bytes(t, good);
    const auto with = [&](std::size_t at, u32 v, int width) {
        bytes b = good;
        for (int i = 0; i < width; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
        return b;
    };
    bytes huge_count;
    // The frame given for this tail, 100 + 14401, matches its records and all its bytes are there,
    // so only the number of records is left to refuse.
    write_tail_bytes({100, std::vector<bytes>(14401), 0, {}}, huge_count);
    const struct {
        const char* what;
        bytes tail;
        u32 frame;
    } cases[] = {
        {"empty", {}, 12},
        {"11 bytes", bytes(good.begin(), good.begin() + 11), 12},
        {"magic", with(0, 'X', 1), 12},
        {"another frame", good, 13},
        {"first frame wraps round to it", with(4, 0xFFFFFFFF, 4), 1},
        {"14401 records", huge_count, 100 + 14401},
        {"a record longer than the bytes", with(12, 0x7FFF, 2), 12},
        {"cut in the second record", bytes(good.begin(), good.begin() + 19), 12},
        {"no parser state", bytes(good.begin(), good.begin() + 22), 12},
        {"a partial longer than the bytes", with(23, 9, 1), 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        snapshot_tail out;
        EXPECT_FALSE(read_tail(c.tail, c.frame, out));
    }
    snapshot_tail out;
    // The unchanged tail passes for its frame, which shows that the rows above fail through what
    // was changed in them.
    EXPECT_TRUE(read_tail(good, 12, out));
}

TEST(AdapterBlobs, ClearingTheStackAreaZeroesItsBytesAlone) {
    bytes state(STACK_ROOM + 30, 0xAB);
    clear_stack_area(state);
    EXPECT_EQ(std::count(state.begin(), state.end(), 0), static_cast<long>(STACK_ROOM));
    EXPECT_EQ(state[STACK_ROOM], 0xAB);
    // A state of 10 bytes is cleared to its end and must keep its size, since the comparison
    // covers both.
    bytes short_state(10, 1);
    clear_stack_area(short_state);
    EXPECT_EQ(short_state, bytes(10, 0));
}

// No text at all gives 3, while an empty one counts as 0 and is raised to 1. Leading spaces and
// trailing letters are passed over, and numbers above 5, even those too long for an integer,
// become 5.
TEST(AdapterBlobs, TheTestRoundsTextGivesOneToFive) {
    const struct {
        const char* text;
        int rounds;
    } cases[] = {
        {nullptr, 3}, {"", 1}, {"0", 1}, {"text", 1}, {"-4", 1}, {"1", 1}, {"2", 2},
        {" 4", 4}, {"5", 5}, {"9", 5}, {"4x", 4}, {"99999999999999999999999", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(vs_rounds_from_text(c.text), c.rounds) << (c.text ? c.text : "unset");
}

} // namespace
