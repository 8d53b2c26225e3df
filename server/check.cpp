// The salted digests only keep honest players honest, so beyond checking them
// (in constant time) every result is held against what the game can score.
#include "check.h"

#include <sodium.h>

#include <cstdint>

const char MSG_BAD_REQUEST[] = "Invalid request";
const char MSG_BAD_NUMBER[] = "Invalid number in request";
const char MSG_BAD_NAME[] = "Name must be 1 to 20 printable characters";
const char MSG_BAD_CHECKSUM[] = "Invalid checksum";
const char MSG_BAD_VERSION[] = "Unsupported game version";
const char MSG_BAD_MODE[] = "Unknown game mode";
const char MSG_BAD_RULES[] = "Score does not match the game rules";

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
        return a == 0 && score % 100 == 0;
    case 1:
        return aa == 0 && score == 300 * a;
    case 2:
        return score == 100 * a + 800 * aa;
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
    return nullptr;
}
