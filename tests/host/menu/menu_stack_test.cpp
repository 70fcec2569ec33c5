// The page stack and the row operations on a loaded menu.
#include <gtest/gtest.h>

#include "host/menu/game_menu.h"
#include "menu_rig.h"

namespace {

using menu_test::clamped_row;
using menu_test::label_row;
using menu_test::MenuTest;
using menu_test::plain_page;

using MenuStack = MenuTest;

/// A page whose rows are info rows where the mask says so.
menu_page page_with_info(std::vector<bool> info, int start = -1) {
    // The mask gives the page's length as well: {true, false, false, true} makes four rows, of
    // which only 1 and 2 can be selected.
    menu_page p;
    p.title = "info";
    for (std::size_t i = 0; i < info.size(); ++i) {
        menu_item r = label_row("row " + std::to_string(i));
        r.info = info[i];
        p.rows.push_back(r);
    }
    // Stored unchecked, so a case can hand the menu a start row that is past the end or on an info
    // row and see what it falls back to.
    p.start_row = start;
    return p;
}

/// A page of one row whose value text counts the rebuilds.
menu_page counted_page(int& builds) {
    menu_page p;
    p.title = "counted";
    menu_item r = label_row("v");
    // The row keeps a reference to the caller's counter, so the counter must outlive the page.
    // With one row, one call of the value function stands for one build of the markup.
    r.value = [&builds] {
        ++builds;
        return std::string("x");
    };
    p.rows.push_back(r);
    return p;
}

// The menu is built without loading anything, so open pushes no page and every call after it runs
// on an empty stack. The selection must stay 0 even after select(2), since there is no row it
// could name.
TEST(MenuStackUnloaded, WithoutDocumentsTheMenuNeverOpens) {
    game_menu m;
    m.open(plain_page("root", 3));
    EXPECT_FALSE(m.shown);
    EXPECT_TRUE(m.stack.empty());
    m.close();
    EXPECT_FALSE(m.loaded());
    // With no output to measure the height is the design's own 720, the same answer design_height
    // gives for an output of 0 x 0.
    EXPECT_FLOAT_EQ(m.layout_height(), 720);
    // Row operations need a page: none of them may fail.
    m.move(1);
    m.change(1);
    m.change_wrap(-1);
    m.activate();
    m.clear_row();
    m.select(2);
    m.replace(plain_page("x", 1));
    EXPECT_EQ(m.selected, 0);
    m.render(true);
    EXPECT_TRUE(m.page_fit().empty());
    EXPECT_TRUE(m.overflow().empty());
}

// A move goes on in its direction until it meets a row that is not info, wrapping at either end.
// In the second case rows 1 and 2 are selectable: down from 2 passes 3 and 0 and lands on 1, and
// up from 1 passes 0 and 3 and lands on 2. With info rows alone the selection stays at 0.
TEST_F(MenuStack, NavigationSkipsInfoRowsAndWraps) {
    const struct {
        const char* name;
        std::vector<bool> info;
        int start;
        int first;
        std::vector<int> moves;   ///< each move's direction
        std::vector<int> rows;    ///< the selection after each
    } cases[] = {
        {"all info rows", {true, true, true}, -1, 0, {1, -1}, {0, 0}},
        {"down from the last wraps past the info rows at the top", {true, false, false, true}, -1, 1, {1, 1, -1},
         {2, 1, 2}},
        {"a start row on an info row", {false, true, false}, 1, 0, {-1}, {2}},
        {"a start row past the end", {false, false}, 7, 0, {1}, {1}},
        {"a valid start row", {false, false, false}, 2, 2, {1}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menu->open(page_with_info(c.info, c.start));
        ASSERT_TRUE(menu->shown);
        // The start row is checked before any move. A start row of 7 on two rows, or one on an
        // info row, is dropped for the first selectable row, here 0 in both cases.
        EXPECT_EQ(menu->selected, c.first);
        for (std::size_t i = 0; i < c.moves.size(); ++i) {
            menu->move(c.moves[i]);
            EXPECT_EQ(menu->selected, c.rows[i]) << "move " << i;
        }
        menu->close();
        EXPECT_FALSE(menu->shown);
        EXPECT_TRUE(menu->stack.empty());
    }
}

// Each push puts the current row aside and starts the new page at its first selectable row; each
// back brings the row put aside back. Here the root is left on 2 and the second page on 1, so the
// two backs give 1 and then 2, and a third one, with only the root left, closes the menu.
TEST_F(MenuStack, PushAndBackKeepEachPagesSelectionAndBackAtTheRootCloses) {
    menu->open(plain_page("root", 4));
    menu->select(2);
    menu->push(plain_page("deeper", 3));
    EXPECT_EQ(menu->selected, 0);
    menu->move(1);
    menu->push(plain_page("deepest", 2));
    ASSERT_EQ(menu->stack.size(), 3u);
    menu->back();
    EXPECT_EQ(menu->selected, 1);
    menu->back();
    EXPECT_EQ(menu->selected, 2);
    EXPECT_TRUE(menu->shown);
    menu->back();
    EXPECT_FALSE(menu->shown);
    EXPECT_TRUE(menu->stack.empty());
}

// Replace looks for the key of the selected row in the new page and takes the row that has it,
// wherever it now stands. Only when no row has the key does it fall back to the first selectable
// row.
TEST_F(MenuStack, ReplaceKeepsTheRowWithTheSameKey) {
    const auto keyed = [](std::vector<std::string> keys) {
        menu_page p;
        p.title = "keyed";
        for (const std::string& k : keys) {
            menu_item r = label_row("label " + k);
            r.key = k;
            p.rows.push_back(r);
        }
        return p;
    };
    menu->open(keyed({"a", "b", "c"}));
    menu->select(1);
    menu->replace(keyed({"new1", "new2", "a", "b", "c"}));
    EXPECT_EQ(menu->selected, 3) << "rows inserted above: still on b";
    menu->replace(keyed({"x", "y"}));
    EXPECT_EQ(menu->selected, 0) << "no row with b: the first selectable";
    // The selection is moved to y, a key the next page lacks, so the fallback runs. Row 0 of that
    // page is an info row, which makes row 1 the first selectable one.
    menu_page with_info = keyed({"i", "x"});
    with_info.rows[0].info = true;
    menu->select(1);
    menu->replace(std::move(with_info));
    EXPECT_EQ(menu->selected, 1);
    // The selection is on x, which is row 0 of the new page, so following the key would give 0.
    // The row passed in wins over the key.
    menu->replace(keyed({"x", "y"}), 1);
    EXPECT_EQ(menu->selected, 1) << "a row given stays";
    // The selection is on y, which the new page has at row 1, yet the result is 0: a row that is
    // out of range leads to the first selectable row, not back to the key.
    menu->replace(keyed({"x", "y"}), 9);
    EXPECT_EQ(menu->selected, 0) << "past the end: the first selectable";

    // Without keys the selection does not follow.
    menu->open(plain_page("plain", 3));
    // Two rows with empty keys must not count as a match, or the selection would land on some
    // unrelated row.
    menu->select(2);
    menu->replace(plain_page("plain", 3));
    EXPECT_EQ(menu->selected, 0);
    EXPECT_EQ(menu->saved_rows.size(), 0u);
}

// The cancel callback belongs to back and close. Code that has got its key calls end_capture,
// which drops the hook and the callback together, so a later back cannot cancel something already
// finished.
TEST_F(MenuStack, CapturesEndWithoutTheirCancelAndCancelOnBack) {
    int cancels = 0;
    menu->open(plain_page("root", 2));
    menu->push(plain_page("page", 2));
    menu->capture("Press a key", [](const SDL_Event&) { return false; }, [&] { ++cancels; });
    menu->end_capture();
    EXPECT_FALSE(menu->capture_hook);
    EXPECT_EQ(cancels, 0) << "end_capture never calls the cancel callback";
    // Ending a capture when none is running does nothing.
    menu->end_capture();

    menu->capture("Press a key", [](const SDL_Event&) { return false; }, [&] { ++cancels; });
    // One back does both things: it cancels the capture and leaves the page, so the stack is down
    // to the root.
    menu->back();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(menu->stack.size(), 1u);
    menu->capture("Again", [](const SDL_Event&) { return false; }, [&] { ++cancels; });
    menu->back();
    EXPECT_EQ(cancels, 2) << "back at the root cancels the capture, then closes";
    EXPECT_FALSE(menu->shown);

    // A capture replaced by another drops the first's cancel without calling it.
    menu->open(plain_page("root", 1));
    // The weights tell the callbacks apart in the sum. The count is 2 here, so 102 means only the
    // second cancel ran; 112 would mean both did.
    menu->capture("1", [](const SDL_Event&) { return false; }, [&] { cancels += 10; });
    menu->capture("2", [](const SDL_Event&) { return false; }, [&] { cancels += 100; });
    menu->close();
    EXPECT_EQ(cancels, 102);
}

// change_wrap takes one step and compares the row's value text before and after. An unchanged text
// means the end of the range, so it steps the other way until the text stops changing. From 6 a
// step up is clamped, then the steps back go 5, 4, 3, 2, 1, and the next one leaves 1 as it is and
// ends the walk.
TEST_F(MenuStack, AClickPastTheEndOfARangeWrapsToTheOtherEnd) {
    int value = 6;
    menu_page p;
    p.title = "scale";
    p.rows.push_back(clamped_row("Render scale", value, 1, 6));
    menu->open(std::move(p));
    menu->change_wrap(+1);
    EXPECT_EQ(value, 1);
    menu->change_wrap(-1);
    EXPECT_EQ(value, 6);
    menu->change_wrap(-1);
    EXPECT_EQ(value, 5) << "within the range a click is one step";

    // A value that changes whenever it is stepped back never repeats: 64 steps at most.
    int steps = 0, forward = 0;
    // The value text shows only the backward steps, so the forward step looks like the end of a
    // range and every step back looks like progress. Without the limit of 64 the walk would not
    // end.
    menu_page odd;
    odd.title = "odd";
    menu_item r = label_row("odd");
    r.value = [&] { return std::to_string(steps); };
    r.change = [&](int d) {
        if (d > 0) ++forward;  // the first step does nothing visible
        else ++steps;
    };
    odd.rows.push_back(r);
    menu->replace(std::move(odd));
    menu->change_wrap(+1);
    EXPECT_EQ(forward, 1);
    EXPECT_EQ(steps, 64);

    // A row without a value function counts as an unchanged empty text.
    int plain = 0;
    menu_page nv;
    nv.title = "no value";
    menu_item n = label_row("n");
    n.change = [&](int d) { plain += d; };
    nv.rows.push_back(n);
    menu->replace(std::move(nv));
    menu->change_wrap(+1);
    EXPECT_EQ(plain, 1 - 1) << "one step, then one back, and no text change stops it";
}

// Each of these functions removes the page that holds it while it is still running. The menu must
// therefore not rely on the row or its function still being on the stack once the call has begun.
TEST_F(MenuStack, RowFunctionsMayReplaceOrCloseTheirOwnPage) {
    int runs = 0;
    menu_page p;
    p.title = "self";
    menu_item closing = label_row("close");
    closing.activate = [&] {
        ++runs;
        menu->close();
    };
    menu_item replacing = label_row("replace");
    replacing.change = [&](int) {
        ++runs;
        menu->replace(plain_page("other", 1));
    };
    menu_item popping = label_row("pop");
    popping.clear = [&] {
        ++runs;
        menu->back();
    };
    p.rows = {closing, replacing, popping};
    menu->open(plain_page("root", 1));
    // A copy goes to the menu, because p is used again for the later replace and push.
    menu->push(menu_page(p));
    menu->select(1);
    menu->change(1);
    EXPECT_EQ(menu->stack.back().title, "other");
    // Row 2 is given so that clear_row acts on the row whose clear function goes back.
    menu->replace(menu_page(p), 2);
    menu->clear_row();
    EXPECT_EQ(menu->stack.size(), 1u);
    menu->push(menu_page(p));
    menu->activate();
    EXPECT_FALSE(menu->shown);
    EXPECT_EQ(runs, 3);
    // With the menu closed nothing acts.
    menu->activate();
    menu->change(1);
    EXPECT_EQ(runs, 3);
}

// Without an activate function, activate counts as a change of +1, so the value goes from 1 to 2.
// A row with neither function ignores both calls.
TEST_F(MenuStack, ActivateStepsARowThatOnlyChanges) {
    int value = 1;
    menu_page p;
    p.title = "toggle";
    p.rows.push_back(clamped_row("t", value, 0, 3));
    p.rows.push_back(label_row("inert"));
    menu->open(std::move(p));
    menu->activate();
    EXPECT_EQ(value, 2);
    menu->select(1);
    menu->activate();
    menu->change(1);
    EXPECT_EQ(value, 2);
}

// Rebuilding the rows between press and release would take away the element the click began on, so
// refresh only notes that it is due while the button is down.
TEST_F(MenuStack, ARefreshWaitsForAHeldButton) {
    int builds = 0;
    menu->open(counted_page(builds));
    ASSERT_EQ(builds, 1);

    // Both are needed for the wait: click_held is the menu's own note of a press, and button is
    // what the rig reports as the real state of the mouse.
    menu->click_held = true;
    button = true;
    menu->refresh();
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(menu->refresh_pending);
    // The release runs the refresh once the click was delivered.
    SDL_Event up{};
    up.type = SDL_EVENT_MOUSE_BUTTON_UP;
    up.button.button = SDL_BUTTON_LEFT;
    // The button has to read as up before the event is sent, or the refresh run by the release
    // would still find it held.
    button = false;
    EXPECT_TRUE(send(up));
    EXPECT_EQ(builds, 2);
    EXPECT_FALSE(menu->refresh_pending);
    EXPECT_FALSE(menu->click_held);

    // A held flag whose button is already up refreshes at once.
    menu->click_held = true;
    menu->refresh();
    EXPECT_EQ(builds, 3);
    EXPECT_FALSE(menu->click_held);
}

// There is one time slot, rebuild_at, where 0 means nothing is asked for. A request is kept only
// if it is earlier than the one waiting, and the frame that reaches the time clears the slot as it
// rebuilds.
TEST_F(MenuStack, TimedRebuildsComeOnceAndTheEarliestRequestWins) {
    int builds = 0;
    menu->open(counted_page(builds));
    ASSERT_EQ(builds, 1);

    menu->rebuild_by(now + 4000);
    menu->rebuild_by(now + 9000);
    EXPECT_EQ(menu->rebuild_at, now + 4000) << "a later time does not postpone";
    menu->rebuild_by(now + 2000);
    EXPECT_EQ(menu->rebuild_at, now + 2000) << "an earlier one wins";
    // One millisecond short of the time nothing happens; the rebuild comes on the frame where the
    // clock equals it.
    now += 1999;
    frame();
    EXPECT_EQ(builds, 1);
    now += 1;
    frame();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(menu->rebuild_at, 0u);
    // This is 7000 ms after the requests, past the first one's 4000. No rebuild comes, because the
    // earlier request took its place instead of standing beside it.
    now += 5000;
    frame();
    EXPECT_EQ(builds, 2);

    // A selection rebuild comes at the next frame, once.
    menu->select_rebuild = true;
    frame();
    frame();
    EXPECT_EQ(builds, 3);
}

} // namespace
