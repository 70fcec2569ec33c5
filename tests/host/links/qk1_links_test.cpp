// The link handed over between two real copies of the program, opened as a
// player opens it: a running qk1 (the synthetic boot program's ROM folder,
// the test lobby, a display of its own) has registered the scheme for a
// user whose home is a temporary folder; xdg-open, on a desktop that opens
// links with GLib's gio, starts a second qk1 through that desktop entry; the
// second hands the link over and ends with exit code 0 before its log would
// open; the first, its player's name in its settings, takes the link, enters
// the room the link names and shows the room's page.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/board/boot_program.h"
#include "core/romset/temp_folder.h"
#include "host/links/single_instance.h"
#include "link_processes.h"
#include "lobby_server.h"
#include "netgame/choice_codes.h"
#include "version/version.h"
#include "host/private_display.h"
#include "host/qk1_process.h"

namespace {

namespace fs = std::filesystem;
using link_processes::eventually;

/// An orphaned descendant that ended: its name and exit code (-1: no normal exit).
struct ended_process {
    pid_t pid = 0;
    std::string name;
    int exit_code = -1;
};

/// Reaps, as the children's subreaper, every process that ended but `keep`;
/// the first whose name is `name`, within ms.
ended_process reap_until(const std::string& name, pid_t keep, int ms) {
    ended_process found;
    eventually(
        [&] {
            siginfo_t info{};
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0 ||
                info.si_pid == keep)
                return false;
            // A zombie still tells its name.
            std::string comm = test_child::read_file("/proc/" + std::to_string(info.si_pid) + "/comm");
            if (!comm.empty() && comm.back() == '\n') comm.pop_back();
            ::waitpid(info.si_pid, nullptr, 0);
            if (comm != name) return false;
            found = {info.si_pid, comm, info.si_code == CLD_EXITED ? info.si_status : -1};
            return true;
        },
        ms);
    return found;
}

TEST(Qk1Links, XdgOpenHandsTheLinkToTheRunningCopy) {
    romset_test::temp_folder work("qk_links_run");
    // The running copy's data folder holds the ROM images; the copy the opener
    // starts finds it through QK_DATA, so that it hands the link over before it
    // opens its log.
    const fs::path home = work.path() / "home", data = work.path() / "data";
    boot_program::write_folder(data);
    fs::create_directories(home);
    // No release check from a run that is not a test run; a name, so that a room is entered at once.
    std::ofstream(data / "settings.ini") << "update_check = 0\nonline_name = ANN\n";
    qklobby_test::LobbyServer lobby;
    ASSERT_TRUE(lobby.running()) << lobby.error();
    // The room the link names, made by another player of this version.
    qknet::json::Value made;
    ASSERT_TRUE(qknet::json::parse(
        lobby.control("POST", "/v2/room/create",
                      R"({"game":"qk1","version":")" + qk1net::net_version(program_version) +
                          R"(","content":"0000000000000000","name":"BOB","cands":[]})"),
        made));
    const std::string code = made.get("code").string();
    ASSERT_EQ(code.size(), 6u);
    const std::string printed = code.substr(0, 3) + "-" + code.substr(3);
    private_display display("1280x720x24");

    // Both copies and the opener see one user's desktop; the first registers the
    // scheme, so it is no hidden test run.
    const std::vector<std::string> desktop = {
        display.env(), "HOME=" + home.string(), "XDG_CURRENT_DESKTOP=GNOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
        "XDG_DATA_DIRS=/usr/share", "QK_DATA=" + data.string(), "QK_HIDDEN", "QK_QUIT_AFTER",
        "SDL_AUDIO_DRIVER=dummy", "SDL_RENDER_DRIVER=software", "QK_3D=cpu", "QK_LOBBY=" + lobby.url()};
    qk1_process::running first(work.path(), {data.string()}, desktop);
    ASSERT_TRUE(first.wait_for("links: qk1varedi:// opens this program (desktop entry, this user)\n", 120000))
        << first.output();
    EXPECT_EQ(links::read_all(links::pid_file(data.string())), std::to_string(first.pid()));

    const fs::path entry = home / ".local/share/applications/qk1varedi.desktop";
    const fs::path tool_output = work.path() / "tool.txt";
    EXPECT_EQ(test_child::run({QK_DESKTOP_FILE_VALIDATE, entry.string()}, tool_output), 0)
        << test_child::read_file(tool_output);
    EXPECT_EQ(test_child::read_file(tool_output), "");

    // The copy the opener starts is orphaned when gio ends: this test takes it in to learn its exit code.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::vector<std::string> open = {"/usr/bin/env", "-C", work.path().string()};
    // env takes its unsets before its settings.
    for (const std::string& e : desktop)
        if (e.find('=') == std::string::npos) open.push_back("--unset=" + e);
    for (const std::string& e : desktop)
        if (e.find('=') != std::string::npos) open.push_back(e);
    open.insert(open.end(), {QK_XDG_OPEN, "qk1varedi://qk1/join/" + printed});
    const auto opened = std::chrono::steady_clock::now();
    const int opener = test_child::run(open, tool_output);
    const ended_process second = reap_until("qk1", first.pid(), 60000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_EQ(opener, 0) << test_child::read_file(tool_output);
    ASSERT_NE(second.pid, 0) << "no second copy ended: " << test_child::read_file(tool_output);
    EXPECT_EQ(second.exit_code, 0);
    std::printf("xdg-open to the second copy's end: %.2f s\n", seconds);
    // It handed the link over before anything was written: no log in the data folder.
    EXPECT_FALSE(fs::exists(data / "log.txt"));

    ASSERT_TRUE(first.wait_for("links: join " + code, 120000)) << first.output();
    EXPECT_FALSE(fs::exists(links::link_file(data.string())));
    // The name was set: the room is entered at once, no name page first.
    ASSERT_TRUE(first.wait_for("online: Rooms 2: in room " + printed + " (member ", 120000)) << first.output();

    // The window as the player sees it, for a person to look at.
    const fs::path pictures = QK_LINKS_PICTURES;
    fs::create_directories(pictures);
    const fs::path shot = pictures / "link_followed.png";
    const std::string display_name = display.env().substr(8);
    EXPECT_TRUE(eventually(
        [&] {
            return test_child::run({QK_IMPORT, "-display", display_name, "-window", "root", shot.string()},
                                   tool_output) == 0;
        },
        30000))
        << test_child::read_file(tool_output);

    first.close();
    const qk1_process::result r = first.finish(60000);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(fs::exists(links::pid_file(data.string()))) << "the claim goes at shut-down";
}

