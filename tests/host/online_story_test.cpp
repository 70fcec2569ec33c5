// The online tests' timed story: which texts act, the entries taken when
// their time comes, and what the host does with them (the online page, a key,
// a text, a window shot at the pass's picture step).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>

#include "core/board/board_fixture.h"
#include "host/fake_clock.h"
#include "host/frame/online_story.h"
#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "host/online/online_rig.h"
#include "host/testrun/test_run.h"
#include "online/menus/menus_for_host.h"
#include "online/online.h"
#include "online/room2.h"

namespace {

TEST(OnlineStory, TextsGiveTheirActions) {
    const struct {
        const char* text;
        story_action::kind_t kind;
        const char* arg;
    } cases[] = {
        {"open", story_action::open, ""},
        {"close", story_action::close, ""},
        {"shot:lobby_2", story_action::shot, "lobby_2"},
        {"text:a: b,c", story_action::text, "a: b,c"},
        {"text:", story_action::text, ""},
        {"key:esc", story_action::key, "esc"},
        {"key:F11", story_action::key, "F11"},
        {"pad:a", story_action::pad, "a"},
        {"pad:start", story_action::pad, "start"},
        {"clip:qk1varedi://qk1/join/KXQ-4M7", story_action::clip, "qk1varedi://qk1/join/KXQ-4M7"},
        {"clip:", story_action::clip, ""},
        {"paste", story_action::paste, ""},
        {"page", story_action::page, ""},
        {"pages", story_action::none, ""},
        // A button of no name presses nothing.
        {"pad:", story_action::none, ""},
        {"pad:A", story_action::none, ""},
        {"pad:select", story_action::none, ""},
        {"leave", story_action::leave, ""},
        {"leaveline", story_action::leaveline, ""},
        {"joinline", story_action::joinline, ""},
        {"closeroom", story_action::closeroom, ""},
        {"readyon", story_action::readyon, ""},
        {"readyoff", story_action::readyoff, ""},
        {"leave ", story_action::none, ""},
        {"readyon:x", story_action::none, ""},
        // A shot's name becomes a path under build/: only a plain file name.
        {"shot:", story_action::none, ""},
        {"shot:../../etc/x", story_action::none, ""},
        {"shot:a/b", story_action::none, ""},
        {"shot:a b", story_action::none, ""},
        {"Open", story_action::none, ""},
        {"opened", story_action::none, ""},
        {"shots:x", story_action::none, ""},
        {"", story_action::none, ""},
    };
    for (const auto& c : cases) {
        const story_action a = story_action_of(c.text);
        EXPECT_EQ(a.kind, c.kind) << c.text;
        EXPECT_EQ(a.arg, c.arg) << c.text;
    }
}

TEST(OnlineStory, DueEntriesLeaveTheListInOrderOnce) {
    std::vector<story_entry> list{{3000, "c"}, {1000, "a"}, {1000, "b"}, {2500, "d"}};
    EXPECT_TRUE(take_due_story(list, 999).empty());
    EXPECT_EQ(take_due_story(list, 1000), (std::vector<story_entry>{{1000, "a"}, {1000, "b"}}));
    EXPECT_TRUE(take_due_story(list, 1000).empty()) << "each entry acts once";
    // List order, not time order, among the entries due together.
    EXPECT_EQ(take_due_story(list, 5000), (std::vector<story_entry>{{3000, "c"}, {2500, "d"}}));
    EXPECT_TRUE(list.empty());
}

// A "shows:" entry holds every entry after it in its list, due or not; those
// before it are taken as their times come.
TEST(OnlineStory, AShowsEntryHoldsTheEntriesAfterIt) {
    std::vector<story_entry> list{{1000, "a"}, {2000, "b"}, {0, "shows:Online: MATCH OVER"}, {0, "c"},
                                  {0, "shows:none"}, {0, "d"}};
    EXPECT_EQ(take_due_story(list, 1500), (std::vector<story_entry>{{1000, "a"}}));
    EXPECT_TRUE(take_due_story(list, 1999).empty()) << "the shows entry, due since 0, waits for b before it";
    EXPECT_EQ(take_due_story(list, 2000), (std::vector<story_entry>{{2000, "b"}}));
    EXPECT_TRUE(take_due_story(list, 1000000).empty()) << "c waits for its page";
    EXPECT_EQ(list.size(), 4u);
    // Its page seen, the entry goes (the host does that): the next part is taken up to the next one.
    list.erase(list.begin());
    EXPECT_EQ(take_due_story(list, 0), (std::vector<story_entry>{{0, "c"}}));
    EXPECT_TRUE(take_due_story(list, 0).empty());

    const struct {
        const char* text;
        const char* words;  // nullptr: not a shows entry
    } cases[] = {
        {"shows:COULDN'T CONNECT", "COULDN'T CONNECT"},
        {"shows:Online: YOUR ROOM CODE", "Online: YOUR ROOM CODE"},
        {"shows:KEINE VERBINDUNG", "KEINE VERBINDUNG"},
        // No words: its page is any, so only its time and the entries before it count.
        {"shows:", ""},
        {"show:x", nullptr},
        {"Shows:x", nullptr},
        {"page", nullptr},
        {"shot:shows", nullptr},
        // A prefix is taken off first ("match:shows:x" is "shows:x" in the match's list).
        {"match:shows:x", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<std::string_view> words = story_shows_words(c.text);
        EXPECT_EQ(words.has_value(), c.words != nullptr) << c.text;
        if (words && c.words) {
            EXPECT_EQ(*words, c.words) << c.text;
        }
    }
}

TEST(OnlineStory, MatchOverAndRoomEntriesAreTakenApartWithoutTheirPrefix) {
    std::vector<story_entry> list{{1000, "open"}, {500, "match:shot:vs"}, {2000, "match:"}, {3000, "matched:x"},
                                  {0, "shot:match:x"}, {700, "over:page"}, {800, "overs:page"}, {900, "room:leaveline"},
                                  {950, "rooms:x"}};
    EXPECT_EQ(take_story_from(list, "match:"), (std::vector<story_entry>{{500, "shot:vs"}, {2000, ""}}));
    EXPECT_EQ(take_story_from(list, "over:"), (std::vector<story_entry>{{700, "page"}}));
    EXPECT_EQ(take_story_from(list, "room:"), (std::vector<story_entry>{{900, "leaveline"}}));
    EXPECT_EQ(list, (std::vector<story_entry>{{1000, "open"}, {3000, "matched:x"}, {0, "shot:match:x"},
                                              {800, "overs:page"}, {950, "rooms:x"}}));
    EXPECT_TRUE(take_story_from(list, "match:").empty());
}

TEST(OnlineStory, APagesTextIsItsTitleThenItsWordsOrRows) {
    menu_page page;
    page.title = "Online";
    page.rows.resize(2);
    page.rows[0].label = "Try again";
    page.rows[1].label = "Back";
    EXPECT_EQ(story_page_text(page, 0, false), "Online: Try again; Back;");
    // A screen: each text piece once, tags dropped, entities read, empty pieces left out.
    page.screen = [](int selected, bool pad) {
        return std::string("<div class=\"scr\"><div class=\"title\">YOUR ROOM CODE</div><div class=\"sub\">&nbsp;</div>"
                           "<div class=\"codes\"><div class=\"box\">K</div><div class=\"dash\"></div>"
                           "<div class=\"box\">M</div></div><img src=\"check.bmp\"/><div>A &lt;&amp;&gt; B</div>") +
               (pad ? "<div>pad</div>" : "") + "<div>" + std::to_string(selected) + "</div></div>";
    };
    EXPECT_EQ(story_page_text(page, 1, true), "Online: YOUR ROOM CODE K M A <&> B pad 1");
    EXPECT_EQ(story_page_text(page, 0, false), "Online: YOUR ROOM CODE K M A <&> B 0");
}

struct story_host_test : ::testing::Test {
    host_program host;
    fake_clock clock;

    void SetUp() override {
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        host.board = board_test::make_board();
        host.code.interpreting = true;
        host.online = std::make_unique<Online>(*host.board, false);
        host.online_pages = menus_for_host();
        host.window.sdl.reset(SDL_CreateWindow("story", 320, 180, SDL_WINDOW_HIDDEN));
        host.renderer.sdl.reset(SDL_CreateRenderer(host.window.sdl.get(), "software"));
        ASSERT_TRUE(host.renderer.sdl) << SDL_GetError();
        host.menu = std::make_unique<game_menu>();
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(host.menu->load(host.window.sdl.get(), host.renderer.sdl.get(), QK_ASSETS_FOLDER));
        ::testing::internal::GetCapturedStderr();
        host.loop.clock = &clock;
        clock.t = 0;
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    }
    void TearDown() override {
        host.menu.reset();
        host.renderer.sdl.reset();
        host.window.sdl.reset();
        SDL_Quit();
    }
    std::string story_at(double seconds) {
        clock.t = static_cast<u64>(seconds * 1e9);
        ::testing::internal::CaptureStderr();
        host.netplay.story(host.netplay_scene());
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(story_host_test, EntriesActWhenTheirTimeComes) {
    host.netplay.loop.story_read = true;
    host.netplay.loop.story = {{1000, "open"}, {1000, "key:esc"}, {1000, "text:héllo"}, {2000, "close"},
                              {2000, "shot:story_test"}, {3000, "shot:../x"}, {3000, "nothing"}, {3000, "page"}};

    EXPECT_EQ(story_at(0.9), "");
    EXPECT_FALSE(host.pause.menu_shown());

    // One entry a pass, in order, however many are due: what one pressed is taken
    // by that pass's events before the next acts.
    EXPECT_EQ(story_at(1.2), "(test) story at 1.0 s: open\n");
    ASSERT_TRUE(host.pause.menu_shown());
    ASSERT_EQ(host.menu->stack.size(), 2u) << "the root page, the online page over it";
    EXPECT_EQ(story_at(1.2), "(test) story at 1.0 s: key:esc\n");
    EXPECT_EQ(story_at(1.2), "(test) story at 1.0 s: text:héllo\n");
    EXPECT_EQ(story_at(1.2), "");
    host.netplay.loop.story.insert(host.netplay.loop.story.begin(), {1500, "page"});
    const std::string page = story_at(1.5);
    EXPECT_EQ(page.rfind("(test) story at 1.5 s: page\ntest: page: Online: ", 0), 0u) << page;
    EXPECT_NE(page.find("QUICK MATCH"), std::string::npos) << "the browser's words: " << page;
    SDL_Event e[4];
    ASSERT_EQ(SDL_PeepEvents(e, 4, SDL_GETEVENT, SDL_EVENT_KEY_DOWN, SDL_EVENT_KEY_DOWN), 1);
    EXPECT_EQ(e[0].key.scancode, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(e[0].key.key, SDLK_ESCAPE);
    ASSERT_EQ(SDL_PeepEvents(e, 4, SDL_GETEVENT, SDL_EVENT_TEXT_INPUT, SDL_EVENT_TEXT_INPUT), 1);
    EXPECT_STREQ(e[0].text.text, "héllo");

    const std::filesystem::path shot = "build/story_story_test.png";
    std::filesystem::remove(shot);
    EXPECT_EQ(story_at(2.0), "(test) story at 2.0 s: close\n");
    EXPECT_FALSE(host.pause.menu_shown());
    EXPECT_EQ(story_at(2.0), "(test) story at 2.0 s: shot:story_test\n");
    EXPECT_EQ(host.netplay.loop.pending_shot, "story_story_test");
    test_run shots;
    shots.window_shot(host.test_scene(), 1, host.netplay.loop, host.online.get(), clock.t / 1000000);
    EXPECT_TRUE(std::filesystem::exists(shot)) << "written at the pass's picture step";
    EXPECT_TRUE(host.netplay.loop.pending_shot.empty()) << "once";
    std::filesystem::remove(shot);

    // A shot whose name is not a plain file name is logged and does nothing.
    EXPECT_EQ(story_at(60), "(test) story at 3.0 s: shot:../x\n");
    EXPECT_EQ(story_at(60), "(test) story at 3.0 s: nothing\n");
    EXPECT_EQ(story_at(60), "(test) story at 3.0 s: page\ntest: page: none\n");
    EXPECT_TRUE(host.netplay.loop.pending_shot.empty());
    EXPECT_TRUE(host.netplay.loop.story.empty());
}

// A step that needs a page waits for it however long it takes to come: the
// entries after a "shows:" entry count from the pass whose open page shows its
// words, and it looks only once the entries before it have acted.
TEST_F(story_host_test, AShowsEntryWaitsForItsPageAndTheEntriesAfterItCountFromThere) {
    host.netplay.loop.story_read = true;
    host.netplay.loop.story = {{1000, "shows:Online: "}, {500, "shot:online"}, {700, "close"},
                              {0, "shows:none"}, {0, "page"}, {0, "open"}, {0, "key:esc"},
                              {0, "shows:QUICK MATCH"}, {300, "page"}};

    EXPECT_EQ(story_at(0.5), "");
    EXPECT_EQ(story_at(5.0), "") << "no page open";
    host.netplay.open_page(host.netplay_scene());
    EXPECT_EQ(story_at(9.0), "(test) story at 1.0 s: shows:Online:  (shown at 9.0 s)\n");
    EXPECT_EQ(story_at(9.4), "") << "counted from 9 s, not from the start";
    EXPECT_EQ(story_at(9.5), "(test) story at 0.5 s: shot:online\n");
    EXPECT_EQ(host.netplay.loop.pending_shot, "story_online");
    host.netplay.loop.pending_shot.clear();
    EXPECT_EQ(story_at(9.7), "(test) story at 0.7 s: close\n");
    EXPECT_FALSE(host.pause.menu_shown());
    // No page open is "none", as a page entry prints it.
    EXPECT_EQ(story_at(9.8), "(test) story at 0.0 s: shows:none (shown at 9.8 s)\n"
                             "(test) story at 0.0 s: page\ntest: page: none\n");
    // The page is open again after open's pass, but the entry waits for key:esc, taken before it, to act too.
    EXPECT_EQ(story_at(9.9), "(test) story at 0.0 s: open\n");
    ASSERT_TRUE(host.pause.menu_shown());
    EXPECT_EQ(story_at(9.9), "(test) story at 0.0 s: key:esc\n");
    EXPECT_EQ(story_at(10.0), "(test) story at 0.0 s: shows:QUICK MATCH (shown at 10.0 s)\n");
    EXPECT_EQ(story_at(10.2), "");
    const std::string page = story_at(10.3);
    EXPECT_EQ(page.rfind("(test) story at 0.3 s: page\ntest: page: Online: ", 0), 0u) << page;
    EXPECT_TRUE(host.netplay.loop.story.empty());
    EXPECT_TRUE(host.netplay.loop.story_due.empty());
}

// Each list waits on its own: a match's "shows:" entry holds the match's
// entries after it, not the others, and counts them from its page.
TEST_F(story_host_test, AShowsEntryInTheMatchsListHoldsOnlyThatList) {
    host.netplay.loop.story_read = true;
    host.netplay.loop.story = {{3000, "shot:plain"}};
    host.netplay.loop.match_story = {{500, "shows:Online: "}, {1000, "shot:match"}};
    host.netplay.loop.hud.match_on = true;
    EXPECT_EQ(story_at(1.0), "") << "the match on screen from 1 s";
    EXPECT_EQ(story_at(3.0), "(test) story at 3.0 s: shot:plain\n");
    host.netplay.loop.pending_shot.clear();
    host.netplay.open_page(host.netplay_scene());
    EXPECT_EQ(story_at(4.0), "(test) story at 0.5 s: match:shows:Online:  (shown at 4.0 s)\n");
    EXPECT_EQ(host.netplay.loop.match_story_from, 4000);
    EXPECT_EQ(story_at(4.9), "");
    EXPECT_EQ(story_at(5.0), "(test) story at 1.0 s: match:shot:match\n");
    EXPECT_EQ(host.netplay.loop.pending_shot, "story_match");
    host.netplay.loop.pending_shot.clear();
}

// The story's times on the record alone: no page is opened, no action of the run's asked for.
struct story_record_test : ::testing::Test {
    std::unique_ptr<kestrel> board = board_test::make_board();
    Online online{*board, false};
    online_rig rig;

    void SetUp() override { rig.clock.t = 0; }
    std::string story_at(double seconds) {
        rig.clock.t = static_cast<u64>(seconds * 1e9);
        ::testing::internal::CaptureStderr();
        rig.play.story(rig.scene(&online, nullptr, board.get()));
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(story_record_test, MatchEntriesCountFromTheMatchOnScreenAndOverEntriesFromItsEnd) {
    rig.play.loop.story_read = true;
    rig.play.loop.story = {{1000, "shot:plain"}};
    rig.play.loop.match_story = {{500, "shot:card"}, {4000, "shot:panel"}};
    rig.play.loop.over_story = {{1000, "shot:over"}};

    EXPECT_EQ(story_at(1.0), "(test) story at 1.0 s: shot:plain\n");
    EXPECT_EQ(story_at(9.0), "") << "no match on screen yet, so none over either";
    rig.play.loop.pending_shot.clear();
    rig.play.loop.hud.match_on = true;
    EXPECT_EQ(story_at(10.0), "") << "the match came on screen at 10 s";
    EXPECT_EQ(story_at(10.5), "(test) story at 0.5 s: match:shot:card\n");
    EXPECT_EQ(rig.play.loop.pending_shot, "story_card");
    // The match's end at 13 s does not restart the match count; it starts the over count.
    rig.play.loop.hud.match_on = false;
    EXPECT_EQ(story_at(13.0), "");
    EXPECT_EQ(story_at(13.9), "");
    EXPECT_EQ(story_at(14.0), "(test) story at 4.0 s: match:shot:panel\n");
    EXPECT_EQ(story_at(14.0), "(test) story at 1.0 s: over:shot:over\n");
    EXPECT_EQ(rig.play.loop.pending_shot, "story_over");
    rig.play.loop.pending_shot.clear();
    EXPECT_TRUE(rig.play.loop.match_story.empty());
    EXPECT_TRUE(rig.play.loop.over_story.empty());
    // Another match and its end leave the over count where the first end put it.
    rig.play.loop.hud.match_on = true;
    story_at(20.0);
    rig.play.loop.hud.match_on = false;
    story_at(30.0);
    EXPECT_EQ(rig.play.loop.over_story_from, 13000);
}

// A room's moves need the membership the lobby answered: they count from the
// first pass that sees this program in a room, however long entering took.
TEST_F(story_record_test, RoomEntriesCountFromTheFirstMomentInARoom) {
    rig.play.loop.story_read = true;
    rig.play.loop.room_story = {{500, "shot:in"}, {4000, "shot:later"}};

    EXPECT_EQ(story_at(9.0), "") << "no room yet";
    online.room2->member = std::make_unique<Online::Room2>();
    EXPECT_EQ(story_at(10.0), "") << "entering: the lobby has not answered";
    online.room2->member->mid = "3424c1701ee081dc";
    EXPECT_EQ(story_at(12.0), "") << "in the room from 12 s";
    EXPECT_EQ(story_at(12.5), "(test) story at 0.5 s: room:shot:in\n");
    EXPECT_EQ(rig.play.loop.pending_shot, "story_in");
    rig.play.loop.pending_shot.clear();
    // Leaving the room does not restart the count.
    online.room2->member.reset();
    EXPECT_EQ(story_at(15.9), "");
    EXPECT_EQ(story_at(16.0), "(test) story at 4.0 s: room:shot:later\n");
    EXPECT_EQ(rig.play.loop.pending_shot, "story_later");
    rig.play.loop.pending_shot.clear();
    EXPECT_TRUE(rig.play.loop.room_story.empty());
}

} // namespace
