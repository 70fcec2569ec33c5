// The JSON reader's leniencies and limits, the shared null, and the two
// writers checked against Python's json module.

#include "net/json.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "python_reference.h"
#include "scoped_env.h"

using namespace qknet::json;

namespace {

// Reads text the way every reader in the program does; where the cursor stopped.
struct Read {
    bool ok = false;
    Value value;
    // Bytes between the start of the text and the cursor after the read. Text left behind shows as
    // a smaller number: "truex" gives 4 of its 5 bytes.
    std::size_t used = 0;
};
// Drives the Parser itself and not parse(), because the Parser shows where its cursor stopped. pos
// and end point into the caller's string, with end one past the last byte. Callers often pass a
// temporary that is gone by the time the returned Value is looked at, so a Value has to own its
// texts and not point into the source.
Read read(const std::string& text) {
    Read r;
    Parser p;
    p.pos = text.data();
    p.end = text.data() + text.size();
    r.ok = p.parse_value(r.value);
    r.used = static_cast<std::size_t>(p.pos - text.data());
    return r;
}

// The innermost array is empty, so n is both the depth and the number of values: 3 gives "[[[]]]",
// three arrays deep and three values in all.
std::string nested_arrays(int n) { return std::string(n, '[') + std::string(n, ']'); }

}  // namespace

TEST(Json, AcceptsAndRefusesTexts) {
    struct Case {
        std::string text;
        bool ok;
        const char* why;
    };
    // The rows with 40 digits rest on the number reader taking at most 32 characters, which the
    // Numbers test shows. The first 32 ones are read as a number, and the 33rd stands where a
    // comma or a closing bracket is needed. A bare run of 40 digits therefore reads, while the
    // same run inside an array or object is refused.
    const Case cases[] = {
        {" \t\r\n{}", true, "blanks before an empty object"},
        {"{} and more", true, "trailing text is not looked at"},
        {"", false, "empty text"},
        {" \t\r\n ", false, "blanks only"},
        {"\v1", false, "a vertical tab is not a blank"},
        {"[1,]", false, "comma before the closing bracket"},
        {"[1 2]", false, "two elements with only a blank between"},
        {"[ ]", true, "brackets with a blank between"},
        {"{\"a\":1,}", false, "comma before the closing brace"},
        {"{,}", false, "a key is required"},
        {"{\"a\" 1}", false, "colon missing"},
        {"{1:2}", false, "a key must be a string"},
        {"{\"a\":1", false, "object not closed"},
        {"[1", false, "array not closed"},
        {"[", false, "array cut after its bracket"},
        {"{\"a\":}", false, "member without a value"},
        {nested_arrays(32), true, "32 nested arrays"},
        {nested_arrays(33), false, "33 nested arrays"},
        {"tru", false, "true cut short"},
        {"nul", false, "null cut short"},
        {"fals", false, "false cut short"},
        {"\"abc", false, "string not closed"},
        {"\"abc\\", false, "backslash as the last byte"},
        {"\"\\u12\"", false, "string ending inside an escape"},
        {"\"\\uzzzz\"", false, "escape with no hex number"},
        {"x", false, "no value"},
        {"-", false, "a sign alone"},
        {"+-1", false, "two signs"},
        {".", false, "a point alone"},
        {"1e999", false, "not finite"},
        {"-1e999", false, "not finite, negative"},
        {"[" + std::string(40, '1') + "]", false, "40 digits: the last 8 are not a separator"},
        {"{\"n\":" + std::string(40, '1') + "}", false, "40 digits in an object"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text).ok, c.ok) << c.why << ": " << c.text;
}

TEST(Json, ReadsTrees) {
    const Read r = read(R"( {"name": "ann", "list": [1, true, false, null, "x", {}], "inner": {"k": -2.5e1}} )");
    ASSERT_TRUE(r.ok);
    const Value& v = r.value;
    EXPECT_EQ(v.kind, kind_object);
    EXPECT_EQ(v.get("name").string(), "ann");
    const Value& list = v.get("list");
    ASSERT_EQ(list.kind, kind_array);
    // An ASSERT, because the lines below index items directly and a shorter list would be read
    // past its end.
    ASSERT_EQ(list.items.size(), 6u);
    EXPECT_EQ(list.items[0].kind, kind_number);
    EXPECT_EQ(list.items[0].number, 1.0);
    // true and false share one kind and differ only in flag, so both fields are checked for each.
    EXPECT_EQ(list.items[1].kind, kind_bool);
    EXPECT_TRUE(list.items[1].flag);
    EXPECT_EQ(list.items[2].kind, kind_bool);
    EXPECT_FALSE(list.items[2].flag);
    EXPECT_EQ(list.items[3].kind, kind_null);
    EXPECT_EQ(list.items[4].text, "x");
    EXPECT_EQ(list.items[5].kind, kind_object);
    EXPECT_TRUE(list.items[5].members.empty());
    EXPECT_EQ(v.get("inner").get("k").number, -25.0);
    EXPECT_EQ(v.get("inner").get("k").kind, kind_number);
}