TEST(Qk1Links, TestRunsAndSecondCopiesWithoutAHandOff) {
    romset_test::temp_folder work("qk_links_runs");
    const fs::path home = work.path() / "home", data = work.path() / "data";
    boot_program::write_folder(data);
    fs::create_directories(home);
    const std::string folder = data.string();
    const std::vector<std::string> env =
        qk1_process::env_with({"HOME=" + home.string(), "XDG_DATA_HOME", "XDG_CONFIG_HOME", qk1_process::cpu_3d});
    auto with = [&](const std::string& more) {
        std::vector<std::string> e = env;
        e.push_back(more);
        return e;
    };
    const auto claim_is = [&](pid_t pid) {
        return eventually([&] { return links::read_all(links::pid_file(folder)) == std::to_string(pid); }, 60000);
    };

    // A test run started with a link and no copy running: it follows its own link
    // from pass 60, and leaves the player's desktop alone.
    qk1_process::result r = qk1_process::run(work.path(), {folder, "qk1varedi://QK1/watch/abc-def"},
                                             with("QK_QUIT_AFTER=70"));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(r.says("\nlinks: watch ABCDEF")) << r.output;
    EXPECT_FALSE(r.says("handed")) << r.output;
    EXPECT_FALSE(r.says("opens this program")) << r.output;
    EXPECT_FALSE(fs::exists(home / ".local")) << "no desktop entry from a test run";
    EXPECT_FALSE(fs::exists(links::pid_file(folder)));

    qk1_process::running first(work.path(), {folder}, env);
    ASSERT_TRUE(claim_is(first.pid())) << first.output();

    // A second copy with a link of no use hands nothing over: it runs and says so from pass 60.
    r = qk1_process::run(work.path(), {folder, "qk1varedi://qk1/host/ABCDEF"}, with("QK_QUIT_AFTER=70"));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(r.says("\nlinks: not a link this game takes: qk1varedi://qk1/host/ABCDEF\n")) << r.output;
    EXPECT_EQ(links::read_all(links::pid_file(folder)), std::to_string(first.pid())) << "the claim stays the first's";

    // A second copy without a link runs beside the first and takes the claim once the first is gone.
    qk1_process::running second(work.path(), {folder}, env);
    ASSERT_TRUE(second.wait_for("render state (the start)", 120000)) << second.output();
    EXPECT_EQ(links::read_all(links::pid_file(folder)), std::to_string(first.pid()));
    first.close();
    EXPECT_EQ(first.finish(60000).exit_code, 0);
    EXPECT_TRUE(claim_is(second.pid())) << second.output();
    second.close();
    EXPECT_EQ(second.finish(60000).exit_code, 0);
    EXPECT_FALSE(fs::exists(links::pid_file(folder)));
}

}  // namespace
