// The start blob, its watchers' wrap and the snapshot tail, byte by byte.
// They come from the network: every length is checked against the bytes
// there before anything is read.

#include "netgame/blobs.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/common/byte_order.h"

namespace qk1net {

namespace {

// Packs and unpacks the little-endian records that carry a match's start and a snapshot's sound.
// make_start_blob and read_start_blob mirror each other over fixed offsets, with the code at the
// end as the one part of varying length. wrap_start adds the second player's text and a trailer
// behind such a blob, and unwrap_start finds its way back from the end. The tail has no fixed
// offsets past its header, so read_tail walks it with a cursor. A change to a writer needs the
// same change in its reader.
constexpr char blob_magic[4] = {'Q', 'K', '1', 'B'};
constexpr char wrap_magic[4] = {'Q', 'K', '1', 'W'};
constexpr char tail_magic[4] = {'Q', 'K', '1', 'T'};

// Low byte first, as load_le16 reads it back: 0x1234 becomes 34 12.
void put_u16(std::vector<u8>& out, u16 v) {
    out.push_back(trunc8(v));
    out.push_back(trunc8(v >> 8));
}

void put_u32(std::vector<u8>& out, u32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(trunc8(v >> (8 * i)));
}

} // namespace

// The layout is 4 magic bytes, 65536 of RAM, 12 of assignments, 4 of seed, 1 of code length, then
// the code from 65557 on. A code of 3 characters makes 65560 bytes. The length has one byte, so
// code_room must not exceed 255.
std::vector<u8> make_start_blob(std::span<const u8> ram, const std::array<u16, 6>& assignments, u32 seed,
                                const std::string& code) {
    const std::size_t n = std::min(code.size(), code_room);
    std::vector<u8> blob;
    blob.reserve(blob_code_at + n);
    blob.insert(blob.end(), blob_magic, blob_magic + 4);
    blob.insert(blob.end(), ram.begin(), ram.end());
    blob.resize(blob_assignments_at, 0);  // a short RAM is padded, a long one cut, so the offsets hold
    for (const u16 a : assignments) put_u16(blob, a);
    put_u32(blob, seed);
    blob.push_back(static_cast<u8>(n));
    blob.insert(blob.end(), code.begin(), code.begin() + static_cast<std::ptrdiff_t>(n));
    return blob;
}

bool read_start_blob(std::span<const u8> blob, start_fields& out) {
    // Makes sure the length byte exists before it is read.
    if (blob.size() <= blob_code_length_at) return false;
    const std::size_t n = blob[blob_code_length_at];
    // The size must match exactly, so a blob still in its wrap is refused here.
    if (blob.size() != blob_code_at + n || std::memcmp(blob.data(), blob_magic, 4) != 0) return false;
    // A view, not a copy: the caller must keep the blob's bytes alive as long as it uses out.ram.
    // The code is copied.
    out.ram = blob.subspan(4, blob_ram_size);
    for (std::size_t i = 0; i < out.assignments.size(); ++i)
        out.assignments[i] = load_le16(blob.data() + blob_assignments_at + 2 * i);
    out.seed = load_le32(blob.data() + blob_seed_at);
    out.code.assign(reinterpret_cast<const char*>(blob.data() + blob_code_at), n);
    return true;
}

std::vector<u8> wrap_start(const std::vector<u8>& blob, const std::string& text) {
    const std::size_t t = std::min(text.size(), code_room);
    std::vector<u8> out(blob);
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(t));
    // The count stands behind the text, so that a reader starting from the end can find it while
    // the blob's own offsets stay unchanged.
    out.push_back(static_cast<u8>(t));
    out.insert(out.end(), wrap_magic, wrap_magic + 4);
    return out;
}

