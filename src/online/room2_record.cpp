// The membership record and its small queries, the settings resend queue,
// and the rooms' record of the online client.

#include <algorithm>
#include <chrono>

#include "net/http/http.h"
#include "net/room_link.h"
#include "online/room2.h"

// Answers who is ahead in the line and who plays next, and keeps a page revision that rises when
// the page's content changes. The resend queue holds at most one message per operation and refuses
// one whose serial has been replaced. The rooms' record starts with a wall clock in milliseconds.
Online::Room2::Room2() = default;

// The link goes through its virtual destructor; the socket's last share may
// wait for its thread, so the room loop hands it away before this runs.
Online::Room2::~Room2() = default;

// Counts the READY entries up to this member's own, which counts in any case, so 1 means next. At
// place 3 behind one READY and one AWAY entry the answer is 2; 0 means no turn to tell.
int Online::Room2::ahead_in_line() const {
    if (place <= 0 || !ready_shown) return 0;
    if (static_cast<s32>(line.size()) < place) return 0;
    int count = 0;
    for (s32 i = 0; i < place; ++i)
        if (line[i].ready || i == place - 1) ++count;
    return count;
}

std::string Online::Room2::next_name() const {
    if (check_running && check_place >= 1 && check_place <= static_cast<s32>(line.size()))
        return line[check_place - 1].name;
    for (const Room2Entry& e : line)
        if (e.ready) return e.name;
    return {};
}

std::string Online::Room2::next_after_loss() const {
    // room2_apply leaves seat_side alone when the seat is gone, so it still names the side this
    // member held, and whoever sits there now is the answer.
    if (place != 0) {
        if (seat_side == "a" && seat_present[0]) return seats[0].name;
        if (seat_side == "b" && seat_present[1]) return seats[1].name;
    }
    return next_name();
}

void Online::Room2::update_revision() {
    // Fields are kept apart by a byte no cleaned text holds.
    std::string s;
    const auto put = [&s](const std::string& text) {
        s += text;
        s += '\x1f';
    };
    const auto put_int = [&put](long long n) { put(std::to_string(n)); };
    put(room_name);
    put_int(owner_key.empty() ? 0 : 1);
    put_int(listed);
    put(watch_code);
    for (int i = 0; i < 2; ++i) {
        if (!seat_present[i]) {
            put("-");
            continue;
        }
        put(seats[i].name);
        put(seats[i].country);
        put_int(seats[i].ready);
    }
    put_int(check_running);
    put_int(check_asks);
    put_int(check_place);
    put_int(watchers);
    put_int(ready_shown);
    put_int(place);
    put_int(watcher);
    put_int(streak);
    put(holder);
    for (const Room2Entry& e : line) {
        put(e.name);
        put_int(e.ready);
    }
    if (s != page_signature) {
        page_signature = std::move(s);
        ++page_revision;
    }
}

// The new serial makes a late queue_resend fail: if "ready" had 4 and gets 5 here, a resend
// carrying 4 is refused.
s32 Online::Room2Resends::drop_resends(const std::string& op) {
    std::erase_if(queued, [&op](const Resend& r) { return r.op == op; });
    ++last_serial;
    for (auto& [name, serial] : newest) {
        if (name == op) {
            serial = last_serial;
            return last_serial;
        }
    }
    newest.emplace_back(op, last_serial);
    return last_serial;
}

s32 Online::Room2Resends::newest_of(const std::string& op) const {
    for (const auto& [name, serial] : newest)
        if (name == op) return serial;
    return 0;
}

bool Online::Room2Resends::queue_resend(const std::string& op, const std::string& body, s32 serial, s32 attempt,
                                        double now) {
    if (newest_of(op) != serial || attempt > 4) return false;
    std::erase_if(queued, [&op](const Resend& r) { return r.op == op; });
    // The wait doubles: attempts 1 to 4 wait 3, 6, 12 and 24 s, and a fifth was refused above.
    queued.push_back({op, body, serial, attempt, now + 3000.0 * static_cast<double>(1 << std::max(attempt - 1, 0))});
    return true;
}

void Online::Room2Resends::clear() {
    last_serial = 0;
    newest.clear();
    queued.clear();
}

Online::Rooms::Rooms()
    : wall_ms([] {
          return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
      }) {}

Online::Rooms::~Rooms() = default;
