// Which score server the game talks to, as "host" or "host:port" (a plain
// host means port 80): built in, or chosen at start-up. Submissions and the
// web-page button both use score_host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scores/protocol.h"

extern const char BUILT_IN_SCORE_HOST[];
// The host in use; the request carries this text exactly.
extern const char *score_host;

struct ScoreHostParts {
    char host[SCORE_HOST_MAX + 1];
    uint16_t port;
};

// Splits and checks a host value. False, with a reason for the player in why,
// for an empty value, a name with characters a host name cannot hold, or a
// port that is not 1 to 65535.
bool parse_score_host(const char *text, ScoreHostParts *out, char *why, size_t why_size);

// Makes a checked value the host in use; false (and no change) when it is bad.
bool choose_score_host(const char *text, char *why, size_t why_size);
