// The watcher's playback engine (see watch_player.h).

#include "net/watch_player.h"

#include <algorithm>
#include <cmath>

#include "net/link.h"
#include "net/session.h"

namespace qknet::watch {

namespace {

// Plays a match for a watcher by stepping a local game with relayed inputs, holding a buffer
// against uneven arrival. A successful start must come first; add_frames then appends inputs,
// moves a loaded player to filling and records arrival times, from which spread sizes the buffer.
// On each call frames_due either runs hidden frames in a burst or hands over to real_time, and
// both go through run_frame, which does a step of the hash check before it advances next. The
// state field steers all of this, and load_snapshot can move next forward past frames that were
// never received.
class NowhereLink : public Link {
public:
    void send(const char*, int) override {}
    bool receive(std::vector<unsigned char>&) override { return false; }
};

constexpr u64 hash_start = 0x9e3779b97f4a7c15ull;
constexpr u64 hash_prime = 0x100000001b3ull;

}  // namespace

Player::Player(Game& game, const Timing& timing) : game(game), timing(timing) {
    idle_link = std::make_unique<NowhereLink>();
    Session::Tuning tuning;
    tuning.token = 1;  // a guest's session draws no random token
    idle_session = std::make_unique<Session>(*idle_link, game, PeerInfo{}, tuning, false, std::vector<unsigned char>{});
}

// Defined here because the header only forward-declares Link and Session, and unique_ptr needs the
// complete types to delete them.
Player::~Player() = default;

bool Player::start(const Start& s) {
    match_id = s.match;
    header = s.header;
    start_bytes = s.start_bytes;
    inputs.clear();
    hashes.clear();
    checking = false;
    next = 0;
    if (game.begin(start_bytes)) {
        started = true;
        state = loaded;
        return true;
    }
    state = bad_start;
    error = "The match's start couldn't be loaded.";
    return false;
}

void Player::erase_hashes_below(u32 f) {
    // The entry under check stays, since check_hash looks it up again after its last quarter, when
    // next has already passed it.
    while (!hashes.empty() && hashes.begin()->first < f && !(checking && hashes.begin()->first == check_frame))
        hashes.erase(hashes.begin());
}

bool Player::add_frames(const RelayedFrames& r, double at) {
    if (!started) return false;
    if (r.match != match_id) {
        // Match 0 is ignored; another non-zero id ends playback.
        if (r.match != 0) {
            state = over;
            error = "next";
        }
        return false;
    }
    const Frames& b = r.frames;
    answer_had_frames = true;
    held = std::max(held, r.held);
    lobby_state = r.lobby_state;
    watchers = std::min<u32>(r.watchers, 1000000);
    std::copy(std::begin(b.tally), std::end(b.tally), std::begin(tally));
    flags = b.flags;

    const u64 have = received(), first = b.first, end = first + b.inputs.size() / 2;
    // Overlap is trimmed and a batch starting past a gap adds nothing, so inputs stay contiguous.
    // With 100 frames held, a batch of 96 to 103 skips 4 frames (8 words) and appends 4.
    if (first <= have && have < end) {
        const auto from = b.inputs.begin() + static_cast<std::ptrdiff_t>((have - first) * 2);
        inputs.insert(inputs.end(), from, from + static_cast<std::ptrdiff_t>((end - have) * 2));
    }
    // Only batches reaching the lobby's newest frame are timed, as older backlog would look late.
    // A negative time records no arrival.
    if (at >= 0 && end >= r.held) {
        arrivals.push_back({at, at - static_cast<double>(end) * timing.frame_ms});
        while (!arrivals.empty() && at - arrivals.front().at > 10000) arrivals.pop_front();
        last_arrival = at;
    }
    for (const FrameHash& h : b.hashes)
        if (h.frame >= next && h.frame <= end) hashes[h.frame] = h.hash;
    erase_hashes_below(next);
    if (state == loaded) state = filling;
    return true;
}

double Player::spread() const {
    if (arrivals.size() <= 3) return 0;
    // Lateness counts from the earliest sample, so the clocks' constant offset cancels out.
    // Samples 100, 105, 103 and 400 become 0, 5, 3 and 300, giving 300.
    double least = arrivals.front().late;
    for (const Arrival& a : arrivals) least = std::min(least, a.late);
    std::vector<double> lateness;
    lateness.reserve(arrivals.size());
    for (const Arrival& a : arrivals) lateness.push_back(a.late - least);
    // One outlier among many is forgiven: the second largest.
    const std::size_t pick = arrivals.size() >= 50 ? 1 : 0;
    std::nth_element(lateness.begin(), lateness.begin() + static_cast<std::ptrdiff_t>(pick), lateness.end(),
                     std::greater<double>());
    return lateness[pick];
}

int Player::frames_due(bool* caught_up, double budget) {
    if (caught_up) *caught_up = false;
    if (!started || state == loaded || state == over || state == failed || state == bad_start) return 0;

    const double m = std::clamp(spread() + timing.frame_ms, timing.buffer_floor_ms, timing.buffer_ceiling_ms);
    // The target grows at once but shrinks by 0.3% of the difference per call, and only once 3 s
    // have passed since the last dry run. From 2000 towards 1500 the first such call takes off 1.5
    // ms.
    if (m > target)
        target = m;
    else if (now - dry_time > 3000)
        target -= (target - m) * 0.003;
    // With the default timing and a target of 1500 ms, t is 87 frames and g is 461, so real-time
    // play bursts only when more than 548 frames behind.
    const u32 t = static_cast<u32>(std::ceil(target / timing.frame_ms));
    const u32 g = static_cast<u32>(std::ceil(timing.catch_up_margin_ms / timing.frame_ms));
    // Signed 64-bit, so neither the difference nor the sum t + g can wrap.
    const auto behind = [&] { return s64{std::max(received(), held)} - s64{next}; };

    bool burst = false;
    if (behind() > s64{t} + g) {
        burst = true;
        if ((state == playing || state == dry) && steps > 0) ++catch_ups;
    } else if (behind() > s64{t} && (state == filling || steps == 0)) {
        burst = true;
    }
    if (!burst) return real_time(0, caught_up, t);

    state = filling;
    if (budget < 0) budget = timing.budget_ms;
    if (catch_up_hook) catch_up_hook(true);
    const double began = clock();
    int ran = 0;
    // One received frame is left over for real_time to show. The clock is read after each frame,
    // so even a zero budget lets one run.
    while (behind() > s64{t} && next + 1 < received() && ran < timing.burst_limit) {
        if (state != filling) break;
        ran += run_frame(false) ? 1 : 0;
        if (clock() - began > budget) break;
    }
    if (catch_up_hook) catch_up_hook(false);
    if (state != filling || (behind() > s64{t} && next + 1 < received())) return ran;
    return real_time(ran, caught_up, t);
}

int Player::real_time(int ran, bool* caught_up, u32 t) {
    const u32 have = received();
    if (next < have) {
        const u32 d = have - next;
        // Play begins or resumes only with a full buffer, unless the lobby is over and no more
        // frames will fill it.
        if (state != playing && d < t && lobby_state != lobby_over) return ran;
        state = playing;
        ++steps;
        // A thin buffer skips every third step to let frames build up. For t = 87 this applies
        // below 29 frames.
        const bool thin = t > 8 ? d < t / 3 : d <= 1;
        if (thin && lobby_state != lobby_over && steps % 3 == 0) return ran;
        // An overfull buffer runs one extra hidden frame every fourth step. For t = 87, v is 21,
        // so this starts above 108 frames.
        const u32 v = t <= 11 ? 2 : t / 4;
        if (d > t + v && steps % 4 == 0 && next + 1 < have) {
            if (run_frame(false)) {
                ++ran;
                ++extra_frames;
            }
            if (state != playing) return ran;
        }
        if (run_frame(true)) ++ran;
        if (caught_up) *caught_up = state == playing;
        return ran;
    }
    if (lobby_state == lobby_over && next >= held) {
        state = over;
        error = "over";
        return ran;
    }
    // Only the change from playing to dry counts as a dry run; it deepens the buffer by two
    // frames, up to the ceiling, and restarts the 3 s hold on shrinking.
    if (state == playing) {
        ++dry_runs;
        dry_time = now;
        target = std::min(target + 2 * timing.frame_ms, timing.buffer_ceiling_ms);
    }
    state = dry;
    return ran;
}

bool Player::run_frame(bool shown) {
    // Needs next < received(), which callers check. The hash step comes first because the saved
    // state must be the one before this frame, and a mismatch leaves next where it was.
    if (!check_hash(next)) return false;
    const std::uint16_t words[2] = {inputs[std::size_t{next} * 2], inputs[std::size_t{next} * 2 + 1]};
    game.step(words, !shown, *idle_session);
    ++next;
    ++frames_run;
    if (!shown) ++frames_unseen;
    return true;
}

bool Player::check_hash(u32 f) {
    // A check begun at frame f saves the state there, hashes one quarter at each of the next four
    // frames and gives its verdict at f + 4. Hashes for f + 1 to f + 4 start no check of their
    // own.
    if (checking) {
        // The quarters fall exactly where the host's state hash cuts them.
        const u64 p = std::min<u64>(game.unhashed_prefix(), saved.size());
        const u64 r = saved.size() - p;
        // Multiplying before dividing leaves no gap when the length isn't a multiple of four: 10
        // bytes are cut at 0, 2, 5, 7 and 10.
        const u64 from = p + r * quarters / 4, to = p + r * (quarters + 1) / 4;
        check_hash_value = (check_hash_value ^ hash_bytes(saved.data() + from, to - from)) * hash_prime;
        if (++quarters < 4) return true;
        checking = false;
        const auto it = hashes.find(check_frame);
        if (it == hashes.end()) return true;
        if (it->second != check_hash_value) {
            state = failed;
            error = "The match went out of step here at frame " + std::to_string(check_frame) +
                    " (the players' game and this one differ).";
            return false;
        }
        ++hashes_matched;
        if (hash_hook) hash_hook(check_frame, check_hash_value);
        return true;
    }
    if (hashes.count(f)) {
        checking = true;
        check_hash_value = hash_start;
        check_frame = f;
        quarters = 0;
        game.save(saved);
    }
    return true;
}

bool Player::load_snapshot(const Snapshot& s) {
    if (!started || s.match != match_id || state == over || state == failed || state == bad_start) return false;
    if (next >= s.frame || s.frame > max_frames) {
        error = "behind";
        return false;
    }
    if (game.fingerprint() == 0 || game.fingerprint() != s.fingerprint) {
        error = "another format";
        return false;
    }
    const SnapshotLimits limits = game.snapshot_limits();
    if (s.state.size() < limits.min || s.state.size() > limits.max) {
        error = "its state's length isn't this build's";
        return false;
    }
    const u64 prefix = game.unhashed_prefix();
    // The refusals up to here come before the game is touched, so playback can go on. Once loading
    // has begun, a failure is final.
    if (state_hash(s.state, prefix) != s.state_hash) {
        error = "its hash isn't its state's";
        return false;
    }
    if (!game.load_snapshot(s.state, s.tail, s.frame)) {
        state = failed;
        error = "The match's snapshot couldn't be loaded.";
        return false;
    }
    // Saving again and comparing hashes shows whether the game really took the whole state.
    game.save(saved);
    if (state_hash(saved, prefix) != s.state_hash) {
        state = failed;
        error = "The match's snapshot wasn't taken whole.";
        return false;
    }
    // Skipped frames are padded with zero words, so an index still equals a frame number and the
    // next batch can join at s.frame. They are never run, as next jumps past them.
    if (received() < s.frame) inputs.resize(std::size_t{s.frame} * 2, 0);
    snapshot_frame = next = s.frame;
    // A check in progress is dropped, because its saved bytes were just overwritten.
    checking = false;
    erase_hashes_below(s.frame);
    if (state == loaded) state = filling;
    return true;
}

// Only decides; the caller must update in_flight and last_request when it sends.
std::string Player::next_request(double at) const {
    if (in_flight || state == failed || state == bad_start) return {};
    if (!started) return at - last_request >= 2000 ? "start" : "";
    if (streaming) return {};
    if (lobby_state == lobby_over && received() >= held && last_answer > last_request - 1 && state == over) return {};
    if (received() < held) return at - last_answer >= interval ? "frames" : "";
    return at - last_answer >= std::max(interval, timing.poll_base_ms) ? "frames" : "";
}

void Player::answered(double at) {
    in_flight = false;
    last_answer = at;
    // Progress allows another request at once while the lobby holds more. Answers without frames
    // back off by default through 1000, 2000, 4000, 8000 and 10000 ms.
    if (received() > held_at_request)
        interval = 0;
    else if (answer_had_frames || interval < timing.poll_base_ms)
        interval = timing.poll_base_ms;
    else
        interval = std::min(std::max(timing.poll_base_ms, timing.poll_ceiling_ms), 2 * interval);
}

double Player::seconds_behind() const {
    if (!started) return 0;
    const double frames = std::max<double>(0, double(std::max(held, received())) - double(next));
    // Time since the last live batch counts too, as the match goes on meanwhile: 87 frames and 500
    // ms make about 2.01 s.
    const double since = last_arrival >= 0 ? std::max(0.0, now - last_arrival) : 0.0;
    return (frames * timing.frame_ms + since) / 1000;
}

}  // namespace qknet::watch
