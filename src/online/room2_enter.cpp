// Entering a room by its code, or creating one: the link gathered in the
// background, one enter or create request, and its answer read: a member, an
// old-style coded room taken the old way, or a failure with its line.

#include <algorithm>
#include <thread>

#include "online/shared_texts.h"
#include "net/http/http.h"
#include "net/json.h"
#include "net/room_link.h"
#include "online/lobby_texts.h"
#include "online/room2.h"

namespace {

// Written as JSON literals, so the result goes into a body without quotes around it.
const char* yes_no(bool on) { return on ? "true" : "false"; }

/// The rules object of a create or rules body ("custom" is never sent as on).
std::string rules_json(const RoomRules& r) {
    // Joined by hand because every member is a bool or a whole number and nothing needs escaping.
    // Default rules give
    // {"side":false,"vexel":false,"custom":false,"max":0,"stage":true,"random":false,"change":false}.
    return std::string("{\"side\":") + yes_no(r.side) + ",\"vexel\":" + yes_no(r.vexel) +
           ",\"custom\":false,\"max\":" + std::to_string(r.max) + ",\"stage\":" + yes_no(r.stage) +
           ",\"random\":" + yes_no(r.random) + ",\"change\":" + yes_no(r.change) + "}";
}

/// A version the lobby names: letters, digits and + - . _ kept, at most 40.
std::string clean_version(const std::string& text) {
    // The text comes from the lobby's answer and ends up in a status line, so other bytes are
    // dropped one by one instead of refusing the whole: "1.2 (b)" becomes "1.2b". An empty result
    // tells the caller there is no version to show.
    std::string out;
    for (const char c : text) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                          c == '-' || c == '.' || c == '_';
        // The limit counts kept characters only; dropped ones don't use it up.
        if (kept && out.size() < 40) out += c;
    }
    return out;
}

}  // namespace

// The empty code stays until the lobby's answer names the room.
bool Online::room2_create(const OnlineSettings& s, tr::line& line) { return room2_begin(s, std::string(), true, line); }

// Takes the code as typed and refuses it before anything running is stopped. True means only that
// gathering began; whether the room took the player is known in room2_entered.
bool Online::room2_enter(const OnlineSettings& s, const std::string& room, tr::line& line, bool direct) {
    const std::string cleaned = clean_code(room);
    if (cleaned.size() != 6) {
        line = tr::line(tr::CODE_BAD);
        return false;
    }
    const bool started = room2_begin(s, cleaned, false, line);
    // Set after the start because room2_begin makes the membership. It matters only when the lobby
    // doesn't hold the code as a Rooms 2 room: room2_entered then picks join_code over peek_code.
    if (started && room2->member) room2->member->direct = direct;
    return started;
}

// Starts the common first half of creating and entering: stops the current activity, resets what
// it left, opens a link and starts the gathering job. A refusal comes back through line; failures
// after a true return are told through status and notices by the later steps.
bool Online::room2_begin(const OnlineSettings& s, std::string room, bool create, tr::line& line) {
    // Tested before stop_all, so this refusal leaves the current activity running.
    if (identity.game_id.empty()) {
        line = tr::line(tr::ONLINE_NOT_READY);
        return false;
    }
    // The settings may be this object's own copy: kept before anything stops.
    const OnlineSettings given = s;
    stop_all();
    last_match = LastMatch{};
    status.clear();
    status2.clear();
    failed_step = 0;
    random_match = 0;
    want_code.clear();
    peer_name.clear();
    peer_country.clear();
    join_deadline_ms = 0;
    kind = create ? 7 : 8;
    room2_code = create ? std::string() : room;
    room2->regather_link.reset();
    room2->regather_ready = false;
    room2->reenter.reset();
    settings = given;
    // A negative delay means automatic: -1 turns auto_delay on, 0 to 10 leave it off.
    auto_delay = settings.delay < 0;
    auto_delay_settled = 0;
    // The earlier activity is already stopped here, so a false return from this point on doesn't
    // leave it running.
    if (!lobby_check(line)) return false;

    auto m = std::make_unique<Room2>();
    m->created = create;
    m->code = room;
    m->link = make_room_link();
    m->link->set_loopback_ok(room2_is_local_url(lobby));
    std::string error;
    if (!m->link->open(0, error)) {
        line = tr::line::from_text(error);
        return false;
    }
    m->link->set_relay_only(settings.hide_ip != 0);
    identity.name = settings.name;
    if (create) {
        const RoomRules& r = settings.rules;
        m->rules_known = true;
        m->rules = r;
        // rules_json sends custom as false whatever the setting, so the room page must not show it
        // as on.
        m->rules.custom = false;
    }
    m->stage = 0;
    // Stored only once the link is open; a failed open leaves no half-made membership behind.
    room2->member = std::move(m);
    code = room;
    room2->enter.reset();
    room2->requests.clear();
    room2->resends.clear();

    room2->job = std::make_shared<Job>();
    // The thread holds its own reference to the record and its own copy of the work, so it touches
    // nothing of this object and can outlast the membership. The done flag is set last:
    // room2_gathering reads the other fields only after seeing it.
    std::thread([record = room2->job, work = gather(lobby, game_json(*this))] {
        work(*record);
        record->done.exchange(1);
    }).detach();
    room2_log(std::string("Rooms 2: ") + (create ? "creating a room" : "entering room " + room_code_text(*this)) +
              ": getting ready (" + identity.version + ")");
    return true;
}

