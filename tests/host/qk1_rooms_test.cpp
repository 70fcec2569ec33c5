// A room of three running programs on the test lobby: one creates it at pass
// 60 (QK1_ROOM2_CREATE), two enter its code (QK1_ROOM2_ENTER). All three see
// the same room (their logs' last summaries agree on the seats and the line),
// the room's socket carries the states while it is open and polling takes
// over when the lobby closes it, and a member killed and started again within
// 12 hours comes back to its place from its room2.txt.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/media/png_check.h"
#include "core/romset/temp_folder.h"
#include "lobby_server.h"
#include "turn_server.h"
#include "qk1_process.h"
#include "room_players.h"

namespace {

namespace fs = std::filesystem;
using qklobby_test::eventually;

using room_players::last_room_seen;

/// A member id the program logged when it came in.
std::string member_of(const std::string& output) {
    static const std::regex line(R"(online: Rooms 2: [a-z ]*room [A-Z0-9-]+ \(member ([0-9a-f]+)\))");
    std::smatch m;
    return std::regex_search(output, m, line) ? std::string(m[1]) : std::string();
}

/// The requests to path whose body names the member.
int requests_of(const qklobby_test::LobbyServer& lobby, const std::string& path, const std::string& mid) {
    int n = 0;
    for (const qknet::json::Value& r : qklobby_test::requests_to(lobby.log(), path))
        n += r.get("body").string().find("\"mid\":\"" + mid + "\"") != std::string::npos;
    return n;
}

struct Qk1Rooms : testing::Test {
    romset_test::temp_folder work{"qk_rooms"};
    qklobby_test::LobbyServer lobby;

    /// A player's folder: its data folder with the ROM files and its name in settings.ini.
    fs::path folder(const std::string& name) { return room_players::folder(work.path(), name, matches); }
    bool matches = false;  ///< the players' program plays every session's match to player 1's win
    int hold_table = 0;    ///< nobody sits at the room's table before it has so many members
    fs::path a, b, c;      ///< ANN's, BOB's and CID's folders
    std::unique_ptr<qk1_process::running> ann, bob;
    std::string code;  ///< the room ANN made

    /// ANN creates a room (with its story, when given) and BOB enters it: the two sit at its table.
    void open_room(const std::string& ann_story = "", const qklobby_test::LobbyServer* on = nullptr) {
        ASSERT_TRUE(lobby.running()) << lobby.error();
        a = folder("ANN"), b = folder("BOB"), c = folder("CID");
        std::vector<std::string> ann_env{"QK1_ROOM2_CREATE=1"};
        if (!ann_story.empty()) ann_env.push_back("QK1_TEST_STORY_AT=" + ann_story);
        ann = std::make_unique<qk1_process::running>(a, qk1_process::at_1x({(a / "data").string()}),
                                                     env(ann_env, on));
        ASSERT_TRUE(eventually([&] { return !(code = room_players::created_code(ann->output())).empty(); }, 120000))
            << ann->output();
        if (hold_table > 0)
            (on ? *on : lobby).control("POST", "/test/room2/hold_table",
                                       R"({"code":")" + code + R"(","members":)" + std::to_string(hold_table) + "}");
        bob = std::make_unique<qk1_process::running>(b, qk1_process::at_1x({(b / "data").string()}),
                                                     env({"QK1_ROOM2_ENTER=" + code}, on));
        // In the order of the line: BOB first.
        ASSERT_TRUE(bob->wait_for("online: Rooms 2: in room ", 120000)) << bob->output();
    }
    /// A program's environment on the test lobby (or on another).
    std::vector<std::string> env(std::vector<std::string> more, const qklobby_test::LobbyServer* on = nullptr) {
        std::vector<std::string> e = qk1_process::env_with({qk1_process::cpu_3d, "QK_LOBBY=" + (on ? on : &lobby)->url(),
                                                            "QK1_TEST_STUN=stun.invalid:3478", "QK_QUIT_AFTER=60000"});
        if (matches) e.push_back("QK1_TEST_HASH_LOG=1");
        e.insert(e.end(), more.begin(), more.end());
        return e;
    }
};

/// The state hash lines of a run's log, one list per session at the table (each begins at its "at the table with"
/// and ends at the next, or where the member, back in line, watches the table's next match).
std::vector<std::vector<std::string>> hashes_by_seat(const std::string& output) {
    std::vector<std::vector<std::string>> seats;
    bool seated = false;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("online: Rooms 2: at the table with ") != std::string::npos) {
            seats.emplace_back();
            seated = true;
        } else if (line.starts_with("online: watching ")) {
            seated = false;
        } else if (line.starts_with("online: (test) state hash of frame ") && seated) {
            seats.back().push_back(line);
        }
    }
    return seats;
}

