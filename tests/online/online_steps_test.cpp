// The starts, the stop, relay gathering and the room poll one step at a time
// against the lobby's scripted answers, on a clock the test moves: the status
// line, the failed step, the notice, the log line and when the next request
// goes out.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "online/shared_texts.h"
#include "lobby_case.h"
#include "lobby_server.h"
#include "net/http/http.h"
#include "net/json.h"
#include "net/room_link.h"
#include "online_rig.h"
#include "room_link_support.h"
#include "scoped_env.h"
#include "session_harness.h"

namespace {

using namespace online_test;
using qklobby_test::eventually;
using qklobby_test::LobbyServer;

struct OnlineSteps : LobbyCase {
    OnlineSettings settings() { return Player::settings_for(lobby().url()); }
    /// Waits for the job in flight, then one poll at t.
    void answer(double t) {
        if (p.online.job) ASSERT_TRUE(eventually([&] { return p.online.job->done.load() != 0; }, 10000));
        p.at(t);
        p.online.room_poll();
    }
    /// Polls at t until the step is reached (answers taken as they come).
    void reach(int step, double t) {
        for (int i = 0; i < 50 && p.online.poll_step != step && p.online.phase != 0; ++i) answer(t);
        ASSERT_EQ(p.online.poll_step, step) << tr::render_english(p.online.status);
    }
    /// The failure the activity ended with: status, failed step and the notice of kind 2.
    void failed_with(const std::string& english, int step) {
        EXPECT_EQ(p.online.phase, 0);
        EXPECT_EQ(tr::render_english(p.online.status), english);
        EXPECT_EQ(p.online.failed_step, step);
        ASSERT_FALSE(p.online.notices.empty());
        EXPECT_EQ(p.online.notices.back().kind, 2);
        EXPECT_EQ(tr::render_english(p.online.notices.back().text), english);
        EXPECT_TRUE(logged("online: room: " + english));
    }
};

TEST_F(OnlineSteps, StartsRefuseWhatTheyCannotUse) {
    tr::line line;
    EXPECT_FALSE(p.online.retry(settings(), line));
    EXPECT_EQ(line.id, tr::NOTHING_TO_TRY);
    EXPECT_FALSE(p.online.play_again(settings(), line));
    EXPECT_EQ(line.id, tr::NO_MATCH_AGAIN);
    EXPECT_FALSE(p.online.host_code(Player::settings_for("http://lobby.example"), line, ""));
    EXPECT_EQ(line.id, tr::LOBBY_NOT_HTTPS);
    EXPECT_FALSE(p.online.find_random(Player::settings_for("none"), line));
    EXPECT_EQ(line.id, tr::NO_LOBBY);
    {
        const scoped_env none("QK_LOBBY", nullptr);
        EXPECT_FALSE(p.online.join_code(Player::settings_for(""), "KXQ4M7", line, false));
        EXPECT_EQ(line.id, tr::NO_LOBBY);
    }
    // A bad code is refused before anything stops.
    ASSERT_TRUE(p.online.find_random(settings(), line));
    const u32 stops = p.online.stop_count;
    EXPECT_FALSE(p.online.join_code(settings(), "KXQ-4M", line, false));
    EXPECT_EQ(line.id, tr::ROOM_CODE_BAD);
    EXPECT_FALSE(p.online.peek_code(settings(), "KXQ4", line));
    EXPECT_EQ(line.id, tr::CODE_BAD);
    EXPECT_EQ(p.online.stop_count, stops);
    EXPECT_EQ(p.online.kind, 5);
    EXPECT_EQ(p.online.phase, 2);
    // A code is cleaned; the start stops the search.
    ASSERT_TRUE(p.online.join_code(settings(), "kxq-4m7", line, false));
    EXPECT_EQ(p.online.code, "KXQ4M7");
    EXPECT_EQ(p.online.kind, 2);
    EXPECT_EQ(p.online.join_deadline_ms, 0) << "no waiting unless asked";
    EXPECT_EQ(p.online.identity.game_id, "qk1") << "the identity is written at the first start";
    EXPECT_TRUE(logged("online: joining room KXQ-4M7: getting ready (v1.5.0, game files "));
    ASSERT_TRUE(p.online.retry(settings(), line));
    EXPECT_EQ(p.online.code, "KXQ4M7");
}

TEST_F(OnlineSteps, ARefusedStartKeepsTheLastMatchAStartUnderWayClearsIt) {
    // The match-over page offers Play again and New opponent and keeps showing
    // the record when they are refused; a start that goes ahead forgets it.
    struct Case {
        const char* what;
        std::function<bool(Online&, tr::line&)> start;
        int refused_with;  ///< a message id, -1 when the start goes on, -2 refused with the system's words
    };
    const std::string good = lobby().url();
    auto again = [](std::string lobby_url, u8 side, u8 via_lobby, std::string address = "127.0.0.1:9000") {
        return [=](Online& o, tr::line& line) {
            OnlineSettings s = Player::settings_for(lobby_url);
            s.address = address;
            s.port = free_udp_port();
            o.last_match.side = side;
            o.last_match.via_lobby = via_lobby;
            return o.play_again(s, line);
        };
    };
    // The start with every socket refused its port.
    auto unbound = [this](std::function<bool(Online&, tr::line&)> start) {
        return [this, start](Online& o, tr::line& line) {
            p.sockets.fail_binds = 100;
            const bool started = start(o, line);
            p.sockets.fail_binds = 0;
            return started;
        };
    };
    const Case cases[] = {
        {"host again without a lobby", again("none", 1, 1), tr::NO_LOBBY},
        {"join again, lobby not https", again("http://lobby.example", 0, 1), tr::LOBBY_NOT_HTTPS},
        {"join again by address, none typed", again(good, 0, 0, ""), tr::ADDR_TYPE_FIRST},
        {"new opponent without a lobby",
         [](Online& o, tr::line& line) { return o.find_random(Player::settings_for("none"), line); }, tr::NO_LOBBY},
        {"watch again without a lobby",
         [](Online& o, tr::line& line) { return o.watch_begin(Player::settings_for("none"), "ABCDEF", line); },
         tr::NO_LOBBY},
        {"host again, the room link's socket refused", unbound(again(good, 1, 1)), -2},
        {"host again by address, the port refused", unbound(again(good, 1, 0)), -2},
        {"host again", again(good, 1, 1), -1},
        {"join again", again(good, 0, 1), -1},
        {"host again by address", again(good, 1, 0), -1},
        {"join again by address", again(good, 0, 0), -1},
        {"new opponent", [&](Online& o, tr::line& line) { return o.find_random(settings(), line); }, -1},
        {"watch again", [&](Online& o, tr::line& line) { return o.watch_begin(settings(), "ABCDEF", line); }, -1},
    };
    p.online.identity.game_id = "qk1";  // as once the online menu has opened
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p.online.stop_all();
        p.online.last_match = Online::LastMatch{};
        p.online.last_match.valid = 1;
        p.online.last_match.opponent = "BOB";
        p.online.last_match.code = "KXQ4M7";
        p.online.last_match.seconds = 75;
        tr::line line;
        const bool started = c.start(p.online, line);
        EXPECT_EQ(started, c.refused_with == -1) << tr::render_english(line);
        if (c.refused_with >= 0) EXPECT_EQ(line.id, c.refused_with);
        if (started) {
            EXPECT_FALSE(p.online.last_match.valid);
            EXPECT_EQ(p.online.last_match.opponent, "");
            continue;
        }
        EXPECT_FALSE(tr::render_english(line).empty());
        EXPECT_TRUE(p.online.last_match.valid);
        EXPECT_EQ(p.online.last_match.opponent, "BOB");
        EXPECT_EQ(p.online.last_match.seconds, 75);
        EXPECT_EQ(p.online.phase, 0);
        EXPECT_EQ(tr::render_english(p.online.status), "") << "a refusal is the caller's to show";
    }
    p.online.stop_all();
}

