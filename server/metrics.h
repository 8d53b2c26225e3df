// The server's metrics in the Prometheus text format (version 0.0.4): counts
// of requests by kind and outcome, the answer time of uploads, replays,
// downloads and pages, gauges read at the moment of asking, and the
// process's own figures.
// Kept on the network thread; nothing here is locked.
#pragma once

#include <cstdint>
#include <string>

#include "server/outcome.h"

// What the network side reads at the moment of asking.
struct MetricsGauges {
    int open_connections = 0;
    int largest_per_address = 0;  // the most connections one address holds
    int database_queue = 0;
    int hash_queue = 0;
    int64_t leaderboard_age_seconds = 0;
    bool database_reachable = true;
};

// One request finished: its kind, what became of it, and the seconds from
// its connection's arrival to its answer.
void metrics_count_request(RequestKind kind, Outcome outcome, double seconds);
// One connection accepted (before any limit).
void metrics_count_connection();

std::string metrics_exposition(const MetricsGauges &gauges);
extern const char METRICS_CONTENT_TYPE[];
