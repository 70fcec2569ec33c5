// The host's online pass on the host's record with the synthetic boot
// program's board, a loaded menu on a hidden window (software renderer, the
// test's clock) and the online client: notices put on the client's queue
// become chimes (recorded), toasts, versus cards and the online page; the
// plates follow who is in the game; the Start prompts, banners, the notice
// card and the connection line follow the match; leaving online play puts
// the board and the overlay back.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/board/board_fixture.h"
#include "core/board/boot_program.h"
#include "core/rec/runtime.h"
#include "host/fake_clock.h"
#include "host/host_program.h"
#include "host/online/online_pass.h"
#include "host/pages/page_context.h"
#include "host/pages/root_page.h"
#include "tr/language.h"
#include "tr/lookup.h"
#include "menu_rig.h"
#include "net/session.h"
#include "net/test_links.h"
#include "online/menus/menus_for_host.h"
#include "online/online.h"
#include "online/room2.h"
#include "online/shared_texts.h"

namespace {

class OnlinePass : public menu_test::MenuTest {
protected:
    explicit OnlinePass(menu_test::font_set fonts = menu_test::font_set::latin) : MenuTest(fonts) {}
    void SetUp() override {
        MenuTest::SetUp();
        host.board = std::make_unique<kestrel>(boot_program::regions());
        host.code.interpreting = true;
        host.loop.clock = &clock;
        host.online = std::make_unique<Online>(*host.board, false);
        host.online_pages = menus_for_host();
        host.menu = std::move(menu);
        host.netplay.loop.hud.chime = [this](float volume) { chimes.push_back(volume); };
        o = host.online.get();
    }
    void TearDown() override {
        o->room2->member.reset();
        o->session.reset();
        host.online.reset();
        menu = std::move(host.menu);
        rec::detach(host.board->cpu);
        MenuTest::TearDown();
    }

    /// A session on a wire nobody answers, as the given side, with the peer's name.
    void connect(bool hosting, const std::string& peer = "BOB") {
        o->side = hosting ? 1 : 0;
        o->session = std::make_unique<qknet::Session>(wire.end_a(), o->adapter, qknet::PeerInfo{},
                                                      qknet::Session::Tuning{}, hosting, std::vector<unsigned char>{});
        o->session->peer_name = peer;
        o->settings.name = "ann";
    }
    /// One pass at the test's time; the log it wrote.
    std::string pass(u64 number = 100) {
        testing::internal::CaptureStderr();
        host.netplay.pass(host.netplay_scene(), number);
        return testing::internal::GetCapturedStderr();
    }
    game_menu& m() { return *host.menu; }
    /// The connection line's markup as last written, without its level's dot.
    std::string net_line() {
        std::string line = m().net_key.substr(0, m().net_key.find('\n'));
        const std::string dot = "<span class=\"dot\"></span>";
        return line.starts_with(dot) ? line.substr(dot.size()) : line;
    }
    /// The menu and the overlay drawn over black, kept for a person to look at.
    void keep(const std::string& name) {
        SDL_SetRenderDrawColor(sdl->renderer, 0, 0, 0, 255);
        SDL_RenderClear(sdl->renderer);
        host.menu->render(true);
        sdl->keep(name);
    }
    online_hud& hud() { return host.netplay.loop.hud; }

