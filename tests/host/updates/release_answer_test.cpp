// Release versions and their order, the release page test, and the reading
// of the release service's answers into results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/updates/release_answer.h"
#include "host/updates/release_service.h"
#include "updates_support.h"

namespace {

using namespace update_check;
using updates_test::page;

// The grammar: an optional v or V, one to four numbers of one to nine digits, then optionally a
// dash and a suffix of at most 40 characters that starts with a letter. The whole text may have 64
// characters. Nine digits always fit the 32-bit numbers; ten might not.
TEST(ReleaseVersions, WhatIsAReleaseVersion) {
    struct case_ {
        std::string text;
        bool version;
        // Refused rows leave the parts out, as they are not compared.
        std::vector<std::uint32_t> numbers = {};
        std::string suffix = {};
    };
    // The length rows keep the two limits apart. v, four nine-digit numbers, three dots and the
    // dash make 41 characters, so 23 letters reach 64 and 24 make 65, though a suffix of 24 is
    // allowed by itself. The suffix of 41 letters makes a text of just 45, so there the suffix
    // limit refuses it.
    const case_ cases[] = {
        {"v1.9.0", true, {1, 9, 0}},
        {"V2", true, {2}},
        {"2.0.1.7", true, {2, 0, 1, 7}},
        {"123456789.0", true, {123456789, 0}},
        {"v2.10-rc1", true, {2, 10}, "rc1"},
        {"1.0-beta.2-rc3", true, {1, 0}, "beta.2-rc3"},
        {"1.2.0-rc1-3-gab", true, {1, 2, 0}, "rc1-3-gab"},  // fewer than 4 hex digits: no commit name
        {"1.0-x-3-g12345z", true, {1, 0}, "x-3-g12345z"},  // not all hex
        {"1.0-" + std::string(40, 'a'), true, {1, 0}, std::string(40, 'a')},
        {"1." + std::string(62, '1'), false},  // 64 characters, but ten digits and more
        {"1.0-" + std::string(41, 'a'), false},
        {"v123456789.123456789.123456789.123456789-" + std::string(23, 'a'), true,  // 64 characters
         {123456789, 123456789, 123456789, 123456789}, std::string(23, 'a')},
        {"v123456789.123456789.123456789.123456789-" + std::string(24, 'a'), false},  // 65
        {"", false},
        {"1234567890.0", false},  // ten digits
        {"1.2.3.4.5", false},
        {"1..2", false},
        {"1.2.", false},
        {"v", false},
        {"vv1", false},
        {".1", false},
        {"1.2.0-", false},
        {"1.2.0-1rc", false},  // the suffix starts with a digit
        {"1.2.0-rc_1", false},
        {"1.2.0-rc1-dirty", false},
        {"1.2.0-rc1--x", false},
        {"1.2.0-rc1-", false},
        {"1.2.0-rc1-3-gabc1234", false},  // a build past a release
        {"1.2.0-rc1-3-GABC1234", true, {1, 2, 0}, "rc1-3-GABC1234"},  // 'g' only in lower case
        {"1.0 ", false},
        {"1.0+build", false},
        {"1.0-r\xc3\xa9", false},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.text);
        version v;
        // A leftover number, so a parse that added to the numbers instead of replacing them would
        // give 7, 1, 9, 0 for v1.9.0 and fail.
        v.numbers = {7};
        ASSERT_EQ(parse_version(c.text, v), c.version);
        // After a refusal nothing is checked about v, so callers can't count on what it holds.
        if (!c.version) continue;
        EXPECT_EQ(v.numbers, c.numbers);
        EXPECT_EQ(v.suffix, c.suffix);
    }
}

// kind_start gives the index where the pre-release mark begins, or npos for none. The mark is rc
// or beta in lower case with up to nine digits, and it must be the last part after a dash: x-rc2
// gives 2, while rc1-x has none.
TEST(ReleaseVersions, PreReleaseMarks) {
    const struct {
        const char* suffix;
        std::size_t at;
    } cases[] = {
        {"", std::string::npos},         {"rc", 0},
        {"rc1", 0},                      {"beta", 0},
        {"beta10", 0},                   {"rc123456789", 0},
        {"rc1234567890", std::string::npos},  // ten digits
        {"x-rc2", 2},                    {"x.y-beta3", 4},
        {"rc1-x", std::string::npos},    {"RC1", std::string::npos},
        {"preview", std::string::npos},  {"betax", std::string::npos},
        {"rc.1", std::string::npos},     {"x-", std::string::npos},
    };
    for (const auto& c : cases) EXPECT_EQ(kind_start(c.suffix), c.at) << c.suffix;
}

