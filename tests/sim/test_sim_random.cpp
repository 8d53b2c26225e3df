// The simulation's own generator against the C library's rand(): every seed
// must give the same sequence, or recorded games stop replaying.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sim/sim_random.h"

namespace {

// Differs from rand() at the first index where they disagree, -1 if never.
int first_difference(uint32_t seed, int draws)
{
    RandomState state;
    random_seed(&state, seed);
    srand(seed);
    for (int i = 0; i < draws; ++i)
        if (random_next(&state) != rand())
            return i;
    return -1;
}

TEST(SimRandom, MatchesTheCLibraryForEverySeedTried)
{
    // Small seeds, calendar-like seeds, the signed boundary and the top of
    // the range, where the table is filled from a negative first word.
    const uint32_t edges[] = {0u,          1u,          2u,          1234u,      20240611u,
                              1700000000u, 0x7ffffffeu, 0x7fffffffu, 0x80000000u, 0x80000001u,
                              0xfffffffeu, 0xffffffffu};
    for (uint32_t seed : edges)
        EXPECT_EQ(first_difference(seed, 20000), -1) << "seed " << seed;
    // And a spread over the whole 32-bit range.
    for (uint64_t seed = 3; seed <= 0xffffffffu; seed += 1234567)
        EXPECT_EQ(first_difference(static_cast<uint32_t>(seed), 400), -1) << "seed " << seed;
}

// Pinned values, so the sequence is held even where rand() is another generator.
TEST(SimRandom, KnownValuesOfSeedOne)
{
    RandomState state;
    random_seed(&state, 1);
    const int32_t expected[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793};
    for (int32_t value : expected)
        EXPECT_EQ(random_next(&state), value);
}

}  // namespace
