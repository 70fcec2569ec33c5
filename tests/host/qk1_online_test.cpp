// Online matches between two running programs on 127.0.0.1, each with its own
// data folder holding the synthetic boot program in its input-sum variant (so
// the state follows the inputs) and a scripted fight of its own: the desync
// check's hashes agree, a left match is told to the other side, a killed host
// is noticed, and a test desync ends both sides. One pair meets by room code
// through the test lobby, its link cut for a while on one side; another, German
// against Japanese on a display of its own, is looked at on screen, its
// program showing the game's plates for the names and flags. Each pair is
// bounded in passes (hidden windows pace at the display rate), so a run lasts seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/board/boot_program.h"
#include "core/looks/plate_blocks.h"
#include "core/media/png_check.h"
#include "core/romset/temp_folder.h"
#include "lobby_server.h"
#include "netgame/blobs.h"
#include "private_display.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;

/// The state hashes a run logged, by frame.
std::map<unsigned, std::string> hashes_of(const std::string& output) {
    static const std::regex line(R"(online: \(test\) state hash of frame (\d+): ([0-9a-f]{16}))");
    std::map<unsigned, std::string> out;
    for (std::sregex_iterator i(output.begin(), output.end(), line), end; i != end; ++i)
        out[static_cast<unsigned>(std::stoul((*i)[1]))] = (*i)[2];
    return out;
}

/// The most rollbacks a statistics line counted.
unsigned long most_rollbacks(const std::string& output) {
    static const std::regex line(R"(online: frame \d+, ping \d+ ms, delay \d+, (\d+) rollbacks)");
    unsigned long most = 0;
    for (std::sregex_iterator i(output.begin(), output.end(), line), end; i != end; ++i)
        most = std::max(most, std::stoul((*i)[1]));
    return most;
}

