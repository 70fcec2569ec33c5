// While no activity runs: the lobby's list of rooms (at most every 15 s) and
// the number of players looking for a random opponent (at most every 30 s).
// The list's answer is read into rows on its request's thread: the frame
// takes finished rows, whatever the lobby sent.

#include <algorithm>
#include <thread>

#include "net/http/http.h"
#include "net/json.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "online/shared_texts.h"

namespace {

using qknet::json::Value;

/// The lobby for the list and the count: the one the starts would use, or
/// "none" when they would refuse it (then nothing is sent).
std::string list_lobby(const OnlineSettings& s) {
    std::string base = lobby_of(s);
    return lobby_refusal(base).id < 0 ? base : "none";
}

/// A number of a row: read whatever its kind (missing: 0), negative as 0,
/// then the upper bound, then truncated; clamped as a double first.
s32 row_number(const Value& v, double hi) { return static_cast<s32>(std::clamp(v.number, 0.0, hi)); }

bool row_flag(const Value& v) { return v.kind == qknet::json::kind_bool && v.flag; }

/// code cleaned, kept only when 6 characters long.
std::string six(const Value& v) {
    std::string c = clean_code(v.string());
    if (c.size() != 6) c.clear();
    return c;
}

void read_player(const Value& p, Online::RoomRow& row, int i) {
    row.names[i] = clean_name(p.get("name").string());
    row.countries[i] = country_code(p.get("country").string());
}

void read_tail(const Value& item, Online::RoomRow& row) {
    const Value& score = item.get("score");
    if (score.kind == qknet::json::kind_array && score.items.size() == 2)
        for (int i = 0; i < 2; ++i) row.tally[i] = row_number(score.items[i], 99);
    row.round = row_number(item.get("round"), 99);
    row.watchers = row_number(item.get("watchers"), 10000000);
    row.since = row_number(item.get("since"), 10000000);
    const Value& region = item.get("region");
    if (region.kind == qknet::json::kind_string && region.text.size() == 2) row.region = region.text;
    row.older = row_flag(item.get("older"));
}

/// One room of the answer as a row; false when it is skipped.
bool read_row(const Value& item, const std::string& game, Online::RoomRow& row) {
    const Value& g = item.get("game");
    if (g.kind != qknet::json::kind_string || g.text != game) return false;
    const Value& version = item.get("v");
    row.playing = item.get("state").string() == "playing";
    row.locked = row_flag(item.get("locked"));
    if (version.kind == qknet::json::kind_number && version.number == 2) {
        row.room2 = 1;
        row.code = six(item.get("room2").get("code"));
        row.watch = six(item.get("room2").get("watch"));
        if (row.code.empty() && !row.locked) return false;
        row.name = clean_room_name(item.get("name").string());
        const std::vector<Value>& table = item.get("table").items;
        for (std::size_t i = 0; i < std::min<std::size_t>(2, table.size()); ++i) read_player(table[i], row, int(i));
        if (row.names[0].empty() && !row.names[1].empty()) {
            std::swap(row.names[0], row.names[1]);
            std::swap(row.countries[0], row.countries[1]);
        }
        row.line = row_number(item.get("line"), 99);
        row.streak = row_number(item.get("streak"), 9999);
        read_tail(item, row);
        if (row.names[0].empty() || row.names[1].empty()) row.playing = 0;
        return true;
    }
    row.random = row_flag(item.get("random"));
    row.code = row.random ? std::string() : six(item.get("code"));
    row.watch = six(item.get("watch"));
    if (row.random) {
        if (!row.playing || row.watch.empty()) return false;
    } else {
        if (row.code.empty() && row.watch.empty() && !row.locked) return false;
        row.name = clean_room_name(item.get("name").string());
    }
    row.line = row_number(item.get("queue"), 99);
    read_player(item.get("p1"), row, 0);
    read_player(item.get("p2"), row, 1);
    if (row.names[0].empty() || (row.playing && row.names[1].empty())) return false;
    read_tail(item, row);
    return true;
}

/// The list's answer: 100 rows of the keys the client reads, each under 1 KiB with
/// every text at its longest, and as much again for rows the client skips
/// (other games, unlisted rooms), fit in 256 KiB; the values of such an
/// answer, nested 6 deep, in 16384.
constexpr u64 list_max_bytes = 256 * 1024;
constexpr qknet::json::Limits list_values{16, 16384};

/// Asks for the list on a thread of its own, which reads the answer into rows.
std::shared_ptr<Online::ListFetch> fetch_list(const std::string& url, const std::string& game) {
    auto record = std::make_shared<Online::ListFetch>();
    std::thread([record, url, game] {
        const qknet::http::Answer a = qknet::http::request("GET", url, "", 8000, list_max_bytes);
        Online::ListFetch& f = *record;
        f.status = a.status;
        Value v;
        if (a.status == 200 && qknet::json::parse(a.body, v, list_values)) {
            f.json = 1;
            f.watch = row_flag(v.get("features").get("watch"));
            for (const Value& item : v.get("rooms").items) {
                Online::RoomRow row;
                if (read_row(item, game, row) && f.rows.size() <= 99) f.rows.push_back(std::move(row));
            }
            f.has_rooms = v.get("rooms").kind == qknet::json::kind_array;
            const Value& you = v.get("you");
            if (you.kind == qknet::json::kind_string && you.text.size() == 2) f.you = you.text;
        }
        f.done.exchange(1);
    }).detach();
    return record;
}

}  // namespace