/// How many of one side's hash lines the other logged too; a frame both hashed differently fails the test.
int hashes_agree(const std::vector<std::string>& mine, const std::vector<std::string>& theirs) {
    int shared = 0;
    for (const std::string& line : mine) {
        const std::string frame = line.substr(0, line.rfind(':') + 1);
        for (const std::string& other : theirs)
            if (other.starts_with(frame + " ")) {
                EXPECT_EQ(line, other) << "the sides differ";
                ++shared;
            }
    }
    return shared;
}

// Two matches played to their results: the program every player runs plays
// each session's match to player 1's win. ANN (seat a) beats BOB and stays;
// BOB goes back in line; CID, next, answers its ready check and loses to ANN
// too. Every member's summary agrees after each match, and the two players'
// state hashes agree in both matches.
TEST_F(Qk1Rooms, TheWinnerStaysTheLoserGoesBackInLineAndTheNextInLinePlays) {
    matches = true;
    hold_table = 3;  // a match this short could end before CID is in
    ASSERT_NO_FATAL_FAILURE(open_room());
    qk1_process::running cid(c, qk1_process::at_1x({(c / "data").string()}),
                             env({"QK1_ROOM2_ENTER=" + code, "QK1_ROOM2_READY=now"}));
    const auto shown_on_failure = [&] {
        return "----- ANN -----\n" + ann->output() + "----- BOB -----\n" + bob->output() + "----- CID -----\n" +
               cid.output();
    };
    const std::string printed = code.substr(0, 3) + "-" + code.substr(3);
    const auto said = [](const qk1_process::running& who, const std::string& text) {
        return who.output().find(text) != std::string::npos;
    };
    const auto all_see = [&](const std::string& room) {
        return eventually([&] {
            return last_room_seen(ann->output()) == room && last_room_seen(bob->output()) == room &&
                   last_room_seen(cid.output()) == room;
        }, 120000);
    };
    ASSERT_TRUE(all_see("room " + printed + ": PLAYING ANN vs BOB, streak 0 (a), match 1; line [CID]"))
        << shown_on_failure();
    // Match 1 decided by the game: ANN's win, as every member's room has it (the lobby takes the first player's
    // report: the other may see the room's word before its own game's); BOB back in line, CID seated.
    for (const qk1_process::running* who : {ann.get(), bob.get(), &cid})
        ASSERT_TRUE(who->wait_for("online: Rooms 2: match 1 ended: a, side a", 120000)) << shown_on_failure();
    EXPECT_TRUE(said(*ann, "online: Rooms 2: match 1 decided: this player won (side a)") ||
                said(*bob, "online: Rooms 2: match 1 decided: ANN won (side a)"))
        << shown_on_failure();
    ASSERT_TRUE(bob->wait_for("YOU LOST: NEXT IS CID", 60000)) << shown_on_failure();
    ASSERT_TRUE(all_see("room " + printed + ": PLAYING ANN vs CID, streak 1 (a), match 2; line [BOB]"))
        << shown_on_failure();
    // Match 2: ANN's second win; CID goes back in line behind BOB.
    for (const qk1_process::running* who : {ann.get(), bob.get(), &cid})
        ASSERT_TRUE(who->wait_for("online: Rooms 2: match 2 ended: a, side a", 120000)) << shown_on_failure();
    EXPECT_TRUE(said(*ann, "online: Rooms 2: match 2 decided: this player won (side a)") ||
                said(cid, "online: Rooms 2: match 2 decided: ANN won (side a)"))
        << shown_on_failure();
    ASSERT_TRUE(cid.wait_for("YOU LOST: NEXT IS BOB", 60000)) << shown_on_failure();
    // The room right after each match, the same in every member's log (the room goes on: CID answers every call).
    for (const std::string room : {": READY ANN vs -, streak 1 (a), match 1; line [CID,BOB];",
                                   ": READY ANN vs -, streak 2 (a), match 2; line [BOB,CID];"})
        for (const qk1_process::running* who : {ann.get(), bob.get(), &cid})
            EXPECT_TRUE(said(*who, "online: Rooms 2: room " + printed + room)) << room << "\n" << shown_on_failure();
    for (const qk1_process::running* who : {ann.get(), bob.get(), &cid})
        EXPECT_FALSE(said(*who, "online: Rooms 2: out of room")) << shown_on_failure();

    // The players' state hashes, per match.
    const auto ann_seats = hashes_by_seat(ann->output()), bob_seats = hashes_by_seat(bob->output()),
               cid_seats = hashes_by_seat(cid.output());
    ASSERT_GE(ann_seats.size(), 2u) << shown_on_failure();
    ASSERT_GE(bob_seats.size(), 1u) << shown_on_failure();
    ASSERT_GE(cid_seats.size(), 1u) << shown_on_failure();
    // (the session hashes every 120th frame: two in a match this long)
    EXPECT_GE(hashes_agree(bob_seats[0], ann_seats[0]), 2) << "match 1\n" << shown_on_failure();
    EXPECT_GE(hashes_agree(cid_seats[0], ann_seats[1]), 2) << "match 2\n" << shown_on_failure();
}