TEST(Json, StringEscapes) {
    struct Case {
        std::string text;
        // A std::string and not a const char*: the expected text of the zero byte row would
        // otherwise compare as empty.
        std::string expected;
        const char* why;
    };
    // An escape takes the four bytes after the u whatever they hold, and its value is the hex
    // number they begin with. With "12zz" that is 0x12, the two z are dropped and the X after them
    // stands for itself. "-001" is minus one in an unsigned number, 0xFFFFFFFF, and a value from
    // 128 up becomes one "?". The halves of a surrogate pair are two escapes, hence two question
    // marks.
    const Case cases[] = {
        {R"("\u0041")", "A", "ASCII escape"},
        {R"("\u00e9")", "?", "beyond ASCII"},
        {R"("\ud83d\ude00")", "??", "surrogates are not combined"},
        {"\"\\u12zzX\"", "\x12X", "a short hex run reads, the rest of the four bytes is skipped"},
        {"\"\\u0x7fX\"", "\x7fX", "a 0x prefix"},
        {"\"\\u+041X\"", "AX", "a plus sign"},
        {"\"\\u-001\"", "?", "a minus sign wraps round to a large value"},
        {"\"\\u 041X\"", "AX", "a blank before the digits"},
        {"\"\\u0000\"", std::string(1, '\0'), "a zero byte"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t", "short escapes"},
        {R"("\"\\\/\q")", "\"\\/q", "any other escaped byte stands for itself"},
        {"\"a\nb\x01\xc3\xa9\"", "a\nb\x01\xc3\xa9", "raw control bytes and UTF-8 stay"},
    };
    for (const Case& c : cases) {
        const Read r = read(c.text);
        ASSERT_TRUE(r.ok) << c.why;
        EXPECT_EQ(r.value.kind, kind_string) << c.why;
        EXPECT_EQ(r.value.text, c.expected) << c.why;
        // The cursor has to end just past the closing quote, not on it.
        EXPECT_EQ(r.used, c.text.size()) << c.why;
    }
}

// The four bytes of \u read as the C library's "%4x" reads them: every
// combination of the bytes that change its course, against sscanf.
TEST(Json, HexEscapeMatchesScanf) {
    const std::string alphabet = "0xX+- \t1fFg";
    const std::size_t n = alphabet.size();
    // i is taken as a four-digit number in base 11, lowest digit first, so each of the 11^4 =
    // 14641 combinations comes up once: i = 1 gives "x000" and i = 11 gives "0x00". The last
    // position needs no modulo, because i stays below n to the fourth.
    for (std::size_t i = 0; i < n * n * n * n; ++i) {
        const char four[5] = {alphabet[i % n], alphabet[i / n % n], alphabet[i / n / n % n], alphabet[i / n / n / n], 0};
        unsigned expected = 0;
        // sscanf returns 1 for a number read, 0 for a mismatch and EOF when there is nothing but
        // blanks, so only exactly 1 means that it scans.
        const bool scans = std::sscanf(four, "%4x", &expected) == 1;
        const Read r = read(std::string("\"\\u") + four + "\"");
        ASSERT_EQ(r.ok, scans) << "[" << four << "]";
        if (scans) {
            // The count-and-character constructor keeps the zero byte that "0000" gives; a C
            // string would lose it.
            EXPECT_EQ(r.value.text, std::string(1, expected < 128 ? static_cast<char>(expected) : '?')) << "[" << four << "]";
        }
    }
}

