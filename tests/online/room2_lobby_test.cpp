// A membership against the test lobby's rooms service, on clocks the test
// moves: creating and entering (and what each answer of the lobby makes of
// it), room2.txt bringing a member back, the room socket with its keep-alive
// and back-off, polling while the socket is not open, the answers that end a
// membership, and leaving.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "lobby_case.h"
#include "net/http/http.h"
#include "net/room_link.h"
#include "room2_rig.h"

namespace {

using namespace online_test;
using qklobby_test::eventually;

// The name joins the process id and the running test's name, so tests run side by side don't share
// a folder. It's emptied first: a room2.txt left from an earlier run under the same id would
// otherwise make a player ask for an old membership back.
std::string temp_folder() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("qk1_room2_" + std::to_string(::getpid()) + "_" + info->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

/// The body of the n-th request to path, read as JSON.
qknet::json::Value body_of(const std::string& path, std::size_t n = 0) {
    // n counts from 0 in the order of the lobby's log. With n or fewer requests there the default
    // Value comes back, so a test that must tell a missing request from an empty field waits for
    // the request count first.
    const std::vector<qknet::json::Value> found = qklobby_test::requests_to(lobby().log(), path);
    qknet::json::Value v;
    if (n < found.size()) qknet::json::parse(found[n].get("body").string(), v);
    return v;
}

// The fixture for three players at one lobby: p comes from LobbyCase, q and r are added here.
// Tests move each player's clock by hand, while requests and sockets run in real time, so outcomes
// are waited for and not assumed after a single frame.
struct Room2Lobby : LobbyCase {
    std::string folder;
    Player q;  // a second member
    Player r;  // a third

    // The base goes first; the membership files are named only once the folder is there. r gets no
    // file, so a test that needs one for it names it itself.
    void SetUp() override {
        LobbyCase::SetUp();
        folder = temp_folder();
        // The same game and version for all three, so that the lobby has no version reason to keep
        // them apart. "1.0" is what the log lines show, while "1.0.2" goes out separately as the
        // build.
        for (Player* each : {&p, &q, &r}) {
            each->online.identity.game_id = "qk1";
            each->online.identity.version = "1.0";
            each->online.build_version = "1.0.2";
        }
        p.online.room2_file(folder + "/room2.txt");
        q.online.room2_file(folder + "/q_room2.txt");
    }
    // The folder goes last, because stopping a player who is in a room still deletes that player's
    // membership file in it.
    void TearDown() override {
        q.online.stop_all();
        r.online.stop_all();
        LobbyCase::TearDown();
        std::filesystem::remove_all(folder);
    }

    OnlineSettings settings(const std::string& name = "ANN") { return Player::settings_for(lobby().url(), name); }
    // Null when the player is in no room. The pointer is borrowed from room2 and dies with the
    // membership, which any frame may end, so tests ask for it again after frames instead of
    // keeping it.
    static Online::Room2* member(Player& who) { return who.online.room2->member.get(); }
    /// Frames of who at t until done holds (the threads run in real time meanwhile).
    static bool run(Player& who, double t, const std::function<bool()>& done, int limit_ms = 10000) {
        // The player's clock stands still at t however long the real wait is, and done is asked
        // after each frame. Afterwards who.now is t, which is why callers can compare due times
        // with it exactly.
        return eventually(
            [&] {
                who.at(t);
                who.online.poll(t);
                return done();
            },
            limit_ms);
    }
    static bool run_to_member(Player& who, double t) {
        // The wait ends on failure as well as on stage 2, so a refused enter doesn't use up the
        // whole limit. The second look at member tells the two apart.
        return run(who, t, [&who] { return !member(who) || member(who)->stage == 2; }) && member(who);
    }
    /// who creates a room; its code.
    std::string create(Player& who, const OnlineSettings& s) {
        // EXPECT and not ASSERT here: a fatal assertion returns without a value, which a function
        // returning a string can't do. On failure the code comes back empty, so a caller's check
        // of its size catches it.
        tr::line line;
        EXPECT_TRUE(who.online.room2_create(s, line)) << tr::render_english(line);
        EXPECT_TRUE(run_to_member(who, who.now)) << tr::render_english(who.online.status);
        return member(who) ? member(who)->code : std::string();
    }
    // An ASSERT in here leaves only this helper, not the test that called it; the test goes on and
    // may find no membership.
    void enter(Player& who, const std::string& code, const OnlineSettings& s) {
        tr::line line;
        ASSERT_TRUE(who.online.room2_enter(s, code, line, false)) << tr::render_english(line);
        ASSERT_TRUE(run_to_member(who, who.now)) << tr::render_english(who.online.status);
    }
    /// The answer of the next enter (or create) is the script's; the activity's end: the status line.
    std::string entered_with(int status, const std::string& body, bool create = false, bool direct = false) {
        // The script must be in place before the start, since the request goes out during the
        // frames below. The notices are emptied so that the last one afterwards belongs to this
        // start.
        lobby().script(create ? "/v2/room/create" : "/v2/room/enter", status, body);
        p.online.notices.clear();
        tr::line line;
        // direct matters only when entering; a create ignores it. The code is fixed, so the bodies
        // that callers script name the same room.
        const bool started = create ? p.online.room2_create(settings(), line)
                                    : p.online.room2_enter(settings(), "KXQ4M7", line, direct);
        EXPECT_TRUE(started) << tr::render_english(line);
        // Also ends when the membership is dropped, which is how a refusal and a change to an
        // old-style start both look from here.
        EXPECT_TRUE(run(p, p.now, [this] { return !member(p) || member(p)->stage == 2; }));
        return tr::render_english(p.online.status);
    }
    // The stream is a temporary, so it's flushed and closed at the end of the statement and the
    // file is whole when the next line reads it.
    void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    /// The names of who's pending ops, in order.
    static std::string pending(Player& who) {
        // Needs a living membership: the pointer isn't checked. The result is like
        // "away,join_line", and empty when nothing waits.
        std::string out;
        for (const Room2PendingOp& e : member(who)->pending) out += (out.empty() ? "" : ",") + e.op;
        return out;
    }
};

TEST_F(Room2Lobby, CreateAndEnterSeeOneRoom) {
    // Listing, room name and two of the rules are set here, so that the body checked below shows
    // these settings being sent and not just defaults.
    OnlineSettings s = settings();
    s.room_listed = 2;
    s.room_name = "ANN'S DOJO";
    s.rules.change = true;
    s.rules.max = 12;
    const std::string code = create(p, s);
    ASSERT_EQ(code.size(), 6u);
    Online::Room2& a = *member(p);
    EXPECT_TRUE(a.created);
    EXPECT_EQ(a.owner_key.size(), 32u);
    EXPECT_TRUE(a.rules_known);
    EXPECT_TRUE(logged("online: Rooms 2: creating a room: getting ready (1.0)\n"));
    EXPECT_TRUE(logged("online: Rooms 2: this side: "));
    EXPECT_TRUE(logged("online: Rooms 2: created room " + code.substr(0, 3) + "-" + code.substr(3) + " (member " +
                       a.mid + ")\n"));
    // One unbroken piece is looked for, so the order of the fields counts too. The closing braces
    // end the rules and then the body: nothing may follow the rules.
    const std::string sent = qklobby_test::requests_to(lobby().log(), "/v2/room/create")[0].get("body").string();
    EXPECT_NE(sent.find(R"(,"watchable":true,"caps":[],"rb":6,"listed":true,"room":"ANN'S DOJO","build":"1.0.2",)"
                        R"("rules":{"side":false,"vexel":false,"custom":false,"max":12,"stage":true,"random":false,)"
                        R"("change":true}})"),
              std::string::npos)
        << sent;
    // The creator's kind is 7 and an entering player's is 8, and both stay after the membership
    // begins. Phase 0 leaves room for the seat's own session.
    EXPECT_EQ(p.online.kind, 7);
    EXPECT_EQ(p.online.phase, 0) << "a membership is no activity of its own";

    // The others enter by the code as a player types it.
    const std::string typed = code.substr(0, 3) + "-" + code.substr(3);
    std::string lower = typed;
    // tolower is undefined for negative values other than EOF, which a plain char may hold; hence
    // the cast through unsigned char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    enter(q, lower, settings("BOB"));
    enter(r, typed, settings("CID"));
    EXPECT_EQ(q.online.kind, 8);
    EXPECT_EQ(q.online.room2_code, code);
    EXPECT_EQ(member(q)->owner_key, "") << "only the creator holds the key";
    // Both seats taken and one player in line, as seen by all three. The lobby's news reaches each
    // membership on its own, so one player's view being complete says nothing about the others.
    const auto settled = [&] {
        for (Player* who : {&p, &q, &r}) {
            const Online::Room2& m = *member(*who);
            if (!m.seat_present[0] || !m.seat_present[1] || m.line.size() != 1) return false;
        }
        return true;
    };
    // Each round puts 10 s on every clock. That is the longest wait between polls, so a player
    // whose socket isn't open asks the lobby again in each round.
    ASSERT_TRUE(eventually([&] {
        for (Player* who : {&p, &q, &r}) {
            who->online.poll(who->now + 10000);
            who->at(who->now + 10000);
        }
        return settled();
    }));
    for (Player* who : {&p, &q, &r}) {
        const Online::Room2& m = *member(*who);
        EXPECT_EQ(m.seats[0].name, "ANN");
        EXPECT_EQ(m.seats[1].name, "BOB");
        EXPECT_EQ(m.line[0].name, "CID");
        EXPECT_EQ(m.table_phase, "CONNECTING");
        EXPECT_EQ(m.watch_code.size(), 6u);
    }
    EXPECT_EQ(member(p)->place, 0);
    EXPECT_EQ(member(p)->seat_role, "host");
    EXPECT_EQ(member(q)->seat_role, "guest");
    // Seated: the host's link plays the match.
    ASSERT_TRUE(p.online.room_link);
    // The guest's copy came by way of the lobby, so this comparison checks the whole path from the
    // host's link through its enter to the guest's seat.
    EXPECT_EQ(member(q)->peer_cands, p.online.room_link->candidates()) << "the seat names the other side's addresses";
    // Place 0 is a seat at the table and 1 is the head of the line, for which ahead_in_line()
    // gives 1.
    EXPECT_EQ(member(r)->place, 1);
    EXPECT_EQ(member(r)->ahead_in_line(), 1);
}

// Plays the rotation twice through with three players: the winner keeps the table, the loser goes
// to the line's end, and the head of the line sits down. The first time the check runs out
// unanswered, the second time it's answered with Start.
TEST_F(Room2Lobby, TheLineMovesOnAfterAResult) {
    const std::string code = create(p, settings());
    enter(q, code, settings("BOB"));
    enter(r, code, settings("CID"));
    std::vector<Player*> all{&p, &q, &r};
    // Frames of everyone, the clocks moving on, until each membership sees it so.
    const auto until = [&](const std::function<bool(const Online::Room2&)>& seen) {
        // Every player's clock moves 100 ms a round, and the condition must hold for all of them
        // in the same round. A player without a membership makes the round fail before seen could
        // touch a null pointer.
        return eventually(
            [&] {
            bool all_seen = true;
            for (Player* who : all) {
                who->at(who->now + 100);
                who->online.poll(who->now);
                all_seen = all_seen && member(*who) && seen(*member(*who));
            }
            return all_seen;
            },
            20000);
    };
    ASSERT_TRUE(until([](const Online::Room2& m) { return m.table_phase == "CONNECTING" && m.line.size() == 1; }));
    // Sets the check to 5 s. The wait below also asks for ready_ms == 5000, so that the match
    // doesn't end before the lobby's new length has reached everyone.
    p.online.room2_post_settings("settings", R"({"code":")" + code + R"(","owner_key":")" + member(p)->owner_key +
                                                 R"(","room":"","listed":false,"ready_ms":5000})",
                                 1);
    p.online.room2_op("started", ",\"n\":1", false, 1);
    ASSERT_TRUE(until([](const Online::Room2& m) { return m.table_phase == "PLAYING" && m.ready_ms == 5000; }));
    p.online.room2_op("result", ",\"winner\":\"a\",\"n\":1", true, 1);
    // BOB lost: to the line's end; CID is asked and lets the check run out: READY, it sits down at the deadline.
    ASSERT_TRUE(until([](const Online::Room2& m) { return m.table_phase == "READY" && m.check_running; }));
    // CID had moved up to the head of the line, so the question goes to it. BOB, the loser, is
    // behind it at place 2, and ANN in seat a holds the table with a streak of 1.
    EXPECT_TRUE(member(r)->check_asks);
    EXPECT_EQ(member(q)->place, 2);
    EXPECT_EQ(member(p)->streak, 1);
    EXPECT_EQ(member(p)->holder, "a");
    EXPECT_TRUE(logged("online: Rooms 2: match 1 ended: a, side a\n"));
    ASSERT_TRUE(until([](const Online::Room2& m) { return m.table_phase == "CONNECTING" && m.match_n == 2; }));
    EXPECT_TRUE(logged("online: Rooms 2: getting ready: seated in 5 s (AWAY: the menu's SKIP THIS TURN)\n"));
    // CID sat down though nobody pressed anything: READY was on, and letting the check run out
    // then counts neither as a miss nor as going AWAY. The last line of this group shows that the
    // test hook wasn't what seated it.
    EXPECT_EQ(member(r)->place, 0);
    EXPECT_TRUE(member(r)->lobby_ready) << "seated as its READY said, not set AWAY";
    EXPECT_EQ(member(r)->misses, 0);
    EXPECT_FALSE(logged("(test) Start pressed"));

    // CID loses too; BOB, asked next, answers with Start (the test hook, a second after the check is announced).
    q.online.room2_ready_env = "now";
    p.online.room2_op("started", ",\"n\":2", false, 2);
    ASSERT_TRUE(until([](const Online::Room2& m) { return m.table_phase == "PLAYING" && m.match_n == 2; }));
    p.online.room2_op("result", ",\"winner\":\"a\",\"n\":2", true, 2);
    ASSERT_TRUE(until([](const Online::Room2& m) { return m.table_phase == "CONNECTING" && m.match_n == 3; }));
    EXPECT_TRUE(logged("online: Rooms 2: (test) Start pressed while getting ready\n"));
    // Two losses have brought the order back to the start: BOB lost and waited behind CID, then
    // CID lost and waits behind BOB. Losing leaves CID's READY on.
    for (Player* who : all) {
        const Online::Room2& m = *member(*who);
        EXPECT_EQ(m.seats[0].name, "ANN");
        EXPECT_EQ(m.seats[1].name, "BOB");
        ASSERT_EQ(m.line.size(), 1u);
        EXPECT_EQ(m.line[0].name, "CID");
        EXPECT_TRUE(m.line[0].ready);
    }
    EXPECT_EQ(member(q)->place, 0);
}

