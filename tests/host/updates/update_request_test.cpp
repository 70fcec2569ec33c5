// The release check's request: the address asked, the transport chosen by
// the address's letters, local files in place of answers, and the GET over
// the project's client against the test lobby: its head, its bounded body,
// redirects, the cancel flag and each failure's note.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host/qk1_process.h"
#include "host/updates/update_request.h"
#include "updates_support.h"

namespace {

using namespace updates_test;
using update_check::http_answer;
using update_check::http_get;

/// A TCP port of 127.0.0.1 that nobody listens on (free a moment ago).
int closed_port() { return qk1_process::free_port(SOCK_STREAM); }

// A pre-release build has to look through the list, because the service's latest release leaves
// pre-releases out. So v2.0.0-rc1 and v2.0.0-x-beta ask for the list, while v2.0.0-preview and dev
// go to the latest one.
TEST(UpdateRequest, TheAddressOfTheLatestReleaseOrOfTheListForAPreRelease) {
    const std::string base = "https://api.github.com/repos/qk1-varedi/qk1-varedi";
    const struct {
        const char* build;
        const char* ending;
    } cases[] = {
        {"v1.9.0", "/releases/latest"},       {"v2.0.0", "/releases/latest"},
        {"v2.0.0-preview", "/releases/latest"}, {"v2.0.0-rc1", "/releases?per_page=10"},
        {"v2.0.0-x-beta", "/releases?per_page=10"}, {"dev", "/releases/latest"},
        {"v2.0.0-rc1-dirty", "/releases/latest"},  // no release version at all
    };
    for (const auto& c : cases) EXPECT_EQ(update_check::api_url("qk1-varedi", c.build), base + c.ending) << c.build;
}

TEST(UpdateRequest, FilesInPlaceOfAnswersByTheAddressesLetters) {
    const romset_test::temp_folder folder("qk_updates");
    const std::string path = write_text(folder, "latest.json", release_json("v2.0.0"));
    // Decoded, late%73t.json would be latest.json, which exists here, so the failure shows that
    // paths are taken as written. HTTPS and Http show that a scheme in other letters is a file
    // name and opens no connection.
    const struct {
        std::string url;
        std::string note;  ///< empty: the file's bytes with status 200
    } cases[] = {
        {"file://" + path, ""},
        {path, ""},
        {"file://C:/a.json", "couldn't read C:/a.json"},
        {"C:\\a.json", "couldn't read C:\\a.json"},
        {"file://" + folder / "late%73t.json", "couldn't read " + folder / "late%73t.json"},  // no decoding
        {"HTTPS://127.0.0.1/latest", "couldn't read HTTPS://127.0.0.1/latest"},
        {"Http://127.0.0.1/latest", "couldn't read Http://127.0.0.1/latest"},
        {"ftp://127.0.0.1/latest", "couldn't read ftp://127.0.0.1/latest"},
        {"a.json", "couldn't read a.json"},  // shorter than 7
        {"", "couldn't read "},
        {"file://", "couldn't read "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const http_answer a = http_get(c.url, agent, 8000, nullptr);
        EXPECT_EQ(a.note, c.note);
        EXPECT_EQ(a.status, c.note.empty() ? 200 : 0);
        EXPECT_EQ(a.body, c.note.empty() ? release_json("v2.0.0") : "");
    }
}

// A file over the bound is cut without a note: 3,000,000 bytes give 1,048,576 and status 200,
// where the same excess from the web is a failure. An empty file is a successful read with an
// empty body.
TEST(UpdateRequest, AFileIsReadToAboutAMebibyte) {
    const romset_test::temp_folder folder("qk_updates");
    const struct {
        std::size_t size;
        std::size_t kept;
    } cases[] = {{0, 0}, {16384, 16384}, {1'048'575, 1'048'575}, {1'048'576, 1'048'576}, {3'000'000, 1'048'576}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = write_text(folder, "big", std::string(c.size, 'x'));
        const http_answer a = update_check::read_file(path);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.note, "");
        EXPECT_EQ(a.body.size(), c.kept);
    }
}

using UpdateRequestWeb = LobbyTest;

// The same request goes to both ports, as the transport must change neither what is sent nor how
// the answer comes back. The 404 at the end shows that another status is no failure: the note
// stays empty and the body is handed on for the caller to judge.
TEST_F(UpdateRequestWeb, AsksWithItsUserAgentAndAcceptAndTakesAnyStatus) {
    for (const Port port : {Port::https, Port::http}) {
        SCOPED_TRACE(port == Port::https ? "https" : "http");
        lobby().reset();
        const http_answer a = http_get(url("/test/release?tag=v2.1.0", port), agent, 8000, nullptr);
        EXPECT_EQ(a.note, "");
        ASSERT_EQ(a.status, 200);
        qknet::json::Value v;
        ASSERT_TRUE(qknet::json::parse(a.body, v)) << a.body;
        EXPECT_EQ(v.get("tag_name").string(), "v2.1.0");
        const std::vector<qknet::json::Value> asked = qklobby_test::requests_to(lobby().log(), "/test/release");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].get("method").string(), "GET");
        // Comparing the whole list of values also catches a header sent twice.
        EXPECT_EQ(header_values(asked[0], "user-agent"), std::vector<std::string>{agent});
        EXPECT_EQ(header_values(asked[0], "accept"), std::vector<std::string>{"application/vnd.github+json"});
        // Its one field beside the user agent: no body, so no type of one.
        EXPECT_TRUE(header_values(asked[0], "content-type").empty());
    }
    const http_answer missing = http_get(url("/test/status/404"), agent, 8000, nullptr);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"status": 404})");
    EXPECT_EQ(missing.note, "");
}

