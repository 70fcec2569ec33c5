// The Online object on a board of the synthetic boot program: its state after
// construction, the notice queue, what the HUD asks of it, the adapter's
// input-count hook with a running session, the refusal of links and the menu's
// opening.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/board/boot_program.h"
#include "core/looks/looks_fixture.h"
#include "host/menu/game_menu.h"
#include "online/menus/online_page.h"
#include "net/room_link.h"
#include "net/session.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "session_harness.h"

namespace {

// Exercises an Online by writing its public fields directly and reading the answers back, without
// contacting a lobby. The fixture gives each case a fresh board and client. The cases set phase,
// push notices or hand in a session, then ask link_refusal, next_notice, match_game_started and
// the adapter's confirmed_count hook. The phase decides most of those answers, so the cases step
// through its values. The menu cases call open_online_menu instead and look at what it wrote into
// the client and the settings.
struct OnlineOnBoard : testing::Test {
    // Declared before online, which keeps a pointer to it: members are built in order and
    // destroyed in reverse, so the board outlives its client.
    kestrel board{boot_program::regions()};
    Online online{board, true};
};

TEST_F(OnlineOnBoard, StateAfterConstruction) {
    struct Value {
        const char* name;
        double got;
        double expected;
    };
    // Flags, ids, counts and times are all widened to double so that one loop can compare them.
    // Exact equality works because no arithmetic is done on the values. A line id of -1 means no
    // message, the same value link_refusal gives when it refuses nothing.
    const Value values[] = {
        {"phase", double(online.phase), 0},
        {"poll_step", double(online.poll_step), 0},
        {"side", double(online.side), 0},
        {"auto_delay", double(online.auto_delay), 1},
        {"auto_delay_settled", double(online.auto_delay_settled), 0},
        {"via_lobby", double(online.via_lobby), 0},
        {"udp_port", double(online.udp_port), 0},
        {"now_ms", online.now_ms, 0},
        {"stats_ms", online.stats_ms, 0},
        {"match_started_ms", online.match_started_ms, 0},
        {"failed_step", double(online.failed_step), 0},
        {"status id", double(online.status.id), -1},
        {"status2 id", double(online.status2.id), -1},
        {"players_count", double(online.players_count->load()), -1},
        {"players_busy", double(online.players_busy->load()), 0},
        {"players_asked_ms", online.players_asked_ms, -1e18},
        {"reopening", double(online.reopening), 0},
        {"connect_failures", double(online.connect_failures), 0},
        {"tuner frame_ms", online.tuner.frame_ms, 17.38400004450304},
        {"kind", double(online.kind), 0},
        {"join_deadline_ms", online.join_deadline_ms, 0},
        {"random_match", double(online.random_match), 0},
        {"players", double(online.players), 0},
        {"stop_count", double(online.stop_count), 0},
        {"token", double(online.token), 0},
        {"peer_found_ms", online.peer_found_ms, 0},
        {"next_try_ms", online.next_try_ms, 0},
        {"tries", double(online.tries), 0},
        {"relay_retries", double(online.relay_retries), 0},
        {"room2_regather_ms", online.room2_regather_ms, 18000000.0},
        {"list_asked_ms", online.list_asked_ms, -1e18},
        {"list_state", double(online.list_state), -1},
        {"list_revision", double(online.list_revision), 0},
        {"list_failures", double(online.list_failures), 0},
        {"watch_feature", double(online.watch_feature), 0},
        {"queue_pos", double(online.queue_pos), 0},
        {"queue_of", double(online.queue_of), 0},
        {"last_match valid", double(online.last_match.valid), 0},
        {"settings delay", double(online.settings.delay), -1},
        {"settings port", double(online.settings.port), 7700},
        {"settings connection", double(online.settings.connection), 1},
        {"settings quick_listed", double(online.settings.quick_listed), 1},
        {"settings chime", double(online.settings.chime), 1},
        {"settings rules stage", double(online.settings.rules.stage), 1},
        {"adapter varediiled", double(online.adapter.varediiled), 1},
    };
    // EXPECT rather than ASSERT, so one run lists each default that differs, by its name in the
    // table.
    for (const Value& v : values) EXPECT_EQ(v.got, v.expected) << v.name;
    // Comparing addresses shows that the client and its adapter both refer to the fixture's board
    // and not to a copy.
    EXPECT_EQ(online.board, &board);
    EXPECT_EQ(&online.adapter.board, &board);
    for (const std::string* text : {&online.build_version, &online.identity.game_id, &online.identity.name,
                                    &online.lobby, &online.code, &online.room_key, &online.ticket, &online.want_code,
                                    &online.local_address, &online.peer_address, &online.room_ws_id})
        EXPECT_TRUE(text->empty());
    EXPECT_FALSE(online.udp_link || online.room_link || online.lag_link || online.drop_link || online.session);
    EXPECT_FALSE(online.job || online.room_ws || online.list_fetch || online.peek_fetch);
    EXPECT_TRUE(online.notices.empty() && online.rooms.empty() && online.avoid.empty());
    // The hook is in place from construction, before there is a session, so it can be called at
    // any phase.
    EXPECT_TRUE(online.adapter.confirmed_count);
}

TEST_F(OnlineOnBoard, NoticesComeOutInOrderAndAnEmptyQueueLeavesTheRecord) {
    // Filled with values that no queued notice has, so a next_notice that returned false but still
    // wrote to the record would be caught.
    Online::Notice n;
    n.kind = 7;
    n.text = tr::line::from_text("mine");
    EXPECT_FALSE(online.next_notice(n));
    EXPECT_EQ(n.kind, 7);
    EXPECT_EQ(n.text.text, "mine");

    online.notices.push_back({2, tr::line(tr::ONLINE_DOWN)});
    online.notices.push_back({6, tr::line::from_text("second")});
    // Each call takes one notice from the front: kind 2 went in first and comes out first, then
    // kind 6, and the third call finds the queue empty again.
    ASSERT_TRUE(online.next_notice(n));
    EXPECT_EQ(n.kind, 2);
    EXPECT_EQ(n.text.id, tr::ONLINE_DOWN);
    ASSERT_TRUE(online.next_notice(n));
    EXPECT_EQ(n.kind, 6);
    EXPECT_EQ(n.text.text, "second");
    EXPECT_FALSE(online.next_notice(n));
}

TEST_F(OnlineOnBoard, LinksAreRefusedDuringAnActivity) {
    for (const Online::Phase phase : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(phase);
        online.phase = phase;
        const tr::line refusal = online.link_refusal();
        // Phases 1, 2 and 3 give LINK_FINISH_FIRST. Phase 0 and phase 4 give -1, so watching does
        // not block a link.
        EXPECT_EQ(refusal.id, phase >= 1 && phase <= 3 ? int(tr::LINK_FINISH_FIRST) : -1);
    }
}

TEST_F(OnlineOnBoard, OpeningTheMenuSetsTheIdentityOnce) {
    game_menu menu;
    OnlineSettings settings;
    // The caller keeps this flag between openings. The first call sets it, and the second call,
    // seeing it set, leaves the identity alone.
    bool first_done = false;
    menu_page page = open_online_menu(online, first_done, board, settings, "BLUE STEEL", menu, {});
    EXPECT_TRUE(first_done);
    EXPECT_EQ(online.build_version, "v1.9.0");
    EXPECT_EQ(online.identity.game_id, "qk1");
    EXPECT_EQ(online.identity.version, "v1.5.0");
    EXPECT_EQ(online.identity.rom_id, board.rom_identity);
    EXPECT_EQ(settings.look, "BLUE STEEL");
    ASSERT_TRUE(settings.look_known);
    // This board has no look of that name, yet settings.look still holds the text: the name is
    // stored as given and the check is left to look_known.
    EXPECT_FALSE(settings.look_known("BLUE STEEL"));
    EXPECT_EQ(page.title, "Online");
    EXPECT_FALSE(page.rows.empty());

    // Again: the identity stays as it is, the look is renewed.
    online.identity.name = "ANN";
    // Altered by hand so that a second writing of the identity would show as a return to v1.5.0.
    online.identity.version = "changed";
    // Emptied so that the check after the second opening proves look_known is installed each time,
    // not left over from the first.
    settings.look_known = {};
    page = open_online_menu(online, first_done, board, settings, "", menu, {});
    EXPECT_EQ(online.identity.version, "changed");
    EXPECT_EQ(online.identity.name, "ANN");
    EXPECT_EQ(settings.look, "");
    EXPECT_TRUE(settings.look_known);
}

TEST(OnlineMenuOpen, TheLookCheckAsksTheBoardsNamedLooksExactlyAsTyped) {
    // A board with the looks tests' fighters; its named looks are made at the first lookup.
    const looks_fixture::built fighters = looks_fixture::build(looks_fixture::compact());
    const std::unique_ptr<kestrel> board = looks_fixture::make_board(fighters);
    Online online{*board, true};
    game_menu menu;
    OnlineSettings settings;
    bool first_done = false;
    open_online_menu(online, first_done, *board, settings, "", menu, {});
    ASSERT_TRUE(settings.look_known);
    std::string listed;
    // Keeps the last listed name that has a capital letter. Without a capital the lower-case copy
    // would equal the name and the change-of-case check would test nothing.
    for (const auto& [name, seed] : board->look_list())
        if (name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) listed = name;
    ASSERT_FALSE(listed.empty());
    std::string lower = listed;
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });

    EXPECT_TRUE(settings.look_known(listed));
    EXPECT_FALSE(settings.look_known(lower)) << "no change of case";
    EXPECT_FALSE(settings.look_known(listed + " "));
    EXPECT_FALSE(settings.look_known(""));
}

