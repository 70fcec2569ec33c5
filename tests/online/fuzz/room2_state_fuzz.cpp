// libFuzzer target over the room socket's messages and the room state they
// carry: any text is read or ignored without a fault, and what is read stays
// within its bounds (numbers clamped, names cleaned, keys and codes of their
// format or empty).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "online/room2_state.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool in(long long v, long long lo, long long hi) { return v >= lo && v <= hi; }

void check_name(const std::string& name) {
    check(name.size() <= 10);
    for (const char c : name) check(std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-!?").find(c) != std::string_view::npos);
}

void check_entry(const Room2Entry& e) {
    check_name(e.name);
    check(e.country.empty() || e.country.size() == 2);
}

void check_state(const Room2State& s) {
    check(in(s.ready_ms, 1000, 120000));
    check(in(s.rules.max, 0, 99));
    check(in(s.order_n, -1, 1 << 30));
    check(in(s.n, 0, 1 << 30) && in(s.last_n, -1, 1 << 30) && in(s.match_n, -1, 1 << 30));
    check(in(s.seat_n, 0, 1 << 30));
    check(in(s.streak, 0, 9999) && in(s.match_streak, 0, 9999));
    check(in(s.pos, -1, 99) && in(s.misses, 0, 9) && in(s.watchers, 0, 99));
    check(in(s.bar_ms, 0, 10000000) && in(s.check_pos, 0, 99) && in(s.check_left_ms, 0, 600000));
    check(s.room_name.size() <= 16);
    check(s.seat_wkey.empty() || s.seat_wkey.size() == 32);
    check(s.watch.empty() || s.watch.size() == 6);
    check(s.seated == !s.seat_token.empty());
    check(s.seated || (s.seat_role.empty() && s.seat_cands.empty()));
    for (const Room2Entry& e : s.seats) check_entry(e);
    for (const Room2Entry& e : s.line) check_entry(e);
    check_entry(s.seat_peer);
    check_name(s.match_holder);
    check_name(s.bar_name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input in a buffer of its own size, so a read past the text is caught.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Room2Message m = read_room2_message(text, false);
    if (m.kind == Room2Message::state) check_state(m.room);
    if (m.kind != Room2Message::state) check_state(Room2State{});
    check(read_room2_message(text, true).kind == Room2Message::ignored);
    return 0;
}
