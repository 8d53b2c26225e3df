// Whether a score request is one the game could have sent: every digest, the
// field total, the scoring rules of the mode it claims, and what those rules
// can score in the play time it claims.
#pragma once

#include "scores/protocol.h"
#include "sim/rules.h"

// nullptr when the submission holds up, else the message for the player.
// line is the request line the submission was read from ("c" covers it).
const char *check_submission(const ScoreSubmission &submission, const char *line);

// The rules' half of that check, for a result of the game version this
// server knows: nullptr when the mode's rules can score it, with these two
// counters, in this play time; else MSG_BAD_MODE, MSG_BAD_RULES or MSG_BAD_TIME.
const char *check_result(int32_t mode, int64_t score, int64_t a, int64_t aa, int64_t time_ms);

// The messages a reader of the server's log or a test may look for.
extern const char MSG_BAD_REQUEST[];
extern const char MSG_BAD_NUMBER[];
extern const char MSG_BAD_NAME[];
extern const char MSG_BAD_CHECKSUM[];
extern const char MSG_BAD_VERSION[];
extern const char MSG_BAD_MODE[];
extern const char MSG_BAD_RULES[];
extern const char MSG_BAD_TIME[];
