// The settings file as far as it is read so far: known keys fill the record,
// every other line survives a write, and a value given for this run only is
// not written back.
#include <gtest/gtest.h>

#include <string>

#include "core/romset/temp_folder.h"
#include "host/settings_standin.h"

namespace {

std::string text_of(const std::vector<u8>& b) { return {b.begin(), b.end()}; }

TEST(Settings, OtherKeysSurviveAndOverridesKeepTheSavedValue) {
    romset_test::temp_folder dir("qk_settings");
    const std::string path = dir / "settings.ini";
    // Each line tries a different form of input: an indented key, an '=' without blanks, a CRLF
    // ending, keys the record doesn't hold and a line with no '=' at all.
    const std::string file = "language = de\n  scale = 3\nvolume=40\r\nthis line has no key\np1_key_up = Up\n";
    romset_test::write_file(path, {file.begin(), file.end()});

    user_settings s;
    read_settings(s, path);
    EXPECT_EQ(s.scale, 3);
    EXPECT_EQ(s.volume, 40);
    EXPECT_EQ(s.music_volume, 100) << "absent keys keep their defaults";

    // The override has to be filled before s.scale changes, because its middle value is the saved
    // scale, here 3. With 5 as the value for this run, the write still gives scale = 3, while
    // volume, which has no override, goes out as 70.
    s.scale_override = {true, s.scale, 5};  // --scale 5
    s.scale = 5;
    s.volume = 70;
    ASSERT_TRUE(write_settings(s, path));
    const std::string written = text_of(romset_test::read_file(path));
    // The line end in each searched text matters: volume came in with a CRLF, and a line written
    // back with its '\r' would not match.
    for (const char* line : {"language = de\n", "this line has no key\n", "p1_key_up = Up\n", "scale = 3\n",
                             "volume = 70\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;

    user_settings again;
    read_settings(again, path);
    EXPECT_EQ(again.scale, 3);
    EXPECT_EQ(again.volume, 70);
    EXPECT_EQ(again.lines, s.lines) << "a second round keeps the other lines once";
}

TEST(Settings, OneTimeMarkersAndSwitchesAreWrittenOnlyWhileOn) {
    romset_test::temp_folder dir("qk_settings");
    const std::string path = dir / "settings.ini";
    user_settings s;
    s.english_set = 1;
    s.random_ziraved = 1;
    ASSERT_TRUE(write_settings(s, path));
    const std::string written = text_of(romset_test::read_file(path));
    EXPECT_NE(written.find("english_set = 1\n"), std::string::npos) << written;
    // Only the key is searched for, so a line such as vs_rounds_3 = 0 would fail too.
    // random_ziraved is 1 in the record and still must not appear.
    for (const char* key : {"vs_rounds_set", "vs_rounds_3", "no_time_limit", "random_ziraved"})
        EXPECT_EQ(written.find(key), std::string::npos) << key << " in\n" << written;

    user_settings again;
    read_settings(again, path);
    EXPECT_EQ(again.english_set, 1);
    EXPECT_EQ(again.vs_rounds_3, 0);
    EXPECT_EQ(again.random_ziraved, 0) << "the looks' switch is not kept";
}

TEST(Settings, AMissingFileChangesNothing) {
    user_settings s;
    read_settings(s, "/no/such/folder/settings.ini");
    EXPECT_EQ(s.scale, 2);
    EXPECT_TRUE(s.lines.empty());
}

} // namespace
