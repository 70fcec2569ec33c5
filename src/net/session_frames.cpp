// Frame stepping: the local input stored with the input delay, the inputs
// message both ways, the remote input predicted as the last one received, a
// wrong guess repaired by loading an older state and running the frames
// again, the stalls of lockstep and of the rollback window, and time sync.

#include <algorithm>
#include <cmath>

#include "net/session.h"

namespace qknet {

namespace {

/// The most inputs one message carries.
constexpr std::size_t max_inputs_per_message = 240;
/// Frames of inputs taken beyond the rollback window; later ones wait for a resend.
constexpr u64 inputs_ahead = 26;
/// Advantage samples kept per side.
constexpr std::size_t max_samples = 60;
/// Round trips of 5 s or more are not measurements.
constexpr s64 max_round_trip_ms = 5000;
/// Frames after a skip before time sync may skip again.
constexpr s32 skip_cooldown_frames = 20;

/// A time in ms truncated to an integer, its low 32 bits.
u32 clock32(f64 ms) {
    if (!(ms >= 0) || ms >= 18446744073709551616.0) return 0;
    return static_cast<u32>(static_cast<u64>(ms));
}

f64 ms_since(s64 start_ns, s64 end_ns) { return static_cast<f64>(end_ns - start_ns) / 1000000.0; }

/// Frames of delay that cover half the round trip and the jitter.
s32 lockstep_delay_for(f64 ping_ms, f64 jitter_ms, f64 frame_ms) {
    const f64 frames = std::ceil((0.5 * ping_ms + jitter_ms) / frame_ms) + 1;
    return static_cast<s32>(std::clamp(frames, 0.0, 15.0));
}

f64 mean(const std::deque<s32>& samples) {
    if (samples.empty()) return 0;
    f64 sum = 0;
    for (const s32 s : samples) sum += s;
    return sum / static_cast<f64>(samples.size());
}

void push_sample(std::deque<s32>& samples, s32 value) {
    samples.push_back(value);
    while (samples.size() > max_samples) samples.pop_front();
}

} // namespace

void Session::send_inputs() {
    std::vector<unsigned char>& d = outgoing;
    write_header(d, Message::inputs, token);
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
    const u32 ack = r.read_u32();
    const u32 their_frame = r.read_u32();
    const s32 their_advantage = static_cast<s8>(r.read_u8());
    const u8 reserved = r.read_u8();
    const u32 clock = r.read_u32();
    const u32 echo = r.read_u32();
    const u16 held = r.read_u16();
    const u32 their_hash_frame = r.read_u32();
    const u64 their_hash = r.read_u64();
    const u32 first = r.read_u32();
    const u8 n = r.read_u8();
    const std::span<const unsigned char> raw = r.read_bytes(std::size_t{n} * 2);
    if (!r.ok) return;
    if (r.remaining() > 0) {
        const u8 budget = r.read_u8();
        peer_budget = budget == 255 ? -1 : budget;
    }

    peer_acked = std::max<u64>(peer_acked, std::min<u64>(ack, local_inputs.size()));
    if (their_frame >= peer_frame) {
        peer_frame = their_frame;
        peer_frame_at_ms = now_ms;
        peer_advantage = their_advantage;
    }
    reserved_in = reserved;
    peer_seen = true;
    peer_clock = clock;
    last_inputs_at_ms = now_ms;

    if (echo != 0) {
        const s64 rtt = static_cast<s64>(static_cast<u32>(clock32(now_ms) - echo)) - held;
        if (rtt >= 0 && rtt < max_round_trip_ms) {
            const f64 sample = static_cast<f64>(rtt);
            if (ping_ms == 0) {
                ping_ms = sample;
            } else {
                jitter_ms = 0.1 * std::fabs(sample - ping_ms) + 0.9 * jitter_ms;
                ping_ms = 0.1 * sample + 0.9 * ping_ms;
            }
            ++ping_samples;
        }
    }

    // The peer repeats its newest hash in every message: one already found
    // equal is not stored and compared again.
    if (their_hash_frame != no_frame && !(their_hash_frame == agreed_frame && their_hash == agreed_hash)) {
        peer_hashes[their_hash_frame] = their_hash;
        while (peer_hashes.size() > 64) peer_hashes.erase(peer_hashes.begin());
    }

    u16 inputs[max_inputs_per_message + 16];
    for (std::size_t i = 0; i < n; ++i) inputs[i] = static_cast<u16>(raw[2 * i] | raw[2 * i + 1] << 8);
    merge_remote(first, {inputs, n});
    check_desync(false);
}

void Session::merge_remote(u32 first, std::span<const u16> inputs) {
    // Indices in 64 bits: a first near 2^32 must not wrap onto a held frame.
    const u64 limit = u64{frame} + static_cast<u64>(tuning.rollback_window) + inputs_ahead;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const u64 i = u64{first} + k;
        if (i >= limit) break;
        if (i < remote_inputs.size()) continue;
        if (i > remote_inputs.size()) break;
        remote_inputs.push_back(inputs[k]);
        if (i < frame && inputs[k] != used_remote[i]) mispredicted_from = std::min(mispredicted_from, static_cast<u32>(i));
    }
}

void Session::simulate(u32 f, bool replaying) {
    const u16 own_input = local_inputs[f];
    const u16 remote = f < remote_inputs.size() ? remote_inputs[f] : remote_inputs.empty() ? 0 : remote_inputs.back();
    if (used_remote.size() <= f) used_remote.resize(std::size_t{f} + 1, 0);
    used_remote[f] = remote;
    std::uint16_t inputs[2];
    inputs[host ? 0 : 1] = own_input;
    inputs[host ? 1 : 0] = remote;
    game.step(inputs, replaying, *this);
}

