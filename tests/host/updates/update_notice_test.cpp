// The host's side of the release check without a menu: start-up's choice and
// its lines, the result taken once by the passes and kept in the settings,
// when the notice is due, and the update keys of settings.ini.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "host/files/settings_file.h"
#include "host/updates/update_notice.h"
#include "updates_support.h"

namespace {

using namespace updates_test;
using namespace update_check;

// The plan is made from facts handed in, the time among them, so no real clock is needed. The rows
// pin an order: off wins even over a test address; a test run without such an address is quiet
// even after a recent check, while one with it is still stopped by a recent check; a build that is
// no release asks when a test address is given.
TEST(UpdateStart, TheChoiceByTheSettingTheLastCheckTheRunAndTheBuild) {
    struct case_ {
        const char* name;
        bool on;
        s64 last;
        bool test_run;
        const char* test_url;  ///< QK1_UPDATE_URL; null unset
        bool release;
        update_choice choice;
        const char* url;
    };
    // The day has an open end: an age of 86399 s is recent, 86400 s asks again, and an age of 0 is
    // recent. A last check at now + 5 has an age of -5 and asks, so a clock that once ran ahead
    // does not hold checks back until that time comes.
    const case_ cases[] = {
        {"off", false, 0, false, nullptr, true, update_choice::off, ""},
        {"off, even with a test address", false, 0, false, "http://127.0.0.1/x", true, update_choice::off, ""},
        {"never checked", true, 0, false, nullptr, true, update_choice::ask, "https://service/latest"},
        {"checked a minute ago", true, now - 60, false, nullptr, true, update_choice::recent, ""},
        {"checked 86399 s ago", true, now - 86399, false, nullptr, true, update_choice::recent, ""},
        {"checked 86400 s ago", true, now - 86400, false, nullptr, true, update_choice::ask, "https://service/latest"},
        {"checked this very second", true, now, false, nullptr, true, update_choice::recent, ""},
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
        if (c.test_url) f.test_url = c.test_url;
        f.release = c.release;
        f.service_url = "https://service/latest";
        const update_plan p = plan_update_check(f);
        EXPECT_EQ(p.choice, c.choice);
        EXPECT_EQ(p.url, c.url);
        // The plan's flag speaks of the address asked, not of the one given: "off, even with a
        // test address" gives one but asks nothing, so false is expected.
        EXPECT_EQ(p.test_url, c.test_url != nullptr && c.choice == update_choice::ask);
    }
}

// Runs start itself and looks at its effects: the line on stderr, whether a check is under way,
// and the check's time put into the settings with changed set. The answer is a local file, so an
// asking row needs no network.
TEST(UpdateStart, ItsLinesAndWhatAnAskedCheckKeeps) {
    const romset_test::temp_folder folder("qk_updates");
    const std::string answer = write_text(folder, "latest.json", release_json("v2.0.0"));
    const struct {
        const char* name;
        bool on;
        s64 last;
        const char* tag;
        bool test_run;
        bool test_url;
        std::string line;
    } cases[] = {
        {"off", false, 0, "", false, true, "updates: not checked (Game > Check for updates is Off)\n"},
        {"recent", true, now - 100, "", false, true, "updates: checked less than a day ago\n"},
        {"recent with a tag", true, now - 100, "v2.0.0", true, true,
         "updates: checked less than a day ago (v2.0.0 was out)\n"},
        {"quiet", true, 0, "", true, false, ""},
        {"asked", true, 0, "", true, true, "updates: asking the test's address\n"},
        {"asked after a clock set back", true, now + 1000, "", false, true, "updates: asking the test's address\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        user_settings s;
        s.update_check = c.on;
        s.update_checked = c.last;
        s.update_tag = c.tag;
        notice n;
        testing::internal::CaptureStderr();
        start_facts f{c.test_run, std::nullopt, now, 5000};
        // The quiet row alone goes without the address, since a test run that has one asks instead
        // of staying quiet.
        if (c.test_url) f.test_url = answer;
        n.start(s, f);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        const bool asked = c.line.find("asking") != std::string::npos;
        EXPECT_EQ(n.running(), asked);
        EXPECT_EQ(s.update_checked, asked ? now : c.last) << "a check counts for the day from its start";
        EXPECT_EQ(s.changed, asked);
        // Depending on timing, this pass may already take the answer and log it, so its output is
        // captured and dropped; the next test checks a result's lines.
        testing::internal::CaptureStderr();
        EXPECT_EQ(n.pass(s, {5000, nullptr, false}), asked) << "the first pass writes the time of the check";
        testing::internal::GetCapturedStderr();
    }
}

// Lets one answer come in through the passes and checks what it leaves in the settings. A newer
// release replaces the kept tag, an up-to-date answer clears it, and a failure leaves it, so a
// release found earlier is not lost to one failed read.
TEST(UpdatePass, TheResultIsTakenOnceAndKeptAsItsKindSays) {
    const romset_test::temp_folder folder("qk_updates");
    const struct {
        const char* name;
        std::string answer;  ///< the file's text; empty: no file
        const char* tag_before;
        const char* tag_after;
        bool write;  ///< settings.ini is to be written
        std::string line;
    } cases[] = {
        {"newer", release_json("v2.0.0"), "", "v2.0.0", true, "updates: v2.0.0 is out (this is v1.9.0)\n"},
        {"newer than the kept one", release_json("v2.1.0"), "v2.0.0", "v2.1.0", true,
         "updates: v2.1.0 is out (this is v1.9.0)\n"},
        {"up to date clears a kept tag", release_json("v1.9.0"), "v2.0.0", "", true,
         "updates: the latest is v1.9.0: this one (v1.9.0) is up to date\n"},
        {"up to date with nothing kept", release_json("v1.9.0"), "", "", false,
         "updates: the latest is v1.9.0: this one (v1.9.0) is up to date\n"},
        {"a failure keeps the tag", "[]", "v2.0.0", "v2.0.0", false, "updates: no release in the answer\n"},
        {"no file", "", "v2.0.0", "v2.0.0", false, "updates: couldn't read " + folder / "none.json" + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty answer names a file that is not written, so the read fails; an empty file would
        // be read successfully as no bytes.
        const std::string path = c.answer.empty() ? folder / "none.json" : write_text(folder, "a.json", c.answer);
        user_settings s;
        s.update_tag = c.tag_before;
        // Tag and address are kept as a pair. The first character of an empty tag is zero, so no
        // tag gives an empty address and not the bare start of one.
        s.update_url = *c.tag_before ? page + c.tag_before : "";
        s.update_seen = c.tag_before;
        notice n;
        testing::internal::CaptureStderr();
        n.start(s, {true, path, now, 0});
        s.changed = false;  // the time of the check; the first pass asks for its write
        // True although changed was cleared just above: the notice itself remembers that the
        // check's time is still to be written. This holds in the failure rows too, where the
        // result adds no write of its own.
        EXPECT_TRUE(n.pass(s, {0, nullptr, false}));
        // The result reaches the settings inside a pass, so the loop has to keep calling it. Which
        // pass takes it depends on timing, so the returned values are ignored here.
        ASSERT_TRUE(eventually([&] {
            n.pass(s, {0, nullptr, false});
            return !n.running();
        }, 20000));
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(n.pass(s, {0, nullptr, false}));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log, "updates: asking the test's address\n" + c.line) << "logged once";
        EXPECT_EQ(s.update_tag, c.tag_after);
        EXPECT_EQ(s.update_url, *c.tag_after ? page + c.tag_after : "");
        // Cleared after start, changed now tells what the result alone did: set for a tag stored
        // or cleared, untouched when nothing was kept or the check failed.
        EXPECT_EQ(s.changed, c.write);
    }
}

TEST(UpdateNoteDue, OnlyForANewerReleaseOfTheProjectOutsideOnlinePlay) {
    const struct {
        const char* name;
        bool on;
        const char* tag;
        std::string url;
        bool online;
        bool due;
    } cases[] = {
        {"a newer release", true, "v2.0.1", page + "v2.0.1", false, true},
        {"a tag without the letter", true, "3.1", page + "3.1", false, true},
        {"a newer patch", true, "v1.9.0.1", page + "v1.9.0.1", false, true},
        {"checks off", false, "v2.0.1", page + "v2.0.1", false, false},
        {"this very version (after the update)", true, "v1.9", page + "v1.9", false, false},
        {"an older one", true, "V1.8.9", page + "V1.8.9", false, false},
        {"a pre-release of this version", true, "v1.9.0-rc1", page + "v1.9.0-rc1", false, false},
        {"no tag", true, "", "", false, false},
        {"a tag that is no version", true, "latest", page + "latest", false, false},
        {"another site", true, "v2.0.1", "https://example.com/qk1-varedi/qk1-varedi/releases/tag/v2.0.1", false, false},
        {"another project", true, "v2.0.1", "https://github.com/qk1-varedi/other/releases/tag/v2.0.1", false, false},
        {"online play", true, "v2.0.1", page + "v2.0.1", true, false},
    };
    for (const auto& c : cases) {
        user_settings s;
        s.update_check = c.on;
        s.update_tag = c.tag;
        // The rows with another site or project carry v2.0.1, the tag that is due in the first
        // row, so there the address alone refuses the note.
        s.update_url = c.url;
        EXPECT_EQ(update_note_due(s, c.online), c.due) << c.name;
    }
}

// Tag and address stand or fall together: if either is missing or does not pass, both come back
// empty. The time and the seen tag are judged by themselves. A time in the future is kept, and
// start-up's choice treats it as not recent.
TEST(UpdateSettings, KeysThatDoNotPassAreDroppedAndTheOthersKept) {
    const romset_test::temp_folder folder("qk_updates");
    const struct {
        const char* name;
        std::string keys;
        s64 checked;
        const char* tag;
        const char* seen;
    } cases[] = {
        {"all kept", "update_checked = 1800000000\nupdate_tag = v2.0.0\nupdate_url = " + page +
                         "v2.0.0\nupdate_seen = v2.0.0\n", 1'800'000'000, "v2.0.0", "v2.0.0"},
        {"a tag without its address", "update_tag = v2.0.0\n", 0, "", ""},
        {"an address without its tag", "update_url = " + page + "v2.0.0\n", 0, "", ""},
        {"an address of another host", "update_tag = v2.0.0\nupdate_url = https://example.com/qk1-varedi/"
                                       "qk1-varedi/releases/tag/v2.0.0\n", 0, "", ""},
        {"an address with a way out", "update_tag = v2.0.0\nupdate_url = " + page + "../../../../x\n", 0, "", ""},
        {"a plain http address", "update_tag = v2.0.0\nupdate_url = http://github.com/qk1-varedi/qk1-varedi/releases/"
                                 "tag/v2.0.0\n", 0, "", ""},
        {"a tag that is no version", "update_tag = 2.0.0-dirty\nupdate_url = " + page + "v2.0.0\n", 0, "", ""},
        {"a seen tag that is no version", "update_seen = yes\n", 0, "", ""},
        {"a negative time", "update_checked = -86400\n", 0, "", ""},
        {"a time in the future is kept", "update_checked = 99999999999\n", 99'999'999'999, "", ""},
        {"no number", "update_checked = soon\n", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Good keys stand before and after the tested ones, so a bad line that stopped the reading
        // would lose the language. Checks are on by default, so the 0 shows that its key was
        // really read.
        const std::string path =
            write_text(folder, "settings.ini", "volume = 40\n" + c.keys + "update_check = 0\nlanguage = de\n");
        user_settings s;
        read_settings(s, path);
        EXPECT_EQ(s.volume, 40);
        EXPECT_EQ(s.language, "de");
        EXPECT_FALSE(s.update_check);
        EXPECT_EQ(s.update_checked, c.checked);
        EXPECT_EQ(s.update_tag, c.tag);
        EXPECT_EQ(s.update_url, *c.tag ? page + c.tag : "");
        EXPECT_EQ(s.update_seen, c.seen);

        // Written back, the keys read as they were.
        ASSERT_TRUE(write_settings(s, path));
        // A fresh object, so a key that was not written shows as its default and not as a value
        // left from the first read.
        user_settings again;
        read_settings(again, path);
        EXPECT_EQ(again.update_checked, s.update_checked);
        EXPECT_EQ(again.update_tag, s.update_tag);
        EXPECT_EQ(again.update_url, s.update_url);
        EXPECT_EQ(again.update_seen, s.update_seen);
        EXPECT_EQ(again.update_check, s.update_check);
    }
}

} // namespace
