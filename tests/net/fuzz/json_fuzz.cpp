// libFuzzer target over the JSON reader: any text reads or is refused without
// a fault, a tree that reads is never deeper than the limit, and every string
// the writers quote reads back unchanged.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qknet::json;
    // The input in a buffer of its own size, so a read past the text is caught.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Value v;
    if (parse(text, v)) {
        if (depth_of(v) > 32) __builtin_trap();
        (void)v.string();
        (void)v.strings();
        (void)v.get("a").get("b").string();
        for (const auto& [key, member] : v.members) (void)v.get(key);
    }
    const std::string s(text);
    Value back;
    if (!parse(quote(s), back) || back.kind != kind_string || back.text != s) __builtin_trap();
    if (!parse(write_string_list({s, s}), back) || back.strings() != std::vector<std::string>{s, s}) __builtin_trap();
    return 0;
}