bool Session::roll_back() {
    const u32 m = mispredicted_from;
    mispredicted_from = no_frame;
    const u32 slots = static_cast<u32>(ring.size());
    const s64 start = monotonic_ns();
    if (frame - m >= slots || ring_frames[m % slots] != m || !game.load(ring[m % slots])) {
        end(4, "The game couldn't go back to a frame (rollback).");
        return false;
    }
    for (u32 i = m; i < frame; ++i) {
        if (i > m) {
            // A state that may be needed again is saved: its remote input is
            // still a guess, or the desync check wants it. A confirmed frame
            // is never rolled back to.
            const u32 slot = i % slots;
            if (i >= remote_inputs.size() || i == next_check || (hashing && i == hash_frame)) {
                game.save(ring[slot]);
                ring_frames[slot] = i;
            } else {
                ring_frames[slot] = no_frame;
            }
        }
        simulate(i, true);
    }
    const f64 dt = ms_since(start, monotonic_ns());
    const s32 k = static_cast<s32>(frame - m);
    resimulate_ms += dt;
    if (k > 0) resim_cost_ms = resim_cost_ms > 0 ? 0.1 * (dt / k) + 0.9 * resim_cost_ms : dt / k;
    last_rollback = k;
    ++rollbacks;
    frames_resimulated += static_cast<u64>(k);
    rollback_log.push_back({now_ms, k});
    return true;
}

bool Session::time_sync_skips() {
    const f64 behind = (now_ms - peer_frame_at_ms + 0.5 * ping_ms) / tuning.frame_ms + peer_frame;
    const f64 own = std::round(std::clamp(static_cast<f64>(frame) - behind, -120.0, 120.0));
    push_sample(own_samples, static_cast<s32>(own));
    push_sample(peer_samples, peer_advantage);
    const f64 a = 0.5 * (mean(own_samples) - mean(peer_samples));
    advantage = a;
    advantage_rounded = static_cast<s32>(std::round(a));
    if (skip_cooldown > 0) {
        --skip_cooldown;
        return false;
    }
    const f64 threshold = tuning.custom_skip_threshold ? tuning.skip_threshold : 1.0;
    if (a < threshold) return false;
    ++sync_skips;
    skip_cooldown = skip_cooldown_frames;
    return true;
}

bool Session::step(u16 input) {
    if (state != 1) return false;
    const s64 t0 = monotonic_ns();

    if (lockstep)
        lockstep_delay = std::max(lockstep_delay, lockstep_delay_for(ping_ms, jitter_ms, tuning.frame_ms));
    // The owner writes the delay; a value outside 0..15 would store inputs without end.
    const s32 own_delay = std::clamp(tuning.input_delay, 0, 15);
    const u64 delay = static_cast<u64>(lockstep ? std::max(lockstep_delay, own_delay) : own_delay);
    // One entry normally; several after the delay grew, none after it shrank.
    while (local_inputs.size() <= u64{frame} + delay) local_inputs.push_back(input);

    send_inputs();

    if (mispredicted_from < frame && !roll_back()) return false;

    while (!rollback_log.empty() && now_ms - rollback_log.front().at_ms > 1000) rollback_log.pop_front();
    max_rollback_1s = 0;
    for (const RollbackEntry& e : rollback_log) max_rollback_1s = std::max(max_rollback_1s, e.frames);

    check_desync(true);
    if (state != 1) return false;

    if (lockstep && frame >= remote_inputs.size()) {
        ++lockstep_stalls;
        return false;
    }
    if (u64{frame} >= remote_inputs.size() + static_cast<u64>(tuning.rollback_window)) {
        ++window_stalls;
        if (stalled_frame != frame) {
            stalled_frame = frame;
            stall_start_ns = t0;
        }
        return false;
    }
    if (peer_seen && time_sync_skips()) return false;

    const u32 slots = static_cast<u32>(ring.size());
    const s64 before_save = monotonic_ns();
    game.save(ring[frame % slots]);
    ring_frames[frame % slots] = frame;
    const s64 after_save = monotonic_ns();
    simulate(frame, false);
    const s64 after_step = monotonic_ns();
    save_ms += ms_since(before_save, after_save);
    simulate_ms += ms_since(after_save, after_step);
    const f64 cost = ms_since(before_save, after_step);
    frame_cost_ms = frame_cost_ms > 0 ? 0.98 * frame_cost_ms + 0.02 * cost : cost;
    ++frames_run;
    longest_step_ms = std::max(longest_step_ms, ms_since(t0, after_step));

    if (stalled_frame == frame) {
        stalled_frame = no_frame;
        stall_ms += ms_since(stall_start_ns, t0);
    }
    ++frame;
    return true;
}

void Session::set_lockstep(bool on) {
    if (on && !lockstep) lockstep_delay = lockstep_delay_for(ping_ms, jitter_ms, tuning.frame_ms);
    lockstep = on;
}

u32 Session::confirmed() const { return static_cast<u32>(std::min<u64>(frame, remote_inputs.size())); }

const std::vector<unsigned char>* Session::snapshot_state(u32& frame_out) const {
    const u32 slots = static_cast<u32>(ring.size());
    const u32 limit = confirmed();
    const std::vector<unsigned char>* best = nullptr;
    u32 best_frame = 0;
    for (u32 s = 0; s < slots; ++s) {
        const u32 f = ring_frames[s];
        if (f == no_frame || f > limit || f > mispredicted_from || frame - f >= slots) continue;
        if (!best || f > best_frame) {
            best = &ring[s];
            best_frame = f;
        }
    }
    if (best) frame_out = best_frame;
    return best;
}

} // namespace qknet