TEST_F(OnlineOnBoard, TheGameStartedFlagPerPhaseAndTheInputCountHook) {
    for (const Online::Phase phase : {0, 1, 2, 3}) {
        online.phase = phase;
        EXPECT_FALSE(online.match_game_started()) << phase;
        // With no session the hook returns the largest u32, which means no bound on the input
        // count.
        EXPECT_EQ(online.adapter.confirmed_count(), 0xFFFFFFFFu) << phase;
    }
    // In phase 4 the answer follows watch_caught_up: true while it is 0, false once it is 1.
    online.phase = 4;
    EXPECT_TRUE(online.match_game_started()) << "watching, not yet caught up";
    online.watch_caught_up = 1;
    EXPECT_FALSE(online.match_game_started());

    // A session of the netplay tests' toy game, playing.
    qknet_test::SessionPair pair({}, {}, 7, qknet_test::bytes(64, 1));
    ASSERT_TRUE(pair.run_until([&] { return pair.both_playing(); }, 5000));
    // The two sides send different inputs, and the run after the loop gives the last ones time to
    // arrive, so that remote_inputs has something to count.
    for (int frame = 0; frame < 20; ++frame) {
        pair.host.session->step(static_cast<u16>(frame));
        pair.joiner.session->step(static_cast<u16>(frame * 3));
        pair.tick();
    }
    pair.run_for(50);
    // The client owns the session from here on, so the pair must not be stepped again.
    online.session = std::move(pair.host.session);
    const u32 received = static_cast<u32>(online.session->remote_inputs.size());
    ASSERT_GT(received, 0u);
    online.phase = 3;
    // Only phase 3 with a running session gives a real bound, the number of remote inputs
    // received. The same session under phases 1 and 2 below gives the unbounded value.
    EXPECT_EQ(online.adapter.confirmed_count(), received);
    EXPECT_FALSE(online.match_game_started()) << "connected";
    for (const Online::Phase phase : {1, 2}) {
        online.phase = phase;
        EXPECT_EQ(online.match_game_started(), online.session->game_begun) << phase;
        EXPECT_EQ(online.adapter.confirmed_count(), 0xFFFFFFFFu);
    }
    online.phase = 3;
    online.session->state = 2;
    EXPECT_EQ(online.adapter.confirmed_count(), 0xFFFFFFFFu) << "an ended session sets no bound";
    // The pair is a local and is destroyed before the fixture's online member. Without this reset
    // the session would outlive the link and game it uses.
    online.session.reset();  // before the pair's link and game go
}

TEST(OnlineRecords, RoomRowsCompareWithoutSince) {
    Online::RoomRow a;
    a.name = "ROOM";
    a.names[0] = "ANN";
    a.tally[1] = 3;
    Online::RoomRow b = a;
    // Equality leaves since out, so a row that differs in nothing else still counts as unchanged.
    b.since = 99;
    EXPECT_TRUE(a == b);
    b.watchers = 1;
    EXPECT_FALSE(a == b);
    // Copied afresh so that the watchers difference is gone and the country alone has to make the
    // rows unequal.
    b = a;
    b.countries[1] = "DE";
    EXPECT_FALSE(a == b);
}

}  // namespace
