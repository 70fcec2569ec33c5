// The online menus in the program, as a player reaches them: the pause menu's
// Online row opens the online page, QUICK MATCH asks for a name first, the
// name is typed on the on-screen keyboard with the pad, then with keys and the
// clipboard, Start saves it and the quick match goes out; the lobby refuses it
// and the page says the match couldn't connect. In four languages at two
// window sizes, each pair a test of its own; the pictures are kept for a
// person to look at.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/board/boot_program.h"
#include "core/media/png_check.h"
#include "core/romset/temp_folder.h"
#include "host/menu/menu_gold.h"
#include "lobby_server.h"
#include "private_display.h"
#include "qk1_process.h"
#include "text_files.h"
#include "tr/language.h"
#include "tr/lookup.h"
#include "tr/messages.h"

namespace {

using qk1_process::event_wait_ms;

namespace fs = std::filesystem;

/// The language's index among the translations (0 English).
int language_index(const std::string& code) {
    for (int i = 0; i < tr::table_count; ++i)
        if (code == tr::language_code(i)) return i;
    return 0;
}

/// The story: keys and pad buttons as a player presses them, a shot after each step worth seeing.
std::string story(const std::string& lang) {
    std::vector<std::string> steps = {"key:esc"};                  // the pause menu
    for (int i = 0; i < 5; ++i) steps.push_back("key:down");        // to its Online row
    steps.insert(steps.end(), {"key:enter", "shot:online",          // the online page
                               "key:enter",                         // QUICK MATCH: a name first
                               "pad:a"});                           // A, from the first key
    for (int i = 0; i < 13; ++i) steps.push_back("pad:right");      // over to N
    steps.insert(steps.end(), {"pad:a", "pad:a", "shot:name_pad",   // ANN
                               "text: LE", "key:backspace",         // ANN L, typed
                               "clip:EE", "paste", "shot:name_keys", // ANN LEE, pasted
                               "pad:start",                         // saved: the match goes out
                               // the lobby's refusal on the page, however long gathering and asking take
                               std::string("shows:") + tr::lookup(tr::COULDNT_CONNECT, language_index(lang)),
                               "shot:couldnt"});
    // From 8 s a step each 0.4 s, a shot a second: each acts in a pass of its own, in order, and what it
    // pressed is handled in that pass, so only the lobby's answer is waited for; the entries after it count
    // from the pass its page showed.
    std::string out = "QK1_TEST_STORY_AT=";
    double at = 8;
    for (const std::string& s : steps) {
        const bool shows = s.starts_with("shows:");
        out += std::to_string(shows ? 0 : at) + ":" + s + ",";
        at = shows ? 1.0 : at + (s.starts_with("shot:") ? 1.0 : 0.4);
    }
    out.pop_back();
    return out;
}

using host_test::text_of;

/// One language at one window size a test: they run side by side.
struct Qk1OnlineMenus : testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(Qk1OnlineMenus, ANameTypedWithThePadAndKeysThenAQuickMatchTheLobbyRefuses) {
    const private_display screen("1280x720x24");
    const char* const shots[] = {"online", "name_pad", "name_keys", "couldnt"};
    const auto [lang, size] = GetParam();
    {
        const std::string where = std::string(lang) + "_" + size;
        SCOPED_TRACE(where);
        qklobby_test::LobbyServer lobby;
        ASSERT_TRUE(lobby.running()) << lobby.error();
        // The quick match's request is turned down: the lobby is busy.
        lobby.script("/v1/random", 400, "{\"error\":\"busy\"}");
        romset_test::temp_folder work{"qk_online_menus"};
        const fs::path data = work.path() / "data";
        boot_program::write_folder(data);
        qk1_process::running run(
            work.path(), {data.string()},
            qk1_process::env_with({screen.env(), "QK_HIDDEN", "QK_WINDOW=" + std::string(size),
                                   "QK_LANG=" + std::string(lang), "QK_LOBBY=" + lobby.url(), story(lang)}));
        const fs::path last = work.path() / "build" / "story_couldnt.png";
        // A bound a sanitizer build on a loaded machine meets.
        const bool done = qklobby_test::eventually([&] { return fs::exists(last); }, event_wait_ms);
        // The picture step writes a shot whole before the pass goes on.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        run.close();
        const qk1_process::result r = run.finish(60000);
        ASSERT_TRUE(done) << "no couldnt shot: " << r.output;
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_FALSE(r.says("menu: couldn't load")) << r.output;
        // The UI library's own lines (unprefixed) on markup and style it can't take.
        for (const char* word : {"Failed to ", "Invalid ", "Unknown "}) EXPECT_FALSE(r.says(word)) << r.output;
        // The name went through the cleaning into the settings; the match went out under it.
        EXPECT_NE(text_of(data / "settings.ini").find("online_name = ANN LEE\n"), std::string::npos)
            << text_of(data / "settings.ini");
        bool asked = false;
        for (const qknet::json::Value& q : qklobby_test::requests_to(lobby.log(), "/v1/random"))
            asked = asked || q.get("body").string().find("ANN LEE") != std::string::npos;
        EXPECT_TRUE(asked) << r.output;

        fs::create_directories(QK_MENU_SHOTS);
        for (const char* s : shots) {
            const fs::path shot = work.path() / "build" / ("story_" + std::string(s) + ".png");
            const png_check::picture p = png_check::read(shot.string());
            ASSERT_TRUE(p.ok) << s << ": " << p.error;
            EXPECT_EQ(std::to_string(p.width) + "x" + std::to_string(p.height), size) << s;
            // The focus shows: the selected button's gold.
            EXPECT_GT(menu_test::gold_pixels(p.pixels.data(), p.width, p.height, 0, p.width, 0, p.height), 200)
                << s;
            fs::copy_file(shot, fs::path(QK_MENU_SHOTS) / ("program_" + std::string(s) + "_" + where + ".png"),
                          fs::copy_options::overwrite_existing);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, Qk1OnlineMenus,
                         testing::Combine(testing::Values("en", "de", "ja", "zh-Hans"),
                                          testing::Values("1280x720", "800x600")),
                         [](const testing::TestParamInfo<std::tuple<const char*, const char*>>& i) {
                             std::string name = std::string(std::get<0>(i.param)) + "_" + std::get<1>(i.param);
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
