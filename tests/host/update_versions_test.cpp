// The release version grammar and the release page test that guard the
// update keys of settings.ini.
#include <gtest/gtest.h>

#include <string>

#include "host/seams/update_check_standin.h"

namespace {

// Nine digits is the most a number may have, so 999999999 passes and 1234567890 does not. A tail
// like -3-gabcd, a count and then g with four hex digits, marks a build past a release and is
// refused; gabc has three and stays an ordinary suffix.
TEST(UpdateVersions, ReleaseVersionTexts) {
    struct case_ {
        std::string text;
        bool version;
    };
    const case_ cases[] = {
        {"v1.9.0", true},          {"1", true},
        {"V1.2.3.4", true},        {"2.0-rc1", true},
        {"1.0-beta.2-rc3", true},  {"999999999", true},
        {"", false},               {"v", false},
        {"1.", false},             {"1..2", false},
        {"1.2.3.4.5", false},      {"1234567890", false},
        {"1.0-", false},           {"1.0-1abc", false},
        {"1.0-beta-dirty", false}, {"1.0-rc-3-gabcd", false},
        {"1.0-rc-3-gabc", true},   {"1.0 ", false},
        {"1.0-a_b", false},        {"1." + std::string(62, '1'), false},
    };
    for (const case_& c : cases) {
        update_check::version v;
        EXPECT_EQ(update_check::parse_version(c.text, v), c.version) << c.text;
    }
    // The loop checks yes or no; this checks the parts. The leading v and the dash are dropped,
    // and 2.10 is kept as the numbers 2 and 10, not as a decimal.
    update_check::version v;
    ASSERT_TRUE(update_check::parse_version("v2.10-rc1", v));
    EXPECT_EQ(v.numbers, (std::vector<std::uint32_t>{2, 10}));
    EXPECT_EQ(v.suffix, "rc1");
}

TEST(UpdateVersions, ReleasePagesOfTheRepository) {
    const std::string prefix = update_check::release_page_prefix;
    struct case_ {
        std::string url;
        // An empty name takes a page of any repository under the prefix, which is why the same
        // "other" address is refused in one row and accepted in the next.
        const char* repository;
        bool page;
    };
    // Dot parts, an empty part, a query and plain http are each refused, as is an address of more
    // than 300 characters.
    const case_ cases[] = {
        {prefix + "qk1-varedi/releases/tag/v1.9.0", "qk1-varedi", true},
        {prefix + "other/releases/tag/v1.9.0", "qk1-varedi", false},
        {prefix + "other/releases/tag/v1.9.0", "", true},
        {prefix + "qk1-varedi/releases", "qk1-varedi", false},
        {prefix + "qk1-varedi/issues/1", "qk1-varedi", false},
        {prefix + "qk1-varedi/releases/../../evil", "qk1-varedi", false},
        {prefix + "qk1-varedi/releases/tag/v1?x=1", "qk1-varedi", false},
        {prefix + "qk1-varedi/releases//v1", "qk1-varedi", false},
        {"http://github.com/qk1-varedi/qk1-varedi/releases/tag/v1", "qk1-varedi", false},
        {prefix + "qk1-varedi/releases/tag/" + std::string(300, 'a'), "qk1-varedi", false},
    };
    for (const case_& c : cases) EXPECT_EQ(update_check::is_release_page(c.url, c.repository), c.page) << c.url;
}

} // namespace
