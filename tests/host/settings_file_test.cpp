// settings.ini: every key read back as written, in the writer's order and
// under its conditions; ranges, conversions of older keys, lenient reading of
// a damaged file, and a write that never leaves half a file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/romset/temp_folder.h"
#include "host/files/settings_file.h"
#include "host/updates/release_service.h"
#include "version/version.h"

namespace {

namespace fs = std::filesystem;
using romset_test::bytes_of;
using romset_test::read_file;
using romset_test::temp_folder;
using romset_test::write_file;

// Built from the byte range rather than a C string, so zero bytes stay in the text.
std::string text_of(const std::vector<u8>& b) { return {b.begin(), b.end()}; }

/// The record a file with this text gives.
user_settings read_text(const std::string& text) {
    // Every call writes to a temp_folder of its own and reads into a default record, so whatever
    // differs from the defaults comes from the given text.
    temp_folder dir("qk_settings");
    write_file(dir / "settings.ini", bytes_of(text));
    user_settings s;
    read_settings(s, dir / "settings.ini");
    return s;
}

/// The keys of a settings text, in order.
std::vector<std::string> keys_of(const std::string& text) {
    // Repeated keys stay repeated and in file order. A line without " = " comes back whole,
    // because find gives npos and substr then takes everything.
    std::vector<std::string> keys;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.starts_with("#")) keys.push_back(line.substr(0, line.find(" = ")));
    return keys;
}

/// Every field away from its default, each written under its condition.
user_settings everything_set() {
    // The values have to lie within what the reader accepts, or the round trip would change them:
    // ring_size 1300 survives where 1250 would read as 0, and frame_limit 144 where 75 would read
    // as -1.
    user_settings s;
    s.scale = 4;
    s.picture_shape = 3;
    s.volume = 55;
    s.music_volume = 44;
    s.effects_volume = 33;
    s.antialiasing = 3;
    s.screen_filter = 2;
    s.ring_size = 1300;
    s.crt_colours = 5;
    s.brightness = 140;
    s.gamma = 190;
    s.renderer_3d = 1;
    s.graphics = 1;
    s.random_opponents = true;
    s.random_p1 = "*";
    s.random_p2 = "#3";
    s.random_p1_name = "MASKED ONE";
    s.random_p2_name = "SEED";
    s.infinite_energy = 2;
    s.one_hit_ko = s.no_time_limit = s.nuvo_unmasked = true;
    s.ring_cheat = 2;
    // This text survives a read only together with an auto_3d_build line naming the running build,
    // which the writer adds by itself.
    s.auto_3d = "gpu 1.8x";
    s.arcade_coins = 7;
    s.english_set = s.vs_rounds_set = s.vs_rounds_3 = true;
    s.roms_folder = "/games/my roms";
    s.log = false;
    s.language = "de";
    s.fullscreen = true;
    s.frame_timings = s.arcade_mode = s.background_filter = s.show_fps = true;
    s.smooth_motion = false;
    s.vexel_colour = 2;
    s.hud = s.vsync = false;
    s.frame_limit = 144;
    s.arcade_shadows = true;
    s.window_scale = 3;
    s.window_w = 1280;
    s.window_h = 720;
    s.window_x = -40;
    s.window_y = 30;
    s.window_maximised = s.fullscreen_window = s.fullscreen_exclusive = true;
    OnlineSettings& o = s.online;
    o.name = "ACE";
    o.delay = 4;
    o.connection = 2;
    o.port = 8800;
    o.address = "[::1]:7700";
    o.lobby = "https://lobby.example/";
    o.hide_ip = 1;
    o.max_ping = 150;
    o.chime = 0;
    o.ziraved = "NUVO";
    o.room_name = "FRIDAY'S";
    o.room_listed = 2;
    o.rooms_show = 1;
    o.quick_listed = 0;
    // The order here isn't the file's order: 12 is the sixth initialiser but the fourth number of
    // the written line "1 0 1 12 0 1 1".
    o.rules = {true, false, true, false, true, 12, true};
    // The indexes are the action numbers behind the key names: 4 is written as guard, 5 as punch,
    // 6 as kick and 7 as guard_punch. The values 44 and 27 are SDL scancodes, written by name as
    // Space and X.
    s.p1.key[4] = 44;   // guard on the space bar
    s.p1.key2[5] = 27;  // a second punch key
    s.p2.pad[6] = 100;  // kick on the left trigger
    s.p2.pad2[7] = 101;
    s.p2.pad_id = "none";
    s.pad_mapping = {"03000000aaaa,Pad A,a:b0,", "03000000bbbb,Pad B,a:b1,"};
    s.update_check = false;
    s.update_checked = 1790000000;
    s.update_tag = "v1.10.0";
    // The address must start with the release page prefix, since the reader drops the tag and the
    // address together when it points elsewhere.
    s.update_url = update_check::release_page_prefix() + "qk1-varedi/releases/tag/v1.10.0";
    s.update_seen = "v1.9.1";
    return s;
}

