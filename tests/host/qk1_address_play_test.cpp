// Playing by address as two players do it, with no online service running:
// A opens the online page, goes to More, Play by address, moves the port one
// up and hosts; B goes the same way to Join by address and spells 127.0.0.1
// and the port on the on-screen keyboard with a pad, then joins. They play
// (their state hashes agree), A leaves, and B's match-over page says Play
// again joins that address again. Both settings files keep what the pages set.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/media/png_check.h"
#include "core/romset/temp_folder.h"
#include "lobby_server.h"
#include "private_display.h"
#include "qk1_process.h"
#include "text_files.h"

namespace {

using qk1_process::event_wait_ms;

namespace fs = std::filesystem;

/// A file's text.
using host_test::text_of;

/// The story's switch: the steps a player takes, from 8 s one each 0.15 s (each acts in a pass of its own,
/// in order: their order is what counts), then "<seconds>:match:<step>" and "<seconds>:over:<step>" entries,
/// counted from the match on screen and from its end.
std::string story(const std::vector<std::string>& steps, const std::vector<std::string>& after) {
    std::string out = "QK1_TEST_STORY_AT=";
    double at = 8;
    for (const std::string& s : steps) {
        out += std::to_string(at) + ":" + s + ",";
        at += 0.15;
    }
    for (const std::string& s : after) out += s + ",";
    out.pop_back();
    return out;
}

/// From the online page to the address page: the browser's buttons end in More.
std::vector<std::string> to_address_page() {
    return {"open", "key:right", "key:right", "key:right", "key:right", "key:enter", "key:enter"};
}

/// The pad presses that spell the text on the join page's keyboard, whose first row is "0123456789.:AB".
std::vector<std::string> spelled_with_pad(const std::string& text) {
    static const std::string first_row = "0123456789.:AB";
    // X (delete, nothing typed yet) turns the page to pad mode before the first move.
    std::vector<std::string> out = {"pad:x"};
    int at = 0;
    for (const char c : text) {
        const int to = static_cast<int>(first_row.find(c));
        for (; at < to; ++at) out.push_back("pad:right");
        for (; at > to; --at) out.push_back("pad:left");
        out.push_back("pad:a");
    }
    return out;
}

TEST(Qk1AddressPlay, HostedFromTheAddressPageJoinedWithThePadPlayedAndOver) {
    const private_display screen("1280x720x24");
    romset_test::temp_folder work{"qk_address_play"};
    const int port = qk1_process::free_udp_port();
    ASSERT_GT(port, 1024);
    const std::string port_text = std::to_string(port);
    // Two data folders; the state follows the inputs, each side fights a script of its own.
    const auto folder = [&](const std::string& name, const std::string& settings, unsigned seed) {
        const fs::path f = work.path() / name;
        boot_program::extras more;
        more.default_options = true;
        more.input_sum = true;
        boot_program::write_folder(f / "data", boot_program::main_image(0x1000000, more));
        std::ofstream(f / "data" / "settings.ini") << settings;
        std::ofstream(f / "fight.txt") << "fight 4000 " << seed << "\n";
        return f;
    };
    const fs::path a = folder("a", "online_name = ANN\nonline_port = " + std::to_string(port - 1) + "\n", 11);
    const fs::path b = folder("b", "online_name = BO\n", 29);

    std::vector<std::string> host_steps = to_address_page();
    // Port (one up: the free port), then back up to Host by address.
    host_steps.insert(host_steps.end(), {"key:down", "key:down", "key:right", "key:up", "key:up", "key:enter",
                                         "shot:hosting"});
    std::vector<std::string> join_steps = to_address_page();
    join_steps.insert(join_steps.end(), {"key:down", "key:enter"});
    for (const std::string& s : spelled_with_pad("127.0.0.1:" + port_text)) join_steps.push_back(s);
    join_steps.insert(join_steps.end(), {"shot:join_pad", "pad:start"});
    // Once the match shows: the menu closed so that the fight's inputs go; once it is over and the online
    // page shows it, the page read.
    const std::vector<std::string> join_after = {"1:match:close", "0:over:shows:MATCH OVER", "0.5:over:page"};

    // No lobby: a loopback address where nothing answers, so the online home asks nobody outside.
    const auto env = [&](const fs::path& f, const std::string& story_switch) {
        return qk1_process::env_with({qk1_process::cpu_3d, screen.env(), "QK_LOBBY=http://127.0.0.1:9", "QK1_TEST_HASH_LOG=1",
                                      "QK_SCRIPT=" + (f / "fight.txt").string(), story_switch});
    };
    qk1_process::running host(a, qk1_process::at_1x({(a / "data").string()}),
                              env(a, story(host_steps, {"1:match:close"})));
    // The host waits on the port the page chose. The joiner starts then, as a player joins a host that is up:
    // its connection's time limit then counts the handshake, not the host's start, however slow that is.
    ASSERT_TRUE(host.wait_for("online: hosting on UDP port " + port_text + " (", event_wait_ms)) << host.output();
    qk1_process::running join(b, qk1_process::at_1x({(b / "data").string()}), env(b, story(join_steps, join_after)));
    // The joiner goes to the address it spelled (the log masks the address's last part).
    ASSERT_TRUE(join.wait_for("online: joining 127.0.0.x, port " + port_text, event_wait_ms)) << join.output();
    // They play: a few of the joiner's state hashes, each the host's too.
    const auto hashes = [](const std::string& output) {
        std::vector<std::string> lines;
        for (std::size_t at = output.find("online: (test) state hash of frame "); at != std::string::npos;
             at = output.find("online: (test) state hash of frame ", at + 1))
            lines.push_back(output.substr(at, output.find('\n', at) - at));
        return lines;
    };
    ASSERT_TRUE(qklobby_test::eventually([&] { return hashes(join.output()).size() >= 3; }, event_wait_ms)) << join.output();
    const std::string host_seen = host.output();
    int shared = 0;
    for (const std::string& line : hashes(join.output())) {
        const std::string frame = line.substr(0, line.rfind(':') + 1);  // "... state hash of frame N:"
        if (host_seen.find(line) != std::string::npos) ++shared;
        else if (host_seen.find(frame + " ") != std::string::npos) ADD_FAILURE() << "the sides differ: " << line;
    }
    EXPECT_GE(shared, 2) << host_seen;

    // A leaves; B's page after the match names the address Play again joins.
    host.close();
    const qk1_process::result h = host.finish(60000);
    const std::string note = "Play again joins 127.0.0.1:" + port_text + " again: ANN hosts first";
    EXPECT_TRUE(join.wait_for(note, 150000)) << join.output();
    join.close();
    const qk1_process::result j = join.finish(60000);
    EXPECT_EQ(h.exit_code, 0) << h.output;
    EXPECT_EQ(j.exit_code, 0) << j.output;
    EXPECT_TRUE(j.says("test: page: Online: MATCH OVER ")) << j.output;
    for (const char* word : {"Failed to ", "Invalid ", "Unknown "}) {
        EXPECT_FALSE(h.says(word)) << h.output;
        EXPECT_FALSE(j.says(word)) << j.output;
    }
    // What the pages set is in the settings files.
    EXPECT_NE(text_of(a / "data" / "settings.ini").find("online_port = " + port_text + "\n"), std::string::npos);
    EXPECT_NE(text_of(b / "data" / "settings.ini").find("online_address = 127.0.0.1:" + port_text + "\n"),
              std::string::npos);

    // The two screens kept for a person to look at.
    fs::create_directories(QK_MENU_SHOTS);
    for (const auto& [side, shot] : {std::pair{a, "hosting"}, std::pair{b, "join_pad"}}) {
        const fs::path p = side / "build" / ("story_" + std::string(shot) + ".png");
        const png_check::picture pic = png_check::read(p.string());
        ASSERT_TRUE(pic.ok) << shot << ": " << pic.error;
        fs::copy_file(p, fs::path(QK_MENU_SHOTS) / ("program_address_" + std::string(shot) + ".png"),
                      fs::copy_options::overwrite_existing);
    }
}

}  // namespace