// The numbers decide first, then the stem (the suffix without its mark), then the mark. An empty
// stem is newest, so 1.9.0-rc2 beats 1.9.0-x. With the same stem, no mark beats rc and rc beats
// beta, and mark numbers go by value: beta10 is newer than beta9. The stem comes before the mark,
// so 1.9.0-x-rc1 still beats 1.9.0-w.5.
TEST(ReleaseVersions, OrderNewestFirstAndTies) {
    // Each is newer than every one after it.
    const std::vector<std::string> newest_first = {
        "2.0",        "1.10.0",     "1.9.1",    "1.9.0",          "1.9.0-rc2",      "1.9.0-rc1",
        "1.9.0-beta10", "1.9.0-beta9", "1.9.0-beta", "1.9.0-x",   "1.9.0-x-rc1",    "1.9.0-w.5",
        "1.9.0-w.3",  "1.9.0-a.b", "1.9.0-a", "1.8.99",
    };
    std::vector<version> parsed(newest_first.size());
    for (std::size_t i = 0; i < newest_first.size(); ++i)
        ASSERT_TRUE(parse_version(newest_first[i], parsed[i])) << newest_first[i];
    // All 256 ordered pairs are compared, not just neighbours, so an order that contradicts itself
    // further apart or when the sides are swapped shows up. A version against itself must give 0.
    for (std::size_t i = 0; i < parsed.size(); ++i)
        for (std::size_t j = 0; j < parsed.size(); ++j)
            EXPECT_EQ(compare(parsed[i], parsed[j]), i < j ? 1 : i > j ? -1 : 0)
                << newest_first[i] << " against " << newest_first[j];

    // Different texts can be the same version: absent numbers count as zero, rc means rc0, and
    // leading zeros in a numeric identifier don't matter.
    const char* const equal[][2] = {{"1.9", "1.9.0"}, {"v1.9.0", "1.9.0"}, {"V1.9.0.0", "1.9"}, {"1.0-rc", "1.0-rc0"},
                                    {"1.0-x.007", "1.0-x.7"}};
    for (const auto& e : equal) {
        version a, b;
        ASSERT_TRUE(parse_version(e[0], a) && parse_version(e[1], b));
        EXPECT_EQ(compare(a, b), 0) << e[0] << " against " << e[1];
    }
}