bool unwrap_start(const std::vector<u8>& wrapped, std::vector<u8>& blob, std::array<std::string, 2>& texts) {
    const std::size_t length = wrapped.size();
    if (length <= blob_code_at + 4) return false;  // more than 65561 bytes
    if (std::memcmp(wrapped.data() + length - 4, wrap_magic, 4) != 0) return false;
    const std::size_t t = wrapped[length - 5];
    // Checked before the subtraction below, which would otherwise wrap round for a count larger
    // than the bytes there.
    if (t > code_room || length < blob_code_at + 5 + t) return false;
    const std::size_t blob_length = length - 5 - t;
    // The two counts must account for the whole length. With a code of 3 and a text of 2 the total
    // is 65567; taking off 5 and 2 leaves 65560, which is 65557 + 3.
    if (blob_length != blob_code_at + wrapped[blob_code_length_at]) return false;
    const auto* text = reinterpret_cast<const char*>(wrapped.data());
    texts[0].assign(text + blob_code_at, blob_length - blob_code_at);
    texts[1].assign(text + blob_length, t);
    blob.assign(wrapped.begin(), wrapped.begin() + static_cast<std::ptrdiff_t>(blob_length));
    return true;
}

void write_tail_bytes(const snapshot_tail& tail, std::vector<u8>& out) {
    out.clear();
    out.insert(out.end(), tail_magic, tail_magic + 4);
    put_u32(out, tail.first);
    put_u32(out, static_cast<u32>(tail.records.size()));
    // Frame numbers are not stored: record i belongs to frame first + i. A silent frame therefore
    // still needs its record, written as a length of 0.
    for (const std::vector<u8>& r : tail.records) {
        const std::size_t l = std::min<std::size_t>(r.size(), 0xFFFF);
        put_u16(out, static_cast<u16>(l));
        out.insert(out.end(), r.begin(), r.begin() + static_cast<std::ptrdiff_t>(l));
    }
    const std::size_t l = std::min<std::size_t>(tail.partial.size(), 0xFF);
    out.push_back(tail.status);
    out.push_back(static_cast<u8>(l));
    out.insert(out.end(), tail.partial.begin(), tail.partial.begin() + static_cast<std::ptrdiff_t>(l));
}

// Accepts a tail only if it ends right before the given frame: first 90 with 10 records fits frame
// 100. A failure past the header leaves out partly filled, so callers must use it only on true.
bool read_tail(std::span<const u8> bytes, u32 frame, snapshot_tail& out) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), tail_magic, 4) != 0) return false;
    const u32 first = load_le32(bytes.data() + 4);
    const u32 count = load_le32(bytes.data() + 8);
    // In 64 bits: a first frame near 2^32 must not wrap round to the snapshot's.
    if (count > tail_frames || u64{first} + count != frame) return false;
    out.first = first;
    out.records.clear();
    std::size_t at = 12;
    for (u32 i = 0; i < count; ++i) {
        // at stays within the size because both checks pass before it moves, so these unsigned
        // subtractions can't wrap round.
        if (bytes.size() - at < 2) return false;
        const std::size_t l = load_le16(bytes.data() + at);
        if (bytes.size() - at - 2 < l) return false;
        out.records.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + 2 + l));
        at += 2 + l;
    }
    if (bytes.size() - at < 2) return false;
    const u8 status = bytes[at];
    const std::size_t l = bytes[at + 1];
    if (bytes.size() - at - 2 < l) return false;
    // Anything outside 0x80 to 0xEF becomes 0, the status a new sound_frame starts with.
    out.status = status >= 0x80 && status <= 0xEF ? status : 0;
    out.partial.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 2),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + 2 + l));
    return true;
}

void clear_stack_area(std::vector<u8>& state) {
    std::fill_n(state.begin(), std::min<std::size_t>(state.size(), STACK_ROOM), u8{0});
}

// Reads leading spaces, one sign and then digits up to the first other character: " -12abc" gives
// -12, and text without digits gives 0.
long long leading_number(std::string_view text) {
    constexpr long long limit = 1LL << 40;
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long v = 0;
    // Capping v at 2^40 in each round keeps v * 10 + 9 far inside a long long, however many digits
    // follow.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = std::min(limit, v * 10 + (text[i] - '0'));
    return negative ? -v : v;
}

int vs_rounds_from_text(const char* text) {
    // Tested first because a string_view can't be made from a null pointer. Other text is clamped:
    // "9" gives 5, "abc" reads as 0 and gives 1.
    if (text == nullptr) return 3;
    return static_cast<int>(std::clamp<long long>(leading_number(text), 1, 5));
}

} // namespace qk1net
