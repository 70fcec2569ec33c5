#pragma once
// The JSON tree the online service's answers, the room messages and the
// release check are read into, and the two writers its requests are built
// with. The reader is small and recursive; it is lenient where the service's
// texts have always been loose and strict where a fault would hide (trailing
// commas, missing keys, nesting deeper than 32).
//
// What a reading builds is bounded by the caller's Limits (values and depth),
// so a text from outside costs at most what its reader allows. Values stay
// small and are never moved about: an object keeps its members in one sorted
// array, not a node each, and every array and object is made at its exact
// size (a first quick pass over the text counts their elements).

#include <cstddef>
#include <limits>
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

struct Value;

/// An object's members, ordered by key bytes, each key once: one array
/// rather than a node per member. Read-only outside the reader.
class Members {
public:
    /// A key and its value (as a map's entry, the key first).
    struct Entry;

    const Entry* begin() const;
    const Entry* end() const;
    std::size_t size() const;
    bool empty() const;
    /// The member of that key; end() when there is none.
    const Entry* find(std::string_view key) const;
    /// 1 when a member has that key, else 0.
    std::size_t count(std::string_view key) const;

private:
    friend struct Parser;
    std::vector<Entry> m_entries;
};

// json.cpp

/// One value: only the fields that belong to its kind are meaningful.
struct Value {
    int kind = kind_null;
    bool flag = false;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    Members members;

    /// text when this is a string, else empty.
    std::string string() const;
    /// The texts of the string elements of an array, in order; else empty.
    std::vector<std::string> strings() const;
    /// The member of that key, or a shared null: lookups chain without checks.
    const Value& get(const std::string& key) const;
};

struct Members::Entry {
    std::string first;
    Value second;
};

inline const Members::Entry* Members::begin() const { return m_entries.data(); }
inline const Members::Entry* Members::end() const { return m_entries.data() + m_entries.size(); }
inline std::size_t Members::size() const { return m_entries.size(); }
inline bool Members::empty() const { return m_entries.empty(); }
inline std::size_t Members::count(std::string_view key) const { return find(key) != end() ? 1 : 0; }

/// What one reading may build; a text that needs more does not read.
struct Limits {
    int max_depth = 32;  ///< nesting, the outermost value counting 1
    /// Values of every kind (keys aside), the outermost included.
    std::size_t max_values = std::numeric_limits<std::size_t>::max();
};

/// A cursor over one text; depth counts the values being read at the moment.
struct Parser {
    const char* pos = nullptr;
    const char* end = nullptr;
    int depth = 0;
    Limits limits;
    std::size_t values = 0;  ///< values begun so far, against limits.max_values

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

private:
    bool read_array(Value& out);
    bool read_object(Value& out);
    /// The outermost value's arrays and objects, in the order they open: how
    /// many elements each holds, counted by one quick pass before the reading.
    void count_elements();
    /// The next container's count, at most what the limits still allow.
    std::size_t next_count();

    std::vector<std::size_t> m_counts;
    std::size_t m_next_count = 0;
};

/// Reads a whole text into out (reset first); text after the first value is not looked at.
bool parse(std::string_view text, Value& out, const Limits& limits = {});

/// s as a JSON string literal.
std::string quote(const std::string& s);
/// The list as a JSON array of string literals, without blanks.
std::string write_string_list(const std::vector<std::string>& list);

}  // namespace qknet::json
