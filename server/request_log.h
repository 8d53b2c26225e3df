// One line per request for the operator: when it was answered, from which
// address (the PROXY header's behind a balancer), what kind of request, what
// became of it, how long it took, and what the player was told; as text or
// as one JSON object a line (--log-format json).
#pragma once

#include <string>

#include "server/outcome.h"

enum LogFormat { LOG_TEXT, LOG_JSON };

struct RequestRecord {
    std::string address;
    RequestKind kind = KIND_OTHER;
    Outcome outcome = OUTCOME_BAD_REQUEST;
    double seconds = 0;        // from the connection's arrival to the answer
    const char *name = "";     // a score's or a replay's player, when known
    int mode = 0, score = 0;   // with the name
    const char *message = "";  // the answer's message, or the page asked for
};

// The line, without its line end.
std::string request_log_line(const RequestRecord &r, LogFormat format, double unix_time);
// Writes the line for now to standard error (the log) in one write.
void log_request(const RequestRecord &r, LogFormat format);