// Goes as far as it can without waiting and returns: first until the job is done, then until the
// link has gathered. Only then is the one enter or create request sent and the stage moved to 1.
void Online::room2_gathering() {
    Room2& m = *room2->member;
    if (room2->job) {
        if (!room2->job->done.load()) return;
        // The local reference keeps the record readable after room2->job is emptied; later calls
        // skip this block and only wait for the link.
        const std::shared_ptr<Job> j = std::move(room2->job);
        room2->job.reset();
        // Status 0 means no HTTP answer at all. An error status such as 500 goes on, just without
        // a relay.
        if (j->status == 0) {
            room2_log("Rooms 2: the lobby wasn't reached (" + j->error + ")");
            const qknet::http::Answer a{j->status, j->body, j->error};
            room2_drop();
            status = room2_lobby_error_line(a, room_code_text(*this), identity.version);
            notices.push_back({2, status});
            return;
        }
        if (!j->stun_server.empty()) m.link->set_stun(j->stun_server);
        if (!j->relay_address.empty()) m.link->set_relay(j->relay_address, j->relay_user, j->relay_credential);
        m.relay = !j->relay_address.empty();
        own_country = country_code(j->country);
    }
    if (!m.link->gathered()) return;
    // The link was set to relay only, so without a relay address there is nothing to offer the
    // others. It ends at once here, with no second try from new ports as in Online::gathering.
    if (settings.hide_ip && m.link->relay_address().empty()) {
        room2_log("Rooms 2: Hide my IP: the relay didn't answer");
        room2_drop();
        status = tr::line(tr::HIDE_IP_NO_RELAY);
        notices.push_back({2, status});
        return;
    }
    m.gathered_at = now_ms;
    room2_log("Rooms 2: this side: " + room2_masked_address_list(m.link->candidates()) + ", relay " +
              (m.link->relay_address().empty() ? "none" : "yes"));

    std::string extra = ",\"caps\":[],\"rb\":6";
    if (!m.created) {
        extra += ",\"code\":" + qknet::json::quote(m.code);
        Room2File kept;
        if (!room2->file.empty() && read_room2_file(room2->file, kept)) {
            // Accepted from one minute ahead of the clock up to 12 hours (43200000 ms) old. A
            // record made 90 minutes ago has age 5400000 and is logged as 90 min; one 30 seconds
            // ahead passes and is logged as 0.
            const double age = room2->wall_ms() - kept.made_ms;
            // A time ahead of the clock is no age at all; a minute covers a clock set back a little.
            if (kept.code == m.code && age > -60000.0 && age < 43200000.0 && room2_is_hex(kept.mid, 0) &&
                room2_is_hex(kept.mkey, 32)) {
                extra += ",\"mid\":" + qknet::json::quote(kept.mid) + ",\"mkey\":" + qknet::json::quote(kept.mkey);
                m.asked_back = true;
                if (room2_is_hex(kept.owner_key, 32)) m.owner_key = kept.owner_key;
                room2_log("Rooms 2: a membership of this room from before (made " +
                          std::to_string(static_cast<long long>(std::max(age, 0.0) / 60000.0)) + " min ago): asking for it back");
            }
        }
    } else {
        extra += std::string(",\"listed\":") + yes_no(settings.room_listed > 0);
        if (!settings.room_name.empty()) extra += ",\"room\":" + qknet::json::quote(settings.room_name);
        if (!build_version.empty()) extra += ",\"build\":" + qknet::json::quote(build_version);
        extra += ",\"rules\":" + rules_json(settings.rules);
    }
    // The offer carries the membership's link: it stands in the activity's place for the call.
    std::swap(room_link, m.link);
    const std::string body = offer_json(*this, extra);
    // Swapped back right after the offer is built, so that both owners hold their own links again
    // before the request goes out.
    std::swap(room_link, m.link);
    m.stage = 1;
    room2->enter = fetch("POST", lobby + (m.created ? "/v2/room/create" : "/v2/room/enter"), body, 10000, 65536);
    room2->enter_sent_ms = now_ms;
}

