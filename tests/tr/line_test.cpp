// Lines shown later: rendering in a language with nested arguments, raw
// text, and the netplay core's English sentences turned back into their
// translated messages.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tr/check.h"
#include "tr/line.h"
#include "tr/lookup.h"

namespace {

using tr::line;

/// The id and the arguments (name, raw value) a line holds.
struct shape {
    // A message id, or negative when the line holds raw text.
    int id;
    std::vector<std::pair<std::string, std::string>> args;
    // The arguments are compared in order, so the same pairs in another order make a different
    // shape.
    bool operator==(const shape&) const = default;
};

// Flattens a line one level deep. A nested message would lose its own arguments here, so each
// argument is checked to be raw text; the check is an EXPECT because ASSERT can't be used in a
// function that returns a value.
shape shape_of(const line& l) {
    shape s{l.id, {}};
    for (const line::arg& a : l.args) {
        EXPECT_LT(a.value.id, 0) << "a netplay argument is raw text";
        s.args.emplace_back(a.name, a.value.text);
    }
    return s;
}

// GoogleTest finds this through the argument's namespace and prints a readable shape when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const shape& s) {
    out << s.id;
    for (const auto& [name, value] : s.args) out << " " << name << "=\"" << value << "\"";
    return out;
}

// The id of a line that holds plain text instead of a message.
constexpr int raw = -1;
// A language index, not a setting value.
constexpr int german = 9;

