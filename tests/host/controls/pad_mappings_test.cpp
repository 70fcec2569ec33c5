// Gamepad mappings on a live SDL: the stick layouts given to virtual
// joysticks of many shapes, each connection examined once, the names that go
// into mapping lines, gamecontrollerdb.txt in the data and program folders
// (good, bad and missing), the settings' lines, and forgetting lines.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/romset/temp_folder.h"
#include "host/controls/pad_mappings.h"
#include "host/files/settings_map.h"
#include "pads_rig.h"

namespace controls_test {
namespace {

namespace fs = std::filesystem;
using romset_test::temp_folder;

/// SDL's mapping for the joystick now; empty when it has none.
std::string mapping_of(SDL_JoystickID id) {
    // SDL allocates this string and the caller frees it, so it is copied first. SDL gives null for
    // a joystick without a mapping, and SDL_free accepts null.
    char* m = SDL_GetGamepadMappingForID(id);
    std::string out = m ? m : "";
    SDL_free(m);
    return out;
}

/// The mapping files alone, no settings lines.
void load_files(const std::string& data, const std::string& program) {
    // The loader edits the list it is handed, dropping lines it rejects, so it needs a real vector
    // even when there are no settings lines.
    std::vector<std::string> none;
    load_pad_mappings(data, program, none);
}

// Binary mode lets NUL bytes and line ends reach the disk unchanged. The stream closes on return,
// so the text is complete before a loader opens the file.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// In SDL's mapping syntax h0.N is hat 0 with direction bit N: 1 up, 2 right, 4 down, 8 left. These
// fragments end in a comma so that they can be joined in any number.
const std::string dpad = "dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,";
// Buttons 0 to 7 in order. Rows with fewer buttons spell out a shorter run, and buttons 8 and 9
// are added per row because their meaning depends on the count: with nine buttons b8 is start,
// with ten b8 is back and b9 is start.
const std::string faces = "a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,";
const std::string left_stick = "leftx:a0,lefty:a1,";

// Each row plugs in a joystick, sets its axes, has it examined, then checks three results that
// must agree: the log line, SDL's mapping and the GUID remembered in state.
TEST_F(PadsTest, StickLayoutsFollowTheJoysticksShape) {
    struct row {
        const char* what;
        stick_shape shape;
        s16 axis0, axis1;  ///< where the axes rest
        std::string fields;  ///< the layout after "GUID,name,"; empty: none given
        std::string log;     ///< the end of the log line; empty: no line
    };
    auto shape = [](int buttons, int hats, int axes, SDL_JoystickType type = SDL_JOYSTICK_TYPE_UNKNOWN) {
        stick_shape s;
        s.buttons = buttons;
        s.hats = hats;
        s.axes = axes;
        s.type = type;
        return s;
    };
    // The rows sit on both sides of each limit. Without a hat, four buttons are enough with a
    // centred stick, but five are refused when an axis rests at 20000, while six pass with axis 1
    // at -9000 and just lose the leftx and lefty fields. A rest of 8000 either way still counts as
    // centred, 9000 doesn't. With a hat one button is enough.
    const row rows[] = {
        {"9 buttons, no hat", shape(9, 0, 2), 0, 0, faces + "start:b8," + left_stick, "given a stick's layout; set its buttons in Controls\n"},
        {"5 buttons and a resting stick", shape(5, 0, 2), 0, 0, "a:b0,b:b1,x:b2,y:b3,leftshoulder:b4," + left_stick, "given"},
        {"5 buttons and a stick off-centre", shape(5, 0, 2), 0, 20000, "", "5 buttons, 0 hats, 2 axes: not a stick, left alone\n"},
        {"5 buttons and no axes", shape(5, 0, 0), 0, 0, "", "5 buttons, 0 hats, 0 axes: not a stick, left alone\n"},
        {"4 buttons and a resting stick", shape(4, 0, 2), 0, 0, "a:b0,b:b1,x:b2,y:b3," + left_stick, "given a stick's layout"},
        {"4 buttons, no stick", shape(4, 0, 0), 0, 0, "", "4 buttons, 0 hats, 0 axes: not a stick, left alone\n"},
        {"axis 0 resting at 9000", shape(10, 1, 2), 9000, 0, faces + "back:b8,start:b9," + dpad, "given a stick's layout"},
        {"axis 1 resting at -9000", shape(6, 0, 2), 0, -9000, "a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,", "given"},
        {"axes at 8000 count as resting", shape(4, 0, 2), 8000, -8000, "a:b0,b:b1,x:b2,y:b3," + left_stick, "given"},
        {"the test stick's shape", shape(10, 1, 2), 0, 0, faces + "back:b8,start:b9," + dpad + left_stick, "given"},
        {"100 buttons and several hats", shape(100, 3, 6), 0, 0, faces + "back:b8,start:b9," + dpad + left_stick, "given"},
        {"a hat and one button", shape(1, 1, 0), 0, 0, "a:b0," + dpad, "given"},
        {"a hat and no button", shape(0, 1, 0), 0, 0, "", "0 buttons, 1 hats, 0 axes: not a stick, left alone\n"},
        {"no button and no hat", shape(0, 0, 4), 0, 0, "", ""},
        {"a wheel", shape(12, 1, 2, SDL_JOYSTICK_TYPE_WHEEL), 0, 0, "", ""},
        {"a flight stick", shape(12, 1, 2, SDL_JOYSTICK_TYPE_FLIGHT_STICK), 0, 0, "", ""},
        {"a throttle", shape(12, 1, 2, SDL_JOYSTICK_TYPE_THROTTLE), 0, 0, "", ""},
        {"an arcade stick", shape(8, 1, 2, SDL_JOYSTICK_TYPE_ARCADE_STICK), 0, 0, faces + dpad + left_stick, "given"},
    };
    u16 product = 0x100;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A kind of its own each, so no row finds the mapping of another.
        stick_shape kind = r.shape;
        kind.product = ++product;
        virtual_stick s(kind);
        // The axes must be set before the examination, which reads where they rest to decide
        // whether there is a stick.
        s.axis(0, r.axis0);
        if (r.shape.axes > 1) s.axis(1, r.axis1);
        const std::string log = log_of([&] { give_stick_layout(state, s.id()); });
        if (r.log.empty()) EXPECT_EQ(log, "");
        else EXPECT_NE(log.find("a joystick SDL doesn't know: test stick (" + s.guid() + "): "), std::string::npos) << log;
        // For a row with no log line this holds trivially, as an empty string is found at position
        // 0; the equality check above covers that case.
        EXPECT_NE(log.find(r.log), std::string::npos) << log;
        const std::string mapping = mapping_of(s.id());
        if (r.fields.empty()) {
            EXPECT_FALSE(SDL_IsGamepad(s.id()));
            EXPECT_EQ(state.stick_layout_guids.count(s.guid()), 0u);
        } else {
            // Below, rfind(text, 0) == 0 means "starts with text". Ending the expected text in
            // "crc:" also proves that no extra field of ours follows, so a one-button stick with a
            // hat gets a:b0 and the four directions and nothing else.
            EXPECT_TRUE(SDL_IsGamepad(s.id()));
            // SDL puts its crc and platform fields after ours.
            EXPECT_EQ(mapping.rfind(s.guid() + ",test stick," + r.fields + "crc:", 0), 0u) << mapping;
            EXPECT_EQ(state.stick_layout_guids.count(s.guid()), 1u);
        }
        // Forgets the GUIDs and ids gathered for this row, so the next count starts from nothing.
        state = {};
    }
}

// Uses a shape that is refused, which shows that a joystick left alone is remembered too and
// doesn't log again on the next pass.
TEST_F(PadsTest, EachConnectionIsExaminedOnce) {
    stick_shape remote;
    remote.buttons = 5;
    remote.hats = 0;
    remote.axes = 0;
    for (int connection = 0; connection < 2; ++connection) {
        virtual_stick s(remote);
        std::string log;
        // The three passes are joined into one string, so a second examination would show up as a
        // repeated line.
        for (int i = 0; i < 3; ++i) log += log_of([&] { give_stick_layouts(state); });
        // A reconnection has a new id and is examined again.
        EXPECT_EQ(log, "a joystick SDL doesn't know: test stick (" + s.guid() +
                           "): 5 buttons, 0 hats, 0 axes: not a stick, left alone\n");
    }
    // One id per connection: the first stays in the set after its joystick is gone.
    EXPECT_EQ(state.seen_joysticks.size(), 2u);
}

TEST_F(PadsTest, GamepadsAndJoysticksGoneAreLeftAlone) {
    virtual_pad real;
    virtual_stick gone;
    const SDL_JoystickID id = gone.id();
    gone.unplug();
    // Three cases must stay silent: a pass over what is connected, where SDL already knows the
    // pad; an id whose joystick was unplugged after the id was taken; and 0, which SDL never gives
    // to a joystick.
    EXPECT_EQ(log_of([&] {
                  give_stick_layouts(state);
                  give_stick_layout(state, id);
                  give_stick_layout(state, 0);
              }),
              "");
    EXPECT_TRUE(state.stick_layout_guids.empty());
}

// A comma would start a new field and a line break a new mapping, so each such character becomes
// one space, as does a tab: "\r\t" turns into two spaces. Bytes that aren't valid UTF-8 pass
// through unchanged.
TEST(MappingName, KeepsTheNameFieldOneFieldOnOneLine) {
    EXPECT_EQ(mapping_name(nullptr), "Joystick");
    EXPECT_EQ(mapping_name(""), "Joystick");
    EXPECT_EQ(mapping_name("Arcade, Stick,,"), "Arcade  Stick  ");
    EXPECT_EQ(mapping_name("two\nlines\r\tand a tab"), "two lines  and a tab");
    EXPECT_EQ(mapping_name("\xff\xfe not UTF-8 \xc3"), "\xff\xfe not UTF-8 \xc3");
    // Long names are cut as SDL cuts its own, never inside a character.
    const std::string long_ascii(1000, 'n');
    EXPECT_EQ(mapping_name(long_ascii.c_str()), std::string(127, 'n'));
    std::string accents;
    // Two bytes per character, 200 in all. A cut at 127 would split the 64th character, so 63
    // whole ones remain, which is 126 bytes.
    for (int i = 0; i < 100; ++i) accents += "\xc3\xa9";  // é
    const std::string cut = mapping_name(accents.c_str());
    EXPECT_EQ(cut.size(), 126u);
    EXPECT_EQ(cut, accents.substr(0, 126));
}

TEST_F(PadsTest, OddNamesStillGetALayoutSDLTakes) {
    u16 product = 0x200;
    for (const std::string& name : {std::string(), std::string("a,b,c"), std::string(2000, 'x'),
                                   std::string("\xff\xfe\xfd"), std::string("new\nline")}) {
        // The length tells the names apart in a failure message without printing raw bytes: 0, 5,
        // 2000, 3 and 8.
        SCOPED_TRACE(name.size());
        stick_shape shape;
        shape.name = name;
        shape.product = ++product;
        virtual_stick s(shape);
        const std::string log = log_of([&] { give_stick_layout(state, s.id()); });
        EXPECT_NE(log.find("given a stick's layout"), std::string::npos) << log;
        EXPECT_TRUE(SDL_IsGamepad(s.id()));
        EXPECT_EQ(mapping_of(s.id()).find('\n'), std::string::npos);
        state = {};
    }
}

/// A data folder and a program folder, each maybe with gamecontrollerdb.txt.
struct mapping_folders {
    temp_folder data{"qk_pads_data"};
    temp_folder program{"qk_pads_program"};
    // Joined with a single separator. The log is expected to show this spelling even when the
    // folder was given with extra slashes.
    std::string data_file() const { return data / "gamecontrollerdb.txt"; }
    std::string program_file() const { return program / "gamecontrollerdb.txt"; }
};

TEST_F(PadsTest, MappingFilesInBothFoldersAreReadOnceEach) {
    virtual_stick a;
    stick_shape other;
    // SDL's GUID includes a checksum of the name, so a different name is enough to give this stick
    // a GUID of its own.
    other.name = "other stick";
    virtual_stick b(other);
    mapping_folders f;
    // SDL takes only the lines for its own platform, and counts the GUIDs new to it.
    write_text(f.data_file(), a.guid() + ",from the data folder,a:b1,b:b0,platform:Linux,\n");
    // Of the three mapping lines only the first adds to the count: the GUID of a is already known
    // from the data folder, and the last line is for another platform.
    write_text(f.program_file(), "# a comment\n" + b.guid() + ",from the program folder,a:b2,platform:Linux,\n" +
                                     a.guid() + ",shadowed,a:b3,platform:Linux,\n" + b.guid() +
                                     ",elsewhere,a:b4,platform:Windows,\n");
    const std::string data = f.data.path().string();
    const std::string program = f.program.path().string();

    EXPECT_EQ(log_of([&] { load_files(data, program + "/"); }),
              "pads: 1 mappings from " + f.data_file() + "\npads: 1 mappings from " + f.program_file() + "\n");
    // The later file's line for the same GUID wins, as SDL keeps one per GUID.
    EXPECT_NE(mapping_of(a.id()).find("a:b3"), std::string::npos);
    EXPECT_TRUE(SDL_IsGamepad(b.id()));

    // One folder given twice, in any spelling, is read once; empty and separator-only folders are skipped.
    // (Its GUID is not new to SDL any more.)
    for (const auto& [d, p] : std::vector<std::pair<std::string, std::string>>{
             {data, data}, {data + "/", data}, {data + "//", data + "\\"}, {"", data}, {"///", data}}) {
        SCOPED_TRACE(d + " | " + p);
        // A single log line proves a single read. A backslash at the end counts as a separator
        // here too.
        EXPECT_EQ(log_of([&] { load_files(d, p); }), "pads: 0 mappings from " + f.data_file() + "\n");
    }
    // A folder of separators alone is treated as empty, so the root of the file system isn't
    // searched.
    EXPECT_EQ(log_of([&] { load_files("", "/"); }), "");
}

TEST_F(PadsTest, BadMappingFilesCostALogLineAtMost) {
    virtual_stick s;
    mapping_folders f;
    const std::string path = f.data_file();
    const std::string data = f.data.path().string();

    // Missing: silent.
    EXPECT_EQ(log_of([&] { load_files(data, ""); }), "");
    // Empty.
    write_text(path, "");
    EXPECT_EQ(log_of([&] { load_files(data, ""); }), "pads: 0 mappings from " + path + "\n");
    // Binary, with NULs and line breaks, but no comma that could make a field.
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        if (const char c = static_cast<char>((i * 37) & 0xFF); c != ',') binary += c;
    write_text(path, binary);
    const std::string binary_log = log_of([&] { load_files(data, ""); });
    // Only the start is compared; the number of skipped lines that follows depends on how many
    // line breaks the pattern holds.
    EXPECT_EQ(binary_log.rfind("pads: 0 mappings from " + path + "; a NUL byte on line 1 ends what SDL reads: ", 0), 0u)
        << binary_log;
    // Enormous: 16 MB of lines SDL refuses around one it takes.
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string junk(1000, 'j');
        // Each line is 1001 bytes, so there are about 8 MB before the good mapping and as much
        // after it. The enclosing block closes the stream before the file is loaded.
        for (int i = 0; i < 8000; ++i) out << junk << "\n";
        out << s.guid() << ",from a big file,a:b0,platform:Linux,\n";
        for (int i = 0; i < 8000; ++i) out << junk << "\n";
    }
    EXPECT_EQ(log_of([&] { load_files(data, ""); }), "pads: 1 mappings from " + path + "\n");
    EXPECT_TRUE(SDL_IsGamepad(s.id()));
    // A folder of that name: silent.
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(log_of([&] { load_files(data, ""); }), "");
    fs::remove(path);
    // A file that can't be opened, even by root: no file descriptor is free.
    write_text(path, s.guid() + ",unreachable,a:b0,\n");
    ::testing::internal::CaptureStderr();
    {
        // dup returns the lowest free descriptor, and closing it frees that number again. If 0 to
        // 6 are open this gives 7, and a limit of 7 allows only 0 to 6, all taken, so the next
        // open fails.
        const int lowest_free = ::dup(0);
        ::close(lowest_free);
        rlimit saved{};
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit none = saved;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again without privileges.
        none.rlim_cur = static_cast<rlim_t>(lowest_free);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
        load_files(data, "");
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }
    // Collected only after the limit is restored, because gtest has to open its capture file to
    // read it back.
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("pads: couldn't read " + path + ": ", 0), 0u) << log;
}

