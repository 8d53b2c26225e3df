// Sending a new best score to the score server and reading its one-line answer.
// The request format lives in protocol.h, shared with the server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scores/protocol.h"
#include "scores/score_host.h"

// The exchange runs beside the frame loop, which never waits for it. Start
// builds the request from the last finished game and the upload form (under
// world_lock) and returns null once the exchange runs, or the message at once
// when it cannot start; while one runs it starts nothing and returns null.
// Poll returns null until the exchange has ended, then the message to show (a
// static buffer of at most 211 characters), once. Drop forgets a running
// exchange: it finishes unseen.
const char *submit_score_start();
const char *submit_score_poll();
void submit_score_drop();

// The replay of the game just finished (empty when it was too long to
// record). After the server stores a score from that game, the replay
// follows in a second request; what the server says to it is not shown, and
// a server that takes no replays changes nothing. Main thread.
void submit_keep_replay(const std::vector<uint8_t> &replay);

// The result part of a submission (score, mode, the mode's two counters and
// the play time) from the last finished game; callers hold world_lock.
void read_result_fields(ScoreFields *fields);

// Bound on one whole exchange (resolution, connection, sending, reading), in
// milliseconds. A server that falls silent has what it sent so far parsed;
// one that sent nothing at all gives "ERROR: No answer from the score server".
extern uint32_t submit_timeout_ms;
