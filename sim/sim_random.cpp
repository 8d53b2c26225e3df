// The generator behind the simulation's random numbers. It must match the C
// library's rand() word for word: recorded games and the seeded tests depend
// on every value of the sequence, not just its statistics.
#include "sim/sim_random.h"

namespace {

constexpr int RANDOM_SEPARATION = 3;  // distance between the two taps
constexpr int RANDOM_WARM_UP = 10 * RANDOM_STATE_WORDS;

// 16807 x mod (2^31 - 1) in 32-bit steps (Schrage's method), on the word
// reinterpreted as signed, exactly as the C library fills its table.
int32_t park_miller_next(int32_t word)
{
    const int64_t hi = word / 127773;
    const int64_t lo = word % 127773;
    int64_t next = 16807 * lo - 2836 * hi;
    if (next < 0)
        next += RANDOM_MAX;
    return static_cast<int32_t>(next);
}

}  // namespace

void random_seed(RandomState *state, uint32_t seed)
{
    if (seed == 0)
        seed = 1;
    state->words[0] = static_cast<int32_t>(seed);
    for (int i = 1; i < RANDOM_STATE_WORDS; ++i)
        state->words[i] = park_miller_next(state->words[i - 1]);
    state->front = RANDOM_SEPARATION;
    state->rear = 0;
    for (int i = 0; i < RANDOM_WARM_UP; ++i)
        random_next(state);
}

int32_t random_next(RandomState *state)
{
    // Unsigned, so that the sum wraps as the table's words are meant to.
    const uint32_t sum = static_cast<uint32_t>(state->words[state->front]) +
                         static_cast<uint32_t>(state->words[state->rear]);
    state->words[state->front] = static_cast<int32_t>(sum);
    const int32_t result = static_cast<int32_t>(sum >> 1);
    state->front = (state->front + 1) % RANDOM_STATE_WORDS;
    state->rear = (state->rear + 1) % RANDOM_STATE_WORDS;
    return result;
}
