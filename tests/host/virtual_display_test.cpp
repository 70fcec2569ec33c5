// The X display the tests run on takes in every program that asks, however
// the others come and go. An X server resets itself when its last client
// leaves, and a client that connects during the reset is dropped ("x11 not
// available" from SDL): with test programs starting and ending at random that
// failed a test now and then. Clients that each connect, make a round trip and
// leave, from a few threads at once, leave the server without a client many
// times over; a display that resets drops some of them.

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

TEST(VirtualDisplay, TakesInEveryClientWhileOthersComeAndGo) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (run under xvfb-run)";
    ASSERT_TRUE(XInitThreads());
    constexpr int threads = 4, each = 250;
    std::atomic<int> dropped{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < threads; ++t)
        clients.emplace_back([&] {
            for (int i = 0; i < each; ++i) {
                Display* d = XOpenDisplay(nullptr);
                if (!d) {
                    ++dropped;
                    continue;
                }
                XSync(d, False);
                XCloseDisplay(d);
            }
        });
    for (std::thread& c : clients) c.join();
    EXPECT_EQ(dropped.load(), 0) << "clients the display dropped, of " << threads * each;
}

}  // namespace