// Stems are compared identifier by identifier between dots. Numbers go by value and rank below
// text, so 2 is under 10 and 9 is under a; text goes by character code, so B is under a. If one
// stem runs out first, the longer is newer, except that the empty stem beats them all.
TEST(ReleaseVersions, StemsAndTheirParts) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"", "", 0},        {"", "a", 1},          {"a", "", -1},     {"a", "a", 0},
        {"a", "b", -1},     {"a", "ab", -1},       {"2", "10", -1},   {"9", "a", -1},
        {"a.1", "a", 1},    {"a.1", "a.1.1", -1},  {"1234567890", "9", 1},  // ten digits are text
        {"a..b", "a.1.b", 1},  // an empty identifier is text
        {"B", "a", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_identifiers(c.a, c.b), c.order) << c.a << " against " << c.b;
        // The swapped call must give the opposite sign, so a rule that looks at one side alone is
        // caught.
        EXPECT_EQ(compare_identifiers(c.b, c.a), -c.order) << c.b << " against " << c.a;
    }
    // Empty parts are kept: each dot adds one part, and an empty text is one empty part. The a..b
    // row above depends on this.
    EXPECT_EQ(split_on_dots("a..b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(split_on_dots("a."), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(split_on_dots(""), (std::vector<std::string>{""}));
    EXPECT_EQ(split_on_dots("1.2.3"), (std::vector<std::string>{"1", "2", "3"}));

    EXPECT_EQ(strip_v("v1.10.0"), "1.10.0");
    EXPECT_EQ(strip_v("V2"), "2");
    // One letter is taken off at most. The v left over matters, since parse_version refuses vv1.
    EXPECT_EQ(strip_v("vv2"), "v2");
    EXPECT_EQ(strip_v("2.0"), "2.0");
    EXPECT_EQ(strip_v(""), "");
}

// An accepted address starts with the exact https prefix, names the repository, and has at least
// one part after releases/. Its parts are not empty, are no dot steps and have at most 100
// characters. The host is compared as written, so capitals in it are refused too.
TEST(ReleaseVersions, ReleasePagesOfTheRepository) {
    const std::string prefix = release_page_prefix();
    ASSERT_EQ(prefix, "https://github.com/qk1-varedi/");
    const struct {
        std::string url;
        const char* repository;
        bool page;
    } cases[] = {
        {prefix + "qk1-varedi/releases/tag/v1.9.0", "qk1-varedi", true},
        {prefix + "qk1-varedi/releases/latest", "qk1-varedi", true},
        {prefix + "qk1-varedi/releases/tag/v2.0.0+build_1", "qk1-varedi", true},
        {prefix + "other/releases/tag/v1.9.0", "qk1-varedi", false},
        {prefix + "other/releases/tag/v1.9.0", "", true},
        {prefix + "qk1-varedi/releases", "qk1-varedi", false},
        {prefix + "qk1-varedi/releases/", "qk1-varedi", false},
        {prefix + "qk1-varedi/tree/v1.9.0", "qk1-varedi", false},
        {prefix + "qk1-varedi/releases/tag/../../../other", "qk1-varedi", false},
        {prefix + "qk1-varedi/releases/./v1", "qk1-varedi", false},
        {prefix + "qk1-varedi/releases/tag/v1?x=1", "qk1-varedi", false},
        {prefix + "qk1-varedi/releases/tag/v1#top", "qk1-varedi", false},
        {prefix + "qk1-varedi/releases/tag/v%31", "qk1-varedi", false},
        {prefix + "qk1-varedi/releases//v1", "qk1-varedi", false},
        {prefix + "qk1-varedi/releases/tag/" + std::string(101, 'a'), "qk1-varedi", false},
        {prefix + "qk1-varedi/releases/tag/" + std::string(100, 'a'), "qk1-varedi", true},
        {"http://github.com/qk1-varedi/qk1-varedi/releases/tag/v1", "qk1-varedi", false},
        {"https://github.com.evil.example/qk1-varedi/qk1-varedi/releases/tag/v1", "qk1-varedi", false},
        {"https://github.com/other/qk1-varedi/releases/tag/v1", "qk1-varedi", false},
        {"https://GITHUB.com/qk1-varedi/qk1-varedi/releases/tag/v1", "qk1-varedi", false},
        {"", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_release_page(c.url, c.repository), c.page) << c.url;
    // 300 characters is the most.
    const std::string longest = prefix + "qk1-varedi/releases/tag/";
    // The fixed head has 54 characters, so 246 letters follow in a single part: the total is
    // allowed and the part is not.
    std::string at_limit = longest + std::string(300 - longest.size(), 'a');
    ASSERT_EQ(at_limit.size(), 300u);
    EXPECT_FALSE(is_release_page(at_limit, "qk1-varedi")) << "a part of more than 100 characters";
    // The 182 counts two parts of 90 and their two slashes. That leaves 64 letters for the last
    // part, so each part is under 100 and the total is exactly 300.
    at_limit = longest + std::string(90, 'a') + "/" + std::string(90, 'b') + "/" + std::string(300 - longest.size() - 182, 'c');
    ASSERT_EQ(at_limit.size(), 300u);
    EXPECT_TRUE(is_release_page(at_limit, "qk1-varedi"));
    // One more letter makes the last part 65, still short enough, so the total of 301 is what
    // refuses it.
    EXPECT_FALSE(is_release_page(at_limit + "c", "qk1-varedi"));
}

/// A release object of the service's answers.
std::string release(const std::string& tag, const std::string& more = "", const std::string& url = "") {
    // The texts are joined without escaping, so a tag or address must not hold a quote or
    // backslash. The second argument is raw JSON members, such as "draft":true, put after the
    // address; without an address the page of the tag is used.
    return R"({"tag_name":")" + tag + R"(","html_url":")" + (url.empty() ? page + tag : url) + "\"" +
           (more.empty() ? "" : "," + more) + "}";
}

/// "0,0,...,0": n values.
std::string zeros(std::size_t n) {
    std::string s;
    // The comma goes before each value but the first, so the list has no trailing comma, which
    // JSON forbids.
    for (std::size_t i = 0; i < n; ++i) s += i ? ",0" : "0";
    return s;
}

// The status is judged before the body: 0 and 500 fail even with a good release in the body. With
// 200, a bare text, number or null is refused although it is valid JSON, as an answer has to be an
// object or a list. The list itself counts as a value, so 99,999 zeros make the 100,000 that are
// still read.
TEST(ReleaseAnswers, StatusesAndBodiesThatAreNoAnswer) {
    const struct {
        int status;
        std::string body;
        const char* note;
    } cases[] = {
        {0, release("v2.0.0"), "no answer"},
        {403, "{}", "GitHub answered 403 (its rate limit?)"},
        {429, "", "GitHub answered 429 (its rate limit?)"},
        {500, release("v2.0.0"), "GitHub answered 500"},
        {404, R"({"message":"Not Found"})", "GitHub answered 404"},
        {301, "", "GitHub answered 301"},
        {200, "", "the answer wasn't JSON"},
        {200, "<html>rate limited</html>", "the answer wasn't JSON"},
        {200, "\"v2.0.0\"", "the answer wasn't JSON"},
        {200, "42", "the answer wasn't JSON"},
        {200, "null", "the answer wasn't JSON"},
        {200, "[" + release("v2.0.0"), "the answer wasn't JSON"},  // cut short
        {200, std::string(17, '[') + std::string(17, ']'), "the answer wasn't JSON"},  // deeper than 16
        {200, "[" + zeros(100'000) + "]", "the answer wasn't JSON"},  // more than 100,000 values
        {200, "[" + zeros(99'999) + "]", "no release in the answer"},  // 100,000 read
        {200, std::string(16, '[') + std::string(16, ']'), "no release in the answer"},
        {200, "[]", "no release in the answer"},
        {200, "{}", "no release in the answer"},
        {200, R"(["v2.0.0", 2, null, [], true])", "no release in the answer"},
        {200, R"({"tag_name":2,"html_url":")" + page + "v2\"}", "no release in the answer"},  // a tag that is no text
        {200, R"({"tag_name":"v2.0.0","html_url":["x"]})", "no release in the answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The build is older than the v2.0.0 in these bodies, so a body read by mistake would come
        // out as kind 0.
        const result r = read_answer(c.status, c.body, "v1.9.0", "qk1-varedi");
        EXPECT_EQ(r.kind, 2);
        EXPECT_EQ(r.note, c.note);
        // A failed check carries no tag or address, so neither can be taken for a release.
        EXPECT_TRUE(r.tag.empty() && r.url.empty());
    }
}

// A release counts if it isn't a draft, its tag is a release version and its page belongs to the
// repository. A plain build also passes over pre-releases, known by the flag or by the mark in the
// tag alone, as with v2.0.0-rc2. The newest of the rest wins, the first one on a tie, and only
// then is it compared with the build.
TEST(ReleaseAnswers, TheBestReleaseAndItsKind) {
    // The same owner but another repository, so it is the repository name that refuses this page.
    const std::string other = "https://github.com/qk1-varedi/other/releases/tag/";
    // In the row of pages elsewhere, the refused releases run from v9.0.0 down to v3.0.0, all
    // newer than the expected v2.0.0. If one page got through, its tag would be chosen and the row
    // would fail.
    const struct {
        const char* name;
        std::string body;
        // The build's own text decides whether pre-releases count: v2.0.0-rc1 takes them, v1.9.0
        // doesn't.
        const char* build;
        // 0 is a release newer than the build. 1 is one that isn't, or a build such as dev that
        // has no version to compare; the tag and address are filled in for both.
        int kind;
        const char* tag;  ///< the chosen release; its page is that of the tag unless url says
        std::string url = {};
    } cases[] = {
        {"the latest alone", release("v1.10.0"), "v1.9.0", 0, "v1.10.0"},
        {"a draft first", "[" + release("v2.0.0", R"("draft":true)") + "," + release("v1.10.0") + "]", "v1.9.0", 0,
         "v1.10.0"},
        {"the newest of a list in any order",
         "[" + release("v1.9.1") + "," + release("v1.11.0") + "," + release("v1.10.0") + "]", "v1.9.0", 0, "v1.11.0"},
        {"equal versions: the first", "[" + release("v1.10") + "," + release("v1.10.0") + "]", "v1.9.0", 0, "v1.10"},
        {"a draft that is no boolean counts", release("v2.0.0", R"("draft":"true","prerelease":1)"), "v1.9.0", 0,
         "v2.0.0"},
        {"a plain build passes pre-releases over",
         "[" + release("v2.0.0", R"("prerelease":true)") + "," + release("v2.0.0-rc2") + "," + release("v1.9.5") + "]",
         "v1.9.0", 0, "v1.9.5"},
        {"a pre-release build takes them",
         "[" + release("v2.0.0", R"("prerelease":true)") + "," + release("v2.0.0-rc2") + "]", "v2.0.0-rc1", 0,
         "v2.0.0"},
        {"... and the newest mark", "[" + release("v2.0.0-rc2", R"("prerelease":true)") + "," + release("v2.0.0-beta7") + "]",
         "v2.0.0-rc1", 0, "v2.0.0-rc2"},
        {"a pre-release build up to date", release("v2.0.0-rc1", R"("prerelease":true)"), "v2.0.0-rc1", 1, "v2.0.0-rc1"},
        {"no release version in a tag", "[" + release("nightly") + "," + release("v1.9.0-4-gabcdef0") + "," +
                                            release("v1.9.2") + "]",
         "v1.9.0", 0, "v1.9.2"},
        {"page elsewhere are passed over",
         "[" + release("v9.0.0", "", other + "v9.0.0") + "," + release("v8.0.0", "", "https://example.com/qk1-varedi/qk1-varedi/releases/tag/v8.0.0") +
             "," + release("v7.0.0", "", "http://github.com/qk1-varedi/qk1-varedi/releases/tag/v7.0.0") + "," +
             release("v6.0.0", "", release_page_prefix() + "qk1-varedi/tree/v6.0.0") + "," +
             release("v5.0.0", "", release_page_prefix() + "qk1-varedi/releases/") + "," +
             release("v4.0.0", "", release_page_prefix() + "qk1-varedi/releases/tag/../../other") + "," +
             release("v3.0.0", "", page + std::string(301 - page.size(), 'a')) + "," + release("v2.0.0") + "]",
         "v1.9.0", 0, "v2.0.0"},
        {"up to date", release("v1.9.0"), "v1.9.0", 1, "v1.9.0"},
        {"older than this build", release("v1.8.0"), "v1.9.0", 1, "v1.8.0"},
        {"an address as written", release("V1.10.0", "", page + "V1.10.0"), "v1.9.0", 0, "V1.10.0"},
        {"a build with no release version", release("v2.0.0"), "dev", 1, "v2.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const result r = read_answer(200, c.body, c.build, "qk1-varedi");
        EXPECT_EQ(r.kind, c.kind) << r.note;
        EXPECT_EQ(r.tag, c.tag);
        EXPECT_EQ(r.url, c.url.empty() ? page + c.tag : c.url);
    }
}

// The checker and whole-program tests expect the same wording, so a changed note has to be changed
// there too.
TEST(ReleaseAnswers, TheNotes) {
    EXPECT_EQ(read_answer(200, release("v1.10.0"), "v1.9.0", "qk1-varedi").note, "v1.10.0 is out (this is v1.9.0)");
    EXPECT_EQ(read_answer(200, release("v1.9.0"), "v1.9.0", "qk1-varedi").note,
              "the latest is v1.9.0: this one (v1.9.0) is up to date");
    // The commit tail makes parse_version refuse the build's text, so there is nothing to compare
    // and the note says so instead of calling the build up to date.
    EXPECT_EQ(read_answer(200, release("v1.9.0"), "v1.9.0-3-gabcdef1", "qk1-varedi").note,
              "the latest is v1.9.0; this build (v1.9.0-3-gabcdef1) has no release version, so it never says");
}

} // namespace
