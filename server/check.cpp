// The salted digests only keep honest players honest (the salts ship inside
// the game), so beyond checking them in constant time every result is held
// against what the game's rules can score in the play time it claims.
#include "server/check.h"

#include <sodium.h>

#include <cstdint>

#include "sim/modes.h"
#include "sim/rules.h"

const char MSG_BAD_REQUEST[] = "Invalid request";
const char MSG_BAD_NUMBER[] = "Invalid number in request";
const char MSG_BAD_NAME[] = "Name must be 1 to 20 printable characters";
static_assert(PLAYER_NAME_MAX == 20, "the message above names the longest name");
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
    if ((!mode_counts_a(mode) && a != 0) || (!mode_counts_aa(mode) && aa != 0))
        return false;
    switch (mode) {
    case MODE_COINS:
        return score % COIN_POINTS == 0;
    case MODE_DUALITY:
        return score == DUALITY_CATCH_POINTS * a;
    case MODE_ARCADE:
        return score == ARCADE_TARGET_POINTS * a + MONEY_POINTS * aa;
    default:
        return false;
    }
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

// Each cap counts what the mode's spawners can bring in over the most ticks
// the play time can hold, from the simulation's own limits; no chain pays more
// per coin than the table's best.
bool fits_play_time(int32_t mode, int64_t score, int64_t a, int64_t aa, int64_t time_ms)
{
    const int64_t ticks = most_ticks_in(time_ms);
    switch (mode) {
    case MODE_COINS: {
        const int64_t coins = max_coins_in(ticks);
        const int64_t most = coins * COIN_POINTS + coins * CHAIN.best_bonus / CHAIN.best_length;
        return score <= most && aa * CHAIN.shortest_paid <= coins &&
               score >= aa * CHAIN.cheapest_paid_score;
    }
    case MODE_DUALITY:
        return a <= max_duality_enemies_in(ticks);
    case MODE_ARCADE:
        return a <= max_arcade_targets_in(ticks) && aa <= max_arcade_pickups_in(ticks);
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
    return check_result(s.values[SALTED_M], s.values[SALTED_S], s.values[SALTED_A],
                        s.values[SALTED_AA], s.values[SALTED_T]);
}

const char *check_result(int32_t mode, int64_t score, int64_t a, int64_t aa, int64_t time_ms)
{
    if (!valid_mode(mode))
        return MSG_BAD_MODE;
    if (!follows_rules(mode, score, a, aa, time_ms))
        return MSG_BAD_RULES;
    if (!fits_play_time(mode, score, a, aa, time_ms))
        return MSG_BAD_TIME;
    return nullptr;
}