TEST_F(OnlineSteps, JoinAddressForms) {
    struct Case {
        std::string address;
        int fails_with;  ///< a message id, or -1 when the start goes on
        std::string peer;
    };
    const Case cases[] = {
        {"", tr::ADDR_TYPE_FIRST, ""},
        {":7000", tr::ADDR_TYPE_FIRST, ""},
        {"[::1", tr::ADDR_NO_BRACKET, ""},
        {"127.0.0.1:0", tr::ADDR_BAD_PORT, ""},
        {"127.0.0.1:70000", tr::ADDR_BAD_PORT, ""},
        {"127.0.0.1:99999999999999999999", tr::ADDR_BAD_PORT, ""},
        {"127.0.0.1:-5", tr::ADDR_BAD_PORT, ""},
        {"127.0.0.1:9000", -1, "127.0.0.1:9000"},
        {"127.0.0.1: +9001x", -1, "127.0.0.1:9001"},
        {"127.0.0.1", -1, "127.0.0.1"},
        {"127.0.0.1:7700", -1, "127.0.0.1"},
        {"[::1]:9000", -1, "::1:9000"},
        {"[::1]", -1, "::1"},
        {"::1", -1, "::1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        OnlineSettings s = settings();
        s.address = c.address;
        tr::line line;
        const bool started = p.online.join_address(s, line);
        EXPECT_EQ(started, c.fails_with < 0) << tr::render_english(line);
        if (c.fails_with >= 0) {
            EXPECT_EQ(line.id, c.fails_with);
            continue;
        }
        if (!started) continue;
        EXPECT_EQ(p.online.peer_address, c.peer);
        EXPECT_EQ(p.online.phase, 2);
        EXPECT_EQ(p.online.poll_step, 0);
        EXPECT_EQ(p.online.kind, 4);
    }
    EXPECT_TRUE(lobby().log().items.empty());
}

TEST_F(OnlineSteps, TheDelayOfARunningSession) {
    qknet_test::SessionPair pair({}, {}, 3, qknet_test::bytes(16, 1));
    p.online.session = std::move(pair.host.session);
    p.online.set_delay(20);
    EXPECT_EQ(p.online.session->tuning.input_delay, 15);
    EXPECT_FALSE(p.online.auto_delay);
    p.online.set_delay(-1);
    EXPECT_EQ(p.online.session->tuning.input_delay, 15) << "automatic: the tuner chooses";
    EXPECT_TRUE(p.online.auto_delay);
    EXPECT_EQ(p.online.tuner.frame_ms, 17.38400004450304);
    p.online.session.reset();
}

TEST_F(OnlineSteps, StoppingGivesTheLobbyBackWhatItGave) {
    tr::line line;
    // A search holding a ticket: the stop leaves the line at once.
    lobby().script("/v1/random", 200, R"({"ticket":"00ff00ff","players":3})");
    ASSERT_TRUE(p.online.find_random(settings(), line));
    reach(5, 2000);
    answer(2000);  // sends /v1/random
    answer(2000);  // takes the ticket
    ASSERT_EQ(p.online.ticket, "00ff00ff");
    EXPECT_EQ(p.online.players, 3);
    p.online.stop_all();
    ASSERT_TRUE(eventually([&] { return requests("/v1/random/leave") == 1; }));
    qknet::json::Value body;
    ASSERT_TRUE(qknet::json::parse(qklobby_test::requests_to(lobby().log(), "/v1/random/leave")[0].get("body").string(), body));
    EXPECT_EQ(body.get("ticket").string(), "00ff00ff");

    // The first /v1/random still unanswered: the ticket it brings is given back.
    lobby().reset();
    lobby().script("/v1/random", 200, R"({"ticket":"abcdef12","players":1})", 400);
    ASSERT_TRUE(p.online.find_random(settings(), line));
    reach(5, 3000);
    answer(3000);
    ASSERT_TRUE(p.online.job);
    p.online.stop_all();
    ASSERT_TRUE(eventually([&] { return requests("/v1/random/leave") == 1; }));
    ASSERT_TRUE(qknet::json::parse(qklobby_test::requests_to(lobby().log(), "/v1/random/leave")[0].get("body").string(), body));
    EXPECT_EQ(body.get("ticket").string(), "abcdef12");
    EXPECT_EQ(body.get("name").string(), "ANN");

    // Hosting before the lobby answered /v1/host: the room it names is closed.
    lobby().reset();
    lobby().script("/v1/host", 200, R"({"code":"KXQ4M7","key":"00ff","token":"1"})", 400);
    ASSERT_TRUE(p.online.host_code(settings(), line, ""));
    reach(2, 4000);
    p.online.stop_all();
    ASSERT_TRUE(eventually([&] { return requests("/v1/close") == 1; }));
    EXPECT_EQ(qklobby_test::requests_to(lobby().log(), "/v1/close")[0].get("body").string(),
              R"({"code":"KXQ4M7","key":"00ff"})");
}

TEST_F(OnlineSteps, PeekAnswers) {
    struct Case {
        int status;
        std::string body;
        int phase_after;
        std::string status_line;
    };
    const Case cases[] = {
        {404, R"({"error":"no_room"})", 2, ""},
        {200, R"({"state":"open","watch":false})", 2, ""},
        {200, R"({"state":"playing","watch":true})", 4, ""},
        {500, "{}", 0, "The online service had a problem (500): try again in a moment."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        lobby().script("/v1/peek", c.status, c.body);
        tr::line line;
        ASSERT_TRUE(p.online.peek_code(settings(), "kxq4m7", line));
        EXPECT_EQ(p.online.poll_step, 4);
        EXPECT_TRUE(logged("the code KXQ-4M7: asking the lobby what it is"));
        ASSERT_TRUE(eventually([&] { return p.online.peek_fetch->done.load() != 0; }));
        p.online.notices.clear();
        p.online.peek_answer();
        EXPECT_FALSE(p.online.peek_fetch);
        EXPECT_EQ(p.online.phase, c.phase_after);
        EXPECT_EQ(p.online.kind, c.phase_after == 4 ? 6 : 2);
        if (c.phase_after == 2) {
            EXPECT_EQ(p.online.poll_step, 1) << "joining the code";
            EXPECT_EQ(p.online.code, "KXQ4M7");
        } else if (c.phase_after == 4) {
            // A room being played that may be watched: its match is watched.
            EXPECT_EQ(p.online.watch_code, "KXQ4M7");
            EXPECT_TRUE(p.online.notices.empty());
            p.online.stop_all();
        } else {
            // 500: the lobby's line.
            EXPECT_EQ(tr::render_english(p.online.status), c.status_line);
            ASSERT_EQ(p.online.notices.size(), 1u);
            EXPECT_EQ(p.online.notices[0].kind, 2);
            if (c.status == 500) EXPECT_EQ(p.online.failed_step, 4);
        }
    }
}

TEST_F(OnlineSteps, GatheringJob) {
    const auto run = [&](const std::string& turn_answer, int status, std::vector<std::string>& asked) {
        lobby().reset();
        lobby().script("/v1/turn", status, turn_answer);
        p.online.resolve = [&asked](const std::string& host, u16 port) {
            asked.push_back(host + " " + std::to_string(port));
            return host.rfind("10.", 0) == 0 ? host + ":" + std::to_string(port) : std::string();
        };
        auto job = std::make_shared<Online::Job>();
        p.online.gather(lobby().url(), "{}")(*job);
        return job;
    };
    std::vector<std::string> asked;
    std::shared_ptr<Online::Job> j = run(R"({"country":"FR","servers":[{"host":"nowhere","port":3478,"username":"u1","credential":"c1"},
        {"host":"10.0.0.2","port":70000,"username":"u2","credential":"c2"},
        {"host":"10.0.0.3","port":5,"username":"u3","credential":"c3"}]})",
                        200, asked);
    EXPECT_EQ(j->status, 200);
    EXPECT_EQ(j->country, "FR");
    EXPECT_EQ(j->relay_address, "10.0.0.2:65535");
    EXPECT_EQ(j->relay_user, "u2");
    EXPECT_EQ(j->relay_credential, "c2");
    EXPECT_EQ(j->stun_server, "") << "stun.invalid does not resolve";
    EXPECT_EQ(asked, (std::vector<std::string>{"stun.invalid 3478", "nowhere 3478", "10.0.0.2 65535"}));

    asked.clear();
    j = run(R"({"servers":[{"host":"10.0.0.9","port":-1},{"host":"10.0.0.8"}]})", 200, asked);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], "10.0.0.9 0");
    EXPECT_EQ(j->relay_address, "10.0.0.9:0");
    asked.clear();
    j = run(R"({"servers":[{"host":"10.0.0.9","port":1e300}],"country":7})", 200, asked);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], "10.0.0.9 65535");
    EXPECT_EQ(j->country, "");
    // A number past a double is no JSON: no relay, nothing looked up.
    asked.clear();
    j = run(R"({"servers":[{"host":"10.0.0.9","port":1e400}]})", 200, asked);
    EXPECT_EQ(asked, (std::vector<std::string>{"stun.invalid 3478"}));
    EXPECT_EQ(j->relay_address, "");
    j = run(R"({"servers":[{"host":"10.0.0.9","port":5}]})", 503, asked);
    EXPECT_EQ(j->status, 503);
    EXPECT_EQ(j->relay_address, "");
    p.online.resolve = numeric_only;  // asked goes out of scope
}

