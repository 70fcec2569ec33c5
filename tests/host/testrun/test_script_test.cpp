// The test script's reader: the commands, the pokes that go with the next
// entry, the recording marks, the cap on counts, bad lines, and the random
// fight against a Python model of its generator.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/controls/read_controls.h"
#include "host/testrun/test_script.h"

namespace {

using namespace std::string_literals;

/// An entry in short: the three input bytes and the pokes.
struct entry_view {
    // The defaults make a bare entry_view an idle frame with no pokes, so cases can write one as
    // none.
    u8 system = 0, p1 = 0, p2 = 0;
    std::vector<std::pair<u16, u8>> memory;
    std::vector<std::pair<u32, u8>> ram;
    // The defaulted comparison covers the poke lists too, in order, so a poke that is doubled,
    // lost or out of turn fails a case.
    bool operator==(const entry_view&) const = default;
};

// gtest finds this operator and prints entries through it when a comparison fails.
std::ostream& operator<<(std::ostream& o, const entry_view& e) {
    char text[32];
    std::snprintf(text, sizeof text, "{%02x %02x %02x", e.system, e.p1, e.p2);
    o << text;
    // The value goes through int because a u8 would print as a character, and std::dec puts the
    // stream back for whatever gtest prints next.
    for (const auto& [a, v] : e.memory) o << " nv " << std::hex << a << '=' << int{v} << std::dec;
    for (const auto& [a, v] : e.ram) o << " ram " << std::hex << a << '=' << int{v} << std::dec;
    return o << '}';
}

// The script, its read position and its marks are globals that outlive a test, so they are cleared
// both before and after each one.
class TestScript : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        test_script.clear();
        test_script_next = 0;
        test_script_marks() = {};
    }

    /// Reads the text as a script file; the log it wrote.
    static std::string read(const std::string& text) {
        std::FILE* f = std::tmpfile();
        // The size is passed along so that zero bytes inside the text reach the reader; the binary
        // case needs this. The rewind then puts the position back to the start, or the reader
        // would find the end of the file.
        std::fwrite(text.data(), 1, text.size(), f);
        std::rewind(f);
        ::testing::internal::CaptureStderr();
        read_test_script(f, "s.txt");
        std::fclose(f);
        return ::testing::internal::GetCapturedStderr();
    }

    // Flattens the global script for comparison. The low byte of bits is the system input and the
    // next byte is player 1; player 2 has a field of its own, so 0x4010 reads as system 10, p1 40.
    static std::vector<entry_view> entries() {
        std::vector<entry_view> out;
        for (const test_script_entry& e : test_script)
            out.push_back({static_cast<u8>(e.bits), static_cast<u8>(e.bits >> 8), e.player2, e.work_ram_pokes, e.ram_pokes});
        return out;
    }
};

/// An entry of inputs alone.
entry_view in(u8 system, u8 p1, u8 p2) {
    entry_view e;
    e.system = system;
    e.p1 = p1;
    e.p2 = p2;
    return e;
}

std::vector<entry_view> repeat(std::size_t n, entry_view e) { return std::vector<entry_view>(n, e); }

