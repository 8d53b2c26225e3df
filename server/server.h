// The score server's run loop and its settings, shared by main and the loop.
#pragma once

#include <cstdint>
#include <string>

struct ServerConfig {
    std::string listen_host = "127.0.0.1";
    uint16_t listen_port = 8080;  // 0 picks a free port, printed at start
    std::string db_path;
    int rate_limit = 60;          // submissions per client address per minute; 0 is no limit
    int max_connections = 256;    // further clients wait in the listen backlog
    bool quiet = false;           // no line per request on standard error
    bool proxy_protocol = false;  // connections start with a PROXY header (behind HAProxy)
};

// Serves until SIGTERM or SIGINT; returns the process exit status.
int run_server(const ServerConfig &config);