TEST_F(PadsTest, SettingsLinesComeAfterTheFilesAndReplaceTheirMapping) {
    virtual_stick s;
    mapping_folders f;
    write_text(f.data_file(), s.guid() + ",from the file,a:b5,platform:Linux,\n");
    std::vector<std::string> lines{
        s.guid() + ",Set Up Stick,a:b1,b:b2,",
        "0123456789abcdef0123456789abcdef,A Pad",
    };
    const std::string log = log_of([&] { load_pad_mappings(f.data.path().string(), "", lines); });
    // One string holds the three messages to pin their order: file, accepted line, refused line.
    // It stops at the parenthesis because the reason inside is left open, and the next check picks
    // up after it.
    EXPECT_NE(log.find("pads: 1 mappings from " + f.data_file() + "\n"
                       "pads: the buttons set up in Controls for Set Up Stick (" + s.guid() + ")\n"
                       "pads: a pad_mapping in settings.ini wasn't taken ("),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("): 0123456789abcdef0123456789abcdef,A Pad\n"), std::string::npos) << log;
    EXPECT_EQ(lines.size(), 2u) << "a line SDL refuses is kept: another version may take it";
    // The file's a:b5 is gone: the settings line took the place of the mapping for the same GUID.
    EXPECT_EQ(mapping_of(s.id()).rfind(s.guid() + ",Set Up Stick,a:b1,b:b2,", 0), 0u);
}

