#include "core/rec/run_trace.h"

namespace rec {

code_map make_code_map(const run_trace& trace, const std::filesystem::path& runtime_entries) {
    code_map map;
    map.entries = trace.entries;
    map.entries.insert(trace.irq_handlers.begin(), trace.irq_handlers.end());
    map.edges = trace.edges;
    map.seen = trace.seen;
    // The run time notes there, one "entry" line each, what it had to interpret.
    if (!runtime_entries.empty()) read_code_map(map, runtime_entries);
    return map;
}

} // namespace rec
