// Sending a new best score to the score server and reading its one-line answer.
// The request format lives in protocol.h, shared with the server.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol.h"

// Builds the request from the last finished game and the upload form, talks to
// the score server and returns the message to show (a static buffer of at most
// 211 characters). Called on the main thread with world_lock held; the lock is
// released for the network exchange and held again on return.
const char *submit_score();

// The result part of a submission (score, mode, the mode's two counters and
// the play time) from the last finished game; callers hold world_lock.
void read_result_fields(ScoreFields *fields);

// "host" or "host:port" as built in (KV_SCORE_HOST); tests may point it
// elsewhere. The request carries this text exactly.
extern const char *score_host;

// Bound on one whole exchange (resolution, connection, sending, reading), in
// milliseconds. A server that falls silent has what it sent so far parsed.
extern uint32_t submit_timeout_ms;

// Splits "host:port"; a plain host means port 80. False when the host does
// not fit capacity or the port is not 1 to 65535.
bool split_score_host(const char *configured, char *host, size_t capacity, uint16_t *port);