// Checks the written text first and the record read from it second. A new key that is written
// before the bindings has to be added to the expected list at its place, and everything_set has to
// meet its condition.
TEST(SettingsFile, EveryKeyReadsBackAsWrittenInTheWritersOrder) {
    temp_folder dir("qk_settings");
    const std::string path = dir / "settings.ini";
    const user_settings s = everything_set();
    ASSERT_TRUE(write_settings(s, path));
    const std::string text = text_of(read_file(path));
    EXPECT_TRUE(text.starts_with("# Ringfall settings (the in-game menu writes these)\n"));

    // Only the keys in front of the players' bindings are listed in full. The bindings are sampled
    // by single lines further down.
    std::vector<std::string> expected = {
        "scale", "picture_shape", "fullscreen", "frame_timings", "volume", "arcade_mode", "background_filter",
        "music_volume", "effects_volume", "antialiasing", "show_fps", "screen_filter", "ring_size", "log",
        "update_check", "update_checked", "update_tag", "update_url", "update_seen", "arcade_shadows", "language",
        "window_scale", "hud", "vsync", "frame_limit", "smooth_motion", "fullscreen_window", "fullscreen_exclusive",
        "window_w", "window_h", "window_x", "window_y", "window_maximised", "arcade_coins", "renderer_3d", "graphics",
        "random_p1", "random_p1_name", "random_p2", "random_p2_name", "random_opponents", "infinite_energy",
        "one_hit_ko", "no_time_limit", "nuvo_unmasked", "vexel_colour", "english_set", "vs_rounds_set",
        "vs_rounds_3", "crt_colours", "brightness", "gamma", "ring_cheat", "auto_3d", "auto_3d_build", "roms_folder",
        "online_name", "online_delay", "online_connection", "online_port", "online_address", "online_lobby",
        "online_hide_ip", "online_max_ping", "online_chime", "online_ziraved", "online_room_name",
        "online_room_listed", "online_rooms_show", "online_quick_listed", "online_room_rules"};
    const std::vector<std::string> keys = keys_of(text);
    // Asserted before the comparison, because the iterator range built from expected.size() would
    // otherwise run past the end of a shorter key list.
    ASSERT_GE(keys.size(), expected.size()) << text;
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + static_cast<long>(expected.size())), expected);
    // The mappings close the file, one line for each, so this key can occur several times.
    EXPECT_EQ(keys.back(), "pad_mapping");
    for (const char* line : {"online_room_rules = 1 0 1 12 0 1 1\n", "p1_key_guard = Space\n", "p1_key2_punch = X\n",
                             "p2_pad_kick = lefttrigger\n", "p2_pad2_guard_punch = righttrigger\n", "p2_pad = none\n",
                             "pad_mapping = 03000000aaaa,Pad A,a:b0,\npad_mapping = 03000000bbbb,Pad B,a:b1,\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The identity changes from build to build, so the expected line is put together at run time
    // instead of standing in the table.
    EXPECT_NE(text.find("auto_3d_build = " + build_identity() + "\n"), std::string::npos);

    // Read back and written again, the file is the same, byte for byte.
    user_settings again;
    read_settings(again, path);
    // Comparing the two texts covers every written key at once: a value that is lost or altered in
    // reading shows as a different line.
    EXPECT_EQ(settings_text(again), text);
    EXPECT_EQ(again.p1, s.p1);
    EXPECT_EQ(again.p2, s.p2);
    EXPECT_EQ(again.pad_mapping, s.pad_mapping);
    // random_ziraved is never written, so the reader has to work it out from the look keys it
    // finds.
    EXPECT_EQ(again.random_ziraved, 1);
    EXPECT_EQ(again.online.rules.max, 12);
    // settings.ini must be the folder's only entry, so a finished save leaves no temporary file
    // beside it.
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) EXPECT_EQ(e.path(), fs::path(path));
}

