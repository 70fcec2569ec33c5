#pragma once
// The JSON tree the online service's answers, the room messages and the
// release check are read into, and the two writers its requests are built
// with. The reader is small and recursive; it is lenient where the service's
// texts have always been loose and strict where a fault would hide (trailing
// commas, missing keys, nesting deeper than 32).

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qknet::json {

/// The kinds a Value holds.
constexpr int kind_null = 0;
constexpr int kind_bool = 1;
constexpr int kind_number = 2;
constexpr int kind_string = 3;
constexpr int kind_array = 4;
constexpr int kind_object = 5;

// json.cpp

/// One value: only the fields that belong to its kind are meaningful.
struct Value {
    int kind = kind_null;
    bool flag = false;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> members;

    /// text when this is a string, else empty.
    std::string string() const;
    /// The texts of the string elements of an array, in order; else empty.
    std::vector<std::string> strings() const;
    /// The member of that key, or a shared null: lookups chain without checks.
    const Value& get(const std::string& key) const;
};

/// A cursor over one text; depth counts the values being read at the moment.
struct Parser {
    const char* pos = nullptr;
    const char* end = nullptr;
    int depth = 0;

    /// Reads one value into out (a default Value) and moves past it.
    bool parse_value(Value& out);
    /// Moves past space, tab, line feed and carriage return.
    void skip_space();
    /// Reads a string literal at the cursor, appending its bytes to out.
    bool read_string(std::string& out);
    /// Moves past word when the text continues with it.
    bool literal(std::string_view word);
    /// Reads a number at the cursor into out.
    bool read_number(Value& out);
};

/// Reads a whole text into out (reset first); text after the first value is not looked at.
bool parse(std::string_view text, Value& out);

/// s as a JSON string literal.
std::string quote(const std::string& s);
/// The list as a JSON array of string literals, without blanks.
std::string write_string_list(const std::vector<std::string>& list);

}  // namespace qknet::json