// The left side is taken by value, so the append changes a copy and the caller's list stays as it
// was.
std::vector<entry_view> operator+(std::vector<entry_view> a, const std::vector<entry_view>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(TestScript, CommandsBuildTheirEntries) {
    const entry_view none;
    // Seven steps of four frames make the 28 that the case asks for. The seventh step is 0x40
    // again, which shows the six-step cycle starting over, and 0x10 is the bit held by "hold 1 10"
    // that each frame must keep.
    std::vector<entry_view> mash;
    // Right, kick, guard, kick, guard, kick: four frames each.
    for (const u8 v : {0x40, 0x02, 0x04, 0x02, 0x04, 0x02, 0x40})
        for (int i = 0; i < 4; ++i) mash.push_back(in(0, static_cast<u8>(v | 0x10), 0));
    // The '#' and 254 blanks are exactly 255 bytes, so "wait 5" begins at the 256th. A reader that
    // took lines in pieces of 255 would see it as a command and add five entries.
    const std::string long_comment = "#" + std::string(254, ' ') + "wait 5\n";
    // A press gives its own frames and then 8 more with just the held bits: "press 2 1 3" over a
    // held 4 is 3 frames of 05 and 8 of 04. A hold or a poke adds no entry by itself. Poke numbers
    // are cut to their field, so "pokenv 12345 1ff" becomes 2345=ff, while the wider address of
    // "poke 50113a" stays whole.
    const struct {
        const char* what;
        std::string script;
        std::vector<entry_view> want;
    } cases[] = {
        {"hold then wait", "hold 1 40\nwait 10\n", repeat(10, in(0, 0x40, 0))},
        {"press on a held byte, then the held frames", "hold 2 4\npress 2 1 3\n",
         repeat(3, in(0, 0, 0x05)) + repeat(8, in(0, 0, 0x04))},
        {"the player wraps at 3", "hold 4 1\nwait 1\n", {in(0, 0x01, 0)}},
        {"release", "hold 0 ff\nhold 1 ff\nrelease 3\nwait 1\n", {in(0, 0xFF, 0)}},
        {"a hex number may begin 0x", "hold 1 0x22\nwait 1\n", {in(0, 0x22, 0)}},
        {"mash over held bits", "hold 1 10\nmash 28\n", mash},
        {"pokes go with the first entry only",
         "pokenv 12345 1ff\npoke 50113a 7\nwait 2\n",
         {{0, 0, 0, {{0x2345, 0xFF}}, {{0x50113A, 7}}}, none}},
        {"pokes wait over a wait of 0 for the next entry", "poke 500000 1\nwait 0\npress 0 1 1\n",
         std::vector<entry_view>{{1, 0, 0, {}, {{0x500000, 1}}}} + repeat(8, none)},
        {"press of 0 frames still gives the held frames", "press 1 2 0\n", repeat(8, none)},
        {"missing numbers read 0", "wait\npress 1\nhold\nwait 1\n", repeat(9, none)},
        {"a number that does not parse is 0, and so is every one after it", "press 1 zz 5\n", repeat(8, none)},
        {"comments append nothing", "# wait 10\n#wait 5\n   # press 1 1 1\n", {}},
        {"unknown words are skipped", "jump 3\nWAIT 4\nwaits 2\nwait 1\n", {none}},
        {"blank lines and blanks", "\n   \n\twait\t2 \r\n", repeat(2, none)},
        {"a line's bytes past 255 are not a line of their own", long_comment + "wait 1\n", {none}},
        {"binary bytes", "wait 2\0\0 9\n\x01wait 3\n\xff\xfe\n"s, repeat(2, none)},
        {"no line end at the end", "wait 2", repeat(2, none)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, not per case, so held bits and entries of the case
        // before must be cleared here.
        reset();
        read(c.script);
        EXPECT_EQ(entries(), c.want);
    }
}

TEST_F(TestScript, TheMarksAndTheLog) {
    // A mark is the number of entries read so far: rec stands after 100, stop after 100 + 300 =
    // 400, and the 50 after it count only towards the 450.
    EXPECT_EQ(read("wait 100\nrec\nwait 300\nstop\nwait 50\n"), "script: 450 frames, recording 100-400\n");
    EXPECT_EQ(test_script_marks().rec_from, 100u);
    EXPECT_EQ(test_script_marks().rec_to, 400u);
    reset();
    // Marks that were not set are logged as their plain number, so the expected text is built from
    // the constant.
    const std::string unset = std::to_string(script_marks::unset);
    EXPECT_EQ(read("wait 3\n"), "script: 3 frames, recording " + unset + "-" + unset + "\n");
    // A missing file: nothing read, one line.
    reset();
    ::testing::internal::CaptureStderr();
    load_test_script("/nonexistent/qk1/script.txt");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "script: couldn't open /nonexistent/qk1/script.txt (No such file or directory): no script\n");
    EXPECT_TRUE(test_script.empty());
}

TEST_F(TestScript, EachLineItCannotUseGetsALineNamingIt) {
    const std::string unset = std::to_string(script_marks::unset);
    // Frames show that a bad line still does what it can. The good script gives 2 + (1 + 8) + 3 =
    // 14, and the one with missing numbers gives 0 + 8 + 10 = 18. A number ends at the first
    // character that doesn't fit, and the rest is read as the next number: "50xyz 1" complains of
    // "xyz", while "4g" on a hold passes silently because no further number is wanted.
    const struct {
        const char* what;
        std::string script;
        std::vector<std::string> lines; // before the count
        std::size_t frames;
    } cases[] = {
        {"good lines say nothing", "# note\n\nhold 1 40\nwait 2 # two\nrec\npress 2 0x1 1\nstop\nfight 3 9\n", {}, 14},
        {"unknown words",
         "jump 3\nWAIT 4\n\x01wait 3\nwait 1\n"s,
         {"script: s.txt line 1: \"jump\": not a command; the line is skipped",
          "script: s.txt line 2: \"WAIT\": not a command; the line is skipped",
          "script: s.txt line 3: \"?wait\": not a command; the line is skipped"},
         1},
        {"missing numbers",
         "wait\npress 1\nhold 2\nfight 10\nrec\n",
         {"script: s.txt line 1: \"wait\": a number is missing; read as 0",
          "script: s.txt line 2: \"press\": a number is missing; read as 0",
          "script: s.txt line 3: \"hold\": a number is missing; read as 0",
          "script: s.txt line 4: \"fight\": a number is missing; read as 0"},
         18},
        {"numbers that don't parse, the first one named",
         "press 1 zz 5\nwait ten\npoke 50xyz 1\nhold 1 4g\n",
         {"script: s.txt line 1: \"press\": \"zz\" isn't a hexadecimal number; read as 0",
          "script: s.txt line 2: \"wait\": \"ten\" isn't a number; read as 0",
          "script: s.txt line 3: \"poke\": \"xyz\" isn't a hexadecimal number; read as 0"},
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        const std::string log = read(c.script);
        std::string want;
        for (const std::string& line : c.lines) want += line + "\n";
        // The expected lines and the count are matched as one prefix, so an extra complaint before
        // the count fails as well. The recording marks that follow the count are left out of the
        // match.
        EXPECT_TRUE(log.starts_with(want + "script: " + std::to_string(c.frames) + " frames")) << log;
        EXPECT_EQ(test_script.size(), c.frames);
    }
}

TEST_F(TestScript, ACountPastTheCapEndsTheReading) {
    // The line that passes the cap adds nothing and the lines after it are not read, so 10 entries
    // stay and "wait 3" is lost. Counts are 32 bits: -1 reads as 4294967295 and larger numbers
    // stop there. The sum is wider, as a press adds its 8 held frames to give 4294967303.
    const struct {
        std::string script;
        std::size_t kept;
        std::string line;
    } cases[] = {
        {"wait 10\nwait 4000000000\nwait 3\n", 10, "script: line 2 asks for 4000000000 more frames"},
        {"fight 4294967295 1\n", 0, "script: line 1 asks for 4294967295 more frames"},
        {"wait -1\n", 0, "script: line 1 asks for 4294967295 more frames"},
        {"wait 99999999999999\n", 0, "script: line 1 asks for 4294967295 more frames"},
        {"press 1 1 4294967295\n", 0, "script: line 1 asks for 4294967303 more frames"},
        {"wait 10\nmash " + std::to_string(script_entry_cap - 9) + "\n", 10, "script: line 2 asks for"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        reset();
        const std::string log = read(c.script);
        EXPECT_EQ(test_script.size(), c.kept);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(log.rfind(c.line, 0), 0u) << log;
        // The cap line, then the count of what was read.
        EXPECT_NE(log.find("\nscript: " + std::to_string(c.kept) + " frames"), std::string::npos) << log;
    }
    // Up to the cap is allowed.
    reset();
    // 10 + (cap - 10) is the cap exactly; the last case above asks for one entry more and is
    // refused.
    read("wait 10\nwait " + std::to_string(script_entry_cap - 10) + "\n");
    EXPECT_EQ(test_script.size(), script_entry_cap);
}

TEST_F(TestScript, TheFightAddsTheHeldButtonsToItsOwn) {
    read("hold 0 10\nhold 1 8\nhold 2 20\nfight 600 1\n");
    const std::vector<fight_frame> fight = fight_frames(600, 1);
    ASSERT_EQ(test_script.size(), 600u);
    for (std::size_t i = 0; i < 600; ++i) {
        // The shift binds tighter than the outer |, so 0x10 lands in the system byte and the held
        // 0x08 joins the fight's bits in player 1's byte.
        EXPECT_EQ(test_script[i].bits, 0x10 | (0x08 | fight[i][0]) << 8) << i;
        EXPECT_EQ(test_script[i].player2, 0x20 | fight[i][1]) << i;
    }
    // Bit 0x08 never comes from the fight, and both players move.
    bool p1_moved = false, p2_moved = false;
    // Without this the comparison above could pass on a fight of nothing but zeros, and a fight
    // that pressed 0x08 itself would hide a lost hold.
    for (const fight_frame& f : fight) {
        EXPECT_EQ((f[0] | f[1]) & 0x08, 0);
        p1_moved |= f[0] != 0;
        p2_moved |= f[1] != 0;
    }
    EXPECT_TRUE(p1_moved && p2_moved);
}

TEST(FightGenerator, MatchesThePythonModel) {
    // The seeds include both ends of the 32-bit range, where a generator's arithmetic is most
    // likely to differ between C++ and Python's unbounded integers.
    for (const u32 seed : {0u, 1u, 2u, 12345u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        const std::filesystem::path out = std::filesystem::temp_directory_path() / ("qk1_fight_" + std::to_string(seed) + ".txt");
        // The model takes the frame count and the seed and prints to its standard output, which
        // the shell sends to the file. The seed in the file's name keeps the runs apart.
        const std::string command = std::string(QK_PYTHON3) + " " + QK_FIGHT_MODEL + " 3000 " + std::to_string(seed) + " > " + out.string();
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream file(out);
        std::stringstream model;
        model << file.rdbuf();
        std::filesystem::remove(out);
        std::string ours;
        for (const fight_frame& f : fight_frames(3000, seed)) {
            char line[8];
            // The format must match the model's byte for byte: two hex digits for each player and
            // a line end, 6 characters and the closing zero in a buffer of 8.
            std::snprintf(line, sizeof line, "%02x %02x\n", f[0], f[1]);
            ours += line;
        }
        // Comparing the whole text also catches a model that printed fewer or more frames.
        EXPECT_EQ(ours, model.str());
    }
}

} // namespace
