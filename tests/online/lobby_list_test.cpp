// The lobby's room list and the players count while idle: the two row forms
// with their drops and clamps (an answer kept as a file), the revision, the
// spacing of both requests on the test's clock, and the online page rebuilt
// or refreshed by menu_poll.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/menu/game_menu.h"
#include "online/menus/browser.h"
#include "online/menus/online_page.h"
#include "lobby_server.h"
#include "online_rig.h"
#include "scoped_env.h"

namespace {

using namespace online_test;
using qklobby_test::eventually;
using qklobby_test::LobbyServer;

// One server serves every test in the process and starts on first use; SetUp resets it, so the
// request counts start from zero in each test.
LobbyServer& list_lobby() {
    static LobbyServer server;
    return server;
}

// A missing file gives an empty text and no error here; the test that uses it then fails on its
// list state or rows.
std::string answer_file(const std::string& name) {
    std::ifstream in(std::string(QK_LOBBY_ANSWERS) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct LobbyList : testing::Test {
    Player p;

    // Each test gets a new Player, so revision, spacing and counts start afresh, but browser_state
    // is shared by the whole process and has to be cleared by hand. Without a game_id nothing is
    // sent at all, so the identity is set before any request.
    void SetUp() override {
        ASSERT_TRUE(list_lobby().running()) << list_lobby().error();
        list_lobby().reset();
        p.online.identity.game_id = "qk1";
        p.online.identity.version = "v1.5.0";
        p.online.identity.rom_id = 0x0123456789abcdefULL;
        online_menu::browser_state() = {};
    }
    OnlineSettings settings() { return Player::settings_for(list_lobby().url()); }
    std::size_t requests(const std::string& path) { return qklobby_test::requests_to(list_lobby().log(), path).size(); }
    /// Asks for the list at t (a request goes out if due), waits for its
    /// answer and takes it in with a second call.
    void list_at(double t, bool force = false) {
        // A request must be due at t, or force set. The second call comes at the same time without
        // force, so it takes the answer and starts no new request. A failed ASSERT returns from
        // this helper only, not from the test.
        p.at(t);
        p.online.room_list(settings(), force);
        ASSERT_TRUE(p.online.list_fetch);
        ASSERT_TRUE(eventually([&] { return p.online.list_fetch->done.load() != 0; }));
        p.online.room_list(settings(), false);
        ASSERT_FALSE(p.online.list_fetch);
    }
    /// Asks for the count at t and waits for its thread.
    s32 count_at(double t) {
        p.at(t);
        // This call starts the request and still returns the old count; the second, at the same
        // time, finds the next request not yet due and returns the new one.
        const s32 before = p.online.players_online(settings());
        EXPECT_TRUE(eventually([&] { return !p.online.players_busy->load(); }));
        (void)before;
        return p.online.players_online(settings());
    }
    static std::string rooms_of(const std::string& items) {
        return R"({"features":{"watch":true},"you":"DE","rooms":[)" + items + "]}";
    }
    // extra is pasted in as it stands and must start with a comma: KXQ4M7 with ,"since":1 gives
    // {"game":"qk1","code":"KXQ4M7","p1":{"name":"ANN"},"since":1}.
    static std::string first_form(const std::string& code, const std::string& extra = "") {
        return R"({"game":"qk1","code":")" + code + R"(","p1":{"name":"ANN"})" + extra + "}";
    }
};

Online::RoomRow row(u8 playing, u8 older, u8 locked, u8 random, std::string name, std::string code,
                    std::string watch, std::string n0, std::string n1, std::string c0, std::string c1,
                    std::string region, s32 t0, s32 t1, s32 round, s32 watchers, s32 since, s32 line, u8 room2,
                    s32 streak) {
    Online::RoomRow r;
    r.playing = playing;
    r.older = older;
    r.locked = locked;
    r.random = random;
    r.name = std::move(name);
    r.code = std::move(code);
    r.watch = std::move(watch);
    r.names[0] = std::move(n0);
    r.names[1] = std::move(n1);
    r.countries[0] = std::move(c0);
    r.countries[1] = std::move(c1);
    r.region = std::move(region);
    r.tally[0] = t0;
    r.tally[1] = t1;
    r.round = round;
    r.watchers = watchers;
    r.since = since;
    r.line = line;
    r.room2 = room2;
    r.streak = streak;
    return r;
}

TEST_F(LobbyList, RowsOfBothFormsWithTheirDropsAndClamps) {
    list_lobby().script("/v1/online", 200, answer_file("online_rows.json"));
    p.at(1000);
    EXPECT_TRUE(p.online.room_list(settings(), false).empty());
    EXPECT_EQ(p.online.list_state, 0) << "asked at once, no answer yet";
    ASSERT_TRUE(eventually([&] { return p.online.list_fetch->done.load() != 0; }));
    const std::vector<Online::RoomRow>& rows = p.online.room_list(settings(), false);
    EXPECT_EQ(p.online.list_state, 1);
    EXPECT_EQ(p.online.list_revision, 1u);
    EXPECT_TRUE(p.online.watch_feature);
    EXPECT_EQ(p.online.you_country, "DE");
    const std::vector<Online::RoomRow> expected = {
        row(0, 1, 0, 0, "ANN'S ROOM 1", "KXQ4M7", "", "ANN", "", "FR", "", "", 3, 99, 99, 0, 40, 99, 0, 0),
        row(1, 0, 0, 1, "", "", "WTC234", "CAT", "DOG", "", "JP", "US", 0, 0, 2, 10000000, 7, 0, 0, 0),
        row(0, 0, 1, 0, "LOCKED", "", "", "KEY", "", "", "", "", 0, 0, 0, 0, 0, 0, 0, 0),
        row(0, 0, 0, 0, "SECOND SEAT", "RMM222", "WTC237", "BOB", "", "DE", "", "", 0, 0, 0, 0, 0, 5, 1, 9999),
        row(1, 0, 1, 0, "TABLE", "", "", "P", "Q", "SE", "", "", 99, 0, 0, 0, 0, 0, 1, 0),
        row(0, 0, 0, 0, "", "KXQ4MC", "", "V AS TEXT", "", "", "", "", 0, 0, 0, 0, 0, 0, 0, 0),
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(rows[i] == expected[i]) << rows[i].name << " " << rows[i].code;
        // since is compared on its own: a change of since alone does not count as a change of the
        // list, as the revision test shows.
        EXPECT_EQ(rows[i].since, expected[i].since);
    }
    // The request as sent.
    const std::vector<qknet::json::Value> sent = qklobby_test::requests_to(list_lobby().log(), "/v1/online");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].get("method").string(), "GET");
}

TEST_F(LobbyList, AtMostAHundredRows) {
    std::string items;
    // All 150 rows carry the same code and 100 come out, so rows are not merged by code; the limit
    // alone cuts them.
    for (int i = 0; i < 150; ++i) items += (i ? "," : "") + first_form("KXQ4M7");
    list_lobby().script("/v1/online", 200, rooms_of(items));
    list_at(1000);
    EXPECT_EQ(p.online.rooms.size(), 100u);
}

// The answer is read into rows on its request's thread, within the bounds of
// what 100 rows need: the frame only takes finished rows.
TEST_F(LobbyList, TheAnswerBecomesRowsOnItsOwnThreadWithinItsBounds) {
    // A hundred rows of every key with long texts, and as many of another game: within the bounds.
    const std::string name = R"(\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9)";
    const std::string full = R"({"game":"qk1","v":2,"state":"playing","room2":{"code":"KXQ4M7","watch":"KXQ4M8"},)"
                             R"("locked":false,"name":")" + name + R"(","table":[{"name":")" + name +
                             R"(","country":"DE"},{"name":")" + name + R"(","country":"JP"}],"line":12,)"
                             R"("streak":1234,"score":[2,1],"round":3,"watchers":12345,"since":1234567,)"
                             R"("region":"EU","older":false,"extra":{"a":[1,2,3],"b":"more text of the lobby's"}})";
    std::string items;
    // Every second row goes to another game by changing the first qk1, which is the value of game.
    // 100 of the 200 remain, so dropped rows do not use up the limit of 100; if they did, 50 would
    // be left.
    for (int i = 0; i < 200; ++i) {
        std::string row = full;
        if (i % 2) row.replace(row.find("qk1"), 3, "qk2");
        items += (i ? "," : "") + row;
    }
    struct Case {
        const char* what;
        std::string body;
        s32 state;
        std::size_t rows;
    };
    // One 0 and 20000 times ",0" make 20001 numbers in only 40001 bytes. That is far below 256
    // KiB, so it is the number of values and not the length that gets this answer refused.
    std::string zeros = "0";
    for (int i = 0; i < 20000; ++i) zeros += ",0";
    std::string huge = rooms_of(items);
    // The pad goes in before the closing brace, so the text stays valid JSON and its length is the
    // only reason to refuse it.
    huge.insert(huge.size() - 1, R"(,"pad":")" + std::string(1 << 20, 'x') + "\"");
    const Case cases[] = {
        {"two hundred full rows, half of another game", rooms_of(items), 1, 100},
        {"1 MiB: past what the list may be", huge, 2, 0},
        {"20001 numbers among the rows", R"({"rooms":[)" + first_form("KXQ4M7") + R"(],"pad":[)" + zeros + "]}", 2, 0},
    };
    ASSERT_LT(rooms_of(items).size(), 256u * 1024) << "the full rows fit";
    double t = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list_lobby().script("/v1/online", 200, c.body);
        p.at(t);
        p.online.room_list(settings(), true);
        ASSERT_TRUE(p.online.list_fetch);
        ASSERT_TRUE(eventually([&] { return p.online.list_fetch->done.load() != 0; }));
        // Before the frame takes it, the rows are made.
        EXPECT_EQ(p.online.list_fetch->rows.size(), c.rows);
        p.online.room_list(settings(), false);
        EXPECT_EQ(p.online.list_state, c.state);
        // The first failure after a good list keeps the old rows, so the rooms on show are
        // compared with the case only when its answer was taken.
        if (c.state == 1) {
            EXPECT_EQ(p.online.rooms.size(), c.rows);
        }
        t += 15001;
    }
}

