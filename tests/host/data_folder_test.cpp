// Folder texts the player types or passes: quotes, the home folder, relative
// texts against a base, trailing separators.
#include <gtest/gtest.h>

#include "core/v60/v60_fixture.h"  // scoped_env
#include "host/data_folder.h"

namespace {

TEST(ResolveFolderText, MakesAnAbsoluteCleanPath) {
    const scoped_env home("HOME", "/home/player");
    struct case_ {
        const char* text;
        const char* base;
        const char* expected;
    };
    const case_ cases[] = {
        {"\"/data/my roms\"", "", "/data/my roms"},
        {"'/data/roms'  \t", "", "/data/roms"},
        {"\"/data/roms", "", "\"/data/roms"},  // a quote without its pair stays, joined to the working folder below
        {"~/roms", "", "/home/player/roms"},
        {"~", "", "/home/player"},
        {"roms/", "/base/data/", "/base/data/roms"},
        {"./a/../roms", "/base", "/base/roms"},
        {"/", "", "/"},
        {"", "/base", ""},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string got = resolve_folder_text(c.text, c.base);
        if (std::string(c.text) == "\"/data/roms") {
            EXPECT_TRUE(got.ends_with("/\"/data/roms")) << got;
            EXPECT_TRUE(got.starts_with("/")) << got;
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
}

} // namespace