// Splits the keys into those written only when their setting calls for it and those a default
// record writes too. The round trip at the end shows that the keys left out read back as their
// defaults.
TEST(SettingsFile, TheDefaultsWriteOnlyTheAlwaysKeys) {
    const user_settings s;
    const std::string text = settings_text(s);
    // The line break in front ties each match to the start of a line, so "log" can't be found
    // inside another key. Each entry is a prefix: "auto_3d" also rules out auto_3d_build, and
    // "p1_key2_" the whole group.
    for (const char* absent : {"log", "update_tag", "update_seen", "arcade_shadows", "fullscreen_window", "window_w",
                               "arcade_coins", "graphics", "orvek_slot", "random_p1_name", "random_opponents",
                               "infinite_energy", "one_hit_ko", "ring_cheat", "auto_3d", "roms_folder",
                               "online_address", "online_lobby", "online_ziraved", "online_room_name",
                               "p1_key2_", "p1_pad2_", "p1_pad_up", "pad_mapping"})
        EXPECT_EQ(text.find(std::string("\n") + absent), std::string::npos) << absent;
    for (const char* line : {"scale = 2\n", "random_p1 = normal\n", "online_name = \n", "online_port = 7700\n",
                             "online_room_rules = 0 0 0 0 1 0 0\n", "language = auto\n", "frame_limit = -1\n",
                             "p1_pad = auto\n", "p1_key_up = Up\n", "p1_key_kick = C\n", "p2_key_up = I\n",
                             "p2_key_start = 2\n", "p1_pad_guard = x\n", "p1_pad_all_three = righttrigger\n",
                             "p1_pad_coin = none\n", "p2_pad_menu = back\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    const user_settings again = read_text(text);
    EXPECT_EQ(settings_text(again), text);
    EXPECT_TRUE(again.online.name.empty()) << "an empty name line reads as absent";
}

// Each text is read by itself into a default record, and its check looks at the resulting fields.
// A new range or rule in the reader belongs in this table with a value on each side of the limit.
TEST(SettingsFile, ValuesAreClampedAndCheckedAsRead) {
    struct case_ {
        const char* file;
        std::function<void(const user_settings&)> check;
    };
    // Numbers outside a range move to its nearest end, as scale 9 becomes 6 and -3 becomes 1.
    // Settings with a fixed set of choices fall back instead: ring_size 1250 gives 0 and
    // frame_limit 75 gives -1, though ring_size 2000 still ends at 1500. Text that isn't a number
    // counts as 0.
    const case_ cases[] = {
        {"scale = 9\n", [](const user_settings& s) { EXPECT_EQ(s.scale, 6); }},
        {"scale = -3\n", [](const user_settings& s) { EXPECT_EQ(s.scale, 1); }},
        {"volume = abc\n", [](const user_settings& s) { EXPECT_EQ(s.volume, 0); }},
        {"volume = 99999999999999999999\n", [](const user_settings& s) { EXPECT_EQ(s.volume, 100); }},
        {"vsync = -1\n", [](const user_settings& s) { EXPECT_FALSE(s.vsync); }},
        {"hud = 7\n", [](const user_settings& s) { EXPECT_TRUE(s.hud); }},
        {"ring_size = 1250\n", [](const user_settings& s) { EXPECT_EQ(s.ring_size, 0); }},
        {"ring_size = 1100\n", [](const user_settings& s) { EXPECT_EQ(s.ring_size, 0); }},
        {"ring_size = 2000\n", [](const user_settings& s) { EXPECT_EQ(s.ring_size, 1500); }},
        {"ring_size = 1400\n", [](const user_settings& s) { EXPECT_EQ(s.ring_size, 1400); }},
        {"frame_limit = 75\n", [](const user_settings& s) { EXPECT_EQ(s.frame_limit, -1); }},
        {"frame_limit = 120\n", [](const user_settings& s) { EXPECT_EQ(s.frame_limit, 120); }},
        {"window_w = 50\nwindow_h = 600\n",
         [](const user_settings& s) { EXPECT_EQ(s.window_w + s.window_h, 0); }},
        {"window_w = 800\nwindow_h = 600\nwindow_x = -99999\n",
         [](const user_settings& s) {
             // Width and height stand or fall together: 50 by 600 above loses both, while 800 by
             // 600 is kept and only the position is limited.
             EXPECT_EQ(s.window_w, 800);
             EXPECT_EQ(s.window_x, -65535);
         }},
        {"brightness = 10\ngamma = 900\n",
         [](const user_settings& s) {
             EXPECT_EQ(s.brightness, 50);
             EXPECT_EQ(s.gamma, 200);
         }},
        {"online_lobby = ftp://lobby.example\n", [](const user_settings& s) { EXPECT_TRUE(s.online.lobby.empty()); }},
        {"online_lobby = https://", [](const user_settings& s) { EXPECT_EQ(s.online.lobby, "https://"); }},
        {"online_port = 80\nonline_delay = 40\n",
         [](const user_settings& s) {
             EXPECT_EQ(s.online.port, 1024);
             EXPECT_EQ(s.online.delay, 10);
         }},
        {"online_name = ace of spades'\nonline_room_name = it's a  room with a long name\n",
         [](const user_settings& s) {
             // Names are put in capitals and then cut: the player's name to 10 characters, the
             // room's name to 16. The double space inside the room's name counts as two of them.
             EXPECT_EQ(s.online.name, "ACE OF SPA");
             EXPECT_EQ(s.online.room_name, "IT'S A  ROOM WIT");
         }},
        {"online_address = [FE80::1]:7700; rm\n",
         [](const user_settings& s) { EXPECT_EQ(s.online.address, "[fe80::1]:7700rm"); }},
        {"online_ziraved = A VERY LONG FIGHTER NAME   \n",
         [](const user_settings& s) { EXPECT_EQ(s.online.ziraved, "A VERY LONG FIGH"); }},
        {"online_room_rules = 1 1 0 40 2\n",
         [](const user_settings& s) {
             // Five numbers are enough. The fifth, 2, counts as true, the limit 40 comes down to
             // 32, and the two numbers left out stay false.
             const RoomRules& r = s.online.rules;
             EXPECT_TRUE(r.side && r.vexel && r.stage);
             EXPECT_FALSE(r.custom || r.random || r.change);
             EXPECT_EQ(r.max, 32);
         }},
        {"online_room_rules = 1 0 0 5\n",
         [](const user_settings& s) {
             EXPECT_FALSE(s.online.rules.side) << "fewer than five numbers change nothing";
             // The stage rule is on by default, so it would be off if the reader had taken the
             // short line as zeros.
             EXPECT_TRUE(s.online.rules.stage);
         }},
        {"online_room_rules = 0 0 0 5 0 1 1\n",
         [](const user_settings& s) { EXPECT_TRUE(s.online.rules.random && s.online.rules.change); }},
        {"language = xx\n", [](const user_settings& s) { EXPECT_EQ(s.language, "auto"); }},
        {"language = fr\n", [](const user_settings& s) { EXPECT_EQ(s.language, "fr"); }},
        {"update_checked = -5\n", [](const user_settings& s) { EXPECT_EQ(s.update_checked, 0); }},
        {"update_tag = v2.0.0\n", [](const user_settings& s) { EXPECT_TRUE(s.update_tag.empty()); }},
        {"update_tag = v2.0.0\nupdate_url = https://example.com/qk1-varedi/releases/tag/v2.0.0\n",
         [](const user_settings& s) { EXPECT_TRUE(s.update_tag.empty() && s.update_url.empty()); }},
        {"update_tag = not a version\nupdate_url = https://github.com/qk1-varedi/qk1-varedi/releases/tag/x\n",
         [](const user_settings& s) { EXPECT_TRUE(s.update_tag.empty()); }},
        {"update_tag = v2.0.0\nupdate_url = https://github.com/qk1-varedi/qk1-varedi/releases/tag/v2.0.0\n"
         "update_seen = v1.9.0-1-gabcdef\n",
         [](const user_settings& s) {
             // The two versions are judged separately: the tag with a matching address stays
             // although the seen version is dropped.
             EXPECT_EQ(s.update_tag, "v2.0.0");
             EXPECT_TRUE(s.update_seen.empty()) << "a build between releases is no version";
         }},
        {"roms_folder = /games/roms\x01x\n", [](const user_settings& s) { EXPECT_TRUE(s.roms_folder.empty()); }},
        {"roms_folder =   \"C:\\Games\\roms\"  \n",
         [](const user_settings& s) { EXPECT_EQ(s.roms_folder, "\"C:\\Games\\roms\"  "); }},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.file);
        c.check(read_text(c.file));
    }
    // An address longer than 200 is refused whole: a cut one would be another address.
    const std::string lobby200 = "https://" + std::string(192, 'a');
    EXPECT_EQ(read_text("online_lobby = " + lobby200 + "\n").online.lobby, lobby200);
    EXPECT_EQ(read_text("online_lobby = " + lobby200 + "a\n").online.lobby, "");
}

// Files with the older look keys have to give the same record as files with the per-player keys,
// and a per-player key wins over an older one for its player.
TEST(SettingsFile, LooksAndTheirOlderKeys) {
    struct case_ {
        const char* file;
        const char* p1;
        const char* p2;
        const char* p1_name;
        int random_ziraved;
    };
    // random_ziraved = 1 alone gives both players "*", and random_name replaces that with the
    // name, its trailing spaces removed. Once random_p1 is present, random_name is ignored and
    // player 2 falls back to "*". An orvek_slot of 4 becomes player 1's "#4", unless random_p1 =
    // normal says otherwise.
    const case_ cases[] = {
        {"random_ziraved = 1\n", "*", "*", "", 1},
        {"random_ziraved = 1\nrandom_name = OLD SEED  \n", "OLD SEED", "OLD SEED", "OLD SEED", 1},
        {"random_ziraved = 1\nrandom_p1 = normal\nrandom_name = OLD\n", "", "*", "", 1},
        {"random_p1 = normal\nrandom_p2 = MINE \n", "", "MINE", "", 1},
        {"random_p1 = #2\nrandom_p1_name = KEPT \n", "#2", "", "KEPT", 1},
        {"orvek_slot = 4\n", "#4", "", "", 1},
        {"orvek_slot = 4\nrandom_p1 = normal\n", "", "", "", 0},
        {"random_opponents = 1\n", "", "", "", 1},
        {"random_ziraved = 0\nrandom_name = IGNORED\n", "", "", "", 0},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.file);
        const user_settings s = read_text(c.file);
        EXPECT_EQ(s.random_p1, c.p1);
        EXPECT_EQ(s.random_p2, c.p2);
        EXPECT_EQ(s.random_p1_name, c.p1_name);
        EXPECT_EQ(s.random_ziraved, c.random_ziraved);
        // The slot is zero after every read: its value has moved into random_p1, and a slot left
        // standing would be a second source for the same look.
        EXPECT_EQ(s.orvek_slot, 0);
    }
    // A file with the older key is converted by one read and one save: the result holds only the
    // per-player keys.
    const std::string written = settings_text(read_text("random_ziraved = 1\n"));
    EXPECT_NE(written.find("random_p1 = *\n"), std::string::npos);
    EXPECT_NE(written.find("random_p2 = *\n"), std::string::npos);
    EXPECT_EQ(written.find("random_ziraved"), std::string::npos) << "read, never written";
}

