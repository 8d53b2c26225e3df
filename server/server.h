// The score server's run loop and its settings, shared by main and the loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/cidr.h"
#include "server/request_log.h"

struct ServerConfig {
    std::string listen_host = "127.0.0.1";
    uint16_t listen_port = 8080;  // 0 picks a free port, printed at start
    std::string db_path;
    int rate_limit = 60;          // submissions per client address, and per account, a minute; 0 is no limit
    int max_connections = 256;    // beyond this, new clients are told the server is busy
    int max_per_address = 8;      // connections one client address may hold; 0 is no limit
    std::string log_path;         // standard error goes here when set; SIGHUP reopens it
    bool quiet = false;           // no line per request on standard error
    LogFormat log_format = LOG_TEXT;
    bool proxy_protocol = false;  // connections start with a PROXY header (behind HAProxy)
    // Who may read /metrics (behind a balancer, by the PROXY header's
    // address); set by main from --metrics-from, loopback by default.
    std::vector<Network> metrics_from;
    std::string web_root;         // the browser edition, served at /play/; empty: not served
};

// --metrics-from when none is given: this host only.
constexpr char DEFAULT_METRICS_FROM[] = "127.0.0.0/8,::1";

// Blocks SIGHUP in the calling thread and so in every thread started after
// it: called first in main, a hangup at any time before or after serving
// waits instead of ending the process. The network loop takes hangups
// (reopening the log) while it serves.
void hold_hangups();

// Serves until SIGTERM or SIGINT; returns the process exit status.
int run_server(const ServerConfig &config);

// Points standard error at the end of the file at path (created if missing).
bool open_log(const std::string &path, std::string *error);