TEST_F(Qk1Rooms, ThreeMembersSeeOneRoomOverTheSocketThenByPollingAndOneComesBack) {
    ASSERT_NO_FATAL_FAILURE(open_room());
    auto cid = std::make_unique<qk1_process::running>(c, qk1_process::at_1x({(c / "data").string()}),
                                                      env({"QK1_ROOM2_ENTER=" + code.substr(0, 3) + "-" + code.substr(3)}));
    const auto shown_on_failure = [&] {
        return "----- ANN -----\n" + ann->output() + "----- BOB -----\n" + bob->output() + "----- CID -----\n" +
               cid->output();
    };
    const std::string printed = code.substr(0, 3) + "-" + code.substr(3);
    // ANN and BOB sit down at the table and their match starts.
    const std::string room = "room " + printed + ": PLAYING ANN vs BOB, streak 0 (a), match 1; line [CID]";
    const auto agree = [&] {
        return last_room_seen(ann->output()) == room && last_room_seen(bob->output()) == room &&
               last_room_seen(cid->output()) == room;
    };
    ASSERT_TRUE(eventually(agree, 120000)) << shown_on_failure();
    EXPECT_TRUE(cid->output().find("this player in line, 1 of 1") != std::string::npos);
    EXPECT_TRUE(fs::exists(c / "data" / "room2.txt"));

    // Each member on the room's socket: the states came that way.
    const std::string mids[3] = {member_of(ann->output()), member_of(bob->output()), member_of(cid->output())};
    for (const std::string& mid : mids) ASSERT_FALSE(mid.empty()) << shown_on_failure();
    const auto socket_use = [&](int& sockets, int& pushed) {
        sockets = pushed = 0;
        for (const qknet::json::Value& e : lobby.log().items) {
            sockets += e.get("path").string() == "/v2/room/ws";
            pushed += e.get("ws").string() == "/v2/room/ws" && e.get("dir").string() == "out";
        }
        return sockets >= 3 && pushed >= 3;
    };
    int sockets = 0, pushed = 0;
    EXPECT_TRUE(eventually([&] { return socket_use(sockets, pushed); }, 60000)) << sockets << " sockets, " << pushed
                                                                               << " states sent on them";

    // Every member's socket held by the lobby.
    ASSERT_TRUE(eventually([&] {
        qknet::json::Value rooms;
        qknet::json::parse(lobby.control("GET", "/test/room2/rooms"), rooms);
        for (const std::string& mid : mids)
            if (rooms.items.empty() || rooms.items[0].get("members").get(mid).get("sockets").number < 1) return false;
        return true;
    }, 60000)) << shown_on_failure();
    // The lobby closes the room's sockets and takes no new ones: every member polls.
    lobby.control("POST", "/test/room2/drop_sockets", R"({"code":")" + code + R"(","refuse_ms":600000})");
    for (const qk1_process::running* who : {ann.get(), bob.get(), cid.get()})
        ASSERT_TRUE(who->wait_for("online: Rooms 2: the room's socket closed (", 60000)) << shown_on_failure();
    ASSERT_TRUE(eventually([&] {
        for (const std::string& mid : mids)
            if (requests_of(lobby, "/v2/room/poll", mid) == 0) return false;
        return true;
    }, 60000)) << shown_on_failure();

    // CID's program ends without leaving, and is started again: its room2.txt asks for its place back.
    cid->kill();
    cid = std::make_unique<qk1_process::running>(c, qk1_process::at_1x({(c / "data").string()}),
                                                 env({"QK1_ROOM2_ENTER=" + code}));
    ASSERT_TRUE(cid->wait_for("online: Rooms 2: a membership of this room from before (made 0 min ago): asking for it back",
                              120000))
        << shown_on_failure();
    ASSERT_TRUE(cid->wait_for("online: Rooms 2: back in room " + printed + " (member " + mids[2] +
                                  "): its place kept from before",
                              60000))
        << shown_on_failure();
    ASSERT_TRUE(eventually(agree, 60000)) << shown_on_failure();
    EXPECT_TRUE(eventually([&] { return requests_of(lobby, "/v2/room/poll", mids[2]) >= 2; }, 60000))
        << "the new run polls: the lobby still takes no socket";
    for (const std::string& out : {ann->output(), bob->output(), cid->output()})
        EXPECT_EQ(out.find("online: Rooms 2: out of room"), std::string::npos);

    // Closed windows leave the room.
    for (qk1_process::running* who : {ann.get(), bob.get(), cid.get()}) who->close();
    for (qk1_process::running* who : {ann.get(), bob.get(), cid.get()})
        EXPECT_TRUE(who->wait_for("online: Rooms 2: left room " + printed, 60000)) << shown_on_failure();
    EXPECT_TRUE(eventually([&] { return qklobby_test::requests_to(lobby.log(), "/v2/room/leave").size() == 3; }, 30000));
    EXPECT_FALSE(fs::exists(c / "data" / "room2.txt")) << "leaving forgets the membership";
}

