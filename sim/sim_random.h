// The simulation's random numbers: the additive feedback generator that the
// GNU C library's rand() uses (its default 31-word state), done here so that
// a game, its replay and the score server's re-run draw the same sequence on
// any system and any C library.
#pragma once

#include <cstdint>

constexpr int RANDOM_STATE_WORDS = 31;
constexpr int32_t RANDOM_MAX = 2147483647;

struct RandomState {
    int32_t words[RANDOM_STATE_WORDS];
    int32_t front;  // index of the word that receives the next sum
    int32_t rear;   // index of the word added to it
};

// Same seeds, same sequences as srand(seed) followed by rand() calls.
void random_seed(RandomState *state, uint32_t seed);
// The next value, 0 to RANDOM_MAX.
int32_t random_next(RandomState *state);
