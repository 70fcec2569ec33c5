// Random images and maps: the analysis ends, stays inside the code ranges and
// keeps its own rules whatever the bytes are.

#include "rec_test_support.h"

namespace {

using namespace rec_test;

/// An address in one of the code ranges, now and then one outside them.
u32 random_address(std::mt19937& rng) {
    const u32 r = rng();
    switch (r & 15) {
    case 0: return r; // anywhere, usually outside
    case 1: case 2: case 3: case 4: return 0xF80000 + (r >> 8) % 0x80000;
    default: return 0x200000 + (r >> 8) % 0x100000;
    }
}

struct random_case {
    std::vector<u8> image;
    rec::code_map map;
};

random_case make_random_case(u32 seed) {
    std::mt19937 rng(seed);
    random_case c;
    c.image.resize(0x2000000);
    for (u8& b : c.image) b = static_cast<u8>(rng() >> 24);
    for (int i = 0; i < 300; ++i) c.map.entries.insert(random_address(rng));
    for (int i = 0; i < 30000; ++i) c.map.seen.insert(random_address(rng));
    // Half the edges leave from seen addresses, so that their sources are decoded.
    const std::vector<u32> seen(c.map.seen.begin(), c.map.seen.end());
    for (int i = 0; i < 10000; ++i) {
        const u32 source = i % 2 ? random_address(rng) : seen[rng() % seen.size()];
        for (u32 n = rng() % 4 + 1; n > 0; --n) c.map.edges[source].insert(random_address(rng));
    }
    return c;
}

class random_image : public testing::TestWithParam<u32> {};

TEST_P(random_image, analysis_ends_and_keeps_its_rules) {
    const u32 seed = GetParam();
    SCOPED_TRACE("seed " + std::to_string(seed));
    const random_case c = make_random_case(seed);
    const rec::analysis a = rec::analyse(c.image, c.map, false);
    EXPECT_FALSE(a.instructions.empty());
    check_rules(a);
}

INSTANTIATE_TEST_SUITE_P(rec, random_image, testing::Values(1u, 20240607u, 0xC0DEu));

} // namespace
