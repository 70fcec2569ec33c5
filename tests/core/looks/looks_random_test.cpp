// The looks' random source: xorshift32 in the board, seeded on the first
// draw from QK_SEED or from a clock that tests inject.

#include <gtest/gtest.h>

#include "core/looks/looks_random.h"
#include "looks_fixture.h"
#include "scoped_env.h"

namespace {

using looks_fixture::harness;

TEST(LooksRandom, StepsXorshift32AndReturnsTheStateModuloN) {
    harness h(std::vector<u8>(16));
    kestrel_looks::context c = h.ctx();
    h.state.look_random_state = 1;
    EXPECT_EQ(kestrel_looks::looks_random(c, 1000), 270369u % 1000);
    EXPECT_EQ(h.state.look_random_state, 270369u);
    EXPECT_EQ(kestrel_looks::looks_random(c, 0), 0u) << "n = 0 gives 0";
    EXPECT_EQ(h.state.look_random_state, 67634689u) << "and still steps";
    EXPECT_EQ(kestrel_looks::looks_random(c, 0xFFFFFFFF), 2647435461u);
}

TEST(LooksRandom, TheFirstDrawSeedsFromQkSeedOrTheClock) {
    constexpr u64 clock = 0x123456789;
    constexpr u64 frame = 5;
    constexpr u32 from_clock = 0xF0506ED2;  // xorshift of 5 x 0x9E3779B1 ^ 0x23456789 ^ 0x9E3779B9
    const struct {
        const char* seed;  // QK_SEED; null: unset
        u32 state;         // after the first draw
    } cases[] = {
        {"77", 20818281},
        {" +77xyz", 20818281},  // as atoi reads it
        {"-1", 253983},
        {"4294967297", 270369},  // the low 32 bits: 1
        {"0", from_clock},
        {"seven", from_clock},
        {"", from_clock},
        {nullptr, from_clock},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.seed ? t.seed : "(unset)");
        scoped_env env("QK_SEED", t.seed);
        harness h(std::vector<u8>(16));
        h.frame_counter = frame;
        h.state.clock = [] { return clock; };
        kestrel_looks::context c = h.ctx();
        kestrel_looks::looks_random(c, 7);
        EXPECT_EQ(h.state.look_random_state, t.state);
    }
}

TEST(LooksRandom, ASeedOfZeroCountsAsOne) {
    kestrel_looks::looks_state s;
    kestrel_looks::set_looks_seed(s, 0);
    EXPECT_EQ(s.look_random_state, 1u);
    kestrel_looks::set_looks_seed(s, 0xFFFFFFFF);
    EXPECT_EQ(s.look_random_state, 0xFFFFFFFFu);
}

TEST(LooksRandom, TwoBoardsDrawIndependently) {
    scoped_env env("QK_SEED", "99");
    auto a = looks_fixture::make_board(looks_fixture::build(looks_fixture::compact()));
    auto b = looks_fixture::make_board(looks_fixture::build(looks_fixture::compact()));
    std::vector<u32> alone;
    for (int i = 0; i < 5; ++i) alone.push_back(a->looks_random(1u << 30));
    a->set_looks_seed(99);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a->looks_random(1u << 30), alone[static_cast<std::size_t>(i)]);
        b->looks_random(1u << 30);  // interleaved: a's sequence goes on as if alone
    }
    EXPECT_EQ(a->look_random_state, b->look_random_state);
}

} // namespace