// A member in line leaves the line, joins it again, goes away and comes
// back (the story's moves), over HTTP while the lobby takes no socket: each op
// reaches the lobby once, but the one whose answer was lost, which is sent again.
TEST_F(Qk1Rooms, AMembersLineMovesEachReachTheLobbyOnceButALostOne) {
    ASSERT_NO_FATAL_FAILURE(open_room());
    // From now on the lobby takes no socket, and the first leave_line goes unanswered.
    lobby.control("POST", "/test/room2/drop_sockets", R"({"code":")" + code + R"(","refuse_ms":600000})");
    lobby.script("/v2/room/leave_line", 0, "", 0, 1);
    qk1_process::running cid(c, qk1_process::at_1x({(c / "data").string()}),
                             env({"QK1_ROOM2_ENTER=" + code,
                                  "QK1_TEST_STORY_AT=3:room:leaveline,9:room:joinline,14:room:readyoff,19:room:readyon"}));
    const auto shown_on_failure = [&] { return "----- CID -----\n" + cid.output(); };
    ASSERT_TRUE(cid.wait_for("online: Rooms 2: in room ", 120000)) << shown_on_failure();
    ASSERT_EQ(cid.output().find("(test) story at"), std::string::npos) << "entered after its story began: "
                                                                      << shown_on_failure();
    const std::string mid = member_of(cid.output());
    ASSERT_FALSE(mid.empty()) << shown_on_failure();

    ASSERT_TRUE(cid.wait_for("this player watching, not in line", 60000)) << shown_on_failure();
    EXPECT_TRUE(cid.output().find("online: Rooms 2: leave_line sent again (2)") != std::string::npos)
        << shown_on_failure();
    ASSERT_TRUE(cid.wait_for("(test) story at 19.0 s: room:readyon", 60000)) << shown_on_failure();
    const auto ops_seen = [&] {
        return requests_of(lobby, "/v2/room/leave_line", mid) == 2 && requests_of(lobby, "/v2/room/join_line", mid) == 1 &&
               requests_of(lobby, "/v2/room/away", mid) == 1 && requests_of(lobby, "/v2/room/ready", mid) == 1;
    };
    EXPECT_TRUE(eventually(ops_seen, 30000))
        << "leave_line " << requests_of(lobby, "/v2/room/leave_line", mid) << ", join_line "
        << requests_of(lobby, "/v2/room/join_line", mid) << ", away " << requests_of(lobby, "/v2/room/away", mid)
        << ", ready " << requests_of(lobby, "/v2/room/ready", mid) << "\n"
        << shown_on_failure();
    // Back in line and READY, as the lobby has it; nothing sent again after it was seen taken.
    ASSERT_TRUE(eventually([&] {
        const std::string last = cid.output().substr(cid.output().rfind("this player "));
        return last.starts_with("this player in line, 1 of 1") && last.find("(AWAY)") > last.find('\n');
    }, 30000)) << shown_on_failure();
    EXPECT_TRUE(cid.output().find("(AWAY)") != std::string::npos) << "away in between: " << shown_on_failure();
    EXPECT_EQ(requests_of(lobby, "/v2/room/leave_line", mid), 2);
    EXPECT_EQ(requests_of(lobby, "/v2/room/ready", mid), 1);
}