    board_test::clean_env env;
    fake_clock clock;
    qknet::SimWire wire{{}, {}, 1};
    host_program host;
    Online* o = nullptr;
    std::vector<float> chimes;
};

TEST(VsZiravedText, FighterLabelsInTheMenuLanguage) {
    int german = 0;
    while (std::string(tr::language_code(german)) != "de") ++german;
    tr::set_language(german);
    struct row {
        const char* label;
        const char* shown;
    } rows[] = {
        {"RANDOM", "ZUFALL"},       {"SECRET: OKET", "GEHEIM: OKET"}, {"SECRET: ", "GEHEIM: "},
        {"SECRET:", "SECRET:"},     {"SEED ", "SEED "},               {"SEED 1234", "SEED 1234"},
        {"SEED", "SEED"},           {"RANDOMLY", "RANDOMLY"},         {"KAEDE", "KAEDE"},
        {"", ""},
    };
    for (const row& r : rows) EXPECT_EQ(vs_ziraved_text(r.label), r.shown) << r.label;
    tr::set_language(0);
}

TEST_F(OnlinePass, EachNoticeKindHasItsChimeToastAndCard) {
    o->phase = 3;
    host.settings.online.chime = 1;
    host.settings.volume = 60;

    // A match begins: the chime (silent: no game sound here), the card, the menu closed.
    host.pause.open();
    ASSERT_TRUE(m().shown);
    o->notices.push_back({0, tr::line::from_text("PLAYING ANN vs BOB")});
    std::string log = pass();
    EXPECT_NE(log.find("online: PLAYING ANN vs BOB\n"), std::string::npos) << log;
    EXPECT_EQ(chimes, std::vector<float>{0.0f});
    EXPECT_TRUE(hud().match_on);
    EXPECT_FALSE(m().shown);
    EXPECT_TRUE(hud().menu_closed_for_match);
    EXPECT_EQ(m().vs_until, now + 3500);
    EXPECT_NE(m().vs_markup.find("Connected directly"), std::string::npos);
    EXPECT_NE(m().vs_markup.find("Both press Start"), std::string::npos);

    // With the game's sound the chime has the player's volume; kind 5 is a chime only.
    SDL_AudioStream* fake = reinterpret_cast<SDL_AudioStream*>(&wire);
    host.audio = fake;
    o->notices.push_back({5, tr::line::from_text("someone is here")});
    pass();
    host.audio = nullptr;
    EXPECT_EQ(chimes, (std::vector<float>{0.0f, 0.6f}));

    // A watch begins: never a chime; the watch's card.
    now += 4000;
    o->notices.push_back({4, tr::line::from_text("watching")});
    pass();
    EXPECT_EQ(chimes.size(), 2u);
    EXPECT_NE(m().vs_markup.find("a few seconds behind"), std::string::npos);

    // The chime setting off: no chime at all.
    host.settings.online.chime = 0;
    o->notices.push_back({0, tr::line::from_text("again")});
    o->notices.push_back({5, tr::line::from_text("again")});
    pass();
    EXPECT_EQ(chimes.size(), 2u);

    // Kind 6 is a toast of 8 s; kind 3 (a room's) only a log line outside a room.
    o->notices.push_back({6, tr::line::from_text("a toast")});
    pass();
    EXPECT_EQ(m().toast_text, "a toast");
    o->notices.push_back({3, tr::line::from_text("room news")});
    log = pass();
    EXPECT_NE(log.find("online: room news\n"), std::string::npos);
    EXPECT_EQ(m().toast_text, "a toast");
}

TEST_F(OnlinePass, AFailureNoticeOpensTheOnlinePageOnlyOverAClosedMenu) {
    now += 100;
    m().vs(vs_info{}, 3.5);
    o->notices.push_back({7, tr::line::from_text("It didn't work.")});
    pass();
    EXPECT_EQ(m().toast_text, "It didn't work.");
    EXPECT_EQ(m().vs_until, now);  // the card ended
    ASSERT_TRUE(m().shown);
    EXPECT_EQ(m().stack.size(), 2u);
    EXPECT_EQ(m().stack.back().title, tr::get(tr::P_ONLINE));

    // Over an open menu nothing is pushed.
    m().close();
    host.pause.open();
    o->notices.push_back({7, tr::line::from_text("again")});
    pass();
    EXPECT_EQ(m().stack.size(), 1u);
}

TEST_F(OnlinePass, ThePlatesFollowWhoIsInTheGameAndLogOncePerChange) {
    o->phase = 3;
    connect(true);
    o->own_country = "DE";
    o->peer_country = "ZZ";
    o->notices.push_back({0, tr::line::from_text("match")});
    o->live_rounds.stable_bits = 1;
    std::string log = pass();
    EXPECT_NE(log.find("online: the HUD's names: player 1's (player 2 the CPU's)\n"), std::string::npos) << log;
    {
        kestrel& b = *host.board;
        EXPECT_EQ(b.plate_names[0], "ANN");
        EXPECT_TRUE(b.plate_flags[0]);
        EXPECT_EQ(b.plate_names[1], "");  // the game's own plate
        EXPECT_FALSE(b.plate_flags[1]);
    }
    // Nothing changed: no line.
    log = pass();
    EXPECT_EQ(log.find("HUD's names"), std::string::npos) << log;
    // Player 2 joins: an unlisted country gives no flag.
    o->live_rounds.last_bits = 2;
    log = pass();
    EXPECT_NE(log.find("online: the HUD's names: both players'\n"), std::string::npos) << log;
    EXPECT_EQ(host.board->plate_names[1], "BOB");
    EXPECT_FALSE(host.board->plate_flags[1]);
    EXPECT_EQ(hud().countries[0], "DE");
}

TEST_F(OnlinePass, AQuietPassLeavesTheBoardsNamesLockAlone) {
    o->phase = 3;
    connect(true);
    o->notices.push_back({0, tr::line::from_text("match")});
    o->live_rounds.stable_bits = 3;
    pass();
    pass();
    // The game thread holds the names lock; a pass that took it would wait
    // until the holder gives up after 10 s.
    std::promise<void> held, release;
    bool gave_up = false;
    std::thread game([&] {
        const std::lock_guard hold(host.board->names_mutex);
        held.set_value();
        gave_up = release.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::timeout;
    });
    held.get_future().wait();
    pass();
    release.set_value();
    game.join();
    EXPECT_FALSE(gave_up) << "a pass with nothing changed took the names lock";
    // The room-plates switch still reaches the board when it changes.
    EXPECT_FALSE(host.board->plate_banner);
    hud().match_on = false;
    hud().test_room2_set = true;
    pass();
    EXPECT_TRUE(host.board->plate_banner);
}

TEST_F(OnlinePass, TheCardShowsThePingAndTheGuestsSidesSwapped) {
    o->phase = 3;
    connect(false, "HOSTY");
    o->session->ping_ms = 0.6;
    o->own_country = "JP";
    o->peer_country = "DE";
    o->notices.push_back({0, tr::line::from_text("match")});
    pass();
    now += 1000;
    keep("online_pass_vs_guest");
    EXPECT_NE(m().vs_markup.find("Connected directly · 1 ms"), std::string::npos) << m().vs_markup;
    // The guest is player 2.
    EXPECT_LT(m().vs_markup.find("HOSTY"), m().vs_markup.find("ANN")) << m().vs_markup;
}

TEST_F(OnlinePass, TheStartPromptsAndTheirBanner) {
    o->phase = 3;
    connect(true);
    // While the card shows, no prompt.
    m().vs(vs_info{}, 1.0);
    EXPECT_EQ(pass().find("to press Start"), std::string::npos);
    now += 1000;

    // The match's start: this player first, then the other.
    std::string log = pass();
    EXPECT_NE(log.find("online: to press Start: this player (the match's start)\n"), std::string::npos) << log;
    EXPECT_EQ(m().banner_key.substr(0, 6), "PRESS\n") << m().banner_key;
    o->session->local_inputs.push_back(0x100);
    log = pass();
    EXPECT_NE(log.find("online: to press Start: the other (the match's start)\n"), std::string::npos) << log;
    EXPECT_EQ(m().banner_key, "WAITING FOR BOB\nto press Start\n");
    // The menu open: no one; no line again while nothing changes.
    m().open(menu_test::plain_page("x", 1));
    log = pass();
    EXPECT_NE(log.find("online: to press Start: no one\n"), std::string::npos) << log;
    m().close();
    pass();

    // The other player is out and waiting for a rematch: shown at most 8 s, then "no one".
    o->seen_both = 1;
    o->live_rounds.stable_bits = 1;
    log = pass();
    EXPECT_NE(log.find("online: to press Start: the other (a rematch)\n"), std::string::npos) << log;
    EXPECT_EQ(m().banner_key, "WAITING FOR BOB\nto press Start for a rematch\n");
    now += 8000;
    EXPECT_EQ(pass().find("to press Start"), std::string::npos);
    now += 1;
    log = pass();
    EXPECT_NE(log.find("online: to press Start: no one\n"), std::string::npos) << log;
    EXPECT_EQ(m().banner_key, "\n\n");
    now += 20000;
    EXPECT_EQ(pass().find("to press Start"), std::string::npos);

    // Making way takes the banner even with a prompt due; an interrupted session gives it up.
    o->live_rounds.stable_bits = 0;
    o->make_way_ms = 1;
    pass();
    EXPECT_NE(m().banner_key.find("NEXT IN LINE"), std::string::npos) << m().banner_key;
    o->session->interrupted = true;
    pass();
    EXPECT_EQ(m().banner_key.find("NEXT IN LINE"), std::string::npos) << m().banner_key;
}

TEST_F(OnlinePass, TheDroppedCardAndTheConnectionLine) {
    // Hosting by address: the line names the address, or "no network".
    o->phase = 1;
    const struct {
        int connection;
        const char* address;
        const char* line;
    } rows[] = {
        // The runs of spaces between the parts keep their width.
        {1, "192.168.1.7:7700", "Hosting&nbsp;&nbsp; 192.168.1.7:7700&nbsp;&nbsp; "},
        {2, "", "Hosting&nbsp;&nbsp; no network&nbsp;&nbsp; "},
        {0, "192.168.1.7:7700", ""},
    };
    // The activity's own status line (the shared texts') follows the parts: without a session yet it says nothing.
    for (const auto& r : rows) {
        host.settings.online.connection = r.connection;
        o->local_address = r.address;
        pass();
        EXPECT_EQ(net_line(), r.line);
    }
    // Joining: the status alone.
    host.settings.online.connection = 1;
    o->phase = 2;
    pass();
    EXPECT_EQ(net_line(), "");

    // In the match: the panel, filled from the session; with the setting 0, none.
    o->phase = 3;
    connect(true);
    o->session->ping_ms = 42;
    pass();
    EXPECT_TRUE(hud().net_ok);
    EXPECT_EQ(hud().stats.ping, 42);
    keep("online_pass_panel");
    host.settings.online.connection = 0;
    hud().net_ok = false;
    pass();
    EXPECT_FALSE(hud().net_ok);
    EXPECT_EQ(net_line(), "");

    // The connection drops: the card once it is within 7 s of being given up.
    host.settings.online.connection = 1;
    // Nothing heard for 1 s of the 8 (7 s left): not yet; for 2 s: the card, and no Start prompt under it.
    o->session->interrupted = true;
    o->session->last_arrival_ms = static_cast<double>(clock.t) / 1e6 - 1000;
    pass();
    EXPECT_FALSE(hud().dropped_latch);
    clock.advance_ms(1000);
    pass();
    EXPECT_TRUE(hud().dropped_latch);
    EXPECT_EQ(m().notice_key,
              "WAITING FOR BOB\nThe connection dropped. Holding the match for 6 s...\nIt carries on from right here if it "
              "comes back");
    EXPECT_EQ(hud().prompt_state, 0);
    o->session->interrupted = false;
    pass();
    EXPECT_FALSE(hud().dropped_latch);
    EXPECT_EQ(m().notice_key, "\n\n");
}

TEST_F(OnlinePass, LeavingOnlinePlayPutsTheBoardBackAndOpensTheOnlinePage) {
    kestrel& b = *host.board;
    const std::vector<u8> ram = b.ram_a;
    // A match's board: the player's memories set aside, the match's hook installed.
    host.match_set_aside.take(b);
    b.ram_a[0x10] ^= 0xFF;
    b.sound_command_hook = [](u8) {};
    host.netplay.loop.online_board = true;
    hud().match_on = true;
    hud().names = {"ANN", "BOB"};
    hud().countries = {"DE", "JP"};
    b.set_player_names({"ANN", "BOB"});
    m().banner("PRESS", "", "");
    m().vs(vs_info{}, 3.5);
    o->phase = 0;
    std::string log = pass();
    EXPECT_NE(log.find("online: the match ended at frame"), std::string::npos) << log;
    EXPECT_FALSE(hud().match_on);
    EXPECT_FALSE(host.netplay.loop.online_board);
    EXPECT_FALSE(b.sound_command_hook);
    EXPECT_EQ(b.plate_names[0], "");
    EXPECT_EQ(hud().countries[0], "");
    EXPECT_EQ(m().banner_key, "\n\n");
    EXPECT_EQ(m().vs_until, now);
    EXPECT_FALSE(host.match_set_aside.set_aside);
    EXPECT_EQ(b.ram_a[0x10], ram[0x10]);
    ASSERT_TRUE(m().shown);
    EXPECT_EQ(m().stack.back().title, tr::get(tr::P_ONLINE));

    // Nothing on: no line, no page; the next pass does nothing more.
    m().close();
    log = pass();
    EXPECT_EQ(log.find("match ended"), std::string::npos) << log;
    EXPECT_FALSE(m().shown);
}

TEST_F(OnlinePass, ABoardLeftInItsOnlineSetUpIsRestoredWithoutTheLine) {
    host.netplay.loop.online_board = true;
    const std::string log = pass();
    EXPECT_EQ(log.find("match ended"), std::string::npos) << log;
    EXPECT_FALSE(host.netplay.loop.online_board);
    ASSERT_TRUE(m().shown);
    EXPECT_EQ(m().stack.back().title, tr::get(tr::P_ONLINE));
}

TEST_F(OnlinePass, ARoomsMatchOverKeepsTheBannerAndTheBoard) {
    host.netplay.loop.online_board = true;
    hud().match_on = true;
    host.board->sound_command_hook = [](u8) {};
    m().banner("YOU LOST", "", "");
    testing::internal::CaptureStderr();
    host.netplay.room2_match_over(host.netplay_scene());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("online: Rooms 2: the room's match over for this player at frame"), std::string::npos);
    EXPECT_FALSE(hud().match_on);
    EXPECT_TRUE(host.netplay.loop.online_board);
    EXPECT_TRUE(host.board->sound_command_hook);
    EXPECT_NE(m().banner_key.find("YOU LOST"), std::string::npos);
    EXPECT_FALSE(m().shown);
}

