// A match by room code reached only through the menus, as two players reach
// it: A creates a room from the online page (the lobby has no rooms of the
// new kind, so a room as before is hosted) and its code is read off A's
// screen; B types it on the code page and joins; they play; B leaves through
// the pause menu's question and sees the match that ended with its figures,
// while A's room is kept open for the next player under the same code. B's
// Play again is answered with the address of a host of another game, which
// refuses it at once: B sees that it couldn't connect, at CONNECT, and Try
// again joins A. The keys come from each program's test story.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/board/boot_program.h"
#include "core/media/png_check.h"
#include "core/romset/temp_folder.h"
#include "lobby_server.h"
#include "net/clock.h"
#include "net/session.h"
#include "net/udp_link.h"
#include "netgame/choice_codes.h"
#include "private_display.h"
#include "qk1_process.h"
#include "toy_game.h"
#include "version/version.h"

namespace {

using qk1_process::event_wait_ms;

namespace fs = std::filesystem;

/// A story of steps at the given times (s), each "time:step".
std::string story(const std::vector<std::pair<double, std::string>>& steps) {
    std::string out = "QK1_TEST_STORY_AT=";
    for (const auto& [at, step] : steps) out += std::to_string(at) + ":" + step + ",";
    out.pop_back();
    return out;
}

/// The code in the first page line of A's that shows it: six single characters after YOUR ROOM CODE.
std::string code_on_screen(const std::string& output) {
    static const std::regex shown(
        "test: page: Online: YOUR ROOM CODE .*?([A-Z0-9]) ([A-Z0-9]) ([A-Z0-9]) ([A-Z0-9]) ([A-Z0-9]) ([A-Z0-9]) ROOM OPEN");
    std::smatch m;
    if (!std::regex_search(output, m, shown)) return {};
    std::string code;
    for (int i = 1; i <= 6; ++i) code += m[i].str();
    return code;
}

/// The last page line that holds the text; empty when none.
std::string page_line(const std::string& output, const std::string& text) {
    std::string found;
    for (std::size_t at = output.find("test: page: "); at != std::string::npos; at = output.find("test: page: ", at + 1)) {
        const std::string line = output.substr(at, output.find('\n', at) - at);
        if (line.find(text) != std::string::npos) found = line;
    }
    return found;
}

int count_of(const std::string& output, const std::string& text) {
    int n = 0;
    for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
    return n;
}

/// Pixels of the screens' red (bad steps, red titles) in a box of the picture.
int red_pixels(const png_check::picture& p, int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1 && y < p.height; ++y)
        for (int x = x0; x < x1 && x < p.width; ++x) {
            const u32 c = p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)];
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            if (r > 200 && g > 90 && g < 150 && b > 80 && b < 140) ++n;
        }
    return n;
}