// A seated member's program killed in the middle of the match: the one left
// at the table is told and keeps it, and the room goes on with the next in line,
// who answers its ready check with Start.
TEST_F(Qk1Rooms, ASeatedMemberKilledMidMatchTheRoomGoesOnWithTheNextInLine) {
    ASSERT_NO_FATAL_FAILURE(open_room());
    qk1_process::running cid(c, qk1_process::at_1x({(c / "data").string()}),
                             env({"QK1_ROOM2_ENTER=" + code, "QK1_ROOM2_READY=now"}));
    const auto shown_on_failure = [&] {
        return "----- ANN -----\n" + ann->output() + "----- CID -----\n" + cid.output();
    };
    const std::string printed = code.substr(0, 3) + "-" + code.substr(3);
    const auto both_see = [&](const std::string& room) {
        return eventually([&] { return last_room_seen(ann->output()) == room && last_room_seen(cid.output()) == room; },
                          120000);
    };
    ASSERT_TRUE(both_see("room " + printed + ": PLAYING ANN vs BOB, streak 0 (a), match 1; line [CID]"))
        << shown_on_failure();
    ASSERT_TRUE(ann->wait_for("online: Rooms 2: connected with BOB: started", 60000)) << shown_on_failure();
    const std::string bob_mid = member_of(bob->output());
    ASSERT_FALSE(bob_mid.empty()) << bob->output();
    bob->kill();
    // The lobby finds BOB gone (its script says so at once): ANN wins by forfeit.
    lobby.control("POST", "/test/room2/remove", R"({"code":")" + code + R"(","mid":")" + bob_mid + R"(","why":"gone"})");
    ASSERT_TRUE(ann->wait_for("BOB left: you win by forfeit", 60000)) << shown_on_failure();
    // ANN keeps the table; CID, next, is asked, presses Start and sits down for match 2.
    ASSERT_TRUE(cid.wait_for("online: Rooms 2: (test) Start pressed while getting ready", 120000)) << shown_on_failure();
    ASSERT_TRUE(eventually([&] {
        const std::string room = last_room_seen(ann->output());
        return room.find(": PLAYING ANN vs CID, ") != std::string::npos && room == last_room_seen(cid.output());
    }, 120000)) << shown_on_failure();
    EXPECT_NE(last_room_seen(ann->output()).find("match 2;"), std::string::npos) << shown_on_failure();
    EXPECT_EQ(ann->output().find("online: Rooms 2: out of room"), std::string::npos) << shown_on_failure();
}

