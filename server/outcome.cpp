// The names and statuses of the request kinds and outcomes.
#include "server/outcome.h"

#include "server/check.h"

namespace {

// One bit per request kind, so each outcome's kinds can be written as an OR of these letters. For
// example "busy" is U | R | F | P | O, which is bits 0, 1, 2, 3 and 7, or 0x8F.
constexpr unsigned U = 1u << KIND_UPLOAD, R = 1u << KIND_REPLAY, F = 1u << KIND_REPLAY_FILE,
                   P = 1u << KIND_PAGE, H = 1u << KIND_HEALTH, M = 1u << KIND_METRICS, W = 1u << KIND_WEB_FILE,
                   O = 1u << KIND_OTHER;

}  // namespace

// The labels are indexed by RequestKind, so their order must follow the enum's.
const char *const KIND_LABELS[KIND_COUNT] = {"upload", "replay", "replay_file", "page", "health", "metrics",
                                               "web_file", "other"};

// One row per Outcome, indexed by its value, so the rows must keep the enum's order. A status of 0
// (client_left, no_proxy_header) means no HTTP answer is written.
const OutcomeInfo OUTCOMES[OUTCOME_COUNT] = {
    {"accepted", 200, U},
    {"recorded", 200, U},
    {"verified", 200, R},
    {"already_verified", 200, R},
    {"served", 200, F | P | H | M | W},
    {"not_modified", 304, W},
    {"redirected", 301, W},
    {"busy", 503, U | R | F | P | O},
    {"failed", 500, U | R | F | P},
    {"unhealthy", 503, H},
    {"timed_out", 408, R | O},
    {"client_left", 0, U | R | F | P | H | M | W | O},
    {"wrong_password", 403, U | R},
    {"too_many_submissions", 429, U | R},
    {"too_many_wrong_passwords", 429, U | R},
    {"too_many_connections", 429, O},
    {"bad_request", 400, U | R | P | W | O},
    {"bad_number", 400, U},
    {"bad_name", 400, U | R},
    {"bad_checksum", 400, U | R},
    {"bad_version", 400, U},
    {"bad_mode", 400, U},
    {"against_rules", 400, U},
    {"bad_time", 400, U},
    {"replay_rejected", 400, R},
    {"no_matching_score", 404, R},
    {"replay_used", 409, R},
    {"bad_replay_id", 400, F},
    {"no_such_replay", 404, F},
    {"replay_damaged", 404, F},
    {"too_large", 413, R | O},
    {"no_length", 411, R},
    {"wrong_method", 405, R | O},
    {"not_found", 404, P | M | W | O},
    {"no_proxy_header", 0, O},
};

// The message is matched by pointer, not by text. It must be the very MSG_ constant the checks
// returned; an equal string held elsewhere would not match.
Outcome outcome_of_check(const char *message)
{
    const struct {
        const char *message;
        Outcome outcome;
    } refusals[] = {
        {MSG_BAD_CHECKSUM, OUTCOME_BAD_CHECKSUM}, {MSG_BAD_VERSION, OUTCOME_BAD_VERSION},
        {MSG_BAD_MODE, OUTCOME_BAD_MODE},         {MSG_BAD_TIME, OUTCOME_BAD_TIME},
        {MSG_BAD_NUMBER, OUTCOME_BAD_NUMBER},     {MSG_BAD_NAME, OUTCOME_BAD_NAME},
        {MSG_BAD_REQUEST, OUTCOME_BAD_REQUEST},
    };
    for (const auto &r : refusals)
        if (message == r.message)
            return r.outcome;
    // Every message not in the table is taken as breaking the mode's rules.
    return OUTCOME_AGAINST_RULES;
}
