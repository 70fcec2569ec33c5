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
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/media/png_check.h"
#include "lobby_pair.h"
#include "lobby_server.h"
#include "private_display.h"
#include "qk1_process.h"

namespace {

using qk1_process::event_wait_ms;

namespace fs = std::filesystem;

/// The most rollbacks a statistics line counted.
unsigned long most_rollbacks(const std::string& output) {
    static const std::regex line(R"(online: frame \d+, ping \d+ ms, delay \d+, (\d+) rollbacks)");
    unsigned long most = 0;
    for (std::sregex_iterator i(output.begin(), output.end(), line), end; i != end; ++i)
        most = std::max(most, std::stoul((*i)[1]));
    return most;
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

using lobby_pair::compare_hashes;
using lobby_pair::hashes_of;
using lobby_pair::outputs_on_failure;
using lobby_pair::room_code_in;

/// Two players' folders: each a data folder with the ROM files and a fight script of its own seed.
struct Qk1Online : lobby_pair::fixture {
    int port = qk1_process::free_udp_port();

    void SetUp() override { ASSERT_NE(port, 0); }

    std::vector<std::string> host_args(const fs::path& f) {
        return qk1_process::at_1x({(f / "data").string(), "--host", "--port", std::to_string(port)});
    }
    std::vector<std::string> join_args(const fs::path& f) {
        return qk1_process::at_1x({(f / "data").string(), "--join", "127.0.0.1:" + std::to_string(port)});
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
    // The joiner starts once the host listens, as a player joins a host that is up: its connection's time
    // limit (15 s) then counts the handshake, not the host's start, which a loaded machine makes longer.
    ASSERT_TRUE(host.wait_for("online: hosting by address from the command line", event_wait_ms)) << host.output();
    // The joiner's window a second after the match came on screen, while the versus card shows, kept for a
    // person to look at.
    qk1_process::running join(b, join_args(b), env(b, 20000, {lag, "QK1_TEST_STORY_AT=1:match:shot:card"}));
    const outputs_on_failure shown{{"host", &host}, {"joiner", &join}};
    for (const qk1_process::running* side : {&host, &join}) {
        ASSERT_TRUE(side->wait_for("online: (test) state hash of frame 360: ", event_wait_ms));
        ASSERT_TRUE(side->wait_for(" rollbacks (", event_wait_ms));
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
    fs::copy_file(b / "build" / "story_card.png", "qk1_online_joiner_card.png", fs::copy_options::overwrite_existing, ignored);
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
    qk1_process::running host(a, qk1_process::at_1x({(a / "data").string()}),
                              env(a, 3000, side({"QK_LANG=de", "QK1_HOST_ROOM=1"})));
    std::string code;
    // Bounds a sanitizer build on a loaded machine meets: each program's start, the room, the match.
    ASSERT_TRUE(qklobby_test::eventually([&] { return !(code = room_code_in(lobby)).empty(); }, event_wait_ms))
        << host.output();
    qk1_process::running join(b, qk1_process::at_1x({(b / "data").string()}),
                              env(b, 3000, side({"QK_LANG=ja", "QK1_JOIN_CODE=" + code})));
    const auto shot = [](const fs::path& f, const char* name) { return f / "build" / ("story_" + std::string(name) + ".png"); };
    for (const fs::path& f : {a, b})
        EXPECT_TRUE(qklobby_test::eventually([&] { return fs::exists(shot(f, "panel4")); }, event_wait_ms))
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
        {qk1_process::cpu_3d, "QK_QUIT_AFTER=90", "QK_EVENTS_AT=59:mark,60:mark", "QK1_TEST_STORY_AT=0:shot:first,0:nothing"});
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
    qk1_process::running host(a, qk1_process::at_1x({(a / "data").string()}), env(a, 3000, {at, "QK1_HOST_ROOM=1"}));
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
    qk1_process::running join(b, qk1_process::at_1x({(b / "data").string()}),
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

TEST_F(Qk1Online, ATestDesyncEndsBothSides) {
    const fs::path a = folder("host", 8), b = folder("join", 9);
    qk1_process::running host(a, host_args(a), env(a, 3000, {"QK1_TEST_DESYNC_AT=300"}));
    qk1_process::running join(b, join_args(b), env(b, 3000, {}));
    const outputs_on_failure shown{{"host", &host}, {"joiner", &join}};
    // Frame 300 comes in seconds here; with the sanitizers on a loaded machine the
    // first frames of a match took up to 2 s each, and frame 300 minutes.
    EXPECT_TRUE(host.wait_for("The match went out of step.", event_wait_ms));
    EXPECT_TRUE(join.wait_for("The match went out of step.", 30000));
    EXPECT_TRUE(host.output().find("(test) this session's desync check out of step from frame 300") != std::string::npos);
    host.kill();
    join.kill();
}

}  // namespace