// The owner changes the room's rules on its settings page in the middle of the
// table's match (the story's keys, timed from the match on screen): the lobby
// takes the first change and refuses the second (403); every member ends with
// the rules the lobby took, and the owner's page shows them again. Then the
// owner closes the room: every member ends with the room's closing line, and
// none keeps its room2.txt.
TEST_F(Qk1Rooms, TheOwnersRefusedRulesRollBackAndClosingTheRoomEndsEveryMembership) {
    // The pause menu's Room row (under Resume while a match is on), the room page's ROOM SETTINGS (READY,
    // COPY CODE, ROOM SETTINGS); there the side rule (the second row) on, 3 s later random fighters (the
    // third) on, refused; the page's picture once the refusal is back; then the room closed.
    std::string ann_story;
    double at = 4;
    for (const char* step : {"key:esc", "key:down", "key:enter", "key:right", "key:right", "key:enter", "page",
                             "key:down", "key:right", "wait", "key:down", "key:right", "wait", "shot:ann_rules", "page",
                             "closeroom"}) {
        if (std::string(step) == "wait") {
            at += 3;
            continue;
        }
        ann_story += std::to_string(at) + ":match:" + step + ",";
        at += 0.4;
    }
    ann_story.pop_back();
    // The story counts from the match on screen, so the table waits for CID:
    // a member slow to start would find the room already closed.
    hold_table = 3;
    ASSERT_NO_FATAL_FAILURE(open_room(ann_story));
    // The lobby refuses a rules post that turns random fighters on.
    lobby.control("POST", "/test/room2/refuse_rules", R"({"code":")" + code + R"(","rules":{"random":true}})");
    qk1_process::running cid(c, qk1_process::at_1x({(c / "data").string()}), env({"QK1_ROOM2_ENTER=" + code}));
    const auto shown_on_failure = [&] {
        return "----- ANN -----\n" + ann->output() + "----- BOB -----\n" + bob->output() + "----- CID -----\n" +
               cid.output();
    };
    ASSERT_TRUE(cid.wait_for("online: Rooms 2: in room ", 120000)) << shown_on_failure();
    ASSERT_TRUE(fs::exists(c / "data" / "room2.txt")) << shown_on_failure();
    const std::string printed = code.substr(0, 3) + "-" + code.substr(3);

    // The owner's page: the first change shown and taken, the second shown, refused and rolled back.
    ASSERT_TRUE(ann->wait_for("test: page: Room settings: ", 120000)) << shown_on_failure();
    ASSERT_TRUE(ann->wait_for("online: Rooms 2: the room's rules not taken (", 60000)) << shown_on_failure();
    ASSERT_TRUE(ann->wait_for("online: Rooms 2: the room's rules shown as the lobby has them again", 60000))
        << shown_on_failure();
    const std::string owner = ann->output();
    const std::size_t side_on = owner.find("online: Rooms 2: the room's rules: the winner may change side yes, "
                                           "character no, random fighters no");
    const std::size_t random_on = owner.find("online: Rooms 2: the room's rules: the winner may change side yes, "
                                             "character no, random fighters yes");
    ASSERT_NE(side_on, std::string::npos) << shown_on_failure();
    ASSERT_NE(random_on, std::string::npos) << shown_on_failure();
    EXPECT_LT(side_on, random_on);
    EXPECT_NE(owner.find("the room's rules not taken (the lobby said 403): given up", random_on), std::string::npos)
        << shown_on_failure();
    const auto posts = qklobby_test::requests_to(lobby.log(), "/v2/room/settings");
    ASSERT_EQ(posts.size(), 2u) << "a refusal is not sent again: " << shown_on_failure();
    EXPECT_NE(posts[0].get("body").string().find(R"("side":true)"), std::string::npos);
    EXPECT_NE(posts[1].get("body").string().find(R"("random":true)"), std::string::npos);

    ASSERT_TRUE(ann->wait_for("online: Rooms 2: closed room " + printed, 120000)) << shown_on_failure();
    for (const qk1_process::running* who : {ann.get(), bob.get(), &cid})
        ASSERT_TRUE(who->wait_for("online: Rooms 2: out of room " + printed + ": closed (The room was closed.)", 60000))
            << shown_on_failure();
    // (the file goes right after the line)
    for (const fs::path& f : {a, b, c})
        EXPECT_TRUE(eventually([&] { return !fs::exists(f / "data" / "room2.txt"); }, 30000)) << f;

    // Every member: the rules the lobby took, never the refused ones.
    static const std::regex held(R"(online: Rooms 2: the room's rules, as the lobby has them: ([^\n]*)\n)");
    for (const qk1_process::running* who : {ann.get(), bob.get(), &cid}) {
        const std::string out = who->output();
        std::string last;
        for (std::sregex_iterator i(out.begin(), out.end(), held), end; i != end; ++i) {
            last = (*i)[1];
            EXPECT_EQ(last.find("random fighters yes"), std::string::npos) << last;
        }
        EXPECT_TRUE(last.starts_with("the winner may change side yes, character no, random fighters no"))
            << shown_on_failure();
    }

    // The owner's page after the refusal, as the player saw it.
    const fs::path shot = a / "build" / "story_ann_rules.png";
    const png_check::picture p = png_check::read(shot.string());
    ASSERT_TRUE(p.ok) << p.error;
    fs::create_directories(QK_MENU_SHOTS);
    fs::copy_file(shot, fs::path(QK_MENU_SHOTS) / "program_room_rules_refused.png", fs::copy_options::overwrite_existing);
}

