// Snapshot records: a saved state and its tail deflated into one zlib stream
// that ends exactly at the record's end, and the state hash a watcher checks
// a loaded snapshot against.

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "net/session.h"
#include "net/watch_records.h"

namespace qknet::watch {

namespace {

/// Fields of a snapshot record before its packed bytes.
constexpr std::size_t snapshot_fields = head_size + 28;
/// The most bytes deflate can make of one packed byte (a run coded in two bits per 258 bytes).
constexpr u64 deflate_ratio = 1032;

/// A zlib stream ended on every way out.
template <int (*End)(z_stream*)>
struct Stream {
    z_stream z{};
    bool open = false;
    ~Stream() {
        if (open) End(&z);
    }
};

/// Feeds one buffer in and lets zlib write to another; the result of the call.
template <class Step>
int pass(z_stream& z, const u8* in, std::size_t in_size, u8* out, std::size_t out_size, int flush, Step step) {
    z.next_in = const_cast<u8*>(in);
    z.avail_in = static_cast<uInt>(in_size);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(out_size);
    return step(&z, flush);
}

}  // namespace

std::vector<u8> pack_snapshot(const Snapshot& s, int level) {
    if (s.state.size() > max_state_bytes || s.tail.size() > max_tail_bytes || s.match == 0) return {};
    Writer w;
    w.put_head(Kind::snapshot, s.match);
    w.put_u32(s.frame);
    w.put_u32(s.fingerprint);
    w.put_u64(s.state_hash);
    w.put_u32(static_cast<u32>(s.state.size()));
    w.put_u32(static_cast<u32>(s.tail.size()));
    w.put_u32(0);
    Stream<deflateEnd> d;
    if (deflateInit(&d.z, level) != Z_OK) return {};
    d.open = true;
    // Sized once by zlib's bound: the deflate never reallocates.
    const uLong room = deflateBound(&d.z, static_cast<uLong>(s.state.size() + s.tail.size())) + 64;
    w.bytes.resize(snapshot_fields + room);
    u8* out = w.bytes.data() + snapshot_fields;
    int result = Z_OK;
    // An empty state has nothing to feed: the tail follows at once.
    if (!s.state.empty()) result = pass(d.z, s.state.data(), s.state.size(), out, room, Z_NO_FLUSH, deflate);
    if (result == Z_OK) {
        const u64 used = d.z.total_out;
        result = pass(d.z, s.tail.data(), s.tail.size(), out + used, room - used, Z_FINISH, deflate);
    }
    const u64 packed = d.z.total_out;
    if (result != Z_STREAM_END || packed > max_packed_bytes) return {};
    w.bytes.resize(snapshot_fields + packed);
    const std::size_t at = snapshot_fields - 4;
    for (int i = 0; i < 4; ++i) w.bytes[at + static_cast<std::size_t>(i)] = static_cast<u8>(packed >> (8 * i));
    return std::move(w.bytes);
}

bool unpack_snapshot(std::span<const u8> bytes, Snapshot& out, u64 min_state, u64 max_state) {
    Cursor in(bytes);
    const u8 m0 = in.read_u8(), m1 = in.read_u8(), m2 = in.read_u8(), m3 = in.read_u8();
    const u8 kind = in.read_u8(), version = in.read_u8();
    out.match = in.read_u64();
    if (m0 != 'Q' || m1 != 'K' || m2 != 'W' || m3 != '1' || kind != static_cast<u8>(Kind::snapshot) || version != 1)
        return false;
    out.frame = in.read_u32();
    out.fingerprint = in.read_u32();
    out.state_hash = in.read_u64();
    const u32 state = in.read_u32(), tail = in.read_u32(), packed = in.read_u32();
    if (!in.ok || out.match == 0 || state > max_state_bytes || state < min_state || state > max_state ||
        tail > max_tail_bytes || packed > max_packed_bytes || in.remaining() != packed || out.frame > max_frames)
        return false;
    // Lengths the packed bytes can't inflate to fail below anyway: refused
    // before their buffers are made.
    if (u64{state} + tail > u64{packed} * deflate_ratio) return false;
    out.state.resize(state);
    out.tail.resize(tail);
    Stream<inflateEnd> f;
    if (inflateInit(&f.z) != Z_OK) return false;
    f.open = true;
    const u8* const packed_bytes = bytes.data() + snapshot_fields;
    int result = Z_OK;
    if (state > 0) {
        result = pass(f.z, packed_bytes, packed, out.state.data(), state, Z_NO_FLUSH, inflate);
        if (result == Z_OK && f.z.total_out < state) return false;
    }
    if (state == 0 || result == Z_OK) {
        u8 scratch = 0;
        const u64 used = f.z.total_in;
        result = pass(f.z, packed_bytes + used, packed - used, tail ? out.tail.data() : &scratch, tail ? tail : 1,
                      Z_FINISH, inflate);
    }
    return result == Z_STREAM_END && f.z.avail_in == 0 && f.z.total_out == u64{state} + tail;
}

u64 state_hash(std::span<const u8> state, u64 prefix) {
    const u64 p = std::min<u64>(prefix, state.size());
    const u64 r = state.size() - p;
    u64 h = 0x9e3779b97f4a7c15ull;
    for (u64 i = 0; i < 4; ++i) {
        const u64 from = p + r * i / 4, to = p + r * (i + 1) / 4;
        h = (h ^ hash_bytes(state.data() + from, to - from)) * 0x100000001b3ull;
    }
    return h;
}

}  // namespace qknet::watch
