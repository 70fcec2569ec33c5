// The game thread: a posted job runs on the thread and the wait sees its
// effects; the destructor ends an idle thread at once.
#include <gtest/gtest.h>

#include <thread>

#include "host/game_thread.h"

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
    game_thread worker;
    worker.wait();
}

} // namespace