TEST(Json, Numbers) {
    struct Case {
        std::string text;
        double expected;
        // How many characters the number took. "1e" and "1e+" fall back to the 1 before the
        // unfinished exponent, "1-2" stops at the sign, and 40 ones stop after 32.
        std::size_t used;
    };
    const Case cases[] = {
        {"007", 7, 3},
        {"+5", 5, 2},
        {".5", 0.5, 2},
        {"5.", 5, 2},
        {"-0.25e2", -25, 7},
        {"1E3", 1000, 3},
        {"1e", 1, 1},
        {"1e+", 1, 1},
        {"1-2", 1, 1},
        {"1.5.5", 1.5, 3},
        {"1e-400", 0, 6},
        {"1.7976931348623157e308", 1.7976931348623157e308, 22},
        {"4.9e-324", 4.9e-324, 8},
        {std::string(40, '1'), 11111111111111111111111111111111.0, 32},
    };
    for (const Case& c : cases) {
        const Read r = read(c.text);
        ASSERT_TRUE(r.ok) << c.text;
        EXPECT_EQ(r.value.kind, kind_number) << c.text;
        // The comparison is exact, so the reader has to round correctly even at the ends of the
        // range, such as 4.9e-324, the smallest double above zero.
        EXPECT_EQ(r.value.number, c.expected) << c.text;
        EXPECT_EQ(r.used, c.used) << c.text;
    }
    // Minus zero equals zero under ==, so the sign of an underflowed number has to be looked at by
    // itself.
    EXPECT_TRUE(std::signbit(read("-1e-400").value.number));
}

TEST(Json, LiteralsStopAtTheirLastByte) {
    const Read t = read("truex");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.value.kind, kind_bool);
    EXPECT_TRUE(t.value.flag);
    EXPECT_EQ(t.used, 4u);
    EXPECT_EQ(read("null,").used, 4u);
    EXPECT_EQ(read("false]").used, 5u);

    Parser p;
    const std::string text = "nul";
    p.pos = text.data();
    p.end = text.data() + text.size();
    // literal is called directly with one byte too few. It has to notice the end of the text
    // before it compares a fourth byte, and to leave pos at the start when it fails.
    EXPECT_FALSE(p.literal("null"));
    EXPECT_EQ(p.pos, text.data());
}

// A menu may set a locale whose decimal point is a comma: numbers must read the same.
TEST(Json, NumbersIgnoreTheLocale) {
    namespace fs = std::filesystem;
    // The process id keeps two runs of the tests at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("qk_net_locale_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // A locale of its own with only a comma for the decimal point; localedef
    // warns about the categories left out (exit 1) and makes it all the same.
    std::ofstream(folder / "comma.src") << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                           "grouping 3;3\nEND LC_NUMERIC\n";
    const std::string command = "localedef -c -i '" + (folder / "comma.src").string() + "' -f ANSI_X3.4-1968 '" +
                                (folder / "comma").string() + "' >/dev/null 2>&1";
    (void)std::system(command.c_str());
    {
        // LOCPATH tells the C library where to look for locales, so it has to be set before
        // setlocale asks for "comma".
        const scoped_env path("LOCPATH", folder.c_str());
        // Kept as a copy, because a later setlocale call may overwrite the text its earlier result
        // points to.
        const std::string before = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, "comma"), nullptr) << "localedef (Debian's locales package) is needed";
        // Unless the comma is really in force, the read below would succeed and prove nothing.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        const Read r = read("[2.5, +1.25e1]");
        // The locale belongs to the whole process and a failed ASSERT leaves the test at once, so
        // it is put back before the result is checked.
        std::setlocale(LC_ALL, before.c_str());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.value.items[0].number, 2.5);
        EXPECT_EQ(r.value.items[1].number, 12.5);
    }
    fs::remove_all(folder);
}

// The later value replaces the earlier one whole, with nothing merged: "b" ends with the single
// element 3, and "c" turns from an object into a number with no members left over.
TEST(Json, LaterDuplicateKeyReplacesTheEarlier) {
    const Read r = read(R"({"a": "one", "a": "two", "b": [1, 2], "b": [3], "c": {"x": 1}, "c": 5})");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value.get("a").string(), "two");
    ASSERT_EQ(r.value.get("b").items.size(), 1u);
    EXPECT_EQ(r.value.get("b").items[0].number, 3);
    EXPECT_EQ(r.value.get("c").kind, kind_number);
    EXPECT_TRUE(r.value.get("c").members.empty());
}