// The conversion applies to files in arcade mode that hold no pad bindings. It moves the back
// button from the menu to the coin for both players, with -1 meaning that no button is bound.
TEST(SettingsFile, AnArcadePlayersOldFileGetsTheCoinBackOnBack) {
    const user_settings converted = read_text("arcade_mode = 1\n");
    for (const player_bindings* b : {&converted.p1, &converted.p2}) {
        EXPECT_EQ(b->pad[action_coin], pad_back);
        EXPECT_EQ(b->pad[action_menu], -1);
    }
    // One pad key of player 1 is enough to mark the file as having bindings, so player 2 isn't
    // converted either and the coin stays unbound.
    const user_settings kept = read_text("arcade_mode = 1\np1_pad_menu = back\n");
    EXPECT_EQ(kept.p2.pad[action_coin], -1);
    EXPECT_EQ(read_text("arcade_mode = 0\n").p1.pad[action_menu], pad_back);
}

// What Auto found holds for one build only. A matching identity keeps it silently; a different or
// absent one clears it and logs which build it came from, so that Auto looks again.
TEST(SettingsFile, AnotherBuildsAutoFindingsAreForgotten) {
    struct case_ {
        std::string file;
        const char* log;
        const char* kept;
    };
    const case_ cases[] = {
        {"auto_3d = gpu\nauto_3d_build = " + build_identity() + "\n", "", "gpu"},
        {"auto_3d = gpu\nauto_3d_build = v1.0.0 Jan 1 2026 abcdef01\n",
         "settings: Auto's findings (gpu) by v1.0.0 Jan 1 2026 abcdef01 forgotten: this build looks again\n", ""},
        {"auto_3d = cpu\n", "settings: Auto's findings (cpu) by an older build forgotten: this build looks again\n",
         ""},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.file);
        ::testing::internal::CaptureStderr();
        const user_settings s = read_text(c.file);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log);
        EXPECT_EQ(s.auto_3d, c.kept);
    }
}

