// quit() in a child process of its own, as the flag is never cleared: a held
// request closes at once, a new one gives "quitting" without being counted, an
// open socket ends, and the process exits with a lookup thread still running.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "http_test_support.h"

namespace qknet_http_test {

namespace {

using qknet::http::Answer;
using qknet::http::Socket;

int failures = 0;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "quit check failed: %s\n", what);
    ++failures;
}

void quit_checks() {
    LobbyServer& server = lobby();
    if (!server.running()) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        std::exit(2);
    }
    // A lookup that never comes back, so that its thread runs when the process exits.
    qknet::http::set_resolver([](const std::string&, std::vector<std::string>&) {
        std::this_thread::sleep_for(std::chrono::hours(1));
        return false;
    });
    Answer held, looking;
    std::thread holder([&] { held = qknet::http::request("GET", server.url() + "/test/hold?ms=20000", "", 20000, 65536); });
    std::thread looker([&] { looking = qknet::http::request("GET", "https://lobby.invalid/", "", 20000, 65536); });
    Socket socket(server.url() + "/test/ws/echo");
    check(eventually([&] { return socket.state() == 1; }), "the socket opens");
    check(eventually([&] { return !qklobby_test::requests_to(server.log(), "/test/hold").empty(); }),
          "the held request reaches the lobby");
    check(qknet::http::in_flight() == 3, "three transfers in flight");

    const Clock::time_point start = Clock::now();
    qknet::http::quit();
    holder.join();
    looker.join();
    // At once beside the 20 s they would wait: a bound a busy machine keeps.
    check(ms_since(start) < 3000, "quit closes transfers at once");
    check(held.error == reach_error(12017), "the held request was closed");
    check(looking.error == reach_error(12017), "the lookup was closed");
    check(eventually([&] { return socket.state() == 2; }, 1000), "the socket ends");
    check(socket.error() == "the connection ended", "the socket's reason");

    const Answer late = qknet::http::request("GET", server.url() + "/test/echo", "", 5000, 65536);
    check(late.status == 0 && late.error == "quitting", "a new request is quitting");
    check(qknet::http::in_flight() == 0, "nothing counted");
    qknet::http::Client client;
    check(client.request("GET", server.url() + "/test/echo", "", 5000, 65536).error == "quitting",
          "a client's request is quitting");
    Socket refused(server.url() + "/test/ws/echo");
    check(eventually([&] { return refused.state() == 2; }, 1000), "a new socket closes");
    check(refused.error() == "a bad address for the online service", "a new socket's reason");
}

void quit_run() {
    quit_checks();  // its sockets are gone when it returns; the lookup's thread still runs
    std::exit(failures == 0 ? 0 : 1);
}

TEST(HttpQuit, ClosesEverythingAndRefusesWhatComesAfter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quit_run(), testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace qknet_http_test