/// A host of another game on a port of its own, on a thread of its own: every
/// hello it hears is refused at once, as a player's game refuses a stranger's.
/// A join sent here fails at CONNECT in a moment, where an address nobody
/// listens on fails only when the connect's time is up.
class other_game_host {
public:
    other_game_host() {
        std::string error;
        if (!m_link.bind(0, error)) return;
        m_port = m_link.local_port();
        const qknet::PeerInfo own{"another game", qk1net::net_version(program_version), 1, "OTHER", ""};
        m_session = std::make_unique<qknet::Session>(m_link, m_game, own, qknet::Session::Tuning{}, true,
                                                     std::vector<unsigned char>{1, 2, 3});
        m_pulse = std::thread([this] {
            while (!m_stop.load()) {
                m_session->poll(qknet::steady_clock_ms());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    other_game_host(const other_game_host&) = delete;
    other_game_host& operator=(const other_game_host&) = delete;
    ~other_game_host() {
        m_stop.store(true);
        if (m_pulse.joinable()) m_pulse.join();
    }
    /// The loopback port it listens on; 0 when none could be had.
    int port() const { return m_port; }

private:
    qknet_test::ToyGame m_game;
    qknet::UdpLink m_link;
    std::unique_ptr<qknet::Session> m_session;
    std::atomic<bool> m_stop{false};
    std::thread m_pulse;
    int m_port = 0;
};

TEST(Qk1CodeMatch, HostedAndJoinedThroughTheMenusLeftThroughThePauseMenuThenAFailedConnectTriedAgain) {
    const private_display screen("1280x720x24");
    qklobby_test::LobbyServer lobby;
    ASSERT_TRUE(lobby.running()) << lobby.error();
    const other_game_host other;
    ASSERT_NE(other.port(), 0);
    // No rooms of the new kind at this lobby: creating one hosts a room as before, a code is entered as before.
    lobby.script("/v2/room/create", 404, "{\"error\":\"off\"}", 0, -1);
    lobby.script("/v2/room/enter", 404, "{\"error\":\"off\"}", 0, -1);
    romset_test::temp_folder work{"qk_code_match"};
    const auto folder = [&](const char* name, const char* player) {
        const fs::path data = work.path() / name / "data";
        // A board whose game takes a host's start settings, as in every match test.
        boot_program::extras more;
        more.default_options = true;
        more.input_sum = true;
        boot_program::write_folder(data, boot_program::main_image(0x1000000, more));
        std::ofstream(data / "settings.ini") << "online_name = " << player << "\n";
        return work.path() / name;
    };
    const fs::path a = folder("a", "ANN"), b = folder("b", "BO");
    const auto env = [&](const std::string& steps) {
        // No STUN server at this lobby: the name that can't be found ends each gathering's wait at once.
        return qk1_process::env_with({screen.env(), "QK_HIDDEN", "QK_WINDOW=1280x720", "QK_LANG=en",
                                      "QK_LOBBY=" + lobby.url(), "QK1_TEST_STUN=stun.invalid:3478", steps});
    };

    // A: the online page, right to CREATE ROOM, Enter, Enter on its CREATE; once the room is open (the page
    // asks to send its code) the page read. Once the match is over (B leaves) the kept room is open again:
    // the online page, read once it asks again.
    const std::string room_open = "shows:Send it to your opponent";
    const std::vector<std::pair<double, std::string>> a_steps = {
        {8.0, "open"},           {8.4, "key:right"},          {8.8, "key:enter"},    {9.6, "key:enter"},
        {0, room_open},          {0.5, "page"},               {1.0, "shot:hosting"}, {0.6, "over:open"},
        {0, "over:" + room_open}, {0.5, "over:page"},         {1.0, "over:shot:again_a"}};
    qk1_process::running host(a, qk1_process::at_1x({(a / "data").string()}), env(story(a_steps)));
    std::string code;
    ASSERT_TRUE(qklobby_test::eventually([&] { return !(code = code_on_screen(host.output())).empty(); }, event_wait_ms))
        << host.output();

    // B: the online page, right twice to ENTER CODE, Enter, the code typed; in the match the pause menu,
    // down to Leave the match, Enter, Stay moved off, Leave; then, once the match is over, the online page
    // and PLAY AGAIN, and once the connection failed, TRY AGAIN.
    const std::vector<std::pair<double, std::string>> b_steps = {
        {8.0, "open"}, {8.4, "key:right"}, {8.8, "key:right"}, {9.2, "key:enter"}, {10.0, "shot:code"},
        {10.6, "text:" + code.substr(0, 3) + "-" + code.substr(3)},
        {2.0, "match:key:esc"}, {2.3, "match:key:down"}, {2.6, "match:key:down"}, {2.9, "match:key:down"},
        {3.2, "match:key:enter"}, {3.5, "match:page"}, {3.8, "match:shot:leave"}, {4.1, "match:key:down"},
        {4.4, "match:key:enter"}, {1.0, "over:open"}, {0, "over:shows:MATCH OVER"}, {0.5, "over:page"},
        {1.0, "over:shot:over_b"}, {1.6, "over:key:enter"}, {0, "over:shows:COULDN'T CONNECT"},
        {0.5, "over:page"}, {1.0, "over:shot:couldnt"}, {1.6, "over:key:enter"}};
    qk1_process::running join(b, qk1_process::at_1x({(b / "data").string()}), env(story(b_steps)));
    const auto outputs = [&] { return "A:\n" + host.output() + "\nB:\n" + join.output(); };

    // B's next join, Play again after this match, is answered with the other game's host, which refuses it.
    // Scripted once B has connected, so long before B's Play again (the whole match and its end before it).
    ASSERT_TRUE(join.wait_for("online: connected ", event_wait_ms)) << outputs();
    lobby.script("/v1/join", 200,
                 "{\"token\":\"0123456789abcdef0123456789abcdef\",\"name\":\"ANN\",\"country\":\"DE\",\"relay\":\"\","
                 "\"cands\":[\"127.0.0.1:" + std::to_string(other.port()) + "\"]}");
    // B sees the match that ended, with its figures.
    ASSERT_TRUE(join.wait_for("test: page: Online: MATCH OVER", event_wait_ms)) << outputs();
    ASSERT_TRUE(join.wait_for("test: page: Online: COULDN'T CONNECT", event_wait_ms)) << outputs();
    // Try again joins A, hosting again.
    ASSERT_TRUE(qklobby_test::eventually([&] { return count_of(join.output(), "online: connected ") >= 2; }, event_wait_ms))
        << outputs();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last shot written whole
    host.close();
    join.close();
    const qk1_process::result h = host.finish(60000), j = join.finish(60000);
    EXPECT_EQ(h.exit_code, 0) << h.output;
    EXPECT_EQ(j.exit_code, 0) << j.output;

    // B's question: Leave the match? with Stay selected first.
    EXPECT_NE(page_line(j.output, "Leave the match?").find("Stay; Leave;"), std::string::npos) << j.output;
    // The match that ended, on B's side: A hosted (player 1, left), B joined; seconds, a loopback ping, direct,
    // and what Play again does.
    const std::string printed = code.substr(0, 3) + "-" + code.substr(3);
    const std::regex figures("MATCH OVER ANN (VS|\\d+ \xE2\x80\x93 \\d+) BO You left the match\\. 0:(\\d\\d) PLAYED "
                             "(\\d+) ms PING DIRECT CONNECTION PLAY AGAIN BACK (.*) Enter select Esc play solo");
    const std::string over = page_line(j.output, "MATCH OVER");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(over, m, figures)) << over;
    EXPECT_GE(std::stoi(m[2].str()), 2) << over;
    // The ping is a round trip the match measured, so shorter than the match; how short
    // a loopback's is depends on the machine (a loaded sanitizer build's exceeds 200 ms).
    EXPECT_LT(std::stoi(m[3].str()), 1000 * std::stoi(m[2].str())) << over;
    EXPECT_EQ(m[4].str(), "Play again joins " + printed + " as soon as ANN opens it");
    // A's room is kept for the next player: after the match its page shows the same code, open again.
    EXPECT_TRUE(h.says("online: the match with BO ended after ")) << h.output;
    const std::size_t ended = h.output.find("online: the match with BO ended after ");
    EXPECT_EQ(code_on_screen(h.output.substr(ended)), code) << h.output;
    // B's failure at CONNECT: the line and, on the picture, the red cross of the third step.
    EXPECT_NE(page_line(j.output, "COULDN'T CONNECT").find("COULDN'T CONNECT to ANN's room"), std::string::npos)
        << j.output;
    const png_check::picture couldnt = png_check::read((b / "build" / "story_couldnt.png").string());
    ASSERT_TRUE(couldnt.ok) << couldnt.error;
    EXPECT_GT(red_pixels(couldnt, 700, 736, 180, 220), 200) << "CONNECT marked bad";
    EXPECT_LT(red_pixels(couldnt, 396, 432, 180, 220), 20) << "CODE done, not bad";
    fs::create_directories(QK_MENU_SHOTS);
    for (const auto& [side, shot] : {std::pair{a, "hosting"}, std::pair{a, "again_a"}, std::pair{b, "code"},
                                     std::pair{b, "leave"}, std::pair{b, "over_b"}, std::pair{b, "couldnt"}}) {
        const fs::path p = side / "build" / ("story_" + std::string(shot) + ".png");
        EXPECT_TRUE(fs::exists(p)) << shot;
        std::error_code ignored;
        fs::copy_file(p, fs::path(QK_MENU_SHOTS) / ("program_code_match_" + std::string(shot) + ".png"),
                      fs::copy_options::overwrite_existing, ignored);
    }
}

}  // namespace