// Follows one record through three saves whose order matters: with only the switch in force, after
// the player picks another value, and after the player picks the switch's own value.
TEST(SettingsFile, AStartSwitchLastsOneRunUntilThePlayerChangesTheSetting) {
    struct case_ {
        const char* name;
        const char* file;  ///< the setting as the file holds it
        start_override which;
        int value;   ///< the switch's value
        int player;  ///< another value the player picks in the menus
        const char* key;
        int user_settings::*field;  ///< the setting, when it is an int
    };
    // Where the setting has more than two values, the file's, the switch's and the player's
    // differ, so a failed check tells which one was saved. The case with an empty file takes the
    // default as the value to keep.
    const case_ cases[] = {
        {"--scale 5", "scale = 3\n", start_override::scale, 5, 4, "scale", &user_settings::scale},
        {"--aspect 21:9", "picture_shape = 1\n", start_override::picture_shape, 4, 2, "picture_shape",
         &user_settings::picture_shape},
        {"--fullscreen", "fullscreen = 0\n", start_override::fullscreen, 1, 0, "fullscreen", nullptr},
        {"--window", "fullscreen = 1\n", start_override::fullscreen, 0, 1, "fullscreen", nullptr},
        {"QK_3D=cpu over no key (Auto)", "", start_override::renderer_3d, 0, 1, "renderer_3d", &user_settings::renderer_3d},
        {"QK_3D=gpu", "renderer_3d = 0\n", start_override::renderer_3d, 1, 2, "renderer_3d", &user_settings::renderer_3d},
    };
    temp_folder dir("qk_settings");
    const std::string path = dir / "settings.ini";
    // The line break before the key keeps "scale" from matching inside window_scale. It can be
    // relied on because a written file starts with a comment line, so no key stands at the very
    // beginning.
    const auto file_holds = [&](const char* key, int value) {
        const std::string line = std::string("\n") + key + " = " + std::to_string(value) + "\n";
        const std::string text = text_of(read_file(path));
        if (text.find(line) != std::string::npos) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no " << line << "in\n" << text;
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "settings.ini", bytes_of(c.file));
        user_settings s;
        read_settings(s, path);
        // A null member pointer stands for fullscreen, which is a bool and can't share the int
        // pointer; these two lambdas let the steps below treat both kinds alike.
        const auto field = [&]() -> int { return c.field ? s.*c.field : s.fullscreen ? 1 : 0; };
        const auto set = [&](int v) {
            if (c.field) s.*c.field = v;
            else s.fullscreen = v != 0;
        };
        // Taken after reading but before the override, so it's the value every save must keep
        // writing until the player changes the setting.
        const int before = field();
        override_for_this_run(s, c.which, c.value);
        EXPECT_EQ(field(), c.value) << "the run uses the switch's value";
        // A switch isn't a player's change, so it must not mark the settings as changed.
        EXPECT_FALSE(s.changed);

        // Another setting changed and saved: the file keeps what it held.
        s.volume = 40;
        // For --scale 5 over a file with 3, the record holds 5 during this save, yet the file must
        // get scale = 3 along with the new volume.
        ASSERT_TRUE(write_settings(s, path));
        EXPECT_TRUE(file_holds(c.key, before));
        EXPECT_TRUE(file_holds("volume", 40));

        // The setting itself changed in the menus: the file takes the player's value...
        set(c.player);
        ASSERT_TRUE(write_settings(s, path));
        EXPECT_TRUE(file_holds(c.key, c.player));
        // ... and keeps the switch's value once the player picks it in a later visit.
        set(c.value);
        // The value equals the switch's again, but after the save with another value it counts as
        // the player's own: with --scale 5 the file now gets 5 and not the earlier 3.
        ASSERT_TRUE(write_settings(s, path));
        EXPECT_TRUE(file_holds(c.key, c.value));
    }
}

