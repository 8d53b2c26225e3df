// The salted digests only keep honest players honest (the salts ship inside
// the game), so beyond checking them in constant time every result is held
// against what the game's rules can score in the play time it claims.
#include "server/check.h"

#include <sodium.h>

#include <cstdint>

#include "sim/modes.h"

const char MSG_BAD_REQUEST[] = "Invalid request";
const char MSG_BAD_NUMBER[] = "Invalid number in request";
const char MSG_BAD_NAME[] = "Name must be 1 to 20 printable characters";
const char MSG_BAD_CHECKSUM[] = "Invalid checksum";
const char MSG_BAD_VERSION[] = "Unsupported game version";
const char MSG_BAD_MODE[] = "Unknown game mode";
const char MSG_BAD_RULES[] = "Score does not match the game rules";
const char MSG_BAD_TIME[] = "Result does not fit its play time";

namespace {

bool same_digest(const char *a, const char *b)
{
    return sodium_memcmp(a, b, MD5_HEX_CHARS) == 0;
}

// The only events that score: Coins pays 100 a coin plus chain bonuses (all
// multiples of 100), Duality 300 a catch, Arcade 100 a target and 800 a bag.
bool follows_rules(int32_t mode, int64_t score, int64_t a, int64_t aa, int64_t time_ms)
{
    if (score < 0 || a < 0 || aa < 0 || time_ms < 0)
        return false;
    switch (mode) {
    case 0:
        return a == 0 && score % COIN_POINTS == 0;
    case 1:
        return aa == 0 && score == DUALITY_CATCH_POINTS * a;
    case 2:
        return score == ARCADE_TARGET_POINTS * a + MONEY_POINTS * aa;
    default:
        return false;
    }
}

// The game's tick thread keeps a fixed 19 ms grid, but the first tick of a
// game may come late by up to 50 periods and then catch up (beyond that the
// grid restarts), and the game clock and the tick thread's clock may drift
// apart by a fraction of a thousandth. Counting ticks generously keeps every
// real game in; the caps below are still orders of magnitude under a forgery.
constexpr int64_t TICK_CATCH_UP = 51;

int64_t ticks_within(int64_t time_ms)
{
    int64_t ticks = (time_ms + TICK_MS - 1) / TICK_MS;
    return ticks + ticks / 1000 + TICK_CATCH_UP;
}

// The chain that pays the most per coin, as a fraction, and the cheapest
// chain that pays a bonus at all (in coins and in points).
struct ChainBounds {
    int64_t best_bonus, best_length;
    int64_t shortest_paid, cheapest_paid_score;
};

constexpr ChainBounds chain_bounds()
{
    ChainBounds b{0, 1, 0, 0};
    for (int64_t length = 1; length <= COMBO_BONUS_ENTRIES; ++length) {
        int64_t bonus = combo_bonus_table[length - 1];
        if (bonus * b.best_length > b.best_bonus * length) {
            b.best_bonus = bonus;
            b.best_length = length;
        }
        if (bonus > 0 && b.shortest_paid == 0) {
            b.shortest_paid = length;
            b.cheapest_paid_score = length * COIN_POINTS + bonus;
        }
    }
    return b;
}
constexpr ChainBounds CHAIN = chain_bounds();

// Each cap counts what the mode can spawn in the ticks: Arcade takes at most
// one target a tick and a pickup enters every 41 ticks; a Duality enemy
// enters at most every 6 ticks (the first one possibly at once, the spawn
// timer carrying over between games); a coin enters every 9 ticks, and no
// chain pays more per coin than the table's best.
bool fits_play_time(int32_t mode, int64_t score, int64_t a, int64_t aa, int64_t time_ms)
{
    int64_t ticks = ticks_within(time_ms);
    switch (mode) {
    case 0: {
        int64_t coins = ticks / (COIN_SPAWN_AFTER + 1) + 1;
        int64_t most = coins * COIN_POINTS + coins * CHAIN.best_bonus / CHAIN.best_length;
        return score <= most && aa * CHAIN.shortest_paid <= coins &&
               score >= aa * CHAIN.cheapest_paid_score;
    }
    case 1:
        return a <= ticks / (DUALITY_SPAWN_MIN + 1) + 1;
    case 2:
        return a <= ticks && aa <= ticks / (ARCADE_PICKUP_AFTER + 1) + 1;
    default:
        return false;
    }
}

}  // namespace

const char *check_submission(const ScoreSubmission &s, const char *line)
{
    // Every comparison runs whatever the earlier ones found.
    bool digests_ok = true;
    char expected[MD5_HEX_CHARS + 1];
    for (int i = 0; i < SALTED_KEY_COUNT; ++i) {
        salted_digest(s.values[i], salted_keys[i].salt, expected);
        digests_ok &= same_digest(expected, s.digests[i]);
    }
    request_digest(line, s.signed_length, expected);
    digests_ok &= same_digest(expected, s.request_digest);

    int32_t total = 0;
    for (int i = 0; i < SALTED_Q; ++i)
        total = int32_t(uint32_t(total) + uint32_t(field_weight(s.values[i])));
    digests_ok &= total == s.values[SALTED_Q];
    if (!digests_ok)
        return MSG_BAD_CHECKSUM;

    if (s.values[SALTED_V] != GAME_VERSION)
        return MSG_BAD_VERSION;
    int32_t mode = s.values[SALTED_M];
    if (mode < 0 || mode > 2)
        return MSG_BAD_MODE;
    if (!follows_rules(mode, s.values[SALTED_S], s.values[SALTED_A], s.values[SALTED_AA],
                       s.values[SALTED_T]))
        return MSG_BAD_RULES;
    if (!fits_play_time(mode, s.values[SALTED_S], s.values[SALTED_A], s.values[SALTED_AA],
                        s.values[SALTED_T]))
        return MSG_BAD_TIME;
    return nullptr;
}
