// The game thread: a posted job runs on the thread and the wait sees its
// effects; the destructor ends an idle thread at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "host/frame/game_thread.h"

namespace {

TEST(GameThread, EachPostedJobRunsOnTheThreadBeforeTheWaitReturns) {
    game_thread worker;
    int counter = 0;  // touched by the job and, after each wait, by this thread
    std::thread::id ran_on;
    for (int i = 0; i < 100; ++i) {
        worker.post([&] {
            ++counter;
            ran_on = std::this_thread::get_id();
        });
        worker.wait();
        EXPECT_EQ(counter, i + 1);
    }
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(GameThread, AWaitWithoutAPostReturnsAndAnIdleThreadEnds) {
    // A wait or a destructor that never returns would hold up the whole run:
    // both run on a thread of their own, given a minute.
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread([ended = std::move(ended)]() mutable {
        {
            game_thread worker;
            worker.wait();
        }
        ended.set_value();
    }).detach();
    EXPECT_TRUE(done.wait_for(std::chrono::minutes(1)) == std::future_status::ready);
}

} // namespace

namespace {

TEST(GameThread, QuitWhileIdleEndsTheThreadAtOnceAndManyRunnersComeAndGo) {
    for (int i = 0; i < 50; ++i) {
        game_thread worker;
        if (i % 2) {
            int ran = 0;
            worker.post([&] { ++ran; });
            worker.wait();
            EXPECT_EQ(ran, 1);
        }
    }
}

TEST(GameThread, AFrameIsPostedOnlyWhenEveryConditionHolds) {
    post_facts all;
    all.captures_on = true;
    all.due = 0.5;
    all.sound_queued = 56712;
    ASSERT_TRUE(may_post_frame(all));
    EXPECT_TRUE(may_post_frame([&] {
        post_facts f = all;
        f.sound_queued = -1;  // no stream: the queue is not asked
        return f;
    }()));

    struct failing {
        const char* what;
        void (*apply)(post_facts&);
    };
    const failing cases[] = {
        {"QK_NO_GAME_THREAD", [](post_facts& f) { f.no_game_thread = true; }},
        {"QK_RECORD", [](post_facts& f) { f.record_set = true; }},
        {"quitting", [](post_facts& f) { f.running = false; }},
        {"smooth motion off", [](post_facts& f) { f.captures_on = false; }},
        {"P pause", [](post_facts& f) { f.key_paused = true; }},
        {"menu open", [](post_facts& f) { f.menu_shown = true; }},
        {"hold active", [](post_facts& f) { f.hold_active = true; }},
        {"online match", [](post_facts& f) { f.online_phase = 3; }},
        {"watching", [](post_facts& f) { f.online_phase = 4; }},
        {"an online match's board", [](post_facts& f) { f.online_board = true; }},
        {"Tab held", [](post_facts& f) { f.tab_held = true; }},
        {"less than half a frame due", [](post_facts& f) { f.due = 0.499; }},
        {"sound queue full", [](post_facts& f) { f.sound_queued = 56713; }},
    };
    for (const failing& c : cases) {
        post_facts f = all;
        c.apply(f);
        EXPECT_FALSE(may_post_frame(f)) << c.what;
    }
    for (const int phase : {1, 2}) {
        post_facts f = all;
        f.online_phase = phase;  // hosting or joining still plays alone
        EXPECT_TRUE(may_post_frame(f)) << phase;
    }
}

} // namespace