TEST_F(OnlineSteps, GatheringFailures) {
    struct Case {
        const char* what;
        bool random;
        bool hide_ip;
        int status;
        std::string answer;
        std::string line;
        std::string log;
    };
    const Case cases[] = {
        {"no answer, quick match", true, false, 0, "", "Online is unavailable right now.",
         "no relay: the online service wasn't reached (couldn't reach the online service (error 12030))"},
        {"no answer, hosting", false, false, 0, "",
         "Can't reach the online service right now. On the same network you can still play by address (More).",
         "no relay: the online service wasn't reached"},
        {"hidden address, no relay given", false, true, 200, R"({"servers":[]})",
         "Hide my IP address is on, but the relay couldn't be reached. A firewall may be blocking the game (allow it), "
         "or try again, or turn Hide my IP address off (Online > Settings).",
         "no relay: the online service gave none (200)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lobby().reset();
        lobby().script("/v1/turn", c.status, c.answer);
        OnlineSettings s = settings();
        s.hide_ip = c.hide_ip;
        tr::line line;
        ASSERT_TRUE(c.random ? p.online.find_random(s, line) : p.online.host_code(s, line, ""));
        for (int i = 0; i < 5 && p.online.phase != 0; ++i) answer(5000);
        failed_with(c.line, 1);
        EXPECT_TRUE(logged(c.log));
    }
}

TEST_F(OnlineSteps, AHiddenAddressTriesTheRelayAgainThenGivesUp) {
    // A relay that never answers: a UDP port of the test's that reads nothing.
    qknet_test::LoopbackSocket silent;
    lobby().script("/v1/turn", 200,
                   R"({"servers":[{"host":"127.0.0.1","port":)" + silent.address().substr(10) +
                       R"(,"username":"who","credential":"secret"}]})");
    OnlineSettings s = settings();
    s.hide_ip = 1;
    tr::line line;
    ASSERT_TRUE(p.online.host_code(s, line, ""));
    double t = 10000;
    for (int i = 0; i < 400 && p.online.phase != 0; ++i) answer(t += 500);
    EXPECT_TRUE(logged("): asking it again from a new port (1 of 2)"));
    EXPECT_TRUE(logged("): asking it again from a new port, on its port 53 (2 of 2)"));
    failed_with("Hide my IP address is on, but the relay couldn't be reached. A firewall may be blocking the game "
                "(allow it), or try again, or turn Hide my IP address off (Online > Settings).",
                1);
    EXPECT_EQ(p.online.relay_retries, 2);
    // The second retry asked the relay's port 53.
    bool port53 = false;
    for (const auto& sent : p.sockets.sent) port53 |= sent.to.port() == 53 && sent.data.size() > 20;
    EXPECT_TRUE(port53);
    EXPECT_FALSE(logged("secret"));
    EXPECT_FALSE(logged("who"));
}

TEST_F(OnlineSteps, TheHostWaitsOverHttpsWithTroubleLines) {
    lobby().script("/v1/room/ws", 404, R"({"error":"no_room"})", 0, -1);
    // The first three waits go unanswered (the first goes out as soon as the socket is refused).
    lobby().script("/v1/wait", 0, "", 0, 3);
    tr::line line;
    ASSERT_TRUE(p.online.host_code(settings(), line, ""));
    reach(3, 1000);
    EXPECT_TRUE(logged("room " + room_code_text(p.online) + " open: waiting for a player"));
    // The socket is refused: over HTTPS from then on.
    ASSERT_TRUE(eventually([&] {
        p.online.room_poll();
        return p.online.room_ws_off != 0;
    }));
    EXPECT_TRUE(logged("no WebSocket to the room (the lobby said 404): waiting over HTTPS"));
    // Three waits without an answer, then one: 2 s apart, the third's after
    // the back-off of three failures in a row (4 s from the last request).
    double t = 1000;
    for (int n = 1; n <= 3; ++n) {
        answer(t);  // sends /v1/wait if due
        answer(t);  // takes its failure
        const double after = n < 3 ? 2000 : 4000;
        EXPECT_EQ(p.online.tries, n);
        EXPECT_EQ(p.online.next_try_ms, t + after);
        EXPECT_EQ(p.online.status2.id, n == 3 ? int(tr::LOBBY_TROUBLE) : -1);
        // Nothing goes out before the time.
        p.at(t + after - 1);
        p.online.room_poll();
        EXPECT_FALSE(p.online.job);
        t += after;
    }
    EXPECT_EQ(count_logged("waiting: couldn't reach the online service"), 3);
    answer(t);
    answer(t);  // the lobby's own answer: no guest yet
    EXPECT_EQ(p.online.tries, 0);
    EXPECT_EQ(p.online.status2.id, -1) << "the trouble line goes with the first answer";
    EXPECT_EQ(p.online.poll_step, 3);
}

// A lobby that answers its long polls at once with nothing: asked at most
// once a second, then 2, 4 and 8 s apart; a poll the lobby held is asked again
// at once, and an answer with something in it ends the back-off.
TEST_F(OnlineSteps, LongPollsAnsweredAtOnceAreSpacedOut) {
    struct Case {
        const char* what;
        bool random;
    };
    for (const Case& c : {Case{"the host's /v1/wait", false}, Case{"the random search", true}}) {
        SCOPED_TRACE(c.what);
        lobby().reset();
        tr::line line;
        if (c.random) {
            lobby().script("/v1/random", 200, R"({"ticket":"t1","players":3})", 0, -1);
            lobby().script("/v1/random/wait", 200, R"({"ticket":"t1","players":3})", 0, -1);
            ASSERT_TRUE(p.online.find_random(settings(), line));
            reach(5, 1000);
        } else {
            lobby().script("/v1/room/ws", 404, R"({"error":"no_room"})", 0, -1);
            lobby().script("/v1/wait", 200, "{}", 0, -1);
            ASSERT_TRUE(p.online.host_code(settings(), line, ""));
            reach(3, 1000);
            ASSERT_TRUE(eventually([&] {
                p.online.room_poll();
                return p.online.room_ws_off != 0;
            }));
        }
        // 30 s of frames, 100 ms apart: when each request went out.
        std::vector<double> sent_at;
        if (p.online.long_poll_ms > 0) sent_at.push_back(p.online.long_poll_ms);
        for (double t = 1000; t <= 31000; t += 100) {
            const double before = p.online.long_poll_ms;
            answer(t);
            if (p.online.long_poll_ms != before) sent_at.push_back(t);
        }
        std::vector<double> gaps;
        for (std::size_t i = 1; i < sent_at.size(); ++i) gaps.push_back(sent_at[i] - sent_at[i - 1]);
        ASSERT_GE(gaps.size(), 5u) << "starts at " << sent_at[0];
        gaps.resize(5);
        EXPECT_EQ(gaps, (std::vector<double>{1000, 2000, 4000, 8000, 8000})) << "starts at " << sent_at[0];
        EXPECT_EQ(p.online.phase, c.random ? 2 : 1);

        // A poll the lobby held (answered 5 s after it went out) is asked again at once.
        ASSERT_FALSE(p.online.job);
        const double held_from = p.online.next_try_ms;
        answer(held_from);  // goes out
        ASSERT_EQ(p.online.long_poll_ms, held_from);
        answer(held_from + 5000);  // its answer
        answer(held_from + 5000);  // the next, at once
        EXPECT_EQ(p.online.long_poll_ms, held_from + 5000);
        p.online.stop_all();
    }
}

// A lobby that floods the room socket: each message is read on the socket's
// thread, a pass takes a few at most, and the guest among them still comes.
TEST_F(OnlineSteps, AFloodedRoomSocketCostsAPassAFewMessagesAndLosesNone) {
    LobbyServer::Options options;
    options.hostile = "room-flood,guest-after=300";
    LobbyServer hostile(options);
    ASSERT_TRUE(hostile.running()) << hostile.error();
    tr::line line;
    ASSERT_TRUE(p.online.host_code(Player::settings_for(hostile.url()), line, ""));
    reach(3, 1000);
    double t = 1000;
    int most = 0, passes = 0;
    while (p.online.poll_step == 3 && passes < 20000) {
        p.at(t += 16);
        ++passes;
        // Asked again and again in one pass: a few messages at most.
        for (int i = 0; i < 10 && p.online.poll_step == 3; ++i) p.online.room_poll();
        if (p.online.room_ws_pass_ms == t) most = std::max(most, p.online.room_ws_taken);
        if (p.online.poll_step == 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LE(most, 4);
    EXPECT_GE(most, 1);
    ASSERT_EQ(p.online.poll_step, 6) << "the guest after 300 junk messages";
    EXPECT_EQ(p.online.peer_name, "FLOOD");
    EXPECT_TRUE(logged("a player joined the room (FLOOD)"));
}

TEST_F(OnlineSteps, TheRoomsSocketClosesAndIsGivenUp) {
    // Six sockets closed at once, each within a minute of its opening.
    lobby().script("/v1/room/ws", 101, "", 0, 6);
    tr::line line;
    ASSERT_TRUE(p.online.host_code(settings(), line, ""));
    reach(3, 1000);
    double t = 1000;
    for (int closes = 1; closes <= 6; ++closes) {
        p.at(t);
        ASSERT_TRUE(eventually([&] {
            p.online.room_poll();
            return !p.online.room_ws && p.online.room_ws_retry_ms == t + 2000;
        })) << closes;
        EXPECT_EQ(p.online.room_ws_fails, closes);
        t += 2000;
    }
    EXPECT_EQ(count_logged("the room's WebSocket closed (the connection ended): again in a moment"), 5);
    EXPECT_TRUE(logged("no WebSocket to the room (the lobby said 101): waiting over HTTPS"));
    EXPECT_TRUE(p.online.room_ws_off);
    // Over HTTPS from now on, at once.
    EXPECT_TRUE(eventually([&] {
        p.online.room_poll();
        return requests("/v1/wait") >= 1;
    }));
}

TEST_F(OnlineSteps, ASocketOpenOverAMinuteCountsAfresh) {
    lobby().script("/v1/room/ws", 101, "", 0, 1);
    tr::line line;
    ASSERT_TRUE(p.online.host_code(settings(), line, ""));
    reach(3, 1000);
    p.online.room_ws_fails = 4;
    // Opened at 1000; its close seen more than a minute later.
    p.at(1000);
    p.online.room_poll();
    ASSERT_TRUE(p.online.room_ws);
    p.at(62000);
    ASSERT_TRUE(eventually([&] {
        p.online.room_poll();
        return !p.online.room_ws;
    }));
    EXPECT_EQ(p.online.room_ws_fails, 1);
}

TEST_F(OnlineSteps, NoRoomOnTheSocketEndsTheRoom) {
    tr::line line;
    ASSERT_TRUE(p.online.host_code(settings(), line, ""));
    reach(3, 1000);
    ASSERT_TRUE(eventually([&] {
        p.online.room_poll();
        return p.online.room_ws && p.online.room_ws->state() == 1;
    }));
    const std::string room = p.online.code;
    lobby().control("POST", "/test/drop_room", R"({"code":")" + room + R"("})");
    ASSERT_TRUE(eventually([&] {
        p.online.room_poll();
        return p.online.phase == 0;
    }));
    failed_with("The room closed (the online service lost it): host again for a new code.", 3);
}

TEST_F(OnlineSteps, AGuestWaitsForAMissingRoomAMinuteAndStandsInLine) {
    lobby().script("/v1/join", 404, R"({"error":"no_room"})", 0, -1);
    Player::settings_for(lobby().url());
    p.online.last_match.valid = 1;
    p.online.last_match.opponent = "BOB";
    tr::line line;
    ASSERT_TRUE(p.online.join_code(settings(), "KXQ4M7", line, true));
    EXPECT_EQ(p.online.join_deadline_ms, 61000);
    EXPECT_EQ(p.online.awaited_host, "BOB");
    reach(4, 1000);
    answer(1000);  // the first /v1/join's 404
    double t = 1000;
    while (p.online.phase != 0 && t < 70000) {
        EXPECT_EQ(p.online.next_try_ms, t + 4000);
        t += 4000;
        answer(t);  // sends it again
        answer(t);  // its 404
    }
    EXPECT_GE(t, 61000);
    EXPECT_LE(t, 65000);
    failed_with("There's no room KXQ-4M7. Check the code, and that the host is still on their Host page.", 4);

    // The line: places clamped, logged when the place changes, the deadline moved.
    struct Row {
        std::string body;
        int place, of;
        bool logs;
    };
    const Row rows[] = {
        {R"({"queued":3,"of":5})", 3, 5, true},   {R"({"queued":3,"of":5})", 3, 5, false},
        {R"({"queued":0,"of":0})", 1, 1, true},   {R"({"queued":150,"of":7})", 99, 99, true},
        {R"({"queued":2.9,"of":1e300})", 2, 99, true},
    };
    lobby().reset();
    // The first row answers the /v1/join that goes out as gathering ends.
    lobby().script("/v1/join", 409, rows[0].body);
    ASSERT_TRUE(p.online.join_code(settings(), "KXQ4M7", line, false));
    reach(4, 1000);
    t = 1000;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.body);
        if (&r != &rows[0]) lobby().script("/v1/join", 409, r.body);
        const int before = count_logged("in line for room KXQ-4M7: ");
        if (!p.online.job) answer(t);
        answer(t);
        EXPECT_EQ(p.online.queue_pos, r.place);
        EXPECT_EQ(p.online.queue_of, r.of);
        EXPECT_EQ(count_logged("in line for room KXQ-4M7: "), before + (r.logs ? 1 : 0));
        EXPECT_EQ(p.online.next_try_ms, t + 4000);
        EXPECT_EQ(p.online.join_deadline_ms, t + 20000);
        t += 4000;
        p.at(t);
    }
    EXPECT_TRUE(logged("in line for room KXQ-4M7: 3 of 5"));
}

TEST_F(OnlineSteps, TheRandomSearch) {
    tr::line line;
    ASSERT_TRUE(p.online.find_random(settings(), line));
    // Opponents to avoid: only the newest 8 of the last ten minutes are sent.
    for (int i = 0; i < 12; ++i) p.online.avoid.push_back({"ROOM" + std::string(1, char('A' + i)) + "2", 1000.0 * i});
    p.online.avoid.push_back({"OLD222", -700000});
    reach(5, 600500);
    lobby().script("/v1/random", 200, R"({"role":"host","code":"KXQ4M","key":"k","ticket":"11aa","players":2500000})");
    answer(600500);  // sends /v1/random
    ASSERT_TRUE(p.online.job);
    ASSERT_TRUE(eventually([&] { return p.online.job->done.load() != 0; }));
    const std::vector<qknet::json::Value> sent = qklobby_test::requests_to(lobby().log(), "/v1/random");
    ASSERT_EQ(sent.size(), 1u);
    qknet::json::Value body;
    ASSERT_TRUE(qknet::json::parse(sent[0].get("body").string(), body));
    EXPECT_EQ(body.get("avoid").strings(),
              (std::vector<std::string>{"ROOME2", "ROOMF2", "ROOMG2", "ROOMH2", "ROOMI2", "ROOMJ2", "ROOMK2", "ROOML2"}));
    EXPECT_EQ(body.get("qm_listed").kind, qknet::json::kind_bool);
    // A host answer with a five-letter code: still searching, with the new ticket,
    // asked again a second after the last request (the lobby answered at once).
    answer(600500);
    EXPECT_EQ(p.online.ticket, "11aa");
    EXPECT_EQ(p.online.players, 1000000);
    EXPECT_EQ(p.online.next_try_ms, 601500);
    // 404 with a ticket: a fresh /v1/random next, 2 s on (the second answer at once in a row).
    lobby().script("/v1/random/wait", 404, R"({"error":"no_ticket"})");
    answer(601500);
    answer(601500);
    EXPECT_EQ(p.online.ticket, "");
    EXPECT_EQ(requests("/v1/random/wait"), 1u);
    EXPECT_EQ(p.online.next_try_ms, 603500);
    // 429 and 5xx spacing, longer once answers at once in a row back off
    // (the fourth: 8 s), then three unanswered in a row end it.
    lobby().script("/v1/random", 429, "{}");
    answer(603500);
    answer(603500);
    EXPECT_EQ(p.online.next_try_ms, 613500);
    lobby().script("/v1/random", 503, "{}");
    answer(613500);
    answer(613500);
    EXPECT_EQ(p.online.next_try_ms, 621500);
    lobby().script("/v1/random", 0, "", 0, 3);
    double t = 621500;
    for (int n = 1; n <= 3; ++n) {
        answer(t);
        answer(t);
        if (n < 3) EXPECT_EQ(p.online.next_try_ms, t + 8000);
        t += 8000;
    }
    failed_with("Online is unavailable right now.", 5);
}

}  // namespace
