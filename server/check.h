// Whether a score request is one the game could have sent: every digest, the
// field total, the scoring rules of the mode it claims, and what those rules
// can score in the play time it claims.
#pragma once

#include "scores/protocol.h"

const char *const MODE_NAMES[3] = {"Coins", "Duality", "Arcade"};

// nullptr when the submission holds up, else the message for the player.
// line is the request line the submission was read from ("c" covers it).
const char *check_submission(const ScoreSubmission &submission, const char *line);

// The messages a reader of the server's log or a test may look for.
extern const char MSG_BAD_REQUEST[];
extern const char MSG_BAD_NUMBER[];
extern const char MSG_BAD_NAME[];
extern const char MSG_BAD_CHECKSUM[];
extern const char MSG_BAD_VERSION[];
extern const char MSG_BAD_MODE[];
extern const char MSG_BAD_RULES[];
extern const char MSG_BAD_TIME[];
