// What a hostile lobby costs the frame thread, each beside what the same
// answer cost it when it was read there: a message of the hosted room's
// socket taken by room_ws_poll from a socket the test lobby floods (read on
// the socket's own thread), against the frame reading such a message itself
// (a 4 KiB one, and the 1 MiB array of zeros that once stalled it); and a
// room list answer taken in as 100 finished rows, against the frame reading
// a 1 MiB answer. Needs the test lobby (python3-aiohttp).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "lobby/lobby_server.h"
#include "net/http/http.h"
#include "net/json.h"
#include "online/online.h"

namespace {
namespace bench_lobby_frame {

double wall_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

/// A JSON array of zeros size bytes long, as the hostile lobby sends.
std::string zeros(std::size_t size) {
    std::string s = "[0";
    while (s.size() + 3 <= size) s += ",0";
    return s + "]";
}

/// A list answer of 100 rooms, then rooms of another game up to size bytes.
std::string big_list(std::size_t size) {
    std::string s = R"({"features":{"watch":true},"you":"DE","rooms":[)";
    for (int i = 0; i < 100; ++i)
        s += std::string(i ? "," : "") + R"({"game":"qk1","code":"KXQ4M7","state":"open","p1":{"name":"HOST)" +
             std::to_string(i) + R"("},"queue":0})";
    const std::string filler = R"(,{"game":"another","code":"AAAAAA","name":")" + std::string(900, 'x') +
                               R"(","p1":{"name":"NOBODY"}})";
    while (s.size() < size) s += filler;
    return s + "]}";
}

struct Client {
    kestrel board{boot_program::regions()};
    Online online{board, true};
};

qklobby_test::LobbyServer& flooding_lobby() {
    static qklobby_test::LobbyServer server([] {
        qklobby_test::LobbyServer::Options o;
        o.hostile = "room-flood";
        return o;
    }());
    return server;
}

/// The frame's cost of one message of a room socket the lobby floods: one
/// pass's room_ws_poll that took it (the waits for the socket not counted).
void online_room_message_taken(benchmark::State& state) {
    if (!flooding_lobby().running()) return state.SkipWithError(flooding_lobby().error().c_str());
    Client c;
    Online& o = c.online;
    o.lobby = flooding_lobby().url();
    o.code = "KXQ4M7";
    o.room_key = "00ff";
    o.now_ms = 1;
    Online::RoomWait w;
    for (auto _ : state) {
        double spent = 0;
        for (;;) {
            o.now_ms += 1;  // a pass of its own
            const auto t0 = std::chrono::steady_clock::now();
            const bool took = o.room_ws_poll(w);
            const auto t1 = std::chrono::steady_clock::now();
            if (took) {
                spent = std::chrono::duration<double>(t1 - t0).count();
                break;
            }
            if (!o.room_ws) return state.SkipWithError("the socket closed");
            std::this_thread::yield();
        }
        state.SetIterationTime(spent);
        benchmark::DoNotOptimize(w.json);
    }
}

/// The baseline: the frame reading a room message itself, as it did.
void online_room_message_read_here(benchmark::State& state) {
    const std::string text = zeros(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        qknet::json::Value v;
        benchmark::DoNotOptimize(parse_answer(text.data(), text.size(), v));
    }
    state.SetBytesProcessed(static_cast<s64>(state.iterations() * static_cast<s64>(text.size())));
}

/// The frame's cost of a list answer: 100 finished rows taken in and compared
/// with the rows before (the request's thread made them).
void online_list_answer_taken(benchmark::State& state) {
    Client c;
    Online& o = c.online;
    o.identity.game_id = "qk1";
    OnlineSettings s;
    s.lobby = "http://127.0.0.1:9";
    std::vector<Online::RoomRow> rows(100);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].code = "KXQ4M7";
        rows[i].name = "ROOM " + std::to_string(i);
        rows[i].names[0] = "HOST" + std::to_string(i);
        rows[i].countries[0] = "DE";
    }
    const double now = wall_ms();
    o.clock = [now] { return now; };
    o.list_asked_ms = now;  // no new request goes out
    for (auto _ : state) {
        auto f = std::make_shared<Online::ListFetch>();
        f->status = 200;
        f->json = 1;
        f->has_rooms = 1;
        f->rows = rows;
        f->rows[0].watchers = static_cast<s32>(state.iterations() & 1);  // the list changes every time
        f->done.store(1);
        o.list_fetch = std::move(f);
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(o.room_list(s, false).size());
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}

/// The baseline: the frame reading a 1 MiB list answer itself, as it did
/// (its rows not even made).
void online_list_answer_read_here(benchmark::State& state) {
    const std::string text = big_list(1 << 20);
    for (auto _ : state) {
        qknet::json::Value v;
        benchmark::DoNotOptimize(parse_answer(text.data(), text.size(), v));
    }
    state.SetBytesProcessed(static_cast<s64>(state.iterations() * static_cast<s64>(text.size())));
}

BENCHMARK(online_room_message_taken)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(online_room_message_read_here)->Arg(4000)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(online_list_answer_taken)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(online_list_answer_read_here)->Unit(benchmark::kMillisecond);

}  // namespace bench_lobby_frame
}  // namespace
