// The check thread and its shared record: the result it stores, and how the
// checker ends: at once unstarted, by joining a thread the cancel flag ended,
// or by letting go of one that still waits on the network.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/updates/checker.h"
#include "updates_support.h"

namespace {

using namespace updates_test;
using update_check::checker;

/// The result once the thread is done (kind -1 when it never is).
update_check::result finished(const checker& c) {
    const checker::state& st = *c.shared();
    if (!eventually([&st] { return st.done.load(); }, 20000)) return {-1, {}, {}, "never done"};
    std::lock_guard lock(const_cast<std::mutex&>(st.mutex));
    return st.result;
}

TEST(Checker, StoresTheResultOfItsRequestOrTheRequestsNote) {
    const romset_test::temp_folder folder("qk_updates");
    const struct {
        const char* name;
        std::string address;
        int kind;
        std::string note;
    } cases[] = {
        {"newer", write_text(folder, "a.json", release_json("v2.0.0")), 0, "v2.0.0 is out (this is v1.9.0)"},
        {"the same", write_text(folder, "b.json", release_json("v1.9.0")), 1,
         "the latest is v1.9.0: this one (v1.9.0) is up to date"},
        {"no JSON", write_text(folder, "c.json", "<html>"), 2, "the answer wasn't JSON"},
        {"no file", folder / "missing.json", 2, "couldn't read " + folder / "missing.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        checker k;
        EXPECT_FALSE(k.shared()->done.load());
        EXPECT_EQ(k.shared()->result.kind, 2) << "a failed check until the thread says otherwise";
        k.start(c.address, agent, "v1.9.0", "qk1-varedi");
        const update_check::result r = finished(k);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.note, c.note);
        EXPECT_EQ(r.tag, c.kind == 2 ? "" : c.kind == 0 ? "v2.0.0" : "v1.9.0");
    }
}

using CheckerEnd = LobbyTest;

TEST_F(CheckerEnd, UnstartedItEndsAtOnce) {
    std::weak_ptr<checker::state> record;
    {
        checker k;
        record = k.shared();
    }
    EXPECT_TRUE(record.expired());
}

TEST_F(CheckerEnd, AnAnswerBeingReadEndsAtItsNextPieceAndTheThreadIsJoined) {
    std::weak_ptr<checker::state> record;
    {
        checker k;
        record = k.shared();
        // 30 pieces 200 ms apart: 6 s in all, far past the checker's wait.
        k.start(url("/test/release/trickle?pieces=30&ms=200"), agent, "v1.9.0", "qk1-varedi");
        ASSERT_TRUE(eventually([] { return !qklobby_test::requests_to(lobby().log(), "/test/release/trickle").empty(); },
                               20000));
    }
    EXPECT_TRUE(record.expired()) << "the thread was joined, the record gone with it";
}

TEST_F(CheckerEnd, AThreadStillWaitingOnTheNetworkIsLetGo) {
    std::weak_ptr<checker::state> record;
    {
        checker k;
        record = k.shared();
        // The answer's head is held until the test lets it go.
        k.start(url("/test/release/hang"), agent, "v1.9.0", "qk1-varedi");
        ASSERT_TRUE(eventually([] { return !qklobby_test::requests_to(lobby().log(), "/test/release/hang").empty(); },
                               20000));
    }
    EXPECT_FALSE(record.expired()) << "the thread keeps its own reference";
    lobby().control("POST", "/test/release/free");
    EXPECT_TRUE(eventually([&record] { return record.expired(); }, 20000)) << "and ends by itself";
}

} // namespace
