// Watch records: ids, the start record with its JSON header, and the frames
// bodies of the host's and the lobby's frames records.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "net/json.h"
#include "net/watch_records.h"

namespace qknet::watch {

namespace {

// Turns match starts and input batches into byte records and back. Writers put a common head in
// front and append fields in a fixed order; readers check that head first, then compare each
// announced length with its bound and the bytes left before allocating. The two frames records
// share one body layout through put_frames and read_frames_body, but place the tally and flags
// differently around it. Readers fill their output as they go, so after a false result its
// contents must not be used.
constexpr u8 record_version = 1;

/// Reads the head; true when it is a record of the kind, version 1.
bool read_head(Cursor& in, Kind kind, u64& match) {
    const u8 m0 = in.read_u8(), m1 = in.read_u8(), m2 = in.read_u8(), m3 = in.read_u8();
    const u8 k = in.read_u8(), version = in.read_u8();
    match = in.read_u64();
    // The ok flag is tested once after all the reads, which covers a record cut short anywhere in
    // the head.
    return in.ok && m0 == 'Q' && m1 == 'K' && m2 == 'W' && m3 == '1' && k == static_cast<u8>(kind) &&
           version == record_version;
}

}  // namespace

// Must write exactly head_size bytes: 4 of magic, 1 of kind, 1 of version and 8 of match id make
// 14.
void Writer::put_head(Kind kind, u64 match) {
    bytes.insert(bytes.end(), {'Q', 'K', 'W', '1'});
    put_u8(static_cast<u8>(kind));
    put_u8(record_version);
    put_u64(match);
}

u64 random_id() {
    std::random_device device("default");
    const u64 high = device(), low = device();
    const u64 clock = static_cast<u64>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The mask keeps the low draw out of the high half, should the device's result type be wider
    // than 32 bits.
    const u64 id = (high << 32 | (low & 0xFFFFFFFFull)) ^ (clock * 0x9e3779b97f4a7c15ull);
    // Zero is kept free because readers and the player treat match 0 as no match.
    return id != 0 ? id : 1;
}

std::string header_json(const Header& h) {
    std::string out = "{\"game\":" + json::quote(h.game) + ",\"terms\":" + json::quote(h.terms) +
                      ",\"content\":" + json::quote(h.content) + ",\"build\":" + json::quote(h.build) +
                      ",\"p1\":" + json::quote(h.p1) + ",\"p2\":" + json::quote(h.p2) + ",\"c1\":" + json::quote(h.c1) +
                      ",\"c2\":" + json::quote(h.c2);
    // The key is written only when set; read_header_json accepts nothing but the number 1 as true.
    if (h.snap) out += ",\"snap\":1";
    out += '}';
    return out;
}

std::vector<u8> start_record(const Start& start) {
    Writer w;
    w.put_head(Kind::start, start.match);
    std::string text = header_json(start.header);
    // A longer header is cut, and no longer reads as JSON: the record is refused.
    if (text.size() > max_header_bytes) text.resize(max_header_bytes);
    // The length fits 16 bits because the text was capped at 4096 bytes above.
    w.put_u16(static_cast<u16>(text.size()));
    w.bytes.insert(w.bytes.end(), text.begin(), text.end());
    w.put_u32(static_cast<u32>(start.start_bytes.size()));
    w.bytes.insert(w.bytes.end(), start.start_bytes.begin(), start.start_bytes.end());
    // The explicit move matters: bytes is a member of a local, so a plain return would copy it.
    return std::move(w.bytes);
}

void put_frames(Writer& out, const Frames& frames) {
    // Counts whole frames only, so an odd last word is dropped: 5 words give 2 frames.
    const std::size_t n = frames.inputs.size() / 2;
    out.put_u32(frames.first);
    out.put_u32(static_cast<u32>(n));
    for (std::size_t i = 0; i < 2 * n; ++i) out.put_u16(frames.inputs[i]);
    // The count field has 16 bits, so entries past 65535 are left out rather than letting the
    // count wrap.
    const std::size_t m = std::min<std::size_t>(frames.hashes.size(), 65535);
    out.put_u16(static_cast<u16>(m));
    for (std::size_t i = 0; i < m; ++i) {
        out.put_u32(frames.hashes[i].frame);
        out.put_u64(frames.hashes[i].hash);
    }
}

std::vector<u8> frames_record(const Frames& frames) {
    Writer w;
    // Head, first and count, 4 bytes per frame, hash count, 12 bytes per hash, then tally and
    // flags. Ten frames and two hashes take 14 + 8 + 40 + 2 + 24 + 5 = 93 bytes.
    w.bytes.reserve(head_size + 8 + 4 * (frames.inputs.size() / 2) + 2 + 12 * frames.hashes.size() + 5);
    w.put_head(Kind::frames, frames.match);
    put_frames(w, frames);
    for (const u8 count : frames.tally) w.put_u8(count);
    w.put_u8(frames.flags);
    return std::move(w.bytes);
}

bool read_start(std::span<const u8> bytes, Start& out) {
    Cursor in(bytes);
    if (!read_head(in, Kind::start, out.match) || in.remaining() < 2) return false;
    const u16 length = in.read_u16();
    const std::span<const u8> text = in.read_bytes(length);
    if (!in.ok) return false;
    const u32 size = in.read_u32();
    // Checked before the copy, so a false size can't cause a large allocation.
    if (!in.ok || size > max_start_bytes || in.remaining() < size) return false;
    const std::span<const u8> start = in.read_bytes(size);
    out.start_bytes.assign(start.begin(), start.end());
    const bool header = read_header_json(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                         out.header);
    return header && out.match != 0;
}

bool read_header_json(std::string_view text, Header& out) {
    // A flat object of a few texts; room for keys a later build may add.
    constexpr json::Limits header_limits{8, 512};
    json::Value v;
    if (!json::parse(text, v, header_limits) || v.kind != json::kind_object) return false;
    // Each row ties a JSON key to its Header member and the number of printable characters kept,
    // so a new text field needs only a row here and its key in header_json.
    const struct {
        const char* key;
        std::string Header::*field;
        std::size_t keep;
    } texts[] = {
        {"game", &Header::game, 16},  {"terms", &Header::terms, 64}, {"content", &Header::content, 32},
        {"build", &Header::build, 64}, {"p1", &Header::p1, 10},       {"p2", &Header::p2, 10},
        {"c1", &Header::c1, 2},        {"c2", &Header::c2, 2},
    };
    for (const auto& t : texts) out.*t.field = printable(v.get(t.key).string(), t.keep);
    const json::Value& snap = v.get("snap");
    out.snap = snap.kind == json::kind_number && snap.number == 1.0;
    return !out.game.empty();
}

bool read_frames_body(Cursor& in, Frames& out, u32 limit) {
    out.first = in.read_u32();
    const u32 n = in.read_u32();
    // Dividing the bytes left avoids the overflow that multiplying an untrusted n by 4 could
    // cause.
    if (!in.ok || n > limit || in.remaining() / 4 < n) return false;
    out.inputs.resize(2 * std::size_t{n});
    for (u16& word : out.inputs) word = in.read_u16();
    if (in.remaining() < 2) return false;
    const u16 m = in.read_u16();
    // A hash entry takes 12 bytes: a 4-byte frame and an 8-byte hash.
    if (in.remaining() / 12 < m) return false;
    out.hashes.resize(m);
    for (FrameHash& h : out.hashes) {
        h.frame = in.read_u32();
        h.hash = in.read_u64();
    }
    // Added in 64 bits so a huge first frame can't wrap past the bound. First 499990 with 10
    // frames just passes; with 11 it fails.
    return in.ok && u64{out.first} + n <= max_frames;
}

bool read_frames(std::span<const u8> bytes, RelayedFrames& out) {
    Cursor in(bytes);
    if (!read_head(in, Kind::relayed, out.match)) return false;
    out.lobby_state = in.read_u8();
    out.held = in.read_u32();
    out.watchers = in.read_u32();
    // Here the tally and flags come before the body, whereas frames_record writes them after it.
    for (u8& count : out.frames.tally) count = in.read_u8();
    out.frames.flags = in.read_u8();
    in.read_bytes(4);  // reserved
    if (!in.ok || !read_frames_body(in, out.frames, max_relayed_frames)) return false;
    // The body carries no match id, so it is copied from the head.
    out.frames.match = out.match;
    return out.held <= max_frames;
}

std::string printable(std::string_view text, std::size_t n) { return clean_text(text, n); }

}  // namespace qknet::watch
