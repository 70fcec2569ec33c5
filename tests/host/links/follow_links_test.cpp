// The links the frame loop takes and follows, on the run's record with the
// synthetic boot program's board, a loaded menu on a hidden window and the
// online client: a link handed over is taken only on every 60th pass and
// followed from pass 60 on once the menus are loaded; a link of no use is
// logged with its addresses masked; during a match it is refused with a
// toast; otherwise the menu ends on the online page over the pause menu (the
// name page over it when a room is entered and no name is set yet).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/board/board_fixture.h"
#include "core/board/boot_program.h"
#include "core/rec/runtime.h"
#include "core/romset/temp_folder.h"
#include "host/host_program.h"
#include "host/links/follow_host.h"
#include "host/links/single_instance.h"
#include "tr/lookup.h"
#include "menu_rig.h"
#include "online/menus/menus_for_host.h"
#include "online/online.h"

namespace {

namespace fs = std::filesystem;

class FollowLinks : public menu_test::MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        host.board = std::make_unique<kestrel>(boot_program::regions());
        host.code.interpreting = true;
        host.online = std::make_unique<Online>(*host.board, false);
        host.online_pages = menus_for_host();
        host.menu = std::move(menu);
        ASSERT_FALSE(host.links.start(folder(), true));
    }
    void TearDown() override {
        host.online.reset();
        menu = std::move(host.menu);
        rec::detach(host.board->cpu);
        MenuTest::TearDown();
    }
    std::string folder() const { return data.path().string(); }
    /// The frame loop's link step of one pass; the log it wrote.
    std::string pass(u64 number, bool loaded = true) {
        testing::internal::CaptureStderr();
        host.links.pass(number, loaded, [this] { return follow_host_of(host); });
        return testing::internal::GetCapturedStderr();
    }
    /// What another copy's hand-off leaves.
    void handed(const std::string& link) {
        std::ofstream(links::link_file(folder()), std::ios::binary) << link;
    }
    game_menu& m() { return *host.menu; }
    bool on_online_page() { return m().shown && m().stack.size() == 2 && m().stack.back().title == tr::get(tr::P_ONLINE); }
    /// A join without a name: the name page asks first, over the online page.
    bool name_page_over_online_page() {
        return m().shown && m().stack.size() == 3 && m().stack[1].title == tr::get(tr::P_ONLINE) &&
               m().stack.back().title == tr::get(tr::P_YOUR_NAME);
    }

    board_test::clean_env env;
    romset_test::temp_folder data{"qk_links_follow"};
    host_program host;
};

TEST_F(FollowLinks, AHandedLinkIsTakenEverySixtiethPassAndFollowedFromPassSixty) {
    handed("qk1varedi://qk1/watch/ABCDEF");
    EXPECT_EQ(pass(0), "") << "taken at pass 0, followed only from pass 60";
    EXPECT_EQ(host.links.pending, "qk1varedi://qk1/watch/ABCDEF");
    EXPECT_FALSE(fs::exists(links::link_file(folder())));

    // A newer link replaces one still pending; between the sixtieth passes link.txt waits.
    handed("qk1varedi://qk1/join/KXQ-4M7");
    EXPECT_EQ(pass(59), "");
    EXPECT_TRUE(fs::exists(links::link_file(folder())));
    EXPECT_EQ(pass(60, false), "") << "not before the menus are loaded";
    EXPECT_EQ(host.links.pending, "qk1varedi://qk1/join/KXQ-4M7");
    EXPECT_FALSE(m().shown);

    const std::string log = pass(61);
    EXPECT_TRUE(log.starts_with("links: join KXQ4M7")) << log;
    EXPECT_NE(log.find("(a name asked for first)"), std::string::npos) << log;
    EXPECT_EQ(host.links.pending, "");
    EXPECT_TRUE(name_page_over_online_page());
    EXPECT_EQ(pass(62), "") << "followed once";
}

TEST_F(FollowLinks, ALinkOfNoUseIsLoggedMaskedAndCutAndNothingOpens) {
    host.links.pending = "qk1varedi://192.168.17.42/watch/ABCDEF/and/more/than/forty";
    EXPECT_EQ(pass(60), "links: not a link this game takes: qk1varedi://192.168.17.x/watch/ABCDEF/an\n");
    EXPECT_EQ(host.links.pending, "");
    EXPECT_FALSE(m().shown);
}

TEST_F(FollowLinks, DuringAMatchTheLinkIsRefusedWithAToastAndDropped) {
    for (const int phase : {1, 2, 3}) {
        SCOPED_TRACE(phase);
        host.online->phase = phase;
        host.links.pending = "qk1varedi://qk1/join/ABC-DEF";
        EXPECT_EQ(pass(120), "links: join ABCDEF: not now (Finish this match first: then open the link again.)\n");
        EXPECT_EQ(m().toast_text, "Finish this match first: then open the link again.");
        EXPECT_EQ(host.links.pending, "");
        EXPECT_FALSE(m().shown);
    }
    // After the match the same link is followed.
    host.online->phase = 0;
    host.links.pending = "qk1varedi://qk1/join/ABC-DEF";
    EXPECT_EQ(pass(180), "links: join ABCDEF (a name asked for first)\n") << "opening it again works";
    EXPECT_TRUE(name_page_over_online_page()) << "no name yet";
}

TEST_F(FollowLinks, AFollowedLinkOpensTheOnlinePageOverThePauseMenuWhateverWasOpen) {
    // A page of the pause menu open: closed first, then the root and the online page.
    host.pause.open();
    const std::string root = m().stack.front().title;
    m().push(menu_test::plain_page("Elsewhere", 3));
    host.settings.online.name = "ANN";
    host.links.pending = "qk1varedi://qk1/watch/ABCDEF";
    const std::string log = pass(60);
    EXPECT_TRUE(log.starts_with("links: watch ABCDEF")) << log;
    EXPECT_EQ(log.find("name asked"), std::string::npos) << log;
    EXPECT_TRUE(on_online_page());
    EXPECT_EQ(m().stack.front().title, root) << "the pause menu's root below";
}

}  // namespace
