// Start-up's choice about the release check, and the record it keeps of a
// check: only one that really started is remembered.
#include <gtest/gtest.h>

#include "host/host_program.h"
#include "host/startup/update_start.h"

namespace {

// A fixed clock, so a row can place its last check an exact number of seconds back and hit both
// sides of the one-day limit.
constexpr s64 now = 1'800'000'000;

// The rows also fix which fact wins. Off beats a test address, a test run without an address is
// quiet even after a recent check, and a recent check beats a test address. A test address in turn
// lifts both the quiet of a test run and the bar on a build that is no release.
TEST(UpdateStart, TheChoiceByTheSettingTheLastCheckTheRunAndTheBuild) {
    struct case_ {
        const char* name;
        bool on;
        // Zero stands for never checked; against this clock it is also far more than a day old.
        s64 last;
        bool test_run;
        const char* test_url;  ///< QK1_UPDATE_URL; null unset
        bool release;
        update_choice choice;
        const char* url;
    };
    // The limit is exclusive: 86399 s ago is still recent, 86400 s ago asks again. A time ahead of
    // the clock asks too, so a clock once set wrong can't silence the check until that date.
    const case_ cases[] = {
        {"off", false, 0, false, nullptr, true, update_choice::off, ""},
        {"off, even with a test address", false, 0, false, "http://127.0.0.1/x", true, update_choice::off, ""},
        {"never checked", true, 0, false, nullptr, true, update_choice::ask, "https://service/latest"},
        {"checked a minute ago", true, now - 60, false, nullptr, true, update_choice::recent, ""},
        {"checked 86399 s ago", true, now - 86399, false, nullptr, true, update_choice::recent, ""},
        {"checked a day ago", true, now - 86400, false, nullptr, true, update_choice::ask, "https://service/latest"},
        {"a check in the future is not recent", true, now + 5, false, nullptr, true, update_choice::ask,
         "https://service/latest"},
        {"a build that is no release", true, 0, false, nullptr, false, update_choice::not_release, ""},
        {"a test address asks even from such a build", true, 0, false, "http://127.0.0.1/x", false,
         update_choice::ask, "http://127.0.0.1/x"},
        {"a hidden or test run is quiet", true, 0, true, nullptr, true, update_choice::quiet, ""},
        {"... even after a recent check", true, now - 60, true, nullptr, true, update_choice::quiet, ""},
        {"a test run with a test address asks", true, 0, true, "http://127.0.0.1/x", true, update_choice::ask,
         "http://127.0.0.1/x"},
        {"... unless it asked recently", true, now - 60, true, "http://127.0.0.1/x", true, update_choice::recent, ""},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        update_facts f;
        f.check_on = c.on;
        f.last_checked = c.last;
        f.now = now;
        f.test_run = c.test_run;
        // Without an address the field keeps its default, which is the unset case.
        if (c.test_url) f.test_url = c.test_url;
        f.release = c.release;
        f.service_url = "https://service/latest";
        const update_plan p = plan_update_check(f);
        EXPECT_EQ(p.choice, c.choice);
        EXPECT_EQ(p.url, c.url);
        // The mark goes with asking: a recent check with a test address set expects false.
        EXPECT_EQ(p.test_url, c.test_url != nullptr && c.choice == update_choice::ask);
    }
}

TEST(UpdateStart, ACheckThatCannotStartLeavesNoRecordAndNoLine) {
    // This build's checker cannot start: neither the time of a check nor the
    // "asking" line may claim one ran.
    host_program host;
    host.settings.update_checked = 0;
    // By the table above, a test address makes even a build that is no release ask.
    host.switches.update_url = "http://127.0.0.1/updates";
    ::testing::internal::CaptureStderr();
    host.start_update_check();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(host.settings.update_checked, 0);
    EXPECT_FALSE(host.settings.changed);
    EXPECT_FALSE(host.updates.running);
    EXPECT_EQ(log.find("updates: asking"), std::string::npos) << log;

    // The same host goes on with its test address still set, so this also shows that off wins over
    // it. The whole of stderr is compared, so one extra line fails.
    host.settings.update_check = false;
    ::testing::internal::CaptureStderr();
    host.start_update_check();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "updates: not checked (Game > Check for updates is Off)\n");

    host.settings.update_check = true;
    // The host is handed no clock here, so the last check is set ten seconds before the real time.
    host.settings.update_checked = static_cast<s64>(std::time(nullptr)) - 10;
    host.settings.update_tag = "v2.0.0";
    ::testing::internal::CaptureStderr();
    host.start_update_check();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "updates: checked less than a day ago (v2.0.0 was out)\n");
}

} // namespace