TEST_F(OnlinePass, TheOnlinePageIsRebuiltWhenThePhaseChanges) {
    host.netplay.open_page(host.netplay_scene());
    ASSERT_EQ(m().stack.back().title, tr::get(tr::P_ONLINE));
    pass();
    ASSERT_FALSE(m().stack.back().rows.empty());
    EXPECT_EQ(m().stack.back().rows[0].label, tr::get(tr::P_YOUR_NAME)) << "the room browser";
    // Hosting begins: the page is made again, the hosting screen's STOP its one row.
    o->phase = 1;
    pass();
    ASSERT_EQ(m().stack.back().rows.size(), 1u);
    EXPECT_EQ(m().stack.back().rows[0].label, tr::get(tr::BUTTON_STOP));
    EXPECT_EQ(m().stack.size(), 2u);
    // Not while a capture runs: the page stays as it is (no couldn't-connect page's two rows).
    m().capture_hook = [](const SDL_Event&) { return true; };
    o->phase = 0;
    o->status = tr::line::from_text("Waiting for a player");
    pass();
    EXPECT_EQ(m().stack.back().rows.size(), 1u);
    o->status = tr::line();
    m().capture_hook = nullptr;
}

TEST_F(OnlinePass, TheWatchedPictureIsHiddenUntilTheWatchHasCaughtUpAndWhileItCatchesUp) {
    namespace w = qknet::watch;
    struct row {
        const char* what;
        s32 phase;
        bool player;
        u8 caught_up;
        s32 state;
        bool hidden;
    };
    const row rows[] = {
        {"not watching", 0, false, 0, 0, false},
        {"no match yet", 4, false, 0, 0, true},
        {"its start loading", 4, true, 0, w::Player::loaded, true},
        {"catching up the first time", 4, true, 0, w::Player::filling, true},
        {"caught up, in real time", 4, true, 1, w::Player::playing, false},
        {"caught up, run dry", 4, true, 1, w::Player::dry, false},
        {"caught up, catching up again", 4, true, 1, w::Player::filling, true},
        {"caught up, over", 4, true, 1, w::Player::over, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        o->phase = r.phase;
        const double now = static_cast<double>(clock.now_ns()) / 1000000.0;
        o->watch_began_ms = o->lobby_answer_ms = o->player_made_ms = o->grew_ms = now;
        // No lobby here: no presence, and nothing more of the match asked for.
        o->seen_due_ms = 1e18;
        o->lobby_done = 1;
        o->watch_player.reset();
        if (r.player) {
            o->watch_player = std::make_unique<w::Player>(o->adapter, w::Timing{});
            o->watch_player->state = r.state;
        }
        o->watch_caught_up = r.caught_up;
        pass();
        EXPECT_EQ(host.netplay.loop.watch_picture_hidden.load(), r.hidden);
    }
    o->watch_player.reset();
    o->phase = 0;
}

TEST_F(OnlinePass, ThePictureStepDrawsTheFlagWhereTheBoardsPlateLeftRoom) {
    // The host draws on the rig's renderer for this test only.
    host.renderer.sdl.reset(sdl->renderer);
    host.assets_folder = menu_test::build_assets().string();
    kestrel& b = *host.board;
    const int wide = 496 + 2 * b.video.extra;
    const auto draw = [&] {
        SDL_SetRenderLogicalPresentation(sdl->renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
        SDL_SetRenderDrawColor(sdl->renderer, 0, 0, 0, 255);
        SDL_RenderClear(sdl->renderer);
        SDL_SetRenderLogicalPresentation(sdl->renderer, wide, 384, SDL_LOGICAL_PRESENTATION_LETTERBOX);
        draw_match_flags(host.netplay.loop.hud, host.renderer.sdl.get(), host.assets_folder, *host.board);
        SDL_SetRenderLogicalPresentation(sdl->renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
        return sdl->pixels();
    };
    // The game pixel (x, y) of the picture in the 1280 x 720 target.
    const double scale = 720.0 / 384.0, left = (1280.0 - wide * scale) / 2;
    const auto at = [&](const std::vector<u32>& px, double x, double y) {
        return px[static_cast<std::size_t>(y * scale) * 1280 + static_cast<std::size_t>(left + x * scale)];
    };
    b.plate_pos[0].x.store(100);
    b.plate_pos[0].y.store(50);
    // No country: nothing.
    std::vector<u32> px = draw();
    EXPECT_EQ(at(px, 108, 58) & 0xFFFFFF, 0u);
    hud().countries = {"JP", ""};
    px = draw();
    sdl->keep("online_pass_flag_on_plate");
    // The flag covers game pixels 102 to 114 across and 53.5 to 62.5 down.
    const u32 centre = at(px, 108, 58), field = at(px, 103, 54.5), outside = at(px, 108, 64), before = at(px, 101, 58);
    EXPECT_GT((centre >> 16) & 255, 150u) << std::hex << centre;  // the red disc
    EXPECT_LT((centre >> 8) & 255, 80u) << std::hex << centre;
    EXPECT_GT(field & 255, 200u) << std::hex << field;            // the white field
    EXPECT_EQ(outside & 0xFFFFFF, 0u) << std::hex << outside;
    EXPECT_EQ(before & 0xFFFFFF, 0u) << std::hex << before;
    // The plate moved off: the flag goes with it.
    b.plate_pos[0].x.store(-1);
    px = draw();
    EXPECT_EQ(at(px, 108, 58) & 0xFFFFFF, 0u);
    hud().flags.reset();
    (void)host.renderer.sdl.release();
}

// A member of a room (entering, so the room loop asks nothing of a lobby) at
// a table where ANN holds seat a against BOB.
class RoomPass : public OnlinePass {
protected:
    explicit RoomPass(menu_test::font_set fonts = menu_test::font_set::latin) : OnlinePass(fonts) {}
    void SetUp() override {
        OnlinePass::SetUp();
        auto member = std::make_unique<Online::Room2>();
        member->code = "KXQ4M7";
        member->mid = "a1";
        member->mkey = std::string(32, 'b');
        member->stage = 1;
        member->state_applied = true;
        member->seats[0] = {"ANN", "DE", true};
        member->seats[1] = {"BOB", "JP", true};
        member->seat_present[0] = member->seat_present[1] = true;
        member->table_phase = "PLAYING";
        member->holder = "a";
        member->place = 2;
        o->code = "KXQ4M7";
        o->lobby = "http://127.0.0.1:9";
        o->room2->member = std::move(member);
    }
    Online::Room2& room() { return *o->room2->member; }
    /// Online's clock as the pass sets it, in ms.
    double online_ms() const { return static_cast<double>(clock.t) / 1e6; }
};

TEST_F(RoomPass, AMembersMatchCardNoticesAndStreakPlates) {
    o->phase = 3;
    connect(true);
    o->notices.push_back({0, tr::line::from_text("match")});
    o->notices.push_back({3, tr::line::from_text("room news")});
    pass();
    EXPECT_EQ(m().vs_markup.find("Both press Start"), std::string::npos) << "the table starts its matches itself";
    EXPECT_EQ(m().toast_text, "room news") << "a room's notice is a toast for its members";
    EXPECT_TRUE(host.board->plate_banner) << "a member's plates are the room's";

    // The streak on the holder's plate, 1 WIN then 2 WINS; the other plate none.
    o->live_rounds.stable_bits = 3;
    room().seated_session = true;
    room().card = {4, 1, -1, "a"};
    room().seat_match_at_seating = 3;
    pass();
    EXPECT_EQ(host.board->plate_texts[0], "1 WIN");
    EXPECT_EQ(host.board->plate_texts[1], "");
    room().card.streak = 2;
    pass();
    EXPECT_EQ(host.board->plate_texts[0], "2 WINS");
    // A card from before this member's seat shows nothing.
    room().seat_match_at_seating = 5;
    pass();
    EXPECT_EQ(host.board->plate_texts[0], "");

    // The room's match over: the member stays in the room with the match's board.
    host.netplay.loop.online_board = true;
    o->session.reset();
    o->phase = 0;
    const std::string log = pass();
    EXPECT_NE(log.find("the room's match over for this player"), std::string::npos) << log;
    EXPECT_FALSE(hud().match_on);
    EXPECT_TRUE(host.netplay.loop.online_board);
}

TEST_F(RoomPass, TheReadyCheckAndTheRoomsNoticesTakeTheBanner) {
    o->phase = 3;
    connect(true);
    now += 5000;
    // Only a rematch's prompt shows to a member: the other's prompts don't.
    o->seen_both = 1;
    o->live_rounds.stable_bits = 1;
    pass();
    EXPECT_EQ(m().banner_key, "\n\n") << "state 4 shows nothing in a room";

    struct row {
        int kind;
        const char* text;
        const char* banner;
    } rows[] = {
        {1, "CID", "YOU LOST: NEXT IS CID\nBack to the end of the line, watching the room\n"},
        {3, "", "YOU PLAY AFTER THIS MATCH\n\n"},
        {5, "BOB", "2 WINS IN A ROW\nBOB left: you win by forfeit\n"},
    };
    room().streak = 2;
    for (const row& r : rows) {
        room().notice_kind = r.kind;
        room().notice_text = r.text;
        room().notice_until = online_ms() + 5000;
        pass();
        EXPECT_EQ(m().banner_key, r.banner) << r.kind;
    }
    // The ready check comes first; its seconds are whole ones rounded up.
    room().check_asks = true;
    room().check_deadline = online_ms() + 4001;
    pass();
    EXPECT_EQ(m().banner_key, "GET READY — 4\nNow: you play ANN\n");
    // The room's page says it all while the menu is open.
    host.pause.open();
    pass();
    EXPECT_EQ(m().banner_key, "\n\n");
    m().close();
    room().notice_kind = 0;
    room().check_answered = true;
    pass();
    EXPECT_EQ(m().banner_key, "\n\n");
}

TEST_F(RoomPass, IdleAtTheRoomTheCardThenTheRoomsPageForOneLeftAlone) {
    o->phase = 0;
    room().table_phase = "EMPTY";
    room().seat_present[1] = false;
    room().place = 0;
    pass();
    ASSERT_NE(m().vs_until, 0u);
    EXPECT_NE(m().vs_markup.find("ANN"), std::string::npos);
    EXPECT_NE(m().vs_markup.find("?"), std::string::npos) << m().vs_markup;
    EXPECT_NE(m().vs_markup.find("Waiting for a challenger"), std::string::npos) << m().vs_markup;
    EXPECT_NE(m().vs_markup.find("Room code KXQ-4M7"), std::string::npos) << m().vs_markup;
    EXPECT_FALSE(m().shown);

    // Alone at the table after a match there: the room's page once per idle period, after more than 3 s.
    host.netplay.loop.online_board = true;
    now += 3000;
    clock.t += 3'000'000'000;
    EXPECT_EQ(pass().find("alone at the table"), std::string::npos);
    now += 1;
    const std::string log = pass();
    EXPECT_NE(log.find("online: Rooms 2: alone at the table: the room's page\n"), std::string::npos) << log;
    ASSERT_TRUE(m().shown);
    EXPECT_EQ(m().stack.back().title, tr::get(tr::P_ONLINE));
    m().close();
    now += 10000;
    EXPECT_EQ(pass().find("alone at the table"), std::string::npos) << "once per idle period";

    // A menu opened by hand on the idle picture opens on the room.
    room().seat_present[1] = true;
    room().place = 3;
    hud().alone_since = 0;
    hud().page_pushed = hud().auto_page = hud().alone_opened = false;
    pass();
    host.pause.open();
    pass();
    EXPECT_EQ(m().stack.size(), 2u);
    EXPECT_EQ(m().stack.back().title, tr::get(tr::P_ONLINE));
    // Back to the pause menu's root: it stays there while the menu is open.
    m().back();
    pass();
    EXPECT_EQ(m().stack.size(), 1u);
    // Closed (the card's Esc: the room's page) and opened again, as often as the player likes: the room each time.
    for (int i = 0; i < 2; ++i) {
        m().close();
        pass();
        ASSERT_NE(m().vs_markup.find("Esc: the room"), std::string::npos) << m().vs_markup;
        host.pause.open();
        pass();
        EXPECT_EQ(m().stack.size(), 2u) << i;
        EXPECT_EQ(m().stack.back().title, tr::get(tr::P_ONLINE)) << i;
    }

    // The page the pass opened closes itself when the match begins.
    m().close();
    hud().auto_page = true;
    host.netplay.open_page(host.netplay_scene());
    o->phase = 3;
    pass();
    EXPECT_FALSE(m().shown);
    EXPECT_EQ(hud().alone_since, 0u);
}

TEST_F(RoomPass, AMemberWaitingInTheLineIsToldOfNoReleaseUntilTheRoomIsLeft) {
    host.settings.update_tag = "v99.0.0";
    host.settings.update_url = "https://github.com/qk1-varedi/qk1-varedi/releases/tag/v99.0.0";
    o->phase = 0;
    EXPECT_TRUE(host.pause.online_under_way()) << "in the room's line, no activity of its own";
    EXPECT_FALSE(host.pause.menu_host().update_due()) << "no update row in a room";
    o->room2->member.reset();
    EXPECT_FALSE(host.pause.online_under_way());
    EXPECT_TRUE(host.pause.menu_host().update_due());
}

TEST_F(RoomPass, TheTableCardWhileTheSeatsMatchConnects) {
    o->phase = 1;
    o->via_lobby = 1;
    o->poll_step = 1;
    room().table_phase = "CONNECTING";
    room().seated_session = true;
    pass();
    ASSERT_NE(m().vs_until, 0u);
    EXPECT_NE(m().vs_markup.find("BOB"), std::string::npos);
    EXPECT_EQ(m().notice_key, "\n\n");
    // Later the card says how it goes.
    const std::string first = m().vs_markup;
    now += 3001;
    pass();
    const std::string status = status_text(*o);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(first.find(status), std::string::npos) << first;
    EXPECT_NE(m().vs_markup.find(status), std::string::npos) << m().vs_markup;
    // Not in phase 0 or 3, nor with a seat empty.
    room().seat_present[1] = false;
    pass();
    EXPECT_EQ(hud().card_since, 0u);
}

TEST_F(RoomPass, TheTableCardsCatchUpPercentNeverGoesDownAndNeverShowsZero) {
    namespace w = qknet::watch;
    // Watching the table's match, not caught up; no lobby asked for anything here.
    o->phase = 4;
    o->seen_due_ms = 1e18;
    o->lobby_done = 1;
    o->watch_caught_up = 0;
    struct step {
        const char* what;
        u64 match;
        s32 state;
        u32 held, next;
        const char* line;
    };
    const step steps[] = {
        {"the first look: nothing run yet", 7, w::Player::filling, 1000, 0, "Getting the match..."},
        {"a quarter run", 7, w::Player::filling, 1000, 250, "Catching up... 25%"},
        {"more frames came: a smaller share", 7, w::Player::filling, 1500, 300, "Catching up... 25%"},
        {"further on", 7, w::Player::filling, 1500, 900, "Catching up... 60%"},
        {"run dry: the last percent kept", 7, w::Player::dry, 1500, 1500, "Catching up... 60%"},
        {"the next match, its backlog under 300", 8, w::Player::filling, 200, 0, "Getting the match..."},
        {"that one stays so until caught up", 8, w::Player::filling, 200, 150, "Getting the match..."},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        if (o->watch_match != s.match) {
            o->watch_match = o->lobby_match = s.match;
            o->watch_player = std::make_unique<w::Player>(o->adapter, w::Timing{});
        }
        w::Player& p = *o->watch_player;
        p.state = s.state;
        p.held = s.held;
        p.next = s.next;
        now += 100;
        o->grew_ms = online_ms();
        pass();
        EXPECT_NE(m().vs_markup.find(s.line), std::string::npos) << m().vs_markup;
        EXPECT_EQ(m().vs_markup.find("Catching up... 0%"), std::string::npos) << m().vs_markup;
    }
    o->watch_player.reset();
    o->phase = 0;
}

TEST_F(RoomPass, TheOnlinePageFollowsTheRoomsRevisionAndTheReadyCheck) {
    host.netplay.open_page(host.netplay_scene());
    pass();
    const int shown = hud().shown_revision;
    EXPECT_EQ(shown, room().page_revision * 4 + 1);
    room().page_revision += 1;
    pass();
    EXPECT_EQ(hud().shown_revision, shown + 4);
    // While the ready check runs, a refresh every 251 ms.
    room().check_asks = true;
    room().check_deadline = online_ms() + 10000;
    now += 300;
    pass();
    EXPECT_EQ(hud().last_refresh_ms, now);
    now += 250;
    pass();
    EXPECT_EQ(hud().last_refresh_ms, now - 250);
}

// The ready banner's test shot, in English and in Japanese: the banner with
// the seconds and the name over the table's card.
class RoomShots : public RoomPass {
protected:
    RoomShots() : RoomPass(menu_test::font_set::all) {}
};

TEST_F(RoomShots, TheReadyBannerAndTheTableCardInEnglishAndJapanese) {
    int japanese = 0;
    while (std::string(tr::language_code(japanese)) != "ja") ++japanese;
    for (const int language : {0, japanese}) {
        tr::set_language(language);
        m().end_vs();
        hud() = online_hud{};
        hud().chime = [](float) {};
        o->phase = 1;
        room().table_phase = "CONNECTING";
        room().seated_session = true;
        room().check_asks = false;
        o->via_lobby = 1;
        o->poll_step = 1;
        pass();
        // Past its first 3 s the card says how the connection goes; passes keep it shown.
        for (int i = 0; i < 31; ++i) {
            now += 100;
            pass();
        }
        keep(std::string("room_table_card_") + tr::language_code(language));
        o->phase = 0;
        room().table_phase = "READY";
        room().seated_session = false;
        room().place = 1;
        room().check_asks = true;
        room().check_deadline = online_ms() + 9500;
        pass();
        now += 500;
        keep(std::string("room_ready_banner_") + tr::language_code(language));
        EXPECT_NE(m().banner_key.find(tr::format(tr::ROOM2_YOU_PLAY, {{"name", "ANN"}})), std::string::npos)
            << m().banner_key;
        // The idle card under the banner keeps the seats, not its own two lines (they would stand under the banner's).
        EXPECT_NE(m().vs_markup.find("BOB"), std::string::npos) << m().vs_markup;
        EXPECT_EQ(m().vs_markup.find(tr::get(tr::ROOM2_IDLE_HINT)), std::string::npos) << m().vs_markup;
    }
    tr::set_language(0);
}

// The frame loop's side of a room: a member stands still between matches,
// and a Start press during its ready check answers it once.
TEST_F(RoomPass, AMemberStandsStillAndItsStartAnswersTheReadyCheck) {
    EXPECT_TRUE(host.paused());
    o->phase = 3;
    EXPECT_FALSE(host.paused());
    o->phase = 0;
    room().check_asks = true;
    room().check_deadline = online_ms() + 10000;
    host.settings.p1.key[static_cast<std::size_t>(control_action::start)] = SDL_SCANCODE_1;
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = SDL_SCANCODE_2;
    testing::internal::CaptureStderr();
    handle_event(host.events_scene(), e);
    e.key.scancode = SDL_SCANCODE_1;
    handle_event(host.events_scene(), e);
    handle_event(host.events_scene(), e);
    SDL_Event pad{};
    pad.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    pad.gbutton.button = SDL_GAMEPAD_BUTTON_START;
    handle_event(host.events_scene(), pad);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("online: Rooms 2: Start pressed (keyboard): ready\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Start pressed (pad)"), std::string::npos) << "answered once";
    ASSERT_FALSE(room().pending.empty());
    EXPECT_EQ(room().pending.back().op, "ready");
}

}  // namespace
