// The inputs message both ways: the own recent inputs with the peer's clock
// echoed for the round trip, the newest state hash and the rollback budget.

#include <algorithm>
#include <cmath>

#include "net/session.h"

namespace qknet {

namespace {

/// The most inputs one message carries.
constexpr std::size_t max_inputs_per_message = 240;

/// A time in ms truncated to an integer, its low 32 bits.
u32 clock32(f64 ms) {
    if (!(ms >= 0) || ms >= 18446744073709551616.0) return 0;
    return static_cast<u32>(static_cast<u64>(ms));
}

} // namespace

void Session::send_inputs() {
    std::vector<unsigned char> d = write_header(Message::inputs, token);
    put_u32(d, static_cast<u32>(remote_inputs.size()));
    put_u32(d, frame);
    const s32 sample = peer_seen && !own_samples.empty() ? std::clamp(own_samples.back(), -100, 100) : 0;
    put_u8(d, static_cast<u8>(static_cast<s8>(sample)));
    put_u8(d, reserved_out);
    put_u32(d, clock32(now_ms));
    put_u32(d, peer_seen ? peer_clock : 0);
    put_u16(d, static_cast<u16>(std::clamp(now_ms - last_inputs_at_ms, 0.0, 60000.0)));
    if (own_hashes.empty()) {
        put_u32(d, no_frame);
        put_u64(d, 0);
    } else {
        put_u32(d, own_hashes.rbegin()->first);
        put_u64(d, own_hashes.rbegin()->second);
    }
    // Everything the peer has not confirmed yet, up to the message's limit.
    const std::size_t first = std::min<std::size_t>(local_inputs.size(), peer_acked);
    const std::size_t n = std::min(local_inputs.size() - first, max_inputs_per_message);
    put_u32(d, static_cast<u32>(first));
    put_u8(d, static_cast<u8>(n));
    for (std::size_t i = first; i < first + n; ++i) put_u16(d, local_inputs[i]);
    put_u8(d, own_budget);
    send_raw(d);
}

void Session::on_inputs(Reader& r) {
    // The host's first inputs start a joiner whose go was lost.
    if (!host && game_begun && state == 0) start();
    if (state != 1) return;
    r.read_u32(); // ack
    r.read_u32(); // frame
    r.read_u8();  // advantage
    r.read_u8();  // reserved
    const u32 clock = r.read_u32();
    r.read_u32(); // echo
    r.read_u16(); // held
    r.read_u32(); // hash frame
    r.read_u64(); // hash
    r.read_u32(); // first
    const u8 n = r.read_u8();
    r.read_bytes(std::size_t{n} * 2);
    if (!r.ok) return;
    peer_seen = true;
    peer_clock = clock;
    last_inputs_at_ms = now_ms;
}

} // namespace qknet