void Online::take_list() {
    std::vector<RoomRow> old = std::move(rooms);
    rooms.clear();
    const s32 old_state = list_state;
    const u8 old_watch = watch_feature;
    const std::string old_you = you_country;
    ListFetch& f = *list_fetch;
    if (f.status != 200 || !f.json) {
        list_state = 2;
        // The first failure in a row keeps the rows on show; later ones empty them.
        if (++list_failures == 1) rooms = old;
    } else {
        list_failures = 0;
        watch_feature = f.watch;
        rooms = std::move(f.rows);
        list_state = f.has_rooms ? 1 : 3;
        if (!f.you.empty()) you_country = f.you;
    }
    if (list_state != old_state || watch_feature != old_watch || you_country != old_you || rooms != old) ++list_revision;
    list_fetch.reset();
}

const std::vector<Online::RoomRow>& Online::room_list(const OnlineSettings& s, bool force) {
    const double now = clock();
    if (now_ms == 0) now_ms = now;
    if (list_fetch && list_fetch->done.load()) take_list();
    if (list_fetch) return rooms;
    if (!force && now - list_asked_ms <= 15000) return rooms;
    const std::string base = list_lobby(s);
    if (base == "none" || identity.game_id.empty()) return rooms;
    list_asked_ms = now;
    if (list_state < 0) list_state = 0;
    list_fetch = fetch_list(base + "/v1/online", identity.game_id);
    return rooms;
}

s32 Online::players_online(const OnlineSettings& s) {
    const double now = clock();
    if (phase == 0 && !players_busy->load() && now - players_asked_ms > 30000 && !identity.game_id.empty()) {
        const std::string base = list_lobby(s);
        if (base != "none") {
            players_asked_ms = now;
            players_busy->exchange(true);
            std::thread([url = base + "/v1/random/count", body = game_json(*this), count = players_count,
                         busy = players_busy] {
                const qknet::http::Answer a = qknet::http::request("POST", url, body, 5000, 65536);
                Value v;
                if (a.status == 200 && parse_answer(a.body.data(), a.body.size(), v) &&
                    v.get("players").kind == qknet::json::kind_number)
                    count->exchange(static_cast<s32>(std::clamp(v.get("players").number, 0.0, 1000000.0)));
                busy->exchange(false);
            }).detach();
        }
    }
    return players_count->load();
}