/// The room code the host's first wait or room socket named in the lobby's log; empty: none yet.
std::string room_code_in(const qklobby_test::LobbyServer& lobby) {
    static const std::regex in_body(R"re("code"\s*:\s*"([^"]+)")re"), in_query(R"(code=([^&]+))");
    const qknet::json::Value log = lobby.log();
    for (const char* path : {"/v1/wait", "/v1/room/ws"})
        for (const qknet::json::Value& r : qklobby_test::requests_to(log, path)) {
            std::smatch m;
            const std::string body = r.get("body").string(), query = r.get("query").string();
            if (std::regex_search(body, m, in_body) || std::regex_search(query, m, in_query)) return m[1];
        }
    return {};
}

/// The common hashes of two runs: how many, and how many of frames after `from`; a differing one fails.
std::pair<int, int> compare_hashes(const std::string& a, const std::string& b, unsigned from) {
    const std::map<unsigned, std::string> ah = hashes_of(a), bh = hashes_of(b);
    int both = 0, later = 0;
    for (const auto& [frame, hash] : ah)
        if (const auto other = bh.find(frame); other != bh.end()) {
            EXPECT_EQ(hash, other->second) << "frame " << frame;
            ++both;
            if (frame > from) ++later;
        }
    return {both, later};
}

/// Whether each channel of two 0xRRGGBB colours lies within tolerance.
bool near(u32 a, u32 b, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

u32 pixel(const png_check::picture& p, int x, int y) { return p.pixels[static_cast<std::size_t>(y * p.width + x)]; }

/// A colour a picture should show at a point.
struct colour_at {
    const char* what;
    int x, y;
    u32 colour;
};

/// Each point's colour, within 40 in each channel.
void expect_colours(const png_check::picture& p, std::initializer_list<colour_at> points) {
    for (const colour_at& c : points)
        EXPECT_TRUE(near(pixel(p, c.x, c.y), c.colour, 40)) << c.what << ": " << std::hex << pixel(p, c.x, c.y);
}

/// How many pixels of a box differ by more than 64 in a channel from the colour most of the box has: its ink.
int ink_in(const png_check::picture& p, int x0, int y0, int x1, int y1) {
    std::map<u32, int> seen;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ++seen[pixel(p, x, y)];
    u32 ground = 0;
    int most = 0;
    for (const auto& [colour, n] : seen)
        if (n > most) most = n, ground = colour;
    int ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ink += near(pixel(p, x, y), ground, 64) ? 0 : 1;
    return ink;
}

/// On a failure, each side's whole output under its name: what ended a match
/// often shows only in the other side's log.
class outputs_on_failure {
public:
    outputs_on_failure(std::initializer_list<std::pair<const char*, const qk1_process::running*>> sides)
        : m_sides(sides) {}
    outputs_on_failure(const outputs_on_failure&) = delete;
    outputs_on_failure& operator=(const outputs_on_failure&) = delete;
    ~outputs_on_failure() {
        if (!testing::Test::HasFailure()) return;
        for (const auto& [name, side] : m_sides)
            std::printf("----- the %s's output -----\n%s----- the %s's output ends -----\n", name, side->output().c_str(),
                        name);
    }

private:
    std::vector<std::pair<const char*, const qk1_process::running*>> m_sides;
};

/// HOSTA hosting a room through the test lobby, GUESTB joining it by its code.
struct room_pair {
    qklobby_test::LobbyServer lobby;
    std::string at = "QK_LOBBY=" + lobby.url();
    std::unique_ptr<qk1_process::running> host, join;
};

/// Two players' folders: each a data folder with the ROM files and a fight script of its own seed.
struct Qk1Online : testing::Test {
    romset_test::temp_folder work{"qk_online"};
    int port = qk1_process::free_udp_port();

    void SetUp() override { ASSERT_NE(port, 0); }

    /// With plates, the program also shows the fight's plates, so that the
    /// board writes the names onto them and tells where the flags go.
    fs::path folder(const std::string& name, unsigned seed, bool plates = false) {
        const fs::path f = work.path() / name;
        boot_program::extras more;
        more.default_options = true;
        more.input_sum = true;
        if (plates) more.blocks = plate_font::plate_blocks();
        boot_program::write_folder(f / "data", boot_program::main_image(0x1000000, more));
        std::ofstream(f / "fight.txt") << "fight 4000 " << seed << "\n";
        return f;
    }
    /// The switches of one side: quiet, its fight, the hash log, the passes it runs, and more.
    std::vector<std::string> env(const fs::path& f, int quit_after, std::vector<std::string> more) {
        std::vector<std::string> e = qk1_process::env_with(
            {"QK_SCRIPT=" + (f / "fight.txt").string(), "QK1_TEST_HASH_LOG=1", "QK_QUIT_AFTER=" + std::to_string(quit_after),
             // The menu that the command-line start opens is closed, so that the fight's inputs are sent.
             "QK_EVENTS_AT=66:esc,72:esc"});
        e.insert(e.end(), more.begin(), more.end());
        return e;
    }
    std::vector<std::string> host_args(const fs::path& f) {
        return {(f / "data").string(), "--host", "--port", std::to_string(port)};
    }
    std::vector<std::string> join_args(const fs::path& f) {
        return {(f / "data").string(), "--join", "127.0.0.1:" + std::to_string(port)};
    }
    /// The pair's two programs with fights of seed and seed + 1; both run until the test closes them.
    void start_room_pair(room_pair& r, unsigned seed) {
        ASSERT_TRUE(r.lobby.running()) << r.lobby.error();
        const fs::path a = folder("host", seed), b = folder("join", seed + 1);
        std::ofstream(a / "data" / "settings.ini") << "online_name = HOSTA\n";
        std::ofstream(b / "data" / "settings.ini") << "online_name = GUESTB\n";
        r.host = std::make_unique<qk1_process::running>(a, std::vector<std::string>{(a / "data").string()},
                                                         env(a, 20000, {r.at, "QK1_HOST_ROOM=1"}));
        std::string code;
        ASSERT_TRUE(qklobby_test::eventually([&] { return !(code = room_code_in(r.lobby)).empty(); }, 120000))
            << r.host->output();
        r.join = std::make_unique<qk1_process::running>(b, std::vector<std::string>{(b / "data").string()},
                                                         env(b, 20000, {r.at, "QK1_JOIN_CODE=" + code}));
    }
};

TEST_F(Qk1Online, AMatchUnderLagAgreesFrameByFrameAndTheHostLeaves) {
    const fs::path a = folder("host", 11), b = folder("join", 29);
    const std::string lag = "QK3_NET_LAG=100,10,0.05,0,0,0";
    // The host's match lasts past both sides' first statistics lines (10 s) and
    // their fourth state hash; then the host leaves as a closed window does.
    // Both run until closed, whatever the load does to either start: the waits
    // allow for the sanitizers on a loaded machine (each pass then runs
    // several slow frames).
    qk1_process::running host(a, host_args(a), env(a, 20000, {lag}));
    // The joiner's window while the versus card shows, kept for a person to look at.
    qk1_process::running join(b, join_args(b), env(b, 20000, {lag, "QK_SHOT_AT=150"}));
    const outputs_on_failure shown{{"host", &host}, {"joiner", &join}};
    for (const qk1_process::running* side : {&host, &join}) {
        ASSERT_TRUE(side->wait_for("online: (test) state hash of frame 360: ", 600000));
        ASSERT_TRUE(side->wait_for(" rollbacks (", 600000));
    }
    host.close();
    const qk1_process::result h = host.finish(120000);
    ASSERT_TRUE(join.wait_for("PLAYER left the match.", 60000));
    EXPECT_TRUE(join.wait_for("online: the match ended at frame ", 30000));
    join.close();
    const qk1_process::result j = join.finish(120000);
    EXPECT_EQ(h.exit_code, 0) << h.output;
    EXPECT_EQ(j.exit_code, 0) << j.output;
    EXPECT_TRUE(h.says("online: hosting by address from the command line"));
    EXPECT_TRUE(j.says("online: joining 127.0.0.x:" + std::to_string(port) + " from the command line")) << j.output;
    EXPECT_GT(most_rollbacks(h.output) + most_rollbacks(j.output), 0u) << h.output;
    EXPECT_GE(compare_hashes(h.output, j.output, 0).first, 4) << h.output;
    // The match on screen: the plates' names followed the game, and the joiner's
    // board went back to playing alone once the host had left.
    EXPECT_TRUE(j.says("online: the HUD's names: ")) << j.output;
    EXPECT_GT(most_rollbacks(h.output) + most_rollbacks(j.output), 0u) << h.output;
    EXPECT_TRUE(j.says("online: the match ended at frame ")) << j.output;
    std::error_code ignored;
    fs::copy_file(b / "build" / "host_window_at.png", "qk1_online_joiner_card.png", fs::copy_options::overwrite_existing, ignored);
}

TEST_F(Qk1Online, ARoomMatchInGermanAgainstJapaneseShowsItsCardAndPanelOnBothSides) {
    const private_display screen("1280x720x24");
    qklobby_test::LobbyServer::Options countries;
    countries.countries = "DE,JP";  // the host arrives first
    qklobby_test::LobbyServer lobby(countries);
    ASSERT_TRUE(lobby.running()) << lobby.error();
    const fs::path a = folder("host", 21, true), b = folder("join", 22, true);
    std::ofstream(a / "data" / "settings.ini") << "online_name = HANNELORE\nonline_connection = 2\n";
    std::ofstream(b / "data" / "settings.ini") << "online_name = YUKIKO\nonline_connection = 2\n";
    // Shown windows of the display's size on the display of the test's own. Shots
    // while the card shows, often: the first passes of a match may be long on a
    // loaded machine (the board starts), and the card's text follows its backdrop's
    // fade a frame later. The panel's once the card is over.
    constexpr int card_shots = 10;
    std::string story = "QK1_TEST_STORY_AT=";
    for (int k = 1; k <= card_shots; ++k) story += std::to_string(0.3 * k) + ":match:shot:card" + std::to_string(k) + ",";
    story += "6:match:shot:panel1,7.5:match:shot:panel2,9:match:shot:panel3,10.5:match:shot:panel4";
    const std::vector<std::string> both = {screen.env(), "QK_HIDDEN", "QK_WINDOW=1280x720",
                                           "QK3_NET_LAG=60,10,0.05,0,0,0", "QK_LOBBY=" + lobby.url(), story};
    const auto side = [&](const std::vector<std::string>& own) {
        std::vector<std::string> e = both;
        e.insert(e.end(), own.begin(), own.end());
        return e;
    };
    qk1_process::running host(a, {(a / "data").string()}, env(a, 3000, side({"QK_LANG=de", "QK1_HOST_ROOM=1"})));
    std::string code;
    ASSERT_TRUE(qklobby_test::eventually([&] { return !(code = room_code_in(lobby)).empty(); }, 120000))
        << host.output();
    qk1_process::running join(b, {(b / "data").string()}, env(b, 3000, side({"QK_LANG=ja", "QK1_JOIN_CODE=" + code})));
    const auto shot = [](const fs::path& f, const char* name) { return f / "build" / ("story_" + std::string(name) + ".png"); };
    for (const fs::path& f : {a, b})
        EXPECT_TRUE(qklobby_test::eventually([&] { return fs::exists(shot(f, "panel4")); }, 180000))
            << host.output() << join.output();
    // The picture step writes a shot whole before the pass goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    host.close();
    join.close();
    const qk1_process::result h = host.finish(60000), j = join.finish(60000);
    // The program leaves the players' status bytes as the reset fills work RAM,
    // which reads as both players in the game: both names go to the plates.
    EXPECT_TRUE(h.says("online: the HUD's names: both players'")) << h.output;
    EXPECT_TRUE(j.says("online: the HUD's names: both players'")) << j.output;
    EXPECT_GT(most_rollbacks(h.output) + most_rollbacks(j.output), 0u) << h.output;

    struct seen {
        const char* who;
        fs::path folder;
    };
    for (const seen& s : {seen{"de", a}, seen{"ja", b}}) {
        SCOPED_TRACE(s.who);
        // The first shot that shows what is wanted: the card at full strength, found by
        // its plates' colours at their outer corners and player 1's flag's black band;
        // the panel of a link not
        // interrupted (a loaded machine may stall one for a moment), found by its
        // details row's first label over the main row's ping label.
        const auto first_of = [&](const char* name, int shots, const auto& shows, std::string& taken) {
            png_check::picture p;
            for (int k = 1; k <= shots; ++k) {
                taken = name + std::to_string(k);
                // Shots due in one long pass leave only the last of them.
                if (!fs::exists(shot(s.folder, taken.c_str()))) continue;
                p = png_check::read(shot(s.folder, taken.c_str()).string());
                EXPECT_TRUE(p.ok) << taken << ": " << p.error;
                EXPECT_EQ(p.width, 1280);
                EXPECT_EQ(p.height, 720);
                if (p.ok && p.width == 1280 && p.height == 720 && shows(p)) return p;
            }
            // Kept for looking at what they show instead.
            fs::create_directories(QK_HOST_PICTURES);
            std::error_code ignored;
            for (int k = 1; k <= shots; ++k)
                fs::copy_file(shot(s.folder, (name + std::to_string(k)).c_str()),
                              fs::path(QK_HOST_PICTURES) / ("online_unfound_" + std::string(s.who) + "_" + name + "_" +
                                                            std::to_string(k) + ".png"),
                              fs::copy_options::overwrite_existing, ignored);
            ADD_FAILURE() << "no " << name << " shot shows it: look at " << QK_HOST_PICTURES << "/online_unfound_*";
            return png_check::picture{};
        };
        std::string card_shot, panel_shot;
        const png_check::picture card = first_of("card", card_shots, [](const png_check::picture& p) {
            return near(pixel(p, 1, 1), 0xf4d24c, 24) && near(pixel(p, 1278, 1), 0x3b4fb0, 24) &&
                   near(pixel(p, 122, 106), 0x000000, 40);
        }, card_shot);
        const png_check::picture panel = first_of("panel", 4, [](const png_check::picture& p) {
            return ink_in(p, 20, 12, 76, 26) > 10 && ink_in(p, 154, 60, 190, 74) > 10;
        }, panel_shot);
        if (!card.ok || !panel.ok) continue;
        // Each side's flag: Germany's black and red bands for player 1 (the host,
        // first at the lobby), Japan's red disc on white for player 2.
        expect_colours(card, {
            {"DE's black band", 122, 106, 0x000000}, {"DE's red band", 122, 133, 0xdd0000},
            {"DE's gold band", 122, 160, 0xffce00},  {"JP's disc", 1158, 133, 0xbc002d},
            {"JP's white field", 1120, 106, 0xffffff},
        });
        // Both names, the plates' labels and the connection line are written.
        const struct {
            const char* what;
            int x0, y0, x1, y1;
        } card_texts[] = {
            {"player 1's name", 72, 240, 445, 322},   {"player 2's name", 980, 240, 1212, 322},
            {"player 1's label", 72, 188, 270, 218},  {"player 2's label", 1090, 188, 1210, 218},
            {"the connection line", 480, 585, 800, 625}, {"the line below it", 480, 625, 800, 652},
        };
        for (const auto& t : card_texts) EXPECT_GT(ink_in(card, t.x0, t.y0, t.x1, t.y1), 40) << t.what;

        EXPECT_FALSE(near(pixel(panel, 1, 1), 0xf4d24c, 24)) << "the card is over";
        // The panel's cells, each with its label and value: the details row
        // (jitter, rollbacks on average, ahead, frame time) over the main row
        // (the other side's name, ping, delay, RB, the way connected).
        for (const int x : {16, 124, 232, 334}) {
            EXPECT_GT(ink_in(panel, x + 4, 12, x + 60, 26), 10) << "details label at " << x;
            EXPECT_GT(ink_in(panel, x + 4, 28, x + 50, 48), 10) << "details value at " << x;
        }
        for (const int x : {150, 252, 344}) {
            EXPECT_GT(ink_in(panel, x + 4, 60, x + 40, 74), 10) << "label at " << x;
            EXPECT_GT(ink_in(panel, x + 4, 76, x + 40, 96), 10) << "value at " << x;
        }
        EXPECT_GT(ink_in(panel, 18, 66, 140, 94), 40) << "the other side's name";
        EXPECT_GT(ink_in(panel, 414, 66, 490, 94), 20) << "the way connected";
        // The game's plates under the panel, widened by the board for the names:
        // each name in white on its plate between the yellow caps, DE's flag
        // before HANNELORE (its black band under the panel) and JP's after YUKIKO,
        // where the board said the marks' blank columns lie.
        expect_colours(panel, {
            {"player 1's left cap", 198, 110, 0xffff00},       {"DE's red band on the plate", 222, 105, 0xff0000},
            {"DE's gold band on the plate", 222, 111, 0xffcc00}, {"JP's disc on the plate", 1073, 105, 0xbc002d},
            {"JP's white field on the plate", 1065, 105, 0xffffff}, {"player 2's right cap", 1096, 110, 0xffff00},
        });
        EXPECT_GT(ink_in(panel, 240, 103, 376, 119), 40) << "HANNELORE on player 1's plate";
        EXPECT_GT(ink_in(panel, 966, 93, 1056, 119), 40) << "YUKIKO on player 2's plate";
        fs::create_directories(QK_HOST_PICTURES);
        for (const std::string& name : {card_shot, panel_shot})
            fs::copy_file(shot(s.folder, name.c_str()),
                          fs::path(QK_HOST_PICTURES) / ("online_" + name.substr(0, name.find_first_of("0123456789")) + "_" + s.who + ".png"),
                          fs::copy_options::overwrite_existing);
    }
}

TEST_F(Qk1Online, AJoinStartsAtPassSixtyOnTheOnlinePage) {
    const fs::path b = folder("join", 5);
    // Nobody hosts: the joiner waits, its menu open on the online page; the
    // marks of passes 59 and 60 (logged after each pass's online start) frame the start.
    // The test story's entries run from the first pass: a shot and one that does nothing.
    std::vector<std::string> e = qk1_process::env_with(
        {"QK_QUIT_AFTER=90", "QK_EVENTS_AT=59:mark,60:mark", "QK1_TEST_STORY_AT=0:shot:first,0:nothing"});
    const qk1_process::result j = qk1_process::run(b, join_args(b), e);
    EXPECT_EQ(j.exit_code, 0) << j.output;
    const std::size_t before = j.output.find("test: pass 59: mark");
    const std::size_t start = j.output.find("online: joining 127.0.0.x:" + std::to_string(port) + " from the command line");
    const std::size_t after = j.output.find("test: pass 60: mark");
    ASSERT_NE(start, std::string::npos) << j.output;
    EXPECT_LT(before, start);
    EXPECT_LT(start, after);
    EXPECT_TRUE(fs::exists(b / "build" / "host_last.png"));
    EXPECT_TRUE(j.says("(test) story at 0.0 s: shot:first\n(test) story at 0.0 s: nothing\n")) << j.output;
    EXPECT_TRUE(fs::exists(b / "build" / "story_first.png"));
}

TEST_F(Qk1Online, ARoomMatchComesBackFromACutLinkAndAKilledHostIsNoticed) {
    qklobby_test::LobbyServer lobby;
    ASSERT_TRUE(lobby.running()) << lobby.error();
    const std::string at = "QK_LOBBY=" + lobby.url();
    const fs::path a = folder("host", 3), b = folder("join", 4);
    qk1_process::running host(a, {(a / "data").string()}, env(a, 3000, {at, "QK1_HOST_ROOM=1"}));
    std::string code;
    ASSERT_TRUE(qklobby_test::eventually([&] { return !(code = room_code_in(lobby)).empty(); }, 120000))
        << host.output();
    // The joiner's link is cut a while into its session, for 3 s each way: both sides stall, neither gives up.
    // The cut must come after the session's start, which with the sanitizers on a loaded machine
    // took 5 to 20 s (the settings' 65 KB on slow passes); a cut during it tests nothing.
#if defined(__SANITIZE_ADDRESS__)
    const std::string cut_at = "30";
#else
    const std::string cut_at = "5";
#endif
    qk1_process::running join(b, {(b / "data").string()},
                              env(b, 3000, {at, "QK1_JOIN_CODE=" + code, "QK1_TEST_NET_DROP=" + cut_at + ",3"}));
    const outputs_on_failure shown{{"host", &host}, {"joiner", &join}};
    // The cut's interruption lasts about 2 s (a busy machine may add short ones of its own).
    static const std::regex back_after(R"(online: connection back after (\d+\.\d) s)");
    std::size_t back_at = std::string::npos;
    ASSERT_TRUE(qklobby_test::eventually([&] {
        const std::string out = join.output();
        for (std::sregex_iterator i(out.begin(), out.end(), back_after), end; i != end; ++i)
            if (std::stod((*i)[1]) >= 1.5) back_at = static_cast<std::size_t>(i->position() + i->length());
        return back_at != std::string::npos;
    }, 120000));
    const std::map<unsigned, std::string> before_back = hashes_of(join.output().substr(0, back_at));
    const unsigned last_before = before_back.empty() ? 0 : before_back.rbegin()->first;
    const std::string later_check = "state hash of frame " + std::to_string(last_before + 240);
    ASSERT_TRUE(join.wait_for(later_check, 60000));
    ASSERT_TRUE(host.wait_for(later_check, 30000));
    EXPECT_TRUE(host.output().find("online: connection interrupted") != std::string::npos);
    EXPECT_TRUE(join.output().find("(test) this session's packets dropped from " + cut_at + " s for 3 s") != std::string::npos);
    const auto [both, later] = compare_hashes(host.output(), join.output(), last_before);
    EXPECT_GE(both, 3);
    EXPECT_GE(later, 1);
    host.kill();
    // Lost after 8 s of silence.
    ASSERT_TRUE(join.wait_for("PLAYER 1's game stopped answering.", 30000));
    join.kill();
}

/// The lobby's entries about the watch records it took of a kind ("start", "frames", "snapshot").
std::vector<qknet::json::Value> watch_entries(const qklobby_test::LobbyServer& lobby, const std::string& kind) {
    std::vector<qknet::json::Value> out;
    for (const qknet::json::Value& e : lobby.log().items)
        if (e.get("watch").string() == kind) out.push_back(e);
    return out;
}

TEST_F(Qk1Online, AHostedMatchIsFedToTheLobbyWithASnapshotForALateWatcher) {
    // Both run until the test has seen what it wants; then the host quits as a player does.
    room_pair pair;
    ASSERT_NO_FATAL_FAILURE(start_room_pair(pair, 41));
    qklobby_test::LobbyServer& lobby = pair.lobby;
    qk1_process::running &host = *pair.host, &join = *pair.join;
    const outputs_on_failure shown{{"host", &host}, {"joiner", &join}};

    // The match's start reaches the lobby; then a watcher comes late and wants a snapshot.
    std::vector<qknet::json::Value> starts;
    ASSERT_TRUE(qklobby_test::eventually([&] { return !(starts = watch_entries(lobby, "start")).empty(); }, 180000));
    const std::string wid = starts[0].get("w").string();
    // Late: a few hundred frames into the match.
    ASSERT_TRUE(qklobby_test::eventually([&] {
        const std::vector<qknet::json::Value> f = watch_entries(lobby, "frames");
        return !f.empty() && f.back().get("held").number >= 300;
    }, 120000));
    lobby.control("POST", "/test/watch", R"({"op":"prefix","bytes":)" + std::to_string(qk1net::hashed_from) + "}");
    lobby.control("POST", "/test/watch", R"({"op":"snap","w":")" + wid + R"("})");
    std::vector<qknet::json::Value> snapshots;
    ASSERT_TRUE(qklobby_test::eventually([&] { return !(snapshots = watch_entries(lobby, "snapshot")).empty(); },
                                         240000));
    // The snapshot's log line, and a desync check after it, before the host leaves.
    const unsigned snap_frame = static_cast<unsigned>(snapshots[0].get("frame").number);
    ASSERT_TRUE(host.wait_for("a snapshot for a watcher come late, frame " + std::to_string(snap_frame), 60000));
    ASSERT_TRUE(host.wait_for("state hash of frame " + std::to_string((snap_frame / 120 + 2) * 120), 120000));
    host.close();
    const qk1_process::result h = host.finish(120000);
    ASSERT_TRUE(join.wait_for("HOSTA left the match.", 60000));
    join.close();
    const qk1_process::result j = join.finish(120000);
    EXPECT_EQ(h.exit_code, 0);
    EXPECT_EQ(j.exit_code, 0);
    EXPECT_TRUE(h.says("online: this match may be watched: watch code " + wid.substr(0, 3) + "-" + wid.substr(3)));

    const qknet::json::Value& header = starts.back().get("header");
    EXPECT_EQ(header.get("game").string(), "qk1");
    EXPECT_EQ(header.get("p1").string(), "HOSTA");
    EXPECT_EQ(header.get("p2").string(), "GUESTB");
    EXPECT_EQ(header.get("snap").number, 1);

    // Every frame the host hashed reached the lobby, and every hash the lobby took is the host's.
    const std::map<unsigned, std::string> hashes = hashes_of(h.output);
    ASSERT_GE(hashes.size(), 4u);
    const std::vector<qknet::json::Value> frames = watch_entries(lobby, "frames");
    ASSERT_FALSE(frames.empty());
    double held = 0;
    int compared = 0;
    for (const qknet::json::Value& f : frames) {
        EXPECT_EQ(f.get("match").string(), starts.back().get("match").string());
        held = std::max(held, f.get("held").number);
        for (const qknet::json::Value& pair : f.get("hashes").items) {
            const auto host_hash = hashes.find(static_cast<unsigned>(pair.items[0].number));
            ASSERT_NE(host_hash, hashes.end()) << "frame " << pair.items[0].number;
            EXPECT_EQ(pair.items[1].string(), host_hash->second) << "frame " << pair.items[0].number;
            ++compared;
        }
    }
    EXPECT_GT(held, hashes.rbegin()->first);
    EXPECT_GE(compared, 4);
    // The match's end came with the last record.
    EXPECT_EQ(frames.back().get("flags").number, 1);

    // The snapshot's state, inflated and hashed by the lobby, is the state the host had at that frame.
    const qknet::json::Value& snap = snapshots[0];
    const auto host_hash = hashes.find(static_cast<unsigned>(snap.get("frame").number));
    ASSERT_NE(host_hash, hashes.end()) << "no hash line of frame " << snap.get("frame").number;
    EXPECT_EQ(snap.get("python_hash").string(), host_hash->second);
    EXPECT_EQ(snap.get("hash").string(), host_hash->second);
    EXPECT_GT(snap.get("state").number, 1000000);
    EXPECT_TRUE(h.says("online: watching: a snapshot for a watcher come late, frame " +
                       std::to_string(static_cast<unsigned>(snap.get("frame").number)) + ": "))
        << h.output;
    // What the lobby logged of the match, for whoever reads the test's output.
    std::printf("the lobby: start of match %s: %s vs %s, %.0f start bytes\n", starts.back().get("match").string().c_str(),
                header.get("p1").string().c_str(), header.get("p2").string().c_str(),
                starts.back().get("start_bytes").number);
    for (const qknet::json::Value* f : {&frames.front(), &frames.back()})
        std::printf("the lobby: frames from %.0f, %.0f of them, %zu hashes, flags %.0f: %.0f held\n",
                    f->get("first").number, f->get("n").number, f->get("hashes").items.size(), f->get("flags").number,
                    f->get("held").number);
    std::printf("the lobby: snapshot of frame %.0f, its hash %s, the lobby's %s, the host's line %s\n",
                snap.get("frame").number, snap.get("hash").string().c_str(), snap.get("python_hash").string().c_str(),
                host_hash->second.c_str());
    std::printf("the lobby: %zu frames records up to frame %.0f, %d hashes compared; a snapshot of frame %.0f, "
                "%.0f + %.0f bytes packed in %.0f, in %.0f parts\n",
                frames.size(), held, compared, snap.get("frame").number, snap.get("state").number,
                snap.get("tail").number, snap.get("packed").number, snap.get("parts").number);
}

TEST_F(Qk1Online, AWatcherByCodePlaysTheMatchBackInStepWithThePlayers) {
    room_pair pair;
    ASSERT_NO_FATAL_FAILURE(start_room_pair(pair, 51));
    qklobby_test::LobbyServer& lobby = pair.lobby;
    qk1_process::running &host = *pair.host, &join = *pair.join;
    const fs::path c = folder("watcher", 53);

    // The watcher starts by the watch code as soon as the match's start reached the
    // lobby; it sends no inputs of its own (no script, no events). Shots of its VS
    // card and, once the card is over, of the watched picture.
    std::vector<qknet::json::Value> starts;
    ASSERT_TRUE(qklobby_test::eventually([&] { return !(starts = watch_entries(lobby, "start")).empty(); }, 180000))
        << host.output() << join.output();
    const std::string wid = starts[0].get("w").string();
    const std::vector<qknet::json::Value> before = watch_entries(lobby, "frames");
    const double held_at_start = before.empty() ? 0 : before.back().get("held").number;
    qk1_process::running watcher(c, {(c / "data").string()},
                                 qk1_process::env_with({pair.at, "QK1_TEST_HASH_LOG=1", "QK_QUIT_AFTER=20000",
                                                        "QK1_WATCH_CODE=" + wid,
                                                        "QK1_TEST_STORY_AT=1.5:match:shot:card,5:match:shot:watching"}));
    const outputs_on_failure shown{{"host", &host}, {"joiner", &join}, {"watcher", &watcher}};
    ASSERT_TRUE(watcher.wait_for("online: watching: caught up ", 240000));
    ASSERT_TRUE(qklobby_test::eventually([&] { return fs::exists(c / "build" / "story_watching.png"); }, 120000));
    // The watcher's own hashes of the match span 600 frames and more.
    ASSERT_TRUE(qklobby_test::eventually([&] {
        const std::map<unsigned, std::string> w = hashes_of(watcher.output());
        return w.size() >= 2 && w.rbegin()->first - w.begin()->first >= 600;
    }, 240000));

    // The players end the match; the watcher plays on to the last frame both players
    // hashed (the host's log also hashes the states it took snapshots of, which only it has).
    host.close();
    const qk1_process::result h = host.finish(120000);
    ASSERT_TRUE(join.wait_for("HOSTA left the match.", 60000));
    join.close();
    const qk1_process::result j = join.finish(120000);
    const std::map<unsigned, std::string> host_hashes = hashes_of(h.output), guest_hashes = hashes_of(j.output);
    unsigned last = 0;
    for (const auto& [frame, hash] : guest_hashes)
        if (host_hashes.count(frame)) last = frame;
    ASSERT_GE(last, 600u);
    // Or to the end of what the lobby holds, when the host's last record went before that hash.
    static const std::regex at_the_end(R"(online: watching: frame (\d+) of the lobby's \1,)");
    EXPECT_TRUE(qklobby_test::eventually([&] {
        const std::string out = watcher.output();
        const std::map<unsigned, std::string> seen = hashes_of(out);
        return (!seen.empty() && seen.rbegin()->first >= last) || std::regex_search(out, at_the_end);
    }, 120000))
        << "the players' last common hash, frame " << last;
    watcher.close();
    const qk1_process::result w = watcher.finish(120000);
    EXPECT_EQ(h.exit_code, 0);
    EXPECT_EQ(j.exit_code, 0);
    EXPECT_EQ(w.exit_code, 0);

    // Every frame all three hashed is the same state on all three.
    const std::map<unsigned, std::string> watcher_hashes = hashes_of(w.output);
    int all_three = 0;
    unsigned first = 0, newest = 0;
    for (const auto& [frame, hash] : watcher_hashes) {
        const auto hh = host_hashes.find(frame), gh = guest_hashes.find(frame);
        if (hh == host_hashes.end() || gh == guest_hashes.end()) continue;
        EXPECT_EQ(hash, hh->second) << "frame " << frame;
        EXPECT_EQ(hash, gh->second) << "frame " << frame;
        if (all_three++ == 0) first = frame;
        newest = frame;
    }
    EXPECT_GE(all_three, 3);
    EXPECT_GE(newest - first, 600u);
    // The players agree between themselves too, the watcher among them or not.
    EXPECT_GE(compare_hashes(h.output, j.output, 0).first, 4);
    EXPECT_TRUE(w.says("online: watching HOSTA vs GUESTB (")) << w.output;
    EXPECT_FALSE(w.says("went out of step")) << w.output;
    std::printf("the watcher: started with the lobby at frame %.0f, %zu hashes of its own, %d of frames all three "
                "hashed (%u to %u)\n",
                held_at_start, watcher_hashes.size(), all_three, first, newest);
    fs::create_directories(QK_HOST_PICTURES);
    std::error_code ignored;
    for (const char* name : {"card", "watching"})
        fs::copy_file(c / "build" / ("story_" + std::string(name) + ".png"),
                      fs::path(QK_HOST_PICTURES) / ("online_watcher_" + std::string(name) + ".png"),
                      fs::copy_options::overwrite_existing, ignored);
    const std::size_t caught = w.output.find("online: watching: caught up ");
    std::printf("%s\n", w.output.substr(caught, w.output.find('\n', caught) - caught).c_str());
}

TEST_F(Qk1Online, ATestDesyncEndsBothSides) {
    const fs::path a = folder("host", 8), b = folder("join", 9);
    qk1_process::running host(a, host_args(a), env(a, 3000, {"QK1_TEST_DESYNC_AT=300"}));
    qk1_process::running join(b, join_args(b), env(b, 3000, {}));
    const outputs_on_failure shown{{"host", &host}, {"joiner", &join}};
    // Frame 300 comes in seconds here; with the sanitizers on a loaded machine the
    // first frames of a match took up to 2 s each, and frame 300 minutes.
    EXPECT_TRUE(host.wait_for("The match went out of step.", 600000));
    EXPECT_TRUE(join.wait_for("The match went out of step.", 30000));
    EXPECT_TRUE(host.output().find("(test) this session's desync check out of step from frame 300") != std::string::npos);
    host.kill();
    join.kill();
}

}  // namespace