// Sorts the answer into member, fallback to the old kind of room, or failure. Failure is the
// starting value, so any status or error word not listed ends there.
void Online::room2_entered(const qknet::http::Answer& a) {
    Room2& m = *room2->member;
    qknet::json::Value v;
    const bool json = parse_answer(a.body.data(), a.body.size(), v);
    const std::string word = json ? v.get("error").string() : std::string();
    const bool create = m.created;

    enum { member, fallback, failure } outcome = failure;
    bool why_line = create;  // a create's failure is "Couldn't open a room: ..."
    // A 404 whose body isn't JSON counts too: such a lobby doesn't know these paths.
    if (a.status == 404 && (word == "off" || word == "bad" || !json)) {
        outcome = fallback;
    } else if (a.status == 400) {
        outcome = create ? fallback : failure;
    } else if (a.status == 412 && word == "room_version") {
        // When entering, this word means a room of the old kind, which can still be joined that
        // way. A create has no such room to fall back to.
        outcome = create ? failure : fallback;
    } else if (a.status == 200 && json) {
        outcome = member;
    }

    if (outcome == member) {
        const std::string mid = v.get("mid").string(), mkey = v.get("mkey").string(), room = v.get("code").string();
        // A 200 without a usable id, key and code is turned into a failure before any of it is
        // stored.
        if (!room2_is_hex(mid, 0) || !room2_is_hex(mkey, 32) || !is_room_code(room)) outcome = failure;
    }
    if (outcome == member) {
        m.code = v.get("code").string();
        code = m.code;
        m.mid = v.get("mid").string();
        m.mkey = v.get("mkey").string();
        // An answer without a valid owner key leaves the one read from room2.txt in place.
        if (const std::string key = v.get("owner_key").string(); room2_is_hex(key, 32)) m.owner_key = key;
        const std::string wid = v.get("wid").string();
        m.watch_code = is_room_code(wid) ? wid : std::string();
        m.back = v.get("back").kind == qknet::json::kind_bool && v.get("back").flag;
        m.stage = 2;
        // The answer already carries the room's state, so it counts as a poll and the next is due
        // ten seconds later.
        m.next_poll = now_ms + 10000;
        m.last_poll = now_ms;
        room2_save();
        room2_log(std::string("Rooms 2: ") + (create ? "created room " : m.back ? "back in room " : "in room ") +
                  room_code_text(*this) + " (member " + m.mid + ")" + (m.back ? ": its place kept from before" : "") +
                  (m.watch_code.empty() ? ", its matches not watchable" : ""));
        Room2State state;
        // Ordered by when the request was sent, not when its answer arrived.
        if (read_room2_state(v.get("state"), state)) room2_in_order(state, room2->enter_sent_ms);
        return;
    }

    if (outcome == fallback) {
        // Copied before room2_drop lets the membership go, since the old-style calls below still
        // need the settings and the code.
        const OnlineSettings copy = settings;
        const std::string room = m.code;
        tr::line line;
        bool started = false;
        if (!create) {
            room2_log("Rooms 2: " + room_code_text(*this) +
                      (word == "room_version" ? " is a room as before: joining it that way"
                                              : " not a Rooms 2 room here: as Enter code"));
            const bool direct = m.direct;
            room2_drop();
            started = direct ? join_code(copy, room, line, false) : peek_code(copy, room, line);
        } else {
            room2_log("Rooms 2: not at this lobby (" + std::to_string(a.status) + (word.empty() ? "" : " " + word) +
                      "): a room as before");
            room2_drop();
            started = host_code(copy, line, std::string());
        }
        if (!started) {
            status = line;
            notices.push_back({2, line});
        }
        return;
    }

    const tr::line because = room2_lobby_error_line(a, room_code_text(*this), identity.version);
    // Later tests replace earlier choices: the general reason first, then a full room, then the
    // version lines. With asked_back and a readable host_version, the line naming both versions
    // wins over the update one.
    tr::line line = why_line ? tr::line(tr::COULDNT_OPEN_ROOM_WHY, {{"why", because}}) : because;
    if (!create && word == "full") line = tr::line(tr::ROOM2_ROOM_FULL);
    if (a.status == 412 && word == "version") {
        const qknet::json::Value& update = v.get("update");
        if (update.kind == qknet::json::kind_bool && update.flag) line = tr::line(tr::ROOM2_NEEDS_UPDATE);
        if (m.asked_back) {
            if (const std::string theirs = clean_version(v.get("host_version").string()); !theirs.empty())
                line = tr::line(tr::ROOM2_OPPONENT_VERSION, {{"theirs", tr::line::from_text(theirs)},
                                                             {"mine", tr::line::from_text(identity.version)}});
        }
    }
    room2_failed(line);
}

// Ends the attempt after the membership existed: drops it, clears the code and shows the line both
// as status and as a notice.
void Online::room2_failed(const tr::line& line) {
    room2_log("Rooms 2: " + tr::render_english(line));
    room2_drop();
    code.clear();
    status = line;
    failed_step = 4;
    notices.push_back({2, line});
}