TEST_F(LobbyList, TheRevisionMovesOnlyWithWhatTheListShows) {
    struct Step {
        const char* what;
        int status;
        std::string body;
        std::size_t rows;
        s32 state;
        u32 revision;
        std::string you;
    };
    const std::string two = first_form("KXQ4M7", R"(,"since":1,"watchers":3)") + "," + first_form("KXQ4M8");
    // The steps run in order on one Player, and each expects what the last one left. Failures move
    // the revision twice: when the state goes from 1 to 2 (revision 3), and when the second
    // failure empties the rows (revision 4). A country that is empty or of three letters keeps DE.
    // The last step changes both watching and country for a single move, 6 to 7.
    const Step steps[] = {
        {"two rooms", 200, rooms_of(two), 2, 1, 1, "DE"},
        {"since only", 200, rooms_of(first_form("KXQ4M7", R"(,"since":99,"watchers":3)") + "," + first_form("KXQ4M8")),
         2, 1, 1, "DE"},
        {"watchers", 200, rooms_of(first_form("KXQ4M7", R"(,"since":99,"watchers":4)") + "," + first_form("KXQ4M8")),
         2, 1, 2, "DE"},
        {"first 503 keeps the rows", 503, "{}", 2, 2, 3, "DE"},
        {"second 503 empties them", 503, "{}", 0, 2, 4, "DE"},
        {"third 503 changes nothing", 503, "{}", 0, 2, 4, "DE"},
        {"not JSON", 200, "rooms", 0, 2, 4, "DE"},
        {"no room array; you empty", 200, R"({"features":{"watch":true},"you":"","rooms":{}})", 0, 3, 5, "DE"},
        {"you of three letters", 200, R"({"features":{"watch":true},"you":"FRA","rooms":[]})", 0, 1, 6, "DE"},
        {"watching gone", 200, R"({"features":{"watch":"yes"},"you":"FR","rooms":[]})", 0, 1, 7, "FR"},
    };
    double t = 1000;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        list_lobby().script("/v1/online", s.status, s.body);
        list_at(t);
        EXPECT_EQ(p.online.rooms.size(), s.rows);
        EXPECT_EQ(p.online.list_state, s.state);
        EXPECT_EQ(p.online.list_revision, s.revision);
        EXPECT_EQ(p.online.you_country, s.you);
        // list_at is called without force, so each step has to come more than 15 s after the one
        // before.
        t += 15001;
    }
    EXPECT_EQ(p.online.list_failures, 0);
    EXPECT_FALSE(p.online.watch_feature);
}

