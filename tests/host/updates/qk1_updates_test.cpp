// The program's release check end to end: a test run pointed at the test
// lobby's HTTPS port asks once, keeps the newer release in settings.ini and
// tells the player; a second start the same day asks nothing, and the pause
// menu's row opens the release's page through a stand-in browser.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/board/boot_program.h"
#include "host/qk1_process.h"
#include "updates_support.h"

namespace {

namespace fs = std::filesystem;
using namespace updates_test;

std::string read_text(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

/// The value of a key in settings.ini's text; empty when absent.
std::string setting(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key + " = ")) return line.substr(key.size() + 3);
    return {};
}

/// A working folder: the ROM folder as the data folder, and a stand-in
/// browser that writes down the addresses it is given.
struct run_folder {
    romset_test::temp_folder work{"qk_updates_run"};
    fs::path roms = work.path() / "roms";
    fs::path bin = work.path() / "bin";
    fs::path opened = work.path() / "opened.txt";

    run_folder() {
        boot_program::write_folder(roms);
        fs::create_directories(bin);
        const fs::path opener = bin / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
        ::chmod(opener.c_str(), 0755);
    }

    std::vector<std::string> env(std::vector<std::string> more) const {
        const char* path = std::getenv("PATH");
        more.insert(more.end(), {qk1_process::cpu_3d, "QK_SAVE=1",
                                 "QK1_UPDATE_URL=" + lobby().url(Port::https) + "/test/release",
                                 // The program trusts the lobby's test CA as it would a public one.
                                 "SSL_CERT_FILE=" + lobby().ca_file(),
                                 "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"),
                                 // No desktop bus: the browser is started as a program.
                                 "DBUS_SESSION_BUS_ADDRESS"});
        return qk1_process::env_with(std::move(more));
    }
};

using Qk1Updates = LobbyTest;

TEST_F(Qk1Updates, AsksOnceADayKeepsTheReleaseAndItsRowOpensThePage) {
    run_folder f;
    std::ofstream(f.roms / "settings.ini") << "update_checked = 0\n";
    const s64 before = static_cast<s64>(std::time(nullptr));

    // The first start asks, keeps the release and tells it.
    {
        qk1_process::running run(f.work.path(), {f.roms.string()}, f.env({"QK_QUIT_AFTER=1000000"}));
        ASSERT_TRUE(run.wait_for("updates: the note said (v2.0.0 is out)\n", 60000)) << run.output();
        run.close();
        const qk1_process::result r = run.finish(30000);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.count_lines("updates: asking the test's address"), 1) << r.output;
        EXPECT_EQ(r.count_lines("updates: v2.0.0 is out (this is v1.9.0)"), 1) << r.output;
        EXPECT_EQ(r.count_lines("updates: the note said (v2.0.0 is out)"), 1) << r.output;
    }
    const std::vector<qknet::json::Value> asked = qklobby_test::requests_to(lobby().log(), "/test/release");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(header_values(asked[0], "user-agent"), std::vector<std::string>{agent});
    const std::string saved = read_text(f.roms / "settings.ini");
    EXPECT_EQ(setting(saved, "update_check"), "1");
    EXPECT_EQ(setting(saved, "update_tag"), "v2.0.0");
    EXPECT_EQ(setting(saved, "update_url"), page + "v2.0.0");
    EXPECT_EQ(setting(saved, "update_seen"), "v2.0.0");
    const s64 checked = std::atoll(setting(saved, "update_checked").c_str());
    EXPECT_GE(checked, before);
    EXPECT_LE(checked, static_cast<s64>(std::time(nullptr)));

    // The same day: nothing asked, no toast; the menu's row (Resume, up to
    // Quit, up to the row) opens the page.
    const qk1_process::result r = qk1_process::run(
        f.work.path(), {f.roms.string()},
        f.env({qk1_process::step_hz, "QK_QUIT_AFTER=70", "QK_MENU_KEYS=esc,up,up,enter"}));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.count_lines("updates: checked less than a day ago (v2.0.0 was out)"), 1) << r.output;
    EXPECT_FALSE(r.says("updates: asking")) << r.output;
    EXPECT_FALSE(r.says("updates: the note said")) << r.output;
    const std::string release_page = page + "v2.0.0";
    EXPECT_EQ(r.count_lines("updates: opened " + release_page), 1) << r.output;
    EXPECT_EQ(qklobby_test::requests_to(lobby().log(), "/test/release").size(), 1u);
    EXPECT_TRUE(eventually([&f] { return fs::exists(f.opened); }, 20000));
    EXPECT_TRUE(eventually([&f, &release_page] { return read_text(f.opened) == release_page + "\n"; }, 20000))
        << read_text(f.opened);
    // The picture with the row selected, kept for a person to look at.
    fs::create_directories(QK_MENU_SHOTS);
    fs::copy_file(f.work.path() / "build" / "host_window.png", fs::path(QK_MENU_SHOTS) / "update_row_program.png",
                  fs::copy_options::overwrite_existing);
}

} // namespace
