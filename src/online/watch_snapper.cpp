// The snapshot taker: the take and its job thread, the parts' pacing and
// retries, and letting a snapshot go.

#include "online/watch_snapper.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "net/game.h"
#include "net/session.h"
#include "net/watch_records.h"

namespace qknet::watch {

namespace {

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

/// The job's thread: the state copied out of the ring piece by piece (the
/// only time it reads what isn't its own), hashed and packed.
void run_job(const std::shared_ptr<Snapper::Job>& job, const u8* source, std::size_t length, u64 prefix,
             u32 fingerprint, u32 frame, u64 match, std::vector<u8> tail) {
    const auto start = std::chrono::steady_clock::now();
    // A job let go before its thread ran never reads the ring.
    u8 waiting = 2;
    // Either this exchange turns 2 into 1 or drop_job() turns 2 into 0. Just one can succeed, so a
    // job dropped first leaves the source pointer untouched.
    if (!job->copying.compare_exchange_strong(waiting, 1)) {
        job->done.exchange(1);
        return;
    }
    Snapshot s;
    s.state.resize(length);
    for (std::size_t at = 0; at < length; at += Snapper::copy_piece) {
        // Looked at before each piece; clearing copying is what ends the wait in drop_job().
        if (job->cancel.load()) {
            job->copying.exchange(0);
            job->done.exchange(1);
            return;
        }
        std::memcpy(s.state.data() + at, source + at, std::min(Snapper::copy_piece, length - at));
    }
    // From here the ring entry may be saved into again: hashing and packing use the thread's own
    // copy.
    job->copying.exchange(0);
    const auto copied = std::chrono::steady_clock::now();
    job->copy_ms = ms_between(start, copied);
    s.match = match;
    s.frame = frame;
    s.fingerprint = fingerprint;
    s.state_hash = state_hash(s.state, prefix);
    s.tail = std::move(tail);
    job->raw_bytes = s.state.size() + s.tail.size();
    // A cancelled job leaves packed empty, which step() would treat like a failed packing.
    if (!job->cancel.load()) job->packed = pack_snapshot(s, 1);
    job->pack_ms = ms_between(copied, std::chrono::steady_clock::now());
    // Set after every result field, because step() reads those plain fields once it sees done.
    job->done.exchange(1);
}

}  // namespace

// The detached thread holds its own share of the Job, so only its reading of the ring has to be
// waited for.
Snapper::~Snapper() { drop_job(); }

// Requests made during a take or an upload merge into one flag, which step() serves afterwards.
void Snapper::want(double) { wanted = true; }

void Snapper::note_rtt(double ms, double now) {
    if (ms < 0) return;
    // A longer time replaces the best only when that is over 10 s old: after 40 ms at 0 s, 60 ms
    // is ignored at 5 s but kept at 11 s.
    if (ms < best_rtt_ms || now - best_rtt_at > 10000) {
        best_rtt_ms = ms;
        best_rtt_at = now;
    }
}

void Snapper::step(const qknet::Session& session, qknet::Game& game, u64 match_id, double now) {
    if (state == taking && job && job->done.load()) {
        last.copy_ms = job->copy_ms;
        last.pack_ms = job->pack_ms;
        last.raw_bytes = job->raw_bytes;
        packed = std::move(job->packed);
        job.reset();
        if (packed.empty()) {
            ++let_go;
            state = idle;
        } else {
            state = sending;
            // out isn't cleared here: posts of an earlier snapshot may still be on their way, and
            // part_sent() counts them off.
            failures = next_index = acked_parts = 0;
            retry.clear();
            last.frame = frame;
            last.packed_bytes = packed.size();
            rtt_ms = -1;
            next_part_ms = ready_ms = now;
        }
    }
    // Counted from the start of the take, so copying and packing use up part of the 120 s.
    if (state == sending && now - upload_from_ms > give_up_ms) finish(false);
    // wanted stays set on this return and the two below, so a later step tries again.
    if (state != idle || !wanted || now - take_ms < min_gap_ms || game.fingerprint() == 0 || match_id == 0) return;
    u32 f = 0;
    const std::vector<unsigned char>* saved = session.snapshot_state(f);
    if (saved == nullptr || saved->empty() || saved->size() > max_state_bytes) return;
    // The entry must outlive the start of the copy: it is saved into again at frame f + ring size.
    const u32 slots = static_cast<u32>(session.ring.size());
    // With 10 slots, frame 100 is overwritten at frame 110: a take may still begin at session
    // frame 108, but not at 109.
    if (u64{f} + slots < u64{session.frame} + 2) return;
    ring_size = slots;
    frame = f;
    match = match_id;
    wanted = false;
    take_ms = upload_from_ms = now;
    std::vector<u8> tail;
    game.write_tail(f, tail);
    // A tail over the limit is left out and the snapshot goes without it.
    if (tail.size() > max_tail_bytes) tail.clear();
    // Both values are read here so that the job's thread doesn't touch the game.
    const u64 prefix = game.unhashed_prefix();
    const u32 fingerprint = game.fingerprint();
    job = std::make_shared<Job>();
    state = taking;
    std::thread(run_job, job, saved->data(), saved->size(), prefix, fingerprint, f, match_id, std::move(tail)).detach();
}

void Snapper::collect(const qknet::Session& session) {
    // A job that hasn't begun counts as copying too; one already hashing or packing is left to
    // finish.
    if (!job || !job->copying.load() || u64{session.frame} < u64{frame} + ring_size) return;
    drop_job();
    state = idle;
    wanted = true;
    // Lifts the gap between takes, so the next step can take a newer frame at once.
    take_ms = -1e18;
}

bool Snapper::next_part(double now, Part& part) {
    if (state != sending) return false;
    // One part at a time until the first success gives a round trip.
    const s32 limit = rtt_ms < 0 ? 1 : std::max(parts_in_flight, 1);
    if (out >= limit || now < next_part_ms) return false;
    if (now - upload_from_ms > give_up_ms) {
        finish(false);
        return false;
    }
    // Rounded up: 100000 bytes make four parts of 32768, the last holding 1696.
    const u64 count = (packed.size() + part_bytes - 1) / part_bytes;
    u32 index;
    // Failed parts go before new ones.
    if (!retry.empty()) {
        index = retry.back();
        retry.pop_back();
    } else {
        if (next_index >= count) return false;
        index = next_index++;
    }
    const u64 from = index * part_bytes, to = std::min<u64>(from + part_bytes, packed.size());
    part.index = index;
    part.count = static_cast<u32>(count);
    part.frame = frame;
    part.match = match;
    part.bytes.assign(packed.begin() + static_cast<std::ptrdiff_t>(from), packed.begin() + static_cast<std::ptrdiff_t>(to));
    ++out;
    last_post_ms = now;
    const double per_part = bytes_per_s > 0 ? static_cast<double>(to - from) * 1000 / bytes_per_s : 0;
    // The slowest of three limits sets the gap. A full part at 375000 bytes/s takes about 87 ms,
    // which outweighs the 50 ms minimum.
    next_part_ms = now + std::max(2 * std::max(rtt_ms, 0.0), std::max(per_part, min_part_ms));
    return true;
}

void Snapper::part_sent(const Part& part, bool ok, double ms, double now) {
    // Counted off before the check below, so a part of an abandoned snapshot still frees its
    // place.
    if (out > 0) --out;
    if (state != sending || part.frame != frame || part.match != match) return;
    if (!ok) {
        // Three failures in a row are retried after at least 1, 2 and 3 s; the fourth lets the
        // snapshot go.
        if (++failures > 3) {
            finish(false);
            return;
        }
        retry.push_back(part.index);
        next_part_ms = std::max(next_part_ms, now + failures * 1000.0);
        return;
    }
    failures = 0;
    if (++acked_parts >= part.count) {
        last.send_ms = now - ready_ms;
        ++delivered;
        state = idle;
        packed = {};
        return;
    }
    const double r = ms - std::min(ms, best_rtt_ms);
    // Rises at once and falls by quarters: from 100, a sample of 200 gives 200, while 20 gives 80.
    rtt_ms = rtt_ms < 0 ? r : std::max(0.75 * rtt_ms + 0.25 * r, r);
    next_part_ms = std::max(next_part_ms, last_post_ms + 2 * rtt_ms);
    const double per_part =
        std::max(bytes_per_s > 0 ? static_cast<double>(part.bytes.size()) * 1000 / bytes_per_s : 0.0, min_part_ms);
    const double step = std::max({ms / std::max(parts_in_flight, 1), 2 * rtt_ms, per_part});
    // Gaps between the posts still to come: with 10 parts, 4 acknowledged and 1 out, 5 remain with
    // 4 gaps. The last one's own time is added as ms below.
    const double remaining = std::max(0.0, static_cast<double>(part.count) - acked_parts - out - 1);
    const double end = std::max(now, next_part_ms) + step * remaining + ms;
    // Let go as soon as the estimate misses the limit, without waiting for it to pass.
    if (end - upload_from_ms > give_up_ms) finish(true);
}

void Snapper::finish(bool slow) {
    // out keeps its value, since posted parts still settle through part_sent().
    ++let_go;
    if (slow) ++too_slow;
    state = idle;
    retry.clear();
    packed = {};
}

void Snapper::drop_job() {
    if (!job) return;
    // Set before the wait, which then lasts for one piece at most instead of the whole copy.
    job->cancel.exchange(1);
    // A thread not yet begun is not waited for: it will find the job let go.
    u8 waiting = 2;
    if (!job->copying.compare_exchange_strong(waiting, 0))
        while (job->copying.load()) std::this_thread::sleep_for(std::chrono::nanoseconds(0));
    job.reset();
}

void Snapper::reset() {
    drop_job();
    wanted = false;
    state = idle;
    // Late answers to forgotten parts can't take this below zero. take_ms stays, so the gap
    // between takes runs on across a reset.
    out = 0;
    retry.clear();
    packed = {};
}

}  // namespace qknet::watch
