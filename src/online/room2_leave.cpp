// The end of a membership: this member leaves, the owner closes the room, or
// the lobby ends it (closed, removed, gone); and the owner's settings posts.

#include <algorithm>
#include <chrono>
#include <thread>

#include "online/shared_texts.h"
#include "net/http/http.h"
#include "net/json.h"
#include "net/room_link.h"
#include "online/lobby_texts.h"
#include "online/room2.h"

namespace {

// Takes this member out of its room, whether by choice, by the owner closing it or on the lobby's
// word, and posts the owner's settings and rules. Leaving and closing send a farewell first, since
// its body is built from keys that room2_drop then destroys. room2_close goes on through
// room2_end, so both endings raise stop_count, drop the membership and remove the saved record.
// The owner's posts wait in room2->requests until room2_answers takes their answers. A reason not
// listed here reads as a plain leave.
tr::line end_line(const std::string& reason) {
    if (reason == "ready") return tr::line(tr::ROOM2_REMOVED_READY);
    if (reason == "version") return tr::line(tr::ROOM2_NEEDS_NEWER);
    if (reason == "closed") return tr::line(tr::ROOM2_CLOSED);
    if (reason == "gone") return tr::line(tr::ROOM2_REMOVED_GONE);
    return tr::line(tr::ROOM2_LEFT);
}

}  // namespace

// Any Room2 pointer or reference taken before this call dangles after it, so callers finish with
// theirs first or test room2->member again.
void Online::room2_drop() {
    std::unique_ptr<Room2> m = std::move(room2->member);
    // Letting go of the socket can wait for its thread, so a detached thread holds the share and
    // the frame goes on.
    if (m && m->socket) std::thread([socket = std::move(m->socket)] {}).detach();
    m.reset();
    room2->requests.clear();
    room2->resends.clear();
    room2->enter.reset();
    room2->job.reset();
    room2->regather_link.reset();
    room2->reenter.reset();
    room2->regather_ready = false;
}

