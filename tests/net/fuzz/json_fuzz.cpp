// libFuzzer target over the JSON reader: any text reads or is refused without
// a fault, a tree that reads is never deeper than the limit, its members are
// ordered by key and each key once, a caller's bounds on values and depth
// refuse exactly the texts that need more, and every string the writers
// quote reads back unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/json.h"

namespace {

int depth_of(const qknet::json::Value& v) {
    int deepest = 0;
    for (const qknet::json::Value& item : v.items) deepest = std::max(deepest, depth_of(item));
    for (const auto& [key, member] : v.members) deepest = std::max(deepest, depth_of(member));
    return deepest + 1;
}

bool members_ordered(const qknet::json::Value& v) {
    const qknet::json::Members& m = v.members;
    for (const auto* e = m.begin(); e != m.end(); ++e)
        if ((e + 1 != m.end() && !(e->first < (e + 1)->first)) || !members_ordered(e->second)) return false;
    for (const qknet::json::Value& item : v.items)
        if (!members_ordered(item)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qknet::json;
    // The input in a buffer of its own size, so a read past the text is caught.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Value v;
    Parser p;
    p.pos = text.data();
    p.end = text.data() + text.size();
    const bool read = p.parse_value(v);
    if (read) {
        if (depth_of(v) > 32) __builtin_trap();
        if (!members_ordered(v)) __builtin_trap();
        (void)v.string();
        (void)v.strings();
        (void)v.get("a").get("b").string();
        for (const auto& [key, member] : v.members)
            if (&v.get(key) != &member) __builtin_trap();
    }
    // Bounds of the first byte's choosing: a bound on values refuses exactly
    // the texts whose reading takes more (a repeated key's values count each
    // time); what reads under a bound on depth is no deeper.
    if (size > 0) {
        Limits values;
        values.max_values = 1 + data[0] % 64;
        Value bounded;
        if (parse(text, bounded, values) != (read && p.values <= values.max_values)) __builtin_trap();
        Limits depth;
        depth.max_depth = 1 + data[0] % 8;
        if (parse(text, bounded, depth) && (!read || depth_of(bounded) > depth.max_depth)) __builtin_trap();
    }
    const std::string s(text);
    Value back;
    if (!parse(quote(s), back) || back.kind != kind_string || back.text != s) __builtin_trap();
    if (!parse(write_string_list({s, s}), back) || back.strings() != std::vector<std::string>{s, s}) __builtin_trap();
    return 0;
}