TEST_F(LobbyList, TheListIsAskedEveryFifteenSecondsOrWhenForced) {
    list_at(1000);
    EXPECT_EQ(requests("/v1/online"), 1u);
    // Asked at 1000, the list is due again only when more than 15000 ms have gone by: at 16000
    // exactly 15000 have, at 16001 the request goes out.
    p.at(16000);
    p.online.room_list(settings(), false);
    EXPECT_FALSE(p.online.list_fetch) << "15 s not yet passed";
    p.at(16001);
    p.online.room_list(settings(), false);
    ASSERT_TRUE(p.online.list_fetch);
    // Forced while one is in flight: nothing more.
    p.online.room_list(settings(), true);
    ASSERT_TRUE(eventually([&] { return p.online.list_fetch->done.load() != 0; }));
    p.online.room_list(settings(), false);
    EXPECT_EQ(requests("/v1/online"), 2u);
    // Forced: at once.
    list_at(16002, true);
    EXPECT_EQ(requests("/v1/online"), 3u);
    EXPECT_EQ(p.online.list_asked_ms, 16002);
}

TEST_F(LobbyList, ThePlayersCount) {
    EXPECT_EQ(p.online.players_online(settings()), -1) << "nothing known before the first answer";
    ASSERT_TRUE(eventually([&] { return !p.online.players_busy->load(); }));
    EXPECT_EQ(requests("/v1/random/count"), 1u);
    struct Step {
        std::string body;
        s32 count;
    };
    // Counts are held to 0 to 1000000 and fractions cut off, so 12.9 gives 12. A string is no
    // number and leaves the 12 before it, so the order of the steps matters. 1e300 does not fit an
    // s32 and has to be limited before it is converted.
    const Step steps[] = {
        {R"({"players":2500000})", 1000000}, {R"({"players":-3})", 0},   {R"({"players":12.9})", 12},
        {R"({"players":"40"})", 12},         {R"({"players":1e300})", 1000000},
    };
    double t = 1000;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.body);
        list_lobby().script("/v1/random/count", 200, s.body);
        t += 30001;
        EXPECT_EQ(count_at(t), s.count);
    }
    // The body is the game's identity; the spacing is 30 s.
    const std::vector<qknet::json::Value> sent = qklobby_test::requests_to(list_lobby().log(), "/v1/random/count");
    // One request before the steps and one in each of the five. The content is rom_id as 16 hex
    // digits with the leading zero kept.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0].get("body").string(), R"({"game":"qk1","version":"v1.5.0","content":"0123456789abcdef"})");
    p.at(t + 30000);
    p.online.players_online(settings());
    EXPECT_FALSE(p.online.players_busy->load());
    // Not while an activity runs.
    p.online.phase = 1;
    // 60000 ms after the last request one would be due, so it is the phase that holds it back; the
    // last count is still returned.
    p.at(t + 60000);
    EXPECT_EQ(p.online.players_online(settings()), 1000000);
    EXPECT_FALSE(p.online.players_busy->load());
    p.online.phase = 0;
    EXPECT_EQ(requests("/v1/random/count"), 6u);
}