// A caller names what a reading may build: its values (keys aside) and its
// depth. A text that needs more does not read, wherever the excess lies.
TEST(Json, CallersBoundValuesAndDepth) {
    struct Case {
        std::string text;
        // Depth first, then the number of values. Empty braces take the defaults, whose depth is
        // 32.
        Limits limits;
        bool ok;
        const char* why;
    };
    std::string thousand = "[0";
    for (int i = 1; i < 1000; ++i) thousand += ",0";
    thousand += "]";
    // Containers count as well as scalars: {"a":[1,{"b":null}]} is the outer object, the array, 1,
    // the inner object and null, five values. The two bounds are independent, and passing either
    // one refuses the text.
    const Case cases[] = {
        {"0", {32, 1}, true, "one scalar within one value"},
        {"[]", {32, 1}, true, "an empty array is one value"},
        {"[0]", {32, 1}, false, "an element past the bound"},
        {"[0]", {32, 2}, true, "the array and its element"},
        {R"({"a":1,"b":2})", {32, 3}, true, "keys are not values"},
        {R"({"a":1,"b":2})", {32, 2}, false, "the second member past the bound"},
        {R"({"a":[1,{"b":null}]})", {32, 5}, true, "nested values all count"},
        {R"({"a":[1,{"b":null}]})", {32, 4}, false, "the innermost past the bound"},
        {thousand, {32, 1001}, true, "a thousand elements and their array"},
        {thousand, {32, 1000}, false, "the last element past the bound"},
        {R"({"a":1,"a":2})", {32, 2}, false, "a repeated key counts each time it is read"},
        {nested_arrays(4), {4, 100}, true, "depth at the caller's bound"},
        {nested_arrays(5), {4, 100}, false, "depth past the caller's bound"},
        {R"({"a":{"b":{}}})", {2, 100}, false, "objects nest like arrays"},
        {nested_arrays(32), {}, true, "the default depth"},
        {nested_arrays(33), {}, false, "past the default depth"},
    };
    for (const Case& c : cases) {
        Value v;
        EXPECT_EQ(parse(c.text, v, c.limits), c.ok) << c.why;
    }

    // A long array past its bound stops where the bound is, not at the text's end.
    std::string endless = "[0";
    // This text has no closing bracket and would fail at its end anyway, so the failure alone
    // proves nothing. The count and the cursor below show where the reading stopped.
    for (int i = 0; i < 100000; ++i) endless += ",0";
    Parser p;
    p.pos = endless.data();
    p.end = endless.data() + endless.size();
    p.limits.max_values = 10;
    Value v;
    EXPECT_FALSE(p.parse_value(v));
    // The array is value 1 and its elements follow as 2, 3 and so on, so the tenth zero is value
    // 11, the first past the bound, and it is counted before it is refused. It stands at offset 19
    // of some 200000 bytes.
    EXPECT_EQ(p.values, 11u);
    EXPECT_LT(p.pos - endless.data(), 40);
}

TEST(Json, MembersAreOrderedByKeyBytes) {
    Value v;
    // The escaped key becomes "?" while the raw one keeps its two UTF-8 bytes, so they are two
    // members although both spell the same letter.
    ASSERT_TRUE(parse("{\"b\":1, \"\\u00e9\":2, \"a\":3, \"B\":4, \"\xc3\xa9\":5, \"a\":6, \"\":7}", v));
    std::vector<std::string> keys;
    for (const auto& [key, member] : v.members) keys.push_back(key);
    // Byte order, the high bytes of UTF-8 after ASCII; the later "a" kept.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "?", "B", "a", "b", "\xc3\xa9"}));
    EXPECT_EQ(v.get("a").number, 6);
    EXPECT_EQ(v.get("\xc3\xa9").number, 5);
    EXPECT_EQ(v.members.find("zz"), v.members.end());
    EXPECT_EQ(v.members.find("B")->second.number, 4);
}