TEST(TrLine, NetplaySentencesAndTheirNearMisses) {
    struct row {
        std::string sentence;
        shape want;
    };
    const std::string end = ": you both need the same version.";
    // Each message is followed by sentences that miss it by a little, such as a blank, a capital
    // or the final stop, and these must stay raw. Values are split at the first separator: "a, you
    // have b, you have c" gives theirs "a" and mine "b, you have c". The last value of a sentence
    // may be empty, but an empty "theirs" is refused.
    const row rows[] = {
        {"Your opponent left the match.", {tr::NET_OPPONENT_LEFT, {}}},
        {"Connection interrupted", {tr::NET_INTERRUPTED, {}}},
        {"Couldn't start the network (Winsock).", {tr::NET_WINSOCK, {}}},
        {"The match's start couldn't be loaded.", {tr::NET_WATCH_START, {}}},
        {"Your opponent left the match. ", {raw, {}}},
        {"Your opponent left the match", {raw, {}}},
        {"your opponent left the match.", {raw, {}}},
        {"Connection  interrupted", {raw, {}}},
        {"Your opponent has v1.9.0, you have v1.8.2" + end,
         {tr::NET_OPPONENT_VERSION, {{"theirs", "v1.9.0"}, {"mine", "v1.8.2"}}}},
        {"The host has 2, you have 1" + end, {tr::NET_HOST_VERSION, {{"theirs", "2"}, {"mine", "1"}}}},
        {"The host has 2, you have " + end, {tr::NET_HOST_VERSION, {{"theirs", "2"}, {"mine", ""}}}},
        {"The host has a, you have b, you have c" + end,
         {tr::NET_HOST_VERSION, {{"theirs", "a"}, {"mine", "b, you have c"}}}},
        {"Your opponent has , you have v1" + end, {raw, {}}},
        {"Your opponent has v2, you have v1: you both need the same version", {raw, {}}},
        {"Your opponent has v2 you have v1" + end, {raw, {}}},
        {"The match went out of step (a desync) at frame 4321.", {tr::NET_DESYNC_AT, {{"frame", "4321"}}}},
        {"The match went out of step (a desync) at frame 4321", {raw, {}}},
        {"The match went out of step (a desync) at frame.", {raw, {}}},
        {"Couldn't open a UDP socket: Access denied", {tr::NET_NO_SOCKET, {{"why", "Access denied"}}}},
        {"Couldn't open a port: ", {tr::NET_NO_PORT, {{"why", ""}}}},
        {"Couldn't use port 7700 (another program may have it): in use",
         {tr::NET_PORT_TAKEN, {{"port", "7700"}, {"why", "in use"}}}},
        {"Couldn't use port 7700: in use (and more words to be long)", {raw, {}}},
        {"Couldn't use port (another program may have it): x", {raw, {}}},
        {"Couldn't find relay.example.net.", {tr::NET_NO_HOST, {{"host", "relay.example.net"}}}},
        {"Couldn't find relay.example.net", {raw, {}}},
        {"couldn't find relay.example.net.", {raw, {}}},
        {"", {raw, {}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.sentence);
        const line l = tr::from_net_message(r.sentence);
        EXPECT_EQ(shape_of(l), r.want);
        // A sentence that isn't recognised must survive unchanged, since its text is all there is
        // to show.
        if (l.id < 0) EXPECT_EQ(l.text, r.sentence);
    }
}

TEST(TrLine, EveryNetplayTemplateFilledIsRecognisedAsItself) {
    // One value for each placeholder name the netplay texts use. Some hold dots, blanks and
    // brackets, which mustn't be taken for the fixed words around them.
    const std::vector<std::pair<std::string, std::string>> samples = {
        {"theirs", "v1.9.0"}, {"mine", "v1.8.2 (test)"}, {"frame", "123456"},
        {"why", "Address already in use (10048)"}, {"port", "7700"}, {"host", "lobby.example.org"},
    };
    int messages = 0;
    for (std::size_t id = 0; id < tr::message_count; ++id) {
        // Netplay messages are picked by their key's prefix, so a new NET_ message is tested
        // without being listed here.
        if (std::strncmp(tr::key_names[id], "NET_", 4) != 0) continue;
        ++messages;
        SCOPED_TRACE(tr::key_names[id]);
        // Writes the sentence the way the netplay core would, from the English template;
        // recognising it must lead back to the same id and values.
        const std::string sentence = tr::substitute(tr::english[id], samples);
        // The wanted arguments follow the order of the template's placeholders, which is the order
        // the recogniser has to return them in.
        shape want{static_cast<int>(id), {}};
        for (const std::string& name : tr::placeholders_of(tr::english[id]))
            for (const auto& s : samples)
                if (s.first == name) want.args.push_back(s);
        EXPECT_EQ(shape_of(tr::from_net_message(sentence)), want) << sentence;
        // Shown in English as it came; in another language as the message.
        const line as_raw = line::from_text(sentence);
        EXPECT_EQ(tr::render_english(as_raw), sentence);
        // Outside English, rendering raw text first tries to recognise it, then fills the
        // translated template with the values taken from the sentence.
        EXPECT_EQ(tr::render_in(as_raw, german), tr::substitute(tr::lookup(static_cast<tr::text>(id), german), samples));
    }
    // Keeps the loop from passing because the prefix matched nothing. Adding or removing a NET_
    // message changes this count.
    EXPECT_EQ(messages, 23);
}

TEST(TrLine, NestedLinesRenderInTheLinesLanguage) {
    // The argument is itself a message, so it has to be translated along with the line around it.
    const line automatic(tr::AUTO_IS, {{"what", line(tr::D_AA_LOW)}});
    EXPECT_EQ(tr::render_english(automatic), "Auto (Low)");
    // The inner line is rendered on its own, brackets and padding included, and then placed in the
    // outer one; "Low" becomes "[Ĺöŵ ~]" before it replaces {what}.
    EXPECT_EQ(tr::render_in(automatic, tr::pseudo_language), "[Áüţö ([Ĺöŵ ~]) ~~]");
    EXPECT_EQ(tr::render_in(automatic, german),
              tr::substitute(tr::lookup(tr::AUTO_IS, german), {{"what", tr::lookup(tr::D_AA_LOW, german)}}));
    // Raw text inside stays as it is, in every language.
    const line frame(tr::NET_DESYNC_AT, {{"frame", line::from_text("77")}});
    // The digits go in without brackets or accents of their own, unlike the nested message above.
    EXPECT_EQ(tr::render_in(frame, tr::pseudo_language), tr::substitute(tr::lookup(tr::NET_DESYNC_AT, 13), {{"frame", "77"}}));
    // The current language is the one rendered.
    tr::set_language(german);
    EXPECT_EQ(tr::render(automatic), tr::render_in(automatic, german));
    // These tests have no fixture to put the language back, so it is done by hand.
    tr::set_language(0);
    // A placeholder without its argument stays; an argument not named is ignored.
    EXPECT_EQ(tr::render_english(line(tr::AUTO_IS, {{"who", line::from_text("x")}})), "Auto ({what})");
}

TEST(TrLine, EmptyClearedAndOutOfTableLinesRenderEmpty) {
    line cleared(tr::AUTO_IS, {{"what", line(tr::D_AA_LOW)}});
    // Clearing drops the id as well as the arguments, which leaves the line like a default one.
    cleared.clear();
    EXPECT_EQ(cleared.id, -1);
    EXPECT_TRUE(cleared.args.empty());
    line past;
    // The count is the first id past the table, and 65535 below lies far beyond it. Both must
    // render as nothing instead of reading outside the table.
    past.id = static_cast<int>(tr::message_count);
    line far;
    far.id = 65535;
    for (int language = 0; language < tr::language_count; ++language) {
        EXPECT_EQ(tr::render_in(line(), language), "") << language;
        EXPECT_EQ(tr::render_in(cleared, language), "") << language;
        EXPECT_EQ(tr::render_in(past, language), "") << language;
        EXPECT_EQ(tr::render_in(far, language), "") << language;
    }
    // A raw sentence of the netplay core outside English is its message.
    const line left = line::from_text("Your opponent left the match.");
    EXPECT_EQ(tr::render_english(left), "Your opponent left the match.");
    EXPECT_EQ(tr::render_in(left, german), tr::lookup(tr::NET_OPPONENT_LEFT, german));
    EXPECT_EQ(tr::render_in(line::from_text("plain words"), german), "plain words");
}

TEST(TrLine, ANullArgumentNameIsRefused) {
    // The error comes while the line is being built, so no line with a nameless argument gets as
    // far as rendering.
    EXPECT_THROW(line(tr::AUTO_IS, {{nullptr, line(tr::D_AA_LOW)}}), std::logic_error);
}

TEST(TrLine, ACopyOwnsItsWholeTree) {
    // Three levels deep: the automatic line holds a message, which holds the raw frame number.
    line source(tr::AUTO_IS, {{"what", line(tr::NET_DESYNC_AT, {{"frame", line::from_text("12")}})}});
    const line copy = source;
    line moved = source;
    // Changes the innermost text in place. A copy that shared any level with the source would now
    // show 99 instead of 12, and clearing the source afterwards checks the levels above as well.
    source.args[0].value.args[0].value.text = "99";
    source.clear();
    EXPECT_EQ(tr::render_english(copy), "Auto (The match went out of step (a desync) at frame 12.)");
    // The moved-to line must carry the whole tree; the one moved from isn't read again.
    const line taken = std::move(moved);
    EXPECT_EQ(tr::render_english(taken), tr::render_english(copy));
    line assigned;
    assigned = copy;
    EXPECT_EQ(tr::render_english(assigned), tr::render_english(copy));
}

TEST(TrLine, RenderedFromSeveralThreadsAtOnce) {
    const line l(tr::AUTO_IS, {{"what", line::from_text("Your opponent left the match.")}});
    std::vector<std::string> want;
    // Worked out on one thread before the others start, to have something to compare with.
    for (int language = 0; language < tr::language_count; ++language) want.push_back(tr::render_in(l, language));
    std::vector<std::thread> threads;
    // One counter for each thread. Separate elements can be written at the same time without a
    // lock, and they are read only after the threads have joined.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop changes it while earlier threads
        // run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // The offset spreads the threads over the languages: at the same step thread 0
                // asks for language 0 and thread 7 for language 7. With 300 steps a thread goes
                // through all 14 languages over 21 times.
                const int language = (t + i) % tr::language_count;
                // Copying is part of the test: many threads copy the one shared line at once, and
                // none may disturb it.
                const line copy = l;
                if (tr::render_in(copy, language) != want[static_cast<std::size_t>(language)]) ++wrong[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

} // namespace
