// Following a program link: a watch starts at once whatever the name; a room
// is entered at once under a name, else after the name page; leaving that
// page drops the link; a refused entry after the name shows on the online
// page with its retry, every page above it gone.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "menus_support.h"
#include "online_fixture.h"
#include "online/menus/follow_link.h"
#include "online/menus/online_page.h"
#include "online/menus/text_entry.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/lookup.h"

namespace {

struct FollowLink : menus_test::OnlineMenuTest {
    int reopened = 0;

    void SetUp() override {
        OnlineMenuTest::SetUp();
        quiet_lobby();  // an entry starts and waits
    }
    /// What the host passes: the pause menu's root with the online page on it.
    void reopen() {
        ++reopened;
        if (menu->shown) menu->close();
        menu->open(menu_test::plain_page("Pause", 3));
        menu->push(online_menu::page(online, settings, *menu, counted()));
    }
    bool follow(const std::string& kind, const std::string& code, tr::line& status) {
        return online_menu::follow_link(online, settings, *menu, counted(), kind, code,
                                        [this] { reopen(); }, status);
    }
    void type_name_and_save(const char* name) {
        send(menus_test::text_event(name));
        send(menus_test::key_event(SDL_SCANCODE_RETURN, SDLK_RETURN));
    }
};

TEST_F(FollowLink, AWatchLinkStartsAtOnceWithoutAskingForAName) {
    tr::line status;
    const bool started = follow("watch", "KXQ4M7", status);
    tr::line direct;
    EXPECT_EQ(started, online.watch_begin(settings, "KXQ4M7", direct));
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pause", "Online"})) << "no name page";
}

TEST_F(FollowLink, AJoinLinkWithANameEntersTheRoomAtOnce) {
    settings.name = "ANN";
    tr::line status;
    EXPECT_TRUE(follow("join", "KXQ4M7", status));
    EXPECT_TRUE(tr::render(status).empty());
    ASSERT_TRUE(online.room2->member);
    EXPECT_EQ(online.room2->member->code, "KXQ4M7");
    // The page reopen built came after the entry: the room's page.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pause", "Online"}));
    EXPECT_EQ(menu->stack.back().rows.back().label, tr::get(tr::BUTTON_LEAVE_ROOM));
}

TEST_F(FollowLink, ARefusedJoinSaysWhy) {
    settings.name = "ANN";
    online.identity.game_id.clear();
    tr::line status;
    EXPECT_FALSE(follow("join", "KXQ4M7", status));
    EXPECT_EQ(status.id, tr::ONLINE_NOT_READY);
    EXPECT_EQ(reopened, 1) << "the online page opens all the same";
}

TEST_F(FollowLink, WithoutANameTheNamePageComesFirstAndSavingEntersTheRoom) {
    tr::line status;
    EXPECT_TRUE(follow("join", "KXQ4M7", status));
    EXPECT_TRUE(tr::render(status).empty());
    EXPECT_FALSE(online.room2->member) << "nothing before the name";
    ASSERT_EQ(menu->stack.size(), 3u);
    EXPECT_EQ(menu->stack[1].title, "Online");
    type_name_and_save("ann");
    EXPECT_EQ(settings.name, "ANN");
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(online.room2->member);
    EXPECT_EQ(online.room2->member->code, "KXQ4M7");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pause", "Online"}));
    EXPECT_EQ(menu->stack.back().rows.back().label, tr::get(tr::BUTTON_LEAVE_ROOM));
}

TEST_F(FollowLink, LeavingTheNamePageDropsTheLink) {
    tr::line status;
    EXPECT_TRUE(follow("join", "KXQ4M7", status));
    send(menus_test::key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pause", "Online"}));
    EXPECT_FALSE(online.room2->member);
    EXPECT_EQ(online.phase, 0);
    EXPECT_TRUE(settings.name.empty());
}

TEST_F(FollowLink, ARefusedEntryAfterTheNameShowsOnTheOnlinePageWithEveryPageAboveItGone) {
    tr::line status;
    EXPECT_TRUE(follow("join", "KXQ4M7", status));
    // A page between the online page and the name page; the client turns the entry down.
    menu->stack.insert(menu->stack.begin() + 2, menu_test::plain_page("Other", 1));
    online.identity.game_id.clear();
    type_name_and_save("ann");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pause", "Online"}));
    EXPECT_EQ(online.status.id, tr::ONLINE_NOT_READY);
    EXPECT_EQ(online.failed_step, 0);
    ASSERT_FALSE(online.notices.empty());
    EXPECT_EQ(online.notices.back().kind, 2);
    EXPECT_EQ(online.notices.back().text.id, tr::ONLINE_NOT_READY);
    std::vector<std::string> labels;
    for (const menu_item& r : menu->stack.back().rows) labels.push_back(r.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Try again", "Back"}));
}

}  // namespace
