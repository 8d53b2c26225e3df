// What became of a request: its kind (from its route) and its outcome, each
// with the name the metrics and the log give it, and the HTTP status an
// outcome is answered with. One table, so a status, a counter and a log line
// never disagree about one answer.
#pragma once

// KIND_REPLAY is a replay sent to prove a score; KIND_REPLAY_FILE a kept
// replay fetched from /replays/; KIND_WEB_FILE a file of the browser edition
// under /play/.
enum RequestKind {
    KIND_UPLOAD,
    KIND_REPLAY,
    KIND_REPLAY_FILE,
    KIND_PAGE,
    KIND_HEALTH,
    KIND_METRICS,
    KIND_WEB_FILE,
    KIND_OTHER,
    KIND_COUNT
};

enum Outcome {
    OUTCOME_ACCEPTED,           // a new score stored
    OUTCOME_RECORDED,           // the same result was stored before
    OUTCOME_VERIFIED,           // a replay proved its score
    OUTCOME_ALREADY_VERIFIED,
    OUTCOME_SERVED,             // a page, a kept replay, the health check's "ok", the metrics
    OUTCOME_NOT_MODIFIED,       // the browser's copy of an edition's file is current
    OUTCOME_REDIRECTED,         // "/play" sent on to "/play/"
    OUTCOME_BUSY,               // try again: the database, a queue or the connection limit
    OUTCOME_FAILED,             // the database refused
    OUTCOME_UNHEALTHY,          // the health check's 503
    OUTCOME_TIMED_OUT,          // the request did not arrive within its deadline
    OUTCOME_CLIENT_LEFT,        // the client hung up (or would not read) before its answer
    OUTCOME_WRONG_PASSWORD,
    OUTCOME_TOO_MANY_SUBMISSIONS,
    OUTCOME_TOO_MANY_WRONG_PASSWORDS,
    OUTCOME_TOO_MANY_CONNECTIONS,
    OUTCOME_BAD_REQUEST,
    OUTCOME_BAD_NUMBER,
    OUTCOME_BAD_NAME,
    OUTCOME_BAD_CHECKSUM,
    OUTCOME_BAD_VERSION,
    OUTCOME_BAD_MODE,
    OUTCOME_AGAINST_RULES,      // a score the mode's rules cannot give
    OUTCOME_BAD_TIME,           // a result its play time cannot hold
    OUTCOME_REPLAY_REJECTED,    // the replay did not play out to its result
    OUTCOME_NO_MATCHING_SCORE,
    OUTCOME_REPLAY_USED,
    OUTCOME_BAD_REPLAY_ID,      // a kept replay asked for by what cannot be its id
    OUTCOME_NO_SUCH_REPLAY,     // no kept replay has the id (any more)
    OUTCOME_REPLAY_DAMAGED,     // kept, but failing its check: answered as missing
    OUTCOME_TOO_LARGE,
    OUTCOME_NO_LENGTH,
    OUTCOME_WRONG_METHOD,
    OUTCOME_NOT_FOUND,
    OUTCOME_NO_PROXY_HEADER,    // not from the balancer: closed unanswered
    OUTCOME_COUNT
};

struct OutcomeInfo {
    const char *label;  // snake_case, as the metrics and the log name it
    int status;         // the HTTP status it is answered with (0: none)
    unsigned kinds;     // the kinds it can happen to, as bits (1 << kind)
};

extern const char *const KIND_LABELS[KIND_COUNT];
extern const OutcomeInfo OUTCOMES[OUTCOME_COUNT];

// The outcome that refuses a submission with one of the checks' messages.
Outcome outcome_of_check(const char *message);
