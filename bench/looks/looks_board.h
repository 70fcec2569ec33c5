#pragma once
// A board running the boot program on the looks tests' fixture, for the
// looks' board benchmarks.

#include <memory>

#include "core/looks/looks_boot.h"

namespace looks_bench {

/// The board on the tables, reset; with the looks on, player 1 carries a
/// built look and player 2 the reference look (seed 77).
inline std::unique_ptr<kestrel> looks_board(const looks_fixture::table_set& f, bool looks) {
    kestrel::regions r = looks_fixture::regions(f.b);
    r.cxu_program.clear();
    auto b = std::make_unique<kestrel>(std::move(r));
    b->reset();
    if (looks) {
        b->set_looks_seed(77);
        b->set_looks_enabled(true, true, true);
        b->set_look(0, "*");
        b->set_look(1, "#7");
    }
    return b;
}

} // namespace looks_bench