TEST_F(LobbyList, NothingIsSentWithoutAUsableLobby) {
    const scoped_env none("QK_LOBBY", nullptr);
    for (const char* address : {"", "none", "http://lobby.example", "ftp://127.0.0.1/"}) {
        SCOPED_TRACE(address);
        const OnlineSettings s = Player::settings_for(address);
        // Forced, so the spacing cannot be what holds the request back; list_state stays at -1,
        // its value before the list is first asked for.
        p.online.room_list(s, true);
        EXPECT_EQ(p.online.players_online(s), -1);
        EXPECT_FALSE(p.online.list_fetch);
        EXPECT_FALSE(p.online.players_busy->load());
        EXPECT_EQ(p.online.list_state, -1);
    }
    // Nor before this build's identity is known.
    p.online.identity.game_id.clear();
    p.online.room_list(settings(), true);
    EXPECT_EQ(p.online.players_online(settings()), -1);
    EXPECT_FALSE(p.online.list_fetch);
    EXPECT_TRUE(list_lobby().log().items.empty());
}

TEST_F(LobbyList, MenuPollRebuildsOrRefreshesTheOnlinePage) {
    game_menu menu;
    menu.stack.push_back(menu_page{});
    int built = 0;
    // The builder has to note the revision it shows. If it did not, page_revision would stay at -1
    // and each poll would rebuild the page again.
    const auto build = [&] {
        ++built;
        online_menu::browser_state().page_revision = static_cast<s32>(p.online.list_revision);
        menu_page page;
        page.title = "rev " + std::to_string(p.online.list_revision);
        return page;
    };
    // A status line on show: nothing is asked.
    p.online.status = tr::line(tr::NO_LOBBY);
    EXPECT_FALSE(online_menu::menu_poll(p.online, settings(), menu, build));
    p.online.status.clear();
    p.online.last_match.valid = 1;
    EXPECT_FALSE(online_menu::menu_poll(p.online, settings(), menu, build));
    p.online.last_match.valid = 0;
    EXPECT_EQ(requests("/v1/online") + requests("/v1/random/count"), 0u);
    EXPECT_EQ(built, 0);

    list_lobby().script("/v1/online", 200, rooms_of(first_form("KXQ4M7")));
    list_lobby().script("/v1/random/count", 200, R"({"players":5})");
    p.at(1000);
    // The revision (0) differs from the page's (-1): rebuilt, the count not asked.
    EXPECT_TRUE(online_menu::menu_poll(p.online, settings(), menu, build));
    EXPECT_EQ(built, 1);
    // A poll that rebuilds stops there; the count is first asked by a poll that finds the revision
    // unchanged.
    EXPECT_FALSE(p.online.players_busy->load());
    EXPECT_EQ(menu.stack.back().title, "rev 0");
    // Same revision: the count is asked and shown when it changes.
    ASSERT_TRUE(eventually([&] { return p.online.list_fetch->done.load() != 0; }));
    EXPECT_TRUE(online_menu::menu_poll(p.online, settings(), menu, build)) << "the answer moved the revision";
    EXPECT_EQ(menu.stack.back().title, "rev 1");
    EXPECT_FALSE(online_menu::menu_poll(p.online, settings(), menu, build));
    ASSERT_TRUE(eventually([&] { return !p.online.players_busy->load(); }));
    // This poll puts the 5 into browser_state without a rebuild, so it returns false and built
    // stays at 2: once for revision 0 and once for revision 1.
    EXPECT_FALSE(online_menu::menu_poll(p.online, settings(), menu, build));
    EXPECT_EQ(online_menu::browser_state().players_shown, 5);
    EXPECT_EQ(built, 2);
    // The new page takes the place of the one on top; pushing both built pages would have grown
    // the stack to 3.
    EXPECT_EQ(menu.stack.size(), 1u);
}

}  // namespace