TEST_F(PadsTest, MappingLinesSdlMustNotSeeAreDroppedWithALineEach) {
    virtual_stick s;
    const std::string good = s.guid() + ",Good Stick,a:b1,";
    std::string cut = s.guid() + ",Long Stick,a:b0,";
    // Pads the line to exactly the reader's limit. A value that long can't be told from one that
    // was cut short, so it is dropped although its GUID and name are fine.
    cut += std::string(settings_value_limit - cut.size(), 'x');
    // The bad lines cover an empty GUID, one of 40 digits, one ending in a letter that isn't
    // hexadecimal, an empty name, a name of spaces only, a GUID with nothing after it, and a line
    // at the length limit.
    std::vector<std::string> lines{
        ",,,,",
        good,
        "0123456789abcdef0123456789abcdef01234567,Forty Digits,a:b0,",
        "0123456789abcdef0123456789abcdeg,Not Hex,a:b0,",
        s.guid() + ",,a:b0,",
        s.guid() + ",   ,a:b0,",
        s.guid() + "",
        cut,
    };
    ASSERT_EQ(cut.size(), settings_value_limit) << "a value the reader cut";
    const std::string log = log_of([&] { load_pad_mappings("", "", lines); });
    EXPECT_EQ(lines, std::vector<std::string>{good}) << "nothing else is written back";
    const std::string dropped = "pads: a pad_mapping in settings.ini was dropped (";
    // The dropped lines are reported in list order and before the good one, though that stands
    // second in the list. A long line is shown by its first 80 characters and an ellipsis.
    EXPECT_EQ(log, dropped + "its GUID isn't 32 hexadecimal digits): ,,,,\n" + dropped +
                       "its GUID isn't 32 hexadecimal digits): 0123456789abcdef0123456789abcdef01234567,Forty "
                       "Digits,a:b0,\n" +
                       dropped + "its GUID isn't 32 hexadecimal digits): 0123456789abcdef0123456789abcdeg,Not Hex,a:b0,\n" +
                       dropped + "its name is empty): " + s.guid() + ",,a:b0,\n" + dropped + "its name is empty): " +
                       s.guid() + ",   ,a:b0,\n" + dropped + "its name is empty): " + s.guid() + "\n" + dropped +
                       "cut at the settings reader's limit of 1023 characters): " + cut.substr(0, 80) + "...\n" +
                       "pads: the buttons set up in Controls for Good Stick (" + s.guid() + ")\n");
    EXPECT_EQ(mapping_of(s.id()).rfind(good, 0), 0u);
}

