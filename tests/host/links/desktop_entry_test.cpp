// The scheme registered through a desktop entry: the Exec line's quoting
// read back by GLib's own parser (gio opens a link through the entry and the
// program gets its path and the link exactly), desktop-file-validate on the
// entry, the player's mimeapps.list kept line for line, and a registration
// written only when the entry opens another executable.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "child_process.h"
#include "link_processes.h"
#include "core/romset/temp_folder.h"
#include "host/links/desktop_entry.h"
#include "host/links/scheme.h"
#include "host/links/single_instance.h"
#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;
using romset_test::temp_folder;

// The outcomes of a registration the tests tell apart: this line when the entry and the list were
// written, the next one when a write failed, and an empty string when nothing was written and
// there is nothing to report.
const std::string written = "links: qk1varedi:// opens this program (desktop entry, this user)";
const std::string refused = "links: couldn't tell the desktop this program opens qk1varedi://";
// Ends with its own line feed, so the expected lists below can be put together by plain
// concatenation.
const std::string default_line = "x-scheme-handler/qk1varedi=qk1varedi.desktop\n";

using link_processes::write_text;

/// A program at the path that writes its own path and its arguments, one a line, to the file OUT names.
void write_argument_printer(const fs::path& path) {
    // The arguments go to a .part file that is then renamed, so whoever waits for $OUT to exist
    // never reads it half written. $0 is the path the program was started by, which shows whether
    // the Exec line's path survived its quoting. OUT comes from the environment that run() sets
    // and the launcher passes on.
    write_text(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$OUT.part\" && mv \"$OUT.part\" \"$OUT\"\n");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

/// The user's folders of a test desktop under one temporary folder.
struct test_desktop {
    // Declared before data and config because members are initialised in order and both are built
    // from its path.
    temp_folder home{"qk_links_desktop"};
    fs::path data = home.path() / "data";
    fs::path config = home.path() / "config";
    fs::path entry() const { return data / "applications" / "qk1varedi.desktop"; }
    fs::path mimeapps() const { return config / "mimeapps.list"; }
    // Hands the folders over as arguments, so this process's environment stays as it is; only the
    // last test goes through the variables.
    std::string register_for(const fs::path& exe) const {
        return links::register_desktop_scheme(exe.string(), data.string(), config.string());
    }
    /// A command with this desktop's folders; its exit code, its output in out.
    int run(std::vector<std::string> args, const std::string& out_file, std::string& out) const {
        // One output file serves every command, so it is removed first: a command that wrote
        // nothing can't be judged by the previous one's output.
        const fs::path output = home.path() / "tool_output.txt";
        fs::remove(output);
        // env sets the variables for the child alone. The two system search lists point to a
        // folder that is never made, so entries and defaults installed on the machine can't answer
        // in place of the test's own. out_file may be empty for tools that start no program.
        std::vector<std::string> command = {"/usr/bin/env", "HOME=" + home.path().string(),
                                            "XDG_DATA_HOME=" + data.string(), "XDG_CONFIG_HOME=" + config.string(),
                                            "XDG_DATA_DIRS=" + (home.path() / "none").string(),
                                            "XDG_CONFIG_DIRS=" + (home.path() / "none").string(), "OUT=" + out_file};
        command.insert(command.end(), args.begin(), args.end());
        const int code = test_child::run(command, output);
        out = test_child::read_file(output);
        return code;
    }
};

// Two layers of escaping add up. Quoting puts a backslash before a double quote, backtick, dollar
// or backslash, then the entry's string rules double each backslash: /a"b gets two before the
// quote, and the one backslash in /a\b becomes four. A percent sign is doubled and brings env in
// front. Control characters, bytes that aren't valid UTF-8 and an empty path give no value at all.
TEST(DesktopEntry, TheExecValueQuotesAndEscapesAsEntriesWant) {
    // Some literals are split, as in "\xC3\xBC" "ber", because a hex escape would otherwise take
    // the following b and e as further digits.
    const struct {
        const char* path;
        std::optional<std::string> exec;
    } cases[] = {
        {"/usr/games/qk1", R"("/usr/games/qk1" %u)"},
        {"/my games/qk1", R"("/my games/qk1" %u)"},
        {"/a\"b", R"("/a\\"b" %u)"},
        {"/a`b", R"("/a\\`b" %u)"},
        {"/a$b", R"("/a\\$b" %u)"},
        {"/a\\b", R"("/a\\\\b" %u)"},
        {"/100%", R"(env "/100%%" %u)"},
        {"/a%u b/qk1", R"(env "/a%%u b/qk1" %u)"},
        {"/a'b;c|d&e*f?g#h(i)<j>~k", R"("/a'b;c|d&e*f?g#h(i)<j>~k" %u)"},
        {"/Spiele/\xC3\xBC" "ber", "\"/Spiele/\xC3\xBC" "ber\" %u"},
        {"/a\nb", std::nullopt},
        {"/a\tb", std::nullopt},
        {"/a\x7F", std::nullopt},
        {"/latin1/\xFC" "ber", std::nullopt},
        {"/cut/\xC3", std::nullopt},
        {"/overlong/\xC0\xAF", std::nullopt},
        {"/surrogate/\xED\xA0\x80", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(links::exec_value(c.path), c.exec) << c.path;
}

// The new line goes directly under the group's header, and an older line for the same key in that
// group is dropped even when it has spaces around its equals sign. Without the group, a blank line
// and the group are added at the end, after a missing last line feed is supplied. The same key in
// another group is an association, not the default, and stays.
TEST(DesktopEntry, MimeappsListKeepsEveryOtherLine) {
    const struct {
        const char* why;
        std::string before;
        std::string after;
    } cases[] = {
        {"no list yet", "", "[Default Applications]\n" + default_line},
        {"a list without the group", "[Added Associations]\ntext/plain=ed.desktop;\n",
         "[Added Associations]\ntext/plain=ed.desktop;\n\n[Default Applications]\n" + default_line},
        {"no line end at the end", "[Added Associations]\na=b",
         "[Added Associations]\na=b\n\n[Default Applications]\n" + default_line},
        {"the group with other defaults", "[Default Applications]\ntext/html=web.desktop\n",
         "[Default Applications]\n" + default_line + "text/html=web.desktop\n"},
        {"another default replaced, the same key elsewhere kept",
         "# mine\n[Added Associations]\nx-scheme-handler/qk1varedi=old.desktop;\n[Default Applications]\n"
         "text/html=web.desktop\nx-scheme-handler/qk1varedi = old.desktop\nimage/png=view.desktop\n",
         "# mine\n[Added Associations]\nx-scheme-handler/qk1varedi=old.desktop;\n[Default Applications]\n" +
             default_line + "text/html=web.desktop\nimage/png=view.desktop\n"},
        {"Windows line ends left as they were", "[Default Applications]\r\ntext/html=web.desktop\r\n",
         "[Default Applications]\r\n" + default_line + "text/html=web.desktop\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(links::with_default_handler(c.before), c.after) << c.why;
}

TEST(DesktopEntry, GlibOpensALinkThroughTheEntryWithThePathAndTheLinkIntact) {
    test_desktop d;
    // Every character the Exec line has to quote, in the program's folder.
    const fs::path exe = d.home.path() / "we ird \"q\" $HOME `x` \\n 'a' ;|&<>~*?#()" / "qk1";
    write_argument_printer(exe);
    // A default for another type, there beforehand, to show further down that registering adds to
    // the list and does not replace it.
    write_text(d.mimeapps(), "[Default Applications]\ntext/html=web.desktop\n");
    EXPECT_EQ(d.register_for(exe), written);

    std::string out;
    EXPECT_EQ(d.run({QK_DESKTOP_FILE_VALIDATE, d.entry().string()}, "", out), 0) << out;
    EXPECT_EQ(out, "") << "no warnings either";
    EXPECT_EQ(d.run({QK_GIO, "mime", "x-scheme-handler/qk1varedi"}, "", out), 0) << out;
    // Shows that GLib reads the handler from the list before the opening below depends on it.
    EXPECT_NE(out.find("Default application for “x-scheme-handler/qk1varedi”: qk1varedi.desktop"),
              std::string::npos)
        << out;

    const fs::path printed = d.home.path() / "arguments.txt";
    // gio may return before the program it launched has written its file, hence the wait on the
    // next line.
    EXPECT_EQ(d.run({QK_GIO, "open", "qk1varedi://qk1/join/ABC-DEF"}, printed.string(), out), 0) << out;
    ASSERT_TRUE(link_processes::eventually([&] { return fs::exists(printed); }, 60000)) << out;
    // Exactly two lines: the path whole despite its spaces and quotes, and the link as a single
    // argument.
    EXPECT_EQ(test_child::read_file(printed), exe.string() + "\nqk1varedi://qk1/join/ABC-DEF\n");
    EXPECT_EQ(test_child::read_file(d.mimeapps()), "[Default Applications]\n" + default_line +
                                                       "text/html=web.desktop\n");

    // A percent sign is written doubled, as the entry's checker wants it; GLib looks
    // the program up before it turns "%%" back into "%", so env starts it, and the
    // path and the link come through whole.
    test_desktop percent;
    // The folder's name holds a literal %u, which looks like the field code for the link. Doubled
    // to %%u it must stay part of the path, and only the %u at the end of the Exec line is
    // replaced.
    const fs::path percent_exe = percent.home.path() / "100% %u" / "qk1";
    write_argument_printer(percent_exe);
    EXPECT_EQ(percent.register_for(percent_exe), written);
    EXPECT_EQ(percent.run({QK_DESKTOP_FILE_VALIDATE, percent.entry().string()}, "", out), 0) << out;
    EXPECT_EQ(out, "") << "no warnings either";
    const fs::path percent_printed = percent.home.path() / "arguments.txt";
    EXPECT_EQ(percent.run({QK_GIO, "open", "qk1varedi://qk1/watch/ABC-DEF"}, percent_printed.string(), out), 0) << out;
    ASSERT_TRUE(link_processes::eventually([&] { return fs::exists(percent_printed); }, 60000)) << out;
    EXPECT_EQ(test_child::read_file(percent_printed), percent_exe.string() + "\nqk1varedi://qk1/watch/ABC-DEF\n");
}

TEST(DesktopEntry, AListThePlayerKeptPrivateStaysPrivate) {
    test_desktop d;
    write_text(d.mimeapps(), "[Default Applications]\ntext/html=web.desktop\n");
    fs::permissions(d.mimeapps(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(d.register_for(d.home.path() / "one" / "qk1"), written);
    // Changing the list must keep its mode: readable and writable by the owner, with nothing added
    // for group or others.
    EXPECT_EQ(fs::status(d.mimeapps()).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
    // The list was really changed, so the unchanged mode above isn't just that of an untouched
    // file.
    EXPECT_NE(test_child::read_file(d.mimeapps()).find("x-scheme-handler/qk1varedi="), std::string::npos);
}

TEST(DesktopEntry, TheEntryIsWrittenOnlyWhenItOpensAnotherExecutable) {
    test_desktop d;
    const fs::path first = d.home.path() / "one" / "qk1";
    const fs::path moved = d.home.path() / "two" / "qk1";
    EXPECT_EQ(d.register_for(first), written);
    const std::string entry = test_child::read_file(d.entry());
    // The leading line feed pins each key to the start of a line, so a longer key with the same
    // ending can't match.
    EXPECT_NE(entry.find("\nExec=\"" + first.string() + "\" %u\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/qk1varedi;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nNoDisplay=true\n"), std::string::npos) << entry;

    // The same place again: nothing written, not even the default the player changed since.
    write_text(d.mimeapps(), "[Default Applications]\nx-scheme-handler/qk1varedi=mine.desktop\n");
    // What decides is the executable the entry opens, not the list's default, so a player who
    // chose another handler keeps it as long as the program stays where it is.
    EXPECT_EQ(d.register_for(first), "");
    EXPECT_EQ(test_child::read_file(d.mimeapps()), "[Default Applications]\nx-scheme-handler/qk1varedi=mine.desktop\n");

    // Moved: both written again.
    EXPECT_EQ(d.register_for(moved), written);
    EXPECT_NE(test_child::read_file(d.entry()).find("Exec=\"" + moved.string() + "\" %u"), std::string::npos);
    // A move takes the default back: mine.desktop, set by the player above, is replaced.
    EXPECT_EQ(test_child::read_file(d.mimeapps()), "[Default Applications]\n" + default_line);

    // A path no entry can carry: nothing written, nothing said.
    EXPECT_EQ(d.register_for(d.home.path() / "new\nline" / "qk1"), "");
    // The entry still opens the moved program; the path with a line feed neither overwrote nor
    // emptied it.
    EXPECT_NE(test_child::read_file(d.entry()).find(moved.string()), std::string::npos);
}

TEST(DesktopEntry, AListKeptThroughALinkIsChangedWhereItLies) {
    test_desktop d;
    const fs::path real = d.home.path() / "dotfiles" / "mimeapps.list";
    write_text(real, "[Default Applications]\ntext/html=web.desktop\n");
    // The config folder has to exist before a link can be made in it.
    fs::create_directories(d.config);
    fs::create_symlink(real, d.mimeapps());
    EXPECT_EQ(d.register_for(d.home.path() / "qk1"), written);
    // Renaming a new file over the link's own name would leave a plain file here and the player's
    // real list unchanged, so both sides are checked.
    EXPECT_TRUE(fs::is_symlink(d.mimeapps()));
    EXPECT_EQ(test_child::read_file(real), "[Default Applications]\n" + default_line + "text/html=web.desktop\n");
}

TEST(DesktopEntry, AFolderThatCannotBeWrittenIsSaidAndLosesNothing) {
    test_desktop d;
    // The config home is a file: the list can't be made; the entry written before it stays.
    write_text(d.config, "not a folder");
    EXPECT_EQ(d.register_for(d.home.path() / "qk1"), refused);
    // The entry lies under the data folder, which can be written, so it is there although the
    // registration as a whole is reported as failed.
    EXPECT_TRUE(fs::exists(d.entry()));
    EXPECT_EQ(test_child::read_file(d.config), "not a folder");
    // The list's name is a folder: it is not replaced.
    fs::remove(d.config);
    fs::create_directories(d.mimeapps() / "kept");
    // A different path from the one above: the entry left by the first try already opens that one,
    // and a registration is only written for another executable.
    EXPECT_EQ(d.register_for(d.home.path() / "other" / "qk1"), refused);
    EXPECT_TRUE(fs::is_directory(d.mimeapps() / "kept"));
    for (const fs::directory_entry& e : fs::directory_iterator(d.config))
        EXPECT_EQ(e.path().filename(), "mimeapps.list") << "no temporary file left";
}

TEST(DesktopEntry, TheUsersFoldersComeFromXdgElseHome) {
    test_desktop d;
    const fs::path home = d.home.path() / "home";
    const fs::path home_entry = home / ".local/share/applications/qk1varedi.desktop";
    const fs::path home_list = home / ".config/mimeapps.list";
    const struct {
        const char* why;
        // Unset and empty are separate cases: nothing removes the variable, while "" sets it to an
        // empty value. Both must lead to the folder under HOME, as must a relative path.
        std::optional<std::string> data_home;  ///< nothing: unset
        std::optional<std::string> config_home;
        fs::path entry;
        fs::path list;
    } cases[] = {
        {"both set", d.data.string(), d.config.string(), d.entry(), d.mimeapps()},
        {"unset: under HOME", std::nullopt, std::nullopt, home_entry, home_list},
        {"empty or relative: under HOME", "", "relative/config", home_entry, home_list},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each row starts with no entry. The last two rows share the folders under HOME and
        // register the same executable, so an entry left by one would make the next return an
        // empty string.
        for (const fs::path& p : {d.data, d.config, home}) fs::remove_all(p);
        // HOME points into the temporary folder in every row, so a fallback never reaches the real
        // user's folders.
        scoped_env h("HOME", home.c_str());
        scoped_env x1("XDG_DATA_HOME", c.data_home ? c.data_home->c_str() : nullptr);
        scoped_env x2("XDG_CONFIG_HOME", c.config_home ? c.config_home->c_str() : nullptr);
        EXPECT_EQ(links::register_scheme(), written);
        EXPECT_TRUE(fs::exists(c.entry));
        EXPECT_TRUE(fs::exists(c.list));
    }
    // No HOME and no XDG folders: nothing registered, nothing said.
    scoped_env h("HOME", nullptr);
    scoped_env x1("XDG_DATA_HOME", nullptr);
    scoped_env x2("XDG_CONFIG_HOME", nullptr);
    // With no folder to write to, the result is the same empty string as when the entry is already
    // right, not the refusal.
    EXPECT_EQ(links::register_scheme(), "");
}

}  // namespace
