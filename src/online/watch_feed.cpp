// The host's watch feed: confirmed inputs and hashes taken from the session
// each frame, records made when due, and the lobby's answers.

#include "online/watch_feed.h"

#include <algorithm>

#include "net/json.h"
#include "net/session.h"

namespace qknet::watch {

namespace {

/// The pace an answer asks for: its "every" within 200..30000 ms; 200 without one.
double every_ms(const json::Value& answer) {
    const json::Value& every = answer.get("every");
    // Checked by kind first, so a pace of another type gives 200. A number is clamped: 50 becomes
    // 200 and 100000 becomes 30000.
    if (every.kind != json::kind_number) return Feed::least_every_ms;
    return std::clamp(every.number, Feed::least_every_ms, Feed::most_every_ms);
}

bool flag(const json::Value& v, const char* key) {
    // Anything but a JSON true reads as false, the number 1 and the text "true" included.
    const json::Value& f = v.get(key);
    return f.kind == json::kind_bool && f.flag;
}

}  // namespace

bool read_feed_reply(std::string_view text, FeedReply& out) {
    json::Value v;
    json::Limits caps;
    caps.max_depth = 4;
    caps.max_values = feed_reply_values;
    out.parsed = json::parse(text, v, caps);
    if (!out.parsed) return false;
    out.ok_flag = v.get("ok").kind == json::kind_bool;
    const json::Value& has = v.get("has");
    out.has_number = has.kind == json::kind_number;
    // Negative numbers become -1, the sign of a lost match. The cap of 1e9 is applied before the
    // cast, since a double beyond s32's range must not be cast.
    if (out.has_number) out.has = has.number < 0 ? -1 : static_cast<s32>(std::min(has.number, 1e9));
    const json::Value& count = v.get("watchers");
    if (count.kind == json::kind_number) out.watchers = static_cast<s32>(std::clamp(count.number, 0.0, 10000000.0));
    out.every_ms = every_ms(v);
    out.snap = flag(v, "snap");
    out.wake = flag(v, "wake");
    out.off = flag(v, "off");
    return true;
}

void Feed::begin(const Start& match_start, double now) {
    // Read before the reset below, which would put both back to their defaults.
    const double pace = every_ms, give_up = give_up_ms;
    *this = Feed{};
    every_ms = pace;
    give_up_ms = give_up;
    start = match_start;
    active = true;
    last_answer_ms = now;
}

void Feed::take_inputs(const qknet::Session& session) {
    if (!active || dead) return;
    const std::vector<u16>& side0 = session.host ? session.local_inputs : session.remote_inputs;
    const std::vector<u16>& side1 = session.host ? session.remote_inputs : session.local_inputs;
    // Stops at the shortest of the four, so each frame is stored with both sides' words or not at
    // all.
    const std::size_t n =
        std::min<std::size_t>({session.confirmed(), side0.size(), side1.size(), static_cast<std::size_t>(max_frames)});
    for (std::size_t f = held(); f < n; ++f) {
        inputs.push_back(side0[f]);
        inputs.push_back(side1[f]);
    }
    // The session keeps its newest hashes only: those not taken yet, up to the frames held.
    const auto from = newest_hash < 0 ? session.own_hashes.begin()
                                      : session.own_hashes.upper_bound(static_cast<u32>(newest_hash));
    for (auto it = from; it != session.own_hashes.end() && it->first <= n; ++it) {
        // newest_hash stays when answered() erases acknowledged hashes, so they aren't taken from
        // the session a second time.
        hashes[it->first] = it->second;
        newest_hash = it->first;
    }
}

bool Feed::pack(double now, Push& push) {
    if (!active || dead || in_flight >= most_in_flight) return false;
    // A second record goes only once the start is acknowledged and the first has waited three
    // paces: 600 ms at a pace of 200.
    if (in_flight == 1 && !(start_acked && now - last_send_ms >= 3 * every_ms)) return false;
    if (in_flight == 0 && !start_acked) {
        if (start_refusals > 0 && now - last_send_ms < start_pause_ms()) return false;
        push.is_start = true;
        push.bytes = start_record(start);
        push.frames_end = 0;
        push.last_hash_frame = -1;
    } else {
        // After a failure the wait is 2000 ms at most, even at a pace of 30000.
        if (now - last_send_ms < (last_failed ? std::min(2000.0, every_ms) : every_ms)) return false;
        Frames f;
        f.match = start.match;
        // Starts at the acknowledged frame, not at the last one sent, so unanswered frames are
        // repeated. With 10000 held and 1000 acknowledged, the record covers frames 1000 up to,
        // not including, 5096.
        f.first = std::min(held(), acked);
        const u32 end = std::min(held(), f.first + most_frames);
        f.inputs.assign(inputs.begin() + 2 * std::size_t{f.first}, inputs.begin() + 2 * std::size_t{end});
        for (auto it = hashes.begin(); it != hashes.end() && it->first <= end && f.hashes.size() < most_hashes; ++it)
            f.hashes.push_back({it->first, it->second});
        std::copy(std::begin(tally), std::end(tally), f.tally);
        f.flags = flags;
        push.is_start = false;
        push.bytes = frames_record(f);
        push.frames_end = end;
        push.last_hash_frame = f.hashes.empty() ? -1 : s64{f.hashes.back().frame};
    }
    // Each record handed out must be settled by one call of answered(), or in_flight stays raised
    // and holds back later ones.
    ++in_flight;
    last_send_ms = now;
    return true;
}

double Feed::start_pause_ms() const {
    // The failure's pace first, then twice as long with each refusal: a lobby
    // that answers "no" is asked less and less often, not at once again.
    const double first = std::clamp(every_ms, least_every_ms, 2000.0);
    // The bound of 16 keeps the shift within 32 bits. At a pace of 200 the pauses run 200, 400,
    // 800 and so on to 12800 at the seventh refusal, then 16000.
    const u32 doublings = std::min<u32>(start_refusals > 0 ? start_refusals - 1 : 0, 16);
    return std::min(first * static_cast<double>(u32{1} << doublings), most_start_pause_ms);
}

void Feed::answered(const Push& push, bool ok, s32 has, s32 count, double now) {
    in_flight = std::max(in_flight - 1, 0);
    last_failed = !ok;
    if (push.is_start) start_refusals = ok ? 0 : start_refusals + 1;
    if (!ok) {
        // The feed dies on a failed answer, not by time alone. acked and hashes stay as they were,
        // so the next record carries the same frames again.
        if (now - last_answer_ms > give_up_ms) dead = true;
        return;
    }
    last_answer_ms = now;
    watchers = std::max(count, 0);
    if (push.is_start) {
        start_acked = true;
        return;
    }
    if (has == -1) {
        // The lobby lost the match: the start record and every frame again.
        start_acked = false;
        acked = 0;
        return;
    }
    // A late answer with a lower count can't move acked back, and a count above the frames held is
    // cut to them.
    acked = std::max(acked, std::min(static_cast<u32>(has), held()));
    // A hash is erased only if this record reached it and the lobby holds its frame. With a last
    // hash at 300 and 240 acknowledged, those up to 240 go and 300 is sent again.
    const s64 through = std::min<s64>(push.last_hash_frame, acked);
    while (!hashes.empty() && static_cast<s64>(hashes.begin()->first) <= through) hashes.erase(hashes.begin());
}

}  // namespace qknet::watch