TEST(Json, SharedNullAndAccessors) {
    Value number;
    ASSERT_TRUE(parse("12", number));
    Value object;
    ASSERT_TRUE(parse(R"({"s": "t", "list": ["a", 1, "b", null]})", object));
    // Held by reference, since the checks below compare addresses and a copied Value would have
    // another one.
    const Value& null = object.get("missing");
    EXPECT_EQ(null.kind, kind_null);
    EXPECT_EQ(&object.get("s").get("x"), &null) << "get on a string";
    EXPECT_EQ(&number.get("s"), &null) << "get on a number";
    EXPECT_EQ(&null.get("s"), &null) << "get on the shared null";
    // A get on the shared null gives the shared null again, so a chain of gets can run through
    // missing members without a check at each step.
    EXPECT_EQ(&object.get("missing").get("deeper").get("still"), &null);
    EXPECT_EQ(number.string(), "");
    EXPECT_EQ(object.get("s").string(), "t");
    EXPECT_EQ(object.get("list").strings(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(object.get("s").strings().empty());

    // Threads of online requests may be the first to ask.
    std::vector<std::thread> threads;
    // Sized before the threads start and not grown afterwards. Each thread writes only its own
    // slot and the slots are read after the joins, so no lock is needed.
    std::vector<const Value*> seen(8);
    // The Value asked here is a temporary that is gone at once; what is kept is the address of the
    // shared null, which outlives it.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &Value().get("k"); });
    for (std::thread& t : threads) t.join();
    for (const Value* v : seen) EXPECT_EQ(v, &null);
}

TEST(Json, ParseResetsTheValue) {
    Value v;
    ASSERT_TRUE(parse(R"({"a": [1, 2]})", v));
    ASSERT_TRUE(parse("\"s\"", v));
    EXPECT_EQ(v.kind, kind_string);
    EXPECT_TRUE(v.members.empty());
    // A failed parse does not leave the earlier string behind: v comes back as null.
    EXPECT_FALSE(parse("", v));
    EXPECT_EQ(v.kind, kind_null);
}

TEST(Json, QuoteAndList) {
    // Control bytes are written in the long form with lower-case hex, even where JSON has a short
    // form, as for tab and newline. A slash stays as it is, and a lone UTF-8 lead byte passes
    // through unchecked.
    EXPECT_EQ(quote("\t"), "\"\\u0009\"");
    EXPECT_EQ(quote("\n"), "\"\\u000a\"");
    EXPECT_EQ(quote("\x1f"), "\"\\u001f\"");
    EXPECT_EQ(quote("a\"b\\c/"), "\"a\\\"b\\\\c/\"");
    EXPECT_EQ(quote("\xc3"), "\"\xc3\"");
    EXPECT_EQ(quote(""), "\"\"");
    EXPECT_EQ(write_string_list({}), "[]");
    EXPECT_EQ(write_string_list({"a", "b c", ""}), R"(["a","b c",""])");

    // What is written reads back through our own reader unchanged.
    std::string all;
    // The counter is an int because an 8-bit one could never reach 256. The bytes from 128 up are
    // not valid UTF-8 in this order, and both writer and reader have to carry them through.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    Value v;
    ASSERT_TRUE(parse(write_string_list({all, "x"}), v));
    EXPECT_EQ(v.strings(), (std::vector<std::string>{all, "x"}));
}

// Python's json module reads each written literal back as the same text.
TEST(Json, WrittenTextsReadBackInPython) {
    std::vector<std::string> texts;
    // A count of one and a character, so byte 0 gives a text of length one and not an empty text.
    for (int b = 0; b < 128; ++b) texts.emplace_back(1, static_cast<char>(b));
    texts.push_back("");
    texts.push_back("plain words");
    texts.push_back("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80");  // 2-, 3- and 4-byte UTF-8
    texts.push_back("quote \" backslash \\ slash / tab \t nul " + std::string(1, '\0'));
    std::string input;
    // One literal to a line works because quote writes a newline inside a text as an escape, so no
    // text can break its line in two.
    for (const std::string& t : texts) input += quote(t) + "\n";
    input += write_string_list(texts) + "\n";
    input += write_string_list({}) + "\n";

    const std::vector<std::string> answers = net_test::python_reference("json", input);
    // One answer for each text, then one for the list of them all and one for the empty list. The
    // indexing below relies on that order.
    ASSERT_EQ(answers.size(), texts.size() + 2);
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Compared as hex, because a decoded newline printed by the script would be taken for the
        // end of an answer.
        const std::string hex = net_test::hex(texts[i].data(), texts[i].size());
        EXPECT_EQ(answers[i], hex) << "text " << i;
        joined += (i == 0 ? "" : ",") + hex;
    }
    EXPECT_EQ(answers[texts.size()], joined);
    EXPECT_EQ(answers[texts.size() + 1], "");
}