// A match whose seats don't both get going in time: the lobby ends it void (connect); the seat whose game never
// said it was connecting goes back in line AWAY with a miss, and the other keeps the table.
TEST_F(Room2Lobby, AMatchNotBegunInTimeIsVoidAndTheSeatThatNeverConnectedGoesAway) {
    const std::string code = create(p, settings());
    // The lobby's limit for getting a match going is cut to 1.5 s. This and the lost word must be
    // set before BOB enters, because entering seats him and starts the match at once.
    lobby().control("POST", "/test/room2/times", R"({"code":")" + code + R"(","connect_ms":1500})");
    // BOB is seated by his entering and tells the lobby he's connecting: that word is lost. ANN's is not.
    lobby().control("POST", "/test/room2/refuse", R"({"op":"connecting","word":"lost","count":1})");
    enter(q, code, settings("BOB"));
    ASSERT_TRUE(member(q)->seated_session);
    // ANN's frames are run as well: her side has to have its session going, or she too would be a
    // seat that never connected.
    ASSERT_TRUE(run(p, p.now, [&] { return member(p)->seated_session; }));
    ASSERT_TRUE(run(p, p.now, [&] { return logged("online: Rooms 2: match 1 ended: void (connect)\n"); }, 20000));
    EXPECT_EQ(member(p)->place, 0) << "ANN keeps the table";
    // The waits above ran only ANN's frames, so BOB hears of the void match now, in frames of his
    // own.
    ASSERT_TRUE(run(q, q.now, [&] {
        return logged("online: Rooms 2: the lobby set this player AWAY (its session didn't start in time)\n");
    }));
    // Place 1 since nobody else is waiting. The miss is counted at the lobby and comes to BOB with
    // READY off, so he isn't seated again right away.
    EXPECT_EQ(member(q)->place, 1);
    EXPECT_FALSE(member(q)->lobby_ready);
    EXPECT_EQ(member(q)->misses, 1);
}

