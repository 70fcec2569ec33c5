#pragma once
// A board running the boot program on the looks tests' fixture, for the
// looks' board benchmarks.

#include <memory>

#include "core/looks/looks_boot.h"

namespace looks_bench {

/// The board on the tables, reset; with the looks on, player 1 carries a
/// built look and player 2 the reference look (seed 77).
inline std::unique_ptr<kestrel> looks_board(const looks_fixture::table_set& f, bool looks) {
    auto b = looks_fixture::fixture_board(f);
    if (looks) looks_fixture::play_looks(*b);
    return b;
}

} // namespace looks_bench