void Online::room2_leave(bool keep_watching) {
    Room2* m = room2->member.get();
    if (!m) return;
    // Read now, because stop_activity below may change the phase.
    const bool watching = phase == 4;
    ++stop_count;
    if (!m->mid.empty()) {
        room2_farewell(lobby + "/v2/room/leave", room2_member_body(""));
        room2_log("Rooms 2: left room " + room_code_text(*this));
    } else if (room2->enter && m->stage == 1) {
        // The lobby may yet make this member: its answer is awaited off this
        // thread, and the membership it gives is left at once.
        farewell_begun();
        // The thread owns a share of the pending answer and a copy of the URL, never this object,
        // so room2_drop may reset room2->enter meanwhile. It waits 1200 times 10 ms, about 12 s,
        // or until the program quits.
        std::thread([pending = room2->enter, url = lobby + "/v2/room/leave"] {
            for (int i = 0; i < 1200 && !pending->done.load() && !online_quitting(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            qknet::json::Value v;
            // The wait also ends on timeout or quitting, so done is asked again before the answer
            // is read.
            if (pending->done.load() && pending->status == 200 &&
                parse_answer(pending->body.data(), pending->body.size(), v)) {
                const std::string room = v.get("code").string(), mid = v.get("mid").string(),
                                  mkey = v.get("mkey").string();
                if (is_room_code(room) && room2_is_hex(mid, 0) && room2_is_hex(mkey, 32))
                    room2_farewell(url, "{\"code\":" + qknet::json::quote(room) + ",\"mid\":" +
                                            qknet::json::quote(mid) + ",\"mkey\":" + qknet::json::quote(mkey) + "}");
            }
            // Reached whether or not a leave was sent, to pair with farewell_begun.
            farewell_done();
        }).detach();
        room2_log("Rooms 2: left before the lobby's answer to entering: the leave sent once it comes");
    }
    // Must come before room2_drop, which destroys what m points to.
    if (m->seated_session) stop_activity(false, 0);
    room2_drop();
    // Without the record, a restart has no old place to ask for.
    room2_remove_file(room2->file);
    if (watching && !keep_watching) stop_activity(false, 0);
    last_match = LastMatch{};
}

void Online::room2_end(const std::string& reason) {
    if (!room2->member) return;
    ++stop_count;
    const tr::line line = end_line(reason);
    room2_log("Rooms 2: out of room " + room_code_text(*this) + ": " + reason + " (" + tr::render_english(line) + ")");
    // The reason is given to a match in play before stop_activity ends it.
    if (session && phase == 3) match_ended(line, false);
    stop_activity(true, 0);
    room2_drop();
    last_match = LastMatch{};
    room2_remove_file(room2->file);
    status.clear();
    failed_step = 0;
    notices.push_back({6, line});
}

// Closes at once on this side, without waiting for the lobby's answer. Does nothing without the
// owner key.
void Online::room2_close() {
    const Room2* m = room2->member.get();
    if (!m || m->owner_key.empty()) return;
    room2_farewell(lobby + "/v2/room/close",
                   "{\"code\":" + qknet::json::quote(m->code) + ",\"owner_key\":" + qknet::json::quote(m->owner_key) +
                       "}");
    room2_log("Rooms 2: closed room " + room_code_text(*this));
    room2_end("closed");
}

// The serial lets room2_answers tell whether a newer post of the same op followed this one; only
// the newest, once given up, may put the lobby's rules back. Repeats come from room2_poll with
// attempt one higher.
void Online::room2_post_settings(const std::string& op, const std::string& body, int attempt) {
    if (!room2->member) return;
    const s32 serial = room2->resends.drop_resends(op);
    room2->requests.push_back(
        {op, fetch("POST", lobby + "/v2/room/settings", body, 8000, 65536), now_ms, body, attempt, serial});
}

// True means the post was sent, not that the lobby took it. The text in out is set only on false.
bool Online::room2_settings(const std::string& name, bool listed, int ready_ms, tr::line& out) {
    const Room2* m = room2->member.get();
    if (!m || m->owner_key.empty()) {
        out = tr::line(tr::NOTHING_TO_TRY);
        return false;
    }
    // The lobby is sent 5 to 60 s: 3000 goes as 5000, 90000 as 60000.
    const int clamped = std::clamp(ready_ms, 5000, 60000);
    room2_post_settings("settings", "{\"code\":" + qknet::json::quote(m->code) + ",\"owner_key\":" +
                                        qknet::json::quote(m->owner_key) + ",\"room\":" + qknet::json::quote(name) +
                                        ",\"listed\":" + (listed ? "true" : "false") +
                                        ",\"ready_ms\":" + std::to_string(clamped) + "}",
                        1);
    // The membership keeps the room's word: the next state shows the change.
    room2_log(std::string("Rooms 2: the room's settings: ") + (listed ? "listed" : "not listed") + ", the ready check " +
              std::to_string(ready_ms / 1000) + " s");
    return true;
}

void Online::room2_rules(const OnlineSettings& s) {
    Room2* m = room2->member.get();
    if (!m) return;
    if (m->owner_key.empty()) {
        room2_log("Rooms 2: the room's rules not changed: only its creator can");
        notices.push_back({6, tr::line(tr::ROOM2_RULES_OWNER_ONLY)});
        return;
    }
    const RoomRules& r = s.rules;
    const auto flag = [](bool on) { return on ? "true" : "false"; };
    room2_post_settings("rules",
                        "{\"code\":" + qknet::json::quote(m->code) + ",\"owner_key\":" +
                            qknet::json::quote(m->owner_key) + ",\"rules\":{\"side\":" + flag(r.side) +
                            ",\"vexel\":" + flag(r.vexel) + ",\"custom\":false,\"max\":" + std::to_string(r.max) +
                            ",\"stage\":" + flag(r.stage) + ",\"random\":" + flag(r.random) +
                            ",\"change\":" + flag(r.change) + "}}",
                        1);
    // Unlike the settings, the rules show here at once. If the post is given up and the lobby's
    // own rules are known, room2_answers puts those back.
    m->rules_known = true;
    m->rules = r;
    // Matches the post above, which sends custom as false whatever the caller chose.
    m->rules.custom = false;
    ++m->page_revision;
    room2_log("Rooms 2: the room's rules: " + room2_rules_text(r));
}