// Goes through the checks of a start in their order: identity, code, then the lobby's address.
// Only a start that passes the code check stops what was running.
TEST_F(Room2Lobby, StartsRefusedAndTheirChecks) {
    tr::line line;
    // This player has none of the identity that SetUp gives the others, so the start is refused as
    // not ready.
    Player fresh;
    EXPECT_FALSE(fresh.online.room2_create(settings(), line));
    EXPECT_EQ(line.id, tr::ONLINE_NOT_READY);

    // A random search is running, so the test can see which refusals leave it alone. Its kind is
    // 5.
    ASSERT_TRUE(p.online.find_random(settings(), line));
    const u32 stops = p.online.stop_count;
    // Five characters, where a code has six. The check comes before anything is stopped, so a slip
    // in typing doesn't cost the player the search.
    EXPECT_FALSE(p.online.room2_enter(settings(), "KXQ4M", line, false));
    EXPECT_EQ(line.id, tr::CODE_BAD);
    EXPECT_EQ(p.online.stop_count, stops) << "a bad code leaves the running activity alone";
    EXPECT_EQ(p.online.kind, 5);
    {
        // Takes QK_LOBBY out of the environment for this block, so that a value set on the machine
        // can't stand in for the empty lobby address.
        const scoped_env none("QK_LOBBY", nullptr);
        EXPECT_FALSE(p.online.room2_enter(Player::settings_for(""), "KXQ4M7", line, false));
        EXPECT_EQ(line.id, tr::NO_LOBBY);
        EXPECT_EQ(p.online.phase, 0) << "the search stopped all the same";
        EXPECT_EQ(p.online.kind, 8);
    }
    EXPECT_FALSE(p.online.room2_enter(Player::settings_for("http://lobby.example"), "KXQ4M7", line, false));
    EXPECT_EQ(line.id, tr::LOBBY_NOT_HTTPS);
    EXPECT_FALSE(member(p));
    // Lower case and the dash are accepted and put right: the membership holds "KXQ4M7" and the
    // log writes it as KXQ-4M7.
    ASSERT_TRUE(p.online.room2_enter(settings(), "kxq-4m7", line, false));
    EXPECT_EQ(member(p)->code, "KXQ4M7");
    EXPECT_TRUE(logged("online: Rooms 2: entering room KXQ-4M7: getting ready (1.0)\n"));
}