// The bound is inclusive: 1,048,576 bytes pass and one more fails. Both sizes also come chunked,
// where no length is announced, so the bytes have to be counted as they arrive. An answer over the
// bound loses its status, which becomes 0.
TEST_F(UpdateRequestWeb, ABodyOfMoreThanAMebibyteIsTooLong) {
    const struct {
        std::string path;
        bool too_long;
    } cases[] = {
        {"/test/bytes/1048576", false},
        {"/test/bytes/1048576?chunked=1", false},
        {"/test/bytes/1048577", true},
        {"/test/bytes/1048577?chunked=1", true},
        {"/test/release/endless", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const http_answer a = http_get(url(c.path), agent, 8000, nullptr);
        if (c.too_long) {
            EXPECT_EQ(a.status, 0);
            EXPECT_EQ(a.note, "the answer too long");
            EXPECT_LE(a.body.size(), update_check::max_answer);
            // The kept part lies above 1,032,192 bytes and at most at the bound, which leaves room
            // for a read that stops before a piece that would not fit.
            EXPECT_GT(a.body.size(), update_check::max_answer - 16384) << "what came so far stays";
        } else {
            EXPECT_EQ(a.status, 200);
            EXPECT_EQ(a.note, "");
            EXPECT_EQ(a.body.size(), update_check::max_answer);
        }
    }
}

// A redirect is followed within https or up from http. When it points down to http, to another
// scheme or nowhere, the redirect itself is the answer: its 301, its body and an empty note, with
// no request to the target. Here capitals in the scheme make no difference, unlike in the address
// given to http_get.
TEST_F(UpdateRequestWeb, RedirectsAreFollowedButNeverFromHttpsDownToHttp) {
    const std::string https = lobby().url(Port::https), http = lobby().url(Port::http);
    // The relative path takes two hops: its target decodes to moved?status=302&to=/test/release,
    // which resolves to /test/release/moved and redirects once more. Its count is still 1, as
    // requests to /test/release/moved are not counted.
    const struct {
        const char* name;
        std::string url;
        int status;
        int asked;  ///< requests that reached /test/release
    } cases[] = {
        {"a path", https + "/test/release/moved?to=/test/release", 200, 1},
        {"a whole address", https + "/test/release/moved?to=" + https + "/test/release", 200, 1},
        {"a relative path", https + "/test/release/moved?to=moved%3Fstatus%3D302%26to%3D%2Ftest%2Frelease", 200, 1},
        {"scheme-relative", https + "/test/release/moved?to=//127.0.0.1:" + std::to_string(lobby().port(Port::https)) +
                                "/test/release", 200, 1},
        {"a scheme in capitals", https + "/test/release/moved?to=HTTPS://127.0.0.1:" +
                                     std::to_string(lobby().port(Port::https)) + "/test/release", 200, 1},
        {"see other", https + "/test/release/moved?status=303&to=/test/release", 200, 1},
        {"temporary", https + "/test/release/moved?status=307&to=/test/release", 200, 1},
        {"permanent", https + "/test/release/moved?status=308&to=/test/release", 200, 1},
        {"up from http", http + "/test/release/moved?to=" + https + "/test/release", 200, 1},
        {"down to http", https + "/test/release/moved?to=" + http + "/test/release", 301, 0},
        {"down to http in capitals", https + "/test/release/moved?to=HTTP://127.0.0.1:" +
                                         std::to_string(lobby().port(Port::http)) + "/test/release", 301, 0},
        {"nowhere", https + "/test/release/moved", 301, 0},
        {"another scheme", https + "/test/release/moved?to=ftp://127.0.0.1/test/release", 301, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lobby().reset();
        const http_answer a = http_get(c.url, agent, 8000, nullptr);
        EXPECT_EQ(a.note, "");
        EXPECT_EQ(a.status, c.status);
        if (c.status == 301) {
            EXPECT_EQ(a.body, R"({"moved":true})");
        }
        const std::vector<qknet::json::Value> asked = qklobby_test::requests_to(lobby().log(), "/test/release");
        EXPECT_EQ(static_cast<int>(asked.size()), c.asked);
        for (const qknet::json::Value& r : asked)
            EXPECT_EQ(header_values(r, "user-agent"), std::vector<std::string>{agent}) << "a redirect asks as the first";
    }
}

TEST_F(UpdateRequestWeb, TheCancelFlagEndsASlowAnswerAtItsNextPiece) {
    // 30 pieces 200 ms apart: the whole answer takes 6 s; the flag is set once
    // the answer has begun.
    std::atomic<bool> cancel{false};
    // Waits until the lobby has logged the request, so a slow connection does not get the flag
    // before there is an answer to cut. The 300 ms then put it early in the 6 s answer.
    std::thread setter([&cancel] {
        eventually([] { return !qklobby_test::requests_to(lobby().log(), "/test/release/trickle").empty(); }, 20000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.store(true);
    });
    // The time-out of 8000 ms is longer than the whole answer takes, so a body that ends early was
    // ended by the flag.
    const http_answer a = http_get(url("/test/release/trickle?pieces=30&ms=200"), agent, 8000, &cancel);
    // The thread holds a reference to cancel, so it must end before that goes; the join also
    // leaves the flag set for the second request.
    setter.join();
    const std::string whole = R"({"tag_name": "v2.0.0")";
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.note, "");
    qknet::json::Value v;
    EXPECT_FALSE(qknet::json::parse(a.body, v)) << "only part of the answer: " << a.body;
    // How many pieces came depends on timing, so just the common length is compared: a body of 7
    // characters is held against the first 7 of whole, and an empty one passes.
    EXPECT_EQ(a.body.substr(0, std::min(a.body.size(), whole.size())), whole.substr(0, std::min(a.body.size(), whole.size())));

    // Set from the start: nothing of the body is taken.
    const http_answer none = http_get(url("/test/release"), agent, 8000, &cancel);
    // The head still comes in with its 200, so a set flag stops the body and not the request.
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, "");
    EXPECT_EQ(none.note, "");
}

// Failures before an answer fall into two notes. An address that does not pass is a bad address; a
// connection that fails, or a head that does not come in time, gives an error number, the same one
// for both certificate rows.
TEST_F(UpdateRequestWeb, EachFailureHasItsNote) {
    const struct {
        const char* name;
        std::string url;
        const char* note;
    } cases[] = {
        {"nobody listening", "https://127.0.0.1:" + std::to_string(closed_port()) + "/", "couldn't connect (error 12029)"},
        {"a certificate for another name", url("/test/release", Port::wrong_name), "couldn't connect (error 12175)"},
        {"a self-signed certificate", url("/test/release", Port::self_signed), "couldn't connect (error 12175)"},
        {"the head held past the time-out", url("/test/hold?ms=5000"), "couldn't connect (error 12002)"},
        {"plain http away from this machine", "http://192.0.2.1/releases", "a bad address"},
        {"no host", "https://", "a bad address"},
        {"no host, plain", "http://", "a bad address"},
        {"a port out of range", "https://127.0.0.1:70000/", "a bad address"},
        {"a blank", "https://127.0.0.1/a b", "a bad address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const http_answer a = http_get(c.url, agent, 1000, nullptr);
        EXPECT_EQ(a.note, c.note);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.body, "");
    }
    // A user agent that would end its field early goes nowhere.
    EXPECT_EQ(http_get(url("/test/release"), "QK1Varedi\r\nX-Evil: 1", 1000, nullptr).note, "a bad address");
    // The certificate rows ask for /test/release too, so the empty log shows that a connection
    // refused over its certificate carried no request, just as the user agent with a line break
    // sent none.
    EXPECT_TRUE(qklobby_test::requests_to(lobby().log(), "/test/release").empty());
}

} // namespace