// A member in line (AWAY, so not next) whose link had a relay, gathered again
// every 5 s (the shortest the switch allows) while the lobby no longer names
// its TURN server: the link is gathered again without one, the lobby told,
// and the member stays in the room.
TEST_F(Qk1Rooms, ARegatheredLinkThatLostItsRelayStaysInTheRoom) {
    qknet_test::TurnServer turn;
    ASSERT_TRUE(turn.running()) << turn.error();
    qklobby_test::LobbyServer::Options options;
    options.turn = turn.address();
    options.turn_user = qknet_test::TurnServer::user;
    options.turn_credential = qknet_test::TurnServer::password;
    qklobby_test::LobbyServer relayed(options);
    ASSERT_TRUE(relayed.running()) << relayed.error();
    ASSERT_NO_FATAL_FAILURE(open_room("", &relayed));
    qk1_process::running cid(c, qk1_process::at_1x({(c / "data").string()}),
                             env({"QK1_ROOM2_ENTER=" + code, "QK1_ROOM2_READY=away", "QK1_ROOM2_REGATHER_S=5"}, &relayed));
    ASSERT_TRUE(cid.wait_for("online: Rooms 2: in room ", 120000)) << cid.output();
    ASSERT_NE(cid.output().find(", relay yes\n"), std::string::npos) << "gathered with a relay: " << cid.output();
    const std::string mid = member_of(cid.output());
    ASSERT_FALSE(mid.empty()) << cid.output();
    // The lobby names no TURN server any more.
    relayed.script("/v1/turn", 200, R"({"country":"DE","servers":[]})", 0, -1);
    ASSERT_TRUE(cid.wait_for("online: Rooms 2: the room's link gathered again (", 60000)) << cid.output();
    // Entering again with its member id (its first enter named none).
    ASSERT_TRUE(eventually([&] { return requests_of(relayed, "/v2/room/enter", mid) == 1; }, 60000)) << cid.output();
    ASSERT_TRUE(cid.wait_for("online: Rooms 2: the room's link gathered again: in use", 60000)) << cid.output();
    const qknet::json::Value enter = qklobby_test::requests_to(relayed.log(), "/v2/room/enter").back();
    EXPECT_NE(enter.get("body").string().find(R"("relay":"")"), std::string::npos) << enter.get("body").string();
    // Still in the room, in its line.
    EXPECT_EQ(cid.output().find("online: Rooms 2: out of room"), std::string::npos) << cid.output();
    const std::string out = cid.output();
    EXPECT_NE(out.substr(out.rfind("this player ")).find("in line, 1 of 1"), std::string::npos) << out;
}

}  // namespace