TEST_F(PadsTest, AMappingFileSdlReadsOnlyInPartSaysHowManyLinesItSkipped) {
    virtual_stick s;
    mapping_folders f;
    // Three mappings, a NUL inside the second: SDL takes the first and the
    // second's start, and nothing of the rest (two lines, a comment and a blank not counted).
    std::string text = "# pads\n" + s.guid() + ",Before,a:b0,platform:Linux,\n0300000000000000000000000000000";
    text += '\0';
    text += "0,Cut,a:b0,platform:Linux,\n\n# more\n03000000111100002222000000000000,After,a:b0,platform:Linux,\n"
            "03000000333300004444000000000000,After Too,a:b0,platform:Linux,\n";
    write_text(f.data_file(), text);
    EXPECT_EQ(log_of([&] { load_files(f.data.path().string(), ""); }),
              "pads: 1 mappings from " + f.data_file() + "; a NUL byte on line 3 ends what SDL reads: 2 lines after it skipped\n");
    EXPECT_TRUE(SDL_IsGamepad(s.id()));
}

// A line belongs to a GUID when the text before its first comma equals it exactly. The bare GUID
// without a comma therefore goes, while the one with an extra digit stays.
TEST(ForgetPadMappings, RemovesEveryLineOfTheGuidAndKeepsTheOrder) {
    const std::string g = "03000000341200000100000000000000";
    std::vector<std::string> lines{"first,a,a:b0,", g + ",x,a:b1,", "second,b,", g, g + "0,longer guid,", g + ",y,"};
    EXPECT_TRUE(forget_pad_mappings(lines, g));
    EXPECT_EQ(lines, (std::vector<std::string>{"first,a,a:b0,", "second,b,", g + "0,longer guid,"}));
    // The result tells whether something was removed, so a second call for the same GUID returns
    // false.
    EXPECT_FALSE(forget_pad_mappings(lines, g));
    EXPECT_FALSE(forget_pad_mappings(lines, ""));
    // An empty GUID is no wildcard: it matches only a line whose first field is empty, which is
    // why the call above removed nothing.
    std::vector<std::string> empty_guid{",no guid,", "x,"};
    EXPECT_TRUE(forget_pad_mappings(empty_guid, ""));
    EXPECT_EQ(empty_guid, std::vector<std::string>{"x,"});
}

} // namespace
} // namespace controls_test