// The file mixes valid lines with broken ones, and the checks look for both effects: valid lines
// around the damage still count, and broken ones leave the defaults alone.
TEST(SettingsFile, ADamagedFileLoadsWhatIsValid) {
    std::string file = "# comment\n\n";
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end; 19 is the full count with the line end.
    file += std::string("\x00\xff\xfe garbage \x01\x02 = 5\n", 19);
    file += "scale = 4\n";
    file += "VOLUME = 10\n";                               // upper-case key
    file += "music_volume = 20\nmusic_volume = 30\n";      // the later line wins
    file += "effects_volume =\n";                          // an empty value
    file += std::string(70, 'k') + " = 1\n";               // a key too long
    file += "roms_folder = /" + std::string(3000, 'r') + "\n";
    // The 1099 letters put "volume = 5" right where a reader taking the file in pieces of that
    // size would start a new piece and mistake the rest for a line.
    file += std::string(1099, 'x') + "volume = 5\n";       // the tail of a long line is no line
    // The zero byte and 1098 letters make the same 1099. A length measured up to the first zero
    // byte would come out as nothing, and the long line would go unnoticed.
    file += std::string(1, '\0') + std::string(1098, 'y') + "hud = 0\n";  // likewise after a zero byte
    // Spaces and tabs around the key and the equals sign are dropped. Unlike music_volume above,
    // this key adds an entry with every line instead of replacing the last.
    file += "pad_mapping = m1\n\t pad_mapping   =   m2\n";
    file += "gamma = 400";                                 // no final line end
    const user_settings s = read_text(file);
    EXPECT_EQ(s.scale, 4);
    // The default of 100 shows that neither the upper-case key, which would give 10, nor the long
    // line's tail, which would give 5, was taken.
    EXPECT_EQ(s.volume, 100);
    EXPECT_TRUE(s.hud);
    EXPECT_EQ(s.music_volume, 30);
    EXPECT_EQ(s.effects_volume, 100);
    EXPECT_EQ(s.roms_folder.size(), 1023u) << "a value keeps its first 1023 characters";
    EXPECT_EQ(s.pad_mapping, (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(s.gamma, 200);

    // Random bytes never crash the reader.
    std::mt19937 random(1234);
    // The generator's seed is fixed, so the same 200 texts come up in every run and a failure can
    // be repeated.
    for (int round = 0; round < 200; ++round) {
        std::string noise;
        const int length = static_cast<int>(random() % 4000);
        // About one character in eight ends a line and a third of the others are equals signs, so
        // the noise falls into many short lines that look like settings instead of one long one.
        for (int i = 0; i < length; ++i)
            noise += random() % 8 == 0 ? '\n' : static_cast<char>(random() % 3 == 0 ? '=' : random() % 256);
        const user_settings r = read_text("scale = 3\n" + noise);
        // Only the range is checked, not the 3 written in front, since a later line in the noise
        // could in principle set the scale again.
        EXPECT_GE(r.scale, 1);
        EXPECT_LE(r.scale, 6);
    }
}

TEST(SettingsFile, AByteOrderMarkAtTheStartIsSkipped) {
    // The mark sits directly against the first key. Were it not skipped, that line's key would
    // start with three extra bytes, match nothing and leave the volume at 100, as the case with a
    // mark further on shows.
    const std::string mark = "\xEF\xBB\xBF";
    const struct {
        const char* what;
        std::string text;
        int volume;
    } cases[] = {
        {"the first setting after the mark", mark + "volume = 30\nscale = 3\n", 30},
        {"a mark alone", mark, 100},
        {"part of a mark", "\xEF\xBB", 100},
        {"a mark further on is no mark", "scale = 3\n" + mark + "volume = 30\n", 100},
        {"no mark", "volume = 30\n", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_text(c.text).volume, c.volume);
    }
    // The line after the first one is read as well: 3 differs from the default scale of 2.
    EXPECT_EQ(read_text(mark + "volume = 30\nscale = 3\n").scale, 3);
}

// Written as they are, these two values would each add a line of their own to the file, "scale =
// 6" and "log = 0", and the next read would obey them. Leaving the whole value out costs the text
// but keeps the other settings.
TEST(SettingsFile, ATextWithALineBreakIsLeftOut) {
    user_settings s;
    s.roms_folder = "/games/roms\nscale = 6";
    s.online.ziraved = "X\r\nlog = 0";
    const user_settings again = read_text(settings_text(s));
    EXPECT_EQ(again.scale, 2);
    EXPECT_TRUE(again.log);
    EXPECT_TRUE(again.roms_folder.empty());
    EXPECT_TRUE(again.online.ziraved.empty());
}

TEST(SettingsFile, AMissingFileChangesNothing) {
    user_settings s;
    // 5 isn't the default, so a reader that reset the record before failing to open the file would
    // be noticed.
    s.scale = 5;
    read_settings(s, "/no/such/folder/settings.ini");
    EXPECT_EQ(s.scale, 5);
}

// Two saves fail at different stages: the first before any temporary file exists, the second when
// the finished file should take its final name.
TEST(SettingsFile, AFailedSaveIsLoggedOnceAndLeavesTheOldFile) {
    temp_folder dir("qk_settings");
    // A plain file where the folder should be: neither the folder nor the
    // temporary file can be made.
    write_file(dir / "taken", bytes_of("x"));
    const std::string path = dir / "taken/settings.ini";
    // The rename fails over a folder with content; the old content stays.
    fs::create_directories(dir / "folder/settings.ini");
    // The entry inside matters, because a rename can't replace a folder that isn't empty.
    write_file(dir / "folder/settings.ini/keep", bytes_of("kept"));

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(write_settings(user_settings{}, path));
    EXPECT_FALSE(write_settings(user_settings{}, dir / "folder/settings.ini"));
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Both saves failed, on two different paths, yet the log holds only the first one's message:
    // the second failure is reported by the return value alone.
    EXPECT_EQ(log, "couldn't save the settings to " + path + ": Not a directory\n");
    EXPECT_EQ(read_file(dir / "folder/settings.ini/keep"), bytes_of("kept"));
    // The second save got as far as its temporary file, which has to be removed again when the
    // rename fails.
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "folder"))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// Uses real child processes, because only a killed process shows what is on disk when a write
// stops partway. The parent never writes while a child runs, so what it reads is the child's
// doing.
TEST(SettingsFile, AKilledWriteLeavesTheOldFileOrTheNew) {
    temp_folder dir("qk_settings");
    const std::string path = dir / "settings.ini";
    user_settings a = everything_set(), b;
    // The thousands of mappings make the file large enough for a save to take a while, which gives
    // the kills below a chance to land inside one. Both versions are big but differ, so the file
    // can be told to be one or the other.
    for (int i = 0; i < 20000; ++i) a.pad_mapping.push_back("03000000" + std::to_string(i) + ",Pad,a:b0,");
    b.pad_mapping.assign(15000, "other mapping line");
    const std::string text_a = settings_text(a), text_b = settings_text(b);
    ASSERT_TRUE(write_settings(b, path));

    // Killed exactly halfway through the write: the file-size limit ends the
    // child with SIGXFSZ once half the new file is out.
    const pid_t halfway = ::fork();
    ASSERT_NE(halfway, -1);
    if (halfway == 0) {
        const rlim_t half = text_a.size() / 2;
        const rlimit limit{half, half};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The limit should end the child inside this call. If it returns, the child exits
        // normally, and the parent's check for SIGXFSZ fails instead of passing without a test.
        write_settings(a, path);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(halfway, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    // The child died before its new file was complete, so the path must still hold b's text in
    // full, as the parent saved it.
    const std::string after = text_of(read_file(path));
    EXPECT_TRUE(after == text_b) << "the old file, whole, not " << after.size() << " bytes";

    // Killed at odd moments while it writes both versions in turns.
    for (int round = 0; round < 12; ++round) {
        // The waits grow from 2 ms to 16.3 ms in steps of 1.3 ms, so that the kills fall at
        // different points of a save.
        const pid_t child = ::fork();
        // This must stop the test before the kill below: with a process number of -1, kill would
        // signal every process the user is allowed to signal.
        ASSERT_NE(child, -1);
        if (child == 0) {
            // The loop has no end, so the child never gets back into the test code; only SIGKILL
            // stops it. Even turns write a, odd turns b.
            for (int i = 0;; ++i) write_settings(i % 2 ? b : a, path);
        }
        ::usleep(static_cast<useconds_t>(2000 + round * 1300));
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        // Either version is right here, since the kill can come before or after a rename, but it
        // has to be complete.
        const std::string now = text_of(read_file(path));
        EXPECT_TRUE(now == text_a || now == text_b) << "round " << round << ": " << now.size() << " bytes";
    }
}

} // namespace