// Goes through the first answer a start can get. The outcome depends on the status, on the error
// word and on whether it was a create or an enter; each row ends with no Rooms 2 membership.
TEST_F(Room2Lobby, WhatEachAnswerMakesOfEntering) {
    const std::string key(32, 'c');
    // In kind, 1 is hosting with a code, 2 joining by one, 7 a failed create and 8 a failed enter.
    // In a row of kind 7 or 8 an empty line means only that the text isn't checked.
    struct Case {
        int status;
        std::string body;
        bool create;
        bool direct;
        std::string line;  ///< the status line; empty when an old-style start went on
        int kind;          ///< the activity's kind afterwards
    };
    // The same answer can mean two things: 400 "bad" fails an enter but turns a create into
    // hosting as before, while 412 "room_version" does the reverse. A 200 isn't enough either: a
    // key of 31 characters or a code of 5 is refused. Status 0 stands for a lobby that wasn't
    // reached.
    const Case cases[] = {
        {404, R"({"error":"off"})", false, false, "", 2},
        {404, "not json", false, true, "", 2},
        {404, R"({"error":"no_room"})", false, false,
         "There's no room KXQ-4M7. Check the code, and that the host is still on their Host page.", 8},
        {400, R"({"error":"bad"})", false, false, "The online service had a problem (400): try again in a moment.", 8},
        {400, R"({"error":"bad"})", true, false, "", 1},
        {412, R"({"error":"room_version"})", false, true, "", 2},
        {412, R"({"error":"room_version"})", true, false,
         "Couldn't open a room: The online service had a problem (412): try again in a moment.", 7},
        {412, R"({"error":"version","update":true})", false, false, "", 8},
        {409, R"({"error":"full"})", false, false, "The room is full.", 8},
        {200, R"({"code":"KXQ4M7","mid":"1f","mkey":")" + key.substr(1) + R"("})", false, false, "", 8},
        {200, R"({"code":"KXQ4M","mid":"1f","mkey":")" + key + R"("})", true, false, "", 7},
        {0, "", true, false,
         "Couldn't open a room: Can't reach the online service right now. On the same network you can still play by "
         "address (More).",
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body + (c.create ? " create" : " enter"));
        const std::string line = entered_with(c.status, c.body, c.create, c.direct);
        EXPECT_FALSE(member(p)) << "no membership is left";
        EXPECT_EQ(p.online.kind, c.kind);
        // Kinds 7 and 8 mean the start ended here: it failed at step 4, the player was told by a
        // notice of kind 2, and no code is left on show. In the other rows an old-style activity
        // has taken over.
        if (c.kind == 8 || c.kind == 7) {
            if (!c.line.empty()) {
                EXPECT_EQ(line, c.line);
            }
            EXPECT_EQ(p.online.failed_step, 4);
            // Fatal on purpose: back() on an empty list is undefined.
            ASSERT_FALSE(p.online.notices.empty());
            EXPECT_EQ(p.online.notices.back().kind, 2);
            EXPECT_EQ(p.online.code, "");
        }
        // Several rows leave an old-style host or join running; it's stopped so that the next row
        // begins from nothing.
        p.online.stop_all();
    }
    EXPECT_TRUE(logged("online: Rooms 2: KXQ-4M7 not a Rooms 2 room here: as Enter code\n"));
    EXPECT_TRUE(logged("online: Rooms 2: KXQ-4M7 is a room as before: joining it that way\n"));
    EXPECT_TRUE(logged("online: Rooms 2: not at this lobby (400 bad): a room as before\n"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/room2.txt")) << "a bad answer keeps nothing";
}

// Gathering addresses comes before the lobby is asked for a room. When it fails, the membership
// ends there, with its own line for the player, and no create or enter is sent.
TEST_F(Room2Lobby, GatheringThatFails) {
    // The lobby not reached for its relays: the lobby's line.
    lobby().script("/v1/turn", 0, "");
    tr::line line;
    ASSERT_TRUE(p.online.room2_enter(settings(), "KXQ4M7", line, false));
    ASSERT_TRUE(run(p, p.now, [&] { return !member(p); }));
    EXPECT_TRUE(logged("online: Rooms 2: the lobby wasn't reached ("));
    EXPECT_EQ(p.online.status.id, tr::ONLINE_DOWN);
    EXPECT_EQ(p.online.notices.back().kind, 2);
    // Hiding the address with no relay to be had.
    OnlineSettings hidden = settings();
    hidden.hide_ip = 1;
    ASSERT_TRUE(p.online.room2_create(hidden, line));
    ASSERT_TRUE(run(p, p.now, [&] { return !member(p); }));
    EXPECT_TRUE(logged("online: Rooms 2: Hide my IP: the relay didn't answer\n"));
    EXPECT_EQ(p.online.status.id, tr::HIDE_IP_NO_RELAY);
    // The refusal came before the request: a player who hides the address has no room opened when
    // no relay can be had.
    EXPECT_EQ(requests("/v2/room/create"), 0u);
}

// BOB isn't told of the close over a socket here; he learns of it from the answer to his own op,
// which must end the membership just as a message would.
TEST_F(Room2Lobby, ClosedByItsOwnerWhileAnOpIsOut) {
    const std::string code = create(p, settings());
    enter(q, code, settings("BOB"));
    member(q)->next_socket_try = 1e12;  // polling only: the op's answer tells
    q.online.room2_set_ready(false, "");
    q.online.room2->requests.clear();   // the op sent before the close is forgotten: the resend finds the room gone
    // The owner's membership ends in the call itself, without waiting for the lobby. The request
    // goes out on its own, which is why the count below is waited for.
    p.online.room2_close();
    EXPECT_FALSE(member(p));
    EXPECT_TRUE(logged("online: Rooms 2: closed room " + code.substr(0, 3) + "-" + code.substr(3) + "\n"));
    ASSERT_TRUE(eventually([&] { return requests("/v2/room/close") == 1; }));
    // An op without an answer is sent again after 3 s, so BOB's clock is moved that far.
    ASSERT_TRUE(run(q, q.now + 3000, [&] { return !member(q); }));
    EXPECT_TRUE(logged(": closed (The room was closed.)"));
    EXPECT_EQ(q.online.notices.back().text.id, tr::ROOM2_CLOSED);
    // An id of -1 is an empty status line: the notice alone tells the player about the closed
    // room.
    EXPECT_EQ(q.online.status.id, -1);
}

TEST_F(Room2Lobby, OldStyleRoomsTakenTheOldWay) {
    // A peek (the code is asked about first) or a join (the direct row).
    entered_with(404, R"({"error":"off"})");
    // The lobby's log, not the request in flight: its answer may have come and
    // been read in the same step (the fetch runs on a thread of its own).
    EXPECT_TRUE(eventually([&] { return requests("/v1/peek") == 1; }, 20000)) << "asking the lobby what the code is";
    p.online.stop_all();
    // With direct set there's no question to the lobby first: the join starts in the same frames,
    // in phase 2.
    entered_with(404, R"({"error":"off"})", false, true);
    EXPECT_FALSE(p.online.peek_fetch);
    EXPECT_EQ(p.online.phase, 2) << "joining at once";
    EXPECT_EQ(p.online.code, "KXQ4M7");
    p.online.stop_all();
    entered_with(400, "{}", true);
    EXPECT_EQ(p.online.phase, 1) << "hosting with a code";
}

// The record in room2.txt is one line of five fields: code, mid, member key, owner key or a dash,
// and the wall clock in milliseconds when it was written.
TEST_F(Room2Lobby, VersionRefusals) {
    EXPECT_EQ(entered_with(412, R"({"error":"version","update":true})"),
              tr::render_english(tr::line(tr::ROOM2_NEEDS_UPDATE)));
    // A returning member is told the version the room plays.
    write_file(folder + "/room2.txt", "KXQ4M7 a1 " + std::string(32, 'b') + " - " +
                                          std::to_string(static_cast<long long>(p.online.room2->wall_ms())) + "\n");
    // Because the file names this room, the player counts as returning and gets the line with both
    // versions. The lobby's text is filtered before it's shown: "2.0 <b>" loses the space and the
    // angle brackets and becomes "2.0b".
    EXPECT_EQ(entered_with(412, R"({"error":"version","host_version":"2.0 <b>"})"),
              "Your opponent has 2.0b, you have 1.0: you both need the same version (the newest, from the site).");
}

// Checks what is written for a member and when a later run uses it: the room must be the same and
// the record less than 12 hours old. If either fails, the room is entered as by a new player.
TEST_F(Room2Lobby, BackInTheRoomFromRoom2Txt) {
    const std::string code = create(p, settings());
    enter(q, code, settings("BOB"));
    const std::string mid = member(q)->mid;
    const std::string path = folder + "/q_room2.txt";
    std::string saved;
    std::getline(std::ifstream(path), saved);
    EXPECT_EQ(saved.substr(0, 6 + 1 + mid.size()), code + " " + mid);
    // The dash's place follows from the fields: 6 for the code, a space, the mid, then 33 for a
    // space and the 32 characters of the key. With a mid of two characters that is 6 + 1 + 2 + 33
    // = 42.
    EXPECT_EQ(saved.find(" - "), 6 + 1 + mid.size() + 33) << "no owner key: a dash";

    // The program ends; the membership file stays. A new run enters again.
    Player again;
    again.online.identity = q.online.identity;
    again.online.room2_file(path);
    // The ages below count from the time in the record itself, so the limits can be tested to the
    // second however long the test has been running.
    const double made = std::stod(saved.substr(saved.rfind(' ') + 1));  // the time it was written
    struct Case {
        double later_ms;
        std::string room;
        bool asked;
    };
    // 43200000 ms is exactly 12 hours and already too old; one second less is still taken and
    // logged as 719 min, the fraction cut off. The last row is a clock absurdly far behind the
    // record, which must be turned down like an hour is.
    const Case cases[] = {
        {43200000, code, false},
        {60000, "KXQ4M7", false},
        {43199000, code, true},
        // A record from ahead of the clock: a little (a clock set back) is taken, more isn't.
        {-30000, code, true},
        {-3600000, code, false},
        {-1e300, code, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.later_ms);
        // made and c are copied into the function because it stays in the player after this pass
        // of the loop, when c no longer exists.
        again.online.room2->wall_ms = [made, c] { return made + c.later_ms; };
        write_file(path, saved + "\n");  // a stop leaves the room and deletes the file
        lobby().reset();  // the log's start; the rooms go too, which the body does not mind
        tr::line line;
        ASSERT_TRUE(again.online.room2_enter(settings("BOB"), c.room, line, false));
        // Stage 1 is the point where the enter is on its way to the lobby. The body is already
        // fixed then, and the answer doesn't matter to this test.
        ASSERT_TRUE(run(again, again.now, [&] { return !member(again) || member(again)->stage == 1; }));
        ASSERT_TRUE(eventually([&] { return requests("/v2/room/enter") == 1; }));
        const qknet::json::Value sent = body_of("/v2/room/enter");
        // A record that isn't used leaves the mid out of the request altogether, so the lobby
        // can't take the player for the earlier member.
        EXPECT_EQ(sent.get("mid").string(), c.asked ? mid : "");
        EXPECT_EQ(member(again)->asked_back, c.asked);
        again.online.stop_all();
    }
    // The second line comes from the record 30 s ahead of the clock: its age is shown as 0 and not
    // as a negative number.
    EXPECT_TRUE(logged("online: Rooms 2: a membership of this room from before (made 719 min ago): asking for it back\n"));
    EXPECT_TRUE(logged("online: Rooms 2: a membership of this room from before (made 0 min ago): asking for it back\n"));
    EXPECT_FALSE(logged("(made -"));

    // A FIFO in the file's place holds nothing up: it isn't read, and the room is entered as new.
    std::filesystem::remove(path);
    // Opening a FIFO to read blocks until somebody opens it to write, and nobody does here. If the
    // file were opened in the plain way, the test would hang in the start below.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    lobby().reset();
    tr::line line;
    ASSERT_TRUE(again.online.room2_enter(settings("BOB"), code, line, false));
    ASSERT_TRUE(run(again, again.now, [&] { return !member(again) || member(again)->stage == 1; }));
    ASSERT_TRUE(eventually([&] { return requests("/v2/room/enter") == 1; }));
    EXPECT_EQ(body_of("/v2/room/enter").get("mid").string(), "");
    again.online.stop_all();
}

TEST_F(Room2Lobby, ReturningMemberKeepsItsPlace) {
    const std::string code = create(p, settings());
    enter(q, code, settings("BOB"));
    enter(r, code, settings("CID"));
    const std::string mid = member(r)->mid;
    // CID's program ends without leaving; its file brings it back.
    Player again;
    again.online.identity = r.online.identity;
    const std::string path = folder + "/r_room2.txt";
    r.online.room2_file(path);
    // The record itself hasn't changed, only the path. Emptying last_saved makes room2_save write
    // it again, to the new file.
    member(r)->last_saved.clear();
    r.online.room2_save();
    // Dropped directly and not through stop_all, which would tell the lobby that CID left and
    // delete the file. The lobby still holds the place, as after a program that simply ended.
    r.online.room2->member.reset();
    again.online.room2_file(path);
    enter(again, code, settings("CID"));
    // asked_back says that this side sent the old mid, back that the lobby agreed. Both are
    // needed: an old mid can be sent and still be answered with a new membership.
    EXPECT_TRUE(member(again)->back);
    EXPECT_TRUE(member(again)->asked_back);
    EXPECT_EQ(member(again)->mid, mid);
    EXPECT_TRUE(logged("(member " + mid + "): its place kept from before"));
    EXPECT_EQ(member(again)->place, 1);
    // This player belongs to the test and not to the fixture, so TearDown doesn't stop it.
    again.online.stop_all();
}

// An answer may lack the watch id and still make a membership. Its state is used at once, so the
// place is known before any poll, and the first poll is set 10 s ahead. A "back" that is a number
// counts as false.
TEST_F(Room2Lobby, AnswerWithoutWidIsNotWatchable) {
    entered_with(200, R"({"code":"KXQ4M7","mid":"1f","mkey":")" + std::string(32, 'c') + R"(","back":1,"state":{"seq":2,"you":{"pos":4}}})");
    ASSERT_TRUE(member(p));
    EXPECT_TRUE(logged("online: Rooms 2: in room KXQ-4M7 (member 1f), its matches not watchable\n"));
    EXPECT_FALSE(member(p)->back) << "\"back\" is a bool";
    EXPECT_EQ(member(p)->place, 4) << "the answer's state applied";
    EXPECT_EQ(member(p)->next_poll, p.now + 10000);
}

// The socket and polling ---------------------------------------------------------

struct Room2Socket : Room2Lobby {
    std::string code;

    // Each test of this group starts with p alone in a room it created, and therefore seated.
    void SetUp() override {
        Room2Lobby::SetUp();
        code = create(p, settings());
    }
    /// Frames at t until the socket is in state (0 none).
    bool socket_at(double t, int state) {
        // State 1 is an open socket. 0 means here that there's no socket object at all, and not a
        // state the socket itself reports.
        return run(p, t, [&] {
            const Online::Room2* m = member(p);
            return m && (state == 0 ? !m->socket : m->socket && m->socket->state() == state);
        });
    }
    /// Frames at t until the socket is open and the lobby's first state came on it (the lobby holds it then).
    bool socket_heard(double t) {
        // The exact comparison works because run holds the clock at t. The caller must pass a time
        // that no frame has used yet, such as p.now + 1, or a message heard before would satisfy
        // it.
        return run(p, t, [&] {
            const Online::Room2* m = member(p);
            return m && m->socket && m->socket->state() == 1 && m->last_message == t;
        });
    }
    void control(const std::string& path, const std::string& body) { lobby().control("POST", path, body); }
    std::size_t polls() { return requests("/v2/room/poll"); }
};

TEST_F(Room2Socket, OpsGoOverTheOpenSocketAndNoPollIsSent) {
    ASSERT_TRUE(socket_at(p.now, 1));
    const std::size_t before = polls();
    p.online.room2_set_ready(false, "");
    ASSERT_EQ(pending(p), "away");
    const double start = p.now;
    // 40 s would hold four polls at the usual 10 s, and it stays below the 45 s after which a
    // quiet socket is asked for a sign of life.
    for (double t = start; t < start + 40000; t += 1000) {
        p.at(t);
        p.online.poll(t);
    }
    EXPECT_EQ(polls(), before) << "no poll while the socket is open, ops pending or not";
    EXPECT_TRUE(eventually([&] {
        for (const qknet::json::Value& e : lobby().log().items)
            if (e.get("ws").string() == "/v2/room/ws" && e.get("data").string() == R"({"op":"away"})") return true;
        return false;
    }));
    // Sending isn't enough to take an op off the list: it stays until a state from the lobby shows
    // its effect.
    EXPECT_TRUE(run(p, p.now, [&] { return member(p)->pending.empty(); })) << "the socket's state shows it taken";
    EXPECT_FALSE(member(p)->ready_shown);
}

TEST_F(Room2Socket, ClosedByTheLobbyPollingTakesOver) {
    // The lobby can only drop a socket it already holds, so its first state is waited for and not
    // just the open connection.
    ASSERT_TRUE(socket_heard(p.now + 1));
    const double t = p.now + 1000;
    // The next regular poll is put well ahead, so the one seen after the drop can only come from
    // the close itself.
    member(p)->next_poll = t + 10000;
    control("/test/room2/drop_sockets", R"({"code":")" + code + R"(","refuse_ms":600000})");
    ASSERT_TRUE(socket_at(t, 0));
    EXPECT_TRUE(logged("online: Rooms 2: the room's socket closed (the connection ended, 101): polling, the socket "
                       "again in 2 s\n"));
    ASSERT_TRUE(run(p, t, [&] { return polls() >= 1; })) << "a poll at once";
    // The upgrade refused: the waits grow.
    const double waits[] = {15, 30, 60, 120, 240, 300, 300};
    // The first try after a drop comes 2 s later, and it is the first one the lobby refuses.
    double now = t + 2000;
    // Refusals double the wait from 15 s up to 240 s; the next would be 480 s and is held at 300
    // s. So the first refusal, at t + 2 s, puts the next try at t + 17 s.
    for (const double wait : waits) {
        ASSERT_TRUE(socket_at(now, 0));
        EXPECT_TRUE(logged("closed (the lobby didn't take the WebSocket (503), 503): polling, the socket again in " +
                           std::to_string(static_cast<int>(wait)) + " s\n"));
        EXPECT_EQ(member(p)->next_socket_try, now + wait * 1000);
        now += wait * 1000;
    }
    // Polling went on meanwhile, every 10 s at most (nothing urgent).
    EXPECT_GE(polls(), 2u);
}

// A socket that opens and drops again soon is tried after 2 s, but only five times in a row. The
// sixth quick drop is treated like a refusal and waits 15 s, so a lobby that keeps dropping isn't
// asked every 2 s without end.
TEST_F(Room2Socket, SixQuickDropsThenTheBackOff) {
    double t = p.now + 1;
    for (int drop = 1; drop <= 6; ++drop) {
        SCOPED_TRACE(drop);
        ASSERT_TRUE(socket_heard(t));
        t += 1000;
        control("/test/room2/drop_sockets", R"({"code":")" + code + R"("})");
        ASSERT_TRUE(socket_at(t, 0));
        const double wait = drop < 6 ? 2000 : 15000;
        EXPECT_EQ(member(p)->next_socket_try, t + wait);
        t += wait;
    }
    EXPECT_EQ(count_logged("polling, the socket again in 2 s"), 5);
    EXPECT_EQ(count_logged("polling, the socket again in 15 s"), 1);
}

TEST_F(Room2Socket, QuietSocketAskedThenDropped) {
    ASSERT_TRUE(socket_at(p.now, 1));
    const double opened = member(p)->opened_at;
    ASSERT_TRUE(run(p, p.now, [&] { return member(p)->last_message > 0; }));
    const double heard = member(p)->last_message;
    control("/test/room2/mute", R"({"code":")" + code + R"(","mid":")" + member(p)->mid + R"("})");
    // Counts the polls sent as ops over the socket; those over HTTP are requests of their own and
    // aren't in this count.
    const auto asked_polls = [] {
        int n = 0;
        for (const qknet::json::Value& e : lobby().log().items)
            n += e.get("ws").string() == "/v2/room/ws" && e.get("data").string() == R"({"op":"poll"})";
        return n;
    };
    // The quiet time runs from the later of the opening and the last message, so a socket that
    // just opened gets the full time too.
    const double base = std::max(opened, heard);
    // Both sides of each limit are tried. At 44999 ms nothing is sent, as the count of exactly 1
    // after 45000 shows; at 89999 the socket is still there, and at 90000 it's given up.
    p.at(base + 44999);
    p.online.poll(base + 44999);
    p.at(base + 45000);
    p.online.poll(base + 45000);
    EXPECT_TRUE(eventually([&] { return asked_polls() == 1; }));
    p.at(base + 89999);
    p.online.poll(base + 89999);
    EXPECT_TRUE(member(p)->socket);
    p.at(base + 90000);
    p.online.poll(base + 90000);
    EXPECT_FALSE(member(p)->socket);
    EXPECT_TRUE(logged("online: Rooms 2: the room's socket quiet for 90 s, its poll unanswered: taken as closed: "
                       "polling, the socket again in 2 s\n"));
    EXPECT_EQ(member(p)->last_poll, base + 90000) << "a poll at once";
    EXPECT_EQ(member(p)->next_socket_try, base + 92000);
}

// Numbers from an earlier connection must not be held against a new one: the first state on a
// fresh socket is taken even when its number is lower than the last one seen.
TEST_F(Room2Socket, FirstStateOfANewSocketNotHeldBackBySeq) {
    member(p)->next_socket_try = 1e12;
    // Waits until no request is out, or a late poll answer could set last_seq again after the test
    // has changed it.
    ASSERT_TRUE(run(p, p.now + 10000, [&] { return polls() >= 1 && p.online.room2->requests.empty(); }));
    member(p)->last_seq = 1000;  // what an earlier connection left
    // 0 makes the next try due at once; 1e12 above had kept the socket from being opened while
    // polls did the work.
    member(p)->next_socket_try = 0;
    clear_log();
    ASSERT_TRUE(socket_at(p.now, 1));
    // The number falling below 1000 is the proof: the lobby's own, lower number has taken the
    // place of the planted one.
    ASSERT_TRUE(run(p, p.now, [&] { return member(p)->last_seq < 1000; }));
    EXPECT_FALSE(logged("older than the last"));
}

// A removal pushed by the lobby ends the membership without any request from this side. The reason
// word picks the line for the player, and the file is deleted so the next start doesn't ask for
// the lost place.
TEST_F(Room2Socket, RemovedOverTheSocket) {
    ASSERT_TRUE(socket_heard(p.now + 1));
    control("/test/room2/remove", R"({"code":")" + code + R"(","mid":")" + member(p)->mid + R"(","why":"ready"})");
    ASSERT_TRUE(run(p, p.now, [&] { return !member(p); }));
    EXPECT_TRUE(logged("online: Rooms 2: out of room " + code.substr(0, 3) + "-" + code.substr(3) +
                       ": ready (You missed your turn three times: you're out of the room.)\n"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/room2.txt"));
    EXPECT_EQ(p.online.notices.back().kind, 6);
}

TEST_F(Room2Socket, RefusalsOverTheSocket) {
    ASSERT_TRUE(socket_heard(p.now + 1));
    control("/test/room2/refuse", R"({"op":"away","word":"busy"})");
    p.online.room2_set_ready(false, "");
    const double due = member(p)->pending[0].due;
    ASSERT_TRUE(run(p, p.now + 500, [&] { return logged("online: Rooms 2: the lobby said busy to away\n"); }));
    // busy puts the op off to at least 3 s from now but never brings it forward: an op already due
    // later than that keeps its time.
    EXPECT_EQ(member(p)->pending[0].due, std::max(due, p.now + 3000));
    control("/test/room2/refuse", R"({"op":"join_line","word":"locked"})");
    p.online.room2_line(false);
    p.online.room2_line(true);
    ASSERT_TRUE(run(p, p.now, [&] { return logged("the lobby said locked to join_line"); }));
    EXPECT_EQ(pending(p).find("join_line"), std::string::npos) << "a refusal other than busy drops the op";
}

// A lobby that floods the room socket: each message is read on the socket's
// thread, a pass takes a few at most, and the one that closes the room among
// them still comes.
TEST_F(Room2Lobby, AFloodedRoomSocketCostsAPassAFewMessagesAndLosesNone) {
    qklobby_test::LobbyServer::Options options;
    options.hostile = "room2-flood,closed-after=300";
    // A lobby of its own, apart from the fixture's, so its flood reaches only this test's room.
    qklobby_test::LobbyServer hostile(options);
    ASSERT_TRUE(hostile.running()) << hostile.error();
    const std::string code = create(p, Player::settings_for(hostile.url(), "ANN"));
    ASSERT_EQ(code.size(), 6u);
    int most = 0, passes = 0;
    // 16 ms is about one frame at 60 a second. The limit on passes stops the loop if the closing
    // message never comes.
    for (double t = p.now; member(p) && passes < 20000; t += 16, ++passes) {
        p.at(t);
        p.online.poll(t);
        if (member(p)) most = std::max(most, member(p)->socket_taken);
        // A real pause, since the messages arrive in real time: without it the passes could run
        // out before the socket's thread had read the flood.
        if (member(p)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // However fast the socket's thread reads, a pass takes four at most.
    EXPECT_LE(most, 4);
    // Shows that messages really did come through the passes; with none taken, the limit of four
    // would hold for no good reason.
    EXPECT_GE(most, 1);
    ASSERT_FALSE(member(p)) << "the room closed after 300 junk messages";
    EXPECT_TRUE(logged("online: Rooms 2: out of room " + code.substr(0, 3) + "-" + code.substr(3) + ": closed ("));
    EXPECT_FALSE(std::filesystem::exists(folder + "/room2.txt"));
}

// The answers of requests over HTTP ------------------------------------------

struct Room2Answers : Room2Socket {
    void SetUp() override {
        Room2Socket::SetUp();
        // Puts the next try for a socket out of reach, so that every answer in these tests comes
        // over HTTP. A test that wants the socket would have to set this back.
        member(p)->next_socket_try = 1e12;  // polling only
    }
    /// The next poll is answered with the script; frames until it was taken.
    void poll_answered(int status, const std::string& body, int count = 1) {
        lobby().script("/v2/room/poll", status, body, 0, count);
        // Makes the poll due in the very next frame, so no clock has to be moved.
        member(p)->next_poll = p.now;
        const std::size_t before = polls();
        // Seeing the request in the lobby's log isn't enough, as its answer may still be on the
        // way. Only when no request is left has the answer been dealt with.
        ASSERT_TRUE(run(p, p.now, [&] {
            return !member(p) || (polls() > before && p.online.room2->requests.empty());
        }));
    }
};

// A membership ends only when the lobby says so in words. A 404 without "not_member", a 410, a
// busy or failing lobby or a broken body may all pass, and the player keeps the place and polls
// again.
TEST_F(Room2Answers, PollAnswersThatEndAMembershipAndOnesThatDont) {
    struct Case {
        int status;
        std::string body;
        std::string ends;  ///< the end's reason; empty: the membership stays
        std::string logged;
    };
    // The row that ends the membership has to stay last, because the others need a living one and
    // nothing here enters again.
    const Case cases[] = {
        {404, R"({"error":"bad"})", "", "online: Rooms 2: poll: the lobby said 404\n"},
        {404, "", "", "online: Rooms 2: poll: the lobby said 404\n"},
        {410, "", "", "online: Rooms 2: poll: the lobby said 410\n"},
        {429, "", "", "online: Rooms 2: poll: the lobby's busy: later\n"},
        {503, "{}", "", "online: Rooms 2: poll: the lobby said 503\n"},
        {0, "", "", "online: Rooms 2: poll: "},
        {200, "[1,", "", ""},
        {404, R"({"error":"not_member"})", "gone", "(You were away too long: you're out of the room.)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        clear_log();
        poll_answered(c.status, c.body);
        EXPECT_EQ(!member(p), !c.ends.empty());
        if (!c.logged.empty()) {
            EXPECT_TRUE(logged(c.logged));
        }
    }
}

// Two ops and a poll are on their way when the lobby drops the member, so several answers can
// carry the removal. The first ends the membership and clears the other requests, and the player
// is told once.
TEST_F(Room2Answers, AStormOfRemovalsEndsItOnce) {
    control("/test/room2/remove", R"({"code":")" + code + R"(","mid":")" + member(p)->mid + R"(","why":"kick"})");
    p.online.room2_set_ready(false, "");
    p.online.room2_line(false);
    member(p)->next_poll = p.now;
    ASSERT_TRUE(run(p, p.now, [&] { return !member(p); }));
    EXPECT_EQ(count_logged("online: Rooms 2: out of room"), 1);
    EXPECT_TRUE(logged(": kick (You left the room.)"));
    EXPECT_TRUE(p.online.room2->requests.empty());
    // Frames after the end must cope with there being no membership.
    for (int i = 0; i < 5; ++i) p.online.poll(p.now + i);
}

TEST_F(Room2Answers, OpRefusedOverHttp) {
    ASSERT_TRUE(run(p, p.now, [&] { return member(p)->state_applied; }));
    control("/test/room2/refuse", R"({"op":"away","word":"busy"})");
    p.online.room2_set_ready(false, "");
    // The due time is brought below 3 s so that the later of the two is now + 3000, and the check
    // after the answer can name one exact value.
    member(p)->pending[0].due = p.now + 1000;
    ASSERT_TRUE(run(p, p.now, [&] { return logged("online: Rooms 2: the lobby said busy to away\n"); }));
    EXPECT_EQ(member(p)->pending[0].due, p.now + 3000);
    // The refusal is only a delay, so the page keeps showing what the player chose and doesn't
    // jump back to READY.
    EXPECT_FALSE(member(p)->ready_shown) << "still shows the wish";
}

// Covers the two ways an owner's post can fail. A lobby error is passing and the post is queued
// again; "not_owner" won't change by repeating, so the post is dropped and the rules go back to
// the lobby's, if those are known.
TEST_F(Room2Answers, OwnersPostsResentOrRolledBack) {
    Online::Room2& m = *member(p);
    // The lobby's rules must have come once, since the rollback further down needs something to go
    // back to.
    ASSERT_TRUE(run(p, p.now, [&] { return m.state_applied && m.lobby_rules_valid; }));
    // A settings post the lobby fails: sent again 3 s later, at most one a frame.
    lobby().script("/v2/room/settings", 500, "{}");
    p.online.room2_post_settings("settings", R"({"code":")" + code + R"(","owner_key":")" + m.owner_key +
                                                 R"(","room":"X","listed":false,"ready_ms":5000})",
                                 1);
    ASSERT_TRUE(run(p, p.now, [&] { return logged("not taken"); }));
    EXPECT_TRUE(logged("online: Rooms 2: the room's settings not taken (the lobby said 500): sent again in 3 s\n"));
    const double t = p.now;
    ASSERT_EQ(p.online.room2->resends.queued.size(), 1u);
    EXPECT_EQ(p.online.room2->resends.queued[0].due, t + 3000);
    // The queue being empty shows the post was taken off it when it was sent. The scripted 500
    // answered the first request, and the log's count of 2 shows there was a second.
    p.at(t + 3000);
    p.online.poll(t + 3000);
    EXPECT_TRUE(p.online.room2->resends.queued.empty());
    EXPECT_TRUE(eventually([&] { return requests("/v2/room/settings") == 2; }));

    // A rules post refused as not the owner's: not sent again, the room's rules shown again.
    lobby().script("/v2/room/settings", 403, R"({"error":"not_owner"})");
    // Changes only what this side shows, as the owner's page does before the lobby has agreed. The
    // refusal has to undo it.
    m.rules.random = true;
    p.online.notices.clear();
    p.online.room2_post_settings("rules", R"({"code":"x","owner_key":"y","rules":{}})", 1);
    ASSERT_TRUE(run(p, t + 3000, [&] { return logged("rules not taken"); }));
    EXPECT_TRUE(logged("online: Rooms 2: the room's rules not taken (the lobby said 403): given up\n"));
    EXPECT_TRUE(logged("online: Rooms 2: the room's rules shown as the lobby has them again\n"));
    EXPECT_FALSE(m.rules.random);
    ASSERT_FALSE(p.online.notices.empty());
    EXPECT_EQ(p.online.notices.back().kind, 6);
    EXPECT_EQ(p.online.notices.back().text.id, tr::ROOM2_RULES_OWNER_ONLY);

    // The same refusal while the lobby never sent the room's rules: nothing to go back to, the owner's rules
    // stay shown (not the built-in defaults).
    lobby().script("/v2/room/settings", 403, R"({"error":"not_owner"})");
    m.lobby_rules_valid = false;
    m.lobby_rules = RoomRules{};
    m.next_poll = 1e12;  // no state comes in with the lobby's rules meanwhile
    // A seated creator alone polls 4 s after the last poll whatever next_poll says, so this time
    // has to be set as well.
    m.last_poll = p.now;
    m.rules.random = m.rules.side = true;
    // An unchanged revision shows that the refusal didn't touch the page either.
    const int revision = m.page_revision;
    clear_log();
    p.online.room2_post_settings("rules", R"({"code":"x","owner_key":"y","rules":{}})", 1);
    ASSERT_TRUE(run(p, p.now, [&] { return logged("rules not taken"); }));
    EXPECT_TRUE(logged("online: Rooms 2: the room's rules not taken (the lobby said 403): given up\n"));
    EXPECT_FALSE(logged("shown as the lobby has them again"));
    EXPECT_TRUE(m.rules.random);
    EXPECT_TRUE(m.rules.side);
    EXPECT_EQ(m.page_revision, revision);
}

TEST_F(Room2Answers, HttpPollPaceUrgentOrNot) {
    ASSERT_TRUE(run(p, p.now, [&] { return p.online.room2->requests.empty() && member(p)->state_applied; }));
    // The creator sits at the table alone: urgent, every 4 s.
    ASSERT_EQ(member(p)->place, 0);
    const double t = p.now;
    // next_poll is 10 s off and last_poll is now, so a poll at t + 4000 can only come from the
    // urgent pace, which counts from the last poll.
    member(p)->next_poll = t + 10000;
    member(p)->last_poll = t;
    const std::size_t before = polls();
    p.at(t + 3999);
    p.online.poll(t + 3999);
    EXPECT_TRUE(p.online.room2->requests.empty());
    p.at(t + 4000);
    p.online.poll(t + 4000);
    ASSERT_EQ(p.online.room2->requests.size(), 1u);
    p.online.poll(t + 4000);
    EXPECT_EQ(p.online.room2->requests.size(), 1u) << "one poll in flight at a time";
    EXPECT_TRUE(eventually([&] { return polls() == before + 1; }));
}

// Gathering the link again ----------------------------------------------------

TEST_F(Room2Lobby, RegatheredLinkToldToTheLobbyAndPutInUse) {
    const std::string code = create(p, settings());
    enter(q, code, settings("BOB"));
    enter(r, code, settings("CID"));
    // CID waits in the line with READY off: a quiet moment.
    r.online.room2_set_ready(false, "");
    // The link is changed only when nothing is going on: a state has come, READY is off at the
    // lobby too, and no op is waiting.
    ASSERT_TRUE(run(r, r.now, [&] { return member(r)->state_applied && !member(r)->lobby_ready && member(r)->pending.empty(); }));
    r.online.room2_regather_ms = 5000;
    // Kept only to compare addresses. Once the new link is in use this one may be gone, so it must
    // not be followed.
    const qknet::RoomLink* before = member(r)->link.get();
    const std::string mid = member(r)->mid;
    double t = r.now + 5000;
    ASSERT_TRUE(run(r, t, [&] { return logged("online: Rooms 2: the room's link gathered again: in use\n"); }));
    EXPECT_TRUE(logged("online: Rooms 2: the room's link gathered again (0 min since the last)\n"));
    EXPECT_TRUE(logged("; the lobby told\n"));
    EXPECT_NE(member(r)->link.get(), before) << "the new link in use";
    EXPECT_EQ(member(r)->mid, mid) << "the same membership";
    // The third enter of the lobby's log (BOB's and CID's first).
    EXPECT_EQ(body_of("/v2/room/enter", 2).get("mid").string(), mid);
    // The lobby is told by a second enter under the same mid, so the new addresses reach it
    // without costing CID the place in line.
    EXPECT_EQ(body_of("/v2/room/enter", 2).get("rb").number, 6);

    // A taken answer needs a whole member key: 31 digits give up, the link kept.
    lobby().script("/v2/room/enter", 200, R"({"mid":")" + mid + R"(","mkey":")" + std::string(31, 'a') + R"("})");
    before = member(r)->link.get();
    // Far past the 5 s set above, so gathering is due again.
    t += 60000;
    ASSERT_TRUE(run(r, t, [&] { return logged("the room's link not gathered again (the lobby said 200)"); }));
    EXPECT_EQ(member(r)->link.get(), before);
    // The refused answer changed nothing: the earlier key still has its 32 characters, and the
    // membership goes on with the old link.
    EXPECT_EQ(member(r)->mkey.size(), 32u);
}

// Leaving --------------------------------------------------------------------

TEST_F(Room2Lobby, LeavingTellsTheLobbyAndForgetsTheFile) {
    const std::string code = create(p, settings());
    enter(q, code, settings("BOB"));
    ASSERT_TRUE(std::filesystem::exists(folder + "/q_room2.txt"));
    const std::string mid = member(q)->mid;
    // Leaving a room through stop_all raises the count by two. Code that compares counts to notice
    // a stop must not expect a step of one.
    const u32 stops = q.online.stop_count;
    q.online.stop_all();
    EXPECT_FALSE(member(q));
    EXPECT_EQ(q.online.stop_count, stops + 2);
    EXPECT_FALSE(std::filesystem::exists(folder + "/q_room2.txt"));
    EXPECT_TRUE(logged("online: Rooms 2: left room " + code.substr(0, 3) + "-" + code.substr(3) + "\n"));
    ASSERT_TRUE(eventually([&] { return requests("/v2/room/leave") == 1; }));
    EXPECT_EQ(body_of("/v2/room/leave").get("mid").string(), mid);
    // ANN learns of the free seat from the lobby; her clock is moved 10 s so that a poll is due
    // even without a socket.
    ASSERT_TRUE(run(p, p.now + 10000, [&] { return !member(p)->seat_present[1]; }));
}

// A leave needs the mid and key that only the answer to the enter brings. If the player goes
// before that, the lobby would be left with a member nobody speaks for, so the leave is held until
// the answer is in.
TEST_F(Room2Lobby, LeavingBeforeTheEnterAnswer) {
    const std::string code = create(p, settings());
    const std::string key(32, 'c');
    // The answer is held back 800 ms in real time, which gives the frames below time to reach
    // stage 1 and leave first.
    lobby().script("/v2/room/enter", 200, R"({"code":")" + code + R"(","mid":"1f","mkey":")" + key + R"("})", 800);
    tr::line line;
    ASSERT_TRUE(q.online.room2_enter(settings("BOB"), code, line, false));
    ASSERT_TRUE(run(q, q.now, [&] { return member(q)->stage == 1; }));
    q.online.room2_leave(false);
    EXPECT_TRUE(logged("online: Rooms 2: left before the lobby's answer to entering: the leave sent once it comes\n"));
    EXPECT_FALSE(member(q));
    // No frames of q are run during this wait: the leave follows the late answer without the
    // game's loop.
    ASSERT_TRUE(eventually([&] { return requests("/v2/room/leave") == 1; }, 15000));
    const qknet::json::Value sent = body_of("/v2/room/leave");
    EXPECT_EQ(sent.get("code").string(), code);
    EXPECT_EQ(sent.get("mid").string(), "1f") << "the member the lobby's answer made";
    EXPECT_EQ(sent.get("mkey").string(), key);
}

}  // namespace
